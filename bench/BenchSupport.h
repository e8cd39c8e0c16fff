// What several benchmarks share: ps as the scan's rival, and the program started as a user would.
#pragma once

#include "Core/Classifier.h"
#include "Core/ProcessScanner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

extern char** environ;

namespace BenchSupport {

// Load on a shared machine only ever adds time: the fastest repetition is the figure to compare.
inline double fastest(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

// A process of the current user holding `mib` MiB; its name is the command's executable.
inline Proc proc(int32_t id, int32_t ppid, const QString& command, uint64_t mib, const QDateTime& started)
{
    Proc p;
    p.id = id;
    p.ppid = ppid;
    p.uid = uint32_t(::getuid());
    p.command = command;
    p.name = Classifier::lastPathComponent(command.section(QLatin1Char(' '), 0, 0));
    p.started = started;
    p.footprintBytes = mib * (uint64_t(1) << 20);
    return p;
}

// Runs `ps -eo pid,ppid,euid,comm,lstart,rss,args` with its output thrown away: the processor
// time it used, start-up included, in seconds; negative when it could not start or failed.
inline double runPs()
{
    char program[] = "ps";
    char a1[] = "-eo";
    char a2[] = "pid,ppid,euid,comm,lstart,rss,args";
    char* argv[] = {program, a1, a2, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "ps", &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return -1;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// The program's environment as a user would start it (not under the test runner), in a home of
// its own whose first run is done, on the given session bus.
inline QProcessEnvironment programEnvironment(const QString& busAddress, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("RUVELDEN_UNDER_TEST");
    env.remove("RUVELDEN_INTERVAL");
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_STATE_HOME", home + "/.local/state");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_RUNTIME_DIR", home + "/runtime");
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    QDir().mkpath(home + "/.config/Mirev");
    QDir().mkpath(home + "/runtime");
    QFile settings(home + "/.config/Mirev/settings.json");
    if (settings.open(QIODevice::WriteOnly))
        settings.write("{\"firstRunDone\": true}\n");
    return env;
}

}
