// Tests of the menu-bar panel: what it shows for each state, its rows, figures, buttons and menu.
#include "App/Design/FreeButton.h"
#include "App/Design/Glyph.h"
#include "App/Design/MemoryPicture.h"
#include "App/Design/Readout.h"
#include "App/Design/VerdictMark.h"
#include "App/Panel/Actions.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Panel/PanelFigures.h"
#include "Platform/Self/AppInfo.h"

#include "Core/Autopilot/LiveAutopilot.h"
#include "Core/History/HistoryModel.h"
#include "Core/Monitor/Monitor.h"
#include "FindingFixtures.h"
#include "Fixtures.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The shift is done on a uint64_t, which makes every product with these 64 bits wide. An int would
// overflow at 2 * gib already.
constexpr uint64_t mib = uint64_t(1) << 20;
constexpr uint64_t gib = uint64_t(1) << 30;

// Takes the gain before the remedy, the other way round from FindingFixtures::finding. The
// severity is warn, so a test that needs a critical finding sets that afterwards.
Finding finding(const QString& id, uint64_t gain, const Remedy& remedy)
{
    Finding f = FindingFixtures::finding(id, remedy, gain, id + QStringLiteral(" title"), QStringLiteral("e"));
    f.severity = Finding::Severity::warn;
    return f;
}

// Makes findings f0, f1 and so on, each of 10 MiB. They carry advice only, so their rows have no
// button, and a test can look up "remedy" without meeting one of these.
QList<Finding> numbered(int n)
{
    QList<Finding> list;
    for (int i = 0; i < n; ++i)
        list << finding(QStringLiteral("f%1").arg(i), 10 * mib, Remedy::advice(QStringLiteral("tip")));
    return list;
}

// Marks the first n findings as resolved, in order. n must not exceed the number of findings, as
// the list is indexed without a check.
QList<PanelFigures::Resolved> fixedFirst(const QList<Finding>& findings, int n)
{
    QList<PanelFigures::Resolved> done;
    for (int i = 0; i < n; ++i)
        done << PanelFigures::Resolved { findings[i], QStringLiteral("line %1").arg(i) };
    return done;
}

// A process of another user: the gate never ends it.
Proc othersProc(int32_t pid)
{
    Proc p = Fixtures::proc(pid, 1, QStringLiteral("/usr/bin/other"));
    p.uid = Fixtures::other();
    return p;
}

// Keeps the order, so comparing the result checks the order of the rows too.
QStringList ids(const QList<Finding>& list)
{
    QStringList out;
    for (const Finding& f : list)
        out << f.id;
    return out;
}

// A monitor over fed samples, a scripted asker and a panel over both.
class Rig {
public:
    // The answers are what the asker gives to confirmations, in a test's terms: true goes ahead,
    // false cancels. What the asker logs goes into the same kinds list as the monitor's own log,
    // so a test looks in one place.
    explicit Rig(QList<bool> answers = { true })
        : asker(answers, false, [this](const QString& kind, const QJsonObject&) { kinds << kind; })
    {
        Monitor::Services s;
        // The monitor never reads the real machine's processes here: each sample is a copy of what
        // feed() stored. The lock pairs with the one in feed(), so a sample cannot see a
        // half-assigned snapshot.
        s.sample = [this](const Monitor::SampleInput&) {
            QMutexLocker lock(&mutex);
            return fed;
        };
        s.log = [this](const QString& kind, const QJsonObject&) {
            QMutexLocker lock(&mutex);
            kinds << kind;
        };
        // Quits no real app. The answer comes 10 ms later through the event loop, as a late answer
        // would, and is dropped if the context object is destroyed first.
        s.quitApp = [](const QString&, double, QObject* context, std::function<void(bool)> done) {
            QTimer::singleShot(10, context, [done] { done(true); });
        };
        monitor = std::make_unique<Monitor>(s);
        // Counts applied samples. feed() needs the count to tell a new sample from the one that
        // was there before.
        QObject::connect(monitor.get(), &Monitor::snapshotChanged, [this] { ++applied; });
    }
    // The panel holds a plain pointer to the monitor, so it has to go first. If a test has already
    // deleted it, the QPointer is null and the delete does nothing. The monitor goes while the
    // mutex and the lists its callbacks use still exist.
    ~Rig()
    {
        delete panel;
        monitor.reset();
    }

    // Returns true only once the monitor has applied a new sample that equals s, so a caller can
    // check the panel right after it. It makes up to ten attempts of one second each, about 10 s
    // before it gives up with false. Callers wrap it in QVERIFY, because the checks that follow
    // mean nothing without the snapshot.
    bool feed(const Snapshot& s)
    {
        {
            QMutexLocker lock(&mutex);
            fed = s;
        }
        // A sample already under way (the one a remedy asks for) may still bring the last fed
        // snapshot, and a refresh asked meanwhile is skipped: ask again until this one is in.
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Read before the refresh, so that a sample which arrives at once is counted too.
            // Comparing snapshots alone would not do when the same one is fed twice.
            const int before = applied;
            monitor->refresh();
            if (QTest::qWaitFor([&] { return applied > before && monitor->snapshot() == s; }, 1000))
                return true;
        }
        return false;
    }

    // Makes a panel without a parent and remembers it for child(), rowNames() and the destructor.
    // Only the newest one is remembered: a test that opens a second must have deleted the first.
    // Passing shown as false leaves it unshown, for measuring it before any layout has run.
    MenuBarPanel* open(std::shared_ptr<MenuBarPanel::Outcomes> outcomes = {},
                       std::function<void(std::shared_ptr<MenuBarPanel::Outcomes>)> answeredClosed = {}, bool shown = true)
    {
        MenuBarPanel::Services services;
        services.outcomes = std::move(outcomes);
        services.answeredClosed = std::move(answeredClosed);
        services.monitor = monitor.get();
        services.asker = &asker;
        services.openMain = [this] { ++opened; };
        services.quit = [this] { ++quits; };
        // Keeps the callback and does not answer. The panel stays in its building state until the
        // test calls feedbackDone with a text.
        services.feedback = [this](QObject*, std::function<void(const QString&)> done) { feedbackDone = done; };
        panel = new MenuBarPanel(services);
        if (shown)
            panel->show();
        return panel;
    }

    // Searches the whole tree of the current panel and gives the first match, or nullptr, which
    // tests use to check that a part is absent. It needs a live panel.
    template <typename T = QWidget>
    T* child(const QString& name) const
    {
        return panel->findChild<T*>(name);
    }
    // Lists open and resolved rows together in the order they are found in the widget tree. The
    // tests compare it with the order on screen, resolved rows first.
    QStringList rowNames() const
    {
        QStringList names;
        for (QWidget* w : panel->findChildren<QWidget*>()) {
            if (w->objectName().startsWith(QLatin1String("row:")) || w->objectName().startsWith(QLatin1String("resolved:")))
                names << w->objectName();
        }
        return names;
    }

    QMutex mutex;
    Snapshot fed;
    QStringList kinds;
    ScriptedAsker asker;
    std::unique_ptr<Monitor> monitor;
    // Turns null by itself when a test deletes the panel, which is how the tests below notice that
    // it closed while a question was being asked.
    QPointer<MenuBarPanel> panel;
    int applied = 0;
    int opened = 0;
    int quits = 0;
    std::function<void(const QString&)> feedbackDone;
};

} // namespace

class TestMenuBarPanel : public QObject {
    Q_OBJECT

private slots:
    // Three rows show at most, and resolved ones take up to two of them, the latest two when there
    // are more. Open findings fill the places left. The last column is the number of findings less
    // the three rows: 10 - 3 = 7, however many are fixed.
    void rows_data()
    {
        QTest::addColumn<int>("findings");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<int>("more");

        QTest::newRow("3, none fixed") << 3 << 0 << QStringList() << QStringList { "f0", "f1", "f2" } << 0;
        QTest::newRow("3, one fixed") << 3 << 1 << QStringList { "f0" } << QStringList { "f1", "f2" } << 0;
        QTest::newRow("3, two fixed") << 3 << 2 << QStringList { "f0", "f1" } << QStringList { "f2" } << 0;
        QTest::newRow("4, none fixed") << 4 << 0 << QStringList() << QStringList { "f0", "f1", "f2" } << 1;
        QTest::newRow("4, one fixed") << 4 << 1 << QStringList { "f0" } << QStringList { "f1", "f2" } << 1;
        QTest::newRow("4, two fixed") << 4 << 2 << QStringList { "f0", "f1" } << QStringList { "f2" } << 1;
        QTest::newRow("10, none fixed") << 10 << 0 << QStringList() << QStringList { "f0", "f1", "f2" } << 7;
        QTest::newRow("10, one fixed") << 10 << 1 << QStringList { "f0" } << QStringList { "f1", "f2" } << 7;
        QTest::newRow("10, two fixed") << 10 << 2 << QStringList { "f0", "f1" } << QStringList { "f2" } << 7;
        QTest::newRow("10, three fixed: the last two") << 10 << 3 << QStringList { "f1", "f2" } << QStringList { "f3" } << 7;
    }
    // Works on the plain function, with no monitor or widget. The full list of findings is passed
    // along with the resolved ones, so rows() itself has to keep a resolved finding from showing
    // as open too.
    void rows()
    {
        QFETCH(int, findings);
        QFETCH(int, fixed);
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, open);
        QFETCH(int, more);
        const QList<Finding> all = numbered(findings);
        const PanelFigures::Rows r = PanelFigures::rows(all, fixedFirst(all, fixed));
        QStringList shownResolved;
        for (const auto& pair : r.resolved)
            shownResolved << pair.first.id;
        QCOMPARE(shownResolved, resolved);
        QCOMPARE(ids(r.open), open);
        QCOMPARE(r.more, more);
        // The first row is a resolved one whenever there is any, as those stand above the open
        // ones.
        QCOMPARE(r.firstID, resolved.isEmpty() ? open.first() : resolved.first());
    }

    // Resolved rows outlive their findings: with an empty list both still show, and the count of
    // further findings stays at 0.
    void rowsWithNoFindingLeft()
    {
        const QList<Finding> gone = numbered(2);
        const PanelFigures::Rows r = PanelFigures::rows({}, fixedFirst(gone, 2));
        QCOMPARE(r.resolved.size(), 2);
        QVERIFY(r.open.isEmpty());
        QCOMPARE(r.more, 0);
        QCOMPARE(PanelFigures::moreTitle(7), "+ 7 more in Mirev");
    }

    // Ten minutes are counted down in whole minutes, rounded down. After 60 s there are 540 s
    // left, which is 9 minutes; one second later 539 s give 8. The last minute and any time past
    // the end both read "1 min left", so 0 or a negative number never shows.
    void minutesLeft_data()
    {
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 s") << 0 << "10 mins left";
        QTest::newRow("30 s") << 30 << "9 mins left";
        QTest::newRow("59 s") << 59 << "9 mins left";
        QTest::newRow("60 s") << 60 << "9 mins left";
        QTest::newRow("61 s") << 61 << "8 mins left";
        QTest::newRow("550 s") << 550 << "1 min left";
        QTest::newRow("700 s, over") << 700 << "1 min left";
    }
    void minutesLeft()
    {
        QFETCH(int, elapsed);
        QFETCH(QString, text);
        // The start is derived from a fixed now, so the result does not depend on the clock or on
        // how long the test takes.
        QCOMPARE(PanelFigures::minutesLeftText(Fixtures::now.addSecs(-elapsed), Fixtures::now), text);
    }

    // The menu is checked as a plain list of items. The update line and the week line appear under
    // the version only when they have a text, and they are disabled because they only inform.
    void moreMenu_data()
    {
        using Kind = PanelFigures::MenuItem::Kind;
        using Items = QList<PanelFigures::MenuItem>;
        // Qt Test needs each value to have exactly the type of its column. That is why the rows
        // spell out std::optional<QString> and use a typed empty value instead of std::nullopt.
        QTest::addColumn<std::optional<QString>>("updatedFrom");
        QTest::addColumn<std::optional<QString>>("week");
        QTest::addColumn<std::optional<QString>>("feedback");
        QTest::addColumn<Items>("items");
        const PanelFigures::MenuItem version { Kind::info, "Mirev Beta 1.4", false, {} };
        const PanelFigures::MenuItem line { Kind::separator, {}, false, {} };
        const PanelFigures::MenuItem send { Kind::feedback, "Send feedback\u2026", true, {} };
        PanelFigures::MenuItem sendOff = send;
        sendOff.enabled = false;
        const PanelFigures::MenuItem quit { Kind::quit, "Quit Mirev", true, "Ctrl+Q" };
        const std::optional<QString> none;
        QTest::newRow("plain") << none << none << none << Items { version, line, send, line, quit };
        QTest::newRow("updated, with a week")
            << std::optional<QString>("1.3") << std::optional<QString>("This week: 3 fixes") << none
            << Items { version, { Kind::info, "Updated to 1.4 from 1.3", false, {} }, { Kind::info, "This week: 3 fixes", false, {} },
                       line, send, line, quit };
        // Only the building text disables the item, so a second bundle cannot be asked for
        // meanwhile. Once an answer has come, good or bad, the item is enabled again and the
        // answer itself is not a menu item.
        QTest::newRow("building") << none << none << std::optional<QString>(PanelFigures::buildingText)
                                  << Items { version, line, sendOff, line, quit };
        QTest::newRow("built") << none << none << std::optional<QString>("Saved to the Desktop")
                               << Items { version, line, send, line, quit };
        QTest::newRow("failed") << none << none << std::optional<QString>("Could not create the feedback bundle: x.")
                                << Items { version, line, send, line, quit };
    }
    void moreMenu()
    {
        QFETCH(std::optional<QString>, updatedFrom);
        QFETCH(std::optional<QString>, week);
        QFETCH(std::optional<QString>, feedback);
        QFETCH(QList<PanelFigures::MenuItem>, items);
        QCOMPARE(PanelFigures::moreMenu("1.4", updatedFrom, week, feedback), items);
    }

    // Amounts count 1,000 MiB as a GB, while the size of the RAM is in GiB. A machine of 16 GiB
    // that is exactly full therefore reads "16.4 GB of 16 GB used": 16,384 MiB against 16. Only
    // memory above the RAM counts as spilled: 16,384 + 3,200 = 19,584 MiB gives 19.6 GB used and
    // 3.2 GB on disk.
    void scaleLine_data()
    {
        QTest::addColumn<uint64_t>("held");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("below") << uint64_t(9800 * mib) << "9.8 GB of 16 GB used" << "";
        QTest::newRow("equal") << uint64_t(16 * gib) << "16.4 GB of 16 GB used" << "";
        QTest::newRow("above") << uint64_t(16 * gib + 3200 * mib) << "19.6 GB used \u00B7 3.2 GB on disk"
                               << "3.2 GB is spilled to disk, which slows your computer";
    }
    void scaleLine()
    {
        QFETCH(uint64_t, held);
        QFETCH(QString, text);
        QFETCH(QString, tooltip);
        const PanelFigures::ScaleLine line = PanelFigures::scaleLine(held, 16 * gib);
        QCOMPARE(line.text(), text);
        QCOMPARE(line.tooltip, tooltip);
        // The amounts are the runs set apart.
        QCOMPARE(line.runs.size(), 4);
        // Amounts and plain words alternate, starting with an amount, in both forms of the line.
        QVERIFY(line.runs[0].amount && !line.runs[1].amount && line.runs[2].amount && !line.runs[3].amount);
    }

    // The line under the bar counts every sampled process, drawn or not: a machine of many small
    // programs, none of which the bar draws, reads what they hold together.
    void theScaleLineCountsEveryProcess()
    {
        Rig rig;
        // The monitor reports the RAM of the machine the test runs on, so the sizes are derived
        // from it and not written as numbers.
        const uint64_t ram = rig.monitor->ramBytes();
        QList<Proc> small;
        uint64_t sum = 0;
        for (int i = 0; i < 6; ++i) {
            Proc p = Fixtures::proc(100 + i, 1, QStringLiteral("/usr/bin/small%1").arg(i));
            // A quarter of a percent each keeps every program under the one percent a top app
            // needs, and all six, 1.5 percent, under the two percent the rest needs. The lower
            // limit of 1 byte keeps the sum above 0 when the RAM reads as less than 400 bytes.
            p.footprintBytes = std::max<uint64_t>(ram / 400, 1);
            sum += p.footprintBytes;
            small << p;
        }
        QVERIFY(rig.feed(Fixtures::sampled({}, small)));
        rig.open();
        const MemoryPicture picture(rig.monitor->snapshot(), ram, 6);
        QCOMPARE(picture.used, sum);
        // With RAM that reads as 0 the thresholds are 0 too, and every program would be drawn. The
        // check holds only for a real size.
        if (ram >= gib)
            QCOMPARE(picture.held(), uint64_t(0));   // under their thresholds, none is drawn
        QTRY_COMPARE(rig.child<QLabel>("scaleLine")->accessibleName(), PanelFigures::scaleLine(sum, ram).text());
    }

    // The amount above the hero button and the button never contradict each other: memory that
    // only busy programs hold is not "you can free" above "Nothing to free".
    void theAmountAndTheButtonAgree_data()
    {
        QTest::addColumn<QList<Finding>>("findings");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("button");
        Finding busy = finding("orphan:7", 50 * mib, Remedy::killTrees({ 7 }));
        busy.caution = QStringLiteral("busy");
        const Finding idle = finding("orphan:8", 240 * mib, Remedy::killTrees({ 8 }));
        const Finding app = finding("holder:Browser", 2 * gib, Remedy::quitApp("Browser"));
        // The button joins number and unit with a no-break space, the accessible name of the
        // amount uses a plain one. The two look the same on screen, so it is spelled out here.
        const QString nbsp(QChar(0x00A0));
        QTest::newRow("busy only") << QList<Finding>{ busy } << "50 MB you can end one by one" << "Nothing to free";
        QTest::newRow("something Free ends") << QList<Finding>{ busy, idle } << "290 MB you can free"
                                             << "Free 240" + nbsp + "MB";
        QTest::newRow("an app to quit") << QList<Finding>{ busy, app } << "2.1 GB if you quit Browser" << "Quit Browser\u2026";
    }
    void theAmountAndTheButtonAgree()
    {
        QFETCH(QList<Finding>, findings);
        QFETCH(QString, amount);
        QFETCH(QString, button);
        Rig rig;
        QVERIFY(rig.feed(Fixtures::sampled(findings)));
        MenuBarPanel* panel = rig.open();
        auto* hero = panel->findChild<FreeOrQuitButton*>();
        QVERIFY(hero);
        QTRY_COMPARE(hero->button()->text(), button);
        QCOMPARE(panel->findChild<Readout*>()->accessibleName(), amount);
        // Cuts off the number and the unit at the plain spaces: "50 MB you can end one by one"
        // leaves "you can end one by one", the label without its amount.
        QCOMPARE(PanelFigures::readoutLine(rig.monitor->snapshot()).label, amount.section(' ', 2));
    }

    // Before the first sample the panel is pending, whatever else it holds. After it, a finding, a
    // resolved row or a result line is each enough for the findings section, so the outcome of an
    // action stays visible when nothing is left to do. Calm needs all three to be absent.
    void section_data()
    {
        QTest::addColumn<bool>("sampled");
        QTest::addColumn<int>("findings");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("section");
        using S = PanelFigures::Section;
        QTest::newRow("before the first sample") << false << 0 << false << false << int(S::pending);
        QTest::newRow("before, with a result") << false << 0 << false << true << int(S::pending);
        QTest::newRow("calm") << true << 0 << false << false << int(S::calm);
        QTest::newRow("findings") << true << 2 << false << false << int(S::findings);
        QTest::newRow("none left, resolved rows") << true << 0 << true << false << int(S::findings);
        QTest::newRow("none left, a result line") << true << 0 << false << true << int(S::findings);
    }
    void section()
    {
        QFETCH(bool, sampled);
        QFETCH(int, findings);
        QFETCH(bool, done);
        QFETCH(bool, result);
        QFETCH(int, section);
        Snapshot s = Fixtures::sampled(numbered(findings));
        // Set after the snapshot is built, because Fixtures::sampled() gives one that counts as
        // sampled.
        s.sampled = sampled;
        QCOMPARE(int(PanelFigures::section(s, done, result)), section);
    }

    // Checks the wording of the panel without opening it. Much of it depends on a state: singular
    // or plural, what the lever can do on this machine, and what an action has touched.
    void texts()
    {
        // The Free progress counts every process of the trees; a root the sample lacks as one.
        const Snapshot two = Fixtures::sampled({ finding("orphan:1", mib, Remedy::killTrees({ 1 })),
                                                 finding("orphan:2", mib, Remedy::killTrees({ 2 })) });
        QCOMPARE(PanelFigures::endingText(two), "Ending 2 processes\u2026");
        const Snapshot one = Fixtures::sampled({ finding("orphan:1", mib, Remedy::killTrees({ 1 })) });
        QCOMPARE(PanelFigures::endingText(one), "Ending 1 process\u2026");

        // The age: UTC with a "Z", the interval in whole seconds.
        const QDateTime at(QDate(2025, 1, 15), QTime(14, 3, 27), Qt::UTC);
        // The time goes in with an offset of one hour, 15:03:27 on the local clock, and must come
        // out as 14:03:27Z. The interval of 2.5 s is cut to 2, not rounded.
        QCOMPARE(PanelFigures::ageHelp(at.toOffsetFromUtc(3600), 2.5), "Checked at 14:03:27Z; Mirev reads your computer every 2 s");
        QCOMPARE(PanelFigures::ago(12.7), "12 sec ago");
        QCOMPARE(PanelFigures::ago(125), "2 min ago");

        // Suggestions.
        Decision restart { Decision::Action::restart, "Editor", {}, 0, "Its extensions hold 2 GB" };
        QCOMPARE(PanelFigures::suggestionTitle(restart, Lever::Slowing::none), "restart Editor's extensions");
        QCOMPARE(PanelFigures::suggestionDetail(restart), "Its extensions hold 2 GB");
        QVERIFY(PanelFigures::doItHelp(Decision::Action::restart, Lever::Slowing::scope).startsWith("Ends the extension host;"));
        Decision pause { Decision::Action::pause, "Slack", {}, 300 * mib, "Idle for 2 h" };
        QCOMPARE(PanelFigures::suggestionTitle(pause, Lever::Slowing::none), "pause Slack");
        QVERIFY(PanelFigures::offersDoIt(pause, Lever::Slowing::none));
        // The size is added only when there is one: the restart above has 0 bytes and shows just
        // its reason.
        QCOMPARE(PanelFigures::suggestionDetail(pause), "Idle for 2 h \u00B7 300\u00A0MB");
        Decision demote { Decision::Action::demote, "Builder", {}, 0, "Busy" };
        // Only a lever that slows is said to slow.
        QCOMPARE(PanelFigures::suggestionTitle(demote, Lever::Slowing::scope), "slow Builder");
        QCOMPARE(PanelFigures::suggestionTitle(demote, Lever::Slowing::autogroup), "slow Builder");
        QCOMPARE(PanelFigures::suggestionTitle(demote, Lever::Slowing::nice), "slow Builder");
        QVERIFY(PanelFigures::doItHelp(Decision::Action::demote, Lever::Slowing::scope).startsWith("Gives it the least share of the processor"));
        QVERIFY(PanelFigures::doItHelp(Decision::Action::demote, Lever::Slowing::autogroup).startsWith("Gives its session the least share of the processor"));
        QVERIFY(PanelFigures::doItHelp(Decision::Action::demote, Lever::Slowing::nice).startsWith("Lowers its priority to the least"));
        QCOMPARE(PanelFigures::suggestionDetail(demote, Lever::Slowing::nice), "Busy");
        // One that nothing this user can undo would slow is not offered as the answer, and says so.
        QCOMPARE(PanelFigures::suggestionTitle(demote, Lever::Slowing::none), "Builder is busy in the background");
        QCOMPARE(PanelFigures::suggestionDetail(demote, Lever::Slowing::none), "Busy \u00B7 Mirev can't slow it here");
        QVERIFY(!PanelFigures::offersDoIt(demote, Lever::Slowing::none));
        QVERIFY(PanelFigures::offersDoIt(demote, Lever::Slowing::scope));
        QVERIFY(PanelFigures::doItHelp(Decision::Action::demote, Lever::Slowing::none).startsWith("Nothing Mirev could take back"));
        // Three suggestions go in and two are shown.
        QCOMPARE(PanelFigures::shownSuggestions({ restart, pause, demote }).size(), 2);

        LiveAction paused;
        paused.decision = pause;
        QCOMPARE(PanelFigures::liveTitle(paused), "Paused Slack");
        QCOMPARE(PanelFigures::undoHelp(paused), "Resumes it now");
        LiveAction demoted;
        demoted.decision = demote;
        QCOMPARE(PanelFigures::liveTitle(demoted), "Demoted Builder");
        QCOMPARE(PanelFigures::undoHelp(demoted), "Gives its priority back now");
        // What undo promises follows from what was touched. With nothing recorded it is the
        // priority, with a scope or an autogroup it is the share of the processor.
        demoted.touched = {Lever::ActedOn{7, 70, {}, ServiceManager::Scope{"app-render-7.scope", 100, {}}, {}}};
        QCOMPARE(PanelFigures::undoHelp(demoted), "Gives its share of the processor back now");
        demoted.touched = {Lever::ActedOn{7, 70, {}, {}, Priority::Autogroup{12, 0}}};
        QCOMPARE(PanelFigures::undoHelp(demoted), "Gives its share of the processor back now");

        QCOMPARE(PanelFigures::autopilotWord(0), "learning");
        QCOMPARE(PanelFigures::autopilotHelp(0), "Autopilot is learning \u2014 not acting yet");
        QCOMPARE(PanelFigures::autopilotWord(1), "1 rule on");
        QCOMPARE(PanelFigures::autopilotWord(2), "2 rules on");
        QCOMPARE(PanelFigures::autopilotHelp(2), "2 rules on \u00B7 nothing to undo");

        QVERIFY(PanelFigures::feedbackSpins(PanelFigures::buildingText));
        QVERIFY(!PanelFigures::feedbackSpins("Saved to the Desktop"));
    }

    // A suggestion's reason is never cut: it wraps in the panel's width, and its whole text is its
    // tooltip and accessible description.
    void aSuggestionsReasonReadsWhole()
    {
        Rig rig;
        MenuBarPanel* panel = rig.open();
        const QString reason = QStringLiteral("95% CPU in the background while your computer is busy");
        // The rows are made directly from a decision, so the test needs no autopilot that would
        // arrive at one. The widget is then the test's to size, show and delete.
        QWidget* rows = panel->suggestionRows({Decision{Decision::Action::demote, "render-loop", {4400}, 0, reason}});
        rows->setFixedWidth(368);
        rows->show();
        // The heights below are read from real geometry, which the label has only once the window
        // is shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(rows));
        auto* detail = rows->findChild<QLabel*>(QStringLiteral("detail"));
        QVERIFY(detail);
        QCOMPARE(detail->text(), reason);
        QVERIFY(detail->wordWrap());
        QCOMPARE(detail->toolTip(), reason);
        QCOMPARE(detail->accessibleDescription(), reason);
        // It has the lines its text needs at the width it is given.
        QVERIFY(detail->height() >= detail->heightForWidth(detail->width()));
        QVERIFY2(detail->height() > detail->fontMetrics().height(), "two lines at least in the panel's width");
        delete rows;
    }

    // Only an orphan whose process is in the sample can be kept, because the command to remember
    // is read from that process. A hog finding for the same pid gives nothing.
    void keepCommand()
    {
        const Proc orphan = Fixtures::proc(41, 1, "/usr/bin/node server.js --port 3000");
        const Finding f = finding("orphan:41", mib, Remedy::killTrees({ 41 }));
        QCOMPARE(PanelFigures::keepCommand(f, Fixtures::sampled({ f }, { orphan })), std::optional<QString>(orphan.command.text()));
        // Its process has just ended: nothing to keep.
        QCOMPARE(PanelFigures::keepCommand(f, Fixtures::sampled({ f }, {})), std::nullopt);
        const Finding hog = finding("hog:41", mib, Remedy::killTrees({ 41 }));
        QCOMPARE(PanelFigures::keepCommand(hog, Fixtures::sampled({ hog }, { orphan })), std::nullopt);
    }

    // Opens the panel before any sample and leads the same panel through its three states. The
    // footer is there from the start, but the age needs a sample to refer to.
    void pendingThenCalmThenFindings()
    {
        Rig rig;
        MenuBarPanel* panel = rig.open();
        QCOMPARE(panel->section(), PanelFigures::Section::pending);
        QVERIFY(!rig.child("age"));
        QVERIFY(rig.child("footer"));

        QVERIFY(rig.feed(Fixtures::sampled()));
        QCOMPARE(panel->section(), PanelFigures::Section::calm);
        QVERIFY(rig.child("age"));
        QVERIFY(rig.child("scaleLine"));
        bool fine = false;
        for (QLabel* l : panel->findChildren<QLabel*>())
            fine = fine || l->text() == "Your computer is fine \u2014 nothing to free";
        QVERIFY(fine);

        QVERIFY(rig.feed(Fixtures::sampled(numbered(4))));
        QCOMPARE(panel->section(), PanelFigures::Section::findings);
        // Four findings fill the three rows, and the fourth is counted by the button below, which
        // opens the main window.
        QCOMPARE(rig.rowNames(), QStringList({ "row:f0", "row:f1", "row:f2" }));
        auto* more = rig.child<QPushButton>("more");
        QVERIFY(more);
        QCOMPARE(more->text(), "+ 1 more in Mirev");
        more->click();
        QCOMPARE(rig.opened, 1);
        // Advice gets a verdict mark, not a button.
        QVERIFY(!rig.child("remedy"));
    }

    // The disk nearly full alone turns the status item's dot red: its row says so in the dot's red,
    // not as a grey tip; a tip that is not critical stays one.
    void aCriticalCauseWithNoButtonSaysWhyTheDotIsRed()
    {
        Rig rig;
        MenuBarPanel* panel = rig.open();
        Finding disk = finding(QStringLiteral("disk"), 0, Remedy::scanDisk());
        disk.severity = Finding::Severity::critical;
        const Finding tip = finding(QStringLiteral("indexing"), 0, Remedy::advice(QStringLiteral("Wait")));
        const Snapshot snap = Fixtures::sampled({ disk, tip });
        // The disk finding alone makes the whole snapshot critical: the tip beside it is only a
        // warning.
        QCOMPARE(Healths::of(snap), Health::critical);
        QVERIFY(rig.feed(snap));
        QCOMPARE(panel->section(), PanelFigures::Section::findings);
        auto* critical = rig.child<VerdictMark>("critical");
        QVERIFY(critical);
        QCOMPARE(critical->shownWord(), QStringLiteral("critical"));
        QCOMPARE(critical->color(), Healths::color(Health::critical).resolve(critical->palette()));
        // Exactly one, so the tip's mark is not named critical.
        QCOMPARE(panel->findChildren<VerdictMark*>("critical").size(), 1);
        QCOMPARE(PanelFigures::criticalWord(disk, snap), std::optional<QString>("critical"));
        QCOMPARE(PanelFigures::criticalWord(tip, snap), std::nullopt);
        Finding ends = finding(QStringLiteral("orphan:4"), 10 * mib, Remedy::killTrees({ 4 }));
        ends.severity = Finding::Severity::critical;
        QCOMPARE(PanelFigures::criticalWord(ends, snap), std::nullopt);   // its button says what to do
    }

    void theLegendPopupHoldsAllItsRows()
    {
        Rig rig;
        MenuBarPanel* panel = rig.open();
        QVERIFY(rig.feed(Fixtures::sampled(numbered(4))));
        auto* button = rig.child<QToolButton>("legendButton");
        QVERIFY(button);
        button->click();
        // Closing the popup destroys it, so a plain pointer would dangle after the second toggle.
        QPointer<QWidget> popup = panel->legendPopover();
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QVERIFY(popup->hasHeightForWidth());
        // The height must suit the width the popup really got. Wrapped lines need more height in a
        // narrow popup, and a height from another width would cut off the last rows.
        QCOMPARE(popup->height(), popup->heightForWidth(popup->width()));
        // Every row, the gap line last, lies inside the popup.
        QVERIFY(popup->findChild<QWidget*>("gapLine"));
        for (QWidget* w : popup->findChildren<QWidget*>()) {
            if (!w->isVisible())
                continue;
            // A child's position is relative to its own parent, so it is mapped to the popup
            // first. Hidden children are skipped, as their geometry says nothing about what is
            // seen.
            const QRect inPopup(w->mapTo(popup, QPoint(0, 0)), w->size());
            QVERIFY2(popup->rect().contains(inPopup), qPrintable(w->objectName() + " " + w->metaObject()->className()));
        }
        panel->toggleLegend();
        QTRY_VERIFY(!popup);
    }

    void aFreeThatEndedNothingIsNotShownAsDone()
    {
        // The finding's process is another user's: the gate refuses it and nothing is signalled.
        Rig rig({ true });
        const Finding gone = finding("orphan:999999", 50 * mib, Remedy::killTrees({ 999999 }));
        QVERIFY(rig.feed(Fixtures::sampled({ gone }, { othersProc(999999) })));
        MenuBarPanel* panel = rig.open();
        QVERIFY(panel->heroButton());
        QVERIFY(panel->heroButton()->button()->isEnabled());
        // Return presses the hero button.
        QTest::keyClick(panel, Qt::Key_Return);
        QCOMPARE(rig.asker.asked.size(), 1);
        // The Free runs on after the key press returns, so the result is waited for. It has to
        // appear even though nothing was ended, otherwise the press would seem to have done
        // nothing.
        QTRY_VERIFY_WITH_TIMEOUT(panel->result().has_value(), 10000);
        QVERIFY(!panel->running());
        // The line is there, but not with the tick of a done fix.
        QTRY_VERIFY(rig.child("result"));
        // This property is what tells a line with a tick from one without.
        QCOMPARE(rig.child("result")->property("fixed").toBool(), false);
    }

    void cancellingFreeLeavesThePanelAsItWas()
    {
        Rig rig({ false });
        const Finding gone = finding("orphan:999998", 50 * mib, Remedy::killTrees({ 999998 }));
        QVERIFY(rig.feed(Fixtures::sampled({ gone }, { othersProc(999998) })));
        MenuBarPanel* panel = rig.open();
        panel->free();
        QCOMPARE(rig.asker.asked.size(), 1);
        // Gives the event loop time for any work the cancelled Free might have started. Checking
        // at once would pass even if a result came a moment later.
        QTest::qWait(50);
        QVERIFY(!panel->result());
        QVERIFY(!panel->running());
    }

    // The quit goes through the Rig's quitApp, which answers true after 10 ms. The fed snapshot
    // still contains the finding afterwards, so this also shows that a resolved finding does not
    // come back as an open row. It takes one of the three places and f2 stays out of sight.
    void aRemedyRunHereBecomesAResolvedRow()
    {
        Rig rig({ true });
        QList<Finding> all = numbered(3);
        all.prepend(finding("app:Browser", 900 * mib, Remedy::quitApp("Browser")));
        QVERIFY(rig.feed(Fixtures::sampled(all)));
        MenuBarPanel* panel = rig.open();
        QCOMPARE(rig.rowNames(), QStringList({ "row:app:Browser", "row:f0", "row:f1" }));
        // The other findings are advice without a button, so the only "remedy" in the panel is the
        // one in the Browser row.
        auto* quit = rig.child<QPushButton>("remedy");
        QVERIFY(quit);
        quit->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel->done().size(), 1, 10000);
        QCOMPARE(rig.rowNames(), QStringList({ "resolved:app:Browser", "row:f0", "row:f1" }));
        QVERIFY(rig.child("done"));
    }

    void aPanelDeletedWhileItAsksIsLeftAlone()
    {
        Rig rig({ true });
        const Finding gone = finding("orphan:999997", 50 * mib, Remedy::killTrees({ 999997 }));
        QVERIFY(rig.feed(Fixtures::sampled({ gone }, { othersProc(999997) })));
        MenuBarPanel* panel = rig.open();
        // Deletes the panel from inside the question, as when the dialog takes the focus and the
        // panel closes. Once the asker returns, free() is still running for an object that is
        // gone, so it must not use any member after that.
        rig.asker.whileAsking = [&](const Confirmation&) { delete panel; };
        panel->free();
        QVERIFY(!rig.panel);
        // The Free goes on and records its line as the last fix or not; nothing touches the panel.
        QTest::qWait(300);
        QVERIFY(rig.kinds.contains("confirm"));
    }

    // The question closes the panel before the action answers: what comes back goes to the shared
    // outcomes, the host is told, and the panel it opens next shows the line and the resolved row.
    void anAnswerAfterThePanelClosedShowsInTheNext_data()
    {
        QTest::addColumn<bool>("free");
        QTest::newRow("Free") << true;
        QTest::newRow("a remedy") << false;
    }
    void anAnswerAfterThePanelClosedShowsInTheNext()
    {
        QFETCH(bool, free);
        Rig rig({ true });
        const Finding gone = finding("orphan:999996", 50 * mib, Remedy::killTrees({ 999996 }));
        const Finding app = finding("app:Browser", 900 * mib, Remedy::quitApp("Browser"));
        QVERIFY(rig.feed(Fixtures::sampled({ app, gone }, { othersProc(999996) })));
        // The outcomes are shared, so they outlive the panel that wrote to them. The test keeps
        // its own reference to check that the host is handed this very object.
        const auto outcomes = std::make_shared<MenuBarPanel::Outcomes>();
        std::shared_ptr<MenuBarPanel::Outcomes> told;
        MenuBarPanel* panel = rig.open(outcomes, [&](std::shared_ptr<MenuBarPanel::Outcomes> out) { told = out; });
        rig.asker.whileAsking = [&](const Confirmation&) { delete panel; };
        if (free)
            panel->free();
        else
            panel->run(app);
        // A quit is asked once the gate has judged the app beside the window.
        QTRY_VERIFY(!rig.panel);
        // The host is told only when the answer is in, which is after the panel has gone. That
        // makes it the signal that the next panel has something to show.
        QTRY_VERIFY_WITH_TIMEOUT(told, 10000);
        QCOMPARE(told, outcomes);

        MenuBarPanel* next = rig.open(told);
        if (free) {
            QVERIFY(next->result());
            // The process belongs to another user, so the Free ends nothing, and the line that is
            // carried over has to say so.
            QVERIFY(next->result()->contains("left running"));
            QVERIFY(rig.child("result"));
        } else {
            QCOMPARE(next->done().size(), 1);
            QVERIFY(rig.child("resolved:app:Browser"));
        }
    }

    // A sample that keeps the rows' findings updates them in place; a row's button runs its finding
    // as the panel shows it when pressed, not as it was when the row was made.
    void aKeptRowActsOnItsFindingAsItIsNow()
    {
        Rig rig({ false });
        // Above 4,194,304, the highest limit Linux allows for pids, so no running process can have
        // this number or the next.
        constexpr int32_t ghost = 5'000'000;
        const Proc a = Fixtures::proc(ghost, 1, "/usr/bin/node first.js"), b = Fixtures::proc(ghost + 1, 1, "/usr/bin/node second.js");
        QVERIFY(rig.feed(Fixtures::sampled({ finding("orphan:1", 50 * mib, Remedy::killTrees({ ghost })) }, { a, b })));
        rig.open();
        QWidget* row = rig.child("row:orphan:1");
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel*>("gain")->text(), "50 MB");

        // Both processes are in both samples. Only the gain and the pid of the remedy change, so a
        // different question can come only from the finding.
        QVERIFY(rig.feed(Fixtures::sampled({ finding("orphan:1", 60 * mib, Remedy::killTrees({ ghost + 1 })) }, { a, b })));
        // The same widget, not an equal one: a sample that arrives while the user points at a row
        // must not replace it under the pointer.
        QCOMPARE(rig.child("row:orphan:1"), row);
        QCOMPARE(row->findChild<QLabel*>("gain")->text(), "60 MB");
        auto* remedy = row->findChild<QPushButton*>("remedy");
        QVERIFY(remedy && remedy->isEnabled());
        remedy->click();
        QTRY_COMPARE(rig.asker.asked.size(), 1);
        // The question names what would be ended. It must list second.js, the process of the
        // finding as it is now. The asker answers no, so nothing is ended.
        QStringList ends;
        for (const EvidenceLine& line : rig.asker.asked.first().ends)
            ends << line.name + QLatin1Char(' ') + line.line;
        QVERIFY2(ends.join(' ').contains("second.js") && !ends.join(' ').contains("first.js"), qPrintable(ends.join(" | ")));
    }

    // What the panel shows follows each sample, whether a part is kept, updated or made anew.
    void eachSampleRedrawsWhatChanged()
    {
        Rig rig;
        QVERIFY(rig.feed(Fixtures::sampled(numbered(4))));
        MenuBarPanel* panel = rig.open();
        QCOMPARE(rig.child<QPushButton>("more")->text(), "+ 1 more in Mirev");
        // Kept to check that the next sample, with one finding fewer, changes the section in place
        // instead of building another.
        QWidget* findings = rig.child("findings");

        QVERIFY(rig.feed(Fixtures::sampled(numbered(3))));
        QCOMPARE(rig.child("findings"), findings);
        QVERIFY(!rig.child("more"));
        QVERIFY(rig.feed(Fixtures::sampled(numbered(5))));
        QCOMPARE(rig.child<QPushButton>("more")->text(), "+ 2 more in Mirev");

        // A finding that gains a button gets a row with it.
        QList<Finding> withButton = numbered(3);
        // The id stays f1 but the advice becomes a quit. Updating only the texts of the old row
        // would leave it without a button.
        withButton[1] = finding("f1", 10 * mib, Remedy::quitApp("Browser"));
        QVERIFY(rig.feed(Fixtures::sampled(withButton)));
        QVERIFY(rig.child("row:f1")->findChild<QPushButton*>("remedy"));
        QCOMPARE(rig.rowNames(), QStringList({ "row:f0", "row:f1", "row:f2" }));

        QVERIFY(rig.feed(Fixtures::sampled()));
        QCOMPARE(panel->section(), PanelFigures::Section::calm);
        QVERIFY(!rig.child("findings"));
        QVERIFY(rig.child("scaleLine"));
        QVERIFY(rig.rowNames().isEmpty());

        // A new palette draws the parts anew, the same parts.
        QPalette dark = panel->palette();
        dark.setColor(QPalette::Window, Qt::black);
        panel->setPalette(dark);
        QVERIFY(rig.feed(Fixtures::sampled(numbered(2))));
        QTRY_COMPARE(rig.rowNames(), QStringList({ "row:f0", "row:f1" }));
        // Counts the parts, because redrawing for a palette must replace the old ones: a second
        // section or footer would mean they were added beside them.
        QCOMPARE(panel->findChildren<QWidget*>("findings").size(), 1);
        QCOMPARE(panel->findChildren<QWidget*>("footer").size(), 1);
    }

    // The panel measures what it shows at once, as made and after a sample changed parts in place,
    // before the layouts' posted requests are handled: its host fits the popover to it when told.
    void itMeasuresWhatItShowsAtOnce()
    {
        Rig rig;
        QVERIFY(rig.feed(Fixtures::sampled(numbered(3))));
        // Left unshown, so the first size is read before a show or an event could have settled the
        // layout.
        MenuBarPanel* made = rig.open({}, {}, false);
        const QSize first = made->sizeHint();
        made->show();
        QCoreApplication::processEvents();
        QCOMPARE(first, made->sizeHint());
        delete made;

        QVERIFY(rig.feed(Fixtures::sampled(numbered(1))));
        // Declared after the rig, so it is destroyed before the monitor it uses. The rig's
        // QPointer is null by then and does not delete it again.
        std::unique_ptr<MenuBarPanel> kept(rig.open());
        QSize told;
        // The size is read inside the signal, since that is when the host fits its popover. A
        // correct size a moment later would be too late.
        connect(kept.get(), &MenuBarPanel::contentChanged, this, [&] { told = kept->sizeHint(); });
        QVERIFY(rig.feed(Fixtures::sampled(numbered(3))));
        QCOMPARE(told, kept->sizeHint());
        // Three findings measure the same whether the panel was made with them or grew from one.
        QCOMPARE(told, first);
    }

    void keepThisOneRunning()
    {
        Rig rig;
        const Proc orphan = Fixtures::proc(41, 1, "/usr/bin/node server.js");
        QVERIFY(rig.feed(Fixtures::sampled({ finding("orphan:41", mib, Remedy::killTrees({ 41 })) }, { orphan })));
        rig.open();
        QWidget* row = rig.child("row:orphan:41");
        QVERIFY(row);
        QCOMPARE(row->contextMenuPolicy(), Qt::CustomContextMenu);
        // Asks for the menu by the signal a right click would cause, so the test needs no pointer
        // position on the screen.
        emit row->customContextMenuRequested(row->rect().center());
        // The menu is looked for below the row's window right after the signal returns, so it must
        // open without blocking. A menu run in its own event loop would hold the test here.
        auto* menu = row->window()->findChild<QMenu*>("rowMenu");
        QVERIFY(menu);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), "Keep This One Running");
        menu->actions().first()->trigger();
        // "keep" in the log shows that the choice reached the monitor and did not end at the menu.
        QTRY_VERIFY(rig.kinds.contains("keep"));
    }

    void theMoreMenuAndFeedback()
    {
        Rig rig;
        MenuBarPanel* panel = rig.open();
        std::unique_ptr<QMenu> menu(panel->buildMoreMenu());
        QStringList titles;
        QList<bool> enabled;
        for (QAction* a : menu->actions()) {
            // Separators have no text of their own, so a dash marks their place and the order of
            // the last four entries can be compared.
            titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
            enabled << a->isEnabled();
        }
        QCOMPARE(titles.first(), "Mirev Beta " + AppInfo::version());
        QCOMPARE(titles.mid(titles.size() - 4), QStringList({ "—", "Send feedback\u2026", "—", "Quit Mirev" }));
        QVERIFY(!enabled.first());
        QVERIFY(enabled.last());

        // Send feedback: the building line with the item disabled, then the answer.
        menu->actions()[titles.indexOf("Send feedback\u2026")]->trigger();
        // The building state is set before trigger() returns. The Rig has kept the callback, so
        // nothing has answered yet.
        QCOMPARE(panel->feedback(), std::optional<QString>(PanelFigures::buildingText));
        // A menu opened while the bundle is being built. It is made anew from the panel's state,
        // which is where its disabled item comes from.
        std::unique_ptr<QMenu> during(panel->buildMoreMenu());
        for (QAction* a : during->actions())
            if (a->text() == "Send feedback\u2026")
                QVERIFY(!a->isEnabled());
        QVERIFY(rig.feedbackDone);
        rig.feedbackDone("Saved to the Desktop");
        QCOMPARE(panel->feedback(), std::optional<QString>("Saved to the Desktop"));

        // Quit Mirev, and Ctrl+Q.
        for (QAction* a : menu->actions())
            if (a->text() == "Quit Mirev")
                a->trigger();
        QCOMPARE(rig.quits, 1);
    }

    // Making a panel with a history starts the load. The history belongs to the host, so the load
    // goes on when that panel is deleted, and a panel made meanwhile waits for the same one.
    void theWeekLineSharesTheOneLoad()
    {
        // Empty directories stand in for the logs and the cache, so the load finds no entries and
        // the week line stays absent.
        QTemporaryDir logs;
        QTemporaryDir cache;
        HistoryModel history(logs.path(), cache.path());
        Rig rig;
        MenuBarPanel::Services services;
        services.monitor = rig.monitor.get();
        services.history = &history;
        auto* first = new MenuBarPanel(services);
        QVERIFY(history.loading());
        // Attached while the first load is running, so it sees that load's signal. One signal with
        // loading() false afterwards means the second panel has added no load.
        QSignalSpy loads(&history, &HistoryModel::dataChanged);
        // A second opening while the load runs starts none of its own.
        delete first;
        auto* second = new MenuBarPanel(services);
        QTRY_COMPARE(loads.size(), 1);
        QVERIFY(!history.loading());
        QCOMPARE(second->week(), std::nullopt);
        delete second;
    }
};

// This suite shows real widgets, so it uses the widgets form of the test main, unlike a suite that
// only computes values.
MIREV_TEST_WIDGETS_MAIN(TestMenuBarPanel)
#include "tst_app_menubarpanel.moc"
