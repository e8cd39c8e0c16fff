// One copy of Mirev per user: a lock file and a local socket in the runtime folder.
#include "Platform/SingleInstance.h"

#include "Platform/Folders.h"
#include "Platform/SmallFile.h"
#include "Platform/StandardError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>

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

QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The pid on the first line of a text; 0 when there is none.
qint64 pidOf(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    bool ok = false;
    const qint64 pid = (end < 0 ? text : text.left(end)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name, QObject* parent)
    : QObject(parent)
    , folder_(folder)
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
    const auto no = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!QDir::isAbsolutePath(path))
        return no(QStringLiteral("is not an absolute path"));
    Folders::makePrivate(path);
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return no(QStringLiteral("cannot be made (%1)").arg(lastError()));
    if (!S_ISDIR(info.st_mode))
        return no(QStringLiteral("is not a folder"));
    if (info.st_uid != ::geteuid())
        return no(QStringLiteral("belongs to another user"));
    if (info.st_mode & 022)
        return no(QStringLiteral("may be written in by other users (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    return true;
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
        if (isPrivateFolder(c.path, &why)) {
            const QString folder = QDir::cleanPath(c.path);
            for (const QString& r : std::as_const(refused))
                say(r + QStringLiteral("; it is left as it is, and ") + folder + QStringLiteral(" is used instead"));
            return folder;
        }
        refused.append(QStringLiteral("the runtime folder ") + c.path + c.name + QLatin1Char(' ') + why);
    }
    for (const QString& r : std::as_const(refused))
        say(r + QStringLiteral("; it is left as it is"));
    return {};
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

SingleInstance::Claim SingleInstance::claim()
{
    if (fd_ >= 0)
        return Claim::first;
    otherPid_ = 0;
    if (folder_.isEmpty()) {
        error_ = QStringLiteral("no runtime folder of the user's own ($XDG_RUNTIME_DIR)");
        return Claim::unavailable;
    }
    if (!isPrivateFolder(folder_)) {
        error_ = QStringLiteral("%1 is not a folder of the user's own").arg(folder_);
        return Claim::unavailable;
    }
    const QByteArray path = QFile::encodeName(lockPath());
    // A lock taken on a file that has since been replaced (by hand) would keep no one out: the
    // file locked must still be the one the path names.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error_ = QStringLiteral("cannot open %1: %2").arg(lockPath(), lastError());
            return Claim::unavailable;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                otherPid_ = holder(fd);
                ::close(fd);
                return Claim::second;
            }
            error_ = QStringLiteral("cannot lock %1: %2").arg(lockPath(), lastError());
            ::close(fd);
            return Claim::unavailable;
        }
        struct stat locked {};
        struct stat named {};
        if (::fstat(fd, &locked) != 0 || ::stat(path.constData(), &named) != 0 || locked.st_dev != named.st_dev
            || locked.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // QLockFile's layout (pid, application, host, machine, boot), as earlier copies wrote it.
        const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n'
            + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size())
            qWarning("Mirev cannot write its pid to %s: %s", path.constData(), std::strerror(errno));
        fd_ = fd;
        return Claim::first;
    }
    error_ = QStringLiteral("%1 keeps being replaced").arg(lockPath());
    return Claim::unavailable;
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

bool SingleInstance::listen()
{
    if (server_)
        return server_->isListening();
    if (fd_ < 0)
        return false;
    // Only the lock holder gets here, so a socket file left behind is a dead copy's.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        qWarning("Mirev cannot listen for other copies at %s: %s", qPrintable(socketPath()),
            qPrintable(server_->errorString()));
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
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

bool SingleInstance::activateOther(int timeoutMs) const
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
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
