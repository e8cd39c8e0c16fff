// Which programs are which: the one table of known programs, what a process is by it, and what
// each process of a sample is once its parents are known.
#include "Core/Process/Programs.h"

#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessMemo.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopApps.h"
#include "Platform/Process/Attachments.h"
#include "Platform/Process/ProcessTable.h"
#include "Platform/Process/ProgramFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

namespace Programs {
namespace {

using Kind = Program::Kind;

// The names a process goes by: its name, the executable's basename when it differs (a name the
// kernel cut to 15 bytes, an argv[0] such as SCREEN) and, run by an interpreter, its script's.
QStringList namesOf(const Proc& proc)
{
    QStringList names{proc.name};
    const QString exe = Classifier::executable(proc);
    if (exe != proc.name)
        names.append(exe);
    if (Classifier::interpreters().contains(exe)) {
        const QString group = Classifier::group(proc);
        const qsizetype colon = group.indexOf(QStringLiteral(": "));
        if (colon >= 0 && !group.startsWith(QLatin1Char('[')))
            names.append(group.mid(colon + 2));
    }
    return names;
}

Program program(Kind kind, const QString& reason, const QString& word)
{
    Program p;
    p.kind = kind;
    p.reason = reason;
    p.word = word;
    return p;
}

// A program of the system's own.
Program partOfSystem()
{
    return program(Kind::system, QStringLiteral("part of ") + PlatformWords::system(), PlatformWords::system());
}

struct KindWords {
    QString database = QStringLiteral("database");
    QString build = QStringLiteral("build");
    QString virtualMachine = QStringLiteral("virtual machine");
    QString container = QStringLiteral("container");
    QString install = QStringLiteral("install");
    QString backup = QStringLiteral("backup");
    QString copy = QStringLiteral("copy");
    QString git = QStringLiteral("git");
    QString encode = QStringLiteral("encode");
};

const KindWords& kindWords()
{
    static const KindWords w;
    return w;
}

// The never-end names, each with what it is: the designed list, then Linux's own.
const QHash<QString, Program>& neverPrograms()
{
    static const QHash<QString, Program> table = [] {
        const KindWords& w = kindWords();
        const Program db = program(Kind::database, QStringLiteral("a database server"), w.database);
        const Program build = program(Kind::build, QStringLiteral("a build in progress"), w.build);
        const Program rust = program(Kind::build, QStringLiteral("a Rust build in progress"), w.build);
        const Program encode = program(Kind::encode, QStringLiteral("a media encode in progress"), w.encode);
        const Program vm = program(Kind::virtualMachine, QStringLiteral("a virtual machine"), w.virtualMachine);
        const Program install = program(Kind::install, QStringLiteral("an install or update in progress"), w.install);
        const Program containers = program(Kind::container, QStringLiteral("a container engine"), w.container);
        const Program backup = program(Kind::backup, QStringLiteral("a backup in progress"), w.backup);
        QHash<QString, Program> table{
            {QStringLiteral("postgres"), db},
            {QStringLiteral("postmaster"), db},
            {QStringLiteral("mysqld"), db},
            {QStringLiteral("mariadbd"), db},
            {QStringLiteral("redis-server"), db},
            {QStringLiteral("mongod"), db},
            {QStringLiteral("clickhouse-server"), db},
            {QStringLiteral("sqlite3"), program(Kind::database, QStringLiteral("a database session"), w.database)},
            {QStringLiteral("git"), program(Kind::versionControl, QStringLiteral("a git operation in progress"), w.git)},
            {QStringLiteral("brew"), program(Kind::install, QStringLiteral("a Homebrew operation in progress"), w.install)},
            {QStringLiteral("softwareupdate"), program(Kind::install, QStringLiteral("a system update"), w.install)},
            {QStringLiteral("rsync"), program(Kind::backup, QStringLiteral("a file copy in progress"), w.copy)},
            {QStringLiteral("tmutil"), program(Kind::backup, QStringLiteral("a Time Machine operation"), w.backup)},
            {QStringLiteral("backupd"), program(Kind::backup, QStringLiteral("a backup"), w.backup)},
            {QStringLiteral("ffmpeg"), encode},
            {QStringLiteral("HandBrakeCLI"), encode},
            {QStringLiteral("xcodebuild"), build},
            {QStringLiteral("swift-frontend"), build},
            {QStringLiteral("clang"), build},
            {QStringLiteral("ld"), build},
            {QStringLiteral("cargo"), rust},
            {QStringLiteral("rustc"), rust},
            {QStringLiteral("go"), program(Kind::build, QStringLiteral("a Go build in progress"), w.build)},
            {QStringLiteral("com.docker.backend"), program(Kind::container, QStringLiteral("Docker"), w.container)},
            {QStringLiteral("qemu-system-aarch64"), vm},
            {QStringLiteral("limactl"), vm},
        };
        // Linux's own: virtual machines (qemu-system-* by its prefix, below), containers, builds,
        // installs and updates, backups.
        for (const char* name : {"VBoxHeadless", "VirtualBoxVM", "VBoxSVC", "vmware-vmx", "libvirtd", "virtqemud"})
            table.insert(QString::fromLatin1(name), vm);
        for (const char* name : {"dockerd", "containerd", "conmon"})
            table.insert(QString::fromLatin1(name), containers);
        for (const char* name : {"make", "gmake", "ninja", "gcc", "g++", "cc", "c++", "cc1", "cc1plus", "collect2", "lld",
                                 "clang++", "as"})
            table.insert(QString::fromLatin1(name), build);
        for (const char* name : {"apt", "apt-get", "aptitude", "dpkg", "unattended-upgrade", "unattended-upgr",
                                 "packagekitd", "snap", "flatpak"})
            table.insert(QString::fromLatin1(name), install);
        for (const char* name : {"borg", "restic", "duplicity", "deja-dup", "timeshift"})
            table.insert(QString::fromLatin1(name), backup);
        return table;
    }();
    return table;
}

// A never-end program by one of its names, or by the prefix or sub-command that makes it one.
std::optional<Program> neverProgram(const Proc& proc, const QStringList& names)
{
    for (const QString& name : names)
        if (const auto at = neverPrograms().constFind(name); at != neverPrograms().constEnd())
            return *at;
    // qemu-system-x86_64 …, ld.bfd, ld.gold, ld.lld, containerd-shim-runc-v2, gcc-12,
    // x86_64-linux-gnu-g++-12.
    static const QRegularExpression named(
        QStringLiteral("^(?:(qemu-system-.+)|(ld\\..+|(?:[a-z0-9_]+-linux-gnu-)?(?:gcc|g\\+\\+|cc|c\\+\\+|clang|clang\\+\\+)-\\d+"
                       "|[a-z0-9_]+-linux-gnu-(?:gcc|g\\+\\+|ld|as))|(containerd-shim.*))$"));
    for (const QString& name : names) {
        const QRegularExpressionMatch m = named.match(name);
        if (!m.hasMatch())
            continue;
        if (m.hasCaptured(1))
            return neverPrograms().value(QStringLiteral("qemu-system-aarch64"));
        if (m.hasCaptured(2))
            return neverPrograms().value(QStringLiteral("make"));
        return neverPrograms().value(QStringLiteral("dockerd"));
    }
    // Sub-commands: cmake --build, podman running a container.
    const QString exe = Classifier::executable(proc);
    if (exe == QLatin1String("cmake") || exe == QLatin1String("podman")) {
        const QStringList words = proc.command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (exe == QLatin1String("cmake") && words.indexOf(QStringLiteral("--build"), 1) >= 1)
            return neverPrograms().value(QStringLiteral("make"));
        if (exe == QLatin1String("podman"))
            for (const char* word : {"run", "start", "exec", "compose"})
                if (words.indexOf(QString::fromLatin1(word), 1) >= 1)
                    return neverPrograms().value(QStringLiteral("dockerd"));
    }
    return std::nullopt;
}

// An agent's tool from the names a process goes by: the tool itself, or a tool's native build named
// for its target ("codex-x86_64-unknown-linux-musl").
std::optional<QString> toolNamed(const QStringList& names)
{
    static const QRegularExpression target(QStringLiteral(
        "^([a-z]+)-(?:x86_64|aarch64|arm64|armv7|i686)-"));
    for (const QString& name : names) {
        for (const QString& tool : agentRoots())
            if (name == tool)
                return tool;
        const QRegularExpressionMatch m = target.match(name);
        if (m.hasMatch() && agentRoots().contains(m.captured(1)))
            return m.captured(1);
    }
    return std::nullopt;
}

// A binary named like a version in a tool's folder: "/…/claude/versions/2.0.14".
std::optional<QString> versionedTool(const Proc& proc)
{
    const qsizetype blank = proc.command.indexOf(QLatin1Char(' '));
    QStringView head = blank < 0 ? QStringView(proc.command) : QStringView(proc.command).left(blank);
    if (head.isEmpty())
        head = proc.name;
    const QString base = Classifier::lastPathComponent(head.toString());
    if (!proc.command.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // The version pattern starts with a digit; a character outside the basic plane is left to it.
    const bool mayBeVersion = !base.isEmpty() && (base.at(0).isDigit() || base.at(0).isSurrogate());
    if (mayBeVersion && Rx::matchesAnywhere(Rx::version(), base)) {
        for (const QString& tool : agentRoots())
            if (proc.command.contains(QLatin1Char('/') + tool + QLatin1Char('/')))
                return tool;
    }
    return std::nullopt;
}

std::optional<QString> detachedSessionOf(const Proc& proc, const QStringList& names)
{
    const DetachedReasons& reasons = detachedReasons();
    const QString& terminal = reasons.terminal;
    static const QHash<QString, QString> table{
        {QStringLiteral("tmux"), terminal},  {QStringLiteral("tmate"), terminal},
        {QStringLiteral("screen"), terminal}, {QStringLiteral("SCREEN"), terminal},
        {QStringLiteral("zellij"), terminal}, {QStringLiteral("abduco"), terminal},
        {QStringLiteral("dtach"), terminal},
        {QStringLiteral("mosh-server"), reasons.remoteShell},
    };
    for (const QString& name : names) {
        if (const auto at = table.constFind(name); at != table.constEnd())
            return *at;
        // tmux and tmate name their processes "tmux: server", "tmux: client".
        if (name.startsWith(QLatin1String("tmux: ")) || name.startsWith(QLatin1String("tmate: ")))
            return terminal;
        // Emacs takes its long options with one dash as well.
        if ((name == QLatin1String("emacs") || name.startsWith(QLatin1String("emacs-")))
            && (proc.command.contains(QLatin1String(" --daemon")) || proc.command.contains(QLatin1String(" -daemon"))
                || proc.command.contains(QLatin1String(" --fg-daemon"))
                || proc.command.contains(QLatin1String(" --bg-daemon"))))
            return reasons.editor;
    }
    // ssh -M, or ControlMaster auto: the master renames itself "ssh: PATH [mux]".
    if (proc.name == QLatin1String("ssh") && proc.command.startsWith(QLatin1String("ssh: "))
        && proc.command.endsWith(QLatin1String(" [mux]")))
        return reasons.sharedSsh;
    return std::nullopt;
}

const QString& displayServerRole()
{
    static const QString role = QStringLiteral("display server");
    return role;
}

const QString& sessionBusRole()
{
    static const QString role = QStringLiteral("session bus");
    return role;
}

// A display server or a session bus: the desktop's only when the session names it as its own.
bool isServer(const Program& program)
{
    return program.kind == Kind::desktop
        && (program.reason == desktopPrefix() + displayServerRole() || program.reason == desktopPrefix() + sessionBusRole());
}

std::optional<QString> desktopRoleOf(const QStringList& names)
{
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
        add(sessionBusRole(), {"dbus-daemon", "dbus-broker", "dbus-broker-launch"});
        add(QStringLiteral("input method"),
            {"ibus-daemon", "ibus-x11", "ibus-ui-gtk3", "ibus-extension-gtk3", "ibus-portal", "fcitx", "fcitx5",
             "uim-xim", "scim", "kime", "nimf"});
        add(displayServerRole(), {"Xorg", "X", "Xwayland", "Xvfb", "Xephyr", "Xvnc", "Xtigervnc"});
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
    for (const QString& name : names) {
        if (const auto at = roles.constFind(name); at != roles.constEnd())
            return *at;
        if (name.startsWith(QLatin1String("gsd-")))
            return QStringLiteral("settings daemon");
        if (name.startsWith(QLatin1String("ibus-engine-")))
            return QStringLiteral("input method");
        if (name.startsWith(QLatin1String("xdg-desktop-portal-")))
            return QStringLiteral("portal");
    }
    return std::nullopt;
}

// A command or a program file under the system's own folders.
bool inSystemFolder(const QString& path)
{
    return Classifier::beginsWithAny(path, systemRoots()) && !path.startsWith(QLatin1String("/System/Applications/"));
}

const QString& mirevName()
{
    static const QString name = QStringLiteral("mirev");
    return name;
}

// The package manager a process runs: its executable, or the script an interpreter runs
// (python3 ~/.local/bin/pip, python3 -m pip, node …/npm-cli.js, ruby …/gem); empty for any other.
QString packageManagerOf(const Proc& proc)
{
    const QString exe = Classifier::executable(proc);
    if (packageManagers().contains(exe))
        return exe;
    if (!Classifier::interpreters().contains(exe) && !DesktopApps::isInterpreter(exe))
        return {};
    const DesktopApps::Script found = DesktopApps::script(proc.command);
    if (found.at < 0)
        return {};
    QString script = Classifier::lastPathComponent(found.in(proc.command).toString());
    static const QRegularExpression entry(QStringLiteral("(?:-cli)?\\.(?:[cm]?js|py)$"));
    script.remove(entry);
    return packageManagers().contains(script) ? script : QString();
}

// What the process's own fields tell, the parts that hang on Mirev's pid, its user and the
// installed applications left out.
Program knownOf(const Proc& proc)
{
    const QStringList names = namesOf(proc);
    if (names.contains(mirevName()))
        return program(Kind::mirev, ownReason(), QStringLiteral("Mirev"));
    std::optional<QString> tool = toolNamed(names);
    const bool versioned = !tool && (tool = versionedTool(proc)).has_value();
    if (tool) {
        Program agent = program(Kind::agent, codingSessionReason(), QStringLiteral("coding session"));
        agent.tool = *tool;
        agent.versioned = versioned;
        return agent;
    }
    if (const auto reason = detachedSessionOf(proc, names))
        return program(Kind::detachedSession, *reason, reason->mid(reason->indexOf(QLatin1Char(' ')) + 1));
    if (const auto role = desktopRoleOf(names)) {
        Program desktop = program(Kind::desktop, desktopPrefix() + *role, QStringLiteral("desktop"));
        desktop.systemFolder = inSystemFolder(proc.command);
        return desktop;
    }
    if (inSystemFolder(proc.command) || isSessionName(proc.name))
        return partOfSystem();
    if (const auto named = neverProgram(proc, names))
        return *named;
    // Only a package manager's command needs all its words.
    const QString manager = packageManagerOf(proc);
    if (!manager.isEmpty()) {
        const QStringList words = proc.command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& install : installWords())
            if (words.indexOf(install, 1) >= 1) {
                Program installing = program(Kind::install, manager + QStringLiteral(" is installing packages"),
                                             kindWords().install);
                installing.namesItself = true;
                return installing;
            }
    }
    return {};
}

// What the real executable tells beyond the command's words: a program of the system by where it
// lives, or a never-end program by the file's own name (cc run as x86_64-linux-gnu-gcc-12).
std::optional<Program> byExecutable(const Proc& proc)
{
    if (const std::optional<QString> path = programPath(proc); path && inSystemFolder(*path))
        return partOfSystem();
    if (const std::optional<QString> exe = executablePath(proc))
        if (const auto named = neverProgram(proc, {Classifier::lastPathComponent(*exe)}))
            return *named;
    return std::nullopt;
}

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

std::atomic<int32_t> ownPidValue{0};

QMutex ownExecutableLock;
std::optional<ProgramFile::Identity> ownExecutableFile;
std::atomic<uint64_t> ownExecutableSet{0};   // how many times it was named: answers kept for another go

// Whether a live process of the user's runs Mirev's program file, kept per process; false before
// the application names it.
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

QMutex serversLock;
QSet<int32_t> servers;

} // namespace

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

bool isSessionName(const QString& name)
{
    // The portal's back ends are named after it: xdg-desktop-portal-gnome, -gtk, -kde, -wlr …
    return sessionNames().contains(name) || name.startsWith(QLatin1String("xdg-desktop-portal-"));
}

const QHash<QString, QString>& neverNames()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> map;
        for (auto it = neverPrograms().cbegin(); it != neverPrograms().cend(); ++it)
            map.insert(it.key(), it->reason);
        return map;
    }();
    return names;
}

const QSet<QString>& packageManagers()
{
    static const QSet<QString> set{
        QStringLiteral("npm"), QStringLiteral("pnpm"), QStringLiteral("yarn"), QStringLiteral("bun"),
        QStringLiteral("pip"), QStringLiteral("pip3"), QStringLiteral("uv"), QStringLiteral("poetry"),
        QStringLiteral("gem"), QStringLiteral("bundle"), QStringLiteral("pod"),
        // Linux's own Python ones.
        QStringLiteral("pipx"), QStringLiteral("conda"), QStringLiteral("mamba")};
    return set;
}

const QStringList& installWords()
{
    static const QStringList list{QStringLiteral("install"), QStringLiteral("add"), QStringLiteral("update"),
                                  QStringLiteral("upgrade"), QStringLiteral("ci"), QStringLiteral("sync"),
                                  QStringLiteral("publish")};
    return list;
}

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

bool isSystemCommand(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::systemCommand, +[](const Proc& p) {
        return Classifier::beginsWithAny(p.command, systemRoots()) || p.command.startsWith(QLatin1String("/Library/Apple/"))
            || isSessionName(p.name);
    });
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

const QString& desktopPrefix()
{
    static const QString text = QStringLiteral("your desktop's ");
    return text;
}

const QString& keptReason()
{
    static const QString text = QStringLiteral("kept — you asked; remove it from Kept running in Settings to end it");
    return text;
}

const QString& sessionPartPrefix()
{
    static const QString text = QStringLiteral("part of ");
    return text;
}

const QString& endedReason()
{
    static const QString text = QStringLiteral("it has already ended");
    return text;
}

const DetachedReasons& detachedReasons()
{
    static const DetachedReasons reasons;
    return reasons;
}

QStringList words()
{
    const KindWords& w = kindWords();
    QStringList list{QStringLiteral("Mirev"), QStringLiteral("coding session"), QStringLiteral("desktop"),
                     PlatformWords::system()};
    for (const QString& reason : detachedReasons().all())
        list.append(reason.mid(reason.indexOf(QLatin1Char(' ')) + 1));
    list += {w.database, w.build, w.virtualMachine, w.container, w.install, w.backup, w.copy, w.git, w.encode,
             QStringLiteral("kept"), QStringLiteral("ended")};
    return list;
}

std::optional<QString> wordOf(const QString& reason)
{
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> map;
        for (const Program& p : neverPrograms())
            map.insert(p.reason, p.word);
        map.insert(QStringLiteral("part of ") + PlatformWords::system(), PlatformWords::system());
        map.insert(ownReason(), QStringLiteral("Mirev"));
        map.insert(ownChildReason(), QStringLiteral("Mirev"));
        map.insert(codingSessionReason(), QStringLiteral("coding session"));
        for (const QString& detached : detachedReasons().all())
            map.insert(detached, detached.mid(detached.indexOf(QLatin1Char(' ')) + 1));
        map.insert(keptReason(), QStringLiteral("kept"));
        map.insert(endedReason(), QStringLiteral("ended"));
        return map;
    }();
    if (const auto at = words.constFind(reason); at != words.constEnd())
        return *at;
    if (reason.startsWith(desktopPrefix()))
        return QStringLiteral("desktop");
    if (reason.endsWith(QLatin1String(" is installing packages")))
        return kindWords().install;
    return std::nullopt;
}

Program of(const Proc& proc)
{
    const int32_t self = ownPidValue;
    if (self > 0 && proc.id == self)
        return program(Kind::mirev, ownReason(), QStringLiteral("Mirev"));
    if (self > 0 && proc.ppid == self)
        return program(Kind::mirev, ownChildReason(), QStringLiteral("Mirev"));
    // Worked out outside the memo's lock: the names it reads are kept in the memo too.
    std::optional<Program> kept = ProcessMemo::shared().with(proc, [](ProcessMemo::Entry& e) { return e.program; });
    if (!kept) {
        kept = knownOf(proc);
        ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) { e.program = kept; });
    }
    const Program& known = *kept;
    switch (known.kind) {
    case Kind::mirev:
        return proc.isMine() ? known : Program();
    case Kind::agent:
        // The Cursor editor's own binary is called cursor.
        if (!proc.isMine() || Classifier::insideApp(proc, *DesktopApps::installed()))
            return {};
        return known;
    default:
        return known;
    }
}

void setOwnPid(int32_t pid)
{
    ownPidValue = pid;
}

void setOwnExecutable(const QByteArray& path)
{
    QMutexLocker locker(&ownExecutableLock);
    ownExecutableFile = path.isEmpty() ? std::nullopt : ProgramFile::of(path);
    ++ownExecutableSet;
}

void setSessionServers(const QSet<int32_t>& pids)
{
    QMutexLocker locker(&serversLock);
    servers = pids;
}

QSet<int32_t> sessionServers()
{
    QMutexLocker locker(&serversLock);
    return servers;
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
    const QStringView command = proc.command;
    const qsizetype blank = command.indexOf(QLatin1Char(' '));
    const QStringView first = blank < 0 ? command : command.left(blank);
    const QString path = executablePath(proc).value_or(first.toString());
    const QString base = Classifier::lastPathComponent(path);
    const QString typed = Classifier::lastPathComponent(first.toString());
    // The executable's own name (python3.11) or the one it was started by (python3, node).
    const bool runsScripts = DesktopApps::isInterpreter(base) || DesktopApps::isShell(base)
        || Classifier::interpreters().contains(typed) || DesktopApps::isInterpreter(typed) || DesktopApps::isShell(typed);
    if (!runsScripts)
        return path;
    // Code or a module named by an option (-c, -e, -m) is no file.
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

namespace {

// The job carries every marker of the agent's, which has one at least.
bool carriesMarkers(const Origin& job, const Origin& agent)
{
    return !agent.markers.isEmpty()
        && std::all_of(agent.markers.cbegin(), agent.markers.cend(), [&](const auto& m) { return job.markers.contains(m); });
}

} // namespace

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

bool adopts(const Proc& proc)
{
    return proc.ppid == 1 && proc.name == QLatin1String("systemd");
}

QSet<int32_t> adopters(const QList<Proc>& procs)
{
    QSet<int32_t> set{1};
    for (const Proc& p : procs)
        if (adopts(p))
            set.insert(p.id);
    return set;
}

Sample::Sample(QList<Proc> procs, QSet<QString> keep)
    : procs_(std::move(procs))
    , keep_(std::move(keep))
    , adopters_{1}
{
    first_.reserve(procs_.size());
    children_.reserve(procs_.size());
    // Every process is asked what it is and which session it is in: grown once, not step by step.
    what_.reserve(procs_.size());
    sessions_.reserve(procs_.size());
    for (qsizetype i = 0; i < procs_.size(); ++i) {
        const Proc& p = procs_.at(i);
        if (!first_.contains(p.id))
            first_.insert(p.id, i);
        children_[p.ppid].append(i);
        if (adopts(p))
            adopters_.insert(p.id);
    }
}

const Proc* Sample::find(int32_t pid) const
{
    const auto at = first_.constFind(pid);
    return at == first_.constEnd() ? nullptr : &procs_.at(*at);
}

QList<Proc> Sample::tree(int32_t root) const
{
    // The root and its descendants, each pid taken once (reused pids can make the parent links of
    // one scan loop); every process of the list with one of these pids, in list order.
    QSet<int32_t> pids{root};
    QList<int32_t> stack{root};
    while (!stack.isEmpty())
        for (qsizetype child : children_.value(stack.takeLast())) {
            const int32_t pid = procs_.at(child).id;
            if (!pids.contains(pid)) {
                pids.insert(pid);
                stack.append(pid);
            }
        }
    QList<qsizetype> at;
    at.reserve(pids.size());
    for (int32_t pid : std::as_const(pids)) {
        if (!first_.contains(pid))
            continue;
        at.append(first_.value(pid));
    }
    // A pid listed twice: its later processes too, as a walk over the list would take them.
    if (first_.size() != procs_.size())
        for (qsizetype i = 0; i < procs_.size(); ++i)
            if (pids.contains(procs_.at(i).id) && first_.value(procs_.at(i).id) != i)
                at.append(i);
    std::sort(at.begin(), at.end());
    QList<Proc> list;
    list.reserve(at.size());
    for (qsizetype i : at)
        list.append(procs_.at(i));
    return list;
}

bool Sample::isMirev(const Proc& proc) const
{
    const Program program = of(proc);
    return program.kind == Kind::mirev && program.reason == ownReason();
}

Program Sample::what(const Proc& proc) const
{
    // Kept for the sample's own processes: every question of a sample asks it again and again.
    const bool own = find(proc.id) == &proc;
    if (own)
        if (const auto at = what_.constFind(proc.id); at != what_.constEnd())
            return *at;
    Program program = whatOf(proc);
    if (own)
        what_.insert(proc.id, program);
    return program;
}

Program Sample::whatOf(const Proc& proc) const
{
    Program program = of(proc);
    if (program.kind != Kind::mirev && proc.isMine())
        if (const Proc* parent = find(proc.ppid); parent && parent->id != proc.id && parent->isMine() && isMirev(*parent))
            return Programs::program(Kind::mirev, ownChildReason(), QStringLiteral("Mirev"));
    switch (program.kind) {
    case Kind::agent:
        if (program.versioned && adopters_.contains(proc.ppid))
            return {};
        return program;
    case Kind::desktop:
        if (serves(proc))
            return program;
        if (program.systemFolder)
            return partOfSystem();
        return {};
    default:
        return program;
    }
}

bool Sample::serves(const Proc& proc) const
{
    if (const auto at = serving_.constFind(proc.id); at != serving_.constEnd())
        return *at;
    // A loop of parent links serves nothing.
    serving_.insert(proc.id, false);
    bool result = true;
    const QSet<int32_t> servers = sessionServers();
    if (servers.contains(proc.id)) {
        result = true;
    } else if (isServer(of(proc))) {
        // A display server or bus is this session's only when it is the one the session names.
        result = false;
    } else {
        // Up the chain of the user's own processes it runs in, to the first that says whose it is.
        QSet<int32_t> seen{proc.id};
        const Proc* at = find(proc.ppid);
        while (at && at->isMine() && !adopters_.contains(at->id) && !seen.contains(at->id)) {
            seen.insert(at->id);
            const Program above = of(*at);
            if (above.kind == Kind::desktop) {
                result = serves(*at);
                break;
            }
            if (above.kind == Kind::system)
                break;
            if (above.kind == Kind::agent || above.kind == Kind::detachedSession || above.kind == Kind::mirev) {
                result = false;
                break;
            }
            const Proc* up = find(at->ppid);
            if (!up || !up->isMine() || adopters_.contains(up->id) || seen.contains(up->id)) {
                // The program that started the chain: a login's shell or a session the system
                // started is the desktop's; a program of the user's own under the adopters is not.
                result = !(up && adopters_.contains(up->id)) || at->command.startsWith(QLatin1Char('-'));
                break;
            }
            at = up;
        }
    }
    serving_.insert(proc.id, result);
    return result;
}

Program Sample::judged(const Proc& proc) const
{
    if (const auto at = judged_.constFind(proc.id); at != judged_.constEnd())
        return *at;
    Program program = what(proc);
    // A renamed copy of Mirev is known by its program file. Asked only where ending is judged: it
    // reads every new process's executable.
    if (program.kind != Kind::mirev && runsOwnExecutable(proc))
        program = Programs::program(Kind::mirev, ownReason(), QStringLiteral("Mirev"));
    else if (program.kind == Kind::other && proc.isMine())
        program = byExecutable(proc).value_or(program);
    judged_.insert(proc.id, program);
    return program;
}

namespace {

// The kinds of program whose descendants are part of its work.
bool holdsWork(Kind kind)
{
    switch (kind) {
    case Kind::agent:
    case Kind::detachedSession:
    case Kind::database:
    case Kind::build:
    case Kind::virtualMachine:
    case Kind::container:
    case Kind::install:
    case Kind::backup:
    case Kind::versionControl:
    case Kind::encode:
        return true;
    default:
        return false;
    }
}

} // namespace

template <typename Holds>
const Proc* Sample::nearestAbove(const Proc& proc, QHash<int32_t, const Proc*>& memo, bool mineOnly, Holds holds) const
{
    if (const auto at = memo.constFind(proc.id); at != memo.constEnd())
        return *at;
    // A loop of parent links holds nothing.
    memo.insert(proc.id, nullptr);
    const Proc* result = nullptr;
    const Proc* parent = find(proc.ppid);
    if (parent && parent->id != proc.id && (!mineOnly || parent->isMine()) && !adopters_.contains(parent->id))
        result = holds(*parent) ? parent : nearestAbove(*parent, memo, mineOnly, holds);
    memo.insert(proc.id, result);
    return result;
}

const Proc* Sample::heldBy(const Proc& proc) const
{
    if (const Proc* holder = nearestAbove(proc, heldBy_, true, [this](const Proc& above) { return holdsWork(judged(above).kind); }))
        return holder;
    return detachedOwner(proc);
}

const std::optional<Attachments::Held>& Sample::held(const Proc& proc) const
{
    if (const auto at = held_.constFind(proc.id); at != held_.constEnd())
        return *at;
    std::optional<Attachments::Held> held;
    // Records not read from the live table (startTicks 0) name no process whose files could be read.
    if (proc.isMine() && proc.startTicks != 0 && !proc.exited && !readNothing_)
        held = Attachments::reader()->held(proc.id, proc.startTicks, readSince_);
    return *held_.insert(proc.id, std::move(held));
}

std::optional<Tie> Sample::tie(const Proc& proc) const
{
    if (const auto at = ties_.constFind(proc.id); at != ties_.constEnd())
        return *at;
    std::optional<Tie> result;
    const std::optional<Attachments::Held>& held = this->held(proc);
    if (held && held->mount)
        result = Tie{Tie::Kind::mount, QString::fromUtf8(*held->mount)};
    else if (held && held->window)
        result = Tie{Tie::Kind::window, {}};
    else if (held && held->terminals)
        result = Tie{Tie::Kind::terminals, {}};
    else if (held && held->display)
        result = Tie{Tie::Kind::display, {}};
    else if (proc.terminal != 0)
        result = Tie{Tie::Kind::terminal, {}};
    else if (held && held->hangupIgnored)
        result = Tie{Tie::Kind::background, {}};
    else if (held && held->hidden)
        result = Tie{Tie::Kind::hidden, {}};
    ties_.insert(proc.id, result);
    return result;
}

const Proc* Sample::servedOutside(const QList<Proc>& tree) const
{
    QList<const Proc*> servers;
    for (const Proc& p : tree) {
        const std::optional<Attachments::Held>& h = held(p);
        if (!h)
            continue;
        if (h->remoteClient)
            return &p;
        if (!h->clients.isEmpty())
            servers.append(&p);
    }
    if (servers.isEmpty())
        return nullptr;
    // A client the tree holds itself goes with it.
    QSet<uint32_t> own;
    for (const Proc& p : tree)
        if (const std::optional<Attachments::Held>& h = held(p))
            for (uint32_t inode : h->sockets)
                own.insert(inode);
    for (const Proc* p : std::as_const(servers)) {
        const QList<uint32_t>& clients = held(*p)->clients;
        if (std::any_of(clients.cbegin(), clients.cend(), [&](uint32_t inode) { return !own.contains(inode); }))
            return p;
    }
    return nullptr;
}

std::optional<std::pair<Tie, Proc>> Sample::evidence(const QList<Proc>& tree) const
{
    // Each kind over the whole tree before the next: a window anywhere tells more than a hang-up
    // ignored.
    auto first = [&](auto wanted) -> std::optional<std::pair<Tie, Proc>> {
        for (const Proc& p : tree)
            if (const std::optional<Tie> t = tie(p); t && wanted(t->kind))
                return std::make_pair(*t, p);
        return std::nullopt;
    };
    if (auto tied = first([](Tie::Kind k) { return k <= Tie::Kind::terminal; }))
        return tied;
    if (const Proc* server = servedOutside(tree))
        return std::make_pair(Tie{Tie::Kind::client, {}}, *server);
    if (auto kept = first([](Tie::Kind k) { return k == Tie::Kind::background; }))
        return kept;
    return first([](Tie::Kind k) { return k == Tie::Kind::hidden; });
}

const Proc* Sample::session(const Proc& proc) const
{
    if (const Proc* agent = nearestAbove(proc, sessions_, false, [this](const Proc& above) { return what(above).kind == Kind::agent; }))
        return agent;
    return detachedOwner(proc);
}

namespace {

// Whether the process started before the other: by clock ticks where both were read from the
// live table.
bool startedBefore(const Proc& first, const Proc& then)
{
    if (first.startTicks != 0 && then.startTicks != 0)
        return first.startTicks < then.startTicks;
    return first.started < then.started;
}

} // namespace

void Sample::findDetached() const
{
    if (detached_)
        return;
    detached_.emplace();
    QList<const Proc*> agents;
    for (const Proc& p : procs_)
        if (p.isMine() && !p.exited && find(p.id) == &p && what(p).kind == Kind::agent)
            agents.append(&p);
    if (agents.isEmpty())
        return;
    // Each tree below the adopters in which a process matches the pattern, by its root, with the
    // first such process: its origin tells where the job was started.
    QHash<int32_t, const Proc*> shows;
    QList<const Proc*> roots;
    for (const Proc& p : procs_) {
        if (!p.isMine() || p.exited || find(p.id) != &p || !Classifier::isAgentLeftover(p))
            continue;
        const Proc* root = nullptr;
        QSet<int32_t> seen;
        for (const Proc* at = &p; at && at->isMine() && !seen.contains(at->id) && !isUserWork(*at);) {
            seen.insert(at->id);
            const Proc* parent = find(at->ppid);
            if (parent && adopters_.contains(parent->id)) {
                root = at;
                break;
            }
            at = parent;
        }
        if (root && !root->exited && !shows.contains(root->id)) {
            shows.insert(root->id, &p);
            roots.append(root);
        }
    }
    std::sort(roots.begin(), roots.end(), [this](const Proc* a, const Proc* b) { return first_.value(a->id) < first_.value(b->id); });
    for (const Proc* root : std::as_const(roots)) {
        const Origin job = origin(*shows.value(root->id));
        const Proc* owner = nullptr;
        std::tuple<bool, qsizetype> best{false, -1};
        for (const Proc* agent : std::as_const(agents)) {
            if (!startedBefore(*agent, *root))
                continue;
            const Origin at = origin(*agent);
            if (!startedIn(job, at))
                continue;
            const std::tuple<bool, qsizetype> rank{carriesMarkers(job, at), at.folder.size()};
            // Of equals, the last started.
            if (!owner || rank > best || (rank == best && startedBefore(*owner, *agent))) {
                owner = agent;
                best = rank;
            }
        }
        if (owner) {
            detached_->insert(root->id, owner);
            jobs_[owner->id].append(root);
        }
    }
}

const Proc* Sample::detachedOwner(const Proc& proc) const
{
    findDetached();
    if (detached_->isEmpty())
        return nullptr;
    // The sample's own record: the process may be asked about through a copy (a tree's).
    const Proc* listed = find(proc.id);
    if (!listed || listed->startTicks != proc.startTicks || listed->started != proc.started)
        return nullptr;
    QSet<int32_t> seen;
    for (const Proc* at = listed; at && !seen.contains(at->id);) {
        seen.insert(at->id);
        if (const auto owner = detached_->constFind(at->id); owner != detached_->constEnd())
            return *owner;
        const Proc* parent = find(at->ppid);
        if (!parent || adopters_.contains(parent->id))
            break;
        at = parent;
    }
    return nullptr;
}

QList<const Proc*> Sample::jobs(int32_t agent) const
{
    findDetached();
    return jobs_.value(agent);
}

QList<Proc> Sample::sessionTree(int32_t root) const
{
    QList<Proc> list = tree(root);
    for (const Proc* job : jobs(root))
        list += tree(job->id);
    return list;
}

bool Sample::isUserWork(const Proc& proc) const
{
    switch (what(proc).kind) {
    case Kind::mirev:
    case Kind::agent:
    case Kind::detachedSession:
    case Kind::desktop:
        return true;
    default:
        return false;
    }
}

bool Sample::underMirev(const Proc& proc) const
{
    if (const auto at = underMirev_.constFind(proc.id); at != underMirev_.constEnd())
        return *at;
    underMirev_.insert(proc.id, false);
    bool result = isMirev(proc);
    if (!result)
        if (const Proc* parent = find(proc.ppid); parent && parent->id != proc.id)
            result = underMirev(*parent);
    underMirev_.insert(proc.id, result);
    return result;
}

} // namespace Programs
