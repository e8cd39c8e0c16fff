// The running desktop applications: which processes run inside one.
#include "Platform/Desktop/DesktopApps.h"

#include "Platform/Base/WindowThread.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <utility>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QStringView fileName(QStringView path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// An interpreter's name without its version ("python3.11" is python); "nodejs" is node. Asked of
// every new process's name, so matched by hand.
QStringView familyView(QStringView name)
{
    for (const char* base : {"python", "ruby", "perl"}) {
        const QLatin1StringView family(base);
        if (!name.startsWith(family))
            continue;
        const QStringView version = name.sliced(family.size());
        if (std::all_of(version.begin(), version.end(), [](QChar c) { return c == u'.' || (c >= u'0' && c <= u'9'); }))
            return name.first(family.size());
    }
    if (name == QLatin1StringView("nodejs"))
        return u"node";
    return name;
}

QString family(QStringView name)
{
    return familyView(name).toString();
}

// Both kinds name their application by a script argument.
bool runsScript(QStringView name)
{
    return DesktopApps::isInterpreter(name) || DesktopApps::isShell(name);
}

bool isLauncherWord(QStringView piece)
{
    return piece == QLatin1String("exec") || piece == QLatin1String("run") || piece == QLatin1String("x")
        || piece == QLatin1String("dlx");
}

// Programs that start other applications: naming one would make each of its uses an application.
bool isStarter(QStringView name)
{
    static const QSet<QString> starters{QStringLiteral("flatpak"), QStringLiteral("sudo"), QStringLiteral("pkexec"),
                                        QStringLiteral("xdg-open"), QStringLiteral("gtk-launch"), QStringLiteral("gio"),
                                        QStringLiteral("env")};
    return starters.contains(name.toString());
}

// The first word of a text: up to its first blank.
QStringView firstWord(QStringView text)
{
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

QString withSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The folder below base that path lies in ("/opt/" and "/opt/zoom/zoom" give "/opt/zoom/").
std::optional<QString> folderBelow(QStringView path, QStringView base)
{
    if (!path.startsWith(base))
        return std::nullopt;
    const qsizetype slash = path.indexOf(QLatin1Char('/'), base.size());
    if (slash <= base.size())
        return std::nullopt;
    return path.left(slash + 1).toString();
}

QStringList searchPath()
{
    QStringList list;
    for (const QString& dir : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            list.append(QDir::cleanPath(dir));
    return list;
}

} // namespace

bool DesktopApps::isInterpreter(QStringView name)
{
    static constexpr const char* families[] = {"node", "python", "ruby", "perl", "deno", "bun",
                                               "java", "tsx", "ts-node", "npm", "npx", "pnpm"};
    const QStringView named = familyView(name);
    return std::any_of(std::begin(families), std::end(families),
                       [&](const char* family) { return named == QLatin1StringView(family); });
}

bool DesktopApps::isShell(QStringView name)
{
    static const QSet<QString> shells{QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"),
                                      QStringLiteral("zsh"), QStringLiteral("ksh"), QStringLiteral("fish")};
    return shells.contains(name.toString());
}

namespace {

// The options of one interpreter or shell that tell where what it runs is named.
struct Options {
    QSet<QString> value;     // take a value: the next word, or attached ("-Wignore", "--rcfile=FILE")
    QSet<QString> code;      // their value is code or a module, run instead of a file (-c, -e, -m)
    QSet<QString> program;   // their value is the program's file (java -jar, -cp)
    // Short options whose value, if any, can only be attached: the rest of the word (ruby -i.bak).
    QString attachedOnly;
    bool grouped = false;    // short options combine in one word ("-bW ignore", "-lc")
    bool plus = false;       // "+o NAME" as well as "-o NAME"
};

QSet<QString> words(std::initializer_list<const char*> list)
{
    QSet<QString> set;
    for (const char* word : list)
        set.insert(QString::fromLatin1(word));
    return set;
}

// The option tables of the interpreters and shells, by family; nothing for other programs.
const Options* optionsOf(QStringView program)
{
    static const QHash<QString, Options> tables = [] {
        QHash<QString, Options> map;
        Options python;
        python.value = words({"-W", "-X", "--check-hash-based-pycs"});
        python.code = words({"-c", "-m"});
        python.grouped = true;
        map.insert(QStringLiteral("python"), python);

        // node, and tsx and ts-node, which take node's options beside their own.
        Options node;
        node.value = words({"-r", "--require", "--import", "--loader", "--experimental-loader", "-C", "--conditions",
                            "--title", "--env-file", "--inspect-port", "--debug-port", "--redirect-warnings",
                            "--icu-data-dir", "--openssl-config", "--input-type", "--disable-warning", "--watch-path",
                            "--test-reporter", "--test-reporter-destination", "--test-name-pattern",
                            "--test-skip-pattern", "--cpu-prof-dir", "--cpu-prof-name", "--heap-prof-dir",
                            "--heap-prof-name", "--diagnostic-dir", "--report-dir", "--report-directory",
                            "--report-filename", "--dns-result-order", "--unhandled-rejections",
                            "--experimental-policy", "--policy-integrity", "--tls-keylog", "--tls-cipher-list",
                            "--secure-heap", "--secure-heap-min", "--max-http-header-size", "--use-largepages",
                            // tsx and ts-node
                            "--tsconfig", "-P", "--project", "-O", "--compiler-options", "--compiler", "-I",
                            "--ignore", "--cwd", "--scope-dir", "--cwd-mode"});
        node.code = words({"-e", "--eval", "-p", "--print"});
        for (const char* name : {"node", "tsx", "ts-node"})
            map.insert(QString::fromLatin1(name), node);

        Options deno;
        deno.value = words({"-c", "--config", "--import-map", "--lock", "--cert", "--location", "--seed", "--ext", "-L",
                            "--log-level"});
        map.insert(QStringLiteral("deno"), deno);

        Options bun;
        bun.value = words({"--cwd", "-c", "--config", "-r", "--preload", "--env-file", "--tsconfig-override", "-d",
                           "--define", "-l", "--loader", "--port", "--conditions", "--main-fields", "--extension-order",
                           "--jsx-factory", "--jsx-fragment", "--jsx-import-source", "--jsx-runtime"});
        bun.code = words({"-e", "--eval", "-p", "--print"});
        map.insert(QStringLiteral("bun"), bun);

        Options ruby;
        ruby.value = words({"-I", "-r", "-C", "-E", "--encoding", "--external-encoding", "--internal-encoding"});
        ruby.code = words({"-e"});
        ruby.attachedOnly = QStringLiteral("0FiKTWx");
        ruby.grouped = true;
        map.insert(QStringLiteral("ruby"), ruby);

        Options perl;
        perl.value = words({"-I"});
        perl.code = words({"-e", "-E"});
        perl.attachedOnly = QStringLiteral("0CdDFilmMVx");
        perl.grouped = true;
        map.insert(QStringLiteral("perl"), perl);

        // The class path or the jar names the program's files; the main class comes after them.
        Options java;
        java.value = words({"-p", "--module-path", "--add-modules", "--add-opens", "--add-exports", "--add-reads",
                            "--patch-module", "--upgrade-module-path", "--limit-modules", "--source"});
        java.code = words({"-m", "--module"});
        java.program = words({"-jar", "-cp", "-classpath", "--class-path"});
        map.insert(QStringLiteral("java"), java);

        Options npm;
        npm.value = words({"-w", "--workspace", "--prefix", "--loglevel", "--registry", "--userconfig", "--cache",
                           // pnpm
                           "-C", "--dir", "-F", "--filter", "--workspace-dir", "--reporter"});
        map.insert(QStringLiteral("npm"), npm);
        map.insert(QStringLiteral("pnpm"), npm);

        Options npx;
        npx.value = words({"-p", "--package", "-w", "--workspace", "--prefix", "--loglevel", "--registry", "--cache"});
        npx.code = words({"-c", "--call"});
        map.insert(QStringLiteral("npx"), npx);

        Options shell;
        shell.value = words({"-o", "+o", "-O", "+O", "--rcfile", "--init-file"});
        shell.code = words({"-c"});
        shell.grouped = true;
        shell.plus = true;
        for (const char* name : {"sh", "bash", "dash", "zsh", "ksh"})
            map.insert(QString::fromLatin1(name), shell);

        Options fish;
        fish.value = words({"-C", "--init-command", "-f", "--features", "-d", "--debug", "-o", "--debug-output",
                            "--profile", "--profile-startup"});
        fish.code = words({"-c", "--command"});
        fish.grouped = true;
        map.insert(QStringLiteral("fish"), fish);
        return map;
    }();
    const auto at = tables.constFind(family(program));
    return at == tables.constEnd() ? nullptr : &*at;
}

} // namespace

DesktopApps::Script DesktopApps::script(QStringView command, int maxSplits)
{
    const Options* options = optionsOf(fileName(firstWord(command)));
    enum class Pending { nothing, value, code, program };
    Pending pending = Pending::nothing;
    bool first = true;
    int splits = 0;
    const qsizetype size = command.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = command.indexOf(QLatin1Char(' '), start);
        // The last piece allowed holds the rest of the command.
        if (end < 0 || (maxSplits >= 0 && splits == maxSplits))
            end = size;
        const QStringView piece = command.mid(start, end - start);
        const qsizetype at = start;
        const qsizetype pieceEnd = end;
        start = end + 1;
        if (piece.isEmpty())
            continue;
        ++splits;
        if (std::exchange(first, false))
            continue;
        switch (std::exchange(pending, Pending::nothing)) {
        case Pending::value:
            continue;
        case Pending::code:
            return {at, pieceEnd - at, false};
        case Pending::program:
            return {at, pieceEnd - at, true};
        case Pending::nothing:
            break;
        }
        const QChar lead = piece.front();
        if (!options) {
            if (lead != QLatin1Char('-') && !isLauncherWord(piece))
                return {at, pieceEnd - at, true};
            continue;
        }
        if (piece == QLatin1String("--")) {
            pending = Pending::program;
            continue;
        }
        // The program comes from standard input.
        if (piece == QLatin1String("-"))
            return {};
        if (lead != QLatin1Char('-') && !(options->plus && lead == QLatin1Char('+'))) {
            if (isLauncherWord(piece))
                continue;
            return {at, pieceEnd - at, true};
        }
        // A long option, or a word that names one option whole ("-classpath", "-jar", "-r").
        const qsizetype equals = piece.startsWith(QLatin1String("--")) ? piece.indexOf(QLatin1Char('=')) : -1;
        const QString name = (equals < 0 ? piece : piece.left(equals)).toString();
        auto take = [&](Pending kind, qsizetype attached) -> std::optional<Script> {
            if (attached >= piece.size() || attached < 0) {
                pending = kind;
                return std::nullopt;
            }
            if (kind == Pending::value)
                return std::nullopt;
            return Script{at + attached, piece.size() - attached, kind == Pending::program};
        };
        std::optional<Script> found;
        if (options->code.contains(name))
            found = take(Pending::code, equals < 0 ? piece.size() : equals + 1);
        else if (options->program.contains(name))
            found = take(Pending::program, equals < 0 ? piece.size() : equals + 1);
        else if (options->value.contains(name))
            found = take(Pending::value, equals < 0 ? piece.size() : equals + 1);
        else if (options->grouped && !piece.startsWith(QLatin1String("--"))) {
            // Short options in one word: the first that takes a value takes the rest of the word,
            // or the next word when it ends the word.
            for (qsizetype i = 1; i < piece.size(); ++i) {
                const QString option = QString(lead) + piece.at(i);
                if (options->code.contains(option)) {
                    found = take(Pending::code, i + 1);
                    break;
                }
                if (options->program.contains(option)) {
                    found = take(Pending::program, i + 1);
                    break;
                }
                if (options->value.contains(option)) {
                    take(Pending::value, i + 1);
                    break;
                }
                if (options->attachedOnly.contains(piece.at(i)))
                    break;
            }
        }
        if (found)
            return *found;
    }
    return {};
}

std::optional<QString> DesktopApps::ownFolder(QStringView path, const QString& home)
{
    static const QRegularExpression shared(
        QStringLiteral("^/opt/(homebrew|local|bin|sbin|lib|share|conda|(ana|mini)conda[^/]*|miniforge[^/]*|mambaforge[^/]*)/"));
    if (auto folder = folderBelow(path, u"/opt/"))
        return shared.match(*folder).hasMatch() ? std::nullopt : folder;
    for (const QLatin1String base : {QLatin1String("/snap/"), QLatin1String("/var/lib/snapd/snap/"),
                                     QLatin1String("/var/lib/flatpak/app/")})
        if (auto folder = folderBelow(path, QString(base)))
            return folder;
    if (!home.isEmpty())
        if (auto folder = folderBelow(path, withSlash(home) + QStringLiteral(".local/share/flatpak/app/")))
            return folder;
    // Inside a Flatpak sandbox the application lives under /app.
    if (path.startsWith(QLatin1String("/app/")))
        return QStringLiteral("/app/");
    // An AppImage runs from a mount named .mount_* in the temporary folder, started by its own file.
    const QStringView program = firstWord(path);
    if (const qsizetype mount = program.indexOf(QLatin1String("/.mount_")); mount >= 0) {
        const qsizetype slash = program.indexOf(QLatin1Char('/'), mount + 8);
        return (slash < 0 ? program : program.left(slash)).toString() + QLatin1Char('/');
    }
    if (program.startsWith(QLatin1Char('/')) && program.endsWith(QLatin1String(".appimage"), Qt::CaseInsensitive))
        return program.toString();
    return std::nullopt;
}

DesktopApps DesktopApps::from(const QList<DesktopEntry>& entries, const QString& home, const QStringList& searchPath)
{
    DesktopApps apps;
    apps.home_ = QDir::cleanPath(home);
    apps.searchPath_ = searchPath;
    for (const DesktopEntry& entry : entries) {
        if (entry.terminal)
            continue;
        const DesktopApp app{entry.id, entry.name};
        const QString program = fileName(entry.exec).toString();
        if (runsScript(program)) {
            // The application is the script; the interpreter runs any number of other things.
            QString script;
            for (const QString& arg : entry.arguments)
                if (!arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1Char('%')) && !isLauncherWord(arg)) {
                    script = arg;
                    break;
                }
            if (script.isEmpty())
                continue;
            if (QDir::isAbsolutePath(script))
                apps.addProgram(script, app);
            else
                apps.scripts_.insert(family(program) + QLatin1Char('\n') + script, app);
            continue;
        }
        if (isStarter(program))
            continue;
        apps.addProgram(entry.exec, app);
        if (!entry.tryExec.isEmpty() && !runsScript(fileName(entry.tryExec)) && !isStarter(fileName(entry.tryExec)))
            apps.addProgram(entry.tryExec, app);
    }
    std::stable_sort(apps.folders_.begin(), apps.folders_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return apps;
}

void DesktopApps::addProgram(const QString& program, const DesktopApp& app)
{
    QStringList paths;
    if (QDir::isAbsolutePath(program)) {
        paths.append(QDir::cleanPath(program));
    } else {
        // A command started by a bare name shows that name.
        if (!programs_.contains(program))
            programs_.insert(program, app);
        const QString found = QStandardPaths::findExecutable(program, searchPath_);
        if (!found.isEmpty())
            paths.append(found);
    }
    if (!paths.isEmpty()) {
        const QString canonical = QFileInfo(paths.first()).canonicalFilePath();
        if (!canonical.isEmpty() && canonical != paths.first())
            paths.append(canonical);
    }
    for (const QString& path : std::as_const(paths)) {
        if (!programs_.contains(path))
            programs_.insert(path, app);
        if (const auto folder = programFolder(path))
            addFolder(*folder, app);
    }
}

void DesktopApps::addFolder(const QString& folder, const DesktopApp& app)
{
    for (const auto& [known, _] : std::as_const(folders_))
        if (known == folder)
            return;
    folders_.append({folder, app});
}

std::optional<QString> DesktopApps::programFolder(const QString& path) const
{
    if (auto own = ownFolder(path, home_))
        return own->endsWith(QLatin1Char('/')) ? own : std::nullopt;

    QString dir = QFileInfo(path).path();
    // A folder on PATH holds programs of every kind.
    if (searchPath_.contains(dir))
        return std::nullopt;

    const QString homeSlash = withSlash(home_);
    if (!home_.isEmpty() && home_ != QLatin1String("/") && dir.startsWith(homeSlash)) {
        if (QFileInfo(dir).fileName() == QLatin1String("bin"))
            dir = QFileInfo(dir).path();
        const QStringList parts = dir.mid(homeSlash.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The home folder's own folders (.local, .cargo, .config …) and ~/.local/share hold many programs.
        if (parts.isEmpty() || (parts.size() == 1 && parts.first().startsWith(QLatin1Char('.')))
            || (parts.size() == 2 && parts.first() == QLatin1String(".local")))
            return std::nullopt;
        return withSlash(dir);
    }

    // An application's folder among the system's shared ones: /usr/lib/firefox-esr/, /usr/share/code/.
    static const QRegularExpression appUnderUsr(
        QStringLiteral("^(/usr(/local)?/(lib|lib64|libexec|share)/)([^/]+)/"));
    static const QRegularExpression shared(
        QStringLiteral("-linux-|^(python|perl|ruby|node|jvm|gcc|systemd|xorg|git-core|bin|sbin|applications)"));
    const auto m = appUnderUsr.match(path);
    if (m.hasMatch() && !shared.match(m.captured(4)).hasMatch())
        return m.captured(0);
    return std::nullopt;
}

std::optional<DesktopApp> DesktopApps::at(QStringView text) const
{
    // The program may hold blanks: try each prefix that ends at a blank, up to a few.
    qsizetype end = 0;
    for (int tries = 0; tries < 8 && end >= 0; ++tries) {
        end = text.indexOf(QLatin1Char(' '), end + 1);
        const QStringView candidate = end < 0 ? text : text.left(end);
        if (const auto found = programs_.constFind(candidate.toString()); found != programs_.constEnd())
            return *found;
    }
    for (const auto& [folder, app] : folders_)
        if (text.startsWith(folder))
            return app;
    if (auto own = ownFolder(text, home_))
        return DesktopApp{*own, {}};
    return std::nullopt;
}

std::optional<DesktopApp> DesktopApps::of(const QString& command) const
{
    const QStringView name = fileName(firstWord(command));
    if (runsScript(name)) {
        const qsizetype script = scriptAt(command);
        if (script < 0)
            return at(command);
        const QStringView text = QStringView(command).mid(script);
        if (const auto named = scripts_.constFind(family(name) + QLatin1Char('\n') + firstWord(text).toString());
            named != scripts_.constEnd())
            return *named;
        // Judged by its script wherever the interpreter lies: a toolchain under /opt or in a Snap
        // runs the user's own scripts too.
        return text.startsWith(QLatin1Char('/')) ? at(text) : std::nullopt;
    }
    return at(command);
}

namespace {

// Tells whether anything in a list of folders may have changed since the last look, through an
// inotify watch on each folder that exists: an entry added, removed, renamed or rewritten, or the
// folder itself moved. A folder that appears or goes away changes the list of existing ones. When
// inotify is not available (or out of watches) every look says changed.
class FolderNotice {
public:
    ~FolderNotice() { close(); }

    bool changed(const QStringList& folders)
    {
        QStringList existing;
        for (const QString& folder : folders) {
            struct stat info {};
            if (::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode))
                existing.append(folder);
        }
        if (fd_ < 0 || existing != watched_) {
            arm(existing);
            return true;
        }
        bool any = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                any = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN) {
                close();
                return true;
            }
            return any;
        }
    }

private:
    void arm(const QStringList& folders)
    {
        close();
        watched_ = folders;
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return;
        constexpr uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
            | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        for (const QString& folder : folders)
            if (::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), events) < 0) {
                close();
                return;
            }
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    QStringList watched_;
};

} // namespace

namespace {

// The applications last read, and what they were read for. Guarded by `lock`, never held while
// the folders are read.
struct Installed {
    QMutex lock;
    QStringList key;
    std::shared_ptr<const DesktopApps> apps;
    QElapsedTimer age;
    FolderNotice notice;
    quint64 changes = 0;       // changes of the folders noticed
    quint64 readFor = 0;       // the count of changes the applications read last follow
    bool reloading = false;    // a worker is reading them again for the window's thread
};

Installed& shared()
{
    static Installed state;
    return state;
}

// What the applications are read for: the home folder, PATH and the entry folders.
struct Place {
    QStringList folders = DesktopEntries::folders();
    QString home = QDir::homePath();
    QStringList path = searchPath();
    QStringList key{home, path.join(QLatin1Char(':')), folders.join(QLatin1Char(':'))};
};

// Reads the applications, without the lock, and keeps them unless something newer was kept meanwhile.
std::shared_ptr<const DesktopApps> read(Installed& state)
{
    QMutexLocker locker(&state.lock);
    const quint64 changes = state.changes;
    locker.unlock();
    const Place place;
    auto fresh = std::make_shared<const DesktopApps>(DesktopApps::from(DesktopEntries::load(place.folders), place.home, place.path));
    locker.relock();
    // A read that began before the last one kept (a worker slowed by a loaded machine, beside a
    // thread that read for itself since) read the folders before a change the other saw: it keeps
    // nothing, and its caller gets the newer applications.
    if (state.apps && changes < state.readFor)
        return state.apps;
    // The same applications read again stay the object they were: what was concluded from them
    // for each process (Classifier::desktopApp) holds.
    if (!state.apps || !(*fresh == *state.apps))
        state.apps = std::move(fresh);
    state.key = place.key;
    state.readFor = changes;
    state.age.start();
    return state.apps;
}

} // namespace

std::shared_ptr<const DesktopApps> DesktopApps::installed()
{
    Installed& state = shared();
    const Place place;
    QMutexLocker locker(&state.lock);
    // The entry folders are watched; a subfolder's change (not watched) is read within a minute.
    if (state.notice.changed(place.folders))
        ++state.changes;
    if (state.apps && state.readFor == state.changes && place.key == state.key && !state.age.hasExpired(60 * 1000))
        return state.apps;
    // The window's thread never waits on the folders once something was read: a worker reads them
    // again, and until it has, the applications read last stand.
    if (state.apps && WindowThread::isCurrent()) {
        WindowThread::reloadAside(state.lock, state.reloading, [&state] { read(state); });
        return state.apps;
    }
    locker.unlock();
    return read(state);
}
