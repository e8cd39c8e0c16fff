// The history model: one load at a time off the GUI thread, the memo kept between loads.
#include "Core/History/HistoryModel.h"
#include "TestSupport.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstddef>
#include <new>

namespace {

// 2024-06-03T08:00:00Z.
constexpr qint64 kEight = 1717401600;

QByteArray tick(qint64 secs, double swapGB, const QByteArray& top = "[]")
{
    const QByteArray t = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
    return "{\"t\":\"" + t + "Z\",\"kind\":\"tick\",\"session\":\"5F3A9C1E\",\"swapGB\":" + QByteArray::number(swapGB)
        + ",\"swapOutMBps\":0,\"memFreePct\":30,\"diskFreeGB\":212.5,\"load\":1,\"gpu\":-1,\"procs\":431,\"orphans\":0,"
          "\"hogs\":0,\"sessions\":0,\"breaches\":[],\"top\":" + top + "}\n";
}

struct Folders {
    QTemporaryDir root;
    QString log() const { return root.path() + QStringLiteral("/log"); }
    QString cache() const { return root.path() + QStringLiteral("/cache"); }
    QString file(const QString& day) const { return log() + QLatin1Char('/') + day + QStringLiteral(".jsonl"); }
    void append(const QString& day, const QByteArray& bytes) const
    {
        QDir().mkpath(log());
        QFile f(file(day));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(f.write(bytes), bytes.size());
    }
};

bool loaded(HistoryModel& model)
{
    return QTest::qWaitFor([&] { return !model.loading(); }, 20000);
}

} // namespace

class TestHistoryModel : public QObject {
    Q_OBJECT

private slots:

    void startsEmpty()
    {
        Folders f;
        HistoryModel model(f.log(), f.cache());
        QVERIFY(!model.data());
        QVERIFY(!model.loading());
        QCOMPARE(model.logDir(), f.log());
    }

    // A second refresh while one runs neither waits nor queues: one result is published.
    void oneLoadAtATime()
    {
        Folders f;
        f.append(QStringLiteral("2024-06-03"), tick(kEight, 1.5) + tick(kEight + 3600, 2.5));
        HistoryModel model(f.log(), f.cache());
        QSignalSpy published(&model, &HistoryModel::dataChanged);
        model.refresh();
        QVERIFY(model.loading());
        model.refresh();
        model.refresh();
        QVERIFY(!model.data());
        QVERIFY(loaded(model));
        QCOMPARE(published.count(), 1);
        QVERIFY(model.data());
        QCOMPARE(model.data()->hours.size(), 2);
        QCOMPARE(model.days().size(), 1);
        // Nothing else arrives later.
        QTest::qWait(50);
        QCOMPARE(published.count(), 1);
    }

    void emptyOrMissingFolder_data()
    {
        QTest::addColumn<bool>("create");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void emptyOrMissingFolder()
    {
        QFETCH(bool, create);
        Folders f;
        if (create)
            QDir().mkpath(f.log());
        HistoryModel model(f.log(), f.cache());
        model.refresh();
        QVERIFY(loaded(model));
        QVERIFY(model.data());
        QVERIFY(model.data()->hours.isEmpty());
        QVERIFY(model.data()->events.isEmpty());
        QVERIFY(model.days().isEmpty());
    }

    // The memo carries a day forward: appended lines arrive, unchanged files publish an equal history,
    // and a day whose file went is dropped.
    void laterLoads()
    {
        Folders f;
        f.append(QStringLiteral("2024-06-02"), tick(kEight - 86400, 4.0));
        f.append(QStringLiteral("2024-06-03"), tick(kEight, 1.5));
        HistoryModel model(f.log(), f.cache());
        model.refresh();
        QVERIFY(loaded(model));
        const HistoryData first = *model.data();
        QCOMPARE(first.hours.size(), 2);

        model.refresh();
        QVERIFY(loaded(model));
        QCOMPARE(model.data()->hours, first.hours);

        f.append(QStringLiteral("2024-06-03"), tick(kEight + 3600, 2.5));
        model.refresh();
        QVERIFY(loaded(model));
        QCOMPARE(model.data()->hours.size(), 3);
        QCOMPARE(model.data()->hours.last().swapMax, 2.5);

        QVERIFY(QFile::remove(f.file(QStringLiteral("2024-06-02"))));
        model.refresh();
        QVERIFY(loaded(model));
        QCOMPARE(model.days().size(), 1);
        QCOMPARE(model.days().first().day, QStringLiteral("2024-06-03"));
        QCOMPARE(model.data()->hours.size(), 2);
    }

    // While a later load runs, the previous history stays published.
    void previousHistoryStays()
    {
        Folders f;
        f.append(QStringLiteral("2024-06-03"), tick(kEight, 1.5) + tick(kEight + 3600, 2.5));
        HistoryModel model(f.log(), f.cache());
        model.refresh();
        QVERIFY(loaded(model));
        model.refresh();
        QVERIFY(model.loading());
        QVERIFY(model.data());
        QCOMPARE(model.data()->hours.size(), 2);
        QVERIFY(loaded(model));
    }

    // A model deleted while its load runs waits for it and publishes nothing, not even to a model
    // made later where it was, as a new allocation may well be.
    void deletedWhileLoading()
    {
        Folders f;
        f.append(QStringLiteral("2024-06-03"), tick(kEight, 1.5));
        // The load's last step removes the cache file of a day without a log file.
        QVERIFY(QDir().mkpath(f.cache()));
        const QString stale = f.cache() + QStringLiteral("/2024-05-01.json");
        QFile staleFile(stale);
        QVERIFY(staleFile.open(QIODevice::WriteOnly));
        staleFile.close();

        alignas(HistoryModel) std::byte place[sizeof(HistoryModel)];
        HistoryModel* model = new (place) HistoryModel(f.log(), f.cache());
        model->refresh();
        QVERIFY(model->loading());
        model->~HistoryModel();
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(f.cache() + QStringLiteral("/2024-06-03.json")));

        model = new (place) HistoryModel(f.log(), f.cache());
        const auto gone = qScopeGuard([model] { model->~HistoryModel(); });
        QSignalSpy published(model, &HistoryModel::dataChanged);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(published.count(), 0);
        QVERIFY(!model->data());
        QVERIFY(!model->loading());
    }

    // A load hands its history over before it writes its cache files, so a later load may start
    // while an earlier one still writes them: the model waits for both when it goes.
    void deletedWhileAnEarlierLoadWritesItsCache()
    {
        Folders f;
        QStringList days;
        for (int d = 0; d < 40; ++d) {
            const qint64 start = kEight - qint64(d) * 86400;
            const QString day = QDateTime::fromSecsSinceEpoch(start, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
            QByteArray lines;
            for (int h = 0; h < 16; ++h)
                lines += tick(start - 8 * 3600 + h * 3600, 0.1 * h, "[[\"App " + QByteArray::number(h) + "\",300]]");
            f.append(day, lines);
            days.append(day);
        }
        auto* model = new HistoryModel(f.log(), f.cache());
        model->refresh();
        QVERIFY(loaded(*model));
        // Every day is in the memo now: this load folds nothing and writes no cache file.
        model->refresh();
        delete model;
        for (const QString& day : std::as_const(days))
            QVERIFY2(QFile::exists(f.cache() + QLatin1Char('/') + day + QStringLiteral(".json")), qPrintable(day));
    }
};

MIREV_TEST_MAIN(TestHistoryModel)
#include "tst_historymodel.moc"
