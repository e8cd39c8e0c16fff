// Tests of the classifier: groups, sessions, leftovers, orphans, hogs and breaches.
#include "Core/Process/Classifier.h"
#include "Core/Process/ProgramSample.h"
#include "Core/Process/Programs.h"
#include "Fixtures.h"
#include "ScriptedAttachments.h"
#include "TestSupport.h"

#include <QScopeGuard>

#include <QRandomGenerator>

using namespace Fixtures;

// Checks how invented processes and system figures are named, grouped and judged, by comparing the
// classifier's answers with exact expected values. Table-driven tests come in pairs: the slot
// ending in _data declares columns and rows, and Qt Test calls its partner once per row, which
// fetches the values by column name. The remaining tests build small process lists by hand, where
// parent pids form the trees. Qt Test runs initTestCase before the tests, which matters because
// rows on naming and on orphans rely on the desktop entries it writes. Ages are counted back from
// `now`, which is passed in explicitly.
class TestClassifier : public QObject {
    Q_OBJECT
private slots:
    // Installed entries: an IDE under home, and the Cursor editor as its package installs it.
    void initTestCase()
    {
        // The variable's whole value is taken as one folder, so it must name a single writable one
        // before the tests start; a colon-separated list would give a path under none of its
        // folders.
        const QString entries = qEnvironmentVariable("XDG_DATA_DIRS") + "/applications/";
        // This Exec path must stay equal to the `ide` folder plus /bin/idea.sh in orphans_data(),
        // or the rows about an entry's program and its folder lose what they rest on.
        Fixtures::writeFile(entries + "idea.desktop",
                            "[Desktop Entry]\nType=Application\nName=IntelliJ IDEA\nExec=" + QDir::homePath().toUtf8()
                                + "/.local/share/JetBrains/Toolbox/apps/idea/bin/idea.sh %f\n");
        // The path is the one the "cursor editor" rows run. It tells the desktop program from a
        // command-line one of the same name elsewhere, which is expected to be an agent.
        Fixtures::writeFile(entries + "cursor.desktop",
                            "[Desktop Entry]\nType=Application\nName=Cursor\nExec=/usr/share/cursor/cursor %F\n");
    }

    // Each row is one process and up to three expectations: its group, its agent tool and whether
    // it counts as part of the system. A row leaves out what it is not about by giving the
    // unchecked value for it.
    void naming_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ppid");
        QTest::addColumn<bool>("otherUser");
        QTest::addColumn<QString>("group");   // null: not checked
        QTest::addColumn<QString>("tool");    // null: not checked; "-": none
        QTest::addColumn<int>("system");      // -1: not checked

        // A default-constructed QString is null, which naming() tells apart from an empty one by
        // isNull(). Writing "" in a row would therefore demand an empty answer instead of skipping
        // the check.
        const QString unchecked;
        // The values are streamed in the order of the columns above, and their types must match
        // too, since Qt Test checks both when the row is filled. A ppid of 1 puts the process
        // under init; 500 stands for some ordinary parent.
        auto row = [&](const char* tag, const QString& command, const QString& name, int ppid, bool otherUser,
                       const QString& group, const QString& tool, int system) {
            QTest::newRow(tag) << command << name << ppid << otherUser << group << tool << system;
        };
        // The path holds two bundles, Google Chrome.app and the helper's own inside it. The outer
        // one gives the name, so a browser's helpers land in one group with it. The name argument
        // is cut short and plays no part in the answer.
        row("chrome renderer", "/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/Helpers/"
            "Google Chrome Helper (Renderer).app/Contents/MacOS/Google Chrome Helper (Renderer) --type=renderer",
            "Google Chrome He", 500, false, "Google Chrome", unchecked, -1);
        // A bundle usually names the group, but the python inside Xcode.app goes by its script.
        // The next row is the counterpart: the same interpreter and script inside Foo.app go by
        // the bundle.
        row("xcode python", "/Applications/Xcode.app/Contents/Developer/usr/bin/python3 build.py", "python3", 500, false,
            "python3: build.py", unchecked, -1);
        row("python in an app", "/Applications/Foo.app/Contents/bin/python3 build.py", "python3", 500, false, "Foo", unchecked, -1);
        row("node script", "/opt/homebrew/bin/node /Users/a/dev/api/server.js --port 3000", "node", 500, false,
            "node: server.js", unchecked, -1);
        // The word "run" is passed over, so the group tells which script of the package runs; "x"
        // after bun is passed over likewise in the next row.
        row("pnpm run", "pnpm run dev", "pnpm", 500, false, "pnpm: dev", unchecked, -1);
        row("bun x", "bun x vite", "bun", 500, false, "bun: vite", unchecked, -1);
        row("python -m", "python3 -m venv env", "python3", 500, false, "python3: venv", unchecked, -1);
        row("bare node", "node", "node", 500, false, "node", unchecked, -1);
        // An option's value is not the script.
        row("python -W", "python3 -W ignore /usr/lib/tool/serve.py", "python3", 500, false, "python3: serve.py", unchecked, -1);
        row("node -r", "node -r /usr/lib/node_modules/ts-node/register /home/u/app/server.ts", "node", 500, false,
            "node: server.ts", unchecked, -1);
        row("npm --prefix", "npm --prefix web run dev", "npm", 500, false, "npm: dev", unchecked, -1);
        // The text after -c is code, already split at blanks, so its first word, "import", is what
        // ends up in the name.
        row("python -c", "python3 -c import sys", "python3", 500, false, "python3: import", unchecked, -1);
        // Group and tool are separate answers: the group carries the display name "Claude Code",
        // the tool the short "claude" that sessions() also reports.
        row("claude", "/Users/a/.local/bin/claude --resume", "claude", 500, false, "Claude Code", "claude", -1);
        // An interpreter running an agent's script is that agent (the rule that names the group).
        row("node running claude", "node /usr/local/bin/claude", "node", 500, false, "node: claude", "claude", -1);
        // The %1 is filled with the other user's id in naming(), so the expected text becomes that
        // id in brackets before the name.
        row("another user's daemon", "/usr/sbin/syslogd", "syslogd", 1, true, "[%1] syslogd", unchecked, -1);
        row("another user's app", "/Applications/Foo.app/Contents/MacOS/Foo", "Foo", 1, true, "[%1] Foo", unchecked, -1);
        row("empty command", "", "kthreadish", 500, false, "kthreadish", unchecked, -1);
        // The executable is named by a bare version, so the agent is recognised from the folders
        // above it. The two rows after it take away one condition each: a parent other than init,
        // then the folders.
        row("versioned agent", "/Users/a/.local/share/claude/versions/2.0.14", "2.0.14", 500, false, unchecked, "claude", -1);
        row("versioned agent under init", "/Users/a/.local/share/claude/versions/2.0.14", "2.0.14", 1, false, unchecked, "-", -1);
        row("versioned, relative", "2.0.14", "2.0.14", 500, false, unchecked, "-", -1);
        // Unlike an executable named by its version, one that carries the agent's own name stays
        // an agent under init.
        row("codex under init", "/opt/homebrew/bin/codex exec", "codex", 1, false, unchecked, "codex", -1);
        row("codex", "/opt/homebrew/bin/codex exec", "codex", 500, false, unchecked, "codex", -1);
        row("trustd", "/usr/libexec/trustd", "trustd", 1, false, unchecked, unchecked, 1);
        row("finder", "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder", "Finder", 1, false, unchecked, unchecked, 1);
        // Being under /System is not enough to count as system: Finder in CoreServices does, an
        // application in /System/Applications does not.
        row("mail", "/System/Applications/Mail.app/Contents/MacOS/Mail", "Mail", 1, false, unchecked, unchecked, 0);
        row("python3", "/usr/bin/python3", "python3", 1, false, unchecked, unchecked, 0);
        // At most 16 splits: the 17th piece holds the rest and begins with "-".
        row("seventeen pieces", "node" + QString(" -x").repeated(16) + " app.js", "node", 500, false, "node", unchecked, -1);
        // With one option fewer, node, fifteen times -x and app.js need exactly sixteen splits.
        // The seventeenth piece is then app.js alone, which names the group.
        row("sixteen pieces", "node" + QString(" -x").repeated(15) + " app.js", "node", 500, false, "node: app.js", unchecked, -1);
        // Repeated blanks must not yield empty pieces that are taken for the module: -m is still
        // followed by venv.
        row("runs of blanks", "python3  -m   venv env", "python3", 500, false, "python3: venv", unchecked, -1);
        // The bundle's name ends at its first dot, so Foo.Bar.app gives "Foo", and the bundle
        // counts even with nothing after it in the path.
        row("bundle at the end", "/opt/Foo.Bar.app", "Foo.Bar.app", 500, false, "Foo", unchecked, -1);
        // The desktop session on Linux.
        row("gnome-shell", "/usr/bin/gnome-shell", "gnome-shell", 1, false, "gnome-shell", unchecked, 1);
        row("user manager", "/usr/lib/systemd/systemd --user", "systemd", 1, false, unchecked, unchecked, 1);
        // The name is shorter than the executable's, as the Linux kernel keeps only 15 characters
        // of it: systemd-journald becomes systemd-journal.
        row("journald", "/lib/systemd/systemd-journald", "systemd-journal", 1, false, unchecked, unchecked, 1);
        row("xorg", "/usr/lib/xorg/Xorg vt2 -displayfd 3", "Xorg", 1, false, unchecked, unchecked, 1);
        row("xwayland", "/usr/bin/Xwayland :0 -rootless", "Xwayland", 1, false, unchecked, unchecked, 1);
        row("portal back end", "/usr/libexec/xdg-desktop-portal-gnome", "xdg-desktop-portal-gnome", 1, false, unchecked, unchecked, 1);
        // Here the folder is in a user's home, so only the program's name can mark it as a portal
        // back end. The "not a portal" row shows that the dash after "portal" is required.
        row("portal by name", "/home/a/bin/xdg-desktop-portal-kde", "xdg-desktop-portal-kde", 1, false, unchecked, unchecked, 1);
        row("gnome-session-binary", "/usr/bin/gnome-session-binary --systemd", "gnome-session-binary", 1, false, unchecked, unchecked, 1);
        row("pipewire", "/usr/bin/pipewire", "pipewire", 1, false, unchecked, unchecked, 1);
        row("not a portal", "/home/a/bin/xdg-desktop-portalx", "xdg-desktop-portalx", 1, false, unchecked, unchecked, 0);
        // A program that rewrote its title ("name: what it does") goes by the name before the colon.
        row("postgres title", "postgres: 15/main: checkpointer ", "postgres", 1, false, "postgres", unchecked, 0);
        row("sshd title", "sshd: ada@pts/0", "sshd", 500, false, "sshd", unchecked, -1);
        // Nothing stands before the colon, so cutting there would leave an empty group; the text
        // itself is kept.
        row("a colon alone", ":", "x", 500, false, ":", unchecked, -1);
        row("firefox", "/usr/lib/firefox-esr/firefox-esr", "firefox-esr", 1, false, "firefox-esr", unchecked, 0);
        // The Cursor editor's own processes are a desktop application, never an agent.
        row("cursor editor", "/usr/share/cursor/cursor --type=renderer", "cursor", 500, false, "cursor", "-", -1);
        row("cursor editor main", "/usr/share/cursor/cursor", "cursor", 500, false, unchecked, "-", -1);
        // Inside an AppImage the installed path appears behind a mount folder, so comparing the
        // whole path with the installed entry would not match. The answer must still be that it is
        // no agent.
        row("cursor in its AppImage", "/tmp/.mount_CursorAb/usr/share/cursor/cursor", "cursor", 500, false, unchecked, "-", -1);
        // Same name, but a path other than the editor's: this one is the command-line agent. The
        // rows above and this one together keep the name alone from deciding.
        row("cursor on the command line", "/home/a/.local/bin/cursor agent", "cursor", 500, false, unchecked, "cursor", -1);
        // Commands that are not all ASCII are read as text.
        row("not ASCII, script", QStringLiteral(u"node /home/zoë/api/sérver.js"), "node", 500, false, QStringLiteral(u"node: sérver.js"),
            "-", -1);
        row("not ASCII, bundle", QStringLiteral(u"/Applications/Zoë.app/Contents/MacOS/Zoë"), QStringLiteral(u"Zoë"), 500, false,
            QStringLiteral(u"Zoë"), unchecked, -1);
        row("not ASCII, executable", QStringLiteral(u"/opt/é/ü-tool --x"), QStringLiteral(u"ü-tool"), 500, false,
            QStringLiteral(u"ü-tool"), unchecked, 0);
        row("not ASCII, agent", QStringLiteral(u"/home/zoë/.local/bin/claude --resume"), "claude", 500, false, "Claude Code",
            "claude", -1);
        row("not ASCII, versioned agent", QStringLiteral(u"/home/zoë/.local/share/claude/versions/2.0.14"), "2.0.14", 500, false,
            unchecked, "claude", -1);
        row("not ASCII, system", QStringLiteral(u"/usr/libexec/zoë-daemon"), QStringLiteral(u"zoë-daemon"), 1, false, unchecked, unchecked, 1);
        row("not ASCII, title", QStringLiteral(u"postgres: 15/zoë: checkpointer"), "postgres", 1, false, "postgres", unchecked, 0);
    }
    // Builds the one process a row describes and asks up to three independent questions about it.
    // A failed QCOMPARE returns from the slot, so later questions of that row then go unasked.
    void naming()
    {
        QFETCH(QString, command);
        QFETCH(QString, name);
        QFETCH(int, ppid);
        QFETCH(bool, otherUser);
        QFETCH(QString, group);
        QFETCH(QString, tool);
        QFETCH(int, system);
        Proc p = proc(4242, ppid, command, name);
        if (otherUser)
            p.uid = other();
        // Only a text with the placeholder goes through arg(), because QString::arg() prints a
        // warning when there is nothing to replace.
        if (!group.isNull())
            QCOMPARE(Classifier::group(p), group.contains("%1") ? group.arg(other()) : group);
        // "-" is how a row demands that no tool be found, which the null value cannot say because
        // it skips the check.
        if (!tool.isNull())
            QCOMPARE(Classifier::agentTool(p), tool == "-" ? std::nullopt : std::optional<QString>(tool));
        // The -1 of unchecked rows has to be kept out here: bool(-1) is true and would demand a
        // system program.
        if (system >= 0) {
            // Session programs such as gnome-shell and the system's daemons may be of two
            // different kinds; the rows accept either as 1.
            const Program::Kind kind = Programs::byFields(p).kind;
            QCOMPARE(kind == Program::Kind::system || kind == Program::Kind::desktop, bool(system));
        }
    }

    // Each row names a pattern by the key patterns() looks it up with. For agentLeftover the same
    // text is also tried as a process's command, so those rows check two ways to one answer.
    void patterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("version") << "version" << "2.0.14" << true;
        // The text contains something like a version, yet is not one, because the letter before it
        // must not be skipped.
        QTest::newRow("version anchored") << "version" << "v2.0" << false;
        QTest::newRow("inside app") << "insideApp" << "/Users/a/Foo.app/Contents/MacOS/Foo" << true;
        // Something has to follow the bundle's folder: a path that ends at .app names the bundle
        // but nothing inside it.
        QTest::newRow("app at the end is not inside") << "insideApp" << "/opt/Foo.app" << false;
        QTest::newRow("leftover mcp") << "agentLeftover" << "node /x/mcp-server" << true;
        QTest::newRow("leftover npx") << "agentLeftover" << "node /home/a/.npm/_npx/1/bin/x" << true;
        QTest::newRow("leftover claude folder") << "agentLeftover" << "/home/a/.claude/tool" << true;
        QTest::newRow("case-sensitive") << "agentLeftover" << "node MCP" << false;
        // The underscore ends the word mcp just as a dash or a blank does, whereas the rows below
        // show that a letter or a digit beside it does not.
        QTest::newRow("mcp underscore") << "agentLeftover" << "uvx mcp_fetch" << true;
        QTest::newRow("mcp at the end") << "agentLeftover" << "node /opt/server-mcp" << true;
        QTest::newRow("mcp alone") << "agentLeftover" << "mcp" << true;
        QTest::newRow("mcp package scope") << "agentLeftover" << "npm exec @modelcontextprotocol/server-filesystem" << true;
        QTest::newRow("mcp inside a word") << "agentLeftover" << "tmux -L mcpwork new-session" << false;
        QTest::newRow("mcp ending a word") << "agentLeftover" << "/usr/bin/xmcp" << false;
        QTest::newRow("mcp before a digit") << "agentLeftover" << "mcp2" << false;
        // Several beginnings of words come first and lead nowhere, and the last word starts with
        // surplus letters. The search must recover and find playwright inside ppplaywright, which
        // needs no word boundary.
        QTest::newRow("word after its letters") << "agentLeftover" << "pp cc _np ppplaywright" << true;
        QTest::newRow("word at the start") << "agentLeftover" << "chrome-devtools-mcp" << true;
        QTest::newRow("word at the end") << "agentLeftover" << "node x/.claude/" << true;
        QTest::newRow("scope at the end") << "agentLeftover" << "npm exec @modelcontextprotocol" << true;
        QTest::newRow("npx folder") << "agentLeftover" << "/_npx/" << true;
        // Every piece stops just short of a match: /_npx and .claude lack the slash that follows
        // them in the matching rows, the others miss a letter, and the letters of mcp are spread
        // over separate words.
        QTest::newRow("words cut short") << "agentLeftover"
                                         << "/_npx chrome-devtool playwrigh .claude @modelcontextprotoco cp mc p c" << false;
        // The first two occurrences fail because a letter touches them. A search that gives up
        // after the first mcp would miss the third, which stands alone.
        QTest::newRow("mcp inside, then alone") << "agentLeftover" << "xmcp mcpx mcp" << true;
        QTest::newRow("leftover, not ASCII") << "agentLeftover" << QStringLiteral(u"node /home/zoë/.claude/tool") << true;
        QTest::newRow("no leftover, not ASCII") << "agentLeftover" << QStringLiteral(u"node /home/zoë/servér.js") << false;
        // Forty letters precede the word, so a search that looks only at the beginning of a text
        // would fail here.
        QTest::newRow("word past a long text") << "agentLeftover" << QString(40, QLatin1Char('a')) + " playwright" << true;
        QTest::newRow("automation") << "automationProfile" << "chrome --user-data-dir=/tmp/puppeteer_dev_profile-x" << true;
        QTest::newRow("automation T") << "automationProfile" << "chrome --user-data-dir=/var/folders/T/x" << true;
        QTest::newRow("own profile") << "automationProfile" << "chrome --user-data-dir=/home/a/.config/chrome" << false;
        // The option's value ends at the blank, so /tmp/ belongs to the next argument and says
        // nothing about the profile.
        QTest::newRow("blank ends the profile") << "automationProfile" << "chrome --user-data-dir=/home/a /tmp/" << false;
    }
    // Tries the named pattern on the row's text and, for leftovers, also asks the classifier,
    // whose shortcut must never change the answer.
    void patterns()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, found);
        // The map holds addresses of the patterns the Rx functions return by reference. A row with
        // a name that has no entry here would get a null pointer from value(), which is then
        // dereferenced, so a new pattern needs its entry first.
        const QHash<QString, const QRegularExpression*> all{
            {"version", &Rx::version()}, {"insideApp", &Rx::insideApp()},
            {"agentLeftover", &Rx::agentLeftover()}, {"automationProfile", &Rx::automationProfile()}};
        QCOMPARE(Rx::matchesAnywhere(*all.value(pattern), text), found);
        // The classifier's answer for a command, which skips the pattern for a text without its words.
        if (pattern == "agentLeftover")
            QCOMPARE(Classifier::isAgentLeftover(proc(4242, 1, text)), found);
    }

    // Rows place a figure just beyond a limit or exactly on it. A value equal to its limit is not
    // yet a breach for swap, swap-out, free memory, disk and load alike.
    void breaches_data()
    {
        QTest::addColumn<SystemStats>("stats");
        QTest::addColumn<QStringList>("texts");
        const double gib = 1024.0 * 1024 * 1024;
        // A machine with nothing to report. The other rows copy it and change what they test, so a
        // text that appears comes from that change.
        SystemStats calm;
        calm.memoryFreePercent = 50;
        calm.diskFreeBytes = uint64_t(100 * gib);
        calm.cpuCount = 8;
        calm.loadAverage = 1;
        auto with = [&](auto change) {
            SystemStats s = calm;
            change(s);
            return s;
        };
        QTest::newRow("calm") << calm << QStringList();
        // Sizes are in units of 1024³ bytes, and swap is printed with one decimal.
        QTest::newRow("swap 8.5 GB") << with([&](SystemStats& s) { s.swapUsedBytes = uint64_t(8.5 * gib); })
                                     << QStringList{"swap 8.5 GB"};
        QTest::newRow("swap exactly 8 GB") << with([&](SystemStats& s) { s.swapUsedBytes = uint64_t(8 * gib); }) << QStringList();
        // The comparison uses the unrounded figure and only the text is rounded: 5.6 becomes 6
        // MB/s here, and 14.4 becomes 14 GB in the disk row.
        QTest::newRow("swap-out 5.6 MB/s") << with([&](SystemStats& s) { s.swapOutBytesPerSec = 5.6 * 1048576; })
                                           << QStringList{"swapping out 6 MB/s"};
        QTest::newRow("swap-out exactly 5") << with([&](SystemStats& s) { s.swapOutBytesPerSec = 5.0 * 1048576; }) << QStringList();
        QTest::newRow("memory free 9%") << with([&](SystemStats& s) { s.memoryFreePercent = 9; }) << QStringList{"memory free 9%"};
        QTest::newRow("memory free 15%") << with([&](SystemStats& s) { s.memoryFreePercent = 15; }) << QStringList();
        QTest::newRow("disk 14.4 GB") << with([&](SystemStats& s) { s.diskFreeBytes = uint64_t(14.4 * gib); })
                                      << QStringList{"disk 14 GB free"};
        QTest::newRow("disk exactly 15 GB") << with([&](SystemStats& s) { s.diskFreeBytes = uint64_t(15 * gib); }) << QStringList();
        // Load is judged against the processor count, not by itself: 24 on 12 processors, two for
        // each, is still no breach in the next row, while 30.2 is one and prints as 30.
        QTest::newRow("load 30.2 on 12") << with([&](SystemStats& s) { s.cpuCount = 12; s.loadAverage = 30.2; })
                                         << QStringList{"load 30"};
        QTest::newRow("load 24 on 12") << with([&](SystemStats& s) { s.cpuCount = 12; s.loadAverage = 24; }) << QStringList();
        // With no processors counted, a load of 0.01 is already a breach, and rounding makes it
        // read "load 0". The zero count must be survived without a division going wrong.
        QTest::newRow("no processor count") << with([&](SystemStats& s) { s.cpuCount = 0; s.loadAverage = 0.01; })
                                            << QStringList{"load 0"};
        // All five limits are exceeded at once, which fixes the order of the texts: swap,
        // swap-out, memory, disk, load. Load 40 is measured against calm's 8 processors.
        QTest::newRow("order") << with([&](SystemStats& s) {
            s.swapUsedBytes = uint64_t(9 * gib);
            s.swapOutBytesPerSec = 20 * 1048576.0;
            s.memoryFreePercent = 3;
            s.diskFreeBytes = uint64_t(2 * gib);
            s.loadAverage = 40;
        }) << QStringList{"swap 9.0 GB", "swapping out 20 MB/s", "memory free 3%", "disk 2 GB free", "load 40"};
    }
    void breaches()
    {
        QFETCH(SystemStats, stats);
        QFETCH(QStringList, texts);
        QCOMPARE(Classifier::breaches(stats, Thresholds()), texts);
    }

    // Two processes share the bundle Foo and one stands apart. The helper joins Foo because
    // Foo.app comes before its own nested bundle in the path.
    void groupsSum()
    {
        Proc main = proc(10, 1, "/opt/Foo.app/Contents/MacOS/Foo");
        main.footprintBytes = 300;
        main.cpuPercent = 2.5;
        Proc other = proc(11, 1, "/usr/bin/vim x.txt");
        // 350 lies between main's own 300 and the group's sum of 400, so by size Foo comes first
        // only when the helper's 100 is counted in.
        other.footprintBytes = 350;
        Proc helper = proc(12, 10, "/opt/Foo.app/Contents/Helpers/Foo Helper.app/Contents/MacOS/Foo Helper");
        helper.footprintBytes = 100;
        helper.cpuPercent = 1.5;
        const QList<AppGroup> groups = Classifier::groups({main, other, helper});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].id, QString("Foo"));
        QCOMPARE(groups[0].footprintBytes, uint64_t(400));
        // 2.5 + 1.5, the shares of main and helper; both values are exact in binary, so no
        // rounding is hidden in the sum.
        QCOMPARE(groups[0].cpuPercent, 4.0);
        QCOMPARE(groups[0].processes, (QList<Proc>{main, helper}));
        QCOMPARE(groups[1].id, QString("vim"));
        // An empty scan gives an empty list of groups, not a group without processes.
        QVERIFY(Classifier::groups({}).isEmpty());
    }

    // Each row is a single process, a mark whether its pid is among the managed jobs, and whether
    // it should be found an orphan. Rows start from one that is an orphan and change one property,
    // so a "false" shows that this property alone rules it out.
    void orphans_data()
    {
        QTest::addColumn<Proc>("process");
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("orphan");
        // A program in a home folder, under init and, as the first row's tag says, two hours old:
        // it meets every condition for an orphan.
        const Proc server = proc(50, 1, "/Users/a/dev/tool/bin/server");
        auto with = [&](auto change) {
            Proc p = server;
            change(p);
            return p;
        };
        QTest::newRow("two hours") << server << false << true;
        // The limit is inclusive: an age of exactly one hour already counts, and the next row, a
        // minute younger, does not.
        QTest::newRow("exactly one hour") << with([](Proc& p) { p.started = now.addSecs(-3600); }) << false << true;
        QTest::newRow("59 minutes") << with([](Proc& p) { p.started = now.addSecs(-59 * 60); }) << false << false;
        QTest::newRow("under /usr/") << with([](Proc& p) { p.command = "/usr/local/bin/server"; }) << false << false;
        QTest::newRow("inside an app") << with([](Proc& p) { p.command = "/Users/a/Apps/Foo.app/Contents/MacOS/foo"; })
                                       << false << false;
        QTest::newRow("a managed job") << server << true << false;
        // No process 900 is in the list the classifier gets, so it is the ppid itself, not a
        // look-up of the parent, that rules this one out.
        QTest::newRow("parent alive") << with([](Proc& p) { p.ppid = 900; }) << false << false;
        QTest::newRow("another user's") << with([](Proc& p) { p.uid = other(); }) << false << false;
        // It has exited (Free just ended it) and waits to be reaped: nothing is left running.
        QTest::newRow("ended, not yet reaped") << with([](Proc& p) { p.exited = true; }) << false << false;
        // A system interpreter is judged by its script.
        auto command = [&](const QString& text) { return with([&](Proc& p) { p.command = text; }); };
        QTest::newRow("system node, a script in home") << command("/usr/bin/node /home/u/mcp/server.js") << false << true;
        // A module is named, not a file, so there is no script path that could lie in a system
        // folder, and the interpreter does not count as a system program.
        QTest::newRow("system python, a module") << command("/usr/bin/python3 -m http.server 8000") << false << true;
        QTest::newRow("system deno run") << command("/usr/bin/deno run --allow-net /home/u/s.ts") << false << true;
        QTest::newRow("system java, a jar in home") << command("/usr/lib/jvm/java-17/bin/java -jar /home/u/x.jar") << false << true;
        // Interpreter and script both lie under /usr, so this is the system's own program, unlike
        // the same node running a script from home two rows or more above.
        QTest::newRow("system node, a system script") << command("/usr/bin/node /usr/lib/node_modules/npm/bin/npm-cli.js")
                                                      << false << false;
        // An option's value is not the script (python3 -W ignore, node -r HOOK, bash --rcfile FILE).
        QTest::newRow("system python -W, a system script") << command("/usr/bin/python3 -W ignore /usr/lib/tool/serve.py")
                                                           << false << false;
        QTest::newRow("system python -X, a system script") << command("/usr/bin/python3 -X dev /usr/share/tool/run.py")
                                                           << false << false;
        // The reverse of the -W rows: the option's value is a system path and the script is the
        // user's. Taking the value for the script would hide a real orphan.
        QTest::newRow("system node -r a system hook, the user's script")
            << command("/usr/bin/node -r /usr/lib/node_modules/ts-node/register /home/u/app/server.ts") << false << true;
        QTest::newRow("system bash --rcfile, the user's script")
            << command("/bin/bash --rcfile /usr/share/bash/rc /home/u/loop.sh") << false << true;
        // Two things stand before the script here, the word "run" and the value of -c, and both
        // have to be passed over.
        QTest::newRow("system deno -c, the user's script")
            << command("/usr/bin/deno run -c /usr/share/deno/deno.json /home/u/s.ts") << false << true;
        // After -W and its value comes -c, so what follows is code. Neither "ignore" nor "import"
        // may be taken for a script file.
        QTest::newRow("system python, code after -W") << command("/usr/bin/python3 -W ignore -c import time") << false << true;
        // An interpreter or a shell that runs no script file is no system program.
        QTest::newRow("system python alone") << command("/usr/bin/python3") << false << true;
        QTest::newRow("system node, code") << command("/usr/bin/node -e setInterval(()=>{},1000)") << false << true;
        // The path after -c is a command for the shell, not a script it reads, so its place under
        // /usr does not make the shell a system program.
        QTest::newRow("a shell's command") << command("/bin/sh -c /usr/bin/sleep 600") << false << true;
        // A shell is judged by its script, as an interpreter is.
        QTest::newRow("a shell's script in home") << command("/bin/bash /home/u/watch.sh") << false << true;
        QTest::newRow("a shell's script of the system") << command("/bin/sh /usr/share/foo/run.sh") << false << false;
        // Desktop applications' own folders, with no entry naming them.
        QTest::newRow("under /opt") << command("/opt/zoom/zoom") << false << false;
        QTest::newRow("snap") << command("/snap/slack/100/usr/lib/slack/slack --type=gpu") << false << false;
        QTest::newRow("flatpak sandbox") << command("/app/bin/gimp-2.10") << false << false;
        QTest::newRow("appimage mount") << command("/tmp/.mount_ObsidiA1b2/obsidian") << false << false;
        QTest::newRow("appimage file") << command("/home/u/Apps/Obsidian-1.5.AppImage") << false << false;
        // The folder alone would make this an application, as in the zoom row, but an interpreter
        // is judged by its script, and that lies in home.
        QTest::newRow("a toolchain under /opt runs the user's script")
            << command("/opt/node-v20/bin/node /home/u/dev/api/server.js") << false << true;
        QTest::newRow("homebrew's prefix is no application") << command("/opt/homebrew/bin/server") << false << true;
        // What an installed entry names, and the folder of its program.
        const QString ide = QDir::homePath() + "/.local/share/JetBrains/Toolbox/apps/idea";
        // Equals the Exec path that initTestCase() wrote, once the home folder is filled in.
        QTest::newRow("an entry's program") << command(ide + "/bin/idea.sh") << false << false;
        // The entry names idea/bin/idea.sh, while this java lies in idea/jbr. The folder that
        // counts is thus the one above bin, and the class path lies inside it too.
        QTest::newRow("in an entry's folder") << command(ide + "/jbr/bin/java -cp " + ide + "/lib/app.jar Main") << false << false;
        // The same java with a class path outside the entry's folder: what it runs is the user's,
        // so the folder no longer protects it.
        QTest::newRow("the folder's java running the user's program")
            << command(ide + "/jbr/bin/java -cp /home/u/dev/out Main") << false << true;
    }
    void orphans()
    {
        QFETCH(Proc, process);
        QFETCH(bool, managed);
        QFETCH(bool, orphan);
        // Managed jobs are passed as a set of pids, so the row's flag becomes either the set with
        // this pid or an empty one.
        const QSet<int32_t> jobs = managed ? QSet<int32_t>{process.id} : QSet<int32_t>{};
        QCOMPARE(Classifier::orphans({process}, jobs, Thresholds(), now).size(), orphan ? 1 : 0);
    }

    // No terminal or window means none, anywhere in the tree: what the platform reports of each
    // process, and an open controlling terminal.
    void orphansTiedToTheSession()
    {
        // Stands in for what the platform reports: set() gives the answer for a pid. Processes
        // without one, such as 10 and 30, have nothing that ties them to the session.
        ScriptedAttachmentsScope scripted;
        // Start ticks are set to the pid so that each process has an identity of its own, because
        // a process is looked up by its pid together with its start.
        auto adopted = [](int32_t id, int32_t ppid, const QString& command) {
            Proc p = Fixtures::proc(id, ppid, command);
            p.startTicks = uint64_t(id);
            return p;
        };
        const Proc loose = adopted(10, 1, "/home/u/bin/server");
        const Proc windowed = adopted(20, 1, "/home/u/bin/editor");
        // The launcher holds nothing itself. It is kept by its child 31, which gets the display
        // connection below, so ties have to be looked for down the tree.
        const Proc launcher = adopted(30, 1, "/home/u/bin/launcher");
        const Proc helper = adopted(31, 30, "/home/u/bin/helper");
        Proc inTerminal = adopted(40, 1, "/home/u/bin/watcher");
        // The controlling terminal is a field of the process, so this case works without an answer
        // in the script.
        inTerminal.terminal = 34817;
        const Proc mounting = adopted(50, 1, "/home/u/bin/sshfs me@host: /home/u/srv");
        Attachments::Held window;
        window.window = true;
        scripted->set(20, window);
        Attachments::Held display;
        display.display = true;
        scripted->set(31, display);
        Attachments::Held mount;
        mount.mount = "/home/u/srv";
        scripted->set(50, mount);
        const QList<Proc> found =
            Classifier::orphans({loose, windowed, launcher, helper, inTerminal, mounting}, {}, Thresholds(), now);
        // Only 10 is left: 20 has a window, 30 a child on the display, 40 a terminal and 50 a
        // mount. Process 31 is not a candidate, as its parent 30 is alive.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().id, 10);
    }

    // The user's running work is no orphan, nor is what holds it: a multiplexer server, a shell that
    // runs a live agent, the desktop's programs, Mirev and what it started.
    void userSessionsAreNoOrphans()
    {
        // Five trees and some single processes: 50 is a multiplexer server, 60 a shell running an
        // agent, 70 reaches a multiplexer two levels down, 80 and 81 belong to the desktop, 90 is
        // mirev with child 93. The order matters, since at(11), at(12) and at(14) below pick 91,
        // 92 and 95.
        const QList<Proc> list{
            proc(50, 1, "tmux new -s work"), proc(51, 50, "-bash", "bash"), proc(52, 51, "/home/u/.local/bin/claude"),
            proc(60, 1, "-bash", "bash"), proc(61, 60, "/home/u/.local/bin/aider --model x"),
            proc(70, 1, "/home/u/tools/wrapper"), proc(71, 70, "/home/u/tools/step"), proc(72, 71, "dtach -A /tmp/s bash"),
            proc(80, 1, "dunst"), proc(81, 1, "openbox --startup x"),
            proc(90, 1, "/home/u/bin/mirev"), proc(91, 1, "/home/u/bin/helper"), proc(92, 91, "/home/u/bin/sub"),
            proc(93, 90, "/home/u/bin/child"),
            proc(95, 1, "/home/u/dev/server"),
        };
        // A program named mirev is Mirev, whichever copy; this one is the pid the application names.
        QCOMPARE(ids(Classifier::orphans(list, {}, Thresholds(), now)), (QList<int32_t>{91, 95}));
        // With its pid named, 91 counts as the application itself although its program is called
        // helper, and it drops out of the orphans.
        Programs::setOwnPid(91);
        // The pid is kept outside this test, so it has to be put back to 0 even when a QCOMPARE
        // fails and returns early. Otherwise later tests would run with pid 91 as the
        // application's own.
        const auto reset = qScopeGuard([] { Programs::setOwnPid(0); });
        QCOMPARE(ids(Classifier::orphans(list, {}, Thresholds(), now)), (QList<int32_t>{95}));
        // A busy Mirev, or a busy child of it, is no hog either.
        Proc busySelf = list.at(11);
        busySelf.cpuPercent = 90;
        Proc busyChild = list.at(12);
        busyChild.cpuPercent = 90;
        Proc busyOther = list.at(14);
        busyOther.cpuPercent = 90;
        // All three have been busy for two hours, so neither the time nor the 90% explains why 91
        // and 92 are left out.
        const QHash<int32_t, QDateTime> since{{91, now.addSecs(-7200)}, {92, now.addSecs(-7200)}, {95, now.addSecs(-7200)}};
        QCOMPARE(ids(Classifier::hogs({busySelf, busyChild, busyOther}, {}, Thresholds(), since, now)), QList<int32_t>{95});
    }

    void orphanAgeCountsFractionsOfASecond()
    {
        // 3600.5 s old against a limit of 3600.25 s: the half second past the whole one counts.
        Proc p = proc(50, 1, "/Users/a/dev/tool/bin/server");
        p.started = now.addSecs(-3600);
        Thresholds t;
        // The limit is given in hours, so 3600.25 s is divided by 3600. At +500 ms the age is
        // 3600.5 s and passes it; at +200 ms it is 3600.2 s and does not. Whole seconds would give
        // 3600 both times and find no orphan.
        t.orphanMinHours = 3600.25 / 3600;
        QCOMPARE(Classifier::orphans({p}, {}, t, now.addMSecs(500)).size(), 1);
        QCOMPARE(Classifier::orphans({p}, {}, t, now.addMSecs(200)).size(), 0);
        QCOMPARE(p.age(now.addMSecs(500)), 3600.5);
    }

    void answersFollowTheProcessUnderOneIdentity()
    {
        // The same pid and start with another command, name or owner (an exec, a set-user-id
        // change) is answered afresh, never from what was concluded before.
        Proc p = proc(60, 1, "/Users/a/dev/tool/bin/server");
        // Pid and start stay the same through the whole test, so an answer remembered under these
        // two alone would come back stale at one of the next steps.
        p.startTicks = 4242;
        QCOMPARE(Classifier::group(p), QString("server"));
        QCOMPARE(Classifier::orphans({p}, {}, Thresholds(), now).size(), 1);
        p.command = "/usr/bin/python3 /home/u/dev/job.py";
        QCOMPARE(Classifier::group(p), QString("python3: job.py"));
        QCOMPARE(Classifier::orphans({p}, {}, Thresholds(), now).size(), 1);
        // From an interpreter with the user's script to a program under /usr/bin: the same process
        // stops being an orphan.
        p.command = "/usr/bin/serve";
        QCOMPARE(Classifier::orphans({p}, {}, Thresholds(), now).size(), 0);
        // Without a command the group falls back to the process's name, so both fields have to
        // count when an answer is reused.
        p.command = "";
        p.name = "renamed";
        QCOMPARE(Classifier::group(p), QString("renamed"));
        p.uid = other();
        QCOMPARE(Classifier::group(p), QString("[%1] renamed").arg(other()));
        p.uid = me();
        // The user is the effective owner again, but the real one differs, and that alone brings
        // the other user's prefix back. Once realUid is reset, uid decides by itself.
        p.realUid = other();
        QCOMPARE(Classifier::group(p), QString("[%1] renamed").arg(other()));
        p.realUid.reset();
        QCOMPARE(Classifier::group(p), QString("renamed"));
    }

    void orphansAdoptedByTheUserManager()
    {
        // Desktops make "systemd --user" the subreaper: its orphans count like init's, while
        // another child of a process named systemd that is not under init does not.
        Proc manager = proc(700, 1, "/usr/lib/systemd/systemd --user");
        manager.name = "systemd";
        // Its parent is 700, not init. It counts as an orphan only because the manager itself is
        // in the list, recognised as a child of init.
        Proc adopted = proc(51, 700, "/Users/a/dev/tool/bin/server");
        // The same command line and name as the manager, but its parent is 900, so it adopts
        // nobody, and child 52 still has a living parent.
        Proc nested = proc(800, 900, "/usr/lib/systemd/systemd --user");
        nested.name = "systemd";
        Proc child = proc(52, 800, "/Users/a/dev/tool/bin/server");
        const QList<Proc> found = Classifier::orphans({manager, adopted, nested, child}, {}, Thresholds(), now);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().id, 51);
        // Its own services are managed jobs, as init's are.
        QVERIFY(Classifier::orphans({manager, adopted}, {51}, Thresholds(), now).isEmpty());
    }

    // As with the orphans, one process that is a hog and rows that change one condition each: the
    // processor share, how long it has been busy, its program, its owner, and whether it is listed
    // as an orphan already.
    void hogs_data()
    {
        QTest::addColumn<Proc>("process");
        QTest::addColumn<int>("busyMinutes");   // -1: not in the busy-since map
        QTest::addColumn<bool>("alsoOrphan");
        QTest::addColumn<bool>("hog");
        // The parent is an ordinary one, since a hog need not be orphaned.
        Proc busy = proc(60, 500, "/Users/a/dev/bin/crunch");
        busy.cpuPercent = 80;
        auto with = [&](auto change) {
            Proc p = busy;
            change(p);
            return p;
        };
        QTest::newRow("80% for 61 min") << busy << 61 << false << true;
        // Both limits are inclusive: exactly 50% for exactly 60 minutes is enough, while 49.9% or
        // 59 minutes is not.
        QTest::newRow("exactly 50% for 60 min") << with([](Proc& p) { p.cpuPercent = 50; }) << 60 << false << true;
        QTest::newRow("49.9%") << with([](Proc& p) { p.cpuPercent = 49.9; }) << 61 << false << false;
        QTest::newRow("59 min") << busy << 59 << false << false;
        QTest::newRow("also an orphan") << busy << 61 << true << false;
        QTest::newRow("libexec") << with([](Proc& p) { p.command = "/usr/libexec/worker"; }) << 61 << false << false;
        QTest::newRow("system app") << with([](Proc& p) { p.command = "/System/Applications/Mail.app/Contents/MacOS/Mail"; })
                                    << 61 << false << false;
        QTest::newRow("not in the map") << busy << -1 << false << false;
        QTest::newRow("another user's") << with([](Proc& p) { p.uid = other(); }) << 61 << false << false;
    }
    void hogs()
    {
        QFETCH(Proc, process);
        QFETCH(int, busyMinutes);
        QFETCH(bool, alsoOrphan);
        QFETCH(bool, hog);
        QHash<int32_t, QDateTime> busySince;
        // A negative value must skip the insert: -60 × -1 would otherwise put the start one minute
        // after `now` instead of leaving the process out of the map.
        if (busyMinutes >= 0)
            busySince.insert(process.id, now.addSecs(-60 * busyMinutes));
        // Processes passed here are left out of the answer, so one that is already shown as an
        // orphan is not listed a second time.
        const QList<Proc> excluded = alsoOrphan ? QList<Proc>{process} : QList<Proc>{};
        QCOMPARE(Classifier::hogs({process}, excluded, Thresholds(), busySince, now).size(), hog ? 1 : 0);
    }

    void sessionMembers()
    {
        const Proc root = proc(100, 50, "/home/a/.local/bin/claude");
        const Proc first = proc(101, 100, "node /x/mcp-a.js");
        const Proc second = proc(102, 100, "node /x/mcp-b.js");
        const Proc grandchild = proc(103, 101, "/usr/bin/git status");
        // Shares parent 50 with the agent but does not descend from it, so it must not become a
        // member.
        const Proc stranger = proc(104, 50, "/usr/bin/vim");
        const QList<AgentSession> sessions = Classifier::sessions({root, first, second, grandchild, stranger}, {});
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions[0].id, 100);
        QCOMPARE(sessions[0].tool, QString("claude"));
        QVERIFY(sessions[0].alive);
        // Members come depth first: 101 is followed by its own child 103 before its sibling 102.
        QCOMPARE(ids(sessions[0].members), (QList<int32_t>{100, 101, 103, 102}));
    }

    // A versioned agent adopted by the user manager has lost its session, as under init.
    void sessionsOfAgentsAdoptedByTheUserManager()
    {
        Proc manager = proc(700, 1, "/usr/lib/systemd/systemd --user");
        manager.name = "systemd";
        const QString binary = "/home/a/.local/share/claude/versions/2.0.14";
        const Proc adopted = proc(51, 700, binary);
        const Proc running = proc(52, 900, binary);
        // This one is adopted as well, but its executable carries the agent's name, so it keeps
        // its session.
        const Proc named = proc(53, 700, "/home/a/.local/bin/claude --resume");
        const QList<AgentSession> sessions = Classifier::sessions({manager, adopted, running, named}, {});
        QList<int32_t> roots;
        for (const AgentSession& a : sessions)
            roots.append(a.id);
        QCOMPARE(roots, (QList<int32_t>{52, 53}));
        // The two calls differ only in the adopters. Given that 700 is one, the versioned agent is
        // none; without them, a parent other than 1 looks alive and the answer is "claude".
        QCOMPARE(Classifier::agentTool(adopted, Programs::Sample({manager, adopted}).adopters()), std::nullopt);
        QCOMPARE(Classifier::agentTool(adopted), std::optional<QString>("claude"));
    }

    void sessionsLeftoversLast()
    {
        const Proc agent = proc(100, 50, "/usr/local/bin/codex");
        Proc npx = proc(200, 1, "node /home/a/.npm/_npx/abc/node_modules/.bin/server");
        npx.footprintBytes = 30;
        Proc dotClaude = proc(201, 1, "/home/a/.claude/local/helper");
        dotClaude.footprintBytes = 12;
        const Proc plain = proc(202, 1, "/home/a/bin/server");
        // The second list holds the orphans. Of these, only the ones that look like an agent's
        // leftovers, by their _npx and .claude folders, may enter the last session; the plain
        // server stays out.
        const QList<AgentSession> sessions = Classifier::sessions({npx, dotClaude, plain, agent}, {npx, dotClaude, plain});
        QCOMPARE(sessions.size(), 2);
        QCOMPARE(sessions[0].id, 100);
        // Leftovers share one session that has no root process, hence the id -1 and alive being
        // false. It comes last although its processes stood first in the input.
        QCOMPARE(sessions[1], (AgentSession{-1, "ended sessions", false, {npx, dotClaude}}));
        QCOMPARE(sessions[1].footprintBytes(), uint64_t(42));
        // An orphan that is no leftover must not produce an empty "ended sessions" entry.
        QCOMPARE(Classifier::sessions({agent}, {plain}).size(), 1);
    }

    void sessionsOfOthersAndNested()
    {
        Proc strangerAgent = proc(100, 50, "/home/b/.local/bin/claude");
        strangerAgent.uid = other();
        // Another user's agent forms no session, yet the next line shows that it is still grouped,
        // under that user's id.
        QVERIFY(Classifier::sessions({strangerAgent}, {}).isEmpty());
        QCOMPARE(Classifier::groups({strangerAgent}).first().id, QString("[%1] Claude Code").arg(other()));

        // An agent inside another agent's tree forms a session of its own too.
        const Proc outer = proc(100, 50, "/usr/local/bin/claude");
        const Proc inner = proc(101, 100, "/usr/local/bin/codex exec");
        const QList<AgentSession> sessions = Classifier::sessions({outer, inner}, {});
        QCOMPARE(sessions.size(), 2);
        // Process 101 is a member of both sessions, so adding up the sessions' sizes would count
        // it twice.
        QCOMPARE(ids(sessions[0].members), (QList<int32_t>{100, 101}));
        QCOMPARE(ids(sessions[1].members), (QList<int32_t>{101}));
    }

    void sessionsSurviveParentLoops()
    {
        // Reused pids can make the parent links of one scan loop: 100 → 101 → 100.
        const Proc root = proc(100, 101, "/usr/local/bin/claude");
        const Proc child = proc(101, 100, "node /x/mcp.js");
        const QList<AgentSession> sessions = Classifier::sessions({root, child}, {});
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(ids(sessions[0].members), (QList<int32_t>{100, 101}));
    }

    // Naming reads the bundle and the version without running the patterns on every command; it
    // must agree with the patterns on any text.
    void namingAgreesWithThePatterns()
    {
        // The fixed seed gives the same texts on every run, so a failure can be repeated.
        QRandomGenerator random(20250115);
        // Slashes, dots and the letters of ".app" make up most of the characters, so near misses
        // and real matches are frequent. The blank and the line break try how the pattern treats
        // them.
        const QString alphabet = QStringLiteral("/./.appx \n1");
        for (int round = 0; round < 20000; ++round) {
            QString tail;
            // The bound is exclusive, so tails have 0 to 13 characters, the empty one included.
            const int length = int(random.bounded(14));
            for (int i = 0; i < length; ++i)
                tail += alphabet.at(int(random.bounded(alphabet.size())));
            // In about one round of four a whole bundle name is put in, at a position from the
            // front to just past the end, as chance alone would seldom spell one.
            if (random.bounded(4) == 0)
                tail.insert(int(random.bounded(tail.size() + 1)), QStringLiteral("Foo.app"));

            const Proc p = proc(10, 500, "/bin/x " + tail, "x");
            const QRegularExpressionMatch m = Rx::appBundle().match(p.command.text());
            // The match begins one character before the bundle's name, so that is dropped and the
            // rest is cut at the first dot: "/Foo.app" gives "Foo". Without a match the name "x"
            // passed to proc() is expected.
            const QString expected = m.hasMatch() ? m.captured(0).mid(1).section(QLatin1Char('.'), 0, 0) : QStringLiteral("x");
            QCOMPARE(Classifier::group(p), expected);

            // Blanks and slashes are taken out so that the tail stays a single last component
            // directly under the folder claude.
            const QString versioned = "/srv/claude/" + tail.trimmed().remove(QLatin1Char(' ')).remove(QLatin1Char('/'));
            // The parent is 500 on purpose: under init an executable named by a version is no
            // agent, and the comparison below would fail.
            const Proc agent = proc(11, 500, versioned, "v");
            const bool version = Rx::matchesAnywhere(Rx::version(), Classifier::lastPathComponent(versioned));
            // The letters used cannot spell "claude", so the second condition can hold only when
            // the tail came out empty and the folder itself is the last component. The agent is
            // then recognised by its name, not by a version.
            QCOMPARE(Classifier::agentTool(agent).has_value(), version || Classifier::lastPathComponent(versioned) == "claude");
        }
    }
};

MIREV_TEST_MAIN(TestClassifier)
#include "tst_classifier.moc"
