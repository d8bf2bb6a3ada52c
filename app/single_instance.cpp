#include "app/single_instance.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QTimer>
#include <string_view>
#include <variant>

#include "app/instance_client.h"
#include "app/instance_message.h"

namespace {
// A connection of our user that sends no complete request is closed after this long.
constexpr int kRequestWaitMs = 5000;
}  // namespace

SingleInstance::SingleInstance(const QString& name) : socketName_(name) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::peerIsSameUser(qintptr socketDescriptor) {
    return socketPeerIsOurUser(int(socketDescriptor));
}

SingleInstance::Role SingleInstance::claim(std::optional<CaptureAction> handOver) {
    // Both live in the session's runtime folder, so each desktop session has its own instance.
    const QString base = instanceFileBase(socketName_);
    const QString socketPath = base + QStringLiteral(".socket");
    lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    lock_->setStaleLockTime(0);  // a lock left by a killed process is taken over at once
    if (!lock_->tryLock(5000)) {
        error_ = QStringLiteral("起動の排他ロックを取得できません: %1").arg(lock_->fileName());
        return Role::Failed;
    }
    const InstanceRequest request = handOver ? InstanceRequest(*handOver) : InstanceRequest(RaiseWindow{});
    switch (sendToRunningCopy(socketPath, request, kHandOverTimeout)) {
        case HandOver::Taken:
            lock_->unlock();
            return Role::Second;
        case HandOver::NotTaken:
            error_ = QStringLiteral("the running copy did not take the request");
            lock_->unlock();
            return Role::Second;
        case HandOver::NoCopy:
            break;
    }
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(socketPath)) {
        // A socket file left by a crash, or one that another user put there: remove it and
        // listen again.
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
        QTimer::singleShot(kRequestWaitMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray start = socket->peek(kMaxRequestLength + 1);
            if (!start.contains('\n')) {
                if (start.size() > qsizetype(kMaxRequestLength)) socket->abort();  // not one of ours
                return;
            }
            // One request per connection: all that came must be exactly one valid line.
            const QByteArray data = socket->readAll();
            const auto request = parseRequest(std::string_view(data.constData(), std::size_t(data.size())));
            if (!request) {
                socket->abort();
                return;
            }
            socket->write(kRequestDone.data(), qint64(kRequestDone.size()));
            socket->flush();
            socket->disconnectFromServer();
            // Answered first: a capture may take a while, or wait for the user to draw a rectangle.
            if (const auto* action = std::get_if<CaptureAction>(&*request)) {
                if (onCaptureRequest) onCaptureRequest(*action);
            } else if (onRaiseRequest) {
                onRaiseRequest();
            }
        });
    }
}
