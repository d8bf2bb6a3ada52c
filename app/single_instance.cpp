#include "app/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
const QByteArray kRaise = "raise\n";
const QByteArray kDone = "ok\n";
}  // namespace

SingleInstance::SingleInstance(const QString& name)
    : socketName_(QStringLiteral("%1-%2").arg(name).arg(::getuid())) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::peerIsSameUser(qintptr socketDescriptor) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

SingleInstance::Role SingleInstance::claim() {
    QString lockDir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (lockDir.isEmpty()) lockDir = QDir::tempPath();
    // Both live in the session's runtime folder, so each desktop session has its own instance.
    const QString base = lockDir + QLatin1Char('/') + socketName_;
    const QString socketPath = base + QStringLiteral(".socket");
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);  // a lock left by a killed process is taken over at once
    if (!lock_->tryLock(5000)) {
        error_ = QStringLiteral("起動の排他ロックを取得できません: %1").arg(lock_->fileName());
        return Role::Failed;
    }
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(500)) {
            socket.write(kRaise);
            socket.waitForBytesWritten(1000);
            socket.waitForReadyRead(1000);
            lock_->unlock();
            return Role::Second;
        }
    }
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath)) {
        // A socket file left by a crash: remove it and listen again.
        QLocalServer::removeServer(socketPath);
        if (!server_.listen(socketPath)) {
            error_ = server_.errorString();
            lock_->unlock();
            return Role::Failed;
        }
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    lock_->unlock();
    return Role::First;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) socket->abort();  // not one of ours
                return;
            }
            if (socket->readLine(64) == kRaise) {
                if (onRaiseRequest) onRaiseRequest();
                socket->write(kDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}
