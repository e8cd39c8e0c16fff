// Tests of the update note: the version that ran last.
#include "App/Shell/Updates.h"
#include "Platform/UserDefaults.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {

struct Logged {
    QString kind;
    QJsonObject fields;
};

// An updater of the test's own: records what the row asks of it.
class FakeUpdater : public Updater {
public:
    bool automaticallyChecks() const override { return checks; }
    void setAutomaticallyChecks(bool on) override { checks = on; }
    bool automaticallyDownloads() const override { return downloads; }
    void setAutomaticallyDownloads(bool on) override { downloads = on; }
    void checkForUpdates() override { ++checked; }

    bool checks = true;
    bool downloads = true;
    int checked = 0;
};

QCheckBox* box(QWidget& row, const QString& text)
{
    for (QCheckBox* b : row.findChildren<QCheckBox*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT
private:
    QList<Logged> logged;
    Updates::EventSink sink()
    {
        return [this](const QString& kind, const QJsonObject& fields) { logged << Logged { kind, fields }; };
    }

private slots:
    void init()
    {
        logged.clear();
        UserDefaults::remove(QStringLiteral("lastRunVersion"));
    }

    void firstRunLogsNothing()
    {
        QVERIFY(!Updates::noteRun(QStringLiteral("1.4.0"), sink()));
        QVERIFY(logged.isEmpty());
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
        UserDefaults::setText(QStringLiteral("lastRunVersion"), QStringLiteral("0.0.1"));
        const auto first = Updates::updatedFrom();
        QCOMPARE(first, std::optional<QString>("0.0.1"));
        UserDefaults::setText(QStringLiteral("lastRunVersion"), QStringLiteral("0.0.2"));
        QCOMPARE(Updates::updatedFrom(), first);
    }

    void noUpdaterOnLinux()
    {
        QVERIFY(!Updates::controller());
        QWidget settings;
        auto* row = new UpdatesRow(Updates::controller(), &settings);
        settings.show();
        QVERIFY(!row->isVisible());
        QVERIFY(row->findChildren<QWidget*>().isEmpty());
    }

    void theRowDrivesAnUpdater()
    {
        FakeUpdater updater;
        updater.checks = false;
        updater.downloads = true;
        UpdatesRow row(&updater);
        QCheckBox* daily = box(row, QStringLiteral("Check daily"));
        QCheckBox* install = box(row, QStringLiteral("Install by itself"));
        QVERIFY(daily && install);
        QVERIFY(!daily->isChecked());
        QVERIFY(install->isChecked());
        QLabel* caption = nullptr;
        for (QLabel* label : row.findChildren<QLabel*>()) {
            if (label->text().startsWith(QLatin1String("A new version")))
                caption = label;
        }
        QVERIFY(caption);
        QCOMPARE(caption->text(), "A new version installs at the next quit; the panel says so afterwards.");

        daily->click();
        QVERIFY(updater.checks);
        install->click();
        QVERIFY(!updater.downloads);
        QCOMPARE(caption->text(), "A new version waits for you to click Check for Updates…");
        row.findChild<QPushButton*>()->click();
        QCOMPARE(updater.checked, 1);
        QCOMPARE(row.findChild<QPushButton*>()->text(), "Check for Updates…");
    }
};

MIREV_TEST_WIDGETS_MAIN(TestUpdates)
#include "tst_app_updates.moc"
