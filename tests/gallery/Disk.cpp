// The Disk page in each of its states, and the free-space ring at its edges.
#include "Gallery.h"

#include "App/Disk/DiskModel.h"
#include "App/Disk/DiskRing.h"
#include "App/Disk/DiskView.h"
#include "App/Navigation/Nav.h"
#include "Core/Monitor/Monitor.h"
#include "ScriptedAsker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// Drives a real DiskModel and Monitor through injected functions, so the scan results, the move
// results and the free space are all scripted here. page() builds these objects under one holder
// widget and waits for the first sample; a view then scans, ticks and trashes on the model, and
// shown() builds the DiskView last and hands it the holder. Steps that finish later are waited for
// before shown(), so that the picture starts from a settled state. The rings view stands apart and
// needs no model.
constexpr uint64_t MiB = uint64_t(1) << 20;
constexpr uint64_t GiB = uint64_t(1) << 30;
// Total size given to DiskView and the rings; 161 GiB free of it is 32.2%.
constexpr uint64_t capacity = 500 * GiB;

const Log::Sink quiet = [](const QString&, const QJsonObject&) {};

// Views pick rows by position and by the kind "pip cache", so the order and that text must stay.
// Each call builds the list anew, yet its ids match those the default scan returned. The five
// sizes add up to 3030 MiB.
QList<Reclaimable> found()
{
    return {
        { "/home/ada/Projects/atlas/node_modules", "node_modules", 1840 * MiB, "project idle 45 days" },
        { "/home/ada/.cache/ms-playwright/chromium-1117", "Old Playwright browser", 612 * MiB, "a newer chromium is installed" },
        { "/home/ada/.cache/pip", "pip cache", 418 * MiB, "recreated on next use" },
        { "/home/ada/.claude/projects/-home-ada-Projects-atlas-and-a-very-long-name-of-the-project-folder",
            "Claude Code transcripts", 96 * MiB, "last session 40 days ago · your history, not a cache" },
        { "/home/ada/Projects/old-site/packages/web/target", "target", 64 * MiB, "project idle 112 days" },
    };
}

// A page whose model and monitor live as long as it does; the monitor has published one sample
// with `free` bytes free.
struct Page {
    // Parent of the model, the monitor, the asker and the nav, so deleting it frees them.
    QWidget* holder;
    DiskModel* model;
    Monitor* monitor;
    ScriptedAsker* asker;
    Nav* nav;
    // Null until shown() sets it.
    DiskView* view = nullptr;
};

// The services come by value so the gaps can be filled in. A caller's scan and reclaim are kept,
// while asker, log and projectRoots are overwritten. Zero for `free` means that no sample is
// taken.
Page page(uint64_t free, DiskModel::Services services = {})
{
    Page p;
    p.holder = new QWidget;
    p.asker = new ScriptedAsker({}, true, quiet);
    // The constructor is given no parent, so the holder has to be made the owner here.
    p.asker->setParent(p.holder);
    if (!services.scan)
        services.scan = [](const QStringList&, const DiskScanner::Progress&) { return found(); };
    // An empty optional reports a move without error; "disk.failed" returns a ReclaimError
    // instead.
    if (!services.reclaim)
        services.reclaim = [](const Reclaimable&, const QStringList&) { return std::optional<DiskScanner::ReclaimError>(); };
    services.asker = p.asker;
    services.log = quiet;
    services.projectRoots = QStringList { "/home/ada/Projects" };
    p.model = new DiskModel(services, p.holder);
    Monitor::Services m;
    // Captures `free` by value because the monitor keeps this function after page() has returned.
    m.sample = [free](const Monitor::SampleInput&) {
        Snapshot s;
        // The wait below polls this flag; left false, it would run for its full 5 s.
        s.sampled = true;
        s.stats.diskFreeBytes = free;
        return s;
    };
    m.log = quiet;
    p.monitor = new Monitor(m, p.holder);
    // The sample arrives through the event loop, so events are pumped until it is there, for 5 s
    // at the longest.
    if (free > 0) {
        p.monitor->refresh();
        const QDeadlineTimer deadline(5000);
        while (!p.monitor->snapshot().sampled && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    p.nav = new Nav(p.holder);
    return p;
}

QWidget* shown(Page& p)
{
    p.view = new DiskView(p.model, p.monitor, p.nav, &DiskView::explanations, capacity);
    // The view owns the holder of its models, so one delete frees all.
    p.holder->setParent(p.view);
    // Showing a parent also shows its children unless they were hidden explicitly.
    p.holder->hide();
    return p.view;
}

} // namespace

MIREV_GALLERY_VIEW("disk.idle", 760, 600)
{
    Page p = page(161 * GiB);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.idle-before-first-sample", 760, 600)
{
    // With 0, page() skips refresh(), so the snapshot stays unsampled.
    Page p = page(0);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.scanning", 760, 600)
{
    // The scan stops at 3 of 12 until the page goes.
    auto gate = std::make_shared<QSemaphore>();
    DiskModel::Services s;
    // Progress is reported before the block, otherwise the wait below would never see 3 of 12. The
    // semaphore starts at 0, so acquire() holds the scan's thread; both lambdas share ownership of
    // it.
    s.scan = [gate](const QStringList&, const DiskScanner::Progress& progress) {
        progress(3, 12);
        gate->acquire();
        return QList<Reclaimable>();
    };
    Page p = page(161 * GiB, s);
    // Qt emits destroyed before it deletes the children, so the scan is let go before the model is
    // torn down.
    QObject::connect(p.holder, &QObject::destroyed, [gate] { gate->release(); });
    p.model->scan();
    const QDeadlineTimer deadline(5000);
    while (p.model->phase() != DiskModel::Phase::scanningAt(3, 12) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.table", 760, 600)
{
    Page p = page(161 * GiB);
    p.model->scan();
    // The rows must be there before they can be ticked by id. Rows 0 and 2 make 1840 + 418 = 2258
    // MiB.
    p.model->waitForScans();
    p.model->setChecked(found()[0].id, true);
    p.model->setChecked(found()[2].id, true);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.table-after-a-move", 760, 600)
{
    Page p = page(161 * GiB);
    p.model->scan();
    p.model->waitForScans();
    p.model->setChecked(found()[1].id, true);
    // The move runs on after this call, so the view waits for moving() to turn false, up to 10 s.
    p.model->trashChecked();
    (void)QTest::qWaitFor([&] { return !p.model->moving(); }, 10000);
    return shown(p);
}

// A folder that holds a mounted file system is listed, cannot be ticked, and is not counted.
MIREV_GALLERY_VIEW("disk.table-with-a-locked-row", 760, 600)
{
    DiskModel::Services s;
    s.scan = [](const QStringList&, const DiskScanner::Progress&) {
        QList<Reclaimable> items = found();
        // A text in `blocked` is what locks the row, here the pip cache.
        items[2].blocked = "holds a mounted file system (~/.cache/pip/.mnt), so it is not moved";
        return items;
    };
    Page p = page(161 * GiB, s);
    p.model->scan();
    p.model->waitForScans();
    p.model->setChecked(found()[3].id, true);
    return shown(p);
}

// Everything else moved: the locked row stays listed, and nothing is left to free.
MIREV_GALLERY_VIEW("disk.only-a-locked-row-left", 760, 600)
{
    DiskModel::Services s;
    s.scan = [](const QStringList&, const DiskScanner::Progress&) {
        QList<Reclaimable> items = found();
        items[2].blocked = "holds a mounted file system (~/.cache/pip/.mnt), so it is not moved";
        return items;
    };
    s.reclaim = [](const Reclaimable&, const QStringList&) { return std::optional<DiskScanner::ReclaimError>(); };
    Page p = page(161 * GiB, s);
    p.model->scan();
    p.model->waitForScans();
    // Ticks the four other rows, 1840 + 612 + 96 + 64 = 2612 MiB.
    for (const Reclaimable& r : found())
        if (r.kind != "pip cache")
            p.model->setChecked(r.id, true);
    p.model->trashChecked();
    (void)QTest::qWaitFor([&] { return !p.model->moving(); }, 10000);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.failed", 760, 600)
{
    DiskModel::Services s;
    // The return type is spelled out because the two returns differ in type. Of the two ticked
    // rows, the browser moves and the pip cache fails.
    s.reclaim = [](const Reclaimable& item, const QStringList&) -> std::optional<DiskScanner::ReclaimError> {
        if (item.kind == "pip cache")
            return DiskScanner::ReclaimError { DiskScanner::ReclaimError::MoveFailed, "Permission denied" };
        return std::nullopt;
    };
    Page p = page(161 * GiB, s);
    p.model->scan();
    p.model->waitForScans();
    p.model->setChecked(found()[1].id, true);
    p.model->setChecked(found()[2].id, true);
    p.model->trashChecked();
    (void)QTest::qWaitFor([&] { return !p.model->moving(); }, 10000);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.nothing-left", 760, 600)
{
    // The scripted sample does not grow with what is moved, so the free space is set up front.
    Page p = page(163 * GiB);
    p.model->scan();
    p.model->waitForScans();
    for (const Reclaimable& r : found())
        p.model->setChecked(r.id, true);
    p.model->trashChecked();
    (void)QTest::qWaitFor([&] { return !p.model->moving(); }, 10000);
    return shown(p);
}

MIREV_GALLERY_VIEW("disk.rings", 0, 0)
{
    // Both numbers are free to vary, so the edges can be drawn: nothing free, a capacity of zero,
    // and 4 of 500 GiB, which is 0.8%.
    const auto ring = [](uint64_t free, uint64_t cap) {
        auto* r = new DiskRing(free, cap);
        r->setFixedSize(180, 180);
        return r;
    };
    return Gallery::row({
        Gallery::captioned("100 GB free of 500 GB: 19%", ring(100 * GiB, capacity)),
        Gallery::captioned("before the first sample: 0%", ring(0, capacity)),
        Gallery::captioned("capacity unknown: 100%", ring(100 * GiB, 0)),
        Gallery::captioned("almost full", ring(4 * GiB, capacity)),
    });
}
