// The running program's resident memory (window closed) before, during and after 5,000 processes
// with 4 KB command lines of their own, and before, during and after ten minutes of churn (1,000
// processes with 4 KB command lines of their own, of which the oldest 40 are replaced by new ones
// every second), read every half second:
//
//   build/bench/bench_memory        (MIREV_BENCH_EXTRA=count to change the 5,000,
//                                    MIREV_BENCH_CHURN=seconds to change the ten minutes)
//
// The program runs as a user starts it (offscreen, in a home of its own, on a private session bus
// whose tray watcher is this benchmark) at its 5 s interval. The extra processes are sleeps of this
// benchmark's own (see ProcessLoad).
#include "BenchSupport.h"
#include "PrivateBus.h"
#include "ProcessLoad.h"
#include "TrayWatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

namespace {

constexpr int commandBytes = 4096;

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

// The program's resident memory, read every half second while the event loop runs.
class Resident {
public:
    explicit Resident(qint64 pid)
        : pid_(pid)
    {
        timer_.setInterval(500);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            last_ = residentMB(pid_);
            most_ = std::max(most_, last_);
        });
        timer_.start();
        last_ = residentMB(pid_);
    }
    // Runs the event loop for `seconds`, reading meanwhile.
    void pump(double seconds)
    {
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The highest reading since the last call.
    double most()
    {
        const double most = std::max(most_, last_);
        most_ = last_;
        return most;
    }
    double now() const { return residentMB(pid_); }

private:
    qint64 pid_;
    QTimer timer_;
    double last_ = -1;
    double most_ = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int extra = qEnvironmentVariableIsSet("MIREV_BENCH_EXTRA") ? qEnvironmentVariableIntValue("MIREV_BENCH_EXTRA") : 5000;
    const int churnSeconds = qEnvironmentVariableIsSet("MIREV_BENCH_CHURN") ? qEnvironmentVariableIntValue("MIREV_BENCH_CHURN") : 600;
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
    Resident resident(pid);
    resident.pump(20);
    const double before = resident.now();
    resident.most();

    // Three samples with them.
    int started = 0;
    double during = 0;
    {
        ProcessLoad::Sleeps sleepers(commandBytes);
        for (int i = 0; i < extra && sleepers.add(); ++i) { }
        started = sleepers.count();
        resident.pump(15);
        during = resident.most();
        sleepers.endAll();
    }
    resident.pump(10);
    const double ended = resident.now();
    resident.pump(50);
    const double minute = resident.now();

    const double beforeChurn = resident.now();
    resident.most();
    {
        ProcessLoad::Churn churn(1000, 40, commandBytes);
        resident.pump(churnSeconds);
    }
    const double duringChurn = resident.most();
    resident.pump(60);
    const double afterChurn = resident.now();

    std::printf("Resident memory of the running program, window closed, read every 0.5 s (MB)\n");
    std::printf("%-62s %8.1f\n", "before", before);
    std::printf("%-62s %8.1f\n",
                QStringLiteral("most during %1 processes with 4 KB command lines").arg(started).toUtf8().constData(), during);
    std::printf("%-62s %8.1f\n", "10 s after they end", ended);
    std::printf("%-62s %8.1f\n", "a minute after they end (goal: within 10 of before)", minute);
    std::printf("%-62s %8.1f\n",
                QStringLiteral("most during %1 s of churn (1,000 live, 40 new a second)").arg(churnSeconds).toUtf8().constData(),
                duringChurn);
    std::printf("%-62s %8.1f\n", "a minute after the churn (goal: within 10 of before)", afterChurn);
    std::printf("%-62s %8.1f\n", "  (before the churn)", beforeChurn);
    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    return 0;
}

#include "moc_TrayWatcher.cpp"
