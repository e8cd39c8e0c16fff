// Tests of the app icons: the tint, the symbols and their pictures, resolving a group's icon, the memo and the image cache.
#include "App/Design/AppIcons.h"
#include "App/Design/CardFace.h"
#include "App/Design/IconView.h"
#include "App/Design/Symbols.h"
#include "App/History/HistoryFigures.h"
#include "App/Navigation/Nav.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Process/Classifier.h"
#include "Core/Process/Programs.h"
#include "Core/Report/Usage.h"
#include "FindingFixtures.h"
#include "Fixtures.h"
#include "Platform/Desktop/Workspace.h"
#include "TestSupport.h"
#include "support/FakeWorkspace.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

// The symbol expected for a name that is neither a database server nor a shell. An empty name and
// one of nothing but colons get it too, so it is the fallback as well as the picture for code.
const QString chevron = QStringLiteral("chevron.left.forwardslash.chevron.right");

// Whether any pixel of the picture shows something.
bool drawn(const QPixmap& pixmap)
{
    // A null pixmap turns into an image of height 0, so the loops don't run and the answer is
    // false. Callers therefore catch a failed picture and a blank one with the same check.
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

// The names the views pass to the symbols directly.
const QStringList viewNames {
    QStringLiteral("gearshape"),                 // settings link, settings tab, a bracketed group
    QStringLiteral("slider.horizontal.3"),       // settings tab
    QStringLiteral("pin"),                       // settings tab
    QStringLiteral("pin.fill"),                  // a kept program
    QStringLiteral("info.circle"),               // info button, settings tab
    QStringLiteral("folder"),                    // about pane, disk rows
    QStringLiteral("bell"),                      // alerts on / not set up
    QStringLiteral("bell.slash"),                // notifications off
    QStringLiteral("magnifyingglass"),           // search field, no results
    QStringLiteral("checkmark.circle"),          // nothing to show, nothing to clean
    QStringLiteral("checkmark.circle.fill"),     // a fix done
    QStringLiteral("exclamationmark.circle"),    // a fix left running
    QStringLiteral("exclamationmark.circle.fill"), // not fine
    QStringLiteral("exclamationmark.triangle"),  // the scan stopped
    QStringLiteral("ellipsis"),                  // the panel's more button
    QStringLiteral("eye"),                       // what is watched
    QStringLiteral("clock"),                     // history collecting
    QStringLiteral("airplane"),                  // autopilot still learning
    QStringLiteral("person.2"),                  // no sessions
};

} // namespace

// AppIcons keeps its workspace and its remembered answers outside this class, so they outlast a
// single test. Tests that install a workspace take it out again at their end, and tests of the
// memo use group names that no other test here asks for.
class TestAppIcons : public QObject {
    Q_OBJECT
private slots:
    // The generic application's icon (no entry) reads no file: once every start warned about an
    // empty file name.
    void noEntryReadsNoFile()
    {
        // The pattern matches a warning with at least one character in it, so a warning logged by
        // either call below fails the test. It has to be set before those calls, and Qt Test drops
        // it again when this test function ends.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QCOMPARE(LinuxWorkspace().iconName(QString()), std::nullopt);
        QVERIFY(!AppIcons::image(QString(), 95).isNull());
    }

    // The text is hashed as hash = (hash * 31 + scalar) % 65536, and the hash modulo 3 picks one
    // of three opacities. The first four rows reach each remainder: 0 gives 0, 97 gives 1, 3105
    // gives 0 and 98 gives 2.
    void tintOpacity_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("opacity");
        QTest::newRow("empty: hash 0") << "" << 0.13;
        QTest::newRow("a: 97") << "a" << 0.19;
        QTest::newRow("ab: 97 × 31 + 98 = 3105") << "ab" << 0.13;
        QTest::newRow("b: 98") << "b" << 0.25;
        // One scalar U+1F600 (128512 mod 65536 = 62976), not its two UTF-16 units (which give 3427).
        QTest::newRow("a scalar beyond 16 bits") << QString::fromUcs4(U"\U0001F600") << 0.13;
        // Long texts fold modulo 65536 at every step.
        QTest::newRow("a path") << "/usr/share/applications/firefox-esr.desktop" << 0.0;
    }

    void tintOpacity()
    {
        QFETCH(QString, text);
        QFETCH(qreal, opacity);
        // Repeats the hash independently of AppIcons. The largest step is 65535 * 31 plus a scalar
        // of at most 0x10FFFF, about 3.1 million, so it fits in 32 bits with no overflow.
        if (opacity == 0.0) {
            quint32 hash = 0;
            for (char32_t c : text.toUcs4())
                hash = (hash * 31 + c) % 65536;
            opacity = QList<qreal> { 0.13, 0.19, 0.25 }.at(hash % 3);
        }
        QCOMPARE(AppIcons::tintOpacity(IconRef::symbol(text)), opacity);
        // The case does not matter, only the text.
        QCOMPARE(AppIcons::tintOpacity(IconRef::app(text)), opacity);
        // The colour comes from the palette and the opacity from the text. A palette with a known
        // text colour lets the two be checked apart.
        QPalette palette;
        palette.setColor(QPalette::WindowText, Qt::black);
        // QColor keeps alpha in 16 bits.
        QVERIFY(qAbs(AppIcons::tint(IconRef::app(text), palette).alphaF() - opacity) < 1.0 / 65535);
        // QColor::rgb() reports full opacity whatever the alpha is, so this compares the colour
        // channels alone.
        QCOMPARE(AppIcons::tint(IconRef::app(text), palette).rgb(), QColor(Qt::black).rgb());
    }

    // The name is judged by its first word, with leading colons skipped and what follows the next
    // colon ignored: ":mysqld: main" is looked up as "mysqld".
    void symbolFor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        const QString cylinder = QStringLiteral("cylinder.split.1x2");
        QTest::newRow("a database's process title") << "postgres: walwriter" << cylinder;
        QTest::newRow("every database server") << "clickhouse-server" << cylinder;
        QTest::newRow("postmaster") << "postmaster" << cylinder;
        QTest::newRow("a leading colon is skipped") << ":mysqld: main" << cylinder;
        QTest::newRow("zsh") << "zsh" << "terminal";
        QTest::newRow("fish with a title") << "fish: ~/src" << "terminal";
        QTest::newRow("node") << "node" << chevron;
        QTest::newRow("a database session is no server") << "sqlite3" << chevron;
        // The word has to match whole. Looking for "bash" at the start of the name would wrongly
        // give the terminal here.
        QTest::newRow("a shell's name inside a word") << "bashful" << chevron;
        QTest::newRow("empty") << "" << chevron;
        QTest::newRow("colons only") << "::" << chevron;
    }

    void symbolFor()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QCOMPARE(AppIcons::symbol(name), symbol);
    }

    // The rows follow the order in which resolve tries its sources: the installed Claude app,
    // running applications, the group's processes, installed applications, and last a symbol. A
    // row named "on to" or "before" pins the step between two sources.
    void resolving_data()
    {
        // group: the name asked, or "#N" for the classifier's group of the fixture's process N.
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("claudeInstalled");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");

        // The fake desktop lists a running "Claude Code" in each row, so this one also shows that
        // the installed app wins over the running one.
        QTest::newRow("Claude Code: the installed Claude app, running or not")
            << "Claude Code" << true << "app" << "/apps/claude.desktop";
        QTest::newRow("claude: the same") << "claude" << true << "app" << "/apps/claude.desktop";
        QTest::newRow("Claude Code without the app: the running applications")
            << "Claude Code" << false << "app" << "/apps/claude-code-running.desktop";
        QTest::newRow("running, by its name") << "Web Browser" << false << "app" << "/apps/org.example.browser.desktop";
        QTest::newRow("running, by its entry's file name")
            << "org.example.browser" << false << "app" << "/apps/org.example.browser.desktop";
        QTest::newRow("running without an entry: on to the processes") << "#0" << false << "app" << "/opt/Loose.app";
        // The command also lies inside /opt/Shop.app, so a lookup that took the bundle first would
        // return that folder instead of the entry.
        QTest::newRow("a process whose program an entry names, before its .app") << "#1" << false << "app"
                                                                                  << "/apps/shop.desktop";
        QTest::newRow("a process inside an app folder, the app not running")
            << "#2" << false << "app" << "/Applications/Example.app";
        QTest::newRow("installed, by name") << "Text Editor" << false << "app" << "/apps/editor.desktop";
        QTest::newRow("[tag] Example is looked up as Example")
            << "[tag] Text Editor" << false << "app" << "/apps/editor.desktop";
        QTest::newRow("[tag] Nothing: gearshape") << "[tag] Nothing" << false << "symbol" << "gearshape";
        // Without its tag the name would get the database symbol. Brackets lead to the gearshape
        // before the symbols by name are considered.
        QTest::newRow("[tag] postgres: still gearshape") << "[tag] postgres" << false << "symbol" << "gearshape";
        QTest::newRow("[unclosed: gearshape") << "[unclosed" << false << "symbol" << "gearshape";
        QTest::newRow("a database") << "postgres" << false << "symbol" << "cylinder.split.1x2";
        QTest::newRow("a shell") << "zsh" << false << "symbol" << "terminal";
        QTest::newRow("code") << "node" << false << "symbol" << chevron;
    }

    // resolve is given the desktop as an argument and doesn't use the memo, so the rows can't
    // influence each other through remembered answers.
    void resolving()
    {
        QFETCH(QString, group);
        QFETCH(bool, claudeInstalled);
        QFETCH(QString, kind);
        QFETCH(QString, text);

        const QList<Proc> procs {
            Fixtures::proc(70, 1, QStringLiteral("/opt/Loose.app/Contents/MacOS/Loose")),
            Fixtures::proc(71, 1, QStringLiteral("/opt/Shop.app/Contents/MacOS/shop --x")),
            Fixtures::proc(72, 1, QStringLiteral("/Applications/Example.app/Contents/Library/x")),
        };
        // "#1" becomes the group the classifier gives to the process at index 1. The data rows
        // can't hold that name themselves because the processes are built here.
        if (group.startsWith(QLatin1Char('#')))
            group = Classifier::group(procs.at(group.mid(1).toInt()));

        FakeWorkspace desktop;
        // The last application runs under the group of process 0 but has an empty entry path. It
        // must not count as a match, or "#0" would end with an empty icon instead of
        // /opt/Loose.app.
        desktop.running = {
            { QStringLiteral("Claude Code"), QStringLiteral("/apps/claude-code-running.desktop") },
            { QStringLiteral("Web Browser"), QStringLiteral("/apps/org.example.browser.desktop") },
            { Classifier::group(procs[0]), QString() },
        };
        // Filed under "Claude", which is neither of the group names asked for, "Claude Code" and
        // "claude". The rows pass only if resolve maps both to this application.
        if (claudeInstalled)
            desktop.installedEntries.insert(QStringLiteral("Claude"), QStringLiteral("/apps/claude.desktop"));
        desktop.installedEntries.insert(QStringLiteral("Text Editor"), QStringLiteral("/apps/editor.desktop"));
        // Keyed by process id: 71 is the shop process, so "#1" finds its entry here.
        desktop.processEntries.insert(71, QStringLiteral("/apps/shop.desktop"));

        const IconRef ref = AppIcons::resolve(group, procs, desktop);
        QCOMPARE(ref.kind == IconRef::Kind::app ? QStringLiteral("app") : QStringLiteral("symbol"), kind);
        QCOMPARE(ref.text, text);
    }

    // The bundle runs up to the first ".app/" in the command, or is the whole command if that ends
    // in ".app". An empty expected bundle means that the group falls back to a symbol.
    void bundleOfACommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("bundle");
        QTest::newRow("inside") << "/Applications/Example.app/Contents/MacOS/Example --flag" << "/Applications/Example.app";
        QTest::newRow("the first .app/") << "/a/B.app/c/D.app/e" << "/a/B.app";
        QTest::newRow("ending in .app") << "/Volumes/x/Ends.app" << "/Volumes/x/Ends.app";
        QTest::newRow("used whole, arguments and all") << "run /x/Y.app" << "run /x/Y.app";
        // Contains ".app", but with no slash after it and not at the end, so it names no bundle.
        QTest::newRow("no bundle") << "/usr/bin/thing.application" << "";
    }

    // The first process of the group gives the bundle its command line names.
    void bundleOfACommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, bundle);
        Proc p = Fixtures::proc(80, 1, command);
        // Nothing is running or installed on this desktop, so the command line is the one source
        // left that can give an app icon.
        FakeWorkspace desktop;
        // Process 79 comes first and names no bundle. The right answer needs the process that
        // belongs to the group, not simply the first in the list.
        const IconRef ref = AppIcons::resolve(Classifier::group(p), { Fixtures::proc(79, 1, "/usr/bin/other"), p }, desktop);
        if (bundle.isEmpty())
            QCOMPARE(ref.kind, IconRef::Kind::symbol);
        else
            QCOMPARE(ref, IconRef::app(bundle));
    }

    // ref remembers what it answered for a group, while resolve works the answer out anew. Asking
    // both after the desktop has changed shows the difference.
    void theMemoKeepsTheFirstAnswer()
    {
        // Shared, because AppIcons holds the workspace while the test goes on changing it.
        auto desktop = std::make_shared<FakeWorkspace>();
        AppIcons::setWorkspace(desktop);
        const QString group = QStringLiteral("Late Starter");
        QCOMPARE(AppIcons::ref(group, {}), IconRef::symbol(chevron));
        // The app starts afterwards: the group keeps the symbol it got, whoever asks.
        desktop->running.append({ group, QStringLiteral("/apps/late.desktop") });
        QCOMPARE(AppIcons::resolve(group, {}, *desktop), IconRef::app(QStringLiteral("/apps/late.desktop")));
        QCOMPARE(AppIcons::ref(group, {}), IconRef::symbol(chevron));
        // A process with a bundle in its command doesn't reopen the question either.
        QCOMPARE(AppIcons::ref(group, { Fixtures::proc(5, 1, QStringLiteral("/x/Late Starter.app")) }),
                 IconRef::symbol(chevron));
        // Takes the fake out, so that later tests don't get their icons from it.
        AppIcons::setWorkspace(nullptr);
    }

    // The real desktop reads /proc and desktop entries: it is asked on a thread of its own, the
    // group shows its symbol meanwhile, and views that follow the group take the answer when it is in.
    void theDesktopIsAskedInTheBackground()
    {
        auto desktop = std::make_shared<FakeWorkspace>();
        const QString group = QStringLiteral("Background Starter");
        const QString entry = QStringLiteral("/apps/background.desktop");
        // The application is running before the first question, so the symbol shown at first comes
        // from asking in the background and not from a missing answer.
        desktop->running.append({ group, entry });
        AppIcons::setWorkspace(desktop, true);
        // Connected before the first ref, so an answer that comes at once is still counted.
        QSignalSpy resolved(AppIcons::notifier(), &AppIconNotifier::resolved);
        IconView view(AppIcons::ref(group, {}), 28);
        // The view was built from a plain IconRef and doesn't know its group. Following the group
        // is what lets it replace the symbol later.
        view.follow(group);
        QCOMPARE(view.ref(), IconRef::symbol(chevron));
        // Asked once however often it is drawn before the answer.
        QCOMPARE(AppIcons::ref(group, {}), IconRef::symbol(chevron));
        // Waiting runs the event loop for up to five seconds, so the answer can reach the main
        // thread.
        QVERIFY(QTest::qWaitFor([&] { return !resolved.isEmpty(); }, 5000));
        // Two calls of ref came before the answer, yet one signal follows: the second joined the
        // question already under way.
        QCOMPARE(resolved.size(), 1);
        QCOMPARE(resolved.first().first().toString(), group);
        QCOMPARE(AppIcons::ref(group, {}), IconRef::app(entry));
        // The test hasn't touched the view since follow, so it changed by itself.
        QCOMPARE(view.ref(), IconRef::app(entry));

        // A group's own process decides, looked up off the main thread among many.
        const Proc own = Fixtures::proc(4242, 1, QStringLiteral("/x/Bundled Thing.app/Contents/MacOS/thing"));
        // The group's own process stands behind 300 others, so the lookup has to go through the
        // whole list to find it.
        QList<Proc> procs;
        for (int i = 0; i < 300; ++i)
            procs.append(Fixtures::proc(5000 + i, 1, QStringLiteral("/usr/bin/tool%1").arg(i)));
        procs.append(own);
        const QString ownGroup = Classifier::group(own);
        // The first call starts the lookup and returns a symbol at once. The calls repeated below
        // then wait for the remembered answer to change.
        QCOMPARE(AppIcons::ref(ownGroup, procs).kind, IconRef::Kind::symbol);
        QVERIFY(QTest::qWaitFor([&] { return AppIcons::ref(ownGroup, procs).kind == IconRef::Kind::app; }, 5000));
        // Asking in the background must end with the same answer as resolving directly.
        QCOMPARE(AppIcons::ref(ownGroup, procs), AppIcons::resolve(ownGroup, procs, *desktop));
        AppIcons::setWorkspace(nullptr);
    }

    // IconRef serves as a hash key, so equality and hash have to cover the kind as well as the
    // text. Of the three references the repeated app merges with the first, and the symbol of the
    // same text stays apart.
    void referencesAreKeys()
    {
        QSet<IconRef> set { IconRef::app("x"), IconRef::symbol("x"), IconRef::app("x") };
        QCOMPARE(set.size(), 2);
        QVERIFY(IconRef::app("x") != IconRef::symbol("x"));
    }

    // The key is the path, "#" and the size cut down to a whole number, not rounded: 28.6 gives 28
    // and 0.4 gives 0. Sizes with the same whole part thus share one picture.
    void imageCacheKey_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<QString>("key");
        QTest::newRow("28") << 28.0 << "/apps/a.desktop#28";
        QTest::newRow("28.6 drops its fraction") << 28.6 << "/apps/a.desktop#28";
        QTest::newRow("29") << 29.0 << "/apps/a.desktop#29";
        QTest::newRow("below one") << 0.4 << "/apps/a.desktop#0";
    }

    void imageCacheKey()
    {
        QFETCH(qreal, size);
        QFETCH(QString, key);
        QCOMPARE(AppIcons::imageKey(QStringLiteral("/apps/a.desktop"), size), key);
    }

    // A copy of a program started by the test, with a desktop entry in a temporary XDG_DATA_DIRS.
    void theDesktopsOwnApplications()
    {
        const QString data = TestSupport::path("icons-data");
        const QString program = TestSupport::path("bin/mirev-iconprobe");
        QDir().mkpath(TestSupport::path("bin"));
        // QFile::copy refuses to overwrite, so a program left by an earlier run has to go first.
        QFile::remove(program);
        // A copy has an executable path of its own, which the entry's Exec line can name without
        // matching other sleep processes on the machine.
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), program));
        const QString entry = data + QStringLiteral("/applications/probe-app.desktop");
        Fixtures::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Icon Probe\nIcon=mirev-iconprobe\nExec="
                                       + program.toUtf8() + " 60\n");
        Fixtures::writeFile(data + QStringLiteral("/icons/hicolor/scalable/apps/mirev-iconprobe.svg"),
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#c33\"/></svg>");
        // Put back at the end. If the variable was unset, it is put back empty, which the XDG
        // rules treat the same way.
        const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", data.toUtf8());

        QProcess child;
        child.start(program, { QStringLiteral("60") });
        // The process id is read next and is valid only once the child has started.
        QVERIFY(child.waitForStarted());
        const int32_t pid = int32_t(child.processId());
        // Carries the child's real id, since the desktop finds the executable through the running
        // process and not through this command text.
        Proc probe = Fixtures::proc(pid, int32_t(::getpid()), program + QStringLiteral(" 60"));
        const QString group = Classifier::group(probe);
        QCOMPARE(group, QStringLiteral("mirev-iconprobe"));

        {
            auto desktop = std::make_shared<LinuxWorkspace>();
            QVERIFY(desktop->runningApplications().contains(RunningApplication { QStringLiteral("Icon Probe"), entry }));
            // Found by name among the running applications, and by its executable among the group's processes.
            QCOMPARE(AppIcons::resolve(QStringLiteral("Icon Probe"), {}, *desktop), IconRef::app(entry));
            // The group is named after the program, which is neither the entry's Name nor its file
            // name. The match can come only from the process.
            QCOMPARE(AppIcons::resolve(group, { probe }, *desktop), IconRef::app(entry));
            QCOMPARE(AppIcons::resolve(QStringLiteral("[tag] Nothing"), { probe }, *desktop),
                     IconRef::symbol(QStringLiteral("gearshape")));
            QCOMPARE(desktop->iconFile(QStringLiteral("mirev-iconprobe")),
                     std::optional(data + QStringLiteral("/icons/hicolor/scalable/apps/mirev-iconprobe.svg")));
            // A name that steps up a directory gives no file.
            QVERIFY(!desktop->iconFile(QStringLiteral("../mirev-iconprobe")));

            // The entry's icon, drawn once per path and whole size at twice the pixels.
            AppIcons::setWorkspace(desktop);
            const QPixmap first = AppIcons::image(entry, 28);
            // A size of 28 at a pixel ratio of 2 makes 56 by 56 pixels.
            QCOMPARE(first.size(), QSize(56, 56));
            QCOMPARE(first.devicePixelRatio(), 2.0);
            QVERIFY(drawn(first));
            // Pixel 28, 28 is in the middle of the 56 pixel picture. The icon is one rectangle
            // filled with #c33, which is short for #cc3333.
            QCOMPARE(QColor(first.toImage().pixel(28, 28)), QColor(0xcc, 0x33, 0x33));
            const QPixmap again = AppIcons::image(entry, 28.6);
            // Equal cache keys mean that both pixmaps share the same contents, so the second call
            // drew nothing new.
            QCOMPARE(again.cacheKey(), first.cacheKey());
            QVERIFY(AppIcons::image(entry, 29).cacheKey() != first.cacheKey());
            // A path that is no entry still draws the generic application icon.
            QVERIFY(drawn(AppIcons::image(TestSupport::path("gone.desktop"), 28)));
            AppIcons::setWorkspace(nullptr);
        }
        child.kill();
        // Also collects the ended child. Until then it would stay in the process table and could
        // still be listed.
        child.waitForFinished();
        {
            // Not running any more: still found as an installed application by its name.
            LinuxWorkspace desktop;
            QVERIFY(desktop.runningApplications().isEmpty());
            // An installed application is found by the entry's Name and, in the next line, by its
            // file name without the suffix.
            QCOMPARE(desktop.fullPath(QStringLiteral("Icon Probe")), std::optional(entry));
            QCOMPARE(desktop.fullPath(QStringLiteral("probe-app")), std::optional(entry));
            QVERIFY(!desktop.fullPath(QStringLiteral("Nothing")));
        }
        qputenv("XDG_DATA_DIRS", oldDirs);
    }

    // A fractional size goes up to the next whole pixel in the size hint, 22.5 to 23, unlike the
    // image key, which drops the fraction.
    void iconViewSizes()
    {
        IconView app(IconRef::app(QStringLiteral("/nowhere.desktop")), 28);
        QCOMPARE(app.sizeHint(), QSize(28, 28));
        IconView tile(IconRef::symbol(QStringLiteral("terminal")), 22.5);
        QCOMPARE(tile.sizeHint(), QSize(23, 23));
    }

    // Every symbol name the screens can ask for has a bundled picture.
    void everyNameHasAPicture_data()
    {
        using namespace FindingFixtures;
        QTest::addColumn<QString>("name");
        QSet<QString> seen;
        // Adds a row for a name not seen before, so each picture is tested once, under the first
        // place that asks for it. Empty names are skipped, as they ask for no picture.
        auto add = [&seen](const QString& where, const QString& name) {
            if (name.isEmpty() || seen.contains(name))
                return;
            seen.insert(name);
            QTest::newRow(qPrintable(where + QStringLiteral(": ") + name)) << name;
        };

        for (Destination d : Destinations::allCases())
            add(QStringLiteral("sidebar"), Destinations::symbol(d));

        // Each finding kind's card, with no process behind it, shows a symbol.
        const Snapshot empty = snapshot({});
        for (const QString& kind : Usage::findingKinds()) {
            const CardFace face(finding(kind, Remedy::advice(QStringLiteral("Wait")), 0, QStringLiteral("x holds 1 GB")),
                                empty);
            // A card may show an application's icon instead, and that needs no bundled picture.
            if (face.icon.kind == IconRef::Kind::symbol)
                add(QStringLiteral("finding ") + kind, face.icon.text);
        }

        for (const QString& db : Programs::databases())
            add(QStringLiteral("database"), AppIcons::symbol(db));
        add(QStringLiteral("shell"), AppIcons::symbol(QStringLiteral("zsh")));
        add(QStringLiteral("code"), AppIcons::symbol(QStringLiteral("node")));

        for (const QString& cause : { QStringLiteral("db:postgres"), QStringLiteral("automation:chrome:1"),
                                      QStringLiteral("orphan:4711") }) {
            HistoryData::Lane lane;
            lane.cause = cause;
            // The label is the part between the first and second colon: "postgres", "chrome" and
            // "4711".
            lane.label = cause.section(QLatin1Char(':'), 1, 1);
            add(QStringLiteral("lane ") + cause, HistoryFigures::laneLook(lane).icon);
        }

        for (const QString& name : viewNames)
            add(QStringLiteral("view"), name);
    }

    void everyNameHasAPicture()
    {
        QFETCH(QString, name);
        Symbols::icon(name);   // loads the bundled pictures
        QVERIFY2(QFile::exists(QStringLiteral(":/symbols/%1.svg").arg(name)), qPrintable(name));
        // A file can exist and still draw nothing, so the pixels are checked too.
        QVERIFY(drawn(Symbols::pixmap(name, 16, Qt::black)));
    }
};

// The tests make widgets and pixmaps, which need a running QApplication. The include below brings
// in the meta-object code for a Q_OBJECT class declared in a source file.
MIREV_TEST_WIDGETS_MAIN(TestAppIcons)
#include "tst_app_appicons.moc"
