// The processes page and the explanatory sheets in the gallery.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Info/InfoSheet.h"
#include "App/Navigation/Nav.h"
#include "App/Processes/ProcessTableView.h"
#include "App/Processes/ProcessesView.h"
#include "Core/Monitor/Monitor.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

namespace {

using GalleryFixtures::proc;

// A monitor that has published `snap`; owned by whoever takes it.
Monitor* publishing(const Snapshot& snap)
{
    // The sampler hands back a copy of snap whatever it is asked for, so the monitor publishes the
    // fixture and not this machine's processes; log entries are dropped.
    Monitor::Services services;
    services.sample = [snap](const Monitor::SampleInput&) { return snap; };
    services.log = [](const QString&, const QJsonObject&) {};
    auto* monitor = new Monitor(services);
    // An unsampled snapshot is not published: the monitor goes back without a refresh, which is
    // how processes.reading gets a page that has no sample yet.
    if (!snap.sampled)
        return monitor;
    QEventLoop wait;
    QObject::connect(monitor, &Monitor::snapshotChanged, &wait, &QEventLoop::quit);
    // Stops the wait after 5 s if snapshotChanged does not come, so the view is still built
    // instead of the gallery hanging.
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    monitor->refresh();
    wait.exec();
    return monitor;
}

// Adds orphans, a hog and a process with a uid of its own to the fixture. The orphans are copies
// of processes the fixture already holds, picked by pid, so a pid that is missing there simply
// adds no orphan.
Snapshot withLeftovers()
{
    Snapshot s = GalleryFixtures::snapshot();
    for (const Proc& p : s.processes)
        if (p.id == 4711 || p.id == 6000)
            s.orphans.append(p);
    Proc busy = proc(7100, 900, QStringLiteral("/usr/bin/python3 /home/ada/lab/train.py --epochs 40"), 1900, 97);
    s.processes.append(busy);
    s.hogs.append(busy);
    Proc theirs = proc(7200, 1, QStringLiteral("/usr/lib/postgresql/15/bin/postgres -D /var/lib/postgresql/15/main"), 310);
    theirs.uid = 65534;
    s.processes.append(theirs);
    return s;
}

ProcessesView* page(const Snapshot& snap, ProcessesView::Scope scope, const QString& query = {},
                    const std::optional<QString>& selected = {})
{
    Monitor* monitor = publishing(snap);
    ProcessesView::Services services;
    // The clock stands at the moment the snapshot was taken, so ages do not grow with the real
    // time at which the gallery runs.
    services.now = [at = snap.takenAt] { return at; };
    services.running = [](const Snapshot&) { return QSet<QString>{ QStringLiteral("chrome"), QStringLiteral("code") }; };
    auto* view = new ProcessesView(monitor, nullptr, nullptr, services);
    // publishing() gives the monitor no parent; from here the view owns it and deletes it with
    // itself.
    monitor->setParent(view);
    view->setScope(scope);
    view->setQuery(query);
    // The rows are judged aside and drawn when they come back.
    (void)QTest::qWaitFor([&] { return !view->building(); }, 10000);
    // Selecting waits until the rows are built, or until the 10 s are over, as the result of the
    // wait is ignored. Without a key no selection is made here.
    if (selected)
        view->setSelection(selected);
    return view;
}

InfoSheet* sheet(const Info& info, const Snapshot& snap)
{
    Monitor* monitor = publishing(snap);
    InfoSheet::Parts parts;
    parts.now = [at = snap.takenAt] { return at; };
    parts.ownPid = 1200;
    auto* view = new InfoSheet(info, monitor, nullptr, parts);
    monitor->setParent(view);
    return view;
}

} // namespace

MIREV_GALLERY_VIEW("processes.apps", 860, 560)
{
    return page(withLeftovers(), ProcessesView::Scope::apps, {}, QStringLiteral("app:chrome"));
}

MIREV_GALLERY_VIEW("processes.left-running", 860, 420)
{
    return page(withLeftovers(), ProcessesView::Scope::leftovers, {}, QStringLiteral("pid:4711"));
}

MIREV_GALLERY_VIEW("processes.everything", 860, 560)
{
    return page(withLeftovers(), ProcessesView::Scope::all, {}, QStringLiteral("pid:7200"));
}

MIREV_GALLERY_VIEW("processes.everything-narrow", 640, 420)
{
    return page(withLeftovers(), ProcessesView::Scope::all, QStringLiteral("node"), QStringLiteral("pid:4713"));
}

MIREV_GALLERY_VIEW("processes.reading", 860, 360)
{
    return page(Snapshot(), ProcessesView::Scope::apps);
}

MIREV_GALLERY_VIEW("processes.nothing-left", 860, 360)
{
    return page(GalleryFixtures::calmSnapshot(), ProcessesView::Scope::leftovers);
}

MIREV_GALLERY_VIEW("processes.no-results", 860, 360)
{
    return page(GalleryFixtures::calmSnapshot(), ProcessesView::Scope::all, QStringLiteral("photoshop"));
}

MIREV_GALLERY_VIEW("info.page-diagnosis", 520, 0)
{
    return sheet(Info::page(Destination::diagnosis), GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("info.page-processes", 520, 0)
{
    return sheet(Info::page(Destination::processes), GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("info.already-gone", 520, 0)
{
    return sheet(Info::finding(QStringLiteral("orphan:1")), GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("info.finding-keep", 520, 0)
{
    return sheet(Info::finding(QStringLiteral("orphan:4711")), GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("info.session", 520, 0)
{
    Snapshot s = GalleryFixtures::snapshot();
    // The session takes its members from the same snapshot, by pid. Its id, 4120, is the one
    // Info::session() asks for below, so the two must change together.
    AgentSession live;
    live.id = 4120;
    live.tool = QStringLiteral("claude");
    live.alive = true;
    for (const Proc& p : s.processes)
        if (p.id == 4120 || p.id == 4130)
            live.members.append(p);
    s.sessions.append(live);
    return sheet(Info::session(4120), s);
}

MIREV_GALLERY_VIEW("info.session-leftovers", 520, 0)
{
    Snapshot s = GalleryFixtures::snapshot();
    AgentSession left;
    // Here -1 stands where a live session has a pid, and the sheet is asked for by the same value.
    // The members are whatever the fixture holds from 4711 to 4715, both ends included.
    left.id = -1;
    left.tool = QStringLiteral("ended sessions");
    for (const Proc& p : s.processes)
        if (p.id >= 4711 && p.id <= 4715)
            left.members.append(p);
    s.sessions.append(left);
    return sheet(Info::session(-1), s);
}
