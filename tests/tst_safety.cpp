// Tests of the safety gate and the keep list.
#include "Core/Gate/KeepList.h"
#include "Core/Gate/Safety.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Fixtures.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Process/ProcessTable.h"
#include "ScriptedAttachments.h"
#include "TestSupport.h"

#include <QProcess>
#include <QScopeGuard>

using Fixtures::ids;
using Fixtures::other;

namespace {

// Takes the load before the name, the reverse of Fixtures::proc, so a row can give a CPU figure
// without a name. Rows without a name still expect one in the verdict:
// "/opt/homebrew/opt/postgresql/bin/postgres -D /x" must read as postgres, the last part of the
// command's first word.
Proc proc(int32_t id, int32_t ppid, const QString& command, double cpu = 0, const QString& name = {})
{
    return Fixtures::proc(id, ppid, command, name, cpu);
}

} // namespace

namespace QTest {
// QCOMPARE finds this specialization in namespace QTest and uses it to print a mismatch as kind
// and text, such as never(not yours). Without it a failed row would not show the two verdicts.
template <>
char* toString(const Verdict& v)
{
    // Indexed by the number of Verdict::Kind, so the words must stand in the order of the enum's
    // values, 0 to 2. A kind added or moved there needs the same change here, or the index picks
    // the wrong word or runs past the end.
    const char* kinds[] = {"caution", "never", "safe"};
    // The two-argument arg() fills both places in one pass, so a "%1" inside the verdict's text
    // stays as it is. The bytes belong to a temporary that dies with this statement, hence
    // qstrdup; Qt Test frees the copy with delete[].
    return qstrdup(QString("%1(%2)").arg(kinds[int(v.kind)], v.text).toUtf8().constData());
}
}

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot it is named after. Some tests change state that outlives them: the
// session servers and own pid in Programs, which guards put back, and the stored "keepRunning"
// list, which each test using it sets anew at its start.
class TestSafety : public QObject {
    Q_OBJECT
private slots:
    // Each row is one whole process tree and the exact verdict for it, wording and pid included,
    // so a change of a label in the gate must be made here too. Rows may reuse pids, since each
    // list stands alone.
    void check_data()
    {
        QTest::addColumn<QList<Proc>>("tree");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("empty") << QList<Proc>{} << Verdict::safe();
        // The loads add up to 5.0, the limit for "actively working", yet the tree is safe: the
        // limit applies to each process by itself, not to the sum.
        QTest::newRow("quiet") << QList<Proc>{proc(10, 1, "/home/a/bin/server", 4.9), proc(11, 10, "node x.js", 0.1)}
                               << Verdict::safe();
        QTest::newRow("database")
            << QList<Proc>{proc(812, 1, "/opt/homebrew/opt/postgresql/bin/postgres -D /x")}
            << Verdict::never("a database server (postgres, pid 812)");
        // At 95% CPU this would also earn the caution for a busy process; the never verdict has to
        // win.
        QTest::newRow("system process, busy") << QList<Proc>{proc(90, 1, "/usr/libexec/trustd", 95)}
                                              << Verdict::never("part of Linux (trustd, pid 90)");
        // The option before the sub-command is passed over: "-g" is skipped and "install" is what
        // counts.
        QTest::newRow("installing") << QList<Proc>{proc(70, 1, "/opt/homebrew/bin/npm -g install typescript")}
                                    << Verdict::never("npm is installing packages (pid 70)");
        // Splitting at single spaces gives empty words between "yarn" and "add"; they must not be
        // taken for the sub-command.
        QTest::newRow("installing, runs of spaces") << QList<Proc>{proc(71, 1, "yarn   add  left-pad")}
                                                    << Verdict::never("yarn is installing packages (pid 71)");
        // A package manager is refused for what it is doing, not for its name: "run" installs
        // nothing. The path under /usr/bin does not make it part of Linux either.
        QTest::newRow("running a script") << QList<Proc>{proc(72, 1, "/usr/bin/npm run build")} << Verdict::safe();
        // Started through an interpreter: the script it runs is the manager.
        QTest::newRow("through an interpreter") << QList<Proc>{proc(73, 1, "node /usr/lib/node_modules/npm/bin/npm-cli.js install", 0, "node")}
                                                << Verdict::never("npm is installing packages (pid 73)");
        QTest::newRow("pip through python3")
            << QList<Proc>{proc(78, 1, "/usr/bin/python3 /home/a/.local/bin/pip install requests", 0, "python3")}
            << Verdict::never("pip is installing packages (pid 78)");
        // With -m the module's name stands where a script's path would, and the words after it are
        // read as its arguments: pip, then install.
        QTest::newRow("pip as a module") << QList<Proc>{proc(79, 1, "python3 -m pip install -U pip", 0, "python3")}
                                         << Verdict::never("pip is installing packages (pid 79)");
        QTest::newRow("gem through ruby") << QList<Proc>{proc(140, 1, "ruby /usr/bin/gem install rails", 0, "ruby")}
                                          << Verdict::never("gem is installing packages (pid 140)");
        // An interpreter is still known with a version on its name, so python3.11 leads on to the
        // script conda. The manager's own name gets no such leeway, as the "version suffix" row
        // shows.
        QTest::newRow("a versioned python") << QList<Proc>{proc(141, 1, "python3.11 /opt/conda/bin/conda install numpy", 0, "python3.11")}
                                            << Verdict::never("conda is installing packages (pid 141)");
        QTest::newRow("pipx") << QList<Proc>{proc(142, 1, "/home/a/.local/bin/pipx install black")}
                              << Verdict::never("pipx is installing packages (pid 142)");
        // "update" counts as installing, just as "install" and "add" do.
        QTest::newRow("mamba") << QList<Proc>{proc(143, 1, "mamba update --all")}
                               << Verdict::never("mamba is installing packages (pid 143)");
        // The word "install" is not enough: the script before it must be a known manager, and
        // app.py is none.
        QTest::newRow("a script of the user's own") << QList<Proc>{proc(144, 1, "python3 /home/a/app.py install", 0, "python3")}
                                                    << Verdict::safe();
        QTest::newRow("pip listing") << QList<Proc>{proc(145, 1, "python3 -m pip list", 0, "python3")} << Verdict::safe();
        // An interpreter's option and its value name no script: what runs is the script after them.
        QTest::newRow("a system script behind python's -W")
            << QList<Proc>{proc(146, 1, "/usr/bin/python3 -W ignore /usr/libexec/tool/serve.py", 0, "python3")}
            << Verdict::never("part of Linux (python3, pid 146)");
        // "utf8" is the value of -X. Taken for the script, it would hide the "-m pip install"
        // behind it and the row would read safe.
        QTest::newRow("pip behind python's -X") << QList<Proc>{proc(147, 1, "python3 -X utf8 -m pip install x", 0, "python3")}
                                                << Verdict::never("pip is installing packages (pid 147)");
        // The value of -r is itself a script's path, but the program is the one after it, claude.
        // The verdict gives the process's name, node, where an install is reported by the
        // manager's name.
        QTest::newRow("an agent behind node's -r")
            << QList<Proc>{proc(148, 1, "node -r /usr/lib/node_modules/tsx/dist/preflight.cjs /home/a/.local/bin/claude", 0, "node")}
            << Verdict::never("a coding session (node, pid 148)");
        // Manager names are matched whole. The table holds pip and pip3, and pip3.11 is neither.
        QTest::newRow("version suffix") << QList<Proc>{proc(74, 1, "/usr/bin/pip3.11 install x")} << Verdict::safe();
        // Words are parted by spaces alone, so "npm\tinstall" is one word and no manager is seen
        // in it, even though the process is named npm.
        QTest::newRow("tab does not separate") << QList<Proc>{proc(75, 1, "npm\tinstall", 0, "npm")} << Verdict::safe();
        // With an empty command line the name can still tell the program, but there is no
        // sub-command to show an install.
        QTest::newRow("no words: the name") << QList<Proc>{proc(76, 1, "", 0, "npm")} << Verdict::safe();
        // The manager has to be the program that runs. Here "install" is the program and "npm" its
        // argument.
        QTest::newRow("sub-command as the first word only") << QList<Proc>{proc(77, 1, "install npm")} << Verdict::safe();
        // The limit is inclusive: 5.0 is busy, and 4.99 in the next row is not.
        QTest::newRow("exactly 5%") << QList<Proc>{proc(80, 1, "/home/a/bin/server", 5.0)}
                                    << Verdict::caution("server is actively working (5% CPU)");
        QTest::newRow("4.99%") << QList<Proc>{proc(81, 1, "/home/a/bin/server", 4.99)} << Verdict::safe();
        // The figure is cut, not rounded: 5.9 reads 5%. The root is idle, so the caution comes
        // from its child, and its text shows the interpreter with its script and no pid.
        QTest::newRow("5.9% says 5") << QList<Proc>{proc(82, 1, "/home/a/bin/server", 0), proc(83, 82, "node /a/server.js", 5.9)}
                                     << Verdict::caution("node: server.js is actively working (5% CPU)");
        // A caution found first must not end the search: the root at 80% gives only a caution, and
        // the redis-server after it turns the tree to never.
        QTest::newRow("busy first, database later")
            << QList<Proc>{proc(84, 1, "/home/a/bin/server", 80), proc(85, 84, "/usr/local/bin/redis-server *:6379")}
            << Verdict::never("a database server (redis-server, pid 85)");
        // Both processes are a reason for never. The one earlier in the list is named, so git is
        // reported and mongod is not.
        QTest::newRow("first never decides")
            << QList<Proc>{proc(86, 1, "/usr/bin/git fetch"), proc(87, 86, "/usr/local/bin/mongod")}
            << Verdict::never("a git operation in progress (git, pid 86)");
        // The name has 17 characters, more than the 15 the kernel keeps in its short name, so it
        // has to be matched in full.
        QTest::newRow("name longer than 15")
            << QList<Proc>{proc(88, 1, "/opt/ch/bin/clickhouse-server --config x", 0, "clickhouse-server")}
            << Verdict::never("a database server (clickhouse-server, pid 88)");
        QTest::newRow("virtual machine") << QList<Proc>{proc(89, 1, "/opt/qemu/qemu-system-aarch64 -m 4G")}
                                         << Verdict::never("a virtual machine (qemu-system-aarch64, pid 89)");
        // Named by a pattern: a versioned compiler, a linker by its flavour, a cross tool, a shim.
        QTest::newRow("a versioned compiler") << QList<Proc>{proc(150, 1, "/usr/bin/gcc-12 -O2 -c x.c")}
                                              << Verdict::never("a build in progress (gcc-12, pid 150)");
        // The target's prefix and the version suffix are both looked past at once to find g++ in
        // x86_64-linux-gnu-g++-12.
        QTest::newRow("a cross compiler") << QList<Proc>{proc(151, 1, "x86_64-linux-gnu-g++-12 -c y.cpp")}
                                          << Verdict::never("a build in progress (x86_64-linux-gnu-g++-12, pid 151)");
        QTest::newRow("a cross assembler") << QList<Proc>{proc(152, 1, "/usr/bin/aarch64-linux-gnu-as -o z.o")}
                                           << Verdict::never("a build in progress (aarch64-linux-gnu-as, pid 152)");
        QTest::newRow("a linker's flavour") << QList<Proc>{proc(153, 1, "/usr/bin/ld.gold -o app x.o")}
                                            << Verdict::never("a build in progress (ld.gold, pid 153)");
        QTest::newRow("a container's shim")
            << QList<Proc>{proc(154, 1, "/usr/bin/containerd-shim-runc-v2 -namespace moby -id 4f")}
            << Verdict::never("a container engine (containerd-shim-runc-v2, pid 154)");
        QTest::newRow("another qemu") << QList<Proc>{proc(155, 1, "qemu-system-x86_64 -m 2G")}
                                      << Verdict::never("a virtual machine (qemu-system-x86_64, pid 155)");
        // Starts with "ld" just as ld.gold does, so a bare prefix match would call this viewer a
        // build.
        QTest::newRow("like a linker, not one") << QList<Proc>{proc(156, 1, "/home/a/bin/ldview x.ld")} << Verdict::safe();
        // What follows the dash matters: gcc-12 is a compiler, gcc-wrapper is not.
        QTest::newRow("like a compiler, not one") << QList<Proc>{proc(157, 1, "/home/a/bin/gcc-wrapper x.c")}
                                                  << Verdict::safe();
        // The desktop's own programs, each named by the part it plays.
        QTest::newRow("gnome-shell") << QList<Proc>{proc(91, 1, "/usr/bin/gnome-shell", 30)}
                                     << Verdict::never("your desktop's shell (gnome-shell, pid 91)");
        // The desktop's label goes before the system's: trustd from the same directory,
        // /usr/libexec, reads as part of Linux, but this one is named by its part in the desktop.
        QTest::newRow("portal back end") << QList<Proc>{proc(92, 1, "/usr/libexec/xdg-desktop-portal-gtk")}
                                         << Verdict::never("your desktop's portal (xdg-desktop-portal-gtk, pid 92)");
        QTest::newRow("session binary") << QList<Proc>{proc(93, 1, "/usr/bin/gnome-session-binary --systemd-service")}
                                        << Verdict::never("your desktop's session manager (gnome-session-binary, pid 93)");
        QTest::newRow("window manager") << QList<Proc>{proc(95, 1, "openbox --startup /x")}
                                        << Verdict::never("your desktop's window manager (openbox, pid 95)");
        QTest::newRow("notification server") << QList<Proc>{proc(96, 1, "dunst")}
                                             << Verdict::never("your desktop's notification server (dunst, pid 96)");
        // A bus or display server is the desktop's only when the session names it (see sessionServers).
        QTest::newRow("another session's bus")
            << QList<Proc>{proc(97, 1, "dbus-daemon --syslog --fork --print-pid 4 --print-address 6 --session")}
            << Verdict::safe();
        QTest::newRow("a lone Xvfb") << QList<Proc>{proc(98, 1, "Xvfb :94 -screen 0 1280x1024x24")} << Verdict::safe();
        // No session names this server, so it is not called the display server; its path under
        // /usr/lib still makes it part of Linux. The bare Xvfb above has no such path and is safe.
        QTest::newRow("an Xorg of the system") << QList<Proc>{proc(99, 1, "/usr/lib/xorg/Xorg :1 -seat seat0")}
                                               << Verdict::never("part of Linux (Xorg, pid 99)");
        QTest::newRow("compositor") << QList<Proc>{proc(98, 1, "picom -b")}
                                    << Verdict::never("your desktop's compositor (picom, pid 98)");
        QTest::newRow("input method") << QList<Proc>{proc(99, 1, "ibus-daemon --panel disable -r --xim")}
                                      << Verdict::never("your desktop's input method (ibus-daemon, pid 99)");
        // The parent, 99, is not in the list, so the verdict rests on the engine's own name and
        // path and needs no ibus-daemon beside it.
        QTest::newRow("input method engine") << QList<Proc>{proc(100, 99, "/usr/lib/ibus/ibus-engine-simple")}
                                             << Verdict::never("your desktop's input method (ibus-engine-simple, pid 100)");
        QTest::newRow("panel") << QList<Proc>{proc(101, 1, "xfce4-panel --display :0.0 --sm-client-id x")}
                               << Verdict::never("your desktop's panel (xfce4-panel, pid 101)");
        // The user's running work.
        QTest::newRow("agent") << QList<Proc>{proc(110, 1, "/home/a/.local/bin/claude --resume", 30)}
                               << Verdict::never("a coding session (claude, pid 110)");
        // The shell alone would be safe to end, but ending the tree would end the agent in it. The
        // verdict names the agent, not the root.
        QTest::newRow("shell holding an agent")
            << QList<Proc>{proc(111, 1, "-bash", 0, "bash"), proc(112, 111, "/home/a/.local/bin/codex exec", 0)}
            << Verdict::never("a coding session (codex, pid 112)");
        // The process is called 2.0.14, which says nothing, so the agent has to be known by its
        // path, claude/versions. The text still shows the name as it is.
        QTest::newRow("versioned agent")
            << QList<Proc>{proc(113, 111, "/home/a/.local/share/claude/versions/2.0.14", 0, "2.0.14")}
            << Verdict::never("a coding session (2.0.14, pid 113)");
        // An interpreter running an agent's script is that agent, never safe to end.
        QTest::newRow("agent's script run by an interpreter")
            << QList<Proc>{proc(114, 1, "node /usr/local/bin/claude", 0, "node")}
            << Verdict::never("a coding session (node, pid 114)");
        QTest::newRow("tmux server") << QList<Proc>{proc(120, 1, "tmux new -s work"), proc(121, 120, "-bash", 0, "bash")}
                                     << Verdict::never("a terminal session (tmux, pid 120)");
        // The name has a suffix after the colon and is not plain "tmux". It must still be
        // recognised, and it is shown unchanged.
        QTest::newRow("tmux's own name") << QList<Proc>{proc(122, 1, "tmux", 0, "tmux: server")}
                                         << Verdict::never("a terminal session (tmux: server, pid 122)");
        // The command's first word is in capitals while the name is not; the verdict shows the
        // name.
        QTest::newRow("screen") << QList<Proc>{proc(123, 1, "SCREEN -S build", 0, "screen")}
                                << Verdict::never("a terminal session (screen, pid 123)");
        QTest::newRow("zellij") << QList<Proc>{proc(124, 1, "/home/a/.cargo/bin/zellij --server /run/user/1000/z")}
                                << Verdict::never("a terminal session (zellij, pid 124)");
        QTest::newRow("abduco") << QList<Proc>{proc(125, 1, "abduco -c dev")}
                                << Verdict::never("a terminal session (abduco, pid 125)");
        QTest::newRow("dtach") << QList<Proc>{proc(126, 1, "dtach -n /tmp/s bash")}
                               << Verdict::never("a terminal session (dtach, pid 126)");
        QTest::newRow("mosh") << QList<Proc>{proc(127, 1, "mosh-server new -s -c 256 -l LANG=C.UTF-8")}
                              << Verdict::never("a remote shell session (mosh-server, pid 127)");
        // The --daemon option makes this a session. Emacs with a file to edit, two rows below, is
        // an ordinary program.
        QTest::newRow("emacs daemon") << QList<Proc>{proc(128, 1, "emacs --daemon")}
                                      << Verdict::never("an editor session (emacs, pid 128)");
        QTest::newRow("emacs with a window") << QList<Proc>{proc(129, 1, "/home/a/bin/emacs notes.org")} << Verdict::safe();
        // The "[mux]" title marks a connection that other ssh commands may be sharing, so ending
        // it could cut them off. A plain "ssh host" below is safe.
        QTest::newRow("shared SSH connection")
            << QList<Proc>{proc(130, 1, "ssh: /home/a/.ssh/cm-a@host:22 [mux]", 0, "ssh")}
            << Verdict::never("a shared SSH connection (ssh, pid 130)");
        QTest::newRow("plain ssh") << QList<Proc>{proc(131, 1, "ssh host", 0, "ssh")} << Verdict::safe();
        // Running sessions get no precedence over other reasons for never: list order decides, and
        // redis-server comes first.
        QTest::newRow("the first process decides, a session later")
            << QList<Proc>{proc(132, 1, "/usr/local/bin/redis-server *:6379"), proc(133, 132, "dtach -n /tmp/s sh")}
            << Verdict::never("a database server (redis-server, pid 132)");
        // This path counts as an ordinary program's and does not earn the "part of Linux" verdict.
        QTest::newRow("system app is not the system")
            << QList<Proc>{proc(94, 1, "/System/Applications/Mail.app/Contents/MacOS/Mail", 1)} << Verdict::safe();
    }
    // Uses the form of check() that takes the tree alone, so nothing above the root is known. Work
    // that holds the tree from above is tested in partOfRunningWork, with a sample of the whole
    // list.
    void check()
    {
        QFETCH(QList<Proc>, tree);
        QFETCH(Verdict, verdict);
        QCOMPARE(Safety::check(tree), verdict);
    }

    // A display server or bus is the desktop's when the session names it, whatever its parent.
    void theSessionsOwnServers()
    {
        // Two buses of the same program and nearly the same options. Just the pid named by the
        // session tells them apart, so the command line must not decide.
        const Proc bus = proc(97, 1, "/usr/bin/dbus-daemon --session --address=systemd: --nofork");
        const Proc foreignBus = proc(96, 1, "dbus-daemon --session --nofork --address=unix:path=/tmp/b");
        const Proc x = proc(50, 1, "Xvfb :0 -screen 0 1280x1024x24");
        // By its name this is the desktop's portal, as a row of check_data has it. Its parent is
        // the other bus, 96, so here it belongs to that other session and is expected to be safe.
        const Proc activated = proc(51, 96, "xdg-desktop-portal-gtk");
        const QList<Proc> list{bus, foreignBus, x, activated};
        // The pids are shared by the whole test program. They are set before the sample is built,
        // and the guard clears them even when a failing QCOMPARE returns early; left in place,
        // they would change the verdicts of later tests.
        Programs::setSessionServers({97, 50});
        const auto reset = qScopeGuard([] { Programs::setSessionServers({}); });
        const Programs::Sample sample(list);
        QCOMPARE(Safety::check({bus}, sample), Verdict::never("your desktop's session bus (dbus-daemon, pid 97)"));
        // A similar Xvfb is safe in check_data. Naming its pid as a session server is what changes
        // the answer.
        QCOMPARE(Safety::check({x}, sample), Verdict::never("your desktop's display server (Xvfb, pid 50)"));
        QCOMPARE(Safety::check({foreignBus, activated}, sample), Verdict::safe());
    }

    // Part of running work above it: a live agent, a detached session, a program never ended from a
    // button. The row reads caution with the holder, not safe.
    void partOfRunningWork_data()
    {
        // "list" is the whole process table and "root" the pid whose tree is judged. The holder
        // sits in the list above the root, outside the tree, except in the row where it is the
        // root. "word" is the short label, empty where there is none.
        QTest::addColumn<QList<Proc>>("list");
        QTest::addColumn<int32_t>("root");
        QTest::addColumn<Verdict>("verdict");
        QTest::addColumn<QString>("word");
        // A chain 120, 121, 122: vim's holder is two steps up, so the search has to go past the
        // shell.
        const QList<Proc> tmux{proc(120, 1, "tmux new -s work"), proc(121, 120, "-bash", 0, "bash"),
                               proc(122, 121, "vim notes.md", 0, "vim")};
        QTest::newRow("vim inside tmux") << tmux << 122 << Verdict::caution("part of a terminal session (tmux, pid 120)")
                                         << "terminal session";
        QTest::newRow("the shell inside tmux") << tmux << 121
                                               << Verdict::caution("part of a terminal session (tmux, pid 120)")
                                               << "terminal session";
        // The compiler is at 40%, well over the busy limit, yet the verdict names make, 130: being
        // part of running work is reported before the load.
        const QList<Proc> build{proc(130, 1, "make -j8"), proc(131, 130, "/bin/sh -c javac Main.java", 0, "sh"),
                                proc(132, 131, "/usr/lib/jvm/bin/javac Main.java", 40, "javac")};
        QTest::newRow("a compiler under a build") << build << 132
                                                  << Verdict::caution("part of a build in progress (make, pid 130)") << "build";
        // The text for a helper differs from the manager's own: npm itself reads "npm is
        // installing packages", while a process under it is part of "an install or update in
        // progress".
        const QList<Proc> install{proc(140, 1, "npm install", 0, "npm"), proc(141, 140, "node-gyp rebuild", 0, "node-gyp")};
        QTest::newRow("a helper of an install") << install << 141
                                                << Verdict::caution("part of an install or update in progress (npm, pid 140)")
                                                << "install";
        const QList<Proc> agent{proc(150, 1, "/home/a/.local/bin/claude"), proc(151, 150, "node /home/a/mcp/server.js")};
        QTest::newRow("an agent's helper") << agent << 151 << Verdict::caution("part of a coding session (claude, pid 150)")
                                           << "coding session";
        // The adopters hold nothing: a program re-parented to init is part of nothing.
        const QList<Proc> adopted{proc(160, 1, "/home/a/bin/server")};
        QTest::newRow("adopted") << adopted << 160 << Verdict::safe() << "";
        // The holder's own tree is never; a busy process under a holder reads as part of it.
        QTest::newRow("the holder itself") << tmux << 120 << Verdict::never("a terminal session (tmux, pid 120)")
                                           << "terminal session";
    }
    // Checks four answers that must agree for one root: the single check, the batch of verdicts,
    // the short word and the part-of-session flag.
    void partOfRunningWork()
    {
        QFETCH(QList<Proc>, list);
        QFETCH(int32_t, root);
        QFETCH(Verdict, verdict);
        QFETCH(QString, word);
        const Programs::Sample sample(list);
        // The tree holds the root and what is below it. The sample is passed along so that the
        // gate can look at the parents above the root.
        const Verdict checked = Safety::check(sample.tree(root), sample);
        QCOMPARE(checked, verdict);
        QCOMPARE(Safety::verdicts({root}, sample).value(root), verdict);
        // No word and an empty word compare as equal here, which is how the "adopted" row expects
        // none.
        QCOMPARE(Safety::word(checked).value_or(QString()), word);
        // This equality holds because each caution in this table is of the "part of" kind. A row
        // with a merely busy process would not fit it.
        QCOMPARE(Safety::partOfSession(checked), verdict.kind == Verdict::Kind::caution);
    }

    // What ties a process to the user's session, as the platform reports it, and an open
    // controlling terminal from the process table itself.
    void tiesToTheSession_data()
    {
        // The ties are given to the child, pid 11, while the root, 10, has none, so each row also
        // shows that a tie deeper in the tree decides for the whole of it.
        QTest::addColumn<Attachments::Held>("held");   // of the child
        QTest::addColumn<uint32_t>("terminal");        // the child's controlling terminal
        QTest::addColumn<Verdict>("verdict");          // of the root's tree
        QTest::addColumn<QString>("word");
        Attachments::Held window;
        // A process with a window is connected to the display as well. Both are set so that the
        // row proves the window, the more telling of the two, is the one reported.
        window.window = window.display = true;
        QTest::newRow("a window") << window << 0u << Verdict::caution("viewer has a window open (pid 11)") << "window";
        Attachments::Held display;
        display.display = true;
        QTest::newRow("a display connection") << display << 0u
                                              << Verdict::caution("viewer is connected to your display (pid 11)") << "display";
        Attachments::Held terminals;
        // Again two ties at once: holding terminals is reported before the display connection.
        terminals.terminals = terminals.display = true;
        QTest::newRow("a terminal's master side") << terminals << 0u
                                                  << Verdict::caution("viewer holds open terminals (pid 11)") << "terminal";
        // The attachments are empty here; the tie comes from the process record's own terminal
        // number. The other rows give 0, meaning no terminal.
        QTest::newRow("an open terminal") << Attachments::Held() << 34816u
                                          << Verdict::caution("viewer runs in an open terminal (pid 11)") << "terminal";
        Attachments::Held mount;
        // A mount gives never where the other ties give caution, and the text offers the command
        // to end it properly, with the same path filled in.
        mount.mount = "/home/a/srv";
        QTest::newRow("a mounted file system")
            << mount << 0u
            << Verdict::never("serves a mounted file system (/home/a/srv) — unmount it with `fusermount -u /home/a/srv`")
            << "mount";
        Attachments::Held somewhere;
        // A mount that is set but empty differs from one left unset: something is mounted, but not
        // known where. The verdict stays never and its advice leaves out the path. The "nothing"
        // row below leaves the field unset and is safe.
        somewhere.mount = QByteArray();
        QTest::newRow("a mount it cannot tell")
            << somewhere << 0u << Verdict::never("serves a mounted file system — unmount it with `fusermount -u` first")
            << "mount";
        QTest::newRow("nothing") << Attachments::Held() << 0u << Verdict::safe() << "";
    }
    void tiesToTheSession()
    {
        QFETCH(Attachments::Held, held);
        QFETCH(uint32_t, terminal);
        QFETCH(Verdict, verdict);
        QFETCH(QString, word);
        // Puts scripted answers in place of the platform's. It has to exist before the sample is
        // built and checked.
        ScriptedAttachmentsScope scripted;
        Proc root = proc(10, 1, "/home/a/bin/launcher");
        Proc child = proc(11, 10, "/home/a/bin/viewer");
        // Processes without a start time are not asked about, as the next test shows, so without
        // these two lines the scripted answers would not be used.
        root.startTicks = 100;
        child.startTicks = 101;
        child.terminal = terminal;
        scripted->set(11, held);
        const QList<Proc> list{root, child};
        const Programs::Sample sample(list);
        const Verdict checked = Safety::check(list, sample);
        QCOMPARE(checked, verdict);
        QCOMPARE(Safety::word(checked).value_or(QString()), word);
    }

    // What the platform is asked about: the user's own processes of the live table, once each.
    void tiesAreReadForTheUsersOwnLiveProcessesOnly()
    {
        ScriptedAttachmentsScope scripted;
        // The four processes differ in one condition each. This one has a start time, belongs to
        // the user and is running, so it is the one to be asked about; each of the others fails
        // one of these.
        Proc live = proc(20, 1, "/home/a/bin/a");
        live.startTicks = 5;
        // No start time is set, which marks it as not taken from a live process table.
        const Proc fixture = proc(21, 20, "/home/a/bin/b");
        Proc foreign = proc(22, 20, "/home/b/bin/c");
        foreign.startTicks = 6;
        foreign.uid = other();
        Proc zombie = proc(23, 20, "/home/a/bin/d");
        zombie.startTicks = 7;
        zombie.exited = true;
        const QList<Proc> list{live, fixture, foreign, zombie};
        const Programs::Sample sample(list);
        QCOMPARE(Safety::check(list, sample), Verdict::safe());
        QCOMPARE(Safety::check(list, sample), Verdict::safe());
        // Just pid 20 may appear here: not 21 without a start time, nor 22 of another user, nor
        // 23, which has exited.
        QCOMPARE(scripted->asked(), QSet<int32_t>{20});
        // Part of running work comes before a tie: the holder is named.
        Attachments::Held window;
        // Alone, this tie would read "vim has a window open". Under tmux the same process must be
        // reported as part of the terminal session.
        window.window = true;
        scripted->set(31, window);
        Proc vim = proc(31, 30, "vim", 0, "vim");
        vim.startTicks = 9;
        const QList<Proc> tmux{proc(30, 1, "tmux"), vim};
        const Programs::Sample inTmux(tmux);
        QCOMPARE(Safety::check({vim}, inTmux), Verdict::caution("part of a terminal session (tmux, pid 30)"));
    }

    void neverNamesTable()
    {
        // The designed list stands whole beside Linux's own.
        for (const char* name : {"postgres", "postmaster", "mysqld", "mariadbd", "redis-server", "mongod",
                                 "clickhouse-server", "sqlite3", "git", "brew", "softwareupdate", "rsync", "tmutil",
                                 "backupd", "ffmpeg", "HandBrakeCLI", "xcodebuild", "swift-frontend", "clang", "ld",
                                 "cargo", "rustc", "go", "com.docker.backend", "qemu-system-aarch64", "limactl"})
            QVERIFY2(Programs::neverNames().contains(QString::fromLatin1(name)), name);
        // The designed eleven and Linux's own Python ones.
        QCOMPARE(Programs::packageManagers().size(), 14);
        // pip, pip3 and pipx are entries of their own because names are matched whole. The count
        // above makes any addition to the table show up as a failure here.
        for (const char* name : {"pip", "pip3", "pipx", "poetry", "conda", "mamba", "uv"})
            QVERIFY2(Programs::packageManagers().contains(QString::fromLatin1(name)), name);
        QCOMPARE(Programs::neverNames().value("tmutil"), QString("a Time Machine operation"));
        QCOMPARE(Programs::neverNames().value("com.docker.backend"), QString("Docker"));
        // Keys are matched with their case: "postgres" is in the table, "Postgres" is not.
        QVERIFY(!Programs::neverNames().contains("Postgres"));
    }

    void treeInListOrder()
    {
        // Process 30 stands before its parent, 20, and 31 comes after both. The parent of 20, pid
        // 5, is not in the list.
        const QList<Proc> list{proc(30, 20, "c"), proc(10, 1, "other"), proc(20, 5, "root"), proc(31, 30, "d"), proc(40, 1, "e")};
        // The result keeps the list's order, so the root comes second. Callers must not take the
        // first entry for the root.
        QCOMPARE(ids(ProcessTree::tree(20, list)), (QList<int32_t>{30, 20, 31}));
        // A missing root contributes nothing; its listed descendants still come.
        QCOMPARE(ids(ProcessTree::tree(5, list)), (QList<int32_t>{30, 20, 31}));
        QCOMPARE(ids(ProcessTree::tree(999, list)), QList<int32_t>{});
        // A loop of parent links ends.
        const QList<Proc> loop{proc(1000, 1001, "a"), proc(1001, 1000, "b")};
        // Each process of the loop appears once, and the walk must stop although 1000 is reached
        // again through 1001.
        QCOMPARE(ids(ProcessTree::tree(1000, loop)), (QList<int32_t>{1000, 1001}));
    }

    // Large trees and chains listed children first are found whole as well.
    void treeLargeOrReversed_data()
    {
        QTest::addColumn<QList<Proc>>("list");
        QTest::addColumn<QList<int32_t>>("tree");
        QList<Proc> wide{proc(1, 0, "init"), proc(100, 1, "root")};
        QList<int32_t> wideTree{100};
        // Kid 0 and the odd ones hang from the root, 100; the other even ones hang from the kid
        // before them. So 201 has parent 100, 202 has parent 201, 203 has parent 100 and 204 has
        // parent 203. A stranger under init follows each kid and must stay out of the tree.
        for (int32_t i = 0; i < 80; ++i) {
            wide << proc(200 + i, i % 2 || i == 0 ? 100 : 200 + i - 1, "kid") << proc(500 + i, 1, "stranger");
            wideTree << 200 + i;
        }
        QTest::newRow("80 descendants") << wide << wideTree;
        QList<Proc> reversed{proc(1, 0, "init")};
        QList<int32_t> chain;
        // Lists 108 with parent 107 first, down to 101 with parent 100, and then the root. When
        // 108 is read nothing yet ties it to 100, so one pass from front to back would miss the
        // chain.
        for (int32_t depth = 8; depth >= 1; --depth) {
            reversed << proc(100 + depth, 100 + depth - 1, "link");
            chain << 100 + depth;
        }
        reversed << proc(100, 1, "root") << proc(50, 1, "stranger");
        chain << 100;
        QTest::newRow("a chain of 8 listed deepest first") << reversed << chain;
        // Belonging is decided by pid. The second 101 has parent 1, outside the tree, but shares
        // its pid with the root's kid, so both entries are expected.
        QList<Proc> twice{proc(100, 1, "root"), proc(101, 100, "kid"), proc(101, 1, "reused")};
        QTest::newRow("a pid listed twice") << twice << QList<int32_t>{100, 101, 101};
    }
    void treeLargeOrReversed()
    {
        QFETCH(QList<Proc>, list);
        QFETCH(QList<int32_t>, tree);
        QCOMPARE(ids(ProcessTree::tree(100, list)), tree);
    }

    // A list changed after a walk gives the changed tree: nothing kept from the first list is reused.
    void treeOfAChangedList()
    {
        QList<Proc> list{proc(100, 1, "root"), proc(101, 100, "kid")};
        QCOMPARE(ids(ProcessTree::tree(100, list)), (QList<int32_t>{100, 101}));
        list.append(proc(102, 101, "grandchild"));
        QCOMPARE(ids(ProcessTree::tree(100, list)), (QList<int32_t>{100, 101, 102}));
        // The length stays the same and just a parent link changes, so comparing sizes would not
        // notice it. With 101 gone from the tree, its child 102 drops out too.
        list[1].ppid = 1;
        QCOMPARE(ids(ProcessTree::tree(100, list)), (QList<int32_t>{100}));
        // Takes away the grandchild and restores the link, which brings back the first state and
        // its first answer.
        list.removeLast();
        list[1].ppid = 100;
        QCOMPARE(ids(ProcessTree::tree(100, list)), (QList<int32_t>{100, 101}));
        // Another list of the same length.
        const QList<Proc> other{proc(100, 1, "root"), proc(300, 100, "kid")};
        QCOMPARE(ids(ProcessTree::tree(100, other)), (QList<int32_t>{100, 300}));
        QCOMPARE(ids(ProcessTree::tree(100, QList<Proc>{})), QList<int32_t>{});
    }

    // Judges several roots in one call, over one list that holds separate trees, so that owners,
    // repeated roots, loops and missing pids meet in the same batch.
    void verdicts()
    {
        Proc strangerRoot = proc(10, 1, "/home/b/bin/quiet");
        strangerRoot.uid = other();
        const Proc ownRoot = proc(20, 1, "/home/a/bin/quiet");
        // Another user's process below the root does not make the tree "not yours": 20 is expected
        // to be safe. The owner of the root is what gives that verdict, as for 10.
        Proc strangerChild = proc(21, 20, "/home/b/bin/quiet2");
        strangerChild.uid = other();
        // Children A (list first) and B of 30.
        const Proc root = proc(30, 1, "/home/a/bin/root");
        const Proc a = proc(31, 30, "/usr/bin/rsync -a x y");
        const Proc b = proc(32, 30, "/usr/bin/ffmpeg -i x");
        // Each is the other's parent. Judging 40 must still reach 41, whose 20% load decides the
        // verdict.
        const Proc loopA = proc(40, 41, "/home/a/x");
        const Proc loopB = proc(41, 40, "/home/a/y", 20);
        const QList<Proc> list{strangerRoot, ownRoot, strangerChild, root, a, b, loopA, loopB};

        const auto result = Safety::verdicts({10, 20, 30, 30, 40, 777}, list);
        // Six roots give five entries, since 30 is asked for twice. The size also proves that 777,
        // which is not in the list, got an entry: value() would return a default Verdict, which
        // equals safe, for a missing key as well.
        QCOMPARE(result.size(), 5);
        QCOMPARE(result.value(10), Verdict::never("not yours"));
        QCOMPARE(result.value(20), Verdict::safe());
        // The first process of the tree in list order decides, as check() finds it.
        QCOMPARE(result.value(30), Verdict::never("a file copy in progress (rsync, pid 31)"));
        // The batch and the single check must agree on the same tree, here on rsync, 31, before
        // ffmpeg, 32.
        QCOMPARE(Safety::check(ProcessTree::tree(30, list), Programs::Sample(list)), result.value(30));
        QCOMPARE(result.value(40), Verdict::caution("y is actively working (20% CPU)"));
        QCOMPARE(result.value(777), Verdict::safe());
    }

    // Any running Mirev of the user by its name, this one by the pid the application names, and the
    // processes each started.
    void mirevItself()
    {
        const Proc copy = proc(500, 1, "/usr/bin/mirev", 30, "mirev");
        const Proc child = proc(501, 500, "/bin/sh -c true", 0, "sh");
        const Proc grandchild = proc(502, 501, "/bin/true", 0, "true");
        // The name is mirev-dev, not mirev, so until its pid is given nothing tells that this is
        // the running application.
        const Proc self = proc(600, 1, "/home/a/dev/build/App/mirev-dev", 30, "mirev-dev");
        const Proc selfChild = proc(601, 600, "/bin/sh -c true", 0, "sh");
        const QList<Proc> list{copy, child, grandchild, self, selfChild};
        const Programs::Sample sample(list);
        // Several reasons fit this tree: a path under /usr/bin and a load of 30%. The
        // application's own name must win.
        QCOMPARE(Safety::check({copy, child, grandchild}, sample), Verdict::never("Mirev itself (mirev, pid 500)"));
        QCOMPARE(Safety::check({child, grandchild}, sample), Verdict::never("started by Mirev (sh, pid 501)"));
        // The verdict looks at the direct parent: 501 is "started by Mirev", while its child 502
        // is safe. underMirev() follows the parents further up and still says yes for 502.
        QCOMPARE(Safety::check({grandchild}, sample).kind, Verdict::Kind::safe);
        QVERIFY(sample.underMirev(grandchild));
        // Without the pid it is treated as any busy program, and its child as any child.
        QCOMPARE(Safety::check({self, selfChild}, sample), Verdict::caution("mirev-dev is actively working (30% CPU)"));
        QVERIFY(!sample.underMirev(selfChild));
        // Set before the second sample is built, and put back to 0 by the guard, so that later
        // tests do not take a process with pid 600 for the application.
        Programs::setOwnPid(600);
        const auto reset = qScopeGuard([] { Programs::setOwnPid(0); });
        const Programs::Sample named(list);
        QCOMPARE(Safety::check({self, selfChild}, named), Verdict::never("Mirev itself (mirev-dev, pid 600)"));
        QCOMPARE(Safety::check({selfChild}, named), Verdict::never("started by Mirev (sh, pid 601)"));
        QVERIFY(named.underMirev(selfChild));
        const auto verdicts = Safety::verdicts({500, 501, 600}, named);
        // Both texts, "Mirev itself" and "started by Mirev", must lead to the same word.
        QCOMPARE(Safety::sessionWord(verdicts.value(500)), QString("Mirev"));
        QCOMPARE(Safety::sessionWord(verdicts.value(501)), QString("Mirev"));
        QCOMPARE(Safety::sessionWord(verdicts.value(600)), QString("Mirev"));
        // A database is a reason for never but not a session, so there is no session word. Any
        // part of the desktop gives the one word "desktop", whichever part the text names.
        QCOMPARE(Safety::sessionWord(Verdict::never("a database server (postgres, pid 1)")), std::nullopt);
        QCOMPARE(Safety::sessionWord(Verdict::never("your desktop's panel (tint2, pid 2)")), QString("desktop"));
        QCOMPARE(Safety::sessionWord(Verdict::never("a terminal session (tmux, pid 3)")), QString("terminal session"));
        QCOMPARE(Safety::sessionWord(Verdict::never("an editor session (emacs, pid 4)")), QString("editor session"));
    }

    void verdictEquality()
    {
        // Verdicts are equal when both the kind and the text are, so neither may be left out of
        // the comparison.
        QVERIFY(Verdict::caution("x") != Verdict::never("x"));
        QVERIFY(Verdict::never("x") != Verdict::never("y"));
        // A default Verdict counts as safe. Looking up a missing key therefore reads as safe,
        // which verdicts() guards against by checking the size.
        QCOMPARE(Verdict::safe(), Verdict());
    }

    // A never-end name the kernel cuts to 15 bytes is matched by its full name, read from /proc.
    void longNameOfARealProcess()
    {
        // The name is 17 bytes long, so the kernel's 15-byte form would be "clickhouse-serv",
        // which is not in the table. A copy of sleep under this name gives a harmless process to
        // read.
        const QString copy = TestSupport::path("bin/clickhouse-server");
        QDir().mkpath(QFileInfo(copy).path());
        // QFile::copy refuses to overwrite, so a copy left from an earlier run has to go first.
        // Whether there was one does not matter, so the result is not checked.
        QFile::remove(copy);
        QVERIFY(QFile::copy("/bin/sleep", copy));
        QProcess child;
        child.start(copy, {"30"});
        QVERIFY(child.waitForStarted());
        const int32_t pid = int32_t(child.processId());

        const ProcessTable table;
        std::optional<ProcessRecord> record;
        // Reads the process again and again until the full name appears or the time runs out. The
        // last reading stays in "record" for the lines below, which rely on it being set.
        QTRY_VERIFY((record = table.read(pid)) && record->name == "clickhouse-server");
        Proc p = proc(pid, record->ppid, table.commandLine(pid).value_or(QString()), 0, record->name);
        QCOMPARE(Safety::check({p}), Verdict::never(QString("a database server (clickhouse-server, pid %1)").arg(pid)));

        // Ends the child and waits for it, because a QProcess destroyed while its program runs
        // prints a warning and kills it then.
        child.kill();
        QVERIFY(child.waitForFinished());
    }

    // Follows the stored list through adding and removing, looking both at the raw setting and at
    // the set that KeepList reads from it.
    void keepList()
    {
        const QString key = "keepRunning";
        UserDefaults::remove(key);
        QCOMPARE(KeepList::commands(), QSet<QString>());

        KeepList::add("/home/a/bin/b --x");
        // Added twice, stored once.
        KeepList::add("/home/a/bin/b --x");
        QCOMPARE(UserDefaults::textList(key), QStringList{"/home/a/bin/b --x"});
        KeepList::add("/home/a/bin/a");
        // The stored list is kept sorted: "/home/a/bin/a" was added last but comes first.
        QCOMPARE(UserDefaults::textList(key), (QStringList{"/home/a/bin/a", "/home/a/bin/b --x"}));
        QCOMPARE(KeepList::commands(), (QSet<QString>{"/home/a/bin/a", "/home/a/bin/b --x"}));

        KeepList::remove("/not/stored");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"/home/a/bin/a", "/home/a/bin/b --x"}));
        KeepList::remove("/home/a/bin/a");
        KeepList::remove("/home/a/bin/b --x");
        // Removing the last command leaves an empty list stored; the key itself is not deleted.
        QVERIFY(UserDefaults::contains(key));
        QCOMPARE(UserDefaults::textList(key), QStringList());

        // An empty command is stored like any other. It stays there after this test, so the next
        // one that uses the key clears it first.
        KeepList::add("");
        QCOMPARE(KeepList::commands(), QSet<QString>{""});
    }

    // Whether a command is kept: the same answer from a short list, compared whole, and a long one,
    // looked up by hash.
    void keptCommand_data()
    {
        QTest::addColumn<int>("others");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("kept");
        const QString listed = "/home/a/bin/server --port 8080";
        // With the listed command added, the sets hold 1, 8, 9 and 41 entries. Each size is given
        // the same six questions, so the two ways of looking up cannot drift apart unnoticed.
        for (const int others : {0, 7, 8, 40}) {
            const QByteArray n = QByteArray::number(others + 1);
            QTest::addRow("%s kept: the command", n.constData()) << others << listed << true;
            QTest::addRow("%s kept: same length, one character apart", n.constData()) << others << QString("/home/a/bin/server --port 8081") << false;
            QTest::addRow("%s kept: a longer command it begins", n.constData()) << others << listed + " -v" << false;
            QTest::addRow("%s kept: a shorter one", n.constData()) << others << QString("/home/a/bin/server") << false;
            QTest::addRow("%s kept: another case", n.constData()) << others << listed.toUpper() << false;
            QTest::addRow("%s kept: empty", n.constData()) << others << QString() << false;
        }
    }
    void keptCommand()
    {
        QFETCH(int, others);
        QFETCH(QString, command);
        QFETCH(bool, kept);
        QSet<QString> keep{"/home/a/bin/server --port 8080"};
        // The fillers are as long as the listed command, 30 characters, and share its " --port
        // 8080" ending; the number is padded to four digits to keep it so. Neither the length nor
        // the ending can then settle the comparison.
        for (int i = 0; i < others; ++i)
            keep.insert(QString("/usr/bin/tool-%1 --port 8080").arg(i, 4, 10, QChar('0')));
        QCOMPARE(Programs::kept(keep, command), kept);
        // An empty keep list keeps nothing, not even the empty command.
        QVERIFY(!Programs::kept({}, command));
    }

    void keepListOrderAndBadValues()
    {
        const QString key = "keepRunning";
        // U+FF21 comes before U+1D49C by code point, after it by UTF-16 unit.
        const QString fullwidth = QString(QChar(0xFF21));
        // This character lies beyond U+FFFF, so QString stores it as the pair D835 DC9C. D835 is
        // below FF21, which is why a plain comparison of UTF-16 units would put it before the
        // fullwidth letter.
        const QString script = QString::fromUcs4(U"\U0001D49C");
        // Starts from an empty list, since keepList() leaves an entry behind.
        UserDefaults::setTextList(key, {});
        // Added in the reverse of the expected order, so that the order found below can come only
        // from sorting by code point.
        KeepList::add(script);
        KeepList::add(fullwidth);
        KeepList::add("z");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"z", fullwidth, script}));

        // A stored list with a duplicate is rewritten without it.
        UserDefaults::setTextList(key, {"b", "a", "b"});
        // Nothing is removed, but the list is written again all the same, sorted and without the
        // second "b".
        KeepList::remove("absent");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"a", "b"}));

        UserDefaults::setText(key, "not a list");
        QCOMPARE(KeepList::commands(), QSet<QString>());
        // One entry that is not text spoils the whole list: "a" is not kept either.
        UserDefaults::setText(key, "[\"a\", 3]");
        QCOMPARE(KeepList::commands(), QSet<QString>());
        // Adding to an unreadable value starts a new list, so just "c" is stored and the earlier
        // "a" is gone.
        KeepList::add("c");
        QCOMPARE(UserDefaults::textList(key), QStringList{"c"});
    }
};

// Supplies main() for the class above. The class is declared in a .cpp file, so the code moc
// generates for its Q_OBJECT has to be included here at the end, after the declaration.
MIREV_TEST_MAIN(TestSafety)
#include "tst_safety.moc"
