// Tests of the desktop applications' stand-in for application bundles, on fixture entries and on
// real process trees adopted by a stand-in user manager.
#include "Children.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Gate/Killer.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/ProcessTree.h"
#include "Core/Process/ProcessTree.h"
#include "Fixtures.h"
#include "Platform/Desktop/DesktopApps.h"
#include "TestSupport.h"
#include "UserManager.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The home folder handed to DesktopApps::from as plain text. The test creates nothing under it, so
// the rows built on it are decided by paths alone.
const QString home = QStringLiteral("/home/u");

// Name and exec go in as they are, so a caller writes any quoting itself, as the "blanks.desktop"
// entry does. The extra text follows the Exec line and must end its own lines, as
// "Terminal=true\n" does.
QByteArray entry(const QByteArray& name, const QByteArray& exec, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

} // namespace

// The table tests ask applications built from given entry folders, a given home and a given PATH,
// while the later ones ask DesktopApps::installed(), which follows XDG_DATA_DIRS and the real
// folders. The last two tests run copies of system programs under a FakeUserManager and feed its
// sample to Monitor::build with a clock two hours ahead, so that nothing has to wait for a process
// to grow old.
class TestDesktopApps : public QObject {
    Q_OBJECT

    // Fixture entries for the home folder /home/u, with /home/u/.local/bin on PATH.
    DesktopApps fixtureApps()
    {
        // Qt Test calls applicationOfACommand once for each row, so the same files are written
        // again each time, with the same contents under the same ids.
        const QString folder = TestSupport::path("fixture-share/applications");
        auto write = [&](const char* id, const QByteArray& contents) { Fixtures::writeFile(folder + "/" + id, contents); };
        write("ide.desktop", entry("IntelliJ IDEA", "/home/u/.local/share/JetBrains/Toolbox/apps/idea/bin/idea.sh %f"));
        write("chrome.desktop", entry("Google Chrome", "/opt/google/chrome/google-chrome %U"));
        write("code.desktop", entry("Visual Studio Code", "/usr/share/code/code --unity-launch %F"));
        // Exec names only a shared interpreter here. The module has to be part of what is matched,
        // or every python3 command would belong to Gaphor.
        write("gaphor.desktop", entry("Gaphor", "python3 -m gaphor"));
        write("tool.desktop", entry("Tool", "java -jar /home/u/Apps/tool/tool.jar"));
        write("htop.desktop", entry("htop", "htop", "Terminal=true\n"));
        // The program of this Exec line is flatpak itself, which starts many applications. The row
        // "/usr/bin/flatpak update" checks that the entry does not claim it.
        write("gimp.desktop", entry("GIMP", "/usr/bin/flatpak run --command=gimp org.gimp.GIMP"));
        write("zed.desktop", entry("Zed", "/home/u/.local/bin/zed"));
        write("alacritty.desktop", entry("Alacritty", "/home/u/.cargo/bin/alacritty"));
        // A bare name with no folder. It must match as a whole word: "fooview photo.png" belongs
        // to the entry and "fooviewer" does not.
        write("fooview.desktop", entry("Foo Viewer", "fooview %F"));
        write("runner.desktop", entry("Runner", "bash /home/u/apps/runner/start.sh"));
        write("firefox.desktop", entry("Firefox ESR", "/usr/lib/firefox-esr/firefox-esr %u"));
        // This folder is shared by many packages, unlike /usr/lib/firefox-esr in the entry above.
        // The entry may claim its own program but not its neighbours there.
        write("multiarch.desktop", entry("Helper", "/usr/lib/x86_64-linux-gnu/libexec/helper"));
        // The quotes are part of the Exec value and hold the path together across its blank.
        write("blanks.desktop", entry("Viewer", "\"/home/u/My Tools/viewer/view\" %f"));
        write("env.desktop", entry("Env App", "env GDK_BACKEND=x11 /home/u/envapp/run"));
        // Home and PATH are passed in place of the test's own. /home/u/.local/bin counts as a PATH
        // folder here, which is why an entry's program in it does not bring its neighbours along.
        return DesktopApps::from(DesktopEntries::load({folder}), home, {"/home/u/.local/bin", "/usr/bin", "/bin"});
    }

private slots:
    // Qt Test runs this after each test function and each data row, also when a failed check has
    // returned early, so no test has to reach its last line for its children to be ended.
    void cleanup() { Children::endAll(); }
    void applicationOfACommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");   // empty: no application
        const QString none;
        const QString idea = "/home/u/.local/share/JetBrains/Toolbox/apps/idea";
        QTest::newRow("an entry's wrapper") << idea + "/bin/idea.sh" << "ide.desktop";
        // The entry's program is apps/idea/bin/idea.sh, yet the java lies in apps/idea/jbr/bin.
        // The application's folder must therefore be apps/idea, one above bin, for both this java
        // and lib/app.jar to fall inside it.
        QTest::newRow("its bundled java running its own jar")
            << idea + "/jbr/bin/java -Xmx2g -classpath " + idea + "/lib/app.jar com.intellij.idea.Main" << "ide.desktop";
        // The same java as in the row above, but its class path lies outside the application's
        // folder. What the interpreter runs decides, not where the interpreter lies.
        QTest::newRow("its bundled java running the user's program") << idea + "/jbr/bin/java -cp /home/u/dev/out Main" << none;
        QTest::newRow("a helper beside an entry's program under /opt") << "/opt/google/chrome/chrome --type=renderer"
                                                                       << "chrome.desktop";
        // With no entry to name it, the application is known by its folder under /opt, and the key
        // is that folder with its closing slash.
        QTest::newRow("/opt with no entry") << "/opt/zoom/zoom" << "/opt/zoom/";
        // Homebrew and conda keep many unrelated programs below one folder, so unlike /opt/zoom
        // they do not stand for a single application.
        QTest::newRow("/opt/homebrew") << "/opt/homebrew/bin/server" << none;
        QTest::newRow("/opt/conda") << "/opt/conda/bin/jupyter-lab" << none;
        QTest::newRow("a toolchain under /opt runs a home script") << "/opt/node-v20/bin/node /home/u/dev/api/server.js" << none;
        QTest::newRow("a system interpreter runs a home script") << "/usr/bin/node /home/u/mcp/server.js" << none;
        QTest::newRow("an entry's program under /usr/share") << "/usr/share/code/code --type=utility" << "code.desktop";
        QTest::newRow("in its folder") << "/usr/share/code/chrome_crashpad_handler --monitor-self" << "code.desktop";
        QTest::newRow("an entry's interpreter and module") << "/usr/bin/python3 -m gaphor" << "gaphor.desktop";
        // The entry says python3 and the process python3.11. The two count as one interpreter as
        // long as the module is the same, which the next row varies.
        QTest::newRow("another python of the family") << "python3.11 -m gaphor" << "gaphor.desktop";
        QTest::newRow("another module") << "/usr/bin/python3 -m http.server" << none;
        QTest::newRow("an entry's jar") << "/usr/bin/java -jar /home/u/Apps/tool/tool.jar" << "tool.desktop";
        // The entry's jar gives the application its folder, /home/u/Apps/tool, so a program below
        // it belongs too, though java itself lies elsewhere.
        QTest::newRow("in the jar's folder") << "/home/u/Apps/tool/lib/helper" << "tool.desktop";
        QTest::newRow("a terminal program") << "htop" << none;
        QTest::newRow("flatpak itself is a starter") << "/usr/bin/flatpak update" << none;
        // Inside a sandbox each flatpak sees its own files at /app, so the path cannot tell which
        // application it is. The key is "/app/", not the id of the GIMP entry.
        QTest::newRow("inside a flatpak sandbox") << "/app/bin/gimp-2.10" << "/app/";
        QTest::newRow("a program on PATH") << "/home/u/.local/bin/zed --foreground" << "zed.desktop";
        // zed's folder is on PATH and holds programs of many origins, so its entry covers the one
        // program and not the folder.
        QTest::newRow("its neighbour on PATH") << "/home/u/.local/bin/claude" << none;
        QTest::newRow("a program in a hidden home folder") << "/home/u/.cargo/bin/alacritty" << "alacritty.desktop";
        // The same limit without PATH: .cargo/bin is not on the PATH given to fixtureApps(), and
        // the entry for alacritty still claims no neighbour.
        QTest::newRow("its neighbour") << "/home/u/.cargo/bin/cargo-watch" << none;
        QTest::newRow("a bare name as Exec gives it") << "fooview photo.png" << "fooview.desktop";
        QTest::newRow("a longer bare name") << "fooviewer" << none;
        QTest::newRow("a shell running an entry's script") << "/bin/bash /home/u/apps/runner/start.sh" << "runner.desktop";
        QTest::newRow("in the script's folder") << "/home/u/apps/runner/bin/worker" << "runner.desktop";
        // The entry's script is in /home/u/apps/runner, and this one is a folder higher. The claim
        // stops at the script's own folder.
        QTest::newRow("a shell running another script") << "/bin/bash /home/u/apps/other.sh" << none;
        QTest::newRow("an application folder under /usr/lib") << "/usr/lib/firefox-esr/firefox-esr -contentproc" << "firefox.desktop";
        QTest::newRow("a shared library folder") << "/usr/lib/x86_64-linux-gnu/libexec/other" << none;
        // A command line is one text without quotes, so splitting it at the first blank would give
        // "/home/u/My". The whole path of the entry has to be compared with the start of the
        // command.
        QTest::newRow("a program with blanks") << "/home/u/My Tools/viewer/view a.png" << "blanks.desktop";
        QTest::newRow("beside it") << "/home/u/My Tools/viewer/thumbnailer" << "blanks.desktop";
        QTest::newRow("after env") << "/home/u/envapp/run" << "env.desktop";
        // The key stops at the snap's name and leaves out the revision, here 4000, so processes of
        // two revisions share one application.
        QTest::newRow("snap") << "/snap/firefox/4000/usr/lib/firefox/firefox" << "/snap/firefox/";
        QTest::newRow("snap on Fedora") << "/var/lib/snapd/snap/code/150/usr/share/code/code" << "/var/lib/snapd/snap/code/";
        // The key ends after the application's id and drops the architecture, branch and commit
        // folders that follow it.
        QTest::newRow("system flatpak") << "/var/lib/flatpak/app/org.gimp.GIMP/x86_64/stable/active/files/bin/gimp"
                                        << "/var/lib/flatpak/app/org.gimp.GIMP/";
        QTest::newRow("user flatpak") << "/home/u/.local/share/flatpak/app/org.foo.Bar/current/x" << "/home/u/.local/share/flatpak/app/org.foo.Bar/";
        QTest::newRow("appimage mount") << "/tmp/.mount_CursorAb/usr/share/cursor/cursor --type=gpu" << "/tmp/.mount_CursorAb/";
        // The key is the file itself, with no slash at its end, since the rest of the Downloads
        // folder is not part of the application.
        QTest::newRow("appimage file") << "/home/u/Downloads/Cursor-0.45.AppImage --no-sandbox" << "/home/u/Downloads/Cursor-0.45.AppImage";
        QTest::newRow("a dev server") << "/home/u/dev/tool/bin/server" << none;
        QTest::newRow("empty") << "" << none;
    }
    void applicationOfACommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, key);
        const auto app = fixtureApps().of(command);
        // No application becomes an empty text, and QString compares null and empty as equal, so
        // this matches the rows that expect none.
        QCOMPARE(app ? app->key : QString(), key);
    }

    // What an interpreter's or a shell's command runs, by each program's own options: an option's
    // value is never the script; the options that run code or a module name no file.
    void scriptOfACommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("script");   // null: nothing named
        QTest::addColumn<bool>("file");
        const QString none;
        // The last argument is true unless a row says otherwise. It is false where the command
        // names code or a module, and it goes unchecked for rows whose script is null.
        auto row = [](const char* tag, const QString& command, const QString& script, bool file = true) {
            QTest::newRow(tag) << command << script << file;
        };
        // python
        row("python -W", "python3 -W ignore /usr/lib/tool/serve.py", "/usr/lib/tool/serve.py");
        // With the value attached to -W the next word is free to be the script. Taking it as the
        // value, as in the row before, would lose app.py.
        row("python -W attached", "python3 -Wignore app.py", "app.py");
        row("python -X", "python3 -X dev /usr/share/tool/run.py", "/usr/share/tool/run.py");
        // In a group of letters the last one takes the next word: -bX is -b and -X, so "dev" is
        // the value of -X and run.py is the script.
        row("python grouped -bX", "python3.11 -bX dev run.py", "run.py");
        // The search ends at the first word that is neither an option nor an option's value, so
        // --port and 1 are left to tool.py.
        row("python flags", "python3 -s -I -u tool.py --port 1", "tool.py");
        row("python -m", "python3 -m http.server 8000", "http.server", false);
        row("python -m attached", "python3 -mhttp.server", "http.server", false);
        // The command line no longer shows where the code argument ended, so only its first word,
        // "import", is given.
        row("python -c", "python3 -c import sys", "import", false);
        // After "--" nothing is an option any more, so a name that starts with a dash is the
        // script.
        row("python --", "python3 -u -- -odd.py", "-odd.py");
        // A lone dash means standard input. The words after it are arguments, so "a" must not be
        // taken for a script.
        row("python from stdin", "python3 - a b", none);
        // The option wants a value and the command ends, so nothing is named and there is no word
        // to read past the end.
        row("python -m at the end", "python3 -m", none);
        // node, tsx, ts-node
        row("node -r", "node -r /usr/lib/node_modules/ts-node/register /home/u/app/server.ts", "/home/u/app/server.ts");
        row("node --require=", "node --require=dotenv/config server.js", "server.js");
        row("node --import", "node --import tsx ./main.ts", "./main.ts");
        row("node --max-old-space-size=", "node --max-old-space-size=4096 dist/index.js", "dist/index.js");
        row("node --inspect and --", "node --inspect=9229 -- server.js", "server.js");
        row("node -e", "node -e console.log(1)", "console.log(1)", false);
        // The code is what follows the equals sign. x.js comes later and is only an argument to
        // that code.
        row("node --eval=", "node --eval=run() x.js", "run()", false);
        row("tsx --tsconfig", "tsx --tsconfig tsconfig.dev.json src/main.ts", "src/main.ts");
        row("ts-node -P", "ts-node -P tsconfig.json src/main.ts", "src/main.ts");
        // deno: -c is its configuration file
        row("deno run --config", "deno run --config deno.json --allow-net main.ts", "main.ts");
        // The same letter means code to python and the shells. Each program needs its own table,
        // or deno.json would be reported as code.
        row("deno run -c", "deno run -c deno.json main.ts", "main.ts");
        // bun
        row("bun --cwd", "bun --cwd web run dev", "dev");
        row("bun -e", "bun -e fetch()", "fetch()", false);
        // ruby
        row("ruby -I -r", "ruby -I lib -r bundler/setup bin/server", "bin/server");
        // Both options carry their values, lib and .bak, so neither may take edit.rb.
        row("ruby attached", "ruby -Ilib -i.bak edit.rb", "edit.rb");
        row("ruby -e", "ruby -e puts", "puts", false);
        // perl
        row("perl -I", "perl -I /usr/share/perl5 -w /home/u/bin/tool.pl", "/home/u/bin/tool.pl");
        row("perl -M and -e", "perl -MData::Dumper -e 1", "1", false);
        // The group ends in e, which takes the next word as code. The word "file" after it is what
        // that code would read.
        row("perl -ne", "perl -ne print file", "print", false);
        // java: the class path or the jar is the program's file
        row("java -cp", "java -Xmx2g -cp /opt/app/lib/app.jar com.example.Main", "/opt/app/lib/app.jar");
        row("java --add-opens -jar", "java --add-opens java.base/java.lang=ALL-UNNAMED -jar app.jar", "app.jar");
        // The module is named by -m and not by a path, so the answer is no file, unlike the class
        // path and the jar above.
        row("java -m", "java -m com.example/com.example.Main", "com.example/com.example.Main", false);
        // npm, pnpm, npx
        row("npm --prefix", "npm --prefix web run dev", "dev");
        row("pnpm -C", "pnpm -C packages/site dev", "dev");
        row("pnpm --filter", "pnpm --filter web dev", "dev");
        // The value of -p is the package to fetch. The command to run from it comes next, so the
        // answer is tsc and not typescript.
        row("npx -p", "npx -p typescript tsc --watch", "tsc");
        row("npx -y", "npx -y @playwright/mcp", "@playwright/mcp");
        row("npx -c", "npx -c eslint", "eslint", false);
        // the shells
        row("bash --rcfile", "bash --rcfile /etc/bash.bashrc /home/u/loop.sh", "/home/u/loop.sh");
        row("bash -O", "bash -O extglob build.sh", "build.sh");
        // Options of bash can start with a plus as well, and +O takes a value just as -O does.
        // Both "extglob" and "errexit" are passed over.
        row("bash +O", "bash +O extglob -o errexit build.sh", "build.sh");
        row("bash -x", "bash -x -e build.sh", "build.sh");
        // The c may stand behind other letters: -lc is a login shell that runs the code after it.
        row("bash -lc", "bash -lc claude", "claude", false);
        row("sh -c", "/bin/sh -c exec vite", "exec", false);
        row("zsh -o", "zsh -o NO_RCS script.zsh", "script.zsh");
        // For fish a capital C gives commands to run before the script, so "true" is its value and
        // the script still follows. The small c in the next row names the code itself.
        row("fish -C", "fish -C true script.fish", "script.fish");
        row("fish -c", "fish -c ls", "ls", false);
        // a program with no table: every option is taken alone
        row("other program", "foo -x bar", "bar");
    }
    void scriptOfACommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, script);
        QFETCH(bool, file);
        // The result is a place in the command and not a text of its own, so in() must be given
        // the same command that was searched.
        const DesktopApps::Script found = DesktopApps::script(command);
        QCOMPARE(found.in(command).toString(), script.isNull() ? QString() : script);
        // Checked apart from the text, because comparing texts would not tell a null script from
        // an empty one. A negative place means that nothing is named.
        QCOMPARE(found.at < 0, script.isNull());
        if (!script.isNull())
            QCOMPARE(found.file, file);
    }

    // An entry gives both its id as the key and its name. An application known only by its folder
    // has that folder as its key and an empty name.
    void entryNamesTheApplication()
    {
        const DesktopApps apps = fixtureApps();
        QCOMPARE(apps.of("/opt/google/chrome/chrome"), (std::optional<DesktopApp>(DesktopApp{"chrome.desktop", "Google Chrome"})));
        QCOMPARE(apps.of("/opt/zoom/ZoomLauncher"), (std::optional<DesktopApp>(DesktopApp{"/opt/zoom/", ""})));
    }

    // A program found through PATH counts by its path and by the file its link leads to, with that
    // file's folder.
    void linkedProgramOnPath()
    {
        const QString bin = TestSupport::path("linked/bin");
        // The program has to exist for the link to lead to it. copyProgram gives an empty path
        // when it fails, which the next check catches.
        const QString real = copyProgram("/bin/sleep", TestSupport::path("linked/home/apps/viewer/viewer-bin"));
        QVERIFY(!real.isEmpty());
        QDir().mkpath(bin);
        QVERIFY(QFile::link(real, bin + "/viewer"));
        const QString folder = TestSupport::path("linked/share/applications");
        // Exec holds only the bare name, so the way to the real file goes through the PATH folder
        // given below and the link in it.
        Fixtures::writeFile(folder + "/viewer.desktop", entry("Viewer", "viewer %f"));
        const DesktopApps apps = DesktopApps::from(DesktopEntries::load({folder}), TestSupport::path("linked/home"), {bin});
        // The bare name, the link, the file it leads to, and a neighbour of that file. The helper
        // is never created: its path in the viewer's folder is enough.
        for (const QString& command : {QString("viewer a.png"), bin + "/viewer", real + " --x", TestSupport::path("linked/home/apps/viewer/helper")})
            QCOMPARE(apps.of(command).value_or(DesktopApp{}).key, QString("viewer.desktop"));
        QVERIFY(!apps.of(TestSupport::path("linked/home/apps/other")));
    }

    // The installed applications follow the entry folders. On the window's thread nothing is read
    // once something was: the applications read last answer at once, and a worker reads the
    // folders again.
    void installedFollowsTheEntries()
    {
        // Put back at the end, because adoptedApplicationsAreNoOrphans later writes its own entry
        // under the folder this variable names.
        const QByteArray before = qgetenv("XDG_DATA_DIRS");
        const QString share = TestSupport::path("installed-share");
        qputenv("XDG_DATA_DIRS", share.toLocal8Bit());
        const QString program = QDir::homePath() + "/apps/notes/notes";
        QTRY_VERIFY(!DesktopApps::installed()->of(program));
        // Holding the earlier object keeps its address from being used again, so the comparison of
        // addresses below can tell a new object from the same one.
        const std::shared_ptr<const DesktopApps> earlier = DesktopApps::installed();
        Fixtures::writeFile(share + "/applications/notes.desktop", entry("Notes", program.toUtf8()));
        QCOMPARE(DesktopApps::installed().get(), earlier.get());
        // The retry runs the event loop between attempts, which gives the worker's result time to
        // arrive on this thread.
        QTRY_COMPARE(DesktopApps::installed()->of(program).value_or(DesktopApp{}).name, QString("Notes"));
        // Off the window's thread they are read there and then.
        const QString viewer = QDir::homePath() + "/apps/viewer/viewer";
        Fixtures::writeFile(share + "/applications/viewer.desktop", entry("Viewer", viewer.toUtf8()));
        QString seen;
        // This thread is blocked in join() and runs no events meanwhile, so the answer can only
        // come from a read made inside the other thread. After the join, seen can be read without
        // a lock.
        std::thread([&] { seen = DesktopApps::installed()->of(viewer).value_or(DesktopApp{}).name; }).join();
        QCOMPARE(seen, QString("Viewer"));
        // In a folder that already exists: an entry added, one rewritten in place, one renamed in.
        const QString sketch = QDir::homePath() + "/apps/sketch/sketch";
        Fixtures::writeFile(share + "/applications/sketch.desktop", entry("Sketch", sketch.toUtf8()));
        QTRY_COMPARE(DesktopApps::installed()->of(sketch).value_or(DesktopApp{}).name, QString("Sketch"));
        // The list of files stays the same and only the contents change, so watching for names
        // that come and go would miss this one.
        Fixtures::writeFile(share + "/applications/notes.desktop", entry("Notebook", program.toUtf8()));
        QTRY_COMPARE(DesktopApps::installed()->of(program).value_or(DesktopApp{}).name, QString("Notebook"));
        const QString paint = QDir::homePath() + "/apps/paint/paint";
        // Written beside the applications folder and under a name that is no entry's, so the entry
        // first shows up whole, by the rename alone.
        Fixtures::writeFile(share + "/paint.desktop.new", entry("Paint", paint.toUtf8()));
        QVERIFY(QFile::rename(share + "/paint.desktop.new", share + "/applications/paint.desktop"));
        QTRY_COMPARE(DesktopApps::installed()->of(paint).value_or(DesktopApp{}).name, QString("Paint"));
        // Read again after a change that changes no application: the same object, whose answers
        // kept per process hold.
        const std::shared_ptr<const DesktopApps> same = DesktopApps::installed();
        Fixtures::writeFile(share + "/applications/notes.txt", "not an entry");
        // A call off the window's thread reads the folders before it returns, so once joined, the
        // comparison below comes after a real second read.
        std::thread([] { DesktopApps::installed(); }).join();
        QCOMPARE(DesktopApps::installed().get(), same.get());
        QVERIFY(QFile::remove(share + "/applications/notes.txt"));
        QVERIFY(QFile::remove(share + "/applications/sketch.desktop"));
        QTRY_VERIFY(!DesktopApps::installed()->of(sketch));
        QVERIFY(QFile::remove(share + "/applications/notes.desktop"));
        QTRY_VERIFY(!DesktopApps::installed()->of(program));
        qputenv("XDG_DATA_DIRS", before);
    }

    // Real processes adopted by a stand-in user manager (a file named systemd whose parent is init,
    // a child subreaper): (a) a program an installed entry names, started by a double fork as a
    // desktop launcher starts it; (b) a program in an AppImage's mount, which no entry names; (c) a
    // script run by a system interpreter whose terminal has ended. An hour later only (c) is an
    // orphan and only (c) is freed; (a), holding a large share of memory, is asked to quit.
    void adoptedApplicationsAreNoOrphans()
    {
        // Perl is on every Debian system (perl-base is essential), so the case runs everywhere.
        const QString interpreter = QStringLiteral("/usr/bin/perl");
        QVERIFY(QFile::exists(interpreter));
        // A copy of sleep under its own name and folder gives a harmless process whose path is the
        // one the entry names.
        const QString editor = copyProgram("/bin/sleep", QDir::homePath() + "/.local/share/fake-editor/bin/fake-editor");
        const QString appImage = copyProgram("/bin/sleep", TestSupport::path("tmp/.mount_FakeApA1/usr/bin/fake-appimage"));
        QVERIFY(!editor.isEmpty() && !appImage.isEmpty());
        const QString script = QDir::homePath() + "/mcp/server.pl";
        Fixtures::writeFile(script, "sleep 600;\n");
        // Written before the manager starts anything, and waited for below, so the entry is
        // already known when Monitor::build sorts the processes.
        Fixtures::writeFile(qEnvironmentVariable("XDG_DATA_DIRS") + "/applications/fake-editor.desktop",
                            entry("Fake Editor", editor.toUtf8() + " --new-window %F"));
        // Read again off the window's thread, which this test's is.
        QTRY_VERIFY(DesktopApps::installed()->of(editor));

        // The order matters: program(0), program(1) and program(2) below are the editor, the
        // AppImage program and the perl script.
        FakeUserManager manager({{editor, "600"}, {appImage, "600"}, {interpreter, script}});
        QVERIFY(manager.started());
        const Proc a = manager.program(0);
        const Proc b = manager.program(1);
        const Proc c = manager.program(2);
        for (const Proc& p : {a, b, c})
            QCOMPARE(p.ppid, manager.manager().id);
        // Twice this figure is passed as the computer's memory. With 0 there would be no share to
        // work out, and the finding about the holder would mean nothing.
        QVERIFY(a.footprintBytes > 0);

        // An hour and more later, under memory pressure, on a computer whose memory (a) holds half of.
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(7200);
        const SystemStats stats = Fixtures::stats(10);
        // The real manager runs in its own unit (user@UID.service), which makes it a managed pid.
        const QSet<int32_t> managed{manager.manager().id};
        // With a footprint of 3 MB, say, the memory given is 6 MB and the editor's share is one
        // half, whatever the real computer has.
        const Snapshot s = Monitor::build(manager.sample(), stats, managed, Thresholds(), 2 * a.footprintBytes, {}, Trend(), later);

        QCOMPARE(Fixtures::ids(s.orphans), QList<int32_t>{c.id});
        QSet<int32_t> freed;
        // Collects the pids of all freeable findings into one set, so the check below also fails
        // if (a) or (b) is offered by a finding other than the orphans'.
        for (const Finding& f : s.freeable())
            for (int32_t pid : f.remedy.pids)
                freed.insert(pid);
        QCOMPARE(freed, QSet<int32_t>{c.id});
        const auto holder = std::find_if(s.findings.cbegin(), s.findings.cend(),
                                         [](const Finding& f) { return f.id == "holder:fake-editor"; });
        QVERIFY(holder != s.findings.cend());
        QCOMPARE(holder->remedy, Remedy::quitApp("fake-editor"));

        // Quitting it finds it as a running application and leaves the others.
        std::optional<bool> quit;
        QObject context;
        // The optional tells "no answer yet" from an answer of false. The answer is waited for by
        // running events, so quit and context have to live until then.
        Killer::quitApp("fake-editor", 30, &context, [&](bool done) { quit = done; });
        QTRY_VERIFY_WITH_TIMEOUT(quit.has_value(), 60000);   // the 30 s grace at most, and a loaded machine
        QVERIFY(*quit);
        QTRY_VERIFY(!Killer::isSame(a));
        QVERIFY(Killer::isSame(b) && Killer::isSame(c));
    }

    // A hidden automation browser adopted by the user manager: whatever started it has ended.
    void adoptedAutomationBrowserIsFromAnEndedSession()
    {
        const QString browser = copyProgram("/bin/dash", TestSupport::path("automation/chrome"));
        QVERIFY(!browser.isEmpty());
        // The words after the code are only there to be seen in the command line. The ":" after
        // the sleep keeps the shell from replacing itself with sleep as its last command, so the
        // process stays "chrome".
        FakeUserManager manager({{browser, "-c", "sleep 600; :", "chrome", "--user-data-dir=/tmp/puppeteer_dev_profile-Ab"}});
        QVERIFY(manager.started());
        const Proc r = manager.program(0);
        // The 7200 seconds added to the clock are the "2 h" in the title expected below.
        const Snapshot s = Monitor::build(manager.sample(), SystemStats(), {manager.manager().id}, Thresholds(), 0, {}, Trend(),
                                          QDateTime::currentDateTimeUtc().addSecs(7200));
        const auto found = std::find_if(s.findings.cbegin(), s.findings.cend(),
                                        [&](const Finding& f) { return f.id == "automation:" + QString::number(r.id); });
        QVERIFY(found != s.findings.cend());
        QVERIFY2(found->title.startsWith("A hidden automation chrome from an ended session has run 2 h"), qPrintable(found->title));
        QCOMPARE(found->startedBy, QString("an ended session"));
    }
};

MIREV_TEST_MAIN(TestDesktopApps)
#include "tst_desktopapps.moc"
