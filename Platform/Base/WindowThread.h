// The window's thread never waits on a slow read of something kept: it takes what was read last
// while a worker reads it again.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <utility>

namespace WindowThread {

// Whether the caller runs on the thread of the application's event loop: the window's.
bool isCurrent();

// For a caller on the window's thread that holds `lock` and returns what was read before: unless
// `reloading` (guarded by `lock`) says a worker reads already, a worker of the global pool runs
// `reload` (without the lock) and then clears `reloading` under `lock`. What `reload` captures must
// keep alive what `lock` and `reloading` belong to.
template <typename Reload>
void reloadAside(QMutex& lock, bool& reloading, Reload reload)
{
    if (reloading)
        return;
    reloading = true;
    QThreadPool::globalInstance()->start([&lock, &reloading, reload = std::move(reload)] {
        reload();
        QMutexLocker done(&lock);
        reloading = false;
    });
}

} // namespace WindowThread
