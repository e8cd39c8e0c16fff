// The application's controller: the launch sequence, the status item, the main window and quitting.
#pragma once

#include "App/FirstRun/FirstRunView.h"
#include "App/Navigation/Nav.h"
#include "App/Panel/Confirm.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/Popover.h"
#include "App/Shell/StatusItem.h"
#include "Core/Monitor/Monitor.h"
#include "Platform/Self/SingleInstance.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DiskModel;
class GoCommands;
class HistoryModel;
class QAction;

class MainWindow;

class QMenu;
class QTimer;
class TrayColorWatch;

// The delays from launch of the test hooks (RUVELDEN_OPEN, RUVELDEN_PANEL_ONCE,
// RUVELDEN_CLOSE_WINDOW), in ms.
struct StatusBarHookDelays {
    int open = 2000;
    int panelOpen = 5000;
    int panelClose = 10000;
    int closeWindow = 2000;
};

// The application's one controller: owns the monitor, the navigation state, the status item and
// the Go actions, runs the launch sequence and opens the main window.
class StatusBarController : public QObject {
    Q_OBJECT
public:
    // Where the controller reaches outside itself; tests give their own.
    struct Environment {
        // The monitor's services; without notifications of its own, the controller gives it the
        // desktop's notification server on `bus`.
        Monitor::Services monitor;
        // The bus of the status item.
        std::optional<QDBusConnection> bus;
        // The lock this copy holds (not owned), claimed before the controller was made; none under
        // test. The controller listens on it for other copies' starts.
        QPointer<SingleInstance> instance;
        Log::Sink log;
        // Subscribes to crash and hang reports; by default Diagnostics::shared().start().
        std::function<void()> startDiagnostics;
        // Asks before anything ends (not owned); none: the confirmation dialog, owned here.
        QPointer<Asker> asker;
        // The test hooks' delays from launch, in ms (tests shorten them).
        using HookDelays = StatusBarHookDelays;
        HookDelays hookDelays;
    };

    explicit StatusBarController(Environment environment = {}, QObject* parent = nullptr);
    ~StatusBarController() override;

    // Launch step 1, run before the application and the controller are made, so that a second copy
    // opens nothing (a desktop's platform theme may open the session bus as the application
    // starts): claims one copy per user on instance. Nothing when this is the one copy (or a test
    // drives the program); else what to exit with: 0 once another copy's start has logged
    // "secondInstance" and asked the first to come forward, 1 when no lock could be made (said on
    // standard error and in a notification, else a dialog: two copies must never sample, log and
    // pause side by side).
    static std::optional<int> handOver(SingleInstance& instance, int& argc, char** argv);
    // Launch step 1 again once the application exists, for the copy that took the lock: another
    // copy whose runtime folder was removed under it still owns the bus name. Nothing when this is
    // the one copy; else 0 once "secondInstance" is logged and the other copy asked to come forward.
    static std::optional<int> handOverOnBus(SingleInstance& instance, const QDBusConnection& bus);
    // The rest of the launch sequence.
    void applicationDidFinishLaunching();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }

    // The status item's click: opens the menu-bar panel, or closes the open one. `position` is where
    // the tray host said the click was (a null point when it said nothing).
    void toggle(const QPoint& position = {});
    // Brings the main window to the front on nav's page, making it again when it was closed.
    void openMain();
    // The user's answer to one of the monitor's notifications.
    void userNotificationCenterDidReceive(const QString& action, const std::optional<Finding>& finding);

    // An ending's outcome as the "notificationRemedy" line writes it.
    static QString resultText(const EndResult& result);

    Monitor* monitor() const { return monitor_; }
    // The one asker every screen confirms through; its questions close the panel first.
    Asker* asker() const { return asker_; }
    Nav* nav() const { return nav_; }
    // The one history model: the History page and the panel's week line load through it.
    HistoryModel* history() const { return history_; }
    // The one disk model: the Disk page scans and moves to the Trash through it.
    DiskModel* disk() const { return disk_; }
    StatusItem* item() const { return item_; }
    GoCommands* go() const { return go_; }
    QMenu* menu() const { return menu_.get(); }
    MainWindow* mainWindow() const;
    // The open popover and its panel; none while closed.
    Popover* popover() const { return popover_; }
    MenuBarPanel* panel() const;
    QAction* quitAction() const { return quit_; }
    // The settings window while it is open.
    SettingsView* settingsWindow() const { return settings_; }
    void showSettings();
    // Opens the first-run window at `step`, closing one already open; ending it stores "firstRunDone".
    void showFirstRun(FirstRunView::Step step);
    // The first-run window while it is open.
    FirstRunView* firstRunWindow() const { return firstRun_; }
    static constexpr const char* firstRunDoneKey = "firstRunDone";
    // The key of what the status item last drew.
    const std::optional<QString>& rendered() const { return rendered_; }

    static constexpr int usageIntervalMs = 3600 * 1000;

private:
    void render(const Snapshot& snapshot);
    void redraw();
    // The Go actions' way to the main window: made when missing, then brought forward.
    void showMain();
    void raiseMain();
    void closePopover();
    // Opens the panel again to show what an action answered after its question closed the panel.
    void showOutcomes(std::shared_ptr<MenuBarPanel::Outcomes> outcomes);
    void activate();
    void runTestHooks();
    void log(const QString& kind, const QJsonObject& fields);

    Environment env_;
    bool underTest_;
    QDBusConnection bus_;
    Monitor* monitor_ = nullptr;
    QPointer<Asker> asker_;
    Nav* nav_;
    HistoryModel* history_;
    DiskModel* disk_ = nullptr;
    GoCommands* go_;
    std::unique_ptr<QMenu> menu_;
    QAction* quit_ = nullptr;
    QAction* settingsAction_ = nullptr;
    QPointer<SettingsView> settings_;
    QPointer<FirstRunView> firstRun_;
    StatusItem* item_ = nullptr;
    // The colours an XEmbed tray states, followed once one is in use.
    TrayColorWatch* trayColors_ = nullptr;
    QTimer* usageTimer_ = nullptr;
    QPointer<MainWindow> main_;
    // The open popover; a new one with a new panel for every opening.
    QPointer<Popover> popover_;
    // Outcomes waiting for the next panel to show them.
    std::shared_ptr<MenuBarPanel::Outcomes> carried_;
    std::optional<QString> rendered_;
};
