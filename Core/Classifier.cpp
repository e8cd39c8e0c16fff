// Sorting processes into app groups, agent sessions and their leftovers, orphans and hogs; the breaches.
#include "Core/Classifier.h"

#include "Core/ProcessMemo.h"
#include "Core/Snapshot.h"
#include "Platform/Decimal.h"
#include "Platform/DesktopApps.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>

uint64_t AgentSession::footprintBytes() const
{
    return Classifier::footprints(members);
}

namespace Rx {
namespace {

QRegularExpression compiled(const QString& pattern)
{
    // Unicode classes for \d and \S, as the pattern language the patterns were written in has them.
    QRegularExpression rx(pattern, QRegularExpression::UseUnicodePropertiesOption);
    rx.optimize();
    Q_ASSERT(rx.isValid());
    return rx;
}

} // namespace

// Anchored at the start only: "2.1.3" and "2.0-beta" match, while "v2.1" and a bare "12" do not.
const QRegularExpression& version()
{
    static const QRegularExpression rx = compiled(QStringLiteral("^\\d+\\.\\d+"));
    return rx;
}

const QRegularExpression& appBundle()
{
    static const QRegularExpression rx = compiled(QStringLiteral("/([^/]+)\\.app(/|$)"));
    return rx;
}

// Unlike appBundle(), this needs a slash after ".app": "/opt/Foo.app/bin/x" matches, but a command
// that ends in "/opt/Foo.app" does not.
const QRegularExpression& insideApp()
{
    static const QRegularExpression rx = compiled(QStringLiteral("/[^/]+\\.app/"));
    return rx;
}

const QRegularExpression& agentLeftover()
{
    // "mcp" as a word of its own ("mcp-server", "mcp_fetch", "server-mcp"), not inside one ("mcpwork").
    static const QRegularExpression rx = compiled(QStringLiteral(
        "(?<![A-Za-z0-9])mcp(?![A-Za-z0-9])|@modelcontextprotocol|_npx/|playwright|chrome-devtools|\\.claude/"));
    return rx;
}

// The marker must lie in the flag's own value, since \S* stops at the first blank:
// "--user-data-dir=/tmp/p1" matches, "--user-data-dir=/home/u/p --log=/tmp/x" does not.
const QRegularExpression& automationProfile()
{
    static const QRegularExpression rx =
        compiled(QStringLiteral("--user-data-dir=\\S*(puppeteer|playwright|chrome-devtools|/T/|/tmp/)"));
    return rx;
}

bool found(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

} // namespace Rx

namespace Classifier {
namespace {

const QString nameOfEndedSessions = QStringLiteral("ended sessions");

// The pieces of a text split at U+0020, dropping empty pieces, with at most maxSplits splits (the
// last piece then holds the rest of the text, blanks included), handed to take in order until it
// returns true.
template <typename Take>
void forEachPiece(QStringView text, int maxSplits, Take take)
{
    qsizetype start = 0;
    int count = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text.at(i) != QLatin1Char(' '))
            continue;
        if (i > start) {
            if (take(text.mid(start, i - start)))
                return;
            // Reaching the limit leaves start just past the blank, and the code after the loop
            // hands over the rest as one piece. With maxSplits 1, "a b c" gives "a" and "b c".
            if (++count == maxSplits) {
                start = i + 1;
                break;
            }
        }
        // In a run of blanks start moves along with i, so the i > start test above fails and no
        // empty piece is handed out.
        start = i + 1;
    }
    if (start < size)
        take(text.mid(start));
}

// The name of the first application bundle in a command, as Rx::appBundle finds it ("/Foo.Bar.app/"
// gives "Foo"), without running the matcher: the segment between a slash and the next slash (or
// the end, or a final line break) that ends in ".app" after at least one character.
std::optional<QStringView> bundleName(QStringView command)
{
    const qsizetype size = command.size();
    for (qsizetype slash = command.indexOf(QLatin1Char('/')); slash >= 0;) {
        const qsizetype next = command.indexOf(QLatin1Char('/'), slash + 1);
        qsizetype end = next < 0 ? size : next;
        QStringView segment = command.mid(slash + 1, end - slash - 1);
        // Five characters are ".app" and one more, so a segment that is just ".app" gives no name.
        bool found = segment.size() >= 5 && segment.endsWith(QLatin1String(".app"));
        // "$" also matches before a line break that ends the text.
        if (!found && next < 0 && segment.size() >= 6 && segment.endsWith(QLatin1Char('\n')))
            found = segment.chopped(1).endsWith(QLatin1String(".app"));
        if (found)
            return segment.left(segment.indexOf(QLatin1Char('.')));
        // The slash that closes one segment opens the next. In "/a/Foo.app/b" the segment "a"
        // fails, the search moves to the slash at 2, and "Foo.app" gives "Foo".
        slash = next;
    }
    return std::nullopt;
}

bool beginsWithAny(const QString& text, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes)
        if (text.startsWith(prefix))
            return true;
    return false;
}

// The part of a path after its last slash, a trailing slash ignored ("/" stays "/").
QStringView lastComponent(QStringView path)
{
    qsizetype end = path.size();
    // Stopping at one character keeps "/" from being trimmed to nothing. "/usr/bin/node/" gives
    // "node", and a text without a slash comes back whole.
    while (end > 1 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    const QStringView trimmed = path.left(end);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

bool isLauncherWord(QStringView piece)
{
    static const qsizetype longest = [] {
        qsizetype n = 0;
        for (const QString& w : launcherWords())
            n = std::max(n, w.size());
        return n;
    }();
    // Script paths are longer than any launcher word: most pieces need no copy for the lookup.
    return piece.size() <= longest && launcherWords().contains(piece.toString());
}

// Children are grouped by parent pid in the order of the list. The map holds pointers into procs,
// so procs must outlive it and must not be changed meanwhile.
QHash<int32_t, QList<const Proc*>> childrenByParent(const QList<Proc>& procs)
{
    QHash<int32_t, QList<const Proc*>> children;
    children.reserve(procs.size());
    for (const Proc& p : procs)
        children[p.ppid].append(&p);
    return children;
}

} // namespace

const QSet<QString>& interpreters()
{
    static const QSet<QString> set{
        QStringLiteral("node"), QStringLiteral("python"), QStringLiteral("python3"), QStringLiteral("tsx"),
        QStringLiteral("npm"), QStringLiteral("npx"), QStringLiteral("pnpm"), QStringLiteral("bun"),
        QStringLiteral("deno"), QStringLiteral("ruby"), QStringLiteral("perl")};
    return set;
}

// Words that groupOf() passes over when it looks for an interpreter's script: "npm run dev" is
// grouped as "npm: dev", not "npm: run".
const QSet<QString>& launcherWords()
{
    static const QSet<QString> set{QStringLiteral("exec"), QStringLiteral("run"), QStringLiteral("x"), QStringLiteral("dlx")};
    return set;
}

const QStringList& agentRoots()
{
    static const QStringList list{QStringLiteral("claude"), QStringLiteral("cursor"), QStringLiteral("codex"),
                                  QStringLiteral("aider"), QStringLiteral("gemini")};
    return list;
}

const QStringList& systemRoots()
{
    static const QStringList list{
        QStringLiteral("/System/"), QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/sbin/"), QStringLiteral("/sbin/"),
        // Linux's own: the service manager, helper programs and the display server.
        QStringLiteral("/usr/lib/systemd/"), QStringLiteral("/lib/systemd/"), QStringLiteral("/usr/lib/xorg/")};
    return list;
}

const QSet<QString>& sessionNames()
{
    static const QSet<QString> set{
        QStringLiteral("gnome-shell"), QStringLiteral("Xorg"), QStringLiteral("Xwayland"), QStringLiteral("kwin_x11"),
        QStringLiteral("kwin_wayland"), QStringLiteral("plasmashell"), QStringLiteral("pipewire"),
        QStringLiteral("wireplumber"), QStringLiteral("pulseaudio"), QStringLiteral("dbus-daemon"),
        QStringLiteral("dbus-broker"), QStringLiteral("systemd"), QStringLiteral("gdm"), QStringLiteral("sddm"),
        QStringLiteral("lightdm"), QStringLiteral("gnome-session-binary"), QStringLiteral("xdg-desktop-portal")};
    return set;
}

const QStringList& safeRoots()
{
    static const QStringList list{QStringLiteral("/System/"), QStringLiteral("/Applications/"), QStringLiteral("/Library/"),
                                  QStringLiteral("/usr/"), QStringLiteral("/sbin/"), QStringLiteral("/bin/")};
    return list;
}

QString lastPathComponent(const QString& path)
{
    return lastComponent(path).toString();
}

// The basename of the command's first word, leading blanks skipped: "/usr/bin/node a.js" gives
// "node". An empty or all-blank command falls back to the process name.
QString executable(const Proc& proc)
{
    const QString& command = proc.command;
    qsizetype start = 0;
    while (start < command.size() && command.at(start) == QLatin1Char(' '))
        ++start;
    qsizetype end = command.indexOf(QLatin1Char(' '), start);
    if (end < 0)
        end = command.size();
    return start < command.size() ? lastComponent(QStringView(command).mid(start, end - start)).toString() : proc.name;
}

uint64_t footprints(const QList<Proc>& procs)
{
    uint64_t sum = 0;
    for (const Proc& p : procs)
        sum += p.footprintBytes;
    return sum;
}

namespace {

QString groupOf(const Proc& proc)
{
    const QString& command = proc.command;
    // The executable is the first word; the rest is split only for an interpreter's arguments.
    const QString exe = executable(proc);

    // An interpreter inside Xcode would otherwise be named after the bundle. With this flag
    // "/Applications/Xcode.app/Contents/Developer/usr/bin/python3 /x/a.py" becomes "python3: a.py"
    // instead of "Xcode".
    const bool xcodeInterpreter = command.startsWith(QLatin1String("/Applications/Xcode"))
        && (interpreters().contains(exe) || exe.startsWith(QLatin1String("python3")) || exe == QLatin1String("Python"));

    QString name;
    const std::optional<QStringView> bundle = xcodeInterpreter ? std::nullopt : bundleName(command);
    // The bundle is tested first, so a "claude" or "node" that runs from inside Foo.app counts
    // towards "Foo". bundleName() searches the whole command, arguments included.
    if (bundle) {
        name = bundle->toString();
    } else if (exe == QLatin1String("claude")) {
        name = QStringLiteral("Claude Code");
    } else if (interpreters().contains(exe) || xcodeInterpreter) {
        name = exe;
        bool first = true;
        forEachPiece(command, 16, [&](QStringView piece) {
            // The first piece is the interpreter itself. Options and launcher words after it are
            // passed over, and the first other piece is taken as the script. If there is none, the
            // name stays the bare interpreter.
            if (std::exchange(first, false) || piece.startsWith(QLatin1Char('-')) || isLauncherWord(piece))
                return false;
            const QStringView script = lastComponent(piece);
            name.reserve(exe.size() + 2 + script.size());
            name.append(QLatin1String(": ")).append(script);
            return true;
        });
    } else {
        name = exe;
    }

    // The uid keeps another user's processes apart from the user's own: a "cron" of uid 0 is
    // grouped as "[0] cron".
    if (!proc.isMine())
        name = QLatin1Char('[') + QString::number(proc.foreignUid()) + QStringLiteral("] ") + name;
    return name;
}

} // namespace

void forgetAllBut(const QList<Proc>& alive)
{
    ProcessMemo::shared().retain(alive);
}

// groupOf() works out the name, and the memo keeps it in the entry's group field. Such an answer
// must depend on the process alone; one that also depends on the desktop entries needs the owner
// check that desktopApp() makes.
QString group(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::group, groupOf);
}

// The test differs from isSystem(): "/Library/Apple/" counts here, "/System/Applications/" is not
// exempted, and the desktop role plays no part. The unary plus turns the lambda into a plain
// function pointer.
bool isSystemCommand(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::systemCommand, +[](const Proc& p) {
        return beginsWithAny(p.command, systemRoots()) || p.command.startsWith(QLatin1String("/Library/Apple/"))
            || isSessionName(p.name);
    });
}

bool isAgentLeftover(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::leftover, +[](const Proc& p) { return Rx::found(Rx::agentLeftover(), p.command); });
}

// Recognises an agent in two ways: by an executable named after a tool, or by one named after a
// version number below a tool's directory. The adopters matter to the second way only.
std::optional<QString> agentTool(const Proc& proc, const QSet<int32_t>& adopters)
{
    const qsizetype blank = proc.command.indexOf(QLatin1Char(' '));
    QStringView head = blank < 0 ? QStringView(proc.command) : QStringView(proc.command).left(blank);
    if (head.isEmpty())
        head = proc.name;
    const QStringView base = lastComponent(head);

    for (const QString& tool : agentRoots())
        if (base == tool)
            return insideApp(proc, *DesktopApps::installed()) ? std::nullopt : std::optional<QString>(tool);
    // A versioned executable counts only with an absolute path and a parent that is not an
    // adopter.
    if (adopters.contains(proc.ppid) || !proc.command.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // The version pattern starts with a digit; a character outside the basic plane is left to it.
    const bool mayBeVersion = !base.isEmpty() && (base.at(0).isDigit() || base.at(0).isSurrogate());
    if (mayBeVersion && Rx::found(Rx::version(), base.toString())) {
        // "/opt/claude/versions/2.1.3" has the base "2.1.3", and "/claude/" in the command then
        // names the tool.
        for (const QString& tool : agentRoots())
            if (proc.command.contains(QLatin1Char('/') + tool + QLatin1Char('/')))
                return tool;
    }
    return std::nullopt;
}

bool insideApp(const Proc& proc, const DesktopApps& apps)
{
    return Rx::found(Rx::insideApp(), proc.command) || apps.of(proc.command).has_value();
}

bool isSystemProgram(const QString& command)
{
    if (!beginsWithAny(command, safeRoots()))
        return false;
    const qsizetype blank = command.indexOf(QLatin1Char(' '));
    if (!DesktopApps::isInterpreter(lastComponent(blank < 0 ? QStringView(command) : QStringView(command).left(blank))))
        return true;
    // An interpreter is judged by its script: one below /usr/ that runs /home/u/job.py gives
    // false, one that runs /usr/share/x.py gives true. With no script found, the interpreter's own
    // location decides.
    const qsizetype script = DesktopApps::scriptAt(command);
    return script < 0 || beginsWithAny(command.mid(script), safeRoots());
}

bool isSessionName(const QString& name)
{
    // The portal's back ends are named after it: xdg-desktop-portal-gnome, -gtk, -kde, -wlr …
    return sessionNames().contains(name) || name.startsWith(QLatin1String("xdg-desktop-portal-"));
}

namespace {

// A name of the list, or a name that begins with one of the prefixes.
template <typename Table>
auto lookUp(const Table& table, const QString& name, std::initializer_list<std::pair<const char*, QString>> prefixes)
    -> std::optional<typename Table::mapped_type>
{
    if (const auto at = table.constFind(name); at != table.constEnd())
        return *at;
    for (const auto& [prefix, value] : prefixes)
        if (name.startsWith(QLatin1String(prefix)))
            return value;
    return std::nullopt;
}

// The names a process goes by: its name, and the executable's basename when it differs (a name
// the kernel cut to 15 bytes, an argv[0] such as SCREEN).
QStringList namesOf(const Proc& proc)
{
    const QString exe = executable(proc);
    return exe == proc.name ? QStringList{proc.name} : QStringList{proc.name, exe};
}

std::optional<QString> detachedSessionOf(const Proc& proc)
{
    const DetachedReasons& reasons = detachedReasons();
    const QString& terminal = reasons.terminal;
    static const QHash<QString, QString> names{
        {QStringLiteral("tmux"), terminal},  {QStringLiteral("tmate"), terminal},
        {QStringLiteral("screen"), terminal}, {QStringLiteral("SCREEN"), terminal},
        {QStringLiteral("zellij"), terminal}, {QStringLiteral("abduco"), terminal},
        {QStringLiteral("dtach"), terminal},
        {QStringLiteral("mosh-server"), reasons.remoteShell},
    };
    for (const QString& name : namesOf(proc)) {
        // tmux and tmate name their processes "tmux: server", "tmux: client".
        if (const auto reason = lookUp(names, name, {{"tmux: ", terminal}, {"tmate: ", terminal}}))
            return reason;
        // Emacs counts only when started as a daemon. The blank before each flag makes it the
        // start of an argument, and "--daemon=work" matches as well.
        if ((name == QLatin1String("emacs") || name.startsWith(QLatin1String("emacs-")))
            && (proc.command.contains(QLatin1String(" --daemon")) || proc.command.contains(QLatin1String(" --fg-daemon"))
                || proc.command.contains(QLatin1String(" --bg-daemon"))))
            return reasons.editor;
    }
    // ssh -M, or ControlMaster auto: the master renames itself "ssh: PATH [mux]".
    if (proc.name == QLatin1String("ssh") && proc.command.startsWith(QLatin1String("ssh: "))
        && proc.command.endsWith(QLatin1String(" [mux]")))
        return reasons.sharedSsh;
    return std::nullopt;
}

} // namespace

const DetachedReasons& detachedReasons()
{
    static const DetachedReasons reasons;
    return reasons;
}

std::optional<QString> detachedSession(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::detached, detachedSessionOf);
}

namespace {

std::optional<QString> desktopRoleOf(const Proc& proc)
{
    // Turned from role → names into name → role once, on the first call. insert() replaces, so a
    // name listed under two roles would keep the later one.
    static const QHash<QString, QString> roles = [] {
        QHash<QString, QString> table;
        auto add = [&table](const QString& role, std::initializer_list<const char*> names) {
            for (const char* name : names)
                table.insert(QString::fromLatin1(name), role);
        };
        add(QStringLiteral("window manager"),
            {"openbox", "fluxbox", "blackbox", "icewm", "xfwm4", "marco", "metacity", "mutter", "muffin", "kwin",
             "kwin_x11", "kwin_wayland", "compiz", "i3", "sway", "awesome", "bspwm", "herbstluftwm", "xmonad", "dwm",
             "spectrwm", "qtile", "fvwm", "fvwm3", "twm", "jwm", "pekwm", "enlightenment", "e16", "wmaker", "evilwm",
             "ratpoison", "stumpwm", "wayfire", "labwc", "river", "Hyprland", "niri", "weston", "cage", "gala",
             "budgie-wm", "matchbox-window-manager", "xfdesktop"});
        add(QStringLiteral("shell"), {"gnome-shell", "plasmashell", "cinnamon"});
        add(QStringLiteral("panel"),
            {"xfce4-panel", "lxpanel", "lxqt-panel", "mate-panel",
             "budgie-panel", "tint2", "polybar", "waybar", "swaybar", "i3bar", "lemonbar", "yambar", "nwg-panel",
             "trayer", "stalonetray", "latte-dock", "plank", "cairo-dock", "wingpanel", "pcmanfm-desktop"});
        add(QStringLiteral("notification server"),
            {"dunst", "mako", "xfce4-notifyd", "notification-daemon", "notify-osd", "swaync", "fnott",
             "lxqt-notificationd", "mate-notification-daemon", "deadd-notification-center"});
        add(QStringLiteral("compositor"), {"picom", "compton", "xcompmgr"});
        add(QStringLiteral("session bus"), {"dbus-daemon", "dbus-broker", "dbus-broker-launch"});
        add(QStringLiteral("input method"),
            {"ibus-daemon", "ibus-x11", "ibus-ui-gtk3", "ibus-extension-gtk3", "ibus-portal", "fcitx", "fcitx5",
             "uim-xim", "scim", "kime", "nimf"});
        add(QStringLiteral("display server"), {"Xorg", "X", "Xwayland", "Xvfb", "Xephyr", "Xvnc", "Xtigervnc"});
        add(QStringLiteral("session manager"),
            {"gnome-session-binary", "gnome-session", "xfce4-session", "lxsession", "lxqt-session", "mate-session",
             "cinnamon-session", "ksmserver", "startplasma-x11", "startplasma-wayland", "budgie-desktop"});
        add(QStringLiteral("key agent"),
            {"gnome-keyring-daemon", "ssh-agent", "gpg-agent", "kwalletd5", "kwalletd6"});
        add(QStringLiteral("sound server"), {"pipewire", "pipewire-pulse", "wireplumber", "pulseaudio"});
        add(QStringLiteral("settings daemon"),
            {"xfsettingsd", "mate-settings-daemon", "cinnamon-settings-daemon", "gnome-settings-daemon",
             "kded5", "kded6", "at-spi-bus-launcher", "at-spi2-registryd"});
        add(QStringLiteral("portal"), {"xdg-desktop-portal"});
        return table;
    }();
    // The process name is tried before the executable's. The prefixes catch families: "gsd-color"
    // is a settings daemon, "xdg-desktop-portal-gtk" a portal.
    for (const QString& name : namesOf(proc))
        if (auto role = lookUp(roles, name,
                               {{"gsd-", QStringLiteral("settings daemon")}, {"ibus-engine-", QStringLiteral("input method")},
                                {"xdg-desktop-portal-", QStringLiteral("portal")}}))
            return role;
    return std::nullopt;
}

} // namespace

std::optional<QString> desktopRole(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::role, desktopRoleOf);
}

namespace {
// Zero means not set: ownPid() then gives none and isOwn() gives false. Atomic, so that one thread
// can set it while others classify.
std::atomic<int32_t> ownPidValue{0};
}

void setOwnPid(int32_t pid)
{
    ownPidValue = pid;
}

std::optional<int32_t> ownPid()
{
    const int32_t pid = ownPidValue;
    return pid > 0 ? std::optional<int32_t>(pid) : std::nullopt;
}

bool isOwn(const Proc& proc)
{
    // Read once, so that both comparisons see the same pid. Only the process itself and its direct
    // children count here; ownTree() follows the deeper ones.
    const int32_t self = ownPidValue;
    return self > 0 && (proc.id == self || proc.ppid == self);
}

// With the own pid 10, 11 started by 10 and 12 by 11, the result is {10, 11, 12}. The set doubles
// as the record of pids visited, so the walk ends even if reused pids make the parent links loop.
QSet<int32_t> ownTree(const QList<Proc>& procs)
{
    const auto self = ownPid();
    if (!self)
        return {};
    QSet<int32_t> pids{*self};
    const auto children = childrenByParent(procs);
    QList<int32_t> stack{*self};
    while (!stack.isEmpty())
        for (const Proc* child : children.value(stack.takeLast()))
            if (!pids.contains(child->id)) {
                pids.insert(child->id);
                stack.append(child->id);
            }
    return pids;
}

const QSet<int32_t>& initAdopter()
{
    static const QSet<int32_t> init{1};
    return init;
}

// An agent tool counts only for the user's own processes; the other three tests take any owner's.
bool isUserSession(const Proc& proc, const QSet<int32_t>& adopters)
{
    return isOwn(proc) || detachedSession(proc) || desktopRole(proc) || (proc.isMine() && agentTool(proc, adopters));
}

bool isSystem(const Proc& proc)
{
    // desktopRole() uses the memo too, so it is called before with() holds the memo's lock, not
    // from within the lambda.
    const std::optional<QString> role = desktopRole(proc);
    return ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) {
        // Applications below "/System/Applications/" match the "/System/" root but are exempted;
        // they count as system only by name or role.
        if (!e.system)
            e.system = (beginsWithAny(proc.command, systemRoots())
                        && !proc.command.startsWith(QLatin1String("/System/Applications/")))
                || isSessionName(proc.name) || role;
        return *e.system;
    });
}

QStringList breaches(const SystemStats& stats, const Thresholds& t)
{
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    constexpr double mib = 1024.0 * 1024.0;
    QStringList texts;
    const double swapGB = double(stats.swapUsedBytes) / gib;
    if (swapGB > t.swapGB)
        texts.append(QStringLiteral("swap ") + Decimal::fixed(swapGB, 1) + QStringLiteral(" GB"));
    const double swapOutMBps = stats.swapOutBytesPerSec / mib;
    if (swapOutMBps > t.swapOutMBps)
        texts.append(QStringLiteral("swapping out ") + Decimal::fixed(swapOutMBps, 0) + QStringLiteral(" MB/s"));
    if (stats.memoryFreePercent < t.memoryFreePct)
        texts.append(QStringLiteral("memory free ") + QString::number(stats.memoryFreePercent) + QLatin1Char('%'));
    const double diskGB = double(stats.diskFreeBytes) / gib;
    if (diskGB < t.diskFreeGB)
        texts.append(QStringLiteral("disk ") + Decimal::fixed(diskGB, 0) + QStringLiteral(" GB free"));
    if (stats.loadAverage > t.loadPerCore * double(stats.cpuCount))
        texts.append(QStringLiteral("load ") + Decimal::fixed(stats.loadAverage, 0));
    return texts;
}

QList<AppGroup> groups(const QList<Proc>& procs)
{
    QList<AppGroup> list;
    // Maps a group's name to its position in list, not to a reference, which an append could leave
    // dangling.
    QHash<QString, qsizetype> index;
    for (const Proc& p : procs) {
        const QString name = group(p);
        auto found = index.constFind(name);
        if (found == index.constEnd()) {
            found = index.insert(name, list.size());
            list.append(AppGroup{name, 0, 0, {}});
        }
        AppGroup& g = list[*found];
        g.processes.append(p);
        g.footprintBytes += p.footprintBytes;
        g.cpuPercent += p.cpuPercent;
    }
    // Largest first; groups of equal size keep the order in which the scan met them. The positions
    // in index no longer hold after this.
    std::stable_sort(list.begin(), list.end(),
                     [](const AppGroup& a, const AppGroup& b) { return a.footprintBytes > b.footprintBytes; });
    return list;
}

namespace {

// Whether root or a process below it is a user session. A pid is walked once: reused pids can make
// the parent links of one scan loop.
bool holdsUserSession(const Proc& root, const QHash<int32_t, QList<const Proc*>>& children,
                      const QSet<int32_t>& adopters)
{
    QSet<int32_t> seen;
    QList<const Proc*> stack{&root};
    while (!stack.isEmpty()) {
        const Proc* p = stack.takeLast();
        if (seen.contains(p->id))
            continue;
        seen.insert(p->id);
        if (isUserSession(*p, adopters))
            return true;
        stack.append(children.value(p->id));
    }
    return false;
}

} // namespace

// A process whose parent ends is handed to pid 1 or to the user's systemd instance, itself a child
// of pid 1. With a systemd at pid 1200 below pid 1 the set is {1, 1200}.
QSet<int32_t> adopters(const QList<Proc>& procs)
{
    QSet<int32_t> set{1};
    for (const Proc& p : procs)
        if (p.ppid == 1 && p.name == QLatin1String("systemd"))
            set.insert(p.id);
    return set;
}

// The entry's app is an optional within an optional: the outer one empty means not asked yet, the
// inner one empty means no application. The answer is looked up again when apps is another set
// than the one it came from.
std::optional<DesktopApp> desktopApp(const Proc& proc, const std::shared_ptr<const DesktopApps>& apps)
{
    return ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) {
        if (!e.app || !ProcessMemo::sameOwner(e.appOf, apps)) {
            e.app = apps->of(proc.command);
            e.appOf = apps;
        }
        return *e.app;
    });
}

// A process must pass every test to be listed: the user's own, adopted, not managed, not a system
// program, not inside an application, old enough, and with no user session in its tree.
QList<Proc> orphans(const QList<Proc>& procs, const QSet<int32_t>& managed, const Thresholds& t, const QDateTime& now)
{
    const double minAge = t.orphanMinHours * 3600;
    const QSet<int32_t> adopted = adopters(procs);
    std::shared_ptr<const DesktopApps> apps;
    std::optional<QHash<int32_t, QList<const Proc*>>> children;
    QList<Proc> list;
    for (const Proc& p : procs) {
        if (!p.isMine() || !adopted.contains(p.ppid) || managed.contains(p.id))
            continue;
        const bool system = ProcessMemo::shared().with(p, [&](ProcessMemo::Entry& e) {
            if (!e.systemProgram)
                e.systemProgram = isSystemProgram(p.command);
            return *e.systemProgram;
        });
        if (system)
            continue;
        // Outside the memo's lock: a reload of the desktop entries must not hold up group() on
        // the window's thread.
        if (!apps)
            apps = DesktopApps::installed();
        const bool inside = ProcessMemo::shared().with(p, [&](ProcessMemo::Entry& e) {
            if (!e.insideApp || !ProcessMemo::sameOwner(e.insideOf, apps)) {
                e.insideApp = insideApp(p, *apps);
                e.insideOf = apps;
            }
            return *e.insideApp;
        });
        // With orphanMinHours at 2 the age must reach 7,200 seconds, and exactly 7,200 is enough.
        // The negated form also drops the process when a side is not a number.
        if (inside || !(p.age(now) >= minAge))
            continue;
        if (!children)
            children = childrenByParent(procs);
        // The descendants count too: a plain wrapper script is spared while a tmux server runs
        // below it.
        if (!holdsUserSession(p, *children, adopted))
            list.append(p);
    }
    return list;
}

QList<Proc> hogs(const QList<Proc>& procs, const QList<Proc>& excluding, const Thresholds& t,
                 const QHash<int32_t, QDateTime>& busySince, const QDateTime& now)
{
    QSet<int32_t> left;
    for (const Proc& p : excluding)
        left.insert(p.id);
    // Mirev and what it started are never listed; walked for the first busy candidate only.
    std::optional<QSet<int32_t>> own;
    const double minSeconds = t.hogMinHours * 3600;
    QList<Proc> list;
    for (const Proc& p : procs) {
        if (!(p.cpuPercent >= t.hogCPUPercent) || !p.isMine() || left.contains(p.id))
            continue;
        // Tests the path only, so a session program such as /usr/bin/gnome-shell can still be
        // listed as a hog.
        if (beginsWithAny(p.command, systemRoots()))
            continue;
        // The map holds the time from which a pid has been busy, in the way Trend::record() keeps
        // it. A pid without an entry has no span to measure and is passed over.
        const auto since = busySince.constFind(p.id);
        if (since == busySince.constEnd())
            continue;
        if (!(double(since->msecsTo(now)) / 1000.0 >= minSeconds))
            continue;
        if (!own)
            own = ownTree(procs);
        if (!own->contains(p.id))
            list.append(p);
    }
    return list;
}

QList<AgentSession> sessions(const QList<Proc>& procs, const QList<Proc>& orphans)
{
    const auto children = childrenByParent(procs);
    const QSet<int32_t> adopted = adopters(procs);
    QList<AgentSession> list;
    // Each root gets a session of its own, even below another root; such a process is then a
    // member of both.
    for (const Proc& root : procs) {
        if (!root.isMine())
            continue;
        const auto tool = agentTool(root, adopted);
        if (!tool)
            continue;
        AgentSession session{root.id, *tool, true, {root}};
        // Depth-first, pre-order. A pid seen once is not walked again: reused pids can make the
        // parent links of one scan loop.
        QSet<int32_t> seen{root.id};
        QList<const Proc*> stack;
        auto pushChildren = [&](int32_t pid) {
            const auto kids = children.value(pid);
            // Pushed in reverse so that the first child is popped first: for children 5 and 7,
            // process 5 and its descendants join the members before 7.
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.append(*it);
        };
        pushChildren(root.id);
        while (!stack.isEmpty()) {
            const Proc* p = stack.takeLast();
            if (seen.contains(p->id))
                continue;
            seen.insert(p->id);
            session.members.append(*p);
            pushChildren(p->id);
        }
        list.append(session);
    }

    QList<Proc> leftovers;
    for (const Proc& p : orphans)
        if (isAgentLeftover(p))
            leftovers.append(p);
    // The leftovers share one entry at the end of the list, with -1 in place of a root's pid;
    // without leftovers there is none.
    if (!leftovers.isEmpty())
        list.append(AgentSession{-1, nameOfEndedSessions, false, leftovers});
    return list;
}

} // namespace Classifier

// The busy pids and the runaways are updated on every call, before the early return that limits
// the memory samples to one a minute. Moving that return up would make both miss snapshots.
void Trend::record(const Snapshot& snap, const Thresholds& t)
{
    const QDateTime& at = snap.takenAt;

    QSet<int32_t> busy;
    for (const Proc& p : snap.processes)
        if (p.cpuPercent >= t.hogCPUPercent)
            busy.insert(p.id);
    // A pid that was below the limit in one snapshot loses its start time, so a later busy spell
    // is measured from its own beginning.
    for (auto it = busySince.begin(); it != busySince.end();)
        it = busy.contains(it.key()) ? std::next(it) : busySince.erase(it);
    for (int32_t pid : busy)
        if (!busySince.contains(pid))
            busySince.insert(pid, at);

    QSet<QString> current;
    // The prefix "holder:" is 7 characters long, so "holder:node" leaves "node".
    for (const Finding& f : snap.findings)
        if (f.severity == Finding::Severity::critical && f.id.startsWith(QLatin1String("holder:")))
            current.insert(f.id.mid(7));
    // Only the step into the critical state adds an onset: a group critical in three snapshots
    // running adds one. runningAway must therefore still hold the previous set here and is
    // replaced after the loop.
    for (const QString& group : std::as_const(current))
        if (!runningAway.contains(group))
            runaways[group].append(at);
    runningAway = current;

    // Onsets more than an hour old go, and a group left with none is erased, so the map holds
    // recent runaways only.
    for (auto it = runaways.begin(); it != runaways.end();) {
        it->removeIf([&](const QDateTime& onset) { return onset.msecsTo(at) > 3600 * 1000; });
        it = it->isEmpty() ? runaways.erase(it) : std::next(it);
    }

    // Clock set back: a sample older than the newest held one adds nothing.
    if (!held.isEmpty() && held.last().at.msecsTo(at) < 60 * 1000)
        return;
    Held sample{at, {}};
    for (const AppGroup& g : snap.groups)
        if (!sample.bytes.contains(g.id))
            sample.bytes.insert(g.id, g.footprintBytes);
    held.append(std::move(sample));
    // Samples reach back 15 minutes. At least a minute apart, they number 16 at most.
    held.removeIf([&](const Held& h) { return h.at.msecsTo(at) > 900 * 1000; });
}

// A group absent from a sample counts as 0 bytes there, so one that appeared within the held span
// has a low of 0. Of equal lows the earliest is kept: 500, 300, 300 gives the second sample. With
// no samples there is no low.
std::optional<Trend::Low> Trend::low(const QString& group) const
{
    std::optional<Low> lowest;
    for (const Held& h : held) {
        const uint64_t bytes = h.bytes.value(group, 0);
        if (!lowest || bytes < lowest->bytes)
            lowest = Low{bytes, h.at};
    }
    return lowest;
}

// A group not running away at the last record() is counted as if a new runaway were beginning: two
// held onsets give 3. Once record() adds that onset the sum is still 3, now without the extra one.
int Trend::runawayCount(const QString& group) const
{
    const auto onsets = runaways.constFind(group);
    const int count = onsets == runaways.constEnd() ? 0 : int(onsets->size());
    return count + (runningAway.contains(group) ? 0 : 1);
}
