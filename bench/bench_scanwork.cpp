// What the scanner costs a process on the live machine: 3,000 sleeps of
// this benchmark's with 4 KB command lines, each scanned by a new scanner (every one a first
// sight: stat, status and command line), and 1,000 scanned again and again by one scanner (every
// one seen before: stat alone). Prints the processor time a sighting of each, the kernel's reads
// included; that time moves from run to run on a shared machine, so the figure to compare builds
// by is callgrind's count of the instructions this program itself runs for one of the two, which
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
    const double before = BenchSupport::threadSeconds();
    const qsizetype seen = seenBefore(scanner, scans);
    report("seen before (1,000 sleeps)", seen, BenchSupport::threadSeconds() - before);
    return 0;
}
