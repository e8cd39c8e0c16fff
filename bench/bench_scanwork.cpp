// What the scanner costs a process on the live machine: 3,000 sleeps of
// this benchmark's with 4 KB command lines, each scanned by a new scanner (every one a first
// sight: stat, status and command line), and 1,000 scanned again and again by one scanner (every
// one seen before: stat alone), read afresh and from files held open. Prints the processor time a
// sighting of each, the kernel's reads included, and what the scan after 3,000 processes have
// gone costs a process more than the scan after it, where their files were held and where not:
// holding a process's file pays once it is read held at a scan or two after the one that opened it.
// That time moves from run to run on a shared machine, so the figure to compare builds by is
// callgrind's count of the instructions this program itself runs for one of the first two, which
// holds still:
//
//   build/bench/bench_scanwork [scans=20]
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*firstSights*'
//       --callgrind-out-file=/dev/null build/bench/bench_scanwork 3
//
// ("Collected", over the sightings it prints; '*seenBefore*' for the other).

#include "Core/Process/ProcessScanner.h"
#include "Platform/Process/ProcessTable.h"

#include "BenchSupport.h"
#include "ProcessLoad.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Scans by new scanners: every process is a first sight. Gives the sightings.
__attribute__((noinline)) qsizetype firstSights(int scans)
{
    qsizetype seen = 0;
    for (int i = 0; i < scans; ++i)
        seen += ProcessScanner().scan().size();
    return seen;
}

// Scans by one scanner that has seen every process. Gives the sightings.
__attribute__((noinline)) qsizetype seenBefore(ProcessScanner& scanner, int scans)
{
    qsizetype seen = 0;
    for (int i = 0; i < scans; ++i)
        seen += scanner.scan().size();
    return seen;
}

// A clock 20 s on at every scan: every process is held from its second.
Clock holdingClock()
{
    return [at = QDateTime::currentDateTimeUtc(), scans = 0]() mutable { return at.addSecs(20 * scans++); };
}

// The processor time the scan after 3,000 sleeps have gone takes a process more than the next scan,
// in seconds; they were scanned three times, by a scanner of `clock`.
double goneCost(Clock clock)
{
    constexpr int dying = 3000;
    ProcessScanner scanner(ProcessTable(), std::move(clock));
    {
        ProcessLoad::Sleeps sleeps;
        for (int i = 0; i < dying; ++i)
            if (!sleeps.add())
                return 0;
        for (int i = 0; i < 3; ++i)
            scanner.scan();
    }
    double before = BenchSupport::threadSeconds();
    scanner.scan();
    const double after = BenchSupport::threadSeconds() - before;
    before = BenchSupport::threadSeconds();
    scanner.scan();
    return (after - (BenchSupport::threadSeconds() - before)) / dying;
}

void report(const char* what, qsizetype sightings, double seconds)
{
    std::printf("%-44s %8lld sightings %8.2f us a sighting\n", what, static_cast<long long>(sightings),
                sightings > 0 ? seconds * 1e6 / double(sightings) : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    const int scans = argc > 1 ? std::atoi(argv[1]) : 20;
    if (scans <= 0) {
        std::fprintf(stderr, "usage: %s [scans]\n", argv[0]);
        return 2;
    }
    // The scanner holds the processes' files open as the program does.
    ProcessTable::allowKeptFiles();
    {
        ProcessLoad::Sleeps sleeps(4096);
        for (int i = 0; i < 3000; ++i)
            if (!sleeps.add())
                return 1;
        const double before = BenchSupport::threadSeconds();
        const qsizetype seen = firstSights(scans);
        report("first sights (3,000 sleeps, 4 KB commands)", seen, BenchSupport::threadSeconds() - before);
    }
    ProcessLoad::Sleeps sleeps;
    for (int i = 0; i < 1000; ++i)
        if (!sleeps.add())
            return 1;
    ProcessScanner scanner;
    scanner.scan();
    // Within the scanner's first 15 s, as a process is read until its file is held.
    double before = BenchSupport::threadSeconds();
    qsizetype seen = seenBefore(scanner, scans);
    report("seen before (1,000 sleeps)", seen, BenchSupport::threadSeconds() - before);
    ProcessScanner holding(ProcessTable(), holdingClock());
    holding.scan();
    holding.scan();
    before = BenchSupport::threadSeconds();
    seen = seenBefore(holding, scans);
    report("seen before, files held (1,000 sleeps)", seen, BenchSupport::threadSeconds() - before);
    std::printf("%-44s %8.2f us a process\n", "gone, read afresh (3,000 sleeps)", goneCost({}) * 1e6);
    std::printf("%-44s %8.2f us a process\n", "gone, files held (3,000 sleeps)", goneCost(holdingClock()) * 1e6);
    return 0;
}
