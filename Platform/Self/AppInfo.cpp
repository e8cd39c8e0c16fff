// Values fixed at build time: the version and the usage report site.
#include "Platform/Self/AppInfo.h"

#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>

namespace AppInfo {
namespace {

struct Values {
    QString version = QStringLiteral(MIREV_VERSION);
    QString siteURL = QStringLiteral(MIREV_SITE_URL);
};

QMutex mutex;

Values& values()
{
    static Values v;
    return v;
}

} // namespace

QString version()
{
    const QString given = bundleVersion();
    return given.isEmpty() ? QStringLiteral("dev") : given;
}

QString bundleVersion()
{
    QMutexLocker lock(&mutex);
    return values().version;
}

QString siteURL()
{
    QMutexLocker lock(&mutex);
    return values().siteURL;
}

void overrideForTests(const QString& version, const QString& siteURL)
{
    QMutexLocker lock(&mutex);
    values() = Values{version, siteURL};
}

bool underTest()
{
    return std::getenv("RUVELDEN_UNDER_TEST") != nullptr;
}

// Western digits and a 24-hour clock: the C locale, on the UTC time.
QString time(const QDateTime& date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("HH:mm:ss'Z'"));
}

QString dayTime(const QDateTime& date)
{
    return QLocale::c().toString(date.toUTC(), QStringLiteral("yyyy-MM-dd HH:mm'Z'"));
}

} // namespace AppInfo
