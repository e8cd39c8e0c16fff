// Tests of the machine's figures over fixture trees.
#include "Core/Monitor/SystemStats.h"
#include "Platform/Files/SmallFile.h"
#include "TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString machine = QStringLiteral(MIREV_TEST_DATA "/machine");
// A fixed start in UTC, so the time between two samples is exactly what a test adds to it.
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1797260000, Qt::UTC);

// The function from clock() holds a pointer to this object and reads now at each call. Changing
// now therefore takes effect at the next sample, and the object must stay in place and outlive the
// sampler that uses it.
struct ManualClock {
    QDateTime now = t0;
    Clock clock()
    {
        return [this] { return now; };
    }
};

// Truncating makes a second write replace the whole file, as the tests need when a counter moves
// on. The file is closed on return, so the text has left Qt's buffer before a sampler reads it.
bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The neighbouring lines make the reader find pswpout by its key and not by its position; pswpin,
// which shares its beginning, always says 0.
QByteArray vmstat(quint64 pswpout)
{
    return "nr_free_pages 6011491\npswpin 0\npswpout " + QByteArray::number(pswpout) + "\npgfault 1\n";
}

// Takes KiB, the unit the kernel prints as kB. MemFree stays at 1000 whatever is passed: with 159
// of 1000 KiB available, a reader that took MemFree by mistake would report 100 percent instead of
// 15.
QByteArray meminfo(quint64 totalKiB, quint64 availableKiB, quint64 swapTotalKiB = 0, quint64 swapFreeKiB = 0)
{
    return "MemTotal:       " + QByteArray::number(totalKiB) + " kB\nMemFree:          1000 kB\nMemAvailable:   "
        + QByteArray::number(availableKiB) + " kB\nSwapTotal:      " + QByteArray::number(swapTotalKiB)
        + " kB\nSwapFree:       " + QByteArray::number(swapFreeKiB) + " kB\n";
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The number after "Key:" (meminfo) or "key " (vmstat).
quint64 figure(const QByteArray& text, const QByteArray& key)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // The character after the key must be a colon or a blank, so a longer key with the same
    // beginning does not match. For "SwapTotal:      10 kB" the text after the colon is trimmed
    // and split at blanks, and its first part, 10, is the figure. A key that is not found gives 0.
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key + ':') || line.startsWith(key + ' '))
            return QString::fromLatin1(line.mid(key.size() + 1)).trimmed().split(blanks).value(0).toULongLong();
    return 0;
}

// The space free for ordinary use on the file system of path; 0 when it cannot be read.
uint64_t available(const QString& path)
{
    struct statvfs fs {};
    // f_bavail leaves out the blocks reserved for root and is counted in units of f_frsize. It is
    // widened before the multiplication so that the product is 64-bit.
    return ::statvfs(QFile::encodeName(path).constData(), &fs) == 0 ? uint64_t(fs.f_bavail) * fs.f_frsize : 0;
}

// Whether `read` gives what statvfs gives for path. Other work writes to the disk meanwhile: a
// reading counts when statvfs gave the same just before and just after it, which a moment without
// a write between them soon gives. A file written and removed again in between leaves the two
// alike while the reading saw it: a reading that differs is tried again, and only one that never
// agrees fails.
template <typename Read>
bool readsAsStatvfs(const QString& path, Read read)
{
    int disagreed = 0;
    // Two limits end the loop: 10,000 attempts in all, for a disk that never rests, and 20 settled
    // readings that disagree, for a figure that is really wrong.
    for (int attempt = 0; attempt < 10'000 && disagreed < 20; ++attempt) {
        const uint64_t before = available(path);
        const uint64_t value = read();
        // The space moved during the reading, so the reading proves nothing either way. It costs
        // an attempt but does not count as a disagreement.
        if (before != available(path))
            continue;
        if (value == before)
            return true;
        qWarning("%llu bytes free, statvfs says %llu", qulonglong(value), qulonglong(before));
        ++disagreed;
    }
    // With no disagreement counted, the loop ended because no attempt was settled; the message
    // sets this apart from wrong figures, which were reported one by one above.
    if (disagreed == 0)
        qWarning("the free space of %s changed during every reading", qPrintable(path));
    return false;
}

} // namespace

// MachineStats reads single figures below three folders given to it: proc, sys and the home
// folder. SystemStatsSampler combines them into a SystemStats and remembers the last swap-out
// counter and its date, since a rate needs two samples. The tests put fixed or temporary trees in
// place of those folders, and use the defaults where the live machine is meant.
class TestSystemStats : public QObject {
    Q_OBJECT
private slots:
    void emptyRecord()
    {
        const SystemStats empty;
        QCOMPARE(empty.swapUsedBytes, uint64_t(0));
        QCOMPARE(empty.swapOutBytesPerSec, 0.0);
        QCOMPARE(empty.memoryFreePercent, 0);
        QCOMPARE(empty.diskFreeBytes, uint64_t(0));
        QCOMPARE(empty.loadAverage, 0.0);
        QCOMPARE(empty.cpuCount, 0);
        QCOMPARE(empty.gpuPercent, -1);
    }

    // The kernel hands vmstat over a page at a time: a short read is not its end. Every key is there,
    // as a plain read to the end gives them.
    void liveFilesReadWhole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("vmstat, record by record") << "/proc/vmstat";
        QTest::newRow("meminfo, at once") << "/proc/meminfo";
    }

    void liveFilesReadWhole()
    {
        QFETCH(QString, path);
        // Values change between two reads of a live file, so only the first word of each line is
        // compared. The empty piece after the last newline appears in both lists alike.
        auto keys = [](const QByteArray& text) {
            QList<QByteArray> keys;
            for (const QByteArray& line : text.split('\n'))
                keys.append(line.split(' ').value(0));
            return keys;
        };
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> expected = keys(file.readAll());
        // Guards the comparison below: two empty or cut-off lists would otherwise agree with each
        // other.
        QVERIFY(expected.size() > 20);
        const std::optional<QByteArray> text = SmallFile::read(path);
        QVERIFY(text);
        QCOMPARE(keys(*text), expected);
    }

    void fixtureMachine()
    {
        const MachineStats stats(machine + QStringLiteral("/proc"), machine + QStringLiteral("/sys"), machine);
        const std::optional<MachineStats::Memory> memory = stats.memory();
        QVERIFY(memory);
        QCOMPARE(memory->totalBytes, uint64_t(1000000) * 1024);
        QCOMPARE(memory->availableBytes, uint64_t(159999) * 1024);
        QCOMPARE(memory->swapTotalBytes, uint64_t(2097148) * 1024);
        QCOMPARE(memory->swapFreeBytes, uint64_t(1048572) * 1024);
        QCOMPARE(stats.memTotalBytes(), uint64_t(1000000) * 1024);
        QCOMPARE(stats.swapOutPages(), std::optional<uint64_t>(12345));
        QCOMPARE(stats.loadAverage(), 1.56);
        QCOMPARE(stats.onlineProcessors(), 7);
        QCOMPARE(stats.gpuBusyPercent(), 37);
        // Free space comes from the real file system that holds the fixture folder, so no exact
        // figure can be expected.
        QVERIFY(stats.diskFreeBytes() > 0);

        ManualClock clock;
        SystemStatsSampler sampler(stats, clock.clock());
        const SystemStats sample = sampler.sample();
        // The difference is 1048576 KiB, exactly 1 GiB in use.
        QCOMPARE(sample.swapUsedBytes, uint64_t(2097148 - 1048572) * 1024);
        QCOMPARE(sample.swapOutBytesPerSec, 0.0); // the first sample, whatever the counter says
        QCOMPARE(sample.memoryFreePercent, 15);   // 15.9999 % rounded down
        QCOMPARE(sample.loadAverage, 1.56);
        QCOMPARE(sample.cpuCount, 7);
        QCOMPARE(sample.gpuPercent, 37);
        QVERIFY(sample.diskFreeBytes > 0);
    }

    void graphics_data()
    {
        QTest::addColumn<QString>("sysRoot");
        QTest::addColumn<int>("percent");
        QTest::newRow("first card by number that reports") << "sys" << 37;
        // -1 means that no figure is known, which differs from 0, an idle card.
        QTest::newRow("cards that report nothing") << "sys-nogpu" << -1;
        QTest::newRow("no drm class") << "no-such-sys" << -1;
    }
    void graphics()
    {
        QFETCH(QString, sysRoot);
        QFETCH(int, percent);
        const MachineStats stats(machine + QStringLiteral("/proc"), machine + QLatin1Char('/') + sysRoot, machine);
        QCOMPARE(stats.gpuBusyPercent(), percent);
        // The sampler has to pass the figure on unchanged, -1 included.
        QCOMPARE(SystemStatsSampler(stats).sample().gpuPercent, percent);
    }

    void onlineProcessors_data()
    {
        QTest::addColumn<QByteArray>("online");
        QTest::addColumn<int>("count");
        QTest::newRow("one") << QByteArray("0\n") << 1;
        QTest::newRow("range") << QByteArray("0-7\n") << 8;
        // Four processors from 0-3, one from 6 and two from 8-9 make 7; the gaps at 4, 5 and 7 are
        // not counted.
        QTest::newRow("ranges and singles") << QByteArray("0-3,6,8-9\n") << 7;
        QTest::newRow("garbage") << QByteArray("zero\n") << 0;
        // Taken as last minus first plus one, this range would give -6; it has to count as
        // nothing.
        QTest::newRow("reversed range") << QByteArray("7-0\n") << 0;
    }
    void onlineProcessors()
    {
        QFETCH(QByteArray, online);
        QFETCH(int, count);
        QTemporaryDir sys;
        // QFile creates no folders, so the path has to exist before the list is written.
        QVERIFY(QDir().mkpath(sys.filePath(QStringLiteral("devices/system/cpu"))));
        QVERIFY(write(sys.filePath(QStringLiteral("devices/system/cpu/online")), online));
        QCOMPARE(MachineStats(machine + QStringLiteral("/proc"), sys.path(), machine).onlineProcessors(), count);
    }

    void memory_data()
    {
        QTest::addColumn<QByteArray>("meminfo"); // empty: no file
        QTest::addColumn<int>("freePercent");
        QTest::addColumn<quint64>("swapUsed");
        // 159 * 100 / 1000 is 15.9 and is cut to 15, not rounded to 16. Swap in use is 100 - 40 =
        // 60 KiB.
        QTest::newRow("rounded down") << meminfo(1000, 159, 100, 40) << 15 << quint64(60 * 1024);
        QTest::newRow("all available") << meminfo(1000, 1000) << 100 << quint64(0);
        // A total of 0 must give 0 percent and not a division by zero.
        QTest::newRow("installed memory unreadable") << meminfo(0, 500, 100, 100) << 0 << quint64(0);
        QTest::newRow("available above installed") << meminfo(1000, 2000) << 100 << quint64(0);
        // The sizes are unsigned, so 100 - 200 would wrap round to a huge amount; the expected
        // figure is 0.
        QTest::newRow("swap free above swap total") << meminfo(1000, 500, 100, 200) << 50 << quint64(0);
        // One missing line spoils only its own figure: the percentage is 0, yet swap is still
        // worked out as 10 - 4 = 6 KiB.
        QTest::newRow("no MemAvailable line") << QByteArray("MemTotal: 1000 kB\nSwapTotal: 10 kB\nSwapFree: 4 kB\n") << 0 << quint64(6 * 1024);
        QTest::newRow("no file") << QByteArray() << 0 << quint64(0);
    }
    void memory()
    {
        // From here on the fetched text hides the helper function of the same name.
        QFETCH(QByteArray, meminfo);
        QTemporaryDir proc;
        if (!meminfo.isEmpty())
            QVERIFY(write(proc.filePath(QStringLiteral("meminfo")), meminfo));
        SystemStatsSampler sampler(MachineStats(proc.path(), machine + QStringLiteral("/sys"), machine));
        const SystemStats sample = sampler.sample();
        QTEST(sample.memoryFreePercent, "freePercent");
        QTEST(quint64(sample.swapUsedBytes), "swapUsed");
    }

    void swapOutRate_data()
    {
        QTest::addColumn<quint64>("before");
        QTest::addColumn<quint64>("after");
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<double>("pagesPerSec");
        // 3000 - 1000 = 2000 pages in 2 seconds, so 1000 pages a second.
        QTest::newRow("steady") << quint64(1000) << quint64(3000) << qint64(2000) << 1000.0;
        QTest::newRow("nothing swapped") << quint64(1000) << quint64(1000) << qint64(5000) << 0.0;
        // No time has passed between the samples, so a plain division would give infinity.
        QTest::newRow("same date") << quint64(1000) << quint64(3000) << qint64(0) << 0.0;
        QTest::newRow("clock set back") << quint64(1000) << quint64(3000) << qint64(-5000) << 0.0;
        // A smaller counter would wrap round in an unsigned subtraction; the rate is 0 instead.
        QTest::newRow("counter went back") << quint64(3000) << quint64(1000) << qint64(5000) << 0.0;
    }
    void swapOutRate()
    {
        QFETCH(quint64, before);
        QFETCH(quint64, after);
        QFETCH(qint64, millis);
        QFETCH(double, pagesPerSec);
        QTemporaryDir proc;
        ManualClock clock;
        SystemStatsSampler sampler(MachineStats(proc.path(), machine + QStringLiteral("/sys"), machine), clock.clock());
        // The sampler already exists, but it reads the file at each sample() and not when it is
        // built, so writing the counter now is early enough.
        QVERIFY(write(proc.filePath(QStringLiteral("vmstat")), vmstat(before)));
        // The first sample has nothing to compare with: it gives 0 and stores the counter and date
        // that the second one needs.
        QCOMPARE(sampler.sample().swapOutBytesPerSec, 0.0);
        QVERIFY(write(proc.filePath(QStringLiteral("vmstat")), vmstat(after)));
        clock.now = clock.now.addMSecs(millis);
        const double rate = sampler.sample().swapOutBytesPerSec;
        QVERIFY(std::isfinite(rate));
        // The rows are in pages and the sampler reports bytes, so the machine's own page size is
        // applied; a fixed 4096 would fail where pages are larger.
        QCOMPARE(rate, pagesPerSec * double(MachineStats::pageSize()));
    }

    // An unreadable counter reads 0 and keeps the previous one, so the next rate spans both intervals.
    void unreadableSwapOutKeepsTheLastCounter()
    {
        QTemporaryDir proc;
        ManualClock clock;
        SystemStatsSampler sampler(MachineStats(proc.path(), machine + QStringLiteral("/sys"), machine), clock.clock());
        QCOMPARE(sampler.sample().swapOutBytesPerSec, 0.0); // no counter yet
        QVERIFY(write(proc.filePath(QStringLiteral("vmstat")), vmstat(100)));
        clock.now = clock.now.addSecs(5);
        QCOMPARE(sampler.sample().swapOutBytesPerSec, 0.0); // first counter
        QVERIFY(QFile::remove(proc.filePath(QStringLiteral("vmstat"))));
        clock.now = clock.now.addSecs(5);
        QCOMPARE(sampler.sample().swapOutBytesPerSec, 0.0);
        QVERIFY(write(proc.filePath(QStringLiteral("vmstat")), vmstat(1100)));
        clock.now = clock.now.addSecs(5);
        // 1100 - 100 = 1000 pages over the 10 seconds since the counter was last read. Had the
        // failed sample moved the date on, the span would be 5 seconds and the rate twice as high.
        QCOMPARE(sampler.sample().swapOutBytesPerSec, 1000.0 / 10.0 * double(MachineStats::pageSize()));
    }

    // Only disk-backed swap counts: swap in compressed memory (zram) is no spilling to disk.
    void swapDevices_data()
    {
        QTest::addColumn<QByteArray>("swaps");
        QTest::addColumn<quint64>("usedBytes");
        QTest::addColumn<quint64>("pagesOut");   // of pswpout 5000, with 16000 sectors written to zram0
        const QByteArray header = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
        const QByteArray zram = "/dev/zram0                              partition\t8388604\t\t2097152\t\t100\n";
        const QByteArray file = "/swapfile                               file\t\t2097148\t\t524288\t\t-2\n";
        // The sectors in a block device's stat file are 512 bytes each. 16000 of them are 8192000
        // bytes, or 2000 pages of 4096, which leaves 3000 of the 5000 pages for the swap file.
        const quint64 zramPages = 16000 * 512 / MachineStats::pageSize();
        // Taking zram's 2000 pages from 5000 would leave 3000, but with no disk-backed swap at all
        // the expected count is 0.
        QTest::newRow("zram alone") << header + zram << quint64(0) << quint64(0);
        QTest::newRow("a swap file alone") << header + file << quint64(524288) * 1024 << quint64(5000);
        QTest::newRow("zram and a swap file") << header + zram + file << quint64(524288) * 1024 << quint64(5000) - zramPages;
        QTest::newRow("no swap") << header << quint64(0) << quint64(5000);
    }
    void swapDevices()
    {
        QFETCH(QByteArray, swaps);
        QFETCH(quint64, usedBytes);
        QFETCH(quint64, pagesOut);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("proc")) && QDir().mkpath(root.filePath("sys/block/zram0")));
        // meminfo counts zram's 2 GB and the file's 512 MB alike.
        QVERIFY(write(root.filePath("proc/meminfo"), meminfo(16000000, 8000000, 10485752, 7864312)));
        QVERIFY(write(root.filePath("proc/vmstat"), vmstat(5000)));
        // The list says how much each device uses. The 2621440 KiB in use by meminfo are zram's
        // 2097152 plus the file's 524288, and only the latter may be reported.
        QVERIFY(write(root.filePath("proc/swaps"), swaps));
        // The seventh figure, 16000, is the number of sectors written, the one that is turned into
        // pages.
        QVERIFY(write(root.filePath("sys/block/zram0/stat"), "    1200        0     9600      10     2000        0    16000      20        0       30       30\n"));
        const MachineStats stats(root.filePath("proc"), root.filePath("sys"), machine);
        QCOMPARE(stats.swapOutPages(), std::optional<uint64_t>(pagesOut));
        ManualClock clock;
        SystemStatsSampler sampler(stats, clock.clock());
        QCOMPARE(quint64(sampler.sample().swapUsedBytes), usedBytes);

        // With zram alone, swapping out at any pace reads 0.
        QVERIFY(write(root.filePath("proc/vmstat"), vmstat(5000 + 2560)));
        // zram took 26240 - 16000 = 10240 more sectors, which is 1280 pages of 4096, while pswpout
        // grew by 2560. With both devices present, 1280 pages are left for the file, so the rate
        // stays above 0.
        QVERIFY(write(root.filePath("sys/block/zram0/stat"), "    1200        0     9600      10     2000        0    26240      20        0       30       30\n"));
        clock.now = clock.now.addSecs(1);
        const double rate = sampler.sample().swapOutBytesPerSec;
        if (swaps.contains("zram") && !swaps.contains("swapfile"))
            QCOMPARE(rate, 0.0);
        else
            QVERIFY(rate > 0);
    }

    // A runtime-suspended card is idle and is not read (reading would wake it).
    void suspendedGraphicsCard_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("percent");
        // The figure of this card is a folder and cannot be read, so the 0 can come only from the
        // power status.
        QTest::newRow("suspended") << QByteArray("suspended\n") << 0;
        // Awake, the figure is read: here it is a folder, which cannot be read.
        QTest::newRow("active") << QByteArray("active\n") << -1;
    }
    void suspendedGraphicsCard()
    {
        QFETCH(QByteArray, status);
        QFETCH(int, percent);
        QTemporaryDir sys;
        QVERIFY(QDir().mkpath(sys.filePath("class/drm/card0/device/power")));
        QVERIFY(QDir().mkpath(sys.filePath("class/drm/card0/device/gpu_busy_percent")));
        QVERIFY(write(sys.filePath("class/drm/card0/device/power/runtime_status"), status));
        QCOMPARE(MachineStats(machine + "/proc", sys.path(), machine).gpuBusyPercent(), percent);
    }

    // Free disk is the home folder's file system; without a readable home folder, the root's.
    void diskOfTheHomeFolder()
    {
        const QString home = QDir::homePath();
        QVERIFY(available(home) > 0);
        // The object is built inside the function, at each attempt, so it takes the home folder
        // from the environment as it is then. The fallback check below depends on this.
        QVERIFY(readsAsStatvfs(home, [] { return MachineStats().diskFreeBytes(); }));
        QVERIFY(readsAsStatvfs(home, [] { return SystemStatsSampler().sample().diskFreeBytes; }));

        const QByteArray before = qgetenv("HOME");
        qputenv("HOME", TestSupport::path("no-such-home").toLocal8Bit());
        // The result is kept and not checked at once: a failing QVERIFY leaves the function, and
        // HOME would stay wrong for the tests that follow.
        const bool fallback = readsAsStatvfs(QStringLiteral("/"), [] { return MachineStats().diskFreeBytes(); });
        qputenv("HOME", before);
        QVERIFY(fallback);
    }

    // The capacity is the whole size of the same file system as the free space; 0 when unreadable.
    void capacityOfTheHomeFolder()
    {
        auto size = [](const QString& path) {
            struct statvfs fs {};
            return ::statvfs(QFile::encodeName(path).constData(), &fs) == 0 ? uint64_t(fs.f_blocks) * fs.f_frsize : 0;
        };
        QVERIFY(size(QDir::homePath()) > 0);
        QCOMPARE(MachineStats().diskCapacityBytes(), size(QDir::homePath()));
        QVERIFY(MachineStats().diskCapacityBytes() >= MachineStats().diskFreeBytes());
        const QString nowhere = TestSupport::path(QStringLiteral("nowhere"));
        // A home folder passed in explicitly has no fallback: an unreadable one gives 0, not the
        // size of the root file system.
        QCOMPARE(MachineStats(nowhere, nowhere, nowhere).diskCapacityBytes(), uint64_t(0));
    }

    void nothingReadable()
    {
        const QString nowhere = TestSupport::path(QStringLiteral("nowhere"));
        const SystemStats sample = SystemStatsSampler(MachineStats(nowhere, nowhere, nowhere)).sample();
        // Starts from the empty record, so everything but the processor count has to keep its
        // default, including -1 for graphics.
        SystemStats expected;
        // Without the sysfs list the C library's own count stands.
        expected.cpuCount = int(::sysconf(_SC_NPROCESSORS_ONLN));
        QCOMPARE(sample, expected);
    }

    // The live machine against /proc/meminfo, /proc/vmstat, df, /proc/loadavg and nproc. Figures
    // that move are read before and after the sample.
    void liveMachine()
    {
        const QByteArray memBefore = readFile(QStringLiteral("/proc/meminfo"));
        const QByteArray loadBefore = readFile(QStringLiteral("/proc/loadavg"));
        const QString dfBefore = run(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=avail"), QDir::homePath()});
        SystemStatsSampler sampler;
        const SystemStats sample = sampler.sample();
        const QString dfAfter = run(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=avail"), QDir::homePath()});
        const QByteArray loadAfter = readFile(QStringLiteral("/proc/loadavg"));
        const QByteArray memAfter = readFile(QStringLiteral("/proc/meminfo"));

        // The bounds may come in either order, since a figure can rise or fall between the two
        // reads; slack allows for a short swing beyond both.
        auto within = [](double value, double a, double b, double slack) { return value >= std::min(a, b) - slack && value <= std::max(a, b) + slack; };
        // The division is done in whole numbers before the conversion, so it rounds down as the
        // sampler does.
        auto freePercent = [](const QByteArray& m) { return double(figure(m, "MemAvailable") * 100 / figure(m, "MemTotal")); };
        QVERIFY2(within(sample.memoryFreePercent, freePercent(memBefore), freePercent(memAfter), 1), qPrintable(QString::number(sample.memoryFreePercent)));
        // Compressed-memory swap (zram) does not count; without it, the figure of meminfo.
        const bool inMemorySwap = readFile(QStringLiteral("/proc/swaps")).contains("/dev/zram");
        auto swapUsed = [](const QByteArray& m) { return double((figure(m, "SwapTotal") - figure(m, "SwapFree")) * 1024); };
        // The slack is 64 MiB, in bytes like the figures compared.
        if (!inMemorySwap)
            QVERIFY(within(double(sample.swapUsedBytes), swapUsed(memBefore), swapUsed(memAfter), 64 << 20));
        QCOMPARE(MachineStats().memTotalBytes(), figure(memBefore, "MemTotal") * 1024);

        QCOMPARE(sample.swapOutBytesPerSec, 0.0);
        const std::optional<uint64_t> pages = MachineStats().swapOutPages();
        QVERIFY(pages);
        if (!inMemorySwap)
            QCOMPARE(*pages, figure(readFile(QStringLiteral("/proc/vmstat")), "pswpout"));

        // The first line of df's output is the heading and the second the figure. If df failed,
        // the text is empty and gives 0, which the next check catches.
        auto avail = [](const QString& df) { return df.split(QLatin1Char('\n')).value(1).trimmed().toDouble(); };
        QVERIFY(avail(dfBefore) > 0);
        // Other work on the machine writes to the disk between the reads.
        QVERIFY2(within(double(sample.diskFreeBytes), avail(dfBefore), avail(dfAfter), 256 << 20),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(sample.diskFreeBytes).arg(avail(dfBefore)).arg(avail(dfAfter))));

        auto load = [](const QByteArray& l) { return l.split(' ').value(0).toDouble(); };
        // The file prints two decimals; the slack is half of the last one, enough for the
        // inexactness of doubles.
        QVERIFY(within(sample.loadAverage, load(loadBefore), load(loadAfter), 0.005));

        // nproc counts the processors this process may use; compare where that is all online ones.
        cpu_set_t set;
        CPU_ZERO(&set);
        QVERIFY(::sched_getaffinity(0, sizeof set, &set) == 0);
        const int online = run(QStringLiteral("getconf"), {QStringLiteral("_NPROCESSORS_ONLN")}).trimmed().toInt();
        QCOMPARE(sample.cpuCount, online);
        // A process bound to fewer processors gets a smaller number from nproc, although the
        // machine's count is right.
        if (CPU_COUNT(&set) == online)
            QCOMPARE(sample.cpuCount, run(QStringLiteral("nproc"), {}).trimmed().toInt());

        // Graphics: -1 unless a card reports a figure.
        bool reports = false;
        const QDir drm(QStringLiteral("/sys/class/drm"));
        for (const QString& card : drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::System))
            reports = reports || QFile::exists(drm.filePath(card + QStringLiteral("/device/gpu_busy_percent")));
        if (!reports)
            QCOMPARE(sample.gpuPercent, -1);
        else
            QVERIFY(sample.gpuPercent >= 0);

        // The second sample's rate: 0 when nothing was swapped out in between.
        QThread::msleep(200);
        const double rate = sampler.sample().swapOutBytesPerSec;
        QVERIFY(std::isfinite(rate) && rate >= 0);
        // An exact 0 is asked for only when the counter still stands where it stood after the
        // first sample; otherwise the rate just has to be finite and not negative.
        if (*MachineStats().swapOutPages() == *pages)
            QCOMPARE(rate, 0.0);
    }
};

MIREV_TEST_MAIN(TestSystemStats)
#include "tst_systemstats.moc"
