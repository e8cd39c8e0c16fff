// Crash and hang reports as log events, and the feedback archive.
#include "Core/Report/Diagnostics.h"

#include "Core/Log/Log.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Files/Fd.h"
#include "Platform/Files/Folders.h"
#include "Platform/Self/AppInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString quoted(const QString& path)
{
    return QStringLiteral("“%1”").arg(Folders::display(path));
}

QString systemError(int error)
{
    // The error number is passed in rather than read from errno here, because calls made while a
    // message is being put together may change errno.
    return qt_error_string(error);
}

// ---- copying, never through a symbolic link

// Copies one entry: a folder with everything in it, a link as a link, a regular file with its
// bytes, permissions and modification time. Pipes, sockets and devices are passed over (reading
// a pipe could block). Returns the reason of a failure, or nothing.
QString copyEntry(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // Names the entry that failed, however deep: the recursion hands the text up unchanged. Both
    // values go into one arg call, so a "%2" within a path isn't taken for a placeholder.
    auto failure = [&](int error) {
        return QStringLiteral("%1 couldn’t be copied: %2.").arg(quoted(from), systemError(error));
    };
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        return failure(errno);

    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminating zero and lstat may report a size of 0 for some links, hence
        // the spare byte and the fallback of 256. A target of 11 bytes gets a buffer of 12,
        // readlink returns 11, and truncate cuts the rest.
        QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t length = ::readlink(source.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return failure(errno);
        link.truncate(qsizetype(length));
        if (::symlink(link.constData(), target.constData()) != 0)
            return failure(errno);
        return {};
    }

    if (S_ISDIR(st.st_mode)) {
        // Private and writable by the owner while it is being filled. The source's mode is put on
        // only afterwards, with the owner's bits kept: 0555 becomes 0755, so the staged folder can
        // still be read and removed.
        if (::mkdir(target.constData(), 0700) != 0)
            return failure(errno);
        // Hidden brings in dot files, and System brings in entries such as broken links, which Qt
        // would otherwise leave out of the list.
        const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                       | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            const QString error = copyEntry(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name);
            if (!error.isEmpty())
                return error;
        }
        ::chmod(target.constData(), (st.st_mode & 07777) | 0700);
        return {};
    }

    if (!S_ISREG(st.st_mode))
        return {};
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since lstat looked at
    // it.
    Fd in{::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (in.get() < 0)
        return failure(errno);
    // O_EXCL demands a new file, so nothing existing is overwritten. The owner can read and write
    // the copy whatever the source allowed: 0444 is asked for as 0644.
    Fd out{::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (st.st_mode & 0777) | 0600)};
    if (out.get() < 0)
        return failure(errno);
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        // write may take less than it is given: after 4096 of 65536 bytes, the next call starts at
        // 4096 with 61440 left. An interrupted call is repeated from the same place.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return failure(errno);
            }
            done += w;
        }
    }
    // Set after the last write, which would itself change the modification time. ZipWriter::add
    // reads the time from this copy for the archive.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    return {};
}

// ---- the zip archive

class ZipWriter {
public:
    // The descriptor stays the caller's: writeZip() still syncs it after close().
    explicit ZipWriter(int fd)
        : archive_(archive_write_new())
    {
        // The format and its option must be set before the archive is opened. UTF-8 headers go
        // with the UTF-8 names that add() supplies, and the chain stops at the first step that
        // isn't ARCHIVE_OK.
        ok_ = archive_write_set_format_zip(archive_) == ARCHIVE_OK
            && archive_write_set_format_option(archive_, "zip", "hdrcharset", "UTF-8") == ARCHIVE_OK
            && archive_write_open_fd(archive_, fd) == ARCHIVE_OK;
    }
    ~ZipWriter() { archive_write_free(archive_); }

    // Adds a staged entry and, for a folder, everything in it, in name order.
    bool add(const QString& path, const QString& name)
    {
        // After a failure nothing more is written, and error() keeps telling the first cause.
        if (!ok_)
            return false;
        const QByteArray diskPath = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(diskPath.constData(), &st) != 0)
            return fail(systemError(errno));

        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, name.toUtf8().constData());
        archive_entry_set_perm(entry, st.st_mode & 07777);
        archive_entry_set_mtime(entry, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        if (S_ISDIR(st.st_mode)) {
            archive_entry_set_filetype(entry, AE_IFDIR);
        } else if (S_ISLNK(st.st_mode)) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            QByteArray link(qsizetype(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
            const ssize_t length = ::readlink(diskPath.constData(), link.data(), size_t(link.size()));
            link.truncate(length < 0 ? 0 : qsizetype(length));
            archive_entry_set_symlink(entry, link.constData());
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            // The header states the size before addData() supplies the bytes. Reading a staged
            // copy keeps the two in step even if the log itself goes on growing.
            archive_entry_set_size(entry, st.st_size);
        }
        // A result other than ARCHIVE_OK counts as a failure, warnings included. The entry is
        // freed in either case, since the data calls don't use it.
        const bool headerWritten = archive_write_header(archive_, entry) == ARCHIVE_OK;
        archive_entry_free(entry);
        if (!headerWritten)
            return fail(QString::fromUtf8(archive_error_string(archive_)));

        if (S_ISREG(st.st_mode) && !addData(diskPath))
            return false;
        // The folder's own header comes before its contents. Children are named below the
        // archive's top folder, so the temporary path on disk doesn't show in the archive.
        if (S_ISDIR(st.st_mode)) {
            const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& child : names) {
                if (!add(path + QLatin1Char('/') + child, name + QLatin1Char('/') + child))
                    return false;
            }
        }
        return true;
    }

    bool close()
    {
        // Closing writes the zip's central directory, without which readers can't list the
        // entries, so an archive counts as complete only after this succeeds.
        if (ok_ && archive_write_close(archive_) != ARCHIVE_OK)
            return fail(QString::fromUtf8(archive_error_string(archive_)));
        return ok_;
    }

    QString error() const { return error_; }

private:
    bool addData(const QByteArray& diskPath)
    {
        Fd in{::open(diskPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (in.get() < 0)
            return fail(systemError(errno));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
            if (n == 0)
                return true;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return fail(systemError(errno));
            }
            // A count below n also fails, as when a file turns out longer than the size in its
            // header.
            if (archive_write_data(archive_, buffer, size_t(n)) != n)
                return fail(QString::fromUtf8(archive_error_string(archive_)));
        }
    }

    bool fail(const QString& error)
    {
        // ok_ is never set back to true, and only the first error is kept. An empty text would
        // read as success to the caller of writeZip(), so "unknown error" replaces it.
        ok_ = false;
        if (error_.isEmpty())
            error_ = error.isEmpty() ? QStringLiteral("unknown error") : error;
        return false;
    }

    archive* archive_;
    bool ok_ = false;
    QString error_;
};

// Writes the archive of `root/top` beside `archivePath` under a temporary name, then puts it in
// place: an archive of the same name is replaced, never appended to, and no half-written archive
// is left behind. Returns the reason of a failure, or nothing.
QString writeZip(const QString& root, const QString& top, const QString& archivePath)
{
    const QFileInfo target(archivePath);
    // For "out/a.zip" the template is "out/.a.zip.XXXXXX": in the same folder, so rename stays
    // within one file system. mkostemp writes the chosen name back into this array, where rename
    // and unlink then find it.
    QByteArray temporary = QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    Fd fd{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (fd.get() < 0)
        return systemError(errno);
    // Declared after fd and so destroyed before it, while the descriptor is still open.
    ZipWriter zip(fd.get());
    bool ok = zip.add(root + QLatin1Char('/') + top, top) && zip.close();
    QString error = zip.error();
    // The bytes are synced before the rename, so that after a crash the final name doesn't stand
    // for contents that never reached the disk.
    if (ok && ::fsync(fd.get()) != 0) {
        ok = false;
        error = systemError(errno);
    }
    if (ok && ::rename(temporary.constData(), QFile::encodeName(archivePath).constData()) != 0) {
        ok = false;
        error = systemError(errno);
    }
    if (!ok)
        ::unlink(temporary.constData());
    return ok ? QString() : error;
}

QString operatingSystem()
{
    return QStringLiteral("%1 (%2)").arg(QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

} // namespace

// utf8_ is made from description_ because the parameter has already been moved from; the class
// must therefore declare description_ before utf8_.
FeedbackError::FeedbackError(QString description)
    : description_(std::move(description))
    , utf8_(description_.toStdString())
{
}

Diagnostics& Diagnostics::shared()
{
    static Diagnostics instance;
    return instance;
}

void Diagnostics::start()
{
    // Kept for the life of the process: its watchdog runs until the end.
    static LinuxDiagnosticSource* const source = new LinuxDiagnosticSource();
    start(*source);
}

void Diagnostics::start(DiagnosticSource& source)
{
    source.subscribe([](const QList<DiagnosticPayload>& payloads) { didReceive(payloads); });
}

void Diagnostics::didReceive(const QList<DiagnosticPayload>& payloads, const EventSink& log)
{
    for (const DiagnosticPayload& payload : payloads) {
        for (const CrashDiagnostic& crash : payload.crashes) {
            // Absent values become -1 or an empty string, so a crash event has the same four
            // fields each time.
            Log::to(log, QStringLiteral("crash"), {{QStringLiteral("signal"), crash.signal.value_or(-1)},
                                                   {QStringLiteral("exception"), crash.exceptionType.value_or(-1)},
                                                   {QStringLiteral("version"), crash.applicationBuildVersion},
                                                   {QStringLiteral("reason"), crash.terminationReason.value_or(QString())}});
        }
        for (const HangDiagnostic& hang : payload.hangs)
            Log::to(log, QStringLiteral("hang"), {{QStringLiteral("seconds"), hang.seconds}});
    }
}

QString Diagnostics::aboutLine(const QString& version, const QString& system)
{
    return QStringLiteral("Mirev %1 · %2 %3\n")
        .arg(version.isEmpty() ? QStringLiteral("?") : version, PlatformWords::system(), system);
}

// Gathers logs, crash reports and about.txt in a staging folder, zips that folder and returns the
// archive's path; failures are thrown as FeedbackError. The name counts seconds, so a second
// bundle made within the same second in the same folder replaces the first.
QString Diagnostics::makeFeedbackBundle(const QString& folder, const QDateTime& now)
{
    const QString name = QStringLiteral("Mirev-feedback-") + QString::number(now.toSecsSinceEpoch());

    // A folder of its own in the temporary folder, so no other user can predict or take the name.
    const QString temporary = QDir::tempPath();
    QByteArray privateTemplate = QFile::encodeName(temporary + QStringLiteral("/mirev-feedback-XXXXXX"));
    if (!::mkdtemp(privateTemplate.data()))
        throw FeedbackError(QStringLiteral("A folder couldn’t be created in %1: %2.").arg(quoted(temporary), systemError(errno)));
    const QString privateDir = QFile::decodeName(privateTemplate);
    // Named like the archive and placed inside the private folder, so unpacking gives one folder
    // of that name.
    const QString staging = privateDir + QLatin1Char('/') + name;
    auto makeFolder = [](const QString& path) {
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
            throw FeedbackError(QStringLiteral("The folder %1 couldn’t be created: %2.").arg(quoted(path), systemError(errno)));
    };
    makeFolder(staging);

    // From here a failure before the archive leaves the staging folder where it is.
    const QString logDir = Log::dir();
    if (QFileInfo::exists(logDir)) {
        const QString error = copyEntry(logDir, staging + QStringLiteral("/logs"));
        if (!error.isEmpty())
            throw FeedbackError(error);
    }

    makeFolder(staging + QStringLiteral("/crashes"));
    const QString crashes = Folders::crashes();
    const QStringList reports = QDir(crashes).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                        | QDir::NoDotAndDotDot, QDir::Name);
    // Unlike a log folder that fails to copy, a report that can't be copied doesn't stop the
    // bundle. A missing crashes folder gives an empty list.
    for (const QString& report : reports) {
        if (report.startsWith(QLatin1String("Mirev"), Qt::CaseSensitive))
            copyEntry(crashes + QLatin1Char('/') + report, staging + QStringLiteral("/crashes/") + report);
    }

    // QSaveFile puts the file under its name only at commit, so a failed write leaves no partial
    // about.txt.
    QSaveFile about(staging + QStringLiteral("/about.txt"));
    if (!about.open(QIODevice::WriteOnly)
        || about.write(aboutLine(AppInfo::bundleVersion(), operatingSystem()).toUtf8()) < 0 || !about.commit())
        throw FeedbackError(QStringLiteral("The file %1 couldn’t be saved: %2.").arg(quoted(about.fileName()), about.errorString()));

    const QString archivePath = QDir(folder).filePath(name + QStringLiteral(".zip"));
    const QString error = writeZip(privateDir, name, archivePath);
    // Comes before the error is looked at, so the staging folder is removed whether or not the
    // archive was written.
    QDir(privateDir).removeRecursively();
    if (!error.isEmpty())
        throw FeedbackError(QStringLiteral("The file “%1” couldn’t be saved in the folder %2: %3.")
                                .arg(name + QStringLiteral(".zip"), quoted(folder), error));
    return archivePath;
}
