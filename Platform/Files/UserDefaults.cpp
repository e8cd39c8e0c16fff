// The user's settings file behind typed reads and writes: one JSON object, read when it changed, replaced atomically.
#include "Platform/Files/UserDefaults.h"

#include "Platform/Files/Folders.h"
#include "Platform/Files/OwnFile.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Self/StandardError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QTemporaryFile>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UserDefaults {
namespace {

// What a file on disk was when it was last read: any change to it changes one of these.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const Identity&) const = default;
};

Identity identityOf(const struct stat& st)
{
    return {true, st.st_dev, st.st_ino, st.st_size,
            int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

Identity identify(const QString& path)
{
    // The entry itself, or for a link the file it leads to: a change to either is seen.
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0)
        return {};
    // A link to nothing is there all the same, unreadable.
    if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0)
        st = {};
    return identityOf(st);
}

// The file the settings live in: the path itself, or the regular file of the user's that a link
// there leads to (a dotfiles folder), which is read and replaced in its own folder so the link
// stays a link. Empty, with the reason in `error`, for a link to anything else.
QString settingsTarget(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(name.constData(), nullptr);
    const QString target = real ? QFile::decodeName(real) : QString();
    std::free(real);
    struct stat file {};
    if (target.isEmpty() || ::stat(QFile::encodeName(target).constData(), &file) != 0) {
        *error = QStringLiteral("a symbolic link to nothing, not followed");
        return {};
    }
    if (!S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) {
        *error = QStringLiteral("a symbolic link to something other than a regular file of yours, not followed");
        return {};
    }
    return target;
}

struct Bytes {
    QByteArray content;
    Identity identity;
    QString error;   // empty when read
};

// The whole file, when it is a regular file (never a link) of at most maxFileBytes: the settings
// Mirev writes are a few kilobytes, long keep lists included. With `owned`, only one of the user's.
Bytes readBounded(const QString& path, bool owned = false)
{
    SmallFile::Content read = SmallFile::readRegular(path, maxFileBytes, SmallFile::Links::refuse);
    Bytes out;
    if (owned && read.ok() && read.st.st_uid != ::geteuid()) {
        read.bytes.clear();
        read.error = QStringLiteral("a symbolic link to something other than a regular file of yours, not followed");
    }
    if (read.st.st_ino != 0)
        out.identity = identityOf(read.st);
    out.content = std::move(read.bytes);
    out.error = read.error;
    return out;
}

// The settings file read once: its object, or why not.
struct Parsed {
    std::optional<QJsonObject> object;
    QString error;            // empty when read
    bool empty = false;       // the file holds nothing but blanks
    bool parseFailed = false; // read, but no JSON object
    Identity identity;

    // What a file being saved in place (truncated, then written) reads like for a moment.
    bool unsettled() const { return empty || parseFailed; }
};

Parsed readSettings(const QString& file)
{
    Parsed out;
    const QString target = settingsTarget(file, &out.error);
    const Bytes bytes = target.isEmpty() ? Bytes{} : readBounded(target, target != file);
    if (bytes.identity.exists)
        out.identity = bytes.identity;
    if (out.error.isEmpty())
        out.error = bytes.error;
    if (!out.error.isEmpty())
        return out;
    if (bytes.content.trimmed().isEmpty()) {
        out.empty = true;
        out.object = QJsonObject();
        return out;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes.content, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        out.error = parseError.errorString() + QStringLiteral(" at byte %1").arg(parseError.offset);
    else if (!document.isObject())
        out.error = QStringLiteral("not a JSON object");
    else
        out.object = document.object();
    out.parseFailed = !out.object;
    return out;
}

std::optional<QJsonValue> jsonContainer(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return document.object();
    if (document.isArray())
        return document.array();
    return std::nullopt;
}

struct Store {
    QMutex mutex;
    QString overridePath;
    bool known = false;       // whether `identity` is what `values` were last read from
    Identity identity;
    bool readable = true;     // false: the file on disk is left alone, `values` live in memory
    bool readEmpty = false;   // the file on disk read empty: a save keeps it aside first
    QJsonObject values;
    bool saidUnreadable = false;
    bool saidUnsaved = false;
    std::optional<QString> problem;   // why the file is left alone, as said on standard error
    quint64 changes = 0;      // moves on whenever `values` may have changed

    // Worked out again only when the variables it comes from change: every sample looks at the
    // file.
    QByteArray pathHome;
    QByteArray pathConfig;
    QString configPath;

    QString path()
    {
        if (!overridePath.isEmpty())
            return overridePath;
        const QByteArray home = qgetenv("HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        if (configPath.isEmpty() || home != pathHome || config != pathConfig) {
            pathHome = home;
            pathConfig = config;
            configPath = Folders::config() + QStringLiteral("/Mirev/settings.json");
        }
        return configPath;
    }

    // A read inside a batch takes the batch's look; a write always looks, so as to keep what
    // another program wrote.
    void refresh(bool forWrite = false);
    // Replaces the file with next, unless another program changed it since it was read (then
    // false with `changed` set, when `changed` is given, and the file as it was).
    bool save(const QJsonObject& next, bool* changed = nullptr);
    void write(const QString& key, const std::optional<QJsonValue>& value);
    QJsonValue value(const QString& key);
};

Store& store()
{
    static Store instance;
    return instance;
}

QString legacyPathOf(const QString& path)
{
    return QFileInfo(path).path() + QStringLiteral("/Mirev.conf");
}

// How long a file that reads empty or cut short is read again for: a save in place takes
// milliseconds.
constexpr int settleSteps = 40;
constexpr unsigned long settleStepMs = 25;

// The batch of this thread: how deep, and whether its look at the file was taken.
thread_local int batchDepth = 0;
thread_local bool batchLooked = false;

void Store::refresh(bool forWrite)
{
    if (batchDepth > 0 && !forWrite) {
        if (batchLooked && known)
            return;
        batchLooked = true;
    }
    const QString file = path();
    const Identity now = identify(file);
    if (known && now == identity)
        return;
    known = true;
    identity = now;
    ++changes;

    if (!now.exists) {
        readable = true;
        readEmpty = false;
        values = {};
        // The first launch after the earlier INI form: its values move into the new file.
        const QString legacy = legacyPathOf(file);
        if (QFileInfo::exists(legacy)) {
            QString error;
            values = fromIni(legacy, &error);
            if (!values.isEmpty())
                save(values);
            // Its bytes stay; like the new file, it is the owner's alone. Never through a link.
            const int fd = ::open(QFile::encodeName(legacy).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            struct stat st {};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
                ::fchmod(fd, st.st_mode & 0600);
            if (fd >= 0)
                ::close(fd);
            if (!error.isEmpty() && !saidUnreadable) {
                saidUnreadable = true;
                StandardError::say(QStringLiteral("the earlier settings file %1 cannot be read (%2); it is left as it is")
                        .arg(legacy, error));
            }
        }
        return;
    }

    // Another program saving the file in place (truncating it, then writing) leaves it empty or
    // cut short for a moment: such a file is read again, a little later, until it reads whole or
    // the moment has passed. Taking it as it was would show, and then save, settings it never held.
    Parsed read = readSettings(file);
    for (int step = 0; read.unsettled() && step < settleSteps; ++step) {
        QThread::msleep(settleStepMs);
        read = readSettings(file);
    }
    if (read.identity.exists)
        identity = read.identity;
    readEmpty = read.empty;
    if (read.object) {
        readable = true;
        values = *read.object;
        problem.reset();
        return;
    }
    const QString& error = read.error;
    // The values last read stay in use; nothing is written over the file.
    readable = false;
    problem = QStringLiteral("The settings file %1 cannot be read (%2); it is left as it is, and settings changed "
                             "now last until quit.").arg(Folders::display(file), error);
    if (!saidUnreadable) {
        saidUnreadable = true;
        StandardError::say(QStringLiteral("the settings file %1 cannot be read (%2); it is left as it is, and settings "
                           "changed now last until quit").arg(file, error));
    }
}

bool Store::save(const QJsonObject& next, bool* changed)
{
    const QString file = path();
    const QString folder = QFileInfo(file).path();
    Folders::makePrivate(folder);
    // The folder is Mirev's own: an earlier version left it readable by everyone. Never through a link.
    struct stat st {};
    const QByteArray folderName = QFile::encodeName(folder);
    if (::lstat(folderName.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077))
        ::chmod(folderName.constData(), st.st_mode & 0700);

    // Kept command lines can carry tokens: owner only, whatever the file had before. Through a link
    // the file it leads to is replaced, in its own folder.
    QString error;
    const QString target = settingsTarget(file, &error);
    OwnFile::Replacing replacing;
    if (changed) {
        const Identity read = identity;
        replacing.unchanged = [file, read] { return identify(file) == read; };
    }
    // A file that read empty may be one another program has just truncated and is writing again:
    // it is kept aside, and what that program still writes lands there.
    if (readEmpty)
        replacing.keepOldAs = QFile::encodeName(target) + ".bad-"
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    const bool ok = !target.isEmpty()
        && OwnFile::replace(target, QJsonDocument(next).toJson(QJsonDocument::Indented), &error, &replacing);
    if (replacing.changedMeanwhile) {
        *changed = true;
        return false;
    }
    // A failed save put the file back as it was read (its change time aside): what was changed
    // lives on in memory, and the file is read again only when something else changes it.
    identity = identify(file);
    known = true;
    if (ok)
        readEmpty = false;
    if (!ok && !saidUnsaved) {
        saidUnsaved = true;
        StandardError::say(QStringLiteral("the settings cannot be saved in %1 (%2); settings changed now last until quit")
                .arg(file, error));
    }
    return ok;
}

void Store::write(const QString& key, const std::optional<QJsonValue>& value)
{
    // Another program's save between the read and the replace is read in and the key set again
    // over it; after a few rounds the save goes through as it stands.
    for (int attempt = 0;; ++attempt) {
        refresh(true);
        QJsonObject next = values;
        if (value) {
            const auto it = next.constFind(key);
            if (it != next.constEnd() && it.value() == *value)
                return;
            next.insert(key, *value);
        } else {
            if (!next.contains(key))
                return;
            next.remove(key);
        }
        bool changed = false;
        if (readable && !save(next, attempt < 3 ? &changed : nullptr) && changed)
            continue;
        values = next;
        ++changes;
        return;
    }
}

QJsonValue Store::value(const QString& key)
{
    refresh();
    return values.value(key);
}

QJsonValue get(const QString& key)
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    return s.value(key);
}

void put(const QString& key, const std::optional<QJsonValue>& value)
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    s.write(key, value);
}

} // namespace

Batch::Batch()
{
    if (batchDepth++ == 0)
        batchLooked = false;
}

Batch::~Batch()
{
    --batchDepth;
}

QString file()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    return s.path();
}

void removeStaleSaves()
{
    const QString path = file();
    OwnFile::removeStale(path);
    QString error;
    const QString target = settingsTarget(path, &error);
    if (!target.isEmpty() && target != path)
        OwnFile::removeStale(target);
}

void setFile(const QString& path)
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    s.overridePath = path;
    s.known = false;
    s.values = {};
    s.readable = true;
    s.readEmpty = false;
    s.problem.reset();
}

std::optional<QString> problem()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    s.refresh();
    return s.problem;
}

quint64 changes()
{
    Store& s = store();
    QMutexLocker lock(&s.mutex);
    s.refresh();
    return s.changes;
}

bool contains(const QString& key)
{
    return !get(key).isUndefined();
}

void remove(const QString& key)
{
    put(key, std::nullopt);
}

std::optional<bool> boolean(const QString& key)
{
    const QJsonValue value = get(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

void setBoolean(const QString& key, bool value)
{
    put(key, QJsonValue(value));
}

std::optional<QString> text(const QString& key)
{
    const QJsonValue value = get(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

void setText(const QString& key, const QString& value)
{
    put(key, QJsonValue(value));
}

std::optional<QByteArray> data(const QString& key)
{
    const QJsonValue value = get(key);
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    if (value.isString())
        return value.toString().toUtf8();
    return std::nullopt;
}

void setData(const QString& key, const QByteArray& value)
{
    // JSON data is kept as JSON, so the file reads as a person would write it.
    if (const auto json = jsonContainer(value))
        put(key, *json);
    else
        put(key, QJsonValue(QString::fromUtf8(value)));
}

std::optional<QStringList> textList(const QString& key)
{
    const QJsonValue value = get(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

void setTextList(const QString& key, const QStringList& value)
{
    put(key, QJsonArray::fromStringList(value));
}

std::optional<QJsonObject> record(const QString& key)
{
    const QJsonValue value = get(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

void setRecord(const QString& key, const QJsonObject& value)
{
    put(key, value);
}

QStringList keys()
{
    return {QStringLiteral("autopilotApproved"), QStringLiteral("diagnosisMode"), QStringLiteral("dismissedSuggestions"),
            QStringLiteral("firstRunDone"), QStringLiteral("keepRunning"), QStringLiteral("lastFix"),
            QStringLiteral("lastRunVersion"), QStringLiteral("shareUsage"), QStringLiteral("thresholds"),
            QStringLiteral("usageID"), QStringLiteral("usageSentDay")};
}

QJsonObject fromIni(const QString& path, QString* error)
{
    const Bytes bytes = readBounded(path);
    if (!bytes.error.isEmpty()) {
        if (error)
            *error = bytes.error;
        return {};
    }

    // The values as written on their lines: a hand-written JSON value is JSON here, while Qt's
    // reader takes its quotes and commas for INI syntax.
    QHash<QString, QByteArray> written;
    QByteArray section;
    for (QByteArray line : bytes.content.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QByteArray key = section.isEmpty() || section == "General" ? name : section + '/' + name;
        written.insert(QString::fromUtf8(key), line.mid(equals + 1).trimmed());
    }

    // Qt's own reading undoes the quoting of what the earlier version wrote through it. It reads a
    // copy of the bytes checked above, never the file again (it may have been replaced meanwhile).
    QTemporaryFile copy;
    if (!copy.open() || copy.write(bytes.content) != bytes.content.size() || !copy.flush()) {
        if (error)
            *error = copy.errorString();
        return {};
    }
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    QJsonObject object;
    const QStringList known = keys();
    for (const QString& key : settings.allKeys()) {
        // Only what the earlier version stored: other lines of the file are not settings.
        if (!known.contains(key))
            continue;
        const QVariant value = settings.value(key);
        const auto raw = written.constFind(key);
        if (raw != written.constEnd()) {
            if (const auto json = jsonContainer(raw.value())) {
                object.insert(key, *json);
                continue;
            }
        }
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
            const QString text = value.toString();
            if (const auto json = jsonContainer(text.toUtf8()))
                object.insert(key, *json);
            else if (text == QLatin1String("true") || text == QLatin1String("false"))
                object.insert(key, text == QLatin1String("true"));
            else
                object.insert(key, text);
        } else if (raw != written.constEnd()) {
            // A list Qt split at its commas: kept as it was written.
            object.insert(key, QString::fromUtf8(raw.value()));
        }
    }
    return object;
}

} // namespace UserDefaults
