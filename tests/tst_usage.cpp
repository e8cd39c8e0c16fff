// Tests of the usage report: its counts, days and sending.
#include "Core/Monitor/Monitor.h"
#include "Core/Report/Usage.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/AppInfo.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace {

// A small HTTP site on localhost that records each request and answers with scripted statuses.
class ReportSite {
public:
    // One request as it arrived. The content type stays empty if the client sent no such header.
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    // In order of arrival, with refused requests included, since a request is recorded before its
    // answer is chosen.
    QList<Request> requests;
    QList<int> statuses;  // answers in order; 200 once they run out

    // The system picks a free port for IPv4 and IPv6 then takes the same number, so a single URL
    // fits both. Only a failure on IPv4 counts as failure.
    bool listen()
    {
        if (!v4.listen(QHostAddress::LocalHost))
            return false;
        // "localhost" may resolve to ::1 first; answer there too where the machine has it.
        v6.listen(QHostAddress::LocalHostIPv6, v4.serverPort());
        // The handlers capture this object's address, so the site must stay where it was built;
        // the tests keep it behind a pointer.
        for (QTcpServer* server : {&v4, &v6})
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server] { accept(server); });
        return true;
    }
    // Needs a listening server, because the port is read from it on each call. A path must bring
    // its own leading slash.
    QString url(const QString& path = QString()) const
    {
        return QStringLiteral("http://localhost:%1%2").arg(v4.serverPort()).arg(path);
    }
    // Later connections are refused. The port reads as 0 from then on, so take the URL before
    // closing.
    void close()
    {
        v4.close();
        v6.close();
    }

private:
    QTcpServer v4;
    QTcpServer v6;

    void accept(QTcpServer* server)
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // Each connection has its own buffer, kept alive by the handler that captures it and
            // released when the socket is deleted.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // A request can arrive in several pieces. Each piece is appended and the whole buffer
            // is tried again; it is cleared only after an answer has been given.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (read(*buffer, socket))
                    buffer->clear();
            });
        }
    }

    // Answers once a whole request is in the buffer.
    bool read(const QByteArray& buffer, QTcpSocket* socket)
    {
        // A blank line ends the headers. Without one the request is incomplete, and the caller
        // keeps the bytes for the next round.
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return false;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. value() gives an empty entry where a part is missing.
        const QList<QByteArray> headerLines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = headerLines.value(0).trimmed().split(' ');
        Request request{requestLine.value(0), requestLine.value(1), {}, {}};
        // Stays 0 without a Content-Length header, so a request made of headers alone is complete
        // at the blank line.
        qsizetype length = 0;
        for (const QByteArray& header : headerLines.mid(1)) {
            const qsizetype colon = header.indexOf(':');
            // Header names are case-insensitive in HTTP, so they are compared in lower case.
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            if (name == "content-type")
                request.contentType = value;
        }
        // The 4 is the blank-line separator itself. With headers ending at 100 and a length of 50,
        // the answer waits for 154 bytes.
        if (buffer.size() < headerEnd + 4 + length)
            return false;
        request.body = buffer.mid(headerEnd + 4, length);
        requests.append(request);
        // Each complete request uses up one scripted status. With {200, 500} a third request would
        // get 200.
        const int status = statuses.isEmpty() ? 200 : statuses.takeFirst();
        QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nConnection: close\r\n";
        // A 204 answer has no body, so it carries neither a length nor the two bytes "ok".
        if (status != 204)
            answer += "Content-Length: 2\r\n\r\nok";
        else
            answer += "\r\n";
        socket->write(answer);
        // Closes only after the pending answer has been written; the disconnected signal then
        // deletes the socket.
        socket->disconnectFromHost();
        return true;
    }
};

// The fixed "today" for sending and previewing, in local time. The log of 2024-05-12 is therefore
// the unfinished day.
const QDateTime now(QDate(2024, 5, 12), QTime(12, 0));

// A day's log with one JSON object per line: a launch, two ticks of which one has a breach, a
// finding, a kill, a remedy, a panel and a shadow decision. The names, paths and reason in it are
// what sendsEveryDueDay searches for in the sent bodies, so keep its word list in step with this
// text.
QByteArray dayLog(const QString& day)
{
    const QByteArray t = day.toUtf8() + "T10:00:00Z";
    return QByteArray()
        + R"({"t":")" + t + R"(","kind":"launch","session":"5F2A9C1E","version":"0.1.0"})" + "\n"
        + R"({"t":")" + t + R"(","kind":"tick","session":"5F2A9C1E","swapGB":9.5,"swapOutMBps":0.0,"memFreePct":12,"diskFreeGB":80.2,"load":3.1,"gpu":-1,"procs":412,"orphans":1,"hogs":0,"sessions":1,"breaches":["swap 9.5 GB"],"top":[["Secret Project Editor",2048],["Slack",700]]})" + "\n"
        + R"({"t":")" + t + R"(","kind":"tick","session":"5F2A9C1E","swapGB":1.0,"swapOutMBps":0.0,"memFreePct":30,"diskFreeGB":80.2,"load":1.0,"gpu":-1,"procs":400,"orphans":0,"hogs":0,"sessions":0,"breaches":[],"top":[]})" + "\n"
        + R"({"t":")" + t + R"(","kind":"finding","session":"5F2A9C1E","id":"orphan:4711","severity":1,"title":"node left running by \/home\/ada\/secret","evidence":"node \/home\/ada\/secret\/server.js","gainMB":300})" + "\n"
        + R"({"t":")" + t + R"(","kind":"kill","session":"5F2A9C1E","pid":4711,"group":"node","cmd":"node \/home\/ada\/secret\/server.js","ageH":3.5,"mb":300,"children":0,"survivors":[]})" + "\n"
        + R"({"t":")" + t + R"(","kind":"remedy","session":"5F2A9C1E","finding":"orphan:4711","gainMB":300,"survivors":[]})" + "\n"
        + R"({"t":")" + t + R"(","kind":"panel","session":"5F2A9C1E"})" + "\n"
        + R"({"t":")" + t + R"(","kind":"shadowDecision","session":"5F2A9C1E","action":"pause","target":"Slack","pids":3,"gainMB":700,"reason":"idle for 2 h"})" + "\n";
}

// A failed open marks the test as failed but returns only from this helper, so the calling test
// runs on. The file is flushed and closed when it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Bytes that are not a JSON object come back as an empty object, not as an error.
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Stops the whole run on a malformed literal. Otherwise a typing slip would look like an event
// that the report ignores, and a test could pass for that reason.
QJsonObject line(const QByteArray& json)
{
    const QJsonObject object = parse(json);
    if (object.isEmpty())
        qFatal("bad test line %s", json.constData());
    return object;
}

// Everything but the lines is fixed, so differences between two results come from the lines alone.
QJsonObject reportOf(const QList<QByteArray>& lines)
{
    QList<QJsonObject> parsed;
    for (const QByteArray& json : lines)
        parsed << line(json);
    return Usage::report("2024-05-10", parsed, "ID", "1.0", "6.1", 16);
}

} // namespace

// Reports are checked at two levels. Usage::report is called directly with made-up log lines to
// pin down the counting, while the sending tests run the whole path: log files in a temporary
// folder, settings that hold the sharing switch, identifier and last sent day, and a local site
// that records what arrives. The sent day links attempts together, as it moves forward only with
// accepted days.
class TestUsage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> logDir;
    // Made anew before each test and each data row, so requests and scripted statuses do not carry
    // over.
    std::unique_ptr<ReportSite> site;

    // Log days 2024-05-09 to 2024-05-12 (today), sharing switched on during 2024-05-09.
    void prepareThreeDueDays()
    {
        for (const QString day : {"2024-05-09", "2024-05-10", "2024-05-11", "2024-05-12"})
            writeFile(logDir->filePath(day + ".jsonl"), dayLog(day));
        // Switching on stores the day before as already sent. With 05-08 stored and 05-12 as
        // today, the days due are 05-09, 05-10 and 05-11.
        Usage::setOn(true, QDateTime(QDate(2024, 5, 9), QTime(9, 30)));
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-08"));
    }

    // Starts an attempt and runs this thread's event loop until it ends. Blocking on the future
    // instead would keep the site from answering, and the attempt would be waiting for that
    // answer.
    void send()
    {
        QFuture<void> attempt = Usage::sendInBackground(now, logDir->path());
        // The site answers on this thread while the attempt waits on its own.
        QTRY_VERIFY_WITH_TIMEOUT(attempt.isFinished(), 30000);
    }

    // The days in the order they were received, whether or not the site accepted them. A day that
    // is tried again appears twice.
    QStringList sentDays() const
    {
        QStringList days;
        for (const auto& request : site->requests)
            days << parse(request.body).value("day").toString();
        return days;
    }

private slots:
    // The site has to listen before its URL is taken, as the port is unknown until then.
    void init()
    {
        logDir = std::make_unique<QTemporaryDir>();
        site = std::make_unique<ReportSite>();
        QVERIFY(site->listen());
        AppInfo::overrideForTests("1.4.0", site->url());
    }
    // The settings file goes too, so the next test starts with sharing off, no identifier and no
    // sent day. The app override stays, but init replaces it.
    void cleanup()
    {
        site.reset();
        logDir.reset();
        QFile::remove(UserDefaults::file());
    }

    // --- the site ---
    void siteCheck_data()
    {
        // An empty second column means that the text is refused. Accepted addresses come back
        // exactly as written, trailing slash included.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("site");
        QTest::newRow("https") << "https://usage.example.org" << "https://usage.example.org";
        QTest::newRow("https with a path") << "https://example.org/mirev/" << "https://example.org/mirev/";
        QTest::newRow("https with a port") << "https://example.org:8443" << "https://example.org:8443";
        QTest::newRow("localhost with a port") << "http://localhost:8080" << "http://localhost:8080";
        QTest::newRow("localhost with a port and path") << "http://localhost:8080/r" << "http://localhost:8080/r";
        // Plain HTTP is accepted for the name localhost with an explicit port; the rows that
        // follow probe the edges of that exception.
        QTest::newRow("localhost without a port") << "http://localhost" << "";
        QTest::newRow("localhost with an empty port") << "http://localhost:/" << "";
        QTest::newRow("numeric loopback") << "http://127.0.0.1:8080" << "";
        QTest::newRow("numeric IPv6 loopback") << "http://[::1]:8080" << "";
        QTest::newRow("plain HTTP elsewhere") << "http://example.org:80" << "";
        // Everything before the @ is user information, so the host here is example.org. A test of
        // how the text begins would wrongly let it through.
        QTest::newRow("localhost as the user part") << "http://localhost:80@example.org/" << "";
        QTest::newRow("localhost as the user part, no port") << "http://localhost:@example.org:80/" << "";
        // What follows the colon is not a number, so this is no valid port and must not pass as
        // localhost.
        QTest::newRow("a longer host name") << "http://localhost:8080.example.org" << "";
        QTest::newRow("https without a host") << "https://" << "";
        QTest::newRow("ftp") << "ftp://example.org" << "";
        // QUrl lower-cases a scheme when it parses, so refusing this row depends on looking at the
        // text as given.
        QTest::newRow("upper-case scheme") << "HTTPS://example.org" << "";
        QTest::newRow("leading blank") << " https://example.org" << "";
        QTest::newRow("empty") << "" << "";
    }
    // The same text is judged twice, directly and through the app's configured site, so the two
    // answers cannot drift apart.
    void siteCheck()
    {
        QFETCH(QString, text);
        QFETCH(QString, site);
        const auto url = Usage::siteFrom(text);
        QCOMPARE(url ? url->toString() : QString(), site);
        AppInfo::overrideForTests("1.4.0", text);
        QCOMPARE(Usage::available(), !site.isEmpty());
    }

    // --- the days ---
    void due_data()
    {
        QTest::addColumn<QStringList>("logDays");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QStringList>("due");
        QStringList twelve;
        // The day is padded to two digits, as in 2024-05-01, so that sorting the text also sorts
        // the dates.
        for (int d = 1; d <= 12; ++d)
            twelve << QStringLiteral("2024-05-%1").arg(d, 2, 10, QLatin1Char('0'));
        // After 05-02 and before 05-12 lie nine days, 05-03 to 05-11. Only the latest seven are
        // due, so 05-03 and 05-04 are left out.
        QTest::newRow("latest seven of nine")
            << twelve << "2024-05-02" << "2024-05-12"
            << QStringList{"2024-05-05", "2024-05-06", "2024-05-07", "2024-05-08", "2024-05-09", "2024-05-10",
                           "2024-05-11"};
        // Today is not due even when sharing began today, because its log can still grow; the next
        // row shows it becoming due a day later.
        QTest::newRow("switched on today") << QStringList{"2024-05-10"} << "2024-05-09" << "2024-05-10" << QStringList{};
        QTest::newRow("the day after") << QStringList{"2024-05-11", "2024-05-10"} << "2024-05-09" << "2024-05-11"
                                       << QStringList{"2024-05-10"};
        QTest::newRow("today's file only") << QStringList{"2024-05-12"} << "2024-05-01" << "2024-05-12" << QStringList{};
        // Without a sent day there is no starting point, so nothing is due, however many logs
        // exist.
        QTest::newRow("never sent") << twelve << "" << "2024-05-12" << QStringList{};
        QTest::newRow("unordered") << QStringList{"2024-05-08", "2024-05-06", "2024-05-07"} << "2024-05-05"
                                   << "2024-05-12" << QStringList{"2024-05-06", "2024-05-07", "2024-05-08"};
        QTest::newRow("sent day itself not again") << QStringList{"2024-05-05", "2024-05-06"} << "2024-05-05"
                                                   << "2024-05-12" << QStringList{"2024-05-06"};
    }
    void due()
    {
        QFETCH(QStringList, logDays);
        QFETCH(QString, sent);
        QFETCH(QString, today);
        QFETCH(QStringList, due);
        // An empty cell in the table stands for a missing sent day, which is passed as no value
        // rather than as empty text.
        QCOMPARE(Usage::due(logDays, sent.isEmpty() ? std::nullopt : std::optional<QString>(sent), today), due);
    }

    void switchingOnAndOff()
    {
        QVERIFY(!Usage::isOn());
        QVERIFY(!Usage::id());
        // The stored day is the one before, 05-09, so the day of switching on is itself the first
        // to be reported.
        Usage::setOn(true, QDateTime(QDate(2024, 5, 10), QTime(0, 30)));
        QVERIFY(Usage::isOn());
        const auto first = Usage::id();
        QVERIFY(first);
        // A UUID without braces: 32 hexadecimal digits and 4 hyphens. The upper-case form is
        // checked next, and the parse shows that it is well formed.
        QCOMPARE(first->size(), 36);
        QCOMPARE(*first, first->toUpper());
        QVERIFY(!QUuid::fromString(*first).isNull());
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-09"));

        // Switching on again makes a new identifier and resets the sent day.
        UserDefaults::setText("usageSentDay", "2024-05-20");
        // The day before 1 June is 31 May, so the step back has to be made on the calendar and not
        // on the day number.
        Usage::setOn(true, QDateTime(QDate(2024, 6, 1), QTime(23, 59)));
        QVERIFY(Usage::id() != first);
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-31"));

        Usage::setOn(false, now);
        QVERIFY(!Usage::isOn());
        QVERIFY(!Usage::id());
        QVERIFY(!UserDefaults::contains("usageSentDay"));
        // Switching off leaves an explicit false behind, while the identifier and the sent day are
        // gone.
        QCOMPARE(UserDefaults::boolean("shareUsage"), std::optional<bool>(false));
    }

    // These times are local, one second before midnight and at midnight. Going through UTC would
    // move one or the other to a neighbouring day in most time zones.
    void dayIsTheLocalDay()
    {
        QCOMPARE(Usage::day(QDateTime(QDate(2024, 5, 10), QTime(23, 59, 59))), QStringLiteral("2024-05-10"));
        QCOMPARE(Usage::day(QDateTime(QDate(2024, 1, 2), QTime(0, 0))), QStringLiteral("2024-01-02"));
    }

    // --- the body ---
    void quietDay()
    {
        // A day without events still fills in every key checked here, with empty objects and a
        // zero. The alertsAllowed key is absent, as it depends on a notifications line.
        const QJsonObject body = Usage::report("2024-05-10", {}, "ID-1", "1.4.0", "6.1", 16);
        QCOMPARE(body, (QJsonObject{{"v", 1}, {"id", "ID-1"}, {"day", "2024-05-10"}, {"app", "1.4.0"}, {"os", "6.1"},
                                    {"ramGB", 16}, {"counts", QJsonObject()}, {"findings", QJsonObject()},
                                    {"fixed", QJsonObject()}, {"freedMB", 0}, {"safety", QJsonObject()}}));
    }

    // The first loop gives one line for each kind that is counted under its own name. The lines
    // after it cover kinds with conditions, fields of the wrong type, and lines that should leave
    // no trace.
    void countsOfEveryKind()
    {
        QList<QByteArray> lines;
        for (const char* kind : {"launch", "notify", "notificationAction", "panel", "feedback", "crash", "hang",
                                 "suggestionShown", "suggestionAccepted", "suggestionDismissed", "autopilotAction"})
            lines << "{\"t\":\"2024-05-10T10:00:00Z\",\"kind\":\"" + QByteArray(kind) + "\"}";
        lines << R"({"kind":"panel"})"
              << R"({"kind":"tick","breaches":["swap 9.5 GB"]})"
              << R"({"kind":"tick","breaches":[]})"
              << R"({"kind":"tick","breaches":"swap"})"
              << R"({"kind":"tick"})"
              << R"({"kind":"fixAll","findings":["orphan:1"],"cancelled":true})"
              << R"({"kind":"fixAll","findings":["orphan:1"],"survivors":[],"refused":[]})"
              << R"({"kind":"fixAll","cancelled":"true"})"
              << R"({"kind":"window","open":true})"
              << R"({"kind":"window","open":false})"
              << R"({"kind":"window","open":1})"
              << R"({"kind":"remedy","finding":"hog:12","gainMB":10,"refused":"not yours"})"
              << R"({"kind":"remedy","finding":"hog:12","gainMB":10,"needsConfirmation":"busy"})"
              << R"({"kind":"self","mb":80})"
              << R"({"kind":7})"
              << R"({"t":"2024-05-10T10:00:00Z"})";
        // The second panel line makes 2. All four ticks are samples, but only the one with a
        // non-empty breach array is under pressure. Of the fixAll lines, just the boolean true
        // counts as cancelled; the text "true" goes to free, making 2. A window counts only when
        // open is boolean true. A refusal and a needed confirmation are both refused remedies. The
        // kind self, a numeric kind and a missing kind add nothing.
        const QJsonObject counts = reportOf(lines).value("counts").toObject();
        QCOMPARE(counts, (QJsonObject{{"launch", 1}, {"notify", 1}, {"notificationAction", 1}, {"panel", 2},
                                      {"feedback", 1}, {"crash", 1}, {"hang", 1}, {"suggestionShown", 1},
                                      {"suggestionAccepted", 1}, {"suggestionDismissed", 1}, {"autopilotAction", 1},
                                      {"samples", 4}, {"pressureSamples", 1}, {"freeCancelled", 1}, {"free", 2},
                                      {"windowOpens", 1}, {"remedyRefused", 2}}));
    }

    void findingKinds_data()
    {
        // The id is raw JSON with its quotes, which lets the last row supply a number instead of
        // text.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("kind");
        QTest::newRow("orphan with a pid") << QByteArray(R"("orphan:4711")") << "orphan";
        QTest::newRow("bare kind") << QByteArray(R"("sessions")") << "sessions";
        // Only the part before the first colon decides the kind; the rest, which may hold further
        // colons, is not reported.
        QTest::newRow("holder of a group") << QByteArray(R"("holder:Code Helper:x")") << "holder";
        // A prefix outside the known kinds falls under "other", so unexpected text in a log does
        // not become a key in the report. The match is case-sensitive, as "Orphan:1" shows.
        QTest::newRow("synthetic quit") << QByteArray(R"("app:Mail")") << "other";
        QTest::newRow("unknown") << QByteArray(R"("gremlin")") << "other";
        QTest::newRow("kind in another case") << QByteArray(R"("Orphan:1")") << "other";
        QTest::newRow("not text") << QByteArray("17") << "other";
    }
    void findingKinds()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, kind);
        // The same id goes through a finding and a remedy, so both tallies must sort it alike.
        const QJsonObject body = reportOf({R"({"kind":"finding","id":)" + id + "}",
                                           R"({"kind":"remedy","finding":)" + id + R"(,"gainMB":5,"survivors":[]})"});
        QCOMPARE(body.value("findings").toObject(), (QJsonObject{{kind, 1}}));
        QCOMPARE(body.value("fixed").toObject(), (QJsonObject{{kind, 1}}));
        QCOMPARE(Usage::findingKinds().size(), 12);
    }

    void remedies()
    {
        // The freed total is 300 + 900 = 1200: the fractional 12.5 and the missing gain add 0,
        // though both remedies still count as fixed. Survivors do not change that either. The
        // refused remedy adds neither a fix nor its 50 MB and appears only in the counts.
        const QJsonObject body = reportOf({
            R"({"kind":"remedy","finding":"orphan:123","gainMB":300,"survivors":[]})",
            R"({"kind":"remedy","finding":"app:Mail","gainMB":900,"quit":true,"survivors":[]})",
            R"({"kind":"remedy","finding":"orphan:124","gainMB":12.5,"survivors":[124]})",
            R"({"kind":"remedy","finding":"orphan:125","survivors":[]})",
            R"({"kind":"remedy","finding":"orphan:126","gainMB":50,"refused":"Not yours"})",
        });
        QCOMPARE(body.value("fixed").toObject(), (QJsonObject{{"orphan", 3}, {"other", 1}}));
        QCOMPARE(body.value("freedMB").toInteger(), 1200);
        QCOMPARE(body.value("counts").toObject(), (QJsonObject{{"remedyRefused", 1}}));
    }

    void absurdGainsNeitherWrapNorSubtract()
    {
        // Two gains of 8e18 make 1.6e19, beyond the 64-bit maximum of about 9.22e18, so the sum
        // stops at that maximum. A negative gain is taken as 0: it does not lower the full total,
        // and alone it gives 0 rather than -500.
        const QJsonObject body = reportOf({
            R"({"kind":"remedy","finding":"orphan:1","gainMB":8000000000000000000,"survivors":[]})",
            R"({"kind":"remedy","finding":"orphan:2","gainMB":8000000000000000000,"survivors":[]})",
            R"({"kind":"remedy","finding":"orphan:3","gainMB":-500,"survivors":[]})",
        });
        QCOMPARE(body.value("freedMB").toInteger(), std::numeric_limits<qint64>::max());
        QCOMPARE(reportOf({R"({"kind":"remedy","finding":"orphan:3","gainMB":-500,"survivors":[]})"}).value("freedMB").toInteger(), 0);
    }

    void alertsAllowed_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QJsonValue>("allowed");
        // An undefined value stands for a report without the key, which differs from one that says
        // false.
        QTest::newRow("none") << QList<QByteArray>{R"({"kind":"panel"})"} << QJsonValue(QJsonValue::Undefined);
        // The last notifications line of the day decides, as the reversed row below confirms.
        QTest::newRow("allowed then denied")
            << QList<QByteArray>{R"({"kind":"notifications","denied":false})", R"({"kind":"notifications","denied":true})"}
            << QJsonValue(false);
        QTest::newRow("denied then allowed")
            << QList<QByteArray>{R"({"kind":"notifications","denied":true})", R"({"kind":"notifications","denied":false})"}
            << QJsonValue(true);
        // Only a boolean true in denied means denied; a missing or wrongly typed field is read as
        // allowed.
        QTest::newRow("denied missing") << QList<QByteArray>{R"({"kind":"notifications"})"} << QJsonValue(true);
        QTest::newRow("denied not a boolean") << QList<QByteArray>{R"({"kind":"notifications","denied":"yes"})"}
                                              << QJsonValue(true);
    }
    void alertsAllowed()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QJsonValue, allowed);
        const QJsonObject body = reportOf(lines);
        // Presence is checked separately from the value, since reading a missing key also yields
        // an undefined value.
        QCOMPARE(body.contains("alertsAllowed"), !allowed.isUndefined());
        QCOMPARE(body.value("alertsAllowed"), allowed);
    }

    void safety()
    {
        // An outcome beginning with "regret:" is a regret, and the word after it is dropped.
        // Others count as held, even if the outcome is missing or a number, which gives demote 2
        // and restart 1. Decisions need no more than a known action: demote gets 2, while quit, a
        // missing action and a numeric one are ignored.
        const QJsonObject body = reportOf({
            R"({"kind":"shadowOutcome","action":"pause","target":"Slack","outcome":"regret:focused","afterMin":60})",
            R"({"kind":"shadowDecision","action":"demote","target":"Chrome","pids":2,"gainMB":0,"reason":"x"})",
            R"({"kind":"shadowDecision","action":"demote","target":"Chrome"})",
            R"({"kind":"shadowOutcome","action":"demote","target":"Chrome","outcome":"held"})",
            R"({"kind":"shadowOutcome","action":"demote","target":"Chrome"})",
            R"({"kind":"shadowOutcome","action":"restart","target":"Code","outcome":"regret:regrew"})",
            R"({"kind":"shadowOutcome","action":"restart","target":"Code","outcome":5})",
            R"({"kind":"shadowDecision","action":"quit","target":"Mail"})",
            R"({"kind":"shadowDecision","target":"Mail"})",
            R"({"kind":"shadowDecision","action":3})",
        });
        QCOMPARE(body.value("safety").toObject(),
                 (QJsonObject{{"pause", QJsonObject{{"regret", 1}}},
                              {"demote", QJsonObject{{"decided", 2}, {"held", 2}}},
                              {"restart", QJsonObject{{"regret", 1}, {"held", 1}}}}));
        // Shadow lines are tallied under safety alone and leave the general counts empty.
        QCOMPARE(body.value("counts").toObject(), QJsonObject());
    }

    // Rounds to the nearest whole GB of 2^30 bytes, with a half going up: 17.5 gives 18 and 16.49
    // gives 16.
    void ramGB()
    {
        QCOMPARE(Usage::ramGB(uint64_t(17.5 * (1 << 30))), 18);
        QCOMPARE(Usage::ramGB(uint64_t(16) << 30), 16);
        QCOMPARE(Usage::ramGB(uint64_t(16.49 * (1 << 30))), 16);
        QCOMPARE(Usage::ramGB(0), 0);
    }

    // --- sending ---
    void sendsEveryDueDay()
    {
        prepareThreeDueDays();
        send();
        QCOMPARE(sentDays(), (QStringList{"2024-05-09", "2024-05-10", "2024-05-11"}));
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-11"));
        // The path is the site's own plus "u", so a site without a path is reached at "/u".
        for (const auto& request : site->requests) {
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, QByteArray("/u"));
            QCOMPARE(request.contentType, QByteArray("application/json"));
            // Compact JSON, counts only: no names, paths or command lines of the day's lines.
            QVERIFY(!request.body.contains(' '));
            QVERIFY(!request.body.contains('\n'));
            // These words come from the app names, paths, command lines, reason and breach text in
            // dayLog. Finding one in a body would mean that log text had leaked into the report.
            for (const char* secret : {"Secret", "Slack", "secret", "home", "node", "server.js", "idle", "swap"})
                QVERIFY2(!request.body.contains(secret), secret);
        }
        // The middle day, 2024-05-10. Its log has no notifications line, so the exact key set
        // lacks alertsAllowed.
        const QJsonObject body = parse(site->requests[1].body);
        const QStringList keys = body.keys();
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()),
                 (QSet<QString>{"v", "id", "day", "app", "os", "ramGB", "counts", "findings", "fixed", "freedMB",
                                "safety"}));
        QCOMPARE(body.value("v").toInt(), 1);
        QCOMPARE(body.value("id").toString(), *Usage::id());
        QCOMPARE(body.value("app").toString(), QStringLiteral("1.4.0"));
        QVERIFY(QRegularExpression("^\\d+\\.\\d+$").match(body.value("os").toString()).hasMatch());
        QCOMPARE(body.value("ramGB").toInt(), Usage::ramGB(Monitor::physicalRAM()));
        // The kill, finding, remedy and shadow lines are missing here: the last three are tallied
        // in their own objects, and a kill is not reported at all.
        QCOMPARE(body.value("counts").toObject(),
                 (QJsonObject{{"launch", 1}, {"samples", 2}, {"pressureSamples", 1}, {"panel", 1}}));
        QCOMPARE(body.value("findings").toObject(), (QJsonObject{{"orphan", 1}}));
        QCOMPARE(body.value("fixed").toObject(), (QJsonObject{{"orphan", 1}}));
        QCOMPARE(body.value("freedMB").toInt(), 300);
        QCOMPARE(body.value("safety").toObject(), (QJsonObject{{"pause", QJsonObject{{"decided", 1}}}}));
        qDebug().noquote() << "body received by the site:" << site->requests[1].body;

        // Nothing is due any more.
        send();
        // The sent day is now 05-11 and the only later log is today's, so the second attempt adds
        // no request to the three.
        QCOMPARE(site->requests.size(), 3);
    }

    void aFailedAnswerLeavesTheRestForTheNextAttempt()
    {
        prepareThreeDueDays();
        // The first day is accepted and the second refused. The attempt stops there, so 05-11 is
        // not tried and the sent day rests at 05-09.
        site->statuses = {200, 500};
        send();
        QCOMPARE(sentDays(), (QStringList{"2024-05-09", "2024-05-10"}));
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-09"));

        site->requests.clear();
        // Starts again with the refused day. The scripted statuses are used up, so both remaining
        // days get 200.
        send();
        QCOMPARE(sentDays(), (QStringList{"2024-05-10", "2024-05-11"}));
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-11"));
    }

    // An expected day of 05-08 is the value from before the attempt, meaning that nothing was
    // accepted; 05-11 means that all three days were. The accepted rows are 2xx statuses.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentDay");
        QTest::newRow("204 accepted") << 204 << "2024-05-11";
        QTest::newRow("201 accepted") << 201 << "2024-05-11";
        QTest::newRow("404 refused") << 404 << "2024-05-08";
        QTest::newRow("302 without a location refused") << 302 << "2024-05-08";
        QTest::newRow("199 refused") << 199 << "2024-05-08";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QString, sentDay);
        prepareThreeDueDays();
        // One status for each of the three due days, so an accepted attempt gets the same answer
        // throughout.
        site->statuses = {status, status, status};
        send();
        // The first refusal ends the attempt, hence one request instead of three.
        QCOMPARE(site->requests.size(), sentDay == "2024-05-08" ? 1 : 3);
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>(sentDay));
    }

    void anUnreachableSiteSendsNothing()
    {
        prepareThreeDueDays();
        // The address stays configured but nobody listens there. The sent day must not move, or
        // the days would be lost when the site returns.
        site->close();
        send();
        QCOMPARE(UserDefaults::text("usageSentDay"), std::optional<QString>("2024-05-08"));
    }

    void theSitesPathIsKept()
    {
        prepareThreeDueDays();
        // The trailing slash is not doubled: "/reports/" becomes "/reports/u". The empty version
        // is reported as "dev".
        AppInfo::overrideForTests("", site->url("/reports/"));
        send();
        QCOMPARE(site->requests.size(), 3);
        QCOMPARE(site->requests[0].path, QByteArray("/reports/u"));
        QCOMPARE(parse(site->requests[0].body).value("app").toString(), QStringLiteral("dev"));
    }

    void nothingIsSent_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("sharing off") << "off";
        QTest::newRow("no site") << "no site";
        QTest::newRow("a refused site") << "refused site";
        QTest::newRow("no identifier") << "no id";
        QTest::newRow("no sent day") << "no sent day";
        QTest::newRow("sent up to yesterday") << "sent";
    }
    // Starts from a state in which three days would be sent, then takes away a single condition,
    // so an empty request list is due to that condition.
    void nothingIsSent()
    {
        QFETCH(QString, why);
        prepareThreeDueDays();
        if (why == "off")
            UserDefaults::setBoolean("shareUsage", false);
        if (why == "no site")
            AppInfo::overrideForTests("1.4.0", "");
        // The numeric address reaches the same listener, so a request sent in spite of the rule
        // would be recorded and fail the test.
        if (why == "refused site")
            AppInfo::overrideForTests("1.4.0", site->url().replace("localhost", "127.0.0.1"));
        if (why == "no id")
            UserDefaults::remove("usageID");
        if (why == "no sent day")
            UserDefaults::remove("usageSentDay");
        // The stored day equals yesterday, which leaves no finished day after it.
        if (why == "sent")
            UserDefaults::setText("usageSentDay", "2024-05-11");
        send();
        // Give a stray request time to arrive.
        QTest::qWait(200);
        QVERIFY(site->requests.isEmpty());
    }

    void sendingWorksOnAWorkerThreadTwice()
    {
        // Two attempts in a row on pool threads, each with its own network objects.
        prepareThreeDueDays();
        // The first attempt ends at the refused 05-09. The second repeats it and goes on through
        // 05-11, which makes four requests in total.
        site->statuses = {500};
        send();
        send();
        QCOMPARE(sentDays(), (QStringList{"2024-05-09", "2024-05-09", "2024-05-10", "2024-05-11"}));
        QVERIFY(QThread::currentThread() == qApp->thread());
    }

    // --- the preview ---
    void previewWithSharingOff()
    {
        // Only today's log exists. The preview shows the current day, which sending leaves out,
        // and works without an identifier by putting a sentence in its place.
        writeFile(logDir->filePath("2024-05-12.jsonl"), dayLog("2024-05-12"));
        const QString text = Usage::preview(now, logDir->path());
        // The preview is indented for reading, unlike the compact body that is sent.
        QVERIFY(text.contains("\n    \"counts\": {\n"));
        const QJsonObject body = parse(text.toUtf8());
        QCOMPARE(body.value("id").toString(), QStringLiteral("made when you switch this on"));
        QCOMPARE(body.value("day").toString(), QStringLiteral("2024-05-12"));
        QCOMPARE(body.value("counts").toObject().value("samples").toInt(), 2);
        // Keys sorted.
        QVERIFY(text.indexOf("\"app\"") < text.indexOf("\"counts\""));
        QVERIFY(text.indexOf("\"counts\"") < text.indexOf("\"v\""));
        QVERIFY(site->requests.isEmpty());
    }

    void previewWithSharingOn()
    {
        // The temporary folder has no log yet, so a missing file reads as a quiet day with empty
        // counts.
        Usage::setOn(true, now);
        const QJsonObject body = parse(Usage::preview(now, logDir->path()).toUtf8());
        QCOMPARE(body.value("id").toString(), *Usage::id());
        QCOMPARE(body.value("counts").toObject(), QJsonObject());

        // By default the event log's own folder is read.
        QVERIFY(QDir().mkpath(Log::dir()));
        writeFile(Log::dir() + "/2024-05-12.jsonl", dayLog("2024-05-12"));
        // Leaving out the folder makes the preview read the default one, where the launch was just
        // written.
        const QJsonObject logged = parse(Usage::preview(now).toUtf8());
        QCOMPARE(logged.value("counts").toObject().value("launch").toInt(), 1);
        // Makes sure that the default folder lies inside the test sandbox and not among a user's
        // real logs.
        QVERIFY(Log::dir().startsWith(TestSupport::sandbox().path()));
        // cleanup removes the temporary folder and the settings but not this file, which would
        // otherwise still be there for later tests.
        QFile::remove(Log::dir() + "/2024-05-12.jsonl");
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file and not in a header.
MIREV_TEST_MAIN(TestUsage)
#include "tst_usage.moc"
