// Tests of the disk scanner over fixture homes of really allocated files.
#include "AllocatedFiles.h"
#include "Core/Disk/DiskScanner.h"
#include "MountNamespace.h"
#include "Platform/Files/MountTable.h"
#include "Platform/Files/Trash.h"
#include "TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Typed as uint64_t, so that a product such as 5 * MiB has the type of DiskScanner's sizes, as
// QCOMPARE demands.
constexpr uint64_t MiB = 1 << 20;

using AllocatedFiles::allocate;
using AllocatedFiles::DataHome;

// Sets the modification time of a path and of everything below it, `days` ago.
void age(const QString& path, double days)
{
    // Fractions of a day count: 29.9 days are 2,583,360 seconds, which is just short of a limit of
    // 30 days.
    const qint64 then = QDateTime::currentSecsSinceEpoch() - qint64(days * 86'400);
    const struct timespec times[2] = {{then, 0}, {then, 0}};
    QStringList all;
    // Without FollowSymlinks the iterator does not enter a linked folder, so the link to /usr in
    // scanFindsEveryKindLargestFirst does not lead this helper out of the fixture.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        all.append(it.next());
    all.append(path);
    // AT_SYMLINK_NOFOLLOW sets the times of a link itself and leaves its target alone.
    for (const QString& p : all)
        ::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Places under a fixture home: three caches (the second owned by "Claude"), Playwright and transcripts.
DiskScanner::Places fixturePlaces(const QString& home, QStringList* running = nullptr)
{
    DiskScanner::Places p;
    p.home = home;
    // The entry with an empty path can never be found, yet it takes a step of its own in the
    // scan's progress.
    p.caches = {
        {home + "/.cache/pip", "pip cache"},
        {home + "/vm_bundles", "Claude app VM bundle"},
        {QString(), "Xcode cache"},
    };
    p.owners = {{home + "/vm_bundles", "Claude"}};
    p.playwright = home + "/.cache/ms-playwright";
    p.transcripts = home + "/.claude/projects";
    // The lambda keeps the pointer, so the caller's list must outlive the Places, and a later
    // change to the list is seen by the next scan. Without a list no app counts as running.
    p.isRunning = [running](const QString& app) { return running && running->contains(app); };
    return p;
}

// A file of `bytes` allocated bytes at a path given as bytes (a name need not be UTF-8), folders made.
void allocateAt(const QByteArray& path, uint64_t bytes)
{
    // Makes each parent in turn, for "/a/b/c" first "/a" and then "/a/b". Results are not looked
    // at, since a folder may already exist; a real failure shows when the file is opened.
    for (qsizetype i = 1; i < path.size(); ++i)
        if (path[i] == '/')
            ::mkdir(path.left(i).constData(), 0700);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    // posix_fallocate refuses a length of 0. For any other it reserves real blocks, which the
    // scanner counts, where setting the length alone would reserve none.
    if (bytes > 0)
        QCOMPARE(::posix_fallocate(fd, 0, off_t(bytes)), 0);
    ::close(fd);
}

// The Path= of the info files in a Trash, percent-decoded, by info file name.
QHash<QString, QByteArray> trashedPaths(const QString& trash)
{
    // The values are bytes and not strings, because a trashed path need not be UTF-8. A Trash that
    // does not exist gives an empty hash.
    QHash<QString, QByteArray> out;
    for (const QString& name : QDir(trash + "/info").entryList(QDir::Files | QDir::Hidden)) {
        QFile info(trash + "/info/" + name);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("Path="))
                out.insert(name, QByteArray::fromPercentEncoding(line.mid(5)));
    }
    return out;
}

// Whether a mount point is listed in this process's mount table.
bool mounted(const QByteArray& point)
{
    QFile table("/proc/self/mountinfo");
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : table.readAll().split('\n')) {
        // The mount point is the fifth field: in "40 28 0:35 / /tmp/x rw" it is /tmp/x. The table
        // writes a space in a path as an octal escape, so a point with a space in its name would
        // not be found here.
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && fields[4] == point)
            return true;
    }
    return false;
}

// The order of the rows is kept, so a comparison with a list of ids also checks how the scan
// sorted them.
QStringList ids(const QList<Reclaimable>& items)
{
    QStringList out;
    for (const Reclaimable& item : items)
        out.append(item.id);
    return out;
}

} // namespace

namespace QTest {
// Lets QCOMPARE print a row when a comparison fails. Qt Test frees the text with delete[], hence
// qstrdup.
template <> char* toString(const Reclaimable& item)
{
    return qstrdup(QStringLiteral("%1 | %2 | %3 | %4").arg(item.id, item.kind).arg(item.bytes).arg(item.note).toUtf8().constData());
}
}

// Each test builds a home in a temporary folder, hands it to DiskScanner as Places, and follows a
// row from scan or staleBuildDirs to reclaim, which looks at the folder again before moving it to
// the Trash. Files are really allocated, since sizes are counted in blocks on disk. The two slots
// ending in InOwnNamespace are inner halves, for the outer slots before them to run in a mount
// namespace of their own.
class TestDiskScanner : public QObject {
    Q_OBJECT
private slots:
    void family_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<qint64>("version");
        // A version of -1 means that there is no usable number. The suffix is split off if it is
        // made of digits and lower-case hex letters, but only a decimal one gives a version.
        QTest::newRow("chromium") << "chromium-1140" << "chromium" << qint64(1140);
        QTest::newRow("headless shell") << "chromium_headless_shell-1140" << "chromium_headless_shell" << qint64(1140);
        QTest::newRow("hex suffix") << "webkit-a3f9" << "webkit" << qint64(-1);
        // Read as decimal 12; as an octal number it would be 10.
        QTest::newRow("leading zero") << "x-012" << "x" << qint64(12);
        QTest::newRow("no suffix") << "ffmpeg" << "ffmpeg" << qint64(-1);
        QTest::newRow("upper-case suffix") << "x-1A" << "x-1A" << qint64(-1);
        // The number does not fit in 64 bits. The suffix still leaves the family name, and the
        // version falls back to -1.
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
        // Only chromium has two versions here. chromium_headless_shell is a family of its own, so
        // its 1140 makes no other folder old, and a family's only folder is its newest.
        QTest::newRow("playwright folder")
            << QStringList{"chromium-1117", "chromium-1140", "chromium_headless_shell-1140", "firefox-1466",
                   "ffmpeg-1010", ".links"}
            << QStringList{"chromium-1117"};
        // A hex suffix has version -1, which is below 2035.
        QTest::newRow("hex suffix is oldest") << QStringList{"webkit-a3f9", "webkit-2035"} << QStringList{"webkit-a3f9"};
        // Both versions are 12, so the names decide as text: "x-012" sorts before "x-12" and is
        // taken as the older.
        QTest::newRow("equal versions by text") << QStringList{"x-12", "x-012"} << QStringList{"x-012"};
        QTest::newRow("hidden ignored") << QStringList{".c-1", "c-2"} << QStringList{};
        // Versions compare as numbers, so 9 is older than 10 although "a-10" comes first as text.
        // The result is sorted by name over all families.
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
        // A cache without a path here keeps its place in the list, so the list has 15 entries all
        // the same, and noProjectRootsGivesFixedSteps can count on that.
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
        // Only these two files count, 3 + 2 = 5 MiB. The hidden folder, the hidden file and
        // whatever lies behind the two links are left out.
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
        // Sets a length of 100 MiB without allocating blocks, so the sum stays at 5 MiB.
        QVERIFY(sparse.resize(qint64(100 * MiB)));
        sparse.close();
        QCOMPARE(DiskScanner::directorySize(f), 5 * MiB);
        // A link to a folder, a plain file and a missing path each measure 0 and raise no error.
        QCOMPARE(DiskScanner::directorySize(f + "/link-to-folder"), uint64_t(0));
        QCOMPARE(DiskScanner::directorySize(f + "/a"), uint64_t(0));
        QCOMPARE(DiskScanner::directorySize(dir.path() + "/missing"), uint64_t(0));
    }

    void cacheLimit_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("listed");
        // The limit is strict: 50 × 1,048,576 = 52,428,800 bytes are not yet listed.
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
        // Five files of 10 MiB are there already, so this one gets 0 bytes or 1. The single byte
        // takes up a whole block, which lifts the size on disk over the limit.
        allocate(dir.path() + "/.cache/pip/rest", uint64_t(bytes) - 50 * MiB);
        const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(items.size(), listed ? 1 : 0);
        if (listed)
            QCOMPARE(items.first().note, QString("recreated on next use"));
    }

    void ownerRunning()
    {
        QTemporaryDir dir;
        // Lower case on purpose: the owner is "Claude" and names are compared exactly, so this
        // process does not hide the bundle.
        QStringList running{"claude"};
        const DiskScanner::Places p = fixturePlaces(dir.path(), &running);
        allocate(dir.path() + "/vm_bundles/disk.img", 60 * MiB);
        const Reclaimable bundle{dir.path() + "/vm_bundles", "Claude app VM bundle", 60 * MiB, {}};

        QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(ids(items), QStringList{bundle.id});
        QCOMPARE(items.first().note, QString("downloaded again when Claude next needs it"));

        // The Places hold a pointer to this list, so the same object now reports the owner as
        // running.
        running = {"Claude"};
        QVERIFY(DiskScanner::scan({}, {}, p).isEmpty());
        // The scan already hides the bundle, but the row may come from a scan made before the app
        // was started, so reclaim asks again.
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
        // Returns once the new program has been executed, so from here on the process bears the
        // name of the copy.
        QVERIFY(child.waitForStarted());
        QVERIFY(DiskScanner::isRunning("MirevOwnerApp"));
        // Neither another case nor the beginning of the name is enough for a match.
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
        // Big and idle, yet not expected in the result: it lies three levels below the project
        // folder. The hidden .venv on the next line is not expected either.
        allocate(project + "/packages/app/node_modules/x.js", 30 * MiB);
        allocate(project + "/.venv/lib.so", 30 * MiB);
        // Named like a build folder, but a link to a system folder: it must be neither measured
        // nor offered.
        QVERIFY(QFile::link("/usr", project + "/dist"));
        allocate(home + "/Projects/fresh/package.json", 10);
        // Large enough at 40 MiB, but never aged, so the project does not count as idle.
        allocate(home + "/Projects/fresh/target/big", 40 * MiB);
        // A build folder's name directly below the root. The scan takes it as a project folder,
        // the third one in the step count, and finds no build folder in it.
        allocate(home + "/Projects/node_modules/big", 40 * MiB);
        // Ageing comes after all the files are made, since creating an entry sets its folder's
        // modification time to now.
        age(project, 45);
        age(home + "/Projects/node_modules", 45);
        age(home + "/.claude/projects/-home-me-app", 40);
        // A little under 30 days, so these 25 MiB of transcripts are not listed while those of 40
        // days are.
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
        // The range allows up to one MiB over the nominal size; the order of the rows was already
        // compared through their ids.
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items.at(i).kind, expected.at(i).kind);
            QCOMPARE(items.at(i).note, expected.at(i).note);
            QVERIFY(items.at(i).bytes >= expected.at(i).bytes && items.at(i).bytes < expected.at(i).bytes + MiB);
        }
        // Three caches, Playwright, transcripts and the three project folders.
        QList<QPair<int, int>> steps;
        // The total is known from the first report on, and `done` rises by one each time: (1, 8),
        // (2, 8) and so on to (8, 8).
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
        // The same scan each time, so the results differ only by the state of the stop flag.
        auto scan = [&] { return ids(DiskScanner::scan({}, {}, p)); };
        const QStringList whole{home + "/.cache/pip"};

        std::atomic<bool> stop = false;
        {
            // The flag is heeded only while this object lives, and while it is down the scan runs
            // to its end.
            const DiskScanner::StopWhen stopWhen(stop);
            QVERIFY(!DiskScanner::stopping());
            QCOMPARE(scan(), whole);
            stop = true;
            QVERIFY(DiskScanner::stopping());
            // The flag is up before the first entry is read, so what the scan has by then is
            // nothing.
            QCOMPARE(scan(), QStringList());
        }
        // The flag is still up, but with the object gone the scan no longer looks at it.
        QVERIFY(!DiskScanner::stopping());
        QCOMPARE(scan(), whole);

        // The flag is the thread's own: another thread's scan goes on.
        const DiskScanner::StopWhen stopWhen(stop);
        QStringList elsewhere;
        // `stop` is up and `stopWhen` lives on this thread. The new thread has set up no StopWhen
        // of its own, so its scan is whole.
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
        // The 15 caches, Playwright and the transcripts make 17 steps; a project root that does
        // not exist adds none.
        QCOMPARE(total, 17);
        QCOMPARE(count, 17);
        QCOMPARE(last, 17);
    }

    void buildFolderLimits_data()
    {
        QTest::addColumn<double>("idle");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("listed");
        // Both conditions must hold. 200 MiB do not help a project that is 29.99 days idle, and
        // exactly 20 MiB are not enough for one idle for 31 days.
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
        // The whole tree is aged first and the two exceptions are set back to now afterwards; the
        // other way round, this call would age them again.
        age(project, 40);
        age(project + "/.git", 0);
        age(project + "/dist", 0);
        const QList<Reclaimable> items = DiskScanner::staleBuildDirs(project, 2);
        // Were .git or dist counted, the project would be 0 days idle and "build" would not be
        // listed.
        QCOMPARE(ids(items), QStringList{project + "/build"});
        QCOMPARE(items.first().note, QString("project idle 40 days"));
        // Nothing but build output and .git: idle since the distant past.
        QVERIFY(QFile::remove(project + "/README"));
        // Year 1 stands for "nothing found": a date older than any limit, which needs no special
        // case when it is compared.
        QCOMPARE(DiskScanner::newestSourceMtime(project).date().year(), 1);
        QCOMPARE(DiskScanner::newestMtime(dir.path() + "/missing").date().year(), 1);
    }

    void isReclaimable_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("accepted");
        // None of these paths is created, so the answer rests on the path alone. A cache must
        // match exactly, Playwright and transcripts accept a direct child that is not hidden, and
        // a build folder's name may lie at any depth below a project root.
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
        // "/Projects2" begins with the text "/Projects" but is not below it, so roots have to be
        // compared by whole path components.
        QTest::newRow("root's sibling with the same prefix") << "/Projects2/node_modules" << false;
    }
    void isReclaimable()
    {
        QFETCH(QString, relative);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        // Resolved first, so that a link in the path of the temporary folder cannot make the two
        // sides differ.
        const QString home = DiskScanner::resolved(dir.path());
        QCOMPARE(DiskScanner::isReclaimable(home + relative, {home + "/Projects"}, fixturePlaces(home)), accepted);
    }

    void missingPathsResolveToThemselves()
    {
        QTemporaryDir dir;
        QVERIFY(QFile::link(dir.path(), dir.path() + "/link"));
        const QString real = DiskScanner::resolved(dir.path());
        // The part that exists is resolved through its links, and the missing rest is appended
        // unchanged.
        QCOMPARE(DiskScanner::resolved(dir.path() + "/link/missing/a"), real + "/missing/a");
        // Below a missing folder ".." cannot be looked up on disk, so it cancels the name before
        // it as text.
        QCOMPARE(DiskScanner::resolved(dir.path() + "/missing/../b"), real + "/b");
        // If missing paths resolved to an empty string, as canonicalFilePath gives, any two of
        // them would count as the same place.
        QVERIFY(DiskScanner::resolved(dir.path() + "/x") != DiskScanner::resolved(dir.path() + "/y"));
    }

    void outsidePathIsRefused()
    {
        // The row calls itself a pip cache, but it is the path that decides.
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
        // reclaim returns an error or nothing, so an empty optional means that the folder was
        // moved.
        QVERIFY(!DiskScanner::reclaim({pip, "pip cache", 3 * MiB, {}}, {}, DiskScanner::places()));
        QVERIFY(!QFileInfo::exists(pip));
        const QString trash = home + "/.local/share/Trash";
        QVERIFY(QFileInfo::exists(trash + "/files/pip/http/blob"));
        // The Trash keeps two entries of one name: the folder under files/ and its description
        // under info/ with ".trashinfo" added.
        QFile info(trash + "/info/pip.trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = info.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("[Trash Info]"));
        QCOMPARE(lines.value(1), "Path=" + Trash::encodePath(QFile::encodeName(DiskScanner::resolved(pip))));
        // 13 is the length of "DeletionDate="; what follows has to parse as an ISO date.
        QVERIFY(QDateTime::fromString(QString::fromLatin1(lines.value(2).mid(13)), Qt::ISODate).isValid());
        QVERIFY(lines.value(2).startsWith("DeletionDate="));
    }

    void trashPathIsPercentEncoded_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("plain") << QByteArray("/home/me/a_b-c.d~") << QByteArray("/home/me/a_b-c.d~");
        QTest::newRow("percent, space, hash") << QByteArray("/p/per%cent #1") << QByteArray("/p/per%25cent%20%231");
        QTest::newRow("newline") << QByteArray("/p/line\ntwo") << QByteArray("/p/line%0Atwo");
        // Encoding works byte by byte and knows no character set: 0xFF becomes %FF, and the two
        // bytes of "é" in the next row become %C3%A9.
        QTest::newRow("not UTF-8") << QByteArray("/p/bad\xffname") << QByteArray("/p/bad%FFname");
        QTest::newRow("UTF-8") << QByteArray("/p/caf\xc3\xa9") << QByteArray("/p/caf%C3%A9");
    }
    void trashPathIsPercentEncoded()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, encoded);
        QCOMPARE(Trash::encodePath(path), encoded);
        // Decoding has to give back the very same bytes, or the folder would be restored under
        // another name.
        QCOMPARE(QByteArray::fromPercentEncoding(encoded), path);
    }

    // Awkward project names are measured, shown (U+FFFD for bytes that are not UTF-8) and moved;
    // each restores by its info file to exactly where it was.
    void awkwardNamesRoundTripThroughTheTrash_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("percent, space, hash") << QByteArray("per%cent #1") << QString("per%cent #1");
        QTest::newRow("newline") << QByteArray("line\ntwo") << QString("line\ntwo");
        // Each of the two bytes that are not UTF-8 is shown as a U+FFFD of its own.
        QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfename") << QString("bad\ufffd\ufffdname");
        QTest::newRow("space and hash only") << QByteArray(" # ") << QString(" # ");
    }
    void awkwardNamesRoundTripThroughTheTrash()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QByteArray home = QFile::encodeName(DiskScanner::resolved(dir.path()));
        // While this object lives the Trash is the one below this folder, next to the project, so
        // the move can be a plain rename.
        const DataHome data(dir.path() + "/data");
        const QByteArray project = home + "/Projects/" + name;
        allocateAt(project + "/main.c", 10);
        allocateAt(project + "/node_modules/blob", 21 * MiB);
        age(QFile::decodeName(home + "/Projects"), 45);
        // QFile cannot name it; the times are set through the bytes.
        const struct timespec old[2] = {{time(nullptr) - 45 * 86'400, 0}, {time(nullptr) - 45 * 86'400, 0}};
        for (const QByteArray& p : {project, project + "/main.c", project + "/node_modules", project + "/node_modules/blob"})
            ::utimensat(AT_FDCWD, p.constData(), old, AT_SYMLINK_NOFOLLOW);

        const QStringList roots{QFile::decodeName(home + "/Projects")};
        const QList<Reclaimable> items = DiskScanner::scan(roots, {}, fixturePlaces(QFile::decodeName(home)));
        QCOMPARE(items.size(), 1);
        const Reclaimable item = items.first();
        // `id` is text for showing, with replacement characters; `path` holds the real bytes. A
        // folder that is not UTF-8 can be reached only through `path`.
        QCOMPARE(item.id, QFile::decodeName(home) + "/Projects/" + shown + "/node_modules");
        QCOMPARE(item.path, project + "/node_modules");
        QVERIFY(item.bytes >= 21 * MiB);
        QVERIFY(item.blocked.isEmpty());

        QVERIFY(!DiskScanner::reclaim(item, roots, fixturePlaces(QFile::decodeName(home))));
        struct stat st;
        // Looked up by its bytes, because a QString could not name the folder in each row.
        QVERIFY(::lstat((project + "/node_modules").constData(), &st) != 0);
        const QString trash = dir.path() + "/data/Trash";
        const QHash<QString, QByteArray> paths = trashedPaths(trash);
        QCOMPARE(paths.size(), 1);
        QCOMPARE(paths.value("node_modules.trashinfo"), project + "/node_modules");
        // Restored by its info file: back where it was, whole.
        QCOMPARE(::rename(QFile::encodeName(trash + "/files/node_modules").constData(),
                     paths.value("node_modules.trashinfo").constData()), 0);
        QVERIFY(::stat((project + "/node_modules/blob").constData(), &st) == 0 && uint64_t(st.st_size) == 21 * MiB);
        // QTemporaryDir cannot name what is not UTF-8.
        QCOMPARE(::nftw(project.constData(), [](const char* path, const struct stat*, int, struct FTW*) {
            return ::remove(path);
        }, 16, FTW_DEPTH | FTW_PHYS), 0);
    }

    // Project folders whose names are not UTF-8 (a Latin-1 "é", bytes that read alike), at any
    // depth the scan looks: each is measured and moved by its own bytes, the one ticked and no other.
    void projectsNamedInOtherBytesAreCleaned_data()
    {
        QTest::addColumn<QByteArrayList>("projects");   // below Projects, each holding node_modules
        QTest::addColumn<bool>("linkedRoot");           // Projects is a link to the folder holding them
        QTest::newRow("Latin-1 name") << QByteArrayList{"caf\xe9"} << false;
        QTest::newRow("two levels down") << QByteArrayList{"work\xff/app"} << false;
        // Both are shown as "a" and one U+FFFD, so their ids are equal and only the bytes in
        // `path` tell them apart.
        QTest::newRow("two names that read alike") << QByteArrayList{"a\xff", "a\xfe"} << false;
        QTest::newRow("through a linked root") << QByteArrayList{"caf\xe9"} << true;
        QTest::newRow("the root's own folder not UTF-8") << QByteArrayList{"x"} << true;
    }
    void projectsNamedInOtherBytesAreCleaned()
    {
        QFETCH(QByteArrayList, projects);
        QFETCH(bool, linkedRoot);
        QTemporaryDir dir;
        const QByteArray home = QFile::encodeName(DiskScanner::resolved(dir.path()));
        const DataHome data(dir.path() + "/data");
        // With a linked root the projects lie in another folder and "Projects" becomes a link to
        // it further down. In the last row the name of that folder is itself not UTF-8.
        const QByteArray real = linkedRoot ? home + (QTest::currentDataTag() == QByteArray("the root's own folder not UTF-8")
                                                         ? "/d\xe9p\xf4t" : "/work")
                                           : home + "/Projects";
        // Both times are 45 days back, beyond the limit of 30, so that the projects count as idle.
        const struct timespec old[2] = {{time(nullptr) - 45 * 86'400, 0}, {time(nullptr) - 45 * 86'400, 0}};
        for (const QByteArray& project : projects) {
            allocateAt(real + "/" + project + "/main.c", 10);
            allocateAt(real + "/" + project + "/node_modules/blob", 21 * MiB);
            for (const QByteArray& p : {real + "/" + project, real + "/" + project + "/main.c",
                                        real + "/" + project + "/node_modules", real + "/" + project + "/node_modules/blob"})
                QCOMPARE(::utimensat(AT_FDCWD, p.constData(), old, AT_SYMLINK_NOFOLLOW), 0);
        }
        if (linkedRoot)
            QCOMPARE(::symlink(real.constData(), (home + "/Projects").constData()), 0);

        const QStringList roots{QFile::decodeName(home + "/Projects")};
        const DiskScanner::Places places = fixturePlaces(QFile::decodeName(home));
        QList<Reclaimable> items = DiskScanner::scan(roots, {}, places);
        QCOMPARE(items.size(), projects.size());
        for (qsizetype i = 0; i < projects.size(); ++i) {
            const QByteArray& project = projects.at(i);
            const QByteArray path = real + "/" + project + "/node_modules";
            // Found by its bytes, as two rows can have the same id. Through a linked root both the
            // real path and the one through the link are accepted.
            const auto it = std::find_if(items.cbegin(), items.cend(), [&](const Reclaimable& r) {
                return r.path == path || (linkedRoot && r.path == home + "/Projects/" + project + "/node_modules");
            });
            QVERIFY2(it != items.cend(), path.constData());
            QVERIFY(it->bytes >= 21 * MiB);
            QVERIFY(it->blocked.isEmpty());
            const std::optional<DiskScanner::ReclaimError> error = DiskScanner::reclaim(*it, roots, places);
            QVERIFY2(!error, error ? qPrintable(error->description()) : "");
            // That one went, and no other.
            for (qsizetype j = 0; j < projects.size(); ++j) {
                struct stat st;
                // After move number i the folders 0 to i are gone and the later ones are still
                // there. With two projects, after the first move j = 0 must be missing and j = 1
                // present.
                QCOMPARE(::lstat((real + "/" + projects.at(j) + "/node_modules").constData(), &st) == 0, j > i);
            }
        }
        QCOMPARE(::nftw(real.constData(), [](const char* path, const struct stat*, int, struct FTW*) {
            return ::remove(path);
        }, 16, FTW_DEPTH | FTW_PHYS), 0);
    }

    // A project root that is the user's own link is scanned through it; what it holds is moved.
    void projectRootLinkIsScanned()
    {
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        allocate(home + "/work/app/main.c", 10);
        allocate(home + "/work/app/target/out", 21 * MiB);
        age(home + "/work/app", 45);
        QVERIFY(QFile::link(home + "/work", home + "/Projects"));
        const QStringList roots{home + "/Projects"};
        const QList<Reclaimable> items = DiskScanner::scan(roots, {}, fixturePlaces(home));
        // The row gives the real path, below "work", and not the one through the "Projects" link.
        QCOMPARE(ids(items), QStringList{home + "/work/app/target"});
        QVERIFY(!DiskScanner::reclaim(items.first(), roots, fixturePlaces(home)));
        QVERIFY(!QFileInfo::exists(home + "/work/app/target"));
        QVERIFY(QFileInfo::exists(home + "/data/Trash/files/target/out"));
    }

    // A folder changed between the scan and the move is refused, never followed: a cache that
    // became a link, another folder in its place, a folder above it that became a link.
    void reclaimRefusesWhatChangedSinceTheScan_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        QTest::newRow("became a link") << "link" << "it is a symbolic link now";
        QTest::newRow("another folder") << "swap" << "another folder has taken its place";
        QTest::newRow("gone") << "gone" << "it is gone";
        // The last part of the path is still a folder here, only a different one, so the reason is
        // the same as for the swap.
        QTest::newRow("folder above became a link") << "parent" << "another folder has taken its place";
    }
    void reclaimRefusesWhatChangedSinceTheScan()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        DiskScanner::Places p = fixturePlaces(home);
        p.caches = {{home + "/.cache/huggingface", "Hugging Face cache"}};
        const QString cache = home + "/.cache/huggingface";
        allocate(cache + "/model.bin", 60 * MiB);
        allocate(home + "/Documents/big/thesis.pdf", 10);
        // The folder that takes the cache's place in the "swap" and "parent" rows. It has the same
        // name, so only its identity on disk gives it away.
        allocate(home + "/other/.cache/huggingface/x", 10);
        const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(ids(items), QStringList{cache});
        // The scan notes which folder it measured. Without an inode number reclaim would have
        // nothing to compare the present folder with.
        QVERIFY(items.first().inode != 0);

        if (change == "link" || change == "gone") {
            // The measured folder is renamed and not deleted. It keeps its inode, so that number
            // cannot pass to the folder put in its place.
            QVERIFY(QDir().rename(cache, home + "/kept"));
            if (change == "link")
                QVERIFY(QFile::link(home + "/Documents/big", cache));
        } else if (change == "swap") {
            QVERIFY(QDir().rename(cache, home + "/kept"));
            QVERIFY(QDir().rename(home + "/other/.cache/huggingface", cache));
        } else {
            // The cache's path stays valid but now leads through the link into "other", where a
            // folder of the same name waits.
            QVERIFY(QDir().rename(home + "/.cache", home + "/kept"));
            QVERIFY(QFile::link(home + "/other/.cache", home + "/.cache"));
        }
        const std::optional<DiskScanner::ReclaimError> error = DiskScanner::reclaim(items.first(), {}, p);
        QVERIFY(error);
        QCOMPARE(error->kind, DiskScanner::ReclaimError::Changed);
        QCOMPARE(error->description(), cache + " is no longer the folder Mirev measured (" + why
                + "), so it was left where it is.");
        QVERIFY(QFileInfo::exists(home + "/Documents/big/thesis.pdf"));
        QVERIFY(!QFileInfo::exists(home + "/data/Trash/files/huggingface"));
        // A refused move must leave no info file behind either, as that would be a Trash entry
        // without a folder.
        QCOMPARE(QDir(home + "/data/Trash/info").entryList(QDir::Files).size(), 0);
    }

    // A link named like a build folder inside a project is refused as a link: its target stays.
    void reclaimNeverFollowsTheFolderItself()
    {
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        const DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/Documents/x", 10);
        QDir().mkpath(home + "/Projects/a");
        QVERIFY(QFile::link(home + "/Documents", home + "/Projects/a/node_modules"));
        // The row is made by hand without device or inode, and its path is an acceptable one. The
        // refusal therefore has to come from looking at the entry itself.
        const auto error = DiskScanner::reclaim({home + "/Projects/a/node_modules", "node_modules", 10, {}},
            {home + "/Projects"}, p);
        QVERIFY(error);
        QCOMPARE(error->kind, DiskScanner::ReclaimError::Changed);
        QVERIFY(QFileInfo::exists(home + "/Documents/x"));
        QVERIFY(QFileInfo(home + "/Projects/a/node_modules").isSymLink());
    }

    // A walk cut short (too deep, or out of descriptors) says so and keeps its folder.
    void walkCutShortSaysSo()
    {
        QTemporaryDir dir;
        const QByteArray top = QFile::encodeName(dir.path()) + "/deep";
        QVERIFY(::mkdir(top.constData(), 0700) == 0);
        allocateAt(top + "/blob", MiB);
        // Each folder is made and opened relative to the one before, so the call only ever takes a
        // name of one letter, however long the full path grows.
        int at = ::open(top.constData(), O_RDONLY | O_DIRECTORY);
        // Counting from 0 to maxDepth inclusive makes maxDepth + 1 folders below the top, more
        // than the walk descends.
        for (int level = 0; level <= DiskScanner::maxDepth; ++level) {
            QVERIFY(::mkdirat(at, "d", 0700) == 0);
            const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
            ::close(at);
            at = next;
        }
        ::close(at);
        DiskScanner::Measure m = DiskScanner::measure(top);
        // What was counted before the walk ended is still reported; `blocked` tells that it is not
        // the whole.
        QCOMPARE(m.bytes, uint64_t(MiB));
        QVERIFY2(m.blocked.contains("levels deep"), qPrintable(m.blocked));

        // With few descriptors left the same folder runs out of them first.
        struct rlimit was;
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &was) == 0);
        // open returns the lowest free number, so the probe tells how many descriptors are taken
        // without a gap.
        const int probe = ::open("/dev/null", O_RDONLY);
        ::close(probe);
        struct rlimit few = was;
        // The limit is one above the highest number allowed, so at most 40 remain: with a probe of
        // 12, the numbers 12 to 51.
        few.rlim_cur = rlim_t(probe + 40);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &few) == 0);
        // The old limit is put back right after this call, before a failing check can return and
        // leave the process with the low one.
        m = DiskScanner::measure(top);
        ::setrlimit(RLIMIT_NOFILE, &was);
        QVERIFY2(m.blocked.contains("ran out of open files"), qPrintable(m.blocked));
        QVERIFY(DiskScanner::reclaim({dir.path() + "/deep", "pip cache", m.bytes, {}, top, m.device, m.inode, m.blocked},
                    {}, DiskScanner::places())
                    .has_value());
    }

    // A mount table that cannot be read whole blocks every move: the move refuses before it looks
    // at the folder, and a scan locks every row, saying why.
    void unreadableMountTableBlocksEveryMove()
    {
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/.cache/pip/http/blob", 60 * MiB);
        bool readable = true;
        // The lambda refers to `readable`, so one Places object first gives the real table and
        // later none. nullopt means that the table could not be read, which is not the same as an
        // empty list, where nothing is mounted.
        p.mountTable = [&]() -> std::optional<QList<MountTable::Mount>> {
            return readable ? MountTable::read() : std::nullopt;
        };
        const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(ids(items), QStringList{home + "/.cache/pip"});
        QVERIFY(items.first().blocked.isEmpty());

        readable = false;
        const auto error = DiskScanner::reclaim(items.first(), {}, p);
        QVERIFY(error);
        // The folder itself has not changed and the row was not blocked, so it is the missing
        // table alone that stops the move.
        QCOMPARE(error->kind, DiskScanner::ReclaimError::MountsUnknown);
        QCOMPARE(error->description(), QString("Mirev could not read the list of mounted file systems, so it moved nothing."));
        QVERIFY(QFileInfo::exists(home + "/.cache/pip/http/blob"));
        QVERIFY(!QFileInfo::exists(home + "/data/Trash/files/pip"));
        const QList<Reclaimable> locked = DiskScanner::scan({}, {}, p);
        // The scan still measures and lists the cache; only `blocked` keeps it from being moved.
        QCOMPARE(ids(locked), QStringList{home + "/.cache/pip"});
        QCOMPARE(locked.first().blocked, QString("is not moved: Mirev could not read the list of mounted file systems"));
    }

    // The mount table is read once per scan, however many folders it measures: on a container host
    // it runs to megabytes.
    void theMountTableIsReadOncePerScan()
    {
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        DiskScanner::Places p = fixturePlaces(home);
        p.caches = {{home + "/.cache/pip", "pip cache"}, {home + "/.cache/uv", "uv cache"}};
        allocate(home + "/.cache/pip/blob", 60 * MiB);
        allocate(home + "/.cache/uv/blob", 10);
        for (const char* build : {"/Projects/a/node_modules/x", "/Projects/b/web/dist/x", "/Projects/c/target/x"})
            allocate(home + build, 30 * MiB);
        allocate(home + "/.cache/ms-playwright/chromium-1117/x", 30 * MiB);
        allocate(home + "/.cache/ms-playwright/chromium-1140/x", 10);
        allocate(home + "/.claude/projects/p/x.jsonl", 30 * MiB);
        age(home + "/Projects", 40);
        age(home + "/.claude", 40);
        int reads = 0;
        p.mountTable = [&]() -> std::optional<QList<MountTable::Mount>> {
            // Counts each time that DiskScanner asks for the table, and passes the real one on.
            ++reads;
            return MountTable::read();
        };
        const QList<Reclaimable> items = DiskScanner::scan({home + "/Projects"}, {}, p);
        // pip, the three build folders, chromium-1117 and the transcripts. uv and chromium-1140
        // hold 10 bytes each and are not listed.
        QCOMPARE(items.size(), 6);
        QCOMPARE(reads, 1);
    }

    // On overlayfs (live sessions, containers, toolbox homes) the files of each layer report that
    // layer's device: a cache in the lower layer and one in the upper layer are measured whole, are
    // not taken for btrfs subvolumes, and move to the Trash like any other. Mounted in a mount
    // namespace of the test's own.
    void overlayCachesAreMeasuredAndMoved()
    {
        MIREV_REQUIRE_ROOT("mounting an overlay file system takes root");
        MIREV_RUN_IN_MOUNT_NAMESPACE(TestDiskScanner, overlayInOwnNamespace);
    }
    void overlayInOwnNamespace()
    {
        MIREV_ONLY_IN_MOUNT_NAMESPACE(overlayCachesAreMeasuredAndMoved);
        QTemporaryDir dir;
        const QString root = DiskScanner::resolved(dir.path());
        // Newest first, so that an overlay is unmounted before the tmpfs which holds its upper
        // layer. The guard below is declared after `dir` and so runs before it: the temporary
        // folder is removed only once nothing is mounted in it.
        QList<QByteArray> points;
        const auto unmountAll = qScopeGuard([&] {
            for (const QByteArray& point : std::as_const(points))
                ::umount2(point.constData(), MNT_DETACH);
        });
        // Two overlays of one lower layer: one that moves a folder of its lower layer by a rename
        // (redirect_dir), one that would only copy it.
        allocate(root + "/lower/home/.cache/pip/http/blob", 60 * MiB);
        allocate(root + "/lower/home/.cache/huggingface/blob", 60 * MiB);
        for (const QString& kind : {QStringLiteral("redirect"), QStringLiteral("plain")}) {
            // The upper layer on a file system of its own, as a live session's is.
            const QString upper = root + "/upper-" + kind;
            const QString merged = root + "/merged-" + kind;
            QVERIFY(QDir().mkpath(upper) && QDir().mkpath(merged));
            QVERIFY(::mount("tmpfs", QFile::encodeName(upper).constData(), "tmpfs", 0, nullptr) == 0);
            points.prepend(QFile::encodeName(upper));
            // An overlay wants its upper and work folders on one file system, so both are made
            // inside the tmpfs.
            QVERIFY(QDir().mkpath(upper + "/data") && QDir().mkpath(upper + "/work"));
            // For the plain overlay this reads
            // lowerdir=ROOT/lower,upperdir=ROOT/upper-plain/data,workdir=ROOT/upper-plain/work.
            const QByteArray options = "lowerdir=" + QFile::encodeName(root) + "/lower,upperdir=" + QFile::encodeName(upper)
                + "/data,workdir=" + QFile::encodeName(upper) + "/work" + (kind == "redirect" ? ",redirect_dir=on" : "");
            QVERIFY2(::mount("overlay", QFile::encodeName(merged).constData(), "overlay", 0, options.constData()) == 0,
                     std::strerror(errno));
            points.prepend(QFile::encodeName(merged));
            const QString home = merged + "/home";
            // The Trash lies within the same overlay as the caches, so a move stays inside one
            // mounted file system.
            const DataHome data(home + "/.local/share");
            DiskScanner::Places p = fixturePlaces(home);
            p.caches = {{home + "/.cache/pip", "pip cache"}, {home + "/.cache/uv", "uv cache"},
                        {home + "/.cache/huggingface", "Hugging Face cache"}};
            // Written through the overlay: the upper layer's.
            allocate(home + "/.cache/uv/wheels/blob", 60 * MiB);
            const auto deviceOf = [](const QString& path) {
                struct stat st {};
                return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
            };
            // Makes sure that the fixture shows the case at all: the files of the two layers must
            // report different devices.
            QVERIFY(deviceOf(home + "/.cache/pip/http/blob") != deviceOf(home + "/.cache/uv/wheels/blob"));

            const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
            QCOMPARE(items.size(), 3);
            for (const Reclaimable& item : items) {
                // If a layer were skipped for its other device, its cache would measure close to 0
                // instead of 60 MiB.
                QVERIFY2(item.bytes >= 60 * MiB && item.bytes < 61 * MiB, qPrintable(item.id + ": " + QString::number(item.bytes)));
                QVERIFY2(item.blocked.isEmpty(), qPrintable(item.id + ": " + item.blocked));
            }
            // The three caches are nearly equal in size, so a row is looked up by its id and not
            // by its position. The result is dereferenced unchecked, so the id must be among the
            // items.
            const auto byId = [&](const QString& id) {
                return *std::find_if(items.cbegin(), items.cend(), [&](const Reclaimable& i) { return i.id == id; });
            };
            // The upper layer's folder moves by a rename on any overlay.
            auto error = DiskScanner::reclaim(byId(home + "/.cache/uv"), {}, p);
            QVERIFY2(!error, error ? qPrintable(error->description()) : "");
            QVERIFY(QFileInfo::exists(home + "/.local/share/Trash/files/uv/wheels/blob"));
            // The lower layer's moves where the overlay renames it, and is left whole where it would copy.
            error = DiskScanner::reclaim(byId(home + "/.cache/pip"), {}, p);
            if (kind == "redirect") {
                QVERIFY2(!error, error ? qPrintable(error->description()) : "");
                QVERIFY(QFileInfo::exists(home + "/.local/share/Trash/files/pip/http/blob"));
            } else {
                QVERIFY(error);
                QCOMPARE(error->description(), QString("the overlay file system it is on could move it to the Trash "
                                                       "only by copying it, and Mirev never copies."));
                QVERIFY(QFileInfo::exists(home + "/.cache/pip/http/blob"));
                QVERIFY(!QFileInfo::exists(home + "/.local/share/Trash/files/pip"));
                // The refusal leaves neither a folder nor an info file in the Trash.
                QVERIFY(!QFileInfo::exists(home + "/.local/share/Trash/info/pip.trashinfo"));
            }
        }
    }

    // Mounts are made in a mount namespace of the test's own (unshare), so nothing outside sees them.
    void mountsAreNeitherCountedNorMoved()
    {
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MIREV_MOUNT_NAMESPACE", "1");
        inner.setProcessEnvironment(env);
        // Runs this program again with the inner test as its only one. Private propagation keeps
        // the mounts made there from spreading back.
        inner.start("unshare", {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                                   "mountsInOwnNamespace"});
        QVERIFY(inner.waitForFinished(120'000));
        const QByteArray out = inner.readAllStandardOutput() + inner.readAllStandardError();
        // Without the right to make a namespace nothing can be tested, so this is a skip and not a
        // failure.
        if (inner.exitCode() != 0 && out.contains("unshare failed"))
            QSKIP(qPrintable("this machine does not let the test make a mount namespace: " + QString::fromLocal8Bit(out).trimmed()));
        // A skipped test exits with 0 as well, so the PASS line of the inner test is required too.
        QVERIFY2(inner.exitCode() == 0 && out.contains("PASS   : TestDiskScanner::mountsInOwnNamespace"), out.constData());
    }
    void mountsInOwnNamespace()
    {
        // Only the outer test sets this variable. In an ordinary run of all slots this one skips
        // itself before it mounts anything.
        if (!qEnvironmentVariableIsSet("MIREV_MOUNT_NAMESPACE"))
            QSKIP("the inner half of mountsAreNeitherCountedNorMoved, run by it in a mount namespace");
        // Never mount in the namespace the test was started in.
        QVERIFY(QFile::symLinkTarget("/proc/self/ns/mnt") != QFile::symLinkTarget(QString("/proc/%1/ns/mnt").arg(::getppid())));
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        DiskScanner::Places p = fixturePlaces(home);
        p.caches = {{home + "/.cache/pip", "pip cache"}, {home + "/.cache/uv", "uv cache"}, {home + "/.cache/huggingface", "Hugging Face cache"}};
        const QString pip = home + "/.cache/pip";
        allocate(pip + "/own", 60 * MiB);
        allocate(home + "/Documents/report.pdf", 30 * MiB);
        QDir().mkpath(pip + "/tmp");
        QDir().mkpath(pip + "/docs");
        QDir().mkpath(home + "/.cache/uv");
        allocate(home + "/.cache/huggingface/model.bin", 60 * MiB);
        QList<QByteArray> points;
        // Mounts and, if that worked, notes the point for the guard below. The folder or file at
        // `at` must exist beforehand, and a null `type` goes with a bind mount.
        const auto mountAt = [&](const QString& source, const QString& at, const char* type, unsigned long flags) {
            const QByteArray point = QFile::encodeName(at);
            const bool ok = ::mount(QFile::encodeName(source).constData(), point.constData(), type, flags, nullptr) == 0;
            if (ok)
                points.prepend(point);
            return ok;
        };
        // Whatever happens, what was mounted is unmounted.
        const auto unmountAll = qScopeGuard([&] {
            for (const QByteArray& point : std::as_const(points))
                ::umount2(point.constData(), MNT_DETACH);
        });
        QVERIFY(mountAt("tmpfs", pip + "/tmp", "tmpfs", 0));
        // Written after the mount and so into the tmpfs; before it, the file would be hidden below
        // the mount and count as the cache's own.
        allocate(pip + "/tmp/big", 30 * MiB);
        // A bind mount of a folder on the same file system has the same device number as the cache
        // around it, so the number alone does not show it.
        QVERIFY(mountAt(home + "/Documents", pip + "/docs", nullptr, MS_BIND));
        QVERIFY(mountAt("tmpfs", home + "/.cache/uv", "tmpfs", 0));
        allocate(home + "/.cache/uv/wheels", 60 * MiB);

        const QList<Reclaimable> items = DiskScanner::scan({}, {}, p);
        QCOMPARE(ids(items), (QStringList{pip, home + "/.cache/uv", home + "/.cache/huggingface"}));
        // Only the cache's own 60 MiB: neither the tmpfs nor the bound documents.
        QVERIFY2(items[0].bytes < 61 * MiB, qPrintable(QString::number(items[0].bytes)));
        // pip holds two mounts, and the message names one of them. uv is itself a mount point and
        // gets other words.
        QCOMPARE(items[0].blocked, "holds a mounted file system (" + pip + "/tmp), so it is not moved");
        QCOMPARE(items[1].blocked, QString("is a mounted file system, so it is not moved"));
        QVERIFY(items[2].blocked.isEmpty());
        for (int i = 0; i < 2; ++i) {
            const auto error = DiskScanner::reclaim(items[i], {}, p);
            QVERIFY(error);
            QCOMPARE(error->kind, DiskScanner::ReclaimError::Blocked);
            // The error is made of the row's path, the reason the scan gave and a full stop.
            QCOMPARE(error->description(), items[i].id + " " + items[i].blocked + ".");
        }
        // Found clean, mounted in afterwards: the move looks again.
        QDir().mkpath(home + "/.cache/huggingface/blobs");
        QVERIFY(mountAt("tmpfs", home + "/.cache/huggingface/blobs", "tmpfs", 0));
        const auto late = DiskScanner::reclaim(items[2], {}, p);
        QVERIFY(late);
        QCOMPARE(late->kind, DiskScanner::ReclaimError::Blocked);
        // A refused move must also leave the mounts standing, not just the files.
        for (const QByteArray& point : std::as_const(points))
            QVERIFY2(mounted(point), point.constData());
        QVERIFY(QFileInfo::exists(pip + "/docs/report.pdf"));
        QVERIFY(!QFileInfo::exists(home + "/data/Trash/files/pip"));
        // A folder on another file system goes to that file system's own Trash, its path relative.
        QDir().mkpath(home + "/disk");
        QVERIFY(mountAt("tmpfs", home + "/disk", "tmpfs", 0));
        allocate(home + "/disk/uv/wheel", 10);
        const DiskScanner::Places other{home, {{home + "/disk/uv", "uv cache"}}, {}, {}, {}, {}};
        QVERIFY(!DiskScanner::reclaim({home + "/disk/uv", "uv cache", 10, {}}, {}, other));
        // Named after the user's number at the top of the mounted file system, for user 1000
        // "disk/.Trash-1000", so that the move stays a rename within it.
        const QString own = home + "/disk/.Trash-" + QString::number(::getuid());
        QVERIFY(QFileInfo::exists(own + "/files/uv/wheel"));
        // Relative to the top of that file system: "disk/uv" is noted as "uv".
        QCOMPARE(trashedPaths(own).value("uv.trashinfo"), QByteArray("uv"));
        // The mask 0x0077 takes in the bits of group and others, so this Trash must be open to its
        // owner alone.
        QCOMPARE(QFileInfo(own).permissions() & 0x0077, QFileDevice::Permissions());

        // A mount the walk could pass over (hidden, inside a hidden folder, a file bound over a file,
        // made after the scan) never moves: the scan's walk asks about mounts before it skips a hidden
        // name, and the move looks at every entry again, even where the mount table lists nothing.
        struct Case {
            const char* name;
            const char* at;       // below the cache; a name ending in "/" is a folder
            bool beforeScan;      // mounted before the scan, else after it
            bool tableSilent;     // the mount table lists nothing
        };
        // All of these are bind mounts from the same file system, so the device number does not
        // change at the mount point. Where the table is silent as well, neither of the two gives
        // the mount away.
        const Case cases[] = {
            {"hidden", ".mnt/", true, false},
            {"hidden, table silent", ".mnt/", true, true},
            {"hidden, after the scan, table silent", ".mnt/", false, true},
            {"after the scan, table silent", "blobs/", false, true},
            {"in a hidden folder, after the scan, table silent", ".git/objects/", false, true},
            {"a file over a file, table silent", "blob", true, true},
        };
        for (const Case& c : cases) {
            // The index gives each case a cache of its own, since the mounts of earlier cases stay
            // until the test ends.
            const QString cache = home + "/.cache/case-" + QString::number(&c - cases);
            DiskScanner::Places places = fixturePlaces(home);
            places.caches = {{cache, "pip cache"}};
            // An empty list, not nullopt: the table counts as read and lists no mount, so the move
            // is not refused for want of a table.
            if (c.tableSilent)
                places.mountTable = [] { return std::optional<QList<MountTable::Mount>>(QList<MountTable::Mount>()); };
            allocate(cache + "/own", 60 * MiB);
            const QString at = cache + '/' + QString(c.at).remove(QRegularExpression("/$"));
            const bool folder = QString(c.at).endsWith('/');
            allocate(home + "/precious/precious.txt", 10);
            // Makes the mount point first, a folder or a file of 10 bytes, and then binds the
            // "precious" folder or file over it.
            const auto mountIt = [&] {
                if (folder) {
                    QDir().mkpath(at);
                    return mountAt(home + "/precious", at, nullptr, MS_BIND);
                }
                allocate(at, 10);
                return mountAt(home + "/precious/precious.txt", at, nullptr, MS_BIND);
            };
            if (c.beforeScan)
                QVERIFY2(mountIt(), c.name);
            const QList<Reclaimable> found = DiskScanner::scan({}, {}, places);
            QVERIFY2(ids(found) == QStringList{cache}, c.name);
            // The row is blocked exactly when the mount was there before the scan: `blocked` is
            // empty in the three cases that mount afterwards.
            QVERIFY2(found.first().blocked.isEmpty() != c.beforeScan, qPrintable(QString(c.name) + ": " + found.first().blocked));
            if (!c.beforeScan)
                QVERIFY2(mountIt(), c.name);
            const auto error = DiskScanner::reclaim(found.first(), {}, places);
            QVERIFY2(error && error->kind == DiskScanner::ReclaimError::Blocked, c.name);
            QVERIFY2(error->description().startsWith(cache + " holds a mounted file system"), qPrintable(error->description()));
            QVERIFY2(mounted(QFile::encodeName(at)), c.name);
            // Seen through the mount: the bound file has to be there still, so the refusal came
            // before anything was taken away.
            QVERIFY2(QFileInfo::exists(folder ? at + "/precious.txt" : at), c.name);
            QVERIFY2(!QFileInfo::exists(home + "/data/Trash/files/" + QFileInfo(cache).fileName()), c.name);
        }
    }

    // Killed right after its rename, a move leaves an entry the Trash tools accept: the info file
    // was whole before the folder moved.
    void moveKilledAfterTheRenameLeavesAWholeInfoFile()
    {
#if defined(__x86_64__)
        QTemporaryDir dir;
        const QString home = DiskScanner::resolved(dir.path());
        const DataHome data(home + "/data");
        allocate(home + "/victim/blob", 10);
        const pid_t child = ::fork();
        if (child == 0) {
            // Asks to be traced by the test. Exit code 77 tells the parent that this was not
            // allowed, which it turns into a skip.
            if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(77);
            ::raise(SIGSTOP);
            // O_PATH suffices, as the descriptor serves only as the starting point for the name
            // "victim".
            const int parent = ::open(QFile::encodeName(home).constData(), O_PATH | O_DIRECTORY);
            Trash::move(parent, "victim", QFile::encodeName(home + "/victim"));
            ::_exit(0);
        }
        QVERIFY(child > 0);
        // Kills and collects the child on every way out of the test, a failed check included.
        const auto reap = qScopeGuard([&] {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        });
        int status = 0;
        // Waits for the child's own SIGSTOP. The child stands still before the move, so the
        // options are set before the first call that matters.
        QVERIFY(::waitpid(child, &status, 0) == child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
            QSKIP("this machine does not let the test trace its own child");
        QVERIFY(WIFSTOPPED(status));
        ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        bool killed = false;
        int signal = 0;
        // Each round lets the child run to its next stop, at the entry to or the exit from a
        // system call, or at a signal.
        while (!killed) {
            QVERIFY(::ptrace(PTRACE_SYSCALL, child, nullptr, signal) == 0);
            // Cleared once handed over, so that a signal is delivered a single time.
            signal = 0;
            QVERIFY(::waitpid(child, &status, 0) == child);
            QVERIFY2(WIFSTOPPED(status), "the move ended before its rename");
            // PTRACE_O_TRACESYSGOOD marks system-call stops with the bit 0x80, so they read 5 |
            // 128 = 133. Any other stop is a real signal, which the next round passes on to the
            // child.
            if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
                signal = WSTOPSIG(status);
                continue;
            }
            struct user_regs_struct regs;
            QVERIFY(::ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0);
            // The number of the call is in orig_rax, because rax carries the result. At the entry
            // rax holds -ENOSYS, so a 0 there occurs only at the exit of a call that succeeded.
            const long call = long(regs.orig_rax);
            // The stop after a rename that succeeded: the kill lands before anything else runs.
            if ((call == SYS_renameat2 || call == SYS_renameat || call == SYS_rename) && long(regs.rax) == 0) {
                ::kill(child, SIGKILL);
                killed = true;
            }
        }
        QVERIFY(QFileInfo::exists(home + "/data/Trash/files/victim/blob"));
        QFile info(home + "/data/Trash/info/victim.trashinfo");
        QVERIFY(info.open(QIODevice::ReadOnly));
        const QByteArray text = info.readAll();
        // The header, the path and the date must all be there, though the child got no further
        // than the rename: the file was complete by then.
        QVERIFY2(text.startsWith("[Trash Info]\nPath=" + Trash::encodePath(QFile::encodeName(home + "/victim")) + "\nDeletionDate="),
            text.constData());
        QVERIFY(text.endsWith('\n'));
#else
        QSKIP("the system-call stop is read from x86-64 registers");
#endif
    }

    // A data folder that does not exist yet is made for the Trash: nothing lands in the working folder.
    void reclaimMakesAMissingDataFolder()
    {
        QTemporaryDir dir;
        const QString home = dir.path();
        const DiskScanner::Places p = fixturePlaces(home);
        allocate(home + "/.cache/pip/http/blob", 10);
        // Saved so that the sandbox's own value can be put back after the move.
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        const QString missing = home + "/data/share";
        qputenv("XDG_DATA_HOME", missing.toLocal8Bit());
        const QString cwd = QDir::currentPath();
        // Should the Trash path come out relative, "files" and "info" would land in the working
        // folder. Making that the fixture home puts them where the last two checks look.
        QVERIFY(QDir::setCurrent(home));
        const std::optional<DiskScanner::ReclaimError> error = DiskScanner::reclaim({home + "/.cache/pip", "pip cache", 10, {}}, {}, p);
        // The working folder and the variable are both restored before the checks, since a failing
        // check returns at once.
        QDir::setCurrent(cwd);
        qputenv("XDG_DATA_HOME", data);
        QVERIFY(!error);
        QVERIFY(QFileInfo::exists(missing + "/Trash/files/pip/http/blob"));
        QVERIFY(QFileInfo::exists(missing + "/Trash/info/pip.trashinfo"));
        QVERIFY(!QFileInfo::exists(home + "/files"));
        QVERIFY(!QFileInfo::exists(home + "/info"));
    }

    void moveErrorEndsWithFullStop_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("description");
        // A full stop is added only where the text lacks one, and an empty text gets a sentence of
        // its own instead of a lone stop.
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
