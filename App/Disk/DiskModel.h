// DiskModel: the Disk page's model — the scan phase, the folders found, the ticked ones, the last move.
#pragma once

#include "App/Panel/Confirm.h"
#include "Core/Disk/DiskScanner.h"
#include "Core/Log/Log.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QThread;

// Runs the disk scan on a background thread at low priority and publishes its progress and result;
// moves the ticked folders to the Trash after one confirmation. Main thread only; nothing is stored.
class DiskModel : public QObject {
    Q_OBJECT
public:
    // Where the page stands.
    struct Phase {
        enum class Kind { idle, scanning, failed, done };
        Kind kind = Kind::idle;
        int done = 0;      // scanning: steps reported of total
        int total = 0;
        QString sentence;  // failed: what the page shows

        static Phase scanningAt(int done, int total) { return { Kind::scanning, done, total, {} }; }
        static Phase failedWith(const QString& sentence) { return { Kind::failed, 0, 0, sentence }; }
        static Phase finished() { return { Kind::done, 0, 0, {} }; }
        bool operator==(const Phase&) const = default;
    };

    // What the model reaches outside itself; an empty member takes the real one.
    struct Services {
        // Runs on the scan thread; by default DiskScanner::scan over the user's places.
        std::function<QList<Reclaimable>(const QStringList& roots, const DiskScanner::Progress& progress)> scan;
        // By default DiskScanner::reclaim over the user's places.
        std::function<std::optional<DiskScanner::ReclaimError>(const Reclaimable& item, const QStringList& roots)> reclaim;
        // The one asker of the program (not owned); none: nothing is ever moved.
        QPointer<Asker> asker;
        // Called from the scan thread as well as the main thread.
        Log::Sink log;
        // By default DiskScanner::defaultProjectRoots().
        std::optional<QStringList> projectRoots;
    };

    explicit DiskModel(Services services = {}, QObject* parent = nullptr);
    // Waits for a scan still under way.
    ~DiskModel() override;

    const Phase& phase() const { return phase_; }
    // The last finished scan's folders, largest first, less those moved to the Trash since.
    const QList<Reclaimable>& items() const { return items_; }
    // The keys (Reclaimable::key) of the ticked items.
    const QSet<QString>& checked() const { return checked_; }
    // "Moved 3 folders (1.5 GB) to the Trash" after the last move that moved anything; cleared by scan().
    const std::optional<QString>& trashed() const { return trashed_; }
    const QStringList& projectRoots() const { return roots_; }

    // Ticks (on) or unticks the item with this key (Reclaimable::key).
    void setChecked(const QString& key, bool on);

    // Starts a scan and returns at once. Reports and results of an earlier scan are dropped.
    void scan();
    // Asks once, then moves every ticked folder to the Trash, one after another, off the window's
    // thread; returns once answered, and movesDone() follows the moves. Nothing ticked, or moves
    // under way: no question, nothing changes.
    void trashChecked();
    // Moves asked for are under way.
    bool moving() const { return moving_; }

    // Waits until every scan started has finished and its reports and result have been handled.
    void waitForScans();

    // The question asked before moving `picked` to the Trash.
    static Confirmation confirmation(const QList<Reclaimable>& picked);
    // What a move did: "Moved pip cache (60 MB) to the Trash", "Moved 3 folders (1.5 GB) to the Trash".
    static QString movedSentence(const QList<Reclaimable>& moved);
    // The sentence of a move in which each of `failed` failed with its error and `moved` went.
    static QString failure(const QList<QPair<Reclaimable, DiskScanner::ReclaimError>>& failed,
        const QList<Reclaimable>& moved = {});
    static QString failure(const Reclaimable& item, const DiskScanner::ReclaimError& error,
        const QList<Reclaimable>& moved = {});

signals:
    void phaseChanged();
    void itemsChanged();
    void checkedChanged();
    void trashedChanged();
    void movesDone();

private:
    void setPhase(const Phase& phase);
    void setTrashed(const std::optional<QString>& trashed);
    void progressed(quint64 generation, int done, int total);
    void finished(quint64 generation, const QList<Reclaimable>& items);
    void log(const QString& kind, const QJsonObject& fields) const;

    Services services_;
    QStringList roots_;
    Phase phase_;
    QList<Reclaimable> items_;
    QSet<QString> checked_;
    std::optional<QString> trashed_;
    bool moving_ = false;
    // Counts scans started: only the latest one's reports and result land.
    quint64 generation_ = 0;
    QList<QPointer<QThread>> threads_;
    // Set when the model goes: the scans under way stop (see DiskScanner::StopWhen).
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};
