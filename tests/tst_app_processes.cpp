// Tests of the processes page: its rows, names, sorting, remedy bar, and the page as a person uses it.
#include "App/Processes/ProcRow.h"
#include "App/Processes/ProcessTableModel.h"
#include "App/Processes/ProcessTableView.h"
#include "App/Processes/ProcessesView.h"
#include "App/Processes/RemedyBar.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Hero.h"
#include "App/Design/ModePicker.h"
#include "App/Design/VerdictMark.h"
#include "App/Navigation/Nav.h"
#include "App/Panel/Confirm.h"
#include "App/Shell/MainWindow.h"
#include "App/Shell/Sidebar.h"
#include "Children.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"
#include "Fixtures.h"
#include "FontSizes.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopApps.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"
#include "support/ScriptedSampler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace Children;
using Fixtures::proc;
using Scope = ProcRows::Scope;
using Kind = RemedyButton::Kind;

namespace {

// The same 2^20 bytes that a row's mb counts in, so sized(p, 50) has to come out as exactly 50 in
// a row.
constexpr uint64_t mib = uint64_t(1) << 20;
// The single ellipsis character that button titles end in. Three full stops would look much the
// same and compare unequal.
const QString E = QString(QChar(0x2026));

// Takes the process by value and returns the changed copy, so that fixtures can be nested, as in
// foreign(sized(proc(...), 20)), without touching a shared one.
Proc sized(Proc p, uint64_t mb)
{
    p.footprintBytes = mb * mib;
    return p;
}

// Changes nothing but the owner. That alone has to turn an otherwise harmless process into a "not
// yours" row.
Proc foreign(Proc p)
{
    p.uid = Fixtures::other();
    return p;
}

// Adds up memory and processor use as it goes, so a group's totals agree with its processes. An
// empty list is allowed and leaves both totals at their defaults, which the "ghost" row of
// appRows_data() depends on.
AppGroup group(const QString& name, const QList<Proc>& procs)
{
    AppGroup g;
    g.id = name;
    g.processes = procs;
    for (const Proc& p : procs) {
        g.footprintBytes += p.footprintBytes;
        g.cpuPercent += p.cpuPercent;
    }
    return g;
}

// Orphans, hogs and groups are taken as given and not derived from the processes. A test can
// therefore list a hog that is no longer sampled, or an orphan whose pid now belongs to another
// process.
Snapshot snapshot(QList<Proc> procs, QList<Proc> orphans = {}, QList<Proc> hogs = {}, QList<AppGroup> groups = {})
{
    Snapshot s = Fixtures::sampled({}, std::move(procs));
    s.orphans = std::move(orphans);
    s.hogs = std::move(hogs);
    s.groups = std::move(groups);
    // A fixed time, so ages come out the same on every run and two snapshots built from the same
    // parts compare equal, which feed() waits for.
    s.takenAt = Fixtures::now;
    return s;
}

// Reduces rows to their ids in the order given, so one comparison checks both which rows are there
// and how they are sorted.
QStringList ids(const QList<ProcRow>& rows)
{
    QStringList list;
    for (const ProcRow& r : rows)
        list.append(r.id);
    return list;
}

// One event the monitor logged. Rig::of() picks them out by kind.
struct Logged {
    QString kind;
    QJsonObject fields;
};

// A page over a monitor whose samples the test hands out, an asker answering from a script.
struct Rig {
    // The services capture this rig, so it has to stay where it was built. The page is made last,
    // because it needs the monitor, and its own services read members that must already exist.
    explicit Rig(QList<bool> answers = {})
        : asker(answers, false)
    {
        Monitor::Services s;
        s.sample = script.service();
        s.log = [this](const QString& kind, const QJsonObject& fields) { lines.append({ kind, fields }); };
        // Quitting is only recorded here. The success comes back 10 ms later through the event
        // loop, as an answer from outside would, and the timer is bound to the context, so it is
        // dropped if that object is destroyed first.
        s.quitApp = [this](const QString& name, double, QObject* context, std::function<void(bool)> done) {
            quitAsked.append(name);
            QTimer::singleShot(10, context, [done] { done(true); });
        };
        monitor = std::make_unique<Monitor>(s);
        view = make();
    }
    // A page as the window builds it each time it shows it, over the line the window keeps.
    std::unique_ptr<ProcessesView> make()
    {
        ProcessesView::Services services;
        services.now = [] { return Fixtures::now; };
        services.running = [this](const Snapshot&) { return running; };
        // The pointer is shared, not the text: what one page writes there is read by the next.
        services.result = result;
        auto page = std::make_unique<ProcessesView>(monitor.get(), &nav, &asker, services);
        page->resize(900, 600);
        return page;
    }
    ~Rig()
    {
        // The page goes first, since it holds plain pointers to the monitor, the navigation and
        // the asker.
        view.reset();
        // A page's rows built aside may still ask this rig which apps run: it outlives that work.
        QThreadPool::globalInstance()->waitForDone();
        // Released last, once neither the page nor a build in the thread pool can still use it.
        monitor.reset();
    }
    // Queues a snapshot, asks for a sample and runs the event loop until it has arrived and been
    // drawn. All three conditions matter: the monitor holds this snapshot, no sampling is under
    // way, and the page has no build pending. Returning earlier would let a test read rows of the
    // previous snapshot. After 10 seconds it gives up and returns false, so calls go inside
    // QVERIFY. A rig without a page skips the last condition.
    bool feed(const Snapshot& s)
    {
        script.push(s);
        monitor->refresh();
        // The page draws a new snapshot's rows once it has built them aside.
        return QTest::qWaitFor([&] { return monitor->snapshot() == s && !monitor->sampling() && !(view && view->building()); }, 10000);
    }
    QList<QJsonObject> of(const QString& kind) const
    {
        QList<QJsonObject> list;
        for (const Logged& l : lines)
            if (l.kind == kind)
                list.append(l.fields);
        return list;
    }
    QString line() const { return view->hero()->content().line.value_or(QStringLiteral("<none>")); }

    ScriptedSampler script;
    QList<Logged> lines;
    ScriptedAsker asker;
    Nav nav;
    // Names of the applications that count as running. Rows ask for them while they are built, so
    // a test has to fill this before it feeds the snapshot.
    QSet<QString> running;
    QStringList quitAsked;
    // Owned jointly by the rig and its pages, which keeps the line alive while one page is
    // replaced by another.
    std::shared_ptr<std::optional<QString>> result = std::make_shared<std::optional<QString>>();
    std::unique_ptr<Monitor> monitor;
    // Declared after all it points to, so it would be destroyed first by the language's own rule
    // as well; the destructor spells the order out to fit the wait for the thread pool in between.
    std::unique_ptr<ProcessesView> view;
};

} // namespace

class TestProcesses : public QObject {
    Q_OBJECT

    Started started;

private slots:
    // Runs before each test and each data row. The keep list is stored outside the process's
    // objects, so a command kept by keepAnOrphan() would otherwise make later rows read "kept".
    void init() { UserDefaults::remove(QStringLiteral("keepRunning")); }
    // Runs after each test even when a check has failed halfway, so no child started by it stays
    // behind.
    void cleanup() { started.endAll(); }

    // ---- names

    void shortName_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        // The program's last path part comes first, then that of the first argument that looks
        // like a file. Here "-u" is passed over as an option and the path gives serve.py.
        QTest::newRow("script") << "/usr/bin/python3 -u /Users/me/tools/serve.py --port 8000" << "python3 \u00B7 serve.py";
        // "server" has neither a slash nor a dot, so it does not count as a file and the program
        // stands alone.
        QTest::newRow("no file argument") << "/usr/local/bin/node --inspect server" << "node";
        QTest::newRow("bare program") << "sleep" << "sleep";
        // An option may hold a dot, as the 2.5 here does, so the leading dash has to be checked
        // before the dot.
        QTest::newRow("option with a dot skipped") << "/usr/bin/java -Xmx2.5g -jar app.jar" << "java \u00B7 app.jar";
        QTest::newRow("relative path") << "node ./dist/main" << "node \u00B7 main";
        // The slash at the end is ignored; otherwise the last path part would be empty.
        QTest::newRow("folder argument") << "/bin/ls /tmp/" << "ls \u00B7 tmp";
        QTest::newRow("doubled blanks") << "  /bin/sleep   60  " << "sleep";
        QTest::newRow("empty") << "" << "";
        // No word to shorten, so the text comes back untrimmed. Callers have to expect a blank
        // name; RemedyBar::endLabel() falls back on the pid.
        QTest::newRow("only blanks") << "   " << "   ";
        // There is no path part after the slash, and the command itself is better than an empty
        // name.
        QTest::newRow("root") << "/" << "/";
        // A shell's command line: its separators and quotes are not the file's name.
        QTest::newRow("shell separator") << "bash -c /home/a/.local/bin/claude; exec bash" << "bash \u00B7 claude";
        // The quotes belong to the shell, so both are stripped before the path is cut down to its
        // last part.
        QTest::newRow("quoted") << "sh -c '/opt/x/run.sh'" << "sh \u00B7 run.sh";
    }
    void shortName()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QCOMPARE(ProcRows::shortName(command), name);
    }

    void scopes()
    {
        QCOMPARE(ProcRows::scopes().size(), 3);
        // Each scope has to survive the trip to its raw value and back.
        for (Scope s : ProcRows::scopes())
            QCOMPARE(ProcRows::fromRawValue(ProcRows::rawValue(s)), s);
        QCOMPARE(ProcRows::rawValue(Scope::apps), "Apps");
        QCOMPARE(ProcRows::rawValue(Scope::leftovers), "Left running");
        QCOMPARE(ProcRows::rawValue(Scope::all), "Everything");
        // The raw values are the titles themselves, matched with their case: "Apps" is a scope and
        // "apps" is none.
        QCOMPARE(ProcRows::fromRawValue("apps"), std::nullopt);
    }

    // ---- rows of the apps scope

    void appRows_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("running");
        QTest::addColumn<Tone>("tone");
        QTest::addColumn<QString>("word");   // "-": none
        QTest::addColumn<bool>("app");
        // The word for a system process differs between platforms, so the expected text is asked
        // for and not written out.
        const QString system = PlatformWords::system();
        // appRows() builds the process with the fixture's usual owner, so the bracketed number in
        // the group's name is what makes this row another user's. It also comes before the
        // database verdict that the command would earn.
        QTest::newRow("another user's") << "[501] postgres" << QStringList{"/usr/lib/postgresql/bin/postgres"} << false
                                        << Tone::never << "not yours" << false;
        // Running is not enough to be offered a Quit: a protected group keeps an empty app even
        // though its name is in the running set.
        QTest::newRow("protected, though running") << "Finder" << QStringList{"/usr/bin/finder"} << true << Tone::never
                                                   << "protected" << false;
        // The user's running work says which it is, and is never quit.
        QTest::newRow("the desktop's shell") << "gnome-shell" << QStringList{"/usr/bin/gnome-shell"} << true
                                             << Tone::never << "desktop" << false;
        QTest::newRow("window manager, though running") << "openbox" << QStringList{"openbox --startup x"} << true
                                                        << Tone::never << "desktop" << false;
        QTest::newRow("agents") << "Claude Code" << QStringList{"/home/u/.local/bin/claude", "/home/u/.local/bin/claude -c"}
                                << true << Tone::never << "coding session" << false;
        QTest::newRow("multiplexer") << "tmux" << QStringList{"tmux new -s work"} << false << Tone::never
                                     << "terminal session" << false;
        QTest::newRow("all system") << "mds" << QStringList{"/usr/libexec/mds", "/usr/sbin/mds_stores"} << false
                                    << Tone::never << system << false;
        // With no process to judge, the group takes the cautious verdict. Its memory and age are
        // both 0.
        QTest::newRow("no processes counts as system") << "ghost" << QStringList{} << false << Tone::never << system << false;
        // Paths below /System/Applications are programs a user opens and closes, so they escape
        // the system verdict given to the rest.
        QTest::newRow("system applications are not system") << "Calculator"
                                                             << QStringList{"/System/Applications/Calculator.app/x"} << true
                                                             << Tone::safe << "-" << true;
        // The gate's verdict on the group's trees, as ending them would meet it.
        QTest::newRow("a system process among them") << "helper" << QStringList{"/opt/h/helper", "/usr/libexec/helper"}
                                                     << false << Tone::never << system << false;
        QTest::newRow("a copy") << "rsync" << QStringList{"/usr/bin/rsync -a x y"} << false << Tone::never << "copy" << false;
        // This row and the next have the same tone and differ in app alone. That field holds the
        // name Quit will use, and it is filled only for a group among the running applications.
        QTest::newRow("running application") << "Safari" << QStringList{"/opt/safari/safari"} << true << Tone::safe << "-" << true;
        QTest::newRow("no running application") << "python3" << QStringList{"/usr/bin/python3 x.py"} << false << Tone::safe
                                                << "-" << false;
    }
    void appRows()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, commands);
        QFETCH(bool, running);
        QFETCH(Tone, tone);
        QFETCH(QString, word);
        QFETCH(bool, app);
        QList<Proc> procs;
        // Pids count up from 100 and each process holds 10 MB, so a row with two commands has to
        // show 20.
        for (const QString& c : commands)
            procs.append(sized(proc(100 + int(procs.size()), 1, c), 10));
        const Snapshot s = snapshot(procs, {}, {}, { group(name, procs) });
        // The running set holds the group's name or nothing, which leaves the row's own flag as
        // the one difference between the two cases.
        const QSet<QString> apps = running ? QSet<QString>{ name } : QSet<QString>{};
        const QList<ProcRow> rows = ProcRows::rows(s, Scope::apps, {}, Fixtures::now, apps);
        QCOMPARE(rows.size(), 1);
        const ProcRow& r = rows.first();
        QCOMPARE(r.id, "app:" + name);
        QCOMPARE(r.command, name);
        QCOMPARE(r.mb, 10 * commands.size());
        // An application row covers many processes, so it has no pid. Its id carries the group's
        // name instead.
        QCOMPARE(r.pid, std::nullopt);
        QCOMPARE(r.tone, tone);
        QCOMPARE(r.word, word == "-" ? std::nullopt : std::optional<QString>(word));
        QCOMPARE(r.app, app ? std::optional<QString>(name) : std::nullopt);
        // Fixture processes started 7,200 seconds before the fixed time; a group without processes
        // has age 0.
        QCOMPARE(r.age, commands.isEmpty() ? 0.0 : 7200.0);
    }

    void appRowsTakeTheOldestProcessAndMatchGroupNamesOnly()
    {
        // The command line holds "PYTHON" on purpose: searching it would bring up "App" for the
        // query "PYTH" below.
        Proc young = proc(1, 1, "/opt/app/app --type=renderer /data/PYTHON");
        young.started = Fixtures::now.addSecs(-60);
        Proc old = proc(2, 1, "/opt/app/app");
        old.started = Fixtures::now.addSecs(-3600);
        const Snapshot s = snapshot({ young, old }, {}, {}, { group("App", { young, old }), group("Python", {}) });
        const QList<ProcRow> all = ProcRows::rows(s, Scope::apps, {}, Fixtures::now, {});
        // The ages are 60 and 3,600 seconds. The group shows the larger, although the young
        // process is listed first.
        QCOMPARE(all.first().age, 3600.0);
        // The query matches the group's name, never its processes' command lines.
        QCOMPARE(ids(ProcRows::rows(s, Scope::apps, "PYTH", Fixtures::now, {})), QStringList{"app:Python"});
        QCOMPARE(ids(ProcRows::rows(s, Scope::apps, "renderer", Fixtures::now, {})), QStringList{});
    }

    // ---- rows of the process scopes

    // Each process of a tree that holds the user's running work says which work it is. A live
    // coding session is the user's own to end: its rows ask first; the others End leaves alone.
    void sessionRowsSayWhich()
    {
        // One tree of tmux, a shell and a coding agent, and next to it a lone notification server.
        // The shell, pid 21, sits under tmux and above the agent, so two verdicts could apply to
        // it.
        const Snapshot s = snapshot({ proc(20, 1, "tmux new -s work"), proc(21, 20, "-bash", "bash"),
                                      proc(22, 21, "/home/me/.local/bin/claude"), proc(30, 1, "dunst") });
        QStringList rows;
        // Tone, word and reason are joined into one text per row, with "-" for a missing one, so a
        // failure shows the whole verdict at once. The shell has to name the agent below it, not
        // the multiplexer above, because ending the shell would end the agent.
        for (const ProcRow& r : ProcRows::rows(s, Scope::all, {}, Fixtures::now, {}))
            rows.append(Tones::rawValue(r.tone) + " " + r.word.value_or("-") + " · " + r.why.value_or("-"));
        QCOMPARE(rows, (QStringList{ "never terminal session · a terminal session (tmux, pid 20)",
                                     "caution coding session · a coding session (claude, pid 22)",
                                     "caution coding session · a coding session (claude, pid 22)",
                                     "never desktop · your desktop's notification server (dunst, pid 30)" }));
    }

    void processRows()
    {
        const QString system = PlatformWords::system();
        const Proc idle = sized(proc(10, 1, "/usr/bin/python3 /home/me/serve.py"), 50);
        // The 40 is its processor use. That is what makes this row "busy" and asks for caution,
        // while the idle process next to it reads safe.
        const Proc busy = sized(proc(11, 1, "/usr/bin/node build.js", {}, 40), 80);
        const Proc mds = sized(proc(312, 1, "/usr/libexec/mds"), 30);
        const Proc db = sized(proc(13, 1, "/usr/lib/postgresql/15/bin/postgres -D /data", "postgres"), 120);
        const Proc theirs = foreign(sized(proc(14, 1, "/usr/bin/python3 /srv/app.py"), 20));
        const Proc gone = sized(proc(15, 1, "/usr/bin/ruby x.rb"), 5);   // listed as a hog, no longer sampled
        const Snapshot s = snapshot({ idle, busy, mds, db, theirs }, { idle, theirs }, { busy, gone });

        const QList<ProcRow> all = ProcRows::rows(s, Scope::all, {}, Fixtures::now, {});
        // The rows keep the snapshot's order, as sorting is a separate step. Pid 15 is missing
        // because this scope lists sampled processes and that one is known only as a hog.
        QCOMPARE(ids(all), (QStringList{"pid:10", "pid:11", "pid:312", "pid:13", "pid:14"}));
        struct Want {
            Tone tone;
            std::optional<QString> word;
        };
        // Expected verdicts in the same order as the ids above; an empty word means the row shows
        // none.
        const QList<Want> want{ { Tone::safe, {} }, { Tone::caution, "busy" }, { Tone::never, system },
                                { Tone::never, "database" }, { Tone::never, "not yours" } };
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].tone, want[i].tone);
            QCOMPARE(all[i].word, want[i].word);
            // A process row is ended by pid and is never offered a Quit, so its app stays empty.
            QCOMPARE(all[i].app, std::nullopt);
        }
        QCOMPARE(all[0].command, idle.command);
        QCOMPARE(all[0].pid, 10);
        QCOMPARE(all[0].mb, 50);
        QCOMPARE(all[0].age, 7200.0);
        QCOMPARE(all[1].cpu, 40.0);

        // Orphans then hogs; a pid the gate has no verdict for reads safe.
        const QList<ProcRow> left = ProcRows::rows(s, Scope::leftovers, {}, Fixtures::now, {});
        // Pids 10 and 14 are the orphans, 11 and 15 the hogs. Another user's orphan is listed as
        // well, even though it cannot be ended.
        QCOMPARE(ids(left), (QStringList{"pid:10", "pid:14", "pid:11", "pid:15"}));
        QCOMPARE(left.last().tone, Tone::safe);
        QCOMPARE(left.last().word, std::nullopt);
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("empty") << "" << QStringList{"pid:10", "pid:11", "pid:12", "pid:4242"};
        QTest::newRow("any case") << "PYTHON" << QStringList{"pid:10", "pid:11"};
        // The query has a capital where the command has a small letter, and the reverse in "tool";
        // both sides are lowered before they are compared.
        QTest::newRow("any case, not ASCII") << QString::fromUtf8("ZO\xc3\x8b/BIN/tool") << QStringList{"pid:12"};
        QTest::newRow("a letter not ASCII in ASCII commands") << QString::fromUtf8("pyth\xc3\xb6n") << QStringList{};
        // Full case folding would turn the micro sign into the Greek letter and find a match.
        // Lowering leaves them apart, so nothing is found.
        QTest::newRow("lowered, not folded: the micro sign is no mu") << QString::fromUtf8("\xce\xbcs") << QStringList{};
        // Process 4242 is in the list, but its command line is "/bin/sleep 60", which does not
        // contain the number.
        QTest::newRow("a pid is not searched") << "4242" << QStringList{};
        QTest::newRow("a pid in the command line") << "8000" << QStringList{"pid:10"};
        // The dotted short name exists for display only; the search reads the command line, which
        // has no such dot.
        QTest::newRow("short name is not searched") << "python3 \u00B7" << QStringList{};
        // The query is taken literally, so the blank inside it has to be in the command too.
        QTest::newRow("no normalisation") << "serve .py" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        const Snapshot s = snapshot({ proc(10, 1, "/usr/bin/python3 serve.py --port 8000"),
                                      proc(11, 1, "/usr/bin/Python3.11 -m http.server"),
                                      proc(12, 1, QString::fromUtf8("/home/zo\xc3\xab/bin/Tool --x 5\xc2\xb5s")), proc(4242, 1, "/bin/sleep 60") });
        QCOMPARE(ids(ProcRows::rows(s, Scope::all, query, Fixtures::now, {})), found);
    }

    // The gate's own verdict for a real process of another user.
    void notYoursFromARealChild()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        // Registered with the helper at once, so cleanup() ends the child even if a later check
        // fails.
        const auto theirs = started.add(startSleep(asNobody()));
        QVERIFY(theirs);
        const Snapshot s = snapshot(sample());
        // The snapshot is a real sample of this machine with an unknown number of rows, so the
        // query narrows it and the row is then looked up by its id.
        const QList<ProcRow> rows = ProcRows::rows(s, Scope::all, "sleep 60", Fixtures::now, {});
        const qsizetype at = ProcRows::indexOf(rows, "pid:" + QString::number(theirs->id));
        QVERIFY(at >= 0);
        QCOMPARE(rows[at].tone, Tone::never);
        QCOMPARE(rows[at].word, "not yours");
        const QList<RemedyButton> bar = RemedyBar::buttons(rows[at], s);
        // A process that may not be ended still gets its End button, disabled, with the verdict's
        // word as the help that explains why.
        QCOMPARE(bar, (QList<RemedyButton>{ { Kind::end, "End sleep" + E, false, "not yours" } }));
    }

    void runningFor_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // 3,599 / 60 is 59.98, and it reads 59: units are cut off and not rounded, so the hour
        // starts at exactly 3,600.
        QTest::newRow("3599") << 3599 << "59 min";
        QTest::newRow("3600") << 3600 << "1 h";
        // Hours run on past one day. 172,799 / 3,600 is 47.99 and reads "47 h"; days take over one
        // second later, at 48 hours, so "1 day" is not the step after "23 h".
        QTest::newRow("172799") << 172799 << "47 h";
        QTest::newRow("172800") << 172800 << "2 days";
    }
    void runningFor()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        Proc p = proc(7, 1, "/bin/sleep 60");
        // The process starts that many seconds before the fixed time, which makes the number in
        // the table its exact age.
        p.started = Fixtures::now.addSecs(-seconds);
        const QList<ProcRow> rows = ProcRows::rows(snapshot({ p }), Scope::all, {}, Fixtures::now, {});
        QCOMPARE(ProcessTableModel::text(rows.first(), ProcRows::Column::runningFor), text);
    }

    // A process whose name carries a right-to-left override (U+202E, "verim" drawn as "mirev") shows
    // in its row, its tooltip and its End button as it is: the override escaped, never obeyed.
    void aNameIsShownAsItIs()
    {
        const QString name = QStringLiteral("\u202Everim");
        const QList<ProcRow> rows = ProcRows::rows(snapshot({ proc(7, 1, "/home/u/" + name + " --run") }), Scope::all, {},
                                                   Fixtures::now, {});
        QCOMPARE(rows.size(), 1);
        // The row keeps the raw command line, because searching and keeping need the true text.
        // Escaping happens only where it is shown, which the next checks go through one by one.
        QCOMPARE(rows.first().command, "/home/u/" + name + " --run");
        QCOMPARE(ProcessTableModel::text(rows.first(), ProcRows::Column::name), QString("\\u202Everim"));
        ProcessTableModel model;
        model.setRows(rows);
        // The tooltip gives the whole command line, not the short name, and it needs the same
        // escaping.
        QCOMPARE(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), QString("/home/u/\\u202Everim --run"));
        RemedyBarView bar;
        bar.show(RemedyBar::buttons(rows.first(), snapshot({ proc(7, 1, "/home/u/" + name + " --run") })));
        QVERIFY(bar.button(RemedyButton::Kind::end));
        // The button builds its title from the row by itself, so it could pass the override on
        // even with the table's text escaped.
        QCOMPARE(bar.button(RemedyButton::Kind::end)->text(), QString("End \\u202Everim\u2026"));
    }

    void runningApplications()
    {
        const QString home = TestSupport::path("home");
        DesktopEntry editor;
        editor.id = "org.example.Editor.desktop";
        editor.name = "Text Editor";
        editor.exec = "/usr/bin/example-editor";
        DesktopEntry shell;
        shell.id = "htop.desktop";
        shell.name = "htop";
        shell.exec = "/usr/bin/htop";
        // A program that runs in a terminal is not an application one can ask to quit, so htop is
        // missing from every expected set below.
        shell.terminal = true;
        const auto apps = std::make_shared<const DesktopApps>(DesktopApps::from({ editor, shell }, home, { "/usr/bin" }));
        const Proc mine = proc(1, 1, "/usr/bin/example-editor --new-window");
        const Proc theirs = foreign(proc(2, 1, "/usr/bin/example-editor"));
        const Proc top = proc(3, 1, "/usr/bin/htop");
        // One running application is listed under its display name, its entry id without
        // ".desktop", and the name the classifier gives its group. A group row can then be matched
        // under whichever of them it carries.
        QCOMPARE(ProcRows::runningApplications(snapshot({ mine, top }), apps),
                 (QSet<QString>{ "Text Editor", "org.example.Editor", Classifier::group(mine) }));
        // Another user's application is none the user can quit.
        QCOMPARE(ProcRows::runningApplications(snapshot({ theirs, top }), apps), QSet<QString>{});
        // Answered again once the installed applications change: the editor was uninstalled.
        const auto without = std::make_shared<const DesktopApps>(DesktopApps::from({ shell }, home, { "/usr/bin" }));
        // The snapshot is the same as in the first call. Only the installed set differs, so an
        // answer remembered for the snapshot alone would wrongly return the editor here.
        QCOMPARE(ProcRows::runningApplications(snapshot({ mine, top }), without), QSet<QString>{});
    }

    // ---- sorting

    // Case aside, names compare as their case-folded selves do, whatever the letters: folded a
    // character at a time, they must agree with folding both whole first.
    void namesCompareCaseAside_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("case only") << "Beta" << "beta" << 0;
        QTest::newRow("case, then a letter") << "/usr/bin/Python3 a" << "/usr/bin/python3 b" << -1;
        // A run of digits is compared as a number, so 9 comes before 10. Character by character,
        // "1" would have put job10 first.
        QTest::newRow("digits by value") << "JOB9" << "job10" << -1;
        // Both runs are worth 7 and the letters agree aside from case, so the result is a tie.
        QTest::newRow("leading zeros") << "Item007" << "item7" << 0;
        QTest::newRow("accented capitals") << QString::fromUtf8("ZOË 2") << QString::fromUtf8("zoë 10") << -1;
        // Such a character takes two UTF-16 units, and folding each unit alone changes neither.
        // The pair has to be put together before it is folded.
        QTest::newRow("beyond the basic plane") << QString::fromUtf8("\xf0\x90\x90\x80x") << QString::fromUtf8("\xf0\x90\x90\xa8x") << 0;
        QTest::newRow("a pair against a letter") << QString::fromUtf8("a\xf0\x9f\x98\x80") << "aZ" << 1;
        // When one name runs out first, the shorter one goes in front.
        QTest::newRow("a prefix first") << "node" << "Node server.js" << -1;
    }
    void namesCompareCaseAside()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(ProcRows::naturalCompare(a, b, Qt::CaseInsensitive), expected);
        // Swapping the arguments has to flip the sign exactly. A comparison without that property
        // would break the sort that uses it.
        QCOMPARE(ProcRows::naturalCompare(b, a, Qt::CaseInsensitive), -expected);
        QCOMPARE(ProcRows::naturalCompare(a, b, Qt::CaseInsensitive), ProcRows::naturalCompare(a.toCaseFolded(), b.toCaseFolded()));
    }

    // Every pair of a mixed set agrees with folding whole first.
    void namesCompareAsFoldedWhole()
    {
        // Names that differ in case, digits, leading zeros, accents and length, with an empty one
        // among them. Some change their length when folded, which is where folding one character
        // at a time could fall out of step.
        const QStringList names{"alpha", "Alpha2", "ALPHA10", "alpha010", QString::fromUtf8("\xc3\x89mile"), QString::fromUtf8("\xc3\xa9mile"),
                                "emile", QString::fromUtf8("stra\xc3\x9f" "e"), "STRASSE", QString::fromUtf8("\xce\xa3\xce\xb9\xcf\x82"),
                                QString::fromUtf8("\xcf\x83\xce\xb9\xcf\x83"), QString::fromUtf8("\xf0\x90\x90\x80"), QString::fromUtf8("\xf0\x90\x90\xa8"),
                                QString::fromUtf8("\xef\xbc\xa1"), "a", "", "9", "10", "x9y", "X10Y", "x9Y1"};
        // 21 names against 21 make 441 ordered pairs, each name against itself included.
        for (const QString& a : names)
            for (const QString& b : names)
                QVERIFY2(ProcRows::naturalCompare(a, b, Qt::CaseInsensitive) == ProcRows::naturalCompare(a.toCaseFolded(), b.toCaseFolded()),
                         qPrintable(a + " / " + b));
    }

    void sorting()
    {
        QList<ProcRow> rows;
        // The columns not under test stay at their defaults. Memory and age have repeated values,
        // so the order of ties shows.
        auto add = [&](const QString& id, const QString& command, int64_t mb, double age) {
            ProcRow r;
            r.id = id;
            r.command = command;
            r.mb = mb;
            r.age = age;
            rows.append(r);
        };
        add("a", "zsh", 10, 5);
        add("b", "Beta", 30, 5);
        add("c", "alpha", 10, 9);
        add("d", "item10", 30, 1);
        add("e", "item9", 5, 9);
        using C = ProcRows::Column;
        // Memory is 30 for b and d, 10 for a and c, 5 for e. Within a tie the rows stay in the
        // order they came in.
        QCOMPARE(ids(ProcRows::sorted(rows, {})), (QStringList{"b", "d", "a", "c", "e"}));   // memory, largest first
        // Ascending is not the descending list read backwards: the ties a, c and b, d keep their
        // incoming order in both directions.
        QCOMPARE(ids(ProcRows::sorted(rows, { C::memory, true })), (QStringList{"e", "a", "c", "b", "d"}));
        // Ages 9, 5 and 1 give the pairs c, e and a, b, and then d.
        QCOMPARE(ids(ProcRows::sorted(rows, { C::runningFor, false })), (QStringList{"c", "e", "a", "b", "d"}));
        // Case is set aside, so "alpha" comes before "Beta", and item9 comes before item10 because
        // digits compare by value.
        QCOMPARE(ids(ProcRows::sorted(rows, { C::name, true })), (QStringList{"c", "b", "e", "d", "a"}));
        QCOMPARE(ids(ProcRows::sorted(rows, { C::name, false })), (QStringList{"a", "d", "e", "b", "c"}));
        // A column that cannot be sorted leaves the rows as they came.
        QCOMPARE(ids(ProcRows::sorted(rows, { C::safeToEnd, true })), (QStringList{"a", "b", "c", "d", "e"}));

        const ProcRows::Order first;
        QCOMPARE(first, (ProcRows::Order{ C::memory, false }));
        // A click on the current column turns its direction round, a click on another starts
        // ascending, and one on the verdict column changes nothing.
        QCOMPARE(ProcRows::clicked(first, C::memory), (ProcRows::Order{ C::memory, true }));
        QCOMPARE(ProcRows::clicked(first, C::name), (ProcRows::Order{ C::name, true }));
        QCOMPARE(ProcRows::clicked(first, C::safeToEnd), first);
        QVERIFY(!ProcRows::sortable(C::safeToEnd));
    }

    // ---- the remedy bar

    void remedyButtons_data()
    {
        QTest::addColumn<std::optional<ProcRow>>("row");
        QTest::addColumn<QList<RemedyButton>>("buttons");
        const QString endHelp = "Ends it and what it started, after a safety check";
        // The shortcut's prefix depends on the platform, so the expected help is put together the
        // same way on each.
        const QString quitHelp = "Asks the app to quit, like " + PlatformWords::shortcutPrefix() + "Q";
        const RemedyButton keep{ Kind::keep, "Keep", true, "Leave this one running. Undo in Settings \u203A Kept running." };
        // Builds a row with just the fields the bar reads. The word comes last and may be left
        // out, for rows that have no verdict text.
        auto row = [](QString id, QString command, std::optional<int32_t> pid, std::optional<QString> app, Tone tone,
                      std::optional<QString> word = {}) {
            ProcRow r;
            r.id = id;
            r.command = command;
            r.pid = pid;
            r.app = app;
            r.tone = tone;
            r.word = word;
            return std::optional<ProcRow>(r);
        };
        // With nothing selected the bar still holds one disabled End whose help says what to do,
        // so it does not come up empty.
        QTest::newRow("nothing selected") << std::optional<ProcRow>()
                                          << QList<RemedyButton>{ { Kind::end, "End" + E, false, "Pick a program first" } };
        QTest::newRow("running application") << row("app:Safari", "Safari", {}, "Safari", Tone::safe)
                                             << QList<RemedyButton>{ { Kind::quit, "Quit Safari" + E, true, quitHelp } };
        // Without an app the button loses the name in its title, stays disabled, and its help
        // points to the two scopes where the processes can be ended.
        QTest::newRow("protected group") << row("app:Finder", "Finder", {}, {}, Tone::never, "protected")
                                         << QList<RemedyButton>{ { Kind::quit, "Quit" + E, false,
                                                                   "Not an app. End it from Left running or Everything." } };
        QTest::newRow("safe process") << row("pid:10", "/usr/bin/python3 script.py", 10, {}, Tone::safe)
                                      << QList<RemedyButton>{ { Kind::end, "End python3" + E, true, endHelp } };
        QTest::newRow("busy process") << row("pid:10", "/usr/bin/python3 script.py", 10, {}, Tone::caution, "busy")
                                      << QList<RemedyButton>{ { Kind::end, "End python3" + E, true, endHelp } };
        QTest::newRow("another user's") << row("pid:10", "/usr/bin/python3 script.py", 10, {}, Tone::never, "not yours")
                                        << QList<RemedyButton>{ { Kind::end, "End python3" + E, false, "not yours" } };
        QTest::newRow("system") << row("pid:10", "/usr/libexec/mds", 10, {}, Tone::never, PlatformWords::system())
                                << QList<RemedyButton>{ { Kind::end, "End mds" + E, false, PlatformWords::system() } };
        // A never verdict without a word has nothing to explain itself with, so a general sentence
        // takes its place.
        QTest::newRow("database") << row("pid:13", "/usr/lib/postgresql/bin/postgres", 13, {}, Tone::never)
                                  << QList<RemedyButton>{ { Kind::end, "End postgres" + E, false, "Mirev leaves this one alone" } };
        // The command has no name to show, so the title says "process"; the pid that endLabel()
        // adds is not part of it.
        QTest::newRow("blank command line") << row("pid:20", "   ", 20, {}, Tone::safe)
                                            << QList<RemedyButton>{ { Kind::end, "End process" + E, true, endHelp } };
        // Keep is offered because the snapshot lists this very process as an orphan. Being safe to
        // end is not enough, as pid 10 above shows.
        QTest::newRow("orphan") << row("pid:30", "/usr/bin/node server.js", 30, {}, Tone::safe)
                                << QList<RemedyButton>{ { Kind::end, "End node" + E, true, endHelp }, keep };
        QTest::newRow("hog, no orphan") << row("pid:31", "/usr/bin/node build.js", 31, {}, Tone::caution, "busy")
                                        << QList<RemedyButton>{ { Kind::end, "End node" + E, true, endHelp } };
        // The row looks like an orphan's by pid and command, yet no Keep may appear: keeping would
        // apply to a process that is already gone.
        QTest::newRow("pid reused by another process")
            << row("pid:32", "/usr/bin/node other.js", 32, {}, Tone::safe)
            << QList<RemedyButton>{ { Kind::end, "End node" + E, true, endHelp } };
    }
    void remedyButtons()
    {
        QFETCH(std::optional<ProcRow>, row);
        QFETCH(QList<RemedyButton>, buttons);
        const Proc orphan = proc(30, 1, "/usr/bin/node server.js");
        const Proc hog = proc(31, 1, "/usr/bin/node build.js", {}, 80);
        // Two processes with the same pid and command. The older one goes into the orphans and the
        // one started five seconds later into the processes, so only the start time tells them
        // apart.
        Proc before = proc(32, 1, "/usr/bin/node other.js");
        Proc now = before;
        now.started = before.started.addSecs(5);   // the orphan that had pid 32 is gone
        const Snapshot s = snapshot({ orphan, hog, now, proc(20, 1, "   ") }, { orphan, before }, { hog });
        QCOMPARE(RemedyBar::buttons(row, s), buttons);
    }

    void endLabels()
    {
        ProcRow r;
        r.command = "   ";
        r.pid = 77;
        // A blank command would make an empty label, so the pid identifies the process instead.
        QCOMPARE(RemedyBar::endLabel(r), "process 77");
        r.command = "/usr/bin/python3 script.py";
        QCOMPARE(RemedyBar::endLabel(r), "python3");
    }

    // ---- the page

    void beforeTheFirstSample()
    {
        Rig rig;
        QCOMPARE(rig.view->content(), ProcessesView::Content::reading);
        // A dash stands in for the count until there is one; 0 would claim that nothing is
        // running.
        QCOMPARE(rig.view->hero()->content().value, "\u2014");
        QCOMPARE(rig.view->hero()->content().line, std::nullopt);
        QCOMPARE(rig.view->hero()->content().label, "programs running");
        // There are no rows to search yet, so the shortcut's action is off.
        QVERIFY(!rig.view->findAction()->isEnabled());
        // A line left by an earlier remedy is shown even before the first sample, while the hint
        // has to wait for one.
        QCOMPARE(ProcessesView::heroContent(Snapshot(), QStringLiteral("x")).line, "x");
    }

    // At the narrowest page the main window allows, the hero's label is whole and its trailing row
    // (scope, remedy, info) lies inside the hero, under the words.
    void heroAtTheNarrowestPage()
    {
        Rig rig;
        // The page's share of the smallest window: its width without the sidebar's column and one
        // pixel more.
        const int narrowest = MainWindow::minimumWindowSize.width() - Sidebar::columnWidth - 1;
        rig.view->resize(narrowest, MainWindow::minimumWindowSize.height());
        rig.view->show();
        // A long file name makes the End button wide, so the trailing row is under real pressure
        // at this width.
        const Proc a = sized(proc(10, 1, "/usr/bin/node /srv/app/node_modules/.bin/typingsInstaller.js"), 50);
        QVERIFY(rig.feed(snapshot({ a }, {}, {}, { group("node", { a }) })));
        rig.view->setScope(Scope::all);
        rig.view->setSelection("pid:10");
        Hero* hero = rig.view->hero();
        // Stacking follows from a layout pass in the event loop, so it is waited for and not read
        // at once.
        QTRY_VERIFY(hero->isStacked());
        QWidget* label = nullptr;
        // The label is found by its accessible name, which leaves the test independent of how the
        // hero arranges its children.
        for (QWidget* w : hero->findChildren<QWidget*>())
            if (w->accessibleName() == QStringLiteral("programs running"))
                label = w;
        QVERIFY(label);
        // At least as wide as its size hint means that the text is not cut.
        QTRY_VERIFY(label->width() >= label->sizeHint().width());
        const QRect trailing = hero->trailing()->geometry();
        QVERIFY(trailing.left() >= 0);
        QVERIFY(trailing.right() < hero->width());
        QVERIFY(trailing.width() >= hero->trailing()->sizeHint().width());
        // The label's lower edge is first mapped into the hero's coordinates, because it may be
        // nested deeper than the trailing row.
        QVERIFY(trailing.top() >= label->mapTo(hero, QPoint(0, label->height())).y());
        // Wide, they stand side by side again.
        rig.view->resize(1200, 600);
        // Checks the way back too: a page that was once narrow must not stay stacked.
        QTRY_VERIFY(!hero->isStacked());
    }

    // The hero's trailing row keeps its width whatever is selected, so the table under it stays
    // where the pointer is: a long name with Keep, a short one, nothing, at a four-digit count.
    void theTableStaysPutWhenTheSelectionChanges_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrowest page") << MainWindow::minimumWindowSize.width() - Sidebar::columnWidth - 1;
        QTest::newRow("default page") << MainWindow::defaultWindowSize.width() - Sidebar::columnWidth - 1;
        QTest::newRow("1366 wide") << 1366 - Sidebar::columnWidth - 1;
    }
    void theTableStaysPutWhenTheSelectionChanges()
    {
        QFETCH(int, width);
        Rig rig;
        rig.view->resize(width, 600);
        rig.view->show();
        // An orphan, so that Keep joins End, and with a long name: the widest content the bar has
        // to take in this test.
        const Proc orphan = sized(proc(30, 1, "/usr/lib/node_modules/.bin/mcp-server-filesystem-and-more /home"), 90);
        const Proc app = sized(proc(31, 1, "/opt/visual-studio-code-insiders/code-insiders"), 80);
        QList<Proc> procs { orphan, app, sized(proc(32, 1, "/bin/sleep 5"), 70) };
        // With the three above this makes 1,003 processes, so the count needs four digits and
        // takes its full width beside the row.
        for (int i = 0; i < 1000; ++i)
            procs.append(sized(proc(100 + i, 1, "/bin/cat"), 1));
        QVERIFY(rig.feed(snapshot(procs, { orphan }, {}, { group("Visual Studio Code Insiders", { app }) })));
        rig.view->setScope(Scope::all);
        ProcessTableView* table = rig.view->table();
        Hero* hero = rig.view->hero();
        // One layout pass can ask for another through a posted event, so a few rounds are run
        // before the position is read. Measuring at once could miss a shift that comes later.
        auto tableTop = [&] {
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            return table->mapTo(rig.view.get(), QPoint(0, 0)).y();
        };
        // Measured with nothing selected; each selection below has to leave the table at exactly
        // this height.
        const int top = tableTop();
        // Long, short, none and long again, so the bar both shrinks and grows back between
        // measurements.
        for (const std::optional<QString>& selection :
             { std::optional<QString>("pid:30"), std::optional<QString>("pid:32"), std::optional<QString>(),
               std::optional<QString>("pid:30") }) {
            rig.view->setSelection(selection);
            QCOMPARE(tableTop(), top);
            // Every button stands whole inside the hero.
            for (QPushButton* b : rig.view->remedyBar()->findChildren<QPushButton*>()) {
                // The button's rectangle is moved into the hero's coordinates before the two are
                // compared; its own position counts from its parent.
                const QRect inHero(b->mapTo(hero, QPoint(0, 0)), b->size());
                QVERIFY2(hero->rect().contains(inHero), qPrintable(b->text()));
                QVERIFY(b->width() >= b->sizeHint().width());
            }
        }
        rig.view->setSelection("pid:30");
        QCOMPARE(rig.view->remedyBar()->shown().size(), 2);
        // A name too long for the bar is cut in its middle; the whole title stays its accessible name.
        QPushButton* end = rig.view->remedyBar()->button(Kind::end);
        QVERIFY(end->text().startsWith("End mcp-"));
        QVERIFY(end->text().endsWith(E));
        QCOMPARE(end->accessibleName(), "End mcp-server-filesystem-and-more" + E);
    }

    void contentAndEmptyStates()
    {
        Rig rig;
        rig.view->show();
        const Proc a = sized(proc(10, 1, "/usr/bin/python3 serve.py"), 50);
        // The page opens on the apps scope, whose rows come from groups. Without the group the
        // table would be empty even with a process in the snapshot.
        QVERIFY(rig.feed(snapshot({ a }, {}, {}, { group("python3", { a }) })));
        QCOMPARE(rig.view->hero()->content().value, "1");
        QCOMPARE(rig.view->hero()->content().line, ProcessesView::hint());
        QCOMPARE(rig.view->content(), ProcessesView::Content::table);

        rig.view->setScope(Scope::leftovers);
        // The only process is neither an orphan nor a hog, so this scope has no rows at all. That
        // is a different state from a search without matches, with its own text and no search
        // field.
        QCOMPARE(rig.view->content(), ProcessesView::Content::empty);
        QCOMPARE(ProcessesView::emptyState(Scope::leftovers),
                 std::make_pair(QStringLiteral("Nothing left running"),
                                QStringLiteral("Every program still has its window. All good.")));
        QCOMPARE(ProcessesView::emptyState(Scope::all).first, "No programs");
        QVERIFY(!rig.view->searchField()->isVisible());
        QVERIFY(!rig.view->findAction()->isEnabled());

        // A query that finds nothing keeps the field, and the scope keeps the query.
        rig.view->setScope(Scope::all);
        rig.view->setQuery("nothing-like-it");
        // There are rows here, but none match. The field has to stay visible, or the user could
        // not change the query that emptied the table.
        QCOMPARE(rig.view->content(), ProcessesView::Content::noResults);
        QVERIFY(rig.view->searchField()->isVisible());
        QCOMPARE(ProcessesView::noResultsTitle("x"), "No Results for \u201Cx\u201D");
        rig.view->setScope(Scope::apps);
        QCOMPARE(rig.view->query(), "nothing-like-it");
        QCOMPARE(rig.view->content(), ProcessesView::Content::noResults);
        rig.view->setQuery("PYTH");
        QCOMPARE(rig.view->content(), ProcessesView::Content::table);
        // The group's name matches aside from case, and the id shows that the query still applies
        // to the apps scope chosen above.
        QCOMPARE(ids(rig.view->shownRows()), QStringList{"app:python3"});
    }

    void ctrlFBringsUpTheSearchField()
    {
        Rig rig;
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        // Key focus goes to the active window, so the page has to be exposed and activated before
        // the shortcut is pressed.
        rig.view->activateWindow();
        QVERIFY(rig.feed(snapshot({ proc(10, 1, "/bin/sleep 60"), proc(11, 1, "/bin/cat") })));
        // The snapshot has no groups, so the rows appear only in this scope.
        rig.view->setScope(Scope::all);
        rig.view->table()->setFocus();
        QVERIFY(!rig.view->searching());
        // The key goes to the table, not to the search field, because the shortcut has to work
        // from wherever the focus is on the page.
        QTest::keyClick(rig.view->table(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(rig.view->searching());
        QTest::keyClicks(rig.view->searchField(), "SLEEP");
        QCOMPARE(rig.view->query(), "SLEEP");
        // Typing filters at once, with no Return needed, and the capitals match "/bin/sleep 60".
        QCOMPARE(ids(rig.view->shownRows()), QStringList{"pid:10"});
    }

    // From the search field Tab walks every control once, the table as one stop, and comes back:
    // the scope picker and the remedy buttons are reachable from the keyboard.
    void tabReachesEveryControlOnce()
    {
        Rig rig;
        rig.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
        rig.view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.view.get()));
        const Proc orphan = proc(30, 1, "/usr/bin/node server.js");
        QVERIFY(rig.feed(snapshot({ orphan, proc(11, 1, "/bin/cat") }, { orphan })));
        rig.view->setScope(Scope::all);
        // With the orphan selected, the bar offers both End and Keep, giving the walk its full set
        // of buttons.
        rig.view->setSelection("pid:30");
        QCOMPARE(rig.view->remedyBar()->shown().size(), 2);
        rig.view->table()->setFocus();
        QTest::keyClick(rig.view->table(), Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(rig.view->searchField()->hasFocus());
        QList<QWidget*> stops;
        // Collects each newly focused widget until one comes round a second time. The search field
        // is not recorded at the start, so it is added when the walk returns to it. Twelve presses
        // are an upper limit, so a walk that never repeats still ends.
        for (int i = 0; i < 12; ++i) {
            // Sent to whatever has the focus now, as a real key press would be; a fixed target
            // would not follow the walk.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (stops.contains(now))
                break;
            stops.append(now);
        }
        // Used in the failure messages alone, to show which stops the walk did make.
        QStringList names;
        for (QWidget* w : stops)
            names << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(':') + w->accessibleName();
        QVERIFY2(stops.contains(rig.view->table()), qPrintable(names.join(", ")));
        QVERIFY2(stops.contains(rig.view->remedyBar()->button(Kind::end)), qPrintable(names.join(", ")));
        QVERIFY(stops.contains(rig.view->remedyBar()->button(Kind::keep)));
        // The picker is not one stop: each of the three scopes has to be reachable by itself, so
        // the widgets inside it are counted.
        int options = 0;
        for (QWidget* w : stops)
            options += rig.view->findChild<ModePicker*>()->isAncestorOf(w) ? 1 : 0;
        QCOMPARE(options, 3);
        // Within the hero: the picker, End, Keep, the info button, in that order.
        const qsizetype end = stops.indexOf(rig.view->remedyBar()->button(Kind::end));
        QCOMPARE(stops.indexOf(rig.view->remedyBar()->button(Kind::keep)), end + 1);
        QVERIFY(rig.view->findChild<ModePicker*>()->isAncestorOf(stops.at(end - 1)));
    }

    // A fixed column holds its title and its widest cell at any font size; at the design's size it
    // keeps its design width or more.
    void columnWidthsFollowTheFont_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<int>("design");
        // Three rows for each font size, each with the column's design width as the lower limit.
        for (qreal points : FontSizes::points) {
            const QByteArray size = QByteArray::number(points) + " pt";
            QTest::newRow("Memory, " + size) << int(ProcRows::Column::memory) << points << ProcessTableView::memoryWidth;
            QTest::newRow("Running for, " + size) << int(ProcRows::Column::runningFor) << points << ProcessTableView::ageWidth;
            QTest::newRow("Safe to end?, " + size) << int(ProcRows::Column::safeToEnd) << points << ProcessTableView::verdictWidth;
        }
    }
    void columnWidthsFollowTheFont()
    {
        QFETCH(int, column);
        QFETCH(qreal, points);
        QFETCH(int, design);
        const QFont font = FontSizes::font(points);
        QFont verdict = font;
        // The verdict's words are set smaller than the table, at 13/15 of its size: a 15 point
        // table has 13 point words.
        verdict.setPointSizeF(points * 13 / 15);
        // An allowance for the space around the title, the same for each size, so that the check
        // below can add it back.
        const int chrome = 20;
        const ProcessTableView::Measures measures{font, font, verdict, chrome};
        const auto c = ProcRows::Column(column);
        const int width = ProcessTableView::columnWidth(c, measures);
        // The design width is a floor: a small font does not make the column narrower than that.
        QVERIFY(width >= design);
        QFont bold = font;
        bold.setBold(true);
        // The title is measured in bold, usually the wider face, so a header that emphasises it
        // still has room.
        QVERIFY2(width >= QFontMetrics(bold).horizontalAdvance(ProcRows::title(c)) + chrome, qPrintable(QString::number(width)));
        // The verdict column has to fit the mark and its word together, so the width comes from
        // VerdictMark and not from the text alone.
        if (c == ProcRows::Column::safeToEnd)
            for (const QString& word : {QStringLiteral("terminal session"), QStringLiteral("shared SSH connection"), QStringLiteral("not yours")})
                QVERIFY2(width >= VerdictMark::widthFor(word, verdict), qPrintable(word));
        // Three digits of days stand for the widest age the column is expected to hold.
        if (c == ProcRows::Column::runningFor)
            QVERIFY(width >= QFontMetrics(font).horizontalAdvance(QStringLiteral("999 days")));
        // A row has to be taller than its text, or the letters would touch the lines above and
        // below.
        QVERIFY(ProcessTableView::rowHeightFor(font) > QFontMetrics(font).height());
    }

    // The real table with a large font: each fixed header section is at least what the header
    // measures for its title, and the verdict column holds "terminal session".
    void headersUncutWithALargeFont()
    {
        ProcessTableView table;
        QFont font = table.font();
        // The font is set on an existing table, so this also checks that the sections are measured
        // again after a font change, and not just when the table is built.
        font.setPointSizeF(14);
        table.setFont(font);
        table.resize(900, 400);
        QHeaderView* header = table.horizontalHeader();
        // The name column is left out, as the rule concerns the fixed ones. The message gives both
        // widths, to show by how much a section is short.
        for (ProcRows::Column c : {ProcRows::Column::memory, ProcRows::Column::runningFor, ProcRows::Column::safeToEnd})
            QVERIFY2(header->sectionSize(int(c)) >= header->sectionSizeHint(int(c)),
                     qPrintable(ProcRows::title(c) + QStringLiteral(": ") + QString::number(header->sectionSize(int(c)))
                                + QStringLiteral(" < ") + QString::number(header->sectionSizeHint(int(c)))));
        QVERIFY(header->sectionSize(int(ProcRows::Column::safeToEnd))
                >= VerdictMark::widthFor(QStringLiteral("terminal session"), RVFont::rvVerdictWord()));
        // The row height has to follow the new font as well as the columns.
        QVERIFY(table.verticalHeader()->defaultSectionSize() > QFontMetrics(font).height());
    }

    void firstDrawingSortedByMemoryAndHeaderClicks()
    {
        Rig rig;
        QVERIFY(rig.feed(snapshot({ sized(proc(1, 1, "/bin/a"), 5), sized(proc(2, 1, "/bin/b"), 50), sized(proc(3, 1, "/bin/c"), 20) })));
        rig.view->setScope(Scope::all);
        // 50, 20 and 5 MB: the page's first drawing is already sorted, with no click needed.
        QCOMPARE(ids(rig.view->shownRows()), (QStringList{"pid:2", "pid:3", "pid:1"}));
        QHeaderView* header = rig.view->table()->horizontalHeader();
        QCOMPARE(header->sortIndicatorSection(), int(ProcRows::Column::memory));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Sending the header's signal drives the page's handler without depending on where a
        // section lies on the screen. On the verdict column neither the rows nor the indicator may
        // change.
        emit header->sectionClicked(int(ProcRows::Column::safeToEnd));
        QCOMPARE(ids(rig.view->shownRows()), (QStringList{"pid:2", "pid:3", "pid:1"}));
        QCOMPARE(header->sortIndicatorSection(), int(ProcRows::Column::memory));
        emit header->sectionClicked(int(ProcRows::Column::name));
        // A first click on another column sorts it ascending: /bin/a, /bin/b, /bin/c.
        QCOMPARE(ids(rig.view->shownRows()), (QStringList{"pid:1", "pid:2", "pid:3"}));
        QCOMPARE(header->sortIndicatorSection(), int(ProcRows::Column::name));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void selectionSurvivesSnapshotsAndComesBack()
    {
        Rig rig;
        rig.view->show();
        QList<Proc> many;
        // Memory falls by one from 1,000 MB, so the default order is also the order of the pids:
        // row 150 is pid 250.
        for (int i = 0; i < 200; ++i)
            many.append(sized(proc(100 + i, 1, "/bin/sleep " + QString::number(i)), 1000 - i));
        QVERIFY(rig.feed(snapshot(many)));
        rig.view->setScope(Scope::all);
        ProcessTableView* table = rig.view->table();
        table->selectRow(150);
        QCOMPARE(rig.view->selection(), "pid:250");
        QCOMPARE(rig.view->remedyBar()->shown().first().title, "End sleep" + E);
        // The selected row takes the ink meant for the highlight colour and the others keep the
        // normal one; without the switch its text could be hard to read.
        QCOMPARE(rig.view->ink(rig.view->shownRows()[150]), RVColor::rvOnSignal().resolve(rig.view->palette()));
        QCOMPARE(rig.view->ink(rig.view->shownRows()[0]), RVColor::primary(rig.view->palette()));
        table->verticalScrollBar()->setValue(1200);
        // Read back, because the scroll bar limits the value to its range; the later comparison
        // needs what was really set.
        const int scrolled = table->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        // A new snapshot: the same row stays selected, the scroll position holds.
        QList<Proc> next = many;
        // The first row drops from 1,000 MB to 1 MB, below the lowest other at 801, and so moves
        // to the end. Pid 250 therefore goes from row 150 to 149, and a selection kept by row
        // number would now be on the wrong process.
        next[0].footprintBytes = 1 * mib;
        QVERIFY(rig.feed(snapshot(next)));
        QCOMPARE(rig.view->selection(), "pid:250");
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(rig.view->shownRows()[table->selectionModel()->selectedRows().first().row()].id, "pid:250");
        QCOMPARE(table->verticalScrollBar()->value(), scrolled);

        // The process exits: nothing is selected, the bar falls back; it returns: selected again.
        QList<Proc> without = next;
        // Index 150 of the process list is still pid 250: only the table is sorted, not the
        // snapshot.
        without.removeAt(150);
        QVERIFY(rig.feed(snapshot(without)));
        // The chosen id outlives its row. selection() still names it while selectedRow() finds
        // nothing, and that is what lets the choice come back with the next snapshot.
        QCOMPARE(rig.view->selection(), "pid:250");
        QCOMPARE(rig.view->selectedRow(), std::nullopt);
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(rig.view->remedyBar()->shown(),
                 (QList<RemedyButton>{ { Kind::end, "End" + E, false, "Pick a program first" } }));
        QVERIFY(rig.feed(snapshot(next)));
        QCOMPARE(rig.view->selectedRow()->id, "pid:250");
        QCOMPARE(table->selectionModel()->selectedRows().size(), 1);

        // A search that hides it and a scope change keep it too.
        rig.view->setQuery("sleep 3");
        // Pid 250 runs "sleep 150", which the query hides; the choice is remembered all the same.
        QCOMPARE(rig.view->selection(), "pid:250");
        rig.view->setQuery({});
        QCOMPARE(rig.view->selectedRow()->id, "pid:250");
    }

    // From one sample to the next the table takes its rows by difference: the same rows change only
    // the cells that changed, the same rows in a new order move with their selection, and only
    // other rows replace them all.
    void tableTakesRowsByDifference()
    {
        // The same pid gives the same id and command each time, so two rows with one pid can
        // differ in their memory alone.
        auto row = [](int pid, int64_t mb) {
            ProcRow r;
            r.id = "pid:" + QString::number(pid);
            r.pid = pid;
            r.command = "/bin/p" + QString::number(pid);
            r.mb = mb;
            return r;
        };
        ProcessTableView table;
        ProcessTableModel* model = table.rowsModel();
        const QList<ProcRow> first{ row(1, 30), row(2, 20), row(3, 10) };
        // Filled before the spies are made, so the first fill does not count in the numbers below.
        table.show(first, QStringLiteral("pid:2"));
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy moved(model, &QAbstractItemModel::layoutChanged);

        // Only the middle row changed.
        QList<ProcRow> next = first;
        next[1].mb = 25;
        table.show(next, QStringLiteral("pid:2"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changed.size(), 1);
        // The signal's first two arguments are the corners of the changed range. Both lie in row
        // 1, so the rows above and below are not drawn again.
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.first().at(1).value<QModelIndex>().row(), 1);
        // Nothing changed: nothing to draw.
        table.show(next, QStringLiteral("pid:2"));
        QCOMPARE(changed.size(), 1);

        // The same rows reordered: the selection moves with its row.
        const QList<ProcRow> reordered{ next[1], next[0], next[2] };
        // Row 2 now comes first. The change is announced as a new layout and not a reset, so views
        // keep their selection and follow the row to its new place.
        table.show(reordered, QStringLiteral("pid:2"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(model->rows(), reordered);
        QCOMPARE(table.selectionModel()->selectedRows().size(), 1);
        // Pid 2 moved from row 1 to row 0 and the selection went along.
        QCOMPARE(table.selectionModel()->selectedRows().first().row(), 0);

        // A row more: replaced whole, the selection taken back by id.
        QList<ProcRow> grown = reordered;
        grown.append(row(4, 5));
        table.show(grown, QStringLiteral("pid:2"));
        // A reset clears what the view had selected, so the table has to select again from the id
        // it was given.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model->rows(), grown);
        QCOMPARE(table.selectionModel()->selectedRows().first().row(), 0);
        // As many rows, one of them another: replaced whole too.
        QList<ProcRow> swapped = grown;
        // The count is unchanged and the ids are not. Comparing the sizes alone would take this
        // for an update in place.
        swapped[3] = row(5, 5);
        table.show(swapped, QStringLiteral("pid:5"));
        QCOMPARE(resets.size(), 2);
        QCOMPARE(table.selectionModel()->selectedRows().first().row(), 3);
    }

    // A snapshot's rows are judged off the window's thread, the first one's too; a choice made
    // meanwhile is drawn from the rows judged last (none yet: still reading), and the build that
    // comes back draws with it. Once judged, every choice is drawn at once.
    void snapshotRowsAreBuiltAside()
    {
        Rig rig;
        // It starts without a permit, so the build waits in acquire() until the test releases one.
        // That makes the moment during a build last as long as the test needs.
        QSemaphore hold;
        // Written by the building thread and read by this one, so it has to be atomic.
        QAtomicInt offThread = 0;
        Qt::HANDLE window = QThread::currentThreadId();
        // The rig's own page is removed, leaving the page below as the only one that builds rows
        // for the snapshot.
        rig.view.reset();
        ProcessesView::Services services;
        services.now = [] { return Fixtures::now; };
        services.running = [&](const Snapshot&) {
            // Only a call from another thread waits. Waiting on the window's thread would hang the
            // test, because the permit is released from there.
            if (QThread::currentThreadId() != window) {
                offThread.storeRelaxed(1);
                hold.acquire();
            }
            return QSet<QString>();
        };
        rig.view = std::make_unique<ProcessesView>(rig.monitor.get(), &rig.nav, &rig.asker, services);
        const Snapshot s = snapshot({ proc(10, 1, "/bin/sleep 60"), proc(11, 1, "/bin/cat") }, {}, {},
                                    { group("sleep", { proc(10, 1, "/bin/sleep 60") }), group("cat", { proc(11, 1, "/bin/cat") }) });
        rig.script.push(s);
        rig.monitor->refresh();
        // The wait is on the monitor alone. feed() would also wait for the page's build, which
        // cannot finish while it is held.
        QVERIFY(QTest::qWaitFor([&] { return rig.monitor->snapshot() == s; }, 10000));
        QVERIFY(rig.view->building());
        // Proves that the build really runs on another thread, and that it has reached the point
        // where it is held.
        QVERIFY(QTest::qWaitFor([&] { return offThread.loadRelaxed() == 1; }, 10000));
        QCOMPARE(rig.view->content(), ProcessesView::Content::reading);

        // The user searches while the build is held: nothing judged yet to draw it from.
        rig.view->setQuery("cat");
        QCOMPARE(rig.view->content(), ProcessesView::Content::reading);
        QVERIFY(rig.view->shownRows().isEmpty());
        // One permit for the one build that is waiting.
        hold.release();
        QVERIFY(QTest::qWaitFor([&] { return !rig.view->building(); }, 10000));
        QCoreApplication::processEvents();
        // The query was set after the build began, yet the rows that come back are filtered by it:
        // the choice is applied when drawing, not when the build starts.
        QCOMPARE(ids(rig.view->shownRows()), QStringList{ "app:cat" });

        // The next snapshot, built aside with nothing held, is drawn when it comes back.
        rig.view->setQuery({});
        QCOMPARE(ids(rig.view->shownRows()).size(), 2);
        QSignalSpy drawn(rig.view.get(), &ProcessesView::rowsShown);
        // A permit given in advance, so the next build passes through without stopping.
        hold.release();
        const Proc more = proc(12, 1, "/bin/ls");
        Snapshot next = s;
        next.processes.append(more);
        next.groups.append(group("ls", { more }));
        QVERIFY(rig.feed(next));
        // One snapshot leads to one drawing. A second signal would mean that the rows were first
        // drawn from older ones.
        QCOMPARE(drawn.size(), 1);
        QCOMPARE(ids(rig.view->shownRows()).size(), 3);
    }

    void endAskedThenCancelledBringsBackTheHint()
    {
        // The scripted asker answers no.
        Rig rig({ false });
        const auto p = started.add(startSleep());
        QVERIFY(p);
        // The child and the sample are both real, because the gate judges the process as it runs
        // on this machine.
        QVERIFY(rig.feed(snapshot(sample())));
        rig.view->setScope(Scope::all);
        rig.view->setSelection("pid:" + QString::number(p->id));
        QVERIFY(rig.view->remedyBar()->button(Kind::end)->isEnabled());
        rig.view->runRemedy(Kind::end);
        // The question comes some time after the button, once the gate has judged the process, so
        // it is waited for.
        QTRY_COMPARE(rig.asker.asked.size(), 1);
        QCOMPARE(rig.line(), ProcessesView::hint());
        // The refusal has to reach the process itself, not just the page: the child is still
        // running.
        QVERIFY(isAlive(*p));
    }

    void keepAnOrphan()
    {
        Rig rig;
        // "/usr/bin/node " is 14 characters long, so the filler brings the command to exactly 300,
        // well over the 160 that the log takes.
        const QString command = "/usr/bin/node " + QString(300 - 14, QLatin1Char('x'));
        QCOMPARE(command.size(), 300);
        const Proc orphan = proc(30, 1, command);
        QVERIFY(rig.feed(snapshot({ orphan }, { orphan })));
        rig.view->setScope(Scope::leftovers);
        rig.view->setSelection("pid:30");
        QCOMPARE(rig.view->remedyBar()->shown().size(), 2);
        // Keeping asks for a new sample, and this is the one it will find.
        rig.script.push(snapshot({ orphan }, { orphan }));
        rig.view->runRemedy(Kind::keep);
        QCOMPARE(rig.line(), RemedyBar::keptLine());
        QCOMPARE(RemedyBar::keptLine(), "Kept: never in Free or the autopilot");
        // At once, before the next sample: the row is kept and its buttons say so.
        const std::optional<ProcRow> row = rig.view->selectedRow();
        // Read without running the event loop, so the row can only have been changed by the page
        // itself.
        QVERIFY(row && row->kept);
        QCOMPARE(row->tone, Tone::never);
        QCOMPARE(row->word, QString("kept"));
        const QList<RemedyButton> buttons = rig.view->remedyBar()->shown();
        QCOMPARE(buttons.size(), 2);
        QVERIFY(!buttons.at(0).enabled);
        // The second button stays in its place, relabelled and disabled, instead of vanishing from
        // under the pointer.
        QCOMPARE(buttons.at(1), (RemedyButton{ Kind::keep, "Kept", false, RemedyBar::keptHelp() }));
        // The list holds the full command and the log line just its first 160 characters. Storing
        // the cut text would no longer match the process.
        QVERIFY(KeepList::commands().contains(command));
        QCOMPARE(rig.of("keep").size(), 1);
        QCOMPARE(rig.of("keep").first(), (QJsonObject{ { "cmd", command.left(160) } }));
        // The first call came from feed(); a second shows that keeping asked for a sample of its
        // own.
        QTRY_VERIFY(rig.script.calls() >= 2);   // sampled again
        // The result stays through a new snapshot, a scope change and a new selection.
        rig.view->setScope(Scope::all);
        rig.view->setSelection(std::nullopt);
        // The line is tied to the last remedy, not to the selected row, so clearing the selection
        // leaves it there.
        QCOMPARE(rig.line(), RemedyBar::keptLine());
    }

    void quitARunningApplication()
    {
        // Two answers, used in turn: the first Quit is refused and the second agreed to.
        Rig rig({ false, true });
        // Set before the snapshot is fed, because the row is given its app while it is built.
        rig.running = { "Safari" };
        const Proc p = sized(proc(40, 1, "/opt/safari/safari"), 300);
        QVERIFY(rig.feed(snapshot({ p }, {}, {}, { group("Safari", { p }) })));
        rig.view->setSelection("app:Safari");
        QCOMPARE(rig.view->remedyBar()->shown().first().title, "Quit Safari" + E);
        rig.view->runRemedy(Kind::quit);
        QTRY_COMPARE(rig.asker.asked.size(), 1);
        // Nothing happens on a refusal, so there is no event to wait for; the pause gives a
        // wrongly started quit time to show.
        QTest::qWait(50);
        QCOMPARE(rig.line(), ProcessesView::hint());
        QVERIFY(rig.quitAsked.isEmpty());
        rig.view->runRemedy(Kind::quit);
        QTRY_COMPARE(rig.quitAsked, QStringList{"Safari"});
        // The line changes only once the quit has reported back, so it is waited for separately
        // from the request.
        QTRY_VERIFY(rig.line() != ProcessesView::hint());
        QVERIFY(rig.line().contains("Safari"));
    }

    // The line of a Quit outlives the page: shown again when the window builds the page anew after
    // another page, until the next End or Quit.
    void theResultLineOutlivesThePage()
    {
        Rig rig({ true });
        rig.running = { "Safari" };
        const Proc p = sized(proc(40, 1, "/opt/safari/safari"), 300);
        QVERIFY(rig.feed(snapshot({ p }, {}, {}, { group("Safari", { p }) })));
        rig.view->setSelection("app:Safari");
        rig.view->runRemedy(Kind::quit);
        QTRY_VERIFY(rig.line().contains("Safari"));
        const QString line = rig.line();
        // The new page is built before the old one is destroyed, so for a moment both exist over
        // the same monitor and result.
        rig.view = rig.make();
        // Nothing is fed in between: the new page takes the line from the shared holder as soon as
        // it is built.
        QCOMPARE(rig.line(), line);
        QCOMPARE(rig.view->result(), std::optional<QString>(line));
    }

    // While a Quit runs its button is disabled and a second press asks nothing; it comes back with
    // the answer.
    void aRunningQuitCannotBeStartedTwice()
    {
        // Two yes answers, so a second press that did ask would be agreed to and would show up as
        // a second quit.
        Rig rig({ true, true });
        rig.running = { "Safari" };
        const Proc p = sized(proc(40, 1, "/opt/safari/safari"), 300);
        const Snapshot running = snapshot({ p }, {}, {}, { group("Safari", { p }) });
        QVERIFY(rig.feed(running));
        rig.view->setSelection("app:Safari");
        QVERIFY(rig.view->remedyBar()->button(Kind::quit)->isEnabled());
        rig.script.push(running);   // the sample after the quit: it has not gone yet
        rig.view->runRemedy(Kind::quit);
        // Disabled straight away, before the question is even asked; otherwise a quick double
        // press could start two.
        QVERIFY(!rig.view->remedyBar()->button(Kind::quit)->isEnabled());
        rig.view->runRemedy(Kind::quit);
        // Asked once the gate has judged the app beside the window, and only once.
        QTRY_COMPARE(rig.quitAsked, QStringList{"Safari"});
        QCOMPARE(rig.asker.asked.size(), 1);
        QTRY_VERIFY(rig.line().contains("Safari"));
        // Looked up again after the answer, as the bar may have been filled anew since the press.
        QPushButton* again = rig.view->remedyBar()->button(Kind::quit);
        QVERIFY(again && again->isEnabled());
    }

    void disabledButtonsDoNothing()
    {
        // The asker would say yes, so nothing but the page itself stops these remedies.
        Rig rig({ true });
        const Proc mds = proc(312, 1, "/usr/libexec/mds");
        QVERIFY(rig.feed(snapshot({ mds })));
        rig.view->setScope(Scope::all);
        rig.view->runRemedy(Kind::end);   // nothing selected
        rig.view->setSelection("pid:312");
        QVERIFY(!rig.view->remedyBar()->button(Kind::end)->isEnabled());
        rig.view->runRemedy(Kind::end);
        // The process is no orphan, so the bar has no Keep at all; asking for a button that is not
        // shown has to do nothing as well.
        rig.view->runRemedy(Kind::keep);
        QVERIFY(rig.asker.asked.isEmpty());
        QCOMPARE(rig.line(), ProcessesView::hint());
    }

    // The real dialog, answered with the key that confirms, ends a child of this test.
    void endThroughTheRealDialog()
    {
        const auto p = started.add(startSleep());
        QVERIFY(p);
        // Put together by hand, because the rig always uses the scripted asker and this test is
        // about the real one.
        ScriptedSampler script;
        Monitor::Services s;
        s.sample = script.service();
        s.log = [](const QString&, const QJsonObject&) {};
        Monitor monitor(s);
        Confirm confirm([](const QString&, const QJsonObject&) {});
        Nav nav;
        // Given no services, so it runs on the page's own defaults. It is declared after the
        // objects it points to and is therefore destroyed before them.
        ProcessesView view(&monitor, &nav, &confirm);
        view.show();
        const Snapshot snap = snapshot(sample());
        script.push(snap);
        monitor.refresh();
        // The same wait as in feed(): the snapshot has arrived and its rows are drawn, so the
        // selection below finds its row.
        QTRY_VERIFY(monitor.snapshot() == snap && !view.building());
        view.setScope(Scope::all);
        view.setSelection("pid:" + QString::number(p->id));
        // The question comes once the gate has judged the tree aside; answered when it is up.
        bool answered = false;
        // The dialog is modal, so the key has to come from inside the event loop. The timer looks
        // for it every 10 ms, and the flag keeps a second key press from being sent.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget(); dialog && !answered) {
                answered = true;
                QTest::keyClick(dialog, Qt::Key_Backspace, Qt::ControlModifier);
            }
        });
        // Started before the remedy, so it is already ticking when the dialog comes up.
        poll.start(10);
        view.runRemedy(Kind::end);
        QTRY_VERIFY(answered);
        // Ending a process can take several steps, so this gets more time than the usual wait.
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(*p), 20000);
        // The count in the line comes from what was really ended, which the check before has
        // confirmed for the child.
        QTRY_VERIFY(view.hero()->content().line->startsWith("1 ended"));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestProcesses)
#include "tst_app_processes.moc"
