// Background: work off the main thread whose result comes back to it, unless its context has gone.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

namespace Background {

// Runs `work` on `pool` and calls `then` with its result on the main thread, on a later turn of its
// loop, unless `context` (made on the main thread) has been deleted by then. The result goes
// through the application object, which outlives every context; the pointer is only read there.
template <typename Work, typename Then>
void run(QThreadPool* pool, QObject* context, Work work, Then then)
{
    const QPointer<QObject> guard(context);
    pool->start([guard, work, then] {
        auto result = work();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [guard, then, result] {
            if (guard)
                then(result);
        }, Qt::QueuedConnection);
    });
}

} // namespace Background
