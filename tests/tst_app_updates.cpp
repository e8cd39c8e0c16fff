// Tests of the update note: the version that ran last.
#include "App/Settings/AboutPane.h"
#include "App/Updates/Updates.h"
#include "Platform/Files/UserDefaults.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

// One event as the sink received it. The values are copied, because the sink gets them by
// reference and the checks read them after noteRun has returned.
struct Logged {
    QString kind;
    QJsonObject fields;
};

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT
private:
    QList<Logged> logged;
    // Every sink made here appends to the one list, so the events of several runs within a case
    // add up: a size of 1 after three runs means that two of them logged nothing.
    Updates::EventSink sink()
    {
        return [this](const QString& kind, const QJsonObject& fields) { logged << Logged { kind, fields }; };
    }

private slots:
    void init()
    {
        logged.clear();
        // Qt Test calls init before each case. With no stored version a case starts as a first
        // run, whatever the case before it left behind.
        UserDefaults::remove(QStringLiteral("lastRunVersion"));
    }

    void firstRunLogsNothing()
    {
        QVERIFY(!Updates::noteRun(QStringLiteral("1.4.0"), sink()));
        QVERIFY(logged.isEmpty());
        // A first run is silent but still stores its version, or the next run would have nothing
        // to compare with.
        QCOMPARE(UserDefaults::text(QStringLiteral("lastRunVersion")), std::optional<QString>("1.4.0"));
    }

    void sameVersionLogsNothing()
    {
        Updates::noteRun(QStringLiteral("1.4.0"), sink());
        QVERIFY(!Updates::noteRun(QStringLiteral("1.4.0"), sink()));
        QVERIFY(logged.isEmpty());
    }

    void aNewVersionLogsOnce()
    {
        Updates::noteRun(QStringLiteral("1.4.0"), sink());
        QCOMPARE(Updates::noteRun(QStringLiteral("1.5.0"), sink()), std::optional<QString>("1.4.0"));
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first().kind, "updated");
        QCOMPARE(logged.first().fields, QJsonObject({ { "from", "1.4.0" }, { "to", "1.5.0" } }));
        QCOMPARE(UserDefaults::text(QStringLiteral("lastRunVersion")), std::optional<QString>("1.5.0"));
        QVERIFY(!Updates::noteRun(QStringLiteral("1.5.0"), sink()));
        QCOMPARE(logged.size(), 1);
        // Going back is a change too.
        QCOMPARE(Updates::noteRun(QStringLiteral("1.4.0"), sink()), std::optional<QString>("1.5.0"));
    }

    void updatedFromIsComputedOnce()
    {
        // The answer is computed at the first call and kept, so the stored version must be in
        // place before it and no earlier case may ask.
        UserDefaults::setText(QStringLiteral("lastRunVersion"), QStringLiteral("0.0.1"));
        const auto first = Updates::updatedFrom();
        QCOMPARE(first, std::optional<QString>("0.0.1"));
        UserDefaults::setText(QStringLiteral("lastRunVersion"), QStringLiteral("0.0.2"));
        QCOMPARE(Updates::updatedFrom(), first);
    }

    void aboutShowsNoUpdateOptions()
    {
        // Linux has no updater: the About pane offers no update options.
        AboutPane about;
        // findChildren searches nested widgets too. The match is case-sensitive: "Updates" would
        // fail the case, "update" would not.
        for (QLabel* label : about.findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QLatin1String("Update")), qPrintable(label->text()));
        QVERIFY(about.findChildren<QCheckBox*>().isEmpty());
        for (QPushButton* button : about.findChildren<QPushButton*>())
            QVERIFY2(!button->text().contains(QLatin1String("Update")), qPrintable(button->text()));
    }
};

MIREV_TEST_WIDGETS_MAIN(TestUpdates)
#include "tst_app_updates.moc"
