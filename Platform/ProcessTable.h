#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One process as /proc tells it, before any sampling logic.
struct ProcessRecord {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t euid = 0;
    // The kernel's comm, or the executable's full name when comm was cut to 15 bytes.
    QString name;
    int64_t startSeconds = 0;     // whole seconds since 1970
    uint64_t cpuTicks = 0;        // utime + stime, in clock ticks
    uint64_t footprintBytes = 0;  // RssAnon + VmSwap
    bool usageRead = false;       // false when the memory figures could not be read
    bool kernelThread = false;
};

// A systemd service that a process runs in.
struct ServiceUnit {
    QString name;        // "postgresql@15-main.service"
    bool user = false;   // run by the user's service manager (systemctl --user)

    bool operator==(const ServiceUnit&) const = default;
};

// The process table under a /proc folder (a fixture tree in tests).
class ProcessTable {
public:
    explicit ProcessTable(QString procRoot = QStringLiteral("/proc"));

    const QString& root() const { return root_; }

    // Numeric entries of the folder, in directory order.
    QList<int32_t> pids() const;
    // The thread ids of a process (its task folder), in directory order; empty when it is gone.
    QList<int32_t> threads(int32_t pid) const;
    // Nothing when the process cannot be read (it ended, or its stat file is malformed).
    std::optional<ProcessRecord> read(int32_t pid) const;
    // The arguments joined by single blanks; nothing when there are none (a kernel thread, a zombie,
    // or a process of another user whose arguments are hidden).
    std::optional<QString> commandLine(int32_t pid) const;
    std::optional<QString> executablePath(int32_t pid) const;
    // The start time in whole seconds since 1970, read afresh.
    std::optional<int64_t> startSeconds(int32_t pid) const;
    // The path of the cgroup v2 line ("0::/user.slice/…"); nothing when absent.
    std::optional<QString> cgroupPath(int32_t pid) const;
    // The service whose cgroup a cgroup v2 path lies in: the innermost component ending in
    // ".service" below the user manager's own (user@UID.service), or any at system level.
    static std::optional<ServiceUnit> serviceUnit(const QString& cgroupPath);

    double ticksPerSecond() const;
    // btime of <root>/stat, read once per folder for the whole run.
    int64_t bootTime() const;

private:
    QString root_;
    QByteArray rootBytes_;
};
