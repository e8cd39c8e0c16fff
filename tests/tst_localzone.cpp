// The local time zone: pinned once, followed when its file is replaced or changed in place.
#include "Platform/Base/LocalZone.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString tokyo = QStringLiteral("/usr/share/zoneinfo/Asia/Tokyo");
const QString newYork = QStringLiteral("/usr/share/zoneinfo/America/New_York");
// 2027-01-01 00:00 UTC: standard time in both zones.
const QDateTime winter = QDateTime::fromSecsSinceEpoch(1798761600, Qt::UTC);

int localOffset()
{
    return winter.toLocalTime().offsetFromUtc();
}

bool copyOver(const QString& from, const QString& to)
{
    QFile source(from);
    QFile target(to);
    return source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && target.write(source.readAll()) > 0;
}

} // namespace

class TestLocalZone : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFile::exists(tokyo) || !QFile::exists(newYork))
            QSKIP("the zone database (tzdata) is not installed");
    }

    void theUsersZoneHolds()
    {
        qputenv("TZ", "Asia/Tokyo");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("localtime"));
        QVERIFY(QFile::copy(newYork, file));
        LocalZone::pin(file);
        QCOMPARE(qgetenv("TZ"), QByteArray("Asia/Tokyo"));
        QCOMPARE(localOffset(), 9 * 3600);
    }

    void followsTheZoneFile()
    {
        qunsetenv("TZ");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("localtime"));
        QVERIFY(QFile::copy(tokyo, file));
        LocalZone::pin(file);
        QVERIFY(qEnvironmentVariableIsSet("TZ"));
        QCOMPARE(localOffset(), 9 * 3600);

        // Another zone put in its place, as the system's zone setter does.
        const QString next = dir.filePath(QStringLiteral("next"));
        QVERIFY(QFile::copy(newYork, next));
        QCOMPARE(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(file).constData()), 0);
        QVERIFY(QTest::qWaitFor([] { return localOffset() == -5 * 3600; }, 10000));

        // The file rewritten in place (dated later: the C library tells files apart by the second).
        QVERIFY(copyOver(tokyo, file));
        QFile dated(file);
        QVERIFY(dated.open(QIODevice::ReadWrite));
        QVERIFY(dated.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
        dated.close();
        QVERIFY(QTest::qWaitFor([] { return localOffset() == 9 * 3600; }, 10000));
    }
};

MIREV_TEST_MAIN(TestLocalZone)
#include "tst_localzone.moc"
