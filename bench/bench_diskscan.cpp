// The disk scan of a fixture tree of 100,000 files against `du -s` of the same tree, in one run.
//
//   build/bench/bench_diskscan
//
// prints Google Benchmark's table and then the ratio of the scan to du.

#include "Core/Disk/DiskScanner.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int files = 100'000;

// A home whose pip cache holds 100,000 small files in 1,000 folders of 100, two levels deep.
class Fixture {
public:
    Fixture()
    {
        root_ = dir_.path() + QStringLiteral("/pip");
        for (int f = 0; f < files / 100; ++f) {
            const QString folder = root_ + QStringLiteral("/%1/%2").arg(f / 50).arg(f);
            QDir().mkpath(folder);
            for (int i = 0; i < 100; ++i) {
                QFile file(folder + QStringLiteral("/f%1").arg(i));
                if (file.open(QIODevice::WriteOnly))
                    file.write(QByteArray(1 + (i * 37) % 9000, 'x'));
            }
        }
        places_.home = dir_.path();
        places_.caches = {{root_, QStringLiteral("pip cache")}};
    }
    const QString& root() const { return root_; }
    const DiskScanner::Places& places() const { return places_; }

private:
    QTemporaryDir dir_;
    QString root_;
    DiskScanner::Places places_;
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void scan(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(DiskScanner::scan({}, {}, f.places()));
}

void du(benchmark::State& state)
{
    const std::string root = fixture().root().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("du"), const_cast<char*>("-s"), const_cast<char*>(root.c_str()), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "du", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("du could not be started");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

} // namespace

BENCHMARK(scan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(du)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    return BenchSupport::runAgainst(argc, argv, {"scan", "scan", "du", "du -s", "ms", 1.2});
}
