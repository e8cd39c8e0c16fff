// One copy of Mirev per user: a lock file and a local socket in the runtime folder.
#include "Platform/SingleInstance.h"

#include "Platform/Folders.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

const QByteArray kActivate = QByteArrayLiteral("activate\n");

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
}

QString SingleInstance::runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
    if (folder_.isEmpty() || !Folders::makePrivate(folder_))
        return Claim::unknown;
    lock_ = std::make_unique<QLockFile>(lockPath());
    // A live copy's lock never goes stale by age; a dead copy's is taken over.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        listen();
        return Claim::first;
    }
    if (lock_->error() != QLockFile::LockFailedError)
        return Claim::unknown;
    qint64 pid = 0;
    QString host;
    QString app;
    if (!lock_->getLockInfo(&pid, &host, &app) || pid <= 0)
        return Claim::unknown;
    otherPid_ = pid;
    return Claim::second;
}

void SingleInstance::listen()
{
    // Only the lock holder gets here, so a socket file left behind is a dead copy's.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        qWarning("Mirev cannot listen for other copies at %s: %s", qPrintable(socketPath()),
            qPrintable(server_->errorString()));
        return;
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
}

bool SingleInstance::activateOther(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kActivate);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}
