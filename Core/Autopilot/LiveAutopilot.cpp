// The autopilot the monitor runs on each sample: its decisions, the levers it takes through the
// ledger and their read-back, its suggestions and restarts.
#include "Core/Autopilot/LiveAutopilot.h"

#include "Core/Autopilot/Approvals.h"
#include "Core/Autopilot/LiveActionsFile.h"
#include "Core/Autopilot/Suggestions.h"
#include "Core/Gate/Killer.h"
#include "Core/Log/Log.h"
#include "Core/Log/LogReader.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Platform/Base/LocalDay.h"
#include "Platform/Process/Signals.h"
#include "Platform/Self/StandardError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

constexpr double recordReadSeconds = 3600;
constexpr double restartWindowSeconds = 3600;
constexpr double regrowSeconds = 120;
// A take of the autopilot's own that held nothing waits this long before the next, twice as long
// after each further miss, at most an hour.
constexpr qint64 firstBackoffSeconds = 60;
constexpr qint64 longestBackoffSeconds = 3600;
// How long what a suggestion's demotion would do is taken as known.
constexpr double slowingKnownSeconds = 60;

qint64 gainMB(const Decision& d)
{
    return qint64(d.gainBytes >> 20);
}

qint64 wholeMinutes(double seconds)
{
    return qint64(std::trunc(seconds / 60.0));
}

// Minutes a live action was held: none when the clock was set back since it went live.
qint64 heldMinutes(const QDateTime& from, const QDateTime& to)
{
    return std::max<qint64>(0, wholeMinutes(double(from.msecsTo(to)) / 1000.0));
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

QString raw(const Decision& d)
{
    return Decision::rawValue(d.action);
}

// The group of the process with pid: from the sample when it is there, else read now.
std::optional<QString> groupOf(int32_t pid, const QList<Proc>& procs)
{
    if (const Proc* p = ProcessTree::find(procs, pid))
        return Classifier::group(*p);
    if (const auto p = ProcessScanner::read(Killer::liveTable(), pid))
        return Classifier::group(*p);
    return std::nullopt;
}

// The not-taken lines that answer the lines of earlier runs (not `session`) in the log folder's two
// newest day files that said a pause or demote was taken and that no later line answered (not
// taken, or released): the run ended between its line and its record, so its lever was never
// pulled. Those whose target the record listed (`recorded`, by decision key) are answered by
// their release.
QList<QJsonObject> unansweredTakes(const QString& dir, const QString& session, const QSet<QString>& recorded)
{
    // The last run's lines lie in the newest day files: the two newest cover a run across midnight.
    QStringList days;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name))
        if (LocalDay::isNamed(QFile::encodeName(name).constData(), ".jsonl"))
            days.append(name.chopped(6));
    const QStringList newest = days.mid(std::max<qsizetype>(0, days.size() - 2));
    const QList<QJsonObject> lines = LogReader::lines(
        dir,
        {QStringLiteral("autopilotAction"), QStringLiteral("suggestionAccepted"), QStringLiteral("autopilotNotTaken"),
         QStringLiteral("autopilotRelease")},
        QSet<QString>(newest.cbegin(), newest.cend()));
    // Each target's lines in order: a take is answered by the next line that says it was not taken
    // or released.
    QHash<QString, QList<QJsonObject>> open;
    for (const QJsonObject& line : lines) {
        const QString kind = line.value(QLatin1String("kind")).toString();
        const auto action = Decision::actionFromRaw(line.value(QLatin1String("action")).toString());
        if (!action || (*action != Decision::Action::pause && *action != Decision::Action::demote))
            continue;
        const QString key = Decision::key(*action, line.value(QLatin1String("target")).toString());
        if (kind == QLatin1String("autopilotAction") || kind == QLatin1String("suggestionAccepted")) {
            if (line.value(QLatin1String("session")).toString() != session)
                open[key].append(line);
        } else if (auto it = open.find(key); it != open.end() && !it->isEmpty()) {
            it->removeFirst();
        }
    }
    QList<QJsonObject> answers;
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        if (recorded.contains(it.key()))
            continue;
        for (const QJsonObject& line : it.value()) {
            const QString action = line.value(QLatin1String("action")).toString();
            const QString target = line.value(QLatin1String("target")).toString();
            answers.append({
                {QStringLiteral("action"), action},
                {QStringLiteral("target"), target},
                {QStringLiteral("pids"), line.value(QLatin1String("pids"))},
                {QStringLiteral("reason"), QStringLiteral("could not %1 %2: Mirev ended before it acted").arg(action, target)},
            });
        }
    }
    return answers;
}

} // namespace

LiveAutopilot::LiveAutopilot(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    history_.observedSince = services_.clock();
    ledger_.levers = services_.levers;
    recordPool_.setMaxThreadCount(1);
    leverPool_.setMaxThreadCount(1);
    readPool_.setMaxThreadCount(1);
    writerPool_.setMaxThreadCount(1);
    writerPool_.setExpiryTimeout(-1);
    handBack_->self = this;
}

LiveAutopilot::~LiveAutopilot()
{
    leaving_->store(true);
    releaseAll();
    {
        QMutexLocker lock(&handBack_->lock);
        handBack_->self = nullptr;
    }
    // The record's last write is waited for: the next launch reads what it left.
    if (services_.onLogWriter)
        Log::drain();
    writerPool_.waitForDone();
    recordPool_.waitForDone();
    leverPool_.waitForDone();
    readPool_.waitForDone();
    restartPool_.waitForDone();
}

void LiveAutopilot::deliver(const std::shared_ptr<HandBack>& handBack, std::function<void()> answer)
{
    QMutexLocker lock(&handBack->lock);
    LiveAutopilot* self = handBack->self;
    if (!self)
        return;
    handBack->done.append(std::move(answer));
    if (handBack->done.size() == 1)
        QMetaObject::invokeMethod(self, &LiveAutopilot::drain, Qt::QueuedConnection);
}

void LiveAutopilot::drain()
{
    for (;;) {
        QList<std::function<void()>> done;
        {
            QMutexLocker lock(&handBack_->lock);
            done.swap(handBack_->done);
        }
        if (done.isEmpty())
            return;
        for (const std::function<void()>& answer : std::as_const(done))
            answer();
    }
}

template <typename Work, typename Then>
void LiveAutopilot::onLever(Work work, Then then)
{
    ++leverJobs_;
    auto answered = [this, then = std::move(then)](auto result) mutable {
        --leverJobs_;
        then(std::move(result));
    };
    leverPool_.start([handBack = handBack_, work = std::move(work), answered = std::move(answered)]() mutable {
        auto result = work();
        deliver(handBack, [answered = std::move(answered), result = std::move(result)]() mutable { answered(std::move(result)); });
    });
}

void LiveAutopilot::onLogWriter(std::function<void()> job)
{
    if (services_.onLogWriter)
        services_.onLogWriter(std::move(job));
    else
        writerPool_.start(std::move(job));
}

bool LiveAutopilot::actionOpen(const QString& target) const
{
    return ledger_.isOpen(target) || ledger_.owes(target)
        || std::any_of(pending_.cbegin(), pending_.cend(), [&](const Pending& p) { return p.planned.decision.target == target; });
}

void LiveAutopilot::missed(const QString& target, const QDateTime& at)
{
    Backoff& b = backoff_[target];
    ++b.misses;
    const qint64 wait = std::min(longestBackoffSeconds, firstBackoffSeconds << std::min(b.misses - 1, 10));
    b.until = at.addSecs(wait);
}

bool LiveAutopilot::backedOff(const QString& target, const QDateTime& at) const
{
    const auto it = backoff_.constFind(target);
    return it != backoff_.constEnd() && at < it->until;
}

void LiveAutopilot::log(const QString& kind, const QJsonObject& fields) const
{
    Log::to(services_.log, kind, fields);
}

std::optional<QString> LiveAutopilot::foreground(const QList<Proc>& procs) const
{
    FocusWatcher* watcher = services_.focus;
    const auto pid = watcher ? watcher->frontmostPid() : std::nullopt;
    return pid ? groupOf(*pid, procs) : std::nullopt;
}

std::optional<QFuture<ShadowRecord>> LiveAutopilot::readRecordIfDue(const QDateTime& at)
{
    // The log is read only while a rule that could act is approved.
    QSet<Decision::Action> approved = Approvals::actions();
    approved.remove(Decision::Action::end);
    if (approved.isEmpty())
        return std::nullopt;
    if (recordAsked_ && std::abs(secondsBetween(*recordAsked_, at)) < recordReadSeconds)
        return std::nullopt;
    recordAsked_ = at;
    return QtConcurrent::run(&recordPool_, services_.shadowRecord);
}

void LiveAutopilot::takeRecord(ShadowRecord record)
{
    record_ = std::move(record);
}

QSet<Decision::Action> LiveAutopilot::actingRules() const
{
    const QSet<Decision::Action> approved = Approvals::actions();
    // Until the first record is in, no rule acts.
    return record_ && !approved.isEmpty() ? Approvals::acting(approved, *record_) : QSet<Decision::Action>();
}

QList<LiveAction> LiveAutopilot::recordable() const
{
    QList<LiveAction> list = ledger_.open();
    for (const Pending& p : std::as_const(pending_))
        if (p.stage != Stage::planning)
            list.append(p.planned);
    list += ledger_.owing();
    return list;
}

void LiveAutopilot::storeLive(bool always)
{
    const QList<LiveAction> open = recordable();
    if (open == stored_ && !always)
        return;
    stored_ = open;
    ++writing_;
    onLogWriter([handBack = handBack_, open] {
        QString error;
        const bool ok = LiveActionsFile::save(open, &error);
        QMutexLocker lock(&handBack->lock);
        if (LiveAutopilot* self = handBack->self)
            QMetaObject::invokeMethod(self, [self, open, ok, error] { self->stored(open, ok, error); }, Qt::QueuedConnection);
    });
}

void LiveAutopilot::stored(const QList<LiveAction>& written, bool ok, const QString& error)
{
    --writing_;
    if (ok) {
        unrecorded_ = false;
        return;
    }
    // Written again at the next change; said once until a write succeeds.
    if (stored_ == written)
        stored_.clear();
    if (!unrecorded_) {
        unrecorded_ = true;
        StandardError::say(QStringLiteral("cannot write %1 (%2)").arg(LiveActionsFile::path(), error));
    }
}

void LiveAutopilot::notTaken(const Decision& d, qsizetype pids, const QString& why)
{
    log(QStringLiteral("autopilotNotTaken"), {
        {QStringLiteral("action"), raw(d)},
        {QStringLiteral("target"), d.target},
        {QStringLiteral("pids"), pids},
        {QStringLiteral("reason"), QStringLiteral("could not %1 %2: %3").arg(raw(d), d.target, why)},
    });
}

bool LiveAutopilot::take(const Decision& d, const QList<Proc>& procs, const QString& how, const QDateTime& at)
{
    if (quitting_ || actionOpen(d.target))
        return false;
    if (how == QLatin1String("autopilotAction") && backedOff(d.target, at))
        return false;
    if (d.action == Decision::Action::pause) {
        // A pause is planned from the process table alone, at once.
        const std::optional<LiveAction> plan = ledger_.plan(d, procs, at);
        if (!plan)
            return false;
        pending_.insert(plan->id, Pending{*plan, procs, how, Stage::recording});
        writeRecord(plan->id);
        return true;
    }
    if (d.action != Decision::Action::demote)
        return false;
    // A demotion's plan may ask the service manager: off this thread.
    LiveAction waiting;
    waiting.id = QUuid::createUuid();
    waiting.decision = d;
    waiting.at = at;
    pending_.insert(waiting.id, Pending{waiting, procs, how, Stage::planning});
    onLever([plan = ledger_.levers.planned, d, procs] { return plan(d.action, d.pids, procs); },
            [this, id = waiting.id](QList<Lever::ActedOn> touched) { planned(id, touched); });
    return true;
}

void LiveAutopilot::planned(const QUuid& id, const QList<Lever::ActedOn>& touched)
{
    const auto it = pending_.find(id);
    // Called off meanwhile (the program quits): nothing was said of it.
    if (it == pending_.end() || it->stage != Stage::planning)
        return;
    const Pending p = it.value();
    pending_.erase(it);
    std::optional<LiveAction> plan = ledger_.plan(p.planned.decision, touched, p.planned.at);
    // Kept while it was planned: nothing of it is touched, nor said.
    if (plan) {
        Decision acting = plan->decision;
        acting.pids = plan->pids;
        if (engine_.touchesKept(acting, p.procs)) {
            publishLive(services_.clock());
            return;
        }
    }
    if (!plan) {
        // Nothing this user can undo would slow it, or nothing is left to act on: nothing is taken
        // or said, and the autopilot's own rule leaves it alone for a while.
        if (p.how == QLatin1String("autopilotAction"))
            missed(p.planned.decision.target, services_.clock());
        publishLive(services_.clock());
        return;
    }
    plan->id = id;
    pending_.insert(id, Pending{*plan, p.procs, p.how, Stage::recording});
    writeRecord(id);
}

void LiveAutopilot::writeRecord(const QUuid& id)
{
    const auto it = pending_.find(id);
    if (it == pending_.end())
        return;
    const LiveAction planned = it->planned;
    const QString how = it->how;
    const QList<Proc>& procs = it->procs;
    const Decision& d = planned.decision;
    // The record could not be written last time: nothing is taken (nor said) until a write of it
    // with this take in it succeeds; a crash meanwhile leaves it marked as never logged.
    if (unrecorded_) {
        pending_.erase(it);
        QList<LiveAction> probe = recordable();
        probe.append(planned);
        probe.last().logged = false;
        onLogWriter([handBack = handBack_, probe] {
            QString error;
            const bool ok = LiveActionsFile::save(probe, &error);
            QMutexLocker lock(&handBack->lock);
            if (LiveAutopilot* self = handBack->self)
                QMetaObject::invokeMethod(self, [self, ok] {
                    if (!ok)
                        return;
                    self->unrecorded_ = false;
                    self->storeLive(true);
                }, Qt::QueuedConnection);
        });
        publishLive(services_.clock());
        return;
    }
    // The line claims what the lever is about to do; what does not hold is said after it.
    uint64_t gain = d.gainBytes;
    if (planned.pids.size() != d.pids.size()) {
        gain = 0;
        for (const Proc& p : procs)
            if (planned.pids.contains(p.id))
                gain += p.footprintBytes;
    }
    QJsonObject fields{
        {QStringLiteral("action"), raw(d)},
        {QStringLiteral("target"), d.target},
        {QStringLiteral("pids"), planned.pids.size()},
        {QStringLiteral("gainMB"), qint64(gain >> 20)},
    };
    if (how == QLatin1String("autopilotAction"))
        fields.insert(QStringLiteral("reason"), d.reason);
    QList<LiveAction> records = recordable();
    stored_ = records;
    // On the writer's thread, in order: the line on disk, then the record that holds the action
    // (and whether its line made it), then the lever back here.
    Log::Then then = [handBack = handBack_, records, id](bool logged) mutable {
        for (LiveAction& a : records)
            if (a.id == id)
                a.logged = logged;
        QString error;
        const bool ok = LiveActionsFile::save(records, &error);
        QMutexLocker lock(&handBack->lock);
        if (LiveAutopilot* self = handBack->self)
            QMetaObject::invokeMethod(self, [self, id, records, ok, error] { self->recorded(id, records, ok, error); },
                                      Qt::QueuedConnection);
    };
    if (services_.logThen) {
        services_.logThen(how, fields, std::move(then));
    } else {
        log(how, fields);
        writerPool_.start([then = std::move(then)] { then(true); });
    }
}

void LiveAutopilot::recorded(const QUuid& id, const QList<LiveAction>& written, bool ok, const QString& error)
{
    const auto it = pending_.find(id);
    // Called off meanwhile (the program quits): said then.
    if (it == pending_.end() || it->stage != Stage::recording)
        return;
    const Pending p = it.value();
    const Decision& d = p.planned.decision;
    if (!ok) {
        pending_.erase(it);
        // Nothing is paused or demoted that a crash could leave so: the autopilot holds back until
        // the record can be written again.
        if (stored_ == written)
            stored_.clear();
        if (!unrecorded_) {
            unrecorded_ = true;
            log(QStringLiteral("autopilotHeld"), {
                {QStringLiteral("action"), raw(d)},
                {QStringLiteral("target"), d.target},
                {QStringLiteral("error"), QStringLiteral("cannot write %1 (%2)").arg(LiveActionsFile::path(), error)},
            });
        }
        notTaken(d, p.planned.pids.size(), QStringLiteral("its record could not be written"));
        publishLive(services_.clock());
        return;
    }
    unrecorded_ = false;
    // Kept since it was decided: nothing of it is touched.
    Decision acting = d;
    acting.pids = p.planned.pids;
    if (engine_.touchesKept(acting, p.procs)) {
        pending_.erase(it);
        notTaken(d, p.planned.pids.size(), QStringLiteral("you asked to keep it running"));
        publishLive(services_.clock());
        return;
    }
    if (d.action == Decision::Action::pause) {
        pending_.erase(it);
        pulled(p, ledger_.levers.pause(p.planned.pids, p.procs));
        return;
    }
    it->stage = Stage::pulling;
    onLever([demote = ledger_.levers.demote, pids = p.planned.pids, procs = p.procs] { return demote(pids, procs); },
            [this, id](QList<Lever::ActedOn> touched) {
                const auto at = pending_.find(id);
                // Given up by quitting: its record stays for the next launch to give it back.
                if (at == pending_.end() || at->stage != Stage::pulling)
                    return;
                const Pending p = at.value();
                pending_.erase(at);
                pulled(p, touched);
            });
}

void LiveAutopilot::pulled(const Pending& p, const QList<Lever::ActedOn>& touched)
{
    const Decision& d = p.planned.decision;
    const QDateTime at = services_.clock();
    const std::optional<LiveAction> applied = ledger_.add(p.planned, touched);
    if (!applied) {
        notTaken(d, p.planned.pids.size(), QStringLiteral("no process could be acted on"));
        if (p.how == QLatin1String("autopilotAction"))
            missed(d.target, at);
        publishLive(at);
        return;
    }
    // What the lever could not act on at all is said at once; the rest is read back.
    const qsizetype missedPids = p.planned.pids.size() - applied->pids.size();
    if (missedPids > 0)
        notTaken(d, missedPids, QStringLiteral("no process could be acted on"));
    checkLever(*applied, p.how);
    publishLive(at);
}

void LiveAutopilot::checkLever(const LiveAction& applied, const QString& how)
{
    checking_.insert(applied.id);
    readPool_.start([handBack = handBack_, readBack = ledger_.levers.readBack, leaving = leaving_, applied, how] {
        const Lever::Wait wait = [leaving](int ms) {
            QDeadlineTimer deadline(ms);
            while (!leaving->load()) {
                const qint64 left = deadline.remainingTime();
                if (left <= 0)
                    return true;
                QThread::msleep(ulong(std::min<qint64>(left, 10)));
            }
            return false;
        };
        const Lever::ReadBack found = readBack(applied.decision.action, applied.touched, wait);
        deliver(handBack, [handBack, id = applied.id, found, how] {
            if (LiveAutopilot* self = handBack->self)
                self->leverChecked(id, found, how);
        });
    });
}

void LiveAutopilot::leverChecked(const QUuid& id, const Lever::ReadBack& found, const QString& how)
{
    // Released meanwhile (its app came to the front, the program quits): nothing more to say. Once
    // quitting has begun, a read-back is called off and what it saw is no loss: the quit releases
    // the action whatever it found.
    if (!checking_.remove(id) || quitting_)
        return;
    const LiveAction* it = ledger_.entry(id);
    if (!it || !it->isOpen())
        return;
    const LiveAction applied = *it;
    const Decision& d = applied.decision;
    const QDateTime at = services_.clock();
    QList<Lever::ActedOn> lost;
    for (const Lever::ActedOn& t : applied.touched)
        if (std::none_of(found.held.cbegin(), found.held.cend(), [&](const Lever::ActedOn& h) { return h.pid == t.pid; }))
            lost.append(t);
    const std::optional<LiveAction> kept = ledger_.keep(id, found.held);

    if (!lost.isEmpty()) {
        notTaken_ += lost;
        notTaken(d, lost.size(), found.why);
        // Nothing is left half done: a stop still to be taken is called off, a demotion taken back.
        // What the take-back cannot give back stays owed, as a release that failed.
        LiveAction taken = applied;
        taken.id = QUuid::createUuid();
        ledger_.owe(taken, lost, at);
        owing_.insert(taken.id, Owing{QStringLiteral("not taken"), at, false, true});
        giveBack(ledger_.owing().constLast());
    }
    if (kept)
        backoff_.remove(d.target);
    else if (how == QLatin1String("autopilotAction"))
        missed(d.target, at);
    // Its line went out before the lever was pulled; an accepted suggestion goes once it holds.
    if (kept && how == QLatin1String("suggestionAccepted")) {
        suggestions_.removeIf([&](const Decision& s) { return s.target == d.target; });
        emit suggestionsChanged();
    }
    publishLive(at);
}

void LiveAutopilot::giveBack(const LiveAction& owing)
{
    if (returning_.contains(owing.id) || !owing.owes())
        return;
    if (owing.decision.action == Decision::Action::pause) {
        ledger_.levers.resume(owing.owed);
        givenBack(owing.id, {}, {});
        return;
    }
    returning_.insert(owing.id);
    onLever([restore = ledger_.levers.restore, owed = owing.owed] { return restore(owed); },
            [this, id = owing.id](Lever::ReadBack left) {
                returning_.remove(id);
                givenBack(id, left.held, left.why);
            });
}

void LiveAutopilot::givenBack(const QUuid& id, const QList<Lever::ActedOn>& left, const QString& why)
{
    const std::optional<LiveAction> entry = ledger_.settle(id, left);
    const auto owing = owing_.find(id);
    if (!entry || owing == owing_.end())
        return;
    const Decision& d = entry->decision;
    QJsonObject fields{
        {QStringLiteral("action"), raw(d)},
        {QStringLiteral("target"), d.target},
        {QStringLiteral("why"), owing->why},
    };
    if (owing->why != QLatin1String("quit"))
        fields.insert(QStringLiteral("afterMin"), heldMinutes(entry->at, owing->at));
    // Its own line never reached the log: the release says so, and stands for both.
    if (!entry->logged)
        fields.insert(QStringLiteral("logged"), false);
    if (left.isEmpty()) {
        // Given back: said once, and only as what it is (one said to have failed is said done).
        if (!owing->quiet || owing->failedSaid)
            log(QStringLiteral("autopilotRelease"), fields);
        owing_.erase(owing);
    } else if (!owing->failedSaid) {
        owing->failedSaid = true;
        fields.insert(QStringLiteral("failed"), why.isEmpty() ? QStringLiteral("it could not be given back") : why);
        log(QStringLiteral("autopilotRelease"), fields);
    }
    publishLive(services_.clock());
}

QList<Proc> LiveAutopilot::untried(const QList<Proc>& procs) const
{
    QList<Proc> list = procs;
    list.removeIf([this](const Proc& p) {
        return std::any_of(notTaken_.cbegin(), notTaken_.cend(),
                           [&](const Lever::ActedOn& t) { return t.pid == p.id && t.startTicks == p.startTicks; });
    });
    return list;
}

void LiveAutopilot::release(const LiveAction& action, const QString& why, const QDateTime& at)
{
    // Its line went out before its lever was pulled, so its release is said even while it is
    // still being read back.
    checking_.remove(action.id);
    const auto released = ledger_.release(action.id, at);
    if (!released)
        return;
    owing_.insert(action.id, Owing{why, at, false, false});
    giveBack(*released);
}

void LiveAutopilot::releaseLeft()
{
    const QList<LiveAction> left = LiveActionsFile::load();
    const QDateTime at = services_.clock();
    for (LiveAction action : left) {
        // A process that is not still the one acted on is not touched (the pid may name another
        // by now); a demotion's scope or session group is given back all the same, where it still
        // holds what started it. The release is said when a process was still there.
        const bool there = std::any_of(action.touched.cbegin(), action.touched.cend(), [](const Lever::ActedOn& t) {
            return Signals::isStill(t.pid, t.startTicks, Killer::liveTable());
        });
        const bool owes = there || std::any_of(action.touched.cbegin(), action.touched.cend(),
                                               [](const Lever::ActedOn& t) { return t.scope || t.autogroup; });
        if (!owes)
            continue;
        action.undoneAt.reset();
        ledger_.owe(action, action.touched, at);
        // owing() answers a list of its own: take the id, not a reference into it.
        const auto id = ledger_.owing().constLast().id;
        owing_.insert(id, Owing{QStringLiteral("launch"), at, false, !there});
    }
    // What this run holds stays listed, and what it still owes; the rest is done with.
    storeLive(true);
    for (const LiveAction& owing : ledger_.owing())
        giveBack(owing);
    answerUnanswered(left);
}

void LiveAutopilot::answerUnanswered(const QList<LiveAction>& recorded)
{
    // Only the event log itself holds earlier runs' lines.
    if (!services_.onLogWriter)
        return;
    QSet<QString> recordedKeys;
    for (const LiveAction& a : recorded)
        recordedKeys.insert(a.decision.key());
    // On the lever's thread, after the give-backs of what the record listed: quitting waits for it.
    onLever([dir = Log::dir(), session = Log::session(), recordedKeys] {
        return unansweredTakes(dir, session, recordedKeys);
    }, [this](QList<QJsonObject> answers) {
        for (const QJsonObject& fields : std::as_const(answers))
            log(QStringLiteral("autopilotNotTaken"), fields);
    });
}

void LiveAutopilot::publishLive(const QDateTime& at)
{
    storeLive();
    QList<LiveAction> live = ledger_.undoable(at);
    live.removeIf([this](const LiveAction& a) { return checking_.contains(a.id); });
    if (live == live_)
        return;
    live_ = live;
    emit liveChanged();
}

void LiveAutopilot::run(const Snapshot& snap, const QSet<QString>& keep, const QDateTime& at,
                        const Engine::Prepared* prepared)
{
    notTaken_.clear();
    const std::optional<QString> front = foreground(snap.processes);
    if (front)
        history_.lastFocused.insert(*front, at);
    for (const AppGroup& g : snap.groups)
        if (g.cpuPercent > 1.0)
            history_.lastBusy.insert(g.id, at);
    engine_.keep = keep;

    scoreRestarts(snap, at);

    QList<Decision> decisions = engine_.decide(snap, history_, front, at, prepared);
    decisions.removeIf([&](const Decision& d) {
        return d.action == Decision::Action::restart && restarts_.contains(d.target);
    });

    const QSet<Decision::Action> acting = actingRules();
    QList<Decision> shadow;
    for (const Decision& d : std::as_const(decisions)) {
        if (!acting.contains(d.action)) {
            shadow.append(d);
            continue;
        }
        if (d.action == Decision::Action::restart) {
            restart(d, snap.processes, QStringLiteral("autopilotAction"), at);
            continue;
        }
        // A target already held is left alone.
        take(d, snap.processes, QStringLiteral("autopilotAction"), at);
    }

    const Engine::Conditions c = Engine::conditions(snap);
    for (const LiveAction& action : ledger_.open()) {
        if (checking_.contains(action.id))
            continue;
        if (front && *front == action.decision.target)
            release(action, QStringLiteral("focused"), at);
        else if (action.decision.action == Decision::Action::pause ? !c.underPressure : !c.loaded)
            release(action, QStringLiteral("condition passed"), at);
    }
    // What a give-back left is tried again on each sample.
    for (const LiveAction& owing : ledger_.owing())
        giveBack(owing);

    ledger_.prune(at);
    publishLive(at);

    if (shadow_ != shadow) {
        shadow_ = shadow;
        emit shadowChanged();
    }
    decidedOn_ = snap.processes;
    offer(at);

    const ShadowScorer::Step step = scorer_.step(shadow, snap, front, at);
    for (const Decision& d : step.opened)
        log(QStringLiteral("shadowDecision"), {
            {QStringLiteral("action"), raw(d)},
            {QStringLiteral("target"), d.target},
            {QStringLiteral("pids"), d.pids.size()},
            {QStringLiteral("gainMB"), gainMB(d)},
            {QStringLiteral("reason"), d.reason},
        });
    for (const ShadowScorer::Resolved& r : step.resolved) {
        if (r.outcome.startsWith(QLatin1String("regret")))
            history_.regretted.insert(r.d.key(), at);
        log(QStringLiteral("shadowOutcome"), {
            {QStringLiteral("action"), raw(r.d)},
            {QStringLiteral("target"), r.d.target},
            {QStringLiteral("outcome"), r.outcome},
            {QStringLiteral("afterMin"), wholeMinutes(r.seconds)},
            {QStringLiteral("gainMB"), gainMB(r.d)},
        });
    }
}

void LiveAutopilot::offer(const QDateTime& at)
{
    // What is known of decisions no longer in the list is forgotten.
    QSet<QString> current;
    for (const Decision& d : std::as_const(shadow_))
        current.insert(d.key());
    slowings_.removeIf([&](const auto& it) { return !current.contains(it.key()); });

    QList<Decision> offered;
    for (const Decision& d : std::as_const(shadow_)) {
        if (offered.size() == 2)
            break;
        if (d.action == Decision::Action::end || actionOpen(d.target) || Suggestions::isDismissed(d.target, at))
            continue;
        if (d.action == Decision::Action::demote) {
            // Offered once what it would do is known: its words, and whether it can be done.
            const auto known = slowings_.constFind(d.key());
            const bool same = known != slowings_.constEnd() && known->pids == d.pids;
            if (!same || std::abs(secondsBetween(known->at, at)) >= slowingKnownSeconds)
                askSlowing(d, at);
            if (!same)
                continue;
        }
        offered.append(d);
    }
    if (suggestions_ != offered) {
        suggestions_ = offered;
        emit suggestionsChanged();
    }
    for (const Decision& d : std::as_const(offered)) {
        if (suggested_.contains(d.target))
            continue;
        suggested_.insert(d.target);
        log(QStringLiteral("suggestionShown"), {
            {QStringLiteral("action"), raw(d)},
            {QStringLiteral("target"), d.target},
            {QStringLiteral("gainMB"), gainMB(d)},
            {QStringLiteral("reason"), d.reason},
        });
    }
}

void LiveAutopilot::askSlowing(const Decision& d, const QDateTime& at)
{
    if (asking_.contains(d.key()))
        return;
    asking_.insert(d.key());
    QHash<int32_t, uint64_t> startOf;
    for (const Proc& p : std::as_const(decidedOn_))
        startOf.insert(p.id, p.startTicks);
    QSet<std::pair<int32_t, uint64_t>> read;
    for (int32_t pid : d.pids)
        if (const auto start = startOf.constFind(pid); start != startOf.constEnd())
            read.insert({pid, *start});
    // Where none of a program's processes would be slowed, as read a while ago, only those that
    // came since are read, until the answer is read of all again: one of thousands of processes
    // that come and go is asked about at every sample.
    QList<int32_t> ask = d.pids;
    QDateTime since = at;
    if (const auto known = slowings_.constFind(d.key()); known != slowings_.constEnd()
        && known->slowing == Lever::Slowing::none && std::abs(secondsBetween(known->at, at)) < slowingKnownSeconds) {
        ask.removeIf([&](int32_t pid) { return known->read.contains({pid, startOf.value(pid)}); });
        since = known->at;
    }
    onLever([slowing = ledger_.levers.slowing, pids = ask, procs = decidedOn_] { return slowing(pids, procs); },
            [this, key = d.key(), pids = d.pids, at = since, read = std::move(read)](Lever::Slowing slowing) {
                asking_.remove(key);
                const Known before = slowings_.value(key);
                slowings_.insert(key, Known{pids, slowing, at, slowing == Lever::Slowing::none ? read : QSet<std::pair<int32_t, uint64_t>>()});
                if (before.pids == pids && before.slowing == slowing)
                    return;
                const QList<Decision> shown = suggestions_;
                offer(services_.clock());
                // Shown already: its words change.
                if (suggestions_ == shown && std::any_of(shown.cbegin(), shown.cend(), [&](const Decision& d) { return d.key() == key; }))
                    emit suggestionsChanged();
            });
}

std::optional<Lever::Slowing> LiveAutopilot::slowingOf(const Decision& d) const
{
    if (d.action != Decision::Action::demote)
        return std::nullopt;
    const auto known = slowings_.constFind(d.key());
    if (known == slowings_.constEnd() || known->pids != d.pids)
        return std::nullopt;
    return known->slowing;
}

void LiveAutopilot::scoreRestarts(const Snapshot& snap, const QDateTime& at)
{
    const QHash<QString, Restart> restarts = restarts_;
    for (auto it = restarts.constBegin(); it != restarts.constEnd(); ++it) {
        const QString& target = it.key();
        const double age = secondsBetween(it->at, at);
        if (age >= restartWindowSeconds)
            restarts_.remove(target);
        if (it->scored)
            continue;
        QString outcome;
        const bool regrew = std::any_of(snap.findings.cbegin(), snap.findings.cend(), [&](const Finding& f) {
            return f.id == QStringLiteral("holder:") + target && f.severity == Finding::Severity::critical
                && f.evidence.startsWith(QLatin1String("extension host"));
        });
        if (age > regrowSeconds && regrew)
            outcome = QStringLiteral("regret:regrew");
        else if (age >= restartWindowSeconds)
            outcome = QStringLiteral("held");
        else
            continue;
        if (age < restartWindowSeconds)
            restarts_.insert(target, Restart{it->at, true});
        log(QStringLiteral("shadowOutcome"), {
            {QStringLiteral("action"), QStringLiteral("restart")},
            {QStringLiteral("target"), target},
            {QStringLiteral("outcome"), outcome},
            {QStringLiteral("afterMin"), wholeMinutes(age)},
            {QStringLiteral("gainMB"), 0},
        });
    }
}

void LiveAutopilot::restart(const Decision& decision, const QList<Proc>& procs, const QString& how, const QDateTime& at)
{
    restarts_.insert(decision.target, Restart{at, false});
    QJsonObject fields{
        {QStringLiteral("action"), QStringLiteral("restart")},
        {QStringLiteral("target"), decision.target},
        {QStringLiteral("pids"), decision.pids.size()},
        {QStringLiteral("gainMB"), gainMB(decision)},
        {QStringLiteral("reason"), decision.reason},
    };
    log(QStringLiteral("shadowDecision"), fields);
    // An approved or accepted restart counts as the confirmation of a busy tree.
    restartPool_.start([this, end = services_.end, pids = decision.pids, procs, how, fields]() mutable {
        const EndResult result = end(pids, procs, true);
        result.addLogField(fields);
        QMetaObject::invokeMethod(this, [this, how, fields] { log(how, fields); }, Qt::QueuedConnection);
    });
}


void LiveAutopilot::setKeep(const QSet<QString>& keep)
{
    engine_.keep = keep;
    // What the autopilot holds of a program the user now keeps is let go at once.
    const QDateTime at = services_.clock();
    bool released = false;
    for (const LiveAction& action : ledger_.open()) {
        Decision acting = action.decision;
        acting.pids = action.pids;
        if (engine_.touchesKept(acting, decidedOn_)) {
            release(action, QStringLiteral("kept"), at);
            released = true;
        }
    }
    if (released)
        publishLive(at);
}

void LiveAutopilot::acceptSuggestion(const Decision& decision, const QDateTime& at)
{
    auto dropTarget = [&] {
        suggestions_.removeIf([&](const Decision& s) { return s.target == decision.target; });
        emit suggestionsChanged();
    };
    // Kept since it was offered: nothing of it is touched, and it is offered no more.
    if (engine_.touchesKept(decision, decidedOn_)) {
        dropTarget();
        return;
    }
    if (decision.action == Decision::Action::restart) {
        restart(decision, decidedOn_, QStringLiteral("suggestionAccepted"), at);
        dropTarget();
        return;
    }
    // A demotion that nothing this user can undo would make slow is not done.
    if (decision.action == Decision::Action::demote && slowingOf(decision) == Lever::Slowing::none)
        return;
    // Logged before the lever is pulled; the suggestion is taken away once the lever holds.
    take(decision, untried(decidedOn_), QStringLiteral("suggestionAccepted"), at);
}

void LiveAutopilot::dismissSuggestion(const Decision& decision, const QDateTime& at)
{
    Suggestions::dismiss(decision.target, at);
    log(QStringLiteral("suggestionDismissed"), {
        {QStringLiteral("action"), raw(decision)},
        {QStringLiteral("target"), decision.target},
        {QStringLiteral("gainMB"), gainMB(decision)},
    });
    suggestions_.removeIf([&](const Decision& s) { return s.target == decision.target; });
    emit suggestionsChanged();
}

void LiveAutopilot::undoLive(const QUuid& id)
{
    const LiveAction* found = ledger_.entry(id);
    if (!found)
        return;
    const QDateTime at = services_.clock();
    release(*found, QStringLiteral("undo"), at);
    publishLive(at);
}

void LiveAutopilot::watchFocus()
{
    FocusWatcher* watcher = services_.focus;
    if (watching_ || !watcher)
        return;
    watching_ = true;
    connect(watcher, &FocusWatcher::activated, this, [this](int32_t pid) {
        const auto name = groupOf(pid, decidedOn_);
        if (!name)
            return;
        const QDateTime at = services_.clock();
        for (const LiveAction& action : ledger_.open())
            if (action.decision.target == *name)
                release(action, QStringLiteral("focused"), at);
        publishLive(at);
    });
}

void LiveAutopilot::releaseAll()
{
    quitting_ = true;
    leaving_->store(true);
    const QDeadlineTimer deadline(quitWaitMs);
    const auto wait = [&] {
        leverPool_.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())));
        drain();
    };
    // What the lever's thread is doing is finished first: a pull under way ends in the ledger, and
    // is released with the rest.
    wait();
    const QDateTime at = services_.clock();
    for (const Pending& p : std::as_const(pending_)) {
        switch (p.stage) {
        case Stage::planning:
            // Nothing was said of it yet.
            break;
        case Stage::recording:
            // Its line may be out: answered.
            notTaken(p.planned.decision, p.planned.pids.size(), QStringLiteral("Mirev quit first"));
            break;
        case Stage::pulling:
            // Its lever may have acted and nobody answered: its record stays for the next launch,
            // whose release answers its line.
            ledger_.owe(p.planned, p.planned.touched, at);
            owing_.insert(ledger_.owing().constLast().id, Owing{QStringLiteral("quit"), at, true, false});
            triedAtQuit_.insert(ledger_.owing().constLast().id);
            break;
        }
    }
    pending_.clear();
    for (const LiveAction& action : ledger_.open()) {
        checking_.remove(action.id);
        release(action, QStringLiteral("quit"), at);
    }
    for (const LiveAction& owing : ledger_.owing())
        if (!triedAtQuit_.contains(owing.id) && !returning_.contains(owing.id))
            giveBack(owing);
    wait();
    // What did not answer in time is said, and left in the record for the next launch; what was
    // not begun is not begun now.
    leverPool_.clear();
    for (const LiveAction& owing : ledger_.owing()) {
        triedAtQuit_.insert(owing.id);
        auto o = owing_.find(owing.id);
        if (!returning_.contains(owing.id) || o == owing_.end() || o->failedSaid)
            continue;
        o->failedSaid = true;
        QJsonObject fields{
            {QStringLiteral("action"), raw(owing.decision)},
            {QStringLiteral("target"), owing.decision.target},
            {QStringLiteral("why"), o->why},
            {QStringLiteral("failed"), QStringLiteral("the service manager did not answer before Mirev quit")},
        };
        if (o->why != QLatin1String("quit"))
            fields.insert(QStringLiteral("afterMin"), heldMinutes(owing.at, o->at));
        log(QStringLiteral("autopilotRelease"), fields);
    }
    // Only what is under way on the lever's thread can still answer.
    returning_.clear();
    leverJobs_ = leverPool_.activeThreadCount();
    storeLive();
    if (!live_.isEmpty()) {
        live_.clear();
        emit liveChanged();
    }
}
