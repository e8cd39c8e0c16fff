// Tests of the process table over fixture /proc trees.
#include "Platform/Process/ProcessTable.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QProcess>
#include <QSet>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The fixture tree holds copies of real /proc files: init, kthreadd and a kworker, a comm with
// blanks and parentheses, a zombie, names cut to 15 bytes, a process of user 65534, command lines
// that are empty, unterminated or end in empty pieces, a truncated stat and a stat without status.
namespace {
const QString fixture = QStringLiteral(MIREV_TEST_DATA "/proc");
constexpr qint64 boot = 1797254028;

// Compares a text that may be missing with a data row's, where a null string means none.
void compareText(const std::optional<QString>& actual, const QString& expected)
{
    QCOMPARE(bool(actual), !expected.isNull());
    if (actual)
        QCOMPARE(*actual, expected);
}

// How the cheapest reading of one live process compared with its status reading.
struct Comparison {
    // gone: it ended meanwhile; moving: its memory changed during every attempt (another test
    // allocating, say), so it could not be compared; one that held still and disagreed could.
    enum Result { agreed, gone, moving, disagreed } result = disagreed;
    QString last;   // what the last attempt read
};

Comparison compareReadings(const ProcessTable& cheapest, const ProcessTable& status, int32_t pid, bool swapInUse)
{
    Comparison c;
    bool moving = false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto b = status.sample(pid, true);
        if (!b)
            return {Comparison::gone, c.last};
        if (b->kernelThread)
            return {Comparison::agreed, c.last};
        // The same process seen before with other faults: statm is read, not taken over.
        ProcessRecord before = *b;
        before.faults += 1;
        const auto a = cheapest.sample(pid, false, &before);
        const auto d = cheapest.sample(pid, false, &before);
        const auto e = status.sample(pid, true);
        struct stat folder {};
        if (!a || !d || !e || a->startTicks != b->startTicks || b->startTicks != d->startTicks
            || e->startTicks != b->startTicks
            || ::stat(QByteArray("/proc/" + QByteArray::number(pid)).constData(), &folder) != 0)
            return {Comparison::gone, c.last};
        if (folder.st_uid != b->euid) {
            c.last = QStringLiteral("pid %1: folder owner %2, effective uid %3").arg(pid).arg(folder.st_uid).arg(b->euid);
            continue;
        }
        // Without swap in use, status's figure is RssAnon alone; with it, RssAnon + VmSwap.
        const uint64_t statusFigure = b->footprintBytes;
        moving = a->footprintBytes != d->footprintBytes || b->footprintBytes != e->footprintBytes;
        const bool sameMemory = a->footprintBytes == d->footprintBytes
            && (swapInUse ? a->footprintBytes <= statusFigure : a->footprintBytes == statusFigure);
        c.last = QStringLiteral("pid %1: uid %2/%3, footprint %4/%5/%6").arg(pid).arg(a->euid).arg(b->euid)
                     .arg(a->footprintBytes).arg(statusFigure).arg(d->footprintBytes);
        if (a->euid == b->euid && d->euid == b->euid && a->usageRead == b->usageRead && sameMemory)
            return {Comparison::agreed, c.last};
    }
    c.result = moving ? Comparison::moving : Comparison::disagreed;
    return c;
}
}

class TestProcessTable : public QObject {
    Q_OBJECT
private slots:
    void pidsAreTheNumericEntries()
    {
        QList<int32_t> pids = ProcessTable(fixture).pids();
        std::sort(pids.begin(), pids.end());
        const QList<int32_t> expected{1, 2, 4, 9465, 9472, 9475, 9760, 9762, 9763, 9764, 9765, 9766, 9767, 9768, 9769, 9770};
        QCOMPARE(pids, expected);

        // Listed into a list that holds an earlier listing, only this one's entries remain.
        QList<ProcessEntry> into{{77, 7}, {9465, 1}};
        for (int round = 0; round < 2; ++round) {
            ProcessTable(fixture).entries(into);
            QList<int32_t> listed;
            for (const ProcessEntry& e : into)
                listed.append(e.pid);
            std::sort(listed.begin(), listed.end());
            QCOMPARE(listed, expected);
        }
    }

    // Only names that are whole pids are listed: no leading zero, nothing after the digits, none
    // past the largest pid a 32-bit number holds.
    void listedNamesArePids()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const char* name : {"12", "0", "007", "12a", "self", "2147483647", "2147483648", "99999999999999999999", "4294967308"})
            QVERIFY(QDir(root.path()).mkdir(QString::fromLatin1(name)));
        QList<int32_t> pids = ProcessTable(root.path()).pids();
        std::sort(pids.begin(), pids.end());
        QCOMPARE(pids, (QList<int32_t>{12, 2147483647}));
    }

    void missingRootListsNothing()
    {
        const ProcessTable table(TestSupport::path(QStringLiteral("no-such-proc")));
        QVERIFY(table.pids().isEmpty());
        QList<ProcessEntry> into{{77, 7}};
        table.entries(into);
        QVERIFY(into.isEmpty());
        QVERIFY(!table.read(1));
        QCOMPARE(table.bootTime(), int64_t(0));
    }

    void bootTime() { QCOMPARE(qint64(ProcessTable(fixture).bootTime()), boot); }

    void read_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<int>("ppid");
        QTest::addColumn<uint>("euid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<quint64>("footprint");
        QTest::addColumn<bool>("usageRead");
        QTest::addColumn<bool>("kernelThread");
        QTest::newRow("init") << 1 << 0 << 0u << "process_api" << boot << quint64(545) << quint64(7504 * 1024) << true << false;
        QTest::newRow("kthreadd") << 2 << 0 << 0u << "kthreadd" << boot << quint64(1) << quint64(0) << false << true;
        QTest::newRow("kworker") << 4 << 2 << 0u << "kworker/R-rcu_gp" << boot << quint64(0) << quint64(0) << false << true;
        QTest::newRow("blanks and parentheses") << 9465 << 1 << 0u << "we ird) (name" << boot + 555 << quint64(1) << quint64(108 * 1024) << true << false;
        QTest::newRow("exactly 15 bytes") << 9472 << 1 << 0u << "exactly15letter" << boot + 555 << quint64(3) << quint64(108 * 1024) << true << false;
        QTest::newRow("zombie") << 9475 << 9472 << 0u << "sleep" << boot + 555 << quint64(1) << quint64(0) << false << false;
        QTest::newRow("cut, deleted executable") << 9760 << 1 << 0u << "sleeperwithlongname" << boot + 565 << quint64(0) << quint64(112 * 1024) << true << false;
        QTest::newRow("another user") << 9762 << 1 << 65534u << "exactly15letter" << boot + 565 << quint64(0) << quint64(108 * 1024) << true << false;
        QTest::newRow("effective uid") << 9763 << 1 << 65534u << "exactly15letter" << boot + 555 << quint64(3) << quint64(108 * 1024) << true << false;
        QTest::newRow("swapped") << 9765 << 1 << 0u << "python3" << boot + 555 << quint64(1) << quint64((108 + 2048) * 1024) << true << false;
        QTest::newRow("cut, name from argv[0]") << 9768 << 1 << 0u << "sleeperwithlongname" << boot + 565 << quint64(0) << quint64(112 * 1024) << true << false;
        QTest::newRow("cut, nothing longer") << 9769 << 1 << 0u << "exactly15letter" << boot + 555 << quint64(3) << quint64(108 * 1024) << true << false;
        QTest::newRow("cut inside a character") << 9770 << 1 << 0u << QString::fromUtf8("éééééééé-tool") << boot + 555 << quint64(3) << quint64(108 * 1024) << true << false;
    }
    void read()
    {
        QFETCH(int, pid);
        const std::optional<ProcessRecord> record = ProcessTable(fixture).read(pid);
        QVERIFY(record);
        QCOMPARE(record->pid, pid);
        QTEST(record->ppid, "ppid");
        QTEST(uint(record->euid), "euid");
        QTEST(record->name, "name");
        QTEST(qint64(record->startSeconds), "start");
        QTEST(quint64(record->cpuTicks), "ticks");
        QTEST(quint64(record->footprintBytes), "footprint");
        QTEST(record->usageRead, "usageRead");
        QTEST(record->kernelThread, "kernelThread");
    }

    // Lines of /proc/PID/stat as kernels write them, each field read where it stands: after the
    // last ')', fields past starttime missing on old kernels, one not a number.
    void statFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<int>("ppid");
        QTest::addColumn<QString>("state");
        QTest::addColumn<uint>("terminal");
        QTest::addColumn<int>("session");
        QTest::addColumn<quint64>("ticks");
        QTest::addColumn<quint64>("faults");
        QTest::addColumn<quint64>("resident");
        QTest::addColumn<quint64>("argStart");
        // Fields 3 to 52 of a current kernel; tpgid (8) is -1 where there is no terminal.
        const QByteArray tail = " 4096 10 0 2 0 7 5 0 0 20 0 1 0 55558 2990080 444 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0"
                                " 17 4 0 0 0 0 0 94849082219792 94849082221056 94849817600000 140735512455593 140735512455619"
                                " 140735512455619 140735512457186 0\n";
        QTest::newRow("current kernel") << "77 (sleep) S 1 77 77 34816 77" + tail << true << 1 << "S" << 34816u << 77
                                        << quint64(12) << quint64(12) << quint64(444) << quint64(140735512455593);
        QTest::newRow("no terminal") << "77 (sleep) S 1 77 77 0 -1" + tail << true << 1 << "S" << 0u << 77 << quint64(12)
                                     << quint64(12) << quint64(444) << quint64(140735512455593);
        QTest::newRow("parentheses and digits in the name")
            << "78 (a) 9 (b) Z 40 78 5 0 -1" + tail << true << 40 << "Z" << 0u << 5 << quint64(12) << quint64(12)
            << quint64(444) << quint64(140735512455593);
        // Before Linux 3.5: no argument area.
        QTest::newRow("44 fields") << QByteArray("77 (sleep) S 1 77 77 0 -1 4096 10 0 2 0 7 5 0 0 20 0 1 0 55558 2990080 444 "
                                                 "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 4 0 0 0 0 0\n")
                                   << true << 1 << "S" << 0u << 77 << quint64(12) << quint64(12) << quint64(444) << quint64(0);
        QTest::newRow("up to starttime") << QByteArray("77 (sleep) S 1 77 77 0 -1 4096 10 0 2 0 7 5 0 0 20 0 1 0 55558")
                                         << true << 1 << "S" << 0u << 77 << quint64(12) << quint64(12) << quint64(0) << quint64(0);
        QTest::newRow("short of starttime") << QByteArray("77 (sleep) S 1 77 77 0 -1 4096 10 0 2 0 7 5 0 0 20 0 1 0\n")
                                            << false << 0 << "" << 0u << 0 << quint64(0) << quint64(0) << quint64(0) << quint64(0);
        QTest::newRow("a blank too many") << QByteArray("77 (sleep) S 1 77 77 0 -1 4096 10 0 2 0 7  5 0 0 20 0 1 0 55558\n")
                                          << false << 0 << "" << 0u << 0 << quint64(0) << quint64(0) << quint64(0) << quint64(0);
        QTest::newRow("parent not a number") << "77 (sleep) S x 77 77 0 -1" + tail << false << 0 << "" << 0u << 0 << quint64(0)
                                             << quint64(0) << quint64(0) << quint64(0);
        QTest::newRow("terminal not a number") << "77 (sleep) S 1 77 77 x -1" + tail << true << 1 << "S" << 0u << 77
                                               << quint64(12) << quint64(12) << quint64(444) << quint64(140735512455593);
        QTest::newRow("no closing parenthesis") << "77 (sleep S 1 77 77 0 -1" + tail << false << 0 << "" << 0u << 0
                                                << quint64(0) << quint64(0) << quint64(0) << quint64(0);
    }
    void statFields()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const int32_t pid = int32_t(line.left(line.indexOf(' ')).toInt());
        const QString folder = root.filePath(QString::number(pid));
        QVERIFY(QDir().mkpath(folder));
        auto write = [&](const char* leaf, const QByteArray& text) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(leaf));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        };
        write("stat", line);
        write("status", "Name:\tsleep\nUid:\t1000\t1000\t1000\t1000\nRssAnon:\t  100 kB\nVmSwap:\t 0 kB\n");
        const std::optional<ProcessRecord> record = ProcessTable(root.path()).sample(pid, true);
        QTEST(record.has_value(), "readable");
        if (!record)
            return;
        QTEST(record->ppid, "ppid");
        QTEST(QString(QChar::fromLatin1(record->state)), "state");
        QTEST(uint(record->terminal), "terminal");
        QTEST(record->session, "session");
        QTEST(quint64(record->cpuTicks), "ticks");
        QTEST(quint64(record->faults), "faults");
        QTEST(quint64(record->residentPages), "resident");
        QTEST(quint64(record->argStart), "argStart");
        QCOMPARE(record->startTicks, uint64_t(55558));
        QCOMPARE(record->footprintBytes, uint64_t(100 * 1024));
    }

    void unreadable_data()
    {
        QTest::addColumn<int>("pid");
        QTest::newRow("truncated stat") << 9766;
        QTest::newRow("stat without status") << 9767;
        QTest::newRow("no such pid") << 123456;
        QTest::newRow("pid 0") << 0;
        QTest::newRow("negative") << -1;
    }
    void unreadable()
    {
        QFETCH(int, pid);
        QVERIFY(!ProcessTable(fixture).read(pid));
    }

    void commandLine_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("command"); // null: none
        QTest::newRow("init") << 1 << "/process_api --firecracker-init --addr 0.0.0.0:2024 --max-ws-buffer-size 32768 --block-local-connections --log-vsock-port 5002 --control-vsock-port 5001 --listen-vsock-port 2024 --tcp-readiness-only --auth-required";
        QTest::newRow("blank inside the path") << 9465 << "/tmp/fx/we ird) (name 300";
        QTest::newRow("kernel thread") << 2 << QString();
        QTest::newRow("zombie") << 9475 << QString();
        QTest::newRow("hidden") << 9762 << QString();
        QTest::newRow("unterminated") << 9764 << "nginx: worker process";
        QTest::newRow("empty trailing pieces, empty argument") << 9765 << "python3 -u  script.py";
        QTest::newRow("not ASCII") << 9770 << QString::fromUtf8("/usr/local/bin/éééééééé-tool");
        QTest::newRow("no such pid") << 123456 << QString();
    }
    void commandLine()
    {
        QFETCH(int, pid);
        QFETCH(QString, command);
        compareText(ProcessTable(fixture).commandLine(pid), command);
    }

    // Command lines are turned into text many bytes at a time: every length, with a separator or a
    // character that is not ASCII at every place, reads as the bytes decoded with blanks between.
    void commandLinesOfEveryLength()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.path() + "/9764"));
        const ProcessTable table(root.path());
        auto check = [&](const QByteArray& arguments) {
            QFile cmdline(root.path() + "/9764/cmdline");
            if (!cmdline.open(QIODevice::WriteOnly | QIODevice::Truncate) || cmdline.write(arguments) != arguments.size())
                return false;
            cmdline.close();
            QByteArray trimmed = arguments;
            while (trimmed.endsWith('\0'))
                trimmed.chop(1);
            QString expected = QString::fromUtf8(trimmed);
            expected.replace(QChar(0), QLatin1Char(' '));
            const std::optional<QString> read = table.commandLine(9764);
            if (!read || *read != expected) {
                qWarning() << "arguments" << arguments << "read" << read.value_or(QStringLiteral("(none)"));
                return false;
            }
            // A process's identity keeps the bytes, blanks between, and knows whether all are ASCII.
            const CommandLine kept = table.identity(9764, QByteArray("x")).command;
            QByteArray joined = trimmed;
            joined.replace('\0', ' ');
            const bool ascii = std::none_of(trimmed.cbegin(), trimmed.cend(), [](char c) { return c & 0x80; });
            if (kept.utf8() != joined || kept.isAscii() != ascii || kept.text() != expected) {
                qWarning() << "arguments" << arguments << "kept" << kept.utf8() << kept.isAscii();
                return false;
            }
            return true;
        };
        for (int length = 1; length <= 70; ++length) {
            const QByteArray plain(length, 'x');
            QVERIFY(check(plain));
            for (int at = 0; at < length; ++at) {
                QByteArray separated = plain;
                separated[at] = '\0';
                if (at > 0)
                    QVERIFY(check(separated));
                QVERIFY(check(plain.left(at) + "\xc3\xa9" + plain.mid(at)));
            }
        }
    }

    // A command line of megabytes is read up to the bound and marked cut, never held whole: as the
    // command of the process's identity and as its command line. A status file larger than any the
    // kernel writes is not believed.
    void oversizedFilesAreNotReadWhole_data()
    {
        QTest::addColumn<QByteArray>("atTheBound");   // the arguments' bytes from the bound's last on
        QTest::addColumn<QString>("end");            // what the text keeps of them
        QTest::newRow("cut inside a character") << QByteArray("\xc3\xa9") << QString();
        QTest::newRow("cut in plain text") << QByteArray("cd") << QStringLiteral("c");
    }
    void oversizedFilesAreNotReadWhole()
    {
        QFETCH(QByteArray, atTheBound);
        QFETCH(QString, end);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.path() + "/9764"));
        for (const char* name : {"stat", "status", "cgroup"})
            QVERIFY(QFile::copy(fixture + "/9764/" + name, root.path() + "/9764/" + name));
        // Arguments past the bound.
        QByteArray arguments = QByteArray("node\0", 5) + QByteArray(ProcessTable::maxCommandBytes - 6, 'a') + atTheBound;
        arguments += QByteArray(8 << 20, 'b');
        QFile cmdline(root.path() + "/9764/cmdline");
        QVERIFY(cmdline.open(QIODevice::WriteOnly));
        QCOMPARE(cmdline.write(arguments), arguments.size());
        cmdline.close();
        arguments.clear();
        arguments.squeeze();

        const ProcessTable table(root.path());
        const QString expected = "node " + QString(ProcessTable::maxCommandBytes - 6, QLatin1Char('a')) + end + QChar(0x2026);
        compareText(table.commandLine(9764), expected);
        const auto record = table.read(9764);
        QVERIFY(record);
        QCOMPARE(record->name, QString("nginx"));
        QCOMPARE(table.identity(9764, record->comm).command, expected);

        QFile status(root.path() + "/9764/status");
        QVERIFY(status.open(QIODevice::Append));
        QVERIFY(status.write(QByteArray(64 * 1024, ' ')) > 0);
        status.close();
        QVERIFY(!table.read(9764));
    }

    void executablePath_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("path"); // null: none
        QTest::newRow("plain") << 9465 << "/usr/local/bin/we ird) (name";
        QTest::newRow("deleted") << 9760 << "/usr/local/bin/sleeperwithlongname (deleted)";
        QTest::newRow("hidden") << 9762 << QString();
        QTest::newRow("kernel thread") << 2 << QString();
    }
    void executablePath()
    {
        QFETCH(int, pid);
        QFETCH(QString, path);
        compareText(ProcessTable(fixture).executablePath(pid), path);
    }

    void startSeconds_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<qint64>("start"); // -1: none
        QTest::newRow("process") << 9465 << boot + 555;
        QTest::newRow("kernel thread") << 2 << boot;
        QTest::newRow("stat alone is enough") << 9767 << boot + 555;
        QTest::newRow("truncated stat") << 9766 << qint64(-1);
        QTest::newRow("no such pid") << 123456 << qint64(-1);
    }
    void startSeconds()
    {
        QFETCH(int, pid);
        QFETCH(qint64, start);
        const std::optional<int64_t> seconds = ProcessTable(fixture).startSeconds(pid);
        QCOMPARE(qint64(seconds.value_or(-1)), start);
    }

    // What identifies a process and whether it still runs: start ticks, both user ids, the state.
    void identity_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<qint64>("ticks");
        QTest::addColumn<int>("ruid");
        QTest::addColumn<int>("euid");
        QTest::addColumn<QString>("state");
        QTest::newRow("running") << 9465 << qint64(55558) << 0 << 0 << "S";
        QTest::newRow("zombie") << 9475 << qint64(55565) << 0 << 0 << "Z";
        QTest::newRow("another user") << 9762 << qint64(56564) << 65534 << 65534 << "S";
        QTest::newRow("real and effective differ") << 9763 << qint64(55562) << 1000 << 65534 << "S";
    }
    void identity()
    {
        QFETCH(int, pid);
        QFETCH(qint64, ticks);
        QFETCH(int, ruid);
        QFETCH(int, euid);
        QFETCH(QString, state);
        const ProcessTable table(fixture);
        const auto record = table.read(pid);
        QVERIFY(record);
        QCOMPARE(qint64(record->startTicks), ticks);
        QCOMPARE(int(record->ruid), ruid);
        QCOMPARE(int(record->euid), euid);
        QCOMPARE(QString(QChar(record->state)), state);
        const auto live = table.liveness(pid);
        QVERIFY(live);
        QCOMPARE(qint64(live->startTicks), ticks);
        QCOMPARE(live->ended(), state == "Z");
        QCOMPARE(table.startSeconds(live->startTicks), record->startSeconds);
    }

    void cgroupPath_data()
    {
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("path"); // null: none
        QTest::newRow("init scope") << 1 << "/init.scope";
        QTest::newRow("root, among v1 lines") << 9465 << "/";
        QTest::newRow("app scope") << 9765 << "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/vte-spawn-7.scope";
        QTest::newRow("v1 only") << 9764 << QString();
        QTest::newRow("no file") << 9766 << QString();
    }
    void cgroupPath()
    {
        QFETCH(int, pid);
        QFETCH(QString, path);
        compareText(ProcessTable(fixture).cgroupPath(pid), path);
    }

    // The cheapest reading gives what status gives, process by process over the live machine: the
    // owner of /proc/PID is the effective uid, statm's resident minus shared is RssAnon (a process
    // whose memory moves between the reads is read again), and without swap in use VmSwap is 0.
    // A process first seen is read through status.
    void cheapestReadingAgreesWithStatus()
    {
        const ProcessTable cheapest(QStringLiteral("/proc"), ProcessTable::Reading::cheapest);
        const ProcessTable status(QStringLiteral("/proc"), ProcessTable::Reading::status);
        const bool swapInUse = cheapest.swapInUse();
        int compared = 0;
        for (const int32_t pid : cheapest.pids()) {
            const Comparison c = compareReadings(cheapest, status, pid, swapInUse);
            QVERIFY2(c.result != Comparison::disagreed, qPrintable(c.last));
            compared += c.result == Comparison::agreed ? 1 : 0;
        }
        QVERIFY(compared >= 2);
    }

    // The same for a process that changed its user, and so lost the right to be dumped.
    void cheapestReadingOfAProcessThatChangedItsUser()
    {
        MIREV_REQUIRE_ROOT("starting a process of another user takes root");
        QProcess nobody;
        nobody.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                                 QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("read line")});
        QVERIFY(nobody.waitForStarted());
        const auto pid = int32_t(nobody.processId());
        const ProcessTable cheapest(QStringLiteral("/proc"), ProcessTable::Reading::cheapest);
        const ProcessTable status(QStringLiteral("/proc"), ProcessTable::Reading::status);
        QVERIFY(QTest::qWaitFor([&] {
            const auto r = status.sample(pid, true);
            return r && r->euid == 65534;
        }, 10000));
        const Comparison c = compareReadings(cheapest, status, pid, cheapest.swapInUse());
        nobody.kill();
        nobody.waitForFinished();
        QVERIFY2(c.result == Comparison::agreed, qPrintable(c.last));
    }

    // A process changes its user only by a call of its own: the cheapest reading takes the owner
    // over from the last sample while nothing in the stat line moved, and reads it again once
    // something did, or once ownerRecheck samples have taken it over.
    void ownerReadAgainWhenTheProcessRan()
    {
        const ProcessTable table(QStringLiteral("/proc"), ProcessTable::Reading::cheapest);
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(child.waitForStarted());
        const auto pid = int32_t(child.processId());
        // Asleep: two samples apart show nothing moved.
        std::optional<ProcessRecord> first;
        QVERIFY(QTest::qWaitFor([&] {
            const auto before = table.sample(pid, false);
            QTest::qWait(50);
            first = table.sample(pid, false);
            return before && first && first->comm == "sleep" && first->state == 'S' && before->faults == first->faults
                && before->cpuTicks == first->cpuTicks && before->state == first->state;
        }, 10000));
        const uint32_t owner = first->euid;
        // An earlier owner than the one the folder shows.
        ProcessRecord last = *first;
        last.euid = owner + 1;

        const auto idle = table.sample(pid, false, &last);
        QVERIFY(idle);
        QCOMPARE(idle->euid, owner + 1);
        QCOMPARE(idle->ownerAge, uint8_t(1));

        last.ownerAge = ProcessTable::ownerRecheck - 1;
        const auto due = table.sample(pid, false, &last);
        QVERIFY(due);
        QCOMPARE(due->euid, owner);
        QCOMPARE(due->ownerAge, uint8_t(0));

        last.ownerAge = 0;
        last.faults += 1;
        const auto ran = table.sample(pid, false, &last);
        QVERIFY(ran);
        QCOMPARE(ran->euid, owner);
        child.kill();
        QVERIFY(child.waitForFinished());
    }

    // Files held open from one sample to the next read as a fresh open does: through an exec, up to
    // the process's end, within the limit, and closed when the last copy goes.
    void heldFilesReadAsAFreshOpen()
    {
        const ProcessTable table(QStringLiteral("/proc"), ProcessTable::Reading::cheapest);
        auto entryOf = [&](int32_t pid) {
            const QList<ProcessEntry> entries = table.entries();
            const auto it = std::find_if(entries.cbegin(), entries.cend(), [pid](const ProcessEntry& e) { return e.pid == pid; });
            return it != entries.cend() ? *it : ProcessEntry{};
        };
        auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
        const qsizetype filesBefore = openFiles();
        ProcessTable::setKeptOpenLimit(1);
        const auto unlimited = qScopeGuard([] { ProcessTable::setKeptOpenLimit(0); });

        // A shell that becomes sleep on a line of input, and a sleep.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line; exec sleep 600")});
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(shell.waitForStarted() && other.waitForStarted());
        const auto pid = int32_t(shell.processId());
        const ProcessEntry entry = entryOf(pid);
        QCOMPARE(entry.pid, pid);

        OpenProcess held;
        const auto first = table.sample(entry, true, nullptr, held);
        QVERIFY(first);
        QVERIFY(held.isOpen());
        QCOMPARE(ProcessTable::keptOpen(), qsizetype(1));
        const auto fresh = table.sample(pid, true);
        QVERIFY(fresh);
        QCOMPARE(first->startTicks, fresh->startTicks);
        QCOMPARE(first->ppid, fresh->ppid);
        QCOMPARE(first->euid, fresh->euid);
        QCOMPARE(first->comm, QByteArray("sh"));

        // Beyond the limit, a process is read without holding its files.
        OpenProcess beyond;
        const auto second = table.sample(entryOf(int32_t(other.processId())), true, nullptr, beyond);
        QVERIFY(second);
        QCOMPARE(second->comm, QByteArray("sleep"));
        QVERIFY(!beyond.isOpen());

        // The held files follow the process through its exec.
        shell.write("go\n");
        QVERIFY(QTest::qWaitFor([&] {
            const auto again = table.sample(entry, false, &*first, held);
            return again && again->comm == "sleep";
        }, 10000));
        QVERIFY(held.isOpen());
        const auto afterExec = table.sample(entry, true, nullptr, held);
        QVERIFY(afterExec);
        QCOMPARE(afterExec->startTicks, first->startTicks);
        QCOMPARE(afterExec->euid, fresh->euid);
        QVERIFY(afterExec->usageRead);

        // Listed under another inode: read afresh, not through what was held.
        ProcessEntry moved = entry;
        moved.inode += 1;
        const auto reopened = table.sample(moved, true, nullptr, held);
        QVERIFY(reopened);
        QCOMPARE(reopened->startTicks, first->startTicks);

        // An ended process reads as gone, and its files close.
        shell.kill();
        QVERIFY(shell.waitForFinished());
        QVERIFY(!table.sample(entry, true, nullptr, held));
        QVERIFY(!held.isOpen());
        QCOMPARE(ProcessTable::keptOpen(), qsizetype(0));

        // Listed without the folder's inode, nothing would tell whose a held file is once the pid
        // goes to another process: read, not held.
        OpenProcess unnumbered;
        const auto read = table.sample(ProcessEntry{int32_t(other.processId()), 0}, true, nullptr, unnumbered);
        QVERIFY(read);
        QCOMPARE(read->comm, QByteArray("sleep"));
        QVERIFY(!unnumbered.isOpen());
        other.kill();
        QVERIFY(other.waitForFinished());
        QCOMPARE(openFiles(), filesBefore);
    }

    // The session, as stat gives it: a fixture's, and this test's own.
    void session()
    {
        QCOMPARE(ProcessTable(fixture).read(9465).value_or(ProcessRecord()).session, 5445);
        QCOMPARE(ProcessTable().read(int32_t(::getpid())).value_or(ProcessRecord()).session, int32_t(::getsid(0)));
    }

    void readsItself()
    {
        const ProcessTable table;
        const std::optional<ProcessRecord> self = table.read(int32_t(::getpid()));
        QVERIFY(self);
        QCOMPARE(self->ppid, int32_t(::getppid()));
        QCOMPARE(self->euid, uint32_t(::geteuid()));
        QVERIFY(!self->kernelThread);
        QVERIFY(self->usageRead);
        QVERIFY(self->footprintBytes > 0);
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(self->startSeconds <= now && self->startSeconds > now - 600);
        QCOMPARE(table.startSeconds(int32_t(::getpid())), std::optional<int64_t>(self->startSeconds));
        QCOMPARE(table.executablePath(int32_t(::getpid())), std::optional<QString>(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()));
    }

    // Programs Mirev starts (Qt forks them: QProcess::startDetached, the desktop's opener behind
    // QDesktopServices) get back the soft limit of open files it started with, and none of the
    // descriptors it holds: every one is close-on-exec.
    void startedProgramsGetTheStartLimitAndNoDescriptors()
    {
        rlimit was {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &was) == 0);
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_NOFILE, &was);
            ProcessTable::setKeptOpenLimit(0);
        });
        // A soft limit below the hard one, as a desktop session starts its programs with.
        rlimit start = was;
        start.rlim_cur = std::min<rlim_t>(1024, was.rlim_max - 1);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &start) == 0);
        ProcessTable::allowKeptFiles();
        rlimit raised {};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &raised) == 0);
        QVERIFY(raised.rlim_cur > start.rlim_cur);

        const auto descriptors = [](const QString& folder) {
            QSet<int> out;
            for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                out.insert(name.toInt());
            return out;
        };
        const QSet<int> before = descriptors(QStringLiteral("/proc/self/fd"));
        // What the sampler holds: the table's folder and a process's stat file.
        const ProcessTable table(QStringLiteral("/proc"), ProcessTable::Reading::cheapest);
        const QList<ProcessEntry> entries = table.entries();
        const auto self = std::find_if(entries.cbegin(), entries.cend(), [](const ProcessEntry& e) { return e.pid == ::getpid(); });
        QVERIFY(self != entries.cend());
        OpenProcess held;
        QVERIFY(table.sample(*self, false, nullptr, held));
        QVERIFY(table.sample(*self, false, nullptr, held));
        QVERIFY(held.isOpen());
        const QSet<int> mirevs = descriptors(QStringLiteral("/proc/self/fd")) - before;
        QVERIFY(mirevs.size() >= 2);
        for (int fd : mirevs)
            QVERIFY2(::fcntl(fd, F_GETFD) & FD_CLOEXEC, qPrintable(QFile::symLinkTarget(QString("/proc/self/fd/%1").arg(fd))));

        QTemporaryDir dir;
        const QString fifo = dir.path() + QStringLiteral("/said");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QProcess::startDetached(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec >\"$1\"; grep 'Max open files' /proc/$$/limits; ls /proc/$$/fd"),
             QStringLiteral("sh"), fifo}));
        // Read to its end: the child has written all and closed it.
        QFile said(fifo);
        QVERIFY(said.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = said.readAll().trimmed().split('\n');
        QVERIFY(lines.size() >= 2);
        QCOMPARE(lines.first().simplified().split(' ').value(3), QByteArray::number(qulonglong(start.rlim_cur)));
        QSet<int> childs;
        for (const QByteArray& line : lines.mid(1))
            childs.insert(line.toInt());
        QVERIFY2((childs & mirevs).isEmpty(), qPrintable(QStringLiteral("the child has %1 of ours").arg((childs & mirevs).size())));
    }
};

MIREV_TEST_MAIN(TestProcessTable)
#include "tst_processtable.moc"
