// Tests of the event log's lines, day files and writer.
#include "Core/Log/Log.h"
#include "Core/Log/LogReader.h"
#include "Platform/Files/Folders.h"
#include "Platform/Self/AppInfo.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// In seconds, as addSecs takes it; the boot clock counts milliseconds, so a test that moves it
// multiplies by 1000.
constexpr qint64 day = 86'400;

// A file that is absent or cannot be read gives the same empty array as an empty file, so a test
// that cares about the difference has to check existence as well.
QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QByteArray> linesOf(const QString& path)
{
    // "a\nb\n" splits into "a", "b" and an empty piece after the last newline. That piece is
    // dropped, so the count is the number of lines; a last line without its newline still counts,
    // and an empty file gives an empty list.
    QList<QByteArray> lines = bytes(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Creates the file or empties an existing one; its folder must already be there. The file is
// closed on return, so a time given to it afterwards by setModified is not overwritten by a late
// flush.
void touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Sets an entry's modification time (of a link itself, not its target).
void setModified(const QString& path, const QDateTime& when)
{
    // Whole seconds only: the fraction is dropped, which can date an entry up to a second earlier
    // than asked, never later. An age just past a limit therefore stays past it.
    const timespec ts{time_t(when.toSecsSinceEpoch()), 0};
    const timespec times[2] = {ts, ts};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool hasBirthTime(const QString& path)
{
    // The call can succeed on a file system that has no birth time to give, so the returned mask
    // is checked too.
    struct statx st {};
    return ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &st) == 0
        && (st.stx_mask & STATX_BTIME);
}

// Does not follow links: for a link it gives the link's own mode. A missing entry gives -1, which
// equals no mode a test expects.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A writer whose clock the test sets between lines.
struct Fixture {
    // Declared first because the paths below are built from it. It is also destroyed last, so the
    // folder is still there while the writer's destructor writes out its queue.
    QTemporaryDir root;
    // Neither this folder nor its parent "state" is made here: the writer has to create them,
    // unless a test prepares something in their place first.
    QString dir = root.filePath("state/Mirev");
    QString oldDir = root.filePath("state/Ruvelden");
    // Starts at the real time, so files made by touch are new by this clock, and then stands still
    // until a test moves it.
    QDateTime now = QDateTime::currentDateTime();
    qint64 uptime = 0;  // the boot clock's ms
    // Made by start or by the first line, so that a test can lay out folders and files before the
    // writer looks at them.
    std::unique_ptr<LogWriter> writer;
    QStringList said;   // what the writer said; touched by its thread only between drains

    void start()
    {
        // The callbacks hold this fixture's address and run for as long as the writer lives, so
        // the fixture must not be copied or moved away. They read the clocks, which is why a test
        // changes those only after a drain.
        writer = std::make_unique<LogWriter>(dir, oldDir, [this] { return now; }, LogWriter::DayOf(),
                                             [this](const QString& text) { said.append(text); },
                                             [this] { return uptime; });
    }
    // Waits until the writer has dealt with the text, written or given up. After it returns a test
    // can read the files and move the clocks without racing the writer's thread; a writer that
    // hangs fails here after ten seconds.
    void line(const QByteArray& text)
    {
        if (!writer)
            start();
        writer->append(text);
        QVERIFY(writer->drain(std::chrono::seconds(10)));
    }
    // The date is taken in the time zone of the value passed in, so callers pass local times to
    // get the name the writer uses.
    QString file(const QDateTime& at) const { return dir + '/' + at.toString("yyyy-MM-dd") + ".jsonl"; }
};

} // namespace

// The writer tests each build their own Fixture, and with it a fresh temporary folder, so they
// share no files and can run alone or in another order.
class TestLog : public QObject {
    Q_OBJECT
private slots:
    // ---- line format

    void lineStartsWithTheCommonKeys()
    {
        const QDateTime t(QDate(2026, 3, 1), QTime(8, 0, 5), Qt::UTC);
        const QJsonObject fields{{"swapGB", 1.5},
                                 {"memFreePct", 12},
                                 {"breaches", QJsonArray{"swap 9.1 GB"}},
                                 {"top", QJsonArray{QJsonArray{"Firefox", 812}, QJsonArray{"Code", 455}}}};
        const QByteArray line = Log::encode("tick", fields, t, "ABCDEF12");
        // The order of the common keys is checked on the text itself, because QJsonObject sorts
        // its keys and a parsed line no longer shows how it was written.
        QVERIFY2(line.startsWith(R"({"t":"2026-03-01T08:00:05Z","kind":"tick","session":"ABCDEF12",)"), line);
        QCOMPARE(line.count(' '), 2);   // only the two inside "swap 9.1 GB"
        QVERIFY(!line.contains('\n'));
        const QJsonObject parsed = QJsonDocument::fromJson(line).object();
        // Three common keys and four fields: none lost, none added.
        QCOMPARE(parsed.size(), 7);
        QCOMPARE(parsed.value("swapGB").toDouble(), 1.5);
        QCOMPARE(parsed.value("memFreePct").toInt(), 12);
        QCOMPARE(parsed.value("top").toArray()[1].toArray()[0].toString(), QString("Code"));
        QCOMPARE(LogReader::date(parsed), t);
    }

    void eventWithoutFields()
    {
        const QByteArray line = Log::encode("panel", {}, QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), "00FF00FF");
        // The whole text is compared, which also shows that no comma is left after the session
        // when no fields follow.
        QCOMPARE(line, QByteArray(R"({"t":"2026-03-01T00:00:00Z","kind":"panel","session":"00FF00FF"})"));
    }

    void commonKeysReplacedByFields_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("kind") << "kind" << QJsonValue("cache");
        QTest::newRow("t") << "t" << QJsonValue("then");
        // A number where the common key holds text: the field's value must keep its type.
        QTest::newRow("session") << "session" << QJsonValue(7);
    }
    void commonKeysReplacedByFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QByteArray line = Log::encode("reclaim", {{key, value}, {"mb", 3}},
                                            QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), "ABCDEF12");
        const QJsonObject parsed = QJsonDocument::fromJson(line).object();
        // With the key "kind", for example, the line holds t, kind, session and mb: the field
        // takes the common key's place instead of adding a fifth.
        QCOMPARE(parsed.size(), 4);
        QCOMPARE(parsed.value(key), value);
        // Counted in the raw text, since a parser keeps just one of two equal keys and would hide
        // a doubled one.
        QCOMPARE(line.count(QByteArray("\"" + key.toUtf8() + "\":")), 1);
    }

    // The disk page's folder kind must not take the event's own "kind".
    void reclaimKeepsItsKind()
    {
        const QDateTime t(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC);
        const QByteArray ok = Log::encode("reclaim", Log::reclaimFields(120, true, {}, "cache"), t, "ABCDEF12");
        QVERIFY(ok.contains(R"("kind":"reclaim")"));
        const QJsonObject parsedOk = QJsonDocument::fromJson(ok).object();
        QCOMPARE(parsedOk.value("itemKind").toString(), QString("cache"));
        QCOMPARE(parsedOk.value("mb").toInt(), 120);
        QCOMPARE(parsedOk.value("ok").toBool(), true);
        // On success the key is left out altogether, not written with an empty text.
        QVERIFY(!parsedOk.contains("error"));

        const QJsonObject failed = QJsonDocument::fromJson(
            Log::encode("reclaim", Log::reclaimFields(5, false, "No such file", "build"), t, "ABCDEF12")).object();
        QCOMPARE(failed.value("kind").toString(), QString("reclaim"));
        QCOMPARE(failed.value("error").toString(), QString("No such file"));
    }

    void escapedTexts()
    {
        // Quotes, a newline, a backslash, a slash and two characters outside ASCII. The text is
        // used both as the kind and as a field, since both must be escaped on the way out.
        const QString odd = QString("a \"quoted\"\nline \\ with / and ") + QChar(0x00B7) + QChar(0x00E9);
        const QByteArray line = Log::encode(odd, {{"cmd", odd}}, QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC), "ABCDEF12");
        // One event is one line, so a newline inside a text must be written as an escape or it
        // would cut the event in two.
        QVERIFY(!line.contains('\n'));
        const QJsonObject parsed = QJsonDocument::fromJson(line).object();
        QCOMPARE(parsed.value("kind").toString(), odd);
        QCOMPARE(parsed.value("cmd").toString(), odd);
    }

    void session()
    {
        QVERIFY(QRegularExpression("^[0-9A-F]{8}$").match(Log::session()).hasMatch());
        // The same on a second call: the value belongs to the process, not to the event.
        QCOMPARE(Log::session(), Log::session());
    }

    void nothingUnderTest()
    {
        QVERIFY(AppInfo::underTest());
        Log::event("panel");
        Log::event("tick", {{"procs", 3}});
        // Drained before the folder is checked, so that a line still waiting in a queue could not
        // create it after the check.
        QVERIFY(Log::drain());
        QCOMPARE(Log::dir(), Folders::log());
        QVERIFY(!QFileInfo::exists(Log::dir()));
    }

    // ---- writer

    void firstLineCreatesFolderAndFile()
    {
        Fixture f;
        f.line("one");
        QCOMPARE(modeOf(f.dir), 0700);
        QCOMPARE(modeOf(f.file(f.now)), 0600);
        f.line("two");
        // Hidden entries are listed too, so a temporary or lock file left beside the day file
        // would show.
        QCOMPARE(QDir(f.dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{f.now.toString("yyyy-MM-dd") + ".jsonl"});
        QCOMPARE(bytes(f.file(f.now)), QByteArray("one\ntwo\n"));
    }

    void appendsToAnExistingFile()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        touch(f.file(f.now), "before\n");
        // Readable by others on purpose: the writer has to narrow an existing file to 0600, not
        // just create new ones that way.
        QVERIFY(QFile::setPermissions(f.file(f.now), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        f.line("after");
        QCOMPARE(bytes(f.file(f.now)), QByteArray("before\nafter\n"));
        QCOMPARE(modeOf(f.file(f.now)), 0600);
    }

    void foldersNotInherited()
    {
        Fixture f;
        f.line("one");
        // The links under /proc name the resolved path, so the path to compare with must be
        // resolved too in case the temporary folder is reached through a link.
        const QString target = QFileInfo(f.file(f.now)).canonicalFilePath();
        bool found = false;
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
            if (fd.symLinkTarget() != target)
                continue;
            found = true;
            const QByteArray info = bytes("/proc/self/fdinfo/" + fd.fileName());
            const QRegularExpressionMatch m = QRegularExpression("flags:\\s*([0-7]+)").match(QString(info));
            QVERIFY(m.hasMatch());
            // The kernel prints the flags in octal, hence base 8.
            const int flags = m.captured(1).toInt(nullptr, 8);
            // Close-on-exec keeps the log file out of programs this process starts; append mode
            // makes each write land at the current end of the file.
            QVERIFY(flags & O_CLOEXEC);
            QVERIFY(flags & O_APPEND);
        }
        // Without this the test would pass when no descriptor matched and no flag had been looked
        // at.
        QVERIFY(found);
    }

    void adoptsTheOlderFolder()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.oldDir));
        touch(f.oldDir + "/2026-01-01.jsonl", "old\n");
        f.line("new");
        // The older folder is moved as a whole: its name is gone and its files appear in the new
        // place. Its day file has an old name but was written just now, and pruning goes by file
        // times, so it stays.
        QVERIFY(!QFileInfo::exists(f.oldDir));
        QVERIFY(QFileInfo::exists(f.dir + "/2026-01-01.jsonl"));
        QCOMPARE(bytes(f.file(f.now)), QByteArray("new\n"));
        QCOMPARE(modeOf(f.dir), 0700);
    }

    void leavesTheOlderFolderWhenBothExist()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.oldDir));
        QVERIFY(QDir().mkpath(f.dir));
        touch(f.oldDir + "/a.jsonl");
        f.line("new");
        // With both folders present nothing is merged or moved; new lines go to the new folder
        // only.
        QVERIFY(QFileInfo::exists(f.oldDir + "/a.jsonl"));
        QVERIFY(!QFileInfo::exists(f.dir + "/a.jsonl"));
        QCOMPARE(bytes(f.file(f.now)), QByteArray("new\n"));
    }

    void prunesByAge_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("kept");
        // The limit lies at 14 days, 1,209,600 seconds: one second past it the file goes, and in
        // the next row an hour short of it the file stays.
        QTest::newRow("14 days and a second") << "2026-01-01.jsonl" << 14 * day + 1 << false;
        QTest::newRow("13 days 23 hours") << "2026-01-02.jsonl" << 14 * day - 3600 << true;
        // Only the log's own files go: another name stays, however old.
        QTest::newRow("other name, old") << "notes.txt" << 20 * day << true;
        QTest::newRow("other name, new") << "notes.txt" << day << true;
        QTest::newRow("hidden, old") << ".hidden" << 15 * day << true;
        // This row and the next hold names that are nearly a day file's: the match must cover the
        // whole name and ask for two-digit months and days.
        QTest::newRow("day name with more, old") << "2026-01-01.jsonl.bak" << 20 * day << true;
        QTest::newRow("short day name, old") << "2026-1-1.jsonl" << 20 * day << true;
    }
    void prunesByAge()
    {
        QFETCH(QString, name);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, kept);
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        // An earlier run today wrote today's file.
        touch(f.file(f.now));
        // Today's file above matters: without it this entry could be the newest day file itself,
        // and as none is older than itself it would stay at any age.
        touch(f.dir + '/' + name);
        setModified(f.dir + '/' + name, f.now.addSecs(-ageSeconds));
        f.line("x");
        QCOMPARE(QFileInfo::exists(f.dir + '/' + name), kept);
    }

    // A day file goes only when it is more than 14 days older than now and than the newest day
    // file there before the run: a clock set weeks ahead (a machine that boots before its clock is
    // set, a restored virtual machine) removes nothing the calendar would keep.
    void aClockSetAheadRemovesNothing_data()
    {
        // Both distances must exceed 14 days. With the clock 30 days ahead, a file 13 days older
        // than the newest is 43 days behind the clock but stays; one 15 days older than the newest
        // is 45 behind the clock and goes.
        QTest::addColumn<int>("clockAheadDays");
        QTest::addColumn<int>("oldFileDays");   // a day file this many days older than the newest
        QTest::addColumn<bool>("oldFileKept");
        QTest::newRow("clock right") << 0 << 20 << false;
        QTest::newRow("clock 30 days ahead") << 30 << 13 << true;
        QTest::newRow("clock 30 days ahead, a file 15 days older than the newest") << 30 << 15 << false;
        QTest::newRow("clock 400 days ahead") << 400 << 13 << true;
    }
    void aClockSetAheadRemovesNothing()
    {
        QFETCH(int, clockAheadDays);
        QFETCH(int, oldFileDays);
        QFETCH(bool, oldFileKept);
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        // Ten day files of the last ten days, as a run wrote them.
        QStringList tenDays;
        for (int back = 0; back < 10; ++back) {
            const QDateTime at = f.now.addDays(-back);
            tenDays.append(f.file(at));
            touch(tenDays.last());
            setModified(tenDays.last(), at);
        }
        // Ages of 13, 15 and 20 days lie beyond the ten files above, which reach back nine days,
        // so this is an eleventh file.
        const QString old = f.file(f.now.addDays(-oldFileDays));
        touch(old);
        setModified(old, f.now.addDays(-oldFileDays));
        // Moved after the files got their dates. The line below then opens a day file with the
        // leapt date, which must not count as the newest, as it was not there before the run.
        f.now = f.now.addDays(clockAheadDays);
        f.line("x");
        // The oldest of these is nine days behind the newest, so they stay even when the clock is
        // 400 days ahead.
        for (const QString& file : std::as_const(tenDays))
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
        QCOMPARE(QFileInfo::exists(old), oldFileKept);
        // Only the end is compared: with the clock right, today's file already holds the "x" that
        // touch wrote.
        QVERIFY(bytes(f.file(f.now)).endsWith("x\n"));
    }

    // A run that lasts for weeks prunes as the days pass, by the boot clock; a clock that leaps
    // forward while it runs moves no day on.
    void aLongRunPrunesByTheDaysItSaw()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        touch(f.file(f.now));
        const QString old = f.file(f.now.addDays(-10));
        touch(old);
        setModified(old, f.now.addDays(-10));
        f.line("start");
        // The wall clock leaps while the boot clock stands still, so by the days the run has seen,
        // the file is still 10 days old and stays.
        f.now = f.now.addDays(30);
        f.line("the clock leapt");
        QVERIFY(QFileInfo::exists(old));
        // Five days on the boot clock make the file 15 days old, past the limit.
        f.uptime += 5 * day * 1000;
        // The date has to change as well, because pruning happens when a new day begins.
        f.now = f.now.addDays(1);
        f.line("five days on");
        QVERIFY(!QFileInfo::exists(old));
    }

    void prunesOnlyWhenTheDayChanges()
    {
        Fixture f;
        f.line("first");
        // Made after the first line, so the pruning that came with that line has not seen it. The
        // next line of the same day leaves it, and the first line of the next day removes it.
        const QString old = f.dir + "/2026-01-01.jsonl";
        touch(old);
        setModified(old, f.now.addSecs(-20 * day));
        f.line("same day");
        QVERIFY(QFileInfo::exists(old));
        f.now = f.now.addDays(1);
        f.line("next day");
        QVERIFY(!QFileInfo::exists(old));
    }

    void pruningLeavesLinksAndFolders()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        const QString outsideFile = f.root.filePath("keep.txt");
        const QString outsideDir = f.root.filePath("keepdir");
        touch(outsideFile);
        QVERIFY(QDir().mkpath(outsideDir));
        touch(outsideDir + "/inner.txt");
        // The targets are old too, so a pruner that followed the links would find them due.
        setModified(outsideFile, f.now.addSecs(-30 * day));
        setModified(outsideDir, f.now.addSecs(-30 * day));
        QVERIFY(QFile::link(outsideFile, f.dir + "/2026-01-01.jsonl"));
        QVERIFY(QFile::link(outsideDir, f.dir + "/2026-01-02.jsonl"));
        QVERIFY(QDir().mkpath(f.dir + "/2026-01-03.jsonl"));
        // A folder (the crash records live in one) is never pruned, nor what it holds below it.
        QVERIFY(QDir().mkpath(f.dir + "/crashes/sub"));
        touch(f.dir + "/crashes/sub/Mirev-1-1.crash");
        // Dated last, once everything is in place: making an entry inside a folder sets that
        // folder's time to now.
        for (const char* entry : {"/2026-01-01.jsonl", "/2026-01-02.jsonl", "/2026-01-03.jsonl", "/crashes",
                                  "/crashes/sub", "/crashes/sub/Mirev-1-1.crash"})
            setModified(f.dir + entry, f.now.addSecs(-30 * day));

        f.line("x");
        // Looks at the link itself; whether its target survived is checked separately below.
        for (const char* entry : {"/2026-01-01.jsonl", "/2026-01-02.jsonl"})
            QVERIFY2(QFileInfo(f.dir + entry).isSymLink(), entry);
        QVERIFY(QFileInfo(f.dir + "/2026-01-03.jsonl").isDir());
        QCOMPARE(bytes(outsideFile), QByteArray("x"));
        QVERIFY(QFileInfo::exists(outsideDir + "/inner.txt"));
        QVERIFY(QFileInfo::exists(f.dir + "/crashes/sub/Mirev-1-1.crash"));
    }

    // The log folder a link to a folder of the user's: lines go there, nothing there is removed
    // and its mode stays.
    void linkedFolderOfOldFilesIsLeftAlone()
    {
        Fixture f;
        const QString mine = f.root.filePath("notes");
        QVERIFY(QDir().mkpath(mine));
        // Set outright so that the umask plays no part, and different from the 0700 the writer
        // gives its own folder, so a changed mode would show.
        QVERIFY(::chmod(QFile::encodeName(mine).constData(), 0755) == 0);
        // The last name is a day file's and is old enough to go, so only the link protects it.
        const QStringList names{"notes.md", "thesis.tex", "2026-01-01.jsonl"};
        for (const QString& name : names) {
            touch(mine + '/' + name);
            setModified(mine + '/' + name, f.now.addSecs(-30 * day));
        }
        QVERIFY(QDir().mkpath(f.root.filePath("state")));
        QVERIFY(QFile::link(mine, f.dir));
        f.line("x");
        for (const QString& name : names)
            QVERIFY2(QFileInfo::exists(mine + '/' + name), qPrintable(name));
        // Asked by the real path, since modeOf on the log folder would give the mode of the link.
        QCOMPARE(modeOf(mine), 0755);
        QCOMPARE(bytes(f.file(f.now)), QByteArray("x\n"));
    }

    void prunesOldCrashAndHangRecords_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("kept");
        // Records have the same limit as day files: 15 days goes, 13 stays. The name must carry
        // numbers where these do, and the pending folder below is not searched.
        QTest::newRow("crash, old") << "Mirev-1767000000-4242.crash" << 15 * day << false;
        QTest::newRow("hang, old") << "Mirev-1767000000-4242-3.hang" << 15 * day << false;
        QTest::newRow("crash, new") << "Mirev-1767000000-4242.crash" << 13 * day << true;
        QTest::newRow("another name, old") << "Mirev-notes.crash" << 15 * day << true;
        QTest::newRow("pending, old") << "pending/Mirev-1767000000-4242.crash" << 15 * day << true;
    }
    void prunesOldCrashAndHangRecords()
    {
        QFETCH(QString, name);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, kept);
        Fixture f;
        const QString path = f.dir + "/crashes/" + name;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        touch(path);
        setModified(path, f.now.addSecs(-ageSeconds));
        // No day file exists before this line, yet an old record goes: records do not need a newer
        // day file to be measured against.
        f.line("x");
        QCOMPARE(QFileInfo::exists(path), kept);
    }

    void crashFolderThatIsALinkIsLeftAlone()
    {
        Fixture f;
        const QString elsewhere = f.root.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        touch(elsewhere + "/Mirev-1767000000-4242.crash");
        // The name and the age both make it due, so it survives only because the folder is a link.
        setModified(elsewhere + "/Mirev-1767000000-4242.crash", f.now.addSecs(-30 * day));
        QVERIFY(QDir().mkpath(f.dir));
        QVERIFY(QFile::link(elsewhere, f.dir + "/crashes"));
        f.line("x");
        QVERIFY(QFileInfo::exists(elsewhere + "/Mirev-1767000000-4242.crash"));
    }

    void dayFileThatIsALinkIsNotFollowed()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        const QString target = f.root.filePath("thesis.tex");
        touch(target, "mine\n");
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        QVERIFY(QFile::link(target, f.file(f.now)));
        f.line("x");
        f.line("y");
        QCOMPARE(bytes(target), QByteArray("mine\n"));
        // The mode must stay as well as the text: narrowing it to 0600 through the link would
        // already have touched the user's file.
        QCOMPARE(modeOf(target), 0604);
        // Two lines were lost, but the trouble is told once.
        QCOMPARE(f.said.size(), 1);
    }

    void ageIsTheEarlierOfBirthAndModification()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        const QString name = f.dir + "/2026-01-01.jsonl";
        touch(name);
        if (!hasBirthTime(name))
            QSKIP("this file system keeps no birth time");
        // Born now, modified "in the future": 15 days later its birth makes it old.
        f.now = f.now.addDays(15);
        // A test cannot set a birth time, so the clock moves instead. By modification the file is
        // brand new, by birth it is 15 days old, and the earlier of the two decides.
        setModified(name, f.now);
        f.line("x");
        QVERIFY(!QFileInfo::exists(name));
    }

    void linesAroundMidnightGoToTwoFiles()
    {
        Fixture f;
        // Local times on purpose: the day files follow the local date, and the same two moments
        // can share one date in UTC.
        f.now = QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59), Qt::LocalTime);
        f.line("before");
        f.now = QDateTime(QDate(2026, 3, 2), QTime(0, 0, 1), Qt::LocalTime);
        f.line("after");
        QCOMPARE(bytes(f.dir + "/2026-03-01.jsonl"), QByteArray("before\n"));
        QCOMPARE(bytes(f.dir + "/2026-03-02.jsonl"), QByteArray("after\n"));
    }

    void unopenableDayLosesItsLinesOnly()
    {
        Fixture f;
        f.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::LocalTime);
        // A folder with the day file's name cannot be opened for writing. The lines of that day
        // are lost, but the writer keeps running and the next day works.
        QVERIFY(QDir().mkpath(f.dir + "/2026-03-01.jsonl"));
        f.line("lost");
        f.line("lost too");
        f.now = f.now.addDays(1);
        f.line("kept");
        QCOMPARE(bytes(f.dir + "/2026-03-02.jsonl"), QByteArray("kept\n"));
    }

    void unwritableFolderIsIgnored()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.root.filePath("state")));
        touch(f.dir);   // a file where the folder should be
        f.line("lost");
        QCOMPARE(bytes(f.dir), QByteArray("x"));
    }

    // ---- under faults

    void tornLastLineIsEnded_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("cut mid-line") << QByteArray("{\"t\":\"2026-03-01T08:00:00Z\",\"kind\":\"tick\",\"sess");
        // The cut falls inside the padding, well before the closing quote and the newline.
        QTest::newRow("cut at 4096 bytes")
            << (QByteArray("{\"t\":\"2026-03-01T08:00:00Z\",\"kind\":\"tick\",\"pad\":\"") + QByteArray(8000, 'x') + "\"}\n").left(4096);
        QTest::newRow("whole") << QByteArray("{\"t\":\"2026-03-01T08:00:00Z\",\"kind\":\"tick\"}\n");
        // An empty file, like one that ends in a newline, must get no extra newline, or the day
        // would begin with a blank line.
        QTest::newRow("empty") << QByteArray();
    }
    void tornLastLineIsEnded()
    {
        QFETCH(QByteArray, before);
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        touch(f.file(f.now), before);
        const QByteArray next = Log::encode("launch", {{"version", "1.0"}}, f.now, "ABCDEF12");
        f.line(next);
        // A torn line gets the newline it lacks, so that the next event starts on a line of its
        // own and only the torn one is unreadable.
        const QByteArray expected = before.isEmpty() || before.endsWith('\n') ? before : before + '\n';
        QCOMPARE(bytes(f.file(f.now)), expected + next + '\n');
        // The reader has to pass over the torn line and still find the event after it.
        const auto read = LogReader::lines(f.dir, {"launch"});
        QCOMPARE(read.size(), 1);
        QCOMPARE(read.first().value("version").toString(), QString("1.0"));
    }

    // Two faults: a plain file in the folder's place, and a folder without write permission (as
    // root, in a child run as another user, since root passes every permission bit).
    void unwritableThenWritable_data()
    {
        QTest::addColumn<bool>("byPermissions");
        QTest::newRow("a file in the folder's place") << false;
        QTest::newRow("a folder without write permission") << true;
    }
    void unwritableThenWritable()
    {
        QFETCH(bool, byPermissions);
        if (byPermissions && ::geteuid() == 0) {
            // Root passes every permission bit: this case runs again as another user.
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Starts this same test program with one function and one data row. The child's user
            // is not root, so it skips this branch and runs the case itself instead of starting
            // yet another child.
            child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                    QCoreApplication::applicationFilePath(),
                                    "unwritableThenWritable:a folder without write permission"});
            if (!child.waitForStarted())
                QSKIP("setpriv is not here to run the writer as another user");
            QVERIFY(child.waitForFinished(120000));
            // The child's merged output becomes the failure message, so its failed check can be
            // read here.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, child.readAll().constData());
            return;
        }
        Fixture f;
        QVERIFY(QDir().mkpath(f.root.filePath("state")));
        if (byPermissions) {
            QVERIFY(QDir().mkpath(f.dir));
            // The owner may list and enter the folder but not create files in it.
            QVERIFY(::chmod(QFile::encodeName(f.dir).constData(), 0500) == 0);
        } else {
            touch(f.dir);
        }
        f.line("lost");
        // Still within the second after the failed try, so this line is dropped without a new
        // attempt and without a second message.
        f.now = f.now.addMSecs(400);
        f.line("lost too");
        QCOMPARE(f.said.size(), 1);
        QVERIFY2(f.said.first().contains(f.dir), qPrintable(f.said.first()));

        if (byPermissions)
            QVERIFY(::chmod(QFile::encodeName(f.dir).constData(), 0700) == 0);
        else
            QVERIFY(QFile::remove(f.dir));
        // Within the second of the last try nothing is tried; then lines flow again the same day.
        f.line("not tried");
        // The clock now stands 1.4 seconds after the failed try, 0.4 from before and 1 here, so
        // the next line tries again.
        f.now = f.now.addSecs(1);
        f.line("flows");
        f.line("flows too");
        // Lines lost meanwhile are dropped for good, not kept back and written later.
        QCOMPARE(bytes(f.file(f.now)), QByteArray("flows\nflows too\n"));
        // Recovery is silent: the one message is still the one from the first failure.
        QCOMPARE(f.said.size(), 1);
    }

    void unopenableDayFileIsTriedAgainTheSameDay()
    {
        Fixture f;
        f.now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::LocalTime);
        QVERIFY(QDir().mkpath(f.dir + "/2026-03-01.jsonl"));
        f.line("lost");
        QVERIFY(QDir(f.dir + "/2026-03-01.jsonl").removeRecursively());
        // Past the one-second wait but still the same day, so the retry cannot come from a change
        // of date.
        f.now = f.now.addSecs(2);
        f.line("kept");
        QCOMPARE(bytes(f.dir + "/2026-03-01.jsonl"), QByteArray("kept\n"));
    }

    void folderRemovedWhileRunning()
    {
        Fixture f;
        f.line("one");
        // An open descriptor goes on accepting writes after its file is deleted, so the writer
        // must notice that the path is gone and make folder and file again.
        QVERIFY(QDir(f.dir).removeRecursively());
        f.line("two");
        QCOMPARE(bytes(f.file(f.now)), QByteArray("two\n"));
        QCOMPARE(modeOf(f.dir), 0700);
        // Making them again is not a failure: no message, and no wait, as the clock has not moved
        // between the two lines.
        QVERIFY(f.said.isEmpty());
    }

    void fileReplacedWhileRunning()
    {
        Fixture f;
        f.line("one");
        // A descriptor stays with its file through a rename, so a writer that did not look at the
        // path again would add the second line to "moved".
        QVERIFY(QFile::rename(f.file(f.now), f.dir + "/moved"));
        touch(f.file(f.now), "new\n");
        f.line("two");
        QCOMPARE(bytes(f.dir + "/moved"), QByteArray("one\n"));
        QCOMPARE(bytes(f.file(f.now)), QByteArray("new\ntwo\n"));
    }

    void aPipeInTheDayFilesPlaceNeverBlocks()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dir));
        // Opening a pipe for writing normally waits until someone reads from it, and nobody does
        // here. The time limit of the drain in the next line is what would expose a writer stuck
        // in that open.
        QCOMPARE(::mkfifo(QFile::encodeName(f.file(f.now)).constData(), 0600), 0);
        f.line("lost");
        QCOMPARE(f.said.size(), 1);
    }

    void manyThreadsWholeLinesInOrder()
    {
        Fixture f;
        // Started before the threads, because line creates the writer on first use and is not
        // meant for several threads at once.
        f.start();
        constexpr int threads = 8, perThread = 2000;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&f, t] {
                for (int i = 0; i < perThread; ++i)
                    f.writer->append(QByteArray::number(t) + ':' + QByteArray::number(i));
            });
        for (auto& w : workers)
            w.join();
        // Drained after the joins, so every append is in the queue before the wait begins.
        QVERIFY(f.writer->drain(std::chrono::seconds(30)));
        const auto lines = linesOf(f.file(f.now));
        QCOMPARE(lines.size(), threads * perThread);
        // The next number expected from each thread. Lines of different threads may mix, as in
        // 0:0, 3:0, 0:1, but each thread's own numbers must rise by one with no gap or repeat.
        std::vector<int> next(threads, 0);
        for (const QByteArray& line : lines) {
            const auto parts = line.split(':');
            // Two lines written into each other would give another number of parts.
            QCOMPARE(parts.size(), 2);
            const int t = parts[0].toInt();
            QCOMPARE(parts[1].toInt(), next[size_t(t)]++);
        }
    }

    // Events are encoded on the writer thread from fields the callers still share.
    void eventsFromManyThreadsShareTheirFields()
    {
        Fixture f;
        f.start();
        const QJsonObject shared{{"top", QJsonArray{QJsonArray{"Firefox", 812}}}, {"breaches", QJsonArray{"swap"}}, {"load", 2.5}};
        constexpr int threads = 4, perThread = 1000;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&f, &shared, t] {
                // The times span at most 999 seconds, so all events carry the same date. The file
                // is still chosen by the fixture's clock, not by the time in the event.
                for (int i = 0; i < perThread; ++i)
                    f.writer->append(LogWriter::Event{"tick" + QString::number(t), shared, 1772352000 + i, "ABCDEF12"});
            });
        for (auto& w : workers)
            w.join();
        QVERIFY(f.writer->drain(std::chrono::seconds(30)));
        const auto lines = linesOf(f.file(f.now));
        QCOMPARE(lines.size(), threads * perThread);
        for (const QByteArray& line : lines) {
            QVERIFY2(line.startsWith("{\"t\":\"2026-03-01T"), line);
            // The fields come out sorted by key, though "top" was given first, because QJsonObject
            // keeps its keys in order.
            QVERIFY(line.endsWith(",\"breaches\":[\"swap\"],\"load\":2.5,\"top\":[[\"Firefox\",812]]}"));
        }
        QCOMPARE(LogReader::lines(f.dir, {"tick2"}).size(), perThread);
    }

    void destroyingTheWriterWritesWhatWasQueued()
    {
        Fixture f;
        f.start();
        for (int i = 0; i < 20000; ++i)
            f.writer->append(QByteArray::number(i));
        // No drain before this: the destructor itself has to write the whole queue before it lets
        // go of its thread.
        f.writer.reset();
        const auto lines = linesOf(f.file(f.now));
        QCOMPARE(lines.size(), 20000);
        QCOMPARE(lines.last(), QByteArray("19999"));
    }

    // ---- the process-wide log, in child processes that are not under test

    void runsWriteTheirLinesBeforeExiting()
    {
        const QString state = TestSupport::path("child-state");
        QVERIFY(QDir().mkpath(state));
        constexpr int lines = 5000;
        // Two runs into one folder: the second has to add to what the first wrote and carry a
        // session of its own.
        for (int run = 0; run < 2; ++run) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("RUVELDEN_UNDER_TEST");
            // Sends the children's log to the folder read below and away from the user's own.
            env.insert("XDG_STATE_HOME", state);
            // Any value that is not empty puts main into child mode; the number says how many
            // lines to log.
            env.insert("MIREV_LOG_CHILD", QString::number(lines));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForFinished(30000));
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(child.exitCode(), 0);
        }
        const QString dir = state + "/Mirev";
        QCOMPARE(modeOf(dir), 0700);
        const auto read = LogReader::lines(dir, {"childLine"});
        QCOMPARE(read.size(), 2 * lines);
        const QString first = read.first().value("session").toString();
        const QString second = read.last().value("session").toString();
        QVERIFY(first != second);
        for (int i = 0; i < read.size(); ++i) {
            // With 5000 lines a run, entry 4999 is the last of the first run and entry 5000 is
            // number 0 of the second, so order and completeness are checked across both.
            QCOMPARE(read[i].value("i").toInt(), i % lines);
            QCOMPARE(read[i].value("session").toString(), i < lines ? first : second);
            QVERIFY2(LogReader::date(read[i]).has_value(), QJsonDocument(read[i]).toJson(QJsonDocument::Compact).constData());
        }
        static const QRegularExpression dayFile(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}\.jsonl$)"));
        // Loops over whatever files are there, since runs on both sides of midnight leave two day
        // files.
        for (const QFileInfo& file : QDir(dir).entryInfoList(QDir::Files)) {
            QVERIFY2(dayFile.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
            QCOMPARE(modeOf(file.filePath()), 0600);
        }
    }
};

int main(int argc, char** argv)
{
    // Child mode: log lines as a real run does, then return from main at once.
    if (const QByteArray count = qgetenv("MIREV_LOG_CHILD"); !count.isEmpty()) {
        // The events are logged without a QCoreApplication, so the log must work before one
        // exists.
        for (int i = 0; i < count.toInt(); ++i)
            Log::event("childLine", {{"i", i}, {"cmd", "/usr/bin/something --flag"}});
        // Nothing is drained here: what is still queued has to be written while the process exits,
        // and the parent counts the lines to prove it.
        return 0;
    }
    // Comes after the child branch, so a child keeps the environment its parent gave it.
    TestSupport::isolate();
    QCoreApplication app(argc, argv);
    TestLog tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_log.moc"
