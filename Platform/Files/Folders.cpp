// Where Mirev keeps its files, from the XDG base-directory variables.
#include "Platform/Files/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Folders {
namespace {

// The base-directory rules take a variable that holds an absolute path; anything else (unset,
// empty, relative) gives the default.
QString xdg(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // Cleaning drops a trailing slash, so callers can append "/Mirev" directly: "/data/" gives
    // "/data".
    if (value.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(value);
    return QDir::cleanPath(home() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

// A list variable's absolute entries, in order and each once; the default when none is left.
QStringList xdgList(const char* variable, const QStringList& fallback)
{
    QStringList list;
    // Entries are compared in cleaned form: "share:/opt//share:/opt/share/" leaves only
    // "/opt/share", the relative one being dropped and the last a repeat.
    for (const QString& entry : qEnvironmentVariable(variable).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (entry.startsWith(QLatin1Char('/')) && !list.contains(QDir::cleanPath(entry)))
            list.append(QDir::cleanPath(entry));
    return list.isEmpty() ? fallback : list;
}

} // namespace

QString home()
{
    return QDir::homePath();
}

QString dataHome()
{
    return xdg("XDG_DATA_HOME", ".local/share");
}

QString stateHome()
{
    return xdg("XDG_STATE_HOME", ".local/state");
}

QString cacheHome()
{
    return xdg("XDG_CACHE_HOME", ".cache");
}

QStringList dataDirs()
{
    return xdgList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QStringList configDirs()
{
    return xdgList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
}

QString log()
{
    return stateHome() + QStringLiteral("/Mirev");
}

QString oldLog()
{
    return stateHome() + QStringLiteral("/Ruvelden");
}

QString crashes()
{
    return log() + QStringLiteral("/crashes");
}

QString cache()
{
    return cacheHome() + QStringLiteral("/Mirev");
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
    // The location may be named without existing, hence the check for a folder before it is
    // preferred to the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return home();
}

// Makes each missing folder along the path, parents first, open to the owner alone. Folders that
// exist keep their mode.
bool makePrivate(const QString& path)
{
    // The cleaned path has no doubled or trailing slashes, so each slash after the first character
    // ends one component.
    const QByteArray bytes = QFile::encodeName(QDir::cleanPath(path));
    // Starts at 1 to pass over the leading slash: "/a/b" makes "/a" at index 2, then "/a/b" at the
    // end.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '/')
            ::mkdir(bytes.left(i).constData(), 0700);
    }
    // The mkdir results are ignored, since an existing parent fails there as a matter of course;
    // whether the whole path is a folder now decides.
    return QFileInfo(path).isDir();
}

QString display(const QString& path)
{
    const QString h = home();
    if (path == h)
        return QStringLiteral("~");
    // The slash is part of the comparison so that only whole components match: with the home
    // /home/me, "/home/me/x" becomes "~/x", while "/home/me2" stays as it is.
    if (path.startsWith(h + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(h.size());
    return path;
}

} // namespace Folders
