// Tests of reading desktop entries.
#include "Fixtures.h"
#include "Platform/Desktop/DesktopEntries.h"
#include "Platform/Desktop/KeyFile.h"
#include "Platform/Desktop/SettingsTool.h"
#include "TestSupport.h"

#include <QTemporaryDir>

namespace {

// The macro is a string literal that the compiler joins with "/applications". loadFixtures() reads
// this folder, while the other tests write the files they need.
const QString fixtures = QStringLiteral(MIREV_TEST_DATA "/applications");

// An entry that names a program (and its TryExec), as a parsed file gives it.
DesktopEntry programEntry(const QString& id, const QString& name, const QString& exec, const QString& tryExec = {})
{
    // The fields not set here keep their defaults, path among them, so these entries stand for no
    // file on disk.
    DesktopEntry e;
    e.id = id;
    e.name = name;
    e.exec = exec;
    e.tryExec = tryExec;
    return e;
}

} // namespace

// Most tests write small files into folders of their own and compare what the readers make of
// them. Only programPathsAndExecutables() depends on the system, through /bin/sh and the sleep
// found on PATH, and folders() sets the variables it reads.
class TestDesktopEntries : public QObject {
    Q_OBJECT
private slots:
    void loadFixtures()
    {
        const QList<DesktopEntry> entries = DesktopEntries::load({fixtures});
        // Looked up by id, so the test does not depend on the order in which a folder's files are
        // read.
        QHash<QString, DesktopEntry> byId;
        for (const DesktopEntry& e : entries)
            byId.insert(e.id, e);
        // The four are the editor, the nested, the quoted and the env entry. The count also
        // catches an entry that should have been left out but is not in the list of names below.
        QCOMPARE(byId.keys().size(), 4);
        QCOMPARE(byId.value("editor.desktop"),
                 (DesktopEntry{"editor.desktop", "Text Editor", "org.gnome.TextEditor", "gnome-text-editor", "gnome-text-editor",
                               {"%U"}, false, fixtures + "/editor.desktop"}));
        // An entry in a subfolder has the folder in its id, joined by a dash: sub/nested.desktop
        // becomes sub-nested.desktop, while its path keeps the slash.
        QCOMPARE(byId.value("sub-nested.desktop").path, fixtures + "/sub/nested.desktop");
        QCOMPARE(byId.value("quoted.desktop").name, QString("My App"));
        // In the C++ text the doubled backslash is a single one, so the program's file is named
        // my\app.
        QCOMPARE(byId.value("quoted.desktop").exec, QString("/opt/My Apps/my\\app"));
        QCOMPARE(byId.value("env.desktop").exec, QString("/snap/bin/thing"));
        QCOMPARE(byId.value("sub-nested.desktop").exec, QString("/usr/bin/nested"));
        // Hidden, not an application, no Name, not an entry: none of them.
        for (const char* id : {"hidden.desktop", "link.desktop", "nameless.desktop", "broken.desktop"})
            QVERIFY2(!byId.contains(id), id);
    }

    void firstFolderWins()
    {
        const QString high = TestSupport::path("high/applications");
        const QString low = TestSupport::path("low/applications");
        Fixtures::writeFile(high + "/a.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/a\n");
        Fixtures::writeFile(low + "/a.desktop", "[Desktop Entry]\nType=Application\nName=System\nExec=/usr/bin/a\n");
        // A hidden entry in the earlier folder also hides the one with the same id in the later
        // folder. That is why no B is expected, though the system's copy is not hidden.
        Fixtures::writeFile(high + "/b.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=/usr/bin/b\nHidden=true\n");
        Fixtures::writeFile(low + "/b.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=/usr/bin/b\n");
        Fixtures::writeFile(low + "/c.desktop", "[Desktop Entry]\nType=Application\nName=C\nExec=/usr/bin/c\n");
        // Folders count in the order given, and one that does not exist adds nothing. The two
        // entries left are a from the first folder and c from the second.
        const QList<DesktopEntry> entries = DesktopEntries::load({high, low, TestSupport::path("missing")});
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QString("Mine"));
        QCOMPARE(entries[1].name, QString("C"));
    }

    void program_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << "firefox %u" << "firefox";
        QTest::newRow("absolute") << "/usr/bin/code --new-window %F" << "/usr/bin/code";
        QTest::newRow("quoted") << "\"/opt/My App/run\" %U" << "/opt/My App/run";
        // Without the C++ escapes the line is "/opt/a\"b/run" in quotes. The backslash keeps the
        // inner quote from ending the path and is then dropped.
        QTest::newRow("escaped quote") << "\"/opt/a\\\"b/run\"" << "/opt/a\"b/run";
        QTest::newRow("env") << "env FOO=1 BAR=2 /opt/x/bin/x %U" << "/opt/x/bin/x";
        // env is known by its path as well as by its bare name, and the program after it stays as
        // written, without a folder.
        QTest::newRow("env path") << "/usr/bin/env Y=1 prog -x" << "prog";
        // Nothing is left once env and its assignment are passed over, so the program is empty
        // rather than env.
        QTest::newRow("env alone") << "env A=1" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blanks") << "   " << "";
    }
    void program()
    {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QCOMPARE(DesktopEntries::program(exec), program);
    }

    void programPathsAndExecutables()
    {
        // /bin/sh is a link to the shell itself; both name it.
        const DesktopEntry shell = programEntry("sh.desktop", "Shell", "/bin/sh");
        const QString real = QFileInfo("/bin/sh").canonicalFilePath();
        // The next check expects two different paths, so /bin/sh must really resolve to another
        // file on the computer that runs this.
        QVERIFY(real != "/bin/sh");
        QCOMPARE(DesktopEntries::programPaths(shell), (QStringList{"/bin/sh", real}));
        // A program without a path is looked up in PATH.
        const DesktopEntry sleeper = programEntry("sleep.desktop", "Sleeper", "sleep", "sleep");
        const QStringList paths = DesktopEntries::programPaths(sleeper);
        QVERIFY(!paths.isEmpty());
        // Where sleep lies depends on the system, so instead of fixed paths the test asks that the
        // first one's resolved form is in the list too.
        QVERIFY(paths.contains(QFileInfo(paths.first()).canonicalFilePath()));
        QVERIFY(DesktopEntries::programPaths(programEntry("x", "X", "no-such-program-here")).isEmpty());

        // Names the same shell as the first entry, to show what happens when two entries share one
        // executable: the earlier in the list keeps it, so sh.desktop is expected below.
        const DesktopEntry other = programEntry("other.desktop", "Other", "/bin/sh");
        const auto map = DesktopEntries::byExecutable({shell, other, sleeper});
        QCOMPARE(map.value(real).id, QString("sh.desktop"));
        QCOMPARE(map.value(QFileInfo(paths.first()).canonicalFilePath()).id, QString("sleep.desktop"));
    }

    // The application that opens folders: a default set in the user's mimeapps.list over the
    // system's, an added association after every default, the MIME caches last; an id whose entry
    // is not installed is passed over, and with none at all there is no file manager.
    void folderOpener_data()
    {
        QTest::addColumn<QStringList>("files");   // "path|contents", under the test's folder
        QTest::addColumn<QString>("opener");
        const QString fm = "[Desktop Entry]\nType=Application\nName=Files\nExec=/usr/bin/files\n";
        // An installed application that nothing links to folders is not picked just because it is
        // there.
        QTest::newRow("none") << QStringList{ "data/applications/editor.desktop|" + fm } << QString();
        QTest::newRow("the MIME cache") << QStringList{ "data/applications/files.desktop|" + fm,
                                                        "data/applications/mimeinfo.cache|[MIME Cache]\ninode/directory=files.desktop;\n" }
                                        << "files.desktop";
        // gone.desktop is first in the user's default but not installed, so other.desktop is next.
        // The text/plain line, the added association above the defaults, the system's default and
        // the cache all say files.desktop, so a mistake about any of them would show.
        QTest::newRow("a user's default over the cache and the system's")
            << QStringList{ "data/applications/files.desktop|" + fm, "data/applications/other.desktop|" + fm,
                            "data/applications/mimeinfo.cache|[MIME Cache]\ninode/directory=files.desktop;\n",
                            "sys/mimeapps.list|[Default Applications]\ninode/directory=files.desktop\n",
                            "config/mimeapps.list|[Added Associations]\ninode/directory=files.desktop;\n"
                            "[Default Applications]\ntext/plain=files.desktop\ninode/directory=gone.desktop;other.desktop;\n" }
            << "other.desktop";
        QTest::newRow("an added association") << QStringList{ "data/applications/files.desktop|" + fm,
                                                               "config/mimeapps.list|[Added Associations]\ninode/directory=files.desktop;\n" }
                                              << "files.desktop";
        QTest::newRow("named but not installed") << QStringList{ "config/mimeapps.list|[Default Applications]\ninode/directory=gone.desktop\n",
                                                                 "data/applications/mimeinfo.cache|[MIME Cache]\ninode/directory=gone.desktop;\n" }
                                                 << QString();
        // The list names the id kde-files.desktop, while the file is kde/files.desktop below the
        // entry folder.
        QTest::newRow("an id naming a subfolder's entry") << QStringList{ "data/applications/kde/files.desktop|" + fm,
                                                                          "config/mimeapps.list|[Default Applications]\ninode/directory=kde-files.desktop\n" }
                                                          << "kde-files.desktop";
    }
    void folderOpener()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, opener);
        // A new folder for each row, removed at its end, so the files of one row cannot answer for
        // another.
        QTemporaryDir root;
        // The part before the first bar is the path and all after it is the contents, so contents
        // may hold bars of their own.
        for (const QString& file : files)
            Fixtures::writeFile(root.filePath(file.section('|', 0, 0)), file.section('|', 1).toUtf8());
        // The order gives the rank: the user's folder stands before the system's.
        const QStringList config{ root.filePath("config"), root.filePath("sys") };
        QCOMPARE(FileManager::folderOpener(config, { root.filePath("data/applications"), root.filePath("missing") }), opener);
    }

    // One reader for every key file (desktop entries, mimeapps.list, mimeinfo.cache): groups, keys
    // and values as written; comments, blank lines, lines outside a group and broken headers skipped.
    void keyFile()
    {
        // The header without its closing bracket also ends the group before it. Otherwise
        // "Hidden=true" would count for the desktop entry. The Exec line is split at its first
        // equals sign only, so "--x=1" stays in the value.
        const QByteArray text = "outside=1\n"
                                "[Desktop Entry]\n"
                                "# Name=Commented\n"
                                "\n"
                                "  Name = Notes  \n"
                                "Exec=notes --x=1 %f\n"
                                "Name[de]=Notizen\n"
                                "=no key\n"
                                "[Broken\n"
                                "Hidden=true\n"
                                "[Default Applications]\n"
                                "inode/directory=files.desktop;other.desktop;\n";
        // Kept as a list, so the check covers the order of the calls and any call too many, not
        // just the values.
        QStringList seen;
        KeyFile::parse(text, [&](const QString& group, const QString& key, const QString& value) {
            seen.append(group + '|' + key + '|' + value);
        });
        QCOMPARE(seen, (QStringList{"Desktop Entry|Name|Notes", "Desktop Entry|Exec|notes --x=1 %f",
                                    "Desktop Entry|Name[de]|Notizen",
                                    "Default Applications|inode/directory|files.desktop;other.desktop;"}));
    }

    void folders()
    {
        qputenv("XDG_DATA_HOME", "/data/home");
        // The relative folder is left out, the slash at the end of /opt/share/ is not doubled, and
        // /usr/share is listed once though it is named twice.
        qputenv("XDG_DATA_DIRS", "/usr/share:relative:/opt/share/:/usr/share");
        QCOMPARE(DesktopEntries::folders(),
                 (QStringList{"/data/home/applications", "/usr/share/applications", "/opt/share/applications"}));
        // Set but empty counts as not set, so the defaults under the home folder, /usr/local/share
        // and /usr/share take over.
        qputenv("XDG_DATA_HOME", "");
        qputenv("XDG_DATA_DIRS", "");
        QCOMPARE(DesktopEntries::folders(), (QStringList{QDir::homePath() + "/.local/share/applications",
                                                         "/usr/local/share/applications", "/usr/share/applications"}));
    }
};

MIREV_TEST_MAIN(TestDesktopEntries)
#include "tst_desktopentries.moc"
