// Tests for the automatic-leftovers row: the hours it accepts, its locale, and what it stores and logs.
#include "App/Autopilot/LiveLeftoversRule.h"
#include "App/Design/InfoButton.h"
#include "App/Design/Switch.h"
#include "App/Navigation/Nav.h"
#include "Core/Monitor/Monitor.h"
#include "Core/Process/Thresholds.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// Filled by the callback that Rig hands to the row. Tests compare the kind and the fields by
// index, so the order of arrival matters.
struct Line {
    QString kind;
    QJsonObject fields;
};

// A monitor that never samples, a row over it on screen, and the lines the row logged.
struct Rig {
    // Without an argument the rule starts off with 1 hour, the defaults of Thresholds;
    // committingHours relies on both. The stored key outlives a Rig, so it is removed first and a
    // test does not depend on what ran before it.
    explicit Rig(const Thresholds& stored = {})
    {
        UserDefaults::remove(QStringLiteral("thresholds"));
        Monitor::Services s;
        s.sample = [](const Monitor::SampleInput&) { return Snapshot(); };
        // The monitor's own log lines are dropped here, so `lines` holds only what the row reports
        // through its callback.
        s.log = [](const QString&, const QJsonObject&) { };
        monitor = std::make_unique<Monitor>(s);
        monitor->setThresholds(stored);
        // Removed again after setThresholds, so whatever stored() finds later was written after
        // this point, not by the setup.
        UserDefaults::remove(QStringLiteral("thresholds"));
        row = std::make_unique<LiveLeftoversRule>(monitor.get(), &nav,
            [this](const QString& kind, const QJsonObject& fields) { lines.append({ kind, fields }); });
        // A child widget counts as visible only while its parents are shown, so the isVisible()
        // checks on the message label need the row on screen.
        row->show();
    }
    // Empty when the key is absent and also when its data does not decode.
    std::optional<Thresholds> stored() const
    {
        const auto data = UserDefaults::data(QStringLiteral("thresholds"));
        return data ? Thresholds::decode(*data) : std::nullopt;
    }
    // QLineEdit::setText does not emit editingFinished, so the signal is sent by hand, as Return
    // or leaving the field would.
    void commit(const QString& text)
    {
        row->field()->setText(text);
        emit row->field()->editingFinished();
    }

    Nav nav;
    std::unique_ptr<Monitor> monitor;
    QList<Line> lines;
    // Declared last so that it is destroyed first: the row was given raw pointers to `monitor` and
    // `nav`, and its callback appends to `lines`.
    std::unique_ptr<LiveLeftoversRule> row;
};

// The other thresholds keep their defaults. Comparing a whole stored value with this one therefore
// also shows that the row changed nothing else.
Thresholds withRule(bool on, double hours)
{
    Thresholds t;
    t.autoEndLeftovers = on;
    t.autoLeftoverMinHours = hours;
    return t;
}

} // namespace

// The static helpers are checked on their own; the other tests each build a new Rig, act on the
// row's widgets, then look at three places: the monitor's thresholds, the stored value and the
// logged lines.
class TestLiveLeftoversRule : public QObject {
    Q_OBJECT
private slots:
    void acceptsHours_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<bool>("accepted");
        // Both ends belong to the range: 0.25 and 168 pass, 0.2 and 168.5 do not.
        QTest::newRow("lowest") << 0.25 << true;
        QTest::newRow("below") << 0.2 << false;
        QTest::newRow("highest") << 168.0 << true;
        QTest::newRow("above") << 168.5 << false;
        QTest::newRow("zero") << 0.0 << false;
        QTest::newRow("negative") << -1.0 << false;
        QTest::newRow("two") << 2.0 << true;
    }
    void acceptsHours()
    {
        QFETCH(double, hours);
        QFETCH(bool, accepted);
        QCOMPARE(LiveLeftoversRule::acceptsHours(hours), accepted);
    }

    void readsInTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        // An empty optional means the text is refused.
        QTest::addColumn<std::optional<double>>("read");
        QTest::newRow("English point") << "en_US" << "1.5" << std::optional<double>(1.5);
        QTest::newRow("German comma") << "de_DE" << "2,5" << std::optional<double>(2.5);
        // The point separates thousands in German, and one digit after it is no valid group, so
        // the text is refused rather than read as 25 or 2.5.
        QTest::newRow("German point is grouping") << "de_DE" << "2.5" << std::optional<double>();
        QTest::newRow("spaces") << "en_US" << " 3 " << std::optional<double>(3);
        QTest::newRow("words") << "en_US" << "two" << std::optional<double>();
        QTest::newRow("empty") << "en_US" << "" << std::optional<double>();
        QTest::newRow("infinity") << "en_US" << "inf" << std::optional<double>();
    }
    void readsInTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(std::optional<double>, read);
        QCOMPARE(LiveLeftoversRule::readHours(text, QLocale(locale)), read);
    }

    void showsInTheLocale()
    {
        QCOMPARE(LiveLeftoversRule::showHours(1.5, QLocale(QStringLiteral("en_US"))), QStringLiteral("1.5"));
        QCOMPARE(LiveLeftoversRule::showHours(1.5, QLocale(QStringLiteral("de_DE"))), QStringLiteral("1,5"));
        QCOMPARE(LiveLeftoversRule::showHours(1, QLocale(QStringLiteral("de_DE"))), QStringLiteral("1"));
    }

    // Opening the page is not a user action: nothing is stored and nothing logged, whatever is stored.
    void openingStoresAndLogsNothing_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<double>("hours");
        QTest::newRow("off, 1 h") << false << 1.0;
        QTest::newRow("on, 1 h") << true << 1.0;
        QTest::newRow("on, 2.5 h") << true << 2.5;
    }
    void openingStoresAndLogsNothing()
    {
        QFETCH(bool, on);
        QFETCH(double, hours);
        Rig rig(withRule(on, hours));
        QCOMPARE(rig.row->toggle()->isChecked(), on);
        QCOMPARE(rig.row->on(), on);
        QCOMPARE(rig.row->hours(), hours);
        // The expected text is built with the row's own locale, since 2.5 may show as "2.5" or
        // "2,5" depending on the machine.
        QCOMPARE(rig.row->field()->text(), LiveLeftoversRule::showHours(hours, rig.row->locale()));
        QVERIFY(rig.lines.isEmpty());
        QVERIFY(!rig.stored());
        // Shown again: loaded again, still silent.
        rig.row->hide();
        rig.row->show();
        QVERIFY(rig.lines.isEmpty());
        QVERIFY(!rig.stored());
    }

    void flippingStoresAndLogsOncePerFlip()
    {
        // 3 hours differs from the default of 1, so a flip that saved the default hours would fail
        // the comparison.
        Rig rig(withRule(false, 3));
        // This flip goes through mouse events, the one below through click(); both must store and
        // log once.
        QTest::mouseClick(rig.row->toggle(), Qt::LeftButton, {}, rig.row->toggle()->rect().center());
        QVERIFY(rig.monitor->thresholds().autoEndLeftovers);
        QCOMPARE(rig.stored(), std::optional<Thresholds>(withRule(true, 3)));
        QCOMPARE(rig.lines.size(), 1);
        QCOMPARE(rig.lines[0].kind, QStringLiteral("autopilotRule"));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(rig.lines[0].fields, (QJsonObject { { QStringLiteral("on"), true } }));

        rig.row->toggle()->click();
        QVERIFY(!rig.monitor->thresholds().autoEndLeftovers);
        QCOMPARE(rig.stored(), std::optional<Thresholds>(withRule(false, 3)));
        QCOMPARE(rig.lines.size(), 2);
        QCOMPARE(rig.lines[1].fields, (QJsonObject { { QStringLiteral("on"), false } }));
    }

    void committingHours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<double>>("stored");
        QTest::addColumn<QString>("message"); // under the row; empty: none shown
        // The "1 h" is the value the Rig starts with, so this text depends on the default hours.
        const QString range = "Must be between 0.25 and 168 h. The last saved value, 1 h, stays in use.";
        QTest::newRow("lowest") << "0.25" << std::optional<double>(0.25) << "";
        QTest::newRow("highest") << "168" << std::optional<double>(168) << "";
        QTest::newRow("two, rule off") << "2" << std::optional<double>(2) << "";
        QTest::newRow("below") << "0.2" << std::optional<double>() << range;
        QTest::newRow("far below") << "0.03" << std::optional<double>() << range;
        QTest::newRow("above") << "168.5" << std::optional<double>() << range;
        // Text that is no number is refused without a message, unlike a number out of range.
        QTest::newRow("not a number") << "soon" << std::optional<double>() << "";
    }
    void committingHours()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, stored);
        QFETCH(QString, message);
        Rig rig;
        rig.row->setLocale(QLocale(QStringLiteral("en_US")));
        rig.commit(text);
        QCOMPARE(rig.row->messageLabel()->isVisible(), !message.isEmpty());
        QCOMPARE(rig.row->messageLabel()->text(), message);
        // The optional also picks the branch: with "168" the value must reach both the store and
        // the monitor, with "168.5" neither may change.
        if (stored) {
            QCOMPARE(rig.stored(), std::optional<Thresholds>(withRule(false, *stored)));
            QCOMPARE(rig.monitor->thresholds().autoLeftoverMinHours, *stored);
        } else {
            QVERIFY(!rig.stored());
            QCOMPARE(rig.monitor->thresholds().autoLeftoverMinHours, 1.0);
            // A refused value stays in the field until the row is shown again.
            QCOMPARE(rig.row->field()->text(), text);
            rig.row->hide();
            rig.row->show();
            QCOMPARE(rig.row->field()->text(), QStringLiteral("1"));
            QVERIFY(!rig.row->messageLabel()->isVisible());
            // A value in range after a refused one clears the message.
            rig.commit(text);
            rig.commit(QStringLiteral("3"));
            QVERIFY(!rig.row->messageLabel()->isVisible());
            QCOMPARE(rig.monitor->thresholds().autoLeftoverMinHours, 3.0);
        }
        // New hours are saved without a log line, whether accepted or refused; only flips of the
        // switch are logged.
        QVERIFY(rig.lines.isEmpty());
    }

    void readsDecimalCommaInAGermanLocale()
    {
        Rig rig;
        rig.row->setLocale(QLocale(QStringLiteral("de_DE")));
        rig.commit(QStringLiteral("2,5"));
        QCOMPARE(rig.monitor->thresholds().autoLeftoverMinHours, 2.5);
        // After the commit the field still shows the comma, while the monitor holds the plain
        // number 2.5.
        QCOMPARE(rig.row->field()->text(), QStringLiteral("2,5"));
    }

    void theInfoButtonOpensTheAutopilotSheet()
    {
        Rig rig;
        auto* info = rig.row->findChild<InfoButton*>();
        QVERIFY(info);
        info->click();
        // The click is seen through the Nav the row was given, which now names the sheet to show.
        QCOMPARE(rig.nav.info(), std::optional<Info>(Info::autopilot()));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestLiveLeftoversRule)
#include "tst_app_liveleftoversrule.moc"
