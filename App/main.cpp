// The program's entry: the application, quitting on signals, and the status bar controller.
#include "App/Shell/StatusBarController.h"
#include "Core/Programs.h"
#include "Platform/DesktopSession.h"
#include "Platform/LocalZone.h"
#include "Platform/ProcessTable.h"
#include "Platform/QuitSignals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Mirev never lists, ends, pauses or demotes itself nor what it started.
    Programs::setOwnPid(int32_t(QCoreApplication::applicationPid()));
    QApplication::setApplicationName(QStringLiteral("Mirev"));
    QuitSignals::install(app);
    // The sampler holds every process's stat file open between samples.
    ProcessTable::allowKeptFiles();
    LocalZone::pin();
    // Quitting, by the menu or by a signal, ends in aboutToQuit: the controller releases what the
    // autopilot holds there.
    StatusBarController bar;
    if (!bar.applicationDidFinishLaunching())
        return 0;
    // Told from another display server or bus of the same name: only this session's are the desktop's.
    Programs::setSessionServers(DesktopSession::servers());
    return app.exec();
}
