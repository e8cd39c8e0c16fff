// Tests of the hourly history folded from the event log.
#include "Core/History/History.h"
#include "Core/History/HistoryCache.h"
#include "Core/History/HistoryFold.h"
#include "Core/Log/LogLineReader.h"
#include "Core/Log/LogReader.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <cmath>
#include <ctime>

namespace {

// 2024-06-03T08:00:00Z, hour number 477056.
constexpr qint64 kEight = 1717401600;
const QString kDay = QStringLiteral("2024-06-03");
// Held as a QString so that a literal joined to it with + gives a QString.
const QString kMiddot = QStringLiteral("\u00B7");

QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// The date is formatted without a zone and the Z is put on by hand; this is right because at gives
// universal time. kEight becomes 2024-06-03T08:00:00Z.
QByteArray stamp(qint64 secs)
{
    return at(secs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + 'Z';
}

// Log lines as the event log writes them: compact, "t", "kind", "session" and the fields.
QByteArray line(qint64 secs, const QByteArray& kind, const QByteArray& fields = {})
{
    QByteArray text = "{\"t\":\"" + stamp(secs) + "\",\"kind\":\"" + kind + "\",\"session\":\"5F3A9C1E\"";
    // The fields are bare JSON members without a leading comma. With none given the comma has to
    // go too, or the object would end in a trailing comma and not parse.
    if (!fields.isEmpty())
        text += ',' + fields;
    return text + '}';
}

// QByteArray::number writes a double with six significant digits, so 0.30000000000000004 would
// arrive as 0.3. A test that needs the exact digits has to spell the figure out in the line's text
// instead.
QByteArray tick(qint64 secs, double swapGB, int memFreePct, double load, const QByteArray& top = "[]")
{
    return line(secs, "tick",
                "\"swapGB\":" + QByteArray::number(swapGB) + ",\"swapOutMBps\":0,\"memFreePct\":"
                    + QByteArray::number(memFreePct) + ",\"diskFreeGB\":212.5,\"load\":" + QByteArray::number(load)
                    + ",\"gpu\":-1,\"procs\":431,\"orphans\":1,\"hogs\":0,\"sessions\":2,\"breaches\":[],\"top\":" + top);
}

// Folds the lines in memory, with no file involved. The offset therefore stays 0, and a test that
// compares the result with a loaded day has to set the offset first.
DayAggregate fold(const QList<QByteArray>& lines)
{
    DayAggregate aggregate = DayAggregate::fresh(kDay);
    for (const QByteArray& text : lines)
        HistoryStore::apply(text, aggregate);
    return aggregate;
}

HistoryEvent fix(qint64 secs, const QString& what, const QStringList& ids, int64_t mb, int64_t survivors = 0)
{
    return HistoryEvent{at(secs), what, ids, mb, survivors};
}

// QVERIFY and QCOMPARE in a helper return from the helper alone: the test is marked as failed but
// its next lines still run. Truncating writes into the existing file, so a test can make a log
// shorter or swap its content under the same name.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

void append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file and an empty one both give an empty result; a test that must tell them apart asks
// for the file's existence as well.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two equal numbers show that a file was left in place and not replaced by a new one of the same
// name. 0 stands for a missing file.
ino_t inode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// The C library reads TZ into its own variables, so tzset has to follow the change for local times
// to move with it. The setting holds for the whole process; cleanup puts it back.
void setZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

// A log folder and a cache folder of one test.
struct Folders2 {
    // The temporary folder goes with the object, so logs and cache last exactly as long as one
    // test's Folders2.
    QTemporaryDir root;
    QString log() const { return root.path() + QStringLiteral("/log"); }
    QString cache() const { return root.path() + QStringLiteral("/cache/history"); }
    QString logFile(const QString& day = kDay) const { return log() + QLatin1Char('/') + day + QStringLiteral(".jsonl"); }
    QString cacheFile(const QString& day = kDay) const { return cache() + QLatin1Char('/') + day + QStringLiteral(".json"); }
    // Only the log folder is made here. The cache folder is left to HistoryStore::load, or to a
    // test that puts something in it beforehand.
    Folders2() { QDir().mkpath(log()); }
    // Without a memo, load has just the cache files and the logs to go by, like a program that has
    // just started.
    QList<DayAggregate> load(const QHash<QString, DayAggregate>& memo = {}) const
    {
        return HistoryStore::load(log(), cache(), memo);
    }
};

// The last line gets its newline too. This matters because load folds only lines that are ended: a
// line without one waits for the next load.
QByteArray joined(const QList<QByteArray>& lines)
{
    QByteArray bytes;
    for (const QByteArray& text : lines)
        bytes += text + '\n';
    return bytes;
}

// moc does not read these: their raw strings of JSON confuse its scanner.
#ifndef Q_MOC_RUN
// Tick lines are read by a scan of their own; every line must fold as the JSON document
// parser folds it, those the scan leaves to the parser included.
void addTickReaderRows()
{
    QTest::addColumn<QByteArray>("text");
    // Sixty seconds past kEight is still hour 477056, the hour that already holds a cause in
    // checkTickReaderRow, so these lines fold into a bucket that is not empty.
    const QByteArray t = "\"t\":\"" + stamp(kEight + 60) + "\"";
    // Builds a tick from raw members, so that a row can hold spellings tick would not write, such
    // as repeated members or malformed numbers.
    auto tickWith = [&](const QByteArray& fields) { return "{" + t + ",\"kind\":\"tick\"," + fields + "}"; };
    QTest::newRow("plain") << tick(kEight, 2.5, 12, 3.1, R"([["Safari",900],["Mail",300]])");
    QTest::newRow("shortest doubles") << tickWith(R"("swapGB":0.30000000000000004,"load":1.2e-05,"memFreePct":12.0,"top":[["A",900.0]])");
    // The figure stands in two places because they are read differently: memFreePct as a whole
    // number, swapGB as a real one. 12.5 can serve the second but is no whole number, and
    // spellings such as 01 or 1. are not JSON at all and spoil the whole line.
    for (const char* figure : {"1e2", "-5", "150", "\"12\"", "12.5", "9223372036854775808", "-0", "-0.0", "1E+2",
                               "123456789012345678901234567890", "true", "null", "1.", ".5", "01", "1e999", "1e-400",
                               "4.9e-324", "0e5", "-"})
        QTest::newRow(QByteArray("memFreePct ") + figure) << tickWith(QByteArray("\"memFreePct\":") + figure + ",\"swapGB\":" + figure);
    QTest::newRow("escaped name") << tickWith("\"top\":[[\"Sa\\\"fari\",5],[\"\\u00e9\",3]]");
    QTest::newRow("UTF-8 name") << tickWith("\"top\":[[\"Caf\xc3\xa9\",5]]");
    // A lead byte without its second byte is not valid UTF-8. What the parser makes of such a line
    // is left open here; the fold through the scan has to match it.
    QTest::newRow("broken UTF-8") << tickWith("\"top\":[[\"Caf\xc3\",5]]");
    QTest::newRow("tab in a string") << tickWith("\"x\":\"a\tb\",\"swapGB\":1");
    // With a member given twice, the result depends on which one a reader keeps, so the scan has
    // to make the same choice as the parser or leave the line to it.
    QTest::newRow("repeated swap") << tickWith(R"("swapGB":1,"swapGB":2)");
    QTest::newRow("repeated top") << tickWith(R"("top":[["A",1]],"top":[["B",2]])");
    QTest::newRow("repeated kind") << tickWith(R"("swapGB":1,"kind":"diagnosis")");
    QTest::newRow("repeated other member") << tickWith(R"("x":1,"x":2,"swapGB":1)");
    // 13:30 at +05:30 is 08:00 universal time, so the line belongs to hour 477056 like the others.
    QTest::newRow("offset time") << QByteArray(R"({"t":"2024-06-03T13:30:00+05:30","kind":"tick","swapGB":1})");
    QTest::newRow("no such day") << QByteArray(R"({"t":"2024-02-30T08:00:00Z","kind":"tick","swapGB":1})");
    QTest::newRow("leap day") << QByteArray(R"({"t":"2024-02-29T08:00:00Z","kind":"tick","swapGB":1})");
    QTest::newRow("year one") << QByteArray(R"({"t":"0001-01-01T08:00:00Z","kind":"tick","swapGB":1})");
    QTest::newRow("year zero") << QByteArray(R"({"t":"0000-01-01T08:00:00Z","kind":"tick","swapGB":1})");
    // One second before 1970 is the time -1, where dividing by 3600 gives a different hour
    // depending on whether it cuts towards zero or rounds down.
    QTest::newRow("before 1970") << QByteArray(R"({"t":"1969-12-31T23:59:59Z","kind":"tick","swapGB":1})");
    QTest::newRow("fraction of a second") << QByteArray(R"({"t":"2024-06-03T08:00:00.5Z","kind":"tick","swapGB":1})");
    QTest::newRow("time a number") << QByteArray(R"({"t":1717401600,"kind":"tick","swapGB":1})");
    QTest::newRow("no time") << QByteArray(R"({"kind":"tick","swapGB":1})");
    // The kind reads tick only after the escape is decoded, so a search of the raw bytes for the
    // kind does not find it.
    QTest::newRow("kind escaped") << ("{" + t + ",\"kind\":\"ti\\u0063k\",\"swapGB\":1}");
    // The text of k speaks of a kind of tick, but the real kind is a number. A quote inside a JSON
    // string has a backslash before it, which keeps it apart from a member's own quotes.
    QTest::newRow("kind a number") << ("{" + t + ",\"kind\":1,\"k\":\"\\\"kind\\\":\\\"tick\\\"\"}");
    QTest::newRow("garbage after") << tickWith(R"("swapGB":1)") + " x";
    QTest::newRow("spaces around") << " \t" + tickWith(R"( "swapGB" : 1 , "top" : [ [ "A" , 1 ] ] )") + " \r";
    QTest::newRow("trailing comma") << tickWith(R"("swapGB":1,)");
    // Forty arrays inside one another, the brackets given by character code. The reader declines
    // such depth, as addTickReaderOutcomeRows shows, so this row goes through the parser on both
    // sides.
    QTest::newRow("deep") << tickWith(QByteArray("\"x\":") + QByteArray(40, char(0x5b)) + QByteArray(40, char(0x5d)) + ",\"swapGB\":1");
    QTest::newRow("deep top") << tickWith(QByteArray("\"top\":[[\"A\",") + QByteArray(40, char(0x5b)) + QByteArray(40, char(0x5d)) + "]]");
    QTest::newRow("an array") << ("[" + tickWith(R"("swapGB":1)") + "]");
    QTest::newRow("objects inside") << tickWith(R"("o":{"a":[1,{"b":null}],"kind":"x"},"top":[["A",1,{"c":2}],["B",2]])");
    // Shapes of top from well formed to hopeless: entries too long, too short or empty, figures
    // that are text, fractions or negative, and a name given twice. 9007199254740993 is 2^53 + 1,
    // the first whole number a double cannot hold.
    for (const char* top : {R"([["A",1,2],["B",5]])", R"([["A","1"],["B",5]])", R"([["A",1.5],["B",5]])",
                            R"([["A",1],"B"])", R"({"A":1})", "[]", "[[]]", R"([["A"]])", "[[1,2]]", R"([["A",-3]])",
                            R"([["A",1e3],["A",7]])", R"([["A",9007199254740993]])", "\"x\"", "[[\"A\",1],]"})
        QTest::newRow(QByteArray("top ") + top) << tickWith(QByteArray("\"top\":") + top);
    QTest::newRow("diagnosis") << line(kEight, "diagnosis", R"("reclaimableMB":900,"findings":["orphan:1"])");
    // Diagnosis lines, a line every sample on a busy machine, are read by the same scan.
    for (const char* findings : {R"(["orphan:1","thrash","holder:Firefox"])", "[]", R"(["orphan:1",2])", R"(["a",["b"]])",
                                 R"(["a",{"b":1}])", R"("thrash")", "null", R"({"a":"b"})", R"(["a"b"])", R"(["café"])",
                                 "[\"caf\\u00e9\"]", R"(["a","a"])", R"(["a",])"})
        QTest::newRow(QByteArray("diagnosis findings ") + findings)
            << line(kEight + 120, "diagnosis", QByteArray("\"findings\":") + findings + ",\"reclaimableMB\":300");
    // The same kinds of figure for reclaimableMB, in a line whose findings are good: a figure that
    // cannot be used must not change what happens to the causes.
    for (const char* figure : {"1e3", "-5", "12.5", "\"12\"", "9223372036854775808", "1e999", "[1]", "0"})
        QTest::newRow(QByteArray("diagnosis reclaimableMB ") + figure)
            << line(kEight + 120, "diagnosis", QByteArray(R"("findings":["x"],"reclaimableMB":)") + figure);
    QTest::newRow("diagnosis without figures") << line(kEight + 120, "diagnosis");
    QTest::newRow("diagnosis repeated findings") << line(kEight, "diagnosis", R"("findings":["a"],"findings":["b"])");
    QTest::newRow("diagnosis repeated figure") << line(kEight, "diagnosis", R"("reclaimableMB":1,"reclaimableMB":2)");
    // What was left alone on purpose counts for the causes of its hour only.
    for (const char* alone : {R"(["db:1"])", R"(["db:1","orphan:2"])", R"(["other"])", "[]", R"(["db:1",3])", "null",
                              R"("db:1")", R"(["db:1",["x"]])"})
        QTest::newRow(QByteArray("diagnosis leftAlone ") + alone)
            << line(kEight + 120, "diagnosis", QByteArray(R"("findings":["db:1","orphan:2"],"leftAlone":)") + alone);
    // leftAlone stands before findings, though it counts only for causes of the hour. A reader
    // that judged it as soon as it met it would not yet know db:1.
    QTest::newRow("diagnosis leftAlone first")
        << line(kEight, "diagnosis", R"("leftAlone":["db:1"],"findings":["db:1"],"reclaimableMB":5)");
    QTest::newRow("diagnosis repeated leftAlone") << line(kEight, "diagnosis", R"("findings":["a"],"leftAlone":["a"],"leftAlone":[])");
    // A list that is not all strings is left out on its own: the other still counts, against the
    // causes the hour already has.
    QTest::newRow("diagnosis leftAlone beside bad findings")
        << line(kEight + 120, "diagnosis", R"("findings":["seen:1",2],"leftAlone":["seen:1"])");
    QTest::newRow("diagnosis bad leftAlone beside findings")
        << line(kEight + 120, "diagnosis", R"("findings":["x"],"leftAlone":["seen:1",2])");
    QTest::newRow("diagnosis without time") << QByteArray(R"({"kind":"diagnosis","findings":["a"],"reclaimableMB":1})");
    QTest::newRow("diagnosis offset time")
        << QByteArray(R"({"t":"2024-06-03T13:30:00+05:30","kind":"diagnosis","findings":["a"],"reclaimableMB":1})");
    // A tick with the members of a diagnosis: the scan collects members before it can be sure of
    // the kind, so it must not let these count where the parser would not.
    QTest::newRow("tick with findings") << tickWith(R"("swapGB":1,"findings":["a"],"reclaimableMB":5)");
    // A kind the reader recognises as none of its own; the fold takes it through the document
    // parser.
    QTest::newRow("remedy") << line(kEight, "remedy", R"("finding":"orphan:1","gainMB":90)");
}
// Folds one line by both routes, apply with its own scan and applyDocument with the JSON parser,
// into two days that start out equal, and asks for equal results. Whether the line counts at all
// is not judged here, only that both routes agree.
void checkTickReaderRow()
{
    QFETCH(QByteArray, text);
    DayAggregate fast = DayAggregate::fresh(kDay);
    DayAggregate document = DayAggregate::fresh(kDay);
    // The hour already holds a cause, which a later line may say was left alone.
    const QByteArray earlier = line(kEight, "diagnosis", R"("findings":["seen:1"],"reclaimableMB":1)");
    // The first line goes through applyDocument on both sides, so a later difference can come only
    // from the line under test.
    HistoryStore::applyDocument(earlier, fast);
    HistoryStore::applyDocument(earlier, document);
    // Twice, on top of what the first fold left.
    for (int i = 0; i < 2; ++i) {
        // A second pass tells sums from maxima: the plain row ends with two samples and a swapSum
        // of 5.0, while its swapMax stays at 2.5.
        HistoryStore::apply(text, fast);
        HistoryStore::applyDocument(text, document);
    }
    QCOMPARE(fast, document);
    // The encoded form is compared too, since it is what goes into the cache file.
    QCOMPARE(fast.encode(), document.encode());
}

// What the reader takes itself and what it leaves to the document parser: a tick the reader declined
// would still fold right, only slowly, so the folds' equality cannot show it.
void addTickReaderOutcomeRows()
{
    using Outcome = LogLineReader::Outcome;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<Outcome>>("outcome");
    // No outcome means that the reader has declined the line and the parser has to take it. This
    // is not the same as Outcome::other, which is an answer: the line was read and is of another
    // kind.
    const std::optional<Outcome> none;
    QTest::newRow("tick as logged") << tick(kEight, 2.5, 12, 3.1, R"([["Safari",900],["Mail",300]])") << std::optional(Outcome::tick);
    QTest::newRow("diagnosis") << line(kEight, "diagnosis", R"("reclaimableMB":900,"findings":["orphan:1"])") << std::optional(Outcome::diagnosis);
    QTest::newRow("another kind") << line(kEight, "remedy", R"("finding":"orphan:1","gainMB":900)") << std::optional(Outcome::other);
    QTest::newRow("spaces around") << QByteArray(R"( { "kind" : "tick" , "top" : [ [ "A" , 1 ] ] } )") << std::optional(Outcome::tick);
    QTest::newRow("objects and literals inside") << QByteArray(R"({"kind":"tick","o":{"a":[true,false,null]},"top":[["A",1,{}]]})") << std::optional(Outcome::tick);
    // The reader takes only strings of plain ASCII without escapes. A line with anything else is
    // declined as a whole, even where the rest of it is simple.
    QTest::newRow("escape") << QByteArray(R"({"kind":"tick","top":[["Sa\"fari",5]]})") << none;
    QTest::newRow("byte beyond ASCII") << QByteArray("{\"kind\":\"tick\",\"top\":[[\"Caf\xc3\xa9\",5]]}") << none;
    QTest::newRow("control character") << QByteArray("{\"kind\":\"tick\",\"x\":\"a\tb\"}") << none;
    // A repeated load makes the reader give up, while a repeated x in the next row does not: the
    // fold makes no use of x, so it cannot matter which of the two wins.
    QTest::newRow("repeated member the fold reads") << QByteArray(R"({"kind":"tick","load":1,"load":2})") << none;
    QTest::newRow("repeated other member") << QByteArray(R"({"kind":"tick","x":1,"x":2})") << std::optional(Outcome::tick);
    QTest::newRow("deep") << ("{\"kind\":\"tick\",\"x\":" + QByteArray(40, char(0x5b)) + QByteArray(40, char(0x5d)) + "}") << none;
    QTest::newRow("kind not a string") << QByteArray(R"({"kind":1})") << none;
    QTest::newRow("no kind") << QByteArray(R"({"swapGB":1})") << none;
    // The reader has to go on to the end of the line before it answers. Stopping after the closing
    // brace would accept text the parser refuses.
    QTest::newRow("garbage after") << QByteArray(R"({"kind":"tick"} x)") << none;
    QTest::newRow("trailing comma") << QByteArray(R"({"kind":"tick",})") << none;
    QTest::newRow("an array") << QByteArray(R"([{"kind":"tick"}])") << none;
}

// Each number the reader takes is the document parser's number, as a double and as an integer.
void addTickReaderNumberRows()
{
    QTest::addColumn<QByteArray>("number");
    // Whether the reader takes a line with this number, or declines it and leaves it to the
    // parser.
    QTest::addColumn<bool>("taken");
    // Taken does not mean that the number fits an integer: 9223372036854775808 is one more than a
    // signed 64-bit integer holds and is still a good double. Figures of 15 to 17 digits test that
    // the last digit is not lost in the conversion.
    for (const char* taken : {"0", "-0", "0.0", "12", "-5", "2.5", "12.0", "1e2", "1E+2", "0e5", "1.2e-05",
                              "0.30000000000000004", "9223372036854775807", "-9223372036854775808",
                              "9223372036854775808", "9007199254740993", "1.7e308", "123456789012345678901234567890",
                              "0.1", "-0.5", "-0.0", "123456789012345", "-123456789012345", "1234567890123456",
                              "12345.6789012345", "0.12345678901234", "0.123456789012345", "999999999999999.9"})
        QTest::newRow(taken) << QByteArray(taken) << true;
    // Two reasons to decline: the size is beyond a normal double, as with 1e999, 1e-400 and
    // 4.9e-324, or the spelling is not a JSON number, as with 01, .5 and +1.
    for (const char* left : {"1e999", "1e-400", "4.9e-324", "01", "1.", ".5", "-", "+1", "0x10"})
        QTest::newRow(left) << QByteArray(left) << false;
}

// The hour of a "t" as the date parser gives it, the fast form and the others alike.
void addTickReaderHourRows()
{
    // The calendar is tested at its exceptions: 2000 is a leap year but 2100 is not, and months,
    // days, hours, minutes and seconds each appear one step out of range. No expected hour is
    // written down; tickReaderHour gets it from LogReader::date.
    QTest::addColumn<QByteArray>("t");
    for (const char* t : {"2024-06-03T08:00:00Z", "2024-06-03T08:59:59Z", "2024-12-31T23:59:59Z", "2024-02-29T12:00:00Z",
                          "2000-02-29T00:00:00Z", "2100-02-29T00:00:00Z", "2023-02-29T00:00:00Z", "1970-01-01T00:00:00Z",
                          "1969-12-31T23:59:59Z", "1969-12-31T22:00:00Z", "0001-01-01T00:00:00Z", "0000-01-01T00:00:00Z",
                          "9999-12-31T23:59:59Z", "2024-06-03T24:00:00Z", "2024-06-03T08:60:00Z", "2024-06-03T08:00:60Z",
                          "2024-13-01T00:00:00Z", "2024-00-10T00:00:00Z", "2024-06-00T00:00:00Z", "2024-06-03T13:30:00+05:30",
                          "2024-06-03T08:00:00-01:00", "2024-06-03T08:00:00.5Z", "2024-06-03 08:00:00Z", "2024-06-03T08:00:00z",
                          "2024-6-03T08:00:00Z", "", "x"})
        QTest::newRow(*t ? t : "empty") << QByteArray(t);
}

// A month of log, folded by load (the days in parallel), equals the document parser's fold, line by
// line: what the fold of a file keeps from one line to the next changes nothing.
void checkFixtureMonth()
{
    Folders2 folders;
    QHash<QString, DayAggregate> expected;
    for (int d = 0; d < 30; ++d) {
        // kEight is 08:00, so eight hours back is midnight of June 3; d then counts whole days of
        // universal time, which has no clock changes.
        const qint64 midnight = kEight - 8 * 3600 + qint64(d) * 86400;
        const QString day = at(midnight).date().toString(Qt::ISODate);
        DayAggregate reference = DayAggregate::fresh(day);
        QByteArray bytes;
        // 288 lines at 300 seconds fill the day exactly: 288 * 300 = 86400. Each hour gets twelve
        // lines.
        for (int i = 0; i < 288; ++i) {
            const qint64 secs = midnight + i * 300;
            QByteArray text;
            // 7 and 11 have no common factor, so eleven lines in a row meet each remainder once,
            // and the twelve lines of an hour include every case. Adding d shifts the pattern from
            // day to day.
            switch ((i * 7 + d) % 11) {
            case 0:
                // The cause is the same for the whole day, so its hours keep meeting a cause they
                // already hold.
                text = line(secs, "diagnosis", "\"reclaimableMB\":" + QByteArray::number(i * 3) + R"(,"findings":["orphan:)"
                                                   + QByteArray::number(d) + "\"]");
                break;
            case 1:
                // The quote inside the name is escaped, which makes the reader leave this line to
                // the parser in the middle of lines it takes itself.
                text = line(secs, "tick", "\"swapGB\":1e-3,\"memFreePct\":7.0,\"load\":0.1,\"top\":[[\"Sa\\\"fari\",5]]");
                break;
            case 2:
                // The swap figure is first a text and then a number, and top has an element that
                // is no array, so the line needs the parser's view of repeated members.
                text = line(secs, "tick", R"("swapGB":"x","top":[["A",1],"B"],"swapGB":2)");
                break;
            case 3:
                // Left alone only what an earlier line of the hour found.
                text = line(secs, "diagnosis", R"("reclaimableMB":7,"findings":["thrash"],"leftAlone":["orphan:)"
                                                   + QByteArray::number(d) + R"(","thrash","hog:9"])");
                break;
            case 4:
                // A list with an element that is not a string counts for nothing.
                text = line(secs, "diagnosis", R"("findings":["orphan:)" + QByteArray::number(d)
                                                   + R"("],"leftAlone":["orphan:)" + QByteArray::number(d) + R"(",1])");
                break;
            default:
                // The remainder is taken before 100 is added, so the figure lies between 100 and
                // 999. On every third line the second app has 1.5 MB, a fraction, and that entry
                // is skipped.
                text = tick(secs, 0.1 * (i % 17) + 0.30000000000000004, (i * 13 + d) % 101, (i % 9) / 3.0,
                            "[[\"App " + QByteArray::number(i % 5) + "\"," + QByteArray::number(100 + i * d % 900)
                                + "],[\"Other\"," + QByteArray::number(i % 3 == 0 ? 1.5 : 40) + "]]");
            }
            bytes += text + '\n';
            // The reference day is built line by line with no memory between lines apart from the
            // aggregate.
            HistoryStore::applyDocument(text, reference);
        }
        write(folders.logFile(day), bytes);
        // applyDocument sees lines and no file, so the offset is set by hand. A loaded day has
        // read its file to the end, and there its offset equals the file's size.
        reference.offset = uint64_t(bytes.size());
        expected.insert(day, reference);
    }
    const QList<DayAggregate> days = folders.load();
    QCOMPARE(days.size(), 30);
    for (const DayAggregate& day : days) {
        QVERIFY(expected.contains(day.day));
        QCOMPARE(day, expected.value(day.day));
        // Two empty days would be equal as well, so the test also asks that something was folded.
        QVERIFY(!day.hours.isEmpty());
    }
}
#endif

} // namespace

using Spans = QList<QPair<int, int>>;

// Covers the way from log lines to what is shown of them. HistoryStore::apply folds one line into
// a DayAggregate, which holds hour buckets, events and titles; HistoryStore::load does this for a
// folder of logs and starts from a memo or a cache file where it can. HistoryData merges the days
// and derives lanes and the biggest drop, and WeekProof::line makes one sentence of the last seven
// days. Time zone and default locale belong to the whole process, so tests that change the zone
// rely on cleanup to put it back.
class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Local time equals universal time unless a test says otherwise, so expected hours and
        // days do not depend on the machine.
        setZone("UTC");
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Runs after every test and also after a failed one, so a zone set in the middle of a test
    // does not reach the next.
    void cleanup() { setZone("UTC"); }

    // Records and cache file

    void freshAggregateEncoding()
    {
        // The exact bytes are fixed: members in alphabetical order, no blanks, and an empty day
        // still writes all six members. The decoder refuses a day without titles, so none of them
        // may be left out when empty.
        const auto json = DayAggregate::fresh(QStringLiteral("2024-05-03")).encode();
        QVERIFY(json);
        QCOMPARE(*json, QByteArray(R"({"day":"2024-05-03","events":[],"format":2,"hours":{},"offset":0,"titles":{}})"));
    }

    void bucketOnlyFromDiagnosis()
    {
        // A diagnosis makes the bucket of its hour even if no tick came. With no samples,
        // memFreeMin stays at its starting value of 100, so that the first tick can lower it, and
        // swapMean gives 0 instead of dividing by zero.
        const DayAggregate day = fold({line(kEight + 60, "diagnosis", R"("findings":["thrash"],"reclaimableMB":300)")});
        QCOMPARE(day.hours.size(), 1);
        const HourBucket& bucket = day.hours.first();
        QCOMPARE(bucket.samples, 0);
        QCOMPARE(bucket.swapSum, 0.0);
        QCOMPARE(bucket.memFreeMin, 100);
        QCOMPARE(bucket.swapMean(), 0.0);
        QCOMPARE(bucket.reclaimMB, 300);
        QCOMPARE(bucket.causes, QSet<QString>{QStringLiteral("thrash")});
    }

    void bucketKeyAndReferenceDate()
    {
        DayAggregate day = DayAggregate::fresh(kDay);
        day.hours.insert(477056, HourBucket::make(477056));
        QCOMPARE(day.hours[477056].start, at(kEight));
        const QJsonObject object = QJsonDocument::fromJson(*day.encode()).object();
        const QJsonObject bucket = object.value("hours").toObject().value("477056").toObject();
        // The file counts seconds from 2001-01-01 in universal time, not from 1970. The two differ
        // by 978307200 seconds: 1717401600 - 978307200 = 739094400.
        QCOMPARE(bucket.value("start").toDouble(), 739094400.0);
        // A bucket with nothing left alone has nine members, as many as the bucket text in
        // strictDecoding_data, which decodes although it has no leftAlone.
        QCOMPARE(bucket.keys().size(), 9);
    }

    void eventId()
    {
        const HistoryEvent free = fix(kEight, "Free " + kMiddot + " 2 ended", {}, 0);
        // The id is made of the time in seconds with one decimal, a bar and the event's text, so a
        // change in the wording of events also changes their ids.
        QCOMPARE(free.id(), "1717401600.0|Free " + kMiddot + " 2 ended");
    }

    void eventEquality()
    {
        const HistoryEvent a = fix(kEight, "Ended node", {"orphan:812"}, 300, 0);
        HistoryEvent b = a;
        QCOMPARE(a, b);
        // A difference in survivors alone is enough to make two events unequal.
        b.survivors = 1;
        QVERIFY(!(a == b));
    }

    void roundTrip()
    {
        // The lines are chosen so that each part of the day has content: two hours, causes,
        // something left alone, a title and an event with one survivor. The id "gone" is in no
        // finding of its hour, so it must not show up in leftAlone.
        DayAggregate day = fold({
            tick(kEight + 5, 2.5, 12, 3.1, R"([["Safari",900],["Mail",300]])"),
            line(kEight + 7, "diagnosis", R"("findings":["orphan:812","thrash","orphan:9"],"reclaimableMB":1200,"leftAlone":["orphan:9","gone"])"),
            line(kEight + 8, "finding", R"("id":"orphan:812","severity":1,"title":"node has run 3 h with no terminal","evidence":"x","gainMB":300)"),
            line(kEight + 9, "remedy", R"("finding":"orphan:812","gainMB":300,"survivors":[77])"),
            tick(kEight + 3600, 1.25, 50, 0.5),
        });
        // fold leaves the offset at 0, which would also come back from a decoder that ignored it.
        day.offset = 4096;
        const auto json = day.encode();
        QVERIFY(json);
        // The test for compact output looks for a blank after a colon or a comma, so it holds only
        // while none of the texts above contains such a pair.
        QVERIFY(!json->contains(": ") && !json->contains(", ") && !json->contains('\n'));
        const auto back = DayAggregate::decode(*json);
        QVERIFY(back);
        QCOMPARE(*back, day);
        // What was left alone on purpose is kept, of the hour's causes only.
        QCOMPARE(back->hours.value(kEight / 3600).leftAlone, QSet<QString>{"orphan:9"});
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        // A whole bucket as text. Rows below spoil it in one place each by replacing a piece, so
        // the pieces they look for have to stay in it word for word; a replace that finds nothing
        // leaves a good file.
        const QByteArray bucket = R"({"start":739094400,"samples":2,"swapSum":3.5,"swapMax":2,"memFreeMin":20,"loadMax":1.5,"reclaimMB":10,"apps":{"A":5},"causes":["thrash"]})";
        const QByteArray events = R"([{"at":739094460,"what":"Ended node","ids":["orphan:1"],"mb":5,"survivors":0}])";
        // Puts a cache file together with format first, while the encoder sorts its members, so
        // decoding must not rely on their order. Empty titles leave that member out altogether.
        auto file = [&](const QByteArray& format, const QByteArray& offset, const QByteArray& b, const QByteArray& e,
                        const QByteArray& titles = R"("titles":{"orphan:1":"node is idle"})") {
            return "{\"format\":" + format + ",\"day\":\"2024-06-03\",\"offset\":" + offset + ",\"hours\":{\"477056\":" + b
                + "},\"events\":" + e + (titles.isEmpty() ? QByteArray() : ',' + titles) + '}';
        };
        QTest::newRow("whole") << file("1", "120", bucket, events) << true;
        // Decoding takes formats 1 and 2 alike. It is load that turns down a cache of another
        // format than the current one, as unusableCacheFoldedAgain shows.
        QTest::newRow("format 2 decodes") << file("2", "120", bucket, events) << true;
        QTest::newRow("extra key ignored") << file("1", "120", bucket, events, R"("titles":{},"extra":[1,2])") << true;
        // 120.0 is accepted as the whole number 120, while the 120.5 further down is refused.
        QTest::newRow("integral double for an integer") << file("1", "120.0", bucket, events) << true;
        QTest::newRow("no titles") << file("1", "120", bucket, events, {}) << false;
        QTest::newRow("offset a string") << file("1", "\"120\"", bucket, events) << false;
        QTest::newRow("offset with a fraction") << file("1", "120.5", bucket, events) << false;
        QTest::newRow("offset null") << file("1", "null", bucket, events) << false;
        QTest::newRow("negative offset") << file("1", "-1", bucket, events) << false;
        // 1e30 has no fraction but does not fit 64 bits, so it is refused and not cut to the
        // nearest value.
        QTest::newRow("offset beyond 64 bits") << file("1", "1e30", bucket, events) << false;
        QTest::newRow("bucket without causes")
            << file("1", "120", QByteArray(bucket).replace(R"(,"causes":["thrash"])", ""), events) << false;
        QTest::newRow("cause not a string")
            << file("1", "120", QByteArray(bucket).replace(R"(["thrash"])", "[1]"), events) << false;
        QTest::newRow("app figure a string")
            << file("1", "120", QByteArray(bucket).replace(R"({"A":5})", R"({"A":"5"})"), events) << false;
        // The hour's key and its start say the same thing twice: 477056 * 3600 is 1717401600,
        // which is 739094400 counted from 2001. One second of difference makes the file
        // unreadable.
        QTest::newRow("start disagrees with its hour")
            << file("1", "120", QByteArray(bucket).replace("739094400", "739094401"), events) << false;
        QTest::newRow("start not a number")
            << file("1", "120", QByteArray(bucket).replace("739094400", "\"x\""), events) << false;
        QTest::newRow("event without survivors")
            << file("1", "120", bucket, QByteArray(events).replace(R"(,"survivors":0)", "")) << false;
        QTest::newRow("event date absurd")
            << file("1", "120", bucket, QByteArray(events).replace("739094460", "1e200")) << false;
        QTest::newRow("hour key not a number")
            << file("1", "120", bucket, events).replace("\"477056\"", "\"4770x6\"") << false;
        QTest::newRow("title not a string") << file("1", "120", bucket, events, R"("titles":{"a":1})") << false;
        // Ninety characters end inside the hours, the kind of piece a write broken off would
        // leave.
        QTest::newRow("torn") << file("1", "120", bucket, events).left(90) << false;
        QTest::newRow("not JSON") << QByteArray("format=1") << false;
        QTest::newRow("an array") << QByteArray("[]") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void strictDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        QCOMPARE(DayAggregate::decode(json).has_value(), readable);
    }

    void decodedFiguresClamped()
    {
        // Figures of the right type but out of range do not make the file unreadable; they are
        // brought into range. Negative counts and amounts become 0, and 250 percent of free memory
        // becomes 100.
        const QByteArray json = R"({"format":1,"day":"2024-06-03","offset":0,"titles":{},)"
                                R"("hours":{"477056":{"start":739094400,"samples":-4,"swapSum":-1.5,"swapMax":-2,)"
                                R"("memFreeMin":250,"loadMax":-3,"reclaimMB":-9223372036854775807,"apps":{"A":-5,"B":9000000000000000000},"causes":[]}},)"
                                R"("events":[{"at":739094460,"what":"Ended node","ids":[],"mb":-300,"survivors":-2}]})";
        const auto day = DayAggregate::decode(json);
        QVERIFY(day);
        const HourBucket& bucket = day->hours[477056];
        QCOMPARE(bucket.samples, 0);
        QCOMPARE(bucket.swapSum, 0.0);
        QCOMPARE(bucket.swapMax, 0.0);
        QCOMPARE(bucket.memFreeMin, 100);
        QCOMPARE(bucket.loadMax, 0.0);
        QCOMPARE(bucket.reclaimMB, 0);
        QCOMPARE(bucket.apps["A"], 0);
        // 2^43 MB are 2^63 bytes, so an amount below that still fits a signed 64-bit integer when
        // it is turned into bytes.
        QVERIFY(bucket.apps["B"] > 0 && bucket.apps["B"] < (int64_t(1) << 43));
        QCOMPARE(day->events.first().mb, 0);
        QCOMPARE(day->events.first().survivors, 0);
        // A clamped amount still reads as an amount, never as a wrapped one.
        DayAggregate week = *day;
        // The event gets the largest clamped amount and a time inside the week. Passing the day
        // twice then makes the week line add two such amounts.
        week.events.first().mb = bucket.apps["B"];
        week.events.first().at = at(kEight);
        const auto text = WeekProof::line({week, week}, at(kEight + 60));
        QVERIFY(text);
        QVERIFY2(text->contains("GB given back") && !text->contains('-'), qPrintable(*text));
    }

    void nonFiniteNeverEncoded()
    {
        DayAggregate day = DayAggregate::fresh(kDay);
        HourBucket bucket = HourBucket::make(477056);
        bucket.swapSum = std::numeric_limits<double>::infinity();
        day.hours.insert(477056, bucket);
        // JSON has no way to write infinity or NaN, so encode gives nothing at all instead of a
        // file that would decode to something else.
        QVERIFY(!day.encode());
        // The sum is made finite again so that the NaN in loadMax is alone responsible for the
        // second refusal.
        day.hours[477056].swapSum = 1;
        day.hours[477056].loadMax = std::nan("");
        QVERIFY(!day.encode());
    }

    void absurdLogFiguresStayFinite()
    {
        // A double ends near 1.8e308, so two such ticks would already add up to infinity, and a
        // day holding that could not be encoded.
        QList<QByteArray> lines;
        for (int i = 0; i < 4; ++i)
            lines.append(line(kEight + i, "tick", R"("swapGB":1.7e308,"memFreePct":-40,"load":1e308,"top":[["A",-5]])"));
        lines.append(line(kEight + 10, "remedy", R"("finding":"orphan:1","gainMB":-700)"));
        lines.append(line(kEight + 11, "remedy", R"("finding":"orphan:2","gainMB":9223372036854775807)"));
        lines.append(line(kEight + 12, "remedy", R"("finding":"orphan:3","gainMB":9223372036854775807)"));
        // The Free takes in the three remedies above, a loss of 700 and two gains of the largest
        // 64-bit integer. A plain addition would overflow; the total has to come out positive.
        lines.append(line(kEight + 13, "fixAll", R"("findings":["orphan:1","orphan:2","orphan:3"],"survivors":[],"refused":[])"));
        const DayAggregate day = fold(lines);
        const HourBucket& bucket = day.hours.first();
        QVERIFY(std::isfinite(bucket.swapSum) && std::isfinite(bucket.loadMax));
        QCOMPARE(bucket.memFreeMin, 0);
        QCOMPARE(bucket.apps["A"], 0);
        QCOMPARE(day.events.size(), 1);
        QVERIFY(day.events.first().mb > 0);
        QVERIFY(day.encode());
    }

    // Folding

    void tickFold()
    {
        DayAggregate day = fold({tick(kEight + 10, 2.5, 12, 3.1, R"([["Safari",900],["Mail",300]])")});
        HourBucket bucket = day.hours.value(477056);
        QCOMPARE(bucket.start, at(kEight));
        QCOMPARE(bucket.samples, 1);
        QCOMPARE(bucket.swapSum, 2.5);
        QCOMPARE(bucket.swapMax, 2.5);
        QCOMPARE(bucket.memFreeMin, 12);
        QCOMPARE(bucket.loadMax, 3.1);
        QCOMPARE(bucket.apps, (QMap<QString, int64_t>{{"Safari", 900}, {"Mail", 300}}));
        // The second tick is lower in swap and higher in free memory, which separates the rules:
        // samples and swapSum add up, swapMax and the app figures keep the largest value,
        // memFreeMin the smallest. The mean is 4.0 / 2 = 2.0.
        HistoryStore::apply(tick(kEight + 15, 1.5, 30, 1.0, R"([["Safari",700]])"), day);
        // value returned a copy, so the bucket has to be fetched again to see the second line.
        bucket = day.hours.value(477056);
        QCOMPARE(bucket.samples, 2);
        QCOMPARE(bucket.swapSum, 4.0);
        QCOMPARE(bucket.swapMax, 2.5);
        QCOMPARE(bucket.memFreeMin, 12);
        QCOMPARE(bucket.apps.value("Safari"), 900);
        QCOMPARE(bucket.swapMean(), 2.0);
    }

    // Tick lines are read by a scan of their own; every line must fold as the JSON document
    // parser folds it, those the scan leaves to the parser included.
    void tickReaderEqualsDocument_data() { addTickReaderRows(); }
    // The slots stay in the class where moc can find them; only their bodies, with the raw
    // strings, lie in the part kept from it.
    void tickReaderEqualsDocument() { checkTickReaderRow(); }

    void tickReaderOutcome_data() { addTickReaderOutcomeRows(); }
    void tickReaderOutcome()
    {
        QFETCH(QByteArray, text);
        QFETCH(std::optional<LogLineReader::Outcome>, outcome);
        LogLineReader reader;
        QCOMPARE(reader.read(text), outcome);
    }

    void tickReaderNumbers_data() { addTickReaderNumberRows(); }
    void tickReaderNumbers()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, taken);
        // The line holds a kind and the number and nothing else, so the number alone decides
        // whether the reader takes it.
        const QByteArray text = "{\"kind\":\"tick\",\"load\":" + number + "}";
        LogLineReader reader;
        const std::optional<LogLineReader::Outcome> outcome = reader.read(text);
        QCOMPARE(outcome.has_value(), taken);
        // A declined number has no value in the reader to compare; tickReaderEqualsDocument covers
        // what the fold does with such lines.
        if (!outcome)
            return;
        const QJsonValue value = QJsonDocument::fromJson(text).object().value(QLatin1String("load"));
        QVERIFY(value.isDouble());
        // The reader keeps the figure as it was written, and real and integer convert it on
        // demand. Both have to give what the parser gives, including no integer at all for a
        // number such as 2.5.
        QCOMPARE(LogLineReader::real(reader.load()), std::optional(value.toDouble()));
        QCOMPARE(LogLineReader::integer(reader.load()), LogReader::integer(value));
    }

    void tickReaderHour_data() { addTickReaderHourRows(); }
    void tickReaderHour()
    {
        QFETCH(QByteArray, t);
        const std::optional<QDateTime> date = LogReader::date(QJsonObject{{QStringLiteral("t"), QString::fromLatin1(t)}});
        // The division cuts towards zero. 23:59:59 on the last day of 1969 is -1 second and so
        // falls in hour 0, while 22:00:00 is -7200 seconds and gives hour -2; hourOf has to do the
        // same.
        const std::optional<int64_t> expected = date ? std::optional<int64_t>(date->toSecsSinceEpoch() / 3600) : std::nullopt;
        QCOMPARE(LogLineReader::hourOf(t), expected);
    }

    // A month of log, folded by load (the days in parallel), equals the document parser's fold, line by
    // line: what the fold of a file keeps from one line to the next changes nothing.
    void fixtureMonthEqualsDocumentFold() { checkFixtureMonth(); }

    void tickWithoutMemFree()
    {
        // A tick without the free-memory figure still counts as a sample. The minimum stays at 100
        // and does not drop to 0, which would read as a machine out of memory.
        const DayAggregate day = fold({line(kEight, "tick", R"("swapGB":1,"load":1,"top":[])")});
        QCOMPARE(day.hours.first().memFreeMin, 100);
        QCOMPARE(day.hours.first().samples, 1);
    }

    void topShapes_data()
    {
        QTest::addColumn<QByteArray>("top");
        QTest::addColumn<QStringList>("apps");
        // An entry that is an array of the wrong shape is skipped by itself, and B still counts.
        QTest::newRow("three entries skipped") << QByteArray(R"([["A",1,2],["B",5]])") << QStringList{"B"};
        QTest::newRow("MB a string skipped") << QByteArray(R"([["A","1"],["B",5]])") << QStringList{"B"};
        QTest::newRow("MB with a fraction skipped") << QByteArray(R"([["A",1.5],["B",5]])") << QStringList{"B"};
        // An element that is no array at all makes the whole list void, so the good entry for A is
        // lost with it.
        QTest::newRow("not an array of arrays") << QByteArray(R"([["A",1],"B"])") << QStringList{};
        QTest::newRow("an object") << QByteArray(R"({"A":1})") << QStringList{};
    }
    void topShapes()
    {
        QFETCH(QByteArray, top);
        QFETCH(QStringList, apps);
        const DayAggregate day = fold({tick(kEight, 1, 50, 1, top)});
        QCOMPARE(day.hours.first().apps.keys(), apps);
        // However bad the list of apps is, the tick's other figures are used.
        QCOMPARE(day.hours.first().samples, 1);
    }

    void filteredLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("self") << line(kEight, "self", R"("mb":80,"cpu":1.5)");
        // Valid JSON, and LogLineReader would accept such blanks, but apply wants the kind in the
        // exact bytes of HistoryStore::kinds, with no blank after the colon.
        QTest::newRow("blank after the colon") << QByteArray(R"({"t":"2024-06-03T08:00:00Z","kind": "tick","swapGB":1})");
        // The patterns include the closing quote, so a kind that merely begins with tick does not
        // match.
        QTest::newRow("longer kind") << line(kEight, "tickets", R"("swapGB":1)");
        // Times with a fraction of a second or without a zone are not accepted, and a line without
        // a usable time belongs to no hour and is dropped.
        QTest::newRow("fractional seconds") << QByteArray(R"({"t":"2024-06-03T08:00:00.250Z","kind":"tick","swapGB":1})");
        QTest::newRow("no zone") << QByteArray(R"({"t":"2024-06-03T08:00:00","kind":"tick","swapGB":1})");
        QTest::newRow("no t") << QByteArray(R"({"kind":"tick","swapGB":1})");
        QTest::newRow("torn") << line(kEight, "tick", R"("swapGB":1)").chopped(3);
        QTest::newRow("not an object") << QByteArray(R"([{"kind":"tick"}])");
        // The note's quotes have backslashes before them, so the pattern for tick is not in the
        // raw bytes, and the line's own kind is not among those folded.
        QTest::newRow("kind only inside a text") << QByteArray("{\"t\":\"2024-06-03T08:00:00Z\",\"kind\":\"panel\",\"note\":\"\\\"kind\\\":\\\"tick\\\"\"}");
    }
    void filteredLines()
    {
        QFETCH(QByteArray, text);
        const DayAggregate day = fold({text});
        QVERIFY(day.hours.isEmpty());
        QVERIFY(day.events.isEmpty());
        QVERIFY(day.titles.isEmpty());
    }

    void kindPatterns()
    {
        const QList<QByteArray>& kinds = HistoryStore::kinds();
        QCOMPARE(kinds.size(), 7);
        QCOMPARE(kinds.first(), QByteArray(R"("kind":"tick")"));
        // Thirteen bytes are the member's name, the colon and the value with their quotes: 6 + 1 +
        // 6. Any blank in the pattern would keep it from matching the log's compact lines.
        QCOMPARE(kinds.first().size(), 13);
        QCOMPARE(kinds.last(), QByteArray(R"("kind":"kill")"));
    }

    void hourBoundaries()
    {
        // One second before 11:00 belongs to hour 477058 and 11:00:00 itself to 477059: an hour
        // includes its first second and not the first of the next.
        const DayAggregate day = fold({tick(kEight + 3 * 3600 - 1, 1, 50, 1), tick(kEight + 3 * 3600, 3, 50, 1)});
        QCOMPARE(day.hours.keys(), (QList<int64_t>{477058, 477059}));
        QCOMPARE(day.hours[477058].start, at(kEight + 2 * 3600));
        QCOMPARE(day.hours[477059].swapSum, 3.0);
    }

    void halfHourZone()
    {
        // India runs 5 h 30 min ahead of universal time, so each bucket spans half past to half past.
        setZone("IST-5:30");
        // 05:30 and 06:29:59 in India are 00:00:00 and 00:59:59 universal time, one bucket, and
        // 06:30 is 01:00, the next. POSIX writes zones east of Greenwich with a minus sign, hence
        // IST-5:30.
        const DayAggregate day = fold({
            QByteArray(R"({"t":"2024-06-03T05:30:00+05:30","kind":"tick","swapGB":1,"memFreePct":50,"load":1,"top":[]})"),
            QByteArray(R"({"t":"2024-06-03T06:29:59+05:30","kind":"tick","swapGB":1,"memFreePct":50,"load":1,"top":[]})"),
            QByteArray(R"({"t":"2024-06-03T06:30:00+05:30","kind":"tick","swapGB":1,"memFreePct":50,"load":1,"top":[]})"),
        });
        QCOMPARE(day.hours.size(), 2);
        const HourBucket first = day.hours.first();
        QCOMPARE(first.samples, 2);
        QCOMPARE(first.start.toLocalTime().time(), QTime(5, 30));
        QCOMPARE(first.start.toLocalTime().addSecs(3600).time(), QTime(6, 30));
        QCOMPARE(day.hours.last().start.toLocalTime().time(), QTime(6, 30));
    }

    void titles()
    {
        const DayAggregate day = fold({
            line(kEight, "finding", R"("id":"holder:Slack","severity":1,"title":"Slack holds 3.2 GB","evidence":"","gainMB":0)"),
            line(kEight + 5, "finding", R"("id":"holder:Slack","severity":2,"title":"Slack grew to 4.0 GB in 6 min","evidence":"","gainMB":0)"),
            line(kEight + 6, "finding", R"("id":"orphan:9","severity":1)"),
            line(kEight + 7, "finding", R"("title":"no id")"),
        });
        // The later title of the same id replaces the earlier one. A finding without a title or
        // without an id leaves no entry.
        QCOMPARE(day.titles, (QHash<QString, QString>{{"holder:Slack", "Slack grew to 4.0 GB in 6 min"}}));
    }

    void singleRemedy_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("titled");
        QTest::addColumn<QString>("what");
        // The name in the text comes from the title when there is one, cut before "has", and
        // otherwise from the id behind its prefix.
        QTest::newRow("titled orphan") << QByteArray(R"("finding":"orphan:812","gainMB":300,"survivors":[])") << true << "Ended node";
        QTest::newRow("untitled orphan") << QByteArray(R"("finding":"orphan:812","gainMB":300,"survivors":[])") << false << "Ended 812";
        QTest::newRow("browser quit") << QByteArray(R"("finding":"browser:Safari","gainMB":900,"quit":true,"survivors":[])") << false << "Quit Safari";
        QTest::newRow("app quit by hand") << QByteArray(R"("finding":"app:Slack","gainMB":400,"quit":true,"survivors":[])") << false << "Quit Slack";
        // For an app or a browser that was quit, the prefix is taken off the id; for a holder it
        // stays in the text.
        QTest::newRow("holder quit keeps its prefix") << QByteArray(R"("finding":"holder:Slack","gainMB":400,"quit":true,"survivors":[])") << false << "Quit holder:Slack";
        QTest::newRow("quit false") << QByteArray(R"("finding":"app:Slack","gainMB":400,"quit":false,"refused":"Slack did not quit. Check it for a prompt.")") << false << "";
        QTest::newRow("quit false alone") << QByteArray(R"("finding":"app:Slack","gainMB":400,"quit":false)") << false << "";
        QTest::newRow("refused") << QByteArray(R"("finding":"orphan:812","gainMB":300,"refused":"not yours")") << true << "";
        // It is enough that refused or needsConfirmation is there: false and null hold back the
        // event just like a message does.
        QTest::newRow("refused false") << QByteArray(R"("finding":"orphan:812","gainMB":300,"refused":false)") << true << "";
        QTest::newRow("needs confirmation null") << QByteArray(R"("finding":"orphan:812","gainMB":300,"needsConfirmation":null)") << true << "";
        QTest::newRow("no finding") << QByteArray(R"("gainMB":300,"survivors":[])") << true << "";
    }
    void singleRemedy()
    {
        QFETCH(QByteArray, fields);
        QFETCH(bool, titled);
        QFETCH(QString, what);
        QList<QByteArray> lines;
        // The finding has to come before the remedy, because the text is made from the titles
        // known when the remedy is folded.
        if (titled)
            lines.append(line(kEight, "finding", R"("id":"orphan:812","severity":1,"title":"node has run 3 h with no terminal","evidence":"","gainMB":300)"));
        lines.append(line(kEight + 30, "remedy", fields));
        const DayAggregate day = fold(lines);
        // An empty text in a row stands for no event at all.
        if (what.isEmpty()) {
            QVERIFY(day.events.isEmpty());
            return;
        }
        QCOMPARE(day.events.size(), 1);
        QCOMPARE(day.events.first().what, what);
        QCOMPARE(day.events.first().at, at(kEight + 30));
        QCOMPARE(day.events.first().ids.size(), 1);
    }

    void freeAbsorbsRecentRemedies()
    {
        const qint64 t = kEight + 1000;
        // The remedy of 100 seconds before stays an event of its own, although the Free lists
        // db:77 as well. The one of 40 seconds before goes into the Free, which takes its 300 MB
        // and names both ids; its one survivor is the length of the list [4242].
        const DayAggregate day = fold({
            line(t - 100, "remedy", R"("finding":"db:77","gainMB":50,"survivors":[])"),
            line(t - 40, "remedy", R"("finding":"orphan:812","gainMB":300,"survivors":[])"),
            line(t - 40, "finding", R"("id":"orphan:812","severity":1,"title":"node has run 3 h with no terminal","evidence":"","gainMB":300)"),
            line(t, "fixAll", R"("findings":["orphan:812","db:77"],"survivors":[4242],"refused":[])"),
        });
        QCOMPARE(day.events,
                 (QList<HistoryEvent>{fix(t - 100, "Ended 77", {"db:77"}, 50),
                                      fix(t, "Free " + kMiddot + " 2 ended", {"orphan:812", "db:77"}, 300, 1)}));
    }

    // A Free counts the programs it ended, as its question and its line do: two findings whose trees
    // held 52 processes read "52 ended"; a line written before Free logged the count counts findings.
    void freeCountsTheProgramsItEnded()
    {
        const qint64 t = kEight + 1000;
        // The Free's amount is the sum of the remedies it takes in, 400 + 20 = 420. The second
        // Free finds no remedy for its ids and has 0 MB, and without an ended figure its two
        // findings are counted.
        const DayAggregate day = fold({
            line(t - 10, "remedy", R"("finding":"holder:pool","gainMB":400,"survivors":[])"),
            line(t - 5, "remedy", R"("finding":"orphan:7","gainMB":20,"survivors":[])"),
            line(t, "fixAll", R"("findings":["holder:pool","orphan:7"],"survivors":[],"refused":[],"ended":52)"),
            line(t + 100, "fixAll", R"("findings":["orphan:8","orphan:9"],"survivors":[],"refused":[])"),
        });
        QCOMPARE(day.events, (QList<HistoryEvent>{fix(t, "Free " + kMiddot + " 52 ended", {"holder:pool", "orphan:7"}, 420),
                                                  fix(t + 100, "Free " + kMiddot + " 2 ended", {"orphan:8", "orphan:9"}, 0)}));
    }

    // A remedy's row names what it ended by its title's name alone: the figures a title carried
    // when it was first logged are not the amount beside it.
    void aRemedyRowNamesItsProgram()
    {
        // The title says 4.1 GB and the remedy gave back 4500 MB. Only the name is taken from the
        // title, so the row does not show two amounts that disagree.
        const DayAggregate day = fold({
            line(kEight, "finding", R"("id":"holder:bigcalc3","severity":2,"title":"bigcalc3 grew to 4.1 GB in the last 15 min","evidence":"","gainMB":4200)"),
            line(kEight + 900, "remedy", R"("finding":"holder:bigcalc3","gainMB":4500,"survivors":[])"),
        });
        QCOMPARE(day.events, (QList<HistoryEvent>{fix(kEight + 900, "Ended bigcalc3", {"holder:bigcalc3"}, 4500)}));
    }

    void freeAbsorbsOnlyUnderNinetySeconds()
    {
        const qint64 t = kEight + 1000;
        // Ninety seconds is already too far and 89 is not, so one of the two listed remedies stays
        // and the Free counts 60 MB. Its text still says 2 ended, because that comes from the
        // findings.
        const DayAggregate day = fold({
            line(t - 90, "remedy", R"("finding":"orphan:1","gainMB":40,"survivors":[])"),
            line(t - 89, "remedy", R"("finding":"orphan:2","gainMB":60,"survivors":[])"),
            line(t, "fixAll", R"("findings":["orphan:1","orphan:2"],"survivors":[])"),
        });
        QCOMPARE(day.events,
                 (QList<HistoryEvent>{fix(t - 90, "Ended 1", {"orphan:1"}, 40),
                                      fix(t, "Free " + kMiddot + " 2 ended", {"orphan:1", "orphan:2"}, 60)}));
    }

    void freeAbsorbsOnlyItsFindingsAndEndings()
    {
        // orphan:5 is not among the Free's findings and stays. The window reaches both ways: the
        // remedy stamped 30 seconds after the Free is taken in as well, and with the killed tree
        // the amount is 7 + 20 = 27.
        const qint64 t = kEight + 1000;
        const DayAggregate day = fold({
            line(t - 10, "remedy", R"("finding":"orphan:5","gainMB":10,"survivors":[])"),
            line(t - 10, "remedy", R"("finding":"browser:Safari","gainMB":900,"quit":true,"survivors":[])"),
            line(t - 10, "autopilot", R"("ended":2,"mb":70,"survivors":[])"),
            line(t - 5, "kill", R"("pid":31,"group":"node","cmd":"node x","ageH":2,"mb":20,"children":0,"survivors":[])"),
            line(t + 30, "remedy", R"("finding":"orphan:6","gainMB":7,"survivors":[])"),
            line(t, "fixAll", R"("findings":["orphan:6"],"survivors":[],"refused":[])"),
        });
        QStringList whats;
        for (const HistoryEvent& e : day.events)
            whats << e.what;
        // The later remedy and the hand-ended tree (no ids) are absorbed; the quit and the autopilot never are.
        QCOMPARE(whats, (QStringList{"Ended 5", "Quit Safari", "Autopilot " + kMiddot + " 2 ended", "Free " + kMiddot + " 1 ended"}));
        QCOMPARE(day.events.last().mb, 27);
    }

    void cancelledAndEmptyFree()
    {
        const qint64 t = kEight + 1000;
        DayAggregate day = fold({
            line(t - 20, "kill", R"("pid":31,"group":"node","mb":20,"survivors":[])"),
            line(t - 200, "kill", R"("pid":32,"group":"ruby","mb":30,"survivors":[])"),
            line(t, "fixAll", R"("findings":["orphan:1"],"cancelled":true)"),
        });
        // A cancelled Free leaves no event and takes in none, so both killed trees are still
        // there.
        QCOMPARE(day.events.size(), 2);
        // A Free that lists no findings still takes in the tree killed 20 seconds before it, which
        // has no id to compare, but not the one of 200 seconds before.
        HistoryStore::apply(line(t, "fixAll", R"("survivors":[],"refused":[])"), day);
        QCOMPARE(day.events,
                 (QList<HistoryEvent>{fix(t - 200, "Ended ruby", {}, 30), fix(t, "Free " + kMiddot + " 0 ended", {}, 20)}));
    }

    void autopilotAndKill()
    {
        // Survivors are counted, not named, so the list [1,2] becomes 2. A kill without a group is
        // called a process, and one that was refused or waits for confirmation gives no event.
        const DayAggregate day = fold({
            line(kEight, "autopilot", R"("ended":3,"mb":1200,"survivors":[1,2])"),
            line(kEight + 1, "kill", R"("pid":9,"mb":40,"children":0,"survivors":[])"),
            line(kEight + 2, "kill", R"("pid":9,"group":"node","mb":40,"refused":"not yours")"),
            line(kEight + 3, "kill", R"("pid":9,"group":"node","mb":40,"needsConfirmation":"busy")"),
        });
        QCOMPARE(day.events, (QList<HistoryEvent>{fix(kEight, "Autopilot " + kMiddot + " 3 ended", {}, 1200, 2),
                                                  fix(kEight + 1, "Ended a process", {}, 40)}));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("label");
        QTest::newRow("hidden automation") << "automation:1" << "A hidden automation Chrome from Cursor has run 2 h" << "Hidden automation Chrome";
        // The label puts the words "Hidden automation" in front itself, so a second automation in
        // the program's name is dropped.
        QTest::newRow("hidden automation word removed") << "automation:1" << "A hidden automation automation Chrome from Cursor" << "Hidden automation Chrome";
        // The special form needs the word from behind the name. Without it the general rule
        // applies, which cuts the title before "has" and keeps its first words.
        QTest::newRow("hidden without from") << "automation:1" << "A hidden automation Chrome has run 2 h" << "A hidden automation Chrome";
        QTest::newRow("holds") << "holder:Slack" << "Slack holds 3.2 GB" << "Slack";
        QTest::newRow("grew to") << "holder:bigcalc3" << "bigcalc3 grew to 4.1 GB in the last 15 min" << "bigcalc3";
        QTest::newRow("grew from") << "holder:Code" << "Code grew from 1.0 GB to 2.6 GB in 4 min" << "Code";
        // Two of the cutting words occur here; the earlier one decides, or the label would run on
        // to "holds".
        QTest::newRow("has been before holds") << "browser:Safari" << "Safari has been open 2 days and holds 5.0 GB" << "Safari";
        QTest::newRow("is") << "db:7" << "postgres is running with no terminal" << "postgres";
        QTest::newRow("no cut word") << "thrash" << "Memory is spilling" << "Memory";
        QTest::newRow("whole title") << "thrash" << "Swap keeps growing" << "Swap keeps growing";
        QTest::newRow("untitled holder") << "holder:Google Chrome" << QString() << "Google Chrome";
        // An id without a colon has no prefix to take off, and a colon with nothing behind it
        // leaves nothing to show, so both are used whole.
        QTest::newRow("bare id") << "sessions" << QString() << "sessions";
        QTest::newRow("lone colon") << ":" << QString() << ":";
    }
    void labels()
    {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, label);
        QHash<QString, QString> titles;
        // A null title means that the id is unknown, which is different from a known id with an
        // empty title.
        if (!title.isNull())
            titles.insert(id, title);
        QCOMPARE(HistoryStore::label(id, titles), label);
    }

    void brokenLogFixture()
    {
        Folders2 f;
        QVERIFY(QFile::copy(QFINDTESTDATA("data/history/broken.jsonl"), f.logFile()));
        const auto days = f.load();
        QCOMPARE(days.size(), 1);
        const HourBucket bucket = days.first().hours.value(477056);
        QCOMPARE(bucket.samples, 2);
        QCOMPARE(bucket.swapSum, 4.0);
        QCOMPARE(bucket.memFreeMin, 35);
        QCOMPARE(bucket.apps, (QMap<QString, int64_t>{{"Firefox", 1300}, {"code", 800}, {"Slack", 400}}));
        // The offset reaches the end of the file although some lines could not be used. Broken
        // lines count as read, so they are not tried again on every load.
        QCOMPARE(days.first().offset, uint64_t(QFileInfo(f.logFile()).size()));
    }

    // Store

    void emptyOrMissingLogFolder()
    {
        QTemporaryDir root;
        const QString cache = root.path() + "/cache/history";
        QVERIFY(HistoryStore::load(root.path() + "/missing", cache, {}).isEmpty());
        // The cache folder is made even when there is no log folder to read.
        QVERIFY(QFileInfo(cache).isDir());
        QDir().mkpath(root.path() + "/empty");
        QVERIFY(HistoryStore::load(root.path() + "/empty", cache, {}).isEmpty());
    }

    void daysInNameOrder()
    {
        Folders2 f;
        // The files are written out of order to show that load sorts them. The ticks in them are
        // stamped June 3: a day is named by its file and not by the times inside it.
        write(f.logFile("2024-05-03"), joined({tick(kEight, 1, 50, 1)}));
        write(f.logFile("2024-05-01"), {});
        write(f.log() + "/notes.txt", "x\n");
        // The ending is matched with its case, so this file is no log, and neither is the folder
        // of a fitting name below.
        write(f.log() + "/2024-05-02.JSONL", joined({tick(kEight, 1, 50, 1)}));
        QDir().mkpath(f.log() + "/2024-05-04.jsonl");
        const auto days = f.load();
        QCOMPARE(days.size(), 2);
        QCOMPARE(days[0].day, "2024-05-01");
        QCOMPARE(days[0].offset, 0u);
        QCOMPARE(days[1].day, "2024-05-03");
        QCOMPARE(days[1].hours.size(), 1);
        // Only a day with bytes beyond its offset gets a cache file.
        QVERIFY(!QFile::exists(f.cacheFile("2024-05-01")));
        QVERIFY(QFile::exists(f.cacheFile("2024-05-03")));
    }

    void secondLoadReadsNothing()
    {
        Folders2 f;
        const QByteArray first = joined({tick(kEight, 1.5, 40, 1), tick(kEight + 5, 2.5, 30, 2)});
        write(f.logFile(), first);
        const auto before = f.load();
        const QByteArray cache = read(f.cacheFile());
        const ino_t node = inode(f.cacheFile());
        QVERIFY(!cache.isEmpty());
        QCOMPARE(before.first().offset, uint64_t(first.size()));
        // Same length, other figures: a load that read the log would see them.
        QByteArray other = first;
        // The figure keeps its length, so the size still equals the offset and load has no reason
        // to open the log. The old result coming back proves that it was not read.
        other.replace("\"swapGB\":1.5", "\"swapGB\":9.5");
        QCOMPARE(other.size(), first.size());
        write(f.logFile(), other);
        const auto after = f.load();
        QCOMPARE(after, before);
        QCOMPARE(read(f.cacheFile()), cache);
        // The same inode shows that the cache was not even written again with equal content.
        QCOMPARE(inode(f.cacheFile()), node);
    }

    void incrementalAppend()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1)}));
        auto days = f.load();
        append(f.logFile(), joined({tick(kEight + 5, 2, 30, 1)}));
        // With the first line in the cache, only the added one is read: 1 + 2 = 3.0. Folding the
        // file again from the start on top of the cache would give three samples.
        days = f.load();
        QCOMPARE(days.first().hours.value(477056).samples, 2);
        QCOMPARE(days.first().hours.value(477056).swapSum, 3.0);
        // From the memo, without the cache file.
        QFile::remove(f.cacheFile());
        append(f.logFile(), joined({tick(kEight + 10, 3, 30, 1)}));
        // The cache file is gone, so the two earlier samples can come only from the memo. The new
        // line makes load write the cache again, and it then holds the whole day.
        const auto memoed = f.load({{kDay, days.first()}});
        QCOMPARE(memoed.first().hours.value(477056).samples, 3);
        QCOMPARE(*DayAggregate::decode(read(f.cacheFile())), memoed.first());
    }

    void lineInTwoHalves()
    {
        Folders2 f;
        const QByteArray first = tick(kEight, 1, 40, 1) + '\n';
        const QByteArray second = tick(kEight + 5, 2, 30, 1);
        write(f.logFile(), first + second.left(40));
        auto days = f.load();
        // The offset stops behind the last newline, not at the end of the file, so the half line
        // will be read from its beginning next time.
        QCOMPARE(days.first().offset, uint64_t(first.size()));
        QCOMPARE(days.first().hours.value(477056).samples, 1);
        append(f.logFile(), second.mid(40));
        days = f.load();
        // The line's text is complete now, but without its newline more could still follow, so it
        // has to wait.
        QCOMPARE(days.first().hours.value(477056).samples, 1); // still no newline
        append(f.logFile(), "\n");
        days = f.load();
        QCOMPARE(days.first().hours.value(477056).samples, 2);
        QCOMPARE(days.first().hours.value(477056).swapSum, 3.0);
        // One more load with nothing new: the line must not be counted twice.
        days = f.load();
        QCOMPARE(days.first().hours.value(477056).samples, 2);
    }

    void lineAcrossChunks()
    {
        Folders2 f;
        QByteArray bytes;
        int ticks = 0;
        // Fills the log past 1 MiB so that a line lies across that boundary. The remainder by 3600
        // keeps the times inside one hour.
        while (bytes.size() < (1 << 20) + 4096) {
            bytes += tick(kEight + ticks % 3600, 1, 40, 1, R"([["Firefox",1200],["code",800],["Slack",400]])") + '\n';
            ++ticks;
        }
        // A blank line first moves the boundary off a line's end.
        if (bytes.at((1 << 20) - 1) == '\n')
            bytes.prepend("\n\n");
        // With no newline on either side of the boundary, a line really crosses it; otherwise the
        // test would pass without testing anything.
        QVERIFY(bytes.at((1 << 20) - 1) != '\n' && bytes.at(1 << 20) != '\n');
        write(f.logFile(), bytes);
        const auto days = f.load();
        int64_t samples = 0;
        for (const HourBucket& b : days.first().hours)
            samples += b.samples;
        // A line lost or torn at the boundary would leave the count too low.
        QCOMPARE(samples, ticks);
        QCOMPARE(days.first().offset, uint64_t(bytes.size()));
    }

    // A line over the bound is passed over without being held; its bytes still count in the offset.
    void linesOverTheBoundAreSkipped()
    {
        Folders2 f;
        // Whole ticks, which would count if they were read.
        const QByteArray head = tick(kEight + 1, 1, 40, 1).chopped(1) + ",\"pad\":\"}";
        QByteArray bytes = tick(kEight, 1, 40, 1) + '\n';
        // Each long line is a complete tick with a very long text in it, once just over the bound
        // and once far beyond. A normal tick follows each, so the count is 1 + 2 = 3 and shows
        // that reading picks up again at the right place.
        for (int size : {int(LogReader::maxLineBytes) + 1, 3 << 20})
            bytes += head.left(head.size() - 1) + QByteArray(size, 'x') + "\"}\n" + tick(kEight + 5, 2, 30, 1) + '\n';
        write(f.logFile(), bytes);
        auto days = f.load();
        // Five samples here would mean that the long lines had been read.
        QCOMPARE(days.first().hours.value(477056).samples, 3);
        QCOMPARE(days.first().offset, uint64_t(bytes.size()));

        // Unfinished at the end, it is passed over again on the next load and folded once whole.
        const QByteArray more = head.left(head.size() - 1) + QByteArray(2 << 20, 'y');
        append(f.logFile(), more);
        days = f.load();
        // The unfinished long line is not yet counted in the offset, which stays at the end of the
        // last whole line.
        QCOMPARE(days.first().offset, uint64_t(bytes.size()));
        append(f.logFile(), "\"}\n" + tick(kEight + 10, 2, 30, 1) + '\n');
        days = f.load();
        // The end of the long line arrives and it is passed over as one line. Its tail must not be
        // taken for a line of its own, and the tick behind it makes four.
        QCOMPARE(days.first().hours.value(477056).samples, 4);
        QCOMPARE(days.first().offset, uint64_t(QFileInfo(f.logFile()).size()));
    }

    void blankLinesCountInOffset()
    {
        Folders2 f;
        const QByteArray bytes = "\n\n" + tick(kEight, 1, 40, 1) + "\n\n\n";
        write(f.logFile(), bytes);
        const auto days = f.load();
        // Two newlines before the tick and two extra ones after it hold no samples but are bytes
        // of the file. Leaving them out would place the next read inside an earlier line.
        QCOMPARE(days.first().offset, uint64_t(bytes.size()));
        QCOMPARE(days.first().hours.value(477056).samples, 1);
    }

    void shrunkLogFoldedAgain()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1), tick(kEight + 5, 2, 30, 1), tick(kEight + 10, 3, 30, 1)}));
        f.load();
        // The new file is shorter than the stored offset, which can only mean that it is not the
        // old file grown longer. The day starts again from nothing, so one sample with 4.0 remains
        // and nothing of the old three.
        write(f.logFile(), joined({tick(kEight + 20, 4, 20, 1)}));
        auto days = f.load();
        QCOMPARE(days.first().hours.value(477056).samples, 1);
        QCOMPARE(days.first().hours.value(477056).swapSum, 4.0);
        // Emptied: a fresh aggregate and nothing written.
        const QByteArray cache = read(f.cacheFile());
        write(f.logFile(), {});
        days = f.load();
        // An empty log gives an empty day, but with no bytes to fold the old cache file stays as
        // it was.
        QCOMPARE(days.first(), DayAggregate::fresh(kDay));
        QCOMPARE(read(f.cacheFile()), cache);
    }

    void replacedLogFoldedAgain()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1), tick(kEight + 5, 2, 30, 1)}));
        // The offset marks the end of a line, so the byte before it has to be a newline; that is
        // how load can tell that the log is still the one it read.
        const uint64_t offset = f.load().first().offset;
        // A different, longer file in its place whose byte before the old offset is no newline.
        const QByteArray replacement = joined({tick(kEight + 100, 5, 20, 1, R"([["Firefox",1200]])"),
                                               tick(kEight + 105, 6, 20, 1, R"([["Firefox",1300]])"),
                                               tick(kEight + 110, 7, 20, 1)});
        // The replacement is longer, so its size gives nothing away. This makes sure that the
        // newline check has something to find.
        QVERIFY(replacement.at(qsizetype(offset) - 1) != '\n');
        write(f.logFile(), replacement);
        const auto days = f.load();
        const DayAggregate expected = [&] {
            DayAggregate d = fold({tick(kEight + 100, 5, 20, 1, R"([["Firefox",1200]])"),
                                   tick(kEight + 105, 6, 20, 1, R"([["Firefox",1300]])"), tick(kEight + 110, 7, 20, 1)});
            // fold knows of no file, so the offset that load would store is put in by hand.
            d.offset = uint64_t(replacement.size());
            return d;
        }();
        QCOMPARE(days.first(), expected);
    }

    void memoWinsOverCache()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1)}));
        DayAggregate memo = f.load().first();
        // A title that no log line has: wherever it turns up, it came from the memo.
        memo.titles.insert("orphan:1", "from the memo");
        const auto days = f.load({{kDay, memo}});
        QCOMPARE(days.first().titles.value("orphan:1"), "from the memo");
        // There was nothing new to read, so the cache file was not written and does not have the
        // memo's title.
        QVERIFY(!DayAggregate::decode(read(f.cacheFile()))->titles.contains("orphan:1"));
    }

    // The cache file of a day whose log has gone goes with it; what Mirev did not write as a day's
    // cache, and what it moved aside, stays.
    void cacheOfAGoneDayIsRemoved()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1)}));
        write(f.logFile("2024-06-02"), joined({tick(kEight - 86400, 1, 40, 1)}));
        QCOMPARE(f.load().size(), 2);
        QVERIFY(QFile::exists(f.cacheFile("2024-06-02")));
        write(f.cache() + "/notes.txt", "mine");
        write(f.cache() + "/2024-05-01.json.unreadable", "moved aside");
        QVERIFY(QFile::remove(f.logFile("2024-06-02")));
        // One log is left, so one day comes back, and the clearing up of the cache happens in the
        // same load.
        QCOMPARE(f.load().size(), 1);
        QVERIFY(!QFile::exists(f.cacheFile("2024-06-02")));
        QVERIFY(QFile::exists(f.cacheFile()));
        QCOMPARE(read(f.cache() + "/notes.txt"), QByteArray("mine"));
        QCOMPARE(read(f.cache() + "/2024-05-01.json.unreadable"), QByteArray("moved aside"));
    }

    void unusableCacheFoldedAgain_data()
    {
        QTest::addColumn<QByteArray>("cache");
        // Another format: a later one, or format 1, whose hours kept no lane times.
        QTest::newRow("format 3") << QByteArray();
        // Most of these values are names for a way to spoil the cache, which the test turns into
        // bytes; the garbage row alone is written as it stands, and an empty value means format 3.
        QTest::newRow("format 1") << QByteArray("format 1");
        // The length is given because the first byte is zero, where a C string would already end.
        QTest::newRow("garbage") << QByteArray("\x00\xff garbage", 10);
        QTest::newRow("torn fixture") << QByteArray("torn");
        QTest::newRow("another day") << QByteArray("day");
        QTest::newRow("offset past no newline") << QByteArray("offset");
    }
    void unusableCacheFoldedAgain()
    {
        QFETCH(QByteArray, cache);
        Folders2 f;
        const QByteArray log = joined({tick(kEight, 1, 40, 1), tick(kEight + 5, 2, 30, 1)});
        write(f.logFile(), log);
        // The first load gives a correct day, and each row then spoils a copy of it in one
        // respect, so nothing else can be the reason why the cache is turned down.
        const DayAggregate good = f.load().first();
        DayAggregate bad = good;
        bad.hours[477056].samples = 50; // would show if the cache were trusted
        if (cache.isEmpty() || cache == "format 1") {
            bad.format = cache.isEmpty() ? 3 : 1;
            cache = *bad.encode();
        } else if (cache == "torn") {
            cache = read(QFINDTESTDATA("data/history/torn.json"));
        } else if (cache == "day") {
            bad.day = "2024-06-02";
            cache = *bad.encode();
        } else if (cache == "offset") {
            // Twenty bytes into the log is the middle of the first line, with no newline before
            // it, so the cache does not fit this log.
            bad.offset = 20;
            cache = *bad.encode();
        }
        write(f.cacheFile(), cache);
        // The added line gives load something to read, and only a load that folded something
        // writes the cache again.
        append(f.logFile(), joined({tick(kEight + 10, 3, 30, 1)}));
        const auto days = f.load();
        // Three samples are the whole log folded afresh; had the spoiled cache been used, there
        // would be 51.
        QCOMPARE(days.first().hours.value(477056).samples, 3);
        QCOMPARE(days.first().offset, uint64_t(QFileInfo(f.logFile()).size()));
        const auto rewritten = DayAggregate::decode(read(f.cacheFile()));
        QVERIFY(rewritten);
        QCOMPARE(rewritten->format, DayAggregate::currentFormat);
        QCOMPARE(*rewritten, days.first());
    }

    void unreadableCacheNeverFatal()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1)}));
        // A folder where the cache file belongs: it cannot be read nor replaced.
        QVERIFY(QDir().mkpath(f.cacheFile()));
        // The result cannot be stored, so the second load has to fold the log again and must come
        // to the same count.
        for (int i = 0; i < 2; ++i) {
            const auto days = f.load();
            QCOMPARE(days.first().hours.value(477056).samples, 1);
        }
        QVERIFY(QFileInfo(f.cacheFile()).isDir());
    }

    // A cache entry Mirev did not write: never followed, never read past the bound, never left to
    // hang the load (a pipe) or grow it (a device). It is moved aside as it was, the day is folded
    // from the log and the cache written anew, owner only.
    void cacheEntriesMirevDidNotWrite_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("link to a user file") << "user";
        QTest::newRow("larger than the bound") << "large";
    }
    void cacheEntriesMirevDidNotWrite()
    {
        QFETCH(QString, entry);
        Folders2 f;
        // Two ticks whose count can be checked whatever lies in the place of the cache.
        write(f.logFile(), joined({tick(kEight, 1, 40, 1), tick(kEight + 5, 1, 40, 1)}));
        QVERIFY(QDir().mkpath(f.cache()));
        const QByteArray cachePath = QFile::encodeName(f.cacheFile());
        const QString userFile = f.root.path() + "/mine.json";
        const QByteArray userBytes = "{\"my\":\"data\"}";
        if (entry == "pipe") {
            // Opening a pipe for reading normally blocks until something opens it for writing, and
            // here nothing does.
            QCOMPARE(::mkfifo(cachePath.constData(), 0644), 0);
        } else if (entry == "zero") {
            // /dev/zero never ends, so reading it to the end would use up memory without limit.
            QVERIFY(QFile::link("/dev/zero", f.cacheFile()));
        } else if (entry == "user") {
            write(userFile, userBytes);
            QVERIFY(QFile::link(userFile, f.cacheFile()));
        } else {
            // A cache that would be taken if it were read: whole, valid, and past the bound.
            DayAggregate big = fold({tick(kEight, 1, 40, 1), tick(kEight + 5, 1, 40, 1)});
            big.offset = uint64_t(QFileInfo(f.logFile()).size());
            // The padding alone has as many characters as the bound has bytes, so the file as a
            // whole is over it.
            big.titles.insert("padding", QString(int(HistoryStore::maxCacheBytes), QLatin1Char('x')));
            write(f.cacheFile(), *big.encode());
        }
        struct stat before {};
        // lstat looks at the entry itself; stat would report on the file behind a link.
        QCOMPARE(::lstat(cachePath.constData(), &before), 0);

        // On a thread of its own, so that a load that hangs fails the test instead of blocking it.
        QList<DayAggregate> days;
        // The thread writes to days, and the test reads it only after wait has returned, so no
        // lock is needed.
        QThread* loader = QThread::create([&] { days = f.load(); });
        loader->start();
        if (!loader->wait(20000))
            qFatal("the history load hangs on a cache entry that is a %s", qPrintable(entry));
        delete loader;
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().hours.value(477056).samples, 2);
        // The log has no such title. Finding it would mean that the oversized cache had been read
        // after all.
        QVERIFY(!days.first().titles.contains("padding"));

        // Moved aside as it was: the same entry, a link as the link.
        struct stat aside {};
        QCOMPARE(::lstat(cachePath + ".unreadable", &aside), 0);
        // The same inode number shows that the entry was renamed and not copied, which for a pipe
        // or an endless device would not work anyway.
        QCOMPARE(aside.st_ino, before.st_ino);
        if (entry == "user")
            QCOMPARE(read(userFile), userBytes);
        struct stat written {};
        QCOMPARE(::lstat(cachePath.constData(), &written), 0);
        // In the old place there is now a regular file, not something written through the link.
        QVERIFY(S_ISREG(written.st_mode));
        QCOMPARE(int(written.st_mode & 07777), 0600);
        QCOMPARE(DayAggregate::decode(read(f.cacheFile())), std::optional<DayAggregate>(days.first()));
    }

    // The cache names every process of the machine: the folders and files an earlier version left
    // readable by everyone are the owner's alone after a load; a link in the folder is not followed.
    void cacheIsTheOwnersAlone()
    {
        QTemporaryDir root;
        const QString log = root.path() + "/log";
        // The folder the program itself uses, under the test's home, because its parent folder is
        // to be tightened as well.
        const QString cache = HistoryStore::cacheDir();
        const QString userFile = root.path() + "/mine";
        QVERIFY(QDir().mkpath(log));
        write(log + "/" + kDay + ".jsonl", joined({tick(kEight, 1, 40, 1)}));
        write(userFile, "mine");
        // Reads the mode of the entry itself without following a link; -1 means that it does not
        // exist.
        auto mode = [](const QString& path) {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        // As an earlier version left them, before this run's first load.
        const mode_t mask = ::umask(022);
        QVERIFY(QDir().mkpath(cache));
        // A day whose log is gone: its cache file is never written again, and goes.
        write(cache + "/2024-06-02.json", *DayAggregate::fresh("2024-06-02").encode());
        write(cache + "/" + kDay + ".json", *DayAggregate::fresh(kDay).encode());
        for (const QString& folder : {QFileInfo(cache).path(), cache})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(userFile).constData(), 0644), 0);
        QVERIFY(QFile::link(userFile, cache + "/link.json"));
        ::umask(mask);
        QCOMPARE(mode(cache + "/2024-06-02.json"), 0644);

        // Tightened at the first load.
        HistoryStore::load(log, cache, {});
        QCOMPARE(mode(QFileInfo(cache).path()), 0700);
        QCOMPARE(mode(cache), 0700);
        QCOMPARE(mode(cache + "/2024-06-02.json"), -1);
        // The cache written above has offset 0, so the log has bytes beyond it, and load writes
        // the file again, now for the owner alone.
        QCOMPARE(mode(cache + "/" + kDay + ".json"), 0600);
        // The link is no day's cache file Mirev writes: it stays, and what it points at as it was.
        QVERIFY(QFileInfo(cache + "/link.json").isSymLink());
        QCOMPARE(mode(userFile), 0644);
        QCOMPARE(read(userFile), QByteArray("mine"));
    }

    void cacheFolderCannotBeCreated()
    {
        QTemporaryDir root;
        QDir().mkpath(root.path() + "/log");
        write(root.path() + "/log/" + kDay + ".jsonl", joined({tick(kEight, 1, 40, 1)}));
        // A regular file stands where the cache's parent folder would have to be, so the folder
        // cannot be made. The day must still come from the log.
        write(root.path() + "/file", "x");
        const auto days = HistoryStore::load(root.path() + "/log", root.path() + "/file/history", {});
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().hours.value(477056).samples, 1);
    }

    void unopenableLogLeavesTheAggregate()
    {
        Folders2 f;
        DayAggregate day = fold({tick(kEight, 1, 40, 1)});
        // ingest is called directly with a log that is not there. An offset other than 0 shows
        // that a failed open does not reset the day as a shrunken log would.
        day.offset = 300;
        const DayAggregate before = day;
        HistoryStore::ingest(day, f.logFile("missing"));
        QCOMPARE(day, before);
    }

    void cacheUnderTheUsersCacheFolder()
    {
        QCOMPARE(HistoryStore::cacheDir(), TestSupport::path("home/.cache/Mirev/history"));
    }

    void noTemporaryFilesLeft()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1)}));
        f.load();
        append(f.logFile(), joined({tick(kEight + 5, 1, 40, 1)}));
        f.load();
        // Two loads, the first making the cache file and the second replacing it. Hidden files are
        // listed too, since a temporary name often begins with a dot.
        QCOMPARE(QDir(f.cache()).entryList(QDir::Files | QDir::Hidden), QStringList{kDay + ".json"});
    }

    void concurrentLoadsNeverTearTheCache()
    {
        Folders2 f;
        write(f.logFile(), joined({tick(kEight, 1, 40, 1)}));
        // The cache exists before the race starts, so every read below sees a whole file.
        f.load();
        // Shared by three threads, hence atomic: the loaders check it on every round.
        std::atomic<bool> stop{false};
        // Both threads load the same folder with no lock between them, so two loads can write one
        // cache file at the same time.
        auto loader = [&] {
            while (!stop)
                f.load();
        };
        QThread* a = QThread::create(loader);
        QThread* b = QThread::create(loader);
        a->start();
        b->start();
        int reads = 0;
        for (int i = 0; i < 200; ++i) {
            // The seconds run from 1 to 200 past kEight, all in one hour, so a single bucket holds
            // the count to check at the end.
            append(f.logFile(), joined({tick(kEight + 1 + i, 1, 40, 1)}));
            const QByteArray bytes = read(f.cacheFile());
            if (bytes.isEmpty())
                continue;
            ++reads;
            QVERIFY2(DayAggregate::decode(bytes), bytes.left(200).constData());
        }
        // Has to come before the waits, or the loaders would go on for ever.
        stop = true;
        a->wait();
        b->wait();
        delete a;
        delete b;
        // If each read had come back empty, the loop would have proved nothing.
        QVERIFY(reads > 0);
        const auto days = f.load();
        // One line from the start and 200 added ones. Loads that overtook one another must not
        // have lost a line or counted it twice.
        QCOMPARE(days.first().hours.value(477056).samples, 201);
    }

    // Merged history and lanes

    void emptyHistory()
    {
        // With no days every question has an empty answer and none of them fails.
        const HistoryData data(QList<DayAggregate>{});
        QVERIFY(data.hours.isEmpty() && data.events.isEmpty() && data.titles.isEmpty());
        QVERIFY(data.lanes(at(0), at(kEight * 2)).isEmpty());
        QVERIFY(!data.biggestDrop(at(0), at(kEight * 2)));
    }

    void twoDaysMerge()
    {
        // The same hour, 477056, is given in both days, so the two buckets have to become one.
        // Each field differs between them, so a wrong rule for joining shows up.
        DayAggregate one = DayAggregate::fresh("2024-06-02");
        HourBucket a = HourBucket::make(477056);
        a.samples = 3, a.swapSum = 6.0, a.swapMax = 2.5, a.memFreeMin = 40, a.loadMax = 3.0, a.reclaimMB = 100;
        a.apps = {{"A", 500}};
        a.causes = {"orphan:1", "thrash"};
        one.hours.insert(477056, a);
        one.hours.insert(477050, HourBucket::make(477050));
        one.titles = {{"orphan:1", "old title"}, {"db:2", "postgres is idle"}};
        one.events = {fix(kEight + 100, "Ended 1", {"orphan:1"}, 5)};
        DayAggregate two = DayAggregate::fresh("2024-06-03");
        HourBucket b = HourBucket::make(477056);
        b.samples = 2, b.swapSum = 5.0, b.swapMax = 3.0, b.memFreeMin = 30, b.loadMax = 2.0, b.reclaimMB = 80;
        b.apps = {{"A", 700}, {"B", 10}};
        b.causes = {"db:2"};
        two.hours.insert(477056, b);
        two.titles = {{"orphan:1", "new title"}};
        two.events = {fix(kEight + 50, "Quit Slack", {"app:Slack"}, 400), fix(kEight + 100, "Ended 2", {"db:2"}, 5)};

        const HistoryData data({one, two});
        QCOMPARE(data.hours.size(), 2);
        QCOMPARE(data.hours[0].start, at(477050 * 3600LL));
        const HourBucket& m = data.hours[1];
        QCOMPARE(m.start, at(kEight));
        // Samples and sums add up, 3 + 2 and 6.0 + 5.0, so the mean stays that of all samples.
        // reclaimMB takes the larger of 100 and 80 and not their sum, since it is a level and not
        // an amount per day.
        QCOMPARE(m.samples, 5);
        QCOMPARE(m.swapSum, 11.0);
        QCOMPARE(m.swapMax, 3.0);
        QCOMPARE(m.memFreeMin, 30);
        QCOMPARE(m.loadMax, 3.0);
        QCOMPARE(m.reclaimMB, 100);
        QCOMPARE(m.apps, (QMap<QString, int64_t>{{"A", 700}, {"B", 10}}));
        QCOMPARE(m.causes, (QSet<QString>{"orphan:1", "thrash", "db:2"}));
        // For the same id the title of the later day wins; one that only the earlier day has is
        // kept.
        QCOMPARE(data.titles.value("orphan:1"), "new title");
        QCOMPARE(data.titles.value("db:2"), "postgres is idle");
        QStringList whats;
        for (const HistoryEvent& e : data.events)
            whats << e.what;
        // Time order; equal times keep the order of the days given.
        QCOMPARE(whats, (QStringList{"Quit Slack", "Ended 1", "Ended 2"}));
    }

    void lanes_data()
    {
        QTest::addColumn<QList<int>>("hoursOfCause");
        QTest::addColumn<Spans>("spans"); // from, to in minutes after 10:00
        // The distance is measured between the starts of two hours. 10:00 and 12:00 are 7200
        // seconds apart and make one lane up to 13:00, 180 minutes, although the hour between them
        // has no bucket.
        QTest::newRow("gap of 7200 s continues") << QList<int>{10, 12} << Spans{{0, 180}};
        QTest::newRow("gap of 10800 s splits") << QList<int>{10, 13} << Spans{{0, 60}, {180, 240}};
        QTest::newRow("single bucket") << QList<int>{10} << Spans{{0, 60}};
    }
    void lanes()
    {
        QFETCH(QList<int>, hoursOfCause);
        QFETCH(Spans, spans);
        const qint64 ten = kEight + 2 * 3600;
        DayAggregate day = DayAggregate::fresh(kDay);
        for (int h : hoursOfCause) {
            // Hour 477056 is 08:00, so the hour of the day less 8 is the distance from it; 10
            // gives 477058.
            HourBucket b = HourBucket::make(477056 + h - 8);
            // Three causes in each bucket, but the number of lanes must match the one orphan: a
            // holder and thrash get none.
            b.causes = {"orphan:812", "holder:Slack", "thrash"};
            day.hours.insert(477056 + h - 8, b);
        }
        const HistoryData data({day});
        const auto lanes = data.lanes(at(0), at(kEight * 2));
        QCOMPARE(lanes.size(), spans.size());
        for (int i = 0; i < spans.size(); ++i) {
            QCOMPARE(lanes[i].cause, "orphan:812");
            QCOMPARE(lanes[i].label, "812");
            QCOMPARE(lanes[i].start, at(ten + spans[i].first * 60));
            QCOMPARE(lanes[i].end, at(ten + spans[i].second * 60));
            // The id is the cause and the second its lane starts, so two lanes of one cause
            // differ.
            QCOMPARE(lanes[i].id, "orphan:812@" + QString::number(ten + spans[i].first * 60));
            QVERIFY(!lanes[i].endedBy);
            QVERIFY(!lanes[i].never());
        }
    }

    void laneEndingEvent_data()
    {
        QTest::addColumn<int>("eventSecondsAfterTen");
        QTest::addColumn<bool>("ends");
        QTest::newRow("inside the stretch") << 1800 << true;
        // The last hour with the cause starts at 12:00, and an event up to 7200 seconds later
        // still ends the lane: 14:00 is 4 hours after ten. The lane then reaches to the event,
        // past the 13:00 where its last hour ends.
        QTest::newRow("at last plus 7200 s") << 4 * 3600 << true;
        QTest::newRow("one second later") << 4 * 3600 + 1 << false;
        QTest::newRow("before the start") << -1 << false;
    }
    void laneEndingEvent()
    {
        QFETCH(int, eventSecondsAfterTen);
        QFETCH(bool, ends);
        const qint64 ten = kEight + 2 * 3600;
        DayAggregate day = DayAggregate::fresh(kDay);
        for (int h = 0; h < 3; ++h) {
            HourBucket b = HourBucket::make(477058 + h);
            b.causes = {"automation:44"};
            day.hours.insert(477058 + h, b);
        }
        const HistoryEvent ending = fix(ten + eventSecondsAfterTen, "Free " + kMiddot + " 1 ended", {"automation:44"}, 90);
        // The first event lies inside the lane but names another id; it must not end this one.
        day.events = {fix(ten + 600, "Ended 45", {"automation:45"}, 1), ending};
        day.titles = {{"automation:44", "A hidden automation Chrome from Cursor has run 2 h"}};
        const auto lanes = HistoryData({day}).lanes(at(0), at(kEight * 2));
        QCOMPARE(lanes.size(), 1);
        QCOMPARE(lanes.first().label, "Hidden automation Chrome");
        QCOMPARE(lanes.first().start, at(ten));
        if (ends) {
            QCOMPARE(lanes.first().end, ending.at);
            QCOMPARE(lanes.first().endedBy, std::optional<HistoryEvent>(ending));
        } else {
            // With no event that fits, the lane ends with its last hour, 10:00 to 13:00.
            QCOMPARE(lanes.first().end, at(ten + 3 * 3600));
            QVERIFY(!lanes.first().endedBy);
        }
    }

    // A lane lasts as long as its cause was listed, in the state it was in: flagged at 15:08:54 and
    // kept at 15:09:47 is "left alone" from 15:09:47, not for the hour its bucket spans; across an
    // hour's turn it is the minutes it stood. Folded line by line and from the file alike.
    void aLaneLastsAsLongAsItsCause()
    {
        const qint64 flagged = kEight + 7 * 3600 + 8 * 60 + 54;   // 15:08:54
        const qint64 kept = flagged + 53;                          // 15:09:47
        const qint64 last = kEight + 7 * 3600 + 12 * 60;           // 15:12:00
        QList<QByteArray> lines{
            line(flagged - 1, "finding", R"("id":"orphan:77","severity":1,"title":"devserver has run 2 h with no terminal","evidence":"","gainMB":90)"),
            line(flagged, "diagnosis", R"("findings":["orphan:77","orphan:78"],"reclaimableMB":90)"),
            line(flagged + 5, "diagnosis", R"("findings":["orphan:77","orphan:78"],"reclaimableMB":90)"),
            line(kept, "diagnosis", R"("findings":["orphan:77","orphan:78"],"leftAlone":["orphan:77"],"reclaimableMB":0)"),
            line(kept + 5, "diagnosis", R"("findings":["orphan:77","orphan:78"],"leftAlone":["orphan:77"],"reclaimableMB":0)"),
            line(last, "diagnosis", R"("findings":["orphan:77","orphan:78"],"leftAlone":["orphan:77"],"reclaimableMB":0)"),
            // orphan:78 stands on into the next hour and ends by itself at 16:03:10.
            line(kEight + 8 * 3600 + 190, "diagnosis", R"("findings":["orphan:78"],"reclaimableMB":5)"),
        };
        Folders2 f;
        write(f.logFile(), joined(lines));
        // Once from lines in memory and once through the log file, since load keeps state from
        // line to line that fold does not.
        for (const DayAggregate& day : {fold(lines), f.load().first()}) {
            const auto lanes = HistoryData({day}).lanes(at(0), at(kEight * 2));
            // The devserver and orphan:78, which has no title and so the label 78; digits sort
            // before letters.
            QCOMPARE(lanes.size(), 2);
            // Both start at 15:08:54, in the order of their labels.
            const HistoryData::Lane& alone = lanes.at(1);
            QCOMPARE(alone.label, "devserver");
            QCOMPARE(alone.start, at(flagged));
            // The lane ends at the last line that lists the cause and not at 16:00. Buckets made
            // by hand, as in lanes, hold no such times, and there whole hours are drawn.
            QCOMPARE(alone.end, at(last));
            QVERIFY(alone.leftAlone && alone.never());
            QCOMPARE(alone.aloneFrom, std::optional<QDateTime>(at(kept)));
            const HistoryData::Lane& across = lanes.at(0);
            QCOMPARE(across.cause, "orphan:78");
            QCOMPARE(across.start, at(flagged));
            QCOMPARE(across.end, at(kEight + 8 * 3600 + 190));
            QVERIFY(!across.leftAlone && !across.aloneFrom);
            // Clipped to the range like the rest of it.
            const auto clipped = HistoryData({day}).lanes(at(kept + 60), at(kEight * 2));
            // The range begins a minute after the cause was first left alone, so the lane's start
            // and the start of its left-alone part both move to the range's edge.
            QCOMPARE(clipped.at(1).start, at(kept + 60));
            QCOMPARE(clipped.at(1).aloneFrom, std::optional<QDateTime>(at(kept + 60)));
        }
        // The times survive the cache file.
        const DayAggregate folded = fold(lines);
        const auto decoded = DayAggregate::decode(*folded.encode());
        QVERIFY(decoded);
        // All hours are compared, so the times within them have to come back from the file to the
        // second.
        QCOMPARE(decoded->hours, folded.hours);
    }

    void lanesClippedToRange()
    {
        const qint64 ten = kEight + 2 * 3600;
        DayAggregate day = DayAggregate::fresh(kDay);
        for (int h = 0; h < 3; ++h) {
            HourBucket b = HourBucket::make(477058 + h);
            b.causes = {"db:5"};
            day.hours.insert(477058 + h, b);
        }
        const HistoryData data({day});
        // Ends (13:00) at the lower bound, or starts at the upper bound: no lane.
        QVERIFY(data.lanes(at(ten + 3 * 3600), at(ten + 9 * 3600)).isEmpty());
        QVERIFY(data.lanes(at(0), at(ten)).isEmpty());
        // From 10:30 to 11:30, inside the lane on both sides, so both ends are cut.
        const auto lanes = data.lanes(at(ten + 1800), at(ten + 5400));
        QCOMPARE(lanes.size(), 1);
        QCOMPARE(lanes.first().start, at(ten + 1800));
        QCOMPARE(lanes.first().end, at(ten + 5400));
        // The id keeps the uncut start of 10:00, so that a lane keeps its identity when the range
        // shown moves.
        QCOMPARE(lanes.first().id, "db:5@" + QString::number(ten));
        // The db prefix alone is enough here: there is no title, and nothing was left alone.
        QVERIFY(lanes.first().never());
    }

    void lanesSortedByStartThenLabel()
    {
        DayAggregate day = DayAggregate::fresh(kDay);
        HourBucket b = HourBucket::make(477056);
        b.causes = {"orphan:3", "orphan:1", "automation:2"};
        day.hours.insert(477056, b);
        HourBucket c = HourBucket::make(477055);
        c.causes = {"orphan:9"};
        day.hours.insert(477055, c);
        // In the order of their ids automation:2 would come first, by label it is apple. The 9
        // leads because its hour is the earlier one.
        day.titles = {{"orphan:3", "apple has run 2 h"}, {"orphan:1", "zebra has run 2 h"}, {"automation:2", "mid has run"}};
        QStringList labels;
        for (const auto& lane : HistoryData({day}).lanes(at(0), at(kEight * 2)))
            labels << lane.label;
        QCOMPARE(labels, (QStringList{"9", "apple", "mid", "zebra"}));
    }

    void databaseLabelIsNever_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("never");
        // The cause is orphan:5 in each row, so the answer has to come from the program's name in
        // the label or from the hour having left it alone.
        QTest::newRow("postgres") << "postgres has run 5 h with no terminal" << true;
        QTest::newRow("redis-server") << "redis-server has run 5 h with no terminal" << true;
        QTest::newRow("node") << "node has run 5 h with no terminal" << false;
        // Left alone on purpose in one of its hours: a kept program, a copy the gate refuses.
        QTest::newRow("kept") << "stubborn has run 5 h with no terminal" << true;
        QTest::newRow("rsync") << "rsync has run 5 h with no terminal" << true;
    }
    void databaseLabelIsNever()
    {
        QFETCH(QString, title);
        QFETCH(bool, never);
        DayAggregate day = DayAggregate::fresh(kDay);
        HourBucket b = HourBucket::make(477056);
        b.causes = {"orphan:5"};
        // The last two rows look like the node row in cause and title. What sets them apart is
        // added here by row name, so renaming a row would change its test.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (tag == "kept" || tag == "rsync")
            b.leftAlone = {"orphan:5"};
        day.hours.insert(477056, b);
        day.titles = {{"orphan:5", title}};
        const auto lanes = HistoryData({day}).lanes(at(0), at(kEight * 2));
        QCOMPARE(lanes.size(), 1);
        QCOMPARE(lanes.first().never(), never);
    }

    // Biggest drop

    void biggestDrop_data()
    {
        QTest::addColumn<double>("beforeMean");
        QTest::addColumn<double>("afterMean"); // negative: no following bucket
        QTest::addColumn<bool>("picked");
        // The drop has to be larger than 0.5: 3.0 to 2.5 is exactly that and does not count, 3.0
        // to 2.49 does.
        QTest::newRow("6.0 to 2.0") << 6.0 << 2.0 << true;
        QTest::newRow("drop of 0.5") << 3.0 << 2.5 << false;
        QTest::newRow("drop of 0.51") << 3.0 << 2.49 << true;
        QTest::newRow("a rise") << 2.0 << 4.0 << false;
        QTest::newRow("no following hour") << 6.0 << -1.0 << false;
    }
    void biggestDrop()
    {
        QFETCH(double, beforeMean);
        QFETCH(double, afterMean);
        QFETCH(bool, picked);
        const qint64 ten = kEight + 2 * 3600;
        HourBucket b10 = HourBucket::make(477058);
        b10.samples = 2, b10.swapSum = 2 * beforeMean;
        QList<HourBucket> hours{b10};
        if (afterMean >= 0) {
            HourBucket b11 = HourBucket::make(477059);
            // The two hours have different numbers of samples, so the result is right only if
            // means are compared. For 6.0 to 2.0 the sums are 12 and 8.
            b11.samples = 4, b11.swapSum = 4 * afterMean;
            hours.append(b11);
        }
        HistoryData data;
        // The fields are filled directly, without days, so the test does not depend on how days
        // are merged.
        data.hours = hours;
        // The event is at 10:20, inside the first hour; the comparison is between that hour and
        // the next one.
        data.events = {fix(ten + 1200, "Free " + kMiddot + " 1 ended", {"orphan:1"}, 300)};
        const auto drop = data.biggestDrop(at(ten), at(ten + 7200));
        QCOMPARE(drop.has_value(), picked);
        if (picked) {
            QCOMPARE(drop->before, beforeMean);
            QCOMPARE(drop->after, afterMean);
            QCOMPARE(drop->event, data.events.first());
        }
    }

    void biggestDropEdges()
    {
        const qint64 ten = kEight + 2 * 3600;
        // Builds an hour from its mean. With 0 samples the sum is 0 as well, and the mean reads as
        // 0.
        auto bucket = [](int64_t hour, double mean, int64_t samples = 1) {
            HourBucket b = HourBucket::make(hour);
            b.samples = samples;
            b.swapSum = mean * double(samples);
            return b;
        };
        HistoryData data;
        // 08:00 6.0 · 10:00 5.0 · 11:00 8.0 · 12:00 1.0 · 13:00 no samples
        data.hours = {bucket(477056, 6.0), bucket(477058, 5.0), bucket(477059, 8.0), bucket(477060, 1.0), bucket(477061, 0, 0)};
        const HistoryEvent at9 = fix(ten - 3600, "Ended a", {}, 1);          // hour without bucket: 08:00's 6.0, after 10:00's 5.0
        const HistoryEvent at11 = fix(ten + 3600, "Ended b", {}, 1);         // exactly 11:00: 8.0 then 1.0
        const HistoryEvent at1130 = fix(ten + 5400, "Ended c", {}, 1);       // 8.0 then 12:00's 1.0: equal drop, later
        const HistoryEvent at1230 = fix(ten + 9000, "Ended d", {}, 1);       // 1.0 then empty 13:00 counts 0
        const HistoryEvent early = fix(kEight - 60, "Ended e", {}, 1);       // no bucket at or before it
        data.events = {early, at9, at11, at1130, at1230};
        // Over the whole range the drops are 1.0 at 09:00, 7.0 at 11:00 and at 11:30, and 1.0 at
        // 12:30. Of the two equal ones the earlier is kept.
        auto drop = data.biggestDrop(at(0), at(kEight * 2));
        QVERIFY(drop);
        QCOMPARE(drop->event, at11);
        QCOMPARE(drop->before, 8.0);
        QCOMPARE(drop->after, 1.0);
        // Bounds are included; the buckets around the event come from beyond the range.
        drop = data.biggestDrop(at(ten + 5400), at(ten + 5400));
        QVERIFY(drop);
        QCOMPARE(drop->event, at1130);
        drop = data.biggestDrop(at(ten + 9000), at(ten + 9000));
        QVERIFY(drop);
        // An hour that has a bucket but no samples counts as 0.0. That differs from an hour with
        // no bucket behind it, where there is no drop at all.
        QCOMPARE(drop->after, 0.0);
        // An hour without a bucket takes the latest earlier one's mean, however old.
        drop = data.biggestDrop(at(ten - 3600), at(ten - 3600));
        QVERIFY(drop);
        QCOMPARE(drop->before, 6.0);
        QCOMPARE(drop->after, 5.0);
        // No hour lies at or before this event, so there is nothing to compare with.
        QVERIFY(!data.biggestDrop(at(kEight - 60), at(kEight - 60)));
    }

    // Week line

    void weekLine_data()
    {
        QTest::addColumn<QList<int64_t>>("fixMBs");
        QTest::addColumn<QStringList>("holders"); // "id=title"
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QList<int64_t>{} << QStringList{} << QString();
        // Fixes are counted even if they gave back nothing, but the amount is named only when the
        // sum is above zero; 5 - 10 in the next row is left out in the same way.
        QTest::newRow("two fixes of nothing") << QList<int64_t>{0, 0} << QStringList{} << "This week: 2 fixes";
        QTest::newRow("negative sum") << QList<int64_t>{5, -10} << QStringList{} << "This week: 2 fixes";
        QTest::newRow("one runaway") << QList<int64_t>{} << QStringList{"holder:Slack=Slack grew to 4.0 GB in 6 min"} << "This week: 1 runaway named";
        // A runaway needs both: an id beginning with holder and a title saying that it grew. This
        // row lacks the second, the next one the first.
        QTest::newRow("not grown") << QList<int64_t>{} << QStringList{"holder:Slack=Slack holds 4.0 GB"} << QString();
        QTest::newRow("grew without holder") << QList<int64_t>{} << QStringList{"browser:Safari=Safari grew to 4.0 GB in 6 min"} << QString();
        QTest::newRow("two runaways one day") << QList<int64_t>{} << QStringList{"holder:Slack=Slack grew to 4.0 GB in 6 min", "holder:Mail=Mail grew to 2.0 GB in 9 min"} << "This week: 2 runaways named";
        QTest::newRow("one fix 999 MB") << QList<int64_t>{999} << QStringList{} << "This week: 1 fix " + kMiddot + " 999 MB given back";
        // The sum is formatted and not each fix: 400 + 600 reaches 1000 MB and so changes to GB.
        QTest::newRow("1000 MB") << QList<int64_t>{400, 600} << QStringList{} << "This week: 2 fixes " + kMiddot + " 1.0 GB given back";
        QTest::newRow("all three") << QList<int64_t>{1000, 1000, 300, 0} << QStringList{"holder:Slack=Slack grew from 1.2 GB to 3.4 GB in 6 min"}
                                   << "This week: 1 runaway named " + kMiddot + " 4 fixes " + kMiddot + " 2.3 GB given back";
    }
    void weekLine()
    {
        QFETCH(QList<int64_t>, fixMBs);
        QFETCH(QStringList, holders);
        QFETCH(QString, text);
        const QDateTime now = at(kEight); // 2024-06-03 08:00 UTC
        // May 30 lies inside the week that ends on June 3. The events are a day before now, since
        // they are judged by their own time.
        DayAggregate day = DayAggregate::fresh("2024-05-30");
        for (int64_t mb : fixMBs)
            day.events.append(fix(kEight - 86400, "Ended x", {}, mb));
        for (const QString& entry : holders)
            day.titles.insert(entry.section('=', 0, 0), entry.section('=', 1));
        const auto line = WeekProof::line({day}, now);
        // No line is compared as an empty text, which the rows write as a null string; QString
        // treats the two as equal.
        QCOMPARE(line.value_or(QString()), text);
    }

    void weekLineDays()
    {
        const QDateTime now = at(kEight); // week starts 2024-05-27 08:00 UTC
        const QString grew = "Slack grew to 4.0 GB in 6 min";
        DayAggregate old = DayAggregate::fresh("2024-05-26");
        old.titles = {{"holder:Slack", grew}};
        old.events = {fix(kEight - 8 * 86400, "Ended x", {}, 100)};
        DayAggregate first = DayAggregate::fresh("2024-05-27");
        first.titles = {{"holder:Slack", grew}};
        // Seven days back to the second still counts and one second more does not, so of 700 and 5
        // MB only the 5 remain.
        first.events = {fix(kEight - 7 * 86400 - 1, "Ended early", {}, 700), fix(kEight - 7 * 86400, "Ended edge", {}, 5)};
        DayAggregate future = DayAggregate::fresh("2024-06-09");
        future.titles = {{"holder:Slack", grew}};
        QVERIFY(!WeekProof::line({old}, now));
        // The same holder on two days counts twice, and the day after now counts too, so the total
        // is 2. The days are given out of order, which must not matter.
        QCOMPARE(*WeekProof::line({future, old, first}, now),
                 "This week: 2 runaways named " + kMiddot + " 1 fix " + kMiddot + " 5 MB given back");
    }

    void weekLineLocalDay()
    {
        // The week's first day is the local day of its start. POSIX zone names count west as positive.
        setZone("UTC-14");
        // The week starts at 22:00 local time on May 27, so that is the first day whose titles
        // count.
        const QDateTime now = at(kEight); // 2024-06-03 22:00 local
        DayAggregate day = DayAggregate::fresh("2024-05-27");
        day.titles = {{"holder:Slack", "Slack grew to 4.0 GB in 6 min"}};
        QVERIFY(WeekProof::line({day}, now));
        setZone("UTC+14"); // 2024-06-02 18:00 local: the week starts on May 26
        QVERIFY(WeekProof::line({day}, now));
        day.day = "2024-05-26";
        QVERIFY(WeekProof::line({day}, now));
        setZone("UTC-14");
        // Back in the first zone the same day, May 26, is one too early. Day and now are
        // unchanged, so the zone alone makes the difference.
        QVERIFY(!WeekProof::line({day}, now));
    }
};

MIREV_TEST_MAIN(TestHistory)
#include "tst_history.moc"
