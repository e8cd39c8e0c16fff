// Tests of the settings window: limit rows, thresholds, interval, kept list, login item, about.
#include "App/Design/Switch.h"
#include "App/Settings/AboutPane.h"
#include "App/Settings/GeneralPane.h"
#include "App/Settings/KeptPane.h"
#include "App/Settings/LimitField.h"
#include "App/Settings/SettingsTexts.h"
#include "App/Settings/SettingsView.h"
#include "App/Settings/ThresholdsPane.h"
#include "Core/Gate/KeepList.h"
#include "Core/Log/Log.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/MonitorAlerts.h"
#include "Core/Report/Usage.h"
#include "FontSizes.h"
#include "Platform/Desktop/LoginItem.h"
#include "Platform/Files/Folders.h"
#include "Platform/Files/UserDefaults.h"
#include "TabWalk.h"
#include "TestSupport.h"
#include "support/ScriptedSampler.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QProcess>
#include <QTest>

#include <memory>

namespace {

// Pairs a Monitor with a scripted sampler, so tests can count samples through `script.calls()`.
// The order of the two members matters: members are destroyed in reverse, so the monitor goes
// first, while the script behind its sample service is still alive.
struct Fixture {
    ScriptedSampler script;
    std::unique_ptr<Monitor> monitor;

    // Clears the stored thresholds first, so without `stored` the monitor begins with the
    // defaults. With `stored`, a short-lived Monitor writes them through setThresholds, and the
    // one under test, made afterwards, picks them up from the settings as it would after a
    // restart.
    explicit Fixture(std::optional<Thresholds> stored = std::nullopt)
    {
        UserDefaults::remove(QStringLiteral("thresholds"));
        if (stored) {
            Monitor seed;
            seed.setThresholds(*stored);
        }
        // Replaces the sample service and leaves the other members of Services as they are by
        // default.
        Monitor::Services services;
        services.sample = script.service();
        monitor = std::make_unique<Monitor>(services);
    }
};

// The title is the key that `ThresholdsPane::row()` looks a row up by, so these strings must match
// the row titles letter for letter. A reworded title makes the lookup fail in each test that uses
// it.
const QString swapTitle = QStringLiteral("Memory spilled to disk, more than");
const QString everyTitle = QStringLiteral("Check the computer every");
}

// A window that asks the desktop nothing: the login item off and set through `setLogin`,
// notifications denied, no settings tool, no updates.
SettingsView::Services alone(std::function<bool(bool, QString*)> setLogin)
{
    SettingsView::Services services;
    services.general.loginEnabled = [] { return false; };
    services.general.setLogin = std::move(setLogin);
    // Calls `done` before returning, so the answer is there as soon as the pane asks and no test
    // using this has to wait for it.
    services.general.readPermission = [](QObject*, auto done) { done(GeneralPane::Permission::denied); };
    services.general.hasSettingsTool = [] { return false; };
    services.about.available = false;
    return services;
}

// Registers the struct with Qt's meta-type system so that it can be a test data column, through
// addColumn and QFETCH. The macro has to stand at global scope, outside the class and the unnamed
// namespace.
Q_DECLARE_METATYPE(AlertPolicy)

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // A limit's field holds its numbers and the block its field and unit at any font size, the
    // design's widths as the least.
    void limitWidthsFollowTheFont_data() { FontSizes::table(); }
    void limitWidthsFollowTheFont()
    {
        QFETCH(qreal, points);
        const QFont font = FontSizes::font(points);
        const QFontMetrics metrics(font);
        // "127.5" is in the list because the largest number is not the widest text: "128" is two
        // characters shorter. A width measured from the range's ends alone would cut a fraction
        // typed between them.
        const QStringList numbers { QStringLiteral("1"), QStringLiteral("127.5"), QStringLiteral("128") };
        const int field = LimitField::fieldWidth(numbers, font, 10);
        // Two lower bounds for two cases: with a small font the design's least width decides, with
        // a large font the measured text plus the 10 px passed as the third argument does. The
        // block below is checked the same way, its text being the unit and its gap.
        QVERIFY(field >= LimitField::fieldLeast);
        QVERIFY(field >= metrics.horizontalAdvance(QStringLiteral("127.5")) + 10);
        const int block = LimitField::blockWidth(field, QStringLiteral("minutes"), font);
        QVERIFY(block >= LimitField::blockLeast);
        QVERIFY(block >= field + LimitField::unitGap + metrics.horizontalAdvance(QStringLiteral("minutes")));

        // The real row made under that application font: the field holds its largest number.
        const QFont before = QApplication::font();
        // The application font is changed just while the two rows are built and put back before
        // the first check on them. QVERIFY returns from the function when it fails, so a check
        // placed in between could leave the large font on for the tests that follow.
        QApplication::setFont(font);
        LimitField row(QStringLiteral("Swap above"), QStringLiteral("Default 8 GB"), QStringLiteral("GB"), 1, 128, 8,
                       [](double) {});
        LimitField cores(QStringLiteral("Busier than"), QString(), QStringLiteral("× cores"), 1, 64, 2, [](double) {});
        QApplication::setFont(before);
        QVERIFY(row.field()->width() >= QFontMetrics(row.field()->font()).horizontalAdvance(QStringLiteral("127.5")));
        // Rows under one another line their fields up, the widest unit setting the width.
        LimitField::align({ &row, &cores });
        // "× cores" is wider than "GB", so after align() the block of `cores` sets the width and
        // `row` grows to match it. The checks after this one make sure that the shared width still
        // holds a field, the gap and the wider unit.
        QCOMPARE(row.fieldBlock()->width(), cores.fieldBlock()->width());
        QVERIFY(cores.fieldBlock()->width() >= cores.field()->width() + LimitField::unitGap
                    + QFontMetrics(font).horizontalAdvance(QStringLiteral("× cores")));
        QVERIFY(row.fieldBlock()->width() >= row.field()->width() + LimitField::unitGap);
    }

    // Qt Test calls this before each test function and again before each data row. It drops the
    // stored thresholds and kept commands, so a row can't see what the row before it saved, and
    // puts back the C locale, which typedTextCommits changes to German.
    void init()
    {
        UserDefaults::remove(QStringLiteral("thresholds"));
        UserDefaults::remove(QStringLiteral("keepRunning"));
        QLocale::setDefault(QLocale::c());
    }

    // Each row is used in both directions, number to text and text to number, so the text must be
    // exactly what formatting gives and must also parse back to the value.
    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("number");
        QTest::newRow("whole") << "en_US" << 8.0 << "8";
        QTest::newRow("quarter") << "en_US" << 0.25 << "0.25";
        QTest::newRow("grouped") << "en_US" << 1000.0 << "1,000";
        QTest::newRow("german decimal") << "de_DE" << 0.5 << "0,5";
        // The same characters mean different numbers by locale: "1.000" is a thousand in German
        // and would be one in English. This row fails if parsing ignores the locale it is given.
        QTest::newRow("german grouping") << "de_DE" << 1000.0 << "1.000";
    }
    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, number);
        const QLocale l(locale);
        QCOMPARE(LimitTexts::number(value, l), number);
        QCOMPARE(LimitTexts::parse(number, l), std::optional<double>(value));
        // Text that is no number gives an empty optional rather than 0, so a caller can tell a
        // typing error from a zero that was really entered.
        QCOMPARE(LimitTexts::parse(QStringLiteral("many"), l), std::nullopt);
        // The locale is passed in here, while the messages in ranges() are built under the default
        // locale that init() sets.
        QCOMPARE(LimitTexts::message(1, 128, QStringLiteral("GB"), 8, QLocale(QStringLiteral("en_US"))),
                 QStringLiteral("Must be between 1 and 128 GB. The last saved value, 8 GB, stays in use."));
    }

    void hints()
    {
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        QStringList hints;
        // Picks the hint by position, as the second label among the row's children. A label added
        // ahead of it in LimitField would shift the index and make this list compare the wrong
        // texts.
        for (auto* row : pane.rows())
            hints << row->findChildren<QLabel*>().at(1)->text();
        QCOMPARE(hints, QStringList({ "Default 8 GB", "Default 5 MB/s", "Default 15 %", "Default 15 GB",
                                      "Default 2 × its processor cores", "Default 1 h", "Default 50 %",
                                      "Default 5 s" }));
    }

    // Range ends are accepted, the value just outside is refused with the message.
    void ranges_data()
    {
        // The title selects the row, and `message` is empty where the number is accepted. For a
        // refused number the message names the saved value, which here is the default because each
        // row starts with a new Fixture.
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("message");
        const QString swap = QStringLiteral("Must be between 1 and 128 GB. The last saved value, 8 GB, stays in use.");
        QTest::newRow("swap low") << swapTitle << 1.0 << true << "";
        QTest::newRow("swap high") << swapTitle << 128.0 << true << "";
        // The swap range is 1 to 128, so 0.9 falls just below it and 200 well above. Both give the
        // same message, as the text names the range and the saved value but not the number that
        // was refused.
        QTest::newRow("swap under") << swapTitle << 0.9 << false << swap;
        QTest::newRow("swap over") << swapTitle << 200.0 << false << swap;
        const QString rate = QStringLiteral("Spilling to disk faster than");
        QTest::newRow("rate high") << rate << 1000.0 << true << "";
        // The expected text has 1000 with no separator because init() sets the C locale, which
        // doesn't group digits. Under en_US the same number is written "1,000", as texts() shows.
        QTest::newRow("rate over") << rate << 1001.0 << false
                                   << "Must be between 1 and 1000 MB/s. The last saved value, 5 MB/s, stays in use.";
        const QString free = QStringLiteral("Free memory below");
        QTest::newRow("free 99") << free << 99.0 << true << "";
        QTest::newRow("free 0") << free << 0.0 << false
                                << "Must be between 1 and 99 %. The last saved value, 15 %, stays in use.";
        const QString disk = QStringLiteral("Free disk space below");
        QTest::newRow("disk 1000") << disk << 1000.0 << true << "";
        QTest::newRow("disk 0.5") << disk << 0.5 << false
                                  << "Must be between 1 and 1000 GB. The last saved value, 15 GB, stays in use.";
        const QString load = QStringLiteral("Computer busier than");
        QTest::newRow("load 0.5") << load << 0.5 << true << "";
        QTest::newRow("load 16.5") << load << 16.5 << false
                                   << "Must be between 0.5 and 16 × cores. The last saved value, 2 × cores, stays in use.";
        const QString hours = QStringLiteral("Left running after its window closed, for more than");
        QTest::newRow("hours 0.25") << hours << 0.25 << true << "";
        QTest::newRow("hours 168") << hours << 168.0 << true << "";
        QTest::newRow("hours 0.2") << hours << 0.2 << false
                                   << "Must be between 0.25 and 168 h. The last saved value, 1 h, stays in use.";
        const QString hog = QStringLiteral("Using the processor this hard for over an hour");
        QTest::newRow("hog 5") << hog << 5.0 << true << "";
        QTest::newRow("hog 801") << hog << 801.0 << false
                                 << "Must be between 5 and 800 %. The last saved value, 50 %, stays in use.";
        QTest::newRow("every 60") << everyTitle << 60.0 << true << "";
        QTest::newRow("every 0.5") << everyTitle << 0.5 << false
                                   << "Must be between 1 and 60 s. The last saved value, 5 s, stays in use.";
    }
    // Hands the number straight to commit(), past the text field, and then checks both sides: what
    // the row shows and what the monitor holds. The rows for the interval branch off, since the
    // interval is kept apart from the thresholds.
    void ranges()
    {
        QFETCH(QString, title);
        QFETCH(double, number);
        QFETCH(bool, accepted);
        QFETCH(QString, message);
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        // Copies of the state before the commit, for the refused case: a number out of range must
        // leave both the thresholds and the interval as they were.
        const Thresholds before = f.monitor->thresholds();
        const double interval = f.monitor->interval();
        LimitField* row = pane.row(title);
        QVERIFY(row);
        row->commit(number);
        QCOMPARE(row->outOfRange(), !accepted);
        // isVisibleTo asks whether the label would show if the pane did, so the result doesn't
        // depend on the window having appeared on the screen yet.
        QCOMPARE(row->messageLabel()->isVisibleTo(&pane), !accepted);
        QCOMPARE(row->messageLabel()->text(), message);
        // Holds for refused numbers too: the field keeps what was entered, say 200, with the
        // message under it, while the monitor goes on with 8.
        QCOMPARE(row->field()->text(), LimitTexts::number(number));
        if (!accepted) {
            QCOMPARE(f.monitor->thresholds(), before);
            QCOMPARE(f.monitor->interval(), interval);
        } else if (title == everyTitle) {
            QCOMPARE(f.monitor->interval(), number);
        } else {
            QVERIFY(f.monitor->thresholds() != before || number == row->value());
            QCOMPARE(row->value(), number);
            // Stored in the settings file.
            QCOMPARE(Thresholds::decode(*UserDefaults::data(QStringLiteral("thresholds"))), f.monitor->thresholds());
        }
        // Committing an interval sets the monitor sampling, as intervalRestartsEvenWhenUnchanged
        // shows, so it is stopped before the pane and the fixture go away.
        f.monitor->stop();
    }

    void typedTextCommits()
    {
        // Set before the pane is made and the keys are typed, so that "0,5" is read as one half.
        // init() puts the C locale back before the next test.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        LimitField* row = pane.row(QStringLiteral("Left running after its window closed, for more than"));
        row->field()->setFocus();
        // The field already shows the current value. Without the selection the typed characters
        // would be added to that text instead of replacing it.
        row->field()->selectAll();
        QTest::keyClicks(row->field(), QStringLiteral("0,5"));
        QTest::keyClick(row->field(), Qt::Key_Return);
        QCOMPARE(f.monitor->thresholds().orphanMinHours, 0.5);
        // Not a number: nothing is handed on.
        row->field()->selectAll();
        QTest::keyClicks(row->field(), QStringLiteral("bald"));
        QTest::keyClick(row->field(), Qt::Key_Return);
        QCOMPARE(f.monitor->thresholds().orphanMinHours, 0.5);
        // The draft keeps the last number that could be read, 0.5, so unreadable text changes
        // neither the row's number nor the monitor's.
        QCOMPARE(row->draft(), std::optional<double>(0.5));
    }

    // Two ways of asking for what is already in force: committing the default 8, and restoring
    // defaults that were not changed. Neither may signal or write, so the key stays absent from
    // the settings rather than holding a copy of the defaults.
    void unchangedStoresNothing()
    {
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        QSignalSpy changed(f.monitor.get(), &Monitor::thresholdsChanged);
        pane.row(swapTitle)->commit(8);
        pane.restoreDefaults();
        QCOMPARE(changed.count(), 0);
        QVERIFY(!UserDefaults::contains(QStringLiteral("thresholds")));
    }

    // The threshold is a whole number, so the fraction is cut, not rounded, while the field goes
    // on showing what was entered. The first commit gives 15, which is also the default, so the
    // second is the one that proves the value is handed on: 22.9 becomes 22, where rounding would
    // give 23.
    void freeMemoryCutsToWhole()
    {
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        LimitField* row = pane.row(QStringLiteral("Free memory below"));
        row->commit(15.7);
        QCOMPARE(f.monitor->thresholds().memoryFreePct, 15);
        QCOMPARE(row->field()->text(), QStringLiteral("15.7"));
        row->commit(22.9);
        QCOMPARE(f.monitor->thresholds().memoryFreePct, 22);
    }

    // A stored value outside the range, 200 against a limit of 128, is loaded and used as it is,
    // neither clamped nor replaced by the default. The row shows its message from the start, with
    // 200 as the value in use, until a number in range is committed.
    void handEditedValueShowsMessage()
    {
        Thresholds stored;
        stored.swapGB = 200;
        Fixture f(stored);
        QCOMPARE(f.monitor->thresholds().swapGB, 200.0);
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        LimitField* row = pane.row(swapTitle);
        QVERIFY(row->messageLabel()->isVisibleTo(&pane));
        QCOMPARE(row->messageLabel()->text(),
                 QStringLiteral("Must be between 1 and 128 GB. The last saved value, 200 GB, stays in use."));
        row->commit(12);
        QVERIFY(!row->messageLabel()->isVisibleTo(&pane));
        QCOMPARE(Thresholds::decode(*UserDefaults::data(QStringLiteral("thresholds")))->swapGB, 12.0);
    }

    void intervalRestartsEvenWhenUnchanged()
    {
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        QCOMPARE(f.monitor->interval(), 5.0);
        // The count is taken before the commit and compared with a retrying check, because the new
        // sample may come later from the event loop. Committing the same 5 seconds must still lead
        // to a sample, unlike an unchanged threshold, which does nothing.
        const int before = f.script.calls();
        pane.row(everyTitle)->commit(5);
        QTRY_VERIFY(f.script.calls() > before);
        QCOMPARE(pane.interval(), 5.0);
        // The interval is no part of the stored thresholds, so committing it must not create that
        // key.
        QVERIFY(!UserDefaults::contains(QStringLiteral("thresholds")));
        f.monitor->stop();
    }

    // Restoring resets the limits on this page but must leave alone the two rule fields that
    // another page sets in the same Thresholds object, and the interval as well.
    void restoreKeepsAutomaticLeftovers()
    {
        Fixture f;
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        pane.row(swapTitle)->commit(20);
        pane.row(everyTitle)->commit(9);
        // The autopilot page switches the rule on while the window is open.
        Thresholds withRule = f.monitor->thresholds();
        withRule.autoEndLeftovers = true;
        withRule.autoLeftoverMinHours = 3;
        f.monitor->setThresholds(withRule);
        // This commit must build on the thresholds the monitor holds now. If the pane wrote back a
        // copy taken when it was opened, changing the rate would switch the rule off again.
        pane.row(QStringLiteral("Spilling to disk faster than"))->commit(7);
        QVERIFY(f.monitor->thresholds().autoEndLeftovers);
        // Created after the setup commits, so it counts the restore alone. Swap goes back from 20
        // to 8 and the rate from 7 to 5, and the two changes must arrive as one signal, not one
        // for each row.
        QSignalSpy changed(f.monitor.get(), &Monitor::thresholdsChanged);
        pane.restoreDefaults();
        QCOMPARE(changed.count(), 1);
        // Starts from a default Thresholds and sets just the two fields that must survive, so the
        // comparison also catches any other field the restore left changed.
        Thresholds expected;
        expected.autoEndLeftovers = true;
        expected.autoLeftoverMinHours = 3;
        QCOMPARE(f.monitor->thresholds(), expected);
        QCOMPARE(f.monitor->interval(), 9.0);
        f.monitor->stop();
    }

    // The order must be the same whatever order the set gives its entries in, and it goes by code
    // point, so "émacs" follows "node b". The last two entries tell code points from UTF-16 units:
    // U+1F600 is stored as a surrogate pair starting with 0xD83D, which a plain QString comparison
    // would put ahead of U+FF21.
    void keptOrder()
    {
        const QSet<QString> commands { QStringLiteral("node b"), QStringLiteral("Node a"), QStringLiteral("émacs"),
                                       QStringLiteral("\U0001F600 x"), QStringLiteral("\uFF21 y"), QStringLiteral("node a") };
        QCOMPARE(KeptPane::sorted(commands),
                 QStringList({ "Node a", "node a", "node b", QStringLiteral("émacs"), QStringLiteral("\uFF21 y"),
                               QStringLiteral("\U0001F600 x") }));
    }

    void keptTwoLines()
    {
        const QFontMetrics metrics(QApplication::font());
        // The run of 300 letters has no blank to break at and is far wider than two lines of about
        // 40 letters. The text therefore has to be shortened while keeping both the program at its
        // start and the port at its end.
        const QString longCommand = QStringLiteral("/usr/bin/node ") + QString(300, QLatin1Char('x')) + QStringLiteral(" --port 3000");
        const int width = metrics.horizontalAdvance(QString(40, QLatin1Char('x')));
        const QStringList lines = KeptPane::twoLines(longCommand, metrics, width).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.first().startsWith(QStringLiteral("/usr/bin/node")));
        QVERIFY(lines.last().endsWith(QStringLiteral("3000")));
        // The lines are joined first because the ellipsis may fall in either of them.
        QVERIFY(lines.join(QString()).contains(QChar(0x2026)));
        for (const QString& line : lines)
            QVERIFY(metrics.horizontalAdvance(line) <= width);
        // Text that fits comes back unchanged, with neither a line break nor an ellipsis.
        QCOMPARE(KeptPane::twoLines(QStringLiteral("short"), metrics, width), QStringLiteral("short"));
    }

    // Follows the list through its life: read when the pane is made, changed through the pane,
    // changed elsewhere while the pane is hidden, and at last emptied. The commands are added out
    // of order, so the expected lists also show that the pane sorts them.
    void keptRemove()
    {
        Fixture f;
        KeepList::add(QStringLiteral("python -m http.server"));
        KeepList::add(QStringLiteral("node dev"));
        KeptPane pane(f.monitor.get());
        pane.show();
        QCOMPARE(pane.kept(), QStringList({ "node dev", "python -m http.server" }));
        // The note for an empty list is found by its object name. It must not exist while
        // something is kept, and it must exist once the last command has been removed.
        QVERIFY(!pane.findChild<QLabel*>(QStringLiteral("empty")));
        // Removing a command must lead to a new sample, so the count is taken first and then
        // waited on.
        const int before = f.script.calls();
        pane.remove(QStringLiteral("node dev"));
        QCOMPARE(*UserDefaults::textList(QStringLiteral("keepRunning")), QStringList({ "python -m http.server" }));
        QTRY_VERIFY(f.script.calls() > before);
        // Kept elsewhere while hidden: listed when shown again.
        pane.hide();
        KeepList::add(QStringLiteral("cargo watch"));
        pane.show();
        QCOMPARE(pane.kept(), QStringList({ "cargo watch", "python -m http.server" }));
        pane.remove(QStringLiteral("cargo watch"));
        pane.remove(QStringLiteral("python -m http.server"));
        QVERIFY(pane.kept().isEmpty());
        QVERIFY(pane.findChild<QLabel*>(QStringLiteral("empty")));
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/mirev" << "/usr/bin/mirev";
        QTest::newRow("blank") << "/home/a/my build/mirev" << "\"/home/a/my build/mirev\"";
        // Two layers of escaping, one over the other. Inside quotes, `$` and `"` each get a
        // backslash, and the string rules of desktop entries then double that backslash. The file
        // therefore holds two backslashes before each of them; the rest of the backslashes seen
        // here belong to the C++ literal.
        QTest::newRow("dollar and quote") << "/tmp/a$b\"c/mirev" << "\"/tmp/a\\\\$b\\\\\"c/mirev\"";
        // One backslash in the path becomes two by the quoting and four by the string escaping,
        // written as eight in this literal.
        QTest::newRow("backslash") << "/tmp/a\\b/mirev" << "\"/tmp/a\\\\\\\\b/mirev\"";
        // A percent sign starts a field code in an Exec line, so a literal one is doubled. That
        // alone doesn't call for quotes.
        QTest::newRow("percent") << "/tmp/100%/mirev" << "/tmp/100%%/mirev";
    }
    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, exec);
        QCOMPARE(LoginItem::quoteExec(path), exec);

        // The entry written for that program is a valid desktop entry.
        QString error;
        QVERIFY2(LoginItem::setEnabled(true, &error, path), qPrintable(error));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {LoginItem::entryPath()});
        // waitForFinished returns false when the program could not be started as well as when it
        // runs past 10 seconds, so this check comes before the exit code and the output are looked
        // at.
        QVERIFY2(validate.waitForFinished(10000), "desktop-file-validate is missing: scripts/setup-debian installs it");
        const QString said = QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
        // Both streams are searched for "error" besides the exit code being checked. Warnings that
        // don't contain that word are let through.
        QVERIFY2(validate.exitCode() == 0 && !said.contains(QLatin1String("error")), qPrintable(said));
        // Takes the entry away again, so the next row starts without one.
        QVERIFY(LoginItem::setEnabled(false, &error));
    }

    void loginSwitch()
    {
        // execQuoting returns early when one of its checks fails and then leaves its entry behind.
        // Removing the file here makes sure that the switch starts off.
        QFile::remove(LoginItem::entryPath());
        // Made with the default services, so the clicks reach LoginItem and its file on disk. The
        // tests that follow a failure pass their own functions instead.
        GeneralPane pane;
        // Drawn as a switch, not a check box; the switch carries its label for assistive tools.
        QVERIFY(pane.findChildren<QCheckBox*>().isEmpty());
        QCOMPARE(pane.loginSwitch()->accessibleName(), QStringLiteral("Open Mirev at login"));
        QVERIFY(!pane.loginSwitch()->isChecked());
        pane.loginSwitch()->click();
        QVERIFY(QFileInfo(LoginItem::entryPath()).isFile());
        pane.loginSwitch()->click();
        QVERIFY(!QFileInfo::exists(LoginItem::entryPath()));
        QVERIFY(pane.loginErrorLabel()->text().isEmpty());
    }

    void loginErrorIsTwoSentences_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("first");
        QTest::newRow("Qt's text, no full stop") << "Permission denied" << "Could not change this: Permission denied.";
        QTest::newRow("already a sentence") << "Permission denied." << "Could not change this: Permission denied.";
        // The trailing blank has to go before the full stop is added, or the sentence would end in
        // "device .". With the two rows above, this means one full stop at the end whether the
        // description brought one or not.
        QTest::newRow("a trailing blank") << "No space left on device " << "Could not change this: No space left on device.";
    }
    void loginErrorIsTwoSentences()
    {
        QFETCH(QString, description);
        QFETCH(QString, first);
        QCOMPARE(GeneralPane::loginErrorText(description),
                 first + QStringLiteral(" Try again from system settings › Startup Applications."));
    }

    void loginFailure()
    {
        QList<bool> calls;
        // Captured by reference, so the same pane sees the service fail first and succeed later.
        bool fail = true;
        GeneralPane::Services services;
        services.loginEnabled = [] { return false; };
        services.setLogin = [&](bool on, QString* error) {
            calls << on;
            if (fail)
                *error = QStringLiteral("Permission denied.");
            return !fail;
        };
        GeneralPane pane(services);
        pane.show();
        pane.loginSwitch()->click();
        // One call, although the switch moved twice, on by the click and back off after the
        // failure. Moving it back must not ask the service to turn the login item off.
        QCOMPARE(calls, QList<bool>({ true }));
        QVERIFY(!pane.loginSwitch()->isChecked());
        QCOMPARE(pane.loginErrorLabel()->text(),
                 QStringLiteral("Could not change this: Permission denied. Try again from system settings › "
                                "Startup Applications."));
        QVERIFY(pane.loginErrorLabel()->isVisible());
        fail = false;
        pane.loginSwitch()->click();
        // The second click asks for `true` again, which shows that the failed attempt had really
        // left the switch off. The success then also clears the error line.
        QCOMPARE(calls, QList<bool>({ true, true }));
        QVERIFY(pane.loginSwitch()->isChecked());
        QVERIFY(!pane.loginErrorLabel()->isVisible());
    }

    // The hog row names the hours the hog must last, in force.
    void hogTitleFollowsTheHours_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<QString>("title");
        QTest::newRow("the default") << 1.0 << "Using the processor this hard for over an hour";
        QTest::newRow("two") << 2.0 << "Using the processor this hard for over 2 hours";
        // Below one hour the title counts in minutes, 0.5 × 60 = 30. From one hour it counts in
        // hours, with a fraction if needed, and 24 and 48 become days. Exactly one hour or one day
        // is written "an hour" or "a day", without a number.
        QTest::newRow("a half") << 0.5 << "Using the processor this hard for over 30 minutes";
        QTest::newRow("a quarter") << 0.25 << "Using the processor this hard for over 15 minutes";
        QTest::newRow("one and a half") << 1.5 << "Using the processor this hard for over 1.5 hours";
        QTest::newRow("a day") << 24.0 << "Using the processor this hard for over a day";
        QTest::newRow("two days") << 48.0 << "Using the processor this hard for over 2 days";
    }
    void hogTitleFollowsTheHours()
    {
        QFETCH(double, hours);
        QFETCH(QString, title);
        QCOMPARE(SettingsTexts::hogTitle(hours), title);

        // The pane shows the stored hours, and the default again once restored.
        Thresholds stored;
        stored.hogMinHours = hours;
        Fixture f(stored);
        ThresholdsPane pane(f.monitor.get());
        pane.show();
        // The lookup is itself the check: the row can be found under this title just when the pane
        // has built it from the stored hours.
        QVERIFY(pane.row(title));
        // No row on this page edits the hours, yet restoring resets them too, and the row's title
        // and its field's accessible name must follow.
        pane.restoreDefaults();
        QVERIFY(pane.row(QStringLiteral("Using the processor this hard for over an hour")));
        QCOMPARE(pane.row(QStringLiteral("Using the processor this hard for over an hour"))->field()->accessibleName(),
                 QStringLiteral("Using the processor this hard for over an hour"));
    }

    // Both panes state the alert rule as the alert policy keeps it, its urgent causes too.
    void alertRuleFollowsThePolicy_data()
    {
        QTest::addColumn<AlertPolicy>("policy");
        QTest::addColumn<double>("gap");
        QTest::addColumn<QString>("rule");
        // The policy and the gap come from the program's own defaults while the sentence is
        // written out, so changing one of those timings makes this row fail until the text agrees.
        QTest::newRow("in force") << AlertPolicy() << MonitorAlerts::gapSeconds
                                  << "A problem alerts once it has lasted 10 minutes, then at most once a day; a program "
                                     "whose memory runs away alerts after 1 minute, then at most once every 30 minutes. "
                                     "Two alerts are never less than 10 minutes apart.";
        AlertPolicy other;
        // In seconds: 300 is 5 minutes, 43200 is 12 hours, 120 is 2 minutes and 3600 is one hour,
        // written "once an hour". The gap of 900 gives 15 minutes.
        other.settle = 300;
        other.cooldown = 43200;
        other.urgentSettle = 120;
        other.urgentCooldown = 3600;
        QTest::newRow("other timings") << other << 900.0
                                       << "A problem alerts once it has lasted 5 minutes, then at most once every 12 "
                                          "hours; a program whose memory runs away alerts after 2 minutes, then at most "
                                          "once an hour. Two alerts are never less than 15 minutes apart.";
        AlertPolicy seconds;
        // 90 seconds is not a whole number of minutes, so it stays in seconds instead of becoming
        // 1.5 minutes, while 172800 is a whole 2 days. The urgent timings keep their defaults.
        seconds.settle = 90;
        seconds.cooldown = 172800;
        QTest::newRow("seconds and days") << seconds << 600.0
                                          << "A problem alerts once it has lasted 90 seconds, then at most once every 2 "
                                             "days; a program whose memory runs away alerts after 1 minute, then at most "
                                             "once every 30 minutes. Two alerts are never less than 10 minutes apart.";
    }
    void alertRuleFollowsThePolicy()
    {
        QFETCH(AlertPolicy, policy);
        QFETCH(double, gap);
        QFETCH(QString, rule);
        QCOMPARE(SettingsTexts::alertRule(policy, gap), rule);
        // The other rows use invented timings that the panes know nothing of, so they end after
        // the text itself has been compared.
        if (QTest::currentDataTag() != QLatin1String("in force"))
            return;
        // What the panes show is the rule in force.
        Fixture f;
        ThresholdsPane thresholds(f.monitor.get());
        GeneralPane general(alone([](bool, QString*) { return true; }).general);
        // The casts give the braces one element type, QWidget*. Without them the two pane types
        // differ and the loop's list can't be deduced.
        for (QWidget* pane : {static_cast<QWidget*>(&thresholds), static_cast<QWidget*>(&general)}) {
            QStringList texts;
            for (QLabel* label : pane->findChildren<QLabel*>())
                texts << label->text();
            QVERIFY2(texts.contains(rule), qPrintable(texts.join(" | ")));
        }
    }

    void notifications_data()
    {
        // The permission travels as an int and is cast back to the enum in the test. `texts` lists
        // what the pane shows in order: title, note if there is one, then the button's text.
        QTest::addColumn<int>("permission");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<QStringList>("texts");
        const QString note = QStringLiteral("Causes still appear in the tray and in Diagnosis; Mirev just cannot "
                                            "tap you on the shoulder.");
        QTest::newRow("not determined") << int(GeneralPane::Permission::notDetermined) << true
                                        << QStringList { "Alerts are not set up", "Allow alerts" };
        QTest::newRow("denied with tool") << int(GeneralPane::Permission::denied) << true
                                          << QStringList { "Notifications are off", note, "Open system settings" };
        // With no settings tool to open, the button is left out, while the note still tells where
        // causes appear.
        QTest::newRow("denied without tool") << int(GeneralPane::Permission::denied) << false
                                             << QStringList { "Notifications are off", note };
        QTest::newRow("allowed") << int(GeneralPane::Permission::allowed) << true << QStringList { "Alerts are on" };
    }
    void notifications()
    {
        QFETCH(int, permission);
        QFETCH(bool, tool);
        QFETCH(QStringList, texts);
        std::function<void(GeneralPane::Permission)> answer;
        int opened = 0;
        GeneralPane::Services services;
        services.loginEnabled = [] { return false; };
        // Keeps the callback instead of answering, so the test decides when the permission arrives
        // and can look at the pane before that.
        services.readPermission = [&](QObject*, std::function<void(GeneralPane::Permission)> done) { answer = done; };
        services.hasSettingsTool = [tool] { return tool; };
        services.openSettingsTool = [&] { ++opened; };
        GeneralPane pane(services);
        // Until an answer has come there is no notification block. The pane asks at the latest
        // when it is shown, which is why `answer` is checked before it is called.
        QVERIFY(!pane.notifications());
        pane.show();
        QVERIFY(answer);
        answer(GeneralPane::Permission(permission));
        QCOMPARE(pane.notificationTexts(), texts);
        // Just this row has a button that opens the settings tool. The button of the "not
        // determined" row asks for permission instead, and this test gives no service for that.
        if (permission == int(GeneralPane::Permission::denied) && tool) {
            pane.notificationButton()->click();
            QCOMPARE(opened, 1);
        }
    }

    void allowAlertsReadsAgain()
    {
        int requests = 0;
        std::function<void(GeneralPane::Permission)> answer;
        GeneralPane::Services services;
        services.loginEnabled = [] { return false; };
        services.readPermission = [&](QObject*, auto done) { answer = done; };
        // Grants the request at once, inside the click, and counts it, so that one click can be
        // seen to ask once.
        services.requestPermission = [&](QObject*, auto done) {
            ++requests;
            done(GeneralPane::Permission::allowed);
        };
        GeneralPane pane(services);
        pane.show();
        answer(GeneralPane::Permission::notDetermined);
        pane.notificationButton()->click();
        QCOMPARE(requests, 1);
        // Each call of readPermission overwrites `answer`, so this reply goes to whichever read
        // came last. The pane must then show the granted state, without the button.
        answer(GeneralPane::Permission::allowed);
        QCOMPARE(pane.notificationTexts(), QStringList { "Alerts are on" });
    }

    void privacy()
    {
        // Sharing is switched on in the settings, but usage reports are unavailable in the first
        // pane. Availability must win: no usage row, and a sentence saying that nothing leaves the
        // computer.
        UserDefaults::setBoolean(QStringLiteral("shareUsage"), true);
        {
            AboutPane::Services services;
            services.available = false;
            AboutPane pane(services);
            QVERIFY(!pane.usageRow());
            QVERIFY(pane.sentence()->text().startsWith(QStringLiteral("Nothing leaves this computer. Send feedback…")));
        }
        // Removed so that the second pane, where reports are available, starts with sharing off
        // and the clicks below turn it on and then off.
        UserDefaults::remove(QStringLiteral("shareUsage"));
        AboutPane::Services services;
        services.available = true;
        services.preview = [] { return QStringLiteral("{\"day\":\"today\"}"); };
        services.feedbackFolder = Folders::home() + QStringLiteral("/Desktop");
        QString revealed;
        std::function<void()> failReveal;
        // Records the folder and keeps the failure callback without calling it, so the test can
        // let the reveal fail later, after looking at the pane in its normal state.
        services.reveal = [&](const QString& folder, std::function<void()> failed) {
            revealed = folder;
            failReveal = failed;
        };
        AboutPane pane(services);
        QVERIFY(pane.usageRow());
        QVERIFY(pane.usageRow()->findChildren<QCheckBox*>().isEmpty());
        QCOMPARE(pane.usageRow()->toggle()->accessibleName(), QStringLiteral("Share anonymous usage counts"));
        QCOMPARE(pane.sentence()->text(), QStringLiteral("Nothing leaves this computer. Send feedback… zips these logs "
                                                         "to your Desktop, and you decide whether to send it."));
        pane.usageRow()->toggle()->click();
        QVERIFY(Usage::isOn());
        QVERIFY(pane.sentence()->text().startsWith(QStringLiteral("Only the daily counts below leave this computer. ")));
        pane.usageRow()->toggle()->click();
        QVERIFY(!Usage::isOn());
        QVERIFY(pane.sentence()->text().startsWith(QStringLiteral("Nothing leaves")));
        // The preview and Hide.
        QCOMPARE(pane.usageRow()->link()->text(), QStringLiteral("See today's report"));
        pane.usageRow()->link()->click();
        // Waits through the event loop for the preview, so it may arrive after the click. Hiding
        // it again is checked directly and so must take effect within the click.
        QTRY_COMPARE(pane.usageRow()->preview(), std::optional<QString>(QStringLiteral("{\"day\":\"today\"}")));
        QCOMPARE(pane.usageRow()->link()->text(), QStringLiteral("Hide"));
        pane.usageRow()->link()->click();
        QCOMPARE(pane.usageRow()->preview(), std::nullopt);
        // The log folder is made and revealed.
        QDir(Log::dir()).removeRecursively();
        pane.showLogs()->click();
        QVERIFY(QFileInfo(Log::dir()).isDir());
        QCOMPARE(revealed, Log::dir());
        QCOMPARE(pane.findChild<QLabel*>(QStringLiteral("logFolder"))->toolTip(), Folders::display(Log::dir()) + "/");
        // With nothing to show it in, the pane says so, until the next try.
        QVERIFY(pane.revealFailed()->isHidden());
        failReveal();
        QVERIFY(!pane.revealFailed()->isHidden());
        QCOMPARE(pane.revealFailed()->text(), QStringLiteral("No file manager is set up to open folders, so nothing "
                                                             "opened. The logs are in ")
                                                  + Folders::display(Log::dir()) + "/.");
        // Pressing the button again hides the old failure note at once, before the outcome of the
        // new try is known.
        pane.showLogs()->click();
        QVERIFY(pane.revealFailed()->isHidden());
    }

    // A log folder too long for the window is cut in its middle, the whole path in its tooltip: the
    // button beside it and the version above stay inside the 560 px window.
    void aLongLogFolderStaysInTheWindow()
    {
        Fixture f;
        SettingsView::Services services = alone([](bool, QString*) { return true; });
        const QString folder = QStringLiteral("/srv/home-directories/a-rather-long-user-name/.local/state/Mirev");
        // Stands in for the real log folder. The path is just displayed and measured in this test,
        // so it doesn't have to exist.
        services.about.logFolder = folder;
        SettingsView view(f.monitor.get(), services);
        view.tabs()->setCurrentIndex(3);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* pane = qobject_cast<AboutPane*>(view.pane(3));
        QVERIFY(pane);
        auto* path = pane->findChild<QLabel*>(QStringLiteral("logFolder"));
        QCOMPARE(path->toolTip(), folder + "/");
        QCOMPARE(view.width(), SettingsView::windowWidth);
        auto* scroll = qobject_cast<QScrollArea*>(view.tabs()->widget(3));
        // A range of 0 means that nothing is wider than the viewport. If the uncut path widened
        // the pane, the window could keep its width and the button would still be out of sight.
        QTRY_COMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        // The button's position is turned into window coordinates, so it can be compared with the
        // window's width and with the right end of the path label, which must not reach under it.
        const QRect button(pane->showLogs()->mapTo(&view, QPoint(0, 0)), pane->showLogs()->size());
        QVERIFY2(button.right() < view.width(), qPrintable(QString::number(button.right())));
        // Both halves are needed: the ellipsis shows that the path was cut, and the ending
        // "Mirev/" that it was not cut at its end.
        QVERIFY2(path->text().contains(QChar(0x2026)) && path->text().endsWith("Mirev/"), qPrintable(path->text()));
        QVERIFY(path->mapTo(&view, QPoint(path->width(), 0)).x() <= button.left());
        f.monitor->stop();
    }

    // Send feedback… puts the archive on the Desktop, or in the home folder without one: the
    // sentence says which.
    void thePrivacySentenceSaysWhereFeedbackGoes()
    {
        AboutPane::Services services;
        services.available = false;
        // The wording depends on the folder: the home folder itself is called "your home folder",
        // and the Desktop folder inside it "your Desktop".
        services.feedbackFolder = Folders::home();
        AboutPane home(services);
        QCOMPARE(home.sentence()->text(), QStringLiteral("Nothing leaves this computer. Send feedback… zips these logs to "
                                                         "your home folder, and you decide whether to send it."));
        services.feedbackFolder = Folders::home() + QStringLiteral("/Desktop");
        AboutPane desktop(services);
        QVERIFY(desktop.sentence()->text().contains(QStringLiteral(" to your Desktop, ")));
    }

    // The desktop's keys close the window wherever the focus is: Escape, Ctrl+W and Ctrl+F4.
    void theDesktopsKeysCloseTheWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The index of the tab to open, in the order that window() checks: General, Thresholds,
        // Kept running, About. The second of them is where a text field has the focus and sees the
        // key first.
        QTest::addColumn<int>("tab");
        QTest::newRow("Escape on General") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 0;
        QTest::newRow("Escape in a limit's field") << int(Qt::Key_Escape) << int(Qt::NoModifier) << 1;
        QTest::newRow("Ctrl+W in a limit's field") << int(Qt::Key_W) << int(Qt::ControlModifier) << 1;
        QTest::newRow("Ctrl+W on About") << int(Qt::Key_W) << int(Qt::ControlModifier) << 3;
        QTest::newRow("Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier) << 2;
    }
    void theDesktopsKeysCloseTheWindow()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, tab);
        Fixture f;
        SettingsView view(f.monitor.get(), alone([](bool, QString*) { return true; }));
        view.tabs()->setCurrentIndex(tab);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        // Key focus needs an active window, so the test waits for it. Otherwise the wait for
        // hasFocus() further down would run out of time.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // Aims at the pane's first text field if it has one and at the tab bar otherwise, so the
        // same code covers a key pressed while typing and a key pressed elsewhere.
        QWidget* focus = view.tabs()->tabBar();
        if (auto* field = view.pane(tab)->findChild<QLineEdit*>())
            focus = field;
        focus->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!view.isVisible());
    }

    // On every pane Tab reaches the tabs and each control of the pane once.
    void tabReachesEveryControlOnce()
    {
        Fixture f;
        // One kept command gives the third pane a row, so the walk has a control of the list to
        // reach there.
        KeepList::add(QStringLiteral("node dev"));
        SettingsView view(f.monitor.get(), alone([](bool, QString*) { return true; }));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        for (int tab = 0; tab < view.tabs()->count(); ++tab) {
            view.tabs()->setCurrentIndex(tab);
            // Lets the events of the tab change run first, so the walk meets the new pane as it
            // will stay.
            QCoreApplication::processEvents();
            // An empty result means that the walk agreed. Otherwise the text tells what differs,
            // and the tab's title is put in front, since one failure message serves all tabs.
            const QString differs = TabWalk::check(&view);
            QVERIFY2(differs.isEmpty(), qPrintable(view.tabs()->tabText(tab) + QStringLiteral(": ") + differs));
        }
    }

    // The window is as tall as the shown pane whenever the pane's content changes: wrapped notes
    // read whole, an error line or a message pushes nothing out, a removed row leaves no gap. It
    // never runs off the screen: a pane taller than the screen's free area scrolls, all of it in reach.
    void windowFollowsItsPane()
    {
        Fixture f;
        KeepList::add(QStringLiteral("python -m http.server"));
        KeepList::add(QStringLiteral("node dev"));
        KeepList::add(QStringLiteral("cargo watch"));
        // A login service that fails with a reason, so clicking the switch makes the error line
        // appear and the pane grow.
        SettingsView view(f.monitor.get(), alone([](bool, QString* error) {
            *error = QStringLiteral("Permission denied");
            return false;
        }));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Checks the tab shown now and returns false after a warning that names the step. The
        // first three conditions wait up to 2 seconds each, as layout and window size settle
        // through events. The walk over the child widgets comes last because positions mean
        // something just after that.
        auto fits = [&view](const char* when) {
            QWidget* pane = view.pane(view.tabs()->currentIndex());
            auto* scroll = qobject_cast<QScrollArea*>(view.tabs()->currentWidget());
            // Exactly as tall as its content in a window that has room (no gap); at least as tall
            // where the screen is too short and it scrolls.
            auto whole = [&] {
                const int wants = pane->heightForWidth(pane->width());
                return scroll->verticalScrollBar()->maximum() == 0 ? pane->height() == wants : pane->height() >= wants;
            };
            if (!QTest::qWaitFor(whole, 2000)) {
                qWarning("%s: pane %d tall, wants %d", when, pane->height(), pane->heightForWidth(pane->width()));
                return false;
            }
            // The free area leaves out panels and docks, and frameGeometry includes the title bar
            // and borders, so the window must fit together with its frame.
            const QRect available = view.screen()->availableGeometry();
            if (!QTest::qWaitFor([&] { return available.contains(view.frameGeometry()); }, 2000)) {
                qWarning("%s: the window runs off the screen", when);
                return false;
            }
            // As tall as the pane, or where the screen is too short, a scroll bar that reaches its end.
            auto reach = [scroll] { return scroll->viewport()->height() + scroll->verticalScrollBar()->maximum(); };
            if (!QTest::qWaitFor([&] { return reach() >= pane->height(); }, 2000)) {
                qWarning("%s: pane %d tall, %d of it in reach", when, pane->height(), reach());
                return false;
            }
            for (QWidget* w : pane->findChildren<QWidget*>()) {
                // Hidden widgets may have a position from an earlier layout or none yet, so they
                // are left out.
                if (!w->isVisibleTo(&view))
                    continue;
                const QRect inPane(w->mapTo(pane, QPoint(0, 0)), w->size());
                auto* label = qobject_cast<QLabel*>(w);
                // A label that wraps can lie inside the pane and still lose its last lines, so its
                // height is compared with what its text needs at its width. Other widgets just
                // have to lie inside the pane.
                const bool whole = !label || !label->wordWrap() || label->height() >= label->heightForWidth(label->width());
                if (!pane->rect().contains(inPane) || !whole) {
                    qWarning("%s: %s %s cut", when, w->metaObject()->className(),
                             qPrintable(label ? label->text() : w->objectName()));
                    return false;
                }
            }
            return true;
        };
        QVERIFY(fits("first open, notifications off"));
        auto* general = qobject_cast<GeneralPane*>(view.pane(0));
        general->loginSwitch()->click();
        QVERIFY(general->loginErrorLabel()->isVisible());
        QVERIFY(fits("login error"));

        view.tabs()->setCurrentIndex(1);
        auto* thresholds = qobject_cast<ThresholdsPane*>(view.pane(1));
        const int calm = view.height();
        // -1 lies below the lower limit of each of these rows, which are 1, 1, 5 and 1, so four
        // messages appear at once and the pane must grow to hold them.
        for (const QString& title : { swapTitle, QStringLiteral("Free disk space below"),
                                      QStringLiteral("Using the processor this hard for over an hour"), everyTitle })
            thresholds->row(title)->commit(-1);
        QVERIFY(fits("four messages"));
        QVERIFY(view.height() > calm);

        view.tabs()->setCurrentIndex(2);
        auto* kept = qobject_cast<KeptPane*>(view.pane(2));
        QVERIFY(fits("three kept"));
        // Read after fits() has waited for the layout, so it is the settled height with three rows
        // and can be compared with the height after one is removed.
        const int three = view.height();
        kept->remove(QStringLiteral("node dev"));
        QVERIFY(fits("one removed"));
        QVERIFY(view.height() <= three);
        f.monitor->stop();
    }

    // The tabs' symbols are drawn in the tabs' text colour, and again when the palette changes: an
    // icon theme's symbolic icons are dark, unseen on a dark palette.
    void tabSymbolsFollowThePalette()
    {
        Fixture f;
        SettingsView view(f.monitor.get(), alone([](bool, QString*) { return true; }));
        // Returns the colour of the first fully opaque pixel. Pixels at a symbol's smoothed edge
        // are partly transparent and are passed over, so what is compared is the ink itself.
        auto inkOf = [&](int tab) {
            const QImage image = view.tabs()->tabIcon(tab).pixmap(QSize(16, 16)).toImage();
            QColor ink;
            for (int y = 0; y < image.height() && !ink.isValid(); ++y)
                for (int x = 0; x < image.width() && !ink.isValid(); ++x)
                    if (image.pixelColor(x, y).alpha() == 255)
                        ink = image.pixelColor(x, y);
            return ink;
        };
        // Black and then a near white, set on the same window. The second round fails if the
        // symbols were drawn once and kept, since they would still be black.
        for (const QColor text : {QColor(Qt::black), QColor(240, 240, 240)}) {
            QPalette palette = view.palette();
            palette.setColor(QPalette::WindowText, text);
            view.setPalette(palette);
            for (int tab = 0; tab < view.tabs()->count(); ++tab)
                QCOMPARE(inkOf(tab).rgb(), text.rgb());
        }
        f.monitor->stop();
    }

    // A settings file Mirev leaves alone is said above the tabs, whole, and the pane keeps its room.
    void settingsFileLeftAloneIsSaid()
    {
        const QString was = UserDefaults::file();
        const QString link = TestSupport::path(QStringLiteral("linked-settings/settings.json"));
        QVERIFY(QDir().mkpath(QFileInfo(link).path()));
        // A link to an endless device: a reader that followed it would never come to an end of
        // file. The file has to be turned down for being a link, before its content is read.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), link));
        UserDefaults::setFile(link);
        // Puts the settings file back even when a check below returns early. It is declared before
        // the fixture and the view and so runs after both are destroyed, which keeps them on the
        // linked file for their whole life.
        const auto restore = qScopeGuard([&] { UserDefaults::setFile(was); });
        Fixture f;
        SettingsView view(f.monitor.get(), alone([](bool, QString*) { return true; }));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QLabel* problem = view.problemLabel();
        QVERIFY(problem->isVisible());
        QVERIFY(problem->text().startsWith("The settings file " + Folders::display(link) + " cannot be read (a symbolic link"));
        // The message wraps, and its height is settled by the layout after the window appears, so
        // this waits until the label has room for all its lines. The pane below is then checked in
        // the same way, as the message takes space above it.
        QTRY_VERIFY(problem->height() >= problem->heightForWidth(problem->width()));
        QWidget* pane = view.pane(view.tabs()->currentIndex());
        QTRY_VERIFY(pane->height() >= pane->heightForWidth(pane->width()));
        f.monitor->stop();
    }

    void window()
    {
        Fixture f;
        // Filled in by hand instead of through alone(), because here notifications are allowed,
        // which gives the General pane its plain form.
        SettingsView::Services services;
        services.general.loginEnabled = [] { return false; };
        services.general.readPermission = [](QObject*, auto done) { done(GeneralPane::Permission::allowed); };
        services.about.available = false;
        SettingsView view(f.monitor.get(), services);
        view.show();
        QStringList titles;
        for (int i = 0; i < view.tabs()->count(); ++i)
            titles << view.tabs()->tabText(i);
        // Other tests open tabs by index, 1 for Thresholds, 2 for the kept list and 3 for About,
        // so a change of this order has to be carried over to them.
        QCOMPARE(titles, QStringList({ "General", "Thresholds", "Kept running", "About" }));
        // As tall as the shown pane, never cutting it; 560 wide on every tab.
        QList<int> heights;
        for (int i = 0; i < view.tabs()->count(); ++i) {
            view.tabs()->setCurrentIndex(i);
            QWidget* pane = view.pane(i);
            // Its height for the window's width: wrapped notes whole.
            QTRY_VERIFY(pane->height() >= (pane->hasHeightForWidth() ? pane->heightForWidth(pane->width()) : pane->sizeHint().height()));
            // The window follows: all of the pane in view, unless the screen is too short for it.
            auto* scroll = qobject_cast<QScrollArea*>(view.tabs()->widget(i));
            QTRY_VERIFY(scroll->verticalScrollBar()->maximum() == 0
                        || view.frameGeometry().height() >= view.screen()->availableGeometry().height());
            // The upper bound to go with the lower one above: beyond the pane's own height the
            // window may add less than two tab bar heights, so a window left tall by a longer pane
            // is caught.
            QTRY_VERIFY(view.height() < pane->sizeHint().height() + 2 * view.tabs()->tabBar()->sizeHint().height());
            heights << view.height();
            QCOMPARE(view.width(), SettingsView::windowWidth);
        }
        // The eight limit rows need more height than the General pane, which shows that the window
        // took on a new size with the tab and didn't keep one height for all.
        QVERIFY(heights[1] > heights[0]);
        f.monitor->stop();
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its generated moc source has to be
// included after it, as the next line does.
MIREV_TEST_WIDGETS_MAIN(TestSettings)
#include "tst_app_settings.moc"
