// Tests of the diagnoser: each finding, its remedy and the ranking.
#include "Core/Base/Fmt.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/Programs.h"
#include "Fixtures.h"
#include "TestSupport.h"

#include <cmath>
#include <limits>

using Fixtures::now;

namespace {

// Footprints are built in binary units, while some expected sentences count a thousand MiB to the
// GB: a holder of 3 GiB is 3072 MiB and reads 3.1 GB. The virtual machine and browser sentences
// divide by 1024, so 13 GiB reads 13.0 GB there. Work out the expected text with the divisor of
// the rule under test.
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;

// The start time comes from the fixture: the titles expected below read "2 h" wherever startedAgo
// is not applied. An age that matters to a rule should therefore be set with startedAgo.
Proc mk(int32_t id, int32_t ppid, const QString& command, uint64_t mib, double cpu = 0, const QString& name = {})
{
    Proc p = Fixtures::proc(id, ppid, command, name, cpu);
    p.footprintBytes = mib * MiB;
    return p;
}

// Sets an exact byte count, for sizes computed from RAM or from another footprint. The process is
// taken by value, so the one passed in keeps its own size.
Proc sized(Proc p, uint64_t bytes)
{
    p.footprintBytes = bytes;
    return p;
}

// Counts back from the fixed now that run() also hands to the diagnoser, so a limit can be tested
// to the second: 3600 and 3601 fall on different sides of the one-hour rule however slowly the
// test runs.
Proc startedAgo(Proc p, qint64 seconds)
{
    p.started = now.addSecs(-seconds);
    return p;
}

// Readings that raise no finding of their own, so what a test sees comes from its processes. The
// free disk space must be filled in, because zero would add the disk finding to every result.
SystemStats calm()
{
    SystemStats s;
    s.memoryFreePercent = 50;
    s.diskFreeBytes = 100 * GiB;
    s.cpuCount = 8;
    return s;
}

// Free memory at 10% is well under the 20% below which the holder rule starts to look, as
// holderPressure() shows. Nothing is swapped out, so pressure comes without the thrash finding.
SystemStats pressed()
{
    SystemStats s = calm();
    s.memoryFreePercent = 10;
    return s;
}

// Groups are worked out from the processes by the real classifier, but sessions, orphans and hogs
// stay empty. A test of those rules must fill the lists itself, often with a process that is also
// in procs.
Snapshot sample(const QList<Proc>& procs, const SystemStats& stats = calm())
{
    Snapshot s;
    s.stats = stats;
    s.processes = procs;
    s.groups = Classifier::groups(procs);
    s.takenAt = now;
    s.sampled = true;
    return s;
}

// Calls the diagnoser with the fixed now, so ages and growth windows are exact. The defaults mean
// a 16 GiB machine, nothing kept, no history and the standard limits.
QList<Finding> run(const Snapshot& s, uint64_t ram = 16 * GiB, const QSet<QString>& keep = {}, const Trend& trend = {},
                   const Thresholds& t = {})
{
    return Diagnoser::diagnose(s, t, ram, keep, trend, now);
}

// Keeps the order of the findings, so comparing the result with a list of ids also checks the
// ranking.
QStringList ids(const QList<Finding>& findings)
{
    QStringList list;
    for (const Finding& f : findings)
        list.append(f.id);
    return list;
}

// The three optional texts are easily swapped, being of one type. Caution goes with a remedy that
// can still be carried out, never gives the reason why it is withheld, and startedBy names the
// origin.
Finding make(const QString& id, Finding::Severity severity, const QString& title, const QString& evidence, Remedy remedy,
             uint64_t gain, std::optional<QString> caution = {}, std::optional<QString> never = {},
             std::optional<QString> startedBy = {})
{
    return Finding{id, severity, title, evidence, std::move(remedy), gain, caution, never, startedBy};
}

// A trend holding one footprint sample, taken secondsAgo before now.
Trend heldAgo(qint64 secondsAgo, const QList<AppGroup>& groups)
{
    // Goes through Trend::record, so the history takes the form it has in use. With no groups the
    // app counts as absent at that time, and a later footprint is then all growth ("grew to",
    // without a "from").
    Snapshot earlier;
    earlier.groups = groups;
    earlier.takenAt = now.addSecs(-secondsAgo);
    Trend trend;
    trend.record(earlier, Thresholds{});
    return trend;
}

const QString chrome = QStringLiteral("/Applications/Google Chrome.app/Contents/MacOS/Google Chrome");
// The helper's bundle lies inside the browser's own, and both must end up in one group under the
// outer bundle's name. The process counts expected in the tests below depend on it.
const QString chromeHelper =
    QStringLiteral("/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Helper.app/Contents/MacOS/Google Chrome Helper");
// A throwaway profile folder is what marks a browser as automation. The same command with
// --headless alone is not reported, as automationFollowsTheCommand() checks.
const QString profile = QStringLiteral(" --user-data-dir=/tmp/puppeteer_dev_profile-Ab12");
const QString slack = QStringLiteral("/Applications/Slack.app/Contents/MacOS/Slack");
const QString slackHelper = QStringLiteral("/Applications/Slack.app/Contents/Frameworks/Slack Helper.app/Contents/MacOS/Slack Helper");
const QString docker = QStringLiteral("/Applications/Docker.app/Contents/MacOS/com.docker.backend");
const QString code = QStringLiteral("/Applications/Visual Studio Code.app/Contents/MacOS/Electron");
const QString plugin = QStringLiteral(
    "/Applications/Visual Studio Code.app/Contents/Frameworks/Code Helper (Plugin).app/Contents/MacOS/Code Helper (Plugin)");
// The extension host and the language server below it run the same executable, so these flags are
// what tells the host from its child.
const QString extensionHostFlags = QStringLiteral(" --type=utility --utility-sub-type=node.mojom.NodeService");
const QString tsserver = QStringLiteral(" /Applications/Visual Studio Code.app/Contents/Resources/app/extensions/node_modules/"
                                        "typescript/lib/tsserver.js --stdio");

} // namespace

namespace QTest {
// QCOMPARE prints a Finding through this specialisation when a comparison fails. The result must
// come from qstrdup, because QtTest releases it with delete[] and the QByteArray it is copied from
// is gone after this statement.
template <>
char* toString(const Finding& f)
{
    const QString remedy = QStringLiteral("remedy %1 [%2] \"%3\"")
                               .arg(int(f.remedy.kind))
                               .arg([&] {
                                   // The pids are listed in the order the remedy holds them, so a
                                   // failure caused by order alone can be seen in the output.
                                   QStringList list;
                                   for (int32_t pid : f.remedy.pids)
                                       list.append(QString::number(pid));
                                   return list.join(',');
                               }())
                               .arg(f.remedy.text);
    // The call of arg() with three texts fills them in one pass, so a title is not searched for
    // place markers while the evidence is being inserted. Empty optionals print as "-", which sets
    // them apart from an optional holding an empty text.
    return qstrdup(QStringLiteral("{%1 sev %2 \"%3\" \"%4\" %5 gain %6 caution \"%7\" never \"%8\" by \"%9\"}")
                       .arg(f.id)
                       .arg(int(f.severity))
                       .arg(f.title, f.evidence, remedy)
                       .arg(f.gainBytes)
                       .arg(f.caution.value_or("-"), f.neverReason.value_or("-"), f.startedBy.value_or("-"))
                       .toUtf8()
                       .constData());
}
}

// Most tests compare whole lists of findings, so an extra finding fails them as surely as a wrong
// one. Sizes are therefore chosen to stay below the limits of the rules not under test. Where
// another rule must fire as well, the test looks for one id or reads the first finding.
class TestDiagnoser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected texts have a decimal point and no thousands separator, as in "1.0 GB" and
        // "3072 MB". The C locale keeps them so on any machine, and QtTest runs this before the
        // first test.
        QLocale::setDefault(QLocale::c());
    }

    void emptySample()
    {
        QCOMPARE(run(sample({})), QList<Finding>{});
        // The empty snapshot reads no free disk at all.
        QCOMPARE(ids(run(Snapshot{})), QStringList{"disk"});
    }

    // Leftovers of ended agent sessions.
    void leftovers_data()
    {
        QTest::addColumn<QList<Proc>>("members");
        QTest::addColumn<QSet<QString>>("keep");
        QTest::addColumn<QString>("title");      // empty: no finding
        QTest::addColumn<QString>("evidence");

        const QString server = QStringLiteral("node /home/a/.npm/_npx/1/node_modules/x/server.js");
        // The sizes add up as 200 + 100 + 112 = 412 MB. A node process is labelled with its script
        // while the headless browser goes by its program name, and equal labels are counted
        // together.
        QTest::newRow("three") << QList<Proc>{mk(501, 1, server, 200), mk(502, 1, server, 100),
                                              mk(503, 1, "/home/a/.cache/ms-playwright/chromium-1/chrome-linux/chrome --headless", 112)}
                               << QSet<QString>{}
                               << "3 processes left behind by ended agent sessions hold 412 MB"
                               << "no living parent · 1× chrome, 2× node: server.js";
        // The noun follows the number but the verb does not, so a single process still "hold"s its
        // memory. The row pins that wording.
        QTest::newRow("one stays plural") << QList<Proc>{mk(501, 1, server, 50)} << QSet<QString>{}
                                          << "1 process left behind by ended agent sessions hold 50 MB"
                                          << "no living parent · 1× node: server.js";
        QList<Proc> many;
        for (int i = 0; i < 10; ++i)
            many.append(mk(600 + i, 1, "/home/a/bin/a", 1));
        many << mk(610, 1, "/home/a/bin/b", 1) << mk(611, 1, "/home/a/bin/b", 1) << mk(612, 1, "/home/a/bin/e", 1)
             << mk(613, 1, "/home/a/bin/d", 1) << mk(614, 1, "/home/a/bin/c", 1);
        // The labels are sorted with their counts in front, as plain text, and cut to four. "10×
        // a" comes first because the character 0 sorts before ×, the labels starting with 1×
        // follow by name, and "2× b" comes last and is dropped. The title still counts all 15
        // processes.
        QTest::newRow("labels as whole strings, four kept")
            << many << QSet<QString>{} << "15 processes left behind by ended agent sessions hold 15 MB"
            << "no living parent · 10× a, 1× c, 1× d, 1× e";
        // The keep list is matched against the whole command line, arguments included.
        QTest::newRow("all kept") << QList<Proc>{mk(501, 1, server, 200)} << QSet<QString>{server} << QString() << QString();
        QTest::newRow("one kept") << QList<Proc>{mk(501, 1, server, 200), mk(503, 1, "/home/a/bin/mcp-x", 30)}
                                  << QSet<QString>{"/home/a/bin/mcp-x"}
                                  << "1 process left behind by ended agent sessions hold 200 MB"
                                  << "no living parent · 1× node: server.js";
        QTest::newRow("no members") << QList<Proc>{} << QSet<QString>{} << QString() << QString();
    }

    void leftovers()
    {
        QFETCH(QList<Proc>, members);
        QFETCH(QSet<QString>, keep);
        QFETCH(QString, title);
        QFETCH(QString, evidence);

        Snapshot s = sample(members);
        // Root pid -1 with alive false is how the snapshot presents the remains of ended sessions.
        // The processes are not put into s.orphans, so a kept one leaves no finding here;
        // keptLeftoverIsAnOrphan() covers that case.
        s.sessions = {AgentSession{-1, "ended sessions", false, members}};
        const QList<Finding> found = run(s, 16 * GiB, keep);
        if (title.isEmpty()) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        QList<int32_t> pids;
        uint64_t bytes = 0;
        // Works out the expected remedy and gain from the members that are not kept. In the row
        // "one kept", pid 503 drops out, leaving {501} and 200 MiB.
        for (const Proc& p : members)
            if (!keep.contains(p.command.text())) {
                pids.append(p.id);
                bytes += p.footprintBytes;
            }
        QCOMPARE(found, QList<Finding>{make("leftovers", Finding::Severity::warn, title, evidence, Remedy::killTrees(pids),
                                            bytes, {}, {}, "agent sessions that have ended")});
    }

    void keptLeftoverIsAnOrphan()
    {
        // The process is listed both as a leftover and as an orphan. Exactly one of the two rules
        // must report it, and which one depends on the keep list.
        const Proc kept = mk(501, 1, "/home/a/bin/mcp-server --stdio", 80);
        Snapshot s = sample({kept});
        s.sessions = {AgentSession{-1, "ended sessions", false, {kept}}};
        s.orphans = {kept};
        // Being kept turns the finding into information: severity info, advice in place of ending,
        // and a gain of 0. The origin remains that of a leftover, although the orphan rule reports
        // it.
        QCOMPARE(run(s, 16 * GiB, {kept.command.text()}),
                 QList<Finding>{make("orphan:501", Finding::Severity::info, "mcp-server has run 2 h with no terminal",
                                     "pid 501 · 80 MB · /home/a/bin/mcp-server --stdio",
                                     Remedy::advice("Remove it from Settings › Kept running to let Free end it again."), 0,
                                     {}, "on your Keep list — you asked Mirev to leave it running",
                                     "agent sessions that have ended")});
        // Not kept: the leftovers finding reports it, the orphan rule leaves it out.
        QCOMPARE(ids(run(s)), QStringList{"leftovers"});
    }

    // Each leftover on its own: one doing git work, or a busy one, is found as an orphan of its own
    // with the gate's reason, and the others are still one finding for Free.
    void leftoversAreJudgedTreeByTree()
    {
        const Proc fetch = startedAgo(mk(501, 1, "/home/a/bin/mcp-server-fetch", 40), 7200);
        const Proc time = startedAgo(mk(502, 1, "/home/a/bin/mcp-server-time", 30), 7200);
        const Proc gitServer = startedAgo(mk(503, 1, "/home/a/bin/mcp-server-git", 20), 7200);
        // A child of 503, so ending 503 would take the git process down with it. That is what
        // holds back the otherwise idle server.
        const Proc git = mk(504, 503, "git cat-file --batch-check", 5, 0, "git");
        // 30% is below the limit for a hog, yet enough to count as active work and to need a
        // question first.
        const Proc busy = startedAgo(mk(505, 1, "/home/a/bin/mcp-server-search", 10, 30), 7200);
        Snapshot s = sample({fetch, time, gitServer, git, busy});
        s.orphans = {fetch, time, gitServer, busy};
        // The git child is not among the session's processes. The gate has to find it by walking
        // the whole process list from 503.
        s.sessions = {AgentSession{-1, "ended sessions", false, {fetch, time, gitServer, busy}}};
        const QList<Finding> found = run(s);

        const auto leftovers = std::find_if(found.cbegin(), found.cend(), [](const Finding& f) { return f.id == "leftovers"; });
        QVERIFY(leftovers != found.cend());
        QCOMPARE(leftovers->remedy, Remedy::killTrees({501, 502}));
        // The two trees that can go hold 40 + 30 = 70 MiB. The memory of the trees judged on their
        // own must not be promised here.
        QCOMPARE(leftovers->gainBytes, 70 * MiB);
        QCOMPARE(leftovers->caution, std::nullopt);
        QCOMPARE(leftovers->title, QString("2 processes left behind by ended agent sessions hold 70 MB"));

        const auto gitOne = std::find_if(found.cbegin(), found.cend(), [](const Finding& f) { return f.id == "orphan:503"; });
        QVERIFY(gitOne != found.cend());
        QCOMPARE(gitOne->neverReason, QString("a git operation in progress (git, pid 504)"));
        QCOMPARE(gitOne->startedBy, QString("agent sessions that have ended"));
        const auto busyOne = std::find_if(found.cbegin(), found.cend(), [](const Finding& f) { return f.id == "orphan:505"; });
        QVERIFY(busyOne != found.cend());
        QCOMPARE(busyOne->caution, QString("mcp-server-search is actively working (30% CPU)"));
        // A busy leftover can still be ended, but the request carries a caution. The one with git
        // below it gets a reason against ending it.
        QCOMPARE(busyOne->remedy, Remedy::killTrees({505}));
        // Free takes the leftovers alone.
        Snapshot diagnosed = s;
        // freeable() works on the findings stored in the snapshot, so they have to be put there
        // first. It must leave out 505 although that has trees to end, because of its caution.
        diagnosed.findings = found;
        QCOMPARE(ids(diagnosed.freeable()), QStringList{"leftovers"});
    }

    // A finding over several trees ends those the gate lets go, names the others as left running
    // and gives back only what it ends; when every tree is held back, so is the finding.
    void severalTreesEachOnItsOwn()
    {
        // Pid 3 runs git below worker 2, so of the three workers named in the finding only the
        // tree of 2 is held back.
        const Snapshot s = sample({mk(1, 100, "/home/a/bin/worker", 300), mk(2, 100, "/home/a/bin/worker", 200),
                                   mk(3, 2, "git gc", 50, 0, "git"), mk(4, 100, "/home/a/bin/worker", 100)});
        const Finding three = make("holder:worker", Finding::Severity::warn, "t", "3 processes", Remedy::killTrees({1, 2, 4}),
                                   600 * MiB, {}, {}, "you");
        // The gain expected is the finding's own figure less the held tree: 600 - (200 + 50) = 350
        // MiB. The reason moves into the evidence, since a finding that still ends something has
        // no reason against it.
        QCOMPARE(Diagnoser::gate(three, s, {}),
                 make("holder:worker", Finding::Severity::warn, "t",
                      "3 processes · left running: a git operation in progress (git, pid 3)", Remedy::killTrees({1, 4}),
                      350 * MiB, {}, {}, "you"));
        // A root on the keep list stays as well.
        QCOMPARE(Diagnoser::gate(three, s, {"/home/a/bin/worker"}).remedy.kind, Remedy::Kind::advice);
        // Here 3 lies inside the tree of 2, so both roots meet the same git process and nothing is
        // left to end. The finding drops to info with advice and a gain of 0.
        const Finding held = make("holder:worker", Finding::Severity::warn, "t", "e", Remedy::killTrees({2, 3}), 250 * MiB,
                                  {}, {}, "you");
        QCOMPARE(Diagnoser::gate(held, s, {}),
                 make("holder:worker", Finding::Severity::info, "t", "e", Remedy::advice("Stop it from where it was started."),
                      0, {}, "a git operation in progress (git, pid 3)", "you"));
    }

    // Hidden automation browsers.
    void automation_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("parentAlive");
        QTest::addColumn<QString>("title");   // empty: no finding
        QTest::addColumn<QString>("starter");

        // The age must exceed an hour, so 3600 s is still quiet and 3601 s is reported as "1 h".
        QTest::newRow("exactly an hour") << qint64(3600) << true << QString() << QString();
        QTest::newRow("a second more") << qint64(3601) << true
                                       << "A hidden automation Google Chrome from node: index.js has run 1 h — your own "
                                          "Google Chrome may not open while it runs"
                                       << "node: index.js";
        // The parent's pid is not in the process list, so the starter can no longer be named and
        // the title speaks of an ended session. The age is 3 × 86400 s, hence "3 days".
        QTest::newRow("parent exited") << qint64(3 * 86400) << false
                                       << "A hidden automation Google Chrome from an ended session has run 3 days — your "
                                          "own Google Chrome may not open while it runs"
                                       << "an ended session";
    }

    void automation()
    {
        QFETCH(qint64, age);
        QFETCH(bool, parentAlive);
        QFETCH(QString, title);
        QFETCH(QString, starter);

        QList<Proc> procs;
        // The browser has parent pid 650 in every row, and leaving that process out is what makes
        // the parent count as gone.
        if (parentAlive)
            procs.append(mk(650, 500, "node /home/a/dev/scraper/index.js", 50));
        // The tree holds 300 + 200 + 100 = 600 MB. The GPU process has no profile flag and is
        // counted all the same, because it descends from the browser. Ending the root 700
        // therefore covers all three.
        procs << startedAgo(mk(700, 650, chrome + profile + " --headless", 300), age)
              << startedAgo(mk(701, 700, chromeHelper + " --type=renderer" + profile, 200), age)
              << startedAgo(mk(702, 701, chromeHelper + " --type=gpu-process", 100), age);
        const QList<Finding> found = run(sample(procs));
        if (title.isEmpty()) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        QCOMPARE(found, QList<Finding>{make("automation:700", Finding::Severity::warn, title,
                                            "pid 700 · temp profile · 3 processes · 600 MB", Remedy::killTrees({700}),
                                            600 * MiB, {}, {}, starter)});
    }

    void linuxBrowsersByExecutable()
    {
        // Linux groups a browser under its executable's name; the long-open rule knows those names.
        const QString firefox = "/usr/lib/firefox-esr/firefox-esr";
        // The two processes hold 5 GiB, over the 4 GiB limit, and the first has been open for
        // 50000 s, over 12 hours. The child's age of 60 s must not make the browser look new.
        const QList<Proc> procs{startedAgo(sized(mk(40, 1, firefox, 0), 3 * GiB), 50000),
                                startedAgo(sized(mk(41, 40, firefox + " -contentproc -childID 1", 0), 2 * GiB), 60)};
        const QList<Finding> found = run(sample(procs, pressed()), 16 * GiB);
        QVERIFY(ids(found).contains("browser:firefox-esr"));
    }

    void automationFollowsTheCommand()
    {
        // The same process (pid and start) once it execs a browser with a throwaway profile, and
        // again once it runs something else: each diagnosis reads the command it has then.
        const Proc plain = startedAgo(mk(700, 1, chrome + " --headless", 300), 7200);
        // Pid and start time equal those of the plain one, so an answer remembered by these two
        // alone would be stale here. The diagnosis is run twice on this command and then once more
        // on the plain one, to catch a stale answer in either direction.
        const Proc automated = startedAgo(mk(700, 1, chrome + profile + " --headless", 300), 7200);
        QCOMPARE(ids(run(sample({plain}))), QStringList{});
        QCOMPARE(ids(run(sample({automated}))), QStringList{"automation:700"});
        QCOMPARE(ids(run(sample({automated}))), QStringList{"automation:700"});
        QCOMPARE(ids(run(sample({plain}))), QStringList{});
    }

    void automationOfAnotherUser()
    {
        // Older than an hour and on a throwaway profile, it would be reported if it belonged to
        // the user. Another user's process gives no finding.
        Proc r = startedAgo(mk(700, 1, chrome + profile, 300), 7200);
        r.uid = Fixtures::other();
        QCOMPARE(ids(run(sample({r}))), QStringList{});
    }

    // Database servers without a terminal.
    void databaseServer()
    {
        // Being an orphan would normally offer to end it, but a database server gets its own id
        // and advice in place of a remedy that ends trees. The data folder in the advice is read
        // from the command line.
        const Proc pg = mk(812, 1, "/usr/local/opt/postgresql/bin/postgres -D /usr/local/var/pg", 512, 0, "postgres");
        Snapshot s = sample({pg});
        s.orphans = {pg};
        QCOMPARE(run(s), QList<Finding>{make("db:812", Finding::Severity::info, "postgres has run 2 h with no terminal",
                                             "pid 812 · 512 MB · /usr/local/opt/postgresql/bin/postgres -D /usr/local/var/pg",
                                             Remedy::advice("Stop it gracefully: pg_ctl stop -D /usr/local/var/pg -m fast"), 0,
                                             {}, "a database server: force-killing one means crash recovery",
                                             "a terminal that has closed")});
    }

    void databaseCommandIsOnlyText()
    {
        // Whatever the command line holds ends up in a sentence; nothing of it is run.
        const Proc pg = mk(813, 1, "postgres -D /x;touch${IFS}/tmp/owned -c y", 10, 0, "postgres");
        // The value of -D runs up to the next space, so the shell characters stay part of it and
        // are copied as they are, while the later -c option is left out.
        QCOMPARE(Diagnoser::stopCommand(pg), QStringLiteral("Stop it gracefully: pg_ctl stop -D /x;touch${IFS}/tmp/owned -m fast"));
        Snapshot s = sample({pg});
        s.orphans = {pg};
        const QList<Finding> found = run(s);
        QCOMPARE(found.size(), 1);
        // Advice is a sentence with no pids to act on, so the odd data folder does not go beyond
        // the text shown.
        QCOMPARE(found.first().remedy.kind, Remedy::Kind::advice);
    }

    // Orphans.
    void orphans_data()
    {
        QTest::addColumn<double>("cpu");
        QTest::addColumn<QString>("command");
        QTest::addColumn<Finding>("expected");

        const QString server = QStringLiteral("node /home/a/dev/api/server.js --port 3000");
        QTest::newRow("quiet") << 0.0 << server
                               << make("orphan:900", Finding::Severity::warn, "node: server.js has run 2 h with no terminal",
                                       "pid 900 · 300 MB · " + server, Remedy::killTrees({900}), 300 * MiB, {}, {},
                                       "a terminal that has closed");
        // The limit of 50% belongs to the hogs: at exactly 50.0 the finding is critical and the
        // title gives the load. The process is not in s.hogs, so this comes from the orphan rule
        // itself.
        QTest::newRow("exactly the hog limit")
            << 50.0 << server
            << make("orphan:900", Finding::Severity::critical, "node: server.js has run 2 h with no terminal at 50% CPU",
                    "pid 900 · 300 MB · " + server, Remedy::killTrees({900}), 300 * MiB,
                    "node: server.js is actively working (50% CPU)", {}, "a terminal that has closed");
        // The load is cut to whole percent and not rounded, so 49.9 reads 49%. Below the limit the
        // title leaves it out, but the process is still active enough for a caution.
        QTest::newRow("just below") << 49.9 << server
                                    << make("orphan:900", Finding::Severity::warn, "node: server.js has run 2 h with no terminal",
                                            "pid 900 · 300 MB · " + server, Remedy::killTrees({900}), 300 * MiB,
                                            "node: server.js is actively working (49% CPU)", {}, "a terminal that has closed");
        const QString longCommand = "/home/a/bin/tool " + QString(90, 'x');
        // The path and the space take 17 characters, so 63 of the 90 x remain in the 80 that are
        // shown.
        QTest::newRow("first 80 characters")
            << 0.0 << longCommand
            << make("orphan:900", Finding::Severity::warn, "tool has run 2 h with no terminal",
                    "pid 900 · 300 MB · " + longCommand.left(80), Remedy::killTrees({900}), 300 * MiB, {}, {},
                    "a terminal that has closed");
        // An accented letter written as a letter and a combining mark is one character.
        const QString accented = "/home/a/bin/tool " + QString(62, 'x') + QStringLiteral("e\u0301zzz");
        // 17 + 62 = 79 characters come before the accented letter, which is the 80th and takes two
        // code units. Cutting at 80 units would separate the accent from its letter, so the
        // expected text is 81 units long.
        QTest::newRow("a character is never cut")
            << 0.0 << accented
            << make("orphan:900", Finding::Severity::warn, "tool has run 2 h with no terminal",
                    "pid 900 · 300 MB · /home/a/bin/tool " + QString(62, 'x') + QStringLiteral("e\u0301"),
                    Remedy::killTrees({900}), 300 * MiB, {}, {}, "a terminal that has closed");
    }

    void orphans()
    {
        QFETCH(double, cpu);
        QFETCH(QString, command);
        QFETCH(Finding, expected);
        const Proc o = mk(900, 1, command, 300, cpu);
        Snapshot s = sample({o});
        s.orphans = {o};
        QCOMPARE(run(s), QList<Finding>{expected});
    }

    // Processor hogs.
    void hogs_data()
    {
        QTest::addColumn<Proc>("hog");
        QTest::addColumn<bool>("busyEntry");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("title");   // empty: no finding

        const Proc render = mk(950, 400, "/home/a/bin/render --all", 120, 93);
        QTest::newRow("two hours") << render << true << 50.0 << "render has been above 50% CPU for 2 h (93% now)";
        // Without an entry in the trend the start of the load is unknown. The finding still
        // appears, with a duration of nothing.
        QTest::newRow("no busy entry") << render << false << 50.0 << "render has been above 50% CPU for 0 min (93% now)";
        // The limit is cut to a whole number in the title, 75.9 to 75, but the load is compared
        // with the limit as set.
        QTest::newRow("limit written whole") << render << true << 75.9 << "render has been above 75% CPU for 2 h (93% now)";
        // Virtual machines and indexers are not reported as hogs even when the snapshot lists them
        // as such. Both have rules of their own further down.
        QTest::newRow("virtual machine") << mk(950, 1, docker, 120, 93) << true << 50.0 << QString();
        QTest::newRow("indexer") << mk(950, 1, "/System/Library/Frameworks/mds_stores", 120, 93, "mds_stores") << true
                                 << 50.0 << QString();
    }

    void hogs()
    {
        QFETCH(Proc, hog);
        QFETCH(bool, busyEntry);
        QFETCH(double, limit);
        QFETCH(QString, title);

        Snapshot s = sample({hog});
        s.hogs = {hog};
        Trend trend;
        // busySince is keyed by pid and holds the time the load began, here 7200 s ago, which the
        // title turns into "2 h".
        if (busyEntry)
            trend.busySince.insert(hog.id, now.addSecs(-7200));
        Thresholds t;
        t.hogCPUPercent = limit;
        const QList<Finding> found = run(s, 16 * GiB, {}, trend, t);
        if (title.isEmpty()) {
            // Looks for the one id and not for an empty list, because an indexer at 93% still
            // raises the indexing finding.
            QVERIFY(!ids(found).contains("hog:950"));
            return;
        }
        // The gain is 0 although the process holds 120 MB: ending a hog is about the processor,
        // not memory. No origin is given either.
        QCOMPARE(found, QList<Finding>{make("hog:950", Finding::Severity::critical, title,
                                            "pid 950 · 120 MB · /home/a/bin/render --all", Remedy::killTrees({950}), 0,
                                            "render is actively working (93% CPU)")});
    }

    // Virtual machines.
    void virtualMachines_data()
    {
        QTest::addColumn<uint64_t>("ram");
        QTest::addColumn<uint64_t>("bytes");
        QTest::addColumn<bool>("pressure");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("title");

        // A virtual machine must hold more than a fifth of the RAM. 1 GiB of 5 GiB is exactly 20%
        // and passes, while one MiB more is reported, still as 20% because the share is cut to a
        // whole number.
        QTest::newRow("exactly a fifth") << 5 * GiB << GiB << false << QStringList{} << QString();
        QTest::newRow("just above") << 5 * GiB << GiB + MiB << false << QStringList{"vm:Docker"}
                                    << "Docker holds 1.0 GB — 20% of your RAM";
        // A quarter of the RAM under pressure would also meet the holder rule. A machine already
        // reported as a VM must not appear a second time.
        QTest::newRow("flagged, never a holder") << 8 * GiB << 2 * GiB << true << QStringList{"vm:Docker"}
                                                 << "Docker holds 2.0 GB — 25% of your RAM";
        QTest::newRow("more than the RAM") << 10 * GiB << 13 * GiB << true << QStringList{"vm:Docker"}
                                           << "Docker holds 13.0 GB — 130% of your RAM";
        // With a RAM size of 0 no share can be worked out, so the rule stays silent instead of
        // dividing by zero.
        QTest::newRow("RAM unknown") << uint64_t(0) << 13 * GiB << true << QStringList{} << QString();
    }

    void virtualMachines()
    {
        QFETCH(uint64_t, ram);
        QFETCH(uint64_t, bytes);
        QFETCH(bool, pressure);
        QFETCH(QStringList, ids);
        QFETCH(QString, title);

        const QList<Finding> found = run(sample({sized(mk(30, 1, docker, 0), bytes)}, pressure ? pressed() : calm()), ram);
        // The leading :: is needed because the fetched column is also called ids and hides the
        // function.
        QCOMPARE(::ids(found), ids);
        if (title.isEmpty())
            return;
        // The gain is 0 because the advice does not end anything by itself, and there is no
        // origin.
        QCOMPARE(found.first(), make("vm:Docker", Finding::Severity::critical, title,
                                     "1 process · a VM keeps its allocation even when its containers are idle",
                                     Remedy::advice("Lower the VM's memory limit in its settings, or quit it when not in use"), 0));
    }

    void smallVirtualMachineMayHold()
    {
        // 3 GiB of 16 GiB is 18.75%, below the fifth at which the VM rule reports, so the general
        // holder rule may look at it. It was absent 6 minutes ago and grew by more than an eighth
        // of the RAM, 2 GiB, so it is critical.
        const Proc vm = mk(30, 1, docker, 3072);
        const QList<Finding> found = run(sample({vm}, pressed()), 16 * GiB, {}, heldAgo(360, {}));
        QCOMPARE(found, QList<Finding>{make("holder:Docker", Finding::Severity::critical, "Docker grew to 3.1 GB in the last 6 min",
                                            "18% of your RAM · 1 process · biggest: com.docker.backend (pid 30) 3072 MB",
                                            Remedy::quitApp("Docker"), 3 * GiB, {}, {}, "you")});
    }

    // Long-open browsers.
    void browsers_data()
    {
        QTest::addColumn<uint64_t>("bytes");
        QTest::addColumn<qint64>("open");
        QTest::addColumn<bool>("automationOnly");
        QTest::addColumn<QString>("title");   // empty: no browser finding

        // Both limits are exclusive: more than 4 GiB and more than 12 hours (43200 s) are needed
        // together. This row fails on size alone and the next on age alone.
        QTest::newRow("exactly 4 GiB") << 4 * GiB << qint64(50000) << false << QString();
        QTest::newRow("exactly 12 h") << 4 * GiB + MiB << qint64(43200) << false << QString();
        QTest::newRow("a second more") << 4 * GiB + MiB << qint64(43201) << false
                                       << "Google Chrome has been open 12 h and holds 4.0 GB";
        // Large and old enough, but the processes all run on the throwaway profile. Such a browser
        // is left to the automation rule, so the long-open rule must skip it.
        QTest::newRow("automation only") << 6 * GiB << qint64(50000) << true << QString();
    }

    void browsers()
    {
        QFETCH(uint64_t, bytes);
        QFETCH(qint64, open);
        QFETCH(bool, automationOnly);
        QFETCH(QString, title);

        const QString flags = automationOnly ? profile : QString();
        // The renderer started later: the browser's age is its first process's.
        const QList<Proc> procs{startedAgo(sized(mk(40, 1, chrome + flags, 0), bytes - GiB), open),
                                startedAgo(sized(mk(41, 40, chromeHelper + " --type=renderer" + flags, 0), GiB), 60)};
        // Under pressure a browser over a quarter of the RAM would otherwise be a holder.
        const QList<Finding> found = run(sample(procs, pressed()), 16 * GiB);
        // Keeps the browser and holder ids, to show that a browser reported as long open is not
        // reported as a holder too. The automation finding of the last row is left aside.
        QStringList browserIds;
        for (const QString& id : ids(found))
            if (id.startsWith("browser:") || id.startsWith("holder:"))
                browserIds.append(id);
        if (title.isEmpty()) {
            QVERIFY(!browserIds.contains("browser:Google Chrome"));
            return;
        }
        QCOMPARE(browserIds, QStringList{"browser:Google Chrome"});
        // The expected gain is half of what the browser holds, and the remedy quits the app as a
        // whole instead of ending trees.
        QCOMPARE(found.first(), make("browser:Google Chrome", Finding::Severity::warn, title,
                                     "2 processes · long-lived tabs and extensions accumulate memory",
                                     Remedy::quitApp("Google Chrome"), bytes / 2, {}, {}, "you"));
    }

    // Memory holders.
    void holderPressure_data()
    {
        QTest::addColumn<double>("swapOutMBps");
        QTest::addColumn<int>("freePercent");
        QTest::addColumn<bool>("holder");

        // Either sign of pressure is enough: swap-out above 5 MB/s, or free memory below its limit
        // plus 5. The standard limit puts that second edge at 20%, so 20 is calm and 19 is not.
        QTest::newRow("calm") << 0.0 << 50 << false;
        QTest::newRow("swap-out at the limit, free at limit + 5") << 5.0 << 20 << false;
        QTest::newRow("free below limit + 5") << 0.0 << 19 << true;
        QTest::newRow("swap-out above the limit") << 5.01 << 50 << true;
    }

    void holderPressure()
    {
        QFETCH(double, swapOutMBps);
        QFETCH(int, freePercent);
        QFETCH(bool, holder);
        SystemStats stats = calm();
        stats.swapOutBytesPerSec = swapOutMBps * double(MiB);
        stats.memoryFreePercent = freePercent;
        // 7 GiB of 8 GiB is far above a quarter, so size is never the reason for a missing holder
        // and the pressure alone decides.
        const QList<Finding> found = run(sample({mk(10, 1, slack, 7 * 1024)}, stats), 8 * GiB);
        // Looks for the id in the list, because a swap-out above the limit raises the thrash
        // finding as well.
        QCOMPARE(ids(found).contains("holder:Slack"), holder);
    }

    void holders_data()
    {
        QTest::addColumn<uint64_t>("ram");
        QTest::addColumn<uint64_t>("lowBytes");   // the trend's footprint 6 min ago; all ones: no trend
        QTest::addColumn<uint64_t>("bytes");
        QTest::addColumn<Finding>("expected");    // empty id: no holder

        // A footprint no app can have stands for "no trend recorded", which leaves small values
        // free to mean a real low point.
        const uint64_t none = ~uint64_t(0);
        const Remedy quit = Remedy::quitApp("Slack");
        // A steady app is reported from exactly a quarter of the RAM: 2 of 8 GiB. Without growth
        // the severity is warn, and the row below, one MiB smaller, gives nothing.
        QTest::newRow("a quarter, steady")
            << 8 * GiB << none << 2 * GiB
            << make("holder:Slack", Finding::Severity::warn, "Slack holds 2.0 GB — 25% of your RAM",
                    "2 processes · biggest: Slack (pid 10) 1536 MB, Slack Helper (pid 11) 512 MB", quit, 2 * GiB, {}, {}, "you");
        QTest::newRow("just under a quarter") << 8 * GiB << none << 2 * GiB - MiB << Finding{};
        // Growth is enough from exactly an eighth of the RAM: 1 GiB of 8 GiB. It makes the finding
        // critical and puts the change in the title, moving the share of RAM to the evidence.
        QTest::newRow("grew an eighth of 8 GiB")
            << 8 * GiB << GiB << 2 * GiB
            << make("holder:Slack", Finding::Severity::critical, "Slack grew from 1.0 GB to 2.0 GB in the last 6 min",
                    "25% of your RAM · 2 processes · biggest: Slack (pid 10) 1536 MB, Slack Helper (pid 11) 512 MB", quit,
                    2 * GiB, {}, {}, "you");
        // Misses both ways in by one MiB: 1023 MiB of growth is under an eighth, and 2047 MiB is
        // under a quarter.
        QTest::newRow("grew a MiB short, under a quarter") << 8 * GiB << GiB << 2 * GiB - MiB << Finding{};
        // A starting size under 100 MiB is left out of the title, which then says "grew to" with
        // no "from".
        QTest::newRow("from below 100 MiB")
            << 8 * GiB << 99 * MiB << 2 * GiB
            << make("holder:Slack", Finding::Severity::critical, "Slack grew to 2.0 GB in the last 6 min",
                    "25% of your RAM · 2 processes · biggest: Slack (pid 10) 1536 MB, Slack Helper (pid 11) 512 MB", quit,
                    2 * GiB, {}, {}, "you");
        // The growth needed scales with the machine. An eighth of 64 GiB is 8 GiB, and this row
        // grew by 8191 MiB.
        QTest::newRow("64 GiB needs 8 GiB") << 64 * GiB << GiB << 9 * GiB - MiB << Finding{};
        // 9 of 64 GiB is 14%, far below a quarter, so it is the growth alone that brings this
        // finding.
        QTest::newRow("64 GiB, 8 GiB grown")
            << 64 * GiB << GiB << 9 * GiB
            << make("holder:Slack", Finding::Severity::critical, "Slack grew from 1.0 GB to 9.2 GB in the last 6 min",
                    "14% of your RAM · 2 processes · biggest: Slack (pid 10) 8704 MB, Slack Helper (pid 11) 512 MB", quit,
                    9 * GiB, {}, {}, "you");
        // Above the whole RAM a percentage would read oddly, so the title changes its wording.
        // Footprints can add up to more than the RAM.
        QTest::newRow("more than the RAM")
            << 8 * GiB << none << 9 * GiB
            << make("holder:Slack", Finding::Severity::warn, "Slack holds 9.2 GB — more than all your RAM",
                    "2 processes · biggest: Slack (pid 10) 8704 MB, Slack Helper (pid 11) 512 MB", quit, 9 * GiB, {}, {}, "you");
        QTest::newRow("RAM unknown") << uint64_t(0) << none << 9 * GiB << Finding{};
    }

    void holders()
    {
        QFETCH(uint64_t, ram);
        QFETCH(uint64_t, lowBytes);
        QFETCH(uint64_t, bytes);
        QFETCH(Finding, expected);

        // The helper always has 512 MiB and the main process the rest, so the two add up to the
        // size in the row: 2 GiB gives 1536 + 512.
        const QList<Proc> procs{sized(mk(10, 1, slack, 0), bytes - 512 * MiB),
                                mk(11, 10, slackHelper + " --type=renderer", 512, 0, "Slack Helper")};
        Trend trend;
        // The trend finds the earlier size by the group's name, so the name here must be the one
        // the classifier gives the app.
        if (lowBytes != ~uint64_t(0))
            trend = heldAgo(360, {AppGroup{"Slack", lowBytes, 0, {}}});
        const QList<Finding> found = run(sample(procs, pressed()), ram, {}, trend);
        if (expected.id.isEmpty()) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        QCOMPARE(found, QList<Finding>{expected});
    }

    // The growth title says what the trend measured: the window from the lowest held sample to now,
    // in whole minutes rounded up, so the growth lies inside it however quickly it happened.
    void growthWindow_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<uint64_t>("lowBytes");
        QTest::addColumn<QString>("title");
        // The processes hold 3072 + 512 = 3584 MiB, shown as 3.6 GB. Growth passes the needed 1
        // GiB in every row, even in the one that starts at 1 GiB, so the rows differ only in how
        // the title is worded.
        QTest::newRow("absent 14 min ago") << qint64(14 * 60) << uint64_t(0) << "Slack grew to 3.6 GB in the last 14 min";
        // 841 s is a little over 14 minutes and is rounded up to 15. Rounding down would name a
        // window shorter than the one measured. In the same way 30 s becomes 1 min and 90 s
        // becomes 2.
        QTest::newRow("a second over 14 min") << qint64(14 * 60 + 1) << uint64_t(0) << "Slack grew to 3.6 GB in the last 15 min";
        QTest::newRow("under a minute") << qint64(30) << uint64_t(0) << "Slack grew to 3.6 GB in the last 1 min";
        QTest::newRow("from 1.0 GB, 90 s") << qint64(90) << GiB << "Slack grew from 1.0 GB to 3.6 GB in the last 2 min";
    }
    void growthWindow()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(uint64_t, lowBytes);
        const QList<Proc> procs{sized(mk(10, 1, slack, 0), 3 * GiB),
                                mk(11, 10, slackHelper + " --type=renderer", 512, 0, "Slack Helper")};
        // A low of 0 is recorded as no group at all, as an app that was not running would be.
        QList<AppGroup> groups;
        if (lowBytes > 0)
            groups.append(AppGroup{"Slack", lowBytes, 0, {}});
        const QList<Finding> found = run(sample(procs, pressed()), 8 * GiB, {}, heldAgo(secondsAgo, groups));
        QCOMPARE(ids(found), QStringList{"holder:Slack"});
        // QTEST compares the value with the column of that name directly, so the title needs no
        // QFETCH.
        QTEST(found.first().title, "title");
    }

    void ninthGroupIsNeverAHolder()
    {
        Proc big = mk(1, 1, "/home/o/bin/big", 5 * 1024);
        // The largest group belongs to another user. It is not reported, yet it takes one of the
        // eight places that the holder rule looks at.
        big.uid = Fixtures::other();
        QList<Proc> procs{big};
        QStringList expected;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("tool%1").arg(i);
            // The sizes go from 2058 down to 2051 MiB, each just above a quarter of 8 GiB. All
            // eight would qualify by size, and only the place in the order rules out the last one.
            procs.append(mk(100 + i, 1, "/home/a/bin/" + name, 2048 + 10 - i));
            if (i < 7)
                expected.append("holder:" + name);
        }
        const QList<Finding> found = run(sample(procs, pressed()), 8 * GiB);
        QCOMPARE(ids(found), expected);
        // A command-line tool has no app to quit, so the remedy ends its root process. The holder
        // with the largest gain comes first.
        QCOMPARE(found.first().remedy, Remedy::killTrees({100}));
        QCOMPARE(found.first().caution, std::nullopt);
    }

    void commandLineToolsEndTheirRoots()
    {
        const QString server = QStringLiteral("node /home/a/dev/api/server.js");
        // Pid 41 is a child of 40 in the same group, so the roots are 40 and 42, and ending 40
        // takes 41 along. Together they hold 1024 + 512 + 600 = 2136 MiB, 26% of 8 GiB. The
        // evidence lists them by size, the gain counts all three.
        const QList<Proc> procs{mk(40, 1, server, 1024), mk(41, 40, server + " --worker", 512), mk(42, 1, server, 600)};
        const QList<Finding> found = run(sample(procs, pressed()), 8 * GiB);
        QCOMPARE(found, QList<Finding>{make("holder:node: server.js", Finding::Severity::warn,
                                            "node: server.js holds 2.1 GB — 26% of your RAM",
                                            "3 processes · biggest: node (pid 40) 1024 MB, node (pid 42) 600 MB, node (pid 41) 512 MB",
                                            Remedy::killTrees({40, 42}), 2136 * MiB, {}, {}, "you")});
    }

    void appWithAgentSessions_data()
    {
        QTest::addColumn<int>("sessions");
        QTest::addColumn<std::optional<QString>>("caution");
        QTest::newRow("none") << 0 << std::optional<QString>();
        QTest::newRow("one") << 1 << std::optional<QString>("1 agent session started from it would end with it");
        QTest::newRow("two") << 2 << std::optional<QString>("2 agent sessions started from it would end with it");
    }

    void appWithAgentSessions()
    {
        QFETCH(int, sessions);
        QFETCH(std::optional<QString>, caution);
        const QString terminal = QStringLiteral("/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal");
        QList<Proc> procs{mk(20, 1, terminal, 2048)};
        QList<AgentSession> list;
        for (int i = 0; i < sessions; ++i) {
            // Each session sits two levels below the terminal, with a shell in between: 21 and 22,
            // then 31 and 32. The count must follow the whole chain of parents, not just the
            // direct one.
            procs << mk(21 + 10 * i, 20, "/bin/zsh -l", 5) << mk(22 + 10 * i, 21 + 10 * i, "/home/a/.local/bin/claude", 300);
            list.append(AgentSession{22 + 10 * i, "claude", true, {procs.last()}});
        }
        // A session that is not under the app does not count.
        procs << mk(90, 1, "/home/a/.local/bin/claude", 300);
        list.append(AgentSession{90, "claude", true, {procs.last()}});
        Snapshot s = sample(procs, pressed());
        s.sessions = list;
        const QList<Finding> found = run(s, 8 * GiB);
        // In the row "two" the separate session makes three living ones, which raises the sessions
        // finding as well. So the test reads just the first finding, where the holder ranks by its
        // larger gain.
        QCOMPARE(found.first().id, QStringLiteral("holder:Terminal"));
        QCOMPARE(found.first().remedy, Remedy::quitApp("Terminal"));
        QCOMPARE(found.first().caution, caution);
    }

    // The editor extension-host form.
    void extensionHost_data()
    {
        QTest::addColumn<uint64_t>("mainMB");
        QTest::addColumn<uint64_t>("hostMB");
        QTest::addColumn<uint64_t>("serverMB");
        QTest::addColumn<bool>("agentInside");
        QTest::addColumn<QString>("title");      // empty: the general form
        QTest::addColumn<QString>("evidence");

        // The editor holds 240 + 200 + 2560 = 3000 MiB, of which the host's tree has 2760, shown
        // as 2.8 GB. Most of that is in the child, so the evidence names the language server by
        // its script.
        QTest::newRow("language server")
            << uint64_t(240) << uint64_t(200) << uint64_t(2560) << false
            << "Visual Studio Code holds 3.0 GB — its extensions hold 2.8 GB of it"
            << "extension host (pid 23) holds 2.8 GB of it · the leak is in a language server: tsserver.js 2560 MB · "
               "Visual Studio Code restarts it; windows and terminals stay";
        // The same total with the weight moved: the host process itself has 2000 MiB and its child
        // 760, so the blame goes to an extension and not to the language server.
        QTest::newRow("extension itself")
            << uint64_t(240) << uint64_t(2000) << uint64_t(760) << false
            << "Visual Studio Code holds 3.0 GB — its extensions hold 2.8 GB of it"
            << "extension host (pid 23) holds 2.8 GB of it · the leak is in an extension itself (Visual Studio Code › "
               "Developer: Show Running Extensions names it) · Visual Studio Code restarts it; windows and terminals stay";
        // The host's tree holds 1200 of the editor's 3000.
        QTest::newRow("less than half") << uint64_t(1800) << uint64_t(200) << uint64_t(1000) << false << QString() << QString();
        // The sizes are those of the first row, but an agent session runs inside the host's tree.
        // Restarting the host would end it, so the finding falls back to quitting the app.
        QTest::newRow("agent inside") << uint64_t(240) << uint64_t(200) << uint64_t(2560) << true << QString() << QString();
    }

    void extensionHost()
    {
        QFETCH(uint64_t, mainMB);
        QFETCH(uint64_t, hostMB);
        QFETCH(uint64_t, serverMB);
        QFETCH(bool, agentInside);
        QFETCH(QString, title);
        QFETCH(QString, evidence);

        // The language server is a child of the extension host, and the host is a child of the
        // editor. Ending 23 therefore takes 24 with it and leaves 20 running.
        const QList<Proc> procs{mk(20, 1, code, mainMB), mk(23, 20, plugin + extensionHostFlags, hostMB),
                                mk(24, 23, plugin + tsserver, serverMB, 0, "Code Helper (Plugin)")};
        Snapshot s = sample(procs, pressed());
        if (agentInside)
            s.sessions = {AgentSession{24, "claude", true, {procs.at(2)}}};
        const QList<Finding> found = run(s, 8 * GiB);
        QVERIFY(!found.isEmpty());
        const Finding& f = found.first();
        QCOMPARE(f.id, QStringLiteral("holder:Visual Studio Code"));
        if (title.isEmpty()) {
            // restartsExtensions() separates the two forms, so it must be false whenever the
            // remedy is to quit the whole editor.
            QVERIFY(!f.restartsExtensions());
            QCOMPARE(f.remedy, Remedy::quitApp("Visual Studio Code"));
            return;
        }
        // The gain counts the host's tree alone, since the editor's main process stays. The
        // caution is present although nothing is busy, because a restart interrupts whatever runs
        // in the extensions.
        QCOMPARE(f, make("holder:Visual Studio Code", Finding::Severity::warn, title, evidence, Remedy::killTrees({23}),
                         (hostMB + serverMB) * MiB,
                         "Visual Studio Code's extensions restart: a debug session or a task running in them stops", {}, "you"));
        QVERIFY(f.restartsExtensions());
    }

    void extensionHostBelowAnEighth()
    {
        // The host holds most of the editor, which grew by more than an eighth of 64 GiB; the host
        // itself holds less than an eighth.
        const QList<Proc> procs{mk(20, 1, code, 4000), mk(23, 20, plugin + extensionHostFlags, 6000)};
        // The editor grew from nothing to 10000 MiB, over the 8192 MiB that make an eighth of 64
        // GiB. The host holds 6000 MiB, more than half of the editor but under that eighth, so the
        // general form is used.
        const QList<Finding> found = run(sample(procs, pressed()), 64 * GiB, {}, heldAgo(360, {}));
        QCOMPARE(ids(found), QStringList{"holder:Visual Studio Code"});
        QVERIFY(!found.first().restartsExtensions());
    }

    void extensionHostRunaways_data()
    {
        QTest::addColumn<bool>("second");
        QTest::newRow("first of the hour") << false;
        QTest::newRow("second of the hour") << true;
    }

    void extensionHostRunaways()
    {
        QFETCH(bool, second);
        const QList<Proc> procs{mk(20, 1, code, 240), mk(23, 20, plugin + extensionHostFlags, 200),
                                mk(24, 23, plugin + tsserver, 2560, 0, "Code Helper (Plugin)")};
        Trend trend;
        Snapshot earlier;
        // This first sample has no groups, so the editor counts as absent 20 minutes ago. Its 3000
        // MiB are then all growth, and the window in the title is 1200 s.
        earlier.takenAt = now.addSecs(-1200);
        // The earlier finding has the same id and ends the same host tree. Its title and evidence
        // are empty, so the count of repeats cannot depend on those texts.
        if (second)
            earlier.findings = {make("holder:Visual Studio Code", Finding::Severity::critical, "", "", Remedy::killTrees({23}), 0)};
        trend.record(earlier, Thresholds{});
        earlier.takenAt = now.addSecs(-600);
        // The finding is gone from the sample in the middle, so the present one is a new
        // occurrence and not the first still going on. That makes it the second of the hour.
        earlier.findings.clear();
        trend.record(earlier, Thresholds{});

        const QList<Finding> found = run(sample(procs, pressed()), 8 * GiB, {}, trend);
        QCOMPARE(found.first().severity, Finding::Severity::critical);
        QCOMPARE(found.first().title, QStringLiteral("Visual Studio Code grew to 3.0 GB in the last 20 min"));
        const QString tail = " · the leak is in a language server: tsserver.js 2560 MB · Visual Studio Code restarts it; "
                             "windows and terminals stay";
        // The repeat is put between the share and the cause, and the first occurrence has no such
        // part at all.
        QCOMPARE(found.first().evidence,
                 "extension host (pid 23) holds 2.8 GB of it" + QString(second ? " · 2nd time this hour" : "") + tail);
    }

    void busyExtensionHostAsksFirst()
    {
        const QList<Proc> procs{mk(20, 1, code, 240), mk(23, 20, plugin + extensionHostFlags, 200),
                                mk(24, 23, plugin + tsserver, 2560, 40, "Code Helper (Plugin)")};
        const QList<Finding> found = run(sample(procs, pressed()), 8 * GiB);
        // Work in progress matters more than the standing warning about a restart and replaces it.
        // The load is that of the language server, but the text names the editor, which is what
        // the user sees.
        QCOMPARE(found.first().caution, QStringLiteral("Visual Studio Code is actively working (40% CPU)"));
        QVERIFY(found.first().restartsExtensions());
    }

    // Many agent sessions.
    void sessions_data()
    {
        QTest::addColumn<int>("alive");
        QTest::addColumn<bool>("finding");
        // Three living sessions are needed. The entry for ended ones is in the list both times and
        // must not be counted, or two would already be enough.
        QTest::newRow("two and the leftovers") << 2 << false;
        QTest::newRow("three") << 3 << true;
    }

    void sessions()
    {
        QFETCH(int, alive);
        QFETCH(bool, finding);
        QList<AgentSession> list{
            AgentSession{100, "claude", true, {mk(100, 50, "claude", 256), mk(101, 100, "node /x/mcp.js", 256)}},
            AgentSession{200, "codex", true, {mk(200, 50, "codex", 512)}},
            AgentSession{300, "aider", true, {mk(300, 50, "aider", 512)}}};
        list = list.mid(0, alive);
        list.append(AgentSession{-1, "ended sessions", false, {}});
        // The process list is empty, so the counts and sizes in the finding must come from the
        // processes that each session carries: 3 × 512 MiB make 1.5 GB.
        Snapshot s = sample({});
        s.sessions = list;
        const QList<Finding> found = run(s);
        if (!finding) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        QCOMPARE(found, QList<Finding>{make(
                            "sessions", Finding::Severity::warn, "3 agent sessions hold 1.5 GB",
                            "claude pid 100: 2 procs, 512 MB · codex pid 200: 1 procs, 512 MB · aider pid 300: 1 procs, 512 MB",
                            Remedy::advice("End the sessions you are not using; each keeps its MCP servers and browsers resident"),
                            0)});
    }

    // The machine.
    void thrash_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("title");
        // The rate must be above 5 MB/s. It is cut to a whole number in the title, so 12.7 reads
        // 12.
        QTest::newRow("at the limit") << 5.0 << QString();
        QTest::newRow("above") << 12.7 << "Memory is being swapped to disk at 12 MB/s";
    }

    void thrash()
    {
        QFETCH(double, rate);
        QFETCH(QString, title);
        SystemStats stats = calm();
        stats.swapOutBytesPerSec = rate * double(MiB);
        stats.swapUsedBytes = 3 * GiB + GiB / 2;
        // Swapping counts as pressure for the holder rule too, so each program stays under a
        // quarter of the 16 GiB. The fourth one checks that the evidence stops at the three
        // largest.
        const QList<Proc> procs{mk(1, 1, "/home/a/bin/A", 2048), mk(2, 1, "/home/a/bin/B", 1024),
                                mk(3, 1, "/home/a/bin/C", 512), mk(4, 1, "/home/a/bin/D", 100)};
        const QList<Finding> found = run(sample(procs, stats));
        if (title.isEmpty()) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        QCOMPARE(found, QList<Finding>{make("thrash", Finding::Severity::critical, title,
                                            "swap 3.5 GB · top: A 2.0 GB, B 1.0 GB, C 0.5 GB",
                                            Remedy::advice("Fix the causes above first; the thrash stops once resident memory drops"),
                                            0)});
    }

    void disk_data()
    {
        QTest::addColumn<uint64_t>("free");
        QTest::addColumn<double>("limit");
        QTest::addColumn<QString>("title");
        // Free space equal to the limit is still enough; the finding needs less than that.
        QTest::newRow("exactly the limit") << 15 * GiB << 15.0 << QString();
        // Free space is rounded to the nearest GB, unlike loads and rates, which are cut: 9.6
        // reads 10 and 9.4 reads 9.
        QTest::newRow("rounded up") << uint64_t(9.6 * double(GiB)) << 15.0 << "Only 10 GB of disk is free — it can fill up quickly";
        QTest::newRow("rounded down") << uint64_t(9.4 * double(GiB)) << 15.0 << "Only 9 GB of disk is free — it can fill up quickly";
        QTest::newRow("another limit, same sentence") << 16 * GiB << 20.0 << "Only 16 GB of disk is free — it can fill up quickly";
        QTest::newRow("a limit far above the old 15 GB") << 64 * GiB << 100.0 << "Only 64 GB of disk is free — it can fill up quickly";
        // The comparison uses the limit with its decimals: 12 is below 12.5, though it would not
        // be below a limit cut to 12.
        QTest::newRow("a limit with a decimal") << 12 * GiB << 12.5 << "Only 12 GB of disk is free — it can fill up quickly";
    }

    void disk()
    {
        QFETCH(uint64_t, free);
        QFETCH(double, limit);
        QFETCH(QString, title);
        SystemStats stats = calm();
        stats.diskFreeBytes = free;
        Thresholds t;
        t.diskFreeGB = limit;
        const QList<Finding> found = run(sample({}, stats), 16 * GiB, {}, {}, t);
        if (title.isEmpty()) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        // The evidence names the limit in force, never a fixed figure.
        const QString shown = limit == 12.5 ? QStringLiteral("12.5") : QString::number(int(limit));
        QCOMPARE(found, QList<Finding>{make("disk", Finding::Severity::critical, title,
                                            "below the limit of " + shown + " GB free · Linux cannot write to a full disk",
                                            Remedy::scanDisk(), 0)});
    }

    void indexing_data()
    {
        QTest::addColumn<QList<Proc>>("procs");
        QTest::addColumn<QString>("title");
        // An indexer is reported above 30%, not at it. As the load is cut to a whole number, 30.7
        // in the next row is reported and still reads 30%.
        QTest::newRow("exactly 30%") << QList<Proc>{mk(60, 1, "/System/mds_stores", 10, 30, "mds_stores")} << QString();
        QTest::newRow("above") << QList<Proc>{mk(60, 1, "/System/mds_stores", 10, 30.7, "mds_stores")}
                               << "File indexing / media analysis is busy (mds_stores 30%)";
        // The middle process has an indexer's name in its path but runs under the name node.
        // Processes are matched by name, so it is left out despite its 80%.
        QTest::newRow("two") << QList<Proc>{mk(60, 1, "/System/mds_stores", 10, 45, "mds_stores"),
                                            mk(61, 1, "/home/a/bin/mds", 10, 80, "node"),
                                            mk(62, 1, "/System/mediaanalysisd", 10, 80.2, "mediaanalysisd")}
                             << "File indexing / media analysis is busy (mds_stores 45%, mediaanalysisd 80%)";
        QTest::newRow("Linux indexers") << QList<Proc>{mk(63, 900, "/usr/libexec/tracker-miner-fs-3", 10, 55, "tracker-miner-fs-3"),
                                                       mk(64, 900, "/usr/bin/baloo_file", 10, 41, "baloo_file")}
                                        << "File indexing / media analysis is busy (tracker-miner-fs-3 55%, baloo_file 41%)";
    }

    void indexing()
    {
        QFETCH(QList<Proc>, procs);
        QFETCH(QString, title);
        const QList<Finding> found = run(sample(procs));
        if (title.isEmpty()) {
            QCOMPARE(ids(found), QStringList{});
            return;
        }
        // Indexing ends by itself, so it gets the lowest severity, advice to wait and no gain.
        QCOMPARE(found, QList<Finding>{make("indexing", Finding::Severity::info, title,
                                            "expected after large deletes or updates; it settles on its own",
                                            Remedy::advice("Wait; it stops by itself"), 0)});
    }

    // The gate.
    void gate_data()
    {
        QTest::addColumn<Finding>("finding");
        QTest::addColumn<QSet<QString>>("keep");
        QTest::addColumn<Finding>("expected");

        const QString server = QStringLiteral("/home/a/bin/server");
        const QString busy = QStringLiteral("/home/a/bin/busy");
        const QString pg = QStringLiteral("/usr/local/bin/postgres -D /x");
        const Finding quit = make("holder:Slack", Finding::Severity::warn, "t", "e", Remedy::quitApp("Slack"), 5);
        // The app's command is on the keep list, but the snapshot built in gate() has no such
        // process. There is nothing to match it with, so the quit goes through unchanged.
        QTest::newRow("quit passes") << quit << QSet<QString>{slack} << quit;
        const Finding advice = make("db:2", Finding::Severity::info, "t", "e", Remedy::advice("a"), 0);
        // Advice ends nothing, so the gate leaves it alone even when the process it speaks of is
        // kept. The disk scan below passes for the same reason.
        QTest::newRow("advice passes") << advice << QSet<QString>{pg} << advice;
        const Finding disk = make("disk", Finding::Severity::critical, "t", "e", Remedy::scanDisk(), 0);
        QTest::newRow("scan passes") << disk << QSet<QString>{} << disk;

        const Finding ends = make("orphan:1", Finding::Severity::critical, "t", "e", Remedy::killTrees({1}), 7, {}, {}, "by");
        QTest::newRow("safe") << ends << QSet<QString>{} << ends;
        // A kept root changes nearly everything: severity, remedy and gain drop and a reason is
        // added. Id, texts and origin stay.
        QTest::newRow("kept") << ends << QSet<QString>{server}
                              << make("orphan:1", Finding::Severity::info, "t", "e",
                                      Remedy::advice("Remove it from Settings › Kept running to let Free end it again."), 0,
                                      {}, "on your Keep list — you asked Mirev to leave it running", "by");
        const Finding both = make("x", Finding::Severity::warn, "t", "e", Remedy::killTrees({1, 2}), 9, "c", {}, "by");
        // One tree is held by the keep list and the other because it is a database. The reason
        // given is the database, since taking the first off the list would not free the second.
        // The caution "c" goes too, as nothing is left to confirm.
        QTest::newRow("one of two kept, the other never: the finding stays")
            << both << QSet<QString>{server}
            << make("x", Finding::Severity::info, "t", "e", Remedy::advice("Stop it from where it was started."), 0, {},
                    "a database server (postgres, pid 2)", "by");
        // Pid 2 is a database and kept as well. Here the keep list gives the reason, so it is
        // looked at before the safety check.
        QTest::newRow("both kept") << both << QSet<QString>{server, pg}
                                   << make("x", Finding::Severity::info, "t", "e",
                                           Remedy::advice("Remove it from Settings › Kept running to let Free end it again."),
                                           0, {}, "on your Keep list — you asked Mirev to leave it running", "by");
        const Finding host = make("holder:Cursor", Finding::Severity::warn, "t", "extension host", Remedy::killTrees({3}), 9,
                                  "Cursor's extensions restart", {}, "you");
        Finding cautioned = host;
        cautioned.caution = QStringLiteral("node: lsp.js is actively working (20% CPU)");
        // The check walks down from the host to its child, pid 4 at 20%, and what it finds
        // replaces the caution the finding came with.
        QTest::newRow("caution replaced") << host << QSet<QString>{} << cautioned;
        const Finding missing = make("orphan:77", Finding::Severity::warn, "t", "e", Remedy::killTrees({77}), 7);
        // A pid that is not in the snapshot has no command to compare and no tree to walk, so the
        // finding comes back as it was, with its remedy.
        QTest::newRow("missing process: not kept, nothing to check") << missing << QSet<QString>{server} << missing;
        // The busy child is on the keep list, but that is tested for roots alone. Its load is
        // still found by the walk, so a caution is added and the tree can be ended.
        QTest::newRow("descendants are not tested for keep")
            << make("orphan:5", Finding::Severity::warn, "t", "e", Remedy::killTrees({5}), 7) << QSet<QString>{busy}
            << make("orphan:5", Finding::Severity::warn, "t", "e", Remedy::killTrees({5}), 7, "busy is actively working (60% CPU)");
    }

    void gate()
    {
        QFETCH(Finding, finding);
        QFETCH(QSet<QString>, keep);
        QFETCH(Finding, expected);
        // Parent pid 100 is not in the list, so 1, 2, 3 and 5 are roots. Each of the last two has
        // one child, a script at 20% and a program at 60%, for the rows about cautions.
        const Snapshot s = sample({mk(1, 100, "/home/a/bin/server", 10), mk(2, 100, "/usr/local/bin/postgres -D /x", 10),
                                   mk(3, 100, "/home/a/bin/host", 10), mk(4, 3, "node /a/lsp.js", 10, 20),
                                   mk(5, 100, "/home/a/bin/parent", 10), mk(6, 5, "/home/a/bin/busy", 10, 60)});
        QCOMPARE(Diagnoser::gate(finding, s, keep), expected);
    }

    // An app on the keep list (its own command, or one of its trees') is not offered to quit: the
    // quit would be refused (Monitor::quitRefusal), so its finding takes the kept form.
    void aKeptAppIsNotOfferedToQuit_data()
    {
        QTest::addColumn<QSet<QString>>("keep");
        QTest::addColumn<bool>("kept");
        QTest::newRow("nothing kept") << QSet<QString>{} << false;
        QTest::newRow("another program kept") << QSet<QString>{"/usr/bin/vim"} << false;
        QTest::newRow("the app kept") << QSet<QString>{slack} << true;
        // The keep entry has to include the helper's argument, since whole command lines are
        // compared. One kept process is enough to hold back the quit of the entire app.
        QTest::newRow("its helper kept") << QSet<QString>{slackHelper + " --type=renderer"} << true;
    }
    void aKeptAppIsNotOfferedToQuit()
    {
        QFETCH(QSet<QString>, keep);
        QFETCH(bool, kept);
        const Snapshot s = sample({mk(10, 1, slack, 1536), mk(11, 10, slackHelper + " --type=renderer", 512, 0, "Slack Helper")},
                                  pressed());
        const QList<Finding> found = run(s, 8 * GiB, keep);
        const auto holder = std::find_if(found.cbegin(), found.cend(), [](const Finding& f) { return f.id == "holder:Slack"; });
        QVERIFY(holder != found.cend());
        // The refusal at the time of quitting and the form of the finding are checked against the
        // same keep list. If they disagreed, the user would be offered a quit that is then turned
        // down.
        QCOMPARE(Monitor::quitRefusal("Slack", s, keep).has_value(), kept);
        if (!kept) {
            QCOMPARE(holder->remedy, Remedy::quitApp("Slack"));
            return;
        }
        // The title and evidence stay as they were, so the user still sees what the app holds.
        // Only the severity, the remedy, the gain and the reason differ from the usual holder.
        QCOMPARE(*holder, make("holder:Slack", Finding::Severity::info, "Slack holds 2.0 GB — 25% of your RAM",
                               "2 processes · biggest: Slack (pid 10) 1536 MB, Slack Helper (pid 11) 512 MB",
                               Remedy::advice("Remove it from Settings › Kept running to let Mirev quit it again."), 0, {},
                               "on your Keep list — you asked Mirev to leave it running", "you"));
    }

    void repeatedPidWalksEveryProcessWithIt()
    {
        // A pid that a scan lists twice: the keep test reads the first, the safety check both.
        const Snapshot s = sample({mk(7, 1, "/home/a/bin/a", 10), mk(7, 1, "/home/a/bin/b", 10, 50)});
        const Finding f = make("orphan:7", Finding::Severity::warn, "t", "e", Remedy::killTrees({7}), 7);
        Finding cautioned = f;
        cautioned.caution = QStringLiteral("b is actively working (50% CPU)");
        QCOMPARE(Diagnoser::gate(f, s, {}), cautioned);
        // Keeping the second command changes nothing, because the keep test stops at the first
        // process with this pid. The caution still comes from the second, which is at 50%.
        QCOMPARE(Diagnoser::gate(f, s, {"/home/a/bin/b"}), cautioned);
        QCOMPARE(Diagnoser::gate(f, s, {"/home/a/bin/a"}).remedy.kind, Remedy::Kind::advice);
    }

    void ranking()
    {
        const Finding warnBig = make("a", Finding::Severity::warn, "", "", Remedy::scanDisk(), 5 * GiB);
        const Finding critZero = make("b", Finding::Severity::critical, "", "", Remedy::scanDisk(), 0);
        const Finding warnEqual1 = make("c", Finding::Severity::warn, "", "", Remedy::scanDisk(), GiB);
        const Finding warnEqual2 = make("d", Finding::Severity::warn, "", "", Remedy::scanDisk(), GiB);
        const Finding info = make("e", Finding::Severity::info, "", "", Remedy::scanDisk(), 9 * GiB);
        // Severity comes first, so a critical finding with no gain beats 5 GiB at warn, and 9 GiB
        // at info comes last. Gain decides within a severity, and equal ones keep the order they
        // had, here c before d.
        QCOMPARE(ids(Diagnoser::ranked({info, warnEqual1, warnBig, warnEqual2, critZero})),
                 (QStringList{"b", "a", "c", "d", "e"}));
    }

    void wholeSampleRanked()
    {
        SystemStats stats = pressed();
        stats.swapOutBytesPerSec = 20 * double(MiB);
        stats.diskFreeBytes = 5 * GiB;
        const Proc orphan = mk(900, 1, "/home/a/bin/server", 300);
        const Proc hog = mk(950, 400, "/home/a/bin/render", 120, 93);
        Snapshot s = sample({mk(10, 1, slack, 3 * 1024), orphan, hog}, stats);
        s.orphans = {orphan};
        s.hogs = {hog};
        // The three critical findings all have a gain of 0, so their order is the one the rules
        // produced them in. Moving a rule would change this list. The two warnings then follow by
        // gain, 3 GiB before 300 MiB.
        QCOMPARE(ids(run(s, 8 * GiB)), (QStringList{"hog:950", "thrash", "disk", "holder:Slack", "orphan:900"}));
    }

    // Texts.
    void hours_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Units are cut and not rounded: 59.9 s is 0 min and 3599 s is 59 min. Hours go on to 47,
        // and days begin at 48 hours, 172800 s.
        QTest::newRow("59.9 s") << 59.9 << "0 min";
        QTest::newRow("3599 s") << 3599.0 << "59 min";
        QTest::newRow("3600 s") << 3600.0 << "1 h";
        QTest::newRow("172799 s") << 172799.0 << "47 h";
        QTest::newRow("172800 s") << 172800.0 << "2 days";
        QTest::newRow("a year") << 365.0 * 86400 << "365 days";
        QTest::newRow("small negative") << -5.0 << "0 min";
        // Values no integer can hold, and nan, must be caught before any conversion, because
        // casting them is undefined behaviour in C++. They read as no time at all.
        QTest::newRow("large negative") << -1e20 << "0 min";
        QTest::newRow("nan") << std::nan("") << "0 min";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0 min";
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity() << "0 min";
    }

    void hours()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(Diagnoser::hours(seconds), text);
        // Both functions must give the same text for the same age, odd values included.
        QCOMPARE(Fmt::age(seconds), text);
    }

    void hoursBeyondAnyInteger()
    {
        const QString text = Diagnoser::hours(1e300);
        QVERIFY(text.endsWith(" days"));
        // 1e300 / 86400 is about 1.157e295, a number of 296 digits, and " days" adds 5 characters.
        // The day count must therefore be written from the floating-point value and not through an
        // integer.
        QCOMPARE(text.size(), 296 + 5);
        QVERIFY(text.startsWith("1157407407407"));
    }

    void ordinal_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "1th";
        QTest::newRow("2") << 2 << "2nd";
        QTest::newRow("3") << 3 << "3rd";
        QTest::newRow("4") << 4 << "4th";
        QTest::newRow("21") << 21 << "21th";
    }

    void ordinal()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(Diagnoser::ordinal(n), text);
    }

    void stopCommand_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("unit");    // empty: not a service
        QTest::addColumn<bool>("userUnit");
        QTest::addColumn<QString>("text");
        const QString general = QStringLiteral(
            "Stop it with its own tool (systemctl stop or systemctl --user stop, or the command that started it) — never "
            "force-kill a database");
        QTest::newRow("postgres -D") << "postgres" << "postgres -D /usr/local/var/pg" << "" << false
                                     << "Stop it gracefully: pg_ctl stop -D /usr/local/var/pg -m fast";
        // When -D is given twice, the folder of the first one is used.
        QTest::newRow("postmaster, first match") << "postmaster" << "/usr/lib/postgresql/15/bin/postmaster -D /a -D /b" << ""
                                                 << false << "Stop it gracefully: pg_ctl stop -D /a -m fast";
        QTest::newRow("postgres without -D") << "postgres" << "postgres: checkpointer" << "" << false << general;
        // A -D option means a data folder for the postgres programs alone. Any other database gets
        // the general sentence, even with the same option.
        QTest::newRow("mysqld") << "mysqld" << "mysqld -D /x" << "" << false << general;
        // A server run by a systemd service is stopped through it.
        QTest::newRow("system service") << "mysqld" << "/usr/sbin/mysqld" << "mariadb.service" << false
                                        << "Stop it with its own tool (systemctl stop mariadb.service) — never force-kill a database";
        QTest::newRow("user service") << "redis-server" << "redis-server *:6379" << "redis.service" << true
                                      << "Stop it with its own tool (systemctl --user stop redis.service) — never force-kill a database";
        // The service goes before the data folder: although -D is there, the advice is systemctl
        // and not pg_ctl.
        QTest::newRow("postgres in a service") << "postgres" << "/usr/lib/postgresql/15/bin/postgres -D /var/lib/pg"
                                               << "postgresql@15-main.service" << false
                                               << "Stop it with its own tool (systemctl stop postgresql@15-main.service) — never force-kill a database";
    }

    void stopCommand()
    {
        QFETCH(QString, name);
        QFETCH(QString, command);
        QFETCH(QString, unit);
        QFETCH(bool, userUnit);
        QFETCH(QString, text);
        // An empty unit in the table becomes no service at all, and not a service with an empty
        // name.
        const std::optional<ServiceUnit> service = unit.isEmpty() ? std::nullopt : std::optional(ServiceUnit{unit, userUnit});
        QCOMPARE(Diagnoser::stopCommand(mk(1, 1, command, 0, 0, name), service), text);
    }

    void script_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("label");
        QTest::newRow("tsserver") << "node /opt/x/lib/tsserver.js --stdio" << "tsserver.js";
        QTest::newRow("mjs") << "node /opt/x/server.mjs" << "server.mjs";
        QTest::newRow("cjs") << "node ./dist/index.cjs" << "index.cjs";
        // The ending must be complete: .jsx starts like .js but is not accepted, so the label
        // falls back to the process name.
        QTest::newRow("jsx is not a script") << "node /opt/x/app.jsx" << "node";
        // The label is the process name given to mk, not the program in the command, which is
        // python3 here.
        QTest::newRow("none") << "/usr/bin/python3 x.py" << "node";
    }

    void script()
    {
        QFETCH(QString, command);
        QFETCH(QString, label);
        QCOMPARE(Diagnoser::script(mk(1, 1, command, 0, 0, "node")), label);
    }

    void severityFromRaw()
    {
        // Raw values outside 0 to 2 give nothing instead of an invalid severity. The order tested
        // at the end is the one ranking relies on, so renumbering the enum would affect both.
        QCOMPARE(Finding::severityFromRaw(0), Finding::Severity::info);
        QCOMPARE(Finding::severityFromRaw(1), Finding::Severity::warn);
        QCOMPARE(Finding::severityFromRaw(2), Finding::Severity::critical);
        QCOMPARE(Finding::severityFromRaw(3), std::nullopt);
        QCOMPARE(Finding::severityFromRaw(-1), std::nullopt);
        QVERIFY(Finding::Severity::info < Finding::Severity::warn && Finding::Severity::warn < Finding::Severity::critical);
    }

    void restartsExtensions()
    {
        // The answer comes from the texts: an id starting with "holder:" together with evidence
        // that speaks of the extension host. The remedy here is a disk scan, so it plays no part.
        // Rewording the evidence in the diagnoser would change what this function returns.
        QVERIFY(make("holder:Cursor", Finding::Severity::warn, "", "extension host (pid 1)", Remedy::scanDisk(), 0)
                    .restartsExtensions());
        QVERIFY(!make("holder:Cursor", Finding::Severity::warn, "", "2 processes", Remedy::scanDisk(), 0).restartsExtensions());
        QVERIFY(!make("vm:Cursor", Finding::Severity::warn, "", "extension host", Remedy::scanDisk(), 0).restartsExtensions());
    }

    void tables()
    {
        QVERIFY(Programs::databases().contains("clickhouse-server"));
        QVERIFY(Diagnoser::isVirtualMachine("com.apple.Virtualization.VirtualMachine"));
        QVERIFY(Diagnoser::isVirtualMachine("qemu-system-x86_64"));
        // The docker command-line tool is not itself the virtual machine. The process called
        // com.docker.backend, used in the VM tests above, is treated as one.
        QVERIFY(!Diagnoser::isVirtualMachine("docker"));
        QVERIFY(Diagnoser::editorsWithExtensionHosts().contains("Cursor"));
    }
};

MIREV_TEST_MAIN(TestDiagnoser)
#include "tst_diagnoser.moc"
