// Desktop entries (*.desktop) of the XDG data folders, and the applications they name.
#include "Platform/Desktop/DesktopEntries.h"

#include "Platform/Desktop/KeyFile.h"
#include "Platform/Files/Folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace DesktopEntries {
namespace {

// The escapes of string values: \s \n \t \r \\.
QString unescapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // A backslash that ends the value has nothing to escape and is kept as it stands.
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case '\\': out.append(QLatin1Char('\\')); break;
        // An unknown escape keeps its backslash, because an Exec value is read twice: here, then
        // by arguments(). A quoted \$ therefore passes through unchanged and becomes $ only there.
        default: out.append(QLatin1Char('\\')).append(next); break;
        }
    }
    return out;
}

// The arguments of an Exec value: blanks separate, double quotes group, and inside quotes a
// backslash escapes the next character.
QStringList arguments(const QString& exec)
{
    QStringList args;
    QString current;
    // Kept apart from current being empty, so that a quoted empty string ("") still counts as an
    // argument.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // The escaped character is taken in the same step, so \" adds a quote instead of
            // closing the group.
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current.append(exec.at(++i));
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current.append(c);
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument)
                args.append(current);
            current.clear();
            inArgument = false;
        } else {
            // Quotes may open in the middle of an argument: a"b c"d gives the single argument ab
            // cd.
            inArgument = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else
                current.append(c);
        }
    }
    // The last argument has no blank after it to end it. Text after a quote that is never closed
    // is kept here too.
    if (inArgument)
        args.append(current);
    return args;
}

QString fileName(const QString& path)
{
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole string.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QStringList folders()
{
    QStringList list;
    for (const QString& dir : QStringList{Folders::dataHome()} + Folders::dataDirs()) {
        // Cleaning makes /usr/share and /usr/share/ the same folder, so the duplicate test below
        // catches both spellings. The first occurrence keeps its place, which load() uses as
        // precedence.
        const QString folder = QDir::cleanPath(dir + QStringLiteral("/applications"));
        if (!list.contains(folder))
            list.append(folder);
    }
    return list;
}

std::optional<DesktopEntry> parse(const QByteArray& contents, const QString& id)
{
    DesktopEntry entry;
    entry.id = id;
    QString type;
    bool hidden = false;
    KeyFile::parse(contents, [&](const QString& group, const QString& key, const QString& raw) {
        if (group != QLatin1String("Desktop Entry"))
            return;
        // Escapes go first, since command() splits the value by quotes and blanks that must
        // already be in their final form.
        const QString value = unescapeValue(raw);
        if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Name"))
            entry.name = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("Exec")) {
            // An Exec without a program gives an empty list; value(0) then yields an empty string,
            // which the final check refuses.
            const QStringList words = command(value);
            entry.exec = words.value(0);
            entry.arguments = words.mid(1);
        }
        else if (key == QLatin1String("TryExec"))
            entry.tryExec = value;
        else if (key == QLatin1String("Terminal"))
            entry.terminal = value == QLatin1String("true");
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    });
    if (hidden || type != QLatin1String("Application") || entry.name.isEmpty() || entry.exec.isEmpty())
        return std::nullopt;
    return entry;
}

QString program(const QString& exec)
{
    return command(exec).value(0);
}

QStringList command(const QString& exec)
{
    // The test is on the file name, so /usr/bin/env is recognised as well as env.
    const QStringList args = arguments(exec);
    if (args.isEmpty() || fileName(args.first()) != QLatin1String("env"))
        return args;
    // The first word that is neither an assignment nor an option is the program: env LANG=C foo %U
    // gives foo and %U.
    for (qsizetype i = 1; i < args.size(); ++i)
        if (!args.at(i).contains(QLatin1Char('=')) && !args.at(i).startsWith(QLatin1Char('-')))
            return args.mid(i);
    // An env with nothing to run names no program, so parse() drops such an entry.
    return {};
}

QList<DesktopEntry> load(const QStringList& folders)
{
    QList<DesktopEntry> entries;
    // Ids already met, across all folders; this is what gives earlier folders precedence over
    // later ones.
    QSet<QString> taken;
    for (const QString& folder : folders) {
        const QDir base(folder);
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        QStringList files;
        while (it.hasNext())
            files.append(it.next());
        // Directory order is not defined, and two files of one folder can share an id:
        // kde-foo.desktop and kde/foo.desktop both become kde-foo.desktop. Sorting makes the
        // winner the same on every run, here the first, as '-' sorts before '/'.
        files.sort();
        for (const QString& file : files) {
            QString id = base.relativeFilePath(file);
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (taken.contains(id))
                continue;
            // The id is taken before the file is parsed, so a hidden or unusable entry still
            // blocks the same id in later folders. Moving this below parse() would bring back
            // applications that the user has hidden.
            taken.insert(id);
            if (auto entry = parse(KeyFile::read(file), id)) {
                entry->path = file;
                entries.append(*entry);
            }
        }
    }
    return entries;
}

QStringList programPaths(const DesktopEntry& entry)
{
    QStringList paths;
    for (const QString& program : {entry.exec, entry.tryExec}) {
        if (program.isEmpty())
            continue;
        // A bare name that PATH does not lead to gives an empty path and is skipped. An absolute
        // path is only cleaned, not checked for existence.
        const QString path = QDir::isAbsolutePath(program) ? QDir::cleanPath(program) : QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            continue;
        // canonicalFilePath() is empty when the file does not exist; the path as written is then
        // the only one listed. For a symbolic link both forms are kept, so a lookup by either one
        // succeeds.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        for (const QString& p : {path, canonical})
            if (!p.isEmpty() && !paths.contains(p))
                paths.append(p);
    }
    return paths;
}

QHash<QString, DesktopEntry> byExecutable(const QList<DesktopEntry>& entries)
{
    // insert() would replace an earlier entry, hence the contains() test. With the list in
    // load()'s order, an entry from the user's own data folder wins over a system one for the same
    // program.
    QHash<QString, DesktopEntry> map;
    for (const DesktopEntry& entry : entries)
        for (const QString& path : programPaths(entry))
            if (!map.contains(path))
                map.insert(path, entry);
    return map;
}

} // namespace DesktopEntries
