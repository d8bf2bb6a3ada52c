#include "platform/portal_global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariant>
#include <utility>

namespace {

constexpr QLatin1String kPortalService("org.freedesktop.portal.Desktop");
constexpr QLatin1String kPortalPath("/org/freedesktop/portal/desktop");
constexpr QLatin1String kShortcutsInterface("org.freedesktop.portal.GlobalShortcuts");
constexpr QLatin1String kRequestInterface("org.freedesktop.portal.Request");
constexpr QLatin1String kSessionInterface("org.freedesktop.portal.Session");
constexpr QLatin1String kShortcutListSignature("a(sa{sv})");
// Asking for the interface may start the portal through D-Bus activation.
constexpr int kProbeTimeoutMs = 5000;
// The session's name on the desktop: KDE files our keys under it, so the user's choices there
// come back on the next run.
constexpr QLatin1String kSessionToken("kasumiro");

// One entry of the portal's a(sa{sv}) lists.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

namespace {

using PortalShortcutList = QList<PortalShortcut>;

QString text(const char* japanese) { return QString::fromUtf8(japanese); }

QString answerText(uint code) {
    switch (code) {
        case 1:
            return text("デスクトップがショートカットキーの登録を取り消しました。");
        case 2:
            return text("デスクトップがショートカットキーを登録できませんでした。");
        default:
            return text("デスクトップのショートカット機能が不明な結果 (%1) を返しました。").arg(code);
    }
}

// A list as the portal sends it; nullopt when the answer holds something else.
std::optional<PortalShortcutList> shortcutList(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != kShortcutListSignature) return std::nullopt;
    return qdbus_cast<PortalShortcutList>(argument);
}

PortalShortcutList toPortal(const std::vector<PortalGlobalShortcuts::Shortcut>& shortcuts) {
    PortalShortcutList list;
    for (const PortalGlobalShortcuts::Shortcut& s : shortcuts) {
        QVariantMap properties{{QStringLiteral("description"), s.description}};
        if (!s.preferredTrigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), s.preferredTrigger);
        list.append({s.id, properties});
    }
    return list;
}

// The request path the portal will use, known before the call so that no Response can slip past.
QString predictedRequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

QString pathText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>()) return value.toString();
    return {};
}

}  // namespace

std::unique_ptr<PortalGlobalShortcuts> PortalGlobalShortcuts::connect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString(kShortcutsInterface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
    const QVariant version = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    bool isNumber = false;
    if (version.toUInt(&isNumber) < 1 || !isNumber) return nullptr;
    return std::make_unique<PortalGlobalShortcuts>(bus);
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus)
    : bus_(std::move(bus)),
      sessionToken_(kSessionToken),
      timer_(std::make_unique<QTimer>()),
      portalWatcher_(std::make_unique<QDBusServiceWatcher>(kPortalService, bus_,
                                                           QDBusServiceWatcher::WatchForUnregistration)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, this, &PortalGlobalShortcuts::onTimeout);
    // A portal that leaves the bus answers nothing more and ends our session without a word.
    QObject::connect(portalWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                     &PortalGlobalShortcuts::onPortalGone);
    // The portal's signals name the session they belong to; ours are picked out on arrival.
    bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
    bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    if (step_ != Step::None) closeRequestOnPortal();
    if (!session_.isEmpty()) {
        // Nobody waits for the reply: the portal ends the session and drops our keys.
        QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, session_, kSessionInterface,
                                                            QStringLiteral("Close"));
        close.setAutoStartService(false);
        bus_.send(close);
    }
}

void PortalGlobalShortcuts::bind(const std::vector<Shortcut>& shortcuts) {
    waiting_ = shortcuts;
    sendNext();
}

void PortalGlobalShortcuts::sendNext() {
    if (step_ != Step::None || !waiting_) return;
    if (session_.isEmpty()) {
        std::vector<Shortcut> next = std::move(*waiting_);
        waiting_.reset();
        startCreate(std::move(next));
    } else if (bindsAtCreation_) {
        // Such a portal binds nothing in BindShortcuts: a new set needs a new session. The same
        // session name keeps the keys the user chose on the desktop.
        startClose();
    } else {
        std::vector<Shortcut> next = std::move(*waiting_);
        waiting_.reset();
        startBind(std::move(next));
    }
}

void PortalGlobalShortcuts::startCreate(std::vector<Shortcut> shortcuts) {
    const QString token = QStringLiteral("kasumiro_shortcuts%1_%2")
                              .arg(++requestCount_)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // The shortcuts go along already: KDE 5.27 binds them here and nowhere else.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), sessionToken_},
                              {QStringLiteral("shortcuts"), QVariant::fromValue(toPortal(shortcuts))}};
    stepSet_ = std::move(shortcuts);
    startRequest(Step::Create, QStringLiteral("CreateSession"), {options}, token);
}

void PortalGlobalShortcuts::startBind(std::vector<Shortcut> shortcuts) {
    const QString token = QStringLiteral("kasumiro_shortcuts%1_%2")
                              .arg(++requestCount_)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QList<QVariant> arguments{QVariant::fromValue(QDBusObjectPath(session_)),
                                    QVariant::fromValue(toPortal(shortcuts)), QString(),
                                    QVariantMap{{QStringLiteral("handle_token"), token}}};
    stepSet_ = std::move(shortcuts);
    startRequest(Step::Bind, QStringLiteral("BindShortcuts"), arguments, token);
}

void PortalGlobalShortcuts::startRequest(Step step, const QString& method, const QList<QVariant>& arguments,
                                         const QString& token) {
    step_ = step;
    ++stepSerial_;
    listenForResponse(predictedRequestPath(bus_, token));
    timer_->start(answerTimeout_);
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
    call.setArguments(arguments);
    // Our own timer gives the clearer message, so the call's limit lies beyond it.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(call, int(answerTimeout_.count()) + 5000), this);
    watcher->setProperty("serial", stepSerial_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     &PortalGlobalShortcuts::onCallFinished);
}

void PortalGlobalShortcuts::startClose() {
    step_ = Step::Close;
    ++stepSerial_;
    // Stop hearing of the old session first: its end is ours, not the desktop's.
    const QString old = session_;
    forgetSession();
    QDBusMessage close =
        QDBusMessage::createMethodCall(kPortalService, old, kSessionInterface, QStringLiteral("Close"));
    close.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(close, int(answerTimeout_.count())), this);
    watcher->setProperty("serial", stepSerial_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     &PortalGlobalShortcuts::onCallFinished);
}

void PortalGlobalShortcuts::onCallFinished(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    if (watcher->property("serial").toULongLong() != stepSerial_ || step_ == Step::None) return;
    if (step_ == Step::Close) {
        // The portal frees the session's name before it replies; success or not, a new one is made.
        finishStep();
        return;
    }
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        reportRefusal(
            text("デスクトップのショートカット機能を呼び出せませんでした: %1").arg(reply.errorMessage()));
        finishStep();
        return;
    }
    // Older portals choose the request path themselves; follow it (an answer sent before this
    // point is lost, and the timeout reports it).
    const QString handle = reply.arguments().isEmpty() ? QString() : pathText(reply.arguments().constFirst());
    if (!handle.isEmpty() && handle != requestPath_) {
        stopListeningForResponse();
        listenForResponse(handle);
    }
}

void PortalGlobalShortcuts::onResponse(const QDBusMessage& message) {
    if (step_ == Step::None || step_ == Step::Close || message.path() != requestPath_) return;
    const QList<QVariant> args = message.arguments();
    if (message.signature() != QLatin1String("ua{sv}") || args.size() != 2) {
        reportRefusal(text("デスクトップのショートカット機能の応答を読み取れません。"));
        finishStep();
        return;
    }
    const uint code = args.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(args.at(1));
    if (code != 0) {
        reportRefusal(answerText(code));
        finishStep();
        return;
    }
    const QVariant listed = results.value(QStringLiteral("shortcuts"));
    if (step_ == Step::Bind) {
        reportShortcuts(listed);
        finishStep();
        return;
    }
    const QString session = pathText(results.value(QStringLiteral("session_handle")));
    if (session.isEmpty()) {
        reportRefusal(text("デスクトップのショートカット機能がセッションを返しませんでした。"));
        finishStep();
        return;
    }
    session_ = session;
    bus_.connect(kPortalService, session_, kSessionInterface, QStringLiteral("Closed"), this,
                 SLOT(onSessionClosed(QDBusMessage)));
    // A portal that lists every shortcut of ours now took them at creation; any other is told
    // them in BindShortcuts.
    const std::optional<PortalShortcutList> list = shortcutList(listed);
    bool tookAll = list.has_value();
    for (const Shortcut& wanted : stepSet_) {
        bool listedHere = false;
        for (const PortalShortcut& entry : list.value_or(PortalShortcutList{}))
            listedHere = listedHere || entry.id == wanted.id;
        tookAll = tookAll && listedHere;
    }
    bindsAtCreation_ = tookAll && !stepSet_.empty();
    if (bindsAtCreation_) {
        reportShortcuts(listed);
    } else if (!waiting_) {
        waiting_ = std::move(stepSet_);
    }
    finishStep();
}

void PortalGlobalShortcuts::onTimeout() {
    if (step_ == Step::None || step_ == Step::Close) return;
    closeRequestOnPortal();
    reportRefusal(text("デスクトップのショートカット機能が %1 秒以内に応答しませんでした。")
                      .arg(QString::number(double(answerTimeout_.count()) / 1000.0)));
    finishStep();
}

void PortalGlobalShortcuts::finishStep() {
    abandonStep();
    sendNext();
}

void PortalGlobalShortcuts::abandonStep() {
    timer_->stop();
    stopListeningForResponse();
    step_ = Step::None;
    stepSet_.clear();
}

void PortalGlobalShortcuts::reportRefusal(const QString& reason) { emit refused(reason); }

void PortalGlobalShortcuts::forgetSession() {
    if (session_.isEmpty()) return;
    bus_.disconnect(kPortalService, session_, kSessionInterface, QStringLiteral("Closed"), this,
                    SLOT(onSessionClosed(QDBusMessage)));
    session_.clear();
    bindsAtCreation_ = false;
}

void PortalGlobalShortcuts::onSessionClosed(const QDBusMessage& message) {
    if (session_.isEmpty() || message.path() != session_) return;
    forgetSession();
    if (step_ == Step::Bind) {
        // The request belonged to the ended session: its answer no longer matters, and the
        // refusal below is the one report of the end.
        closeRequestOnPortal();
        abandonStep();
    }
    reportRefusal(text("デスクトップがショートカットキーのセッションを終了しました。"));
    sendNext();
}

void PortalGlobalShortcuts::onPortalGone() {
    if (step_ == Step::None && session_.isEmpty()) return;
    forgetSession();
    if (step_ == Step::Close) {
        finishStep();  // the old session went with the portal; the next one is asked of a new portal
        return;
    }
    abandonStep();
    reportRefusal(text("デスクトップのショートカット機能が終了しました。"));
    sendNext();
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (session_.isEmpty() || args.size() < 2 || pathText(args.at(0)) != session_) return;
    emit activated(args.at(1).toString());
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    if (session_.isEmpty() || args.size() < 2 || pathText(args.at(0)) != session_) return;
    reportShortcuts(args.at(1));
}

void PortalGlobalShortcuts::reportShortcuts(const QVariant& list) {
    const std::optional<PortalShortcutList> shortcuts = shortcutList(list);
    if (!shortcuts) return;
    for (const PortalShortcut& s : *shortcuts)
        emit bound(s.id, s.properties.value(QStringLiteral("trigger_description")).toString());
}

void PortalGlobalShortcuts::listenForResponse(const QString& path) {
    requestPath_ = path;
    bus_.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                 SLOT(onResponse(QDBusMessage)));
}

void PortalGlobalShortcuts::stopListeningForResponse() {
    if (requestPath_.isEmpty()) return;
    bus_.disconnect(kPortalService, requestPath_, kRequestInterface, QStringLiteral("Response"), this,
                    SLOT(onResponse(QDBusMessage)));
    requestPath_.clear();
}

// The portal drops the request; nothing waits for its reply.
void PortalGlobalShortcuts::closeRequestOnPortal() {
    if (requestPath_.isEmpty()) return;
    QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, requestPath_, kRequestInterface,
                                                        QStringLiteral("Close"));
    close.setAutoStartService(false);
    bus_.send(close);
}
