// The wording, card faces and memory picture of one snapshot as the panel and the diagnosis page
// redraw them: 2,000 processes in 200 app groups with 40 findings of every kind.
#include "App/Design/CardFace.h"
#include "App/Design/MemoryPicture.h"
#include "App/Design/Plain.h"
#include "App/Design/Words.h"
#include "App/Diagnosis/BeforeAfter.h"
#include "App/Diagnosis/DiagnosisView.h"
#include "App/Diagnosis/MapGeometry.h"
#include "App/Diagnosis/MemoryMapRing.h"
#include "BenchSupport.h"
#include "Core/Base/Fmt.h"
#include "Core/Process/Classifier.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;
// A fixed moment instead of the clock: ages and durations worked out against it are the same in
// each run, so runs can be compared.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1736942400, Qt::UTC);

Proc proc(int32_t id, int32_t ppid, const QString& command, const QString& name, uint64_t mib)
{
    // The time handed over lies 7,200 seconds plus the pid before `now`, so no two processes share
    // one: pid 1000 gets 8,200 seconds, pid 2999 gets 10,199.
    return BenchSupport::proc(id, ppid, command, name, mib, now.addSecs(-7200 - id));
}

// Fields not set here, such as the caution, keep their defaults; the hogs in machine() add theirs
// afterwards.
Finding finding(const QString& id, Remedy remedy, uint64_t gain, const QString& title, const QString& evidence)
{
    Finding f;
    f.id = id;
    f.remedy = std::move(remedy);
    f.gainBytes = gain;
    f.title = title;
    f.evidence = evidence;
    return f;
}

// 200 groups of ten processes: a root and nine children each.
Snapshot machine()
{
    QList<Proc> procs;
    int32_t pid = 1000;
    QList<int32_t> roots;
    // Pids run on without a gap, so roots[g] is 1000 + 10 * g and its children are the nine pids
    // after it: roots[150] is 2500, with 2501 to 2509 below it. Finding ids are built from these
    // roots, so a change to the numbering changes the ids too.
    for (int g = 0; g < 200; ++g) {
        const QString command = g % 2 ? QStringLiteral("node /home/a/dev/proj%1/server.js").arg(g)
                                      : QStringLiteral("/opt/app%1/bin/app%1 --flag").arg(g);
        const QString name = g % 2 ? QStringLiteral("node") : QStringLiteral("app%1").arg(g);
        const int32_t root = pid++;
        roots << root;
        // The roots shrink from 1,640 for g = 0 to 48 for g = 199 while the nine children add up
        // to 225 in each tree, so the trees differ in size and have a clear order.
        procs << proc(root, 1, command, name, 40 + uint64_t(200 - g) * 8);
        for (int k = 1; k < 10; ++k)
            procs << proc(pid++, root, command + QStringLiteral(" --worker=%1").arg(k), name, 20 + uint64_t(k));
    }

    QList<Finding> findings;
    for (int i = 0; i < 20; ++i) {
        // Every ninth tree from the tenth on: roots[10], roots[19] and so forth up to roots[181],
        // which stays inside the 200. The odd step makes them alternate between app and node
        // trees, and none of them is a tree that the hog, leftovers, automation or db findings
        // name.
        const int32_t root = roots[10 + i * 9];
        findings << finding(QStringLiteral("orphan:%1").arg(root), Remedy::killTrees({root}), 300 * MiB,
                            QStringLiteral("node has run %1 h").arg(i + 2),
                            QStringLiteral("node · idle %1 h · 10 procs · 300 MB").arg(i + 2));
    }
    for (int i = 0; i < 6; ++i) {
        Finding f = finding(QStringLiteral("hog:%1").arg(roots[3 + i]), Remedy::killTrees({roots[3 + i]}), GiB,
                            QStringLiteral("tool has used 90% CPU for 2 h"), QStringLiteral("tool · 90% CPU · 2 h"));
        f.caution = QStringLiteral("tool is actively working (90% CPU)");
        findings << f;
    }
    for (int i = 0; i < 6; ++i) {
        // Only even trees have an appN name, hence i * 2: app0 to app10. Some overlap with other
        // findings on purpose of the numbers: app4 is also the tree of hog:1040, so the same
        // processes appear under two remedies.
        const QString app = QStringLiteral("app%1").arg(i * 2);
        findings << finding(QStringLiteral("holder:") + app, Remedy::quitApp(app), 2 * GiB,
                            app + QStringLiteral(" grew from 1.2 GB to 4.5 GB in 12 min"), app + QStringLiteral(" · 4.5 GB"));
    }
    // Pids end at 2999, so 99999 belongs to no process in the snapshot; code that looks up a
    // remedy's roots has to cope with one that is not there. The findings from db on gain 0 bytes,
    // which covers the cards that have no memory to promise.
    findings << finding(QStringLiteral("leftovers"), Remedy::killTrees({roots[150], roots[151], 99999}), 800 * MiB,
                        QStringLiteral("21 processes left behind by ended agent sessions hold 800 MB"),
                        QStringLiteral("mcp-a · 20 MB · mcp-b · 20 MB"))
             << finding(QStringLiteral("automation:%1").arg(roots[160]), Remedy::killTrees({roots[160]}), 400 * MiB,
                        QStringLiteral("A hidden automation Google Chrome from playwright has run 3 h"),
                        QStringLiteral("chrome · 10 procs"))
             << finding(QStringLiteral("db:%1").arg(roots[170]), Remedy::advice(QStringLiteral("Run: pg_ctl stop")), 0,
                        QStringLiteral("postgres has run 3 days"), QStringLiteral("postgres · 3 days · 200 MB"))
             << finding(QStringLiteral("vm:app20"), Remedy::advice(QStringLiteral("Stop it.")), 0,
                        QStringLiteral("app20 holds 4.0 GB"), QStringLiteral("app20 · 4.0 GB"))
             << finding(QStringLiteral("sessions"), Remedy::advice(QStringLiteral("Close some.")), 0,
                        QStringLiteral("3 agent sessions hold 4.1 GB"),
                        QStringLiteral("claude pid 4120: 5 procs, 830 MB · claude pid 4130: 3 procs, 600 MB"))
             << finding(QStringLiteral("thrash"), Remedy::advice(QStringLiteral("Quit something.")), 0,
                        QStringLiteral("Memory is spilling to disk"), QStringLiteral("swap 9 GB · 20 MB/s out"))
             << finding(QStringLiteral("disk"), Remedy::scanDisk(), 0, QStringLiteral("Disk is almost full"),
                        QStringLiteral("4 GB free"))
             << finding(QStringLiteral("indexing"), Remedy::advice(QStringLiteral("Wait.")), 0,
                        QStringLiteral("File indexing is busy"), QStringLiteral("indexer · 80% CPU"));

    Snapshot s;
    s.processes = procs;
    // Groups come from the same list that goes into the snapshot, so both describe the same pids;
    // a change to the processes after this point would leave the groups stale.
    s.groups = Classifier::groups(procs);
    s.findings = findings;
    s.breaches = {QStringLiteral("Swap used 9.0 GB (limit 8 GB)")};
    s.takenAt = now;
    s.sampled = true;
    return s;
}

void faces(const Snapshot& s)
{
    // Each face is built and dropped at once. DoNotOptimize keeps the compiler from removing work
    // whose result nobody reads.
    for (const Finding& f : s.findings)
        benchmark::DoNotOptimize(CardFace(f, s, now));
}

// `faces` must hold one face per finding, in the order of s.findings, because both are read with
// the same index; allFaces() builds it that way.
void wording(const Snapshot& s, const QList<CardFace>& faces)
{
    benchmark::DoNotOptimize(Words::headline(s));
    benchmark::DoNotOptimize(Words::calm(s, 16 * GiB));
    benchmark::DoNotOptimize(Words::gapLine(s));
    for (qsizetype i = 0; i < s.findings.size(); ++i) {
        const Finding& f = s.findings[i];
        benchmark::DoNotOptimize(Words::remedyLabel(f, s));
        benchmark::DoNotOptimize(Plain::name(f, faces[i]));
        benchmark::DoNotOptimize(Plain::sentence(f, faces[i], s));
        for (const Words::EvidenceRow& row : Words::evidence(f, s))
            benchmark::DoNotOptimize(Plain::sentenceCase(Plain::evidenceItem(row.text)));
    }
}

void picture(const Snapshot& s)
{
    const MemoryPicture p(s, 16 * GiB, 6);
    benchmark::DoNotOptimize(p.after());
    benchmark::DoNotOptimize(p.summary());
}

QList<CardFace> allFaces(const Snapshot& s)
{
    QList<CardFace> list;
    for (const Finding& f : s.findings)
        list << CardFace(f, s, now);
    return list;
}

// A new sample for each redraw: its process list is a buffer of its own, as a fresh sample's is, so
// nothing indexed for the last one is reused. Made outside the timing.
Snapshot fresh(benchmark::State& state, const Snapshot& s)
{
    state.PauseTiming();
    Snapshot copy = s;
    // Copying the snapshot only shares the list's buffer with `s`; since `s` still holds it,
    // detach() has to allocate and copy the processes. The other lists stay shared. The caller
    // drops the copy after timing has resumed, so freeing it is counted.
    copy.processes.detach();
    state.ResumeTiming();
    return copy;
}

void cardFaces(benchmark::State& state)
{
    const Snapshot s = machine();
    for (auto _ : state)
        faces(fresh(state, s));
    state.counters["findings"] = double(s.findings.size());
    state.counters["processes"] = double(s.processes.size());
}
// The extra statistic is taken over repetitions of the benchmark, so a single repetition shows no
// "min" line.
BENCHMARK(cardFaces)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

void findingWording(benchmark::State& state)
{
    const Snapshot s = machine();
    // Built once, before the loop, so that only the wording is timed. They still fit the fresh
    // copies, whose findings are the same and in the same order.
    const QList<CardFace> built = allFaces(s);
    for (auto _ : state)
        wording(fresh(state, s), built);
}
BENCHMARK(findingWording)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// Unlike the face and wording runs, this one passes the same snapshot each time, without a fresh
// process list or a pause in the timing.
void memoryPicture(benchmark::State& state)
{
    const Snapshot s = machine();
    for (auto _ : state)
        picture(s);
}
BENCHMARK(memoryPicture)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// One redraw of everything for a new sample: faces, the wording built on them and the picture.
void all(benchmark::State& state)
{
    const Snapshot s = machine();
    for (auto _ : state) {
        // One named sample serves all three steps, so whatever an earlier step has worked out for
        // its process list can serve the later ones, as in a real redraw.
        const Snapshot sample = fresh(state, s);
        wording(sample, allFaces(sample));
        picture(sample);
    }
}
BENCHMARK(all)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// The diagnosis page's figure: 2,000 processes and 30 findings of every kind.
Snapshot pageMachine()
{
    Snapshot s = machine();
    // The first ten findings are all orphans, so dropping them leaves ten orphans and each of the
    // other kinds whole: 40 - 10 = 30. The list now starts with orphan:2000, from roots[100].
    s.findings = s.findings.mid(10);
    return s;
}

// What the card list works out per snapshot: the rows in their groups (a few resolved), the hero's
// numbers and words, and the before-and-after bars' picture, legend and caption.
void pageRows(benchmark::State& state)
{
    const Snapshot s = pageMachine();
    QList<DiagnosisView::Resolved> done;
    // The resolved ones are copies of the first three findings, which also remain in the sample,
    // so rows() meets the same ids as open and as resolved.
    for (int i = 0; i < 3; ++i)
        done.append({s.findings.at(i), QStringLiteral("Ended with Free")});
    for (auto _ : state) {
        const Snapshot sample = fresh(state, s);
        benchmark::DoNotOptimize(DiagnosisView::rows(sample, done));
        benchmark::DoNotOptimize(Fmt::amount(sample.reclaimableBytes()));
        benchmark::DoNotOptimize(Words::headline(sample));
        const MemoryPicture p(sample, 16 * GiB, 6);
        benchmark::DoNotOptimize(BeforeAfter::legend(p, 16 * GiB));
        benchmark::DoNotOptimize(BeforeAfter::caption(p, 16 * GiB));
    }
    state.counters["findings"] = double(s.findings.size());
    state.counters["processes"] = double(s.processes.size());
}
BENCHMARK(pageRows)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// What the map works out per snapshot: its picture, arcs, focus, pieces, icon places and a hit test.
void mapGeometry(benchmark::State& state)
{
    const Snapshot s = pageMachine();
    // The middle of the 800 × 600 area whose size sets the radius below; the two have to change
    // together.
    const QPointF c(400, 300);
    const double R = MapGeometry::radius(QSizeF(800, 600));
    for (auto _ : state) {
        // The fresh snapshot lives only until the end of this statement, so the steps below work
        // from the picture and not from the sample.
        const MemoryPicture p(fresh(state, s), 16 * GiB, 8);
        const MapGeometry::Arcs arcs = MapGeometry::arcs(p);
        const auto focus = MapGeometry::focus(p, std::nullopt, QStringLiteral("orphan:1090"));
        // The focus is an index into this picture's segments and may be empty; only when it is set
        // may it be followed to the segment's id.
        const std::optional<QString> active = focus ? std::optional<QString>(p.segments.at(*focus).id) : std::nullopt;
        benchmark::DoNotOptimize(MapGeometry::pieces(arcs.arcs, R, active));
        benchmark::DoNotOptimize(MapGeometry::icons(arcs.arcs, c, R));
        benchmark::DoNotOptimize(MapGeometry::centre(p, focus, R));
        // The point lies 100 right of and 100 above the centre, about 141 away from it.
        benchmark::DoNotOptimize(MapGeometry::hit(QPointF(500, 200), c, R, arcs.arcs));
        benchmark::DoNotOptimize(p.summary());
    }
    state.counters["findings"] = double(s.findings.size());
    state.counters["processes"] = double(s.processes.size());
}
BENCHMARK(mapGeometry)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

// One paint of the ring at 800 × 600, a segment in focus.
void mapPaint(benchmark::State& state)
{
    const Snapshot s = pageMachine();
    // Picture and arcs are made before the loop, so the timing holds the drawing alone.
    const MemoryPicture p(s, 16 * GiB, 8);
    const MapGeometry::Arcs arcs = MapGeometry::arcs(p);
    const QString active = p.segments.first().id;
    const QPalette palette = QGuiApplication::palette();
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.color(QPalette::Base));
    for (auto _ : state) {
        // A painter for each pass, closed at the end of it: an image takes only one active painter
        // at a time. Its opening and closing are part of the measured paint.
        QPainter painter(&image);
        MemoryMapRing::draw(painter, QSizeF(800, 600), p, arcs, active, palette);
    }
}
BENCHMARK(mapPaint)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", BenchSupport::fastest);

} // namespace

// The ring's paint needs a GUI application for its palette.
int main(int argc, char** argv)
{
    // Has to come before the application is made, which is when Qt picks its platform; no display
    // is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt gets to see the program's name only, so it neither reads nor removes the benchmark's
    // flags, and argc and argv reach run() whole. Qt keeps a reference to this count, so it must
    // live as long as `app`.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    return BenchSupport::run(argc, argv);
}
