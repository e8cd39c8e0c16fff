// Gallery views of the diagnosis page: its states, the calm state, the before-and-after bars, the
// resolved rows and the memory map.
#include "Gallery.h"
#include "GalleryFixtures.h"
#include "ScriptedAsker.h"

#include "App/Diagnosis/BeforeAfter.h"
#include "App/Diagnosis/CalmState.h"
#include "App/Diagnosis/DiagnosisView.h"
#include "App/Diagnosis/MapGeometry.h"
#include "App/Diagnosis/MemoryMap.h"
#include "App/Diagnosis/MemoryMapRing.h"
#include "App/Diagnosis/ResolvedRow.h"
#include "App/Navigation/Nav.h"
#include "App/Navigation/PageToolbar.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

using GalleryFixtures::MiB;
constexpr uint64_t GiB = uint64_t(1) << 30;
// Passed to the drawings in place of the real machine's memory, so they look the same wherever the
// gallery runs.
constexpr uint64_t ram16 = 16 * GiB;

// A page over a monitor that has taken one sample of `snap` (none for the reading state), with its
// toolbar item above it as the window shows it. The asker always cancels: the fixture's pids are
// made up and may be someone's real processes.
QWidget* page(const std::optional<Snapshot>& snap, DiagnosisView::Mode mode)
{
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Monitor::Services services;
    // The monitor gets the fixture instead of reading the machine. The lambda holds its own copy,
    // since the monitor may call it after page() has returned.
    services.sample = [snap](const Monitor::SampleInput&) { return snap.value_or(Snapshot()); };
    services.log = [](const QString&, const QJsonObject&) {};
    auto* monitor = new Monitor(services, frame);
    // Without a sample no refresh is asked for, so the page stays in its reading state. Otherwise
    // the result is waited for with the event loop running, because a plain sleep would keep
    // queued results from arriving. After 5 seconds the wait gives up and the page is built with
    // what there is.
    if (snap) {
        monitor->refresh();
        QElapsedTimer waited;
        waited.start();
        while (!monitor->snapshot().sampled && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    auto* nav = new Nav(frame);
    auto* asker = new ScriptedAsker({}, false);
    // The asker is made without a parent; this ties its life to the frame, like that of the
    // monitor and the navigation state.
    asker->setParent(frame);
    // The view takes no mode as an argument, so the wanted one is stored just before it is built
    // and the former one put back right after. Skip the last step and drawing the gallery would
    // change the mode the user had chosen.
    const DiagnosisView::Mode stored = DiagnosisView::storedMode();
    DiagnosisView::storeMode(mode);
    auto* view = new DiagnosisView(monitor, nav, asker, frame);
    DiagnosisView::storeMode(stored);

    auto* bar = new QWidget(frame);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 10);
    auto* title = new QLabel(QStringLiteral("Diagnosis"), bar);
    title->setFont(RVFont::rvHeadline());
    row->addWidget(title);
    row->addStretch(1);
    // A page may have no toolbar item; the bar then holds the title alone. The item is shown
    // explicitly, because adding a widget to a layout doesn't undo an earlier hide.
    if (QWidget* item = PageToolbar::item(view)) {
        row->addWidget(item);
        item->show();
    }
    column->addWidget(bar);
    column->addWidget(view, 1);
    return frame;
}

// The fixture with each process three times its size, so 200 MB become 600. The groups are worked
// out again from the processes, or they would keep the old sums; the findings keep their own
// figures.
Snapshot spilled()
{
    Snapshot s = GalleryFixtures::snapshot();
    for (Proc& p : s.processes)
        p.footprintBytes *= 3;
    s.groups = Classifier::groups(s.processes);
    return s;
}

} // namespace

MIREV_GALLERY_VIEW("diagnosis.page-reading", 740, 560)
{
    // No sample at all, which is not the same as an empty one: an empty one would be taken and
    // shown.
    return page(std::nullopt, DiagnosisView::Mode::cards);
}

MIREV_GALLERY_VIEW("diagnosis.page-cards", 740, 640)
{
    return page(GalleryFixtures::snapshot(), DiagnosisView::Mode::cards);
}

MIREV_GALLERY_VIEW("diagnosis.page-quit-only", 740, 560)
{
    return page(GalleryFixtures::quitOnlySnapshot(), DiagnosisView::Mode::cards);
}

MIREV_GALLERY_VIEW("diagnosis.page-calm", 740, 480)
{
    return page(GalleryFixtures::calmSnapshot(), DiagnosisView::Mode::cards);
}

MIREV_GALLERY_VIEW("diagnosis.page-map", 740, 640)
{
    return page(GalleryFixtures::snapshot(), DiagnosisView::Mode::map);
}

MIREV_GALLERY_VIEW("diagnosis.calm-not-fine", 640, 0)
{
    Snapshot s = GalleryFixtures::calmSnapshot();
    // Nothing to fix, yet a limit is passed: the calm state must then not claim that all is well.
    s.breaches = {QStringLiteral("swap 9.1 GB > 8 GB")};
    return new CalmState(s, std::nullopt, 6 * GiB, nullptr);
}

MIREV_GALLERY_VIEW("diagnosis.calm-last-fix", 640, 0)
{
    // Dated at the moment of drawing, so the fix is always a fresh one. The no-break spaces keep
    // the amount and its unit on one line.
    return new CalmState(GalleryFixtures::calmSnapshot(),
                         LastFix{QDateTime::currentDateTimeUtc(), QStringLiteral("3 ended \u00B7 0 survivors \u00B7 1\u00A0432\u00A0MB")},
                         ram16, nullptr);
}

MIREV_GALLERY_VIEW("diagnosis.before-after", 640, 0)
{
    auto* bars = new BeforeAfter(GalleryFixtures::snapshot(), ram16);
    return Gallery::column({Gallery::captioned(QStringLiteral("legend"), bars),
                            Gallery::captioned(QStringLiteral("under the pointer"), [] {
                                // Built in a function called on the spot, since hoverBar has to be
                                // called on the finished widget and the list takes only
                                // expressions. It stands in for the pointer.
                                auto* hovered = new BeforeAfter(spilled(), ram16);
                                hovered->hoverBar(true);
                                return hovered;
                            }()),
                            Gallery::captioned(QStringLiteral("spilled to disk"), new BeforeAfter(spilled(), ram16))});
}

MIREV_GALLERY_VIEW("diagnosis.resolved-rows", 640, 0)
{
    const Snapshot s = GalleryFixtures::snapshot();
    auto* group = new QWidget;
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Relies on the fixture's order, the leftovers first and the browser second, and on both being
    // there.
    const Finding leftovers = s.findings.at(0);
    const Finding browser = s.findings.at(1);
    column->addWidget(new ResolvedRow(leftovers, QStringLiteral("Ended with Free"), s));
    column->addWidget(new ResolvedRow(browser, QStringLiteral("chrome did not quit. Check it for a prompt."), s));
    column->addWidget(new ResolvedRow(leftovers, QStringLiteral("Left running: node is actively working (12% CPU)."), s));
    // A text too long for the row, with the survivor in the middle, to see what is lost when it is
    // cut.
    column->addWidget(new ResolvedRow(leftovers,
        QStringLiteral("2 ended \u00B7 1 survivor: node (pid 4713) did not exit after KILL \u00B7 1 left running \u00B7 and a long tail"), s));
    return group;
}

MIREV_GALLERY_VIEW("diagnosis.map-focused", 740, 520)
{
    auto* map = new MemoryMap(nullptr, [](const Finding&) {});
    // The last argument is the id of the finding in focus, here the dev server's; the other maps
    // pass none.
    map->setState(GalleryFixtures::snapshot(), ram16, QStringLiteral("orphan:4711"));
    return map;
}

MIREV_GALLERY_VIEW("diagnosis.map-hovered", 740, 520)
{
    auto* map = new MemoryMap(nullptr, [](const Finding&) {});
    map->setState(GalleryFixtures::snapshot(), ram16, std::nullopt);
    // The map gets the view's size before the hover is set, and not only when the gallery lays it
    // out. The hover is then given by id, without a pointer event.
    map->resize(740, 520);
    map->ring()->setHover(QStringLiteral("chrome"));
    return map;
}

MIREV_GALLERY_VIEW("diagnosis.map-spilled", 740, 520)
{
    auto* map = new MemoryMap(nullptr, [](const Finding&) {});
    // Three times the memory against the same 16 GiB, so the ring has to deal with more than is
    // installed.
    map->setState(spilled(), ram16, std::nullopt);
    return map;
}

MIREV_GALLERY_VIEW("diagnosis.map-rest-only", 740, 420)
{
    Snapshot s = GalleryFixtures::calmSnapshot();
    s.findings = {};
    Finding disk;
    // The only finding concerns the disk and names no process, so it has no memory on the map to
    // point at.
    disk.id = QStringLiteral("disk");
    disk.title = QStringLiteral("Disk almost full");
    disk.remedy = Remedy::scanDisk();
    s.findings = {disk};
    // Shrinks each process to the same 4 MiB, so that none stands out by size. As in spilled(),
    // the groups have to be worked out again afterwards.
    for (Proc& p : s.processes)
        p.footprintBytes = 4 * MiB;
    s.groups = Classifier::groups(s.processes);
    auto* map = new MemoryMap(nullptr, [](const Finding&) {});
    map->setState(s, ram16, std::nullopt);
    return map;
}
