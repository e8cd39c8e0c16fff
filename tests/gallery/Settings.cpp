// Gallery views of the settings window: each of its four tabs.
#include "Gallery.h"

#include "App/Settings/SettingsView.h"
#include "Core/Gate/KeepList.h"
#include "Core/Monitor/Monitor.h"

#include <QCoreApplication>
#include <QTabWidget>

namespace {

QWidget* settings(int tab, bool usageSite = false, const QString& logFolder = {})
{
    Monitor::Services monitorServices;
    monitorServices.sample = [](const Monitor::SampleInput&) { return Snapshot(); };
    monitorServices.log = [](const QString&, const QJsonObject&) { };
    auto* monitor = new Monitor(monitorServices);
    for (const QString& command : { QStringLiteral("/usr/lib/postgresql/15/bin/postgres -D /var/lib/postgresql"),
                                    QStringLiteral("node /home/ada/shop/node_modules/.bin/vite --port 5173") })
        KeepList::add(command);
    SettingsView::Services services;
    services.general.readPermission = [](QObject*, std::function<void(GeneralPane::Permission)> done) {
        done(GeneralPane::Permission::allowed);
    };
    services.general.hasSettingsTool = [] { return false; };
    services.about.available = usageSite;
    services.about.preview = [] { return QStringLiteral("{\"day\":\"2026-12-14\",\"findings\":3,\"fixed\":2,\"running\":true}"); };
    services.about.reveal = [](const QString&, std::function<void()>) { };
    services.about.logFolder = logFolder;
    auto* view = new SettingsView(monitor, services);
    monitor->setParent(view);
    // The tab chosen once the window shows, as a person would.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->show();
    QCoreApplication::processEvents();
    view->tabs()->setCurrentIndex(tab);
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    return view;
}

} // namespace

MIREV_GALLERY_VIEW("settings.general", 560, 0)
{
    return settings(0);
}

MIREV_GALLERY_VIEW("settings.thresholds", 560, 0)
{
    return settings(1);
}

MIREV_GALLERY_VIEW("settings.kept", 560, 0)
{
    return settings(2);
}

MIREV_GALLERY_VIEW("settings.about", 560, 0)
{
    return settings(3);
}

// With a usage-report site: the sharing switch, its explanation and the preview link.
MIREV_GALLERY_VIEW("settings.about-usage", 560, 0)
{
    return settings(3, true);
}


// A log folder too long for the row: cut in its middle, the button and the version in the window.
MIREV_GALLERY_VIEW("settings.about-long-log-folder", 560, 0)
{
    return settings(3, false, QStringLiteral("/srv/home-directories/a-rather-long-user-name/.local/state/Mirev"));
}
