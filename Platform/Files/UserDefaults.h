// The user's settings file behind typed reads and writes.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The user's settings: one JSON object in $XDG_CONFIG_HOME/Mirev/settings.json, one member per
// key, behind typed reads and writes. Each value keeps its JSON type, so a person can write the
// file by hand:
//
//   booleans         true or false
//   texts            a string
//   data             the JSON itself when it is an object or array ("thresholds"), else a string
//   lists of texts   an array of strings; any other element makes the whole value unreadable
//   records          an object ("lastFix", "dismissedSuggestions")
//
// A value that breaks its rule reads as absent and stays as written; a write touches only its own
// key and is skipped when the stored value is already equal. The file is replaced atomically,
// owner only (0600, in a folder made 0700), and read back only when it changed on disk. A link in
// the file's place that leads to a regular file of the user's (a dotfiles folder) is read through,
// and saved by replacing that file in its own folder, so the link stays a link. A file that cannot
// be read (larger than `maxFileBytes`, not JSON, not an object, not a regular file, a link to
// anything else, which is never followed) is never overwritten: the run goes on with the values it sets kept in memory, and says so once
// on standard error. When there is no settings file yet, an INI file of the earlier form beside it
// ("Mirev.conf") is read once into it; that file keeps its bytes and is made owner only.
//
// Any thread may read and write. Each read looks at the file for changes; a burst of reads (one
// sample's) shares one look through a Batch.
namespace UserDefaults {
inline constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

// While one lives, the reads on its thread look at the file once, at the first of them: a change
// made on disk meanwhile is seen after the batch (or after a write). Writes look at the file and
// go through at once as usual. A batch inside another adds nothing.
class Batch {
public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
};

QString file();
// Removes the new files a save left (OwnFile::removeStale) when a run ended before renaming them:
// beside the settings file, and beside the file of the user's a link there leads to; nothing else.
void removeStaleSaves();
// Points the store at another file (tests, a temporary folder); an empty path restores the default.
void setFile(const QString& path);

// Why the settings file is left alone and settings changed now last until quit, as a sentence;
// nothing while it is read and saved. Looks at the file as a read does.
std::optional<QString> problem();

// A count that moves on whenever the values may have changed (read again from a changed file, or
// written): a reader keeps what it derived from them while it stays the same. Looks at the file as
// a read does.
quint64 changes();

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

// The keys Mirev stores, each read by one component; the only keys taken from an earlier file.
QStringList keys();

// The values of an INI settings file of the earlier form as JSON members, Mirev's own keys only: a value written as
// JSON (an array or object, quoted by the INI writer or written bare by hand) becomes that JSON,
// "true" and "false" become booleans, anything else the text as written. Nothing, with the reason
// in `error`, when the file is not a regular file (a link is not followed), cannot be read or is
// larger than maxFileBytes.
QJsonObject fromIni(const QString& path, QString* error = nullptr);
}
