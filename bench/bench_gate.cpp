// The safety gate and the orphan test over the live machine, with what only the machine tells: each
// program's real executable and what ties a process to the user's session (its open files, the
// kernel's unix socket diagnostics, the display's windows). Cold: nothing read yet, as for
// processes seen for the first time; warm: the answers kept per process, as from one sample to the
// next. As root every process is the user's own and is read; as an ordinary user only the user's.
//
// The argument is a load of the benchmark's own adopted as a desktop leaves programs re-parented to
// the user's manager: the benchmark stands in for that manager, and its children, half the system's
// sleep started by bare name and half a copy of it in a folder of the user's, are what it adopted.
//
// The processes page's choices (a scope, a search, a sort) are measured on the window's thread at
// a machine of 5,000 processes, 300 of them children of the benchmark's that hold 40 descriptors
// each, an unbound unix socket among them, and the rest made-up processes of the user's: once as
// the page judged its rows on that thread (the gate reading what the processes hold, nothing read
// before), once drawn from the verdicts judged aside.
#include "App/Processes/ProcRow.h"
#include "BenchSupport.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Process/Attachments.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <optional>
#include <string>
#include <sys/socket.h>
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

// Children of the benchmark that hold 40 descriptors each, an unbound unix socket among them, each
// ended (only they) when the benchmark ends.
class Holders {
public:
    ~Holders()
    {
        for (const pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool start(int count)
    {
        while (int(pids_.size()) < count) {
            const pid_t pid = ::fork();
            if (pid < 0)
                return false;
            if (pid == 0) {
                // Async-signal-safe calls only: the benchmark has threads.
                for (int i = 0; i < 39; ++i)
                    if (::open("/dev/null", O_RDONLY) < 0)
                        ::_exit(1);
                if (::socket(AF_UNIX, SOCK_STREAM, 0) < 0)
                    ::_exit(1);
                for (;;)
                    ::pause();
            }
            pids_.push_back(pid);
        }
        return true;
    }
    const std::vector<pid_t>& pids() const { return pids_; }

private:
    std::vector<pid_t> pids_;
};

// The processes page's snapshot: the machine now, the holders among its processes as what it left
// running, and made-up processes of the user's to `count` in all (records no reader reads).
Snapshot pageSnapshot(const Holders& holders, int count)
{
    Snapshot s;
    s.sampled = true;
    s.takenAt = QDateTime::currentDateTimeUtc();
    s.processes = ProcessScanner().scan();
    for (const Proc& p : s.processes)
        if (std::find(holders.pids().cbegin(), holders.pids().cend(), p.id) != holders.pids().cend())
            s.orphans.append(p);
    for (int i = 0; s.processes.size() < count; ++i) {
        Proc p;
        p.id = 4'000'000 + i;
        p.ppid = i % 20 == 0 ? 1 : 4'000'000 + i - i % 20;
        p.uid = uint32_t(::getuid());
        p.command = QStringLiteral("/home/ada/app/worker --shard=%1").arg(i);
        p.name = QStringLiteral("worker");
        p.started = s.takenAt.addSecs(-600 - i);
        p.footprintBytes = uint64_t(i % 400 + 1) << 20;
        s.processes.append(p);
    }
    s.groups = Classifier::groups(s.processes);
    return s;
}

// One choice after another, as a person clicks through the page: Everything, a search, a sort by
// name, the apps, what was left running.
struct Choice {
    ProcRows::Scope scope;
    QString query;
    ProcRows::Order order;
};
const Choice& choice(int64_t at)
{
    static const Choice choices[] = {
        {ProcRows::Scope::all, {}, {}},
        {ProcRows::Scope::all, QStringLiteral("worker --shard=1"), {}},
        {ProcRows::Scope::all, {}, {ProcRows::Column::name, true}},
        {ProcRows::Scope::apps, {}, {}},
        {ProcRows::Scope::leftovers, {}, {}},
    };
    return choices[at % 5];
}

// The window's thread drawing one choice; judged aside, or (none) by the gate on that thread with
// nothing read before.
void pageChoice(benchmark::State& state, bool aside)
{
    static Holders holders;
    if (!holders.start(int(state.range(1)))) {
        state.SkipWithError("the holders did not start");
        return;
    }
    const Snapshot snap = pageSnapshot(holders, int(state.range(0)));
    const QDateTime now = snap.takenAt;
    forgetAll();
    std::optional<ProcRows::Judged> judged;
    if (aside)
        judged = ProcRows::judge(snap, {});
    int64_t at = 0;
    double thread = 0;
    for (auto _ : state) {
        if (!aside)
            forgetUntimed(state);
        const Choice& c = choice(at++);
        const double before = BenchSupport::threadSeconds();
        QList<ProcRow> rows = ProcRows::sorted(
            ProcRows::rows(snap, c.scope, c.query, now, {}, {}, judged ? &*judged : nullptr), c.order);
        thread += BenchSupport::threadSeconds() - before;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["processes"] = double(snap.processes.size());
    state.counters["threadMs"] = benchmark::Counter(thread * 1000, benchmark::Counter::kAvgIterations);
}

void choiceJudgedOnTheThread(benchmark::State& state)
{
    pageChoice(state, false);
}
BENCHMARK(choiceJudgedOnTheThread)->Args({5000, 300})->Iterations(10)->Unit(benchmark::kMillisecond);

void choiceFromTheVerdictsJudgedAside(benchmark::State& state)
{
    pageChoice(state, true);
}
BENCHMARK(choiceFromTheVerdictsJudgedAside)->Args({5000, 300})->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BenchSupport::fastest);

} // namespace

int main(int argc, char** argv)
{
    // The page's rows name applications through Qt's own classes.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
