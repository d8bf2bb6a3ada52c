/*
 * Sends one method call to the portal and brings its outcome, be it a signal, an error or a
 * time-out, to a single callback. start() makes a token, listens on the path built from it and
 * then calls; onCallFinished() handles the method's reply, onResponse() the signal and onTimeout()
 * silence, and each of them can end in finish(). cancel() and the destructor go through drop()
 * instead, which closes the request on the portal and skips the callback. These routes share
 * ended_, so the first to end the request wins and later events are ignored.
 */
#include "platform/portal_request.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaType>
#include <QRandomGenerator>
#include <algorithm>
#include <utility>

namespace {

constexpr QLatin1String kRequestInterface("org.freedesktop.portal.Request");
// Asking for an interface may start the portal through D-Bus activation, which takes a while on a
// busy machine.
constexpr int kProbeTimeoutMs = 5000;
// Our own timer gives the clearer message, so the call's own limit lies beyond it.
constexpr int kCallGraceMs = 5000;

QString text(const char* japanese) { return QString::fromUtf8(japanese); }

// A token the portal puts at the end of the request path; unique among our requests.
QString freshToken() {
    // Sixteen hex digits, padded with zeros: 255 gives "kasumiro_00000000000000ff". Letters,
    // digits and underscores are all that an object path element may hold.
    return QStringLiteral("kasumiro_%1")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// The request path the portal will use, known before the call so that no Response can slip past.
QString predictedRequestPath(const QDBusConnection& bus, const QString& token) {
    // A bus name of ":1.42" becomes "1_42", so the path ends in "/request/1_42/" and the token.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Takes an object path or a plain string. Any other type gives an empty string, on which
// onCallFinished() keeps listening where it is.
QString pathText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>()) return value.toString();
    return {};
}

PortalAnswer::Status statusOf(uint code) {
    switch (code) {
        case 0:
            return PortalAnswer::Status::Success;
        case 1:
            return PortalAnswer::Status::Cancelled;
        case 2:
            return PortalAnswer::Status::Failed;
        default:
            return PortalAnswer::Status::UnknownCode;
    }
}

}  // namespace

bool portalOffers(const QDBusConnection& bus, const QString& interface, uint minimumVersion) {
    if (!bus.isConnected()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // Block mode runs no event loop, so no other slot can run in the middle of the probe. An error
    // or a time-out comes back as something other than a reply and counts as not offered.
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    const QVariant version = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    bool isNumber = false;
    const uint offered = version.toUInt(&isNumber);
    // A minimum of 0 is raised to 1, so a reported version of 0 never passes.
    return isNumber && offered >= std::max(minimumVersion, 1u);
}

QString PortalAnswer::failureText(const PortalWording& wording) const {
    switch (status) {
        case Status::Success:
            return {};
        case Status::Cancelled:
            return wording.cancelled;
        case Status::Failed:
            return wording.failed;
        case Status::UnknownCode:
            return text("%1が不明な結果 (%2) を返しました。").arg(wording.feature, QString::number(code));
        case Status::Unreadable:
            return text("%1の応答を読み取れません。").arg(wording.feature);
        case Status::CallFailed:
            // Both values go in through one arg() call, so a "%1" inside the D-Bus error text is
            // not replaced in its turn.
            return text("%1を呼び出せませんでした: %2").arg(wording.feature, detail);
        case Status::NotListening:
            return text("%1の応答を待ち受けられません。").arg(wording.feature);
        case Status::TimedOut:
            // 10000 ms reads as 10 and 2500 ms as 2.5.
            return text("%1が %2 秒以内に応答しませんでした。")
                .arg(wording.feature, QString::number(double(waited.count()) / 1000.0));
    }
    return {};
}

PortalRequest* PortalRequest::send(QObject* owner, const QDBusConnection& bus, PortalCall call,
                                   std::chrono::milliseconds timeout, Finished finished) {
    // The returned pointer dangles once the request has ended and deleted itself, so a caller that
    // keeps it needs a QPointer.
    auto* request = new PortalRequest(owner, bus, timeout, std::move(finished));  // owner's child
    request->start(std::move(call));
    return request;
}

PortalRequest::PortalRequest(QObject* owner, const QDBusConnection& bus, std::chrono::milliseconds timeout,
                             Finished finished)
    : QObject(owner), bus_(bus), timeout_(timeout), finished_(std::move(finished)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);  // a coarse one may end the wait 5 % early
    connect(&timer_, &QTimer::timeout, this, &PortalRequest::onTimeout);
}

PortalRequest::~PortalRequest() {
    if (!ended_) drop();
}

void PortalRequest::start(PortalCall call) {
    const QString token = freshToken();
    timer_.start(timeout_);
    if (!listen(predictedRequestPath(bus_, token))) {
        // Reported from the event loop, as a portal's answer would be.
        QTimer::singleShot(0, this, [this] { finish({.status = PortalAnswer::Status::NotListening}); });
        return;
    }
    // Replaces any handle_token the caller set, since the path already listened on is built from
    // this one.
    call.options.insert(QStringLiteral("handle_token"), token);
    QDBusMessage message =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, call.interface, call.method);
    message.setArguments(call.arguments << QVariant(call.options));
    // A timeout of 10000 ms gives the D-Bus call 15000 ms; the sum must fit an int.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(message, int(timeout_.count()) + kCallGraceMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalRequest::onCallFinished);
}

void PortalRequest::cancel() {
    if (ended_) return;
    // Sets ended_, so the destructor that runs later does not close the request a second time.
    drop();
    setParent(nullptr);
    deleteLater();
}

void PortalRequest::drop() {
    ended_ = true;
    timer_.stop();
    stopListening();
    closeOnPortal();
    finished_ = nullptr;
}

void PortalRequest::onCallFinished(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    // The Response can overtake the method's own reply. A good reply does not end the request: it
    // only names the path, and the result still comes by signal.
    if (ended_) return;
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        finish({.status = PortalAnswer::Status::CallFailed, .detail = reply.errorMessage()});
        return;
    }
    // Older portals choose the path themselves; follow it (an answer sent before this point is
    // lost, and the time-out reports it).
    const QString handle = reply.arguments().isEmpty() ? QString() : pathText(reply.arguments().constFirst());
    if (handle.isEmpty() || handle == path_) return;
    // Must come before listen(), which overwrites the path_ that disconnecting needs.
    stopListening();
    if (!listen(handle)) finish({.status = PortalAnswer::Status::NotListening});
}

void PortalRequest::onResponse(const QDBusMessage& message) {
    if (ended_ || message.path() != path_) return;
    const QList<QVariant> args = message.arguments();
    // Checked before converting, because a value of the wrong type would turn into 0, and 0 means
    // success.
    if (message.signature() != QLatin1String("ua{sv}") || args.size() != 2) {
        finish({.status = PortalAnswer::Status::Unreadable});
        return;
    }
    const uint code = args.at(0).toUInt();
    finish({.status = statusOf(code), .code = code, .results = qdbus_cast<QVariantMap>(args.at(1))});
}

void PortalRequest::onTimeout() {
    if (ended_) return;
    // finish() does not close the request on the portal, so a wait given up here has to do it
    // first.
    closeOnPortal();
    finish({.status = PortalAnswer::Status::TimedOut, .waited = timeout_});
}

bool PortalRequest::listen(const QString& path) {
    path_ = path;
    listening_ = bus_.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                              SLOT(onResponse(QDBusMessage)));
    return listening_;
}

void PortalRequest::stopListening() {
    if (!listening_) return;
    bus_.disconnect(kPortalService, path_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
    listening_ = false;
}

// Nothing waits for the reply.
void PortalRequest::closeOnPortal() {
    if (path_.isEmpty()) return;
    QDBusMessage close =
        QDBusMessage::createMethodCall(kPortalService, path_, kRequestInterface, QStringLiteral("Close"));
    // Closing must not start a portal that has left the bus, as its requests went with it.
    close.setAutoStartService(false);
    bus_.send(close);
}

// Everything but the callback first: after it the request touches nothing of its owner's.
void PortalRequest::finish(PortalAnswer answer) {
    ended_ = true;
    timer_.stop();
    stopListening();
    // Once detached, the request is not deleted along with an owner that the callback destroys.
    setParent(nullptr);
    deleteLater();
    // The callable is moved to a local so that it outlives its own call, and the member is cleared
    // because a moved-from std::function has no specified content.
    const Finished finished = std::move(finished_);
    finished_ = nullptr;
    if (finished) finished(answer);
}
