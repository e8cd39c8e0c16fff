// Tests of reading the event log back.
#include "Core/Log/LogReader.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString fixtures = QStringLiteral(MIREV_TEST_DATA "/logreader");

// Each line gives one entry, and a missing or non-string value becomes an empty string, so
// comparing the result with an expected list checks count, order and content at once.
QStringList field(const QList<QJsonObject>& lines, const char* key)
{
    QStringList out;
    for (const QJsonObject& line : lines)
        out << line.value(QLatin1String(key)).toString();
    return out;
}

// The Qt Test macros return only from the function they stand in, so a failed check here ends the
// helper while the calling test runs on. The file is closed when the helper returns, so its bytes
// are on disk before the reader opens it.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// The tests compare what LogReader::lines returns either for the fixture folder or for a temporary
// folder filled by write(). A function ending in _data supplies the rows for the test of the same
// name.
class TestLogReader : public QObject {
    Q_OBJECT
private slots:
    void kindsAcrossDays_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("times");
        // Torn, non-object and invalid lines are passed over; a kind with blanks around its colon
        // or only inside a string value is not found; other extensions are not read.
        QTest::newRow("tick") << QStringList{"tick"}
                              << QStringList{"2026-03-01T08:00:05Z", "2026-03-01T08:00:09Z",
                                             "2026-03-02T09:00:00.250Z"};
        // The times are compared as stored text in file and line order, not as instants: the last
        // one, 11:00:05+02:00, is 09:00:05 UTC.
        QTest::newRow("panel") << QStringList{"panel"}
                               << QStringList{"2026-02-28T23:59:59Z", "2026-03-02T09:00:05",
                                              "2026-03-02T11:00:05+02:00"};
        // The fixtures hold kinds that begin with "shadow", as the last row shows, so a match on a
        // prefix would return lines here.
        QTest::newRow("prefix of a longer kind") << QStringList{"shadow"} << QStringList{};
        // An empty list of kinds selects nothing; it does not mean every kind.
        QTest::newRow("no kinds") << QStringList{} << QStringList{};
        // The kinds are asked for in an order of their own, but the result follows the files, with
        // times rising from 08:00:00 to 08:00:07.
        QTest::newRow("two kinds keep write order")
            << QStringList{"shadowOutcome", "launch", "shadowDecision"}
            << QStringList{"2026-03-01T08:00:00Z", "2026-03-01T08:00:06Z", "2026-03-01T08:00:07Z"};
    }
    void kindsAcrossDays()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, times);
        QCOMPARE(field(LogReader::lines(fixtures, kinds), "t"), times);
    }

    void parsedValues()
    {
        // The set of days keeps out the tick of 2026-03-02 that the unfiltered row above returns.
        // Two ticks and one shadowDecision of 2026-03-01 are left.
        const auto lines = LogReader::lines(fixtures, {"shadowDecision", "tick"}, QSet<QString>{"2026-03-01"});
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].value("kind").toString(), QString("tick"));
        QCOMPARE(lines[0].value("swapGB").toDouble(), 1.5);
        const QJsonArray top = lines[0].value("top").toArray();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0].toArray()[0].toString(), QString("Firefox"));
        QCOMPARE(top[0].toArray()[1].toInt(), 812);
        QCOMPARE(lines[1].value("reason").toString(), QString("idle / hidden"));
        QCOMPARE(lines[1].value("pids").toInt(), 2);
        QCOMPARE(lines[2].value("note").toString(), QString("a \"kind\":\"panel\" in a string"));
    }

    void days_data()
    {
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<int>("count");
        // These counts split the three panel lines of the unfiltered row: one on 2026-02-28 and
        // two on 2026-03-02.
        QTest::newRow("one day") << QStringList{"2026-03-02"} << 2;
        QTest::newRow("two days") << QStringList{"2026-02-28", "2026-03-02"} << 3;
        QTest::newRow("a day without a file") << QStringList{"2026-01-01"} << 0;
        QTest::newRow("name of another extension") << QStringList{"2026-03-03"} << 0;
        // An empty set admits no day, unlike leaving the argument out, which reads every day file.
        QTest::newRow("empty set") << QStringList{} << 0;
    }
    void days()
    {
        QFETCH(QStringList, days);
        QFETCH(int, count);
        const QSet<QString> set(days.begin(), days.end());
        QCOMPARE(LogReader::lines(fixtures, {"panel"}, set).size(), count);
    }

    void filesInNameOrder()
    {
        QTemporaryDir dir;
        // Written newest first, so the folder's own order is unlikely to be the name order.
        for (const char* day : {"2026-05-03", "2026-05-01", "2026-05-02", "2026-04-30"})
            write(dir.filePath(QString(day) + ".jsonl"),
                  QByteArray("{\"kind\":\"panel\",\"day\":\"") + day + "\"}\n");
        QCOMPARE(field(LogReader::lines(dir.path(), {"panel"}), "day"),
                 (QStringList{"2026-04-30", "2026-05-01", "2026-05-02", "2026-05-03"}));
    }

    void piecesAndDuplicates()
    {
        QTemporaryDir dir;
        // The first record contains both requested kinds, its own and one in a nested object, yet
        // must be returned once. The runs of blank lines around it must yield nothing.
        write(dir.filePath("2026-05-01.jsonl"),
              "\n\n{\"kind\":\"launch\",\"n\":1,\"inner\":{\"kind\":\"panel\"}}\n\n\n"
              "{\"kind\":\"panel\",\"n\":2}\r\n"
              "{\"kind\":\"panel\",\"n\":3}");
        const auto lines = LogReader::lines(dir.path(), {"panel", "launch"});
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0].value("n").toInt(), 1);
        QCOMPARE(lines[1].value("n").toInt(), 2);   // a carriage return is white space to JSON
        QCOMPARE(lines[2].value("n").toInt(), 3);   // complete though it has no line feed
    }

    // A large file is read in parts side by side; no line is lost, doubled or reordered at a cut.
    void largeFileKeepsWriteOrder()
    {
        QTemporaryDir dir;
        QByteArray bytes;
        int expected = 0;
        for (int i = 0; bytes.size() < 13 * 1024 * 1024; ++i) {
            const QByteArray kind = i % 3 == 0 ? "panel" : "tick";
            // The padding runs from 0 to 96 bytes, so line lengths vary and a cut at a fixed
            // offset can fall anywhere in a line.
            bytes += "{\"kind\":\"" + kind + "\",\"n\":" + QByteArray::number(i) + ",\"pad\":\""
                + QByteArray(i % 97, 'x') + "\"}\n";
            expected += kind == "tick";
        }
        // The torn line is not counted in expected, and its -1 would also fail the rising check
        // below.
        bytes += "{\"kind\":\"tick\",\"n\":-1";   // torn last line
        write(dir.filePath("2026-05-01.jsonl"), bytes);
        const auto lines = LogReader::lines(dir.path(), {"tick"});
        QCOMPARE(lines.size(), expected);
        // The first tick has n 1, because 0 was written as a panel. The size check rules out lost
        // lines, and strictly rising numbers rule out doubled or swapped ones.
        int previous = -1;
        for (const QJsonObject& line : lines) {
            const int n = line.value("n").toInt();
            QVERIFY(n > previous);
            QVERIFY(n % 3 != 0);
            previous = n;
        }
    }

    // A line over the bound is passed over, unparsed, whatever it holds, and the lines after it
    // are read; one longer than a read block is skipped across blocks.
    void linesOverTheBoundAreSkipped_data()
    {
        // The length counts the whole line without its line feed.
        QTest::addColumn<int>("longBytes");
        QTest::addColumn<bool>("lastUnfinished");
        QTest::newRow("just over") << int(LogReader::maxLineBytes) + 1 << false;
        QTest::newRow("3 MB") << 3 * 1024 * 1024 << false;
        QTest::newRow("20 MB, over a block") << 20 * 1024 * 1024 << false;
        QTest::newRow("20 MB without its line feed, last") << 20 * 1024 * 1024 << true;
    }
    void linesOverTheBoundAreSkipped()
    {
        QFETCH(int, longBytes);
        QFETCH(bool, lastUnfinished);
        QTemporaryDir dir;
        const QByteArray head = "{\"kind\":\"tick\",\"n\":2,\"pad\":\"";
        // The 2 is for the closing quote and brace. The head has 28 bytes, so a line of 3145728
        // bytes gets 3145698 letters of padding. The result is valid JSON of the wanted kind, so
        // length alone can exclude it.
        QByteArray longLine = head + QByteArray(longBytes - head.size() - 2, 'x') + "\"}";
        QCOMPARE(longLine.size(), longBytes);
        // The numbers show where reading went on: 1 stands before the long line, 3 after it in the
        // same file, and 4 in the next file.
        QByteArray bytes = "{\"kind\":\"tick\",\"n\":1}\n";
        if (lastUnfinished) {
            bytes += longLine;
        } else {
            bytes += longLine + "\n{\"kind\":\"tick\",\"n\":3}\n";
        }
        // The buffers are emptied once used, so up to 20 MB each is not held while the reader
        // works.
        longLine.clear();
        write(dir.filePath("2026-05-01.jsonl"), bytes);
        write(dir.filePath("2026-05-02.jsonl"), "{\"kind\":\"tick\",\"n\":4}\n");
        bytes.clear();
        QList<int> ns;
        for (const QJsonObject& line : LogReader::lines(dir.path(), {"tick"}))
            ns << line.value("n").toInt();
        QCOMPARE(ns, lastUnfinished ? (QList<int>{1, 4}) : (QList<int>{1, 3, 4}));
    }

    void lineAtTheBoundIsRead()
    {
        QTemporaryDir dir;
        const QByteArray head = "{\"kind\":\"tick\",\"n\":1,\"pad\":\"";
        // The bound itself is still allowed. This line has exactly maxLineBytes bytes before its
        // line feed, one fewer than the "just over" row above.
        const QByteArray line = head + QByteArray(int(LogReader::maxLineBytes) - head.size() - 2, 'x') + "\"}";
        write(dir.filePath("2026-05-01.jsonl"), line + "\n");
        QCOMPARE(LogReader::lines(dir.path(), {"tick"}).size(), 1);
    }

    void missingOrOddEntries()
    {
        // A folder that does not exist gives an empty list, not a failure.
        QCOMPARE(LogReader::lines(TestSupport::path("no such folder"), {"panel"}).size(), 0);

        QTemporaryDir dir;
        write(dir.filePath("2026-05-01.jsonl"), "{\"kind\":\"panel\",\"n\":1}\n");
        write(dir.filePath(".hidden.jsonl"), "{\"kind\":\"panel\",\"n\":0}\n");
        write(dir.filePath("2026-05-04.jsonl"), "");
        QVERIFY(QDir(dir.path()).mkdir("2026-05-02.jsonl"));
        // Opening a pipe for reading blocks until a writer comes, and none does here, so a reader
        // that opened this entry like a plain file would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("2026-05-03.jsonl")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("2026-05-01.jsonl"), dir.filePath("2026-05-05.jsonl")));
        QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("2026-05-06.jsonl")));
        const auto lines = LogReader::lines(dir.path(), {"panel"});
        QList<int> ns;
        for (const auto& line : lines)
            ns << line.value("n").toInt();
        // ".hidden" sorts before the digits; the link to a day file is read as that file.
        QCOMPARE(ns, (QList<int>{0, 1, 1}));
    }

    void date_data()
    {
        QTest::addColumn<QJsonValue>("t");
        QTest::addColumn<QDateTime>("expected");
        // An invalid QDateTime stands for "no date expected"; date() compares its validity with
        // whether the parser returned a value.
        const QDateTime none;
        QTest::newRow("written by the log") << QJsonValue("2026-03-01T08:00:05Z")
                                            << QDateTime(QDate(2026, 3, 1), QTime(8, 0, 5), Qt::UTC);
        // QDateTime compares instants, so 11:00:05 at +02:00 equals 09:00:05 UTC.
        QTest::newRow("numeric offset") << QJsonValue("2026-03-02T11:00:05+02:00")
                                        << QDateTime(QDate(2026, 3, 2), QTime(9, 0, 5), Qt::UTC);
        // Reading a line and parsing its time are separate: lines() returns a line with this very
        // time, while date() gives no value for it.
        QTest::newRow("fractional seconds") << QJsonValue("2026-03-02T09:00:00.250Z") << none;
        QTest::newRow("no zone") << QJsonValue("2026-03-02T09:00:05") << none;
        QTest::newRow("not a string") << QJsonValue(1772352005) << none;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << none;
        QTest::newRow("blank") << QJsonValue("2026-03-02 09:00:05Z") << none;
    }
    void date()
    {
        QFETCH(QJsonValue, t);
        QFETCH(QDateTime, expected);
        QJsonObject line{{"kind", "tick"}};
        // The "missing" row gets a line that has no "t" key at all.
        if (!t.isUndefined())
            line.insert("t", t);
        const auto parsed = LogReader::date(line);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(*parsed, expected);
    }
};

MIREV_TEST_MAIN(TestLogReader)
#include "tst_logreader.moc"
