// Tests of the agent sessions page: the rings' geometry and words, the leftovers strip, the page's
// states, End session and Free.
#include "App/Panel/Actions.h"
#include "App/Sessions/LeftoverStrip.h"
#include "App/Sessions/RingGeometry.h"
#include "App/Sessions/SessionRing.h"
#include "App/Sessions/SessionsRing.h"
#include "App/Sessions/SessionsView.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/FreeButton.h"
#include "App/Design/InfoButton.h"
#include "App/Design/Readout.h"
#include "App/Design/RowGroup.h"
#include "App/Design/VerdictMark.h"
#include "App/Navigation/Nav.h"
#include "Children.h"
#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/ProcessTree.h"
#include "FedSamples.h"
#include "Fixtures.h"
#include "FontSizes.h"
#include "ScriptedAsker.h"
#include "TabWalk.h"
#include "TestSupport.h"
#include "UserManager.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QApplication>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <memory>

using namespace Children;

namespace {

constexpr uint64_t mib = uint64_t(1) << 20;
// Amounts in the expected texts hold number and unit together with a no-break space. A plain space
// looks the same in a failure report but does not compare equal.
const QString nbsp = QString(QChar(0x00A0));

// Sizes are given in MB of 1048576 bytes. The start time comes from Fixtures::proc; stripRows and
// states count on it lying 7200 s before Fixtures::now, which is shown as "2 h".
Proc member(int32_t id, int32_t ppid, uint64_t mb, const QString& command = QStringLiteral("/usr/bin/node"))
{
    Proc p = Fixtures::proc(id, ppid, command);
    p.footprintBytes = mb * mib;
    return p;
}

// The first size belongs to the root, whose pid is the session's id and whose parent is 1. The
// others are its children with pid id * 10 + index, so session(5, {100, 400, 100}) has the pids 5,
// 51 and 52. An empty list gives a session without even a root.
AgentSession session(int32_t id, QList<uint64_t> mbs, const QString& tool = QStringLiteral("claude"))
{
    AgentSession s;
    s.id = id;
    s.tool = tool;
    s.alive = true;
    for (qsizetype i = 0; i < mbs.size(); ++i)
        s.members.append(member(i == 0 ? id : id * 10 + int32_t(i), i == 0 ? 1 : id, mbs[i]));
    return s;
}

// The id doubles as the title, and the gain is 10 MB whatever the remedy kills. Two findings with
// a kill remedy therefore make the Free button say 20 MB, however large the real processes are.
Finding finding(const QString& id, Remedy remedy)
{
    Finding f;
    f.id = id;
    f.title = id;
    f.remedy = std::move(remedy);
    f.gainBytes = 10 * mib;
    f.severity = Finding::Severity::warn;
    return f;
}

// A monitor over fed samples, its log kinds kept.
class Rig {
public:
    Rig()
    {
        Monitor::Services s;
        s.sample = samples.sampler();
        // The lambda writes to this Rig's own list, so the object must stay where it was built for
        // as long as the monitor lives.
        s.log = [this](const QString& kind, const QJsonObject&) { kinds.append(kind); };
        monitor = std::make_unique<Monitor>(s);
        samples.watch(monitor.get());
    }
    // Members are destroyed in reverse order, which would take kinds away before the monitor that
    // logs into it. Resetting the monitor first keeps the list alive for anything it still logs
    // while it shuts down.
    ~Rig() { monitor.reset(); }

    bool feed(const Snapshot& s) { return samples.feed(s); }

    FedSamples samples;
    std::unique_ptr<Monitor> monitor;
    QStringList kinds;
};

// A copy of a system program under the name a stand-in needs.
QString standIn(const QString& from, const QString& name)
{
    const QString to = TestSupport::path("bin/" + name);
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy refuses to overwrite, so a copy from an earlier run has to go first. When the
    // copy fails the function returns an empty string, which the caller checks before it starts
    // anything.
    QFile::remove(to);
    return QFile::copy(from, to) ? to : QString();
}

// Gives the first match, or null when there is none. The pointer leads into the caller's list, so
// it holds only while that list lives unchanged; callers that need the process for longer copy it.
const Proc* named(const QList<Proc>& list, const QString& name)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Proc& p) { return p.name == name; });
    return it == list.cend() ? nullptr : &*it;
}

// What ps says of these pids: one "PID NAME" line each, for the report of a test.
QString ps(const QList<int32_t>& pids)
{
    QStringList list;
    for (int32_t pid : pids)
        list.append(QString::number(pid));
    QProcess ps;
    // The columns are pid, parent pid, state and command name. The = after each name leaves its
    // heading empty, so no header line is printed. Pids that have ended are missing from the
    // answer, which is how the caller sees that they are gone.
    ps.start("ps", {"-o", "pid=,ppid=,stat=,comm=", "-p", list.join(',')});
    // A ps that does not finish in 10 s gives an empty text. That alone would satisfy a check that
    // a name is absent, so the caller also checks that the pids of survivors are present.
    if (!ps.waitForFinished(10000))
        return {};
    return QString::fromLocal8Bit(ps.readAllStandardOutput()).trimmed();
}

} // namespace

// QtTest runs each private slot as a test, except cleanup and the slots ending in _data, which
// supply the rows for the slot of the same name. A failing QVERIFY or QCOMPARE returns from the
// slot at once, so real processes are recorded in started as soon as they run and not ended by the
// test body alone.
class TestSessions : public QObject {
    Q_OBJECT

    Started started;

private slots:
    // QtTest calls this after every test function and every data row, passed or failed, so a sleep
    // of 600 s does not run on after a check that failed halfway.
    void cleanup() { started.endAll(); }

    // --- The ring of all sessions ---

    void sessionsSectors_data()
    {
        QTest::addColumn<QList<AgentSession>>("sessions");
        QTest::addColumn<std::optional<int32_t>>("hovered");
        QTest::addColumn<QList<RingGeometry::Sector>>("expected");

        // Opacity follows the square root of a session's share of the largest one: sqrt(share) *
        // 0.3 + 0.12. The largest gets 0.42; 100 MB beside 300 MB gets 0.577 * 0.3 + 0.12, about
        // 0.293.
        const double shade2 = std::sqrt(1.0 / 3.0) * 0.3 + 0.12;
        QTest::newRow("one session fills the ring but 1.5 degrees")
            << QList{session(7, {600})} << std::optional<int32_t>() << QList<RingGeometry::Sector>{{7, 0, 358.5, 1.5, 0.42}};
        // A sector's angle is its share of the total, and the gap is taken out of that angle: 1.5
        // degrees, but no more than a fifth of the slice. 1 MB of 100 is 3.6 degrees, so its gap
        // is 0.72 and 2.88 are drawn.
        QTest::newRow("1 % gets 3.6 degrees of which 0.72 are gap")
            << QList{session(1, {99}), session(2, {1})} << std::optional<int32_t>()
            << QList<RingGeometry::Sector>{{1, 0, 356.4 - 1.5, 1.5, 0.42},
                                           {2, 356.4, 3.6 - 0.72, 0.72, std::sqrt(1.0 / 99.0) * 0.3 + 0.12}};
        // 300, 100 and 200 of 600 MB are 180, 60 and 120 degrees. The starts add up whole slices,
        // gaps included: 0, 180, 240. The 100 MB session stays ahead of the 200 MB one because
        // this function keeps the order it is given; sorting is left to running().
        QTest::newRow("thirds, in list order")
            << QList{session(1, {300}), session(2, {100}), session(3, {200})} << std::optional<int32_t>()
            << QList<RingGeometry::Sector>{{1, 0, 178.5, 1.5, 0.42},
                                           {2, 180, 58.5, 1.5, shade2},
                                           {3, 240, 118.5, 1.5, std::sqrt(2.0 / 3.0) * 0.3 + 0.12}};
        // The hovered sector gets 0.6 outright, whatever its size. The others keep their own shade
        // times 0.6, so the largest falls from 0.42 to 0.252 and differences in size can still be
        // seen.
        QTest::newRow("hovered lit, the others dimmed")
            << QList{session(1, {300}), session(2, {100})} << std::optional<int32_t>(2)
            << QList<RingGeometry::Sector>{{1, 0, 268.5, 1.5, 0.6 * 0.42}, {2, 270, 88.5, 1.5, 0.6}};
        // A pid without a sector still counts as a hover: nothing is lit and both shades are
        // multiplied by 0.6. Only an empty optional gives the undimmed ring.
        QTest::newRow("hovering a pid not in the ring dims all")
            << QList{session(1, {300}), session(2, {100})} << std::optional<int32_t>(99)
            << QList<RingGeometry::Sector>{{1, 0, 268.5, 1.5, 0.6 * 0.42},
                                           {2, 270, 88.5, 1.5, 0.6 * (std::sqrt(1.0 / 3.0) * 0.3 + 0.12)}};
        // The largest footprint 0 would be 0 / 0: drawn faintest, nothing swept.
        QTest::newRow("all footprints 0")
            << QList{session(1, {0}), session(2, {0})} << std::optional<int32_t>()
            << QList<RingGeometry::Sector>{{1, 0, 0, 0, 0.12}, {2, 0, 0, 0, 0.12}};
        QTest::newRow("none") << QList<AgentSession>{} << std::optional<int32_t>() << QList<RingGeometry::Sector>{};
    }

    void sessionsSectors()
    {
        QFETCH(QList<AgentSession>, sessions);
        QFETCH(std::optional<int32_t>, hovered);
        QFETCH(QList<RingGeometry::Sector>, expected);
        const QList<RingGeometry::Sector> got = RingGeometry::sessionsSectors(sessions, hovered);
        // Compared first because a mismatch returns here, before the loop could index past the end
        // of the shorter list.
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].pid, expected[i].pid);
            // An absolute tolerance is used because QCOMPARE compares doubles relative to their
            // size, which leaves no room for rounding around 0, and the first start is 0.
            QVERIFY2(qAbs(got[i].start - expected[i].start) < 1e-9, qPrintable(QString::number(got[i].start)));
            QVERIFY2(qAbs(got[i].sweep - expected[i].sweep) < 1e-9, qPrintable(QString::number(got[i].sweep)));
            QVERIFY2(qAbs(got[i].gap - expected[i].gap) < 1e-9, qPrintable(QString::number(got[i].gap)));
            QVERIFY2(qAbs(got[i].opacity - expected[i].opacity) < 1e-9, qPrintable(QString::number(got[i].opacity)));
        }
    }

    // In the ring of a single session the angle says nothing about size: each member gets 360 /
    // count degrees. Size shows in the order, largest first, and in the opacity, sqrt(share of the
    // largest) * 0.22 + 0.08.
    void sessionSlices_data()
    {
        QTest::addColumn<AgentSession>("session");
        QTest::addColumn<QList<RingGeometry::Sector>>("expected");
        QTest::newRow("one member: a full turn but 1.2 degrees, at 0.30")
            << session(5, {200}) << QList<RingGeometry::Sector>{{5, 0, 358.8, 1.2, 0.30}};
        // Three members make slices of 120 degrees with a gap of 1.2. Pid 51 with 400 MB leads; 5
        // and 52 are equal and keep their member order. 100 of 400 MB has the root 0.5, hence an
        // opacity of 0.19.
        QTest::newRow("largest first from twelve o'clock, equal slices")
            << session(5, {100, 400, 100})
            << QList<RingGeometry::Sector>{{51, 0, 118.8, 1.2, 0.30},
                                           {5, 120, 118.8, 1.2, 0.5 * 0.22 + 0.08},
                                           {52, 240, 118.8, 1.2, 0.5 * 0.22 + 0.08}};
        // 300 members leave 1.2 degrees each, which a gap of 1.2 would swallow whole. The gap is
        // held to a fifth of the slice, 0.24, so 0.96 degrees are still drawn.
        QList<uint64_t> many(300, 1);
        QTest::newRow("300 members: the gap a fifth of a slice")
            << session(5, many) << QList<RingGeometry::Sector>{{5, 0, 0.96, 0.24, 0.30}};
        // The slices keep their 180 degrees because they come from the count. In the ring of all
        // sessions the same footprints sweep nothing, since there the angle comes from the size.
        QTest::newRow("footprints 0 are drawn faintest")
            << session(5, {0, 0}) << QList<RingGeometry::Sector>{{5, 0, 178.8, 1.2, 0.08}, {51, 180, 178.8, 1.2, 0.08}};
        AgentSession none = session(5, {});
        QTest::newRow("no members: nothing") << none << QList<RingGeometry::Sector>{};
    }

    void sessionSlices()
    {
        QFETCH(AgentSession, session);
        QFETCH(QList<RingGeometry::Sector>, expected);
        const QList<RingGeometry::Sector> got = RingGeometry::sessionSlices(session);
        // The row for 300 members lists only the first expected sector, so it is checked here by
        // its ends. The last one must start at 299 * 1.2 = 358.8, which shows that the slices add
        // up to a full turn without drifting.
        if (session.members.size() == 300) {
            QCOMPARE(got.size(), 300);
            QCOMPARE(got[0].pid, expected[0].pid);
            QVERIFY(qAbs(got[0].sweep - expected[0].sweep) < 1e-9);
            QVERIFY(qAbs(got[0].gap - expected[0].gap) < 1e-9);
            QVERIFY(qAbs(got[299].start - 358.8) < 1e-9);
            return;
        }
        QCOMPARE(got.size(), expected.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].pid, expected[i].pid);
            QVERIFY(qAbs(got[i].start - expected[i].start) < 1e-9);
            QVERIFY(qAbs(got[i].sweep - expected[i].sweep) < 1e-9);
            QVERIFY(qAbs(got[i].gap - expected[i].gap) < 1e-9);
            QVERIFY2(qAbs(got[i].opacity - expected[i].opacity) < 1e-9, qPrintable(QString::number(got[i].opacity)));
        }
    }

    // Design angles run clockwise from twelve o'clock; QPainter's counter-clockwise from three.
    void sectorsStartAtTwelveAndRunClockwise()
    {
        // The conversion is 90 minus the design angle: it moves the zero from three o'clock to
        // twelve and turns the direction round. Results may be negative, as for 180.
        QCOMPARE(RingGeometry::qtAngle(0), 90.0);
        QCOMPARE(RingGeometry::qtAngle(90), 0.0);
        QCOMPARE(RingGeometry::qtAngle(180), -90.0);
        const QPointF c(100, 100);
        // The arguments are the centre, the outer and inner radius, the start and the sweep. The
        // path has to begin on the outer edge at twelve o'clock, which for this centre and radius
        // is the point (100, 0), as y grows downwards.
        const QPainterPath quarter = RingGeometry::sectorPath(c, 100, 70, 0, 90);
        const QPointF first = quarter.pointAtPercent(0);
        QVERIFY2(QLineF(first, QPointF(100, 0)).length() < 0.01, qPrintable(QStringLiteral("%1,%2").arg(first.x()).arg(first.y())));
        // The upper right quadrant, between the radii: inside; the upper left and the hole: outside.
        const double mid = 85 / std::sqrt(2.0);
        // The offset is 85 / sqrt(2), about 60.1 on both axes, so the point lies at 45 degrees and
        // radius 85, halfway between 70 and 100. The point (110, 90) further down has the same
        // direction but a radius of only 14, inside the hole.
        QVERIFY(quarter.contains(QPointF(100 + mid, 100 - mid)));
        QVERIFY(!quarter.contains(QPointF(100 - mid, 100 - mid)));
        QVERIFY(!quarter.contains(QPointF(100 + mid, 100 + mid)));
        QVERIFY(!quarter.contains(QPointF(110, 90)));
    }

    // running() drops the group of ended sessions although it is the largest at 900 MB, then sorts
    // by footprint, largest first. The sort has to be stable: 2 stays before 4 and 1 before 3,
    // otherwise equal sessions could change places from one sample to the next.
    void runningSessions()
    {
        AgentSession leftovers = session(-1, {900}, QStringLiteral("ended sessions"));
        leftovers.alive = false;
        const QList<AgentSession> all{session(1, {100}), session(2, {300}), leftovers, session(3, {100}), session(4, {300})};
        QList<int32_t> ids;
        for (const AgentSession& s : RingGeometry::running(all))
            ids.append(s.id);
        QCOMPARE(ids, (QList<int32_t>{2, 4, 1, 3}));
    }

    void words()
    {
        const QList<AgentSession> two{session(1, {600}), session(2, {300})};
        QCOMPARE(RingGeometry::sessionsAccessibleName(two),
                 QStringLiteral("900 MB across 2 AI coding sessions: 600") + nbsp + "MB, 300" + nbsp + "MB");
        // The number and its unit come back as two strings so that a caller can draw them apart.
        // 1500 MB changes unit and is rounded to one decimal, "1.5" and "GB".
        QCOMPARE(RingGeometry::totalAmount(two), (std::array<QString, 2>{"900", "MB"}));
        QCOMPARE(RingGeometry::totalAmount({session(1, {1500})}), (std::array<QString, 2>{"1.5", "GB"}));
        QCOMPARE(RingGeometry::sessionCount(1), QStringLiteral("1 AI coding session"));
        QCOMPARE(RingGeometry::sessionCount(3), QStringLiteral("3 AI coding sessions"));
        QCOMPARE(RingGeometry::sessionAccessibleName(session(1, {600, 250}, "cursor")),
                 QStringLiteral("cursor session, 2 processes, 850") + nbsp + "MB");
        QCOMPARE(RingGeometry::sessionAccessibleName(session(1, {600})), QStringLiteral("claude session, 1 process, 600") + nbsp + "MB");
        // Beside its list at 300; narrower pages shrink it to what the list leaves, down to 220.
        QCOMPARE(RingGeometry::sessionsSide(1000, 400), 300.0);
        // The arguments are the width of the page and the width its list needs. 744 - 440 leaves
        // 304, of which the ring gets 224, so 80 are kept back for the space around them. At 600
        // the same sum leaves 80, and the lower limit of 220 takes over.
        QCOMPARE(RingGeometry::sessionsSide(744, 440), 224.0);
        QCOMPARE(RingGeometry::sessionsSide(600, 440), 220.0);
        // The readout grows in step with the ring: 52 / 300 and 39 / 225 are the same ratio. The
        // figure below does not: a ring of 300 is over four times one of 72, yet its text is only
        // twice as large.
        QCOMPARE(RingGeometry::readoutSize(300), 52.0);
        QCOMPARE(RingGeometry::readoutSize(225), 39.0);
        QCOMPARE(RingGeometry::figureSize(72), 12.0);
        QCOMPARE(RingGeometry::figureSize(300), 24.0);
        QVERIFY(qAbs(RingGeometry::iconSize(72) - 17.28) < 1e-9);
    }

    // Each side is paired with each text, including the long amounts that have to shrink in the
    // smallest ring and the zero amount.
    void figureFitsTheHole_data()
    {
        QTest::addColumn<double>("side");
        QTest::addColumn<QString>("text");
        for (const double side : {72.0, 120.0, 160.0})
            for (const QString& text : {QStringLiteral("1023 MB"), QStringLiteral("12.5 GB"),
                                        Fmt::mb(1023ull << 20), Fmt::mb(12800ull << 20), Fmt::mb(0)})
                QTest::addRow("%g %s", side, qPrintable(text)) << side << text;
    }

    // The figure under the icon never reaches over the ring: at the design's size when it fits,
    // smaller when not.
    void figureFitsTheHole()
    {
        QFETCH(double, side);
        QFETCH(QString, text);
        const double hole = side * RingGeometry::sessionHole;
        const double room = RingGeometry::figureRoom(hole);
        // The figure sits under the icon and so below the middle of the hole, where the circle is
        // narrower than its diameter. Room equal to the whole hole would let the ends of the text
        // reach over the ring.
        QVERIFY(room < hole);
        QFont font = QApplication::font();
        // The weight is set before anything is measured, because demi-bold text is wider than
        // regular text of the same size.
        font.setWeight(QFont::DemiBold);
        // Design sizes are turned into points by the body text's point size over 13. Here the body
        // is taken as 10 pt, so the design's 12 for a ring of 72 becomes about 9.2 pt.
        const double design = RingGeometry::figureSize(side) * 10.0 / 13.0;
        const double points = RingGeometry::figurePoints(font, text, design, room);
        QVERIFY(points <= design);
        // However little room there is, the size stays at 1 pt or more, so the font always gets a
        // valid size.
        QVERIFY(points >= 1);
        font.setPointSizeF(points);
        QVERIFY2(QFontMetricsF(font).horizontalAdvance(text) <= room,
                 qPrintable(QStringLiteral("%1 at %2 pt").arg(text).arg(points)));
        // Not shrunk further than it needs: a quarter point more would not fit.
        if (points < design) {
            font.setPointSizeF(points + 0.25);
            QVERIFY(QFontMetricsF(font).horizontalAdvance(text) > room);
        }
    }

    // The total and the count in the middle of the ring of all sessions stay inside its hole at
    // any font size and ring size: at the design's sizes when they fit, smaller together when not.
    void centreFitsTheHole_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<double>("side");
        // Every font size is tried with both ends of the range of sessionsSide, 220 and 300, since
        // large text in the smallest ring is the hardest to fit.
        for (const qreal points : FontSizes::points)
            for (const double side : {220.0, 300.0})
                QTest::addRow("%g pt, %g", points, side) << points << side;
    }
    void centreFitsTheHole()
    {
        QFETCH(qreal, points);
        QFETCH(double, side);
        const QFont before = QApplication::font();
        // The application font is changed before the ring is built, so that the ring takes its
        // sizes from it. The inner block destroys the ring before the old font is put back at the
        // end.
        QApplication::setFont(FontSizes::font(points));
        {
            SessionsRing ring({session(1, {12800}), session(2, {300}), session(3, {300})}, std::nullopt, side);
            ring.show();
            // The positions of the two texts are only settled once the window has been shown and
            // laid out; reading geometry() earlier would measure widgets that have not been
            // placed.
            QVERIFY(QTest::qWaitForWindowExposed(&ring));
            QCOMPARE(ring.countText(), QStringLiteral("3 AI coding sessions"));
            const QPointF centre = QRectF(ring.rect()).center();
            const double radius = side * RingGeometry::sessionsHole / 2;
            // The text is inside when all four corners of its rectangle are within the hole's
            // radius of the centre; its width alone would miss a line that sits high or low.
            // geometry() is relative to the parent, so the widgets compared have to be direct
            // children of the ring.
            auto inside = [&](QWidget* w, const QSizeF& drawn) {
                // The drawn text centred in its widget, every corner inside the hole.
                const QPointF middle = QRectF(w->geometry()).center();
                for (const double dx : {-drawn.width() / 2, drawn.width() / 2})
                    for (const double dy : {-drawn.height() / 2, drawn.height() / 2})
                        if (std::hypot(middle.x() + dx - centre.x(), middle.y() + dy - centre.y()) > radius)
                            return false;
                return true;
            };
            // Takes the first label found, without a name, so another QLabel placed earlier in the
            // ring would be measured in its stead. The text itself is measured, because the widget
            // may be wider than what it draws.
            auto* count = ring.findChild<QLabel*>();
            const QFontMetricsF metrics(count->font());
            QVERIFY2(inside(count, QSizeF(metrics.horizontalAdvance(count->text()), metrics.height())),
                     qPrintable(QStringLiteral("count at %1 pt").arg(count->font().pointSizeF())));
            QVERIFY(inside(ring.total(), ring.total()->sizeHint()));
            QVERIFY(count->font().pointSizeF() <= SessionsRing::countFont().pointSizeF());
        }
        QApplication::setFont(before);
    }

    void centreScale_data()
    {
        // The two sizes are the figure above and the count below it. With radius 105 and a margin
        // of 4 the half diagonal may reach 101. The row "fits" needs hypot(70, 41), about 81; the
        // wide count is already 102.5 from the middle to its end; the tall figure needs hypot(30,
        // 106), about 110.
        QTest::addColumn<QSizeF>("upper");
        QTest::addColumn<QSizeF>("lower");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("fits") << QSizeF(80, 60) << QSizeF(140, 20) << false;
        QTest::newRow("a wide count") << QSizeF(80, 60) << QSizeF(205, 24) << true;
        QTest::newRow("a tall figure") << QSizeF(60, 190) << QSizeF(60, 20) << true;
    }
    void centreScale()
    {
        QFETCH(QSizeF, upper);
        QFETCH(QSizeF, lower);
        QFETCH(bool, shrinks);
        const double radius = 105;
        const double scale = RingGeometry::centreScale(radius, upper, lower, 2);
        QCOMPARE(scale < 1, shrinks);
        // Only the texts are scaled; the gap of 2 between them keeps its size and is therefore
        // added after the multiplication. The block's half width and half height then give the
        // distance of its corners from the centre.
        const double half = ((upper.height() + lower.height()) * scale + 2) / 2;
        const double wide = std::max(upper.width(), lower.width()) * scale / 2;
        QVERIFY(std::hypot(wide, half) <= radius - 4 + 1e-9);
        if (shrinks) {   // no smaller than it needs: a hundredth larger would not fit
            const double larger = scale * 1.01;
            QVERIFY(std::hypot(std::max(upper.width(), lower.width()) * larger / 2,
                               ((upper.height() + lower.height()) * larger + 2) / 2) > radius - 4);
        }
    }

    void sheetRingFigureFitsItsHole()
    {
        for (const uint64_t mb : {660ull, 1023ull, 12800ull}) {
            SessionRing ring(session(5, {mb}), 72);
            auto* figure = ring.findChild<QLabel*>();
            QVERIFY(figure);
            // The label must hold the whole figure. A shortened text would pass the check of the
            // width below without showing the amount.
            QCOMPARE(figure->text(), ring.figure());
            QVERIFY(QFontMetricsF(figure->font()).horizontalAdvance(figure->text()) <= 72 * RingGeometry::sessionHole);
        }
        // A short figure in a large ring keeps the design's size.
        SessionRing large(session(6, {300}), 300);
        QFont design = QApplication::font();
        // pointSizeF() is -1 for a font whose size was set in pixels; 10 is used as the body size
        // then. With a body of 10 pt the design's 24 for a ring of 300 comes to about 18.5 pt.
        const qreal body = design.pointSizeF() > 0 ? design.pointSizeF() : 10.0;
        QCOMPARE(large.findChild<QLabel*>()->font().pointSizeF(), RingGeometry::figureSize(300) * body / 13.0);
    }

    void ringWidgetsReadAsOnePicture()
    {
        SessionRing one(session(4, {600, 250}), 72);
        QCOMPARE(one.size(), QSize(72, 72));
        QCOMPARE(one.figure(), QStringLiteral("850") + nbsp + "MB");
        QCOMPARE(one.accessibleName(), QStringLiteral("claude session, 2 processes, 850") + nbsp + "MB");
        QCOMPARE(one.sectors(), RingGeometry::sessionSlices(session(4, {600, 250})));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&one);
        QVERIFY(a);
        // The icon and the figure are widgets of their own but must not appear as accessible
        // children, or a screen reader would read the amount again after the name that already
        // contains it.
        QCOMPARE(a->childCount(), 0);
        QCOMPARE(a->text(QAccessible::Name), one.accessibleName());

        SessionsRing all({session(1, {600}), session(2, {300})}, std::nullopt, 300);
        QCOMPARE(all.countText(), QStringLiteral("2 AI coding sessions"));
        QCOMPARE(all.accessibleName(), QStringLiteral("900 MB across 2 AI coding sessions: 600") + nbsp + "MB, 300" + nbsp + "MB");
        QCOMPARE(QAccessible::queryAccessibleInterface(&all)->childCount(), 0);
        // The argument is a session's pid, not an index: 2 is the second sector here. Clearing the
        // hover has to bring back the plain shade of 0.42, so the dimming may not build up over
        // repeated hovers.
        all.setHovered(2);
        QCOMPARE(all.sectors()[1].opacity, 0.6);
        all.setHovered(std::nullopt);
        QCOMPARE(all.sectors()[0].opacity, 0.42);
    }

    // --- The leftovers strip ---

    void stripRows_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("longWord");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<bool>("signal");
        QTest::addColumn<QString>("finding");

        Finding kept = finding("orphan:40", Remedy::advice("kept"));
        // A reason never to kill outranks the rest: it gives Tone::never and no signal colour. The
        // reason for a program the user kept has words of its own, while other reasons are shown
        // as "Left alone" followed by the reason.
        kept.neverReason = Diagnoser::keptReason();
        Finding busy = finding("orphan:40", Remedy::killTrees({40}));
        busy.caution = QStringLiteral("busy");
        Finding db = finding("db:40", Remedy::advice("stop it"));
        // The long word takes only the start of a reason. This one is cut before the colon, and
        // the one for the file copy below before its bracket, so that both stay short enough for a
        // tooltip.
        db.neverReason = QStringLiteral("a database server: force-killing one means crash recovery");
        Finding copy = finding("orphan:40", Remedy::advice("Stop it from where it was started."));
        copy.neverReason = QStringLiteral("a file copy in progress (rsync, pid 40)");
        Finding safe = finding("orphan:40", Remedy::killTrees({40}));

        // The finding is a collective one whose kill list contains pid 40. That is enough for the
        // row to end with Free, but the finding is not about this pid, so the row keeps no finding
        // id.
        QTest::newRow("in a freeable finding, none of its own")
            << QList{finding("leftovers", Remedy::killTrees({39, 40}))} << "ends with Free" << "Ends with Free" << Tone::safe << true << "";
        QTest::newRow("no finding, not freeable") << QList<Finding>{} << "left alone" << "Left alone" << Tone::advice << false << "";
        // The mark the diagnosis page and the panel give a kept program: the same shape and colour.
        QTest::newRow("kept") << QList{kept} << "kept" << "Kept — you asked" << Tone::never << false << "orphan:40";
        QTest::newRow("busy") << QList{busy} << "asks first" << "Busy — asks first" << Tone::caution << false << "orphan:40";
        QTest::newRow("a database") << QList{db} << "left alone" << "Left alone — a database server" << Tone::never << false
                                    << "db:40";
        // Each row says its own reason.
        QTest::newRow("a copy") << QList{copy} << "left alone" << "Left alone — a file copy in progress" << Tone::never
                                << false << "orphan:40";
        QTest::newRow("its own safe finding") << QList{safe} << "ends with Free" << "Ends with Free" << Tone::safe << true << "orphan:40";
        // Both findings are about pid 40 and they disagree. The order of the snapshot's findings
        // decides, so the database's refusal wins although the later finding has a remedy that
        // would kill the tree.
        QTest::newRow("the first ranked of db and orphan decides")
            << QList{db, safe} << "left alone" << "Left alone — a database server" << Tone::never << false << "db:40";
        // "orphan:400" begins with "orphan:40". The id has to match as a whole; a comparison by
        // prefix would promise that Free ends a program no remedy covers.
        QTest::newRow("another pid's finding is not its own")
            << QList{finding("orphan:400", Remedy::killTrees({400}))} << "left alone" << "Left alone" << Tone::advice << false << "";
    }

    void stripRows()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QString, badge);
        QFETCH(QString, longWord);
        QFETCH(Tone, tone);
        QFETCH(bool, signal);
        // From here on the name finding means the fetched id and hides the helper of that name,
        // which is why the findings themselves are built in the data function.
        QFETCH(QString, finding);
        Snapshot snap = Fixtures::sampled(findings);
        Proc p = member(40, 1, 640, QStringLiteral("/usr/bin/python3 /home/ada/serve.py"));
        snap.orphans = {p};
        const QList<LeftoverStrip::Row> rows = LeftoverStrip::rows(snap, Fixtures::now);
        QCOMPARE(rows.size(), 1);
        const LeftoverStrip::Row& r = rows.first();
        QCOMPARE(LeftoverStrip::badgeWord(r), badge);
        QCOMPARE(LeftoverStrip::longWord(r), longWord);
        QCOMPARE(r.tone, tone);
        QCOMPARE(LeftoverStrip::signalAmount(r), signal);
        // A row without a finding of its own holds an empty optional, which the data rows write as
        // an empty string.
        QCOMPARE(r.finding.value_or(QString()), finding);
        QCOMPARE(r.mb, 640 * mib);
        QCOMPARE(r.age, 7200.0);
        // The label keeps the program and its script but drops both folders and so the home
        // directory. The tooltip below is built from label, age, amount and long word.
        QCOMPARE(r.label, QStringLiteral("python3 serve.py"));
        QCOMPARE(LeftoverStrip::tooltip(r), QStringLiteral("python3 serve.py · 2 h · 640") + nbsp + "MB · " + longWord);
    }

    void stripSortsByAgeAndNamesItself()
    {
        // Pids 50 and 52 started at the same moment, 51 two hours before them. Oldest first gives
        // 51, 50, 52, with the equal pair in snapshot order, so rows do not change places between
        // samples.
        Snapshot snap = Fixtures::sampled();
        Proc younger = member(50, 1, 100, QStringLiteral("/usr/bin/vite"));
        younger.started = Fixtures::now.addSecs(-3 * 3600);
        Proc older = member(51, 1, 200, QStringLiteral("/usr/bin/esbuild"));
        older.started = Fixtures::now.addSecs(-5 * 3600);
        Proc same = member(52, 1, 300, QStringLiteral("/usr/bin/tsc"));
        same.started = younger.started;
        snap.orphans = {younger, older, same};
        const QList<LeftoverStrip::Row> rows = LeftoverStrip::rows(snap, Fixtures::now);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].id, 51);
        QCOMPARE(rows[1].id, 50);
        QCOMPARE(rows[2].id, 52);
        QCOMPARE(LeftoverStrip::accessibleLabel(rows.mid(0, 2)),
                 QStringLiteral("2 programs left running: esbuild, 5 h, Left alone; vite, 3 h, Left alone"));
        QCOMPARE(LeftoverStrip::accessibleLabel(rows.mid(0, 1)), QStringLiteral("1 program left running: esbuild, 5 h, Left alone"));

        // The drawn strip: rows in that order, a divider inset 60 before each but the first.
        Nav nav;
        LeftoverStrip strip(snap, &nav);
        QVBoxLayout* list = strip.group()->rows();
        // Three rows and two dividers: rows lie at the even indexes and dividers at the odd ones.
        QCOMPARE(list->count(), 5);
        QCOMPARE(list->itemAt(0)->widget()->objectName(), QStringLiteral("leftover.51"));
        QCOMPARE(qobject_cast<RowDivider*>(list->itemAt(1)->widget())->inset(), 60);
        QCOMPARE(list->itemAt(2)->widget()->objectName(), QStringLiteral("leftover.50"));
        QVERIFY(strip.accessibleName().startsWith(QStringLiteral("3 programs left running: esbuild, ")));
        // With no finding, the info button opens the page's sheet.
        auto* info = list->itemAt(0)->widget()->findChild<InfoButton*>();
        QVERIFY(info);
        QCOMPARE(info->info(), Info::page(Destination::sessions));
        QCOMPARE(list->itemAt(0)->widget()->findChild<VerdictMark*>()->shownWord(), QStringLiteral("left alone"));
        auto* amount = list->itemAt(0)->widget()->findChild<QLabel*>("amount");
        QCOMPARE(amount->palette().color(QPalette::WindowText), RVColor::secondary(strip.palette()));

        // The next sample of the same processes updates the rows in place: now Free ends esbuild.
        QWidget* first = list->itemAt(0)->widget();
        Snapshot next = snap;
        next.findings = {finding("orphan:51", Remedy::killTrees({51}))};
        // Index 1 is esbuild in the snapshot's order; in the strip the same program is row 0.
        next.orphans[1].footprintBytes = 250 * mib;
        strip.setSnapshot(next);
        // The same widget pointer shows that the row was updated and not rebuilt. A rebuilt row
        // would lose hover and keyboard focus with every sample, and the amount label fetched
        // earlier would be gone.
        QCOMPARE(list->itemAt(0)->widget(), first);
        QCOMPARE(first->findChild<VerdictMark*>()->shownWord(), QStringLiteral("ends with Free"));
        QCOMPARE(first->findChild<InfoButton*>()->info(), Info::finding("orphan:51"));
        QCOMPARE(amount->text(), QStringLiteral("250") + nbsp + "MB");
        QCOMPARE(amount->palette().color(QPalette::WindowText), RVColor::rvSignalText().resolve(strip.palette()));
        QVERIFY(first->toolTip().startsWith(QStringLiteral("esbuild · ")));
        QVERIFY(first->toolTip().endsWith(QStringLiteral(" · 250") + nbsp + "MB · Ends with Free"));
    }

    // --- The page ---

    void toolNamesAndTexts()
    {
        QCOMPARE(SessionsView::toolName("claude"), QStringLiteral("Claude Code"));
        QCOMPARE(SessionsView::toolName("cursor"), QStringLiteral("Cursor"));
        QCOMPARE(SessionsView::toolName("codex"), QStringLiteral("Codex"));
        QCOMPARE(SessionsView::toolName("aider"), QStringLiteral("Aider"));
        QCOMPARE(SessionsView::toolName("gemini"), QStringLiteral("Gemini"));
        QCOMPARE(SessionsView::rowAccessibleName(session(3, {600, 200, 50}, "cursor"), Fixtures::now),
                 QStringLiteral("Cursor session, 2 h, 3 processes, 850") + nbsp + "MB");
        // The age comes from the members, so a session without any has the age 0 and not a made-up
        // start.
        QCOMPARE(SessionsView::age(session(3, {}), Fixtures::now), 0.0);
        QCOMPARE(SessionsView::runningText(1), QStringLiteral("Ending 1 process…"));
        // Only what Free ends without a further question is counted, by pid and not by finding: a,
        // b and c give one each and d gives two, which makes 5. The advice in e has nothing to
        // kill, and f is left out because of its caution.
        Snapshot snap = Fixtures::sampled({finding("a", Remedy::killTrees({1})), finding("b", Remedy::killTrees({2})),
                                           finding("c", Remedy::killTrees({3})), finding("d", Remedy::killTrees({4, 5})),
                                           finding("e", Remedy::advice("x"))});
        Finding busy = finding("f", Remedy::killTrees({6}));
        busy.caution = QStringLiteral("busy");
        snap.findings.append(busy);
        QCOMPARE(SessionsView::freeCount(snap), 5);
        QCOMPARE(SessionsView::runningText(SessionsView::freeCount(snap)), QStringLiteral("Ending 5 processes…"));
    }

    void states()
    {
        // The rig, the navigation and the asker are declared before the view that holds pointers
        // to them. Locals are destroyed in reverse order, so the view goes first; the tests below
        // keep to the same order.
        Rig rig;
        Nav nav;
        ScriptedAsker asker;
        // The clock passed in always returns Fixtures::now, so that ages such as "2 h" do not
        // depend on when the test runs.
        SessionsView view(rig.monitor.get(), &nav, &asker, [] { return Fixtures::now; });
        view.resize(1000, 700);

        // Before the first sample.
        QCOMPARE(view.state(), SessionsView::State::reading);
        QCOMPARE(view.freeButton()->text(), QStringLiteral("Nothing to free"));
        QVERIFY(!view.freeButton()->isEnabled());

        // Nothing at all.
        QVERIFY(rig.feed(Fixtures::sampled()));
        QCOMPARE(view.state(), SessionsView::State::empty);

        // Only leftovers: no ring, no rows, the strip at the top of the column.
        Snapshot leftovers = Fixtures::sampled();
        // Ended sessions come as one group with the id -1 that is not alive. It makes no row and
        // no sector; its programs appear only through the snapshot's orphans.
        AgentSession ended = session(-1, {100}, "ended sessions");
        ended.alive = false;
        leftovers.sessions = {ended};
        leftovers.orphans = {member(77, 1, 100)};
        QVERIFY(rig.feed(leftovers));
        QCOMPARE(view.state(), SessionsView::State::content);
        QVERIFY(view.rowIds().isEmpty());
        QVERIFY(view.strip());
        // The view is never shown here, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the ring would be visible if the view were.
        QVERIFY(!view.ring()->isVisibleTo(&view));

        // Sessions and no orphans: largest first, equal ones in snapshot order, no strip.
        Snapshot running = Fixtures::sampled();
        running.sessions = {session(1, {100}), session(2, {300}, "cursor"), session(3, {100})};
        QVERIFY(rig.feed(running));
        QCOMPARE(view.rowIds(), (QList<int32_t>{2, 1, 3}));
        QVERIFY(!view.strip());
        QCOMPARE(view.ring()->sessions().first().id, 2);
        QCOMPARE(view.row(2)->accessibleName(), QStringLiteral("Cursor session, 2 h, 1 process, 300") + nbsp + "MB");
        QVERIFY(view.row(2)->findChild<QPushButton*>("endSession"));
        QCOMPARE(view.row(2)->findChild<InfoButton*>()->info(), Info::session(2));

        // Hover lights the row and its sector; leaving another row leaves it lit.
        view.setHovered(1);
        // The ring uses the sorted order 2, 1, 3, so the sector of session 1 has index 1. Index 0
        // is the largest session, dimmed from 0.42 to 0.252.
        QCOMPARE(view.ring()->sectors()[1].opacity, 0.6);
        QCOMPARE(view.ring()->sectors()[0].opacity, 0.6 * 0.42);
        view.setHovered(std::nullopt);
        QCOMPARE(view.ring()->sectors()[0].opacity, 0.42);
    }

    // At the main window's default page width the ring gives way before a leftover's name is cut:
    // names that fit beside a smaller ring are drawn whole.
    void leftoverNamesUncutWhileTheRingCanShrink()
    {
        Snapshot snap = Fixtures::sampled();
        snap.sessions = {session(1, {1390}, "cursor"), session(2, {690}), session(3, {180}, "codex")};
        Proc dbus = member(60, 1, 4, QStringLiteral("/usr/bin/dbus-daemon --session"));
        Proc mcp = member(61, 1, 80, QStringLiteral("/usr/bin/mcp-server-git /home"));
        dbus.started = mcp.started = Fixtures::now.addSecs(-9 * 86400);
        snap.orphans = {dbus, mcp};
        // Without a monitor nothing is sampled; present() hands the snapshot to the page directly.
        // No button is pressed here, so no asker is needed either.
        SessionsView view(nullptr, nullptr, nullptr, [] { return Fixtures::now; });
        view.resize(744, 560);
        view.present(snap);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.strip());
        const QList<QWidget*> names = view.strip()->findChildren<QWidget*>(QStringLiteral("label"));
        QCOMPARE(names.size(), 2);
        for (QWidget* name : names)
            QVERIFY2(name->width() >= name->sizeHint().width(),
                     qPrintable(name->accessibleName() + QStringLiteral(": ") + QString::number(name->width())
                                + QStringLiteral(" < ") + QString::number(name->sizeHint().width())));
        QVERIFY(view.ring()->width() < 300);
    }

    // Tab reaches Free, the info buttons and every row's button once each, in the page's order.
    void tabReachesEveryControlOnce()
    {
        Snapshot snap = Fixtures::sampled();
        snap.sessions = {session(1, {1390}, "cursor"), session(2, {690})};
        Proc dbus = member(60, 1, 4, QStringLiteral("/usr/bin/dbus-daemon --session"));
        dbus.started = Fixtures::now.addSecs(-9 * 86400);
        snap.orphans = {dbus};
        Nav nav;
        SessionsView view(nullptr, &nav, nullptr, [] { return Fixtures::now; });
        view.resize(900, 600);
        view.present(snap);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Keyboard focus only moves in an active window, so the walk with Tab has to wait until
        // this one is active.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        const QString differs = TabWalk::check(&view);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
        const QString bare = TabWalk::unframed(&view);
        QVERIFY2(bare.isEmpty(), qPrintable(bare));
        // Guards against a walk that passes because it found too little: at least one End session
        // button must be among the controls.
        QVERIFY(TabWalk::controls(&view).contains(view.row(1)->findChild<QPushButton*>("endSession")));
    }

    void endSessionAsksOnceAndCancelClearsTheLine()
    {
        Rig rig;
        Nav nav;
        // The asker gives its answers in the order listed and records each question. False stands
        // for Cancel.
        ScriptedAsker asker({false});
        SessionsView view(rig.monitor.get(), &nav, &asker);
        // A real process is needed because the tree is judged against what is running at that
        // moment; made-up pids would not get as far as the question.
        const pid_t root = spawn("/bin/sleep", {"600"});
        const auto p = started.add(waitNamed(root, "sleep"));
        QVERIFY(p);
        Snapshot snap = Fixtures::sampled({}, sample());
        AgentSession s;
        s.id = p->id;
        s.tool = QStringLiteral("claude");
        s.alive = true;
        s.members = {*p};
        snap.sessions = {s};
        QVERIFY(rig.feed(snap));
        QVERIFY(view.row(p->id));
        view.row(p->id)->findChild<QPushButton*>("endSession")->click();
        // Asked once the gate has judged the tree beside the window.
        QTRY_COMPARE(asker.asked.size(), 1);
        QCOMPARE(asker.asked.first().title, QStringLiteral("End this Claude Code session?"));
        QVERIFY(!view.result());
        QVERIFY(isAlive(*p));
    }

    // A real tree: the confirmed session's root and children end; the other session runs on.
    void endSessionEndsThatTreeOnly()
    {
        Rig rig;
        Nav nav;
        // One answer for each click below: the first session is confirmed, the second cancelled.
        ScriptedAsker asker({true, false});
        SessionsView view(rig.monitor.get(), &nav, &asker);
        const auto tree = startTree();
        QVERIFY(tree);
        const Proc root = tree->root;
        const QList<Proc> kids = tree->children;
        const auto other = started.add(waitNamed(spawn("/bin/sleep", {"600"}), "sleep"));
        QVERIFY(other);

        Snapshot snap = Fixtures::sampled({}, sample());
        // The fields are id, tool, alive and members. The root has to be among the members, next
        // to its children.
        AgentSession a{root.id, QStringLiteral("cursor"), true, QList<Proc>{root} + kids};
        AgentSession b{other->id, QStringLiteral("claude"), true, {*other}};
        snap.sessions = {a, b};
        QVERIFY(rig.feed(snap));
        view.row(root.id)->findChild<QPushButton*>("endSession")->click();
        QTRY_COMPARE(asker.asked.size(), 1);
        QCOMPARE(asker.asked.first().title, QStringLiteral("End this Cursor session?"));
        QTRY_VERIFY_WITH_TIMEOUT(view.result(), 20000);
        // The root and its two children make 3. The other session would have made it 4, and its
        // process is checked separately below.
        QVERIFY2(view.result()->startsWith(QStringLiteral("3 ended · 0 survivors")), qPrintable(*view.result()));
        QCOMPARE(view.resultLabel()->text(), SessionsView::sessionSubject(a, QDateTime::currentDateTime()) + " · " + *view.result());
        QVERIFY(!view.running());
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(root), 20000);
        for (const Proc& k : kids)
            QTRY_VERIFY_WITH_TIMEOUT(!isAlive(k), 20000);
        QVERIFY(isAlive(*other));
        QVERIFY(rig.kinds.contains("kill"));

        // Cancelling the next one takes the line away.
        QVERIFY(rig.feed(snap));
        view.row(other->id)->findChild<QPushButton*>("endSession")->click();
        QTRY_COMPARE(asker.asked.size(), 2);
        // The line of the first session is taken away when the second one is asked about, and
        // cancelling leaves nothing to put in its place.
        QVERIFY(!view.result());
        QVERIFY(isAlive(*other));
    }

    // The line of an End session is that session's: it names it, stays when nothing is left to list
    // (under the empty state), and a session that starts later is not the one it speaks of.
    void anEndedSessionsLineStaysItsOwn()
    {
        Rig rig;
        Nav nav;
        ScriptedAsker asker({true});
        SessionsView view(rig.monitor.get(), &nav, &asker);
        const auto p = started.add(waitNamed(spawn("/bin/sleep", {"600"}), "sleep"));
        QVERIFY(p);
        Snapshot snap = Fixtures::sampled({}, sample());
        const AgentSession ended{p->id, QStringLiteral("claude"), true, {*p}};
        snap.sessions = {ended};
        QVERIFY(rig.feed(snap));
        view.row(p->id)->findChild<QPushButton*>("endSession")->click();
        QTRY_VERIFY_WITH_TIMEOUT(view.result(), 20000);
        // The whole line is compared here, including the amount, which is the footprint the
        // process had when it was sampled.
        QCOMPARE(*view.result(), "1 ended · 0 survivors · " + Fmt::mb(p->footprintBytes));
        // Kept as text so that the later checks compare with exactly what was shown first. Were
        // the label built again from the current list, it would change or vanish in the two steps
        // below.
        const QString said = SessionsView::sessionSubject(ended, QDateTime::currentDateTime()) + " · " + *view.result();
        QVERIFY2(said.startsWith("Claude Code session from "), qPrintable(said));
        QCOMPARE(view.resultLabel()->text(), said);

        // Nothing is left running: the empty state, with the line under it.
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(*p), 20000);
        // Both lists are empty: no findings and no processes, so the page has neither a session
        // nor a leftover to show.
        QVERIFY(rig.feed(Fixtures::sampled({}, {})));
        QCOMPARE(view.state(), SessionsView::State::empty);
        QVERIFY(view.resultLabel()->isVisibleTo(&view));
        QCOMPARE(view.resultLabel()->text(), said);

        // A new session starts: the line still names the one it ended, under the list.
        const auto q = started.add(waitNamed(spawn("/bin/sleep", {"600"}), "sleep"));
        QVERIFY(q);
        Snapshot later = Fixtures::sampled({}, sample());
        // The new session uses the same tool as the one that ended, so a line tied to the tool's
        // name would appear to speak of it.
        later.sessions = {AgentSession{q->id, QStringLiteral("claude"), true, {*q}}};
        QVERIFY(rig.feed(later));
        QCOMPARE(view.state(), SessionsView::State::content);
        QVERIFY(view.row(q->id));
        QVERIFY(view.resultLabel()->isVisibleTo(&view));
        QCOMPARE(view.resultLabel()->text(), said);
    }

    void sessionSubjects_data()
    {
        QTest::addColumn<QDateTime>("started");
        QTest::addColumn<QString>("subject");
        const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(15, 40), Qt::LocalTime);
        // The calendar day decides, not 24 hours: 20 hours before 15:40 on 2 March is 19:40 on 1
        // March, which is less than a day ago but already needs the date.
        QTest::newRow("today") << now.addSecs(-2 * 3600) << "Claude Code session from 13:40";
        QTest::newRow("yesterday") << now.addSecs(-20 * 3600) << "Claude Code session from 1 Mar 19:40";
    }
    void sessionSubjects()
    {
        QFETCH(QDateTime, started);
        QFETCH(QString, subject);
        // The month's name follows the default locale, so it is set to English; otherwise "Mar"
        // would depend on the language of the machine. The setting holds for the whole process.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Proc root;
        root.id = 10;
        // The start is given in UTC while the subject has to show local time, so the conversion
        // back is part of what is checked.
        root.started = started.toUTC();
        const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(15, 40), Qt::LocalTime);
        QCOMPARE(SessionsView::sessionSubject(AgentSession{10, QStringLiteral("claude"), true, {root}}, now), subject);
        // Without a root among the members there is no start time, and the subject is the tool
        // alone.
        QCOMPARE(SessionsView::sessionSubject(AgentSession{10, QStringLiteral("cursor"), true, {}}, now),
                 QStringLiteral("Cursor session"));
    }

    // A live session as a terminal holds it: tmux → bash → claude → an MCP helper, real processes
    // under those names. End session asks once, naming the session and everything it started, then
    // ends the agent and its helper; the terminal and its shell run on. A refusal (the helper kept)
    // shows the caution mark, never the success mark.
    void endSessionEndsALiveSessionWhole()
    {
        const QString tmux = standIn("/bin/sh", "tmux"), bash = standIn("/bin/sh", "bash"),
                      claude = standIn("/bin/sh", "claude"), mcp = standIn("/bin/sleep", "mcp-server"),
                      idle = standIn("/bin/sleep", "idle");
        QVERIFY(!tmux.isEmpty() && !bash.isEmpty() && !claude.isEmpty() && !mcp.isEmpty() && !idle.isEmpty());
        // Once the agent has gone the shell waits on as itself (exec keeps its pid and start).
        const pid_t top = spawn(tmux, {"-c", bash + " -c '" + claude + " -c \"" + mcp + " 600; :\"; exec " + idle + " 600'; :"});
        QVERIFY(top > 0);
        QList<Proc> list;
        QVERIFY(QTest::qWaitFor([&] {
            list = ProcessTree::tree(int32_t(top), sample());
            // A process can be sampled before its command line can be read. Waiting until each
            // command is filled in and the helper is there also covers the other three, as the
            // helper is started only after its ancestors.
            return named(list, "mcp-server") && std::none_of(list.cbegin(), list.cend(), [](const Proc& p) {
                       return p.command.isEmpty();
                   });
        }, 60000));
        const Proc term = *named(list, "tmux"), shell = *named(list, "bash"), agent = *named(list, "claude"),
                   helper = *named(list, "mcp-server");
        const QList<int32_t> pids{term.id, shell.id, agent.id, helper.id};

        // The refused pass has to come first: it leaves all four processes running, and the second
        // pass ends two of the same ones.
        for (const bool kept : {true, false}) {
            Rig rig;
            Nav nav;
            ScriptedAsker asker({true});
            SessionsView view(rig.monitor.get(), &nav, &asker);
            const QSet<QString> keep = kept ? QSet<QString>{helper.command.text()} : QSet<QString>{};
            if (kept)
                rig.monitor->keepRunning(helper.command.text());
            // The snapshot is built from the real tree by the monitor's own code, so that finding
            // the session is tested too. Only the agent may become a session; the terminal and the
            // shell above it stay out.
            const Snapshot snap = Monitor::build(list, Fixtures::stats(50), {}, Thresholds(), uint64_t(16) << 30, keep,
                                                 Trend(), QDateTime::currentDateTimeUtc());
            QCOMPARE(snap.sessions.size(), 1);
            QCOMPARE(snap.sessions.first().id, agent.id);
            QVERIFY(snap.sessions.first().alive);
            QVERIFY(rig.feed(snap));
            QVERIFY(view.row(agent.id));
            if (!kept)
                qInfo().noquote() << "ps before:\n" + ps(pids);
            view.row(agent.id)->findChild<QPushButton*>("endSession")->click();
            QTRY_VERIFY_WITH_TIMEOUT(view.result(), 20000);
            qInfo().noquote() << (kept ? "kept helper:" : "live session:") << *view.result();
            if (kept) {
                // Taken off the list before the checks, because a failing check returns at once
                // and would leave the entry behind. The second pass also needs the helper to be
                // free of it.
                KeepList::remove(helper.command.text());
                // Refused before any question: the helper is on the keep list.
                QVERIFY(asker.asked.isEmpty());
                QCOMPARE(*view.result(), "Left running: kept — you asked; remove it from Kept running in Settings to end it (mcp-server, pid "
                                             + QString::number(helper.id) + ").");
                QCOMPARE(view.resultSymbol(), QStringLiteral("exclamationmark.circle"));
                // All four must still be running: a refusal for one member leaves the whole
                // session alone and does not end the rest of it.
                for (int32_t pid : pids)
                    QVERIFY(Children::isAlive(*find(list, pid)));
                continue;
            }
            QCOMPARE(asker.asked.size(), 1);
            const Confirmation& c = asker.asked.first();
            qInfo().noquote() << "asked:" << c.title << "|" << c.message << "|" << c.verb;
            QCOMPARE(c.title, QStringLiteral("End this Claude Code session?"));
            QVERIFY2(c.message.startsWith("Ends 2 programs together, about "), qPrintable(c.message));
            QVERIFY2(c.message.endsWith(" It is a coding session (claude, pid " + QString::number(agent.id)
                                        + "), which may lose that work."), qPrintable(c.message));
            QCOMPARE(c.verb, QStringLiteral("End 2 programs"));
            QStringList ends;
            for (const EvidenceLine& l : c.ends) {
                ends.append(l.name);
                QCOMPARE(l.tone, Tone::caution);
            }
            // Sorted so that the comparison does not depend on the order in which the confirmation
            // lists the programs.
            ends.sort();
            QCOMPARE(ends, (QStringList{"Claude Code", "mcp-server"}));

            QVERIFY2(view.result()->startsWith("2 ended · 0 survivors · "), qPrintable(*view.result()));
            QCOMPARE(view.resultSymbol(), QStringLiteral("checkmark.circle.fill"));
            QTRY_VERIFY_WITH_TIMEOUT(!Children::isAlive(agent) && !Children::isAlive(helper), 20000);
            QVERIFY(Children::isAlive(term));
            QVERIFY(Children::isAlive(shell));
            const QString after = ps(pids);
            qInfo().noquote() << "ps after:\n" + after;
            QVERIFY(!after.contains("claude") && !after.contains("mcp-server"));
            // This also catches an empty answer from ps, which would pass the check for absent
            // names just above.
            QVERIFY(after.contains(QString::number(term.id)) && after.contains(QString::number(shell.id)));
        }
    }

    // A job the live agent detached from its folder (`( vite & )`, adopted by the user manager,
    // no terminal): the page counts it in the session's row, lists no leftover and has nothing to
    // free; End session… names it and ends it with the agent. Once the agent has ended it is a
    // leftover in the strip that Free ends.
    void aLiveSessionsDetachedJob()
    {
        for (const bool agentExits : {false, true}) {
            // Inside the loop started is this agent and hides the class member of the same name.
            // Each pass needs a new one, because the first pass ends the agent and its job.
            DetachingAgent started("( %1 600 & )");
            QVERIFY(started.started());
            const Proc agent = started.agent();
            const Proc job = started.job();
            Rig rig;
            Nav nav;
            ScriptedAsker asker({true});
            SessionsView view(rig.monitor.get(), &nav, &asker);
            Thresholds t;
            // The job is only moments old; with a minimum age above 0 it would not yet count as a
            // leftover after the agent has ended.
            t.orphanMinHours = 0;
            // Each call takes a new sample, so the second one sees the job without its agent. The
            // manager's pid is passed along because the job's parent is that process and not pid
            // 1.
            auto build = [&] {
                return Monitor::build(started.sample(), Fixtures::stats(50), {started.manager()}, t, uint64_t(16) << 30,
                                      {}, Trend(), QDateTime::currentDateTimeUtc());
            };
            const Snapshot snap = build();
            QVERIFY(rig.feed(snap));
            QCOMPARE(view.rowIds(), QList<int32_t>{agent.id});
            QVERIFY2(view.row(agent.id)->accessibleName().contains(", 3 processes, "),
                     qPrintable(view.row(agent.id)->accessibleName()));
            QVERIFY(!view.strip());
            QCOMPARE(view.freeButton()->text(), QStringLiteral("Nothing to free"));
            // The button and the confirmation are worked out separately, so both are checked:
            // neither may offer a job that belongs to a live session.
            QVERIFY(Actions::freeConfirmation(snap).ends.isEmpty());

            if (!agentExits) {
                view.row(agent.id)->findChild<QPushButton*>("endSession")->click();
                QTRY_VERIFY_WITH_TIMEOUT(view.result(), 20000);
                QCOMPARE(asker.asked.size(), 1);
                const Confirmation& c = asker.asked.first();
                QCOMPARE(c.title, QStringLiteral("End this Claude Code session?"));
                QVERIFY2(c.message.startsWith("Ends 3 programs together, about "), qPrintable(c.message));
                QStringList ends;
                for (const EvidenceLine& l : c.ends)
                    ends.append(l.name);
                QVERIFY2(ends.contains("vite"), qPrintable(ends.join(", ")));
                QVERIFY2(view.result()->startsWith("3 ended · 0 survivors"), qPrintable(*view.result()));
                QVERIFY(Children::gone(job, 20000));
                QVERIFY(Children::gone(agent, 20000));
                continue;
            }

            QVERIFY(Children::signalIfChildOf(agent.id, started.manager(), SIGKILL));
            // The agent must really be gone before the next sample. If it were still listed, the
            // job would be counted in its session again and not appear in the strip.
            QVERIFY(Children::gone(agent, 20000));
            const Snapshot next = build();
            QVERIFY(rig.feed(next));
            QVERIFY(view.rowIds().isEmpty());
            QVERIFY(view.strip());
            const QList<LeftoverStrip::Row> rows = view.strip()->shownRows();
            const auto row = std::find_if(rows.cbegin(), rows.cend(), [&](const LeftoverStrip::Row& r) { return r.id == job.id; });
            QVERIFY(row != rows.cend());
            QCOMPARE(row->label, QStringLiteral("vite"));
            QCOMPARE(LeftoverStrip::badgeWord(*row), QStringLiteral("ends with Free"));
            QVERIFY(view.freeButton()->isEnabled());
            QVERIFY(!Actions::freeConfirmation(next).ends.isEmpty());
            // Nothing has been pressed in this pass, so the job is still running: being listed as
            // a leftover does not end it.
            QVERIFY(Children::isAlive(job));
        }
    }

    void freeShowsProgressThenTheLine()
    {
        Rig rig;
        Nav nav;
        ScriptedAsker asker({false, true});
        SessionsView view(rig.monitor.get(), &nav, &asker);
        QStringList texts;
        // Each change of the progress text is recorded, with "-" for its end, so that the order
        // and the number of changes can be compared as one list.
        connect(&view, &SessionsView::runningChanged, this,
                [&](const std::optional<QString>& r) { texts.append(r.value_or(QStringLiteral("-"))); });

        const auto a = started.add(waitNamed(spawn("/bin/sleep", {"600"}), "sleep"));
        const auto b = started.add(waitNamed(spawn("/bin/sleep", {"600"}), "sleep"));
        QVERIFY(a && b);
        // Two findings with one tree each: Free has to gather both, which gives "Ending 2
        // processes…" and a gain of 10 + 10 MB on the button.
        Snapshot snap = Fixtures::sampled({finding("orphan:a", Remedy::killTrees({a->id})),
                                           finding("leftovers", Remedy::killTrees({b->id}))},
                                          sample());
        snap.orphans = {*a, *b};
        QVERIFY(rig.feed(snap));
        QCOMPARE(view.freeButton()->text(), QStringLiteral("Free ") + Fmt::mb(20 * mib));

        // Cancelled: nothing ran, no line.
        view.freeButton()->click();
        QTRY_COMPARE(asker.asked.size(), 1);
        // Nothing announces that a cancelled Free did nothing, so a short wait gives a late
        // progress text the chance to show up before the list is found empty.
        QTest::qWait(50);
        QVERIFY(texts.isEmpty());
        QVERIFY(!view.result());

        view.freeButton()->click();
        QTRY_COMPARE(asker.asked.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(view.result().has_value(), 20000);
        // Exactly one start and one end are expected. The cancelled click before it must not have
        // added an entry.
        QCOMPARE(texts, (QStringList{"Ending 2 processes…", "-"}));
        QVERIFY2(view.result()->startsWith(QStringLiteral("2 ended")), qPrintable(*view.result()));
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(*a) && !isAlive(*b), 20000);

        // Nothing to free: the line stays.
        const QString line = *view.result();
        QVERIFY(rig.feed(Fixtures::sampled()));
        // With nothing to free the click must neither ask, so the count of questions stays at 2,
        // nor clear the line of the run before.
        QMetaObject::invokeMethod(view.freeButton(), "click");
        QTest::qWait(50);
        QCOMPARE(asker.asked.size(), 2);
        QCOMPARE(view.result(), std::optional<QString>(line));
    }
};

// Supplies main() for the widget tests. The class with Q_OBJECT is defined in this .cpp, so the
// code moc makes for it is included after the class and not built on its own.
MIREV_TEST_WIDGETS_MAIN(TestSessions)
#include "tst_app_sessions.moc"
