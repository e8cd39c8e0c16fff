// The program's entry: one copy per user, the application, quitting on signals, and the status bar
// controller.
#include "App/Shell/StatusBarController.h"
#include "Core/History.h"
#include "Core/Programs.h"
#include "Platform/DesktopSession.h"
#include "Platform/LocalZone.h"
#include "Platform/ProcessTable.h"
#include "Platform/QuitSignals.h"
#include "Platform/SingleInstance.h"
#include "Platform/SmallFile.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    // Settled before anything else starts: a second copy ends here.
    SingleInstance instance;
    if (const auto exitCode = StatusBarController::handOver(instance, argc, argv))
        return *exitCode;

    QApplication app(argc, argv);
    // Mirev never lists, ends, pauses or demotes itself nor what it started.
    Programs::setOwnPid(int32_t(QCoreApplication::applicationPid()));
    QApplication::setApplicationName(QStringLiteral("Mirev"));
    QuitSignals::install(app);
    // The sampler holds every process's stat file open between samples.
    ProcessTable::allowKeptFiles();
    LocalZone::pin();
    // The new files of a save that a run ended in the middle of.
    const QFileInfo settings(UserDefaults::file());
    for (const QString& folder : {settings.path(), QFileInfo(settings.canonicalFilePath()).path(), HistoryStore::cacheDir()})
        if (!folder.isEmpty() && folder != QLatin1String("."))
            SmallFile::removeStale(folder);
    // Quitting, by the menu or by a signal, ends in aboutToQuit: the monitor releases what the
    // autopilot holds there.
    StatusBarController::Environment environment;
    environment.instance = &instance;
    StatusBarController bar(environment);
    bar.applicationDidFinishLaunching();
    // Told from another display server or bus of the same name: only this session's are the desktop's.
    Programs::setSessionServers(DesktopSession::servers());
    return app.exec();
}
