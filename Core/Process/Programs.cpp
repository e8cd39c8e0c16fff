// Which programs are which: the one table of known programs and what a process is by it.
#include "Core/Process/Programs.h"

#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessMemo.h"
#include "Core/Process/ProcessReads.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/DesktopApps.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <utility>

namespace Programs {
namespace {

using Kind = Program::Kind;

// The names a process goes by: its name, the executable's basename when it differs (a name the
// kernel cut to 15 bytes, an argv[0] such as SCREEN) and, run by an interpreter, its script's.
// `exe` is Classifier::executable(proc).
QStringList namesOf(const Proc& proc, const QString& exe)
{
    // Order matters to the callers: they take the names one by one and stop at the first they
    // know, so the process's own name wins over its executable's, and that over its script's.
    QStringList names{proc.name};
    if (exe != proc.name)
        names.append(exe);
    // Only an interpreter's group is taken apart. The script's name is what follows the first ":
    // ", so a group "python3: aider" adds "aider"; a group that opens with '[' or has no ": " adds
    // nothing.
    if (Classifier::interpreters().contains(exe)) {
        const QString group = Classifier::group(proc);
        const qsizetype colon = group.indexOf(QStringLiteral(": "));
        if (colon >= 0 && !group.startsWith(QLatin1Char('[')))
            names.append(group.mid(colon + 2));
    }
    return names;
}

// The short word for each kind of never-end program, spelled once for neverPrograms(), knownOf(),
// words() and wordOf(). A word is not tied to one kind: rsync is of the backup kind but goes by
// "copy".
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

// Built on the first call and never changed after, so references to it stay good for the whole
// run.
const KindWords& kindWords()
{
    static const KindWords w;
    return w;
}

// The never-end names, each with what it is: the designed list, then Linux's own.
const QHash<QString, Program>& neverPrograms()
{
    // Three entries also answer for whole families in neverProgram(): qemu-system-aarch64 for
    // virtual machines, make for builds and dockerd for containers. Without one of them, value()
    // there would give a default Program, and knownOf() would take that as a match and stop.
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
        // A reason must go with one word only, however many names share it: wordOf() turns this
        // table round by reason, and of two words for the same reason just one would be left.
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
        // insert() replaces an entry that is there already, so a name put both in the list above
        // and in one of these loops would keep the loop's program.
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
// `exe` is Classifier::executable(proc).
std::optional<Program> neverProgram(const Proc& proc, const QStringList& names, const QString& exe)
{
    // Whole names are tried for every name before any pattern, so an exact entry, with its own
    // reason, wins over a family's. The lookup minds case.
    for (const QString& name : names)
        if (const auto at = neverPrograms().constFind(name); at != neverPrograms().constEnd())
            return *at;
    // qemu-system-x86_64 …, ld.bfd, ld.gold, ld.lld, containerd-shim-runc-v2, gcc-12,
    // x86_64-linux-gnu-g++-12.
    static const QRegularExpression named(
        QStringLiteral("^(?:(qemu-system-.+)|(ld\\..+|(?:[a-z0-9_]+-linux-gnu-)?(?:gcc|g\\+\\+|cc|c\\+\\+|clang|clang\\+\\+)-\\d+"
                       "|[a-z0-9_]+-linux-gnu-(?:gcc|g\\+\\+|ld|as))|(containerd-shim.*))$"));
    for (const QString& name : names) {
        // Every pattern but ld's holds a '-': most names need no match.
        if (!name.contains(QLatin1Char('-')) && !name.startsWith(QLatin1String("ld.")))
            continue;
        // The pattern is anchored at both ends, so only a whole name matches.
        // "x86_64-linux-gnu-g++-12" is read as the target prefix, then g++, then -12, which fills
        // the second group and gives make's entry: a build in progress.
        const QRegularExpressionMatch m = named.match(name);
        if (!m.hasMatch())
            continue;
        // Exactly one of the three groups takes part in a match, so once the first two are ruled
        // out it was containerd-shim's, and the last return needs no test.
        if (m.hasCaptured(1))
            return neverPrograms().value(QStringLiteral("qemu-system-aarch64"));
        if (m.hasCaptured(2))
            return neverPrograms().value(QStringLiteral("make"));
        return neverPrograms().value(QStringLiteral("dockerd"));
    }
    // Sub-commands: cmake --build, podman running a container.
    if (exe == QLatin1String("cmake") || exe == QLatin1String("podman")) {
        // The search starts at 1 to pass over the program itself, and compares whole words: "cmake
        // --build out" finds --build at 1 and is a build, while "cmake -S ." finds nothing and
        // falls through to none.
        const QStringList words = proc.command.text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (exe == QLatin1String("cmake") && words.indexOf(QStringLiteral("--build"), 1) >= 1)
            return neverPrograms().value(QStringLiteral("make"));
        // podman alone is no running container: "podman run alpine" has "run" at 1 and counts,
        // "podman images" has none of the four words and does not.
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
    // The tool is the lower-case letters before the first dash, and another dash must follow the
    // architecture: "codex-x86_64-unknown-linux-musl" gives "codex", "codex-x86_64" does not
    // match. The captured word counts only when agentRoots() lists it, so other programs' native
    // builds are left alone.
    static const QRegularExpression target(QStringLiteral(
        "^([a-z]+)-(?:x86_64|aarch64|arm64|armv7|i686)-"));
    for (const QString& name : names) {
        for (const QString& tool : agentRoots())
            if (name == tool)
                return tool;
        if (!name.contains(QLatin1Char('-')))
            continue;
        const QRegularExpressionMatch m = target.match(name);
        if (m.hasMatch() && agentRoots().contains(m.captured(1)))
            return m.captured(1);
    }
    return std::nullopt;
}

// A binary named like a version in a tool's folder: "/…/claude/versions/2.0.14".
std::optional<QString> versionedTool(const Proc& proc)
{
    // The tool is told by a folder in the path, so a command that does not start with a full path
    // has nothing to tell it by.
    if (!proc.command.utf8().startsWith('/'))
        return std::nullopt;
    const QString base = Classifier::lastPathComponent(Classifier::firstWord(proc.command));
    // The version pattern starts with a digit; a character outside the basic plane is left to it.
    const bool mayBeVersion = !base.isEmpty() && (base.at(0).isDigit() || base.at(0).isSurrogate());
    if (mayBeVersion && Rx::matchesAnywhere(Rx::version(), base)) {
        // The base name must look like a version and the command must hold the tool as a whole
        // folder name: "/opt/claude/versions/2.0.14" has base "2.0.14" and holds "/claude/", so it
        // is claude. The slashes on both sides keep "/claude-old/" out. With two tools in the
        // path, the first in agentRoots() is taken.
        for (const QString& tool : agentRoots())
            if (proc.command.text().contains(QLatin1Char('/') + tool + QLatin1Char('/')))
                return tool;
    }
    return std::nullopt;
}

// The reason a process counts as a detached session, or none. Names are enough for the terminal
// multiplexers and mosh; emacs and ssh are also ordinary programs, so their command must show that
// they run as a daemon or as a shared connection's master.
std::optional<QString> detachedSessionOf(const Proc& proc, const QStringList& names)
{
    const DetachedReasons& reasons = detachedReasons();
    const QString& terminal = reasons.terminal;
    // Both spellings of screen are listed because the lookup minds case.
    static const QHash<QString, QString> table{
        {QStringLiteral("tmux"), terminal},  {QStringLiteral("tmate"), terminal},
        {QStringLiteral("screen"), terminal}, {QStringLiteral("SCREEN"), terminal},
        {QStringLiteral("zellij"), terminal}, {QStringLiteral("abduco"), terminal},
        {QStringLiteral("dtach"), terminal},
        {QStringLiteral("mosh-server"), reasons.remoteShell},
    };
    // The emacs options are looked for with the space before them, so " --daemon" also finds
    // "--daemon=work" but not "--fg-daemon", which is why the two longer forms are asked for
    // separately.
    for (const QString& name : names) {
        if (const auto at = table.constFind(name); at != table.constEnd())
            return *at;
        // tmux and tmate name their processes "tmux: server", "tmux: client".
        if (name.startsWith(QLatin1String("tmux: ")) || name.startsWith(QLatin1String("tmate: ")))
            return terminal;
        // Emacs takes its long options with one dash as well.
        if ((name == QLatin1String("emacs") || name.startsWith(QLatin1String("emacs-")))
            && (proc.command.utf8().contains(" --daemon") || proc.command.utf8().contains(" -daemon")
                || proc.command.utf8().contains(" --fg-daemon") || proc.command.utf8().contains(" --bg-daemon")))
            return reasons.editor;
    }
    // ssh -M, or ControlMaster auto: the master renames itself "ssh: PATH [mux]".
    if (proc.name == QLatin1String("ssh") && proc.command.utf8().startsWith("ssh: ")
        && proc.command.utf8().endsWith(" [mux]"))
        return reasons.sharedSsh;
    return std::nullopt;
}

// isServer() recognises a display server by comparing the whole reason, built from this role. The
// table in desktopRoleOf() and that comparison must therefore take the text from here, not from
// copies of it.
const QString& displayServerRole()
{
    static const QString role = QStringLiteral("display server");
    return role;
}

// Shared with isServer() for the same cause as the display server's role.
const QString& sessionBusRole()
{
    static const QString role = QStringLiteral("session bus");
    return role;
}

// What part of the desktop a process plays, by its names alone. Whether it belongs to the running
// session is not settled here: Sample::byParentsOf() decides that once the parents are known.
std::optional<QString> desktopRoleOf(const QStringList& names)
{
    static const QHash<QString, QString> roles = [] {
        QHash<QString, QString> table;
        // The table is turned round while it is built, from role and names to name and role, so
        // each name can hold one role; listed twice, it would keep the later one.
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
        // The names of this role and of the session bus are the ones isServer() picks out.
        // Sample::serves() accepts those only when sessionServers() holds their pid; the other
        // roles can also be accepted by the chain of parents they run in.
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
    // For each name the table is asked before the prefixes. "gsd-color" is in no list and becomes
    // a settings daemon by its prefix; "xdg-desktop-portal" is listed, while its back ends such as
    // "xdg-desktop-portal-gtk" are caught by theirs.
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
    // /System/ is one of the roots and would take in /System/Applications/ as well, where macOS
    // keeps the applications a person opens; these are taken out again.
    return Classifier::beginsWithAny(path, systemRoots()) && !path.startsWith(QLatin1String("/System/Applications/"));
}

// The same rule for a command line as it stands. A program started by its bare name shows no
// folder here, which is why byExecutable() later asks the same of the path read for the process.
bool inSystemFolder(const CommandLine& command)
{
    return Classifier::beginsWithAny(command, systemRoots()) && !command.utf8().startsWith("/System/Applications/");
}

const QString& mirevName()
{
    static const QString name = QStringLiteral("mirev");
    return name;
}

// The package manager a process runs: its executable, or the script an interpreter runs
// (python3 ~/.local/bin/pip, python3 -m pip, node …/npm-cli.js, ruby …/gem); empty for any other.
QString packageManagerOf(const Proc& proc, const QString& exe)
{
    if (packageManagers().contains(exe))
        return exe;
    // The script is worth finding only for an interpreter. Either of the two lists may know it,
    // and any other program ends here before its command is searched.
    if (!Classifier::interpreters().contains(exe) && !DesktopApps::isInterpreter(exe))
        return {};
    const QString& command = proc.command.text();
    // The script is found as a place in this text and read back from the same text below; a
    // negative place means the command runs no script.
    const DesktopApps::Script found = DesktopApps::script(command);
    if (found.at < 0)
        return {};
    QString script = Classifier::lastPathComponent(found.in(command).toString());
    // Strips what an entry script adds to the manager's name: "npm-cli.js" becomes "npm", "pip.py"
    // becomes "pip", "yarn.cjs" becomes "yarn". "-cli" goes only together with an ending, and a
    // script without one, such as "gem", stays as it is.
    static const QRegularExpression entry(QStringLiteral("(?:-cli)?\\.(?:[cm]?js|py)$"));
    script.remove(entry);
    return packageManagers().contains(script) ? script : QString();
}

// What the process's own fields tell, the parts that hang on Mirev's pid, its user and the
// installed applications left out.
Program knownOf(const Proc& proc)
{
    // The first word, named once for every question below.
    const QString exe = Classifier::executable(proc);
    // The questions below run from the most telling to the least, and the first that answers wins,
    // so moving one changes what a process that fits several is taken for.
    const QStringList names = namesOf(proc, exe);
    if (names.contains(mirevName()))
        return program(Kind::mirev, ownReason(), QStringLiteral("Mirev"));
    std::optional<QString> tool = toolNamed(names);
    // The path is asked only when no name gave the tool, so versioned means that nothing but the
    // version-named file told it. Sample::byParentsOf() relies on this: a versioned agent whose
    // parent is an adopter is no longer a live agent, one known by name still is.
    const bool versioned = !tool && (tool = versionedTool(proc)).has_value();
    if (tool) {
        Program agent = program(Kind::agent, codingSessionReason(), QStringLiteral("coding session"));
        agent.tool = *tool;
        agent.versioned = versioned;
        return agent;
    }
    // The word is the reason without its first word, the article. A reason with no space would
    // stay whole, since indexOf() gives -1 and the cut then starts at 0.
    if (const auto reason = detachedSessionOf(proc, names))
        return program(Kind::detachedSession, *reason, reason->mid(reason->indexOf(QLatin1Char(' ')) + 1));
    // Asked before the system's own names, because some are in both: Xorg must come out as a
    // desktop program so that Sample can check whose session it serves. systemFolder keeps what
    // the folder said, and a desktop program that does not serve the session falls back to the
    // system by it.
    if (const auto role = desktopRoleOf(names)) {
        Program desktop = program(Kind::desktop, desktopPrefix() + *role, QStringLiteral("desktop"));
        desktop.systemFolder = inSystemFolder(proc.command);
        return desktop;
    }
    // The folder comes before the never-end names: "/usr/sbin/mysqld" is part of the system here,
    // and mysqld started from another folder is a database server.
    if (inSystemFolder(proc.command) || isSessionName(proc.name))
        return partOfSystem();
    if (const auto named = neverProgram(proc, names, exe))
        return *named;
    // Only a package manager's command needs all its words.
    const QString manager = packageManagerOf(proc, exe);
    // A manager counts only while it installs. "npm ci" has "ci" at 1 and is an install; "npm run
    // dev" has none of the words and stays unknown. Started through an interpreter the word simply
    // stands further on, as in "python3 -m pip install x", where it is at 3.
    if (!manager.isEmpty()) {
        const QStringList words = proc.command.text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& install : installWords())
            if (words.indexOf(install, 1) >= 1) {
                // wordOf() knows this reason by its ending, since the manager's name before it
                // varies: the two texts must change together.
                Program installing = program(Kind::install, manager + QStringLiteral(" is installing packages"),
                                             kindWords().install);
                installing.namesItself = true;
                return installing;
            }
    }
    return {};
}

// Read by byFields() without a lock, hence atomic. 0 means that no pid has been set.
std::atomic<int32_t> ownPidValue{0};

// Guards servers, which one thread may replace while another asks for it; both go through
// setSessionServers() and sessionServers().
QMutex serversLock;
QSet<int32_t> servers;

} // namespace

// Fills in the three fields every known program has. The rest (tool, versioned, systemFolder,
// namesItself) keep their defaults until the caller sets them.
Program program(Kind kind, const QString& reason, const QString& word)
{
    Program p;
    p.kind = kind;
    p.reason = reason;
    p.word = word;
    return p;
}

// wordOf() builds this same reason as a key of its map, so a change of wording here has to be made
// there too.
Program partOfSystem()
{
    return program(Kind::system, QStringLiteral("part of ") + PlatformWords::system(), PlatformWords::system());
}

// A Program carries no role, only the reason made from it, so the two server roles are told by
// rebuilding their whole reasons and comparing.
bool isServer(const Program& program)
{
    return program.kind == Kind::desktop
        && (program.reason == desktopPrefix() + displayServerRole() || program.reason == desktopPrefix() + sessionBusRole());
}

// A second look for a process that its name and command left unknown, by the file it really runs:
// one that calls itself "worker" but runs a file named rsync is a file copy in progress.
// Sample::byFile() asks this last and keeps the answer.
std::optional<Program> byExecutable(const Proc& proc)
{
    // A path that cannot be read settles nothing: each of the two questions is passed over when
    // its path is missing, and with neither answered the caller keeps what it had.
    if (const std::optional<QString> path = programPath(proc); path && inSystemFolder(*path))
        return partOfSystem();
    if (const std::optional<QString> exe = executablePath(proc))
        if (const auto named = neverProgram(proc, {Classifier::lastPathComponent(*exe)}, Classifier::executable(proc)))
            return *named;
    return std::nullopt;
}

// Tools are written in lower-case letters only, which is all that toolNamed()'s target pattern
// captures; a name with a digit or a dash would be found by its exact name but not in a native
// build's.
const QStringList& agentRoots()
{
    static const QStringList list{QStringLiteral("claude"), QStringLiteral("cursor"), QStringLiteral("codex"),
                                  QStringLiteral("aider"), QStringLiteral("gemini")};
    return list;
}

// Each root ends in a slash, so that a prefix test matches the folder and not a longer name beside
// it. /usr/bin/ is not among them: on Linux the user's own tools, git and make for instance, run
// from there.
const QStringList& systemRoots()
{
    static const QStringList list{
        QStringLiteral("/System/"), QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/sbin/"), QStringLiteral("/sbin/"),
        // Linux's own: the service manager, helper programs and the display server.
        QStringLiteral("/usr/lib/systemd/"), QStringLiteral("/lib/systemd/"), QStringLiteral("/usr/lib/xorg/")};
    return list;
}

// Most of these are in desktopRoleOf() too, which knownOf() asks first; there only systemd, gdm,
// sddm and lightdm are still undecided when this set is reached. isSystemCommand() goes by the
// whole set.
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

// The reasons of neverPrograms() by name, derived so that the two cannot drift apart. It holds
// exact names only: what neverProgram() knows by a pattern or a sub-command, such as gcc-12 or
// cmake --build, is not in it.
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

// knownOf() looks for these as whole words after the command's first, so "update-types" is not
// taken for "update".
const QStringList& installWords()
{
    static const QStringList list{QStringLiteral("install"), QStringLiteral("add"), QStringLiteral("update"),
                                  QStringLiteral("upgrade"), QStringLiteral("ci"), QStringLiteral("sync"),
                                  QStringLiteral("publish")};
    return list;
}

// Servers only: sqlite3, which neverPrograms() counts as a database session, is left out.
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

// Wider than inSystemFolder(): it adds /Library/Apple/ and the session's names, and does not take
// /System/Applications/ out. The answer is remembered per process; the lambda captures nothing,
// and the plus sign turns it into the plain function pointer passed along.
bool isSystemCommand(const Proc& proc)
{
    return ProcessMemo::remembered(proc, &ProcessMemo::Entry::systemCommand, +[](const Proc& p) {
        return Classifier::beginsWithAny(p.command, systemRoots()) || p.command.utf8().startsWith("/Library/Apple/")
            || isSessionName(p.name);
    });
}

// More than a text to show: Sample::isMirev() tells Mirev from what it started by comparing the
// reason with this, since both are of the same kind.
const QString& ownReason()
{
    static const QString text = QStringLiteral("Mirev itself");
    return text;
}

// Because this differs from ownReason(), a child of Mirev does not itself count as a parent that
// makes its children Mirev's: in byParents() the mark reaches one step down, and underMirev() is
// what follows the whole chain.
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

// The space at the end belongs to it: the role is appended directly. wordOf() knows every desktop
// reason by this beginning.
const QString& desktopPrefix()
{
    static const QString text = QStringLiteral("your desktop's ");
    return text;
}

// A key of wordOf()'s map, so a reason that should be given the word "kept" must be this text
// exactly.
const QString& keptReason()
{
    static const QString text = QStringLiteral("kept — you asked; remove it from Kept running in Settings to end it");
    return text;
}

// Whole command lines are compared, so the same program with other arguments is not kept. An empty
// list keeps nothing. Up to eight entries are compared one by one with the command as it is; from
// nine on its text is hashed once instead.
bool kept(const QSet<QString>& keep, const CommandLine& command)
{
    // A person keeps a handful; a list of more is looked up by hash.
    if (keep.size() > 8)
        return keep.contains(command.text());
    return std::any_of(keep.cbegin(), keep.cend(), [&](const QString& k) { return command.is(k); });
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

// One instance for the whole run, so detachedSessionOf() can hold references into it, and the
// reasons it gives are the very ones wordOf() has as keys.
const DetachedReasons& detachedReasons()
{
    static const DetachedReasons reasons;
    return reasons;
}

// A word added to KindWords or given to a new kind has to be added here by hand; only the detached
// sessions' words follow their reasons by themselves.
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

// The way back from a reason to its short word, for callers that have only the text. Fixed reasons
// are looked up whole; those with a changing part are told by the part that stays; any other gives
// none.
std::optional<QString> wordOf(const QString& reason)
{
    static const QHash<QString, QString> words = [] {
        QHash<QString, QString> map;
        // Goes over the programs, not their names. Many share a reason, so make, gcc and ninja all
        // write the same entry, "a build in progress" to "build".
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
    // "your desktop's panel" gives "desktop" whatever the role, so a new role in desktopRoleOf()
    // needs no entry here.
    if (reason.startsWith(desktopPrefix()))
        return QStringLiteral("desktop");
    if (reason.endsWith(QLatin1String(" is installing packages")))
        return kindWords().install;
    return std::nullopt;
}

// What a process is by its own fields, before its parents are looked at. knownOf()'s answer is
// kept per process, while what depends on Mirev's pid, the user or the installed applications is
// asked anew on each call, so a change there takes effect without clearing the memo.
Program byFields(const Proc& proc)
{
    // Read once, so that both tests below see the same pid. The check for more than 0 matters
    // before setOwnPid(): init has parent 0 and would otherwise pass for a child of Mirev.
    const int32_t self = ownPidValue;
    if (self > 0 && proc.id == self)
        return program(Kind::mirev, ownReason(), QStringLiteral("Mirev"));
    if (self > 0 && proc.ppid == self)
        return program(Kind::mirev, ownChildReason(), QStringLiteral("Mirev"));
    // Worked out outside the memo's lock: the names it reads are kept in the memo too.
    std::optional<Program> kept = ProcessMemo::shared().with(proc, [](ProcessMemo::Entry& e) { return e.program; });
    // Two threads may both find nothing kept and both work it out; the later one then simply
    // overwrites the earlier one's answer.
    if (!kept) {
        kept = knownOf(proc);
        ProcessMemo::shared().with(proc, [&](ProcessMemo::Entry& e) { e.program = kept; });
    }
    const Program& known = *kept;
    switch (known.kind) {
    case Kind::mirev:
        // Another user's Mirev is nothing known here. The kept answer itself is left as it was,
        // since only the returned one depends on the user.
        return proc.isMine() ? known : Program();
    case Kind::agent:
        // The Cursor editor's own binary is called cursor.
        if (!proc.isMine() || Classifier::insideApp(proc, *DesktopApps::installed()))
            return {};
        return known;
    // The other kinds hold whoever owns the process: another user's database server is a database
    // server still.
    default:
        return known;
    }
}

// Takes effect from the next byFields() call. A Sample keeps the answers it has already given, so
// the pid should be set before one is asked.
void setOwnPid(int32_t pid)
{
    ownPidValue = pid;
}

// Replaces the whole set; pids of an earlier call are forgotten. Sample::serves() keeps its
// answers, so a sample already asked does not notice a new set.
void setSessionServers(const QSet<int32_t>& pids)
{
    QMutexLocker locker(&serversLock);
    servers = pids;
}

// Returned by value, so the caller can go through the set after the lock is released. Qt's sets
// share their data until one is changed, which keeps the copy cheap.
QSet<int32_t> sessionServers()
{
    QMutexLocker locker(&serversLock);
    return servers;
}

} // namespace Programs
