// Which programs are which: the tables of known programs, and what one process is by them.
#include "Core/Programs.h"

#include "Core/Classifier.h"
#include "Core/ProcessMemo.h"
#include "Platform/DesktopApps.h"
#include "Platform/PlatformWords.h"

#include <QHash>

#include <atomic>
#include <utility>

namespace Programs {
namespace {

// Compares from the first character and case-sensitively, so the entries of systemRoots() end in a
// slash: "/sbin/" takes "/sbin/mount" but not "/sbinary". An empty list gives false.
bool beginsWithAny(const QString& text, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes)
        if (text.startsWith(prefix))
            return true;
    return false;
}

// A name of the list, or a name that begins with one of the prefixes.
template <typename Table>
auto lookUp(const Table& table, const QString& name, std::initializer_list<std::pair<const char*, QString>> prefixes)
    -> std::optional<typename Table::mapped_type>
{
    // The whole name is tried before the prefixes, so a table entry wins over a prefix that would
    // also fit; among the prefixes the first that fits decides. The value is returned as a copy.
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
    // The name comes first, so callers that stop at the first match prefer it. A name cut to
    // "gnome-settings-" matches nothing in the desktop table; the basename "gnome-settings-daemon"
    // is what finds the role.
    const QString exe = Classifier::executable(proc);
    return exe == proc.name ? QStringList{proc.name} : QStringList{proc.name, exe};
}

// tool and namesItself keep their defaults here; of() sets them afterwards for an agent and for a
// package manager that is installing.
Program program(Program::Kind kind, const QString& reason, const QString& word)
{
    Program p;
    p.kind = kind;
    p.reason = reason;
    p.word = word;
    return p;
}

// The never-end names, each with what it is.
const QHash<QString, Program>& neverPrograms()
{
    using Kind = Program::Kind;
    // Built on the first call and only read afterwards. C++ runs the initialisation of a local
    // static once, even when several threads arrive together.
    static const QHash<QString, Program> table = [] {
        const Program db = program(Kind::database, QStringLiteral("a database server"), QStringLiteral("database"));
        const Program build = program(Kind::build, QStringLiteral("a build in progress"), QStringLiteral("build"));
        const Program rust = program(Kind::build, QStringLiteral("a Rust build in progress"), QStringLiteral("build"));
        const Program encode = program(Kind::encode, QStringLiteral("a media encode in progress"), QStringLiteral("encode"));
        const Program vm = program(Kind::virtualMachine, QStringLiteral("a virtual machine"), QStringLiteral("virtual machine"));
        return QHash<QString, Program>{
            {QStringLiteral("postgres"), db},
            {QStringLiteral("postmaster"), db},
            {QStringLiteral("mysqld"), db},
            {QStringLiteral("mariadbd"), db},
            {QStringLiteral("redis-server"), db},
            {QStringLiteral("mongod"), db},
            {QStringLiteral("clickhouse-server"), db},
            {QStringLiteral("sqlite3"), program(Kind::database, QStringLiteral("a database session"), QStringLiteral("database"))},
            {QStringLiteral("git"), program(Kind::versionControl, QStringLiteral("a git operation in progress"), QStringLiteral("git"))},
            {QStringLiteral("brew"), program(Kind::install, QStringLiteral("a Homebrew operation in progress"), QStringLiteral("install"))},
            {QStringLiteral("softwareupdate"), program(Kind::install, QStringLiteral("a system update"), QStringLiteral("install"))},
            {QStringLiteral("rsync"), program(Kind::backup, QStringLiteral("a file copy in progress"), QStringLiteral("copy"))},
            {QStringLiteral("tmutil"), program(Kind::backup, QStringLiteral("a Time Machine operation"), QStringLiteral("backup"))},
            {QStringLiteral("backupd"), program(Kind::backup, QStringLiteral("a backup"), QStringLiteral("backup"))},
            {QStringLiteral("ffmpeg"), encode},
            {QStringLiteral("HandBrakeCLI"), encode},
            {QStringLiteral("xcodebuild"), build},
            {QStringLiteral("swift-frontend"), build},
            {QStringLiteral("clang"), build},
            {QStringLiteral("ld"), build},
            {QStringLiteral("cargo"), rust},
            {QStringLiteral("rustc"), rust},
            {QStringLiteral("go"), program(Kind::build, QStringLiteral("a Go build in progress"), QStringLiteral("build"))},
            {QStringLiteral("com.docker.backend"), program(Kind::container, QStringLiteral("Docker"), QStringLiteral("container"))},
            {QStringLiteral("qemu-system-aarch64"), vm},
            {QStringLiteral("limactl"), vm},
        };
    }();
    return table;
}

// Works out the answer that detachedSession() remembers, so it must rest on the process's own
// fields alone, not on Mirev's pid or on other processes. Each name goes through the table, its
// prefixes and the Emacs test before the next name is tried; the ssh master comes last.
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
        // The name alone isn't enough: an ordinary Emacs has no daemon option. The blank in front
        // makes the option start a word, and nothing is asked of what follows, so "emacs
        // --daemon=work" matches too.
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

std::optional<QString> desktopRoleOf(const Proc& proc)
{
    static const QHash<QString, QString> roles = [] {
        QHash<QString, QString> table;
        // Turns the listing round: each role is written once with its programs, while the table
        // maps a program to its role. Inserting a name again replaces its role, so a name belongs
        // under one role only.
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
    // The prefixes cover families whose members aren't listed: "gsd-power" has no entry, so "gsd-"
    // makes it a settings daemon. As for detached sessions, the answer is remembered and must come
    // from the process's own fields.
    for (const QString& name : namesOf(proc))
        if (auto role = lookUp(roles, name,
                               {{"gsd-", QStringLiteral("settings daemon")}, {"ibus-engine-", QStringLiteral("input method")},
                                {"xdg-desktop-portal-", QStringLiteral("portal")}}))
            return role;
    return std::nullopt;
}

// Zero until setOwnPid() names a pid. Atomic, so that threads may read it through ownPid() and
// isOwn() while it is being set.
std::atomic<int32_t> ownPidValue{0};

} // namespace

// agentTool() uses each entry in two ways, as the whole basename of the command and as a folder
// name within its path, so an entry is the plain command name without slashes.
const QStringList& agentRoots()
{
    static const QStringList list{QStringLiteral("claude"), QStringLiteral("cursor"), QStringLiteral("codex"),
                                  QStringLiteral("aider"), QStringLiteral("gemini")};
    return list;
}

// "/usr/bin/" isn't among them. With it, a git run as "/usr/bin/git" would be answered as part of
// the system before of() reaches the never-end names.
const QStringList& systemRoots()
{
    static const QStringList list{
        QStringLiteral("/System/"), QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/sbin/"), QStringLiteral("/sbin/"),
        // Linux's own: the service manager, helper programs and the display server.
        QStringLiteral("/usr/lib/systemd/"), QStringLiteral("/lib/systemd/"), QStringLiteral("/usr/lib/xorg/")};
    return list;
}

// systemd, gdm, sddm and lightdm have no role in desktopRoleOf(), so this set is what makes them
// system when their path doesn't. The other names do have a role, and of() answers desktop for
// them first.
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

const QHash<QString, QString>& neverNames()
{
    static const QHash<QString, QString> names = [] {
        // Copied from neverPrograms(), so the reasons given here and those given by of() can't
        // drift apart.
        QHash<QString, QString> map;
        for (auto it = neverPrograms().cbegin(); it != neverPrograms().cend(); ++it)
            map.insert(it.key(), it->reason);
        return map;
    }();
    return names;
}

// brew isn't here because its name alone answers install in neverPrograms(). These names count
// only together with one of installWords().
const QSet<QString>& packageManagers()
{
    static const QSet<QString> set{
        QStringLiteral("npm"), QStringLiteral("pnpm"), QStringLiteral("yarn"), QStringLiteral("bun"),
        QStringLiteral("pip"), QStringLiteral("pip3"), QStringLiteral("uv"), QStringLiteral("poetry"),
        QStringLiteral("gem"), QStringLiteral("bundle"), QStringLiteral("pod")};
    return set;
}

// The order has no effect on of(): whichever word matches, the answer is the same.
const QStringList& installWords()
{
    static const QStringList list{QStringLiteral("install"), QStringLiteral("add"), QStringLiteral("update"),
                                  QStringLiteral("upgrade"), QStringLiteral("ci"), QStringLiteral("sync"),
                                  QStringLiteral("publish")};
    return list;
}

// Written out separately from neverPrograms(), which has the same servers plus sqlite3, a session
// and not a server. A new database server has to be added to both tables.
const QSet<QString>& databases()
{
    static const QSet<QString> names{QStringLiteral("postgres"), QStringLiteral("postmaster"), QStringLiteral("mysqld"),
                                     QStringLiteral("mariadbd"), QStringLiteral("redis-server"), QStringLiteral("mongod"),
                                     QStringLiteral("clickhouse-server")};
    return names;
}

const QStringList& virtualMachines()
{
    static const QStringList pieces{QStringLiteral("com.apple.Virtualization.VirtualMachine"), QStringLiteral("Docker"),
                                    QStringLiteral("UTM"), QStringLiteral("Parallels"), QStringLiteral("VMware"),
                                    QStringLiteral("qemu"), QStringLiteral("OrbStack"), QStringLiteral("colima"),
                                    QStringLiteral("limactl")};
    return pieces;
}

const QString& ownReason()
{
    static const QString text = QStringLiteral("Mirev itself");
    return text;
}

const QString& ownChildReason()
{
    static const QString text = QStringLiteral("started by Mirev");
    return text;
}

const QString& codingSessionReason()
{
    static const QString text = QStringLiteral("a coding session");
    return text;
}

// Ends in a blank because of() appends the role directly: with "panel" it reads "your desktop's
// panel".
const QString& desktopPrefix()
{
    static const QString text = QStringLiteral("your desktop's ");
    return text;
}

// The first test that holds decides, so the order is part of the answer: a git that Mirev started
// is Mirev's, not version control, and a mysqld run as "/usr/sbin/mysqld" is part of the system,
// not a database. When no test holds, the default Program says other, with an empty reason.
Program of(const Proc& p)
{
    using Kind = Program::Kind;
    if (isOwn(p))
        return program(Kind::mirev, p.id == ownPid() ? ownReason() : ownChildReason(), QStringLiteral("Mirev"));
    // Another user's agent isn't a coding session here and goes on to the tests below. The default
    // adopters apply, so a versioned agent binary whose parent is pid 1 goes on as well.
    if (p.isMine()) {
        if (auto tool = agentTool(p)) {
            Program agent = program(Kind::agent, codingSessionReason(), QStringLiteral("coding session"));
            agent.tool = *tool;
            return agent;
        }
    }
    // The word is the reason without its article: in "an editor session" the blank is at 2, so
    // mid(3) leaves "editor session". Without a blank, indexOf gives -1 and the whole reason is
    // kept.
    if (auto reason = detachedSession(p))
        return program(Kind::detachedSession, *reason, reason->mid(reason->indexOf(QLatin1Char(' ')) + 1));
    if (auto role = desktopRole(p))
        return program(Kind::desktop, desktopPrefix() + *role, QStringLiteral("desktop"));
    if (isSystem(p))
        return program(Kind::system, QStringLiteral("part of ") + PlatformWords::system(), PlatformWords::system());
    if (const auto named = neverPrograms().constFind(p.name); named != neverPrograms().constEnd())
        return *named;
    // Only a package manager's command needs all its words.
    const QString exe = Classifier::executable(p);
    if (packageManagers().contains(exe)) {
        const QStringList words = p.command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The search starts at word 1, so the program's own word can't pass for a sub-command.
        // "npm --silent install" has install at 2 and becomes "npm is installing packages"; a bare
        // "npm" gives -1 and falls through to other.
        for (const QString& install : installWords())
            if (words.indexOf(install, 1) >= 1) {
                Program installing = program(Kind::install, exe + QStringLiteral(" is installing packages"),
                                             QStringLiteral("install"));
                installing.namesItself = true;
                return installing;
            }
    }
    return {};
}

// A process is recognised in one of two ways: its command's basename is a tool's name, or it is a
// versioned binary below a folder named after the tool. Only the second asks about the parent, so
// a process called claude counts even under an adopter. The answer depends on adopters as well as
// on the process, so it isn't kept in ProcessMemo.
std::optional<QString> agentTool(const Proc& proc, const QSet<int32_t>& adopters)
{
    const qsizetype blank = proc.command.indexOf(QLatin1Char(' '));
    // A view into proc's text, not a copy, so it holds only as long as proc does. A command that
    // is empty or starts with a blank leaves it empty, and the process name stands in.
    QStringView head = blank < 0 ? QStringView(proc.command) : QStringView(proc.command).left(blank);
    if (head.isEmpty())
        head = proc.name;
    const QString base = Classifier::lastPathComponent(head.toString());

    // A tool's name inside a desktop application settles the matter with no answer; the path test
    // further down isn't tried for it.
    for (const QString& tool : agentRoots())
        if (base == tool)
            return Classifier::insideApp(proc, *DesktopApps::installed()) ? std::nullopt : std::optional<QString>(tool);
    // From here on only the path can name the tool, so a command that doesn't start with a slash
    // has nothing to go by.
    if (adopters.contains(proc.ppid) || !proc.command.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // The version pattern starts with a digit; a character outside the basic plane is left to it.
    const bool mayBeVersion = !base.isEmpty() && (base.at(0).isDigit() || base.at(0).isSurrogate());
    // Checking the first character spares most names the pattern. For "/opt/claude/2.1.0 --resume"
    // the base is "2.1.0"; once the pattern accepts it, "/claude/" in the command gives claude.
    // The slashes on both sides keep a folder such as "claude-old" from matching.
    if (mayBeVersion && Rx::matchesAnywhere(Rx::version(), base)) {
        for (const QString& tool : agentRoots())
            if (proc.command.contains(QLatin1Char('/') + tool + QLatin1Char('/')))
                return tool;
    }
    return std::nullopt;
}

const DetachedReasons& detachedReasons()
{
    static const DetachedReasons reasons;
    return reasons;
}

std::optional<QString> detachedSession(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::detached, detachedSessionOf);
}

std::optional<QString> desktopRole(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::role, desktopRoleOf);
}

bool isSessionName(const QString& name)
{
    // The portal's back ends are named after it: xdg-desktop-portal-gnome, -gtk, -kde, -wlr …
    return sessionNames().contains(name) || name.startsWith(QLatin1String("xdg-desktop-portal-"));
}

bool isSystem(const Proc& proc)
{
    // desktopRole() goes through ProcessMemo itself, so it is asked before the entry is opened and
    // the two uses of the memo don't nest.
    const std::optional<QString> role = desktopRole(proc);
    // The test is for an unset value, so a remembered false isn't worked out again. Programs below
    // "/System/Applications/" are excepted from the "/System/" root, but a session name or a
    // desktop role still makes them system.
    return ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) {
        if (!e.system)
            e.system = (beginsWithAny(proc.command, systemRoots())
                        && !proc.command.startsWith(QLatin1String("/System/Applications/")))
                || isSessionName(proc.name) || role;
        return *e.system;
    });
}

// Differs from isSystem(): "/System/Applications/" isn't excepted, "/Library/Apple/" is added and
// no desktop role is asked for. A tint2 run from "/usr/bin/" is system there, by its role as a
// panel, and not here.
bool isSystemCommand(const Proc& proc)
{
    // The unary plus turns the lambda into a plain function pointer, the same kind of argument as
    // detachedSessionOf and desktopRoleOf.
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::systemCommand, +[](const Proc& p) {
        return beginsWithAny(p.command, systemRoots()) || p.command.startsWith(QLatin1String("/Library/Apple/"))
            || isSessionName(p.name);
    });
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
    // Read once, so both comparisons use the same pid. Without the test for a positive value, an
    // unnamed pid of 0 would match processes whose parent is 0, such as init.
    const int32_t self = ownPidValue;
    return self > 0 && (proc.id == self || proc.ppid == self);
}

QSet<int32_t> ownTree(const QList<Proc>& procs)
{
    const auto self = ownPid();
    if (!self)
        return {};
    QHash<int32_t, QList<int32_t>> children;
    for (const Proc& p : procs)
        children[p.ppid].append(p.id);
    // A pid is stacked only when it first enters the set, so the walk ends even if the parent
    // links form a loop. With Mirev as 100, 101 below it and 102 below 101, the result is {100,
    // 101, 102}. Mirev's own pid is in the result even when the list lacks it.
    QSet<int32_t> pids{*self};
    QList<int32_t> stack{*self};
    while (!stack.isEmpty())
        for (int32_t child : children.value(stack.takeLast()))
            if (!pids.contains(child)) {
                pids.insert(child);
                stack.append(child);
            }
    return pids;
}

const QSet<int32_t>& initAdopter()
{
    static const QSet<int32_t> init{1};
    return init;
}

QSet<int32_t> adopters(const QList<Proc>& procs)
{
    // Only a systemd directly under pid 1 is added: one with pid 1200 and parent 1 gives {1,
    // 1200}. Where there is none, the result equals initAdopter().
    QSet<int32_t> set{1};
    for (const Proc& p : procs)
        if (p.ppid == 1 && p.name == QLatin1String("systemd"))
            set.insert(p.id);
    return set;
}

bool isUserSession(const Proc& proc, const QSet<int32_t>& adopters)
{
    // Only the agent test asks whose process it is; detached sessions and desktop programs count
    // for any user. The caller's adopters are passed on here, whereas of() uses the default.
    return isOwn(proc) || detachedSession(proc) || desktopRole(proc) || (proc.isMine() && agentTool(proc, adopters));
}

} // namespace Programs
