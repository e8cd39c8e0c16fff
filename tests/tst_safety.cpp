// Tests of the safety gate and the keep list.
#include "Core/Classifier.h"
#include "Core/KeepList.h"
#include "Core/ProcessTree.h"
#include "Core/Programs.h"
#include "Core/Safety.h"
#include "Fixtures.h"
#include "Platform/ProcessTable.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QProcess>
#include <QScopeGuard>

using Fixtures::ids;
using Fixtures::other;

namespace {

Proc proc(int32_t id, int32_t ppid, const QString& command, double cpu = 0, const QString& name = {})
{
    return Fixtures::proc(id, ppid, command, name, cpu);
}

} // namespace

namespace QTest {
template <>
char* toString(const Verdict& v)
{
    const char* kinds[] = {"caution", "never", "safe"};
    return qstrdup(QString("%1(%2)").arg(kinds[int(v.kind)], v.text).toUtf8().constData());
}
}

class TestSafety : public QObject {
    Q_OBJECT
private slots:
    void check_data()
    {
        QTest::addColumn<QList<Proc>>("tree");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("empty") << QList<Proc>{} << Verdict::safe();
        QTest::newRow("quiet") << QList<Proc>{proc(10, 1, "/home/a/bin/server", 4.9), proc(11, 10, "node x.js", 0.1)}
                               << Verdict::safe();
        QTest::newRow("database")
            << QList<Proc>{proc(812, 1, "/opt/homebrew/opt/postgresql/bin/postgres -D /x")}
            << Verdict::never("a database server (postgres, pid 812)");
        QTest::newRow("system process, busy") << QList<Proc>{proc(90, 1, "/usr/libexec/trustd", 95)}
                                              << Verdict::never("part of Linux (trustd, pid 90)");
        QTest::newRow("installing") << QList<Proc>{proc(70, 1, "/opt/homebrew/bin/npm -g install typescript")}
                                    << Verdict::never("npm is installing packages (pid 70)");
        QTest::newRow("installing, runs of spaces") << QList<Proc>{proc(71, 1, "yarn   add  left-pad")}
                                                    << Verdict::never("yarn is installing packages (pid 71)");
        QTest::newRow("running a script") << QList<Proc>{proc(72, 1, "/usr/bin/npm run build")} << Verdict::safe();
        QTest::newRow("through an interpreter") << QList<Proc>{proc(73, 1, "node /usr/lib/node_modules/npm/bin/npm-cli.js install", 0, "node")}
                                                << Verdict::safe();
        QTest::newRow("version suffix") << QList<Proc>{proc(74, 1, "/usr/bin/pip3.11 install x")} << Verdict::safe();
        QTest::newRow("tab does not separate") << QList<Proc>{proc(75, 1, "npm\tinstall", 0, "npm")} << Verdict::safe();
        QTest::newRow("no words: the name") << QList<Proc>{proc(76, 1, "", 0, "npm")} << Verdict::safe();
        QTest::newRow("sub-command as the first word only") << QList<Proc>{proc(77, 1, "install npm")} << Verdict::safe();
        QTest::newRow("exactly 5%") << QList<Proc>{proc(80, 1, "/home/a/bin/server", 5.0)}
                                    << Verdict::caution("server is actively working (5% CPU)");
        QTest::newRow("4.99%") << QList<Proc>{proc(81, 1, "/home/a/bin/server", 4.99)} << Verdict::safe();
        QTest::newRow("5.9% says 5") << QList<Proc>{proc(82, 1, "/home/a/bin/server", 0), proc(83, 82, "node /a/server.js", 5.9)}
                                     << Verdict::caution("node: server.js is actively working (5% CPU)");
        QTest::newRow("busy first, database later")
            << QList<Proc>{proc(84, 1, "/home/a/bin/server", 80), proc(85, 84, "/usr/local/bin/redis-server *:6379")}
            << Verdict::never("a database server (redis-server, pid 85)");
        QTest::newRow("first never decides")
            << QList<Proc>{proc(86, 1, "/usr/bin/git fetch"), proc(87, 86, "/usr/local/bin/mongod")}
            << Verdict::never("a git operation in progress (git, pid 86)");
        QTest::newRow("name longer than 15")
            << QList<Proc>{proc(88, 1, "/opt/ch/bin/clickhouse-server --config x", 0, "clickhouse-server")}
            << Verdict::never("a database server (clickhouse-server, pid 88)");
        QTest::newRow("virtual machine") << QList<Proc>{proc(89, 1, "/opt/qemu/qemu-system-aarch64 -m 4G")}
                                         << Verdict::never("a virtual machine (qemu-system-aarch64, pid 89)");
        // The desktop's own programs, each named by the part it plays.
        QTest::newRow("gnome-shell") << QList<Proc>{proc(91, 1, "/usr/bin/gnome-shell", 30)}
                                     << Verdict::never("your desktop's shell (gnome-shell, pid 91)");
        QTest::newRow("portal back end") << QList<Proc>{proc(92, 1, "/usr/libexec/xdg-desktop-portal-gtk")}
                                         << Verdict::never("your desktop's portal (xdg-desktop-portal-gtk, pid 92)");
        QTest::newRow("session binary") << QList<Proc>{proc(93, 1, "/usr/bin/gnome-session-binary --systemd-service")}
                                        << Verdict::never("your desktop's session manager (gnome-session-binary, pid 93)");
        QTest::newRow("window manager") << QList<Proc>{proc(95, 1, "openbox --startup /x")}
                                        << Verdict::never("your desktop's window manager (openbox, pid 95)");
        QTest::newRow("notification server") << QList<Proc>{proc(96, 1, "dunst")}
                                             << Verdict::never("your desktop's notification server (dunst, pid 96)");
        QTest::newRow("session bus")
            << QList<Proc>{proc(97, 1, "dbus-daemon --syslog --fork --print-pid 4 --print-address 6 --session")}
            << Verdict::never("your desktop's session bus (dbus-daemon, pid 97)");
        QTest::newRow("compositor") << QList<Proc>{proc(98, 1, "picom -b")}
                                    << Verdict::never("your desktop's compositor (picom, pid 98)");
        QTest::newRow("input method") << QList<Proc>{proc(99, 1, "ibus-daemon --panel disable -r --xim")}
                                      << Verdict::never("your desktop's input method (ibus-daemon, pid 99)");
        QTest::newRow("input method engine") << QList<Proc>{proc(100, 99, "/usr/lib/ibus/ibus-engine-simple")}
                                             << Verdict::never("your desktop's input method (ibus-engine-simple, pid 100)");
        QTest::newRow("panel") << QList<Proc>{proc(101, 1, "xfce4-panel --display :0.0 --sm-client-id x")}
                               << Verdict::never("your desktop's panel (xfce4-panel, pid 101)");
        // The user's running work.
        QTest::newRow("agent") << QList<Proc>{proc(110, 1, "/home/a/.local/bin/claude --resume", 30)}
                               << Verdict::never("a coding session (claude, pid 110)");
        QTest::newRow("shell holding an agent")
            << QList<Proc>{proc(111, 1, "-bash", 0, "bash"), proc(112, 111, "/home/a/.local/bin/codex exec", 0)}
            << Verdict::never("a coding session (codex, pid 112)");
        QTest::newRow("versioned agent")
            << QList<Proc>{proc(113, 111, "/home/a/.local/share/claude/versions/2.0.14", 0, "2.0.14")}
            << Verdict::never("a coding session (2.0.14, pid 113)");
        // An interpreter running an agent's script is that agent, never safe to end.
        QTest::newRow("agent's script run by an interpreter")
            << QList<Proc>{proc(114, 1, "node /usr/local/bin/claude", 0, "node")}
            << Verdict::never("a coding session (node, pid 114)");
        QTest::newRow("tmux server") << QList<Proc>{proc(120, 1, "tmux new -s work"), proc(121, 120, "-bash", 0, "bash")}
                                     << Verdict::never("a terminal session (tmux, pid 120)");
        QTest::newRow("tmux's own name") << QList<Proc>{proc(122, 1, "tmux", 0, "tmux: server")}
                                         << Verdict::never("a terminal session (tmux: server, pid 122)");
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
        QTest::newRow("emacs daemon") << QList<Proc>{proc(128, 1, "emacs --daemon")}
                                      << Verdict::never("an editor session (emacs, pid 128)");
        QTest::newRow("emacs with a window") << QList<Proc>{proc(129, 1, "/home/a/bin/emacs notes.org")} << Verdict::safe();
        QTest::newRow("shared SSH connection")
            << QList<Proc>{proc(130, 1, "ssh: /home/a/.ssh/cm-a@host:22 [mux]", 0, "ssh")}
            << Verdict::never("a shared SSH connection (ssh, pid 130)");
        QTest::newRow("plain ssh") << QList<Proc>{proc(131, 1, "ssh host", 0, "ssh")} << Verdict::safe();
        QTest::newRow("the first process decides, a session later")
            << QList<Proc>{proc(132, 1, "/usr/local/bin/redis-server *:6379"), proc(133, 132, "dtach -n /tmp/s sh")}
            << Verdict::never("a database server (redis-server, pid 132)");
        QTest::newRow("system app is not the system")
            << QList<Proc>{proc(94, 1, "/System/Applications/Mail.app/Contents/MacOS/Mail", 1)} << Verdict::safe();
    }
    void check()
    {
        QFETCH(QList<Proc>, tree);
        QFETCH(Verdict, verdict);
        QCOMPARE(Safety::check(tree), verdict);
    }

    void neverNamesTable()
    {
        // The designed list stands whole beside Linux's own.
        for (const char* name : {"postgres", "postmaster", "mysqld", "mariadbd", "redis-server", "mongod",
                                 "clickhouse-server", "sqlite3", "git", "brew", "softwareupdate", "rsync", "tmutil",
                                 "backupd", "ffmpeg", "HandBrakeCLI", "xcodebuild", "swift-frontend", "clang", "ld",
                                 "cargo", "rustc", "go", "com.docker.backend", "qemu-system-aarch64", "limactl"})
            QVERIFY2(Programs::neverNames().contains(QString::fromLatin1(name)), name);
        QCOMPARE(Programs::packageManagers().size(), 11);
        QCOMPARE(Programs::neverNames().value("tmutil"), QString("a Time Machine operation"));
        QCOMPARE(Programs::neverNames().value("com.docker.backend"), QString("Docker"));
        QVERIFY(!Programs::neverNames().contains("Postgres"));
    }

    void treeInListOrder()
    {
        const QList<Proc> list{proc(30, 20, "c"), proc(10, 1, "other"), proc(20, 5, "root"), proc(31, 30, "d"), proc(40, 1, "e")};
        QCOMPARE(ids(ProcessTree::tree(20, list)), (QList<int32_t>{30, 20, 31}));
        // A missing root contributes nothing; its listed descendants still come.
        QCOMPARE(ids(ProcessTree::tree(5, list)), (QList<int32_t>{30, 20, 31}));
        QCOMPARE(ids(ProcessTree::tree(999, list)), QList<int32_t>{});
        // A loop of parent links ends.
        const QList<Proc> loop{proc(1000, 1001, "a"), proc(1001, 1000, "b")};
        QCOMPARE(ids(ProcessTree::tree(1000, loop)), (QList<int32_t>{1000, 1001}));
    }

    // Large trees and chains listed children first are found whole as well.
    void treeLargeOrReversed_data()
    {
        QTest::addColumn<QList<Proc>>("list");
        QTest::addColumn<QList<int32_t>>("tree");
        QList<Proc> wide{proc(1, 0, "init"), proc(100, 1, "root")};
        QList<int32_t> wideTree{100};
        for (int32_t i = 0; i < 80; ++i) {
            wide << proc(200 + i, i % 2 || i == 0 ? 100 : 200 + i - 1, "kid") << proc(500 + i, 1, "stranger");
            wideTree << 200 + i;
        }
        QTest::newRow("80 descendants") << wide << wideTree;
        QList<Proc> reversed{proc(1, 0, "init")};
        QList<int32_t> chain;
        for (int32_t depth = 8; depth >= 1; --depth) {
            reversed << proc(100 + depth, 100 + depth - 1, "link");
            chain << 100 + depth;
        }
        reversed << proc(100, 1, "root") << proc(50, 1, "stranger");
        chain << 100;
        QTest::newRow("a chain of 8 listed deepest first") << reversed << chain;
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
        list[1].ppid = 1;
        QCOMPARE(ids(ProcessTree::tree(100, list)), (QList<int32_t>{100}));
        list.removeLast();
        list[1].ppid = 100;
        QCOMPARE(ids(ProcessTree::tree(100, list)), (QList<int32_t>{100, 101}));
        // Another list of the same length.
        const QList<Proc> other{proc(100, 1, "root"), proc(300, 100, "kid")};
        QCOMPARE(ids(ProcessTree::tree(100, other)), (QList<int32_t>{100, 300}));
        QCOMPARE(ids(ProcessTree::tree(100, QList<Proc>{})), QList<int32_t>{});
    }

    void verdicts()
    {
        Proc strangerRoot = proc(10, 1, "/home/b/bin/quiet");
        strangerRoot.uid = other();
        const Proc ownRoot = proc(20, 1, "/home/a/bin/quiet");
        Proc strangerChild = proc(21, 20, "/home/b/bin/quiet2");
        strangerChild.uid = other();
        // Children A (list first) and B of 30.
        const Proc root = proc(30, 1, "/home/a/bin/root");
        const Proc a = proc(31, 30, "/usr/bin/rsync -a x y");
        const Proc b = proc(32, 30, "/usr/bin/ffmpeg -i x");
        const Proc loopA = proc(40, 41, "/home/a/x");
        const Proc loopB = proc(41, 40, "/home/a/y", 20);
        const QList<Proc> list{strangerRoot, ownRoot, strangerChild, root, a, b, loopA, loopB};

        const auto result = Safety::verdicts({10, 20, 30, 30, 40, 777}, list);
        QCOMPARE(result.size(), 5);
        QCOMPARE(result.value(10), Verdict::never("not yours"));
        QCOMPARE(result.value(20), Verdict::safe());
        // The first process of the tree in list order decides, as check() finds it.
        QCOMPARE(result.value(30), Verdict::never("a file copy in progress (rsync, pid 31)"));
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
        const Proc self = proc(600, 1, "/home/a/dev/build/App/mirev-dev", 30, "mirev-dev");
        const Proc selfChild = proc(601, 600, "/bin/sh -c true", 0, "sh");
        const QList<Proc> list{copy, child, grandchild, self, selfChild};
        const Programs::Sample sample(list);
        QCOMPARE(Safety::check({copy, child, grandchild}, sample), Verdict::never("Mirev itself (mirev, pid 500)"));
        QCOMPARE(Safety::check({child, grandchild}, sample), Verdict::never("started by Mirev (sh, pid 501)"));
        QCOMPARE(Safety::check({grandchild}, sample).kind, Verdict::Kind::safe);
        QVERIFY(sample.underMirev(grandchild));
        QCOMPARE(Safety::check({self, selfChild}, sample), Verdict::caution("mirev-dev is actively working (30% CPU)"));
        QVERIFY(!sample.underMirev(selfChild));
        Programs::setOwnPid(600);
        const auto reset = qScopeGuard([] { Programs::setOwnPid(0); });
        const Programs::Sample named(list);
        QCOMPARE(Safety::check({self, selfChild}, named), Verdict::never("Mirev itself (mirev-dev, pid 600)"));
        QCOMPARE(Safety::check({selfChild}, named), Verdict::never("started by Mirev (sh, pid 601)"));
        QVERIFY(named.underMirev(selfChild));
        const auto verdicts = Safety::verdicts({500, 501, 600}, named);
        QCOMPARE(Safety::sessionWord(verdicts.value(500)), QString("Mirev"));
        QCOMPARE(Safety::sessionWord(verdicts.value(501)), QString("Mirev"));
        QCOMPARE(Safety::sessionWord(verdicts.value(600)), QString("Mirev"));
        QCOMPARE(Safety::sessionWord(Verdict::never("a database server (postgres, pid 1)")), std::nullopt);
        QCOMPARE(Safety::sessionWord(Verdict::never("your desktop's panel (tint2, pid 2)")), QString("desktop"));
        QCOMPARE(Safety::sessionWord(Verdict::never("a terminal session (tmux, pid 3)")), QString("terminal session"));
        QCOMPARE(Safety::sessionWord(Verdict::never("an editor session (emacs, pid 4)")), QString("editor session"));
    }

    void verdictEquality()
    {
        QVERIFY(Verdict::caution("x") != Verdict::never("x"));
        QVERIFY(Verdict::never("x") != Verdict::never("y"));
        QCOMPARE(Verdict::safe(), Verdict());
    }

    // A never-end name the kernel cuts to 15 bytes is matched by its full name, read from /proc.
    void longNameOfARealProcess()
    {
        const QString copy = TestSupport::path("bin/clickhouse-server");
        QDir().mkpath(QFileInfo(copy).path());
        QFile::remove(copy);
        QVERIFY(QFile::copy("/bin/sleep", copy));
        QProcess child;
        child.start(copy, {"30"});
        QVERIFY(child.waitForStarted());
        const int32_t pid = int32_t(child.processId());

        const ProcessTable table;
        std::optional<ProcessRecord> record;
        QTRY_VERIFY((record = table.read(pid)) && record->name == "clickhouse-server");
        Proc p = proc(pid, record->ppid, table.commandLine(pid).value_or(QString()), 0, record->name);
        QCOMPARE(Safety::check({p}), Verdict::never(QString("a database server (clickhouse-server, pid %1)").arg(pid)));

        child.kill();
        QVERIFY(child.waitForFinished());
    }

    void keepList()
    {
        const QString key = "keepRunning";
        UserDefaults::remove(key);
        QCOMPARE(KeepList::commands(), QSet<QString>());

        KeepList::add("/home/a/bin/b --x");
        KeepList::add("/home/a/bin/b --x");
        QCOMPARE(UserDefaults::textList(key), QStringList{"/home/a/bin/b --x"});
        KeepList::add("/home/a/bin/a");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"/home/a/bin/a", "/home/a/bin/b --x"}));
        QCOMPARE(KeepList::commands(), (QSet<QString>{"/home/a/bin/a", "/home/a/bin/b --x"}));

        KeepList::remove("/not/stored");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"/home/a/bin/a", "/home/a/bin/b --x"}));
        KeepList::remove("/home/a/bin/a");
        KeepList::remove("/home/a/bin/b --x");
        QVERIFY(UserDefaults::contains(key));
        QCOMPARE(UserDefaults::textList(key), QStringList());

        KeepList::add("");
        QCOMPARE(KeepList::commands(), QSet<QString>{""});
    }

    void keepListOrderAndBadValues()
    {
        const QString key = "keepRunning";
        // U+FF21 comes before U+1D49C by code point, after it by UTF-16 unit.
        const QString fullwidth = QString(QChar(0xFF21));
        const QString script = QString::fromUcs4(U"\U0001D49C");
        UserDefaults::setTextList(key, {});
        KeepList::add(script);
        KeepList::add(fullwidth);
        KeepList::add("z");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"z", fullwidth, script}));

        // A stored list with a duplicate is rewritten without it.
        UserDefaults::setTextList(key, {"b", "a", "b"});
        KeepList::remove("absent");
        QCOMPARE(UserDefaults::textList(key), (QStringList{"a", "b"}));

        UserDefaults::setText(key, "not a list");
        QCOMPARE(KeepList::commands(), QSet<QString>());
        UserDefaults::setText(key, "[\"a\", 3]");
        QCOMPARE(KeepList::commands(), QSet<QString>());
        KeepList::add("c");
        QCOMPARE(UserDefaults::textList(key), QStringList{"c"});
    }
};

MIREV_TEST_MAIN(TestSafety)
#include "tst_safety.moc"
