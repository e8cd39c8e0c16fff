// Gallery views of the first-run window: each step, the number step before the first sample, and the
// one button after the alert question and with the usage choice.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/FirstRun/FirstRunView.h"
#include "App/Panel/Confirm.h"
#include "Core/Monitor/Monitor.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

// A monitor that has taken one sample of `snap`, or none when not given.
Monitor* monitorOf(std::optional<Snapshot> snap)
{
    Monitor::Services services;
    services.sample = [snap](const Monitor::SampleInput&) { return snap.value_or(Snapshot()); };
    services.log = [](const QString&, const QJsonObject&) { };
    auto* monitor = new Monitor(services);
    if (snap) {
        monitor->refresh();
        const QDeadlineTimer deadline(5000);
        while (!monitor->snapshot().sampled && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return monitor;
}

// Never asked: the gallery presses nothing.
class NoAsker : public Asker {
public:
    NoAsker() : Asker([](const QString&, const QJsonObject&) { }) { }

protected:
    bool answer(const Confirmation&) override { return false; }
};

QWidget* firstRun(FirstRunView::Step step, std::optional<Snapshot> snap, bool usage = false,
                  std::function<void(FirstRunView*)> then = {})
{
    Monitor* monitor = monitorOf(std::move(snap));
    auto* asker = new NoAsker;
    FirstRunView::Services services;
    services.log = [](const QString&, const QJsonObject&) { };
    services.usageAvailable = [usage] { return usage; };
    services.setUsage = [](bool) { };
    services.requestAlerts = [](QObject*, std::function<void(bool)>) { };
    auto* view = new FirstRunView(*monitor, *asker, step, usage, [] { }, services);
    monitor->setParent(view);
    asker->setParent(view);
    if (then)
        then(view);
    return view;
}

} // namespace

MIREV_GALLERY_VIEW("firstrun.what", 440, 480)
{
    return firstRun(FirstRunView::Step::what, GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("firstrun.number-reading", 440, 480)
{
    return firstRun(FirstRunView::Step::number, std::nullopt);
}

MIREV_GALLERY_VIEW("firstrun.number", 440, 480)
{
    return firstRun(FirstRunView::Step::number, GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("firstrun.number-calm", 440, 480)
{
    return firstRun(FirstRunView::Step::number, GalleryFixtures::calmSnapshot());
}

// Nothing to free while a critical low disk turns the tray's dot red: the sentence says so.
MIREV_GALLERY_VIEW("firstrun.number-critical-disk", 440, 480)
{
    Snapshot snap = GalleryFixtures::calmSnapshot();
    snap.findings = {GalleryFixtures::diskFinding(QStringLiteral("Only 2 GB of disk is free — it can fill up quickly"))};
    return firstRun(FirstRunView::Step::number, snap);
}

MIREV_GALLERY_VIEW("firstrun.button", 440, 480)
{
    return firstRun(FirstRunView::Step::button, GalleryFixtures::snapshot());
}

MIREV_GALLERY_VIEW("firstrun.button-asked-usage", 440, 480)
{
    return firstRun(FirstRunView::Step::button, GalleryFixtures::calmSnapshot(), true,
                    [](FirstRunView* view) { view->button(QStringLiteral("Not now"))->click(); });
}
