// What is read of a live process beyond its sampled record, once per process and kept.
#include "Core/Process/ProcessReads.h"

#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessMemo.h"
#include "Platform/Desktop/DesktopApps.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Process/ProgramFile.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>

namespace Programs {
namespace {

// The process's executable as the kernel names it, read afresh; nothing when the pid is no longer
// the process of the record.
std::optional<QString> liveExecutable(const Proc& proc)
{
    static const ProcessTable table;
    std::optional<QString> path = table.executablePath(proc.id);
    const auto live = table.liveness(proc.id);
    if (!path || !live || live->startTicks != proc.startTicks)
        return std::nullopt;
    // A program whose file was replaced while it runs (an upgrade) still lives where it was.
    if (path->endsWith(QLatin1String(" (deleted)")))
        path->chop(10);
    return path;
}

// Where the process was started, read afresh; empty when the pid is no longer the process of the
// record.
Origin liveOrigin(const Proc& proc)
{
    static const ProcessTable table;
    Origin origin;
    const std::optional<QString> folder = table.workingFolder(proc.id);
    const std::optional<QByteArray> environment = table.environment(proc.id);
    const auto live = table.liveness(proc.id);
    if (!live || live->startTicks != proc.startTicks)
        return {};
    origin.folder = folder.value_or(QString());
    if (environment)
        origin.markers = markersOf(*environment);
    return origin;
}

QMutex ownExecutableLock;
std::optional<ProgramFile::Identity> ownExecutableFile;
std::atomic<uint64_t> ownExecutableSet{0};   // how many times it was named: answers kept for another go

} // namespace

bool runsOwnExecutable(const Proc& proc)
{
    std::optional<ProgramFile::Identity> own;
    {
        QMutexLocker locker(&ownExecutableLock);
        own = ownExecutableFile;
    }
    if (!own || proc.startTicks == 0 || !proc.isMine())
        return false;
    const uint64_t generation = ownExecutableSet;
    // Read outside the memo's lock.
    const std::optional<bool> kept = ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) {
        return e.ownExecutableOf == generation ? e.ownExecutable : std::optional<bool>();
    });
    if (kept)
        return *kept;
    static const ProcessTable table;
    bool runs = ProgramFile::isProgram(QFile::encodeName(table.root()) + '/' + QByteArray::number(proc.id) + "/exe", *own);
    const auto live = table.liveness(proc.id);
    runs = runs && live && live->startTicks == proc.startTicks;
    ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) {
        e.ownExecutable = runs;
        e.ownExecutableOf = generation;
    });
    return runs;
}

void setOwnExecutable(const QByteArray& path)
{
    QMutexLocker locker(&ownExecutableLock);
    ownExecutableFile = path.isEmpty() ? std::nullopt : ProgramFile::of(path);
    ++ownExecutableSet;
}

std::optional<QString> executablePath(const Proc& proc)
{
    if (proc.startTicks == 0)
        return std::nullopt;
    // Read outside the memo's lock.
    if (auto kept = ProcessMemo::shared().with(proc, [](ProcessMemo::Entry& e) { return e.executable; }))
        return *kept;
    const std::optional<QString> path = liveExecutable(proc);
    ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) { e.executable = path; });
    return path;
}

std::optional<QString> programPath(const Proc& proc)
{
    const QString first = Classifier::firstWord(proc.command);
    const QString path = executablePath(proc).value_or(first);
    const QString base = Classifier::lastPathComponent(path);
    const QString typed = Classifier::lastPathComponent(first);
    // The executable's own name (python3.11) or the one it was started by (python3, node).
    const bool runsScripts = DesktopApps::isInterpreter(base) || DesktopApps::isShell(base)
        || Classifier::interpreters().contains(typed) || DesktopApps::isInterpreter(typed) || DesktopApps::isShell(typed);
    if (!runsScripts)
        return path;
    // Code or a module named by an option (-c, -e, -m) is no file.
    const QString& command = proc.command.text();
    const DesktopApps::Script script = DesktopApps::script(command);
    if (script.at < 0 || !script.file)
        return std::nullopt;
    return script.in(command).toString();
}

// The multiplexers' panes and windows, the terminal emulators' windows and tabs, and the remote
// login's terminal: each stays the same for everything started there, and differs from one pane,
// tab or login to the next.
const QSet<QByteArray>& markerNames()
{
    static const QSet<QByteArray> names{
        "TMUX", "TMUX_PANE", "STY", "WINDOW", "ZELLIJ_SESSION_NAME", "ZELLIJ_PANE_ID", "WEZTERM_PANE",
        "KITTY_WINDOW_ID", "WINDOWID", "GNOME_TERMINAL_SCREEN", "KONSOLE_DBUS_SESSION", "KONSOLE_DBUS_WINDOW",
        "TERMINATOR_UUID", "TILIX_ID", "ALACRITTY_WINDOW_ID", "TERM_SESSION_ID", "ITERM_SESSION_ID", "WT_SESSION",
        "SSH_TTY", "SSH_CONNECTION", "GPG_TTY"};
    return names;
}

QList<std::pair<QByteArray, QByteArray>> markersOf(const QByteArray& environment)
{
    QList<std::pair<QByteArray, QByteArray>> markers;
    for (qsizetype at = 0; at < environment.size();) {
        qsizetype end = environment.indexOf('\0', at);
        if (end < 0)
            end = environment.size();
        const qsizetype equals = environment.indexOf('=', at);
        if (equals > at && equals < end) {
            const QByteArray name = environment.mid(at, equals - at);
            if (markerNames().contains(name) && std::none_of(markers.cbegin(), markers.cend(), [&](const auto& m) {
                    return m.first == name;
                }))
                markers.append(std::pair(name, environment.mid(equals + 1, end - equals - 1)));
        }
        at = end + 1;
    }
    std::sort(markers.begin(), markers.end());
    return markers;
}

Origin origin(const Proc& proc)
{
    if (proc.startTicks == 0 || proc.exited)
        return {};
    // Read outside the memo's lock.
    if (auto kept = ProcessMemo::shared().with(proc, [](ProcessMemo::Entry& e) { return e.origin; }))
        return *kept;
    const Origin read = liveOrigin(proc);
    ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) { e.origin = read; });
    return read;
}

// The job carries every marker of the agent's, which has one at least.
bool carriesMarkers(const Origin& job, const Origin& agent)
{
    return !agent.markers.isEmpty()
        && std::all_of(agent.markers.cbegin(), agent.markers.cend(), [&](const auto& m) { return job.markers.contains(m); });
}

bool startedIn(const Origin& job, const Origin& agent)
{
    if (carriesMarkers(job, agent))
        return true;
    if (agent.folder.isEmpty() || job.folder.isEmpty())
        return false;
    if (job.folder == agent.folder)
        return true;
    // Everything runs below the home folder or the root: an agent there names no project.
    if (agent.folder == QDir::homePath() || agent.folder == QLatin1String("/"))
        return false;
    return job.folder.startsWith(agent.folder + QLatin1Char('/'));
}

} // namespace Programs
