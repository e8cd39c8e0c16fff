// The History page's model: one load at a time on a low-priority thread, the memo kept between loads.
#include "Core/HistoryModel.h"

#include "Core/Log.h"
#include "Platform/Priority.h"

#include <QThread>

HistoryModel::HistoryModel(QString logDir, QString cacheDir, QObject* parent)
    : QObject(parent)
    , logDir_(logDir.isEmpty() ? Log::dir() : std::move(logDir))
    , cacheDir_(cacheDir.isEmpty() ? HistoryStore::cacheDir() : std::move(cacheDir))
{
}

HistoryModel::~HistoryModel()
{
    // Waiting here, before the QObject base is torn down, means the worker still finds a whole
    // model when it posts its result.
    if (thread_)
        thread_->wait();
}

void HistoryModel::refresh()
{
    if (loading_)
        return;
    loading_ = true;
    // The worker gets copies, so it shares no member with the GUI thread while publish() replaces
    // them.
    const QString logDir = logDir_;
    const QString cacheDir = cacheDir_;
    const QHash<QString, DayAggregate> memo = memo_;
    QPointer<HistoryModel> self(this);
    QThread* thread = QThread::create([self, logDir, cacheDir, memo] {
        Priority::lowerCurrentThread();
        QList<DayAggregate> days = HistoryStore::load(logDir, cacheDir, memo);
        // Dropped with the model: a queued call to a deleted context never runs.
        if (self)
            QMetaObject::invokeMethod(self.data(), [self, days = std::move(days)] {
                if (self)
                    self->publish(days);
            }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("history load"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread_ = thread;
    thread->start(QThread::LowPriority);
}

void HistoryModel::publish(const QList<DayAggregate>& days)
{
    // Built afresh from the loaded days, so a day the load no longer returns leaves the memo too;
    // of two entries with the same day the later one stays.
    QHash<QString, DayAggregate> memo;
    for (const DayAggregate& day : days)
        memo.insert(day.day, day);
    memo_ = std::move(memo);
    days_ = days;
    data_ = HistoryData(days);
    // Cleared before the signal, so that a slot on dataChanged() may call refresh() and get a new
    // load.
    loading_ = false;
    emit dataChanged();
}
