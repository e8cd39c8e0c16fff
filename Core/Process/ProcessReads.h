// What is read of a live process beyond its sampled record, once per process and kept: the program
// file it runs, where the program it runs lives, and where it was started.
#pragma once

#include "Core/Process/ProcessScanner.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace Programs {

// The program file Mirev runs (the application names its own at start, /proc/self/exe): a process
// of the user's that runs the same file under another name, or a copy of the same build, is a
// running Mirev too. Until then, and after an empty path, Mirev is known by its name alone.
void setOwnExecutable(const QByteArray& path);
// Whether a live process of the user's runs Mirev's program file, kept per process; false before
// the application names it.
bool runsOwnExecutable(const Proc& proc);

// The program file the process runs, as the kernel's exe link names it ("/usr/bin/python3.11"),
// read once per process and kept; nothing for a record not read from the live table, a process
// whose link is hidden, or one that has gone.
std::optional<QString> executablePath(const Proc& proc);
// Where the program a process runs lives, which tells a program of the system from the user's
// own: for an interpreter or a shell the script it runs, nothing when it runs none from a file
// (python3 -m http.server, node -e …, sh -c …); else the real executable, or the command's first
// word when that cannot be read.
std::optional<QString> programPath(const Proc& proc);

// Where a process was started, as far as it tells whose coding session started it: its working
// folder, and the variables of its environment that name the terminal pane, tab or window or the
// remote login it was started in (TMUX_PANE, WINDOWID, GNOME_TERMINAL_SCREEN, SSH_TTY …).
struct Origin {
    QString folder;                                      // empty when it cannot be read
    QList<std::pair<QByteArray, QByteArray>> markers;    // name and value, in name order

    bool operator==(const Origin&) const = default;
};
// The names of the variables that are markers.
const QSet<QByteArray>& markerNames();
// The markers of an environment (NUL-separated NAME=VALUE entries).
QList<std::pair<QByteArray, QByteArray>> markersOf(const QByteArray& environment);
// Where the process was started, read from the live table once per process and kept; empty for a
// record not read from the live table, or a process that has gone or hides it.
Origin origin(const Proc& proc);
// Whether what started with `job`'s origin was started in the session of an agent with `agent`'s:
// it carries every marker of the agent's (which has one at least), or it runs in the agent's
// working folder or below it (below the home folder or the root, only in that folder itself).
bool startedIn(const Origin& job, const Origin& agent);
// The job carries every marker of the agent's, which has one at least.
bool carriesMarkers(const Origin& job, const Origin& agent);

} // namespace Programs
