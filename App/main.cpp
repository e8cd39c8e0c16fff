// The program's entry: one copy per user, the application, quitting on signals, and the status bar
// controller.
#include "App/Shell/StatusBarController.h"
#include "Core/Autopilot/LiveActionsFile.h"
#include "Core/History/HistoryCache.h"
#include "Core/Process/ProcessReads.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/LocalZone.h"
#include "Platform/Desktop/DesktopSession.h"
#include "Platform/Files/OwnFile.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Self/QuitSignals.h"
#include "Platform/Self/SingleInstance.h"

#include <QApplication>
#include <QDBusConnection>

int main(int argc, char** argv)
{
    // Settled before anything else starts: a second copy ends here.
    SingleInstance instance;
    if (const auto exitCode = StatusBarController::handOver(instance, argc, argv))
        return *exitCode;

    QApplication app(argc, argv);
    // Mirev never lists, ends, pauses or demotes itself nor what it started.
    Programs::setOwnPid(int32_t(QCoreApplication::applicationPid()));
    Programs::setOwnExecutable("/proc/self/exe");
    QApplication::setApplicationName(QStringLiteral("Mirev"));
    if (const auto exitCode = StatusBarController::handOverOnBus(instance, QDBusConnection::sessionBus()))
        return *exitCode;
    QuitSignals::install(app);
    // The sampler holds every process's stat file open between samples.
    ProcessTable::allowKeptFiles();
    LocalZone::pin();
    // The new files of a save that a run ended in the middle of: by the exact names Mirev's own
    // writers give them, never a pattern over a folder that may be the user's.
    UserDefaults::removeStaleSaves();
    OwnFile::removeStale(LiveActionsFile::path());
    HistoryStore::removeStaleWrites(HistoryStore::cacheDir());
    // Quitting, by the menu or by a signal, ends in aboutToQuit: the monitor releases what the
    // autopilot holds there.
    StatusBarController::Environment environment;
    environment.instance = &instance;
    StatusBarController bar(environment);
    bar.applicationDidFinishLaunching();
    // Told from another display server or bus of the same name: only this session's are the desktop's.
    // Found without waiting on the window's thread.
    DesktopSession::servers(&app, [](const QSet<int32_t>& pids) { Programs::setSessionServers(pids); });
    return app.exec();
}
