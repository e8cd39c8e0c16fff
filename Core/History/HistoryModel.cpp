// The History page's model: one load at a time on a thread of its own, the memo kept between loads.
#include "Core/History/HistoryModel.h"

#include "Core/History/HistoryCache.h"
#include "Core/Log/Log.h"
#include "Platform/Process/Priority.h"

#include <QThread>

HistoryModel::HistoryModel(QString logDir, QString cacheDir, QObject* parent)
    : QObject(parent)
    , logDir_(logDir.isEmpty() ? Log::dir() : std::move(logDir))
    , cacheDir_(cacheDir.isEmpty() ? HistoryStore::cacheDir() : std::move(cacheDir))
{
}

HistoryModel::~HistoryModel()
{
    for (const QPointer<QThread>& thread : std::as_const(threads_))
        if (thread)
            thread->wait();
}

void HistoryModel::refresh()
{
    if (loading_)
        return;
    loading_ = true;
    const QString logDir = logDir_;
    const QString cacheDir = cacheDir_;
    const QHash<QString, DayAggregate> memo = memo_;
    // Until a first history is published the page shows that it is reading the log: the load runs
    // at the window's priority then, and in the background only once someone is not waiting for it.
    const bool awaited = !data_;
    QPointer<HistoryModel> self(this);
    QThread* thread = QThread::create([self, logDir, cacheDir, memo, awaited] {
        if (!awaited)
            Priority::lowerCurrentThread();
        HistoryStore::Loaded loaded = HistoryStore::foldDays(logDir, cacheDir, memo);
        // Merged here too: the window's thread only takes the result over.
        HistoryData data(loaded.days);
        QHash<QString, DayAggregate> next;
        next.reserve(loaded.days.size());
        for (const DayAggregate& day : std::as_const(loaded.days))
            next.insert(day.day, day);
        // Dropped with the model: a queued call to a deleted context never runs.
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, days = loaded.days, data = std::move(data), next = std::move(next)]() mutable {
                if (self)
                    self->publish(std::move(days), std::move(data), std::move(next));
            }, Qt::QueuedConnection);
        // The cache files once the history is on its way to the page, in the background. A load
        // that starts meanwhile reads its days from the memo, and cache files are replaced whole.
        Priority::lowerCurrentThread();
        HistoryStore::saveDays(cacheDir, loaded);
    });
    thread->setObjectName(QStringLiteral("history load"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    threads_.removeAll(QPointer<QThread>());
    threads_.append(thread);
    // The load sets its own priority: Qt's thread priorities change nothing in Linux's normal class.
    thread->start();
}

void HistoryModel::publish(QList<DayAggregate> days, HistoryData data, QHash<QString, DayAggregate> memo)
{
    memo_ = std::move(memo);
    days_ = std::move(days);
    data_ = std::move(data);
    loading_ = false;
    emit dataChanged();
}
