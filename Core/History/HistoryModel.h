// The History page's model: the merged history of the log, loaded off the GUI thread one load at a time.
#pragma once

#include "Core/History/History.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QThread;

// The program's one path to the folded history; nothing else reads the log for history. The one
// instance belongs to StatusBarController (history()) and is handed to its two readers:
// - the History page calls refresh() each time it is shown and draws data();
// - the panel's week line calls refresh() when the panel opens and, on dataChanged(), shows
//   WeekProof::line(days(), now) (days() is already there from an earlier load).
// A refresh() while a load runs joins it: both readers see the one result. Lives on the GUI thread;
// only the load itself runs elsewhere, over value copies of the folder and the memo: the first one,
// which the page waits for, at the window's priority, later ones at low priority. The days' cache
// files are written after the result is handed over.
// The day aggregates of the last load are kept so that the next load folds only what the log gained.
class HistoryModel : public QObject {
    Q_OBJECT
public:
    // logDir empty: Log::dir(); cacheDir empty: HistoryStore::cacheDir().
    explicit HistoryModel(QString logDir = {}, QString cacheDir = {}, QObject* parent = nullptr);
    // Waits for the running loads, those still writing their cache files too: no thread of them
    // outlives the model.
    ~HistoryModel() override;

    // Nothing until the first load has finished.
    const std::optional<HistoryData>& data() const { return data_; }
    // The days of the last load, oldest first.
    const QList<DayAggregate>& days() const { return days_; }
    bool loading() const { return loading_; }
    const QString& logDir() const { return logDir_; }

    // Starts a load unless one runs; a call made meanwhile returns at once and queues nothing.
    void refresh();

signals:
    // data() and days() were replaced (memo first, then data).
    void dataChanged();

private:
    void publish(QList<DayAggregate> days, HistoryData data, QHash<QString, DayAggregate> memo);

    std::optional<HistoryData> data_;
    QHash<QString, DayAggregate> memo_;
    QList<DayAggregate> days_;
    bool loading_ = false;
    QString logDir_;
    QString cacheDir_;
    // The last load's thread, and earlier ones still writing their cache files once published.
    QList<QPointer<QThread>> threads_;
};
