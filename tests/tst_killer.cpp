// Tests of ending process trees and applications, on children of the test's own.
#include "Capabilities.h"
#include "Children.h"
#include "Core/Gate/Killer.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Fixtures.h"
#include "Platform/Process/Attachments.h"
#include "Platform/Process/CgroupWatch.h"
#include "TestSupport.h"
#include "ThreadTime.h"
#include "XServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <QScopeGuard>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Children;
using Fixtures::writeFile;

namespace {

Proc fixture(int32_t id, int32_t ppid)
{
    return Fixtures::proc(id, ppid, "/home/a/x");
}

// A pid no process has: above the kernel's limit.
constexpr int32_t noSuchPid = 0x7ffffff0;

} // namespace

class TestKiller : public QObject {
    Q_OBJECT

    // A tree: a shell running the given script, sampled once its children have run exec.
    std::optional<std::pair<Proc, QList<Proc>>> tree(const QString& script, int children)
    {
        const auto t = startTree(script, children);
        if (!t)
            return std::nullopt;
        return std::make_pair(t->root, t->sample);
    }

    Proc sleeper(bool ignoreTerm = false, const QStringList& extra = {}) { return mustStartSleeper(ignoreTerm, extra); }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_DIRS", TestSupport::path("share").toLocal8Bit());
    }
    // Ends what the test started, with their descendants and whatever came back to this process.
    void cleanup() { endAll(); }

    void descendants_data()
    {
        QTest::addColumn<QList<Proc>>("list");
        QTest::addColumn<int>("root");
        QTest::addColumn<QList<int32_t>>("expected");
        Proc stranger = fixture(6, 5);
        stranger.uid = Fixtures::other();
        const QList<Proc> forest{fixture(1, 0), fixture(10, 1), fixture(20, 1), fixture(11, 10), fixture(21, 20), fixture(30, 2)};
        QTest::newRow("A, B, B1, A1") << forest << 1 << QList<int32_t>{10, 20, 21, 11};
        QTest::newRow("subtree") << forest << 10 << QList<int32_t>{11};
        QTest::newRow("leaf") << forest << 11 << QList<int32_t>{};
        QTest::newRow("root missing from the list") << forest << 2 << QList<int32_t>{30};
        QTest::newRow("another user's child") << QList<Proc>{fixture(5, 1), stranger} << 5 << QList<int32_t>{6};
        QTest::newRow("parent loop") << QList<Proc>{fixture(5, 6), fixture(6, 5), fixture(7, 6)} << 5 << QList<int32_t>{6, 7};
        QTest::newRow("self parent") << QList<Proc>{fixture(5, 5), fixture(6, 5)} << 5 << QList<int32_t>{6};
        QTest::newRow("loop below the root") << QList<Proc>{fixture(5, 1), fixture(6, 7), fixture(7, 6), fixture(8, 5), fixture(6, 8)}
                                             << 5 << QList<int32_t>{8, 6, 7};
    }
    void descendants()
    {
        QFETCH(QList<Proc>, list);
        QFETCH(int, root);
        QFETCH(QList<int32_t>, expected);
        QCOMPARE(ProcessTree::descendants(root, list), expected);
    }

    void startTimeAndIsSame()
    {
        const Proc p = sleeper();
        QCOMPARE(Killer::startTime(p.id), std::optional<int64_t>(p.started.toSecsSinceEpoch()));
        QVERIFY(Killer::isSame(p));
        Proc later = p;
        later.started = p.started.addSecs(1);
        QVERIFY(!Killer::isSame(later));
        Proc withMilliseconds = p;
        withMilliseconds.started = p.started.addMSecs(999);
        QVERIFY(Killer::isSame(withMilliseconds));
        QVERIFY(!Killer::startTime(noSuchPid));
        QVERIFY(!Killer::isSame(fixture(noSuchPid, 1)));
        Proc noStart = p;
        noStart.started = QDateTime();
        noStart.startTicks = 0;
        QVERIFY(!Killer::isSame(noStart));
    }

    // One clock tick later is another process, even within the same second.
    void anotherStartTickIsAnotherProcess()
    {
        const Proc p = sleeper();
        QVERIFY(p.startTicks > 0);
        Proc later = p;
        later.startTicks = p.startTicks + 1;
        QVERIFY(!Killer::isSame(later));
        QCOMPARE(Killer::killTree(p.id, {later}, 3), (Killer::TreeEnd{true, {}, {}}));
        QThread::msleep(50);
        QVERIFY(isAlive(p));
    }

    // A pid given to a new process within the same second as the sampled one started: every ender
    // pointed at the old record leaves the new process alone. The kernel is made to hand out the
    // pid in a private pid namespace, which takes root.
    void samesecondPidReuse()
    {
        MIREV_REQUIRE_ROOT("forcing the next pid takes root");
        // Only in a private pid namespace can the reuse be forced, and from then on every failure
        // of the driver is a failure.
        const Children::PidNamespace ns = Children::pidNamespace();
        QVERIFY2(!ns.missing, qPrintable(ns.why));
        if (ns.command.isEmpty())
            QSKIP(qPrintable(ns.why));
        QProcess driver;
        Children::guard(driver);
        driver.start(ns.command.first(), ns.command.mid(1) + QStringList{MIREV_AUTOPILOT_DRIVER, "reuse"});
        QVERIFY(driver.waitForFinished(120000));
        const QString out = QString::fromUtf8(driver.readAllStandardOutput());
        QVERIFY2(driver.exitCode() == 0 && out.contains("done"), qPrintable(out + QString::fromUtf8(driver.readAllStandardError())));
        QStringList hit;
        int cases = 0;
        for (const QString& line : out.split('\n')) {
            if (!line.startsWith("case "))
                continue;
            ++cases;
            if (line.endsWith(" hit"))
                hit.append(line.mid(5).chopped(4));
        }
        QCOMPARE(cases, 7);
        QVERIFY2(hit.isEmpty(), qPrintable("the new process was signalled by: " + hit.join(", ")));
    }

    // A process that has ended but is not reaped yet (a zombie) is gone: no wait, no survivor.
    void aZombieHasEnded()
    {
        const pid_t pid = spawn("/bin/sleep", {"600"});
        Reaper::instance().keep(pid);
        const auto p = waitNamed(pid, "sleep");
        QVERIFY(p);
        // Times on this thread leave out what a loaded machine takes from it: a ceiling below the
        // grace tells a grace waited from one that was not.
        const ThreadTime::Clock clock;
        QCOMPARE(Killer::killTree(p->id, {*p}, 3), (Killer::TreeEnd{false, {}, {}}));
        QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()));
        QCOMPARE(state(p->id), 'Z');
        QVERIFY(Killer::isSame(*p));
        Reaper::instance().release(pid);
        ::waitpid(pid, nullptr, 0);
    }

    // A set-user-id program that another user started runs with our effective uid: it is still not ours.
    void anotherUsersSetuidProgramIsNotOurs()
    {
        MIREV_REQUIRE_ROOT("starting a process with another real user takes root");
        const auto p = startNamed("/usr/bin/setpriv", {"--ruid=65534", "/bin/sleep", "600"}, "sleep");
        QVERIFY(p);
        QCOMPARE(p->uid, uint32_t(::getuid()));
        QCOMPARE(p->realUid, std::optional<uint32_t>(65534));
        QVERIFY(!p->isMine());
        QVERIFY(Classifier::group(*p).startsWith("[65534] "));
        QCOMPARE(Killer::killTree(p->id, {*p}, 0).survivors, QList<int32_t>{p->id});
        QThread::msleep(50);
        QVERIFY(isAlive(*p));
    }

    void rootMissingOrAnotherUsersIsTheSurvivor()
    {
        const Proc p = sleeper();
        const ThreadTime::Clock clock;
        QCOMPARE(Killer::killTree(p.id, {}, 3).survivors, QList<int32_t>{p.id});
        Proc claimed = p;
        claimed.uid = Fixtures::other();
        QCOMPARE(Killer::killTree(p.id, {claimed}, 3).survivors, QList<int32_t>{p.id});
        // No grace waited: well under its 3 s.
        QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()));
        QThread::msleep(50);
        QVERIFY(isAlive(p));
    }

    // A root whose pid now names a newer process (another start second) gets nothing.
    void reusedRootIsLeftAlone()
    {
        const Proc p = sleeper();
        Proc older = p;
        older.started = p.started.addSecs(-1);
        const ThreadTime::Clock clock;
        QCOMPARE(Killer::killTree(p.id, {older}, 3), (Killer::TreeEnd{true, {}, {}}));
        QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()));
        QThread::msleep(50);
        QVERIFY(isAlive(p));
    }

    // A reused pid inside the tree is not signalled either.
    void reusedChildIsLeftAlone()
    {
        const Proc root = sleeper();
        Proc child = sleeper();
        Proc older = child;
        older.ppid = root.id;
        older.started = child.started.addSecs(-5);
        QCOMPARE(Killer::killTree(root.id, {root, older}, 1).survivors, QList<int32_t>{});
        QVERIFY(gone(root));
        QVERIFY(isAlive(child));
    }

    void obedientTreeIsGoneWellBeforeTheGrace()
    {
        const auto t = tree("sleep 600 & sleep 600 & wait", 2);
        QVERIFY(t);
        const auto [root, list] = *t;
        QElapsedTimer wall;
        wall.start();
        const ThreadTime::Clock clock;
        QCOMPARE(Killer::killTree(root.id, list, 10).survivors, QList<int32_t>{});
        // At least the 200 ms after SIGKILL, and well under the grace.
        QVERIFY2(wall.elapsed() >= 200, QByteArray::number(wall.elapsed()));
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
        QVERIFY(gone(root));
        for (const Proc& p : childrenOf(list, root.id))
            QVERIFY(gone(p));
    }

    void termIgnorerIsKilledAfterTheGrace()
    {
        const auto t = tree("sleep 600 & (trap '' TERM; exec sleep 600) & wait", 2);
        QVERIFY(t);
        const auto [root, list] = *t;
        const QList<Proc> kids = childrenOf(list, root.id);
        QCOMPARE(kids.size(), 2);
        const Proc obedient = ignoresTerm(kids[0].id) ? kids[1] : kids[0];
        const Proc stubborn = ignoresTerm(kids[0].id) ? kids[0] : kids[1];
        QVERIFY(ignoresTerm(stubborn.id) && !ignoresTerm(obedient.id));

        // Watch the obedient child go while the ender waits for the stubborn one, each thread timing
        // itself.
        const qint64 grace = 3000;
        std::atomic<qint64> obedientGoneAt = -1;
        std::atomic<bool> started = false;
        std::thread watcher([&] {
            const ThreadTime::Clock clock;
            started = true;
            while (isAlive(obedient) && clock.elapsed() < 2 * grace)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            obedientGoneAt = clock.elapsed();
        });
        while (!started)
            std::this_thread::yield();
        QElapsedTimer wall;
        wall.start();
        const ThreadTime::Clock clock;
        // The grace and the 200 ms after SIGKILL, but not a second grace; the obedient child goes
        // at the first signal, before the grace is out.
        QCOMPARE(Killer::killTree(root.id, list, grace / 1000.0).survivors, QList<int32_t>{});
        const qint64 took = clock.elapsed();
        watcher.join();
        QVERIFY2(wall.elapsed() >= grace + 200, QByteArray::number(wall.elapsed()));
        QVERIFY2(took < 2 * grace, QByteArray::number(took));
        QVERIFY2(obedientGoneAt >= 0 && obedientGoneAt < grace, QByteArray::number(qint64(obedientGoneAt)));
        QVERIFY(gone(stubborn));
    }

    void graceZeroKillsAtOnce()
    {
        const Proc stubborn = sleeper(true);
        QVERIFY(ignoresTerm(stubborn.id));
        const ThreadTime::Clock clock;
        QCOMPARE(Killer::killTree(stubborn.id, {stubborn}, 0).survivors, QList<int32_t>{});
        QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()));
        QVERIFY(gone(stubborn));
        // A grace that is not a number waits no more than none.
        const Proc again = sleeper(true);
        QCOMPARE(Killer::killTree(again.id, {again}, std::nan("")).survivors, QList<int32_t>{});
    }

    // A process of another user inside the tree gets no signal and is never reported.
    void anotherUsersChildIsLeftAlone()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        const auto t = tree("setpriv --reuid=65534 --regid=65534 --clear-groups sleep 600 & sleep 600 & wait", 2);
        QVERIFY(t);
        const auto [root, list] = *t;
        std::optional<Proc> stranger;
        for (const Proc& p : childrenOf(list, root.id))
            if (p.uid == 65534)
                stranger = p;
        QVERIFY(stranger);
        QVERIFY(!stranger->isMine());
        QCOMPARE(Killer::killTree(root.id, list, 1).survivors, QList<int32_t>{});
        QVERIFY(gone(root));
        QVERIFY(isAlive(*stranger));

        // Not even when the sample wrongly calls it ours: the live owner is checked before signalling.
        Proc claimed = *stranger;
        claimed.uid = uint32_t(::getuid());
        QCOMPARE(Killer::killTree(claimed.id, {claimed}, 0.2).survivors, QList<int32_t>{claimed.id});
        QVERIFY(isAlive(*stranger));
    }

    // What cannot be ended is reported: here a process sampled as ours that then became another
    // user's, so no signal may reach it. (A zombie has ended: see aZombieHasEnded.)
    void survivorsAreReported()
    {
        MIREV_REQUIRE_ROOT("a process that stops being ours takes root");
        // The child gives itself away only once it has been sampled.
        int gate[2];
        QCOMPARE(::pipe(gate), 0);
        const pid_t pid = forkStarted();
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(gate[0], &byte, 1);
            if (::setresuid(65534, 65534, 65534) != 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(gate[0]);
        const auto sampled = find(sample(), pid);
        QVERIFY(sampled);
        QVERIFY(sampled->isMine());
        ::close(gate[1]);
        QTRY_VERIFY(!find(sample(), pid).value_or(Proc()).isMine());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Killer::killTree(pid, {*sampled}, 0.3).survivors, QList<int32_t>{pid});
        QVERIFY(clock.elapsed() >= 500);
        QVERIFY(isAlive(*sampled));
    }

    // Reused pids can make the sample's parent links loop; the walk still ends.
    void parentLoopEnds()
    {
        Proc root = sleeper();
        root.ppid = noSuchPid;
        const Proc phantom = fixture(noSuchPid, root.id);
        QCOMPARE(Killer::killTree(root.id, {root, phantom}, 1).survivors, QList<int32_t>{});
        QVERIFY(gone(root));
    }

    void automation_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("automation");
        QTest::newRow("puppeteer") << "/opt/google/chrome/chrome --user-data-dir=/tmp/puppeteer_dev_chrome_profile-Xy" << true;
        QTest::newRow("playwright") << "chrome --headless --user-data-dir=/home/a/.cache/ms-playwright/x" << true;
        QTest::newRow("tmp") << "firefox --user-data-dir=/tmp/abc" << true;
        QTest::newRow("devtools") << "chrome --user-data-dir=/home/a/.cache/chrome-devtools-mcp/p" << true;
        QTest::newRow("own profile") << "chrome --user-data-dir=/home/a/.config/google-chrome" << false;
        QTest::newRow("no profile") << "chrome --type=renderer /tmp/x" << false;
        QTest::newRow("empty") << "" << false;
    }
    void automation()
    {
        QFETCH(QString, command);
        QFETCH(bool, automation);
        QCOMPARE(Killer::isAutomationCommand(command), automation);
    }

    void automationInstance()
    {
        const pid_t pid = spawn("/bin/sh", {"-c", "sleep 600; :", "browser", "--user-data-dir=/tmp/playwright_x"});
        QTRY_VERIFY(find(sample(), pid).has_value() && !childrenOf(sample(), pid).isEmpty());
        QVERIFY(Killer::isAutomationInstance(pid));
        QVERIFY(!Killer::isAutomationInstance(::getpid()));
        QVERIFY(!Killer::isAutomationInstance(noSuchPid));
    }

    void managedCgroups_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("managed");
        QTest::newRow("init") << "/init.scope" << true;
        QTest::newRow("system service") << "/system.slice/cron.service" << true;
        QTest::newRow("system scope") << "/system.slice/docker-4f2.scope" << true;
        QTest::newRow("user manager") << "/user.slice/user-1000.slice/user@1000.service/init.scope" << true;
        QTest::newRow("user service") << "/user.slice/user-1000.slice/user@1000.service/app.slice/dbus.service" << true;
        QTest::newRow("autostart") << "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-foo@autostart.service" << true;
        QTest::newRow("session slice") << "/user.slice/user-1000.slice/user@1000.service/session.slice/org.gnome.Shell@wayland.service"
                                       << true;
        QTest::newRow("session slice scope") << "/user.slice/user-1000.slice/user@1000.service/session.slice/x.scope" << true;
        QTest::newRow("app scope") << "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-firefox\\x2desr-4242.scope"
                                   << false;
        QTest::newRow("terminal tab") << "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/"
                                         "vte-spawn-0d1.scope"
                                      << false;
        QTest::newRow("login session") << "/user.slice/user-1000.slice/session-2.scope" << false;
        QTest::newRow("root") << "/" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("session.slice elsewhere") << "/machine.slice/session.slice/x.scope" << false;
    }
    void managedCgroups()
    {
        QFETCH(QString, path);
        QFETCH(bool, managed);
        QCOMPARE(Killer::isManagedCgroup(path), managed);
    }

    void serviceUnits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("unit");   // empty: none
        QTest::addColumn<bool>("user");
        QTest::newRow("system service") << "/system.slice/postgresql@15-main.service" << "postgresql@15-main.service" << false;
        QTest::newRow("user service") << "/user.slice/user-1000.slice/user@1000.service/app.slice/redis.service" << "redis.service" << true;
        QTest::newRow("the user manager itself") << "/user.slice/user-1000.slice/user@1000.service/init.scope" << "" << false;
        QTest::newRow("a terminal tab") << "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/"
                                           "vte-spawn-0d1.scope" << "" << false;
        QTest::newRow("login session") << "/user.slice/user-1000.slice/session-2.scope" << "" << false;
        QTest::newRow("a scope inside a service") << "/system.slice/docker.service/x.scope" << "docker.service" << false;
        QTest::newRow("root") << "/" << "" << false;
        QTest::newRow("only the suffix") << "/system.slice/.service" << "" << false;
    }
    void serviceUnits()
    {
        QFETCH(QString, path);
        QFETCH(QString, unit);
        QFETCH(bool, user);
        const std::optional<ServiceUnit> expected = unit.isEmpty() ? std::nullopt : std::optional(ServiceUnit{unit, user});
        QCOMPARE(ProcessTable::serviceUnit(path), expected);
    }

    void managedFromAProcTree()
    {
        const QString root = TestSupport::path("proc-cgroups");
        writeFile(root + "/1/cgroup", "0::/init.scope\n");
        writeFile(root + "/200/cgroup", "12:memory:/system.slice/x\n0::/system.slice/cron.service\n");
        writeFile(root + "/300/cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n");
        writeFile(root + "/400/cgroup", "1:name=systemd:/\n");   // no unified line
        QDir().mkpath(root + "/500");                            // no cgroup file
        writeFile(root + "/stat", "btime 1700000000\n");
        QCOMPARE(Killer::readManaged(ProcessTable(root)), std::optional<QSet<int32_t>>(QSet<int32_t>{1, 200}));
        QCOMPARE(Killer::readManaged(ProcessTable(TestSupport::path("no-such-proc"))), std::nullopt);
        // The real table has processes and reads without failing.
        QVERIFY(Killer::readManaged(ProcessTable()).has_value());
    }

    void managedCacheLastsSixtySeconds()
    {
        double now = 1000;
        int reads = 0;
        std::optional<QSet<int32_t>> next = QSet<int32_t>{1};
        ManagedCache cache([&] { ++reads; return next; }, [&] { return now; });
        QCOMPARE(cache.pids(), QSet<int32_t>{1});
        QCOMPARE(reads, 1);
        next = QSet<int32_t>{2};
        now += 59;
        QCOMPARE(cache.pids(), QSet<int32_t>{1});
        QCOMPARE(reads, 1);
        now += 1;
        QCOMPARE(cache.pids(), QSet<int32_t>{2});
        QCOMPARE(reads, 2);

        // A failed read keeps what was known and leaves it stale, so the next call reads again.
        next = std::nullopt;
        now += 60;
        QCOMPARE(cache.pids(), QSet<int32_t>{2});
        QCOMPARE(cache.pids(), QSet<int32_t>{2});
        QCOMPARE(reads, 4);
        // An empty set is cached like any other.
        next = QSet<int32_t>{};
        QCOMPARE(cache.pids(), QSet<int32_t>{});
        QCOMPARE(cache.pids(), QSet<int32_t>{});
        QCOMPARE(reads, 5);
    }

    void managedKeptPerIdentity()
    {
        double now = 1000;
        bool moved = true;   // the first refresh can know nothing
        QHash<int32_t, bool> managedNow{{1, true}, {2, false}, {3, true}};
        QList<int32_t> reads;
        ManagedByIdentity cache(
            [&](int32_t pid) -> std::optional<bool> {
                reads.append(pid);
                if (!managedNow.contains(pid))
                    return std::nullopt;
                return managedNow.value(pid);
            },
            [&] { return std::exchange(moved, false); }, [&] { return now; });
        auto proc = [](int32_t pid, uint64_t start) {
            Proc p;
            p.id = pid;
            p.startTicks = start;
            return p;
        };
        QList<Proc> procs{proc(1, 10), proc(2, 20), proc(3, 30)};
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{1, 3}));
        QCOMPARE(reads, (QList<int32_t>{1, 2, 3}));

        // Within 60 s nothing is read; after it, only a process not seen before: a new pid, and a
        // pid given to a new process (another start).
        reads.clear();
        managedNow = {{1, true}, {2, false}, {3, false}, {4, true}};
        procs = {proc(1, 10), proc(2, 20), proc(3, 35), proc(4, 40)};
        now += 59;
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{1, 3}));
        QVERIFY(reads.isEmpty());
        now += 1;
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{1, 4}));
        QCOMPARE(reads, (QList<int32_t>{3, 4}));

        // A move between cgroups reads every one again.
        reads.clear();
        managedNow[1] = false;
        now += 60;
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{1, 4}));
        QVERIFY(reads.isEmpty());
        managedNow[2] = true;
        moved = true;
        now += 60;
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{2, 4}));
        QCOMPARE(reads, (QList<int32_t>{1, 2, 3, 4}));

        // A process that cannot be read (gone) is not managed and is read again next time; an
        // empty list keeps what was known.
        reads.clear();
        procs.append(proc(5, 50));
        now += 60;
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{2, 4}));
        QCOMPARE(reads, (QList<int32_t>{5}));
        now += 60;
        QCOMPARE(cache.pids({}), (QSet<int32_t>{2, 4}));
        QCOMPARE(cache.pids(procs), (QSet<int32_t>{2, 4}));
        QCOMPARE(reads, (QList<int32_t>{5, 5}));
    }

    // The main program of an app scope, by the scope's name and its processes.
    void appScopeMain_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QList<Proc>>("members");
        QTest::addColumn<int32_t>("main");   // 0: none
        auto member = [](int32_t pid, const QString& command, uint64_t ticks) {
            Proc p = fixture(pid, 1);
            p.command = command;
            p.name = Classifier::lastPathComponent(command.section(QLatin1Char(' '), 0, 0));
            p.startTicks = ticks;
            return p;
        };
        const Proc launcher = member(4242, "/usr/bin/syncthing serve --no-browser", 10);
        const Proc child = member(4250, "/usr/bin/syncthing serve --no-browser", 20);
        const Proc helper = member(4300, "/home/a/.local/bin/relay-helper", 30);
        QTest::newRow("named by its pid") << "app-gnome-syncthing-4242.scope" << QList<Proc>{helper, child, launcher}
                                          << int32_t(4242);
        QTest::newRow("its pid gone: by its name") << "app-gnome-syncthing-4242.scope" << QList<Proc>{helper, child}
                                                   << int32_t(4250);
        QTest::newRow("its pid gone, its name too") << "app-gnome-syncthing-4242.scope" << QList<Proc>{helper}
                                                    << int32_t(0);
        QTest::newRow("a reverse-DNS id") << "app-org.gnome.Nautilus-6d1ab2.scope"
                                          << QList<Proc>{member(70, "/usr/bin/nautilus --gapplication-service", 5)}
                                          << int32_t(70);
        QTest::newRow("an escaped dash") << "app-gnome-firefox\\x2desr-4242.scope"
                                         << QList<Proc>{helper, member(4400, "/usr/lib/firefox-esr/firefox-esr", 40)}
                                         << int32_t(4400);
        QTest::newRow("no pid, no name: the first process") << "app-org.kde.konsole-7f3a.scope"
                                                            << QList<Proc>{helper, member(80, "/usr/bin/zsh", 3)}
                                                            << int32_t(80);
        QTest::newRow("not an app scope") << "session-2.scope" << QList<Proc>{launcher} << int32_t(0);
    }
    void appScopeMain()
    {
        QFETCH(QString, scope);
        QFETCH(QList<Proc>, members);
        QFETCH(int32_t, main);
        QCOMPARE(Killer::appScopeMain(scope, members).value_or(0), main);
    }

    // A daemon the desktop started in an app scope named after it is managed: never an orphan.
    // What it left in its scope becomes one once it is gone. Real processes in a real cgroup.
    void anAppScopesMainProgram()
    {
        MIREV_REQUIRE_ROOT("the test makes a cgroup of its own and moves its processes into it");
        QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(mountinfo.open(QIODevice::ReadOnly));
        const QByteArray mount = CgroupWatch::cgroup2Mount(mountinfo.readAll());
        if (mount.isEmpty())
            QSKIP("no cgroup v2 file system here");
        auto copy = [](const QString& name) {
            const QString to = TestSupport::path("scope/" + name);
            QDir().mkpath(QFileInfo(to).path());
            return QFile::copy("/bin/sleep", to) ? to : QString();
        };
        const QString daemon = copy("syncer"), helper = copy("relay-helper");
        QVERIFY(!daemon.isEmpty() && !helper.isEmpty());
        const pid_t main = spawn(daemon, {"600"});
        const pid_t left = spawn(helper, {"600"});
        QVERIFY(main > 0 && left > 0);
        const QByteArray own = mount + "/mirev-test-" + QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray scope = own + "/app-gnome-syncer-" + QByteArray::number(main + 1000000) + ".scope";
        QVERIFY(::mkdir(own.constData(), 0755) == 0 || errno == EEXIST);
        QVERIFY(::mkdir(scope.constData(), 0755) == 0);
        // The processes ended before the folders go.
        auto removeOwn = qScopeGuard([&] {
            endAll();
            (void)QTest::qWaitFor([&] { return ::rmdir(scope.constData()) == 0 || errno != EBUSY; }, 5000);
            ::rmdir(own.constData());
        });
        for (const pid_t pid : {main, left}) {
            QFile procs(QString::fromUtf8(scope + "/cgroup.procs"));
            QVERIFY(procs.open(QIODevice::WriteOnly));
            QVERIFY(procs.write(QByteArray::number(pid)) > 0);
        }
        // Both named by the executable only once exec has run.
        QVERIFY(QTest::qWaitFor([&] {
            return ProcessTable().executablePath(main) == daemon && ProcessTable().executablePath(left) == helper;
        }, 10000));
        QList<Proc> procs = sample();
        QCOMPARE(Killer::appScope(*ProcessTable().cgroupPath(main)), QString::fromUtf8(scope.mid(scope.lastIndexOf('/') + 1)));
        std::optional<QSet<int32_t>> managed = Killer::readManaged(ProcessTable());
        QVERIFY(managed);
        QVERIFY(managed->contains(main));
        QVERIFY(!managed->contains(left));

        // Adopted as the desktop leaves them, and an hour old: the helper is an orphan, the daemon not.
        for (Proc& p : procs)
            if (p.id == main || p.id == left)
                p.ppid = 1;
        Thresholds t;
        t.orphanMinHours = 0;
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(7200);
        QCOMPARE(Fixtures::ids(Classifier::orphans(procs, *managed, t, later)).contains(main), false);
        QCOMPARE(Fixtures::ids(Classifier::orphans(procs, *managed, t, later)).contains(left), true);

        // The daemon gone, what it left is nobody's.
        QVERIFY(signalIfChildOf(main, int32_t(::getpid()), SIGKILL));
        QVERIFY(QTest::qWaitFor([&] { return !ProcessTable().liveness(main); }, 10000));
        managed = Killer::readManaged(ProcessTable());
        QVERIFY(managed && !managed->contains(left));
    }

    // What the gate judges at the moment of ending is what the tree holds then, not an answer kept
    // from an earlier look: a window mapped since is seen; a process whose open files cannot be
    // read is asked about, its window looked for all the same. As Free's remedies and the
    // autopilot call the ending: caution not confirmed.
    void evidenceAtTheMomentOfEnding_data()
    {
        // "{ready}": the file it writes "ready" to once set up; "{go}": the file made after the first look.
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("lookFirst");        // the first look before it is set up
        // "asks: " and the reason ("{group}": the name the gate gives the process), or "ended"
        QTest::addColumn<QString>("result");
        QTest::newRow("a window mapped after the first look")
            << QStringList{"/bin/sh", "-c", "while [ ! -e {go} ]; do sleep 0.05; done; exec " MIREV_CLOSE_CLIENT " {ready}"}
            << true
            << "asks: {group} has a window open (pid {pid})";
        QTest::newRow("an undumpable program with a window")
            << QStringList{MIREV_CLOSE_CLIENT, "{ready}", "undumpable"} << false
            << "asks: close_client has a window open (pid {pid})";
        QTest::newRow("an undumpable program without one")
            << QStringList{MIREV_ATTACHED, "undumpable", "{ready}"} << false
            << "asks: attached keeps its open files private (pid {pid})";
        QTest::newRow("nothing held") << QStringList{"/bin/sh", "-c", "echo ready > {ready}; exec sleep 600"} << true
                                      << "ended";
    }
    void evidenceAtTheMomentOfEnding()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, lookFirst);
        QFETCH(QString, result);
        const OwnDisplay x;
        QVERIFY2(x.up(), "Xvfb did not start (scripts/setup-debian installs it)");
        Attachments::setReader(std::make_shared<Attachments::LinuxReader>(Attachments::Display::fromEnvironment()));
        const auto restore = qScopeGuard([&] {
            Attachments::setReader(nullptr);
            endAll();
        });
        const QString ready = TestSupport::path("moment.ready"), go = TestSupport::path("moment.go");
        QFile::remove(ready);
        QFile::remove(go);
        command.replaceInStrings("{ready}", ready).replaceInStrings("{go}", go);
        // Root's children hold every capability, which a look without them cannot match: they run
        // without any, as an ordinary user's do.
        if (::geteuid() == 0)
            command = QStringList{"/usr/bin/setpriv", "--bounding-set=-all", "--"} + command;
        const pid_t pid = spawn(command.first(), command.mid(1));
        QVERIFY(pid > 0);
        auto isReady = [&] { return readFile(ready).contains("ready"); };
        if (!lookFirst)
            QVERIFY(QTest::qWaitFor(isReady, 20000));
        std::optional<Proc> root;
        QList<Proc> procs;
        QVERIFY(QTest::qWaitFor([&] {
            procs = sample();
            root = find(procs, pid);
            return root && !root->command.text().isEmpty() && !root->command.text().startsWith("/usr/bin/setpriv");
        }, 10000));
        // The first look, as a sample's diagnosis takes it: nothing held yet.
        const Programs::Sample first(procs);
        const Verdict firstLook = Safety::check(first.tree(pid), first);
        if (lookFirst)
            QCOMPARE(firstLook.kind, Verdict::Kind::safe);
        Fixtures::writeFile(go, "go\n");
        QVERIFY(QTest::qWaitFor(isReady, 20000));

        const EndResult ended = withoutCapabilities([&] { return Monitor::end({int32_t(pid)}, procs, false); });
        QString said = "ended";
        if (ended.kind == EndResult::Kind::needsConfirmation)
            said = "asks: " + ended.reason;
        else if (ended.kind == EndResult::Kind::refused)
            said = "refused: " + ended.reason;
        // A name read while the shell ran exec may be kept for the process: the one the gate gives.
        QCOMPARE(said, QString(result).replace("{pid}", QString::number(pid)).replace("{group}", Classifier::group(*root)));
    }

    void cgroup2MountFromMountinfo_data()
    {
        QTest::addColumn<QByteArray>("mountinfo");
        QTest::addColumn<QByteArray>("mount");
        QTest::newRow("unified") << QByteArray("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                               "30 22 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n")
                                 << QByteArray("/sys/fs/cgroup");
        QTest::newRow("hybrid, no optional fields") << QByteArray(
            "31 30 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
            "40 30 0:35 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n")
                                                    << QByteArray("/sys/fs/cgroup/unified");
        QTest::newRow("escaped blank") << QByteArray("40 30 0:35 / /mnt/cg\\040two rw - cgroup2 none rw\n")
                                       << QByteArray("/mnt/cg two");
        QTest::newRow("v1 only") << QByteArray("31 30 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n")
                                 << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void cgroup2MountFromMountinfo()
    {
        QFETCH(QByteArray, mountinfo);
        QFETCH(QByteArray, mount);
        QCOMPARE(CgroupWatch::cgroup2Mount(mountinfo), mount);
    }

    void cgroupWatchSeesAMove()
    {
        // A cgroup tree of its own, when this test may make one (root, a writable cgroup2 mount).
        QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(mountinfo.open(QIODevice::ReadOnly));
        const QByteArray mount = CgroupWatch::cgroup2Mount(mountinfo.readAll());
        if (mount.isEmpty())
            QSKIP("no cgroup v2 file system here");
        const QByteArray own = mount + "/mirev-test-" + QByteArray::number(QCoreApplication::applicationPid());
        const QByteArray inner = own + "/inner";
        if (::mkdir(own.constData(), 0755) != 0)
            QSKIP("cannot make a cgroup here");
        auto removeOwn = qScopeGuard([&] {
            ::rmdir(inner.constData());
            ::rmdir(own.constData());
        });
        // A tree that cannot be watched always may have moved.
        CgroupWatch missing = CgroupWatch::under("/no/such/cgroup/tree");
        QVERIFY(missing.moved());
        QVERIFY(missing.moved());
        CgroupWatch watch = CgroupWatch::under(own);
        QVERIFY(watch.moved());   // the first look knows nothing
        QVERIFY(!watch.moved());

        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(child.waitForStarted());
        auto endChild = qScopeGuard([&] {
            child.kill();
            child.waitForFinished();
        });
        const QByteArray pid = QByteArray::number(child.processId());
        auto writeTo = [](const QByteArray& file, const QByteArray& text) {
            QFile f(QString::fromUtf8(file));
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
        };
        auto homeOf = [&] {
            QFile f(QStringLiteral("/proc/%1/cgroup").arg(child.processId()));
            f.open(QIODevice::ReadOnly);
            const QByteArray text = f.readAll();
            const int at = text.indexOf("0::");
            return at < 0 ? QByteArray() : text.mid(at + 3).trimmed();
        };
        const QByteArray before = homeOf();
        const QByteArray parent = before.isEmpty() ? QByteArray() : mount + (before == "/" ? QByteArray() : before);
        if (before.isEmpty() || !writeTo(own + "/cgroup.procs", pid))
            QSKIP("cannot move a process here");
        QVERIFY(watch.moved());
        QVERIFY(!watch.moved());

        // A cgroup made after the watch started is watched too.
        QCOMPARE(::mkdir(inner.constData(), 0755), 0);
        QVERIFY(watch.moved());
        QVERIFY(!watch.moved());
        QVERIFY(writeTo(inner + "/cgroup.procs", pid));
        QVERIFY(watch.moved());
        QVERIFY(!watch.moved());

        // Back where it was: the move out is written to a cgroup outside the tree watched, but the
        // process goes back before the folders can be removed.
        QVERIFY(writeTo(parent + "/cgroup.procs", pid));
        QCOMPARE(homeOf(), before);
    }

    void managedCacheWithNothingKnown()
    {
        int reads = 0;
        ManagedCache cache([&] { ++reads; return std::optional<QSet<int32_t>>(); }, [] { return 0.0; });
        QCOMPARE(cache.pids(), QSet<int32_t>{});
        QCOMPARE(cache.pids(), QSet<int32_t>{});
        QCOMPARE(reads, 2);
    }

    void managedCacheSerialisesCallers()
    {
        std::atomic<int> inside = 0;
        std::atomic<int> most = 0;
        std::atomic<int> reads = 0;
        double now = 0;
        ManagedCache cache(
            [&] {
                most = std::max(most.load(), ++inside);
                QThread::msleep(20);
                --inside;
                ++reads;
                return std::optional<QSet<int32_t>>(QSet<int32_t>{7});
            },
            [&] { return now; });
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] { cache.pids(); });
        for (auto& t : threads)
            t.join();
        QCOMPARE(most.load(), 1);
        QCOMPARE(reads.load(), 1);
    }

    // quitApp: applications are processes whose executable is a desktop entry's program.
    void quitAppNothingMatches()
    {
        std::optional<bool> result;
        QObject context;
        Killer::quitApp("No Such App", 30, &context, [&](bool quit) { result = quit; });
        QVERIFY(!result);   // never called before quitApp returns
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60'000);
        QVERIFY(*result);
        QVERIFY2(clock.elapsed() < 15'000, QByteArray::number(clock.elapsed()));   // not the 30 s timeout
    }

    // An application found by no entry (started through a wrapper, say) has not quit while it runs.
    void quitAppNotFoundWhileItsProcessesRun()
    {
        // A name of this test process's own: a suite run beside this one starts the same test.
        const QString name = QStringLiteral("mirev-u%1").arg(::getpid());
        const QString copy = TestSupport::path("unlisted/" + name);
        QDir().mkpath(QFileInfo(copy).path());
        QFile::remove(copy);
        QVERIFY(QFile::copy("/bin/sleep", copy));
        const auto p = waitNamed(spawn(copy, {"60"}), name);
        QVERIFY(p);
        const auto [result, took] = quit(name, 30);
        QCOMPARE(result, std::optional<bool>(false));
        QVERIFY2(took.own < 15'000, took.text());   // not the 30 s timeout
        QVERIFY(isAlive(*p));
        // Once it has gone, the same request has nothing left to quit. SIGKILL lands a moment
        // after kill() returns: wait for the end before asking.
        end(*p);
        QTRY_VERIFY_WITH_TIMEOUT(!Killer::isSame(*p), 10000);
        QCOMPARE(quit(name, 30).first, std::optional<bool>(true));
    }

    void quitAppAsksAndWaits_data()
    {
        QTest::addColumn<QString>("askedName");
        QTest::newRow("by entry name") << "Fake App";
        QTest::newRow("by group name") << "mirev-fake-app";
    }
    void quitAppAsksAndWaits()
    {
        QFETCH(QString, askedName);
        const auto app = startApp("mirev-fake-app", "/bin/sleep", "Fake App", {"60"});
        QVERIFY(app);
        const auto [result, took] = quit(askedName, 30);
        QCOMPARE(result, std::optional<bool>(true));
        QVERIFY2(took.own < 15'000, took.text());   // not the 30 s timeout
        QVERIFY(gone(*app));
    }

    void quitAppRefusedAtTheTimeoutWithoutBlocking()
    {
        const auto app = startApp("mirev-stubborn", "/bin/sleep", "Stubborn", {"60"}, true);
        QVERIFY(app);
        ThreadTime::LoopStalls stalls;
        // Refused at the timeout, not a second timeout later.
        const auto [result, took] = quit("Stubborn", 2.0);
        QCOMPARE(result, std::optional<bool>(false));
        QVERIFY2(took.wall >= 2000 && took.own < 4000, took.text());
        // The event loop ran all along: never held for anything like the timeout.
        QVERIFY2(stalls.longest() < 500, QByteArray::number(stalls.longest()) + " ms without a turn");
        QVERIFY(isAlive(*app));
    }

    void quitAppSkipsAutomationBrowsers()
    {
        const auto browser = startApp("mirev-fake-browser", "/bin/dash", "Fake Browser",
                                      {"-c", "sleep 600; :", "browser", "--user-data-dir=/tmp/puppeteer_profile"});
        QVERIFY(browser);
        QCOMPARE(quit("Fake Browser", 30).first, std::optional<bool>(true));
        QVERIFY(isAlive(*browser));

        // The same application with the user's own profile is asked.
        const pid_t own = spawn(TestSupport::path("apps/mirev-fake-browser"), {"-c", "sleep 600; :", "browser", "--user-data-dir=/home/a/p"});
        QTRY_VERIFY(find(sample(), own).has_value() && !childrenOf(sample(), own).isEmpty());
        const Proc ownBrowser = *find(sample(), own);
        QCOMPARE(quit("Fake Browser", 30).first, std::optional<bool>(true));
        QVERIFY(gone(ownBrowser));
        QVERIFY(isAlive(*browser));
    }

    void quitAppNeverSignalsWhatTheGateRefuses()
    {
        // An application whose process is a never-end name: a file copy in progress.
        const auto copier = startApp("rsync", "/bin/sleep", "Copier", {"60"});
        QVERIFY(copier);
        const auto [result, took] = quit("Copier", 30);
        QCOMPARE(result, std::optional<bool>(false));
        QVERIFY2(took.own < 15'000, took.text());   // not the 30 s timeout
        QVERIFY(isAlive(*copier));
    }

    void quitAppCancelledWithItsContext()
    {
        const auto app = startApp("mirev-stubborn2", "/bin/sleep", "Stubborn Two", {"60"}, true);
        QVERIFY(app);
        bool called = false;
        auto context = std::make_unique<QObject>();
        Killer::quitApp("Stubborn Two", 1.0, context.get(), [&](bool) { called = true; });
        QTest::qWait(300);
        context.reset();
        QTest::qWait(1200);
        QVERIFY(!called);
        QVERIFY(isAlive(*app));
    }

    // An application with a window asked to close is left to close it: no signal follows.
    void quitAppClosesWindowsBeforeSignalling()
    {
        const auto app = startApp("mirev-windowed", "/bin/sleep", "Windowed", {"60"});
        QVERIFY(app);
        QList<QSet<int32_t>> asked;
        const auto [result, took] = quit("Windowed", 2.0, [&](const QSet<int32_t>& pids) {
            asked.append(pids);
            return true;
        });
        QCOMPARE(result, std::optional<bool>(false));
        QVERIFY2(took.wall >= 2000 && took.own < 4000, took.text());   // not a second timeout later
        QCOMPARE(asked, QList<QSet<int32_t>>{QSet<int32_t>{app->id}});
        QVERIFY(isAlive(*app));

        // Without a window asked it is signalled as before.
        asked.clear();
        QCOMPARE(quit("Windowed", 30, [&](const QSet<int32_t>& pids) {
                     asked.append(pids);
                     return false;
                 }).first,
                 std::optional<bool>(true));
        QCOMPARE(asked.size(), 1);
        QVERIFY(gone(*app));
    }

    // The windows of the whole tree are asked, the gate's refusals not at all.
    void quitAppAsksForTheTreesWindows()
    {
        const auto app = startApp("mirev-tree-app", "/bin/dash", "Tree App", {"-c", "sleep 600; :"});
        QVERIFY(app);
        QTRY_VERIFY(!childrenOf(sample(), app->id).isEmpty());
        const Proc kid = childrenOf(sample(), app->id).first();
        QList<QSet<int32_t>> asked;
        const auto closer = [&](const QSet<int32_t>& pids) {
            asked.append(pids);
            return false;
        };
        QCOMPARE(quit("Tree App", 30, closer).first, std::optional<bool>(true));
        QCOMPARE(asked, (QList<QSet<int32_t>>{QSet<int32_t>{app->id, kid.id}}));

        const auto copier = startApp("rsync", "/bin/sleep", "Copier", {"60"});
        QVERIFY(copier);
        asked.clear();
        QCOMPARE(quit("Copier", 30, closer).first, std::optional<bool>(false));
        QVERIFY(asked.isEmpty());
        QVERIFY(isAlive(*copier));
    }

    // An app on the keep list is neither asked to close nor signalled: the gate reads the keep list.
    void quitAppLeavesAKeptAppAlone()
    {
        const auto app = startApp("mirev-kept-app", "/bin/sleep", "Kept App", {"60"});
        QVERIFY(app);
        QList<QSet<int32_t>> asked;
        const auto closer = [&](const QSet<int32_t>& pids) {
            asked.append(pids);
            return false;
        };
        std::optional<bool> result;
        QObject context;
        Killer::quitAppWith(closer, "Kept App", 30, &context, [&](bool quit) { result = quit; }, nullptr, {app->command.text()});
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 60'000));
        QCOMPARE(result, std::optional<bool>(false));
        QVERIFY(asked.isEmpty());
        QThread::msleep(100);
        QVERIFY(isAlive(*app));
        // Not kept, it is asked.
        QCOMPARE(quit("Kept App", 30, closer).first, std::optional<bool>(true));
        QCOMPARE(asked.size(), 1);
    }

    // End to end on an X server of the test's own: the client closes its window, no SIGTERM comes.
    void quitAppClosesTheWindowOfAnXClient()
    {
        auto server = std::make_unique<XServer>();
        const QByteArray display = server->display();
        if (display.isEmpty())
            QSKIP("no Xvfb to run an X server");
        const QByteArray before = qgetenv("DISPLAY");
        const bool hadDisplay = qEnvironmentVariableIsSet("DISPLAY");
        qputenv("DISPLAY", display);
        const QString log = TestSupport::path("close_client.log");
        const auto app = startApp("mirev-x-client", MIREV_CLOSE_CLIENT, "X Client", {log});
        std::optional<bool> result;
        if (app && QTest::qWaitFor([&] { return readFile(log) == "ready\n"; }, 5000))
            result = quit("X Client", 30).first;
        if (hadDisplay)
            qputenv("DISPLAY", before);
        else
            qunsetenv("DISPLAY");
        const QByteArray said = readFile(log);
        server.reset();

        QVERIFY(app);
        QCOMPARE(result, std::optional<bool>(true));
        QCOMPARE(said, QByteArray("ready\nWM_DELETE_WINDOW\n"));
        QVERIFY(gone(*app));
    }

private:
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Milliseconds a call took: by the wall clock, and on this thread (see ThreadTime), for a floor
    // and a ceiling that hold on a loaded machine.
    struct Took {
        qint64 wall = 0;
        qint64 own = 0;
        QByteArray text() const { return QByteArray::number(wall) + " ms, " + QByteArray::number(own) + " ms on this thread"; }
    };

    // Asks the applications called name to quit and runs the event loop until the answer comes, for
    // at most a minute: the answer and the time it took.
    // With a closer, the windows are its to ask.
    std::pair<std::optional<bool>, Took> quit(const QString& name, double timeoutSeconds,
                                                const Killer::WindowCloser& closer = {})
    {
        std::optional<bool> result;
        QObject context;
        QElapsedTimer wall;
        wall.start();
        const ThreadTime::Clock clock;
        if (closer)
            Killer::quitAppWith(closer, name, timeoutSeconds, &context, [&](bool quit) { result = quit; });
        else
            Killer::quitApp(name, timeoutSeconds, &context, [&](bool quit) { result = quit; });
        // The caller checks whether a result came.
        static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, 60'000));
        return {result, Took{wall.elapsed(), clock.elapsed()}};
    }

    // Copies program to a private folder under name, gives it a desktop entry and starts it.
    std::optional<Proc> startApp(const QString& name, const QString& program, const QString& entryName,
                                 const QStringList& arguments, bool ignoreTerm = false)
    {
        const QString copy = TestSupport::path("apps/" + name);
        QDir().mkpath(QFileInfo(copy).path());
        QFile::remove(copy);
        if (!QFile::copy(program, copy))
            return std::nullopt;
        const QString file = qEnvironmentVariable("XDG_DATA_HOME") + "/applications/" + name + ".desktop";
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return std::nullopt;
        f.write(("[Desktop Entry]\nType=Application\nName=" + entryName + "\nExec=\"" + copy + "\" %U\n").toUtf8());
        f.close();

        const pid_t pid = spawn(copy, arguments, ignoreTerm);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60'000) {
            // Mid-exec the link names the new program before the kernel has set its arguments out,
            // and a sample then lists the bare executable as its command (a keep list made of that
            // would not name the running app): wait for the whole command line.
            if (ProcessTable().executablePath(pid) == copy) {
                const auto p = find(sample(), pid);
                if (const auto line = ProcessTable().commandLine(pid); p && line && *line == p->command)
                    return p;
            }
            QThread::msleep(5);
        }
        return std::nullopt;
    }
};

MIREV_TEST_MAIN(TestKiller)
#include "tst_killer.moc"
