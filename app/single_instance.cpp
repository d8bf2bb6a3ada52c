#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QByteArray>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <variant>

#include "app/instance_client.h"
#include "app/instance_message.h"
#include "app/instance_place.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {
// A connection of our user that sends no complete request is closed after this long.
constexpr int kRequestWaitMs = 5000;
// How long a start waits for a copy that holds the lock to listen, and how often it asks.
constexpr std::chrono::milliseconds kStartingCopyWait{5000};
constexpr std::chrono::milliseconds kRetryPause{20};
}  // namespace

SingleInstance::SingleInstance(const QString& name) : socketName_(name) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::peerIsSameUser(qintptr socketDescriptor) {
    return socketPeerIsOurUser(int(socketDescriptor));
}

SingleInstance::Role SingleInstance::claim(std::optional<CaptureAction> handOver) {
    const InstancePlace place = instancePlace(socketName_.toStdString());
    if (place.base.empty()) {
        error_ = QStringLiteral(
                     "no private folder for the single-instance socket (%1); running without single "
                     "instance")
                     .arg(QString::fromLocal8Bit(place.problem));
        return Role::Failed;
    }
    const QString socketPath = QFile::decodeName(place.socketPath().c_str());
    const QString lockPath = QFile::decodeName(place.lockPath().c_str());
    const auto lockFailed = [this, &lockPath] {
        error_ =
            QStringLiteral("起動の排他ロックを取得できません: %1 (%2)").arg(lockPath, systemReason(errno));
        return Role::Failed;
    };
    UniqueFd lock(
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock.get() < 0) return lockFailed();
    const InstanceRequest request = handOver ? InstanceRequest(*handOver) : InstanceRequest(RaiseWindow{});
    const auto deadline = std::chrono::steady_clock::now() + kStartingCopyWait;
    while (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return lockFailed();
        // A copy holds the lock: it runs, or it is starting and not listening yet.
        switch (sendToRunningCopy(place.socketPath(), request, kHandOverTimeout)) {
            case HandOver::Taken:
                return Role::Second;
            case HandOver::NotTaken:
                error_ = QStringLiteral("the running copy did not take the request");
                return Role::Second;
            case HandOver::NoCopy:
                break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            error_ =
                QStringLiteral("a copy holds %1 but does not listen at %2; running without single instance")
                    .arg(lockPath, socketPath);
            return Role::Failed;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    // Ours for the whole run: a socket file at the path is one a killed copy left.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!server_.listen(socketPath)) {
        error_ = server_.errorString();
        return Role::Failed;
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    lock_ = std::move(lock);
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
