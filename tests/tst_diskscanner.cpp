// Tests of the disk scanner over fixture homes of really allocated files.
#include "Core/DiskScanner.h"
#include "AllocatedFiles.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint64_t MiB = 1 << 20;

using AllocatedFiles::allocate;

// Sets the modification time of a path and of everything below it, `days` ago.
void age(const QString& path, double days)
{
    const qint64 then = QDateTime::currentSecsSinceEpoch() - qint64(days * 86'400);
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    QStringList all;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(it.next());
    all.append(path);
    for (const QString& p : all)
        ::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Places under a fixture home: three caches (the second owned by "Claude"), Playwright and transcripts.
DiskScanner::Places fixturePlaces(const QString& home, QStringList* running = nullptr)
{
    DiskScanner::Places p;
    p.home = home;
    p.caches = {
        {home + "/.cache/pip", "pip cache"},
        {home + "/vm_bundles", "Claude app VM bundle"},
        {QString(), "Xcode cache"},
    };
    p.owners = {{home + "/vm_bundles", "Claude"}};
    p.playwright = home + "/.cache/ms-playwright";
    p.transcripts = home + "/.claude/projects";
    p.isRunning = [running](const QString& app) { return running && running->contains(app); };
    return p;
}

QStringList ids(const QList<Reclaimable>& items)
{
    QStringList out;
    for (const Reclaimable& item : items)
        out.append(item.id);
    return out;
}

} // namespace

namespace QTest {
template <> char* toString(const Reclaimable& item)
{
    return qstrdup(QStringLiteral("%1 | %2 | %3 | %4").arg(item.id, item.kind).arg(item.bytes).arg(item.note).toUtf8().constData());
}
}

class TestDiskScanner : public QObject {
    Q_OBJECT
private slots:
    void family_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<qint64>("version");
        QTest::newRow("chromium") << "chromium-1140" << "chromium" << qint64(1140);
        QTest::newRow("headless shell") << "chromium_headless_shell-1140" << "chromium_headless_shell" << qint64(1140);
        QTest::newRow("hex suffix") << "webkit-a3f9" << "webkit" << qint64(-1);
        QTest::newRow("leading zero") << "x-012" << "x" << qint64(12);
        QTest::newRow("no suffix") << "ffmpeg" << "ffmpeg" << qint64(-1);
        QTest::newRow("upper-case suffix") << "x-1A" << "x-1A" << qint64(-1);
        QTest::newRow("overflow") << "x-99999999999999999999999" << "x" << qint64(-1);
        QTest::newRow("trailing hyphen") << "x-" << "x-" << qint64(-1);
    }
    void family()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(qint64, version);
        QCOMPARE(DiskScanner::family(name), family);
        QCOMPARE(DiskScanner::version(name), version);
    }

    void oldVersions_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("old");
        QTest::newRow("playwright folder")
            << QStringList{"chromium-1117", "chromium-1140", "chromium_headless_shell-1140", "firefox-1466",
                   "ffmpeg-1010", ".links"}
            << QStringList{"chromium-1117"};
        QTest::newRow("hex suffix is oldest") << QStringList{"webkit-a3f9", "webkit-2035"} << QStringList{"webkit-a3f9"};
        QTest::newRow("equal versions by text") << QStringList{"x-12", "x-012"} << QStringList{"x-012"};
        QTest::newRow("hidden ignored") << QStringList{".c-1", "c-2"} << QStringList{};
        QTest::newRow("sorted across families")
            << QStringList{"b-3", "b-1", "a-9", "a-10", "b-2"} << QStringList{"a-9", "b-1", "b-2"};
        QTest::newRow("overflowing version is oldest")
            << QStringList{"x-99999999999999999999999", "x-1"} << QStringList{"x-99999999999999999999999"};
    }
    void oldVersions()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, old);
        QCOMPARE(DiskScanner::oldVersions(names), old);
    }

    // The Linux places: XDG_CACHE_HOME for the caches and Playwright, the home folder for the rest.
    void linuxPlaces()
    {
        const DiskScanner::Places& p = DiskScanner::places();
        const QString home = TestSupport::path("home");
        QCOMPARE(p.home, home);
        QCOMPARE(p.caches.size(), 15);
        QCOMPARE(p.caches.at(0).path, home + "/.cache/pnpm");
        QCOMPARE(p.caches.at(1).path, home + "/.npm/_cacache");
        QCOMPARE(p.caches.at(4).label, QString("pip cache"));
        QVERIFY(p.caches.at(4).path.isEmpty());
        QCOMPARE(p.caches.at(8).path, home + "/.cache/google-chrome");
        QCOMPARE(p.caches.at(14).label, QString("Claude app VM bundle"));
        QCOMPARE(p.playwright, home + "/.cache/ms-playwright");
        QCOMPARE(p.transcripts, home + "/.claude/projects");
        QCOMPARE(DiskScanner::defaultProjectRoots(), QStringList{home + "/Projects"});
    }

    void sizesAreAllocatedBlocksOfVisibleRegularFiles()
    {
        QTemporaryDir dir;
        const QString f = dir.path() + "/f";
        allocate(f + "/a", 3 * MiB);
        allocate(f + "/sub/b", 2 * MiB);
        allocate(f + "/.hidden/c", 5 * MiB);
        allocate(f + "/.d", 5 * MiB);
        allocate(dir.path() + "/outside", 7 * MiB);
        QFile::link(dir.path() + "/outside", f + "/link-to-file");
        QFile::link(dir.path(), f + "/link-to-folder");
        // A sparse file counts what it holds on disk, not its length.
        QFile sparse(f + "/sparse");
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(100 * MiB)));
        sparse.close();
        QCOMPARE(DiskScanner::directorySize(f), 5 * MiB);
        QCOMPARE(DiskScanner::directorySize(f + "/link-to-folder"), uint64_t(0));
        QCOMPARE(DiskScanner::directorySize(f + "/a"), uint64_t(0));
        QCOMPARE(DiskScanner::directorySize(dir.path() + "/missing"), uint64_t(0));
    }

    void cacheLimit_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("listed");
        QTest::newRow("exactly 50 MiB") << qint64(52'428'800) << false;
        QTest::newRow("one byte more") << qint64(52'428'801) << true;
    }
    void cacheLimit()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        const DiskScanner::Places p = fixturePlaces(dir.path());
        // Files of 10 MiB or less hold nothing but their data blocks.
        for (int i = 0; i < 5; ++i)
            allocate(dir.path() + QString("/.cache/pip/w%1").arg(i), 10 * MiB);
        allocate(dir.path() + "/.cache/pip/rest", uint64_t(bytes) - 50 * MiB);
        const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(items.size(), listed ? 1 : 0);
        if (listed)
            QCOMPARE(items.first().note, QString("recreated on next use"));
    }

    void ownerRunning()
    {
        QTemporaryDir dir;
        QStringList running{"claude"};
        const DiskScanner::Places p = fixturePlaces(dir.path(), &running);
        allocate(dir.path() + "/vm_bundles/disk.img", 60 * MiB);
        const Reclaimable bundle{dir.path() + "/vm_bundles", "Claude app VM bundle", 60 * MiB, {}};

        QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(ids(items), QStringList{bundle.id});
        QCOMPARE(items.first().note, QString("downloaded again when Claude next needs it"));

        running = {"Claude"};
        QVERIFY(DiskScanner::scan({}, {}, p).isEmpty());
        const auto error = DiskScanner::reclaim(bundle, {}, p);
        QVERIFY(error);
        QCOMPARE(error->kind, DiskScanner::ReclaimError::OwnerRunning);
        QCOMPARE(error->description(),
            QString("Claude is running and may be using it. Quit Claude first; nothing was changed."));
        QVERIFY(QFileInfo::exists(bundle.id + "/disk.img"));
        // Only the cache folder itself is matched, not a folder inside it.
        QVERIFY(!DiskScanner::isReclaimable(bundle.id + "/inner", {}, p));
    }

    // The real check reads the user's processes: a copy of sleep under a name of its own.
    void isRunningMatchesExecutableNamesExactly()
    {
        QTemporaryDir dir;
        const QString app = dir.path() + "/MirevOwnerApp";
        QVERIFY(QFile::copy("/bin/sleep", app));
        QProcess child;
        child.start(app, {"30"});
        QVERIFY(child.waitForStarted());
        QVERIFY(DiskScanner::isRunning("MirevOwnerApp"));
        QVERIFY(!DiskScanner::isRunning("mirevownerapp"));
        QVERIFY(!DiskScanner::isRunning("MirevOwner"));
        child.kill();
        child.waitForFinished();
    }

    // A fixture home with every kind of place; the project holds a link to a system folder.
    void scanFindsEveryKindLargestFirst()
    {
        QTemporaryDir dir;
        const QString home = dir.path();
        const DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/.cache/pip/http/blob", 60 * MiB);
        allocate(home + "/.cache/ms-playwright/chromium-1117/chrome", 30 * MiB);
        allocate(home + "/.cache/ms-playwright/chromium-1140/chrome", 40 * MiB);
        allocate(home + "/.claude/projects/-home-me-app/session.jsonl", 25 * MiB);
        allocate(home + "/.claude/projects/-home-me-new/session.jsonl", 25 * MiB);
        const QString project = home + "/Projects/app";
        allocate(project + "/package.json", 1000);
        allocate(project + "/node_modules/react/index.js", 300 * MiB);
        allocate(project + "/packages/app/node_modules/x.js", 30 * MiB);
        allocate(project + "/.venv/lib.so", 30 * MiB);
        QVERIFY(QFile::link("/usr", project + "/dist"));
        allocate(home + "/Projects/fresh/package.json", 10);
        allocate(home + "/Projects/fresh/target/big", 40 * MiB);
        allocate(home + "/Projects/node_modules/big", 40 * MiB);
        age(project, 45);
        age(home + "/Projects/node_modules", 45);
        age(home + "/.claude/projects/-home-me-app", 40);
        age(home + "/.claude/projects/-home-me-new", 29.9);

        QList<QPair<int, int>> reports;
        const QList<Reclaimable> items = DiskScanner::scan({home + "/Projects"},
            [&](int done, int total) { reports.append({done, total}); }, p);

        const QList<Reclaimable> expected = {
            {project + "/node_modules", "node_modules", 300 * MiB, "project idle 45 days"},
            {home + "/.cache/pip", "pip cache", 60 * MiB, "recreated on next use"},
            {home + "/.cache/ms-playwright/chromium-1117", "Old Playwright browser", 30 * MiB,
                "a newer chromium is installed"},
            {home + "/.claude/projects/-home-me-app", "Claude Code transcripts", 25 * MiB,
                QString("last session 40 days ago \u00b7 your history, not a cache")},
        };
        // A large file may hold a block of the file system's extent tree besides its data.
        QCOMPARE(ids(items), ids(expected));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items.at(i).kind, expected.at(i).kind);
            QCOMPARE(items.at(i).note, expected.at(i).note);
            QVERIFY(items.at(i).bytes >= expected.at(i).bytes && items.at(i).bytes < expected.at(i).bytes + MiB);
        }
        // Three caches, Playwright, transcripts and the three project folders.
        QList<QPair<int, int>> steps;
        for (int i = 1; i <= 8; ++i)
            steps.append({i, 8});
        QCOMPARE(reports, steps);
    }

    // A scan told to stop ends at its next entry with what it has; a scan outside the stop's
    // lifetime, or with the flag down, is whole.
    void stopEndsTheScan()
    {
        QTemporaryDir dir;
        const QString home = dir.path();
        const DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/.cache/pip/http/blob", 60 * MiB);
        auto scan = [&] { return ids(DiskScanner::scan({}, {}, p)); };
        const QStringList whole{home + "/.cache/pip"};

        std::atomic<bool> stop = false;
        {
            const DiskScanner::StopWhen stopWhen(stop);
            QVERIFY(!DiskScanner::stopping());
            QCOMPARE(scan(), whole);
            stop = true;
            QVERIFY(DiskScanner::stopping());
            QCOMPARE(scan(), QStringList());
        }
        QVERIFY(!DiskScanner::stopping());
        QCOMPARE(scan(), whole);

        // The flag is the thread's own: another thread's scan goes on.
        const DiskScanner::StopWhen stopWhen(stop);
        QStringList elsewhere;
        std::thread other([&] { elsewhere = scan(); });
        other.join();
        QCOMPARE(elsewhere, whole);
    }

    void noProjectRootsGivesFixedSteps()
    {
        QTemporaryDir dir;
        int last = 0, count = 0, total = 0;
        DiskScanner::scan({dir.path() + "/missing"}, [&](int done, int t) { last = done; total = t; ++count; },
            DiskScanner::places());
        QCOMPARE(total, 17);
        QCOMPARE(count, 17);
        QCOMPARE(last, 17);
    }

    void buildFolderLimits_data()
    {
        QTest::addColumn<double>("idle");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("listed");
        QTest::newRow("idle and big") << 31.0 << qint64(21 * MiB) << true;
        QTest::newRow("exactly 20 MiB") << 31.0 << qint64(20 * MiB) << false;
        QTest::newRow("changed yesterday") << 1.0 << qint64(200 * MiB) << false;
        QTest::newRow("just under 30 days") << 29.99 << qint64(200 * MiB) << false;
    }
    void buildFolderLimits()
    {
        QFETCH(double, idle);
        QFETCH(qint64, bytes);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        const QString project = dir.path() + "/p";
        allocate(project + "/src/main.rs", 10);
        allocate(project + "/target/out", uint64_t(bytes));
        age(project, idle);
        QCOMPARE(DiskScanner::staleBuildDirs(project, 2).size(), listed ? 1 : 0);
    }

    // Idle age comes from the folder holding the build folder; .git and other build folders do not count.
    void sourceAgeSkipsBuildOutputAndGit()
    {
        QTemporaryDir dir;
        const QString project = dir.path() + "/p";
        allocate(project + "/README", 10);
        allocate(project + "/build/out", 30 * MiB);
        allocate(project + "/.git/HEAD", 10);
        allocate(project + "/dist/x", 10);
        age(project, 40);
        age(project + "/.git", 0);
        age(project + "/dist", 0);
        const QList<Reclaimable> items = DiskScanner::staleBuildDirs(project, 2);
        QCOMPARE(ids(items), QStringList{project + "/build"});
        QCOMPARE(items.first().note, QString("project idle 40 days"));
        // Nothing but build output and .git: idle since the distant past.
        QVERIFY(QFile::remove(project + "/README"));
        QCOMPARE(DiskScanner::newestSourceMtime(project).date().year(), 1);
        QCOMPARE(DiskScanner::newestMtime(dir.path() + "/missing").date().year(), 1);
    }

    void isReclaimable_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("cache") << "/.cache/pip" << true;
        QTest::newRow("inside a cache") << "/.cache/pip/http" << false;
        QTest::newRow("playwright child, not old") << "/.cache/ms-playwright/chromium-1140" << true;
        QTest::newRow("playwright hidden child") << "/.cache/ms-playwright/.links" << false;
        QTest::newRow("playwright folder itself") << "/.cache/ms-playwright" << false;
        QTest::newRow("transcripts child") << "/.claude/projects/x" << true;
        QTest::newRow("transcripts grandchild") << "/.claude/projects/x/y" << false;
        QTest::newRow("deep build folder") << "/Projects/a/b/c/d/build" << true;
        QTest::newRow("build folder as a project") << "/Projects/node_modules" << true;
        QTest::newRow("project root itself") << "/Projects" << false;
        QTest::newRow("other name in a project") << "/Projects/a/src" << false;
        QTest::newRow("build folder outside roots") << "/Other/node_modules" << false;
        QTest::newRow("root's sibling with the same prefix") << "/Projects2/node_modules" << false;
    }
    void isReclaimable()
    {
        QFETCH(QString, relative);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        QCOMPARE(DiskScanner::isReclaimable(home + relative, {home + "/Projects"}, fixturePlaces(home)), accepted);
    }

    void missingPathsResolveToThemselves()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::link(dir.path(), dir.path() + "/link"));
        const QString real = DiskScanner::resolved(dir.path());
        QCOMPARE(DiskScanner::resolved(dir.path() + "/link/missing/a"), real + "/missing/a");
        QCOMPARE(DiskScanner::resolved(dir.path() + "/missing/../b"), real + "/b");
        QVERIFY(DiskScanner::resolved(dir.path() + "/x") != DiskScanner::resolved(dir.path() + "/y"));
    }

    void outsidePathIsRefused()
    {
        const auto error = DiskScanner::reclaim({"/tmp/x", "pip cache", 0, {}}, {}, DiskScanner::places());
        QVERIFY(error);
        QCOMPARE(error->kind, DiskScanner::ReclaimError::OutsideKnownRoots);
        QCOMPARE(error->description(),
            QString("/tmp/x is not a cache or a build folder Mirev found, so it was left where it is."));
    }

    // The Trash is the sandbox's own (XDG_DATA_HOME); nothing is deleted.
    void reclaimMovesToTheTrash()
    {
        const QString home = TestSupport::path("home");
        const QString pip = home + "/.cache/pip";
        allocate(pip + "/http/blob", 3 * MiB);
        QVERIFY(!DiskScanner::reclaim({pip, "pip cache", 3 * MiB, {}}, {}, DiskScanner::places()));
        QVERIFY(!QFileInfo::exists(pip));
        const QString trash = home + "/.local/share/Trash";
        QVERIFY(QFileInfo::exists(trash + "/files/pip/http/blob"));
        QFile info(trash + "/info/pip.trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        QVERIFY(info.readAll().contains("Path="));
    }

    // A data folder that does not exist yet is made for the Trash: nothing lands in the working folder.
    void reclaimMakesAMissingDataFolder()
    {
        QTemporaryDir dir;
        const QString home = dir.path();
        const DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/.cache/pip/http/blob", 10);
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const QString missing = home + "/data/share";
        qputenv("XDG_DATA_HOME", missing.toLocal8Bit());
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(home));
        const std::optional<DiskScanner::ReclaimError> error = DiskScanner::reclaim({home + "/.cache/pip", "pip cache", 10, {}}, {}, p);
        QDir::setCurrent(cwd);
        qputenv("XDG_DATA_HOME", data);
        QVERIFY(!error);
        QVERIFY(QFileInfo::exists(missing + "/Trash/files/pip/http/blob"));
        QVERIFY(QFileInfo::exists(missing + "/Trash/info/pip.trashinfo"));
        QVERIFY(!QFileInfo::exists(home + "/files"));
        QVERIFY(!QFileInfo::exists(home + "/info"));
    }

    // A known place reached through a link: the target is what is checked and moved.
    void reclaimThroughLinkMovesTarget()
    {
        QTemporaryDir dir;
        const QString home = dir.path();
        const DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/Projects/a/node_modules/x", 10);
        QVERIFY(QFile::link(home + "/Projects/a/node_modules", home + "/elsewhere"));
        // The link's own name is not a build folder, but its target is.
        QVERIFY(!DiskScanner::reclaim({home + "/elsewhere", "node_modules", 10, {}}, {home + "/Projects"}, p));
        QVERIFY(!QFileInfo::exists(home + "/Projects/a/node_modules"));
    }

    void moveErrorEndsWithFullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        QTest::newRow("Qt text") << "Permission denied" << "Permission denied.";
        QTest::newRow("already ends") << "Cannot move." << "Cannot move.";
        QTest::newRow("empty") << "" << "the Trash refused it.";
    }
    void moveErrorEndsWithFullStop()
    {
        QFETCH(QString, text);
        QFETCH(QString, description);
        QCOMPARE((DiskScanner::ReclaimError{DiskScanner::ReclaimError::MoveFailed, text}.description()), description);
    }
};

MIREV_TEST_MAIN(TestDiskScanner)
#include "tst_diskscanner.moc"
