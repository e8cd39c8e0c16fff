// Made-up samples for the gallery.
#include "GalleryFixtures.h"

#include "Core/Process/Classifier.h"

#include <unistd.h>

namespace GalleryFixtures {

namespace {

// Builds snapshots by hand around one fixed moment, so times do not change from run to run. base()
// supplies the processes, their groups and the figures of a machine short of memory; the public
// snapshot functions start from it and add breaches and findings or override figures. The findings
// quote sums over the process table as plain text and numbers, so the table and the findings have
// to be changed together.
const QDateTime taken { QDate(2026, 12, 13), QTime(14, 5, 9), Qt::UTC };

// Each ppid other than 0 names a process in the list. Under 4711 hang 4712, 4713 and 4715, and
// under 4713 hangs 4714.
QList<Proc> processes()
{
    return {
        proc(1, 0, QStringLiteral("/sbin/init"), 12),
        proc(900, 1, QStringLiteral("/usr/lib/systemd/systemd --user"), 9),
        proc(1200, 900, QStringLiteral("/usr/bin/code"), 410, 2.5),
        proc(1210, 1200, QStringLiteral("/usr/share/code/code --type=extensionHost"), 1830, 4),
        proc(1300, 900, QStringLiteral("/usr/bin/zsh"), 6),
        proc(4120, 1300, QStringLiteral("claude"), 520, 12),
        proc(4130, 4120, QStringLiteral("node /home/ada/.npm/_npx/mcp-server/index.js"), 140),
        proc(4711, 900, QStringLiteral("node /home/ada/shop/node_modules/.bin/vite --port 5173"), 640),
        proc(4712, 4711, QStringLiteral("node /home/ada/shop/node_modules/esbuild/bin/esbuild --service"), 220),
        proc(4713, 4711, QStringLiteral("node /home/ada/shop/node_modules/.bin/tsc --watch"), 380),
        proc(4714, 4713, QStringLiteral("node /home/ada/shop/node_modules/typescript/lib/typingsInstaller.js"), 96),
        proc(4715, 4711, QStringLiteral("node /home/ada/shop/node_modules/.bin/postcss --watch"), 96),
        proc(5000, 900, QStringLiteral("/opt/google/chrome/chrome"), 2100, 8),
        proc(5001, 5000, QStringLiteral("/opt/google/chrome/chrome --type=renderer"), 1150, 3),
        proc(6000, 1, QStringLiteral("postgres: walwriter"), 48),
    };
}

Finding leftovers()
{
    Finding f;
    f.id = QStringLiteral("orphan:4711");
    f.severity = Finding::Severity::warn;
    f.title = QStringLiteral("A dev server left behind by an ended session");
    f.evidence = QStringLiteral("5 procs · 1432 MB · idle 3 h");
    f.remedy = Remedy::killTrees({ 4711 });
    // The tree of 4711 added up: 1432 MiB, the figure quoted in the evidence.
    f.gainBytes = (640 + 220 + 380 + 96 + 96) * MiB;
    f.startedBy = QStringLiteral("claude pid 4120: in ~/shop");
    return f;
}

Finding browser()
{
    Finding f;
    f.id = QStringLiteral("holder:chrome");
    f.severity = Finding::Severity::warn;
    f.title = QStringLiteral("chrome holds 3.2 GB");
    f.evidence = QStringLiteral("2 procs · 3250 MB · grew 1.1 GB in 40 min");
    f.remedy = Remedy::quitApp(QStringLiteral("chrome"));
    // The two chrome processes, 2100 + 1150; divided by 1024 that is the 3.2 GB of the title.
    f.gainBytes = 3250 * MiB;
    return f;
}

Finding advice()
{
    Finding f;
    f.id = QStringLiteral("thrash");
    f.severity = Finding::Severity::info;
    f.title = QStringLiteral("Memory is swapping");
    f.evidence = QStringLiteral("swap 6.1 GB · 12 MB/s out");
    // Advice has nothing to end or quit, so no gain is set.
    f.remedy = Remedy::advice(QStringLiteral("Close what you are not using."));
    return f;
}

Snapshot base()
{
    Snapshot s;
    s.processes = processes();
    // Needs the processes to be filled in first.
    s.groups = Classifier::groups(s.processes);
    s.stats.swapUsedBytes = 6100 * MiB;
    s.stats.memoryFreePercent = 9;
    s.stats.cpuCount = 8;
    s.stats.loadAverage = 3.2;
    s.stats.gpuPercent = -1;
    s.takenAt = taken;
    // monitorOf() in FirstRun.cpp waits for this flag after a refresh.
    s.sampled = true;
    return s;
}

} // namespace

Proc proc(int32_t pid, int32_t ppid, const QString& command, uint64_t mb, double cpu)
{
    Proc p;
    p.id = pid;
    p.ppid = ppid;
    p.uid = uint32_t(::getuid());
    p.command = command;
    // Takes the text before the first space, then its last path part: "/usr/share/code/code
    // --type=extensionHost" gives "code". An executable path with a space in it would be cut
    // short.
    p.name = Classifier::lastPathComponent(command.section(QLatin1Char(' '), 0, 0));
    // Three hours before the sample, 11:05:09 UTC.
    p.started = taken.addSecs(-3 * 3600);
    p.footprintBytes = mb * MiB;
    p.cpuPercent = cpu;
    return p;
}

Snapshot snapshot()
{
    Snapshot s = base();
    // Written by hand to match the 9% that base() sets; a change there must be repeated here.
    s.breaches = { QStringLiteral("memory free 9% < 15%") };
    s.findings = { leftovers(), browser(), advice() };
    return s;
}

Snapshot quitOnlySnapshot()
{
    Snapshot s = base();
    s.breaches = { QStringLiteral("memory free 9% < 15%") };
    // Only the finding is left out; the dev server's processes are still in the table.
    s.findings = { browser(), advice() };
    return s;
}

Finding diskFinding(const QString& title)
{
    Finding disk;
    disk.id = QStringLiteral("disk");
    disk.severity = Finding::Severity::critical;
    disk.title = title;
    disk.evidence = Diagnoser::diskEvidence(15);
    disk.remedy = Remedy::scanDisk();
    return disk;
}

Snapshot calmSnapshot()
{
    // The processes and groups stay those of the busy machine; breaches and findings are simply
    // never filled.
    Snapshot s = base();
    s.stats.swapUsedBytes = 0;
    s.stats.memoryFreePercent = 48;
    return s;
}

} // namespace GalleryFixtures
