// Tests of moving threads to the background and back.
#include "Children.h"
#include "Fixtures.h"
#include "Platform/Process/Priority.h"
#include "Scheduling.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace Children;

// Checks Priority in two ways. The parsing and deciding functions get made-up kernel texts from
// tables, while the others act on real child processes whose scheduling is read back through
// Scheduling. A child is started, demoted by its id and start time, and restored from the Demotion
// that demote() returned. Tests that need another user or a lowered nice value ask for root first.
class TestPriority : public QObject {
    Q_OBJECT

    Started started;

    // Starts a sleeping child and hands it to started, so that cleanup() ends it even when a check
    // fails midway. The result may be empty, and the tests check it before use.
    std::optional<Proc> sleeper(const QStringList& prefix = {}) { return started.add(startSleep(prefix)); }
    // The start time goes with the id in each call, because the kernel gives ids out again and
    // only the two together name one process.
    static uint64_t start(const Proc& p) { return p.startTicks; }

private slots:
    // Runs after each test and each row, so no child outlives the test that started it.
    void cleanup() { started.endAll(); }

    // The soft limit, the first of the two numbers, is the one that counts: 20 and 40 give 20. A
    // word that is no number, a missing line and an empty text all mean that the limit is not
    // known, which is different from a limit of 0.
    void niceLimit_data()
    {
        QTest::addColumn<QByteArray>("limits");
        QTest::addColumn<qlonglong>("limit");   // -1: none
        const QByteArray head = "Limit                     Soft Limit           Hard Limit           Units     \n";
        QTest::newRow("zero") << head + "Max nice priority         0                    0                    \n" << 0LL;
        QTest::newRow("twenty") << head + "Max nice priority         20                   40                   \n" << 20LL;
        QTest::newRow("unlimited") << head + "Max nice priority         unlimited            unlimited            \n"
                                   << qlonglong(std::numeric_limits<int64_t>::max());
        QTest::newRow("garbage") << head + "Max nice priority         lots                 0\n" << -1LL;
        QTest::newRow("no such line") << head + "Max open files            1024                 524288               files\n" << -1LL;
        QTest::newRow("empty") << QByteArray() << -1LL;
    }
    void niceLimit()
    {
        QFETCH(QByteArray, limits);
        QFETCH(qlonglong, limit);
        const auto read = Priority::niceLimit(limits);
        if (limit < 0)
            QCOMPARE(read, std::nullopt);
        else if (limit == std::numeric_limits<int64_t>::max())
            QCOMPARE(read, std::numeric_limits<uint64_t>::max());
        else
            QCOMPARE(read, uint64_t(limit));
    }

    // Linux lets a process without the capability lower its nice value down to 20 minus the limit.
    // A limit of 20 reaches 0 but not -1, and a limit of 10 reaches 10. With the capability the
    // limit does not matter, and without it an unknown limit counts as no permission.
    void niceUndoPermitted_data()
    {
        QTest::addColumn<int>("nice");
        QTest::addColumn<qlonglong>("limit");   // -1: unknown
        QTest::addColumn<bool>("capable");
        QTest::addColumn<bool>("permitted");
        QTest::newRow("capable") << 0 << -1LL << true << true;
        QTest::newRow("default limit") << 0 << 0LL << false << false;
        QTest::newRow("limit allows nice 0") << 0 << 20LL << false << true;
        QTest::newRow("limit stops short of -1") << -1 << 20LL << false << false;
        QTest::newRow("already nice 10") << 10 << 10LL << false << true;
        QTest::newRow("unknown limit") << 10 << -1LL << false << false;
    }
    void niceUndoPermitted()
    {
        QFETCH(int, nice);
        QFETCH(qlonglong, limit);
        QFETCH(bool, capable);
        QFETCH(bool, permitted);
        const auto l = limit < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(limit));
        QCOMPARE(Priority::niceUndoPermitted(nice, l, capable), permitted);
    }

    // CAP_SYS_NICE is bit 23 of the mask, 0x800000, which one row sets alone and another leaves
    // out. In a user namespace the mask may be full without any right over the real system; the
    // uid map tells them apart, as only the first namespace maps the whole range of ids onto
    // itself.
    void holdsSysNice_data()
    {
        QTest::addColumn<QByteArray>("capEff");
        QTest::addColumn<QByteArray>("uidMap");
        QTest::addColumn<bool>("holds");
        const QByteArray identity = "         0          0 4294967295\n";
        QTest::newRow("root") << QByteArray("000001ffffffffff") << identity << true;
        QTest::newRow("only CAP_SYS_NICE") << QByteArray("0000000000800000") << identity << true;
        QTest::newRow("every cap but CAP_SYS_NICE") << QByteArray("000001ffff7fffff") << identity << false;
        QTest::newRow("none") << QByteArray("0000000000000000") << identity << false;
        QTest::newRow("a user namespace") << QByteArray("000001ffffffffff") << QByteArray("0 1000 1\n") << false;
    }
    void holdsSysNice()
    {
        QFETCH(QByteArray, capEff);
        QFETCH(QByteArray, uidMap);
        QFETCH(bool, holds);
        // The other capability lines are there to be ignored. The bounding set is full in each
        // row, so reading the wrong line would turn the "none" row into a yes.
        const QByteArray status = "Name:\tmirev\nCapInh:\t0000000000000000\nCapEff:\t" + capEff + "\nCapBnd:\t000001ffffffffff\n";
        QCOMPARE(Priority::holdsSysNice(status, uidMap), holds);
    }

    void demotesAndRestoresAChild()
    {
        MIREV_REQUIRE_ROOT("lowering the nice value back takes CAP_SYS_NICE");
        const auto p = sleeper();
        QVERIFY(p);
        const Scheduling before = Scheduling::of(p->id);
        // Makes sure the child starts with the ordinary policy, so that the batch policy found
        // later comes from demote().
        QCOMPARE(before.policy, SCHED_OTHER);
        const auto demotion = Priority::demote(p->id, start(*p), ProcessTable());
        QVERIFY(demotion);
        QCOMPARE(demotion->pid, p->id);
        const Scheduling demoted = Scheduling::of(p->id);
        QVERIFY(demoted.batch());
        QVERIFY(demoted.idleIO());
        QCOMPARE(demoted.nice, Priority::backgroundNice);
        Priority::restore(*demotion, ProcessTable());
        // Compares everything Scheduling read before the demotion, not only the fields checked in
        // between.
        QCOMPARE(Scheduling::of(p->id), before);
    }

    // On Linux the policy, nice value and disk priority belong to each thread, so a change to the
    // process id alone would reach just the main thread. The driver is asked for 3 threads and has
    // 4 with its main one.
    void everyThread()
    {
        QProcess driver;
        Children::guard(driver);
        driver.start(MIREV_AUTOPILOT_DRIVER, {"threads", "3"});
        // A bound, not a timing: a loaded machine may take a while to start it.
        QVERIFY(driver.waitForReadyRead(60000));
        // The threads are counted only after the driver has reported that it is ready.
        QCOMPARE(driver.readLine().trimmed(), QByteArray("ready"));
        const auto p = find(sample(), int32_t(driver.processId()));
        QVERIFY(p);
        const QList<int32_t> tids = ProcessTable().threads(p->id);
        QCOMPARE(tids.size(), 4);
        const auto demotion = Priority::demote(p->id, start(*p), ProcessTable());
        QVERIFY(demotion);
        QCOMPARE(demotion->threads.size(), 4);
        for (int32_t tid : tids)
            QVERIFY2(Scheduling::of(tid).batch() && Scheduling::of(tid).idleIO(), qPrintable(QString::number(tid)));
        Priority::restore(*demotion, ProcessTable());
        for (int32_t tid : tids)
            QVERIFY(!Scheduling::of(tid).batch() && !Scheduling::of(tid).idleIO());
        // The driver was not given to started, so cleanup() does not know it and it is ended here.
        driver.kill();
        driver.waitForFinished();
    }

    // Without CAP_SYS_NICE and with the default RLIMIT_NICE of 0, a raised nice value could not be
    // lowered back: the demotion leaves it and changes only what can be undone.
    void withoutTheRightToUndoNiceItStays()
    {
        MIREV_REQUIRE_ROOT("running the driver as another user takes root");
        QProcess driver;
        Children::guard(driver);
        driver.setProgram("/usr/bin/setpriv");
        // Changing from root to user 65534 takes the capabilities away, and the driver then
        // demotes and restores itself with an ordinary user's rights.
        driver.setArguments({"--reuid=65534", "--regid=65534", "--clear-groups", MIREV_AUTOPILOT_DRIVER, "demote-own"});
        driver.start();
        QVERIFY(driver.waitForFinished(10000));
        const QList<QByteArray> lines = driver.readAllStandardOutput().trimmed().split('\n');
        // Has to hold before the lines are used by index below.
        QCOMPARE(lines.size(), 3);
        const QList<QByteArray> before = lines[0].split(' ');
        QCOMPARE(before.value(0), QByteArray("before"));
        QCOMPARE(before.value(1), QByteArray("other"));
        // Policy and disk priority change, 3 being the kernel's idle class, but the last field has
        // to repeat the nice value from the "before" line.
        QCOMPARE(lines[1], "demoted 1 batch 3 " + before.value(3));
        QCOMPARE(lines[2], "restored " + before.mid(1).join(' '));
    }

    void aNiceTheProgramChangedItselfIsLeftAlone()
    {
        MIREV_REQUIRE_ROOT("lowering the nice value back takes CAP_SYS_NICE");
        const auto p = sleeper();
        QVERIFY(p);
        const auto demotion = Priority::demote(p->id, start(*p), ProcessTable());
        QVERIFY(demotion);
        // Stands in for the program changing its own nice value after the demotion.
        QCOMPARE(::setpriority(PRIO_PROCESS, id_t(p->id), 5), 0);
        Priority::restore(*demotion, ProcessTable());
        // restore() may only take back what demote() set. The 5 is newer and stays, while the
        // policy and the disk priority, which nobody touched since, go back.
        QCOMPARE(Scheduling::of(p->id).nice, 5);
        QCOMPARE(Scheduling::of(p->id).policy, SCHED_OTHER);
        QVERIFY(!Scheduling::of(p->id).idleIO());
    }

    void aReusedPidIsNotTouched()
    {
        const auto p = sleeper();
        QVERIFY(p);
        // The id is right but the start time is one tick off, as it would be if another process
        // had been given the id. Nothing may change then.
        QCOMPARE(Priority::demote(p->id, start(*p) - 1, ProcessTable()), std::nullopt);
        QVERIFY(!Scheduling::of(p->id).batch());
        const auto demotion = Priority::demote(p->id, start(*p), ProcessTable());
        QVERIFY(demotion);
        Priority::Demotion other = *demotion;
        other.startTicks += 1;
        Priority::restore(other, ProcessTable());
        // The record with the wrong start time must not restore anything, so the child is still in
        // the background until the true record is used.
        QVERIFY(Scheduling::of(p->id).batch());
        Priority::restore(*demotion, ProcessTable());
        QVERIFY(!Scheduling::of(p->id).batch());
    }

    // The test runs as root, so the kernel would allow the change. The refusal has to come from
    // demote() itself, which compares the owner.
    void anotherUsersProcessIsNotDemoted()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        const auto p = sleeper(asNobody());
        QVERIFY(p);
        QCOMPARE(p->uid, uint32_t(65534));
        QCOMPARE(Priority::demote(p->id, start(*p), ProcessTable()), std::nullopt);
        QVERIFY(!Scheduling::of(p->id).batch());
    }

    // The kernel's nice range ends at 19, so 20 makes the whole text invalid instead of being cut
    // to fit. In rows with the id -1 the nice column is not looked at.
    void parseAutogroup_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qlonglong>("id");   // -1: none
        QTest::addColumn<int>("nice");
        QTest::newRow("as the kernel writes it") << QByteArray("/autogroup-114 nice 0\n") << 114LL << 0;
        QTest::newRow("nice 19") << QByteArray("/autogroup-7 nice 19\n") << 7LL << 19;
        QTest::newRow("below zero") << QByteArray("/autogroup-7 nice -5\n") << 7LL << -5;
        QTest::newRow("nice out of range") << QByteArray("/autogroup-7 nice 20\n") << -1LL << 0;
        QTest::newRow("another word") << QByteArray("/autogroup-7 weight 0\n") << -1LL << 0;
        QTest::newRow("no number") << QByteArray("/autogroup- nice 0\n") << -1LL << 0;
        QTest::newRow("empty") << QByteArray() << -1LL << 0;
    }
    void parseAutogroup()
    {
        QFETCH(QByteArray, text);
        QFETCH(qlonglong, id);
        QFETCH(int, nice);
        const auto group = Priority::parseAutogroup(text);
        if (id < 0)
            QCOMPARE(group, std::nullopt);
        else
            QCOMPARE(group, (Priority::Autogroup{uint64_t(id), nice}));
    }

    // Session groups share the processor only where they are on and no control group above the
    // process weighs processor time.
    void sessionGroupsShare_data()
    {
        QTest::addColumn<QByteArray>("enabled");
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QStringList>("weighing");   // groups whose cgroup.controllers name cpu
        QTest::addColumn<bool>("share");
        const QByteArray session = "0::/user.slice/user-1000.slice/session-3.scope\n";
        QTest::newRow("on, no cpu controller") << QByteArray("1\n") << session << QStringList() << true;
        QTest::newRow("off") << QByteArray("0\n") << session << QStringList() << false;
        QTest::newRow("the cpu controller on its slice")
            << QByteArray("1\n") << session << QStringList{"/user.slice"} << false;
        QTest::newRow("the cpu controller on its own group")
            << QByteArray("1\n") << session << QStringList{"/user.slice/user-1000.slice/session-3.scope"} << false;
        QTest::newRow("version 1, the root cpu group") << QByteArray("1\n")
                                                      << QByteArray("4:cpu,cpuacct:/\n1:name=systemd:/user.slice\n0::/user.slice\n")
                                                      << QStringList{"/user.slice"} << true;
        QTest::newRow("version 1, a cpu group") << QByteArray("1\n") << QByteArray("4:cpu,cpuacct:/docker/4f1a\n0::/\n")
                                               << QStringList() << false;
        QTest::newRow("no cgroup file") << QByteArray("1\n") << QByteArray() << QStringList() << false;
        QTest::newRow("no such setting") << QByteArray() << session << QStringList() << false;
    }
    void sessionGroupsShare()
    {
        QFETCH(QByteArray, enabled);
        QFETCH(QByteArray, cgroup);
        QFETCH(QStringList, weighing);
        QFETCH(bool, share);
        QTemporaryDir dir;
        const QString proc = dir.filePath("proc");
        const QString hierarchy = dir.filePath("cgroup");
        // An empty column means that the file is not written at all, which is how the last two
        // rows test a missing cgroup file and a missing setting.
        if (!enabled.isEmpty())
            Fixtures::writeFile(proc + "/sys/kernel/sched_autogroup_enabled", enabled);
        if (!cgroup.isEmpty())
            Fixtures::writeFile(proc + "/4120/cgroup", cgroup);
        // Each level of the session's path gets a controllers file; the groups named in the row
        // list cpu in it, the others only io and pids.
        for (const QString& path : QStringList{"/user.slice", "/user.slice/user-1000.slice",
                                               "/user.slice/user-1000.slice/session-3.scope"})
            Fixtures::writeFile(hierarchy + path + "/cgroup.controllers", weighing.contains(path) ? "cpuset cpu io\n" : "io pids\n");
        QCOMPARE(Priority::sessionGroupsShare(4120, ProcessTable(proc), hierarchy), share);
    }

    // The same user sets a session group's nice to 19 and gives it back, never through a process
    // that is not the one named or that has left the group; below 0 only with the right to.
    void aSessionGroupsNiceIsSetAndGivenBack()
    {
        // The child gets a session of its own and with it its own group, so the change does not
        // reach the session the tests run in.
        const auto p = started.add(startSessionSleep());
        QVERIFY(p);
        const ProcessTable table;
        const auto group = Priority::autogroupOf(p->id, table);
        if (!group)
            QSKIP("this kernel has no automatic session groups (CONFIG_SCHED_AUTOGROUP)");
        QCOMPARE(group->nice, 0);
        // A wrong start time and then a wrong group id are each refused, and the nice value read
        // afterwards shows that neither attempt had an effect.
        QVERIFY(!Priority::setGroupNice(p->id, start(*p) + 1, group->id, 19, table));
        QVERIFY(!Priority::setGroupNice(p->id, start(*p), group->id + 1, 19, table));
        QCOMPARE(Priority::autogroupOf(p->id, table)->nice, 0);
        QVERIFY(Priority::setGroupNice(p->id, start(*p), group->id, 19, table));
        QCOMPARE(Scheduling::of(p->id).groupNice, 19);
        // Its threads keep their own values.
        QCOMPARE(Scheduling::of(p->id).nice, 0);
        // At once again: the kernel's spacing of such changes is waited out.
        QVERIFY(Priority::setGroupNice(p->id, start(*p), group->id, 0, table));
        QCOMPARE(Scheduling::of(p->id).groupNice, 0);
        QVERIFY(Priority::mayGiveBackGroupNice(0, table));
        QVERIFY(Priority::mayGiveBackGroupNice(19, table));
        // Giving back a value below 0 takes a right that root has here, so the expected answer
        // depends on who runs the test, while 0 and 19 are open to any user.
        QCOMPARE(Priority::mayGiveBackGroupNice(-5, table), ::geteuid() == 0);
    }

    void goneOrInvalidPids()
    {
        // For the kernel's priority calls an id of 0 means the caller, so letting it through would
        // demote the test program itself.
        QCOMPARE(Priority::demote(0, 0, ProcessTable()), std::nullopt);
        QCOMPARE(Priority::demote(-1, 0, ProcessTable()), std::nullopt);
        // This number is far above the highest process id Linux gives out, so no process can have
        // it.
        QCOMPARE(Priority::demote(0x7ffffff0, 0, ProcessTable()), std::nullopt);
        // restore() returns nothing to compare; it has to come back quietly when both the process
        // and its thread are gone.
        Priority::restore({0x7ffffff0, 0, {{0x7ffffff0, SCHED_OTHER, 0, 0}}}, ProcessTable());
    }
};

MIREV_TEST_MAIN(TestPriority)
#include "tst_priority.moc"
