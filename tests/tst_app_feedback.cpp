// Tests of the feedback action: the archive, its line, its log event, one build at a time and the reveal.
#include "App/Panel/Feedback.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// One call of the log service, kept so that tests can count the events and read their fields.
struct Logged {
    QString kind;
    QJsonObject fields;
};

// A file manager on the test's own bus that records what it is asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

public slots:
    // The scriptable mark is needed because the object is registered with ExportScriptableSlots;
    // an unmarked slot would not be reachable over the bus.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

} // namespace

// Runs real builds into a temporary folder, with the reveal, log and clock replaced by the
// recorders from services(). Whether a build is running is asked of Feedback itself, not of an
// object, so each test waits for its build to end; otherwise the next test's call could join it.
class TestFeedback : public QObject {
    Q_OBJECT

    QTemporaryDir desktop;
    QList<Logged> lines;
    QStringList revealed;

    // The callbacks write into this object's lists. A test that needs a known archive name passes
    // its own time.
    Feedback::Services services(const QDateTime& now = QDateTime::currentDateTime())
    {
        Feedback::Services s;
        s.folder = desktop.path();
        s.reveal = [this](const QString& path) { revealed << path; };
        s.log = [this](const QString& kind, const QJsonObject& fields) { lines.append({ kind, fields }); };
        // The time is captured by value, so the clock stands still for the whole build.
        s.now = [now] { return now; };
        return s;
    }

private slots:
    void init()
    {
        // Runs before each test. The folder is shared by all of them, so an archive left over
        // would upset the counts.
        lines.clear();
        revealed.clear();
        QDir dir(desktop.path());
        for (const QString& name : dir.entryList(QDir::Files))
            dir.remove(name);
    }

    void aBuildSavesRevealsAndLogs()
    {
        // An optional tells "no answer yet" apart from an empty answer.
        std::optional<QString> line;
        Feedback::build(nullptr, [&](const QString& l) { line = l; }, services());
        // build() returns while the work is still going on. The answer comes later, through the
        // event loop that the waiting check keeps turning.
        QVERIFY(Feedback::building());
        QTRY_VERIFY_WITH_TIMEOUT(line.has_value(), 30000);
        QCOMPARE(*line, "Saved to the Desktop");
        QVERIFY(!Feedback::building());
        const QStringList archives = QDir(desktop.path()).entryList({ "Mirev-feedback-*.zip" });
        QCOMPARE(archives.size(), 1);
        QCOMPARE(revealed, QStringList { QDir(desktop.path()).filePath(archives.first()) });
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().kind, "feedback");
        // A success carries no other field, in particular no "error".
        QCOMPARE(lines.first().fields, QJsonObject({ { "ok", true } }));

        // The archive holds about.txt.
        QProcess unzip;
        unzip.start("unzip", { "-l", QDir(desktop.path()).filePath(archives.first()) });
        // Where unzip cannot be started, the content check is skipped and the test still passes.
        if (unzip.waitForStarted(5000)) {
            QVERIFY(unzip.waitForFinished(10000));
            QVERIFY(QString::fromUtf8(unzip.readAllStandardOutput()).contains("about.txt"));
        }
    }

    void aSecondCallerSharesTheBuildInFlight()
    {
        QStringList answers;
        Feedback::build(nullptr, [&](const QString& l) { answers << l; }, services());
        // No event is handled between the two calls, so the first build is still in flight.
        Feedback::build(nullptr, [&](const QString& l) { answers << l; }, services());
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 30000);
        QCOMPARE(answers[0], answers[1]);
        // Two answers, but one archive and one log event: the second call started no work of its
        // own.
        QCOMPARE(QDir(desktop.path()).entryList({ "Mirev-feedback-*.zip" }).size(), 1);
        QCOMPARE(lines.size(), 1);
    }

    void anArchiveOfTheSameNameIsNeverReplaced()
    {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        const QString taken = QDir(desktop.path()).filePath("Mirev-feedback-1700000000.zip");
        QFile existing(taken);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("earlier archive");
        existing.close();
        // freeName() returns a time, not a name. The second 1700000000 is taken, so it moves on to
        // 1700000001, which the build below must use too.
        QCOMPARE(Feedback::freeName(desktop.path(), now), now.addSecs(1));

        std::optional<QString> line;
        Feedback::build(nullptr, [&](const QString& l) { line = l; }, services(now));
        QTRY_VERIFY_WITH_TIMEOUT(line.has_value(), 30000);
        QCOMPARE(*line, "Saved to the Desktop");
        QFile again(taken);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("earlier archive"));
        QVERIFY(QFile::exists(QDir(desktop.path()).filePath("Mirev-feedback-1700000001.zip")));
    }

    void aFailedBuildSaysWhy()
    {
        Feedback::Services s = services();
        // Neither "missing" nor "folder" exists, so the archive has nowhere to go.
        s.folder = desktop.path() + "/missing/folder";
        std::optional<QString> line;
        Feedback::build(nullptr, [&](const QString& l) { line = l; }, s);
        QTRY_VERIFY_WITH_TIMEOUT(line.has_value(), 30000);
        QVERIFY2(line->startsWith("Could not create the feedback bundle: "), qPrintable(*line));
        QVERIFY(revealed.isEmpty());
        QCOMPARE(lines.size(), 1);
        // The default of true makes a missing "ok" field fail as well.
        QCOMPARE(lines.first().fields.value("ok").toBool(true), false);
        const QString error = lines.first().fields.value("error").toString();
        QVERIFY(!error.isEmpty());
        QCOMPARE(*line, "Could not create the feedback bundle: " + error);
    }

    void aGoneContextHearsNothing()
    {
        auto* context = new QObject;
        bool answered = false;
        Feedback::build(context, [&](const QString&) { answered = true; }, services());
        // Deleted before the event loop turns again, so the answer is still pending when its
        // context goes.
        delete context;
        // No answer will come to wait for, so the end of the build is the signal.
        QTRY_VERIFY_WITH_TIMEOUT(!Feedback::building(), 30000);
        QVERIFY(!answered);
        // The build itself went on.
        QCOMPARE(lines.size(), 1);
    }

    void revealAsksTheFileManager()
    {
        PrivateBus bus;
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // The reveal goes to the session bus: point it at the test's own.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        // The fake has a connection of its own, so the reveal reaches it over the bus as it would
        // another program.
        QDBusConnection manager = bus.connect("manager");
        FakeFileManager fake;
        // The object is registered before the service name, so whoever finds the name also finds
        // the object.
        QVERIFY(manager.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportScriptableSlots));
        QVERIFY(manager.registerService("org.freedesktop.FileManager1"));
        const QString path = desktop.path() + "/Mirev-feedback-1.zip";
        Feedback::reveal(path);
        // The file manager is handed a file URI, not a plain path. The call arrives through the
        // event loop, hence the waiting comparison.
        QTRY_COMPARE(fake.shown, QStringList { QUrl::fromLocalFile(path).toString() });
    }
};

MIREV_TEST_WIDGETS_MAIN(TestFeedback)
#include "tst_app_feedback.moc"
