// The user's settings file behind typed reads and writes.
#include "Platform/UserDefaults.h"

#include "Platform/Folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace UserDefaults {
namespace {

// Guards overridePath, which setFile may replace while another thread is in file().
QMutex pathMutex;
QString overridePath;

std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(file(), QSettings::IniFormat);
}

// The stored text of a key, when the key holds a plain text.
std::optional<QString> raw(const QString& key)
{
    // The QSettings lives only for this statement; the QVariant is a copy and outlasts it. A line
    // edited by hand with unquoted commas comes back as a string list, which is neither type below
    // and so reads as absent.
    const QVariant value = open()->value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return std::nullopt;
}

void write(const QString& key, const QVariant& value)
{
    auto settings = open();
    settings->setValue(key, value);
    // Writes the change out before returning and takes in what other processes have changed in the
    // file meanwhile.
    settings->sync();
}

std::optional<QJsonDocument> json(const QString& key)
{
    const auto stored = raw(key);
    if (!stored)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

} // namespace

QString file()
{
    QMutexLocker lock(&pathMutex);
    if (!overridePath.isEmpty())
        return overridePath;
    return Folders::config() + QStringLiteral("/Mirev/Mirev.conf");
}

void setFile(const QString& path)
{
    // Takes effect from the next call, since each one asks file() for the path again; a call that
    // already has its QSettings finishes on the old file.
    QMutexLocker lock(&pathMutex);
    overridePath = path;
}

bool contains(const QString& key)
{
    // Tells only that the key exists. A key holding "yes" is contained, yet boolean() gives
    // nothing for it.
    return open()->contains(key);
}

void remove(const QString& key)
{
    auto settings = open();
    settings->remove(key);
    settings->sync();
}

std::optional<bool> boolean(const QString& key)
{
    const auto stored = raw(key);
    // An empty optional equals neither text, so a missing key falls through to nullopt, as do
    // "True" and "1": the match is exact and case-sensitive.
    if (stored == QLatin1String("true"))
        return true;
    if (stored == QLatin1String("false"))
        return false;
    return std::nullopt;
}

void setBoolean(const QString& key, bool value)
{
    write(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<QString> text(const QString& key)
{
    return raw(key);
}

void setText(const QString& key, const QString& value)
{
    write(key, value);
}

std::optional<QByteArray> data(const QString& key)
{
    const auto stored = raw(key);
    if (!stored)
        return std::nullopt;
    return stored->toUtf8();
}

void setData(const QString& key, const QByteArray& value)
{
    // The bytes must be valid UTF-8 to come back unchanged from data(), because decoding puts a
    // replacement character in place of an invalid sequence.
    write(key, QString::fromUtf8(value));
}

std::optional<QStringList> textList(const QString& key)
{
    const auto document = json(key);
    if (!document || !document->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : document->array()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

void setTextList(const QString& key, const QStringList& value)
{
    // As one JSON string, a single-element list stays a list, and an empty one is stored as [],
    // which textList() tells apart from a missing key.
    write(key, QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
}

std::optional<QJsonObject> record(const QString& key)
{
    const auto document = json(key);
    if (!document || !document->isObject())
        return std::nullopt;
    return document->object();
}

void setRecord(const QString& key, const QJsonObject& value)
{
    write(key, QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact)));
}

} // namespace UserDefaults
