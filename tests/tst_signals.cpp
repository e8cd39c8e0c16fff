// Tests of signalling only the process a pid was sampled as.
#include "Children.h"
#include "Platform/Process/Signals.h"
#include "TestSupport.h"

#include <memory>

using namespace Children;

class TestSignals : public QObject {
    Q_OBJECT

    Started started;

    std::optional<Proc> start(const QString& program, const QStringList& arguments, const QString& name)
    {
        return started.add(startNamed(program, arguments, name));
    }

private slots:
    void cleanup() { started.endAll(); }

    void sendsToTheSameProcess()
    {
        const auto p = start("/bin/sleep", {"60"}, "sleep");
        QVERIFY(p);
        QVERIFY(Signals::send(p->id, p->startTicks, 0, ProcessTable()));
        QVERIFY(Signals::send(p->id, p->startTicks, SIGTERM, ProcessTable()));
        QTRY_VERIFY(!isAlive(*p));
    }

    // One clock tick apart is another process, even within the same second.
    void refusesAnotherStartTick()
    {
        const auto p = start("/bin/sleep", {"60"}, "sleep");
        QVERIFY(p);
        QVERIFY(!Signals::send(p->id, p->startTicks - 1, SIGTERM, ProcessTable()));
        QVERIFY(!Signals::send(p->id, p->startTicks + 1, SIGTERM, ProcessTable()));
        QThread::msleep(50);
        QVERIFY(isAlive(*p));
    }

    void refusesAnotherUsersProcess()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        const auto p = started.add(startSleep(asNobody()));
        QVERIFY(p);
        QCOMPARE(p->uid, uint32_t(65534));
        QVERIFY(!Signals::send(p->id, p->startTicks, SIGTERM, ProcessTable()));
        QThread::msleep(50);
        QVERIFY(isAlive(*p));
    }

    // 0 and negative pids name process groups or everything; the null signal keeps this harmless
    // should the guard ever fail.
    void refusesGroupPids()
    {
        QVERIFY(!Signals::send(0, 0, 0, ProcessTable()));
        QVERIFY(!Signals::send(-1, 0, 0, ProcessTable()));
        QVERIFY(!Signals::send(-int32_t(::getpid()), 0, 0, ProcessTable()));
    }

    void refusesAGonePid()
    {
        QVERIFY(!Signals::send(0x7ffffff0, 0, 0, ProcessTable()));
    }

    // A signal the process blocks waits, sent to the process or to its thread; a stop waits until
    // the process runs, and never once it has stopped.
    void pending()
    {
        const pid_t pid = forkPaused([] {
            sigset_t blocked;
            ::sigemptyset(&blocked);
            ::sigaddset(&blocked, SIGUSR1);
            ::sigaddset(&blocked, SIGUSR2);
            return ::sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0;
        });
        QVERIFY(pid > 0);
        QVERIFY(!Signals::pending(pid, SIGUSR1, ProcessTable()));
        QCOMPARE(::kill(pid, SIGUSR1), 0);
        QCOMPARE(::syscall(SYS_tgkill, pid, pid, SIGUSR2), 0);
        QVERIFY(Signals::pending(pid, SIGUSR1, ProcessTable()));
        QVERIFY(Signals::pending(pid, SIGUSR2, ProcessTable()));
        QVERIFY(!Signals::pending(pid, SIGHUP, ProcessTable()));
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QTRY_COMPARE(state(pid), 'T');
        QVERIFY(!Signals::pending(pid, SIGSTOP, ProcessTable()));
        QVERIFY(!Signals::pending(0x7ffffff0, SIGUSR1, ProcessTable()));
        QVERIFY(!Signals::pending(pid, 0, ProcessTable()));
    }
};

MIREV_TEST_MAIN(TestSignals)
#include "tst_signals.moc"
