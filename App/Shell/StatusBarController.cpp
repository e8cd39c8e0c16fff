// The application's controller: the launch sequence, the status item, the main window and quitting.
#include "App/Shell/StatusBarController.h"

#include "App/Autopilot/AutopilotInfo.h"
#include "App/Autopilot/AutopilotView.h"
#include "App/Diagnosis/DiagnosisView.h"
#include "App/Disk/DiskModel.h"
#include "App/Disk/DiskView.h"
#include "App/History/HistoryView.h"
#include "App/Info/InfoSheet.h"
#include "App/Navigation/GoCommands.h"
#include "App/Panel/Actions.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Processes/ProcessesView.h"
#include "App/Sessions/SessionsView.h"
#include "App/Settings/SettingsView.h"
#include "App/Shell/MainWindow.h"
#include "App/Shell/Popover.h"
#include "App/Updates/Updates.h"
#include "Core/History/HistoryModel.h"
#include "Core/Log/Log.h"
#include "Core/Report/Diagnostics.h"
#include "Core/Report/Usage.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopSettings.h"
#include "Platform/Desktop/Notifications.h"
#include "Platform/Desktop/TrayColors.h"
#include "Platform/Desktop/WindowClose.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/AppInfo.h"
#include "Platform/Self/SingleInstance.h"
#include "Platform/Self/StandardError.h"

#include <QAction>
#include <QCursor>
#include <QSystemTrayIcon>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <charconv>

namespace {

// The whole value as a floating-point number, or nothing: an optional sign, then a decimal number
// with an optional exponent ("+1", "1e0", "2.5"), a hexadecimal one ("0x1p3"), inf or nan; no blanks.
std::optional<double> number(const QByteArray& text)
{
    const char* begin = text.constData();
    const char* end = begin + text.size();
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-'))
        negative = *begin++ == '-';
    auto format = std::chars_format::general;
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        format = std::chars_format::hex;
        begin += 2;
    }
    // from_chars takes no sign of its own here: "+-1" and "--1" are no numbers.
    if (begin == end || *begin == '+' || *begin == '-')
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, format);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return negative ? -value : value;
}

// Catches palette changes that reach a widget, so the ring follows the desktop's colours.
class PaletteWatch : public QObject {
public:
    PaletteWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent)
        , changed_(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange)
            changed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

} // namespace

StatusBarController::StatusBarController(Environment environment, QObject* parent)
    : QObject(parent)
    , env_(std::move(environment))
    , underTest_(AppInfo::underTest())
    , bus_(env_.bus.value_or(QDBusConnection::sessionBus()))
    , nav_(new Nav(this))
    , history_(new HistoryModel({}, {}, this))
    , go_(new GoCommands(nav_, [this] { showMain(); }, [this] { monitor_->refresh(); }, this))
    , menu_(std::make_unique<QMenu>())
{
    Monitor::Services services = env_.monitor;
    if (!services.notifications)
        services.notifications = new DBusNotifications(bus_, this);
    monitor_ = new Monitor(services, this);
    connect(monitor_, &Monitor::notificationAction, this, &StatusBarController::userNotificationCenterDidReceive);
    asker_ = env_.asker ? env_.asker : QPointer<Asker>(new Confirm(env_.log, this));
    connect(asker_, &Asker::closePopover, this, &StatusBarController::closePopover);
    DiskModel::Services disk;
    disk.asker = asker_;
    disk.log = env_.log;
    disk_ = new DiskModel(disk, this);

    menu_->addActions(go_->actions());
    menu_->addSeparator();
    quit_ = new QAction(QStringLiteral("Quit Mirev"), this);
    quit_->setObjectName(QStringLiteral("quit"));
    quit_->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    settingsAction_ = new QAction(QStringLiteral("Settings…"), this);
    settingsAction_->setObjectName(QStringLiteral("openSettings"));
    settingsAction_->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settingsAction_, &QAction::triggered, this, &StatusBarController::showSettings);
    connect(quit_, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    menu_->addAction(quit_);
    menu_->installEventFilter(new PaletteWatch(this, [this] { redraw(); }));
    connect(&DesktopSettings::shared(), &DesktopSettings::colorSchemeChanged, this, [this] { redraw(); });
}

StatusBarController::~StatusBarController()
{
    delete main_;
    delete settings_;
    delete firstRun_;
}

std::optional<int> StatusBarController::handOver(SingleInstance& instance, int& argc, char** argv)
{
    if (AppInfo::underTest())
        return std::nullopt;
    switch (instance.claim()) {
    case SingleInstance::Claim::first:
        return std::nullopt;
    case SingleInstance::Claim::second: {
        // Enough of an application for the log and the socket; no platform, no bus.
        QCoreApplication app(argc, argv);
        Log::event(QStringLiteral("secondInstance"), { { QStringLiteral("kept"), instance.otherPid() } });
        instance.activateOther();
        return 0;
    }
    case SingleInstance::Claim::unavailable:
        break;
    }
    const QString why = instance.error();
    StandardError::say(QStringLiteral("cannot make sure that only one copy runs: %1").arg(why));
    // A start from the menu has no terminal: said where the user looks, a notification, else a
    // dialog where there is a display to show it on.
    const QString title = QStringLiteral("Mirev cannot start");
    const QString body = QStringLiteral("Mirev cannot make sure that only one copy of it runs: ") + why
        + QStringLiteral(". Two copies would sample, log and pause programs side by side.");
    const bool display = qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
        || qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    if (!display) {
        QCoreApplication app(argc, argv);
        DBusNotifications::postNow(QDBusConnection::sessionBus(), title, body);
        return 1;
    }
    QApplication app(argc, argv);
    if (!DBusNotifications::postNow(QDBusConnection::sessionBus(), title, body)
        && QGuiApplication::platformName() != QLatin1String("offscreen")
        && QGuiApplication::platformName() != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, title, body);
    return 1;
}

std::optional<int> StatusBarController::handOverOnBus(SingleInstance& instance, const QDBusConnection& bus)
{
    if (AppInfo::underTest())
        return std::nullopt;
    if (instance.claimName(bus) == SingleInstance::Claim::first)
        return std::nullopt;
    // Another copy runs whose runtime folder was removed under it: it is the one copy.
    Log::event(QStringLiteral("secondInstance"), { { QStringLiteral("kept"), instance.otherPid() } });
    instance.activateOtherOnBus(bus);
    return 0;
}

void StatusBarController::applicationDidFinishLaunching()
{
    // Closing the last window leaves Mirev in the tray.
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    // The one copy answers later starts, which ask it to come forward.
    if (!underTest_ && env_.instance) {
        env_.instance->listen();
        connect(env_.instance, &SingleInstance::activateRequested, this, &StatusBarController::activate);
    }

    // Crash diagnostics, the launch line, and a note of an update since the last run.
    if (env_.startDiagnostics)
        env_.startDiagnostics();
    else
        Diagnostics::shared().start();
    log(QStringLiteral("launch"), { { QStringLiteral("version"), AppInfo::version() } });
    Updates::updatedFrom();
    // What a run that ended without releasing left paused or demoted; only the one copy may.
    monitor_->releaseLeftLive();

    // A test run may set the sampling interval.
    if (const auto interval = number(qgetenv("RUVELDEN_INTERVAL")))
        monitor_->setInterval(*interval);
    // Sampling starts before the status item and the rest are set up: the first sample is read
    // on its own thread meanwhile, and taken in once the event loop runs.
    monitor_->start();

    // The usage report, now and hourly.
    if (!underTest_) {
        delete usageTimer_;
        usageTimer_ = new QTimer(this);
        usageTimer_->setInterval(usageIntervalMs);
        connect(usageTimer_, &QTimer::timeout, this, [] { Usage::sendInBackground(QDateTime::currentDateTime()); });
        usageTimer_->start();
        Usage::sendInBackground(QDateTime::currentDateTime());
    }

    // The status item, redrawn from every snapshot.
    item_ = new StatusItem(menu_.get(), bus_, this);
    connect(item_, &StatusItem::activated, this, [this](const QPoint& position) { toggle(position); });
    connect(item_, &StatusItem::trayChanged, this, [this] { redraw(); });
    render(monitor_->snapshot());
    item_->start();
    connect(monitor_, &Monitor::snapshotChanged, this, [this] { render(monitor_->snapshot()); });

    // The desktop's motion setting, read before anything animates.
    RVMotion::reduceMotion();

    // The notification permission is read now and whenever Mirev comes forward.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            monitor_->checkNotifications();
    });
    monitor_->checkNotifications();

    // The focus watch.
    monitor_->watchFocus();

    // The main window is open only while a test drives the program; otherwise it opens when
    // asked for, and counts as closed from the next turn of the loop.
    if (underTest_) {
        showMain();
    } else {
        QTimer::singleShot(0, this, [this] {
            if (main_) {
                main_->close();
                return;
            }
            nav_->setInfo(std::nullopt);
            nav_->setWindowShown(false);
        });
    }

    // The welcome window, until the user has finished, skipped or closed it once.
    if (!underTest_ && !UserDefaults::boolean(QLatin1String(firstRunDoneKey)).value_or(false))
        showFirstRun(FirstRunView::Step::what);

    runTestHooks();
}

void StatusBarController::toggle(const QPoint& position)
{
    if (popover_) {
        closePopover();
        return;
    }
    MenuBarPanel::Services services;
    services.monitor = monitor_;
    services.asker = asker_;
    services.history = history_;
    services.openMain = [self = QPointer<StatusBarController>(this)] {
        if (self)
            self->openMain();
    };
    services.quit = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    // What the last panel's actions answered after their question closed it shows in this one.
    services.outcomes = carried_ ? std::move(carried_) : std::make_shared<MenuBarPanel::Outcomes>();
    carried_.reset();
    services.answeredClosed = [self = QPointer<StatusBarController>(this)](std::shared_ptr<MenuBarPanel::Outcomes> out) {
        if (self)
            self->showOutcomes(std::move(out));
    };
    auto* panel = new MenuBarPanel(services);
    Popover::Anchor anchor;
    if (!position.isNull())
        anchor.click = position;
    else if (item_ && item_->trayIcon())
        anchor.tray = item_->trayIcon()->geometry();
    anchor.cursor = QCursor::pos();
    auto* popover = new Popover(panel, anchor);
    connect(panel, &MenuBarPanel::contentChanged, popover, &Popover::fit);
    connect(popover, &Popover::closed, this, [this, popover] {
        if (popover_ == popover)
            popover_ = nullptr;
    });
    popover_ = popover;
    popover->open();
    log(QStringLiteral("panel"), {});
}

void StatusBarController::showOutcomes(std::shared_ptr<MenuBarPanel::Outcomes> outcomes)
{
    // The question closed the popover; it opens again with what the action answered.
    carried_ = std::move(outcomes);
    closePopover();
    toggle();
}

MenuBarPanel* StatusBarController::panel() const
{
    return popover_ ? static_cast<MenuBarPanel*>(popover_->content()) : nullptr;
}

void StatusBarController::openMain()
{
    closePopover();
    nav_->setWindowShown(true);
    if (main_) {
        raiseMain();
        return;
    }
    if (QAction* item = go_->pageTitled(Destinations::title(nav_->destination())))
        item->trigger();
}

void StatusBarController::userNotificationCenterDidReceive(const QString& action, const std::optional<Finding>& finding)
{
    log(QStringLiteral("notificationAction"), { { QStringLiteral("action"), action } });
    if (action == QLatin1String("free")) {
        // Free asks for its own confirmation; its line shows in the panel.
        QTimer::singleShot(0, this, [this] {
            if (asker_)
                Actions::freeAll(*monitor_, *asker_, this, {}, [this](const Actions::FreeResult& outcome) {
                    if (!outcome.line)
                        return;
                    auto out = std::make_shared<MenuBarPanel::Outcomes>();
                    out->freed(outcome);
                    showOutcomes(std::move(out));
                });
        });
        return;
    }
    if (action == QLatin1String("remedy") && finding) {
        // The notification's button is the user's confirmation.
        const Finding alerted = *finding;
        QTimer::singleShot(0, this, [this, alerted] {
            monitor_->apply(alerted, true, [this, id = alerted.id](const EndResult& result) {
                log(QStringLiteral("notificationRemedy"),
                    { { QStringLiteral("finding"), id }, { QStringLiteral("result"), resultText(result) } });
            });
        });
        return;
    }
    nav_->setDestination(Destination::diagnosis);
    openMain();
}

QString StatusBarController::resultText(const EndResult& result)
{
    switch (result.kind) {
    case EndResult::Kind::refused:
        return QStringLiteral("refused(\"%1\")").arg(result.reason);
    case EndResult::Kind::needsConfirmation:
        return QStringLiteral("needsConfirmation(\"%1\")").arg(result.reason);
    case EndResult::Kind::ended: {
        QStringList pids;
        for (int32_t pid : result.survivors)
            pids << QString::number(pid);
        return QStringLiteral("ended(survivors: [%1])").arg(pids.join(QStringLiteral(", ")));
    }
    }
    return {};
}

void StatusBarController::render(const Snapshot& snapshot)
{
    if (!item_)
        return;
    const Glyph glyph = Glyph::of(snapshot);
    const QString key = glyph.key();
    if (rendered_ == key)
        return;
    rendered_ = key;
    const QPalette palette = QApplication::palette();
    TrayHints hints{{}, DesktopSettings::shared().colorScheme(), QIcon::themeName(), Appearances::of(palette)};
    // Only an XEmbed tray states its symbols' colour: followed from the first drawing in one.
    if (item_->usesFallback()) {
        if (!trayColors_) {
            trayColors_ = new TrayColorWatch(WindowClose::sessionDisplay(), this);
            connect(trayColors_, &TrayColorWatch::changed, this, &StatusBarController::redraw);
        }
        if (const auto rgb = trayColors_->foreground())
            hints.foreground = QColor(QRgb(*rgb));
    }
    const Appearance tray = Trays::appearance(hints);
    item_->show(glyph, Trays::ink(hints, palette), tray);
}

void StatusBarController::redraw()
{
    rendered_.reset();
    render(monitor_->snapshot());
}

void StatusBarController::showMain()
{
    if (!main_) {
        // The Processes page's result line lasts as long as the window, across the page's rebuilds.
        auto processesResult = std::make_shared<std::optional<QString>>();
        main_ = new MainWindow(nav_, env_.log, [this, processesResult](Destination d) -> QWidget* {
            if (d == Destination::diagnosis)
                return new DiagnosisView(monitor_, nav_, asker_);
            if (d == Destination::history)
                return new HistoryView(history_, nav_);
            if (d == Destination::processes) {
                ProcessesView::Services kept;
                kept.result = processesResult;
                return new ProcessesView(monitor_, nav_, asker_, kept);
            }
            if (d == Destination::sessions)
                return new SessionsView(monitor_, nav_, asker_);
            if (d == Destination::disk)
                return new DiskView(disk_, monitor_, nav_, &DiskView::explanations);
            if (d == Destination::autopilot)
                return new AutopilotView(monitor_, nav_, env_.log);
            return placeholderPage(d);
        });
        main_->setSheets([this](const Info& info) -> QWidget* {
            InfoSheet::Parts parts;
            parts.autopilot = [](std::function<void()> close) { return new AutopilotInfoLoader(std::move(close)); };
            return new InfoSheet(info, monitor_, nav_, std::move(parts));
        });
        main_->setAttribute(Qt::WA_DeleteOnClose);
        main_->setOpenSettings([this] { showSettings(); });
        main_->addActions(go_->actions());
        main_->addAction(quit_);
        main_->addAction(settingsAction_);
        main_->setSnapshot(monitor_->snapshot());
        connect(monitor_, &Monitor::snapshotChanged, main_, [this] { main_->setSnapshot(monitor_->snapshot()); });
        connect(main_, &MainWindow::shownChanged, this, [this](bool shown) {
            if (!shown)
                nav_->setInfo(std::nullopt);
            nav_->setWindowShown(shown);
        });
    }
    raiseMain();
}

void StatusBarController::showSettings()
{
    if (!settings_) {
        settings_ = new SettingsView(monitor_);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        settings_->addAction(quit_);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void StatusBarController::showFirstRun(FirstRunView::Step step)
{
    if (firstRun_)
        firstRun_->close();
    const auto done = [self = QPointer<StatusBarController>(this)] {
        UserDefaults::setBoolean(QLatin1String(firstRunDoneKey), true);
        if (self && self->firstRun_)
            self->firstRun_->close();
        if (self)
            self->firstRun_ = nullptr;
    };
    auto* view = new FirstRunView(*monitor_, *asker_, step, Usage::isOn(), done);
    view->setWindowTitle(QStringLiteral("Welcome to Mirev"));
    view->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->addAction(quit_);
    // Every closing ends the first run, the close button's included.
    connect(view, &FirstRunView::closing, view,
            [] { UserDefaults::setBoolean(QLatin1String(firstRunDoneKey), true); });
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        view->move(screen->availableGeometry().center() - QPoint(FirstRunView::width / 2, FirstRunView::height / 2));
    firstRun_ = view;
    view->show();
    view->raise();
    view->activateWindow();
}

void StatusBarController::raiseMain()
{
    if (main_->isMinimized())
        main_->showNormal();
    else
        main_->show();
    main_->raise();
    main_->activateWindow();
}

void StatusBarController::closePopover()
{
    // Closing deletes the popover and its panel, which stop following the monitor at once.
    if (Popover* popover = popover_) {
        popover_ = nullptr;
        popover->dismiss();
    }
}

void StatusBarController::activate()
{
    // A second start asks for the main window: opened when closed, restored when minimized. Only
    // the welcome window, while open, comes forward in its place. Other top-level widgets (an
    // XEmbed tray icon is one) are not windows to bring forward.
    if (firstRun_ && firstRun_->isVisible()) {
        if (firstRun_->isMinimized())
            firstRun_->showNormal();
        firstRun_->raise();
        firstRun_->activateWindow();
        return;
    }
    openMain();
}

void StatusBarController::runTestHooks()
{
    if (qEnvironmentVariableIsSet("RUVELDEN_OPEN")) {
        if (const auto d = Destinations::fromRawValue(qEnvironmentVariable("RUVELDEN_OPEN"))) {
            QTimer::singleShot(env_.hookDelays.open, this, [this, d] {
                nav_->setDestination(*d);
                openMain();
            });
        }
    }
    if (qEnvironmentVariableIsSet("RUVELDEN_PANEL_ONCE")) {
        QTimer::singleShot(env_.hookDelays.panelOpen, this, [this] { toggle(); });
        QTimer::singleShot(env_.hookDelays.panelClose, this, [this] { closePopover(); });
    }
    if (qEnvironmentVariableIsSet("RUVELDEN_CLOSE_WINDOW")) {
        QTimer::singleShot(env_.hookDelays.closeWindow, this, [] {
            QList<QWidget*> visible;
            for (QWidget* window : QApplication::topLevelWidgets()) {
                const Qt::WindowType type = window->windowType();
                if (window->isVisible() && type != Qt::Popup && type != Qt::Tool && type != Qt::ToolTip)
                    visible << window;
            }
            for (QWidget* window : std::as_const(visible))
                window->close();
        });
    }
}

void StatusBarController::log(const QString& kind, const QJsonObject& fields)
{
    Log::to(env_.log, kind, fields);
}

MainWindow* StatusBarController::mainWindow() const
{
    return main_;
}
