// Tests of crash and hang reports and of the feedback archive.
#include "Core/Log/Log.h"
#include "Core/Log/LogReader.h"
#include "Core/Report/Diagnostics.h"
#include "Platform/Files/Folders.h"
#include "Platform/Self/AppInfo.h"
#include "Platform/Self/DiagnosticSource.h"
#include "TestSupport.h"
#include "support/FakeDiagnosticSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <archive.h>
#include <archive_entry.h>

#include <csignal>
#include <cstdlib>

namespace {

// One call that Diagnostics::didReceive makes to its writer, kept in memory so that a test can
// compare the kind and the JSON fields without a log file.
struct Event {
    QString kind;
    QJsonObject fields;
};

// What readZip keeps of one archive entry: the file type as libarchive numbers it (AE_IFDIR,
// AE_IFLNK), the data, and the target if the entry is a symbolic link.
struct Entry {
    int type = 0;
    QByteArray data;
    QString link;
};

// Every entry of a zip archive by path.
QMap<QString, Entry> readZip(const QString& path)
{
    // A QMap sorts its keys, so keys() can be compared with a fixed list whatever order the
    // entries were written in. Upper case sorts before lower: "Other.txt" comes before
    // "mirev-lower.crash".
    QMap<QString, Entry> entries;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // An archive that cannot be opened gives an empty map, so the caller's comparison of the keys
    // fails and tells of it.
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 16384) != ARCHIVE_OK) {
        archive_read_free(a);
        return entries;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        Entry e;
        e.type = int(archive_entry_filetype(entry));
        // libarchive returns null here for an entry that is not a symbolic link, and `link` then
        // stays empty.
        if (const char* link = archive_entry_symlink(entry))
            e.link = QString::fromUtf8(link);
        char buffer[4096];
        // A result of 0 is the end of the entry and a negative one a failure; both end the loop.
        // An entry of 10000 bytes arrives as 4096, 4096 and 1808.
        for (la_ssize_t n; (n = archive_read_data(a, buffer, sizeof buffer)) > 0;)
            e.data.append(buffer, n);
        // A folder may be stored with a slash at its end. Dropping it gives files and folders the
        // same form of key, "top/logs" and not "top/logs/".
        QString name = QString::fromUtf8(archive_entry_pathname(entry));
        if (name.endsWith('/'))
            name.chop(1);
        entries.insert(name, e);
    }
    archive_read_free(a);
    return entries;
}

// Creates or replaces a file, with its parent folders. A failed QVERIFY returns from this helper
// only: the test is marked as failed but goes on after the call.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a caller has to look for content it expects
// rather than for the absence of some.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs this program in one of its child modes with the test's own folders.
QProcess::ExitStatus runChild(const QString& mode, int* exitCode = nullptr, bool underTest = true)
{
    QProcess child;
    // The child starts from this process's environment, so folders set through variables are the
    // same for both, and the parent can collect what the child recorded.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main looks at this variable before anything else, so the child runs one mode and no tests,
    // and starts no children of its own.
    env.insert("MIREV_DIAG_CHILD", mode);
    // Only deliveredAtTheNextLaunch passes false: it reads the child's events back from the log
    // folder, and nothing is logged under test.
    if (!underTest)
        env.remove("RUVELDEN_UNDER_TEST");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    child.waitForFinished(60000);
    // An exit code has no meaning after a crash, so a crash is given as -1, which no normal exit
    // yields on Linux (0 to 255).
    if (exitCode)
        *exitCode = child.exitStatus() == QProcess::CrashExit ? -1 : child.exitCode();
    return child.exitStatus();
}

// Volatile, so that the compiler must read it at each level and cannot conclude that recurse has
// no end.
volatile bool deeper = true;

// Uses up the stack for the "overflow" mode. Each level takes at least 4096 bytes, so a stack of 8
// MiB is gone within 2048 calls. The resulting SIGSEGV finds no room on the ordinary stack, so the
// crash handler can only run on another one.
void recurse(volatile char* previous)
{
    volatile char frame[4096];
    frame[0] = previous ? previous[0] : 1;
    if (deeper)
        recurse(frame);
    frame[1] = 0;   // not a tail call
}

// A store through a null pointer, left to fault. The pointer is read from a volatile so that the
// compiler cannot drop the store as unreachable, and the undefined-behaviour sanitizer's null check
// is off here so that it does not stop the program before the signal (never inlined, or the
// exemption is lost).
__attribute__((noinline, no_sanitize("null"))) void storeThroughNull()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

// Runs one child mode and gives the exit code. A crash mode is meant to end by its signal; 3 means
// that it lived on, which fails the parent's check for CrashExit, and 2 means an unknown mode.
int childMain(const QByteArray& mode, int argc, char** argv)
{
    if (mode == "segv" || mode == "abort" || mode == "null" || mode == "overflow" || mode == "fpe") {
        // The handler goes in before there is a QCoreApplication, so it gets its folder and
        // version as arguments. The parent looks for this 9.9.9 in the record, to tell it from the
        // program's real version.
        LinuxDiagnosticSource::installCrashHandler(Folders::crashes(), "9.9.9");
        if (mode == "segv")
            ::raise(SIGSEGV);
        if (mode == "abort")
            std::abort();
        if (mode == "null")
            storeThroughNull();
        if (mode == "overflow")
            recurse(nullptr);
        // Raised rather than provoked: an integer division by zero traps on some processors only.
        if (mode == "fpe")
            ::raise(SIGFPE);
        return 3;
    }
    QCoreApplication app(argc, argv);
    if (mode == "hang") {
        LinuxDiagnosticSource source({Folders::crashes(), std::chrono::milliseconds(300), std::chrono::milliseconds(50), false});
        source.subscribe({});
        // The main thread sleeps from about 200 ms to 1400 ms, and its event loop stands still
        // meanwhile. The quit at 1800 ms leaves some 400 ms in which the loop runs again and the
        // end of the hang can be noticed.
        QTimer::singleShot(200, [] { QThread::msleep(1200); });
        QTimer::singleShot(1800, &app, &QCoreApplication::quit);
        return app.exec();
    }
    if (mode == "launch") {
        // As the application does at launch: subscribe, then carry on.
        Diagnostics::shared().start();
        // Written after start(), so that a crash delivered by it stands before the launch in the
        // log. deliveredAtTheNextLaunch checks this order.
        Log::event("launch", {{"version", AppInfo::version()}});
        return 0;
    }
    return 2;
}

} // namespace

// The slots share one log folder, and the crash folder lies inside it, so each test begins with
// whatever cleanup left: nothing. Reports are followed from payloads to events in memory, then
// from real child processes to collected records, then through a whole launch. The feedback tests
// open the archive that makeFeedbackBundle returns and look at its entries.
class TestDiagnostics : public QObject {
    Q_OBJECT

    static QList<Event> events(const QList<DiagnosticPayload>& payloads)
    {
        // The writer holds a reference to this list, so didReceive has to make its calls before it
        // returns.
        QList<Event> out;
        Diagnostics::didReceive(payloads, [&out](const QString& kind, const QJsonObject& fields) {
            out.append({kind, fields});
        });
        return out;
    }

    // The version before a test overrides it; cleanup puts it back.
    QString version_;

private slots:
    void initTestCase() { version_ = AppInfo::version(); }

    // Qt Test calls this after each test and each data row, failed ones too. Removing the log
    // folder takes the crash records along; otherwise the next row of crashRecordedBySignal would
    // count two kept files.
    void cleanup()
    {
        QDir(Log::dir()).removeRecursively();
        AppInfo::overrideForTests(version_, {});
    }

    // ---- reports to events

    void crashesThenHangsPerPayload()
    {
        const CrashDiagnostic first{11, 1, "1.0", QString("SIGSEGV: Segmentation fault")};
        const CrashDiagnostic second{6, std::nullopt, "1.0", std::nullopt};
        const CrashDiagnostic later{std::nullopt, std::nullopt, "1.1", std::nullopt};
        // The first payload holds two crashes and a hang, the second one crash. Crashes come
        // before hangs within a payload, and payloads keep their order: crash, crash, hang, crash.
        const auto list = events({{{first, second}, {HangDiagnostic{2.5}}}, {{later}, {}}});
        QStringList kinds;
        for (const Event& e : list)
            kinds << e.kind;
        QCOMPARE(kinds, (QStringList{"crash", "crash", "hang", "crash"}));
        QCOMPARE(list[0].fields, (QJsonObject{{"signal", 11}, {"exception", 1}, {"version", "1.0"},
                                              {"reason", "SIGSEGV: Segmentation fault"}}));
        QCOMPARE(list[1].fields.value("exception").toInt(), -1);
        // A missing key would read as an empty string too. The comparison of all of list[3] is
        // what shows that the key is written.
        QCOMPARE(list[1].fields.value("reason").toString(), QString(""));
        QCOMPARE(list[2].fields, (QJsonObject{{"seconds", 2.5}}));
        QCOMPARE(list[3].fields, (QJsonObject{{"signal", -1}, {"exception", -1}, {"version", "1.1"}, {"reason", ""}}));
    }

    void emptyPayloadsWriteNothing()
    {
        QCOMPARE(events({}).size(), 0);
        QCOMPARE(events({DiagnosticPayload{}}).size(), 0);
    }

    void startSubscribesToTheSource()
    {
        FakeDiagnosticSource source;
        Diagnostics::shared().start(source);
        QCOMPARE(source.subscriptions(), 1);
        source.deliver({{{CrashDiagnostic{}}, {}}});   // logged; nothing is written under test
        QVERIFY(!QFileInfo::exists(Log::dir() + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".jsonl"));
    }

    // ---- Mirev's own records

    void crashRecordedBySignal_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("reason");
        // The first three rows reach SIGSEGV in different ways, by a raised signal, a store to
        // address 0 and a stack used up, and must leave the same record.
        QTest::newRow("raised") << "segv" << int(SIGSEGV) << "SIGSEGV: Segmentation fault";
        QTest::newRow("null pointer") << "null" << int(SIGSEGV) << "SIGSEGV: Segmentation fault";
        QTest::newRow("stack overflow") << "overflow" << int(SIGSEGV) << "SIGSEGV: Segmentation fault";
        QTest::newRow("abort") << "abort" << int(SIGABRT) << "SIGABRT: Aborted";
        QTest::newRow("arithmetic") << "fpe" << int(SIGFPE) << "SIGFPE: Floating point exception";
    }
    void crashRecordedBySignal()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        QFETCH(QString, reason);
        // The child still ends by its signal: the handler records and steps aside.
        QCOMPARE(runChild(mode), QProcess::CrashExit);
        const auto payloads = LinuxDiagnosticSource::collect(Folders::crashes());
        QCOMPARE(payloads.size(), 1);
        QCOMPARE(payloads[0].hangs.size(), 0);
        // The version is the one given to the handler in the child, so a record names the program
        // that crashed and not the one that collects.
        QCOMPARE(payloads[0].crashes, (QList<CrashDiagnostic>{{signal, std::nullopt, "9.9.9", reason}}));
        // Delivered once; the record stays for the feedback archive.
        QCOMPARE(LinuxDiagnosticSource::collect(Folders::crashes()).size(), 0);
        // The collected record now lies in the crash folder itself, while tornAndStrayRecords has
        // new ones read from its "pending" folder.
        const QStringList kept = QDir(Folders::crashes()).entryList({"Mirev-*.crash"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(QFileInfo(Folders::crashes() + "/" + kept[0]).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }

    void crashRecordedAfterTheFolderWent()
    {
        // Collecting from a folder that is not there must not create it. The child then starts
        // without the log folder and has to make the whole path before it can record.
        LinuxDiagnosticSource::collect(Folders::crashes());
        QVERIFY(!QFileInfo::exists(Log::dir()));
        QCOMPARE(runChild("segv"), QProcess::CrashExit);
        // value(0) gives an empty payload if the list is empty, so a lost record fails the
        // comparison instead of reading past the end.
        QCOMPARE(LinuxDiagnosticSource::collect(Folders::crashes()).value(0).crashes.size(), 1);
    }

    void hangRecordedByTheWatchdog()
    {
        int code = 0;
        QCOMPARE(runChild("hang", &code), QProcess::NormalExit);
        QCOMPARE(code, 0);
        const auto payloads = LinuxDiagnosticSource::collect(Folders::crashes());
        QCOMPARE(payloads.size(), 1);
        QCOMPARE(payloads[0].crashes.size(), 0);
        QCOMPARE(payloads[0].hangs.size(), 1);
        const double seconds = payloads[0].hangs[0].seconds;
        // The child sleeps for 1.2 seconds. The lower bound leaves 0.2 for coarse measuring, the
        // upper one allows for a busy machine.
        QVERIFY2(seconds >= 1.0 && seconds < 5.0, qPrintable(QString::number(seconds)));
    }

    void tornAndStrayRecords()
    {
        const QString pending = Folders::crashes() + "/pending";
        // Cut off within the JSON. That there was a crash is still known, so it is reported with
        // every field unset.
        write(pending + "/Mirev-100-1.crash", "{\"signal\":1");
        // A hang without a readable length has nothing to report and is dropped; only the one of
        // 0.75 seconds comes through.
        write(pending + "/Mirev-101-1-1.hang", "garbage");
        write(pending + "/Mirev-102-1-2.hang", "{\"seconds\":0.75}\n");
        // The name lacks the "Mirev-" prefix, so the file is neither read nor moved, as the last
        // check shows.
        write(pending + "/other.crash", "{\"signal\":9}");
        const auto payloads = LinuxDiagnosticSource::collect(Folders::crashes());
        QCOMPARE(payloads.size(), 1);
        QCOMPARE(payloads[0].crashes, (QList<CrashDiagnostic>{CrashDiagnostic{}}));
        QCOMPARE(payloads[0].hangs, (QList<HangDiagnostic>{{0.75}}));
        QCOMPARE(events(payloads)[0].fields,
                 (QJsonObject{{"signal", -1}, {"exception", -1}, {"version", ""}, {"reason", ""}}));
        QCOMPARE(LinuxDiagnosticSource::collect(Folders::crashes()).size(), 0);
        QVERIFY(QFileInfo::exists(pending + "/other.crash"));
    }

    // A crash, then the next launch: the crash is in the log as a "crash" event.
    void deliveredAtTheNextLaunch()
    {
        QCOMPARE(runChild("abort"), QProcess::CrashExit);
        int code = 1;
        QCOMPARE(runChild("launch", &code, false), QProcess::NormalExit);
        QCOMPARE(code, 0);
        const auto lines = LogReader::lines(Log::dir(), {"crash", "launch"});
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].value("kind").toString(), QString("crash"));
        QCOMPARE(lines[0].value("signal").toInt(), int(SIGABRT));
        QCOMPARE(lines[0].value("exception").toInt(), -1);
        QCOMPARE(lines[0].value("version").toString(), QString("9.9.9"));
        QCOMPARE(lines[0].value("reason").toString(), QString("SIGABRT: Aborted"));
        QCOMPARE(lines[1].value("kind").toString(), QString("launch"));
        // Both events bear the session of the launch that delivered them, although the crash
        // happened in an earlier process.
        QCOMPARE(lines[0].value("session"), lines[1].value("session"));
        QCOMPARE(LinuxDiagnosticSource::collect(Folders::crashes()).size(), 0);
    }

    // ---- feedback archive

    void archiveHoldsLogsCrashesAndAbout()
    {
        AppInfo::overrideForTests("1.2.3", {});
        const QString outside = TestSupport::path("outside-secret.txt");
        write(outside, "not to be archived");
        write(Log::dir() + "/2026-03-01.jsonl", "{\"kind\":\"launch\"}\n");
        write(Log::dir() + "/sub/.hidden", "h");
        // The link leads out of the log folder. The archive must hold the link itself, with its
        // target and no data, and not the text behind it.
        QVERIFY(QFile::link(outside, Log::dir() + "/link"));
        // Of these three only the name that matches "Mirev-*.crash", case included, goes into the
        // archive's own "crashes" folder. All three also appear under "logs/crashes", since the
        // log folder is packed whole.
        write(Folders::crashes() + "/Mirev-100-7.crash", "{\"signal\":11}\n");
        write(Folders::crashes() + "/mirev-lower.crash", "x");
        write(Folders::crashes() + "/Other.txt", "x");
        const QString desktop = TestSupport::path("desktop1");
        QDir().mkpath(desktop);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1767000000, Qt::UTC);

        const QString archive = Diagnostics::makeFeedbackBundle(desktop, now);
        QCOMPARE(archive, desktop + "/Mirev-feedback-1767000000.zip");
        // Hidden entries are listed too, so a staging folder or a half-written file left on the
        // desktop would show.
        QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Mirev-feedback-1767000000.zip"});
        const auto entries = readZip(archive);
        const QString top = "Mirev-feedback-1767000000";
        QCOMPARE(entries.keys(), (QStringList{top, top + "/about.txt", top + "/crashes",
                                              top + "/crashes/Mirev-100-7.crash", top + "/logs",
                                              top + "/logs/2026-03-01.jsonl", top + "/logs/crashes",
                                              top + "/logs/crashes/Mirev-100-7.crash",
                                              top + "/logs/crashes/Other.txt",
                                              top + "/logs/crashes/mirev-lower.crash", top + "/logs/link",
                                              top + "/logs/sub", top + "/logs/sub/.hidden"}));
        QCOMPARE(entries[top].type, int(AE_IFDIR));
        QCOMPARE(entries[top + "/logs/2026-03-01.jsonl"].data, QByteArray("{\"kind\":\"launch\"}\n"));
        QCOMPARE(entries[top + "/logs/link"].type, int(AE_IFLNK));
        QCOMPARE(entries[top + "/logs/link"].link, outside);
        QVERIFY(entries[top + "/logs/link"].data.isEmpty());
        const QByteArray about = entries[top + "/about.txt"].data;
        QVERIFY2(about.startsWith(QString("Mirev 1.2.3 · Linux ").toUtf8()), about);
        QVERIFY(about.endsWith('\n'));
        QCOMPARE(about.count('\n'), 1);
    }

    void archiveWithoutLogFolder()
    {
        QVERIFY(!QFileInfo::exists(Log::dir()));
        const QString desktop = TestSupport::path("desktop2");
        QDir().mkpath(desktop);
        const auto entries = readZip(Diagnostics::makeFeedbackBundle(desktop, QDateTime::fromSecsSinceEpoch(5, Qt::UTC)));
        QCOMPARE(entries.keys(), (QStringList{"Mirev-feedback-5", "Mirev-feedback-5/about.txt", "Mirev-feedback-5/crashes"}));
    }

    void aboutLine()
    {
        QCOMPARE(Diagnostics::aboutLine("", "6.1.0 (Debian GNU/Linux 12 (bookworm))"),
                 QString("Mirev ? · Linux 6.1.0 (Debian GNU/Linux 12 (bookworm))\n"));
        QCOMPARE(Diagnostics::aboutLine("0.1.0", "x"), QString("Mirev 0.1.0 · Linux x\n"));
        // With an empty version override, about.txt must show the same question mark that
        // aboutLine gives for an empty version.
        AppInfo::overrideForTests({}, {});
        const QString desktop = TestSupport::path("desktop3");
        QDir().mkpath(desktop);
        const auto entries = readZip(Diagnostics::makeFeedbackBundle(desktop, QDateTime::fromSecsSinceEpoch(6, Qt::UTC)));
        QVERIFY(entries["Mirev-feedback-6/about.txt"].data.startsWith(QString("Mirev ? · Linux ").toUtf8()));
    }

    void replacesAnArchiveOfTheSameName()
    {
        const QString desktop = TestSupport::path("desktop4");
        // The old file is replaced, not added to: the new one has to begin with the zip signature
        // "PK" and hold just the top folder, about.txt and "crashes".
        write(desktop + "/Mirev-feedback-7.zip", QByteArray(100000, 'z'));
        const QString archive = Diagnostics::makeFeedbackBundle(desktop, QDateTime::fromSecsSinceEpoch(7, Qt::UTC));
        QVERIFY(!bytes(archive).startsWith("zzzz"));
        QVERIFY(bytes(archive).startsWith("PK"));
        QCOMPARE(readZip(archive).size(), 3);
        QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    }

    void unwritableTargetTellsWhy_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("missing folder") << TestSupport::path("no-such-desktop");
        QTest::newRow("a file, not a folder") << TestSupport::path("desktop-file");
    }
    void unwritableTargetTellsWhy()
    {
        QFETCH(QString, target);
        write(TestSupport::path("desktop-file"), "x");
        const QString temporary = TestSupport::path("tmp-unwritable");
        QDir().mkpath(temporary);
        // Staging happens below TMPDIR, so a folder of the test's own makes any remains visible.
        qputenv("TMPDIR", QFile::encodeName(temporary));
        QString description;
        try {
            Diagnostics::makeFeedbackBundle(target, QDateTime::fromSecsSinceEpoch(8, Qt::UTC));
        } catch (const FeedbackError& error) {
            description = error.description();
        }
        // Unset before the checks, as a failed check returns at once and would leave the variable
        // set for later tests.
        qunsetenv("TMPDIR");
        QVERIFY2(description.startsWith("The file “Mirev-feedback-8.zip” couldn’t be saved in the folder "), qPrintable(description));
        QVERIFY(description.endsWith('.'));
        // The staging folder is gone.
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void stagingFolderCannotBeCreated()
    {
        const QString notAFolder = TestSupport::path("tmp-is-a-file");
        // No folder can be made below a regular file, not even by root, whom missing write
        // permission would not stop.
        write(notAFolder, "x");
        const QString desktop = TestSupport::path("desktop5");
        QDir().mkpath(desktop);
        qputenv("TMPDIR", QFile::encodeName(notAFolder));
        bool thrown = false;
        try {
            Diagnostics::makeFeedbackBundle(desktop, QDateTime::fromSecsSinceEpoch(9, Qt::UTC));
        } catch (const FeedbackError& error) {
            thrown = true;
            QVERIFY2(error.description().contains("couldn’t be created"), qPrintable(error.description()));
            QCOMPARE(QString::fromUtf8(error.what()), error.description());
        }
        qunsetenv("TMPDIR");
        QVERIFY(thrown);
        QCOMPARE(QDir(desktop).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void stagingIsPrivate()
    {
        const QString temporary = TestSupport::path("tmp-private");
        QDir().mkpath(temporary);
        // A folder already at the predictable name is neither used nor in the way.
        write(temporary + "/Mirev-feedback-10/planted.txt", "planted");
        const QString desktop = TestSupport::path("desktop6");
        QDir().mkpath(desktop);
        qputenv("TMPDIR", QFile::encodeName(temporary));
        const auto entries = readZip(Diagnostics::makeFeedbackBundle(desktop, QDateTime::fromSecsSinceEpoch(10, Qt::UTC)));
        qunsetenv("TMPDIR");
        QVERIFY(!entries.contains("Mirev-feedback-10/planted.txt"));
        // The folder that was there before remains, and the staging folder, which had another
        // name, is gone.
        QCOMPARE(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"Mirev-feedback-10"});
    }
};

// The child modes branch off before isolate(), because their folders come from the parent's
// environment, and before QCoreApplication, because the crash modes run without one.
int main(int argc, char** argv)
{
    if (const QByteArray mode = qgetenv("MIREV_DIAG_CHILD"); !mode.isEmpty())
        return childMain(mode, argc, argv);
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    TestDiagnostics tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_diagnostics.moc"
