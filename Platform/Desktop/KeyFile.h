// Key files in the desktop's INI-like format: desktop entries, mimeapps.list, mimeinfo.cache.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// A key file: groups headed "[Name]", each of "Key=Value" lines; blank lines and lines starting
// with "#" are skipped, as is anything before the first group and any line that is neither.
namespace KeyFile {
// The largest part of a file read: the files these are run to a few hundred kilobytes.
inline constexpr qint64 maxBytes = 1 << 20;
// Calls visit(group, key, value) for each entry of the text in order: the group's name without its
// brackets, the key and the value as written (blanks around them dropped, escapes kept).
void parse(const QByteArray& text, const std::function<void(const QString& group, const QString& key, const QString& value)>& visit);
// The first maxBytes of a file; empty when it cannot be read.
QByteArray read(const QString& path);
}
