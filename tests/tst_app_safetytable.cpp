// What Mirev may end, over real process trees: each tree adopted by a stand-in user manager (or, for
// the zombie, held by a parent that never reaps it), sampled and diagnosed with an orphan age of 0,
// then asked through the gate's every door alike: check, verdicts, the processes page's Apps and
// Everything rows, the orphan list, and Free with what its question says of the process. The
// session's display is a private Xvfb and its compositor a private weston, both named in this
// process's environment as a desktop session names its own.
#include "App/Panel/Actions.h"
#include "App/Processes/ProcRow.h"
#include "App/Processes/RemedyBar.h"
#include "Children.h"
#include "Core/Gate/Safety.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/ProcessReads.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "FedMonitor.h"
#include "Fixtures.h"
#include "Platform/Desktop/DesktopSession.h"
#include "Platform/Process/Attachments.h"
#include "ScriptedAsker.h"
#include "StreamSocket.h"
#include "TestSupport.h"
#include "UserManager.h"
#include "WaylandServer.h"
#include "XServer.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace {

QString bin(const QString& name)
{
    return TestSupport::path("table/bin/" + name);
}

// A copy of a system program under the name a row needs (its folders made).
QString as(const QString& from, const QString& name)
{
    return copyProgram(from, bin(name));
}

const Proc* named(const QList<Proc>& list, const QString& name)
{
    const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Proc& p) { return p.name == name; });
    return it == list.cend() ? nullptr : &*it;
}

// "{name}" in a text replaced by the pid of the process of that name.
QString withPids(QString text, const QList<Proc>& list)
{
    static const QRegularExpression braces(QStringLiteral("\\{([^}]+)\\}"));
    for (QRegularExpressionMatchIterator it = braces.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (const Proc* p = named(list, m.captured(1)))
            text.replace(m.captured(0), QString::number(p->id));
    }
    return text;
}

QString kindWord(Verdict::Kind kind)
{
    const char* kinds[] = {"caution", "never", "safe"};
    return QString::fromLatin1(kinds[int(kind)]);
}

QString shown(const Verdict& v)
{
    return v.text.isEmpty() ? kindWord(v.kind) : kindWord(v.kind) + ": " + v.text;
}

QString shown(const ProcRow& row)
{
    return Tones::rawValue(row.tone) + (row.word ? " " + *row.word : QString());
}

// Whether a process holds a connected unix socket: a client between socket() and connect() holds
// one that connects it to nothing yet. Without the kernel's socket diagnostics, any socket.
bool holdsSocket(int32_t pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    QList<uint32_t> inodes;
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && qstrncmp(target, "socket:[", 8) == 0)
            inodes.append(uint32_t(QByteArray(target + 8).chopped(1).toULong()));
    }
    if (inodes.isEmpty())
        return false;
    const std::optional<Attachments::UnixSockets> sockets = Attachments::unixSockets();
    return !sockets || std::any_of(inodes.cbegin(), inodes.cend(), [&](uint32_t i) { return sockets->peers.contains(i); });
}

// Each entry of a row's "ready" list is a file that holds "ready" once a stand-in is set up, or
// "socket:NAME", met once the process called NAME holds a socket.
bool ready(const QStringList& entries, const QList<Proc>& sample)
{
    for (const QString& entry : entries) {
        if (entry.startsWith("socket:")) {
            const Proc* p = named(sample, entry.mid(7));
            if (!p || !holdsSocket(p->id))
                return false;
            continue;
        }
        QFile file(entry);
        if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("ready"))
            return false;
    }
    return true;
}

// The port a stand-in server wrote after "ready " in its file; 0 when none.
uint16_t portIn(const QString& ready)
{
    QFile file(ready);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return uint16_t(file.readAll().trimmed().mid(6).toUInt());
}

// A connection of this process to the unix socket at path or, without one, to 127.0.0.1:port; -1
// on failure.
int connectTo(const QString& path, uint16_t port = 0)
{
    const QByteArray bytes = QFile::encodeName(path);
    return streamSocket(path.isEmpty() ? nullptr : bytes.constData(), port, false);
}

// One tree and what every door is expected to say of one of its processes.
struct Row {
    QList<QStringList> programs;   // adopted by the stand-in manager
    QStringList held;              // started by the test, never reaped inside
    QStringList present;           // the processes to wait for, once they ran exec
    QStringList ready;             // see ready()
    QString target;                // the process every door is asked about
    bool kept = false;             // the target's command on the keep list
    QString verdict;               // check and verdicts alike
    QString apps;                  // the Apps row of the target's group
    QString everything;            // the Everything row: tone, word, End
    bool orphan = false;           // in the orphan list
    bool freed = false;            // in what Free ends
    QString stays;                 // what Free's question says of it under "Stays running", if anything
    // Servers this test connects to, from outside every tree, once they are ready: "unix:PATH", or
    // "tcp:READY" for the port a stand-in wrote there.
    QStringList connect = {};
};

// The session's display and compositor for every row, named in this process's environment (which
// the trees inherit) before anything reads it.
struct Session {
    std::unique_ptr<XServer> x;
    std::unique_ptr<WaylandServer> wayland;
};

Session& session()
{
    static Session s;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Row)


class TestSafetyTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The session this test runs in: a display and a compositor of its own, and its servers
        // named the way the application names its own at start.
        session().x = std::make_unique<XServer>();
        QVERIFY2(!session().x->display().isEmpty(), "Xvfb did not start (scripts/setup-debian installs it)");
        qputenv("DISPLAY", session().x->display());
        session().wayland = std::make_unique<WaylandServer>("mirev-table");
        QVERIFY2(!session().wayland->socket().isEmpty(), "weston did not start (scripts/setup-debian installs it)");
        qputenv("WAYLAND_DISPLAY", session().wayland->socket());
        std::optional<QSet<int32_t>> servers;
        DesktopSession::servers(this, [&](const QSet<int32_t>& pids) { servers = pids; });
        QVERIFY(QTest::qWaitFor([&] { return servers.has_value(); }, 20000));
        Programs::setSessionServers(*servers);
    }

    void cleanupTestCase()
    {
        Children::endAll();
        Programs::setSessionServers({});
        session().wayland.reset();
        session().x.reset();
    }

    void gateOverRealTrees_data()
    {
        QTest::addColumn<Row>("row");

        const QString sh = "/bin/sh";
        const QString sleep = "/bin/sleep";
        // Programs started by bare name, as a launcher or a terminal starts them: found on PATH,
        // the system's folders alone or the user's own folder first.
        const QStringList bySystemName{"PATH=/usr/bin:/bin"};
        const QStringList byName{"PATH=" + bin("") + ":/usr/bin:/bin"};
        const QString tmux = as(sh, "tmux"), bash = as(sh, "bash"), claude = as(sh, "claude");
        const QString mcp = as(sleep, "mcp-server");
        QTest::newRow("a live session's MCP child") << Row{
            {{tmux, "-c", bash + " -c '" + claude + " -c \"" + mcp + " 600; :\"; :'; :"}}, {},
            {"tmux", "bash", "claude", "mcp-server"}, {}, "mcp-server", false,
            "caution: part of a coding session (claude, pid {claude})", "never coding session",
            "caution coding session · End asks", false, false, ""};

        const QString node = as(sh, "node");
        const QString gemini = bin("lib/gemini");
        Fixtures::writeFile(gemini, (as(sleep, "gemini-worker") + " 600\n:\n").toUtf8());
        QTest::newRow("an interpreter-run agent") << Row{
            {{node, gemini}}, {}, {"node", "gemini-worker"}, {}, "node", false,
            "never: a coding session (node, pid {node})", "never coding session", "caution coding session · End asks",
            false, false, ""};

        QTest::newRow("a musl codex") << Row{
            {{as(sleep, "@openai/codex/bin/codex-x86_64-unknown-linux-musl"), "600"}}, {},
            {"codex-x86_64-unknown-linux-musl"}, {}, "codex-x86_64-unknown-linux-musl", false,
            "never: a coding session (codex-x86_64-unknown-linux-musl, pid {codex-x86_64-unknown-linux-musl})",
            "never coding session", "caution coding session · End asks", false, false, ""};

        QTest::newRow("emacs -daemon") << Row{
            {{as(sh, "emacs"), "-c", as(sleep, "emacs-worker") + " 600; :", "-daemon"}}, {}, {"emacs", "emacs-worker"}, {},
            "emacs", false, "never: an editor session (emacs, pid {emacs})", "never editor session",
            "never editor session · no End", false, false, ""};

        QTest::newRow("a setsid'd qemu-system-x86_64") << Row{
            {{as(sleep, "qemu-system-x86_64"), "600"}}, {}, {"qemu-system-x86_64"}, {}, "qemu-system-x86_64", false,
            "never: a virtual machine (qemu-system-x86_64, pid {qemu-system-x86_64})", "never virtual machine",
            "never virtual machine · no End", true, false,
            "A virtual machine (qemu-system-x86_64, pid {qemu-system-x86_64}) — never ended from a button."};

        QTest::newRow("cc1plus under make") << Row{
            {{as(sh, "make"), "-c", as(sleep, "cc1plus") + " 600; :"}}, {}, {"make", "cc1plus"}, {}, "make", false,
            "never: a build in progress (make, pid {make})", "never build", "never build · no End", true, false,
            "A build in progress (make, pid {make}) — never ended from a button."};

        QTest::newRow("a compiler under a build") << Row{
            {{as(sh, "make"), "-c", as(sleep, "javac") + " 600; :"}}, {}, {"make", "javac"}, {}, "javac", false,
            "caution: part of a build in progress (make, pid {make})", "caution build", "caution build · End asks",
            false, false, ""};

        QTest::newRow("apt-get") << Row{
            {{as(sleep, "apt-get"), "600"}}, {}, {"apt-get"}, {}, "apt-get", false,
            "never: an install or update in progress (apt-get, pid {apt-get})", "never install", "never install · no End",
            true, false, "An install or update in progress (apt-get, pid {apt-get}) — never ended from a button."};

        QTest::newRow("a second Mirev") << Row{
            {{as(sleep, "mirev"), "600"}}, {}, {"mirev"}, {}, "mirev", false, "never: Mirev itself (mirev, pid {mirev})",
            "never Mirev", "never Mirev · no End", false, false, ""};

        QTest::newRow("a kept program") << Row{
            {{as(sleep, "stubborn"), "600"}}, {}, {"stubborn"}, {}, "stubborn", true,
            "never: kept — you asked; remove it from Kept running in Settings to end it (stubborn, pid {stubborn})",
            "never kept", "never kept · no End", true, false, "On your Keep list — never ended from a button."};

        // The shell runs the zombie's parent in its place; the parent, a sleep, never reaps.
        QTest::newRow("a zombie") << Row{
            {}, {sh, "-c", as(sleep, "zombie") + " 0 & exec " + as(sleep, "unreaping") + " 600"}, {"unreaping", "zombie"},
            {}, "zombie", false, "never: it has already ended (zombie, pid {zombie})", "never ended",
            "never ended · no End", false, false, ""};

        QTest::newRow("a harness with its own Xvfb and bus") << Row{
            {{as(sh, "harness"), "-c", as(sleep, "Xvfb") + " 600 & " + as(sleep, "dbus-daemon") + " 600 & wait"}}, {},
            {"harness", "Xvfb", "dbus-daemon"}, {}, "harness", false, "safe", "safe", "safe · End", true, true, ""};

        QTest::newRow("an agent binary re-parented to the user manager") << Row{
            {{as(sleep, "share/claude/versions/2.0.14"), "600"}}, {}, {"2.0.14"}, {}, "2.0.14", false, "safe", "safe",
            "safe · End", true, true, ""};

        // Where a program lives, not how it was typed.
        QTest::newRow("a system program started by bare name") << Row{
            {bySystemName + QStringList{"sleep", "600"}}, {}, {"sleep"}, {}, "sleep", false, "safe", "safe", "safe · End", false,
            false, ""};
        as(sleep, "napper");
        QTest::newRow("a program of the user's started by bare name") << Row{
            {byName + QStringList{"napper", "600"}}, {}, {"napper"}, {}, "napper", false, "safe", "safe", "safe · End",
            true, true, ""};
        QTest::newRow("an interpreter that runs no script file") << Row{
            {bySystemName + QStringList{"python3", "-c", "import time; time.sleep(600)"}}, {}, {"python3"}, {}, "python3",
            false, "safe", "safe", "safe · End", true, true, ""};
        // An interpreter is judged by the script it runs: one of the system's own (the standard
        // library's timeit, made to wait), and one in the user's folder.
        QProcess library;
        library.start("/usr/bin/python3", {"-c", "import timeit; print(timeit.__file__)"});
        QVERIFY(library.waitForFinished(10000));
        const QString timeit = QString::fromLocal8Bit(library.readAllStandardOutput()).trimmed();
        QVERIFY2(timeit.startsWith("/usr/"), qPrintable(timeit));
        QTest::newRow("an interpreter running a script of the system") << Row{
            {bySystemName + QStringList{"python3", timeit, "-n", "1", "-r", "1", "import time; time.sleep(600)"}}, {},
            {"python3"}, {}, "python3", false, "safe", "safe", "safe · End", false, false, ""};
        const QString job = bin("home/dev/job.py");
        Fixtures::writeFile(job, "import time\ntime.sleep(600)\n");
        QTest::newRow("an interpreter running a script of the user's") << Row{
            {bySystemName + QStringList{"python3", job}}, {}, {"python3"}, {}, "python3", false, "safe", "safe",
            "safe · End", true, true, ""};

        // Installs by the script an interpreter runs.
        const QString pip = bin("home/.local/bin/pip");
        Fixtures::writeFile(pip, "import time\ntime.sleep(600)\n");
        QTest::newRow("python3 …/pip install") << Row{
            {bySystemName + QStringList{"python3", pip, "install", "requests"}}, {}, {"python3"}, {}, "python3", false,
            "never: pip is installing packages (pid {python3})", "never install", "never install · no End", true, false,
            "Pip is installing packages (pid {python3}) — never ended from a button."};
        // A regular package (with __init__.py), so that it, not the pip installed on the machine,
        // is the one python3 -m pip runs.
        Fixtures::writeFile(bin("py/pip/__init__.py"), "");
        Fixtures::writeFile(bin("py/pip/__main__.py"), "import time\ntime.sleep(600)\n");
        QTest::newRow("python3 -m pip install") << Row{
            {bySystemName + QStringList{"PYTHONPATH=" + bin("py"), "python3", "-m", "pip", "install", "requests"}}, {},
            {"python3"}, {}, "python3", false, "never: pip is installing packages (pid {python3})", "never install",
            "never install · no End", true, false,
            "Pip is installing packages (pid {python3}) — never ended from a button."};

        // No terminal or window means none.
        const QString attached = QStringLiteral(MIREV_ATTACHED);
        const QString windowLog = TestSupport::path("table/window.log");
        QTest::newRow("a window on the session's display") << Row{
            {{as(MIREV_CLOSE_CLIENT, "viewer"), windowLog}}, {}, {"viewer"}, {windowLog}, "viewer", false,
            "caution: viewer has a window open (pid {viewer})", "caution window", "caution window · End asks", false,
            false, ""};
        const QString xReady = TestSupport::path("table/x.ready");
        QTest::newRow("a helper with only an X connection") << Row{
            {{as(sh, "launcher"), "-c", as(attached, "xhelper") + " display " + xReady + "; :"}}, {},
            {"launcher", "xhelper"}, {xReady}, "launcher", false,
            "caution: xhelper is connected to your display (pid {xhelper})", "caution display",
            "caution display · End asks", false, false, ""};
        QTest::newRow("a Wayland client") << Row{
            {{as("/usr/bin/weston-simple-shm", "shm-demo")}}, {}, {"shm-demo"}, {"socket:shm-demo"}, "shm-demo", false,
            "caution: shm-demo is connected to your display (pid {shm-demo})", "caution display",
            "caution display · End asks", false, false, ""};
        const QString emulator = as(attached, "alacritty"), vim = as(sleep, "vim");
        auto terminal = [&](const QString& ready) {
            return QList<QStringList>{{emulator, "terminal", ready, bash, "-c", vim + " 600; :"}};
        };
        const QString terminalReady = TestSupport::path("table/terminal.ready");
        QTest::newRow("a terminal emulator with bash and vim") << Row{
            terminal(terminalReady), {}, {"alacritty", "bash", "vim"}, {terminalReady}, "alacritty", false,
            "caution: alacritty holds open terminals (pid {alacritty})", "never protected",
            "caution terminal · End asks", false, false, ""};
        const QString vimReady = TestSupport::path("table/vim.ready");
        QTest::newRow("vim in that terminal") << Row{
            terminal(vimReady), {}, {"alacritty", "bash", "vim"}, {vimReady}, "vim", false,
            "caution: vim runs in an open terminal (pid {vim})", "caution terminal", "caution terminal · End asks",
            false, false, ""};
        QTest::newRow("vim inside tmux") << Row{
            {{tmux, "-c", bash + " -c '" + vim + " 600; :'; :"}}, {}, {"tmux", "bash", "vim"}, {}, "vim",
            false, "caution: part of a terminal session (tmux, pid {tmux})", "caution terminal session",
            "caution terminal session · End asks", false, false, ""};

        // Each tree on its own: one leftover doing git work stays; the others are freed.
        const QList<QStringList> leftovers{{as(sleep, "mcp-server-fetch"), "600"},
                                           {as(sleep, "mcp-server-time"), "600"},
                                           {as(sh, "mcp-server-git"), "-c",
                                            as(sh, "git") + " -c '" + sleep + " 600; :' cat-file --batch-check; :"}};
        QTest::newRow("a leftover beside one doing git work") << Row{
            leftovers, {}, {"mcp-server-fetch", "mcp-server-time", "mcp-server-git", "git"}, {}, "mcp-server-fetch",
            false, "safe", "safe", "safe · End", true, true, ""};
        QTest::newRow("the leftover doing git work") << Row{
            leftovers, {}, {"mcp-server-fetch", "mcp-server-time", "mcp-server-git", "git"}, {}, "mcp-server-git", false,
            "never: a git operation in progress (git, pid {git})", "never git", "never git · no End", true, false,
            "A git operation in progress (git, pid {git}) — never ended from a button."};

        // Work a person keeps in the background: a program started to outlive its terminal
        // (nohup), a server a program outside it or another host uses. A server nobody uses, or
        // whose only client is in its own tree, was left behind like any other.
        const QString train = bin("home/dev/train.py"), trainReady = TestSupport::path("table/train.ready");
        Fixtures::writeFile(train, ("import time\nopen('" + trainReady + "', 'w').write('ready')\ntime.sleep(600)\n").toUtf8());
        // From a terminal closed since: the shell that ran it went, it stayed.
        QTest::newRow("nohup python3 train.py") << Row{
            {{as(sh, "job-runner"), "-c", "PATH=/usr/bin:/bin nohup python3 " + train + "; :"}}, {},
            {"job-runner", "python3"}, {trainReady}, "job-runner", false,
            "caution: python3: train.py was started to keep running in the background (pid {python3})",
            "caution background", "caution background · End asks", false, false, ""};
        const QString served = TestSupport::path("table/serve.sock"), servedReady = TestSupport::path("table/serve.ready");
        QTest::newRow("a server a program outside it uses") << Row{
            {{as(attached, "devserver"), "serve", servedReady, "unix", served}}, {}, {"devserver"}, {servedReady},
            "devserver", false, "caution: devserver is in use by a connected program (pid {devserver})",
            "caution in use", "caution in use · End asks", false, false, "", {"unix:" + served}};
        const QString tcpReady = TestSupport::path("table/tcp.ready");
        QTest::newRow("a TCP server a program outside it uses") << Row{
            {{as(attached, "jupyter-lab"), "serve", tcpReady, "tcp"}}, {}, {"jupyter-lab"}, {tcpReady}, "jupyter-lab",
            false, "caution: jupyter-lab is in use by a connected program (pid {jupyter-lab})", "caution in use",
            "caution in use · End asks", false, false, "", {"tcp:" + tcpReady}};
        const QString ownSocket = TestSupport::path("table/own.sock"), ownReady = TestSupport::path("table/own.ready"),
                      ownClient = TestSupport::path("table/own-client.ready");
        QTest::newRow("a server whose client is its own") << Row{
            {{as(sh, "webtest"), "-c",
              as(attached, "preview") + " serve " + ownReady + " unix " + ownSocket + " & while [ ! -e " + ownReady
                  + " ]; do sleep 0.05; done; " + as(attached, "browser-probe") + " client " + ownClient + " unix "
                  + ownSocket + "; :"}},
            {}, {"webtest", "preview", "browser-probe"}, {ownReady, ownClient}, "webtest", false, "safe", "safe",
            "safe · End", true, true, ""};
        QTest::newRow("python3 -m http.server nobody uses") << Row{
            {bySystemName + QStringList{"python3", "-m", "http.server", "0", "--bind", "127.0.0.1"}}, {}, {"python3"}, {},
            "python3", false, "safe", "safe", "safe · End", true, true, ""};

        // The desktop's own servers are this session's.
        QTest::newRow("a foreign Xvfb") << Row{
            // Its one socket is in the abstract namespace: nothing of it stays behind in /tmp.
            {bySystemName + QStringList{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-nolisten", "unix", "-nolock"}}, {},
            {"Xvfb"}, {}, "Xvfb", false,
            "safe", "safe", "safe · End", false, false, ""};
        QTest::newRow("another session's bus") << Row{
            {bySystemName + QStringList{"dbus-daemon", "--session", "--nofork",
                                  "--address=unix:path=" + TestSupport::path("table/foreign-bus")}},
            {}, {"dbus-daemon"}, {}, "dbus-daemon", false, "safe", "never protected", "safe · End", false, false, ""};
    }

    void gateOverRealTrees()
    {
        QFETCH(Row, row);
        askEveryDoor(row);
    }

    // A mounted file system is running work. Mounting one, even in a namespace of its own, takes
    // root where /dev/fuse is root's alone.
    void aFuseServer()
    {
        MIREV_REQUIRE_ROOT("a FUSE server mounts its file system in a mount namespace of its own");
        const QString point = TestSupport::path("table/mnt");
        QDir().mkpath(point);
        const QString ready = TestSupport::path("table/fuse.ready");
        const QString text = "serves a mounted file system (" + point + ") — unmount it with `fusermount -u " + point + "`";
        askEveryDoor(Row{{{as(MIREV_ATTACHED, "sshfs"), "fuse", ready, "me@host:/srv", point}}, {}, {"sshfs"}, {ready},
                         "sshfs", false, "never: " + text, "never mount", "never mount · no End", false, false, ""});
    }

    // A copy of Mirev under another name is Mirev: known by its program file, not its name. Here the
    // program file Mirev runs is a copy of sleep, and the renamed one another copy of it.
    void aRenamedMirev()
    {
        Programs::setOwnExecutable(QFile::encodeName(as("/bin/sleep", "mirev-build")));
        const auto reset = qScopeGuard([] { Programs::setOwnExecutable({}); });
        askEveryDoor(Row{{{as("/bin/sleep", "notes-sync"), "600"}}, {}, {"notes-sync"}, {}, "notes-sync", false,
                         "never: Mirev itself (notes-sync, pid {notes-sync})", "never Mirev", "never Mirev · no End",
                         false, false, ""});
    }

    // One Free on a desktop made of these trees, all adopted by the user manager: what its question
    // lists, what it ends, and what ps shows after.
    void oneFreeOnADesktop()
    {
        const QString sh = "/bin/sh", sleep = "/bin/sleep", attached = QStringLiteral(MIREV_ATTACHED);
        const QStringList bySystemName{"PATH=/usr/bin:/bin"};
        const QStringList byName{"PATH=" + bin("") + ":/usr/bin:/bin"};
        as(sleep, "napper");
        const QString pip = bin("home/.local/bin/pip");
        Fixtures::writeFile(pip, "import time\ntime.sleep(600)\n");
        QVERIFY(QDir().mkpath(TestSupport::path("desktop")));
        const QString train = bin("home/dev/train.py"), trainReady = TestSupport::path("desktop/train.ready");
        Fixtures::writeFile(train, ("import time\nopen('" + trainReady + "', 'w').write('ready')\ntime.sleep(600)\n").toUtf8());
        const QString served = TestSupport::path("desktop/serve.sock"), servedReady = TestSupport::path("desktop/serve.ready");
        const QString windowLog = TestSupport::path("desktop/window.log");
        const QString xReady = TestSupport::path("desktop/x.ready"), terminalReady = TestSupport::path("desktop/terminal.ready");
        QList<QStringList> programs{
            bySystemName + QStringList{"sleep", "600"},
            byName + QStringList{"napper", "600"},
            bySystemName + QStringList{"python3", "-c", "import time; time.sleep(600)"},
            bySystemName + QStringList{"python3", pip, "install", "requests"},
            {as(MIREV_CLOSE_CLIENT, "viewer"), windowLog},
            {as(sh, "launcher"), "-c", as(attached, "xhelper") + " display " + xReady + "; :"},
            {as("/usr/bin/weston-simple-shm", "shm-demo")},
            {as(attached, "alacritty"), "terminal", terminalReady, as(sh, "bash"), "-c", as(sleep, "vim") + " 600; :"},
            {as(sh, "tmux"), "-c", bin("bash") + " -c '" + bin("vim") + " 600; :'; :"},
            {as(sleep, "mcp-server-fetch"), "600"},
            {as(sleep, "mcp-server-time"), "600"},
            {as(sh, "mcp-server-git"), "-c", as(sh, "git") + " -c '" + sleep + " 600; :' cat-file --batch-check; :"},
            bySystemName + QStringList{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-nolisten", "unix", "-nolock"},
            {as(sleep, "qemu-system-x86_64"), "600"},
            {as(sh, "make"), "-c", as(sleep, "cc1plus") + " 600; :"},
            {as(sleep, "stubborn"), "600"},
            {as(sh, "harness"), "-c", as(sleep, "Xvfb") + " 600 & " + as(sleep, "dbus-daemon") + " 600 & wait"},
            {as(sleep, "share/claude/versions/2.0.14"), "600"},
            // Work a person keeps in the background, beside a server nobody uses.
            {as(sh, "job-runner"), "-c", "PATH=/usr/bin:/bin nohup python3 " + train + "; :"},
            {as(attached, "devserver"), "serve", servedReady, "unix", served},
            bySystemName + QStringList{"python3", "-m", "http.server", "0", "--bind", "127.0.0.1"},
        };
        QStringList readyWhen{windowLog, xReady, terminalReady, "socket:shm-demo", trainReady, servedReady};
        const QString point = TestSupport::path("desktop/mnt");
        if (::geteuid() == 0) {
            QDir().mkpath(point);
            const QString fuseReady = TestSupport::path("desktop/fuse.ready");
            programs.append({as(attached, "sshfs"), "fuse", fuseReady, "me@host:/srv", point});
            readyWhen.append(fuseReady);
        }
        FakeUserManager manager(programs);
        QVERIFY(manager.started());
        const int32_t root = manager.manager().id;
        QList<Proc> sample;
        QElapsedTimer clock;
        clock.start();
        bool settled = false;
        while (!settled && clock.elapsed() < 60000) {
            sample = ProcessTree::tree(root, underInit(Children::sample(), root));
            settled = named(sample, "cc1plus") && named(sample, "vim") && named(sample, "git") && named(sample, "Xvfb")
                && std::none_of(sample.cbegin(), sample.cend(), [](const Proc& q) { return q.command.isEmpty(); })
                && ready(readyWhen, sample);
            if (!settled)
                QThread::msleep(10);
        }
        QVERIFY2(settled, "the desktop did not come up within a minute");
        // Someone uses the dev server: this test, from outside every tree.
        const int client = connectTo(served);
        QVERIFY(client >= 0);
        const auto closeClient = qScopeGuard([&] { ::close(client); });
        QThread::msleep(200);
        Attachments::setReader(nullptr);

        // The user keeps one program; the monitor samples this desktop.
        const Proc* stubborn = named(sample, "stubborn");
        QVERIFY(stubborn);
        const QSet<QString> keep{stubborn->command.text()};
        Thresholds thresholds;
        thresholds.orphanMinHours = 0;
        const Snapshot s = Monitor::build(sample, Fixtures::stats(50), {root}, thresholds, uint64_t(16) << 30, keep, Trend(),
                                          QDateTime::currentDateTimeUtc().addSecs(7200));
        FedMonitor fed;
        fed.monitor->keepRunning(stubborn->command.text());
        QVERIFY(fed.feed(s));
        Monitor::setGrace(1);
        const auto grace = qScopeGuard([] { Monitor::setGrace(3); });

        ScriptedAsker asker({true});
        std::optional<Actions::FreeResult> result;
        Actions::freeAll(*fed.monitor, asker, nullptr, {}, [&](const Actions::FreeResult& r) { result = r; });
        QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
        QCOMPARE(asker.asked.size(), 1);
        const Confirmation& question = asker.asked.first();
        qInfo().noquote() << "Free asks:" << question.title << "—" << question.message;
        for (const EvidenceLine& line : question.ends)
            qInfo().noquote() << "  will end:" << line.name << "·" << line.line;
        for (const EvidenceLine& line : question.leftAlone)
            qInfo().noquote() << "  stays running:" << line.name << "·" << line.line;
        qInfo().noquote() << "Free's line:" << result->line.value_or("none");

        // What ps shows afterwards, of every process of the desktop.
        QStringList pids;
        for (const Proc& p : sample)
            if (p.id != root)
                pids.append(QString::number(p.id));
        QProcess ps;
        ps.start("ps", {"-o", "pid=,stat=,args=", "-p", pids.join(',')});
        QVERIFY(ps.waitForFinished(10000));
        QSet<int32_t> running;
        for (const QByteArray& line : ps.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 2 && !fields.at(1).startsWith('Z'))
                running.insert(fields.at(0).toInt());
        }
        // Exactly the trees left behind with nothing tying them to the session ended.
        QStringList ended, left;
        static const QRegularExpression leftBehind(
            QStringLiteral("napper|time\\.sleep|/harness|/Xvfb 600|/dbus-daemon 600|versions/2\\.0\\.14|mcp-server-fetch|mcp-server-time"
                           "|http\\.server"));
        for (const Proc& p : sample) {
            // The X server's keymap compiler, which it runs for a moment as it starts, ends on its own.
            if (p.id == root || p.command.text().contains(QLatin1String("xkbcomp")))
                continue;
            const QString who = Classifier::group(p) + " (" + QString::number(p.id) + ")";
            (running.contains(p.id) ? left : ended).append(who);
            QVERIFY2(running.contains(p.id) != leftBehind.match(p.command.text()).hasMatch(), qPrintable(p.command.text()));
        }
        qInfo().noquote() << "ps: ended" << ended.join(", ");
        qInfo().noquote() << "ps: still running" << left.join(", ");
    }

    void cleanup() { Children::endAll(); }

private:
    void askEveryDoor(const Row& row)
    {
        // The trees and the processes inside them, once every one has run exec and every stand-in
        // has set itself up.
        std::optional<FakeUserManager> manager;
        QList<int32_t> roots;
        if (!row.programs.isEmpty()) {
            manager.emplace(row.programs);
            QVERIFY(manager->started());
            roots.append(manager->manager().id);
        }
        if (!row.held.isEmpty()) {
            const pid_t pid = Children::spawn(row.held.first(), row.held.mid(1));
            QVERIFY(pid > 0);
            roots.append(int32_t(pid));
        }
        QList<Proc> sample;
        QElapsedTimer clock;
        clock.start();
        bool settled = false;
        while (!settled && clock.elapsed() < 60000) {
            QList<Proc> list = Children::sample();
            sample.clear();
            for (int32_t root : roots)
                sample += ProcessTree::tree(root, manager && root == manager->manager().id
                                                      ? underInit(list, root)
                                                      : list);
            const bool all = std::all_of(row.present.cbegin(), row.present.cend(), [&](const QString& name) {
                return named(sample, name) != nullptr;
            });
            const bool execed = std::none_of(sample.cbegin(), sample.cend(), [&](const Proc& q) {
                return q.command.isEmpty() && q.name != row.target;
            });
            // The zombie once the sample itself read it exited.
            const Proc* p = named(sample, row.target);
            settled = all && execed && (row.held.isEmpty() || (p && p->exited)) && ready(row.ready, sample);
            if (!settled)
                QThread::msleep(10);
        }
        QVERIFY2(settled, "the tree did not come up within a minute");
        // The connections from outside, then the sample again once the servers have taken them.
        QList<int> clients;
        const auto closeClients = qScopeGuard([&] {
            for (int fd : std::as_const(clients))
                ::close(fd);
        });
        for (const QString& to : row.connect) {
            const int fd = to.startsWith("unix:") ? connectTo(to.mid(5)) : connectTo({}, portIn(to.mid(4)));
            QVERIFY2(fd >= 0, qPrintable(to));
            clients.append(fd);
        }
        if (!row.connect.isEmpty()) {
            QThread::msleep(200);
            // Read afresh: the socket tables a reader keeps for a while were listed before.
            Attachments::setReader(nullptr);
            QList<Proc> list = Children::sample();
            sample.clear();
            for (int32_t root : roots)
                sample += ProcessTree::tree(root, manager && root == manager->manager().id ? underInit(list, root) : list);
        }
        const Proc* t = named(sample, row.target);
        QVERIFY2(t, qPrintable(row.target));
        const int32_t pid = t->id;
        const QString command = t->command.text();

        const SystemStats stats = Fixtures::stats(50);
        Thresholds thresholds;
        thresholds.orphanMinHours = 0;
        QSet<int32_t> managed;
        if (manager)
            managed.insert(manager->manager().id);
        const QSet<QString> keep = row.kept ? QSet<QString>{command} : QSet<QString>{};
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(7200);
        const Snapshot s = Monitor::build(sample, stats, managed, thresholds, uint64_t(16) << 30, keep, Trend(), now);

        // The gate's doors.
        const Programs::Sample known(s.processes, keep);
        const Verdict checked = Safety::check(known.tree(pid), known);
        const Verdict each = Safety::verdicts({pid}, s.processes, keep).value(pid);

        QString appsRow = "none";
        for (const AppGroup& g : s.groups)
            if (std::any_of(g.processes.cbegin(), g.processes.cend(), [&](const Proc& p) { return p.id == pid; })) {
                const QList<ProcRow> rows = ProcRows::rows(s, ProcRows::Scope::apps, {}, now, {}, keep);
                const qsizetype at = ProcRows::indexOf(rows, "app:" + g.id);
                appsRow = at < 0 ? "missing" : shown(rows.at(at));
            }
        const QList<ProcRow> all = ProcRows::rows(s, ProcRows::Scope::all, {}, now, {}, keep);
        const qsizetype at = ProcRows::indexOf(all, "pid:" + QString::number(pid));
        QString everythingRow = "missing";
        if (at >= 0) {
            const ProcRow& r = all.at(at);
            const QList<RemedyButton> buttons = RemedyBar::buttons(r, s);
            const auto end = std::find_if(buttons.cbegin(), buttons.cend(),
                                          [](const RemedyButton& b) { return b.kind == RemedyButton::Kind::end; });
            QString endWord = "no End";
            if (end != buttons.cend() && end->enabled)
                endWord = r.tone == Tone::caution ? "End asks" : "End";
            everythingRow = shown(r) + " · " + endWord;
        }
        const bool orphan = std::any_of(s.orphans.cbegin(), s.orphans.cend(), [&](const Proc& p) { return p.id == pid; });
        bool inFree = false;
        for (const Finding& f : s.freeable())
            for (int32_t root : f.remedy.pids)
                for (const Proc& p : ProcessTree::tree(root, s.processes))
                    inFree = inFree || p.id == pid;
        // What Free's question says of the tree it leaves running: the line that names a process of it.
        QString stays;
        const QList<Proc> tree = known.tree(pid);
        for (const EvidenceLine& line : Actions::freeConfirmation(s).leftAlone)
            if (std::any_of(tree.cbegin(), tree.cend(),
                            [&](const Proc& p) { return line.line.contains("pid " + QString::number(p.id) + ")"); })
                || (row.kept && line.line.startsWith("On your Keep list")))
                stays = line.line;

        qInfo().noquote() << shown(checked) << "| Apps:" << appsRow << "| Everything:" << everythingRow
                          << "| orphan:" << (orphan ? "yes" : "no") << "| Free:" << (inFree ? "yes" : "no")
                          << (stays.isEmpty() ? QString() : "| stays: " + stays);

        QCOMPARE(shown(checked), withPids(row.verdict, s.processes));
        QCOMPARE(shown(each), withPids(row.verdict, s.processes));
        QCOMPARE(appsRow, row.apps);
        QCOMPARE(everythingRow, row.everything);
        QCOMPARE(orphan, row.orphan);
        QCOMPARE(inFree, row.freed);
        QCOMPARE(stays, withPids(row.stays, s.processes));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestSafetyTable)
#include "tst_app_safetytable.moc"
