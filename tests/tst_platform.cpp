// Tests of the small platform pieces: decimals, timestamps, days, settings, folders and build values.
#include "Core/Autopilot/Engine.h"
#include "Core/Process/Classifier.h"
#include "Platform/Base/Decimal.h"
#include "Platform/Base/Iso8601.h"
#include "Platform/Base/LocalDay.h"
#include "Platform/Desktop/DesktopEntries.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/MountTable.h"
#include "Platform/Files/OwnFile.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Files/Trash.h"
#include "Platform/Files/UserDefaults.h"
#include "Platform/Self/AppInfo.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimeZone>

#include <clocale>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

// Puts the process into the given time zone. The C library keeps the zone it has read, so tzset()
// has to follow the change of TZ for local times to move. The tests that call this set "UTC" again
// when they are done, since the zone belongs to the whole process.
void setZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// Checks the small platform pieces through their public functions, most of them by pairs of
// functions where the one ending in _data fills a table and its partner runs once for each row.
// The tests share one process and one sandboxed home, so the settings file, environment variables,
// zone and locale are common state that a test has to put back. Rows that expect a refusal carry a
// marker such as -1, false or an undefined value.
class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and after each row of a table, also when a check
    // failed. Removing the settings file makes each run start without stored values; the folder
    // around it stays.
    void cleanup()
    {
        QFile::remove(UserDefaults::file());
    }

    // --- "%.1f" without a locale ---
    void decimal_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1250 MiB as GB") << 1.25 << "1.2";
        QTest::newRow("0.95 held below a half") << 0.95 << "0.9";
        QTest::newRow("1.35 held above a half") << 1.35 << "1.4";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("negative") << -2.25 << "-2.2";
        QTest::newRow("large") << 123456789.06 << "123456789.1";
        QTest::newRow("nan") << qQNaN() << "nan";
        QTest::newRow("infinite") << qInf() << "inf";
    }
    void decimal()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Decimal::fixed1(value), text);
    }

    // Shows that fixed1() keeps the point where printf writes a comma. The C library's own output
    // is taken as well, because without proof that the German locale was in force the check on
    // fixed1() would pass for nothing.
    void decimalIgnoresTheCLocale()
    {
        // Build a German locale into the sandbox from the locale sources the set-up installs
        // (locales), so the test needs no generated system locale.
        const QString folder = TestSupport::path("locales");
        QDir().mkpath(folder);
        QProcess localedef;
        localedef.setProcessChannelMode(QProcess::MergedChannels);
        // The output name contains a slash, so localedef writes a folder at that path instead of
        // adding to the system's locale archive.
        localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", folder + "/de_DE.UTF-8"});
        // Two minutes are a bound for a slow machine, not an expected time. A run that exceeds it
        // is killed, and the next check reports it with whatever localedef printed.
        const bool finished = localedef.waitForFinished(120000);
        if (!finished)
            localedef.kill();
        QVERIFY2(finished && QFileInfo::exists(folder + "/de_DE.UTF-8"),
                 qPrintable("localedef could not build a German locale: " + localedef.errorString() + " "
                            + QString::fromLocal8Bit(localedef.readAll())));
        // LOCPATH makes setlocale() look in the sandbox folder, so it has to be set before the
        // German locale is asked for.
        qputenv("LOCPATH", folder.toLocal8Bit());
        // With a null pointer setlocale() only reports the current locale. The text it returns may
        // be overwritten by a later call, hence the copy in a QByteArray.
        const QByteArray saved = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"));
        char printed[32];
        std::snprintf(printed, sizeof printed, "%.1f", 1.25);
        const QString ours = Decimal::fixed1(1.25);
        // The locale and LOCPATH are put back before the comparisons, because a failing QCOMPARE
        // returns from the function at once and would leave later tests with a comma.
        std::setlocale(LC_NUMERIC, saved.constData());
        qunsetenv("LOCPATH");
        QCOMPARE(QString::fromLatin1(printed), QStringLiteral("1,2"));
        QCOMPARE(ours, QStringLiteral("1.2"));
    }

    // --- ISO 8601 ---
    void iso_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("epoch"); // -1: refused
        QTest::newRow("utc") << "2026-12-14T13:14:37Z" << qint64(1797254077);
        QTest::newRow("plus 05:30") << "2026-12-14T18:44:37+05:30" << qint64(1797254077);
        QTest::newRow("minus 08:00") << "2026-12-14T05:14:37-08:00" << qint64(1797254077);
        // Second 0 is a valid result and must not be mistaken for a refusal, which is why iso()
        // tests for a value below 0.
        QTest::newRow("epoch") << "1970-01-01T00:00:00Z" << qint64(0);
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << qint64(1709164800);
        QTest::newRow("fractions") << "2026-12-14T13:14:37.5Z" << qint64(-1);
        QTest::newRow("no zone") << "2026-12-14T13:14:37" << qint64(-1);
        QTest::newRow("blank for T") << "2026-12-14 13:14:37Z" << qint64(-1);
        QTest::newRow("lower-case z") << "2026-12-14T13:14:37z" << qint64(-1);
        QTest::newRow("compact offset") << "2026-12-14T13:14:37+0530" << qint64(-1);
        QTest::newRow("no leap day") << "2025-02-29T00:00:00Z" << qint64(-1);
        QTest::newRow("hour 24") << "2026-12-14T24:00:00Z" << qint64(-1);
        QTest::newRow("second 60") << "2026-12-14T13:14:60Z" << qint64(-1);
        QTest::newRow("offset minutes 60") << "2026-12-14T13:14:37+05:60" << qint64(-1);
        // The year still fills four characters here, so a check of the length alone would let it
        // through; a number parser that accepts a sign would read it as 26.
        QTest::newRow("sign in year") << "+026-12-14T13:14:37Z" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("trailing blank") << "2026-12-14T13:14:37Z " << qint64(-1);
    }
    // Gives each text to parse() both as UTF-16 and as UTF-8 bytes, so the two ways in have to
    // accept and refuse the same texts.
    void iso()
    {
        QFETCH(QString, text);
        QFETCH(qint64, epoch);
        const auto fromText = Iso8601::parse(QStringView(text));
        const auto fromBytes = Iso8601::parse(text.toUtf8());
        if (epoch < 0) {
            QVERIFY(!fromText);
            QVERIFY(!fromBytes);
            return;
        }
        QVERIFY(fromText);
        QCOMPARE(fromText->toSecsSinceEpoch(), epoch);
        QCOMPARE(fromBytes->toSecsSinceEpoch(), epoch);
    }

    void isoFormatRoundTrips()
    {
        // 19800 seconds are 5 hours 30 minutes, so this moment reads 18:44:37 in its own offset.
        // format() has to convert it to UTC and not just write a Z behind the local reading.
        const QDateTime moment = QDateTime::fromSecsSinceEpoch(1797254077, QTimeZone(19800));
        QCOMPARE(Iso8601::format(moment), QStringLiteral("2026-12-14T13:14:37Z"));
        QCOMPARE(Iso8601::parse(Iso8601::format(moment))->toSecsSinceEpoch(), 1797254077);
    }

    // The arithmetic form agrees with Qt's calendar across leap days, centuries and 1970.
    void isoFormatSecondsAgreesWithQt()
    {
        // The values sit on edges. -1 is the last second of 1969: plain integer division by 86400
        // gives day 0 for it, where day -1 is needed. 4107542399 and 4107542400 are neighbours
        // across the end of February 2100, which has no 29th, while 2000 has one. The last two
        // values bound the years that fit four digits.
        const qint64 fixed[] = {0, -1, 86399, 86400, 951782400 /* 2000-02-29 */, 951868799, 4107542399 /* 2100-02-28T23:59:59 */,
                                4107542400, -2208988800 /* 1900-01-01 */, -62135596800 /* 0001-01-01 */, 253402300799 /* 9999-12-31T23:59:59 */};
        QList<qint64> moments(std::begin(fixed), std::end(fixed));
        // The fixed seed makes each run test the same moments, so a failure can be repeated.
        QRandomGenerator random(7);
        // Adds 20,000 moments from 1900 up to, but not including, the start of 2200, to reach
        // dates the fixed list does not think of.
        for (int i = 0; i < 20000; ++i)
            moments.append(random.bounded(qint64(-2208988800), qint64(7258118400)));
        for (qint64 secs : moments) {
            // Qt formats only the date and time here, and the Z is appended by hand; the moment is
            // already in UTC, so the letter is true.
            const QByteArray expected = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + 'Z';
            QCOMPARE(Iso8601::formatSeconds(secs), expected);
        }
    }

    // --- local day ---
    void localDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("epoch");
        QTest::addColumn<QString>("day");
        // 2026-12-14T20:00:00Z
        QTest::newRow("utc") << QByteArray("UTC") << qint64(1797278400) << "2026-12-14";
        QTest::newRow("India, after midnight") << QByteArray("Asia/Kolkata") << qint64(1797278400) << "2026-12-15";
        QTest::newRow("Los Angeles") << QByteArray("America/Los_Angeles") << qint64(1797278400) << "2026-12-14";
        QTest::newRow("year 999 padded") << QByteArray("UTC") << qint64(-30610267200) << "0999-12-31";
    }
    void localDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, epoch);
        QFETCH(QString, day);
        setZone(zone.constData());
        // The moment is handed over in UTC on purpose: the day must follow the zone set in TZ, not
        // the zone the QDateTime carries.
        QCOMPARE(LocalDay::of(QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC)), day);
        setZone("UTC");
    }

    // --- settings ---
    void settingsRoundTrip()
    {
        UserDefaults::setBoolean("firstRunDone", true);
        UserDefaults::setBoolean("shareUsage", false);
        UserDefaults::setText("usageID", "0b1c-UUID");
        // An empty text is a value of its own and has to come back as present.
        UserDefaults::setText("lastRunVersion", "");
        UserDefaults::setData("thresholds", Thresholds().encode());
        UserDefaults::setTextList("keepRunning", {"node /a b/server.js --port=3000"});
        UserDefaults::setTextList("autopilotApproved", {});
        // Commas, quotes, brackets, semicolons and hash signs would break a format that joins or
        // splits lists as plain text.
        UserDefaults::setTextList("dismissedSuggestions", {"a, \"quoted\" = [x]", "b;c#d"});
        UserDefaults::setRecord("lastFix", QJsonObject{{"at", "2026-12-14T13:14:37Z"}, {"line", "Freed 1.2 GB · 3 ended"}});

        QCOMPARE(UserDefaults::boolean("firstRunDone"), std::optional<bool>(true));
        QCOMPARE(UserDefaults::boolean("shareUsage"), std::optional<bool>(false));
        QCOMPARE(UserDefaults::text("usageID"), std::optional<QString>("0b1c-UUID"));
        QCOMPARE(UserDefaults::text("lastRunVersion"), std::optional<QString>(""));
        QCOMPARE(Thresholds::decode(*UserDefaults::data("thresholds")), std::optional<Thresholds>(Thresholds()));
        // A one-element and an empty list keep their shape.
        QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"node /a b/server.js --port=3000"}));
        QCOMPARE(UserDefaults::textList("autopilotApproved"), std::optional<QStringList>(QStringList()));
        QCOMPARE(UserDefaults::textList("dismissedSuggestions"), std::optional<QStringList>(QStringList{"a, \"quoted\" = [x]", "b;c#d"}));
        QCOMPARE(UserDefaults::record("lastFix")->value("line").toString(), QStringLiteral("Freed 1.2 GB · 3 ended"));

        // After removal the key has to be gone for contains() as well as for the typed getter.
        UserDefaults::remove("usageID");
        QVERIFY(!UserDefaults::contains("usageID"));
        QVERIFY(!UserDefaults::text("usageID"));
        QVERIFY(!UserDefaults::boolean("absent"));
        QVERIFY(!UserDefaults::textList("absent"));
    }

    // Reads the settings file with Qt's plain JSON parser instead of UserDefaults. A list has to
    // be stored as a real JSON array, also with a single element, so that another program can read
    // it.
    void settingsSurviveAnotherReader()
    {
        UserDefaults::setTextList("keepRunning", {"x y"});
        QFile other(UserDefaults::file());
        QVERIFY(other.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(other.readAll()).object();
        QCOMPARE(stored.value("keepRunning"), QJsonValue(QJsonArray{"x y"}));
        QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"x y"}));
    }

    // A batch looks at the file once: another writer's change shows after it ends; its own
    // writes reach the file at once and keep the other writer's change.
    void settingsBatchLooksOnce()
    {
        UserDefaults::setTextList("keepRunning", {"before"});
        {
            // The braces around this block matter: the batch ends when the object leaves scope,
            // and the checks after the block depend on that.
            UserDefaults::Batch batch;
            QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"before"}));
            QFile file(UserDefaults::file());
            // Plays the other program by replacing the file directly, without going through
            // UserDefaults. It drops "before" and adds shareUsage, and close() makes sure the text
            // is in the file before the next check.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("{\"keepRunning\": [\"written by another program\"], \"shareUsage\": false}\n");
            file.close();
            QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"before"}));
            // A batch inside a batch must neither end the outer one nor hold back writes; the
            // write below still has to reach the file at once.
            UserDefaults::Batch inner;
            UserDefaults::setTextList("autopilotApproved", {"pause"});
            QFile written(UserDefaults::file());
            QVERIFY(written.open(QIODevice::ReadOnly));
            QVERIFY(written.readAll().contains("autopilotApproved"));
        }
        // The value from outside appears now, next to the one written inside the batch. Had the
        // batch saved the content it remembered, keepRunning would be back at "before" and the
        // other program's change lost.
        QCOMPARE(UserDefaults::textList("keepRunning"), std::optional<QStringList>(QStringList{"written by another program"}));
        QCOMPARE(UserDefaults::textList("autopilotApproved"), std::optional<QStringList>(QStringList{"pause"}));
    }

    // Each row is one member whose JSON type is wrong for its key. Near misses are included: 1,
    // "yes" and "true" are not a boolean, and a text that itself contains a JSON array is not a
    // list.
    void settingsHandEdited_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::newRow("bool as 1") << QByteArray("\"firstRunDone\": 1");
        QTest::newRow("bool as yes") << QByteArray("\"firstRunDone\": \"yes\"");
        QTest::newRow("bool as text") << QByteArray("\"firstRunDone\": \"true\"");
        QTest::newRow("list not json") << QByteArray("\"keepRunning\": \"a, b\"");
        QTest::newRow("list of numbers") << QByteArray("\"keepRunning\": [1, 2]");
        QTest::newRow("list as text") << QByteArray("\"keepRunning\": \"[\\\"a\\\"]\"");
        QTest::newRow("record as array") << QByteArray("\"lastFix\": []");
    }
    void settingsHandEdited()
    {
        // A value that breaks its rule reads as absent and stays in the file untouched, even when
        // another key is written.
        QFETCH(QByteArray, member);
        // The settings folder may not exist yet when no earlier test has written a setting, and
        // QFile does not create folders.
        QDir().mkpath(QFileInfo(UserDefaults::file()).path());
        QFile file(UserDefaults::file());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\n  " + member + "\n}\n");
        file.close();
        // The same member is parsed on its own, so the comparison at the end knows the original
        // key and value without naming them for each row.
        const QJsonObject written = QJsonDocument::fromJson("{" + member + "}").object();
        // All three getters are asked in each row. The file holds one of these keys at most, and
        // the others are absent anyway, so the same checks serve the whole table.
        QVERIFY(!UserDefaults::boolean("firstRunDone"));
        QVERIFY(!UserDefaults::textList("keepRunning"));
        QVERIFY(!UserDefaults::record("lastFix"));
        // Writing an unrelated key makes UserDefaults save the file again. This is where a value
        // it could not use might be dropped or replaced by a default.
        UserDefaults::setText("usageSentDay", "2024-05-03");
        QFile again(UserDefaults::file());
        QVERIFY(again.open(QIODevice::ReadOnly));
        const QJsonObject stored = QJsonDocument::fromJson(again.readAll()).object();
        for (auto it = written.begin(); it != written.end(); ++it)
            QCOMPARE(stored.value(it.key()), it.value());
        QCOMPARE(stored.value("usageSentDay"), QJsonValue("2024-05-03"));
    }

    // --- thresholds ---
    void thresholdsRoundTrip()
    {
        Thresholds t;
        t.swapGB = 4.5;
        t.memoryFreePct = 10;
        t.autoEndLeftovers = true;
        t.hogMinHours = 2;
        QCOMPARE(Thresholds::decode(t.encode()), std::optional<Thresholds>(t));
        QVERIFY(!(t == Thresholds()));
        // The first object differs from the defaults in several fields, so it cannot show that a
        // single one is left out of the comparison. This one differs in hogMinHours alone and
        // fails if operator== ignores that field.
        Thresholds onlyHog;
        onlyHog.hogMinHours = 1.5;
        QVERIFY(!(onlyHog == Thresholds()));
    }

    // One bad or missing key has to refuse the whole object instead of being filled from the
    // defaults. The rows cover wrong types, a hog percentage of 0 or less, negative hours and
    // sizes, and a free percentage outside 0 to 100 or with a fraction.
    void thresholdsRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // Undefined: remove the key
        QTest::newRow("missing autoEndLeftovers") << "autoEndLeftovers" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("missing swapGB") << "swapGB" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("number as text") << "swapGB" << QJsonValue("8");
        QTest::newRow("bool as number") << "autoEndLeftovers" << QJsonValue(1);
        QTest::newRow("null") << "diskFreeGB" << QJsonValue(QJsonValue::Null);
        QTest::newRow("hog 0") << "hogCPUPercent" << QJsonValue(0);
        QTest::newRow("hog negative") << "hogCPUPercent" << QJsonValue(-5);
        QTest::newRow("negative hours") << "orphanMinHours" << QJsonValue(-1);
        QTest::newRow("negative GB") << "diskFreeGB" << QJsonValue(-0.5);
        QTest::newRow("free above 100") << "memoryFreePct" << QJsonValue(101);
        QTest::newRow("free below 0") << "memoryFreePct" << QJsonValue(-1);
        QTest::newRow("free not whole") << "memoryFreePct" << QJsonValue(15.5);
    }
    void thresholdsRefused()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Starting from a complete, valid object leaves the changed key as the only reason for a
        // refusal.
        QJsonObject object = Thresholds().toJson();
        // This has to come before the row's own change. Placed after it, the 3.0 would undo the
        // rows that remove swapGB or set it to a text.
        object.insert("swapGB", 3.0); // the present values do not leak into the defaults either
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        QVERIFY(!Thresholds::fromJson(object));
        QVERIFY(!Thresholds::decode(QJsonDocument(object).toJson()));
    }

    void thresholdsNonFinite()
    {
        // JSON has no infinity; a hand-written 1e999 parses to one.
        QByteArray text = Thresholds().encode();
        // The replacement relies on encode() writing compact JSON with a default swapGB of 8. The
        // check after it fails if either changes; otherwise decode() would get an untouched, valid
        // text.
        text.replace("\"swapGB\":8", "\"swapGB\":1e999");
        QVERIFY(text.contains("1e999"));
        QVERIFY(!Thresholds::decode(text));
        QVERIFY(!Thresholds::decode("not json"));
        // This is valid JSON, but an array has no keys, so parsing alone must not be enough to be
        // accepted.
        QVERIFY(!Thresholds::decode("[1,2]"));
    }

    // Unknown keys are ignored, so settings with an additional key can still be read. A number
    // written as 20.0 counts as whole and becomes the integer 20, in contrast to the refused 15.5.
    void thresholdsExtraKeyAndWholeDouble()
    {
        QJsonObject object = Thresholds().toJson();
        object.insert("future", "x");
        object.insert("memoryFreePct", 20.0);
        const auto t = Thresholds::fromJson(object);
        QVERIFY(t);
        QCOMPARE(t->memoryFreePct, 20);
        // Guards the set of stored keys: adding or removing a threshold changes this count and has
        // to be done here too.
        QCOMPARE(Thresholds().toJson().keys().size(), 10);
    }

    // --- decisions ---
    void decisionActions()
    {
        QStringList raw;
        for (auto action : Decision::allActions)
            raw << Decision::rawValue(action);
        QCOMPARE(raw, QStringList({"demote", "pause", "end", "restart"}));
        QCOMPARE(Decision::actionFromRaw("pause"), std::optional(Decision::Action::pause));
        QVERIFY(!Decision::actionFromRaw("Pause"));
        QVERIFY(!Decision::actionFromRaw(""));
    }

    // --- folders and build values ---
    void folders()
    {
        const QString home = QDir::homePath();
        // Checks first that the home folder lies inside the sandbox, since the paths below are
        // expected there.
        QVERIFY(home.startsWith(TestSupport::sandbox().path()));
        QCOMPARE(Folders::log(), TestSupport::path("home/.local/state/Mirev"));
        QCOMPARE(Folders::oldLog(), TestSupport::path("home/.local/state/Ruvelden"));
        QCOMPARE(Folders::history(), TestSupport::path("home/.cache/Mirev/history"));
        QCOMPARE(Folders::display(Folders::log()), QStringLiteral("~/.local/state/Mirev"));
        QCOMPARE(Folders::display("/tmp/x"), QStringLiteral("/tmp/x"));
        // A sibling folder whose name merely begins with the home path must not be shortened to
        // "~x"; the match has to end at a path separator.
        QCOMPARE(Folders::display(home + "x"), home + "x");

        // Relative XDG values are ignored.
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(Folders::log(), home + "/.local/state/Mirev");
        // If the variable was not set before, this leaves it set but empty, which gives the
        // default folder just the same.
        qputenv("XDG_STATE_HOME", saved);
    }

    // One rule for every base directory, and every folder found by it: a value that is an absolute
    // path is taken (cleaned), anything else (empty, relative, a Qt resource path) gives the default.
    void baseDirectories_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("absolute") << QByteArray("/data/x/") << true;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("relative") << QByteArray("data/x") << false;
        QTest::newRow("a resource path") << QByteArray(":/x") << false;
    }
    void baseDirectories()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, taken);
        const QString home = QDir::homePath();
        // One case: the variable to set, the folder expected when its value is not taken, the
        // function to ask, and what that function adds below the base directory.
        struct Base {
            const char* variable;
            QString fallback;
            std::function<QString()> folder;
            QString below;
        };
        // Several functions appear under one variable so that each is held to the same rule. For
        // the applications folder only the first entry counts, and value(0) gives an empty text
        // instead of failing if the list is empty.
        const QList<Base> bases = {
            {"XDG_DATA_HOME", home + "/.local/share", Folders::dataHome, ""},
            {"XDG_DATA_HOME", home + "/.local/share", Trash::homeFolder, "/Trash"},
            {"XDG_DATA_HOME", home + "/.local/share", [] { return DesktopEntries::folders().value(0); }, "/applications"},
            {"XDG_STATE_HOME", home + "/.local/state", Folders::log, "/Mirev"},
            {"XDG_CACHE_HOME", home + "/.cache", Folders::cacheHome, ""},
            {"XDG_CACHE_HOME", home + "/.cache", Folders::history, "/Mirev/history"},
            {"XDG_CONFIG_HOME", home + "/.config", Folders::config, ""},
        };
        for (const Base& base : bases) {
            const QByteArray saved = qgetenv(base.variable);
            qputenv(base.variable, value);
            // With XDG_CACHE_HOME set to "/data/x/", for example, history() has to give
            // "/data/x/Mirev/history": the closing slash is cleaned away before the rest is added.
            // With "data/x" it has to give the default below the home folder.
            QCOMPARE(base.folder(), (taken ? QString("/data/x") : base.fallback) + base.below);
            qputenv(base.variable, saved);
        }
        // A list's entries are split at colons first.
        for (const char* variable : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
            // The value ":/x" cannot be tested as a list entry. The colon would split it into an
            // empty entry and the absolute path "/x", which is a valid folder.
            if (value.contains(':'))
                break;
            const QByteArray saved = qgetenv(variable);
            // For the first row the list reads "/data/x/:/b:relative:/b/" and must give /data/x
            // and /b. The relative entry is dropped, and "/b/" equals "/b" once cleaned, so it is
            // not listed twice.
            qputenv(variable, value + ":/b:relative:/b/");
            const bool data = QByteArray(variable) == "XDG_DATA_DIRS";
            const auto dirs = [data] { return data ? Folders::dataDirs() : Folders::configDirs(); };
            const QStringList given = taken ? QStringList{"/data/x", "/b"} : QStringList{"/b"};
            QCOMPARE(dirs(), given);
            // With no usable entry in the list, the standard folders take its place.
            qputenv(variable, "relative");
            const QStringList fallback = data ? QStringList{"/usr/local/share", "/usr/share"} : QStringList{"/etc/xdg"};
            QCOMPARE(dirs(), fallback);
            qputenv(variable, saved);
        }
    }

    void desktopFallsBackToHome()
    {
        // This has to run before the folder is made: a home without Desktop gives the home folder
        // itself. The second call must notice the new folder, so the answer may not be remembered
        // from the first.
        QCOMPARE(Folders::desktop(), QDir::homePath());
        QDir().mkpath(QDir::homePath() + "/Desktop");
        QCOMPARE(Folders::desktop(), QDir::homePath() + "/Desktop");
    }

    void appInfo()
    {
        QVERIFY(AppInfo::underTest());
        // Asked before any override, so this is the version the test program itself reports.
        QVERIFY(!AppInfo::version().isEmpty());
        AppInfo::overrideForTests("9.9", "http://localhost:8080");
        QCOMPARE(AppInfo::version(), QStringLiteral("9.9"));
        QCOMPARE(AppInfo::siteURL(), QStringLiteral("http://localhost:8080"));
        QCOMPARE(AppInfo::bundleVersion(), QStringLiteral("9.9"));
        // A build without a version reads "dev"; the raw value stays empty for those who must tell.
        AppInfo::overrideForTests("", "");
        QCOMPARE(AppInfo::version(), QStringLiteral("dev"));
        QCOMPARE(AppInfo::bundleVersion(), QString());
    }

    // --- version and time texts ---
    void timeTexts_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QDateTime>("wall");    // the date and time as read on a clock
        QTest::addColumn<QByteArray>("readIn"); // "UTC", "local", or a zone's name
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("dayTime");
        const QDateTime afternoon(QDate(2026, 12, 13), QTime(14, 5, 9));
        QTest::newRow("UTC") << QByteArray("UTC") << QByteArray("C") << afternoon << QByteArray("UTC") << "14:05:09Z"
                             << "2026-12-13 14:05Z";
        // 23:30 local time one hour ahead of UTC (POSIX writes the offset west-positive).
        QTest::newRow("one hour ahead, local time")
            << QByteArray("XXX-1") << QByteArray("C") << QDateTime(QDate(2026, 12, 13), QTime(23, 30)) << QByteArray("local")
            << "22:30:00Z" << "2026-12-13 22:30Z";
        QTest::newRow("a named zone, across midnight")
            << QByteArray("Asia/Kolkata") << QByteArray("hi_IN") << QDateTime(QDate(2026, 12, 14), QTime(3, 0, 5))
            << QByteArray("local") << "21:30:05Z" << "2026-12-13 21:30Z";
        QTest::newRow("Arabic locale, another zone")
            << QByteArray("America/Los_Angeles") << QByteArray("ar_EG") << afternoon << QByteArray("UTC") << "14:05:09Z"
            << "2026-12-13 14:05Z";
        QTest::newRow("a date in another zone than the system's")
            << QByteArray("UTC") << QByteArray("C") << QDateTime(QDate(2026, 12, 13), QTime(23, 30))
            << QByteArray("Europe/Paris") << "22:30:00Z" << "2026-12-13 22:30Z";
    }

    void timeTexts()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, locale);
        QFETCH(QDateTime, wall);
        QFETCH(QByteArray, readIn);
        QFETCH(QString, time);
        QFETCH(QString, dayTime);
        // The zone has to be set before the dates are built, since a local QDateTime takes its
        // meaning from it.
        setZone(zone.constData());
        // A default-constructed QLocale is a copy of the current default, kept here to be put
        // back.
        const QLocale before;
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        QDateTime date;
        // Only the date and time fields of wall are used, so the zone that object was created in
        // plays no part.
        if (readIn == "UTC")
            date = QDateTime(wall.date(), wall.time(), Qt::UTC);
        else if (readIn == "local")
            date = QDateTime(wall.date(), wall.time(), Qt::LocalTime);
        else
            date = QDateTime(wall.date(), wall.time(), QTimeZone(readIn));
        const QString clock = AppInfo::time(date);
        const QString minute = AppInfo::dayTime(date);
        // Both texts are already made, so the locale and zone can go back before the comparisons,
        // which return from the function when they fail.
        QLocale::setDefault(before);
        setZone("UTC");
        QCOMPARE(clock, time);
        QCOMPARE(minute, dayTime);
    }

    // A container host's table (13,000 bind mounts, past the 4 MiB a small file may take) is read
    // whole: a mount listed last is found. A table that cannot be read is nothing, never "no mounts".
    void mountTableIsReadWhole()
    {
        QTemporaryDir dir;
        QFile table(dir.path() + "/mountinfo");
        QVERIFY(table.open(QIODevice::WriteOnly));
        QByteArray text;
        // Each line has well over 300 bytes because of the 260-letter folder name, so 13,000 of
        // them come to more than 4 MiB.
        for (int i = 0; i < 13'000; ++i)
            text += QByteArray::number(100 + i) + " 25 253:1 /srv/volumes/v" + QByteArray::number(i)
                + " /var/lib/containers/storage/overlay/" + QByteArray(260, 'a' + i % 26)
                + " rw,relatime shared:9 - ext4 /dev/vda rw\n";
        // The table writes a blank in a path as the octal escape \040. The entry read from this
        // last line has to contain the real blank again.
        text += "13100 25 0:31 / /home/me/.cache/pip/\\040mnt rw,relatime shared:9 - tmpfs tmpfs rw\n";
        // Makes sure the table is really past the limit for small files; with shorter lines the
        // test would no longer prove anything.
        QVERIFY(text.size() > SmallFile::maxBytes);
        QCOMPARE(table.write(text), text.size());
        table.close();
        const std::optional<QList<MountTable::Mount>> mounts = MountTable::read(table.fileName());
        QVERIFY(mounts);
        QCOMPARE(mounts->size(), 13'001);
        QCOMPARE(mounts->last(), (MountTable::Mount{"/home/me/.cache/pip/ mnt", "tmpfs", "tmpfs"}));
        QCOMPARE(MountTable::firstAtOrBelow(*mounts, "/home/me/.cache/pip"), QByteArray("/home/me/.cache/pip/ mnt"));
        // "/home/me/.cache/pi" is the beginning of the mount's path as text but not a folder above
        // it, so it must find nothing.
        QCOMPARE(MountTable::firstAtOrBelow(*mounts, "/home/me/.cache/pi"), QByteArray());
        QVERIFY(!MountTable::read(dir.path() + "/missing"));
        // A folder is given in place of the table: it exists but cannot be read as a file, and
        // that too has to give nothing instead of an empty list.
        QVERIFY(!MountTable::read(dir.path()));
        QVERIFY(MountTable::read());
    }

    // New files a save left when the program ended before its rename go at the next start: only
    // those of the file named, as replace() makes them; a save under way in another copy, and
    // everything else in the folder, stays.
    void staleNewFilesAreRemoved_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by a crash") << "settings.json.new-a1B2c3" << 0600 << 3600 << true;
        QTest::newRow("being written now") << "settings.json.new-a1B2c3" << 0600 << 0 << false;
        QTest::newRow("the settings") << "settings.json" << 0600 << 3600 << false;
        QTest::newRow("not the pattern") << "settings.json.new-a1B2c" << 0600 << 3600 << false;
        QTest::newRow("not letters and digits") << "settings.json.new-a1B2c." << 0600 << 3600 << false;
        QTest::newRow("readable by others") << "settings.json.new-backup" << 0644 << 3600 << false;
        QTest::newRow("another file's") << "thesis.tex.new-backup" << 0600 << 3600 << false;
        QTest::newRow("a name ending the same") << "old-settings.json.new-a1B2c3" << 0600 << 3600 << false;
        QTest::newRow("a folder of that name") << "settings.json.new-a1B2c3/" << 0700 << 3600 << false;
    }
    void staleNewFilesAreRemoved()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(int, ageSeconds);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const bool folder = name.endsWith('/');
        const QString path = dir.path() + '/' + name.chopped(folder ? 1 : 0);
        if (folder) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Sets the mode explicitly, as the one given at creation depends on the umask of whoever
        // runs the tests.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        // The two entries are the access time and the modification time, both moved back by the
        // row's age.
        const struct timespec then[2] = {{time(nullptr) - ageSeconds, 0}, {time(nullptr) - ageSeconds, 0}};
        // The time is set last, after the file has been created and closed, so that nothing done
        // to it here makes it look new again.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), then, 0), 0);
        // The name given is that of the settings file, which does not exist in most rows; the new
        // files are found from it.
        OwnFile::removeStale(dir.path() + "/settings.json");
        QCOMPARE(!QFileInfo::exists(path), removed);
    }
};

MIREV_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"
