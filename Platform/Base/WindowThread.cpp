// The window's thread never waits on a slow read of something kept.
#include "Platform/Base/WindowThread.h"

#include <QCoreApplication>
#include <QThread>

namespace WindowThread {

bool isCurrent()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace WindowThread
