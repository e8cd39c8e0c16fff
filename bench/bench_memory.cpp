// The running program's resident memory (window closed) before, during and after 5,000 processes
// with unique 4 KB command lines, and a minute after they end:
//
//   build/bench/bench_memory        (MIREV_BENCH_EXTRA=count to change the 5,000)
//
// The program runs as a user starts it (offscreen, in a home of its own, on a private session bus
// whose tray watcher is this benchmark) at its 5 s interval. The extra processes are sleeps of this
// benchmark's own, "sleep 3600 0 0 … 0.000…N": GNU sleep adds its arguments up.
#include "BenchSupport.h"
#include "PrivateBus.h"
#include "TrayWatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

void pump(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// VmRSS of /proc/PID/status in MB; -1 when gone.
double residentMB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Sleeps with 4 KB command lines of their own, started as this benchmark's children and ended
// (only they) when it goes.
class LongSleepers {
public:
    explicit LongSleepers(int count)
    {
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> args{"sleep", "3600"};
            for (int k = 0; k < 2040; ++k)
                args.emplace_back("0");
            args.push_back("0.0000" + std::to_string(i));
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv.data(), environ) != 0)
                break;
            pids_.push_back(pid);
        }
    }
    ~LongSleepers() { end(); }
    void end()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
        pids_.clear();
    }
    int count() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int extra = qEnvironmentVariableIsSet("MIREV_BENCH_EXTRA") ? qEnvironmentVariableIntValue("MIREV_BENCH_EXTRA") : 5000;
    QTemporaryDir home;
    PrivateBus bus;
    Watcher watcher(bus.connect("bench-watcher"));
    watcher.start();
    QProcess program;
    program.setProcessEnvironment(BenchSupport::programEnvironment(bus.address(), home.path()));
    program.start(MIREV_BINARY, {});
    if (!program.waitForStarted(10000)) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const qint64 pid = program.processId();
    pump(20);
    const double before = residentMB(pid);
    double during = 0;
    int started = 0;
    {
        LongSleepers sleepers(extra);
        started = sleepers.count();
        // Three samples with them, the highest figure.
        for (int i = 0; i < 3; ++i) {
            pump(5);
            during = std::max(during, residentMB(pid));
        }
        sleepers.end();
    }
    pump(10);
    const double ended = residentMB(pid);
    pump(50);
    const double minute = residentMB(pid);
    std::printf("Resident memory of the running program, window closed (MB)\n");
    std::printf("%-52s %8.1f\n", "before", before);
    std::printf("%-52s %8.1f\n", QStringLiteral("during %1 processes with 4 KB command lines").arg(started).toUtf8().constData(), during);
    std::printf("%-52s %8.1f\n", "10 s after they end", ended);
    std::printf("%-52s %8.1f\n", "a minute after they end (goal: within 10 of before)", minute);
    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return 0;
}

#include "moc_TrayWatcher.cpp"
