// Actions: the questions, the calls into the monitor and the result lines of the user's actions.
#include "App/Panel/Actions.h"

#include "App/Design/AppIcons.h"
#include "App/Design/CardFace.h"
#include "App/Design/Plain.h"
#include "Core/Base/Background.h"
#include "Core/Base/Fmt.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <memory>

namespace Actions {

namespace {

// Turns a request to end or quit something into a question, a call into the monitor and one result
// line. freeAll, run and end each take one snapshot at the start and use it for both the question
// and the wording of the result, so the two agree. freeAll handles the freeable findings as a
// batch, run a single finding's remedy, end one process tree, and quit wraps an app in a finding
// and goes through run. Replies are dropped once the view that asked is gone, and a cancelled
// question answers with an empty result.
const QString dot = QStringLiteral(" \u00B7 ");

// True when the roots had all gone before anything was signalled. The empty check matters because
// no roots would otherwise compare as 0 >= 0 and pass for gone.
bool allGone(const QList<int32_t>& roots, const EndResult& r)
{
    return !roots.isEmpty() && r.rootsGone(roots) >= roots.size();
}

// "node (pid 7), pid 9": each pid by its group in the snapshot, or bare when it is not there.
QString namedPids(const QList<int32_t>& pids, const Snapshot& in)
{
    QStringList names;
    for (int32_t pid : pids) {
        if (const Proc* p = ProcessTree::find(in.processes, pid))
            names.append(Classifier::group(*p) + QStringLiteral(" (pid ") + QString::number(pid) + QLatin1Char(')'));
        else
            names.append(QStringLiteral("pid ") + QString::number(pid));
    }
    return names.join(QStringLiteral(", "));
}

QString programs(int64_t n)
{
    return Fmt::plural(n, QStringLiteral("program"));
}

QString leftRunning(const QString& reason)
{
    return QStringLiteral("Left running: ") + reason + QLatin1Char('.');
}

// Why a finding stays, in its own words: "A database server (postgres, pid 812) — never ended
// from a button."
QString neverLine(const QString& reason)
{
    // The Keep reason is recognised by its exact text and gets a sentence of its own instead of
    // being placed before the dash.
    if (reason == Diagnoser::keptReason())
        return QStringLiteral("On your Keep list \u2014 never ended from a button.");
    QString line = reason;
    // An empty reason has no first character to raise, so it is left as it is.
    if (!line.isEmpty())
        line[0] = line[0].toUpper();
    return line + QStringLiteral(" \u2014 never ended from a button.");
}

QString cautionTail(const std::optional<QString>& caution)
{
    // Starts with a space so that it can follow a finished sentence directly; without a caution
    // nothing is added.
    return caution ? QLatin1Char(' ') + *caution + QStringLiteral(", so it may lose that work.") : QString();
}

// Calls back unless the view that asked has gone.
template <typename F>
auto guarded(QObject* context, F callback)
{
    // The flag remembers whether a view was given at all, since a null QPointer alone cannot tell
    // "no view" from "view deleted since". With no view the callback still runs; with a deleted
    // one it is dropped, and an empty callback is skipped in both cases.
    return [had = context != nullptr, view = QPointer<QObject>(context), callback = std::move(callback)](auto&&... args) {
        if (callback && (!had || view))
            callback(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Free

Confirmation freeConfirmation(const Snapshot& snap)
{
    const QList<Finding> free = snap.freeable();
    // Counts processes, not findings, so one finding whose tree holds three processes is put to
    // the user as three programs.
    const int64_t n = programCount(free, snap.processes);

    Confirmation c;
    c.title = QStringLiteral("End ") + programs(n) + QLatin1Char('?');
    c.message = QStringLiteral("Frees ") + Fmt::mb(snap.freeableBytes())
                + QStringLiteral(". Only what passes the safety check ends.");
    c.verb = QStringLiteral("End ") + programs(n);
    for (const Finding& f : free) {
        const CardFace face(f, snap);
        c.ends.append({Tone::safe, Plain::name(f, face), Plain::sentence(f, face, snap), Fmt::mb(f.gainBytes), face.icon});
    }
    for (const Finding& f : snap.findings) {
        // What the button does not end is listed with a reason. The first match below decides, so
        // a finding that may never be ended says so even if it also carries a caution.
        if (free.contains(f))
            continue;
        const CardFace face(f, snap);
        QString line;
        if (f.neverReason)
            line = neverLine(*f.neverReason);
        else if (f.caution)
            line = QStringLiteral("Busy \u2014 it has its own button and asks first.");
        else if (f.remedy.kind == Remedy::Kind::quitApp)
            line = QStringLiteral("Quit it yourself when you are ready.");
        else
            line = QStringLiteral("Nothing to end \u2014 a tip only.");
        c.leftAlone.append({tone(f), Plain::name(f, face), line, QString(), face.icon});
    }
    return c;
}

int64_t programCount(const QList<Finding>& findings, const QList<Proc>& processes)
{
    // Every process that would end, each once: a root's tree ends with it.
    QList<int32_t> roots;
    // Only tree remedies contribute roots; advice or an app to quit adds nothing to the count.
    for (const Finding& f : findings)
        if (f.remedy.kind == Remedy::Kind::killTrees)
            roots += f.remedy.pids;
    return ProcessTree::count(roots, processes);
}

QString endingText(int64_t processes)
{
    return QStringLiteral("Ending ") + Fmt::plural(processes, QStringLiteral("process"), QStringLiteral("processes"))
        + QStringLiteral("\u2026");
}

// Adds up a batch. A refusal and a missing confirmation are treated alike and keep only their
// reason, while an ending adds its counts and pids. Bytes are added whole for each finding: with
// two roots of which one had already gone, the finding's full gain still counts, but with both
// gone it adds no bytes and leaves anyEnded unset.
Tally tally(const QList<Outcome>& outcomes, const QList<Proc>& named)
{
    Tally t;
    for (const Outcome& o : outcomes) {
        switch (o.result.kind) {
        case EndResult::Kind::refused:
        case EndResult::Kind::needsConfirmation:
            t.refused.append(o.result.reason);
            break;
        case EndResult::Kind::ended:
            t.ended += o.result.processesEnded(o.finding.remedy.pids, named);
            t.survivors += o.result.survivors;
            t.gone += o.result.gone;
            // A finding whose every root had gone before its turn gave nothing back through Free.
            if (!allGone(o.finding.remedy.pids, o.result)) {
                t.endedBytes += o.finding.gainBytes;
                t.anyEnded = true;
            }
            break;
        }
    }
    return t;
}

// Builds the line from fixed parts, such as "2 ended · 1 survivor: node (pid 7) did not exit after
// KILL". The amount appears only without survivors. Processes already gone and refusals are added
// at the end, and only when there are some. fixed() reads this wording back, so "ended" and "did
// not" must change in both places together.
QString resultLine(int64_t ended, const QList<int32_t>& survivors, const Snapshot& in, uint64_t bytes,
                   const QStringList& refused, const QList<int32_t>& gone)
{
    const qsizetype k = survivors.size();
    QString line = QString::number(ended) + QStringLiteral(" ended") + dot + QString::number(k)
                   + (k == 1 ? QStringLiteral(" survivor") : QStringLiteral(" survivors"));
    if (k == 0)
        line += dot + Fmt::mb(bytes);
    else
        line += QStringLiteral(": ") + namedPids(survivors, in) + QStringLiteral(" did not exit after KILL");
    if (!gone.isEmpty())
        line += dot + namedPids(gone, in) + QStringLiteral(" had already ended");
    if (!refused.isEmpty())
        line += dot + QString::number(refused.size()) + QStringLiteral(" left running");
    return line;
}

void freeAll(Monitor& monitor, Asker& asker, QObject* context, std::function<void()> onConfirmed,
             std::function<void(const FreeResult&)> done)
{
    // Made before the question: the view may be deleted while it is up.
    auto confirmed = guarded(context, std::move(onConfirmed));
    auto answer = guarded(context, std::move(done));
    // The question, the logged ids and the processes handed to the monitor come from this one
    // copy, even if a new sample arrives while the question is up.
    const Snapshot snap = monitor.snapshot();
    const QList<Finding> free = snap.freeable();
    // With nothing to free the caller gets an empty result at once, without a question or a log
    // entry.
    if (free.isEmpty()) {
        answer(FreeResult{});
        return;
    }
    QJsonArray ids;
    for (const Finding& f : free)
        ids.append(f.id);

    const bool yes = asker.ask(freeConfirmation(snap));
    // The log goes where the monitor's goes.
    const Log::Sink log = [m = QPointer<Monitor>(&monitor)](const QString& kind, const QJsonObject& fields) {
        if (m)
            m->logEvent(kind, fields);
        else
            Log::event(kind, fields);
    };
    // A cancelled question is logged with the same ids as a finished run, and onConfirmed is not
    // called.
    if (!yes) {
        log(QStringLiteral("fixAll"), {{QStringLiteral("findings"), ids}, {QStringLiteral("cancelled"), true}});
        answer(FreeResult{});
        return;
    }
    confirmed();

    // Only what the question named is ended: the working snapshot's processes, each while it is still that process.
    monitor.applyAll(free, snap.processes, false,
                     [m = QPointer<Monitor>(&monitor), snap, free, ids, log, answer](const QList<EndResult>& results) {
        QList<Outcome> outcomes;
        // Results are paired with findings by position; the second bound keeps the index in range
        // should fewer results come back.
        for (qsizetype i = 0; i < free.size() && i < results.size(); ++i)
            outcomes.append({free.at(i), results.at(i)});
        const Tally t = tally(outcomes, snap.processes);
        QJsonArray survivors;
        for (int32_t pid : t.survivors)
            survivors.append(pid);
        // "ended": the programs ended, which the history counts as the question and the line do.
        QJsonObject fields{
            {QStringLiteral("findings"), ids},
            {QStringLiteral("survivors"), survivors},
            {QStringLiteral("refused"), QJsonArray::fromStringList(t.refused)},
            {QStringLiteral("ended"), qint64(t.ended)},
        };
        // This field is written only when some processes had gone already, unlike survivors and
        // refused, which are logged even when empty.
        if (!t.gone.isEmpty()) {
            QJsonArray gone;
            for (int32_t pid : t.gone)
                gone.append(pid);
            fields.insert(QStringLiteral("gone"), gone);
        }
        log(QStringLiteral("fixAll"), fields);
        const QString line = resultLine(t.ended, t.survivors, snap, t.endedBytes, t.refused, t.gone);
        // A run in which everything was refused or had already gone records no fix, though the
        // view still gets its line.
        if (t.anyEnded && m)
            m->recordFix(line);
        answer(FreeResult{line, outcomes});
    });
}

// ---------------------------------------------------------------------------------------------
// Remedy, end, quit

std::optional<Confirmation> runConfirmation(const Finding& f, const Snapshot& snap)
{
    switch (f.remedy.kind) {
    // These remedies end nothing, so there is no question, and run answers them with an empty
    // line.
    case Remedy::Kind::advice:
    case Remedy::Kind::scanDisk:
        return std::nullopt;
    case Remedy::Kind::killTrees: {
        qsizetype inTrees = 0;
        for (int32_t root : f.remedy.pids)
            inTrees += ProcessTree::tree(root, snap.processes).size();
        // Takes the larger of the root count and the summed tree sizes. Roots with trees of 3 and
        // 4 processes give 7, while two roots whose trees come back empty still give 2 rather than
        // 0.
        const int64_t n = std::max(f.remedy.pids.size(), inTrees);
        const CardFace face(f, snap);
        Confirmation c;
        c.title = QStringLiteral("End ") + face.name + QLatin1Char('?');
        c.message = QStringLiteral("Frees about ") + Fmt::mb(f.gainBytes) + QLatin1Char('.') + cautionTail(f.caution);
        c.verb = QStringLiteral("End ") + programs(n);
        c.ends = {{tone(f), face.name, Plain::sentence(f, face, snap), Fmt::mb(f.gainBytes), face.icon}};
        return c;
    }
    case Remedy::Kind::quitApp: {
        // For this remedy the text holds the app's name, which also serves to look up the icon.
        const QString& a = f.remedy.text;
        Confirmation c;
        c.title = QStringLiteral("Quit ") + a + QLatin1Char('?');
        c.message = QStringLiteral("Mirev asks ") + a
                    + QStringLiteral(" to quit and waits up to 30 s. Most browsers restore their tabs when you reopen them.");
        c.verb = QStringLiteral("Quit ") + a;
        c.ends = {{Tone::safe, a, QStringLiteral("Only your own ") + a + QStringLiteral(", never an automation copy."),
                   Fmt::mb(f.gainBytes), AppIcons::ref(a, snap.processes)}};
        return c;
    }
    }
    // The cases above all return; this line covers a kind outside them.
    return std::nullopt;
}

namespace {

// Runs a remedy the user confirmed and answers with its line.
void work(const Finding& f, Monitor& monitor, const Snapshot& snap, bool quitting, const std::function<void(const Line&)>& answer)
{
    // Finding, snapshot and answer are captured by value because the reply may arrive after work()
    // has returned. The monitor is held weakly, so a late reply skips recordFix if it is gone.
    auto finished = [m = QPointer<Monitor>(&monitor), f, snap, quitting, answer](const EndResult& r) {
        QString line;
        if (r.kind != EndResult::Kind::ended) {
            // A quit's own sentence says what happened; a tree's reason is told as left running.
            answer(Line(quitting ? r.reason : leftRunning(r.reason)));
            return;
        }
        // A quit reports the finding's estimate, hence "about"; it has no list of survivors to
        // show.
        if (quitting) {
            line = f.remedy.text + QStringLiteral(" quit \u00B7 about ") + Fmt::mb(f.gainBytes);
        } else if (allGone(f.remedy.pids, r)) {
            // Nothing of it was ended here: no amount, and no last fix.
            answer(Line(resultLine(0, r.survivors, snap, 0, {}, r.gone)));
            return;
        } else {
            line = resultLine(r.processesEnded(f.remedy.pids, snap.processes), r.survivors, snap, f.gainBytes, {}, r.gone);
        }
        if (m)
            m->recordFix(line);
        answer(Line(line));
    };
    // A quit passes no process list. A tree passes the snapshot's processes and whether the
    // finding had a caution, which the confirmed question has already told the user.
    if (quitting)
        monitor.apply(f, false, std::move(finished));
    else
        // Only what the question named is ended: the working snapshot's processes.
        monitor.apply(f, snap.processes, f.caution.has_value(), std::move(finished));
}

} // namespace

// Asks about one finding and carries out its remedy. A tree remedy asks within this call, while a
// quit first has its refusal looked up on a worker, so its question and answer come later. A
// refusal, a cancelled question and a remedy without a question all reach the same callback.
void run(const Finding& f, Monitor& monitor, Asker& asker, QObject* context, std::function<void(const Line&)> done)
{
    const Snapshot snap = monitor.snapshot();
    auto answer = guarded(context, std::move(done));
    const std::optional<Confirmation> question = runConfirmation(f, snap);
    if (!question) {
        answer(Line());
        return;
    }
    const bool quitting = f.remedy.kind == Remedy::Kind::quitApp;
    // This holds the asker by reference, which is why the quit path below tests its own QPointer
    // to the asker before calling it.
    auto proceed = [&monitor, &asker, f, snap, question, quitting, answer] {
        if (!asker.ask(*question)) {
            answer(Line());
            return;
        }
        work(f, monitor, snap, quitting, answer);
    };
    if (!quitting) {
        proceed();
        return;
    }
    // An app the gate never lets go (kept, or a live session runs in it) is refused before any
    // question, as End is; the gate reads what the app's processes hold, on a worker.
    Background::run(QThreadPool::globalInstance(), &monitor,
                    [name = f.remedy.text, snap, keep = monitor.keep()] { return Monitor::quitRefusal(name, snap, keep); },
                    [asker = QPointer<Asker>(&asker), proceed, answer](const std::optional<QString>& refusal) {
                        // A refusal is answered even if the asker has gone, since it needs no
                        // question.
                        if (refusal)
                            answer(Line(*refusal));
                        else if (!asker)
                            answer(Line());
                        else
                            proceed();
                    });
}


// Does the tree lookup and the safety check on the calling thread and passes both to the overload
// below. end() calls that overload directly, because it has already done this work on a worker.
std::optional<Confirmation> endConfirmation(int32_t pid, const QString& label, const Snapshot& snap, QString* refusal,
                                            const QSet<QString>& keep)
{
    const Programs::Sample sample(snap.processes, keep);
    const QList<Proc> tree = sample.sessionTree(pid);
    return endConfirmation(tree, label, snap, Safety::check(tree, sample, Safety::Ending::own), refusal);
}

// Returns no question in two cases that the caller can tell apart: an empty tree leaves the
// refusal untouched, while a "never" verdict writes its reason there if a pointer was given.
// Otherwise the question covers the whole tree, with one row per process.
std::optional<Confirmation> endConfirmation(const QList<Proc>& tree, const QString& label, const Snapshot& snap,
                                            const Verdict& verdict, QString* refusal)
{
    if (tree.isEmpty())
        return std::nullopt;
    if (verdict.kind == Verdict::Kind::never) {
        if (refusal)
            *refusal = verdict.text;
        return std::nullopt;
    }
    const std::optional<QString> caution =
        verdict.kind == Verdict::Kind::caution ? std::optional<QString>(verdict.text) : std::nullopt;
    // Sums the processes' footprints, so the amount covers the whole tree and not just its root.
    uint64_t bytes = 0;
    for (const Proc& p : tree)
        bytes += p.footprintBytes;

    const QString count = programs(tree.size());
    Confirmation c;
    c.title = QStringLiteral("End ") + label + QLatin1Char('?');
    // "Together" only of several.
    c.message = QStringLiteral("Ends ") + count + (tree.size() > 1 ? QStringLiteral(" together, about ") : QStringLiteral(", about "))
                + Fmt::mb(bytes) + QLatin1Char('.');
    // A session verdict is worded as "It is …" from its own text. Adding the usual caution tail as
    // well would say the same thing twice.
    if (Safety::partOfSession(verdict))
        c.message += QStringLiteral(" It is ") + verdict.text + QStringLiteral(", which may lose that work.");
    else
        c.message += cautionTail(caution);
    c.verb = QStringLiteral("End ") + count;
    QList<Proc> largestFirst = tree;
    // Sorts a copy, largest first, and leaves the caller's tree as it was. Processes of equal size
    // keep their order from the tree.
    std::stable_sort(largestFirst.begin(), largestFirst.end(),
                     [](const Proc& a, const Proc& b) { return a.footprintBytes > b.footprintBytes; });
    // Read once, so the running times of all rows are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Proc& p : largestFirst) {
        const QString group = Classifier::group(p);
        // The tone comes from the verdict on the whole tree, so one cautious process marks each
        // row.
        c.ends.append({caution ? Tone::caution : Tone::safe, group,
                       QStringLiteral("Running for ") + Diagnoser::hours(p.started.secsTo(now)),
                       Fmt::mb(p.footprintBytes), AppIcons::ref(group, snap.processes)});
    }
    return c;
}

namespace {

// Ends a tree the user has confirmed and words the result. The tree is the one shown in the
// question, so the amounts come from the snapshot and not from a later sample.
void killConfirmed(int32_t pid, const QList<Proc>& tree, const Snapshot& snap, bool caution, Monitor& monitor,
                   const std::function<void(const Line&)>& answer)
{
    // Only what the question named is ended: the working snapshot's processes, each while it is still that process.
    monitor.kill(pid, snap.processes, caution, [pid, snap, tree, answer](const EndResult& r) {
        if (r.kind != EndResult::Kind::ended) {
            answer(Line(leftRunning(r.reason)));
            return;
        }
        // A gone root: nothing of its tree was signalled.
        if (r.rootsGone({pid}) > 0) {
            answer(Line(resultLine(0, r.survivors, snap, 0, {}, r.gone)));
            return;
        }
        uint64_t bytes = 0;
        // Processes that had already ended do not count towards the amount: of 100, 50 and 20 MB
        // with the 50 already gone, 120 is reported. Survivors are still in the sum, but
        // resultLine leaves the amount out when there are any.
        for (const Proc& p : tree)
            if (!r.gone.contains(p.id))
                bytes += p.footprintBytes;
        answer(Line(resultLine(r.processesEnded(tree), r.survivors, snap, bytes, {}, r.gone)));
    });
}

} // namespace

// Ends one process tree by pid. The tree and its verdict are worked out on a worker, and the
// question, the ending and the answer follow in the callback, so the call returns before the user
// is asked.
void end(int32_t pid, const QString& label, Monitor& monitor, Asker& asker, QObject* context,
         std::function<void(const Line&)> done)
{
    auto answer = guarded(context, std::move(done));
    const Snapshot snap = monitor.snapshot();
    // The gate reads what the tree's processes hold: on a worker, the question once it answers.
    Background::run(
        QThreadPool::globalInstance(), &monitor,
        [pid, snap, keep = monitor.keep()] {
            const Programs::Sample sample(snap.processes, keep);
            QList<Proc> tree = sample.sessionTree(pid);
            const Verdict verdict = Safety::check(tree, sample, Safety::Ending::own);
            // Tree and verdict travel together, so the question describes exactly the processes
            // that were judged.
            return std::make_pair(std::move(tree), verdict);
        },
        [pid, label, snap, monitor = QPointer<Monitor>(&monitor), asker = QPointer<Asker>(&asker),
         answer](const std::pair<QList<Proc>, Verdict>& judged) {
            const auto& [tree, verdict] = judged;
            QString refusal;
            const std::optional<Confirmation> question = endConfirmation(tree, label, snap, verdict, &refusal);
            if (!question) {
                // An empty refusal here means that no tree was found for the pid, which answers
                // with an empty line; a real reason is shown as left running.
                answer(refusal.isEmpty() ? Line() : Line(leftRunning(refusal)));
                return;
            }
            // The order matters: the asker is tested before it is used, and the monitor only after
            // the question, because it may go away while the question is up.
            if (!asker || !asker->ask(*question) || !monitor) {
                answer(Line());
                return;
            }
            // What the question said of the tree is what the user confirmed; the ending judges it
            // again, on what its processes hold by then.
            killConfirmed(pid, tree, snap, verdict.kind == Verdict::Kind::caution, *monitor, answer);
        });
}


// Wraps an app in a finding made on the spot, so that quitting it can share the path of a
// diagnosed one. It sets no caution, and the byte count serves both the title and the reported
// gain.
Finding quitFinding(const QString& app, uint64_t bytes)
{
    Finding f;
    f.id = QStringLiteral("app:") + app;
    f.severity = Finding::Severity::info;
    f.title = app + QStringLiteral(" holds ") + Fmt::gb(bytes) + QStringLiteral(" GB");
    f.remedy = Remedy::quitApp(app);
    f.gainBytes = bytes;
    return f;
}

void quit(const QString& app, uint64_t bytes, Monitor& monitor, Asker& asker, QObject* context,
          std::function<void(const Line&)> done)
{
    // Going through run gives this the same refusal check, question and result line as a finding's
    // own quit button.
    run(quitFinding(app, bytes), monitor, asker, context, std::move(done));
}

// Judges a result by its wording alone. "Left running" marks a refusal, "0 ended" covers a tree
// that had already gone, and "did not" covers survivors. The zero is matched only at the start, so
// "10 ended" still counts as fixed. An empty line matches none of these and gives true.
bool fixed(const QString& line)
{
    return !line.startsWith(QLatin1String("Left running")) && !line.startsWith(QLatin1String("0 ended"))
        && !line.contains(QLatin1String("did not"));
}

} // namespace Actions
