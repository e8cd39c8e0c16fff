// Key files in the desktop's INI-like format: desktop entries, mimeapps.list, mimeinfo.cache.
#include "Platform/Desktop/KeyFile.h"

#include <QFile>

namespace KeyFile {

void parse(const QByteArray& text, const std::function<void(const QString& group, const QString& key, const QString& value)>& visit)
{
    QString group;
    bool inGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A header without its closing bracket ends the current group, so the entries below it
            // are skipped instead of being credited to the group before.
            inGroup = line.endsWith(QLatin1Char(']'));
            group = inGroup ? line.mid(1, line.size() - 2) : QString();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // This drops lines with no "=" (-1) and with an empty key (0). Only the first "=" splits,
        // so "Exec=a=b" gives the value "a=b".
        if (!inGroup || equals <= 0)
            continue;
        visit(group, line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(maxBytes) : QByteArray();
}

} // namespace KeyFile
