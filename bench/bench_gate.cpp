// The safety gate and the orphan test over the live machine, with what only the machine tells: each
// program's real executable and what ties a process to the user's session (its open files, the
// kernel's unix socket diagnostics, the display's windows). Cold: nothing read yet, as for
// processes seen for the first time; warm: the answers kept per process, as from one sample to the
// next. As root every process is the user's own and is read; as an ordinary user only the user's.
//
// The argument is a load of the benchmark's own adopted as a desktop leaves programs re-parented to
// the user's manager: the benchmark stands in for that manager, and its children, half the system's
// sleep started by bare name and half a copy of it in a folder of the user's, are what it adopted.
#include "BenchSupport.h"
#include "Core/Classifier.h"
#include "Core/ProcessScanner.h"
#include "Core/Programs.h"
#include "Core/Safety.h"
#include "Platform/Attachments.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The adopted load: sleeps of ten minutes, each ended (only they) when the load changes or the
// benchmark ends.
class Adopted {
public:
    ~Adopted() { resize(0); }

    bool resize(int count)
    {
        while (int(pids_.size()) > count) {
            ::kill(pids_.back(), SIGKILL);
            ::waitpid(pids_.back(), nullptr, 0);
            pids_.pop_back();
        }
        while (int(pids_.size()) < count) {
            const bool mine = pids_.size() % 2 == 1;
            std::string program = mine ? own() : std::string("sleep");
            if (program.empty())
                return false;
            std::string seconds = "600";
            char* argv[] = {program.data(), seconds.data(), nullptr};
            pid_t pid = 0;
            const int failed = mine ? ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ)
                                    : ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
            if (failed != 0)
                return false;
            pids_.push_back(pid);
        }
        return true;
    }

private:
    // A copy of the system's sleep in a folder of the user's, made once.
    std::string own()
    {
        if (!folder_.isValid())
            return {};
        const QString copy = folder_.filePath(QStringLiteral("napper"));
        if (!QFile::exists(copy)
            && (!QFile::copy(QStringLiteral("/bin/sleep"), copy)
                || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner)))
            return {};
        return QFile::encodeName(copy).toStdString();
    }

    QTemporaryDir folder_;
    std::vector<pid_t> pids_;
};

Adopted& adopted()
{
    static Adopted load;
    return load;
}

// The machine now, with the benchmark's argument of processes adopted by the benchmark standing in
// for the user's manager (none: the machine as it is); empty, the benchmark skipped, when the load
// did not start.
QList<Proc> machine(benchmark::State& state)
{
    const int count = int(state.range(0));
    if (!adopted().resize(count)) {
        state.SkipWithError("the adopted load did not start");
        return {};
    }
    QList<Proc> procs = ProcessScanner().scan();
    if (count > 0)
        for (Proc& p : procs)
            if (p.id == int32_t(::getpid())) {
                p.ppid = 1;
                p.name = QStringLiteral("systemd");
            }
    return procs;
}

QList<int32_t> pids(const QList<Proc>& procs)
{
    QList<int32_t> list;
    for (const Proc& p : procs)
        list.append(p.id);
    return list;
}

// Forgets what was read of every process: the kept executables and the attachments' answers.
void forgetAll()
{
    Classifier::forgetAllBut({});
    Attachments::setReader(std::make_shared<Attachments::LinuxReader>());
}

// A cold iteration starts with nothing read, forgotten outside the timing.
void forgetUntimed(benchmark::State& state)
{
    state.PauseTiming();
    forgetAll();
    state.ResumeTiming();
}

// Every process's verdict, as the processes page asks for all its rows.
void verdicts(benchmark::State& state, bool cold)
{
    const QList<Proc> procs = machine(state);
    if (procs.isEmpty())
        return;
    const QList<int32_t> all = pids(procs);
    forgetAll();
    for (auto _ : state) {
        if (cold)
            forgetUntimed(state);
        const Programs::Sample sample(procs);
        benchmark::DoNotOptimize(Safety::verdicts(all, sample));
    }
    state.counters["processes"] = double(procs.size());
}

void verdictsCold(benchmark::State& state)
{
    verdicts(state, true);
}
BENCHMARK(verdictsCold)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", BenchSupport::fastest);

void verdictsWarm(benchmark::State& state)
{
    verdicts(state, false);
}
BENCHMARK(verdictsWarm)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", BenchSupport::fastest);

// The orphan test of one sample: every adopted process of the user's is a candidate (no minimum
// age), so each one's executable and tree are read.
void orphans(benchmark::State& state, bool cold)
{
    const QList<Proc> procs = machine(state);
    if (procs.isEmpty())
        return;
    Thresholds t;
    t.orphanMinHours = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    forgetAll();
    qsizetype found = 0;
    for (auto _ : state) {
        if (cold)
            forgetUntimed(state);
        found = Classifier::orphans(procs, {}, t, now).size();
    }
    const QSet<int32_t> adopters = Programs::adopters(procs);
    qsizetype candidates = 0;
    for (const Proc& p : procs)
        candidates += adopters.contains(p.ppid) && p.isMine();
    state.counters["processes"] = double(procs.size());
    state.counters["adopted"] = double(candidates);
    state.counters["orphans"] = double(found);
}

void orphansCold(benchmark::State& state)
{
    orphans(state, true);
}
BENCHMARK(orphansCold)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

void orphansWarm(benchmark::State& state)
{
    orphans(state, false);
}
BENCHMARK(orphansWarm)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

} // namespace

BENCHMARK_MAIN();
