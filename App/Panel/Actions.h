// Actions: Free, one finding's remedy, ending one process tree and quitting one app, each after one question.
#pragma once

#include "App/Panel/Confirm.h"
#include "Core/Diagnosis/Finding.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Snapshot.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class Monitor;

// The user's actions. No state; main thread only. Each reads the monitor's snapshot once at its
// start and uses it for its question, its counts and the names in its line. An action answers with
// a line of text, or none when nothing was done (nothing to do, or the user cancelled).
//
// The asynchronous ones take a `context`: the view that started them. When it is given and has
// been deleted by the time an answer is due, the callback is not called; the ending, its log lines
// and the last fix go on all the same.
namespace Actions {

// One worked finding and what the monitor answered for it.
struct Outcome {
    Finding finding;
    EndResult result;

    bool operator==(const Outcome&) const = default;
};

// What Free did: its line (none when nothing was asked or the user cancelled) and each freeable
// finding's outcome in the order worked, so a page marks only what really ended.
struct FreeResult {
    std::optional<QString> line;
    QList<Outcome> outcomes;

    bool operator==(const FreeResult&) const = default;
};

// The counts of a Free's outcomes.
struct Tally {
    int64_t ended = 0;              // the processes of the findings' trees that ended, as the question counted them
    QList<int32_t> survivors;       // in working order
    QList<int32_t> gone;            // named processes no longer the sampled ones: not signalled
    QStringList refused;            // one reason per refused or held finding
    uint64_t endedBytes = 0;        // the gains of the findings that ended
    bool anyEnded = false;          // at least one finding ended (not every root already gone)

    bool operator==(const Tally&) const = default;
};

using Line = std::optional<QString>;

// Ends every freeable finding of the current snapshot after one question; `onConfirmed` runs once,
// after a yes and before the first finding is worked. The last fix is recorded only when at least
// one finding ended.
void freeAll(Monitor& monitor, Asker& asker, QObject* context = nullptr, std::function<void()> onConfirmed = {},
             std::function<void(const FreeResult&)> done = {});
Confirmation freeConfirmation(const Snapshot& snap);
// `named`: the processes the question named (the working snapshot's); without them nothing is counted as ended.
Tally tally(const QList<Outcome>& outcomes, const QList<Proc>& named = {});
// How many programs ending these findings' trees ends, as the questions count them: every process
// of their trees once, a root the list no longer holds as one.
int64_t programCount(const QList<Finding>& findings, const QList<Proc>& processes);
// "Ending 5 processes…", while a Free ends that many.
QString endingText(int64_t processes);
// "3 ended · 0 survivors · 1 234 MB", "2 ended · 1 survivor: Foo (pid 7) did not exit after KILL · 1 left running";
// the `gone` processes, named and not signalled because they were no longer the ones the question
// showed, add " · Foo (pid 7) had already ended" before the refusals.
QString resultLine(int64_t ended, const QList<int32_t>& survivors, const Snapshot& in, uint64_t bytes,
                   const QStringList& refused, const QList<int32_t>& gone = {});

// One finding's remedy: ends its trees (only the processes its question named) or quits its app (an
// app the gate never lets go is refused before the question, as End is). Records the line as the
// last fix when something ended or quit.
void run(const Finding& finding, Monitor& monitor, Asker& asker, QObject* context = nullptr,
         std::function<void(const Line&)> done = {});
// The question run() asks for a finding; none when its remedy ends nothing.
std::optional<Confirmation> runConfirmation(const Finding& finding, const Snapshot& snap);

// Ends one process and its descendants after a question, off the main thread as Free's kills run
// (up to the 3 s grace); done gets the line. The question waits for the gate's verdict, judged on
// a worker; the window keeps painting meanwhile. `label` names what ends in the title. The user's
// own End: a live agent's session is asked about and then ended whole, its detached jobs with it;
// only the processes the question named are signalled. Records no last fix.
void end(int32_t pid, const QString& label, Monitor& monitor, Asker& asker, QObject* context = nullptr,
         std::function<void(const Line&)> done = {});
// The question end() asks, the gate judging with the keep list in force; none when the gate never
// ends the tree (then `refusal` holds why) or the process is gone.
std::optional<Confirmation> endConfirmation(int32_t pid, const QString& label, const Snapshot& snap,
                                            QString* refusal = nullptr, const QSet<QString>& keep = {});
// The same for a tree (the process's, its session's detached jobs with a live agent's) the gate
// judged `verdict`.
std::optional<Confirmation> endConfirmation(const QList<Proc>& tree, const QString& label, const Snapshot& snap,
                                            const Verdict& verdict, QString* refusal = nullptr);

// Quits one app by its group name after a question, as run() does for a quit finding.
void quit(const QString& app, uint64_t bytes, Monitor& monitor, Asker& asker, QObject* context = nullptr,
          std::function<void(const Line&)> done = {});
// The finding quit() runs: "app:" and the name, a quit remedy and the bytes as its gain.
Finding quitFinding(const QString& app, uint64_t bytes);

// Whether a line tells of a fix that was done: not one that begins "Left running" or "0 ended", or
// says "did not".
bool fixed(const QString& line);

} // namespace Actions
