// The XDG autostart entry that opens the program at login.
#include "Platform/Desktop/LoginItem.h"

#include "Platform/Files/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace LoginItem {

QString entryPath()
{
    return Folders::config() + QStringLiteral("/autostart/mirev.desktop");
}

QString quoteExec(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString arg = argument;
    // A single "%" starts a field code in Exec, so "50%" has to become "50%%"; this alone does not
    // call for quotes.
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // An empty argument is quoted too, since without the quotes it would vanish from the command
    // line.
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        quote = quote || reserved.contains(c);
    if (quote) {
        QString quoted;
        for (QChar c : arg) {
            // These four stay special inside double quotes and take a backslash; the other
            // reserved characters are covered by the quotes alone.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        arg = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // The value is a string of the entry: its own escapes come last.
    QString escaped;
    // Readers undo the string escapes first and the quoting second, so the order here is the
    // reverse. One backslash in the argument becomes two by quoting and four here; "$" ends as two
    // backslashes and "$".
    for (QChar c : arg) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else
            escaped += c;
    }
    return escaped;
}

QString entry(const QString& program)
{
    // The program is quoted as one argument, so a path with spaces works but a command line with
    // options would be taken as a single name.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Mirev\n"
                          "Comment=Finds what slows the computer down\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoteExec(program));
}

bool enabled()
{
    return QFileInfo(entryPath()).isFile();
}

bool setEnabled(bool on, QString* error, const QString& program)
{
    const QString path = entryPath();
    if (!on) {
        QFile file(path);
        // An entry that is already gone counts as success, so switching off twice is harmless.
        if (!file.exists() || file.remove())
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("The folder %1 cannot be made.").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failed
    // write leaves an earlier entry as it was.
    QSaveFile file(path);
    const QString exec = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    if (!file.open(QIODevice::WriteOnly) || file.write(entry(exec).toUtf8()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
}
