// Tests of the monitor's notifications: when they are posted, what they say, and their answers.
#include "Children.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/MonitorAlerts.h"
#include "NotificationServer.h"
#include "Platform/Desktop/Notifications.h"
#include "PrivateBus.h"
#include "TestSupport.h"
#include "support/FakeNotifications.h"

#include <QJsonArray>
#include <QLocale>
#include <QMutex>
#include <QSignalSpy>

#include <csignal>
#include <sys/wait.h>

namespace {

// Gains are written in MiB in the tests and held in bytes by Finding. The expected texts fit the
// MiB count divided by 1000, to one decimal: 1,664 reads "1.7 GB" and 4,096 reads "4.1 GB", where
// dividing by 1024 would give 1.6 and 4.0.
constexpr uint64_t MiB = uint64_t(1) << 20;

// Builds a finding from the parts the alerts read and leaves the last three members empty. Tests
// that need a caution or another id set it on the returned value, so a finding made here has no
// caution.
Finding finding(const QString& id, Finding::Severity severity, const QString& title, const QString& evidence,
                const Remedy& remedy, uint64_t gainMiB)
{
    return Finding{id, severity, title, evidence, remedy, gainMiB * MiB, {}, {}, {}};
}

// A runaway editor extension host, as the diagnoser words it: a tree-ending remedy that needs its
// own confirmation.
Finding extensionHost(const QString& group, uint64_t gainMiB)
{
    // Two parts of this text decide the remedy button: the "holder:" prefix of the id and the
    // evidence that begins with "extension host". alertAction() changes one at a time and expects
    // the button to vanish. Reword either and the tests that look for "Restart …'s extensions"
    // fail.
    Finding f = finding(QStringLiteral("holder:") + group, Finding::Severity::critical,
                        group + QStringLiteral(" grew from 1.0 GB to 2.6 GB in 4 min"),
                        QStringLiteral("extension host (pid 700) holds 1.5 GB of it · ") + group
                            + QStringLiteral(" restarts it; windows and terminals stay"),
                        Remedy::killTrees({700}), gainMiB);
    // The caution keeps this finding out of what Free would end. In the "extension host" row the
    // holder gains 1,536 MiB and the orphan 1,664, and the button reads "Free 1,664 MB…", not
    // 3,200.
    f.caution = group + QStringLiteral("'s extensions restart: a debug session or a task running in them stops");
    return f;
}

Finding appHolder(const QString& app, uint64_t gainMiB)
{
    // Critical, so it raises an alert without a breach. Its remedy quits an app instead of ending
    // trees, which leaves its gain out of the Free amount: beside an orphan of 512 MiB, an app of
    // 2,048 still gives "Free 512 MB…".
    return finding(QStringLiteral("holder:") + app, Finding::Severity::critical,
                   app + QStringLiteral(" holds 2.0 GB — 25% of your RAM"), QStringLiteral("3 processes"),
                   Remedy::quitApp(app), gainMiB);
}

Finding orphan(int32_t pid, uint64_t gainMiB)
{
    // Only a warning, so it raises no alert by itself, but it ends trees and has no caution, so
    // its gain counts towards Free. Tests add orphans to make the Free button appear with a known
    // amount.
    return finding(QStringLiteral("orphan:") + QString::number(pid), Finding::Severity::warn,
                   QStringLiteral("node left running"), QStringLiteral("parent gone · 3 h old"),
                   Remedy::killTrees({pid}), gainMiB);
}

Snapshot snapshot(QList<Finding> findings, QStringList breaches = {}, bool sampled = true)
{
    // Leaves `processes` empty unless a test fills it in. Remedies naming made-up pids such as 700
    // are still answered with their finding then; aRemedyWhoseProcessHasGoneConcernsNothing()
    // covers the case where the sample did list the process.
    Snapshot s;
    s.findings = std::move(findings);
    s.breaches = std::move(breaches);
    s.sampled = sampled;
    return s;
}

QStringList flattened(const QList<NotificationAction>& actions)
{
    // Joins each action to "id|title", so one list comparison checks the ids, the titles, their
    // number and their order, and a failure prints readable text.
    QStringList list;
    for (const NotificationAction& a : actions)
        list << a.id + QLatin1Char('|') + a.title;
    return list;
}

// The amount and its unit are joined by a no-break space in the button titles. An ordinary space
// in an expected string looks the same in the test output but fails the comparison.
const QString nbsp = QString(QChar(0x00A0));

} // namespace

// A monitor whose samples, clock and log the test scripts.
class Rig {
public:
    // The monitor is built from callbacks that capture this Rig, so a Rig must stay where it was
    // made. The notifications pointer is passed on as it is and may be null; tests declare the
    // object before the Rig, so it is destroyed after it.
    explicit Rig(Notifications* notifications)
        : monitor(services(notifications))
    {
    }

    // Applies the snapshot as a sample taken `seconds` after the start.
    bool sampleAt(double seconds, const Snapshot& s)
    {
        {
            // The sampling and log callbacks take the same mutex, so they may run on another
            // thread than the test's. The lock is released before refresh(), since a callback run
            // directly from there would otherwise deadlock on it.
            QMutexLocker lock(&mutex);
            next = s;
        }
        // The time is absolute, not a step: sampleAt(60, …) followed by sampleAt(100, …) puts the
        // samples 40 s apart. It is set before refresh() so that the new sample is judged at this
        // time.
        clock = start.addMSecs(qint64(seconds * 1000));
        // Counted before refresh(), so a tick logged during that call is noticed too. A further
        // "tick" line marks the sample as applied; waiting for it runs the event loop, and false
        // comes back if none appears within 5 s.
        const qsizetype before = lines("tick").size();
        monitor.refresh();
        return QTest::qWaitFor([&] { return lines("tick").size() > before; }, 5000);
    }

    QList<QJsonObject> lines(const QString& kind)
    {
        // Collects copies under the lock, in the order they were logged, so the caller can go on
        // reading the result while the monitor logs more. An unknown kind gives an empty list.
        QMutexLocker lock(&mutex);
        QList<QJsonObject> found;
        for (const auto& [k, fields] : std::as_const(logged))
            if (k == kind)
                found << fields;
        return found;
    }

    // A fixed UTC start keeps the settle times and gaps independent of the machine's clock and
    // time zone: sample times are this plus the seconds given.
    const QDateTime start = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
    QDateTime clock = start;
    QMutex mutex;
    Snapshot next;
    QList<std::pair<QString, QJsonObject>> logged;
    // Must stay the last data member. The callbacks handed to it use the clock, mutex, snapshot
    // and log above, which are then constructed before the monitor and destroyed after it.
    Monitor monitor;

private:
    Monitor::Services services(Notifications* notifications)
    {
        Monitor::Services s;
        // Ignores the monitor's input and returns a copy of the scripted snapshot. A refresh the
        // test did not ask for would therefore see the same findings again.
        s.sample = [this](const Monitor::SampleInput&) {
            QMutexLocker lock(&mutex);
            return next;
        };
        s.clock = [this] { return clock; };
        s.log = [this](const QString& kind, const QJsonObject& fields) {
            QMutexLocker lock(&mutex);
            logged.append({kind, fields});
        };
        s.notifications = notifications;
        return s;
    }
};

// Qt Test runs each private slot as a test, once per row where a matching _data slot exists. The
// timed tests rest on three numbers: an urgent holder settles in 60 s, other causes in 600 s, and
// more than 600 s must lie between two notifications. The sample times are chosen just before, at
// or after these limits, so changing one of them in the monitor means recomputing the times here.
class TestMonitorAlerts : public QObject {
    Q_OBJECT

    using Severity = Finding::Severity;

private slots:
    // Runs before each test and each data row. The expected texts need the US format, with a comma
    // in "1,664" and a point in "1.7"; under the machine's own locale they could differ.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Also runs after a failed check, which returns from the test at once and so skips its own
    // Children::end().
    void cleanup() { Children::endAll(); }

    // --- The remedy button's title ---
    void alertAction_data()
    {
        QTest::addColumn<Finding>("f");
        QTest::addColumn<QString>("expected"); // empty: no button
        QTest::newRow("extension host") << extensionHost(QStringLiteral("Code"), 1536) << "Restart Code's extensions";
        QTest::newRow("app") << appHolder(QStringLiteral("Slack"), 2048) << "Quit Slack";
        // The id no longer starts with "holder:" and the button stays, so a quit remedy is enough
        // by itself. The next rows show that a tree-ending remedy needs both the holder id and the
        // extension host evidence.
        Finding quitOther = appHolder(QStringLiteral("Slack"), 2048);
        quitOther.id = QStringLiteral("browser:Slack");
        QTest::newRow("any quit remedy") << quitOther << "Quit Slack";
        Finding holderTrees = finding(QStringLiteral("holder:node"), Severity::critical, QStringLiteral("node holds"),
                                      QStringLiteral("3 processes"), Remedy::killTrees({5}), 900);
        QTest::newRow("holder ending trees") << holderTrees << "";
        Finding notAHolder = extensionHost(QStringLiteral("Code"), 1536);
        notAHolder.id = QStringLiteral("vm:Code");
        QTest::newRow("extension host evidence, other kind") << notAHolder << "";
        QTest::newRow("orphan") << orphan(42, 100) << "";
        QTest::newRow("advice") << finding(QStringLiteral("thrash"), Severity::critical, QStringLiteral("thrash"),
                                           QString(), Remedy::advice(QStringLiteral("Close something")), 0)
                                << "";
        QTest::newRow("disk") << finding(QStringLiteral("disk"), Severity::warn, QStringLiteral("disk"), QString(),
                                         Remedy::scanDisk(), 0)
                              << "";
    }
    void alertAction()
    {
        QFETCH(Finding, f);
        QFETCH(QString, expected);
        // No action and an action with an empty title compare alike here; an empty expected value
        // stands for both.
        QCOMPARE(MonitorAlerts::action(f).value_or(QString()), expected);
    }

    // --- Texts and actions ---
    void notificationTexts_data()
    {
        QTest::addColumn<Snapshot>("s");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("remedyFor"); // the finding the remedy button offers; empty: none

        // With no finding to name, the title is "Mirev: " followed by the breaches joined with
        // commas, and the body repeats the same list.
        const QStringList breaches{QStringLiteral("swap 9.1 GB > 8 GB"), QStringLiteral("free memory 9% < 15%")};
        QTest::newRow("breaches only") << snapshot({}, breaches) << "Mirev: swap 9.1 GB > 8 GB, free memory 9% < 15%"
                                       << "swap 9.1 GB > 8 GB, free memory 9% < 15%" << QStringList{"show|Show"} << "";

        // Quitting an app can lose work, so its body asks to save first. Actions come in a fixed
        // order: the remedy, then Free, then Show, with the first two left out when there is
        // nothing to offer. Show is in every row.
        const Finding app = appHolder(QStringLiteral("A"), 2048);
        QTest::newRow("quit app, something else freeable")
            << snapshot({app, orphan(42, 512)}) << app.title << "Quitting A gives back about 2.0 GB. Save your work first."
            << QStringList{"remedy|Quit A", "free|Free 512" + nbsp + "MB…", "show|Show"} << app.id;
        QTest::newRow("quit app, nothing freeable")
            << snapshot({app}) << app.title << "Quitting A gives back about 2.0 GB. Save your work first."
            << QStringList{"remedy|Quit A", "show|Show"} << app.id;

        const Finding host = extensionHost(QStringLiteral("X"), 1536);
        QTest::newRow("extension host")
            << snapshot({host, orphan(9, 1664)}) << host.title
            << "Restarting its extensions gives back 1.5 GB; your windows stay. 1.7 GB reclaimable"
            << QStringList{"remedy|Restart X's extensions", "free|Free 1,664" + nbsp + "MB…", "show|Show"} << host.id;

        // Has no evidence, so the body falls back to the breach. The hog row further down is the
        // counterpart: it has evidence, and the breach beside it stays out of the body.
        const Finding thrash = finding(QStringLiteral("thrash"), Severity::critical, QStringLiteral("Memory is thrashing"),
                                       QString(), Remedy::advice(QStringLiteral("Close something")), 0);
        QTest::newRow("advice, nothing freeable, nothing back")
            << snapshot({thrash}, {QStringLiteral("swap 9.1 GB > 8 GB")}) << thrash.title << "swap 9.1 GB > 8 GB"
            << QStringList{"show|Show"} << "";
        Finding db = finding(QStringLiteral("db:5"), Severity::critical, QStringLiteral("postgres idle"), QString(),
                             Remedy::advice(QStringLiteral("pg_ctl stop")), 850);
        // The amount is what Free would end: nothing here, whatever the advice's gain.
        QTest::newRow("advice with a gain") << snapshot({db}, {QStringLiteral("swap 9.1 GB")}) << db.title
                                            << "swap 9.1 GB" << QStringList{"show|Show"} << "";
        // Left-running programs alert only beside a breach, which is then what the title names.
        QTest::newRow("orphans: Free only")
            << snapshot({orphan(42, 600), orphan(43, 600)}, {QStringLiteral("swap 9.1 GB")}) << "Mirev: swap 9.1 GB"
            << "1.2 GB reclaimable" << QStringList{"free|Free 1,200" + nbsp + "MB…", "show|Show"} << "";
        // The last argument marks the snapshot as not sampled. Free is still offered with its
        // amount, but the body names the breach where the row above has "1.2 GB reclaimable".
        QTest::newRow("the empty snapshot reads nothing back")
            << snapshot({orphan(42, 800)}, {QStringLiteral("swap 9.1 GB")}, false) << "Mirev: swap 9.1 GB"
            << "swap 9.1 GB" << QStringList{"free|Free 800" + nbsp + "MB…", "show|Show"} << "";
        // The disk and a breach made it due; the busy program listed first is neither, and what it
        // holds is not what Free ends.
        Finding busy = orphan(41, 50);
        busy.title = QStringLiteral("burner has run 32 min with no terminal at 100% CPU");
        busy.caution = QStringLiteral("busy");
        const Finding disk = finding(QStringLiteral("disk"), Severity::critical,
                                     QStringLiteral("Only 64 GB of disk is free — it can fill up quickly"),
                                     QStringLiteral("below the limit of 100 GB free · Linux cannot write to a full disk"),
                                     Remedy::scanDisk(), 0);
        // Nor is memory it: a disk alert speaks of the disk, with neither Free's amount nor its button.
        QTest::newRow("the cause, not the first finding")
            << snapshot({busy, disk, orphan(43, 240)}, {QStringLiteral("disk 64 GB free")}) << disk.title
            << disk.evidence << QStringList{"show|Show"} << "";
        // A holder with a large gain but only a warning: it is listed before the disk and still
        // does not become the subject. The severity decides what is due, and only then the order
        // in the list.
        Finding holder = finding(QStringLiteral("holder:bigcalc"), Severity::warn, QStringLiteral("bigcalc holds 4.0 GB"),
                                 QStringLiteral("1 process"), Remedy::killTrees({88}), 4096);
        QTest::newRow("disk beside a freeable holder")
            << snapshot({holder, disk}) << disk.title << disk.evidence << QStringList{"show|Show"} << "";
        // A memory breach beside the disk finding brings the Free button back, while title and
        // body go on speaking of the disk. In the rows above, the only cause besides the disk
        // finding was a breach that is itself about the disk.
        QTest::newRow("disk and a memory breach")
            << snapshot({disk, orphan(43, 240)}, {QStringLiteral("swap 9.1 GB"), QStringLiteral("disk 64 GB free")})
            << disk.title << disk.evidence << QStringList{"free|Free 240" + nbsp + "MB…", "show|Show"} << "";
        // The earlier row keeps its own copy, with the severity still warn. Now both findings are
        // critical and the holder, listed first, gives the title. It gets no remedy button because
        // its evidence names no extension host, but its 4,096 MiB count for Free.
        holder.severity = Severity::critical;
        QTest::newRow("a holder beside the disk")
            << snapshot({holder, disk}) << holder.title << "4.1 GB reclaimable"
            << QStringList{"free|Free 4,096" + nbsp + "MB…", "show|Show"} << "";
        // Title and body speak of one cause: a hog's evidence, not a breach of another kind.
        const Finding hog = finding(QStringLiteral("hog:77"), Severity::critical, QStringLiteral("spin at 50% CPU for 3 h"),
                                    QStringLiteral("pid 77 · 50% CPU · started 3 h ago"), Remedy::killTrees({77}), 0);
        QTest::newRow("hog over a memory breach")
            << snapshot({hog}, {QStringLiteral("memory free 83%")}) << hog.title << "pid 77 · 50% CPU · started 3 h ago"
            << QStringList{"show|Show"} << "";
        // Escaping belongs to the desktop's side: the texts stay as the user reads them.
        const Finding markup = appHolder(QStringLiteral("R&D <Beta>"), 1000);
        QTest::newRow("markup characters")
            << snapshot({markup}) << markup.title << "Quitting R&D <Beta> gives back about 1.0 GB. Save your work first."
            << QStringList{"remedy|Quit R&D <Beta>", "show|Show"} << markup.id;
    }
    void notificationTexts()
    {
        QFETCH(Snapshot, s);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QStringList, actions);
        QFETCH(QString, remedyFor);

        // What the monitor finds due once every cause has settled.
        QSet<QString> due = AlertPolicy::causes(s.findings).critical;
        if (!s.breaches.isEmpty())
            due.insert(QStringLiteral("breach"));
        const NotificationRequest request = MonitorAlerts::notification(s, due);
        QCOMPARE(request.title, title);
        QCOMPARE(request.body, body);
        QCOMPARE(flattened(request.actions), actions);

        // The same sample posted through a monitor: what its remedy button answers with.
        FakeNotifications fake;
        Rig rig(&fake);
        QSignalSpy answers(&rig.monitor, &Monitor::notificationAction);
        QVERIFY(rig.sampleAt(0, s));
        QVERIFY(rig.sampleAt(1000, s)); // past the ordinary 600 s settle
        // A row with a breach that posts nothing fails here instead of passing unnoticed.
        if (fake.posts.isEmpty()) {
            // A snapshot whose findings are not critical alerts only through a breach.
            QVERIFY(s.breaches.isEmpty());
            return;
        }
        QCOMPARE(fake.posts.size(), 1);
        QCOMPARE(fake.posts.first().request.title, title);
        QCOMPARE(fake.posts.first().request.body, body);
        // alerted() and the answer to "remedy" must agree with the button: both name the finding
        // when a remedy is offered, and both are empty when none is.
        QCOMPARE(rig.monitor.alerted().has_value(), !remedyFor.isEmpty());
        if (!remedyFor.isEmpty())
            QCOMPARE(rig.monitor.alerted()->id, remedyFor);
        // Invoked for rows without a remedy button as well. The signal is still emitted once, with
        // the action's id first and an empty finding second.
        fake.invoke(fake.posts.first().id, QStringLiteral("remedy"));
        QCOMPARE(answers.size(), 1);
        const auto answered = answers.first().at(1).value<std::optional<Finding>>();
        QCOMPARE(answered.has_value(), !remedyFor.isEmpty());
        if (answered)
            QCOMPARE(answered->id, remedyFor);
    }

    // An app whose name carries a right-to-left override (U+202E, "ppa" drawn as "app") is named in
    // the notification as it is: title, body and button escape the override. The log keeps the bytes.
    void namesInANotificationAreShownAsTheyAre()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        // Here the literal holds the control character itself. The expected texts below use a
        // doubled backslash, so they hold a visible backslash followed by "u202E". The log check
        // compares with the unescaped title.
        const Finding app = appHolder(QStringLiteral("\u202Eppa"), 2048);
        QVERIFY(rig.sampleAt(0, snapshot({app})));
        QVERIFY(rig.sampleAt(1000, snapshot({app})));
        QCOMPARE(fake.posts.size(), 1);
        const NotificationRequest& posted = fake.posts.first().request;
        QCOMPARE(posted.title, QStringLiteral("\\u202Eppa holds 2.0 GB — 25% of your RAM"));
        QCOMPARE(posted.body, QStringLiteral("Quitting \\u202Eppa gives back about 2.0 GB. Save your work first."));
        QCOMPARE(flattened(posted.actions), (QStringList{"remedy|Quit \\u202Eppa", "show|Show"}));
        QCOMPARE(rig.lines("notify").size(), 1);
        QCOMPARE(rig.lines("notify").first().value("title").toString(), app.title);
    }

    // --- When a notification goes out ---
    void noSecondNotificationWithin600Seconds()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        // Trace: Code is first seen at 0 and posted at 60. Slack is first seen at 100 and has
        // settled at 160, but must wait for the gap after the post at 60.
        const Finding code = extensionHost(QStringLiteral("Code"), 1536);
        const Finding slack = appHolder(QStringLiteral("Slack"), 2048);

        QVERIFY(rig.sampleAt(0, snapshot({code})));
        QVERIFY(rig.sampleAt(55, snapshot({code})));
        QCOMPARE(fake.posts.size(), 0);
        QVERIFY(rig.sampleAt(60, snapshot({code}))); // an urgent holder settles in 60 s
        QCOMPARE(fake.posts.size(), 1);

        // A second urgent holder is due from 160 s on, but the last notification went out at 60 s.
        QVERIFY(rig.sampleAt(100, snapshot({slack, code})));
        // 660 is exactly 600 s after the first notification and is still too early; 661 is the
        // first time that passes. The gap must be longer than 600 s, not equal to it.
        for (double t : {160.0, 400.0, 660.0}) {
            QVERIFY(rig.sampleAt(t, snapshot({slack, code})));
            QCOMPARE(fake.posts.size(), 1);
        }
        QVERIFY(rig.sampleAt(661, snapshot({slack, code})));
        QCOMPARE(fake.posts.size(), 2);
        QCOMPARE(fake.posts.at(1).request.title, slack.title);

        const QList<QJsonObject> notifies = rig.lines("notify");
        QCOMPARE(notifies.size(), 2);
        QCOMPARE(notifies.at(0).value("causes").toArray(), QJsonArray{code.id});
        QCOMPARE(notifies.at(0).value("title").toString(), code.title);
        // Code is still present and critical, yet only Slack is listed as a cause: a cause already
        // notified is not announced again while it lasts.
        QCOMPARE(notifies.at(1).value("causes").toArray(), QJsonArray{slack.id});
        QCOMPARE(notifies.at(1).value("title").toString(), slack.title);
    }

    // A notification whose causes have all gone is taken off the desktop at the next sample; one
    // whose cause is still there stays, as does one the user closed.
    void aNotificationWhoseCauseIsGoneIsWithdrawn()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        const Finding slack = appHolder(QStringLiteral("Slack"), 4500);
        const Finding code = extensionHost(QStringLiteral("Code"), 1536);
        QVERIFY(rig.sampleAt(0, snapshot({slack, orphan(9, 300)})));
        QVERIFY(rig.sampleAt(60, snapshot({slack, orphan(9, 300)})));
        QCOMPARE(fake.posts.size(), 1);
        // Still there, another finding gone: it stays.
        QVERIFY(rig.sampleAt(70, snapshot({slack})));
        QVERIFY(fake.withdrawn.isEmpty());
        // Free ended the holder: withdrawn, once.
        QVERIFY(rig.sampleAt(80, snapshot({orphan(9, 300)})));
        QCOMPARE(fake.withdrawn, QList<uint>{fake.posts.at(0).id});
        // A second sample without the holder must not withdraw the same notification again.
        QVERIFY(rig.sampleAt(90, snapshot({})));
        QCOMPARE(fake.withdrawn.size(), 1);

        // A breach alerts; while any breach lasts it stays, and goes with the last.
        const QStringList swap{QStringLiteral("swap 9.1 GB > 8 GB")};
        // The breach is first seen at 100 and posted at 700, when its 600 s settle is over and 640
        // s have passed since the first post. At 710 another breach has replaced it; as all
        // breaches are one cause, the notification stays until the sample at 720 has none.
        QVERIFY(rig.sampleAt(100, snapshot({}, swap)));
        QVERIFY(rig.sampleAt(700, snapshot({}, swap)));
        QCOMPARE(fake.posts.size(), 2);
        QVERIFY(rig.sampleAt(710, snapshot({}, {QStringLiteral("load 9.0 > 2 × 4 cores")})));
        QCOMPARE(fake.withdrawn.size(), 1);
        QVERIFY(rig.sampleAt(720, snapshot({})));
        QCOMPARE(fake.withdrawn, (QList<uint>{fake.posts.at(0).id, fake.posts.at(1).id}));

        // The sample before the first (nothing sampled yet) withdraws nothing; a new cause posts anew.
        QVERIFY(rig.sampleAt(1400, snapshot({code})));
        QVERIFY(rig.sampleAt(1460, snapshot({code})));
        QCOMPARE(fake.posts.size(), 3);
        // The snapshot lacks Code's holder, but it is marked as not sampled, so the missing
        // finding does not mean the cause has gone.
        QVERIFY(rig.sampleAt(1470, snapshot({}, {}, false)));
        QCOMPARE(fake.withdrawn.size(), 2);
    }

    // Two notifications on the desktop (a memory holder's, then the disk's): each is withdrawn when
    // its own causes have gone, the older one too.
    void everyNotificationWhoseCausesAreGoneIsWithdrawn()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        const Finding holder = finding(QStringLiteral("holder:bigcalc"), Severity::critical,
                                       QStringLiteral("bigcalc grew to 4.0 GB in the last 15 min"), QStringLiteral("1 process"),
                                       Remedy::killTrees({88}), 4096);
        const Finding disk = finding(QStringLiteral("disk"), Severity::critical, QStringLiteral("Only 2 GB of disk is free"),
                                     QStringLiteral("below the limit of 15 GB free"), Remedy::scanDisk(), 0);
        // The holder is posted at 60. The disk, first seen at 100, is posted at 700, after its 600
        // s settle and 640 s after the first post. The holder has to stay in the samples until
        // then, or its notification would be withdrawn before the second one exists.
        QVERIFY(rig.sampleAt(0, snapshot({holder})));
        QVERIFY(rig.sampleAt(60, snapshot({holder})));
        QVERIFY(rig.sampleAt(100, snapshot({holder, disk})));
        QVERIFY(rig.sampleAt(700, snapshot({holder, disk})));
        QCOMPARE(fake.posts.size(), 2);
        QCOMPARE(fake.posts.at(0).request.title, holder.title);
        QCOMPARE(fake.posts.at(1).request.title, disk.title);

        // The holder was ended: its notification, the older one, goes; the disk's stays.
        QVERIFY(rig.sampleAt(710, snapshot({disk})));
        QCOMPARE(fake.withdrawn, QList<uint>{fake.posts.at(0).id});
        QVERIFY(rig.sampleAt(2510, snapshot({disk})));
        QCOMPARE(fake.withdrawn.size(), 1);
        // The disk was cleared.
        QVERIFY(rig.sampleAt(2520, snapshot({})));
        QCOMPARE(fake.withdrawn, (QList<uint>{fake.posts.at(0).id, fake.posts.at(1).id}));
    }

    // Over the bus: CloseNotification with the server's own number, also for a notification
    // withdrawn before the server had numbered it.
    void aWithdrawnNotificationIsClosedOnTheServer()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        NotificationServer server(bus.connect("server"), {"actions", "body"});
        QVERIFY(server.start());
        DBusNotifications client(bus.connect("client"));
        // post() returns the client's own ticket without waiting for the server, which numbers its
        // notifications 41, 42 and so on. The test withdraws by ticket and checks the server's
        // numbers.
        const Notifications::Ticket first = client.post({QStringLiteral("a"), QStringLiteral("b"), {}, {}});
        QTRY_COMPARE(server.calls.size(), 1);
        // The recorded call shows that the server was reached, not that its reply is back. The
        // pause gives the client time to learn number 41; otherwise this would test the same case
        // as the next step.
        QTest::qWait(50);
        client.withdraw(first);
        QTRY_COMPARE(server.closed, QList<uint>{41});
        // Withdrawn at once: closed when its number comes.
        const Notifications::Ticket second = client.post({QStringLiteral("c"), QStringLiteral("d"), {}, {}});
        client.withdraw(second);
        QTRY_COMPARE(server.closed, (QList<uint>{41, 42}));
        // Closed by the user meanwhile: nothing is sent for it.
        const Notifications::Ticket third = client.post({QStringLiteral("e"), QStringLiteral("f"), {}, {}});
        QTRY_COMPARE(server.calls.size(), 3);
        QTest::qWait(50);
        // Both arguments are unsigned, as the notification protocol has them: the number, then the
        // reason, where 2 means dismissed by the user.
        server.emitSignal("NotificationClosed", {43u, 2u});
        QTest::qWait(50);
        // Neither call may reach the server: the third was closed by the user and the first has
        // been withdrawn already. As nothing is expected to arrive, only a fixed wait can show it.
        client.withdraw(third);
        client.withdraw(first);
        QTest::qWait(100);
        QCOMPARE(server.closed, (QList<uint>{41, 42}));
    }

    void alertedIsTheLatestNotificationsRemedy()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        const Finding slack = appHolder(QStringLiteral("Slack"), 2048);
        QVERIFY(!rig.monitor.alerted());
        QVERIFY(rig.sampleAt(0, snapshot({slack})));
        QVERIFY(rig.sampleAt(60, snapshot({slack})));
        QCOMPARE(rig.monitor.alerted(), std::optional<Finding>(slack));

        // The finding goes away: alerted stays until the next notification.
        QVERIFY(rig.sampleAt(120, snapshot({})));
        QCOMPARE(rig.monitor.alerted(), std::optional<Finding>(slack));

        // The next notification offers no remedy: alerted becomes none.
        const QStringList breach{QStringLiteral("swap 9.1 GB > 8 GB")};
        // The breach begins at 130 and has settled at 730, well past the gap after the post at 60.
        // Its notification has no remedy button, so it clears what alerted() held.
        QVERIFY(rig.sampleAt(130, snapshot({}, breach)));
        QVERIFY(rig.sampleAt(730, snapshot({}, breach)));
        QCOMPARE(fake.posts.size(), 2);
        QCOMPARE(fake.posts.at(1).request.title, "Mirev: swap 9.1 GB > 8 GB");
        QVERIFY(!rig.monitor.alerted());
    }

    // --- Answers ---
    void anOlderNotificationsAnswerConcernsItsOwnFinding()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        QSignalSpy answers(&rig.monitor, &Monitor::notificationAction);
        const Finding code = extensionHost(QStringLiteral("Code"), 1536);
        const Finding slack = appHolder(QStringLiteral("Slack"), 2048);
        QVERIFY(rig.sampleAt(0, snapshot({code})));
        QVERIFY(rig.sampleAt(60, snapshot({code})));
        QVERIFY(rig.sampleAt(100, snapshot({slack, code})));
        QVERIFY(rig.sampleAt(700, snapshot({slack, code})));
        QCOMPARE(fake.posts.size(), 2);
        QCOMPARE(rig.monitor.alerted(), std::optional<Finding>(slack));
        const uint older = fake.posts.at(0).id;
        const uint newer = fake.posts.at(1).id;

        // alerted() names Slack by now, so an answer taken from it would be wrong for the older
        // notification. Each answer has to come from what was stored with its own post. Show, Free
        // and a click on the notification itself carry that finding too, not just the remedy.
        const QList<std::tuple<uint, QString, Finding>> cases{
            {older, QStringLiteral("remedy"), code},
            {newer, QStringLiteral("remedy"), slack},
            {older, QStringLiteral("show"), code},
            {older, QStringLiteral("free"), code},
            {newer, Notifications::defaultAction(), slack},
        };
        for (const auto& [id, action, expected] : cases) {
            // Cleared in each round, so that a size of 1 proves that this one action was answered
            // exactly once.
            answers.clear();
            fake.invoke(id, action);
            QCOMPARE(answers.size(), 1);
            QCOMPARE(answers.first().at(0).toString(), action);
            QCOMPARE(answers.first().at(1).value<std::optional<Finding>>(), std::optional<Finding>(expected));
        }
    }

    void aRemedyNobodyOfferedConcernsNothing()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        QSignalSpy answers(&rig.monitor, &Monitor::notificationAction);
        const Finding thrash = finding(QStringLiteral("thrash"), Severity::critical, QStringLiteral("Memory is thrashing"),
                                       QString(), Remedy::advice(QStringLiteral("Close something")), 0);
        QVERIFY(rig.sampleAt(0, snapshot({thrash})));
        QVERIFY(rig.sampleAt(600, snapshot({thrash})));
        // The thrash lasts: its notification stays on the desktop to be answered.
        const QStringList breach{QStringLiteral("disk 3.0 GB free < 15 GB")};
        // The thrash was posted at 600. The breach starts at 610, has settled at 1210 and is
        // posted by the sample at 1300. The thrash is still critical then, but it is not the cause
        // of the second notification.
        QVERIFY(rig.sampleAt(610, snapshot({thrash}, breach)));
        QVERIFY(rig.sampleAt(1300, snapshot({thrash}, breach)));
        QCOMPARE(fake.posts.size(), 2);
        QVERIFY(fake.withdrawn.isEmpty());

        fake.invoke(fake.posts.at(0).id, QStringLiteral("remedy"));
        fake.invoke(fake.posts.at(0).id, QStringLiteral("show"));
        fake.invoke(fake.posts.at(1).id, QStringLiteral("show"));
        fake.invoke(fake.posts.at(1).id, QStringLiteral("remedy"));
        QCOMPARE(answers.size(), 4);
        // The first notification is about the thrash, so Show carries it, but advice has no button
        // and "remedy" gives nothing. The second is about a breach only, so it has no finding for
        // either action.
        QCOMPARE(answers.at(0).at(1).value<std::optional<Finding>>(), std::nullopt);
        QCOMPARE(answers.at(1).at(1).value<std::optional<Finding>>(), std::optional<Finding>(thrash));
        QCOMPARE(answers.at(2).at(1).value<std::optional<Finding>>(), std::nullopt);
        QCOMPARE(answers.at(3).at(1).value<std::optional<Finding>>(), std::nullopt);
    }

    void aRemedyWhoseProcessHasGoneConcernsNothing()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        QSignalSpy answers(&rig.monitor, &Monitor::notificationAction);
        const Proc sleeper = Children::mustStartSleeper();

        Finding code = extensionHost(QStringLiteral("Code"), 1536);
        code.remedy = Remedy::killTrees({sleeper.id});
        // This first sample lists no processes. The one at 60, from which the notification is
        // made, lists the sleeper, and that is the process the remedy is held to.
        QVERIFY(rig.sampleAt(0, snapshot({code})));
        Snapshot withRoot = snapshot({code});
        withRoot.processes = {sleeper};
        QVERIFY(rig.sampleAt(60, withRoot));

        // The same pid as a sample held it an hour before this process started: a reused pid.
        Finding cursor = extensionHost(QStringLiteral("Cursor"), 1536);
        cursor.remedy = Remedy::killTrees({sleeper.id});
        Proc earlier = sleeper;
        earlier.started = sleeper.started.addSecs(-3600);
        // Code's holder lasts too: its notification stays on the desktop to be answered.
        Snapshot withEarlier = snapshot({cursor, code});
        withEarlier.processes = {earlier};
        // Cursor's holder is first seen at 100 and has settled at 160, and 661 is the first time
        // past the 600 s gap after the post at 60.
        QVERIFY(rig.sampleAt(100, withEarlier));
        QVERIFY(rig.sampleAt(661, withEarlier));
        QCOMPARE(fake.posts.size(), 2);
        QCOMPARE(fake.posts.at(1).request.title, cursor.title);

        // Code's remedy is answered while the sleeper runs. Cursor's is not: the pid exists, but
        // its start time is an hour later than the one sampled. Show ends nothing and so still
        // carries the finding. After the sleeper has ended, the remedy that was answered before
        // gives nothing.
        fake.invoke(fake.posts.at(0).id, QStringLiteral("remedy"));
        fake.invoke(fake.posts.at(1).id, QStringLiteral("remedy"));
        fake.invoke(fake.posts.at(1).id, QStringLiteral("show"));
        Children::end(sleeper);
        QVERIFY(Children::gone(sleeper));
        fake.invoke(fake.posts.at(0).id, QStringLiteral("remedy"));

        QCOMPARE(answers.size(), 4);
        QCOMPARE(answers.at(0).at(1).value<std::optional<Finding>>(), std::optional<Finding>(code));
        QCOMPARE(answers.at(1).at(1).value<std::optional<Finding>>(), std::nullopt);
        QCOMPARE(answers.at(2).at(1).value<std::optional<Finding>>(), std::optional<Finding>(cursor));
        QCOMPARE(answers.at(3).at(1).value<std::optional<Finding>>(), std::nullopt);
    }

    void withoutNotificationsNothingIsPosted()
    {
        Rig rig(nullptr);
        const Finding slack = appHolder(QStringLiteral("Slack"), 2048);
        QVERIFY(rig.sampleAt(0, snapshot({slack})));
        QVERIFY(rig.sampleAt(60, snapshot({slack})));
        // Without a desktop to post to, the alert is still decided, logged and kept in alerted().
        // Only the permission check has nothing to ask.
        QCOMPARE(rig.lines("notify").size(), 1);
        QCOMPARE(rig.monitor.alerted(), std::optional<Finding>(slack));
        rig.monitor.checkNotifications();
        QTest::qWait(50);
        // The value is optional, so this checks that no reading exists; it does not say that
        // notifications are granted. The same test is used before the first check in the
        // permission tests.
        QVERIFY(!rig.monitor.notificationsDenied());
        QVERIFY(rig.lines("notifications").isEmpty());
    }

    // --- Permission ---
    void permissionIsLoggedOncePerChange()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        QSignalSpy changed(&rig.monitor, &Monitor::notificationsDeniedChanged);
        QVERIFY(!rig.monitor.notificationsDenied());

        fake.permission = Notifications::Permission::denied;
        rig.monitor.checkNotifications();
        QVERIFY(!rig.monitor.notificationsDenied()); // returns at once
        QTRY_COMPARE(changed.size(), 1);
        QCOMPARE(rig.monitor.notificationsDenied(), std::optional<bool>(true));

        rig.monitor.checkNotifications();
        // A repeated reading must emit nothing, so there is no event to wait for. The pause gives
        // a wrong second signal time to show up.
        QTest::qWait(50);
        QCOMPARE(changed.size(), 1);

        fake.permission = Notifications::Permission::granted;
        rig.monitor.checkNotifications();
        QTRY_COMPARE(changed.size(), 2);
        QCOMPARE(rig.monitor.notificationsDenied(), std::optional<bool>(false));

        // Three checks give two lines, because the second check read the same permission as the
        // first.
        const QList<QJsonObject> lines = rig.lines("notifications");
        QCOMPARE(lines, (QList<QJsonObject>{QJsonObject{{"denied", true}}, QJsonObject{{"denied", false}}}));
    }

    void aFirstGrantedReadingIsLogged()
    {
        FakeNotifications fake;
        Rig rig(&fake);
        // Going from unknown to granted counts as a change, so even a first reading without a
        // problem leaves a line in the log.
        rig.monitor.checkNotifications();
        QTRY_COMPARE(rig.monitor.notificationsDenied(), std::optional<bool>(false));
        QCOMPARE(rig.lines("notifications"), (QList<QJsonObject>{QJsonObject{{"denied", false}}}));
    }

    // --- Over a real session bus, with a notification server of our own ---
    void overTheSessionBus()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // This server announces "body-markup", unlike the one in
        // aWithdrawnNotificationIsClosedOnTheServer(), and so it gets an escaped body.
        NotificationServer server(bus.connect("server"), {"actions", "body", "body-markup"});
        QVERIFY(server.start());
        DBusNotifications client(bus.connect("client"));
        Rig rig(&client);
        QSignalSpy answers(&rig.monitor, &Monitor::notificationAction);

        const Finding code = extensionHost(QStringLiteral("Code"), 1536);
        const Finding rd = appHolder(QStringLiteral("R&D <Beta>"), 2048);
        QVERIFY(rig.sampleAt(0, snapshot({code, orphan(9, 1664)})));
        QVERIFY(rig.sampleAt(60, snapshot({code, orphan(9, 1664)})));
        QTRY_COMPARE(server.calls.size(), 1);
        // The orphan is gone from this sample on, and Code's holder has a caution while the app is
        // to be quit. Nothing is left for Free, so the second notification has no such button.
        QVERIFY(rig.sampleAt(100, snapshot({rd, code})));
        QVERIFY(rig.sampleAt(661, snapshot({rd, code})));
        QTRY_COMPARE(server.calls.size(), 2);

        for (const NotificationServer::Call& call : std::as_const(server.calls))
            qInfo().noquote() << "Notify received:" << call.app << call.replaces << call.icon << call.summary << call.body
                              << call.actions << call.hints << call.timeout;
        const NotificationServer::Call first = server.calls.at(0);
        QCOMPARE(first.app, "Mirev");
        QCOMPARE(first.summary, code.title);
        QCOMPARE(first.body, "Restarting its extensions gives back 1.5 GB; your windows stay. 1.7 GB reclaimable");
        // The protocol sends actions as one flat list of alternating ids and titles. The last
        // pair, "default" with an empty title, stands for a click on the notification itself and
        // is added on the way to the bus: the requests checked in notificationTexts() lack it.
        QCOMPARE(first.actions, (QStringList{"remedy", "Restart Code's extensions", "free", "Free 1,664" + nbsp + "MB…",
                                             "show", "Show", "default", ""}));
        const NotificationServer::Call second = server.calls.at(1);
        QCOMPARE(second.summary, rd.title);
        // Only the body is read as markup, so only there do "&", "<" and ">" become entities. The
        // summary and the button titles must arrive unchanged, or the user would see the entities.
        QCOMPARE(second.body, "Quitting R&amp;D &lt;Beta&gt; gives back about 2.0 GB. Save your work first.");
        QCOMPARE(second.actions, (QStringList{"remedy", "Quit R&D <Beta>", "show", "Show", "default", ""}));

        // The server numbers its notifications 41, 42 …: the older one's button acts on Code.
        server.emitSignal("ActionInvoked", {41u, "remedy"});
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).at(0).toString(), "remedy");
        QCOMPARE(answers.at(0).at(1).value<std::optional<Finding>>(), std::optional<Finding>(code));
        server.emitSignal("ActionInvoked", {42u, "remedy"});
        QTRY_COMPARE(answers.size(), 2);
        QCOMPARE(answers.at(1).at(1).value<std::optional<Finding>>(), std::optional<Finding>(rd));
        // A click on the notification itself carries its finding like a button does. The action id
        // tells the receiver that it was no request for the remedy.
        server.emitSignal("ActionInvoked", {42u, "default"});
        QTRY_COMPARE(answers.size(), 3);
        QCOMPARE(answers.at(2).at(0).toString(), "default");
        QCOMPARE(answers.at(2).at(1).value<std::optional<Finding>>(), std::optional<Finding>(rd));
        QCOMPARE(rig.monitor.alerted(), std::optional<Finding>(rd));

        rig.monitor.checkNotifications();
        QTRY_COMPARE(rig.monitor.notificationsDenied(), std::optional<bool>(false));
    }

    void deniedWhenNoServerOwnsOrCanStartTheName()
    {
        // No NotificationServer is started on this bus, and the one name given to it is unrelated.
        // The client must report this as denied instead of leaving the reading unknown.
        PrivateBus bus({QStringLiteral("org.example.Other")});
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        DBusNotifications client(bus.connect("client"));
        Rig rig(&client);
        rig.monitor.checkNotifications();
        QTRY_COMPARE(rig.monitor.notificationsDenied(), std::optional<bool>(true));
        QCOMPARE(rig.lines("notifications"), (QList<QJsonObject>{QJsonObject{{"denied", true}}}));

        // A notification is still built and sent; nothing shows it and nothing fails.
        const Finding slack = appHolder(QStringLiteral("Slack"), 2048);
        QVERIFY(rig.sampleAt(0, snapshot({slack})));
        QVERIFY(rig.sampleAt(60, snapshot({slack})));
        // The log line and alerted() follow from the decision to notify, not from a delivery, so
        // both are present although no server receives the post.
        QCOMPARE(rig.lines("notify").size(), 1);
        QCOMPARE(rig.monitor.alerted(), std::optional<Finding>(slack));
    }
};

// The test class declares Q_OBJECT inside a .cpp file, so the generated .moc file has to be
// included after it in the same file; without it the class's meta-object code is undefined at link
// time.
MIREV_TEST_MAIN(TestMonitorAlerts)
#include "moc_NotificationServer.cpp"
#include "tst_monitoralerts.moc"
