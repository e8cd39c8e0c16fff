// Tests of the process scanner over fixture /proc trees.
#include "Children.h"
#include "Core/Process/ProcessScanner.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString fixture = QStringLiteral(MIREV_TEST_DATA "/proc");
constexpr qint64 boot = 1797254028;
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1797260000, Qt::UTC);

// A clock the test moves by hand.
struct ManualClock {
    QDateTime now = t0;
    Clock clock()
    {
        return [this] { return now; };
    }
};

// A writable copy of the fixture tree.
QString copyFixture(const QTemporaryDir& dir)
{
    const int status = QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), fixture + QStringLiteral("/."), dir.path()});
    return status == 0 ? dir.path() : QString();
}

// Rewrites utime (field 14) and stime (field 15) of a stat file.
bool setStatField(const QString& root, int pid, int number, quint64 value)
{
    QFile file(root + QStringLiteral("/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray stat = file.readAll();
    file.close();
    const qsizetype close = stat.lastIndexOf(')');
    QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    fields[number - 3] = QByteArray::number(value);
    stat = stat.left(close + 2) + fields.join(' ');
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(stat) == stat.size();
}

bool setTicks(const QString& root, int pid, quint64 utime, quint64 stime = 0)
{
    return setStatField(root, pid, 14, utime) && setStatField(root, pid, 15, stime);
}

const Proc* find(const QList<Proc>& procs, int32_t pid)
{
    const auto it = std::find_if(procs.begin(), procs.end(), [pid](const Proc& p) { return p.id == pid; });
    return it == procs.end() ? nullptr : &*it;
}

Proc proc(int32_t id, int32_t ppid, uint32_t uid, const QString& name, const QString& command, qint64 start, uint64_t footprint,
          uint64_t startTicks = 0, std::optional<uint32_t> realUid = {})
{
    Proc p;
    p.startTicks = startTicks;
    p.realUid = realUid;
    p.id = id;
    p.ppid = ppid;
    p.uid = uid;
    p.name = name;
    p.command = command;
    p.started = QDateTime::fromSecsSinceEpoch(start, Qt::UTC);
    p.footprintBytes = footprint;
    return p;
}

// The same process as one that has exited and waits to be reaped.
Proc zombie(Proc p)
{
    p.exited = true;
    return p;
}

// One line of `ps -eo pid,ppid,euid,lstart,args`.
struct PsLine {
    int32_t pid = 0;
    int32_t ppid = 0;
    uint32_t euid = 0;
    qint64 start = 0;
    QString args;
};

QList<PsLine> runPs()
{
    QProcess ps;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    ps.setProcessEnvironment(env);
    ps.start(QStringLiteral("ps"), {QStringLiteral("-eww"), QStringLiteral("-o"), QStringLiteral("pid=,ppid=,euid=,lstart=,args=")});
    if (!ps.waitForFinished(30000) || ps.exitCode() != 0)
        return {};
    static const QRegularExpression line(QStringLiteral(
        R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}) (.*)$)"));
    QList<PsLine> lines;
    for (const QString& text : QString::fromUtf8(ps.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch())
            return {};
        PsLine ps;
        ps.pid = m.captured(1).toInt();
        ps.ppid = m.captured(2).toInt();
        ps.euid = m.captured(3).toUInt();
        const QDateTime start = QLocale::c().toDateTime(m.captured(4).simplified(), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
        if (!start.isValid())
            return {};
        ps.start = QDateTime(start.date(), start.time(), Qt::UTC).toSecsSinceEpoch();
        ps.args = m.captured(5);
        while (ps.args.endsWith(QLatin1Char(' ')))
            ps.args.chop(1);
        lines.append(ps);
    }
    return lines;
}

// Waits until a child's exec has finished setting up its arguments (the parent hears of the exec
// a moment before they are readable).
bool settled(QProcess& child)
{
    if (!child.waitForStarted())
        return false;
    const ProcessTable table;
    for (int i = 0; i < 200; ++i) {
        if (table.commandLine(int32_t(child.processId())))
            return true;
        QThread::msleep(5);
    }
    return false;
}

// ps shows control characters as '?'.
QString printable(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text;
}

// ps prints a control character in the arguments as "?" or as a blank, depending on its version,
// drops trailing blanks, and escapes other characters as the locale sees fit: the text must
// agree up to the first character that is not printable ASCII.
bool psShows(QString command, const QString& args)
{
    while (!command.isEmpty() && (command.back().unicode() <= 0x20 || command.back().unicode() == 0x7f))
        command.chop(1);
    for (qsizetype i = 0; i < command.size(); ++i) {
        const char16_t c = command.at(i).unicode();
        if (c > 0x7e)
            return true;
        if (i >= args.size())
            return false;
        const char16_t shown = args.at(i).unicode();
        const bool control = c < 0x20 || c == 0x7f;
        if (control ? (shown != u'?' && shown != u' ') : c != shown)
            return false;
    }
    return command.size() == args.size();
}

// The live tests run twice: with every file opened at each scan, and with the files held open
// from one scan to the next, as the program does.
void heldOrNot()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("files opened each scan") << false;
    QTest::newRow("files held open") << true;
}

// Lets the scanners hold processes' files open as the program does, when `hold`: the soft limit of
// open files raised first (ProcessTable::allowKeptFiles), both set back when it goes.
class HeldFiles {
public:
    explicit HeldFiles(bool hold)
        : hold_(hold)
    {
        if (hold_ && ::getrlimit(RLIMIT_NOFILE, &was_) == 0)
            ProcessTable::allowKeptFiles();
    }
    ~HeldFiles()
    {
        if (!hold_)
            return;
        ProcessTable::setKeptOpenLimit(0);
        ::setrlimit(RLIMIT_NOFILE, &was_);
    }
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;

    // The clock for a scanner of these tests: one that moves 7.5 s a scan where files are held, so
    // that a process is held from its third scan, as it is once it has been seen for 15 s; the
    // steady clock otherwise.
    Clock clock() const
    {
        if (!hold_)
            return {};
        return [at = Clocks::steady(), scans = 0]() mutable { return at.addMSecs(7500 * scans++); };
    }

    // Whether the limit leaves room to hold any process's files (a hard limit of at most the
    // program's reserve leaves none).
    bool room() const
    {
        rlimit now {};
        return !hold_ || (::getrlimit(RLIMIT_NOFILE, &now) == 0
                          && (now.rlim_cur == RLIM_INFINITY || now.rlim_cur > rlim_t(ProcessTable::reservedFiles)));
    }

private:
    bool hold_ = false;
    rlimit was_ {};
};

#define MIREV_HOLD_FILES(name, hold) \
    const HeldFiles name(hold); \
    if (!name.room()) \
        QSKIP("the hard limit of open files leaves no room to hold processes' files open")

// One process of a fixture family: its anonymous memory and swap as status tells them, and its
// share of them as smaps_rollup does (none: the file cannot be read), in kB.
struct Member {
    int32_t pid = 0;
    int32_t ppid = 0;
    QByteArray comm;
    uint64_t anon = 0;
    std::optional<uint64_t> share;
    uint64_t swap = 0;
    uint64_t swapShare = 0;
    char state = 'S';
    // Where its arguments lie (stat's arg_start; they end 100 bytes on): 0, hidden.
    uint64_t argStart = 0;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes a member's files under a fixture /proc; its memory figures anew when it is there already.
bool writeMember(const QString& root, const Member& m)
{
    const QString at = root + QStringLiteral("/%1").arg(m.pid);
    if (!QDir().mkpath(at))
        return false;
    const QByteArray stat = QByteArray::number(m.pid) + " (" + m.comm + ") " + m.state + ' ' + QByteArray::number(m.ppid)
        + " 1 1 0 -1 0 10 0 0 0 5 5 0 0 20 0 1 0 " + QByteArray::number(1000 + m.pid) + " 1000000 100"
        + (m.argStart == 0 ? QByteArray()
                           : QByteArray(" 0").repeated(47 - 24) + ' ' + QByteArray::number(m.argStart) + ' '
                                 + QByteArray::number(m.argStart + 100))
        + '\n';
    QByteArray status = "Name:\t" + m.comm + "\nUid:\t1000\t1000\t1000\t1000\n";
    if (m.state != 'Z')
        status += "RssAnon:\t" + QByteArray::number(m.anon) + " kB\nVmSwap:\t" + QByteArray::number(m.swap) + " kB\n";
    QFile::remove(at + QStringLiteral("/smaps_rollup"));
    if (m.share
        && !writeFile(at + QStringLiteral("/smaps_rollup"),
                      "00000000-ffffffff ---p 00000000 00:00 0    [rollup]\nRss:  " + QByteArray::number(m.anon + 1000)
                          + " kB\nPss:  " + QByteArray::number(*m.share + 500) + " kB\nPss_Anon:  " + QByteArray::number(*m.share)
                          + " kB\nPss_File:  500 kB\nSwap:  " + QByteArray::number(m.swap) + " kB\nSwapPss:  "
                          + QByteArray::number(m.swapShare) + " kB\n"))
        return false;
    return writeFile(at + QStringLiteral("/stat"), stat) && writeFile(at + QStringLiteral("/status"), status)
        && writeFile(at + QStringLiteral("/cmdline"), m.comm + '\0');
}

// A fixture /proc holding these processes.
bool writeFamilies(const QString& root, const QList<Member>& members)
{
    if (!writeFile(root + QStringLiteral("/stat"), "cpu  1 0 0 0\nbtime 1797254028\n"))
        return false;
    return std::all_of(members.begin(), members.end(), [&](const Member& m) { return writeMember(root, m); });
}

// Footprints by pid, in kB.
using Footprints = QHash<int32_t, uint64_t>;

// The footprints a scan read.
Footprints footprintsKb(const QList<Proc>& procs)
{
    Footprints kb;
    for (const Proc& p : procs)
        kb.insert(p.id, p.footprintBytes / 1024);
    return kb;
}

} // namespace

Q_DECLARE_METATYPE(QList<Member>)

class TestProcessScanner : public QObject {
    Q_OBJECT
private slots:
    void fixtureTree()
    {
        ManualClock clock;
        ProcessScanner scanner(ProcessTable(fixture), clock.clock());
        QList<Proc> procs = scanner.scan();
        std::sort(procs.begin(), procs.end(), [](const Proc& a, const Proc& b) { return a.id < b.id; });
        const QString init = QStringLiteral("/process_api --firecracker-init --addr 0.0.0.0:2024 --max-ws-buffer-size 32768 --block-local-connections --log-vsock-port 5002 --control-vsock-port 5001 --listen-vsock-port 2024 --tcp-readiness-only --auth-required");
        // No kernel thread (2, 4), nothing unreadable (9766, 9767).
        QList<Proc> expected{
            proc(1, 0, 0, "process_api", init, boot, 7504 * 1024, 29, 0u),
            proc(9465, 1, 0, "we ird) (name", "/tmp/fx/we ird) (name 300", boot + 555, 108 * 1024, 55558, 0u),
            proc(9472, 1, 0, "exactly15letter", "/tmp/fx/exactly15letter 300", boot + 555, 108 * 1024, 55562, 0u),
            zombie(proc(9475, 9472, 0, "sleep", "sleep", boot + 555, 0, 55565, 0u)),
            proc(9760, 1, 0, "sleeperwithlongname", "./sleeperwithlongname 300 1", boot + 565, 112 * 1024, 56563, 0u),
            proc(9762, 1, 65534, "exactly15letter", "exactly15letter", boot + 565, 108 * 1024, 56564, 65534u),
            proc(9763, 1, 65534, "exactly15letter", "/usr/bin/exactly15letter", boot + 555, 108 * 1024, 55562, 1000u),
            proc(9764, 1, 0, "nginx", "nginx: worker process", boot + 555, 108 * 1024, 55558, 0u),
            proc(9765, 1, 0, "python3", "python3 -u  script.py", boot + 555, (108 + 2048) * 1024, 55558, 0u),
            proc(9768, 1, 0, "sleeperwithlongname", "/opt/tools/sleeperwithlongname 300", boot + 565, 112 * 1024, 56563, 0u),
            proc(9769, 1, 0, "exactly15letter", "/usr/bin/unrelated --x", boot + 555, 108 * 1024, 55562, 0u),
            proc(9770, 1, 0, QString::fromUtf8("éééééééé-tool"), QString::fromUtf8("/usr/local/bin/éééééééé-tool"), boot + 555, 108 * 1024, 55562, 0u),
        };
        // Their sessions, as the fixture's stat files give them.
        for (Proc& p : expected)
            p.session = p.id == 1 ? 0 : 5445;
        QCOMPARE(procs.size(), expected.size());
        for (qsizetype i = 0; i < procs.size(); ++i)
            QCOMPARE(procs.at(i), expected.at(i));
    }

    void listedInTableOrder()
    {
        ProcessScanner scanner{ProcessTable(fixture)};
        QList<int32_t> ids;
        for (const Proc& p : scanner.scan())
            ids.append(p.id);
        QList<int32_t> order = ProcessTable(fixture).pids();
        order.removeIf([](int32_t pid) { return pid == 2 || pid == 4 || pid == 9766 || pid == 9767; });
        QCOMPARE(ids, order);
    }

    void missingRootGivesNothing()
    {
        ProcessScanner scanner{ProcessTable(TestSupport::path(QStringLiteral("no-such-proc")))};
        QVERIFY(scanner.scan().isEmpty());
    }

    void cpuPercent_data()
    {
        QTest::addColumn<quint64>("before");
        QTest::addColumn<quint64>("after");
        QTest::addColumn<qint64>("millis");
        QTest::addColumn<double>("percent");
        QTest::newRow("half a core") << quint64(100) << quint64(150) << qint64(1000) << 50.0;
        QTest::newRow("four cores") << quint64(0) << quint64(2000) << qint64(5000) << 400.0;
        QTest::newRow("idle") << quint64(70) << quint64(70) << qint64(5000) << 0.0;
        QTest::newRow("same date") << quint64(100) << quint64(200) << qint64(0) << 0.0;
        QTest::newRow("clock set back") << quint64(100) << quint64(200) << qint64(-3000) << 0.0;
        QTest::newRow("counter went back (pid reused)") << quint64(5000) << quint64(100) << qint64(1000) << 0.0;
        QTest::newRow("counter went back to 0") << quint64(1) << quint64(0) << qint64(1000) << 0.0;
    }
    void cpuPercent()
    {
        QFETCH(quint64, before);
        QFETCH(quint64, after);
        QFETCH(qint64, millis);
        QFETCH(double, percent);
        QTemporaryDir dir;
        const QString root = copyFixture(dir);
        QVERIFY(!root.isEmpty());
        ManualClock clock;
        ProcessScanner scanner((ProcessTable(root)), clock.clock());
        // Ticks are split over utime and stime to show both count.
        QVERIFY(setTicks(root, 9465, before / 2, before - before / 2));
        for (const Proc& p : scanner.scan())
            QCOMPARE(p.cpuPercent, 0.0);
        QVERIFY(setTicks(root, 9465, after / 2, after - after / 2));
        clock.now = clock.now.addMSecs(millis);
        const QList<Proc> second = scanner.scan();
        const Proc* p = find(second, 9465);
        QVERIFY(p);
        QVERIFY(std::isfinite(p->cpuPercent));
        QCOMPARE(p->cpuPercent, percent * 100.0 / ProcessTable().ticksPerSecond());
    }

    void reusedPidWithMoreTicksReadsZero()
    {
        // A new process on the same pid that already used more time than the old one is not busy
        // for that: its start second differs.
        QTemporaryDir dir;
        const QString root = copyFixture(dir);
        QVERIFY(!root.isEmpty());
        ManualClock clock;
        ProcessScanner scanner((ProcessTable(root)), clock.clock());
        QVERIFY(setTicks(root, 9465, 100));
        scanner.scan();
        QVERIFY(setTicks(root, 9465, 400));
        QVERIFY(setStatField(root, 9465, 22, 900 * quint64(ProcessTable().ticksPerSecond())));
        clock.now = clock.now.addSecs(5);
        const QList<Proc> second = scanner.scan();
        const Proc* reused = find(second, 9465);
        QVERIFY(reused);
        QCOMPARE(reused->cpuPercent, 0.0);
        // From then on it is measured as itself.
        QVERIFY(setTicks(root, 9465, 500));
        clock.now = clock.now.addSecs(1);
        const QList<Proc> third = scanner.scan();
        const Proc* measured = find(third, 9465);
        QVERIFY(measured);
        QCOMPARE(measured->cpuPercent, 100.0 * 100.0 / ProcessTable().ticksPerSecond());
    }

    void newAndVanishedProcesses()
    {
        QTemporaryDir dir;
        const QString root = copyFixture(dir);
        QVERIFY(!root.isEmpty());
        ManualClock clock;
        ProcessScanner scanner((ProcessTable(root)), clock.clock());
        QTemporaryDir park;
        const QString moved = park.filePath(QStringLiteral("away"));
        // 9472 is away during the first scan: new at the second, so 0 % however busy.
        QVERIFY(QDir().rename(root + QStringLiteral("/9472"), moved));
        scanner.scan();
        QVERIFY(QDir().rename(moved, root + QStringLiteral("/9472")));
        QVERIFY(setTicks(root, 9472, 500));
        QVERIFY(setTicks(root, 9465, 100));
        clock.now = clock.now.addSecs(5);
        QList<Proc> procs = scanner.scan();
        const Proc* back = find(procs, 9472);
        QVERIFY(back);
        QCOMPARE(back->cpuPercent, 0.0);

        // 9465 vanishes for one scan and is forgotten: back with more ticks, it reads 0 again.
        QVERIFY(QDir().rename(root + QStringLiteral("/9465"), moved));
        clock.now = clock.now.addSecs(5);
        procs = scanner.scan();
        QVERIFY(!find(procs, 9465));
        back = find(procs, 9472);
        QVERIFY(back);
        QCOMPARE(back->cpuPercent, 0.0);
        QVERIFY(QDir().rename(moved, root + QStringLiteral("/9465")));
        QVERIFY(setTicks(root, 9465, 600));
        QVERIFY(setTicks(root, 9472, 1000));
        clock.now = clock.now.addSecs(5);
        procs = scanner.scan();
        const Proc* forgotten = find(procs, 9465);
        back = find(procs, 9472);
        QVERIFY(forgotten && back);
        QCOMPARE(forgotten->cpuPercent, 0.0);
        QCOMPARE(back->cpuPercent, 500.0 / ProcessTable().ticksPerSecond() / 5.0 * 100.0);
    }

    // A kernel thread is read once: while its folder stays (the kernel makes a new one for each
    // process), it is skipped unread. A pid that goes to a user process gets a new folder and is read.
    void kernelThreadsAreReadOnce()
    {
        QTemporaryDir dir;
        const QString root = copyFixture(dir);
        QVERIFY(!root.isEmpty());
        ProcessScanner scanner(ProcessTable(root, ProcessTable::Reading::cheapest));
        const QList<Proc> first = scanner.scan();
        QVERIFY(!find(first, 2));
        QVERIFY(!find(first, 4));
        QVERIFY(find(first, 9465));

        // Pid 4 ends and a user process gets it: a folder made anew (made before the old one goes,
        // so that the file system cannot hand its inode on, which /proc never does at once).
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), root + QStringLiteral("/9465"),
                                                          root + QStringLiteral("/new")}), 0);
        QVERIFY(QDir(root + QStringLiteral("/4")).removeRecursively());
        QVERIFY(QDir().rename(root + QStringLiteral("/new"), root + QStringLiteral("/4")));
        // Pid 2's folder stays: what is in it is not read again.
        QVERIFY(QFile::remove(root + QStringLiteral("/2/stat")));
        QVERIFY(QFile::copy(root + QStringLiteral("/9465/stat"), root + QStringLiteral("/2/stat")));

        const QList<Proc> second = scanner.scan();
        const Proc* reused = find(second, 4);
        const Proc* copied = find(first, 9465);
        QVERIFY(reused && copied);
        QCOMPARE(reused->command, copied->command);
        QVERIFY(!find(second, 2));

        // Through the status reading (a fixture's own) every folder is read each time.
        ProcessScanner reading{ProcessTable(root)};
        QVERIFY(find(reading.scan(), 2));
    }

    void invalidClockReadsZero()
    {
        QTemporaryDir dir;
        const QString root = copyFixture(dir);
        QVERIFY(!root.isEmpty());
        ManualClock clock;
        clock.now = QDateTime();
        ProcessScanner scanner((ProcessTable(root)), clock.clock());
        scanner.scan();
        QVERIFY(setTicks(root, 9465, 1000));
        for (const Proc& p : scanner.scan())
            QCOMPARE(p.cpuPercent, 0.0);
    }

    // The live table against ps: every process ps lists but kernel threads (kthreadd, pid 2, and
    // its children), with the same parent, effective uid, start second and command line.
    void matchesPs_data() { heldOrNot(); }
    void matchesPs()
    {
        QFETCH(bool, held);
        MIREV_HOLD_FILES(files, held);
        // One process with blanks in an argument, run as another user when this test may (an
        // ordinary user sees root's processes anyway).
        QProcess nobody;
        const QStringList shellLine{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("read line"), QStringLiteral("x  y")};
        if (::geteuid() == 0)
            nobody.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                                QStringLiteral("--clear-groups")} + shellLine);
        else
            nobody.start(shellLine.first(), shellLine.mid(1));
        QVERIFY(settled(nobody));
        // setpriv execs the shell, which waits on its input; a loaded machine may take a while.
        const QString shell = QStringLiteral("/bin/sh -c read line x  y");
        QVERIFY(QTest::qWaitFor([&] {
            return ProcessScanner::commandLine(ProcessTable(), int32_t(nobody.processId())) == std::optional<QString>(shell);
        }, 10000));
        ProcessScanner scanner(ProcessTable(), files.clock());
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QList<Proc> first = scanner.scan();
        const QList<PsLine> ps = runPs();
        const QList<Proc> second = scanner.scan();
        QVERIFY(!ps.isEmpty());
        QVERIFY(!first.isEmpty());

        // Processes that lived through all three reads unchanged (no exec, no new parent).
        QHash<int32_t, Proc> stable;
        QSet<int32_t> changed;
        for (const Proc& p : second) {
            const Proc* earlier = find(first, p.id);
            if (!earlier)
                continue;
            if (earlier->started == p.started && earlier->ppid == p.ppid && earlier->uid == p.uid && earlier->command == p.command)
                stable.insert(p.id, p);
            else
                changed.insert(p.id);
        }
        const bool kthreadd = std::any_of(ps.begin(), ps.end(), [](const PsLine& l) { return l.pid == 2 && l.ppid == 0; });
        auto kernelThread = [&](const PsLine& l) { return kthreadd && (l.pid == 2 || l.ppid == 2); };
        for (const Proc& p : first) {
            QVERIFY2(!(kthreadd && (p.id == 2 || p.ppid == 2)), qPrintable(p.name));
            QVERIFY(p.id > 0);
        }

        QSet<int32_t> listed;
        for (const PsLine& l : ps) {
            if (kernelThread(l))
                continue;
            listed.insert(l.pid);
            if (changed.contains(l.pid))
                continue;
            const auto it = stable.constFind(l.pid);
            if (it == stable.constEnd()) {
                // Born after the first scan, or gone before the second. The kernel's boot time
                // is whole seconds, so a start second may read up to one second early.
                const bool inFirst = find(first, l.pid);
                const bool inSecond = find(second, l.pid);
                const bool gone = !inFirst && !inSecond && !QFileInfo::exists(QStringLiteral("/proc/%1").arg(l.pid));
                const bool born = !inFirst && l.start >= before.toSecsSinceEpoch() - 1;
                const bool ended = inFirst && !inSecond;
                QVERIFY2(gone || born || ended, qPrintable(QStringLiteral("%1 %2: first %3, second %4, started %5, first scan %6")
                                                               .arg(l.pid).arg(l.args).arg(inFirst).arg(inSecond).arg(l.start).arg(before.toSecsSinceEpoch())));
                continue;
            }
            const Proc& p = *it;
            QCOMPARE(p.ppid, l.ppid);
            QCOMPARE(p.uid, l.euid);
            QCOMPARE(p.started.toSecsSinceEpoch(), l.start);
            // Alive when ps read it and exited by the second scan: the scanner shows what the first
            // scan saw it run, ps what it ran later (it may have run another program in between).
            if (p.exited && !l.args.endsWith(QLatin1String(" <defunct>")))
                continue;
            if (l.args.startsWith(QLatin1Char('[')) && !psShows(p.command.text(), l.args)) {
                // ps shows "[comm]" (and " <defunct>" for a zombie) where there are no arguments;
                // the scanner falls back to the executable's path, then the name, except for a
                // process it saw running, which keeps the command it ran once it has exited.
                const Proc* running = find(first, p.id);
                const bool keptFromLife = p.exited && running && !running->exited;
                QVERIFY2(keptFromLife || p.command.text() == p.name || p.command.text().startsWith(QLatin1Char('/')),
                         qPrintable(p.command.text() + QStringLiteral(" / ") + l.args));
            } else if (!psShows(p.command.text(), l.args)) {
                // A program that sets its own title writes over its arguments where they are, with
                // no exec and nothing else the kernel shows: the scanner, which reads a program's
                // command once, keeps the title the first scan read. Else it must show what ps does.
                const std::optional<QString> now = ProcessScanner::commandLine(p.id);
                const bool retitled = now && *now != p.command && psShows(*now, l.args);
                QVERIFY2(retitled, qPrintable(printable(p.command.text()) + QStringLiteral(" / ") + l.args));
            }
        }
        QVERIFY(stable.size() >= 2); // this test and its child at least
        for (const Proc& p : stable)
            QVERIFY2(listed.contains(p.id), qPrintable(QStringLiteral("%1 %2").arg(p.id).arg(p.command.text())));
        const auto child = stable.constFind(int32_t(nobody.processId()));
        nobody.kill();
        nobody.waitForFinished();
        QVERIFY(child != stable.constEnd());
        QCOMPARE(child->uid, ::geteuid() == 0 ? uint32_t(65534) : uint32_t(::geteuid()));
        QCOMPARE(child->command, shell);
        // Another user's processes were among those compared: the child as root, root's own otherwise.
        QVERIFY(std::any_of(stable.cbegin(), stable.cend(), [](const Proc& p) { return p.uid != ::geteuid(); }));
    }

    // A scanner holds a process's files once it has seen the process for 15 s, and closes them with
    // itself: a single scan (the ender's) holds none, nor do the scans of a process's first 15 s,
    // however many (a wave's, a build's or a test run's processes live for seconds).
    // What it holds reads as a fresh read does.
    void filesAreHeldOnceSeenFor15s()
    {
        MIREV_HOLD_FILES(files, true);
        // Whether this process holds a file of pid's open.
        auto holds = [](int32_t pid) {
            const QByteArray folder = "/proc/" + QByteArray::number(pid);
            const QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                char target[64];
                const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
                const QByteArray link = n > 0 ? QByteArray(target, int(n)) : QByteArray();
                if (link == folder || link.startsWith(folder + '/'))
                    return true;
            }
            return false;
        };
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(settled(child));
        QProcess later;
        {
            ManualClock clock;
            ProcessScanner scanner(ProcessTable(), clock.clock());
            // Scans every 2 s, then one just short of 15 s after the first.
            for (const qint64 ms : {0, 2000, 4000, 6000, 14999}) {
                clock.now = t0.addMSecs(ms);
                QVERIFY(find(scanner.scan(), int32_t(child.processId())));
                QCOMPARE(ProcessTable::keptOpen(), qsizetype(0));
            }
            clock.now = t0.addSecs(15);
            QVERIFY(find(scanner.scan(), int32_t(child.processId())));
            QVERIFY(ProcessTable::keptOpen() >= 2);   // this test and its child at least
            QVERIFY(holds(int32_t(child.processId())));

            later.start(QStringLiteral("sleep"), {QStringLiteral("600"), QStringLiteral("0")});
            QVERIFY(settled(later));
            const auto pid = int32_t(later.processId());
            for (const qint64 s : {20, 25, 34}) {
                clock.now = t0.addSecs(s);
                QVERIFY(find(scanner.scan(), pid));
                QVERIFY(!holds(pid));
                QVERIFY(holds(int32_t(child.processId())));
            }
            clock.now = t0.addSecs(35);
            const QList<Proc> held = scanner.scan();
            const Proc* seen = find(held, pid);
            QVERIFY(seen);
            QVERIFY(holds(pid));
            const std::optional<Proc> fresh = ProcessScanner::read(ProcessTable(), pid);
            QVERIFY(fresh);
            QVERIFY(seen->command.text().endsWith(QStringLiteral("sleep 600 0")));
            QCOMPARE(seen->command, fresh->command);
            QCOMPARE(seen->name, fresh->name);
            QCOMPARE(seen->uid, fresh->uid);
            QCOMPARE(seen->realUid, fresh->realUid);
            QCOMPARE(seen->started, fresh->started);
            QCOMPARE(seen->ppid, fresh->ppid);
        }
        QCOMPARE(ProcessTable::keptOpen(), qsizetype(0));
        QVERIFY(!holds(int32_t(later.processId())));
        for (QProcess* p : {&child, &later}) {
            p->kill();
            QVERIFY(p->waitForFinished());
        }
    }

    // A process that has exited and waits to be reaped keeps the command and users it ran with: its
    // arguments went with its memory, and nothing more is read of it.
    void exitedProcessKeepsItsCommand_data() { heldOrNot(); }
    void exitedProcessKeepsItsCommand()
    {
        QFETCH(bool, held);
        MIREV_HOLD_FILES(files, held);
        const pid_t pid = Children::forkPaused([] { return true; });
        QVERIFY(pid > 0);
        Children::Reaper::instance().keep(pid);
        const auto reap = qScopeGuard([pid] {
            ::kill(pid, SIGKILL);
            Children::Reaper::instance().release(pid);
            ::waitpid(pid, nullptr, 0);
        });
        // The copy of this process runs this process's command.
        const std::optional<QString> command = ProcessTable().commandLine(int32_t(::getpid()));
        QVERIFY(command);
        ProcessScanner scanner(ProcessTable(), files.clock());
        scanner.scan();
        const QList<Proc> running = scanner.scan();
        const Proc* before = find(running, pid);
        QVERIFY(before);
        QCOMPARE(before->command, *command);
        QVERIFY(!before->exited);

        QCOMPARE(::kill(pid, SIGKILL), 0);
        QVERIFY(QTest::qWaitFor([pid] { return Children::state(pid) == 'Z'; }, 60000));
        for (int scan = 0; scan < 2; ++scan) {
            const QList<Proc> after = scanner.scan();
            const Proc* ended = find(after, pid);
            QVERIFY(ended);
            QVERIFY(ended->exited);
            QCOMPARE(ended->command, before->command);
            QCOMPARE(ended->name, before->name);
            QCOMPARE(ended->uid, before->uid);
            QCOMPARE(ended->realUid, before->realUid);
            QCOMPARE(ended->started, before->started);
            QCOMPARE(ended->footprintBytes, uint64_t(0));
        }
    }

    // A process that runs another program and exits between two scans is not shown with the command
    // the earlier scan read: what it ran last is what its name says.
    void programRunAndExitedBetweenScans_data() { heldOrNot(); }
    void programRunAndExitedBetweenScans()
    {
        QFETCH(bool, held);
        MIREV_HOLD_FILES(files, held);
        int go[2];
        QCOMPARE(::pipe2(go, O_CLOEXEC), 0);
        const pid_t pid = Children::forkStarted();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            char byte = 0;
            if (::read(go[0], &byte, 1) == 1)
                ::execl("/bin/true", "/bin/true", "now", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(go[0]);
        Children::Reaper::instance().keep(pid);
        const auto reap = qScopeGuard([pid, &go] {
            ::close(go[1]);
            ::kill(pid, SIGKILL);
            Children::Reaper::instance().release(pid);
            ::waitpid(pid, nullptr, 0);
        });
        ProcessScanner scanner(ProcessTable(), files.clock());
        scanner.scan();
        const QList<Proc> running = scanner.scan();
        const Proc* before = find(running, pid);
        QVERIFY(before);
        QCOMPARE(before->command, *ProcessTable().commandLine(int32_t(::getpid())));

        QCOMPARE(::write(go[1], "g", 1), ssize_t(1));
        QVERIFY(QTest::qWaitFor([pid] { return Children::state(pid) == 'Z'; }, 60000));
        const QList<Proc> after = scanner.scan();
        const Proc* ended = find(after, pid);
        QVERIFY(ended);
        QVERIFY(ended->exited);
        QCOMPARE(ended->name, QStringLiteral("true"));
        QCOMPARE(ended->command, QStringLiteral("true"));
        QCOMPARE(ended->started, before->started);
    }

    // A process's command is read once and kept; an exec is seen by its new name or, where the name
    // stays, by its arguments' new place in memory, and the cached table then agrees with ps again.
    void cachedCommandFollowsExec_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("held");
        for (const bool held : {false, true}) {
            const char* files = held ? ", files held open" : "";
            QTest::addRow("new name%s", files) << QStringLiteral("/bin/sleep") << QStringList{QStringLiteral("300")} << QStringLiteral("sleep") << held;
            QTest::addRow("same name%s", files) << QStringLiteral("/bin/sh")
                                                << QStringList{QStringLiteral("-c"), QStringLiteral("read more"), QStringLiteral("second")}
                                                << QStringLiteral("sh") << held;
        }
    }
    void cachedCommandFollowsExec()
    {
        QFETCH(bool, held);
        MIREV_HOLD_FILES(files, held);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        QStringList quoted;
        for (const QString& a : std::as_const(arguments))
            quoted << QLatin1Char('\'') + a + QLatin1Char('\'');
        const QString script = QStringLiteral("read line; exec %1 %2").arg(program, quoted.join(QLatin1Char(' ')));
        QProcess child;
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(settled(child));
        const int32_t pid = int32_t(child.processId());
        ProcessScanner scanner(ProcessTable(), files.clock());
        const Proc* before = nullptr;
        QList<Proc> first;
        QVERIFY(QTest::qWaitFor([&] {
            first = scanner.scan();
            before = find(first, pid);
            return before && before->command == QStringLiteral("/bin/sh -c ") + script;
        }, 10000));
        QCOMPARE(before->name, QStringLiteral("sh"));

        child.write("go\n");
        const QString after = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        const ProcessTable table;
        QVERIFY(QTest::qWaitFor([&] { return table.commandLine(pid) == std::optional<QString>(after); }, 10000));
        const QList<Proc> second = scanner.scan();
        const QList<PsLine> ps = runPs();
        child.kill();
        child.waitForFinished();
        const Proc* p = find(second, pid);
        QVERIFY(p);
        QCOMPARE(p->name, name);
        QCOMPARE(p->command, after);
        const auto listed = std::find_if(ps.begin(), ps.end(), [pid](const PsLine& l) { return l.pid == pid; });
        QVERIFY(listed != ps.end());
        QCOMPARE(p->command, listed->args);
        QCOMPARE(p->started.toSecsSinceEpoch(), listed->start);
    }

    // An idle process's footprint is taken over from the last scan; one that grew is read again.
    // The scanner reads a process it has seen before from statm, whose counters the kernel keeps
    // per CPU and sums only roughly, where status (the reference here) sums them exactly: the two
    // may differ by a few pages for the same memory, never by the megabytes compared here.
    void footprintFollowsMemory_data() { heldOrNot(); }
    void footprintFollowsMemory()
    {
        QFETCH(bool, held);
        MIREV_HOLD_FILES(files, held);
        constexpr uint64_t roughly = 256 * 1024;
        QProcess child;
        // It says when it holds the text: until then its memory passes through the same figure twice
        // (the text read, then copied into the variable and the read one freed).
        const QString script = QStringLiteral("read a; x=$(head -c 30000000 /dev/zero | tr '\\0' a); echo held; read b");
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(settled(child));
        const int32_t pid = int32_t(child.processId());
        const ProcessTable fresh(QStringLiteral("/proc"), ProcessTable::Reading::status);
        auto freshFootprint = [&]() -> uint64_t {
            const auto r = fresh.sample(pid, true);
            return r ? r->footprintBytes : 0;
        };
        auto steady = [&](uint64_t& value) {
            const uint64_t a = freshFootprint();
            QThread::msleep(50);
            value = freshFootprint();
            return value == a;
        };
        ProcessScanner scanner(ProcessTable(), files.clock());
        QList<Proc> procs;
        uint64_t settledFootprint = 0;
        QVERIFY(QTest::qWaitFor([&] {
            procs = scanner.scan();
            const Proc* p = find(procs, pid);
            return p && p->command == QStringLiteral("/bin/sh -c ") + script && steady(settledFootprint);
        }, 10000));
        // Read twice more: the idle footprint is taken over from the scan before.
        uint64_t idle = 0;
        for (int scan = 0; scan < 2; ++scan) {
            procs = scanner.scan();
            const Proc* p = find(procs, pid);
            QVERIFY(p);
            if (scan == 0)
                idle = p->footprintBytes;
            QCOMPARE(p->footprintBytes, idle);
        }
        QVERIFY(idle > 0);
        QVERIFY2(qMax(idle, settledFootprint) - qMin(idle, settledFootprint) <= roughly,
                 qPrintable(QStringLiteral("scanned %1, status %2").arg(idle).arg(settledFootprint)));

        child.write("go\n");
        QByteArray said;
        QVERIFY(QTest::qWaitFor([&] { return (said += child.readAllStandardOutput()).contains("held"); }, 30000));
        uint64_t grown = 0;
        QVERIFY(QTest::qWaitFor([&] { return steady(grown) && grown > idle + 20 * 1000 * 1000; }, 30000));
        // A scan the memory held still across, as status read it just before and just after (a
        // loaded machine may move pages meanwhile).
        QList<Proc> after;
        QVERIFY(QTest::qWaitFor([&] {
            grown = freshFootprint();
            after = scanner.scan();
            return freshFootprint() == grown;
        }, 60'000));
        child.kill();
        child.waitForFinished();
        const Proc* grownProc = find(after, pid);
        QVERIFY(grownProc);
        const uint64_t scanned = grownProc->footprintBytes;
        QVERIFY2(qMax(scanned, grown) - qMin(scanned, grown) <= roughly,
                 qPrintable(QStringLiteral("scanned %1, status %2").arg(scanned).arg(grown)));
    }

    // Forked processes share what their parent held until one of them writes it: where a process
    // and a relative may share (a fork that has not exec'd, its arguments where its parent's are;
    // where that is hidden, the same program or about as much memory), each counts its share as
    // the kernel does; anyone else counts its own anonymous memory and swap whole.
    void forkedFamilies_data()
    {
        QTest::addColumn<QList<Member>>("members");
        QTest::addColumn<Footprints>("expected");
        constexpr uint64_t mb = 1024;
        QTest::newRow("worker pool") << QList<Member>{{100, 1, "python3", 400 * mb, 100 * mb + 60},
                                                      {101, 100, "python3", 400 * mb, 100 * mb + 20},
                                                      {102, 100, "python3", 401 * mb, 101 * mb},
                                                      {103, 100, "python3", 400 * mb, 100 * mb}}
                                     << Footprints{{100, 100 * mb + 60}, {101, 100 * mb + 20}, {102, 101 * mb}, {103, 100 * mb}};
        QTest::newRow("workers that renamed themselves")
            << QList<Member>{{200, 1, "gunicorn", 200 * mb, 70 * mb}, {201, 200, "worker 1", 210 * mb, 75 * mb}, {202, 200, "worker 2", 150 * mb, 55 * mb}}
            << Footprints{{200, 70 * mb}, {201, 75 * mb}, {202, 55 * mb}};
        QTest::newRow("children and grandchildren")
            << QList<Member>{{300, 1, "server", 64 * mb, 16 * mb}, {301, 300, "server", 64 * mb, 16 * mb},
                             {302, 301, "server", 64 * mb, 16 * mb}, {303, 301, "server", 64 * mb, 16 * mb}}
            << Footprints{{300, 16 * mb}, {301, 16 * mb}, {302, 16 * mb}, {303, 16 * mb}};
        QTest::newRow("swap shared too")
            << QList<Member>{{400, 1, "db", 100 * mb, 50 * mb, 50 * mb, 25 * mb}, {401, 400, "db", 100 * mb, 50 * mb, 50 * mb, 25 * mb}}
            << Footprints{{400, 75 * mb}, {401, 75 * mb}};
        // A program started by another shares nothing: what the files would say is not read.
        QTest::newRow("child runs another program")
            << QList<Member>{{500, 1, "bash", 5 * mb, 1 * mb}, {501, 500, "firefox", 900 * mb, 450 * mb}}
            << Footprints{{500, 5 * mb}, {501, 900 * mb}};
        QTest::newRow("alone") << QList<Member>{{600, 1, "python3", 500 * mb, 250 * mb}} << Footprints{{600, 500 * mb}};
        // Where the arguments lie tells a fork from an exec, whatever the names and sizes.
        constexpr uint64_t area = 0x7ffd12340000, otherArea = 0x7ffe56780000;
        QTest::newRow("forks where the arguments lie")
            << QList<Member>{{1000, 1, "gunicorn", 200 * mb, 70 * mb, 0, 0, 'S', area},
                             {1001, 1000, "worker 1", 210 * mb, 75 * mb, 0, 0, 'S', area},
                             {1002, 1000, "worker 2", 90 * mb, 30 * mb, 0, 0, 'S', area}}
            << Footprints{{1000, 70 * mb}, {1001, 75 * mb}, {1002, 30 * mb}};
        QTest::newRow("exec of the same program, as large")
            << QList<Member>{{1100, 1, "bash", 8 * mb, 4 * mb, 0, 0, 'S', area}, {1101, 1100, "bash", 8 * mb, 4 * mb, 0, 0, 'S', otherArea}}
            << Footprints{{1100, 8 * mb}, {1101, 8 * mb}};
        QTest::newRow("a compiler under its driver")
            << QList<Member>{{1200, 1, "make", 6 * mb, 3 * mb, 0, 0, 'S', area}, {1201, 1200, "g++", 5 * mb, 2 * mb, 0, 0, 'S', otherArea},
                             {1202, 1201, "cc1plus", 7 * mb, 3 * mb, 0, 0, 'S', otherArea + 4096}}
            << Footprints{{1200, 6 * mb}, {1201, 5 * mb}, {1202, 7 * mb}};
        QTest::newRow("small forks") << QList<Member>{{700, 1, "sh", 2 * mb, 1 * mb}, {701, 700, "sh", 2 * mb, 1 * mb}}
                                     << Footprints{{700, 2 * mb}, {701, 2 * mb}};
        QTest::newRow("share unreadable")
            << QList<Member>{{800, 1, "python3", 300 * mb, 150 * mb}, {801, 800, "python3", 300 * mb, std::nullopt}}
            << Footprints{{800, 150 * mb}, {801, 300 * mb}};
        QTest::newRow("exited child") << QList<Member>{{900, 1, "python3", 300 * mb, 150 * mb}, {901, 900, "python3", 0, std::nullopt, 0, 0, 'Z'}}
                                      << Footprints{{900, 300 * mb}, {901, 0}};
    }

    void forkedFamilies()
    {
        QFETCH(QList<Member>, members);
        QFETCH(Footprints, expected);
        QTemporaryDir dir;
        QVERIFY(writeFamilies(dir.path(), members));
        ProcessScanner scanner{ProcessTable(dir.path())};
        QCOMPARE(footprintsKb(scanner.scan()), expected);
    }

    // A share is read again when the family changed enough to move it, or a while after its own
    // memory moved; in between, what a process gains or loses counts whole.
    void sharesFollowTheFamily()
    {
        constexpr uint64_t mb = 1024;
        QTemporaryDir dir;
        QList<Member> pool;
        for (int32_t pid = 100; pid < 104; ++pid)
            pool.append(Member{pid, pid == 100 ? 1 : 100, "python3", 400 * mb, 100 * mb});
        QVERIFY(writeFamilies(dir.path(), pool));
        ProcessScanner scanner{ProcessTable(dir.path())};
        QCOMPARE(footprintsKb(scanner.scan()).value(101), 100 * mb);

        // One worker writes 10 MB of its own: the files are not read again at once.
        Member grown = pool.at(1);
        grown.anon += 10 * mb;
        grown.share = 999 * mb;
        QVERIFY(writeMember(dir.path(), grown));
        Footprints kb = footprintsKb(scanner.scan());
        QCOMPARE(kb.value(101), 110 * mb);
        QCOMPARE(kb.value(100), 100 * mb);

        // Two of four workers gone: the two left share what is left between them.
        QVERIFY(QDir(dir.filePath(QStringLiteral("102"))).removeRecursively());
        QVERIFY(QDir(dir.filePath(QStringLiteral("103"))).removeRecursively());
        QVERIFY(writeMember(dir.path(), Member{100, 1, "python3", 400 * mb, 200 * mb}));
        QVERIFY(writeMember(dir.path(), Member{101, 100, "python3", 410 * mb, 210 * mb}));
        kb = footprintsKb(scanner.scan());
        QCOMPARE(kb, (Footprints{{100, 200 * mb}, {101, 210 * mb}}));

        // The last worker gone: the parent holds all again.
        QVERIFY(QDir(dir.filePath(QStringLiteral("101"))).removeRecursively());
        QCOMPARE(footprintsKb(scanner.scan()), (Footprints{{100, 400 * mb}}));
    }

    // The live check: a parent that wrote 64 MB forks eight workers that sleep. Together they hold
    // 64 MB, as the kernel's proportional count says; each alone reads 64 MB in status.
    void forkedWorkersCountedOnce_data() { heldOrNot(); }
    void forkedWorkersCountedOnce()
    {
        QFETCH(bool, held);
        MIREV_HOLD_FILES(files, held);
        constexpr size_t bytes = 64 * 1024 * 1024;
        constexpr int workers = 8;
        const pid_t parent = Children::forkPaused([] {
            void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED)
                return false;
            std::memset(memory, 1, bytes);
            for (int i = 0; i < workers; ++i) {
                const pid_t worker = ::fork();
                if (worker == 0) {
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                    for (;;)
                        ::pause();
                }
                if (worker < 0)
                    return false;
            }
            return true;
        });
        const auto end = qScopeGuard([] { Children::endAll(); });
        QVERIFY(parent > 0);
        auto family = [&](const QList<Proc>& procs) {
            QList<Proc> members;
            for (const Proc& p : procs)
                if (p.id == parent || p.ppid == parent)
                    members.append(p);
            return members;
        };
        // What the kernel counts for them: Pss_Anon + SwapPss.
        auto kernelCount = [](const QList<Proc>& members) {
            uint64_t sum = 0;
            for (const Proc& p : members) {
                QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(p.id));
                if (!rollup.open(QIODevice::ReadOnly))
                    return uint64_t(0);
                for (const QByteArray& line : rollup.readAll().split('\n'))
                    if (line.startsWith("Pss_Anon:") || line.startsWith("SwapPss:"))
                        sum += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toULongLong() * 1024;
            }
            return sum;
        };
        ProcessScanner scanner(ProcessTable(), files.clock());
        QList<Proc> members;
        QVERIFY(QTest::qWaitFor([&] {
            members = family(scanner.scan());
            return members.size() == workers + 1;
        }, 30000));
        for (int scan = 0; scan < 2; ++scan) {
            uint64_t scanned = 0;
            for (const Proc& p : members)
                scanned += p.footprintBytes;
            const uint64_t kernel = kernelCount(members);
            QVERIFY(kernel >= bytes);
            QVERIFY2(double(scanned) >= 0.8 * double(kernel) && double(scanned) <= 1.25 * double(kernel),
                     qPrintable(QStringLiteral("scanned %1 MB, the kernel counts %2 MB").arg(scanned >> 20).arg(kernel >> 20)));
            members = family(scanner.scan());
            QCOMPARE(members.size(), workers + 1);
        }
    }

    // The kernel cuts the name to 15 bytes; a copy of a program gets its full name from the
    // executable, a link to it from argv[0].
    void longName_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("copy") << false;
        QTest::newRow("symbolic link") << true;
    }
    void longName()
    {
        QFETCH(bool, link);
        QTemporaryDir dir;
        const QString sleeper = dir.filePath(QStringLiteral("sleeperwithlongname"));
        const QString cat = QFileInfo(QStringLiteral("/bin/cat")).canonicalFilePath();
        QVERIFY(dir.isValid());
        QVERIFY(link ? QFile::link(cat, sleeper) : QFile::copy(cat, sleeper));
        // Only the copy: through a link the permissions would be the system program's.
        if (!link)
            QVERIFY(QFile::setPermissions(sleeper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess child;
        child.start(sleeper, {QStringLiteral("-")}); // waits on its input
        QVERIFY(settled(child));
        const int32_t pid = int32_t(child.processId());
        ProcessScanner scanner;
        const QList<Proc> procs = scanner.scan();
        child.kill();
        child.waitForFinished();
        const Proc* p = find(procs, pid);
        QVERIFY(p);
        QCOMPARE(p->name, QStringLiteral("sleeperwithlongname"));
        QCOMPARE(p->command, sleeper + QStringLiteral(" -"));
        QCOMPARE(p->ppid, int32_t(::getpid()));
        QCOMPARE(p->uid, uint32_t(::geteuid()));
        // Started by this test, it is in its session.
        QCOMPARE(p->session, int32_t(::getsid(0)));
    }

    void commandLineOfOneProcess()
    {
        QProcess child;
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line"), QStringLiteral("x y")});
        QVERIFY(settled(child));
        const std::optional<QString> line = ProcessScanner::commandLine(int32_t(child.processId()));
        child.kill();
        child.waitForFinished();
        QCOMPARE(line, std::optional<QString>(QStringLiteral("/bin/sh -c read line x y")));
        QCOMPARE(ProcessScanner::commandLine(ProcessTable(fixture), 9764), std::optional<QString>(QStringLiteral("nginx: worker process")));
        QCOMPARE(ProcessScanner::commandLine(ProcessTable(fixture), 9762), std::optional<QString>());
    }

    // The first scan reads 0 % for every process, the second real values: a busy child reads what
    // the kernel's own counters give over the same span, whatever share a loaded machine leaves it.
    // The child's counter and the time are read on either side of each scan, so however long a scan
    // takes, the scanner's figure lies between the least and the most those readings allow.
    void busyChild()
    {
        QProcess yes;
        yes.setStandardOutputFile(QProcess::nullDevice());
        yes.start(QStringLiteral("yes"), QStringList());
        QVERIFY(settled(yes));
        const int32_t pid = int32_t(yes.processId());
        // utime + stime in clock ticks: the field the scanner reads, which never goes back.
        auto kernelTicks = [pid]() -> qint64 {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return -1;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13)
                return -1;
            return fields[11].toLongLong() + fields[12].toLongLong();
        };
        struct Reading {
            qint64 ticks;
            qint64 nanoseconds;
        };
        // The scanner's own clock: the steady one, which a step of the wall clock does not move.
        QCOMPARE(QElapsedTimer::clockType(), QElapsedTimer::MonotonicClock);
        QElapsedTimer clock;
        clock.start();
        auto read = [&] { return Reading{kernelTicks(), clock.nsecsElapsed()}; };
        ProcessScanner scanner;
        const Reading beforeFirst = read();
        const QList<Proc> first = scanner.scan();
        const Reading afterFirst = read();
        QVERIFY(find(first, pid));
        for (const Proc& p : first)
            QCOMPARE(p.cpuPercent, 0.0);
        QThread::msleep(1500);
        const Reading beforeSecond = read();
        const QList<Proc> second = scanner.scan();
        const Reading afterSecond = read();
        yes.kill();
        yes.waitForFinished();
        QVERIFY(beforeFirst.ticks >= 0 && afterSecond.ticks >= beforeFirst.ticks);
        const Proc* busy = find(second, pid);
        QVERIFY(busy);
        QCOMPARE(busy->name, QStringLiteral("yes"));
        // The scanner's clock counts whole milliseconds (each reading cut, so a span is up to one
        // off either way).
        const double tick = 1.0 / double(ProcessTable().ticksPerSecond());
        const double longest = double(afterSecond.nanoseconds - beforeFirst.nanoseconds) / 1e9 + 0.001;
        const double shortest = double(beforeSecond.nanoseconds - afterFirst.nanoseconds) / 1e9 - 0.001;
        const double least = double(beforeSecond.ticks - afterFirst.ticks) * tick / longest * 100.0;
        const double most = double(afterSecond.ticks - beforeFirst.ticks) * tick / shortest * 100.0;
        QVERIFY2(busy->cpuPercent > 0 && busy->cpuPercent >= least * (1 - 1e-9) && busy->cpuPercent <= most * (1 + 1e-9),
                 qPrintable(QStringLiteral("%1 %, the kernel's counters allow %2 to %3 %").arg(busy->cpuPercent).arg(least).arg(most)));
        for (const Proc& p : second)
            QVERIFY(std::isfinite(p.cpuPercent) && p.cpuPercent >= 0);
    }
};

MIREV_TEST_MAIN(TestProcessScanner)
#include "tst_processscanner.moc"
