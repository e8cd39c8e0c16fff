// Test support: child processes a test starts itself, and reaping them.
#pragma once

#include "Core/Process/ProcessScanner.h"
#include "Platform/Process/ProcessTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>
#include <mutex>
#include <thread>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Child processes that a test starts itself. Each runs in a process group of its own, with its
// standard streams on /dev/null and SIGKILL as its parent-death signal, and is recorded the moment
// it is forked. The test process is a child subreaper, so what a started process leaves behind
// comes back to it: one reaper thread, woken by child exits, reaps what the test started (a zombie
// still has its start time and would count as alive) and never a child someone else waits for (a
// QProcess). endAll ends every started process group and its descendants.
namespace Children {

// Fields of /proc/PID/stat after the command: the state letter, the parent and the process group.
struct Stat {
    char state = 0;
    int32_t ppid = 0;
    int32_t group = 0;
};

inline std::optional<Stat> stat(int32_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype paren = text.lastIndexOf(')');
    if (paren < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(paren + 2).split(' ');
    if (fields.size() < 3 || fields.at(0).isEmpty())
        return std::nullopt;
    return Stat{fields.at(0).at(0), fields.at(1).toInt(), fields.at(2).toInt()};
}

// The children of pid (of this process when 0), of all its threads.
inline QList<int32_t> childPids(int32_t pid = 0)
{
    QList<int32_t> list;
    const QDir tasks(pid ? QStringLiteral("/proc/%1/task").arg(pid) : QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(task) + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : file.readAll().split(' '))
            if (const int child = word.trimmed().toInt(); child > 0)
                list.append(child);
    }
    return list;
}

// Sends sig to pid only while it is still the process that was seen with parent ppid: the pid is
// held through a pidfd while that is checked, so a pid given to another process meanwhile is
// never signalled.
inline bool signalIfChildOf(int32_t pid, int32_t ppid, int sig)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return false;
    const auto s = stat(pid);
    const bool same = s && s->ppid == ppid && s->state != 'Z';
    const bool sent = same && ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0) == 0;
    ::close(fd);
    return sent;
}

// The one reaper of this process: reaps every exited child that a started process group holds,
// except the pids a test keeps as zombies to look at.
class Reaper {
public:
    static Reaper& instance()
    {
        static Reaper reaper;
        return reaper;
    }

    // A process group the test started (its leader's pid).
    void own(pid_t group)
    {
        {
            std::lock_guard lock(mutex_);
            groups_.insert(group);
        }
        wake_.notify_all();
    }
    QSet<pid_t> groups()
    {
        std::lock_guard lock(mutex_);
        return groups_;
    }
    void keep(pid_t pid)
    {
        std::lock_guard lock(mutex_);
        kept_.insert(pid);
    }
    void release(pid_t pid)
    {
        std::lock_guard lock(mutex_);
        kept_.remove(pid);
    }
    // Whether pid is a child of this process that the reaper reaps when it exits.
    bool reaps(pid_t pid)
    {
        const auto s = stat(pid);
        std::lock_guard lock(mutex_);
        return s && groups_.contains(s->group) && !kept_.contains(pid);
    }

    ~Reaper();

private:
    Reaper()
    {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        thread_ = std::thread([this] { run(); });
    }

    void run()
    {
        while (!stop_) {
            // Blocks until a child has exited, without reaping it: it may be a QProcess's.
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0) {
                // No child at all: wait for the next start.
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, std::chrono::milliseconds(200));
                continue;
            }
            bool reapedIt = false;
            for (int32_t pid : childPids()) {
                const auto s = stat(pid);
                if (!s || s->state != 'Z' || !reaps(pid))
                    continue;
                if (::waitpid(pid, nullptr, WNOHANG) == info.si_pid)
                    reapedIt = true;
            }
            // The exited child is someone else's (or kept): its owner reaps it soon.
            if (!reapedIt)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    QSet<pid_t> groups_;
    QSet<pid_t> kept_;
};

// Forks a copy of this process as a started one, in a process group of its own with SIGKILL as its
// parent-death signal: 0 in the copy, its pid here (recorded before the caller waits for anything).
inline pid_t forkStarted()
{
    Reaper& reaper = Reaper::instance();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        return 0;
    }
    if (pid > 0) {
        ::setpgid(pid, pid);
        reaper.own(pid);
    }
    return pid;
}

// forkStarted() for a copy in a session of its own, so in a process group and a session group
// ("autogroup") of its own, as a program the desktop or its own terminal starts.
inline pid_t forkInSession()
{
    Reaper& reaper = Reaper::instance();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        return 0;
    }
    if (pid > 0)
        reaper.own(pid);
    return pid;
}

// Forks a child of the test that runs setUp, then pauses until it is ended. setUp runs after a
// fork in a process with threads: only async-signal-safe calls. The pid once setUp has returned
// true, else -1 (the child has then exited).
inline pid_t forkPaused(const std::function<bool()>& setUp)
{
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = forkStarted();
    if (pid == 0) {
        if (!setUp() || ::write(ready[1], "r", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool set = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return set ? pid : -1;
}

// Starts program with arguments in a process group of its own, its output on /dev/null and
// SIGKILL as its parent-death signal; ignoreTerm starts it with SIGTERM ignored. The pid is
// recorded before the caller waits for anything.
inline pid_t spawn(const QString& program, const QStringList& arguments, bool ignoreTerm = false)
{
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString& a : arguments)
        bytes.append(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const pid_t pid = forkStarted();
    if (pid == 0) {
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2)
                ::close(null);
        }
        if (ignoreTerm)
            ::signal(SIGTERM, SIG_IGN);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

inline void endAll();

// Runs what process starts as a started process group with SIGKILL as its parent-death signal, so
// endAll ends what it leaves behind; the process itself stays its QProcess's to reap. In a session
// of its own when `session` is set (see forkInSession).
inline void guard(QProcess& process, bool session = false)
{
    Reaper& reaper = Reaper::instance();
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, session] {
        if (session)
            ::setsid();
        else
            ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    QObject::connect(&process, &QProcess::started, &process, [&reaper, &process] {
        const pid_t pid = pid_t(process.processId());
        reaper.keep(pid);
        reaper.own(pid);
        QObject::connect(&process, &QProcess::finished, &process, [&reaper, pid] { reaper.release(pid); });
    });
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
// within a minute (the process stays recorded and is ended with the others).
inline std::optional<Proc> waitNamed(pid_t pid, const QString& name)
{
    if (pid <= 0)
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
        // Mid-exec the new name shows before the new command line does, and the sample then
        // lists the executable's path in its place: wait until the listed command is the
        // process's own arguments.
        if (const auto p = ProcessScanner::read(ProcessTable(), pid); p && p->name == name) {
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

// The command that runs a program as pid 1 of a private pid namespace (unshare --pid --fork
// --mount-proc), where root can force the next pid; root only. Empty, with why, when unshare is
// missing (`missing` set: a fault of the set-up) or this machine refuses such a namespace (a
// container may: then a test skips).
struct PidNamespace {
    QStringList command;
    bool missing = false;
    QString why;
};
inline PidNamespace pidNamespace()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return {{}, true, QStringLiteral("unshare (util-linux) is missing")};
    const QStringList command{unshare, "--pid", "--fork", "--mount-proc"};
    if (QProcess::execute(unshare, command.mid(1) + QStringList{"/bin/true"}) != 0)
        return {{}, false, QStringLiteral("no private pid namespace here: unshare --pid --fork --mount-proc fails")};
    return {command, false, {}};
}

// The command prefix that runs a program as the unprivileged user nobody (65534); root only.
inline QStringList asNobody()
{
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// A sleep of ten minutes, run through the command of prefix when there is one (asNobody for another user).
inline std::optional<Proc> startSleep(const QStringList& prefix = {})
{
    const QStringList command = prefix + QStringList{"/bin/sleep", "600"};
    return startNamed(command.first(), command.mid(1), "sleep");
}

// A sleep of ten minutes in a session of its own (see forkInSession).
inline std::optional<Proc> startSessionSleep()
{
    const pid_t pid = forkInSession();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "600", nullptr);
        ::_exit(127);
    }
    return waitNamed(pid, "sleep");
}

// Starts "/bin/sleep 600" (and the extra arguments) and waits until a sample lists it as "sleep";
// nothing when it does not start.
inline std::optional<Proc> startSleeper(bool ignoreTerm = false, const QStringList& extra = {})
{
    return waitNamed(spawn("/bin/sleep", QStringList{"600"} + extra, ignoreTerm), "sleep");
}

// A sleeper for tests that cannot go on without one: when none comes up, everything started is
// ended and the test stops with the reason.
inline Proc mustStartSleeper(bool ignoreTerm = false, const QStringList& extra = {})
{
    if (const auto p = startSleeper(ignoreTerm, extra))
        return *p;
    endAll();
    qFatal("a sleep of the test's own did not start within a minute");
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
    while (clock.elapsed() < 60000) {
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

// A started shell and the sleeps it runs, as one sample lists them.
struct Tree {
    Proc root;
    QList<Proc> children;
    QList<Proc> sample;
};

// A shell that runs two sleeps of ten minutes and waits for them.
inline const QString twoSleeps = QStringLiteral("/bin/sleep 600 & /bin/sleep 600 & wait");

// Starts "/bin/sh -c script" and waits until it has count children named "sleep"; ignoreTerm
// starts the shell with SIGTERM ignored. Nothing when they do not come up.
inline std::optional<Tree> startTree(const QString& script = twoSleeps, int count = 2, bool ignoreTerm = false)
{
    const pid_t shell = spawn("/bin/sh", {"-c", script}, ignoreTerm);
    const QList<Proc> list = waitForChildren(shell, count, "sleep");
    const auto root = find(list, shell);
    if (!root)
        return std::nullopt;
    return Tree{*root, childrenOf(list, shell), list};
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
    const auto s = stat(pid);
    return s ? s->state : 0;
}

// Whether pid is still the process that started at started (a zombie counts).
inline bool isAlive(const Proc& p)
{
    if (p.id <= 0)
        return false;
    const auto start = ProcessTable().startSeconds(p.id);
    return start && *start == p.started.toSecsSinceEpoch();
}

// Waits until the process has gone and been reaped; false when it is still there after timeout.
inline bool gone(const Proc& p, int timeout = 60000)
{
    return QTest::qWaitFor([&] { return !isAlive(p); }, timeout);
}

// Ends a process the test started, if it is still that process.
inline void end(const Proc& p)
{
    if (isAlive(p))
        ::kill(p.id, SIGKILL);
}

// Ends every process the test started, their descendants and what came back to this process from
// them, and waits until they are reaped. Only processes below this one that are in a started group,
// or below a member of one, are signalled.
inline void endAll()
{
    Reaper& reaper = Reaper::instance();
    const QSet<pid_t> groups = reaper.groups();
    if (groups.isEmpty())
        return;
    const int32_t self = int32_t(::getpid());
    for (int round = 0; round < 3; ++round) {
        // This process's descendants, walked down from it: (pid, parent).
        QList<std::pair<int32_t, int32_t>> targets;
        QList<std::pair<int32_t, bool>> queue{{self, false}};
        for (qsizetype i = 0; i < queue.size() && i < 100000; ++i) {
            const auto [pid, parentOurs] = queue.at(i);
            for (int32_t child : childPids(pid == self ? 0 : pid)) {
                const auto s = stat(child);
                const bool ours = parentOurs || (s && groups.contains(s->group));
                if (ours && s && s->state != 'Z')
                    targets.append({child, pid});
                queue.append({child, ours});
            }
        }
        if (targets.isEmpty())
            break;
        for (const auto& [pid, parent] : std::as_const(targets))
            signalIfChildOf(pid, parent, SIGKILL);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && std::any_of(targets.cbegin(), targets.cend(), [&](const auto& t) {
                   return reaper.reaps(t.first);
               }))
            QThread::msleep(5);
    }
}

inline Reaper::~Reaper()
{
    stop_ = true;
    wake_.notify_all();
    // A child that exits at once wakes the waiting thread.
    const pid_t wake = ::fork();
    if (wake == 0)
        ::_exit(0);
    thread_.join();
    if (wake > 0)
        ::waitpid(wake, nullptr, 0);
    // At exit, after the test's own cleanup: what still runs of a started group ends with the test.
    // Only the C library here, as the program's other statics may be gone already.
    std::vector<pid_t> walk{::getpid()};
    for (size_t i = 0; i < walk.size() && i < 100000; ++i) {
        const std::string tasks = "/proc/" + std::to_string(walk[i]) + "/task";
        DIR* dir = ::opendir(tasks.c_str());
        if (!dir)
            continue;
        while (const dirent* task = ::readdir(dir)) {
            std::ifstream children(tasks + "/" + task->d_name + "/children");
            for (pid_t child; children >> child;) {
                walk.push_back(child);
                std::ifstream statFile("/proc/" + std::to_string(child) + "/stat");
                const std::string text((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
                const size_t paren = text.rfind(')');
                int ppid = 0;
                int group = 0;
                char state = 0;
                if (paren != std::string::npos
                    && std::sscanf(text.c_str() + paren + 1, " %c %d %d", &state, &ppid, &group) == 3
                    && state != 'Z' && groups_.contains(group))
                    ::kill(child, SIGKILL);
            }
        }
        ::closedir(dir);
    }
}

// What a test class has started: endAll (called at each cleanup) ends everything started.
class Started {
public:
    std::optional<Proc> add(const std::optional<Proc>& p) { return p; }
    void endAll() { Children::endAll(); }
    // A child whose exit status its starter reads: never reaped here.
    void keep(pid_t pid) { Reaper::instance().keep(pid); }
    void release(pid_t pid) { Reaper::instance().release(pid); }
};

} // namespace Children
