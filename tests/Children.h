// Test support: child processes a test starts itself, and reaping them.
#pragma once

#include "Core/ProcessScanner.h"
#include "Platform/ProcessTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Child processes that a test starts itself, and the reaping of them. The test process becomes a
// subreaper, so the grandchildren of a tree it ends come back to it and are reaped too: a zombie
// still has its start time and would count as alive.
namespace Children {

// Reaps every exited child of this process, except the pids the test keeps as zombies.
class Reaper {
public:
    Reaper()
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        thread_ = std::thread([this] {
            while (!stop_) {
                reapOnce();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Reaper()
    {
        stop_ = true;
        thread_.join();
    }
    void keep(pid_t pid)
    {
        QMutexLocker lock(&mutex_);
        kept_.insert(pid);
    }
    void release(pid_t pid)
    {
        QMutexLocker lock(&mutex_);
        kept_.remove(pid);
    }

private:
    void reapOnce()
    {
        const pid_t self = ::getpid();
        const ProcessTable table;
        for (int32_t pid : table.pids()) {
            const auto record = table.read(pid);
            if (!record || record->ppid != self)
                continue;
            {
                QMutexLocker lock(&mutex_);
                if (kept_.contains(pid))
                    continue;
            }
            ::waitpid(pid, nullptr, WNOHANG);
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_ = false;
    QMutex mutex_;
    QSet<pid_t> kept_;
};

// The children one test class starts: the class reaps them while it runs, and endAll (called at
// each cleanup) ends those still running.
class Started {
public:
    std::optional<Proc> add(const std::optional<Proc>& p)
    {
        if (p)
            list_.append(*p);
        return p;
    }
    void endAll();
    // A child whose exit status its starter reads (a QProcess): never reaped here.
    void keep(pid_t pid) { reaper_.keep(pid); }
    void release(pid_t pid) { reaper_.release(pid); }

private:
    Reaper reaper_;
    QList<Proc> list_;
};

// Starts program with arguments; ignoreTerm starts it with SIGTERM ignored.
inline pid_t spawn(const QString& program, const QStringList& arguments, bool ignoreTerm = false)
{
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        bytes.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (ignoreTerm)
            ::signal(SIGTERM, SIG_IGN);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Every process of the machine, as a sample lists it.
inline QList<Proc> sample()
{
    return ProcessScanner().scan();
}

inline std::optional<Proc> find(const QList<Proc>& list, int32_t pid)
{
    for (const Proc& p : list)
        if (p.id == pid)
            return p;
    return std::nullopt;
}

// Waits until a sample shows pid under name, that is after its exec; nothing when it does not
// within 5 s.
inline std::optional<Proc> waitNamed(pid_t pid, const QString& name)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        // Mid-exec the new name shows before the new command line does, and the sample then
        // lists the executable's path in its place: wait until the listed command is the
        // process's own arguments.
        if (const auto p = find(sample(), pid); p && p->name == name) {
            if (const auto line = ProcessTable().commandLine(pid); line && *line == p->command)
                return p;
        }
        QThread::msleep(5);
    }
    return std::nullopt;
}

inline std::optional<Proc> startNamed(const QString& program, const QStringList& arguments, const QString& name)
{
    return waitNamed(spawn(program, arguments), name);
}

// A sleep of 60 s, run through the command of prefix when there is one (setpriv for another user).
inline std::optional<Proc> startSleep(const QStringList& prefix = {})
{
    const QStringList command = prefix + QStringList{"/bin/sleep", "60"};
    return startNamed(command.first(), command.mid(1), "sleep");
}

inline QList<Proc> childrenOf(const QList<Proc>& list, int32_t pid)
{
    QList<Proc> kids;
    for (const Proc& p : list)
        if (p.ppid == pid)
            kids.append(p);
    return kids;
}

// Waits until pid has count children that have run exec (their name is not the parent's).
inline QList<Proc> waitForChildren(int32_t pid, int count, const QString& name)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        const QList<Proc> list = sample();
        int named = 0;
        for (const Proc& p : childrenOf(list, pid))
            named += p.name == name;
        if (named >= count)
            return list;
        QThread::msleep(10);
    }
    return {};
}

// Starts "/bin/sleep 60" (and the extra arguments) and waits until a sample lists it as "sleep";
// fatal when it does not start.
inline Proc startSleeper(bool ignoreTerm = false, const QStringList& extra = {})
{
    const auto p = waitNamed(spawn("/bin/sleep", QStringList{"60"} + extra, ignoreTerm), "sleep");
    if (!p)
        qFatal("the sleeper did not start");
    return *p;
}

// Whether the process ignores SIGTERM, from its status.
inline bool ignoresTerm(int32_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// The state letter of /proc/PID/stat ('T' when stopped); 0 when it cannot be read.
inline char state(int32_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype paren = text.lastIndexOf(')');
    return paren < 0 || paren + 2 >= text.size() ? 0 : text.at(paren + 2);
}

// Whether pid is still the process that started at started (a zombie counts).
inline bool isAlive(const Proc& p)
{
    const auto start = ProcessTable().startSeconds(p.id);
    return start && *start == p.started.toSecsSinceEpoch();
}

// Ends a process the test started, if it is still that process.
inline void end(const Proc& p)
{
    if (isAlive(p))
        ::kill(p.id, SIGKILL);
}

inline void Started::endAll()
{
    for (const Proc& p : std::as_const(list_))
        end(p);
    list_.clear();
}

} // namespace Children
