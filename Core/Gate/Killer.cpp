// Ending processes: trees by signal through the managed-pid check, applications by a polite request.
#include "Core/Gate/Killer.h"

#include "Core/Base/Background.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Platform/Desktop/DesktopApps.h"
#include "Platform/Desktop/WindowClose.h"
#include "Platform/Process/CgroupWatch.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Process/Signals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QMutexLocker>
#include <QObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <thread>
#include <unistd.h>

ManagedCache::ManagedCache(Reader reader, Clock clock)
    : reader_(std::move(reader))
    , clock_(std::move(clock))
{
}

QSet<int32_t> ManagedCache::pids()
{
    // Held while the set is read, so callers wait for each other and one read runs at a time.
    QMutexLocker locker(&lock_);
    if (cache_ && clock_() - cache_->second < 60.0)
        return cache_->first;
    auto fresh = reader_();
    if (!fresh)
        return cache_ ? cache_->first : QSet<int32_t>();
    cache_ = std::make_pair(std::move(*fresh), clock_());
    return cache_->first;
}

ManagedByIdentity::ManagedByIdentity(Reader reader, Moved moved, Clock clock)
    : reader_(std::move(reader))
    , moved_(std::move(moved))
    , cache_([this] { return refresh(); }, std::move(clock))
{
}

QSet<int32_t> ManagedByIdentity::pids(const QList<Proc>& procs)
{
    QMutexLocker locker(&lock_);
    procs_ = &procs;
    const QSet<int32_t> managed = cache_.pids();
    procs_ = nullptr;
    return managed;
}

std::optional<QSet<int32_t>> ManagedByIdentity::refresh()
{
    if (procs_->isEmpty())
        return std::nullopt;
    const bool moved = moved_();
    QHash<std::pair<int32_t, uint64_t>, bool> answers;
    answers.reserve(procs_->size());
    QSet<int32_t> managed;
    for (const Proc& p : *procs_) {
        const std::pair<int32_t, uint64_t> identity{p.id, p.startTicks};
        std::optional<bool> answer;
        if (const auto known = answers_.constFind(identity); !moved && known != answers_.constEnd())
            answer = *known;
        else
            answer = reader_(p.id);
        if (!answer)
            continue;
        answers.insert(identity, *answer);
        if (*answer)
            managed.insert(p.id);
    }
    answers_ = std::move(answers);
    return managed;
}

namespace Killer {

const ProcessTable& liveTable()
{
    static const ProcessTable table = [] {
        ProcessTable t;
        t.bootTime();
        return t;
    }();
    return table;
}

namespace {

// The record's start, to the clock tick and to the second it shows, is the live process's.
bool matches(const Proc& p, const ProcessTable::Liveness& now)
{
    return p.started.isValid() && now.startTicks == p.startTicks
        && liveTable().startSeconds(now.startTicks) == p.started.toSecsSinceEpoch();
}

// A duration the clocks can hold: 0 for none, NaN or less, at most about eleven days.
double boundedSeconds(double seconds)
{
    return seconds > 0 ? std::min(seconds, 1e6) : 0.0;
}

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool signal(const Proc& p, int sig)
{
    return Signals::send(p.id, p.startTicks, sig, liveTable());
}

// Still the sampled process and not yet ended: a zombie that its parent has not reaped is gone.
bool running(const Proc& p)
{
    const auto now = liveTable().liveness(p.id);
    return now && matches(p, *now) && !now->ended();
}

// A running application: a process of the current user that runs a desktop application and whose
// parent does not run the same one.
struct RunningApp {
    Proc root;
    QString bundleName;      // its group name
    QString localizedName;   // the entry's Name
};

struct Workspace {
    QList<Proc> procs;       // every process, for the safety gate's trees
    QList<RunningApp> apps;  // in pid-listing order
    std::shared_ptr<const DesktopApps> installed;

    // The entry's Name of the application a process runs; empty for none.
    QString nameOf(const Proc& p) const
    {
        const auto app = installed->of(p.command.text());
        return app ? app->name : QString();
    }
};

Workspace runningApplications()
{
    const std::shared_ptr<const DesktopApps> installed = DesktopApps::installed();
    Workspace ws;
    ws.installed = installed;
    ws.procs = ProcessScanner(liveTable()).scan();
    QHash<int32_t, QString> appOf;   // pid → application key
    QList<std::pair<Proc, DesktopApp>> candidates;
    for (const Proc& p : std::as_const(ws.procs)) {
        if (!p.isMine())
            continue;
        const auto app = installed->of(p.command.text());
        if (!app)
            continue;
        appOf.insert(p.id, app->key);
        candidates.append({p, *app});
    }
    for (const auto& [p, app] : candidates)
        if (appOf.value(p.ppid) != app.key)
            ws.apps.append(RunningApp{p, Classifier::group(p), app.name});
    return ws;
}

struct QuitWait {
    QList<Proc> asked;       // the roots asked to quit
    QList<Proc> refused;     // the roots the safety gate kept
    bool unfound = false;    // none asked while processes of the name run
    QDeadlineTimer deadline;
    std::function<void(bool)> done;

    bool waiting() const
    {
        for (const Proc& p : asked)
            if (isSame(p))
                return true;
        return false;
    }
    bool allQuit() const
    {
        for (const QList<Proc>* list : {&asked, &refused})
            for (const Proc& p : *list)
                if (isSame(p))
                    return false;
        return true;
    }
};

} // namespace

std::optional<int64_t> startTime(int32_t pid)
{
    return liveTable().startSeconds(pid);
}

bool isSame(const Proc& proc)
{
    const auto now = liveTable().liveness(proc.id);
    return now && matches(proc, *now);
}

TreeEnd killTree(int32_t root, const QList<Proc>& procs, double graceSeconds)
{
    const auto rootProc = std::find_if(procs.cbegin(), procs.cend(), [&](const Proc& p) { return p.id == root; });
    if (rootProc == procs.cend() || !rootProc->isMine())
        return {false, {root}, {}};

    // The sampled root is gone before anything was sent: this call ends nothing of its tree.
    if (!isSame(*rootProc))
        return {true, {}, {}};

    QSet<int32_t> tree{root};
    for (int32_t pid : ProcessTree::descendants(root, procs))
        tree.insert(pid);
    QList<Proc> targets;
    TreeEnd result;
    for (const Proc& p : procs) {
        if (!tree.contains(p.id) || !p.isMine())
            continue;
        if (isSame(p))
            targets.append(p);
        else if (p.id != root)
            result.gone.append(p.id);
    }

    auto anyAlive = [&] { return std::any_of(targets.cbegin(), targets.cend(), running); };
    for (const Proc& p : targets)
        signal(p, SIGTERM);
    const double deadline = steadySeconds() + boundedSeconds(graceSeconds);
    while (steadySeconds() < deadline && anyAlive())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const Proc& p : targets)
        signal(p, SIGKILL);
    // A final 200 ms, whether or not anything needed SIGKILL. A killed process is gone once the
    // kernel has torn it down, which can take longer on a loaded machine or for a large one: what is
    // still there then is waited for, within a bound, before it is named a survivor.
    const double killDeadline = steadySeconds() + 5.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (anyAlive() && steadySeconds() < killDeadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    for (const Proc& p : targets)
        if (running(p))
            result.survivors.append(p.id);
    return result;
}

bool isAutomationCommand(const QString& command)
{
    return Rx::matchesAnywhere(Rx::automationProfile(), command);
}

bool isAutomationInstance(int32_t pid)
{
    const auto command = ProcessScanner::commandLine(pid);
    return command && isAutomationCommand(*command);
}

void quitApp(const QString& name, double timeoutSeconds, QObject* context, std::function<void(bool)> done,
             QThreadPool* pool, const QSet<QString>& keep)
{
    const WindowCloser closeWindows = [display = WindowClose::sessionDisplay()](const QSet<int32_t>& pids) {
        return WindowClose::requestClose(display, pids);
    };
    quitAppWith(closeWindows, name, timeoutSeconds, context, std::move(done), pool, keep);
}

namespace {

// Asks every running application called name to quit; what it asked and what it left, for the wait.
// Scans /proc, reads the desktop entries and talks to the X server: never on the window's thread.
std::shared_ptr<QuitWait> askToQuit(const WindowCloser& closeWindows, const QString& name, const QSet<QString>& keep)
{
    const Workspace ws = runningApplications();
    const Programs::Sample sample(ws.procs, keep);
    const auto kids = ProcessTree::children(ws.procs);
    QHash<int32_t, Proc> byPid;
    for (const Proc& p : ws.procs)
        byPid.insert(p.id, p);
    auto wait = std::make_shared<QuitWait>();
    for (const RunningApp& app : ws.apps) {
        if (app.bundleName != name && (app.localizedName.isEmpty() || app.localizedName != name))
            continue;
        if (isAutomationInstance(app.root.id))
            continue;
        // A signal, unlike a quit request, cannot be answered with a question: the gate decides.
        if (Safety::check(sample.tree(app.root.id), sample).kind == Verdict::Kind::never) {
            wait->refused.append(app.root);
            continue;
        }
        if (!isSame(app.root))
            continue;
        // The windows may belong to any process of the tree; only those still the sampled ones count.
        QSet<int32_t> tree{app.root.id};
        for (int32_t pid : ProcessTree::descendants(app.root.id, kids)) {
            const Proc p = byPid.value(pid);
            if (p.isMine() && isSame(p))
                tree.insert(pid);
        }
        if (!closeWindows || !closeWindows(tree))
            signal(app.root, SIGTERM);
        wait->asked.append(app.root);
    }
    // No application found (one started through a wrapper, say) is no quit while its processes run;
    // automation browsers are left alone and do not count.
    if (wait->asked.isEmpty() && wait->refused.isEmpty() && !name.isEmpty())
        for (const Proc& p : ws.procs)
            if (p.isMine() && !isAutomationCommand(p.command.text()) && isSame(p)
                && (Classifier::group(p) == name || ws.nameOf(p) == name)) {
                wait->unfound = true;
                break;
            }
    return wait;
}

} // namespace

void quitAppWith(const WindowCloser& closeWindows, const QString& name, double timeoutSeconds, QObject* context,
                 std::function<void(bool)> done, QThreadPool* pool, const QSet<QString>& keep)
{
    const qint64 timeout = qint64(std::llround(boundedSeconds(timeoutSeconds) * 1000));
    QObject* on = context ? context : QCoreApplication::instance();
    // The asking runs on the pool; the wait on the context's loop, cancelled with the context.
    Background::run(pool ? pool : QThreadPool::globalInstance(), on, [closeWindows, name, keep] {
        return askToQuit(closeWindows, name, keep);
    }, [on, timeout, done = std::move(done)](const std::shared_ptr<QuitWait>& wait) {
        wait->done = done;
        wait->deadline = QDeadlineTimer(timeout);
        // Checks on the event loop, the first on its next turn, then every 250 ms.
        auto* timer = new QTimer(on);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, wait] {
            if (!wait->deadline.hasExpired() && wait->waiting()) {
                timer->start(250);
                return;
            }
            timer->deleteLater();
            wait->done(!wait->unfound && wait->allQuit());
        });
        timer->start(0);
    });
}

bool isManagedCgroup(const QString& path)
{
    static const QRegularExpression userSession(QStringLiteral("/user@[^/]*\\.service/session\\.slice/"));
    if (path.isEmpty() || path == QLatin1String("/"))
        return false;
    const QString leaf = Classifier::lastPathComponent(path);
    return leaf == QLatin1String("init.scope") || path.startsWith(QLatin1String("/system.slice/"))
        || leaf.endsWith(QLatin1String(".service")) || userSession.match(path).hasMatch();
}

QString appScope(const QString& path)
{
    const QString leaf = Classifier::lastPathComponent(path);
    if (!leaf.startsWith(QLatin1String("app-")) || !leaf.endsWith(QLatin1String(".scope")) || leaf.size() <= 10)
        return {};
    return leaf;
}

namespace {

// A word of a unit's name with its escapes undone ("firefox\x2desr" is "firefox-esr").
QString unescapedUnitWord(const QString& word)
{
    static const QRegularExpression escape(QStringLiteral("\\\\x([0-9a-fA-F]{2})"));
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = escape.globalMatch(word); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += word.mid(from, m.capturedStart() - from);
        out += QChar(m.captured(1).toUShort(nullptr, 16));
        from = m.capturedEnd();
    }
    return out + word.mid(from);
}

} // namespace

std::optional<int32_t> appScopeMain(const QString& scope, const QList<Proc>& members)
{
    if (members.isEmpty() || appScope(scope).isEmpty())
        return std::nullopt;
    // "app-" LAUNCHER? ID "-" (PID | RANDOM) ".scope", the words apart at each unescaped dash.
    const QStringList words = scope.mid(4, scope.size() - 10).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    bool number = false;
    const int32_t named = words.isEmpty() ? 0 : words.last().toInt(&number);
    const bool carriesPid = number && named > 0;
    if (carriesPid)
        for (const Proc& p : members)
            if (p.id == named)
                return p.id;
    // A reverse-DNS id names its program by its last part too (org.gnome.Nautilus: nautilus).
    QSet<QString> names;
    for (const QString& word : words) {
        const QString id = unescapedUnitWord(word).toCaseFolded();
        names.insert(id);
        names.insert(id.mid(id.lastIndexOf(QLatin1Char('.')) + 1));
    }
    auto oldest = [&](auto fits) -> std::optional<int32_t> {
        const Proc* best = nullptr;
        for (const Proc& p : members)
            if (fits(p) && (!best || p.startTicks < best->startTicks))
                best = &p;
        return best ? std::optional<int32_t>(best->id) : std::nullopt;
    };
    if (auto main = oldest([&](const Proc& p) {
            return names.contains(p.name.toCaseFolded()) || names.contains(Classifier::executable(p).toCaseFolded());
        }))
        return main;
    // A scope named by a pid whose process has gone holds what it left: none of it is the main program.
    if (carriesPid)
        return std::nullopt;
    return oldest([](const Proc&) { return true; });
}

namespace {

// The cgroup v2 file system's mount point here, read once; empty when there is none.
const QByteArray& cgroupRoot()
{
    static const QByteArray root = [] {
        QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
        return mountinfo.open(QIODevice::ReadOnly) ? CgroupWatch::cgroup2Mount(mountinfo.readAll()) : QByteArray();
    }();
    return root;
}

// Whether the process is one the service manager runs, by its cgroup: nothing when that cannot be
// read. Of an app scope, only its main program, found among the scope's processes (its
// cgroup.procs under `root`).
std::optional<bool> managedAt(const ProcessTable& table, int32_t pid, const QByteArray& root)
{
    const auto path = table.cgroupPath(pid);
    if (!path)
        return std::nullopt;
    if (isManagedCgroup(*path))
        return true;
    const QString scope = appScope(*path);
    if (scope.isEmpty() || root.isEmpty())
        return false;
    QFile procs(QFile::decodeName(root) + *path + QStringLiteral("/cgroup.procs"));
    if (!procs.open(QIODevice::ReadOnly))
        return false;
    QList<Proc> members;
    for (const QByteArray& line : procs.readAll().split('\n'))
        if (const int32_t member = line.trimmed().toInt(); member > 0)
            if (const std::optional<Proc> p = ProcessScanner::read(table, member))
                members.append(*p);
    return appScopeMain(scope, members) == pid;
}

} // namespace

std::optional<QSet<int32_t>> readManaged(const ProcessTable& table)
{
    const QList<int32_t> pids = table.pids();
    if (pids.isEmpty())
        return std::nullopt;
    QSet<int32_t> managed;
    for (int32_t pid : pids)
        if (managedAt(table, pid, cgroupRoot()).value_or(false))
            managed.insert(pid);
    return managed;
}

QSet<int32_t> managedPIDs(const QList<Proc>& procs)
{
    // Used only under the cache's lock.
    static CgroupWatch watch;
    static ManagedByIdentity cache([](int32_t pid) { return managedAt(liveTable(), pid, cgroupRoot()); },
                                   [] { return watch.moved(); }, steadySeconds);
    return cache.pids(procs);
}

} // namespace Killer
