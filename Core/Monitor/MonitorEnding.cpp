// The monitor's remedies through the one ending gate: trees ended by signal after the gate's
// verdict, applications asked to quit, findings' remedies one after another, the last fix and the
// keep list.
#include "Core/Monitor/Monitor.h"

#include "Core/Base/Background.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/KeepList.h"
#include "Core/Gate/Killer.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/MonitorState.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Platform/Base/Iso8601.h"
#include "Platform/Files/UserDefaults.h"

#include <QDateTime>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace {

// The time a tree has between SIGTERM and SIGKILL; tests shorten it.
std::atomic<double> graceSeconds = 3.0;
constexpr double quitTimeoutSeconds = 30;

// The gate's verdict on the trees of these roots in one list.
Verdict verdictOn(const QList<int32_t>& roots, const Programs::Sample& sample, Safety::Ending ending)
{
    QList<Proc> trees;
    for (int32_t pid : roots)
        trees += sample.tree(pid);
    return Safety::check(trees, sample, ending);
}

// The roots and the detached jobs of a live agent among them: its session ends whole.
QList<int32_t> withJobs(const QList<int32_t>& roots, const Programs::Sample& sample)
{
    QList<int32_t> all = roots;
    for (int32_t pid : roots)
        for (const Proc* job : sample.jobs(pid))
            if (!all.contains(job->id))
                all.append(job->id);
    return all;
}

} // namespace

void Monitor::setGrace(double seconds)
{
    if (std::isfinite(seconds) && seconds >= 0)
        graceSeconds = seconds;
}

EndResult Monitor::end(const QList<int32_t>& pids, const QList<Proc>& procs, bool cautionConfirmed,
                       const QSet<QString>& keep, Safety::Ending ending, const QList<Proc>& latest)
{
    for (int32_t pid : pids) {
        const Proc* p = ProcessTree::find(procs, pid);
        if (p && !p->isMine())
            return EndResult::refused(Classifier::group(*p) + QStringLiteral(" is not yours: listed, never ended"));
    }
    // The evidence at the moment of ending: what the processes hold is read afresh, so a window
    // mapped since the last look is seen.
    const Attachments::Moment since = std::chrono::steady_clock::now();
    Programs::Sample sample(procs, keep);
    sample.readSince(since);
    const QList<int32_t> roots = withJobs(pids, sample);
    Verdict verdict = verdictOn(roots, sample, ending);
    if (!latest.isEmpty() && verdict.kind != Verdict::Kind::never) {
        // The roots as the newer sample shows them, while each is still the named process there.
        QList<int32_t> same;
        for (int32_t pid : roots) {
            const Proc* named = ProcessTree::find(procs, pid);
            const Proc* now = ProcessTree::find(latest, pid);
            if (named && now && now->startTicks == named->startTicks && now->started == named->started)
                same.append(pid);
        }
        if (!same.isEmpty()) {
            Programs::Sample newer(latest, keep);
            newer.readSince(since);
            verdict = Safety::stricter(verdict, verdictOn(same, newer, ending));
        }
    }
    if (verdict.kind == Verdict::Kind::never)
        return EndResult::refused(verdict.text);
    if (verdict.kind == Verdict::Kind::caution && !cautionConfirmed)
        return EndResult::needsConfirmation(verdict.text);
    QList<int32_t> survivors;
    QList<int32_t> gone;
    for (int32_t pid : roots) {
        const Killer::TreeEnd tree = Killer::killTree(pid, procs, graceSeconds.load());
        survivors += tree.survivors;
        if (tree.rootGone)
            gone.append(pid);
        gone += tree.gone;
    }
    return EndResult::ended(survivors, gone);
}

void Monitor::apply(const Finding& finding, bool cautionConfirmed, Done done)
{
    applyOver(finding, std::nullopt, cautionConfirmed, std::move(done));
}

void Monitor::apply(const Finding& finding, const QList<Proc>& named, bool cautionConfirmed, Done done)
{
    applyOver(finding, named, cautionConfirmed, std::move(done));
}

void Monitor::applyOver(const Finding& finding, std::optional<QList<Proc>> named, bool cautionConfirmed, Done done)
{
    switch (finding.remedy.kind) {
    case Remedy::Kind::advice:
    case Remedy::Kind::scanDisk:
        if (done)
            done(EndResult::refused(QStringLiteral("nothing to run")));
        return;
    case Remedy::Kind::killTrees: {
        // Without named processes the current snapshot is both what is named and what is judged.
        QList<Proc> latest = named ? d->snapshot.processes : QList<Proc>();
        QList<Proc> procs = named ? std::move(*named) : d->snapshot.processes;
        d->remedyPool.start([this, finding, procs = std::move(procs), latest = std::move(latest), keep = d->keep,
                             cautionConfirmed, done = std::move(done)] {
            const EndResult result = end(finding.remedy.pids, procs, cautionConfirmed, keep, Safety::Ending::finding, latest);
            QMetaObject::invokeMethod(
                this, [this, finding, result, done] { finishRemedy(finding, result, false, done); }, Qt::QueuedConnection);
        });
        return;
    }
    case Remedy::Kind::quitApp: {
        const QString name = finding.remedy.text;
        // What the gate never ends is not asked to quit either: a kept app, one a live session runs
        // in. The gate reads what the app's processes hold: beside the window, as ending does.
        auto refusal = [name](const Snapshot& snap, const QSet<QString>& keep) {
            return [name, snap, keep] { return quitRefusal(name, snap, keep); };
        };
        Background::run(&d->remedyPool, this, refusal(d->snapshot, d->keep),
                        [this, finding, name, refusal, done = std::move(done)](const std::optional<QString>& refused) {
            if (refused) {
                finishRemedy(finding, EndResult::refused(*refused), true, done);
                return;
            }
            d->services.quitApp(name, quitTimeoutSeconds, this, [this, finding, name, refusal, done](bool quitted) {
                if (quitted) {
                    finishRemedy(finding, EndResult::ended({}), true, done);
                    return;
                }
                // The gate's own reason when it held the app back: nothing was asked of it.
                Background::run(&d->remedyPool, this, refusal(d->snapshot, d->keep),
                                [this, finding, name, done](const std::optional<QString>& held) {
                    finishRemedy(finding,
                                 EndResult::refused(held.value_or(name + QStringLiteral(" did not quit. Check it for a prompt."))),
                                 true, done);
                });
            });
        });
        return;
    }
    }
}

std::optional<QString> Monitor::quitRefusal(const QString& name, const Snapshot& snap, const QSet<QString>& keep)
{
    const auto group = std::find_if(snap.groups.cbegin(), snap.groups.cend(), [&](const AppGroup& g) { return g.id == name; });
    if (group == snap.groups.cend())
        return std::nullopt;
    const Verdict verdict = Safety::check(*group, Programs::Sample(snap.processes, keep));
    if (verdict.kind != Verdict::Kind::never)
        return std::nullopt;
    // A kept app is refused in End's words.
    if (verdict.text.startsWith(Programs::keptReason() + QStringLiteral(" (")))
        return QStringLiteral("Left running: ") + verdict.text + QLatin1Char('.');
    return QStringLiteral("Mirev leaves ") + name + QStringLiteral(" running: ") + verdict.text + QStringLiteral(" runs in it.");
}

void Monitor::finishRemedy(const Finding& finding, const EndResult& result, bool quit, const Done& done)
{
    QJsonObject fields{{QStringLiteral("finding"), finding.id}, {QStringLiteral("gainMB"), MonitorShared::mb(finding.gainBytes)}};
    result.addLogField(fields);
    if (quit)
        fields.insert(QStringLiteral("quit"), result.kind == EndResult::Kind::ended);
    log(QStringLiteral("remedy"), fields);
    refresh();
    if (done)
        done(result);
}

void Monitor::applyAll(const QList<Finding>& findings, const QList<Proc>& named, bool cautionConfirmed,
                       std::function<void(const QList<EndResult>&)> done)
{
    auto chain = std::make_shared<Chain>();
    chain->findings = findings;
    chain->named = named;
    chain->cautionConfirmed = cautionConfirmed;
    chain->done = std::move(done);
    applyNext(chain);
}

void Monitor::applyNext(const std::shared_ptr<Chain>& chain)
{
    if (chain->results.size() == chain->findings.size()) {
        if (chain->done)
            chain->done(chain->results);
        return;
    }
    const Finding& next = chain->findings.at(chain->results.size());
    apply(next, chain->named, chain->cautionConfirmed, [this, chain](const EndResult& result) {
        chain->results.append(result);
        applyNext(chain);
    });
}

void Monitor::kill(int32_t pid, const QList<Proc>& named, bool cautionConfirmed, Done done)
{
    const QDateTime at = now();
    // The grace and the names of the log line (desktop entries) are waited for beside the window.
    d->remedyPool.start([this, pid, procs = named, latest = d->snapshot.processes, keep = d->keep, cautionConfirmed,
                         at, done = std::move(done)] {
        const Proc* found = ProcessTree::find(procs, pid);
        const EndResult result = end({pid}, procs, cautionConfirmed, keep, Safety::Ending::own, latest);

        QJsonObject fields{{QStringLiteral("pid"), pid}};
        if (found) {
            fields.insert(QStringLiteral("group"), Classifier::group(*found));
            fields.insert(QStringLiteral("cmd"), Fmt::prefix(found->command.text(), 120));
            fields.insert(QStringLiteral("ageH"), found->age(at) / 3600);
            fields.insert(QStringLiteral("mb"), MonitorShared::mb(found->footprintBytes));
        } else {
            fields.insert(QStringLiteral("group"), QStringLiteral("?"));
            fields.insert(QStringLiteral("cmd"), QString());
            fields.insert(QStringLiteral("ageH"), -1);
            fields.insert(QStringLiteral("mb"), 0);
        }
        fields.insert(QStringLiteral("children"), ProcessTree::descendants(pid, procs).size());
        result.addLogField(fields);
        QMetaObject::invokeMethod(this, [this, result, fields, done] {
            if (result.kind == EndResult::Kind::ended)
                refresh();
            log(QStringLiteral("kill"), fields);
            if (done)
                done(result);
        }, Qt::QueuedConnection);
    });
}

void Monitor::recordFix(const QString& line)
{
    // Whole seconds: the stored time has no finer unit, and a relaunch reads the same value.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(now().toSecsSinceEpoch(), Qt::UTC);
    d->lastFix = LastFix{at, line};
    emit lastFixChanged();
    UserDefaults::setRecord(MonitorShared::lastFixKey,
                            {{QStringLiteral("at"), Iso8601::format(at)}, {QStringLiteral("line"), line}});
}

void Monitor::keepRunning(const QString& command)
{
    KeepList::add(command);
    QSet<QString> kept = d->keep;
    kept.insert(command);
    d->setKeep(kept);
    pilot_->setKeep(kept);
    log(QStringLiteral("keep"), {{QStringLiteral("cmd"), Fmt::prefix(command, 160)}});
    refresh();
}
