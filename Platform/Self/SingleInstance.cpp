// One copy of Mirev per user: a lock file and a local socket in the runtime folder, and a name on the session bus.
#include "Platform/Self/SingleInstance.h"

#include "Platform/Files/Folders.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/Self/StandardError.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");
const QString kBusPath = QStringLiteral("/org/mirev/Mirev");

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The pid on the first line of a text; 0 when there is none.
qint64 pidOf(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    bool ok = false;
    const qint64 pid = (end < 0 ? text : text.left(end)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder at path, opened once and never through a link at its end, when it is a folder of the
// user's own that no one else may write in; a missing one is made (0700) first. None, with why not.
Fd openPrivate(const QString& path, QString* why)
{
    const auto no = [why](const QString& reason) {
        if (why)
            *why = reason;
        return Fd();
    };
    if (!QDir::isAbsolutePath(path))
        return no(QStringLiteral("is not an absolute path"));
    Folders::makePrivate(path);
    const QByteArray name = QFile::encodeName(QDir::cleanPath(path));
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return no(QStringLiteral("cannot be made (%1)").arg(reason(errno)));
    // Whoever owns a link may point it elsewhere between a check and a use.
    if (S_ISLNK(entry.st_mode))
        return no(QStringLiteral("is a symbolic link"));
    if (!S_ISDIR(entry.st_mode))
        return no(QStringLiteral("is not a folder"));
    Fd dir(::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return no(errno == ELOOP || errno == ENOTDIR ? QStringLiteral("changed while it was being opened")
                                                     : QStringLiteral("cannot be opened (%1)").arg(reason(errno)));
    struct stat info {};
    if (::fstat(dir.get(), &info) != 0 || !S_ISDIR(info.st_mode))
        return no(QStringLiteral("is not a folder"));
    if (info.st_uid != ::geteuid())
        return no(QStringLiteral("belongs to another user"));
    if (info.st_mode & 022)
        return no(QStringLiteral("may be written in by other users (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return dir;
}

struct Picked {
    QString path;
    Fd dir;
};

Picked pick(const SingleInstance::Candidates& candidates, const std::function<void(const QString&)>& say)
{
    struct Candidate {
        QString path;
        QString name;
        bool mustExist;   // the login manager's folder is never made by anyone else
    };
    const QList<Candidate> list = {
        {candidates.environment, QStringLiteral(" ($XDG_RUNTIME_DIR)"), false},
        {candidates.login, QString(), true},
        {candidates.qt, QString(), false},
    };
    QStringList refused;
    for (const Candidate& c : list) {
        if (c.path.isEmpty() || (c.mustExist && !QFileInfo(c.path).isDir()))
            continue;
        QString why;
        if (Fd dir = openPrivate(c.path, &why)) {
            const QString folder = QDir::cleanPath(c.path);
            for (const QString& r : std::as_const(refused))
                say(r + QStringLiteral("; it is left as it is, and ") + folder + QStringLiteral(" is used instead"));
            return {folder, std::move(dir)};
        }
        refused.append(QStringLiteral("the runtime folder ") + c.path + c.name + QLatin1Char(' ') + why);
    }
    for (const QString& r : std::as_const(refused))
        say(r + QStringLiteral("; it is left as it is"));
    return {};
}

// Removes whatever is at name in the open folder dir: a folder that is not empty is moved aside
// (name + ".foreign"). True when nothing is there now.
bool removeEntry(int dir, const QByteArray& name)
{
    if (::unlinkat(dir, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    if (::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0)
        return true;
    return ::renameat(dir, name.constData(), dir, (name + ".foreign").constData()) == 0;
}

// Replaces what is at name in dir when it is not a regular file of the user's (another user's
// file, a link, a pipe, a folder): the folder is the user's, so what others left in it while it was
// open to them is not. True when something was removed and the name can be tried again.
bool removeForeign(int dir, const QByteArray& name)
{
    struct stat st {};
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        return false;
    return removeEntry(dir, name);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
    , name_(QStringLiteral("mirev"))
    , chosen_(true)
{
}

SingleInstance::SingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent)
    , folder_(folder.isEmpty() ? folder : QDir::cleanPath(folder))
    , name_(name)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
    // The file stays: every copy locks the same one.
    if (fd_ >= 0)
        ::close(fd_);
}

bool SingleInstance::isPrivateFolder(const QString& path, QString* why)
{
    return bool(openPrivate(path, why));
}

SingleInstance::Candidates SingleInstance::runtimeCandidates()
{
    Candidates c;
    c.environment = qEnvironmentVariable("XDG_RUNTIME_DIR");
    c.login = QStringLiteral("/run/user/%1").arg(::geteuid());
    // Qt's own stand-in, named here: asking Qt for it would have Qt change the mode of an
    // $XDG_RUNTIME_DIR it does not like.
    QString user;
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
        user = QFile::decodeName(found->pw_name);
    if (user.isEmpty())
        user = QString::number(::geteuid());
    c.qt = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    return c;
}

QString SingleInstance::runtimeFolder(const Candidates& candidates, const std::function<void(const QString&)>& say)
{
    return pick(candidates, say).path;
}

QString SingleInstance::runtimeFolder()
{
    return runtimeFolder(runtimeCandidates(), StandardError::say);
}

QString SingleInstance::lockPath() const
{
    return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return folder_ + QLatin1Char('/') + name_ + QStringLiteral(".socket");
}

QString SingleInstance::reached(const QString& file) const
{
    return QStringLiteral("/proc/self/fd/%1/").arg(dir_.get()) + file;
}

Fd SingleInstance::openFolder()
{
    if (chosen_) {
        Picked picked = pick(runtimeCandidates(), StandardError::say);
        if (!picked.dir) {
            error_ = QStringLiteral("no runtime folder of the user's own ($XDG_RUNTIME_DIR)");
            return {};
        }
        folder_ = picked.path;
        return std::move(picked.dir);
    }
    if (folder_.isEmpty()) {
        error_ = QStringLiteral("no runtime folder of the user's own ($XDG_RUNTIME_DIR)");
        return {};
    }
    QString why;
    Fd dir = openPrivate(folder_, &why);
    if (!dir)
        error_ = folder_ + QLatin1Char(' ') + why;
    return dir;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (fd_ >= 0)
        return Claim::first;
    otherPid_ = 0;
    Fd dir = openFolder();
    if (!dir)
        return Claim::unavailable;
    const Locked locked = lockIn(dir.get(), true);
    // A second copy reaches the first one's socket through the folder it judged.
    dir_ = std::move(dir);
    fd_ = locked.fd;
    return locked.claim;
}

SingleInstance::Locked SingleInstance::lockIn(int dir, bool learnHolder)
{
    const QByteArray name = QFile::encodeName(name_ + QStringLiteral(".lock"));
    // A lock taken on a file that has since been replaced (by hand) would keep no one out: the
    // file locked must still be the one the name gives.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0) {
            const int failure = errno;
            if (failure != ENOENT && removeForeign(dir, name))
                continue;
            error_ = QStringLiteral("cannot open %1: %2").arg(lockPath(), reason(failure));
            return {};
        }
        struct stat locked {};
        if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode) || locked.st_uid != ::geteuid()) {
            ::close(fd);
            if (removeForeign(dir, name))
                continue;
            error_ = QStringLiteral("cannot use %1: it is not a file of yours and cannot be replaced").arg(lockPath());
            return {};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                if (learnHolder)
                    otherPid_ = holder(fd);
                ::close(fd);
                return {Claim::second, -1};
            }
            error_ = QStringLiteral("cannot lock %1: %2").arg(lockPath(), reason(errno));
            ::close(fd);
            return {};
        }
        struct stat named {};
        if (::fstatat(dir, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(locked, named)) {
            ::close(fd);
            continue;
        }
        // QLockFile's layout (pid, application, host, machine, boot), as earlier copies wrote it.
        const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
            + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
            qWarning("Mirev cannot write its pid to %s: %s", qPrintable(lockPath()), std::strerror(errno));
        return {Claim::first, fd};
    }
    error_ = QStringLiteral("%1 keeps being replaced").arg(lockPath());
    return {};
}

qint64 SingleInstance::holder(int fd) const
{
    // The kernel's table names the holder of a flock lock by the file's device and inode:
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; a waiter's line has "->" after the number.
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        const QByteArray file = QStringLiteral("%1:%2:%3")
                                    .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                                    .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                                    .arg(info.st_ino)
                                    .toLatin1();
        const QByteArray table = SmallFile::read(QStringLiteral("/proc/locks")).value_or(QByteArray());
        for (const QByteArray& line : table.split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[5] == file)
                if (const qint64 pid = pidOf(fields[4]))
                    return pid;
        }
    }
    // Else what the holder wrote, given a moment: it writes its pid right after taking the lock.
    QElapsedTimer waited;
    waited.start();
    do {
        char text[256];
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        if (const qint64 pid = n > 0 ? pidOf(QByteArray(text, qsizetype(n))) : 0)
            return pid;
        QThread::msleep(20);
    } while (waited.elapsed() < 1000);
    return 0;
}

SingleInstance::Claim SingleInstance::claimName(const QDBusConnection& bus)
{
    QDBusConnection connection = bus;
    QDBusConnectionInterface* daemon = connection.isConnected() ? connection.interface() : nullptr;
    if (!daemon)
        return Claim::first;
    connection.registerObject(kBusPath, this, QDBusConnection::ExportScriptableSlots);
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
        = daemon->registerService(busName(), QDBusConnectionInterface::DontQueueService,
                                  QDBusConnectionInterface::DontAllowReplacement);
    // A bus that cannot say leaves the decision to the lock.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceNotRegistered)
        return Claim::first;
    connection.unregisterObject(kBusPath);
    const QDBusReply<uint> pid = daemon->servicePid(busName());
    otherPid_ = pid.isValid() ? qint64(pid.value()) : 0;
    return Claim::second;
}

bool SingleInstance::activateOtherOnBus(const QDBusConnection& bus, int timeoutMs) const
{
    QDBusConnection connection = bus;
    const QDBusMessage reply = connection.call(
        QDBusMessage::createMethodCall(busName(), kBusPath, busName(), QStringLiteral("Activate")), QDBus::Block,
        timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate()
{
    emit activateRequested();
}

bool SingleInstance::startServer()
{
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    // Only the lock holder gets here, so what is in the socket's place is a dead copy's, or was
    // left by another user while the folder was open to others.
    removeEntry(dir_.get(), QFile::encodeName(name_ + QStringLiteral(".socket")));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(reached(name_ + QStringLiteral(".socket")))) {
        qWarning("Mirev cannot listen for other copies at %s: %s", qPrintable(socketPath()),
            qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this, server = server_] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // One short word is all a copy sends; anything longer or else is dropped.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 64)
                        socket->abort();
                    return;
                }
                const QByteArray line = socket->readLine(64);
                socket->disconnectFromServer();
                if (line == kActivate)
                    emit activateRequested();
            });
        }
    });
    return true;
}

bool SingleInstance::listen()
{
    if (server_)
        return server_->isListening();
    if (fd_ < 0)
        return false;
    const bool listening = startServer();
    watch();
    return listening;
}

void SingleInstance::watch()
{
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        // Any change in the folder, its removal included: a few stat calls tell whether it matters.
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!holds())
                retake();
        });
    }
    if (const QStringList watched = watcher_->directories(); !watched.isEmpty())
        watcher_->removePaths(watched);
    watcher_->addPath(folder_);
}

bool SingleInstance::lockHeld() const
{
    struct stat dir {};
    struct stat named {};
    struct stat lock {};
    struct stat lockNamed {};
    return dir_ && fd_ >= 0 && ::fstat(dir_.get(), &dir) == 0 && dir.st_nlink > 0
        && ::lstat(QFile::encodeName(folder_).constData(), &named) == 0 && sameFile(dir, named)
        && ::fstat(fd_, &lock) == 0
        && ::fstatat(dir_.get(), QFile::encodeName(name_ + QStringLiteral(".lock")).constData(), &lockNamed,
                     AT_SYMLINK_NOFOLLOW) == 0
        && sameFile(lock, lockNamed);
}

bool SingleInstance::holds() const
{
    struct stat socket {};
    return lockHeld()
        && (!server_
            || (::fstatat(dir_.get(), QFile::encodeName(name_ + QStringLiteral(".socket")).constData(), &socket,
                          AT_SYMLINK_NOFOLLOW) == 0
                && S_ISSOCK(socket.st_mode)));
}

void SingleInstance::retake()
{
    if (retry_)
        retry_->stop();
    if (!lockHeld()) {
        Fd next = openFolder();
        const Locked locked = next ? lockIn(next.get(), false) : Locked{};
        if (locked.claim != Claim::first) {
            // Another process holds it (a copy that started meanwhile, which finds this one on the
            // bus and ends), or no folder can be had now: again in a moment.
            if (!retry_) {
                retry_ = new QTimer(this);
                retry_->setSingleShot(true);
                retry_->setInterval(1000);
                connect(retry_, &QTimer::timeout, this, [this] {
                    if (!holds())
                        retake();
                });
            }
            retry_->start();
            return;
        }
        // The new lock is held before the old one is let go.
        ::close(fd_);
        fd_ = locked.fd;
        dir_ = std::move(next);
    }
    startServer();
    watch();
    emit retaken();
}

bool SingleInstance::activateOther(int timeoutMs) const
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(dir_ ? reached(name_ + QStringLiteral(".socket")) : socketPath());
        if (socket.waitForConnected(int(std::max<qint64>(1, timeoutMs - waited.elapsed())))) {
            socket.write(kActivate);
            const bool written = socket.waitForBytesWritten(timeoutMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(timeoutMs);
            return written;
        }
        // The holder listens only once its application is up.
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
}
