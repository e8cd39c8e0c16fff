// The user's settings file behind typed reads and writes.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The user's settings: one INI file ($XDG_CONFIG_HOME/Mirev/Mirev.conf) behind typed reads and
// writes. Qt's INI backend keeps no types (a one-element list reads back as a string, numbers
// as text), so every value is written in one exact form and read back by the rule of its type;
// a value that does not follow the rule reads as absent and is left as it is in the file.
//
//   booleans         "true" or "false"
//   texts            the text
//   data             the bytes as UTF-8 text (the stored JSON of "thresholds")
//   lists of texts   a JSON array of strings; any other element makes the whole value unreadable
//   records          a JSON object ("lastFix", "dismissedSuggestions")
//
// Each call opens its own QSettings, so any thread may read and write.
namespace UserDefaults {
QString file();
// Points the store at another file (tests, a temporary folder); an empty path restores the default.
void setFile(const QString& path);

bool contains(const QString& key);
void remove(const QString& key);

std::optional<bool> boolean(const QString& key);
void setBoolean(const QString& key, bool value);

std::optional<QString> text(const QString& key);
void setText(const QString& key, const QString& value);

std::optional<QByteArray> data(const QString& key);
void setData(const QString& key, const QByteArray& value);

std::optional<QStringList> textList(const QString& key);
void setTextList(const QString& key, const QStringList& value);

std::optional<QJsonObject> record(const QString& key);
void setRecord(const QString& key, const QJsonObject& value);
}
