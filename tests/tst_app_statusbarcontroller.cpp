// Tests of the application's controller over scripted samples on a private bus.
#include "App/Design/DesignSystem.h"
#include "App/Disk/DiskView.h"
#include "App/Navigation/GoCommands.h"
#include "App/Panel/MenuBarPanel.h"
#include "App/Shell/MainWindow.h"
#include "App/Shell/Popover.h"
#include "App/Shell/StatusBarController.h"
#include "App/Shell/StatusNotifierItem.h"
#include "Fixtures.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/AppInfo.h"
#include "Platform/Self/SingleInstance.h"
#include "PrivateBus.h"
#include "ScriptedAsker.h"
#include "TestSupport.h"
#include "TrayWatcher.h"
#include "support/FakeNotifications.h"
#include "support/ScriptedSampler.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QMenu>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>

namespace {

// Drives the tray controller from launch to teardown against test doubles and checks what a user
// would see: the tray icon and tool tip, windows, panel, log lines and environment hooks. A Rig
// joins the parts: a private bus with a watcher, a sampler that answers when a test pushes a
// snapshot, and a list that collects the controller's log. A test sets environment variables
// first, builds a Rig, calls launch(), then acts through the controller or the bus. Results that
// arrive through the event loop are polled with QTRY macros, while direct results are checked at
// once. The palette, the environment and the user defaults are shared by the whole process, so
// tests that change them rely on init(), cleanup() or their own last lines to restore them.
constexpr uint64_t MB = 1ull << 20;

// The id and the remedy both name process 77, so the two agree. Tests that need another target or
// another kind of remedy overwrite the fields afterwards.
Finding finding(Finding::Severity severity, uint64_t gain)
{
    Finding f;
    f.id = QStringLiteral("orphan:77");
    f.severity = severity;
    f.title = QStringLiteral("An orphan");
    f.gainBytes = gain;
    f.remedy = Remedy::killTrees({ 77 });
    return f;
}

// Sums the absolute differences of the three channels and ignores alpha. For example, #8E8E93
// against #8E8E8E gives 0 + 0 + 5 = 5, which still passes the "< 6" checks below.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Popups are left out, so an open panel or menu does not count as a window. A visible window
// without an object name still adds an empty string, so the list is empty only when no such window
// is on screen.
QStringList visibleWindows()
{
    QStringList names;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() != Qt::Popup)
            names << w->objectName();
    }
    return names;
}

// The test hooks' delays, shorter than the application's: what they check is the order of events.
const StatusBarController::Environment::HookDelays delays{400, 600, 1200, 300};

} // namespace

// A controller launched under test, on a private bus with a tray watcher, over scripted samples.
class Rig {
public:
    // Builds the controller but does not launch it, so a test can connect to its signals or read
    // its menu first. Environment variables a test wants honoured must be set before this runs.
    // With no asker passed, the controller still has one of its own, which
    // aQuestionClosesThePanel() uses.
    explicit Rig(Asker* asker = nullptr, SingleInstance* instance = nullptr)
        : watcher(bus.connect("watcher"))
    {
        // The watcher is started before the controller exists, so it is already there when the
        // tray item comes to register.
        watcher.start();
        StatusBarController::Environment env;
        env.asker = asker;
        env.instance = instance;
        env.bus = bus.connect("app");
        env.startDiagnostics = [] { };
        env.hookDelays = delays;
        // Each entry becomes the kind, a space and compact JSON, such as "panel {}" or "window
        // {\"open\":true}". QJsonObject keeps its keys sorted, so tests can compare whole lines
        // whatever order the fields were inserted in.
        env.log = [this](const QString& kind, const QJsonObject& fields) { lines << kind + QLatin1Char(' ')
            + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)); };
        env.monitor.sample = script.service();
        // The monitor's own log is dropped, which lets tests compare the complete list of lines
        // with what the controller alone wrote.
        env.monitor.log = [](const QString&, const QJsonObject&) { };
        // Only a pointer is handed over: the Rig owns the fake, which has to outlive the
        // controller.
        env.monitor.notifications = &notifications;
        bar = std::make_unique<StatusBarController>(env);
    }
    // A sample may still be waiting for a push when a test ends, so the script is opened before
    // the controller is destroyed. The controller then goes while the bus, the fakes and the log
    // it refers to still exist.
    ~Rig()
    {
        script.open();
        bar.reset();
    }

    // Returns false when the private bus could not be set up, so the caller's QVERIFY fails there
    // and not later in a bus call.
    bool launch()
    {
        if (!bus.isValid())
            return false;
        bar->applicationDidFinishLaunching();
        return true;
    }
    // Runs the event loop for up to five seconds until an item has registered, and returns the
    // latest registration. An empty string means none came in that time.
    QString service()
    {
        if (!QTest::qWaitFor([&] { return !watcher.registrations.isEmpty(); }, 5000))
            return {};
        return watcher.registrations.last();
    }
    // Asks over the bus at every call, so a stored map does not follow later changes. Polling
    // checks therefore call item() again inside the QTRY macro.
    QVariantMap item() { return watcher.properties(service()); }

    // The order of these members matters: the bus comes first because the watcher's constructor
    // takes a connection from it, and the controller comes last because it uses the members above
    // it. C++ destroys them in the reverse order.
    PrivateBus bus;
    Watcher watcher;
    FakeNotifications notifications;
    // Each sample waits until the test queues one for it.
    ScriptedSampler script { ScriptedSampler::WhenEmpty::bare, ScriptedSampler::Pace::onePerPush };
    QStringList lines;
    std::unique_ptr<StatusBarController> bar;
};

// Qt Test runs init() before and cleanup() after each test function and each of its data rows. A
// slot ending in _data supplies the rows for the slot of the same name.
class TestStatusBarController : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The palette belongs to the whole application and aNewPaletteRedrawsTheRing() replaces
        // it, so each test starts again from one light grey base.
        QApplication::setPalette(QPalette(QColor(0xEE, 0xEE, 0xEE)));
    }

    void cleanup()
    {
        // Done here and not at the end of a test, because a failed QVERIFY returns early and would
        // leave a hook switched on for the tests that follow.
        for (const char* name : { "RUVELDEN_INTERVAL", "RUVELDEN_OPEN", "RUVELDEN_PANEL_ONCE", "RUVELDEN_CLOSE_WINDOW" })
            qunsetenv(name);
        // Polled, since closed windows may disappear only after events are handled. A window left
        // behind by one test fails here and does not confuse the next one.
        QTRY_VERIFY(visibleWindows().isEmpty());
    }

    // Walks one controller through four states: no sample yet, a warning, nothing found, and a
    // critical finding. The first sample is held until a push, so the checks before it see the
    // controller with no reading at all.
    void greyUntilTheFirstSampleThenItsColour()
    {
        Rig rig;
        QVERIFY(rig.launch());
        // The rendered text is the state, a bar and the label beside the icon. Before the first
        // sample the label is empty, so nothing follows the bar.
        QCOMPARE(rig.bar->rendered(), std::optional<QString>("reading|"));
        QVariantMap props = rig.item();
        QCOMPARE(props.value("XAyatanaLabel").toString(), "");
        QCOMPARE(toolTip(props).first, "Mirev, reading your computer");
        QCOMPARE(toolTip(props).second, "reading");
        // This pixel carries the status colour and the one at (32, 9) belongs to the ring. The
        // tolerance of 6 leaves room for small differences in drawing.
        QVERIFY(distance(iconImage(props).pixel(13, 51), qRgb(0x8E, 0x8E, 0x93)) < 6);
        // The ring takes the palette's text colour.
        QVERIFY(distance(iconImage(props).pixel(32, 9), QApplication::palette().color(QPalette::WindowText).rgb()) < 6);

        Snapshot warn;
        warn.sampled = true;
        // 1229 MB divided by 1024 is 1.2002, which is shown as "1.2 GB". The label puts a space
        // before it to keep the text off the icon.
        warn.findings = { finding(Finding::Severity::warn, 1229 * MB) };
        // Launching has already asked for a sample, so this push answers it and no refresh is
        // needed.
        rig.script.push(warn);
        QTRY_COMPARE(rig.bar->rendered(), std::optional<QString>("attention| 1.2 GB"));
        // The controller's own state and the property read over the bus are polled separately,
        // because the second can lag behind the first.
        QTRY_COMPARE(rig.item().value("XAyatanaLabel").toString(), " 1.2 GB");
        props = rig.item();
        QCOMPARE(toolTip(props), qMakePair(QStringLiteral("Mirev, 1.2 GB reclaimable"), QStringLiteral("needs attention")));
        QVERIFY(distance(iconImage(props).pixel(13, 51), qRgb(0xFF, 0xCC, 0x00)) < 6);

        Snapshot calm;
        calm.sampled = true;
        // The earlier request was used up by the warning, so a new sample has to be asked for
        // before the next snapshot is of use.
        rig.bar->monitor()->refresh();
        rig.script.push(calm);
        QTRY_COMPARE(rig.bar->rendered(), std::optional<QString>("stable|"));
        QTRY_VERIFY(distance(iconImage(rig.item()).pixel(13, 51), qRgb(0x34, 0xC7, 0x59)) < 6);
        QCOMPARE(toolTip(rig.item()).first, "Mirev, nothing to free");

        Snapshot red;
        red.sampled = true;
        // The harmless finding comes first and neither has any gain, so red can only come from the
        // most severe finding, not from the first one or from the amount to free.
        red.findings = { finding(Finding::Severity::info, 0), finding(Finding::Severity::critical, 0) };
        rig.bar->monitor()->refresh();
        rig.script.push(red);
        QTRY_VERIFY(distance(iconImage(rig.item()).pixel(13, 51), qRgb(0xFF, 0x3B, 0x30)) < 6);
    }

    void aNewPaletteRedrawsTheRing()
    {
        Rig rig;
        QVERIFY(rig.launch());
        // Waits for the item to register before the palette changes, so the white ring below comes
        // from a redraw and not from a first drawing made with the new palette.
        QVERIFY(!rig.service().isEmpty());
        QPalette dark(QColor(0x22, 0x22, 0x22));
        dark.setColor(QPalette::WindowText, Qt::white);
        QApplication::setPalette(dark);
        QTRY_VERIFY(distance(iconImage(rig.item()).pixel(32, 9), qRgb(255, 255, 255)) < 6);
        // The dark appearance's grey is the same; the ring is what changed.
        QVERIFY(distance(iconImage(rig.item()).pixel(13, 51), qRgb(0x8E, 0x8E, 0x93)) < 6);
    }

    void underTestTheMainWindowStaysOpen()
    {
        Rig rig;
        QVERIFY(rig.launch());
        QVERIFY(rig.bar->mainWindow());
        QVERIFY(rig.bar->mainWindow()->isVisible());
        QCOMPARE(rig.bar->mainWindow()->objectName(), "main");
        // Nor a first-run window, though the first run was never done.
        QVERIFY(!UserDefaults::boolean(QLatin1String(StatusBarController::firstRunDoneKey)));
        QVERIFY(!rig.bar->firstRunWindow());
        // Gives queued events time to run, so the checks that follow describe a settled window and
        // not just the moment after launch.
        QTest::qWait(50);
        QVERIFY(rig.bar->nav()->windowShown());
        QVERIFY(rig.bar->mainWindow()->showsPages());
        // The sidebar's Settings link is live.
        auto* link = rig.bar->mainWindow()->findChild<QAbstractButton*>(QStringLiteral("settings"));
        QVERIFY(link);
        QVERIFY(link->isEnabled());
        link->click();
        // The settings window is tested for null first, because it may not exist yet while the
        // macro polls.
        QTRY_VERIFY(rig.bar->settingsWindow() && rig.bar->settingsWindow()->isVisible());
        // Under test: no second-instance check, so a second controller launches too.
        Rig other;
        QVERIFY(other.launch());
        QVERIFY(rig.lines.contains(QStringLiteral("launch {\"version\":\"%1\"}").arg(AppInfo::version())));
    }

    void closingTheWindowLeavesMirevRunning()
    {
        // Turned on deliberately, so the check after launch shows that the controller itself
        // turned it off, whatever an earlier test left behind.
        QApplication::setQuitOnLastWindowClosed(true);
        Rig rig;
        QVERIFY(rig.launch());
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        // Puts an info page up so that closing the window has something to clear; the null info()
        // below is then a real change.
        rig.bar->nav()->show(Info::autopilot());
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        QVERIFY(!rig.bar->nav()->windowShown());
        QVERIFY(!rig.bar->nav()->info());
        // A wrongly requested quit could arrive through the event loop, so the spy is read only
        // after some time has passed.
        QTest::qWait(50);
        QCOMPARE(quitting.size(), 0);
        QVERIFY(!rig.item().isEmpty());
    }

    // Leaves the Processes page selected and closes the window, then clicks the tray item over the
    // bus as a desktop would. The page found at the end shows that the choice outlives the window.
    void aClickOnTheItemOpensThePanelWhichOpensTheWindow()
    {
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->nav()->setDestination(Destination::processes);
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        rig.watcher.callItem(rig.service(), "Activate", { 10, 10 });
        // The click travels over the bus and arrives later, so the panel is polled for.
        QTRY_VERIFY(rig.bar->panel());
        QVERIFY(!rig.bar->mainWindow());
        // "Open Mirev": the popover closes and the window opens on the page last shown.
        rig.bar->panel()->open();
        QVERIFY(!rig.bar->popover());
        QTRY_VERIFY(rig.bar->mainWindow() && rig.bar->mainWindow()->isVisible());
        QVERIFY(rig.bar->nav()->windowShown());
        QCOMPARE(rig.bar->mainWindow()->page()->objectName(), "page.processes");
        QVERIFY(rig.lines.contains("window {\"open\":true}"));
    }

    // The Disk page is drawn from the controller's one disk model, which asks through its one asker.
    void diskPageFollowsTheOneDiskModel()
    {
        Rig rig;
        QVERIFY(rig.launch());
        QVERIFY(rig.bar->disk());
        rig.bar->nav()->setDestination(Destination::disk);
        QTRY_VERIFY(rig.bar->mainWindow() && rig.bar->mainWindow()->page());
        auto* page = qobject_cast<DiskView*>(rig.bar->mainWindow()->page());
        QVERIFY(page);
        QCOMPARE(page->objectName(), "page.disk");
        // Showing the page leaves both the view idle and the model in its default phase, so
        // navigation alone sets nothing going.
        QCOMPARE(page->shownContent(), DiskView::Content::idle);
        QCOMPARE(rig.bar->disk()->phase(), DiskModel::Phase());
    }

    void goActionsOpenTheWindowOnTheirPage()
    {
        Rig rig;
        QVERIFY(rig.launch());
        // A QPointer becomes null when the window is deleted, which tells "the same window" apart
        // from "a new one" here and shows the deletion after the close further down.
        QPointer<MainWindow> first = rig.bar->mainWindow();
        QApplication::setActiveWindow(first);
        // Qt delivers shortcuts to the active window, so the key sequence has to wait until
        // activation has happened.
        QVERIFY(QTest::qWaitForWindowActive(first));
        rig.lines.clear();
        // From the keyboard in the open window: the page changes, no second window.
        QTest::keySequence(first, QKeySequence(QStringLiteral("Ctrl+3")));
        QCOMPARE(rig.bar->nav()->destination(), Destination::processes);
        QCOMPARE(rig.bar->mainWindow(), first.data());
        // Comparing the whole list also proves that no "window" line was written, that is, that no
        // window was opened for the change of page.
        QCOMPARE(rig.lines, QStringList({ "tab {\"name\":\"processes\"}" }));

        // With the window closed, the tray menu's History opens it on History.
        first->close();
        QTRY_VERIFY(!first);
        rig.lines.clear();
        QAction* history = nullptr;
        for (QAction* action : rig.bar->menu()->actions()) {
            if (action->text() == "History")
                history = action;
        }
        QVERIFY(history);
        QCOMPARE(history->shortcut(), QKeySequence(QStringLiteral("Ctrl+5")));
        history->trigger();
        QVERIFY(rig.bar->mainWindow() && rig.bar->mainWindow()->isVisible());
        QCOMPARE(rig.bar->mainWindow()->page()->objectName(), "page.history");
        // Opening the window on a page logs the window alone; there is no "tab" line as there is
        // when the page changes in an open window.
        QCOMPARE(rig.lines, QStringList({ "window {\"open\":true}" }));
    }

    void readNowTakesOneSample()
    {
        Rig rig;
        QVERIFY(rig.launch());
        // The first sample is still held: Ctrl+R counts as a skipped tick, no second sample.
        QApplication::setActiveWindow(rig.bar->mainWindow());
        QVERIFY(QTest::qWaitForWindowActive(rig.bar->mainWindow()));
        QTest::keySequence(rig.bar->mainWindow(), QKeySequence(QStringLiteral("Ctrl+R")));
        // A request made while a sample is running is counted and dropped, not queued. Nothing is
        // pushed in this test, so the first sample is still running on the next line.
        QCOMPARE(rig.bar->monitor()->skippedTicks(), 1);
        QVERIFY(rig.bar->monitor()->sampling());
    }

    void theTrayMenu()
    {
        // The menu is complete once the controller has been built, so this test never launches it.
        // Separators are written as "-" so that their places are compared too.
        Rig rig;
        QStringList titles;
        for (QAction* action : rig.bar->menu()->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(titles, QStringList({ "Diagnosis", "Agent sessions", "Processes", "Disk", "History", "Autopilot", "-",
                             "Read the Computer Now", "-", "Quit Mirev" }));
        QCOMPARE(rig.bar->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    }

    // The rows fix the rule: the whole value must read as a number above zero, with no blank
    // before or after it, otherwise the interval is 5 seconds. A plus sign, an exponent and
    // hexadecimal notation are accepted.
    void intervalFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<double>("interval");
        QTest::newRow("2.5") << QByteArray("2.5") << 2.5;
        QTest::newRow("whole number") << QByteArray("10") << 10.0;
        QTest::newRow("a word") << QByteArray("fast") << 5.0;
        QTest::newRow("empty") << QByteArray("") << 5.0;
        QTest::newRow("blank before") << QByteArray(" 3") << 5.0;
        QTest::newRow("number and word") << QByteArray("3s") << 5.0;
        QTest::newRow("zero") << QByteArray("0") << 5.0;
        QTest::newRow("plus sign") << QByteArray("+1") << 1.0;
        QTest::newRow("exponent") << QByteArray("1e0") << 1.0;
        QTest::newRow("plus and exponent") << QByteArray("+2.5E0") << 2.5;
        // Hexadecimal floating point: 1 times 2 to the power 3 is 8.
        QTest::newRow("hexadecimal") << QByteArray("0x1p3") << 8.0;
        QTest::newRow("two signs") << QByteArray("+-1") << 5.0;
        QTest::newRow("sign alone") << QByteArray("+") << 5.0;
        QTest::newRow("blank after") << QByteArray("3 ") << 5.0;
    }

    void intervalFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(double, interval);
        // Set before the Rig is built, so that the value is in place for both the construction and
        // the launch.
        qputenv("RUVELDEN_INTERVAL", value);
        Rig rig;
        QVERIFY(rig.launch());
        QCOMPARE(rig.bar->monitor()->interval(), interval);
    }

    // The hook opens the page it names once its delay after the launch has passed, never before.
    void openHook()
    {
        qputenv("RUVELDEN_OPEN", "history");
        QElapsedTimer sinceLaunch;
        // The clock starts before the controller is built, so the time it gives is never shorter
        // than the time since the launch, however slow the construction.
        sinceLaunch.start();
        Rig rig;
        // -1 means the page has not been chosen yet; the handler below stores only the first time
        // it sees History.
        qint64 chosenAt = -1;
        QObject::connect(rig.bar->nav(), &Nav::destinationChanged, [&] {
            if (chosenAt < 0 && rig.bar->nav()->destination() == Destination::history)
                chosenAt = sinceLaunch.elapsed();
        });
        QVERIFY(rig.launch());
        // With the launch's window closed and gone, any window that appears later was opened by
        // the hook.
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        // The minute is an upper limit for a slow machine. The macro returns as soon as the
        // condition holds.
        QTRY_VERIFY_WITH_TIMEOUT(rig.bar->mainWindow() && rig.bar->mainWindow()->isVisible(), 60'000);
        QVERIFY2(chosenAt >= delays.open, qPrintable(QString::number(chosenAt)));
        QCOMPARE(rig.bar->nav()->destination(), Destination::history);
        QCOMPARE(rig.bar->mainWindow()->page()->objectName(), "page.history");
    }

    void openHookTakesOnlyCaseNames()
    {
        // "History" is the title in the menu, while openHook() uses "history". The value is
        // matched exactly, so this spelling opens nothing and the page stays on Diagnosis.
        qputenv("RUVELDEN_OPEN", "History");
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        // Past the time the hook would open a page: a timer started after it, with a longer delay.
        bool past = false;
        QTimer::singleShot(delays.open + 1, [&past] { past = true; });
        QTRY_VERIFY_WITH_TIMEOUT(past, 60'000);
        QVERIFY(!rig.bar->mainWindow());
        QCOMPARE(rig.bar->nav()->destination(), Destination::diagnosis);
    }

    void closeWindowHook()
    {
        // The value is empty, so it is the presence of the variable that switches the hook on.
        qputenv("RUVELDEN_CLOSE_WINDOW", "");
        Rig rig;
        QVERIFY(rig.launch());
        // A second window that the controller did not make. The list below can only become empty
        // if the hook closes this one as well as the main window.
        QWidget other;
        other.setObjectName("other");
        other.show();
        QVERIFY(rig.bar->mainWindow()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows().isEmpty(), 60'000);
        QVERIFY(!rig.bar->mainWindow());
        QVERIFY(!rig.bar->nav()->windowShown());
        QVERIFY(!rig.item().isEmpty());
    }

    void aClickOnANotificationOpensDiagnosis_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("body") << "default";
        QTest::newRow("show") << "show";
        // No finding comes with the action in this test, so even "remedy" has nothing to apply and
        // must act like a click on the body.
        QTest::newRow("remedy with nothing alerted") << "remedy";
    }

    void aClickOnANotificationOpensDiagnosis()
    {
        QFETCH(QString, action);
        Rig rig;
        QVERIFY(rig.launch());
        // Starts from another page with the window closed, so both the page and the window have to
        // change for the checks to pass.
        rig.bar->nav()->setDestination(Destination::history);
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        rig.lines.clear();
        // Emits the monitor's signal directly, without a real notification. The handler runs
        // inside the emit, so the window can be checked on the next line without polling.
        emit rig.bar->monitor()->notificationAction(action, std::nullopt);
        QVERIFY(rig.bar->mainWindow() && rig.bar->mainWindow()->isVisible());
        QCOMPARE(rig.bar->nav()->destination(), Destination::diagnosis);
        QCOMPARE(rig.lines, QStringList({ QStringLiteral("notificationAction {\"action\":\"%1\"}").arg(action),
                                "window {\"open\":true}" }));
    }

    void theRemedyButtonAppliesTheAlertedFinding()
    {
        Rig rig;
        QVERIFY(rig.launch());
        rig.lines.clear();
        // Advice holds only text, so applying it runs nothing and gives a predictable refusal,
        // with no process involved.
        Finding advice = finding(Finding::Severity::warn, 0);
        advice.id = QStringLiteral("thrash");
        advice.remedy = Remedy::advice(QStringLiteral("Close something."));
        emit rig.bar->monitor()->notificationAction(QStringLiteral("remedy"), advice);
        // The result is logged after the action and may come later, so the test waits for both
        // lines before reading the first and the last.
        QTRY_COMPARE(rig.lines.size(), 2);
        QCOMPARE(rig.lines.first(), "notificationAction {\"action\":\"remedy\"}");
        // The result text is refused("nothing to run"). Its quotes are escaped once by the JSON
        // and once more by the C++ literal.
        QCOMPARE(rig.lines.last(), "notificationRemedy {\"finding\":\"thrash\",\"result\":\"refused(\\\"nothing to run\\\")\"}");
        QCOMPARE(rig.bar->nav()->destination(), Destination::diagnosis);
    }

    void theFreeButtonIsLogged()
    {
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        rig.lines.clear();
        emit rig.bar->monitor()->notificationAction(QStringLiteral("free"), std::nullopt);
        // No sample was pushed, so there is nothing to free. The pause gives a late log line or
        // window time to show up before both are ruled out.
        QTest::qWait(50);
        QCOMPARE(rig.lines, QStringList({ "notificationAction {\"action\":\"free\"}" }));
        QVERIFY(!rig.bar->mainWindow());
    }

    void resultTexts()
    {
        QCOMPARE(StatusBarController::resultText(EndResult::refused("not yours")), "refused(\"not yours\")");
        QCOMPARE(StatusBarController::resultText(EndResult::needsConfirmation("busy")), "needsConfirmation(\"busy\")");
        // With no survivors the brackets are still written, so a log line always shows that the
        // list was empty.
        QCOMPARE(StatusBarController::resultText(EndResult::ended({})), "ended(survivors: [])");
        QCOMPARE(StatusBarController::resultText(EndResult::ended({ 12, 34 })), "ended(survivors: [12, 34])");
    }

    void aClickOpensThePanelAndASecondClosesIt()
    {
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        rig.lines.clear();

        rig.bar->toggle(QPoint(1200, 30));
        // Held as QPointers because closing has two steps: the controller lets go of the popover
        // at once, while the objects are deleted later from the event loop.
        QPointer<Popover> first = rig.bar->popover();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        QPointer<MenuBarPanel> panel = rig.bar->panel();
        QVERIFY(panel);
        QCOMPARE(rig.lines, QStringList({ "panel {}" }));
        QVERIFY(!rig.bar->mainWindow());

        rig.bar->toggle(QPoint(1200, 30));
        QVERIFY(!rig.bar->popover());
        // The closed panel is gone, so it follows no more snapshots; the next click builds a new one.
        QTRY_VERIFY(!first && !panel);
        // Closing adds no line; "panel {}" is logged for openings alone, which is why the next
        // toggle makes it two.
        QCOMPARE(rig.lines, QStringList({ "panel {}" }));
        rig.bar->toggle();
        QVERIFY(rig.bar->popover());
        QCOMPARE(rig.lines, QStringList({ "panel {}", "panel {}" }));
        // Other keys go to the panel and no further; Escape closes it.
        QTest::keyClick(rig.bar->popover(), Qt::Key_A);
        QVERIFY(rig.bar->popover());
        QTest::keyClick(rig.bar->popover(), Qt::Key_Escape);
        QVERIFY(!rig.bar->popover());
    }

    void openMirevInThePanelClosesItAndOpensTheWindow()
    {
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        rig.bar->toggle();
        QVERIFY(rig.bar->panel());
        rig.bar->panel()->open();
        QVERIFY(!rig.bar->popover());
        QVERIFY(rig.bar->mainWindow() && rig.bar->mainWindow()->isVisible());
        rig.bar->mainWindow()->close();
    }

    void aQuestionClosesThePanel()
    {
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->toggle();
        QPointer<MenuBarPanel> panel = rig.bar->panel();
        QVERIFY(panel);
        // Sends the signal an asker gives before its question. The panel has to make way although
        // nobody clicked the tray item.
        emit rig.bar->asker()->closePopover();
        QVERIFY(!rig.bar->popover());
        QTRY_VERIFY(!panel);
        rig.bar->mainWindow()->close();
    }

    // The variable's presence is enough to start the hook, which opens the panel after one delay
    // and closes it after another without any click.
    void panelHookOpensThePanelThenClosesIt()
    {
        qputenv("RUVELDEN_PANEL_ONCE", "");
        Rig rig;
        QVERIFY(rig.launch());
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        // The panel's line is logged as it opens: on a loaded machine both delays may have passed
        // before the test looks again.
        QTRY_VERIFY_WITH_TIMEOUT(rig.lines.contains("panel {}"), 60'000);
        QVERIFY(!rig.bar->mainWindow());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.bar->popover(), 60'000);
        // Counts the openings over the whole run, so a hook that opened the panel again would be
        // caught even if it was closed by now.
        QCOMPARE(rig.lines.count("panel {}"), 1);
    }

    // The popover is centred on its anchor, 4 pixels below it, or above it when there is no room
    // below, then kept inside the usable area. The anchor is the click if there is one, else the
    // icon, else the pointer. For the first row, x is 600 - 200 = 400, and y would be 12 + 4 = 16
    // but is moved down to 24.
    void popoverPlace_data()
    {
        QTest::addColumn<std::optional<QPoint>>("click");
        QTest::addColumn<QRect>("tray");
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QRect>("placed");
        // An empty rectangle means that the place of the icon is not known.
        const QRect none;
        const std::optional<QPoint> noClick;
        // A 400 × 300 popover on a 1280 × 800 screen whose top 24 rows are a panel.
        QTest::newRow("under the click") << std::optional<QPoint>(QPoint(600, 12)) << none << QPoint() << QRect(400, 24, 400, 300);
        // Centring gives 1270 - 200 = 1070, but the left edge can be at most 1280 - 400 = 880.
        QTest::newRow("click near the right edge") << std::optional<QPoint>(QPoint(1270, 12)) << none << QPoint() << QRect(880, 24, 400, 300);
        QTest::newRow("click near the left edge") << std::optional<QPoint>(QPoint(5, 12)) << none << QPoint() << QRect(0, 24, 400, 300);
        // Below the click it would end at 790 + 4 + 300 = 1094, past the bottom at 800, so it goes
        // above: 790 - 4 - 300 = 486.
        QTest::newRow("click low on the screen: above it") << std::optional<QPoint>(QPoint(600, 790)) << none << QPoint() << QRect(400, 486, 400, 300);
        QTest::newRow("the click wins over the icon") << std::optional<QPoint>(QPoint(600, 12)) << QRect(1250, 0, 24, 24) << QPoint(3, 3) << QRect(400, 24, 400, 300);
        // QRect's centre is rounded down: (1000 + 1023) / 2 = 1011, and 1011 - 200 = 811. The
        // icon's height of 24 plus the gap gives 28.
        QTest::newRow("under the icon") << noClick << QRect(1000, 0, 24, 24) << QPoint(3, 3) << QRect(811, 28, 400, 300);
        // Measured from the top of the icon: 776 - 4 - 300 = 472.
        QTest::newRow("icon at the bottom: above it") << noClick << QRect(1000, 776, 24, 24) << QPoint() << QRect(811, 472, 400, 300);
        QTest::newRow("at the pointer") << noClick << none << QPoint(700, 300) << QRect(500, 304, 400, 300);
        // Both rules apply together: x is held at 880, and y is turned upwards to 799 - 4 - 300 =
        // 495.
        QTest::newRow("pointer at the bottom corner") << noClick << none << QPoint(1279, 799) << QRect(880, 495, 400, 300);
    }
    void popoverPlace()
    {
        QFETCH(std::optional<QPoint>, click);
        QFETCH(QRect, tray);
        QFETCH(QPoint, cursor);
        QFETCH(QRect, placed);
        // The usable area starts at row 24 and is 776 high, so it ends at 800. place() works from
        // its arguments alone, so no real screen of that size is needed.
        QCOMPARE(Popover::place(QSize(400, 300), { click, tray, cursor }, QRect(0, 24, 1280, 776)), placed);
    }

    // A second start brings the main window forward: opened when it was closed, restored when it
    // was minimized, even while another top-level widget is on screen (an XEmbed tray icon is one).
    void aSecondStartBringsTheMainWindowForward()
    {
        // Marks the first run as done so that this launch opens no first-run window and really
        // starts with none on screen.
        UserDefaults::setBoolean(QLatin1String(StatusBarController::firstRunDoneKey), true);
        // The lock is claimed before the controller is made, as the program does.
        SingleInstance first(TestSupport::path("runtime"), QStringLiteral("mirev"));
        QCOMPARE(first.claim(), SingleInstance::Claim::first);
        // The controller takes this setting when it is constructed. It is absent just for that
        // moment, so this controller behaves as it does outside tests: it opens no main window at
        // launch and answers a second start.
        qunsetenv("RUVELDEN_UNDER_TEST");
        // An optional lets the construction happen exactly between the two changes of the
        // environment.
        std::optional<Rig> rig;
        rig.emplace(nullptr, &first);
        qputenv("RUVELDEN_UNDER_TEST", "1");
        QVERIFY(rig->launch());
        QTest::qWait(50);
        QVERIFY(!rig->bar->mainWindow());
        // Another visible top-level widget, so a controller that only asked whether any window was
        // showing would wrongly leave the main one closed.
        QWidget trayIcon;
        trayIcon.setObjectName(QStringLiteral("trayIcon"));
        trayIcon.show();

        // The same directory and name as the first instance, so the two compete for one lock even
        // though they live in one process.
        SingleInstance second(TestSupport::path("runtime"), QStringLiteral("mirev"));
        QCOMPARE(second.claim(), SingleInstance::Claim::second);
        QVERIFY(second.activateOther());
        QTRY_VERIFY(rig->bar->mainWindow() && rig->bar->mainWindow()->isVisible());
        QCOMPARE(rig->lines.filter(QStringLiteral("secondInstance")).size(), 0); // only the second copy logs it

        rig->bar->mainWindow()->showMinimized();
        QTRY_VERIFY(rig->bar->mainWindow()->isMinimized());
        QVERIFY(second.activateOther());
        QTRY_VERIFY(!rig->bar->mainWindow()->isMinimized());
        QVERIFY(rig->bar->mainWindow()->isVisible());

        rig->bar->mainWindow()->close();
        trayIcon.close();
        // The controller is destroyed here, while the lock it points to still exists and before
        // the stored key is removed.
        rig.reset();
        // underTestTheMainWindowStaysOpen() expects this key to be unset, so it must not stay in
        // the defaults.
        UserDefaults::remove(QLatin1String(StatusBarController::firstRunDoneKey));
    }

    // The question of a Free closes the panel (or there was none: a notification started it); once
    // the Free answers, the panel opens again with its line. The opening after that starts empty.
    void aFreeShowsItsLineInThePanelItReopens_data()
    {
        QTest::addColumn<bool>("fromPanel");
        QTest::newRow("from the panel") << true;
        QTest::newRow("from a notification") << false;
    }
    void aFreeShowsItsLineInThePanelItReopens()
    {
        QFETCH(bool, fromPanel);
        // Scripted to say yes to the one question that a Free asks; the number of questions is
        // checked below.
        ScriptedAsker asker({ true });
        Rig rig(&asker);
        QVERIFY(rig.launch());
        rig.bar->mainWindow()->close();
        QTRY_VERIFY(!rig.bar->mainWindow());
        // Another user's process: the gate refuses it, and nothing is signalled.
        Proc others = Fixtures::proc(999995, 1, QStringLiteral("/usr/bin/other"));
        // The process belongs to another user, which is what makes the gate leave it alone. The
        // Free therefore ends with a result to show, and no signal is sent.
        others.uid = Fixtures::other();
        Finding orphan = finding(Finding::Severity::warn, 50 * MB);
        orphan.id = QStringLiteral("orphan:999995");
        orphan.remedy = Remedy::killTrees({ 999995 });
        const Snapshot snap = Fixtures::sampled({ orphan }, { others });
        rig.bar->monitor()->refresh();
        rig.script.push(snap);
        // The snapshot has to reach the monitor first, because a Free with nothing to free would
        // not ask anything.
        QTRY_VERIFY(!rig.bar->monitor()->snapshot().freeable().isEmpty());

        // Stays null when a notification starts the Free. Otherwise it follows the first panel, so
        // the later check shows that the result is in a newly built one.
        QPointer<MenuBarPanel> first;
        if (fromPanel) {
            rig.bar->toggle();
            first = rig.bar->panel();
            QVERIFY(first);
            first->free();
        } else {
            emit rig.bar->monitor()->notificationAction(QStringLiteral("free"), std::nullopt);
        }
        QTRY_COMPARE(asker.asked.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.bar->panel() && rig.bar->panel()->result(), 10000);
        QVERIFY(!first);
        // The result tells the user that the process was not ended, so a refusal is not passed
        // over in silence.
        QVERIFY(rig.bar->panel()->result()->contains(QStringLiteral("left running")));
        QVERIFY(rig.bar->panel()->findChild<QWidget*>(QStringLiteral("result")));

        // Closes the panel with the result and opens a new one. The line belongs to a single
        // opening and must not come back in the next.
        rig.bar->toggle();
        QVERIFY(!rig.bar->popover());
        rig.bar->toggle();
        QVERIFY(rig.bar->panel());
        QVERIFY(!rig.bar->panel()->result());
        rig.bar->toggle();
    }

    // The panel has a hairline border that stands out from a window of its own ground behind it,
    // light and dark.
    void popoverBorder_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void popoverBorder()
    {
        QFETCH(bool, dark);
        // A copy of the application's palette, given to the popover alone, so other widgets and
        // later tests are not affected.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x2B, 0x2B, 0x2B) : QColor(0xF5, 0xF5, 0xF5));
        palette.setColor(QPalette::Base, dark ? QColor(0x1E, 0x1E, 0x1E) : Qt::white);
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        auto* content = new QWidget;
        content->setFixedSize(200, 100);
        Popover popover(content, {});
        popover.setPalette(palette);
        popover.adjustSize();
        // The border is added on both sides of the content and the content starts just inside it,
        // so the frame covers none of the 200 × 100 pixels.
        QCOMPARE(popover.size(), QSize(200 + 2 * Popover::border, 100 + 2 * Popover::border));
        QCOMPARE(content->geometry().topLeft(), QPoint(Popover::border, Popover::border));
        // grab() draws the widget into a pixmap, so the popover need not be shown on a screen.
        const QImage picture = popover.grab().toImage();
        // Column 0 at half the height lies on the left border, well away from the corners.
        const QColor edge = picture.pixelColor(0, popover.height() / 2);
        const QColor ground = RVColor::rvContent(palette);
        // A clear step in lightness against the ground, whichever way.
        QVERIFY2(qAbs(edge.lightness() - ground.lightness()) >= 40,
                 qPrintable(edge.name() + QLatin1Char(' ') + ground.name()));
        QCOMPARE(edge.rgb(), Popover::borderColor(palette).rgb());
    }
};

// The test class is declared in this source file, so the code that moc generates for its slots is
// included below, after the class is complete.
MIREV_TEST_WIDGETS_MAIN(TestStatusBarController)
#include "moc_TrayWatcher.cpp"
#include "tst_app_statusbarcontroller.moc"
