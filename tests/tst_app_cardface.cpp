/*
 * Checks how CardFace turns a finding and a snapshot into a card: name, second line, icon, age,
 * held memory and the words for what its button does. Small builders make processes and sessions
 * of known size and age, and world() joins them into the snapshot that the rows of the face test
 * refer to by pid or app. Rows naming a pid or app that world() lacks test the fallback to the
 * finding's own text. Ages count back from Fixtures::now, the same time that is handed to
 * CardFace, so the expected ages are exact.
 */
#include "App/Design/CardFace.h"
#include "FindingFixtures.h"
#include "TestSupport.h"

#include <QLocale>

#include <limits>

using namespace FindingFixtures;
using Fixtures::proc;

namespace {

// Takes the process by value and overwrites only its memory and start time, so pid, parent and
// command stay as proc() built them. An age of 7200 gives a start two hours before Fixtures::now.
Proc at(Proc p, uint64_t bytes, int64_t ageSeconds)
{
    p.footprintBytes = bytes;
    p.started = Fixtures::now.addSecs(-ageSeconds);
    return p;
}

// The id doubles as the pid of the single member process. That member carries all the bytes, so
// the session's memory is exactly the amount passed in.
AgentSession session(int32_t id, bool alive, uint64_t bytes)
{
    AgentSession s;
    s.id = id;
    s.tool = alive ? "claude" : "ended sessions";
    s.alive = alive;
    s.members = {sized(proc(id, 1, "claude"), bytes)};
    return s;
}

// Every subject the faces below look up.
Snapshot world(bool withSessions = true)
{
    // Parents and sizes are picked so that sums tell the trees apart: 812, 813 and 814 form a
    // chain of 100 + 50 + 10 = 160 MiB, while 813 alone heads 60 MiB. Changing a size, an age or a
    // parent here changes the expected values in face_data().
    Snapshot s = snapshot({
        at(proc(812, 1, "node /home/u/app/server.js"), 100 * MiB, 7200),
        at(proc(813, 812, "/usr/bin/esbuild --service"), 50 * MiB, 600),
        at(proc(814, 813, "/usr/bin/esbuild --child"), 10 * MiB, 600),
        at(proc(4200, 1, "/usr/bin/sleep 100"), MiB, 2400),
        at(proc(600, 1, "/usr/lib/postgresql/15/bin/postgres -D /var/lib/postgresql"), 200 * MiB, 86400 * 3),
        at(proc(700, 1, "/usr/bin/Docker"), 4 * GiB, 10800),
        at(proc(701, 700, "/usr/bin/Docker --shim"), GiB, 3600),
        at(proc(900, 1, "/usr/bin/fennec"), GiB, 5000),
        at(proc(901, 900, "/usr/bin/fennec -contentproc"), 500 * MiB, 9000),
        at(proc(4120, 1, "/opt/browser/chrome --user-data-dir=/tmp/x"), 300 * MiB, 1800),
        at(proc(4121, 4120, "/opt/browser/chrome --type=renderer"), 100 * MiB, 1800),
    });
    // Two live sessions hold 300 + 200 MiB. The ended one with 1 GiB is there to show that it
    // stays out of the card's total.
    if (withSessions)
        s.sessions = {session(3000, true, 300 * MiB), session(3100, true, 200 * MiB), session(-1, false, GiB)};
    return s;
}

// "ref:KEY" for the group icon of KEY among the world's processes, "symbol:NAME" for a symbol.
IconRef icon(const QString& spec, const Snapshot& s)
{
    // The prefix is cut by its length, 4 characters for "ref:" here and 7 for "symbol:" below. A
    // spec with neither prefix, other than "claude", would reach the last return and lose its
    // first 7 characters.
    if (spec.startsWith("ref:"))
        return AppIcons::ref(spec.mid(4), s.processes);
    // Resolved against an empty process list, unlike the "ref:" case, so the expected icon does
    // not depend on the world's processes.
    if (spec == "claude")
        return AppIcons::ref("Claude Code", {});
    return IconRef::symbol(spec.mid(7));
}

} // namespace

// QtTest calls a slot named like a test plus _data first, to fill the rows for that test, so the
// two names must stay paired. Each value streamed into a row must have exactly its column's type,
// hence the casts such as qint64(4120) and uint64_t(0).
class TestCardFace : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests, so numbers formatted through the default locale do not follow
    // the settings of the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void subjectPid_data()
    {
        QTest::addColumn<QString>("id");
        // Wider than the 32-bit result so that both int32 limits and the marker for "none" fit in
        // one column. The marker must not be the pid of a row that expects a result.
        QTest::addColumn<qint64>("pid"); // -999: none
        QTest::newRow("orphan") << "orphan:4120" << qint64(4120);
        QTest::newRow("bare kind") << "sessions" << qint64(-999);
        QTest::newRow("group subject") << "vm:Docker" << qint64(-999);
        QTest::newRow("leading blank") << "orphan: 8080" << qint64(-999);
        QTest::newRow("trailing blank") << "orphan:8080 " << qint64(-999);
        QTest::newRow("trailing colon dropped") << "orphan:12:" << qint64(12);
        // Only the text after the last colon is read, so "node" is skipped and 41 is the result.
        QTest::newRow("last piece decides") << "holder:node:41" << qint64(41);
        QTest::newRow("negative") << "orphan:-3" << qint64(-3);
        QTest::newRow("plus sign") << "orphan:+7" << qint64(7);
        QTest::newRow("sign alone") << "orphan:-" << qint64(-999);
        QTest::newRow("largest") << "orphan:2147483647" << qint64(std::numeric_limits<int32_t>::max());
        QTest::newRow("smallest") << "orphan:-2147483648" << qint64(std::numeric_limits<int32_t>::min());
        // One above the int32 maximum must give no pid, not a wrapped negative number.
        QTest::newRow("too large") << "orphan:2147483648" << qint64(-999);
        QTest::newRow("far too large") << "orphan:99999999999999999999999" << qint64(-999);
        QTest::newRow("hex") << "orphan:0x1F" << qint64(-999);
        // Digits outside ASCII are refused, although Unicode counts them as decimal digits.
        QTest::newRow("other digits") << "orphan:\uFF11\uFF12" << qint64(-999);
        QTest::newRow("empty") << "" << qint64(-999);
        QTest::newRow("colons only") << ":::" << qint64(-999);
    }
    void subjectPid()
    {
        QFETCH(QString, id);
        QFETCH(qint64, pid);
        const std::optional<int32_t> got = CardFace::subjectPid(id);
        QCOMPARE(got ? qint64(*got) : qint64(-999), pid);
    }

    void face_data()
    {
        QTest::addColumn<Finding>("finding");
        QTest::addColumn<bool>("sessions");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("icon");
        // A double column, so the rows must write -1.0; a plain -1 would be an int and not match
        // the column.
        QTest::addColumn<double>("age"); // -1: none
        QTest::addColumn<uint64_t>("held");
        QTest::addColumn<QString>("does");

        // The name comes from the script, not from the program that runs it; "node" moves to the
        // second line. Age is that of the root, 7200 s, not the 600 s of its children, and memory
        // is the whole tree: 100 + 50 + 10 = 160 MiB.
        QTest::newRow("script root with its tree")
            << finding("orphan:812", Remedy::killTrees({812}), 0, "node has run 2 h") << true << "server.js"
            << "node · pid 812 · 3 processes" << "ref:node" << 7200.0 << 160 * MiB << "ends 3 processes";

        // The caution is what puts "asks, then" before the action.
        Finding busy = finding("hog:4200", Remedy::killTrees({4200}));
        busy.caution = "sleep is actively working (90% CPU)";
        QTest::newRow("one process, busy") << busy << true << "sleep" << "pid 4200" << "ref:sleep" << 2400.0 << MiB
                                           << "asks, then ends 1 process";

        // Pid 4999 is not in the world, so the name is taken from the title and the second line
        // from the first two pieces of the detail; the third piece, "120 MB", is dropped. The
        // button text still counts the one root named in the remedy.
        QTest::newRow("orphan gone") << finding("orphan:4999", Remedy::killTrees({4999}), 0, "node has run 3 h",
                                                "node · idle 3 h · 120 MB")
                                     << true << "node" << "node · idle 3 h" << "symbol:chevron.left.forwardslash.chevron.right"
                                     << -1.0 << uint64_t(0) << "ends 1 process";

        // 813 lies inside the tree of 812 and is counted for both roots: 3 + 2 = 5 processes and
        // 160 + 60 = 220 MiB. The test pins this sum, so removing the overlap would change the
        // expected text.
        QTest::newRow("trees counted twice")
            << finding("leftovers", Remedy::killTrees({812, 813}), 0, "3 processes left behind hold 160 MB") << true
            << "server.js" << "node · pid 812 · 5 processes" << "ref:node" << 7200.0 << 220 * MiB << "ends 5 processes";

        // With no root left to name, the whole title becomes the name, and the count falls back to
        // the two pids of the remedy.
        QTest::newRow("leftovers all gone")
            << finding("leftovers", Remedy::killTrees({5001, 5002}), 0, "2 processes left behind hold 40 MB",
                       "mcp-server · 20 MB · playwright · 20 MB")
            << true << "2 processes left behind hold 40 MB" << "mcp-server · 20 MB"
            << "symbol:chevron.left.forwardslash.chevron.right" << -1.0 << uint64_t(0) << "ends 2 processes";

        Finding dbGone = finding("db:5432", Remedy::advice("Run: pg_ctl stop"), 0, "postgres has run 14 days",
                                 "postgres · 14 days · 300 MB");
        // The reason decides the last text: with it the card says the process is left running,
        // while the row for pid 600 below, without it, reads "advice, no button".
        dbGone.neverReason = "a database server (postgres)";
        QTest::newRow("database gone") << dbGone << true << "postgres" << "database · postgres"
                                       << "symbol:cylinder.split.1x2" << -1.0 << uint64_t(0) << "no button — left running";

        // The subject pid is used although the remedy has none.
        QTest::newRow("database present")
            << finding("db:600", Remedy::advice("Run: pg_ctl stop"), 0, "postgres has run 3 days", "postgres · 3 days")
            << true << "postgres" << "pid 600" << "ref:postgres" << 259200.0 << 200 * MiB << "advice, no button";

        // Both Docker processes count, 4 + 1 = 5 GiB, and the age is that of the older one, 10800
        // s. The "5.1 GB" in the second line is copied from the detail and need not agree with the
        // sum.
        QTest::newRow("virtual machine")
            << finding("vm:Docker", Remedy::advice("Stop it."), 0, "Docker holds 5.1 GB", "Docker · 5.1 GB · idle")
            << true << "Docker" << "Docker · 5.1 GB" << "symbol:chevron.left.forwardslash.chevron.right" << 10800.0
            << 5 * GiB << "advice, no button";

        // The age is the oldest in the group, here the child's 9000 s and not the parent's 5000 s.
        QTest::newRow("quit") << finding("browser:fennec", Remedy::quitApp("fennec"), 0, "fennec has been open 3 h")
                              << true << "fennec" << "2 processes · your own instance" << "ref:fennec" << 9000.0
                              << GiB + 500 * MiB << "asks fennec to quit";

        QTest::newRow("quit, app gone") << finding("holder:Zed", Remedy::quitApp("Zed"), 0, "Zed holds 3 GB") << true
                                        << "Zed" << "0 processes · your own instance" << "ref:Zed" << -1.0
                                        << uint64_t(0) << "asks Zed to quit";

        // The name shortens "Google Chrome" to "Chrome", but the icon is looked up by the full
        // name found in the title.
        QTest::newRow("automation")
            << finding("automation:4120", Remedy::killTrees({4120}), 0,
                       "A hidden automation Google Chrome from playwright has run 30 min")
            << true << "Hidden automation Chrome" << "pid 4120 · 2 processes" << "ref:Google Chrome" << 1800.0
            << 400 * MiB << "ends 2 processes";

        // The title has no "from" part, so the app falls back to "browser". The empty remedy gives
        // "?" for the pid although the finding's id holds 4120.
        QTest::newRow("automation, title unmatched")
            << finding("automation:4120", Remedy::killTrees({}), 0, "A hidden automation browser has run 30 min") << true
            << "Hidden automation browser" << "pid ? · 0 processes" << "ref:browser" << -1.0 << uint64_t(0)
            << "ends 0 processes";

        // 300 + 200 = 500 MiB from the two live sessions; the ended session's 1 GiB is left out.
        QTest::newRow("sessions") << finding("sessions", Remedy::advice("Close the ones you are done with."), 0,
                                             "2 agent sessions hold 500 MB")
                                  << true << "2 agent sessions" << "2 sessions · 500 MB" << "claude" << -1.0
                                  << 500 * MiB << "advice, no button";

        QTest::newRow("sessions, none live") << finding("sessions", Remedy::advice("Close them."), 0, "No sessions")
                                             << false << "No sessions" << "0 sessions · 0 MB" << "claude" << -1.0
                                             << uint64_t(0) << "advice, no button";

        // Only the first two pieces of the detail are shown, so "3% free" is dropped.
        QTest::newRow("thrash") << finding("thrash", Remedy::advice("Quit something."), 0,
                                           "Memory is spilling to disk", "swap 9 GB · 20 MB/s out · 3% free")
                                << true << "Memory" << "swap 9 GB · 20 MB/s out" << "symbol:arrow.down.doc" << -1.0
                                << uint64_t(0) << "advice, no button";
        QTest::newRow("disk") << finding("disk", Remedy::scanDisk(), 0, "Disk is almost full", "4 GB free") << true
                              << "Disk" << "4 GB free" << "symbol:internaldrive" << -1.0 << uint64_t(0) << "opens Disk";
        // An empty detail leaves the second line empty rather than filling it from the title.
        QTest::newRow("indexing") << finding("indexing", Remedy::advice("Wait."), 0, "Indexing is busy") << true
                                  << "Indexing" << "" << "symbol:magnifyingglass" << -1.0 << uint64_t(0)
                                  << "advice, no button";
    }
    void face()
    {
        QFETCH(Finding, finding);
        QFETCH(bool, sessions);
        QFETCH(QString, icon);
        QFETCH(double, age);
        const Snapshot s = world(sessions);
        const CardFace f(finding, s, Fixtures::now);
        QTEST(f.name, "name");
        QTEST(f.sub, "sub");
        // The leading :: is needed because QFETCH has made a local string named icon that hides
        // the helper.
        QCOMPARE(f.icon, ::icon(icon, s));
        QCOMPARE(f.age.value_or(-1), age);
        QTEST(f.heldBytes, "held");
        QTEST(f.does, "does");
    }

    // A pid listed twice: the first process under it is the root.
    void firstProcessWins()
    {
        // The two entries differ in command and age, so either check would reveal that the second
        // one had been used.
        Snapshot s = snapshot({at(proc(50, 1, "/usr/bin/first"), MiB, 100), at(proc(50, 1, "/usr/bin/second"), MiB, 200)});
        const CardFace f(finding("orphan:50", Remedy::killTrees({50})), s, Fixtures::now);
        QCOMPARE(f.name, QString("first"));
        QCOMPARE(f.age, std::optional<double>(100));
    }
};

MIREV_TEST_MAIN(TestCardFace)
#include "tst_app_cardface.moc"
