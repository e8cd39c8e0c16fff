// The safety gate: whether a process tree may be ended freely, after confirmation, or never.
#pragma once

#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessScanner.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// Whether a process tree may be ended.
struct Verdict {
    enum class Kind { caution, never, safe };

    Kind kind = Kind::safe;
    QString text;   // caution: what is busy; never: the reason and the process

    static Verdict caution(QString why) { return {Kind::caution, std::move(why)}; }
    static Verdict never(QString why) { return {Kind::never, std::move(why)}; }
    static Verdict safe() { return {}; }

    bool operator==(const Verdict&) const = default;
};

// The safety gate: never, only after confirmation, or freely. Pure functions.
namespace Safety {
// Who ends the tree: Free, a finding's remedy, a quit, the autopilot or automatic ending
// (`finding`), or the user's own End on that one tree (`own`: End session…, End on the Processes
// page), which ends a live agent's session once the user has answered its question.
enum class Ending { finding, own };

// The short word a row shows for a verdict of the user's running work ("coding session",
// "terminal session", "desktop", "Mirev"); nothing for other verdicts.
std::optional<QString> sessionWord(const Verdict& verdict);
// The short word a row shows for any verdict: what the process that decided it is ("database",
// "build", "kept", "ended" …, Programs::words), "busy" for a busy tree, nothing for safe or a
// reason the table does not know.
std::optional<QString> word(const Verdict& verdict);
// Whether the verdict holds a tree back because it is part of the user's running work above it: a
// live agent's session ("part of a coding session (claude, pid 7)"), a detached session ("part of
// a terminal session (tmux, pid 9)") or a program never ended from a button ("part of a build in
// progress (make, pid 12)"), or because it is a live agent's session itself, as the user's own End
// meets it ("a coding session (claude, pid 7)"). Such a tree is ended only by the user's own End,
// after the question, never by Free, a remedy or the autopilot.
bool partOfSession(const Verdict& verdict);
// How the gate says what ties a process to the user's session or shows a person keeps it: "has a
// window open", "holds open terminals", "is connected to your display", "runs in an open
// terminal", "is in use by a connected program", "was started to keep running in the background",
// "keeps its open files private"; for a mount, the beginning of its never reason, mountPrefix().
QString evidencePhrase(Programs::Evidence::Kind kind);
const QString& mountPrefix();
// The short word a row shows for each: "window", "display", "terminal", "mount", "in use",
// "background", "private".
QString evidenceWord(Programs::Evidence::Kind kind);

// The verdict on a tree (processes in list order, or several trees joined in root order) of the
// sample's processes:
// - never when every process of it has exited and waits to be reaped ("it has already ended");
// - never for the first process, in order, that the sample's table of known programs leaves alone
//   (Programs::Sample::byFile: Mirev and what it started, a live agent, a detached session, a
//   desktop program of this session, part of the system by its name or where its program lives),
//   or that is on the keep list, or that is a never-end program (a database, a build, a virtual
//   machine, an install …, a package manager installing, also one an interpreter runs), or that
//   serves a mounted file system ("serves a mounted file system (PATH) — unmount it with
//   `fusermount -u PATH`");
// - caution when a process of it is part of running work above it (Programs::Sample::workAbove:
//   "part of a coding session (claude, pid 7)", "part of a terminal session (tmux, pid 9)", "part
//   of a build in progress (make, pid 12)"), then when one is tied to the user's session (a
//   window, a terminal's master side, a connection to the display, an open controlling terminal:
//   "viewer has a window open (pid 7)"), then when a program outside the tree or another host is
//   connected to a socket one of it listens on ("jupyter-lab is in use by a connected program (pid
//   7)"), then when one ignores SIGHUP ("python3 was started to keep running in the background (pid
//   7)"), then when the open files of one cannot be read ("keepassxc keeps its open files private
//   (pid 7)"), then when one uses 5% CPU or more (Programs::Sample::evidence);
// - else safe.
// For the user's own End a live agent is no reason for never: it is a caution ("a coding session
// (claude, pid 7)"), asked before anything else that holds a tree for a question.
Verdict check(const QList<Proc>& tree, const Programs::Sample& sample, Ending ending = Ending::finding);
// The same with the tree as all that is known of the machine: nothing above it, nothing kept.
Verdict check(const QList<Proc>& tree);
// The verdict on an app group: on the trees of its roots, as ending or quitting it would meet.
Verdict check(const AppGroup& group, const Programs::Sample& sample);
// A verdict per pid, each on the pid's tree in list order, so the same as check() names; another
// user's root is never ("not yours").
QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const Programs::Sample& sample,
                                 Ending ending = Ending::finding);
QHash<int32_t, Verdict> verdicts(const QList<int32_t>& pids, const QList<Proc>& procs, const QSet<QString>& keep = {},
                                 Ending ending = Ending::finding);
// The stricter of two verdicts: never before caution before safe; the first of two alike.
Verdict stricter(const Verdict& a, const Verdict& b);
}
