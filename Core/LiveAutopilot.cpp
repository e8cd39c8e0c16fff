// The autopilot the monitor runs on each sample: its decisions, the levers it takes through the
// ledger and their read-back, its suggestions and restarts.
#include "Core/LiveAutopilot.h"

#include "Core/Approvals.h"
#include "Core/Classifier.h"
#include "Core/Killer.h"
#include "Core/LiveActionsFile.h"
#include "Core/Log.h"
#include "Core/Suggestions.h"
#include "Platform/Signals.h"
#include "Platform/StandardError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// Seconds by the service clock: the least gap between two reads of the shadow record.
constexpr double recordReadSeconds = 3600;
// How long a restart stays in restarts_: its target gets no second restart in that time, and
// surviving it without regrowth counts as held.
constexpr double restartWindowSeconds = 3600;
// Growth seen within this time of a restart is not yet held against it.
constexpr double regrowSeconds = 120;

qint64 gainMB(const Decision& d)
{
    // The shift drops the remainder: 1,572,864 bytes (1.5 MiB) gives 1.
    return qint64(d.gainBytes >> 20);
}

qint64 wholeMinutes(double seconds)
{
    // Cut towards zero, so 119 s gives 1 and -90 s gives -1; heldMinutes() raises the negative
    // ones to 0.
    return qint64(std::trunc(seconds / 60.0));
}

// Minutes a live action was held: none when the clock was set back since it went live.
qint64 heldMinutes(const QDateTime& from, const QDateTime& to)
{
    return std::max<qint64>(0, wholeMinutes(double(from.msecsTo(to)) / 1000.0));
}

double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    // Signed: negative when the clock was set back between the two times, which callers must allow
    // for.
    return double(from.msecsTo(to)) / 1000.0;
}

QString raw(const Decision& d)
{
    return Decision::rawValue(d.action);
}

// The group of the process with pid: from the sample when it is there, else read now.
std::optional<QString> groupOf(int32_t pid, const QList<Proc>& procs)
{
    for (const Proc& p : procs)
        if (p.id == pid)
            return Classifier::group(p);
    // A process started after the sample is found here; one that has ended gives no group, and
    // callers then treat it as matching no target.
    if (const auto p = ProcessScanner::read(Killer::liveTable(), pid))
        return Classifier::group(*p);
    return std::nullopt;
}

} // namespace

LiveAutopilot::LiveAutopilot(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    history_.observedSince = services_.clock();
    ledger_.levers = services_.levers;
    // One thread per pool keeps its jobs in order. For the writer this is a rule: each save
    // replaces the whole file, so an older list finishing last would bring back actions already
    // released.
    recordPool_.setMaxThreadCount(1);
    leverPool_.setMaxThreadCount(1);
    writerPool_.setMaxThreadCount(1);
    writerPool_.setExpiryTimeout(-1);
    // File jobs reach this object through the inbox, which they hold themselves, so a job that
    // outlasts the object still has a valid lock and pointer to look at.
    inbox_->self = this;
}

LiveAutopilot::~LiveAutopilot()
{
    // Set first: a read-back in its wait sees this within about 10 ms and gives up, where the
    // waits below could otherwise last for the whole stop and settle time.
    leaving_->store(true);
    // Must come before the waits, since it queues the last write of the record that they wait for.
    releaseAll();
    {
        QMutexLocker lock(&inbox_->lock);
        // Under the lock, so a job in the middle of posting finishes first and later ones find
        // null and post nothing.
        inbox_->self = nullptr;
    }
    // The record's last write is waited for: the next launch reads what it left.
    if (services_.behindLog)
        Log::drain();
    writerPool_.waitForDone();
    recordPool_.waitForDone();
    // Read-back and restart jobs capture this object directly, not the inbox, so both pools must
    // be empty before its members go.
    leverPool_.waitForDone();
    restartPool_.waitForDone();
}

void LiveAutopilot::behindLog(std::function<void()> job)
{
    // Without the service's own queue the single writer thread takes the job, so the calling
    // thread does not wait on the disk in either case.
    if (services_.behindLog)
        services_.behindLog(std::move(job));
    else
        writerPool_.start(std::move(job));
}

bool LiveAutopilot::held(const QString& target) const
{
    // Pending takes count as held although their lever is not pulled yet; otherwise the next
    // sample could take the same target again while its record is being written.
    return ledger_.isOpen(target)
        || std::any_of(pending_.cbegin(), pending_.cend(), [&](const Pending& p) { return p.planned.decision.target == target; });
}

void LiveAutopilot::log(const QString& kind, const QJsonObject& fields) const
{
    Log::to(services_.log, kind, fields);
}

std::optional<QString> LiveAutopilot::foreground(const QList<Proc>& procs) const
{
    FocusWatcher* watcher = services_.focus;
    // No watcher, no frontmost pid or no group for it all end as nullopt, and run() then releases
    // nothing for focus.
    const auto pid = watcher ? watcher->frontmostPid() : std::nullopt;
    return pid ? groupOf(*pid, procs) : std::nullopt;
}

std::optional<QFuture<ShadowRecord>> LiveAutopilot::readRecordIfDue(const QDateTime& at)
{
    // The log is read only while a rule that could act is approved.
    QSet<Decision::Action> approved = Approvals::actions();
    // Approval of end alone does not cause a read.
    approved.remove(Decision::Action::end);
    if (approved.isEmpty())
        return std::nullopt;
    // The absolute value covers a clock set back: asked at 12:00 with the clock now at 10:00 gives
    // -7200 s, which counts as 7200 and is due, instead of blocking reads until 13:00.
    if (recordAsked_ && std::abs(secondsBetween(*recordAsked_, at)) < recordReadSeconds)
        return std::nullopt;
    // Marked when asked, not when the answer is in, so samples taken during a slow read do not
    // queue more of them.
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

// Writes the open actions together with the pending takes. Pending ones must be in it: their lever
// is pulled once the record is down, and a rewrite without them would leave a crash at that point
// with nothing to undo from. With always set, the list is written even when it equals the last
// one.
void LiveAutopilot::storeLive(bool always)
{
    QList<LiveAction> open = ledger_.open();
    for (const Pending& p : std::as_const(pending_))
        open.append(p.planned);
    if (open == stored_ && !always)
        return;
    // Set before the write has happened, so an unchanged list is not queued twice; stored() takes
    // it back when the write fails.
    stored_ = open;
    ++writing_;
    // The job owns a copy of the list as it is now; later changes queue their own write behind it.
    behindLog([inbox = inbox_, open] {
        QString error;
        const bool ok = LiveActionsFile::save(open, &error);
        QMutexLocker lock(&inbox->lock);
        if (LiveAutopilot* self = inbox->self)
            QMetaObject::invokeMethod(self, [self, open, ok, error] { self->stored(open, ok, error); }, Qt::QueuedConnection);
    });
}

// Runs back on this object's thread with one write's result. A failed list is forgotten only if no
// newer one has replaced it; the next storeLive() with something to list then differs from stored_
// and writes again.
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

// Starts a take and returns before the lever is pulled: plan, pending entry, log line, record on
// disk, then recorded() pulls it. True means that this chain was started, not that a process was
// paused or demoted; false means that nothing was queued to be taken.
bool LiveAutopilot::take(const Decision& d, const QList<Proc>& procs, const QString& how, const QDateTime& at)
{
    if (held(d.target))
        return false;
    // The plan reads what the undo will need before anything changes, so that the record can be on
    // disk ahead of the lever.
    const std::optional<LiveAction> planned = ledger_.plan(d, procs, at);
    if (!planned)
        return false;
    // The record could not be written last time: nothing is taken (nor said) until a write of it
    // with this take in it succeeds; a crash meanwhile leaves it marked as never logged.
    if (unrecorded_) {
        QList<LiveAction> probe = ledger_.open();
        for (const Pending& p : std::as_const(pending_))
            probe.append(p.planned);
        probe.append(*planned);
        probe.last().logged = false;
        // This write tests the disk with the same content a real take would need. The take itself
        // is not resumed from here: a later sample or click has to ask again.
        behindLog([inbox = inbox_, probe] {
            QString error;
            const bool ok = LiveActionsFile::save(probe, &error);
            QMutexLocker lock(&inbox->lock);
            if (LiveAutopilot* self = inbox->self)
                QMetaObject::invokeMethod(self, [self, ok] {
                    if (!ok)
                        return;
                    self->unrecorded_ = false;
                    // The probe listed an action that was not taken. Forcing a write replaces it
                    // with the true list, even where that list equals stored_.
                    self->storeLive(true);
                }, Qt::QueuedConnection);
        });
        return false;
    }
    // Entered before the line and the write are queued: from here on held() blocks the target, and
    // recorded() looks the take up by this id.
    pending_.insert(planned->id, Pending{*planned, procs, how});
    // The line claims what the lever is about to do; what does not hold is said after it.
    uint64_t gain = d.gainBytes;
    // The decision's gain covers all its pids, so it is counted again when the plan has fewer.
    // With three pids decided and two planned at 400 and 100 MiB, the line says 500.
    if (planned->pids.size() != d.pids.size()) {
        gain = 0;
        for (const Proc& p : procs)
            if (planned->pids.contains(p.id))
                gain += p.footprintBytes;
    }
    QJsonObject fields{
        {QStringLiteral("action"), raw(d)},
        {QStringLiteral("target"), d.target},
        {QStringLiteral("pids"), planned->pids.size()},
        {QStringLiteral("gainMB"), qint64(gain >> 20)},
    };
    // An accepted suggestion goes without the reason, which its suggestionShown line carries.
    if (how == QLatin1String("autopilotAction"))
        fields.insert(QStringLiteral("reason"), d.reason);
    QList<LiveAction> records = ledger_.open();
    for (const Pending& p : std::as_const(pending_))
        records.append(p.planned);
    // The job below writes this list, so a storeLive() in the meantime finds nothing new and
    // queues no second write.
    stored_ = records;
    // On the writer's thread, in order: the line on disk, then the record that holds the action
    // (and whether its line made it), then the lever back here.
    const QUuid id = planned->id;
    // Runs away from this object's thread, hence the copies of the list and the id; members are
    // reached only by the queued call to recorded().
    Log::Then then = [inbox = inbox_, records, id](bool logged) mutable {
        // Marks just this take. If it is left to the next launch with logged false, releaseLeft()
        // says so in its release line.
        for (LiveAction& a : records)
            if (a.id == id)
                a.logged = logged;
        QString error;
        const bool ok = LiveActionsFile::save(records, &error);
        QMutexLocker lock(&inbox->lock);
        if (LiveAutopilot* self = inbox->self)
            QMetaObject::invokeMethod(self, [self, id, records, ok, error] { self->recorded(id, records, ok, error); },
                                      Qt::QueuedConnection);
    };
    if (services_.logThen) {
        services_.logThen(how, fields, std::move(then));
    } else {
        // Without logThen the line goes out first and the record follows on the writer's thread,
        // which keeps the same order of line, record, lever.
        log(how, fields);
        writerPool_.start([then = std::move(then)] { then(true); });
    }
    return true;
}

// The second half of take(), on this object's thread once the record's write has succeeded or
// failed. The pending entry is removed on either path, so a failed take frees its target for a
// later sample.
void LiveAutopilot::recorded(const QUuid& id, const QList<LiveAction>& written, bool ok, const QString& error)
{
    const auto it = pending_.find(id);
    // Called off meanwhile (the program quits): said then.
    if (it == pending_.end())
        return;
    // A copy, because the erase below destroys the entry while d and the lambda still refer to the
    // decision.
    const Pending p = it.value();
    pending_.erase(it);
    const Decision& d = p.planned.decision;
    const auto notTaken = [&](int pids, const QString& why) {
        log(QStringLiteral("autopilotNotTaken"), {
            {QStringLiteral("action"), raw(d)},
            {QStringLiteral("target"), d.target},
            {QStringLiteral("pids"), pids},
            {QStringLiteral("reason"), QStringLiteral("could not %1 %2: %3").arg(raw(d), d.target, why)},
        });
    };
    if (!ok) {
        // Nothing is paused or demoted that a crash could leave so: the autopilot holds back until
        // the record can be written again.
        if (stored_ == written)
            stored_.clear();
        // The held line is written on the first failure of a row; the take's own autopilotNotTaken
        // line follows each time, as its action line is already out.
        if (!unrecorded_) {
            unrecorded_ = true;
            log(QStringLiteral("autopilotHeld"), {
                {QStringLiteral("action"), raw(d)},
                {QStringLiteral("target"), d.target},
                {QStringLiteral("error"), QStringLiteral("cannot write %1 (%2)").arg(LiveActionsFile::path(), error)},
            });
        }
        notTaken(int(p.planned.pids.size()), QStringLiteral("its record could not be written"));
        // With the pending entry gone, this also queues a record without the failed take.
        publishLive(services_.clock());
        return;
    }
    unrecorded_ = false;
    // The first point at which processes are touched. The sample kept with the take is passed
    // along, so the lever can tell whether a pid is still the process that was decided on.
    const std::optional<LiveAction> applied = ledger_.pull(p.planned, p.procs);
    if (!applied) {
        notTaken(int(p.planned.pids.size()), QStringLiteral("no process could be acted on"));
        publishLive(services_.clock());
        return;
    }
    // What the lever could not act on at all is said at once; the rest is read back.
    const qsizetype missed = p.planned.pids.size() - applied->pids.size();
    if (missed > 0)
        notTaken(int(missed), QStringLiteral("no process could be acted on"));
    // Must precede publishLive(): it puts the id into checking_, which keeps the action out of the
    // live list until the read-back has confirmed it.
    checkLever(*applied, p.how);
    publishLive(services_.clock());
}

// Undoes what an earlier run left in the file. Those actions are not in this run's ledger, so the
// levers are called directly. The forced write at the end matters at launch: the open list and
// stored_ are then both empty, and an unforced call would leave the old file in place.
void LiveAutopilot::releaseLeft()
{
    const QList<LiveAction> left = LiveActionsFile::load();
    const QDateTime at = services_.clock();
    for (const LiveAction& action : left) {
        // Only a process that is still the one acted on: the pid may name another by now.
        QList<Lever::Touched> same;
        for (const Lever::Touched& t : action.touched)
            if (Signals::isStill(t.pid, t.startTicks, Killer::liveTable()))
                same.append(t);
        // With its processes gone there is nothing to undo and no line to write; the entry drops
        // out at the rewrite below.
        if (same.isEmpty())
            continue;
        if (action.decision.action == Decision::Action::pause)
            ledger_.levers.resume(same);
        else
            ledger_.levers.restore(same);
        QJsonObject fields{
            {QStringLiteral("action"), raw(action.decision)},
            {QStringLiteral("target"), action.decision.target},
            {QStringLiteral("why"), QStringLiteral("launch")},
            {QStringLiteral("afterMin"), heldMinutes(action.at, at)},
        };
        // Its own line never reached the log: the release says so, and stands for both.
        if (!action.logged)
            fields.insert(QStringLiteral("logged"), false);
        log(QStringLiteral("autopilotRelease"), fields);
    }
    // What this run holds open stays listed; the rest is done with.
    storeLive(true);
}

// Call after a change to the ledger, pending_ or checking_: it brings the file up to date, then
// the list shown to the user, and signals only when that list differs.
void LiveAutopilot::publishLive(const QDateTime& at)
{
    storeLive();
    QList<LiveAction> live = ledger_.undoable(at);
    // Actions still being read back are in the file, as a crash must be able to undo them, but are
    // not shown as live yet.
    live.removeIf([this](const LiveAction& a) { return checking_.contains(a.id); });
    if (live == live_)
        return;
    live_ = live;
    emit liveChanged();
}

// One sample's pass. History is updated first because the engine decides from it; decisions are
// then split into those acted on and the shadow ones, open actions are released where their cause
// is gone, and the shadow list feeds the suggestions and the scorer.
void LiveAutopilot::run(const Snapshot& snap, const QSet<QString>& keep, const QDateTime& at)
{
    notTaken_.clear();
    const std::optional<QString> front = foreground(snap.processes);
    if (front)
        history_.lastFocused.insert(*front, at);
    for (const AppGroup& g : snap.groups)
        if (g.cpuPercent > 1.0)
            history_.lastBusy.insert(g.id, at);
    engine_.keep = keep;

    // Before deciding: a restart that has reached its hour leaves restarts_ here, so the filter
    // below lets its target through in this same sample.
    scoreRestarts(snap, at);

    QList<Decision> decisions = engine_.decide(snap, history_, front, at);
    // A target restarted within the hour gets no new restart, neither as an action nor as a
    // suggestion.
    decisions.removeIf([&](const Decision& d) {
        return d.action == Decision::Action::restart && restarts_.contains(d.target);
    });

    const QSet<Decision::Action> acting = actingRules();
    QList<Decision> shadow;
    for (const Decision& d : std::as_const(decisions)) {
        // Decisions of rules that may not act are not lost: they become suggestions and are scored
        // as if they had been taken.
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
        // An action still being read back waits for a later sample here. The focus signal in
        // watchFocus() does release it at once.
        if (checking_.contains(action.id))
            continue;
        // Focus is tested first, so it is the reason logged even when the condition has passed as
        // well. A pause ends when memory pressure does, a demotion when the machine is no longer
        // loaded.
        if (front && *front == action.decision.target)
            release(action, QStringLiteral("focused"), at);
        else if (action.decision.action == Decision::Action::pause ? !c.underPressure : !c.loaded)
            release(action, QStringLiteral("condition passed"), at);
    }

    ledger_.prune(at);
    publishLive(at);

    if (shadow_ != shadow) {
        shadow_ = shadow;
        emit shadowChanged();
    }
    // Kept for the time between samples: an accepted suggestion acts on the processes its decision
    // was made from, and a focus change looks its pid up here.
    decidedOn_ = snap.processes;

    QList<Decision> offered;
    for (const Decision& d : std::as_const(shadow)) {
        // Counts what was offered, not what was looked at: with the first of four decisions
        // dismissed, the second and third are offered.
        if (offered.size() == 2)
            break;
        if (d.action == Decision::Action::end || held(d.target) || Suggestions::isDismissed(d.target, at))
            continue;
        offered.append(d);
    }
    if (suggestions_ != offered) {
        suggestions_ = offered;
        emit suggestionsChanged();
    }
    for (const Decision& d : std::as_const(offered)) {
        // The log gets a line when a target is first offered; the same offer on the following
        // samples adds none.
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

    // Follows the shadow decisions over later samples to see whether they would have been right.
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
        // A regretted decision goes into the history that the next sample's decide() is given.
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

// Judges past restarts by what the later samples show. With a critical extension host finding for
// the target at 90 s nothing is said yet; at 130 s it is regret:regrew. Without such a finding the
// restart is held once 3600 s have passed.
void LiveAutopilot::scoreRestarts(const Snapshot& snap, const QDateTime& at)
{
    // The loop walks a copy, since it removes from and inserts into restarts_; the target
    // reference also stays valid that way.
    const QHash<QString, Restart> restarts = restarts_;
    for (auto it = restarts.constBegin(); it != restarts.constEnd(); ++it) {
        const QString& target = it.key();
        const double age = secondsBetween(it->at, at);
        if (age >= restartWindowSeconds)
            restarts_.remove(target);
        // An entry already judged stays until its hour is over, only to block another restart.
        if (it->scored)
            continue;
        QString outcome;
        const bool regrew = std::any_of(snap.findings.cbegin(), snap.findings.cend(), [&](const Finding& f) {
            return f.id == QStringLiteral("holder:") + target && f.severity == Finding::Severity::critical
                && f.evidence.startsWith(QLatin1String("extension host"));
        });
        // Regrowth is tested before age, so a sample that first sees it after the hour still
        // counts as regret.
        if (age > regrowSeconds && regrew)
            outcome = QStringLiteral("regret:regrew");
        else if (age >= restartWindowSeconds)
            outcome = QStringLiteral("held");
        else
            continue;
        // Put back as scored: one outcome per restart, with the target blocked for the rest of the
        // hour.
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
    // Entered before the processes are ended, so the next sample cannot ask for the same restart
    // while this one runs; it stays even if ending them fails.
    restarts_.insert(decision.target, Restart{at, false});
    QJsonObject fields{
        {QStringLiteral("action"), QStringLiteral("restart")},
        {QStringLiteral("target"), decision.target},
        {QStringLiteral("pids"), decision.pids.size()},
        {QStringLiteral("gainMB"), gainMB(decision)},
        {QStringLiteral("reason"), decision.reason},
    };
    // Written as a decision too, so that the shadowOutcome line from scoreRestarts() has one to
    // answer.
    log(QStringLiteral("shadowDecision"), fields);
    // An approved or accepted restart counts as the confirmation of a busy tree.
    restartPool_.start([this, end = services_.end, pids = decision.pids, procs, how, fields]() mutable {
        const EndResult result = end(pids, procs, true);
        result.addLogField(fields);
        // The action's own line waits until the end result has added its fields, and is written on
        // this object's thread.
        QMetaObject::invokeMethod(this, [this, how, fields] { log(how, fields); }, Qt::QueuedConnection);
    });
}

// Reads the lever's effect back on a pool thread, as the waits can take seconds. The pool has one
// thread, so read-backs follow one another and a slow stop delays the checks behind it.
void LiveAutopilot::checkLever(const LiveAction& applied, const QString& how)
{
    checking_.insert(applied.id);
    leverPool_.start([this, readBack = ledger_.levers.readBack, leaving = leaving_, applied, how] {
        const Lever::Wait wait = [leaving](int ms) {
            // A fixed deadline keeps oversleeping from adding up over the thirty or so naps of a
            // 300 ms wait.
            QDeadlineTimer deadline(ms);
            while (!leaving->load()) {
                const qint64 left = deadline.remainingTime();
                if (left <= 0)
                    return true;
                // Short naps let the loop notice leaving soon after it is set.
                QThread::msleep(ulong(std::min<qint64>(left, 10)));
            }
            return false;
        };
        const Lever::ReadBack found = readBack(applied.decision.action, applied.touched, wait);
        QMetaObject::invokeMethod(
            this, [this, id = applied.id, found, how] { leverChecked(id, found, how); },
            Qt::QueuedConnection);
    });
}

void LiveAutopilot::leverChecked(const QUuid& id, const Lever::ReadBack& found, const QString& how)
{
    // Released meanwhile (its app came to the front, the program quits): nothing more to say.
    if (!checking_.remove(id))
        return;
    const auto it = std::find_if(ledger_.actions.cbegin(), ledger_.actions.cend(),
                                 [&](const LiveAction& a) { return a.id == id; });
    if (it == ledger_.actions.cend() || !it->isOpen())
        return;
    // A copy, because keep() below works on the ledger that the iterator points into.
    const LiveAction applied = *it;
    const Decision& d = applied.decision;
    // Taken processes that the read-back does not list as held, whether they resumed, were set
    // back or have ended.
    QList<Lever::Touched> lost;
    for (const Lever::Touched& t : applied.touched)
        if (std::none_of(found.held.cbegin(), found.held.cend(), [&](const Lever::Touched& h) { return h.pid == t.pid; }))
            lost.append(t);
    const std::optional<LiveAction> kept = ledger_.keep(id, found.held);

    if (!lost.isEmpty()) {
        // Nothing is left half done: a stop still to be taken is called off, a demotion taken back.
        if (d.action == Decision::Action::pause)
            ledger_.levers.resume(lost);
        else
            ledger_.levers.restore(lost);
        // Remembered until the next run(), so accepting the same suggestion again does not retry
        // processes that just failed; untried() leaves them out.
        notTaken_ += lost;
        log(QStringLiteral("autopilotNotTaken"), {
            {QStringLiteral("action"), raw(d)},
            {QStringLiteral("target"), d.target},
            {QStringLiteral("pids"), lost.size()},
            {QStringLiteral("reason"), QStringLiteral("could not %1 %2: %3").arg(raw(d), d.target, found.why)},
        });
    }
    // Its line went out before the lever was pulled; an accepted suggestion goes once it holds.
    if (kept && how == QLatin1String("suggestionAccepted")) {
        suggestions_.removeIf([&](const Decision& s) { return s.target == d.target; });
        emit suggestionsChanged();
    }
    // The id has left checking_, so what was kept now shows up in the live list.
    publishLive(services_.clock());
}

QList<Proc> LiveAutopilot::untried(const QList<Proc>& procs) const
{
    QList<Proc> list = procs;
    list.removeIf([this](const Proc& p) {
        // Both pid and start ticks must match: a new process that was given an old pid has not
        // been tried.
        return std::any_of(notTaken_.cbegin(), notTaken_.cend(),
                           [&](const Lever::Touched& t) { return t.pid == p.id && t.startTicks == p.startTicks; });
    });
    return list;
}

void LiveAutopilot::release(const LiveAction& action, const QString& why, const QDateTime& at)
{
    // Its line went out before its lever was pulled, so its release is said even while it is
    // still being read back.
    checking_.remove(action.id);
    // Gives nothing when there is no such action to undo, and then no line is written. Publishing
    // is left to the caller, so several releases in a row cost one record write and one signal.
    const auto undone = ledger_.undo(action.id, at);
    if (!undone)
        return;
    log(QStringLiteral("autopilotRelease"), {
        {QStringLiteral("action"), raw(undone->decision)},
        {QStringLiteral("target"), undone->decision.target},
        {QStringLiteral("why"), why},
        {QStringLiteral("afterMin"), heldMinutes(undone->at, at)},
    });
}

void LiveAutopilot::setKeep(const QSet<QString>& keep)
{
    // run() sets this again on each sample; setting it here makes a new keep count at once for a
    // suggestion accepted in between.
    engine_.keep = keep;
}

void LiveAutopilot::acceptSuggestion(const Decision& decision, const QDateTime& at)
{
    auto dropTarget = [&] {
        suggestions_.removeIf([&](const Decision& s) { return s.target == decision.target; });
        emit suggestionsChanged();
    };
    // Kept since it was offered: nothing of it is touched, and it is offered no more.
    if (engine_.touchesKept(decision, decidedOn_)) {
        // The list may be older than the keep choice, so the check is made again at the moment of
        // the click.
        dropTarget();
        return;
    }
    if (decision.action == Decision::Action::restart) {
        // A restart has no lever to read back, so its suggestion is dropped right away instead of
        // in leverChecked().
        restart(decision, decidedOn_, QStringLiteral("suggestionAccepted"), at);
        dropTarget();
        return;
    }
    // Logged before the lever is pulled; the suggestion is taken away once the lever holds.
    take(decision, untried(decidedOn_), QStringLiteral("suggestionAccepted"), at);
}

void LiveAutopilot::dismissSuggestion(const Decision& decision, const QDateTime& at)
{
    // Makes run() pass over the target for as long as the dismissal lasts; the removal below
    // spares the user waiting for the next sample.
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
    const auto found = std::find_if(ledger_.actions.cbegin(), ledger_.actions.cend(),
                                    [&](const LiveAction& a) { return a.id == id; });
    // The action may have been released between the click and this call; nothing is logged then.
    if (found == ledger_.actions.cend())
        return;
    const QDateTime at = services_.clock();
    release(*found, QStringLiteral("undo"), at);
    publishLive(at);
}

void LiveAutopilot::watchFocus()
{
    FocusWatcher* watcher = services_.focus;
    // A second connection would handle every activation twice.
    if (watching_ || !watcher)
        return;
    watching_ = true;
    // Releases as soon as the app comes to the front, so the user does not meet a paused window
    // until the next sample.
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
    // Takes still waiting for their record are called off: their line is answered.
    for (const Pending& p : std::as_const(pending_))
        log(QStringLiteral("autopilotNotTaken"), {
            {QStringLiteral("action"), raw(p.planned.decision)},
            {QStringLiteral("target"), p.planned.decision.target},
            {QStringLiteral("pids"), p.planned.pids.size()},
            {QStringLiteral("reason"), QStringLiteral("could not %1 %2: Mirev quit first")
                                           .arg(raw(p.planned.decision), p.planned.decision.target)},
        });
    // Cleared before storeLive(), so the last record does not list takes whose lever was not
    // pulled; a recorded() call still queued then finds no entry and leaves the processes alone.
    pending_.clear();
    const QDateTime at = services_.clock();
    for (const LiveAction& action : ledger_.undoAll(at)) {
        // A read-back that reports after this is ignored by leverChecked().
        checking_.remove(action.id);
        log(QStringLiteral("autopilotRelease"), {
            {QStringLiteral("action"), raw(action.decision)},
            {QStringLiteral("target"), action.decision.target},
            {QStringLiteral("why"), QStringLiteral("quit")},
        });
    }
    // With everything undone the list is empty, which removes the file and leaves the next launch
    // nothing to release.
    storeLive();
    if (!live_.isEmpty()) {
        live_.clear();
        emit liveChanged();
    }
}
