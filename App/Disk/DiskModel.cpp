// DiskModel: the scan on its own thread with its reports, the confirmation and the moves to the Trash.
#include "App/Disk/DiskModel.h"

#include "Core/Base/Background.h"
#include "Core/Base/Fmt.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/Trash.h"
#include "Platform/Process/Priority.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>

DiskModel::DiskModel(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , roots_(services_.projectRoots.value_or(DiskScanner::defaultProjectRoots()))
{
    if (!services_.scan)
        services_.scan = [](const QStringList& roots, const DiskScanner::Progress& progress) {
            return DiskScanner::scan(roots, progress);
        };
    if (!services_.reclaim)
        services_.reclaim = [](const Reclaimable& item, const QStringList& roots) {
            return DiskScanner::reclaim(item, roots);
        };
}

DiskModel::~DiskModel()
{
    // The thread holds the scan function and the sink, both owned here: a scan under way is told
    // to stop, so that quitting does not wait for it to walk the rest of the disk.
    stop_->store(true);
    for (const QPointer<QThread>& thread : std::as_const(threads_))
        if (thread)
            thread->wait();
}

void DiskModel::setChecked(const QString& key, bool on)
{
    if (on == checked_.contains(key))
        return;
    if (on)
        checked_.insert(key);
    else
        checked_.remove(key);
    emit checkedChanged();
}

void DiskModel::setPhase(const Phase& phase)
{
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit phaseChanged();
}

void DiskModel::setTrashed(const std::optional<QString>& trashed)
{
    if (trashed_ == trashed)
        return;
    trashed_ = trashed;
    emit trashedChanged();
}

void DiskModel::scan()
{
    const quint64 generation = ++generation_;
    setPhase(Phase::scanningAt(0, 0));
    setTrashed(std::nullopt);

    const QPointer<DiskModel> self(this);
    // Results go through the application object, which outlives every model; each one checks
    // that the model still exists on the main thread before touching it.
    const auto post = [self](std::function<void(DiskModel*)> step) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, step = std::move(step)] {
            if (self)
                step(self.data());
        }, Qt::QueuedConnection);
    };
    QThread* thread = QThread::create([post, generation, roots = roots_, scan = services_.scan, sink = services_.log,
                                       stop = stop_] {
        Priority::lowerCurrentThread();
        const DiskScanner::StopWhen stopWhen(*stop);
        QElapsedTimer clock;
        clock.start();
        const QList<Reclaimable> items = scan(roots, [post, generation](int done, int total) {
            post([generation, done, total](DiskModel* model) { model->progressed(generation, done, total); });
        });
        uint64_t bytes = 0;
        for (const Reclaimable& item : items)
            bytes += item.bytes;
        Log::to(sink, QStringLiteral("diskScan"), {
            { QStringLiteral("items"), items.size() },
            { QStringLiteral("mb"), qint64(bytes >> 20) },
            { QStringLiteral("seconds"), double(clock.nsecsElapsed()) / 1e9 },
        });
        post([generation, items](DiskModel* model) { model->finished(generation, items); });
    });
    thread->setObjectName(QStringLiteral("disk scan"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    threads_.removeAll(QPointer<QThread>());
    threads_.append(thread);
    thread->start(QThread::LowPriority);
}

void DiskModel::progressed(quint64 generation, int done, int total)
{
    // A report of an earlier scan, or one that arrives after the result, is dropped.
    if (generation != generation_ || phase_.kind != Phase::Kind::scanning)
        return;
    setPhase(Phase::scanningAt(done, total));
}

void DiskModel::finished(quint64 generation, const QList<Reclaimable>& items)
{
    if (generation != generation_)
        return;
    items_ = items;
    emit itemsChanged();
    checked_.clear();
    emit checkedChanged();
    setPhase(Phase::finished());
}

void DiskModel::waitForScans()
{
    for (const QPointer<QThread>& thread : std::as_const(threads_))
        if (thread)
            thread->wait();
    // The reports and results the threads posted.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance());
    threads_.removeAll(QPointer<QThread>());
}

Confirmation DiskModel::confirmation(const QList<Reclaimable>& picked)
{
    // Sizes under a gigabyte in MB, as the page shows them.
    const auto shown = [](uint64_t bytes) {
        const auto amount = Fmt::amount(bytes);
        return amount[0] + QLatin1Char(' ') + amount[1];
    };
    uint64_t total = 0;
    QList<EvidenceLine> lines;
    for (const Reclaimable& item : picked) {
        total += item.bytes;
        // Which folder: the same kind can stand in several projects.
        lines.append({ Tone::safe, item.kind, Fmt::visible(Folders::display(item.id)) + QStringLiteral(" \u00b7 ") + item.note,
            shown(item.bytes), IconRef::symbol(QStringLiteral("folder")) });
    }
    Confirmation c;
    c.title = QStringLiteral("Move ") + Fmt::plural(picked.size(), QStringLiteral("folder")) + QStringLiteral(" to the Trash?");
    c.message = shown(total)
        + QStringLiteral(". Each is recreated by its tool on next use, and you can put any of it back from the Trash.");
    c.verb = QStringLiteral("Move to Trash");
    c.ends = lines;
    // Folders are moved, not ended: say what happens to them and where they go.
    c.endsHeading = QStringLiteral("Moves to the Trash");
    c.footnote = QStringLiteral("Mirev checks that each folder is still the one it measured and moves it whole to the Trash (")
        + Fmt::visible(Folders::display(Trash::homeFolder()))
        + QStringLiteral("; a folder on another disk goes to that disk's Trash). Nothing is deleted until you empty the Trash.");
    return c;
}

QString DiskModel::movedSentence(const QList<Reclaimable>& moved)
{
    uint64_t bytes = 0;
    for (const Reclaimable& item : moved)
        bytes += item.bytes;
    const auto amount = Fmt::amount(bytes);
    const QString what = moved.size() == 1 ? moved.first().kind : Fmt::plural(moved.size(), QStringLiteral("folder"));
    return QStringLiteral("Moved ") + what + QStringLiteral(" (") + amount[0] + QLatin1Char(' ') + amount[1]
        + QStringLiteral(") to the Trash");
}

QString DiskModel::failure(const QList<QPair<Reclaimable, DiskScanner::ReclaimError>>& failed,
    const QList<Reclaimable>& moved)
{
    QStringList parts;
    for (const auto& [item, error] : failed)
        parts.append(QStringLiteral("Could not move ") + item.kind + QStringLiteral(" to the Trash: ") + error.description());
    parts.append(moved.isEmpty() ? QStringLiteral("Nothing else was changed.") : movedSentence(moved) + QLatin1Char('.'));
    return parts.join(QLatin1Char(' '));
}

QString DiskModel::failure(const Reclaimable& item, const DiskScanner::ReclaimError& error, const QList<Reclaimable>& moved)
{
    return failure({ { item, error } }, moved);
}

void DiskModel::trashChecked()
{
    QList<Reclaimable> picked;
    for (const Reclaimable& item : std::as_const(items_))
        if (checked_.contains(item.key()))
            picked.append(item);
    if (picked.isEmpty() || !services_.asker || moving_)
        return;
    if (!services_.asker->ask(confirmation(picked)))
        return;

    // Each move looks through /proc for the folder's owner: the moves run on the application's pool,
    // which quitting waits for, and land here in order.
    moving_ = true;
    using Errors = QList<std::optional<DiskScanner::ReclaimError>>;
    Background::run(QThreadPool::globalInstance(), this, [picked, roots = roots_, reclaim = services_.reclaim] {
        Errors errors;
        for (const Reclaimable& item : picked)
            errors.append(reclaim(item, roots));
        return errors;
    }, [this, picked](const Errors& errors) {
        moving_ = false;
        QList<Reclaimable> moved;
        QList<QPair<Reclaimable, DiskScanner::ReclaimError>> failed;
        for (qsizetype i = 0; i < picked.size() && i < errors.size(); ++i) {
            const Reclaimable& item = picked.at(i);
            const qint64 mb = qint64(item.bytes >> 20);
            if (const std::optional<DiskScanner::ReclaimError>& error = errors.at(i)) {
                failed.append({ item, *error });
                log(QStringLiteral("reclaim"), Log::reclaimFields(mb, false, error->description(), item.kind));
                continue;
            }
            moved.append(item);
            items_.removeIf([&](const Reclaimable& it) { return it.key() == item.key(); });
            emit itemsChanged();
            setChecked(item.key(), false);
            log(QStringLiteral("reclaim"), Log::reclaimFields(mb, true, {}, item.kind));
        }
        // One sentence for the whole run: every failure, then what did go.
        if (!failed.isEmpty())
            setPhase(Phase::failedWith(failure(failed, moved)));
        if (!moved.isEmpty())
            setTrashed(movedSentence(moved));
        emit movesDone();
    });
}

void DiskModel::log(const QString& kind, const QJsonObject& fields) const
{
    Log::to(services_.log, kind, fields);
}
