// Values fixed at build time: the version, the update feed and the usage report site.
#include "Platform/AppInfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstdlib>

namespace AppInfo {
namespace {

struct Values {
    QString version = QStringLiteral(MIREV_VERSION);
    QString feedURL = QStringLiteral(MIREV_FEED_URL);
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
    QMutexLocker lock(&mutex);
    return values().version;
}

QString feedURL()
{
    QMutexLocker lock(&mutex);
    return values().feedURL;
}

QString siteURL()
{
    QMutexLocker lock(&mutex);
    return values().siteURL;
}

void overrideForTests(const QString& version, const QString& feedURL, const QString& siteURL)
{
    QMutexLocker lock(&mutex);
    values() = Values{version, feedURL, siteURL};
}

bool underTest()
{
    return std::getenv("RUVELDEN_UNDER_TEST") != nullptr;
}

} // namespace AppInfo
