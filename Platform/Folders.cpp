// Where Mirev keeps its files, from the XDG base-directory variables.
#include "Platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Folders {
namespace {

// Cleaning both results drops a trailing slash, so callers can append their own part:
// "/data/state/" becomes "/data/state/Mirev" in log().
QString xdg(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // The base-directory rules ignore relative paths.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(home() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

} // namespace

QString home()
{
    return QDir::homePath();
}

QString log()
{
    return xdg("XDG_STATE_HOME", ".local/state") + QStringLiteral("/Mirev");
}

QString oldLog()
{
    return xdg("XDG_STATE_HOME", ".local/state") + QStringLiteral("/Ruvelden");
}

QString crashes()
{
    return log() + QStringLiteral("/crashes");
}

QString cache()
{
    return xdg("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Mirev");
}

QString history()
{
    return cache() + QStringLiteral("/history");
}

QString config()
{
    return xdg("XDG_CONFIG_HOME", ".config");
}

QString desktop()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // QStandardPaths can name a folder that does not exist, so the path counts only once it is
    // found to be a folder.
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return home();
}

bool makePrivate(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(path));
    // Makes one mkdir per prefix that ends before a slash, then one for the whole path: "/a/b"
    // gives "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 passes over the root slash. Results
    // are ignored because a parent that exists already fails too; the check after the loop
    // decides.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '/')
            ::mkdir(bytes.left(i).constData(), 0700);
    }
    return QFileInfo(path).isDir();
}

QString display(const QString& path)
{
    const QString h = home();
    if (path == h)
        return QStringLiteral("~");
    // The added slash keeps a sibling such as "/home/ann2" from counting as inside "/home/ann";
    // mid() keeps that slash, giving "~/x".
    if (path.startsWith(h + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(h.size());
    return path;
}

} // namespace Folders
