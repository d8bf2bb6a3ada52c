#include "platform/portal_global_shortcuts.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QList>
#include <QMetaType>
#include <QVariant>
#include <utility>

namespace {

constexpr QLatin1String kShortcutsInterface("org.freedesktop.portal.GlobalShortcuts");
constexpr QLatin1String kSessionInterface("org.freedesktop.portal.Session");
constexpr QLatin1String kShortcutListSignature("a(sa{sv})");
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

PortalWording shortcutsWording() {
    return {text("デスクトップのショートカット機能"),
            text("デスクトップがショートカットキーの登録を取り消しました。"),
            text("デスクトップがショートカットキーを登録できませんでした。")};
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

QString pathText(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<QString>()) return value.toString();
    return {};
}

}  // namespace

std::unique_ptr<PortalGlobalShortcuts> PortalGlobalShortcuts::connect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!portalOffers(bus, kShortcutsInterface)) return nullptr;
    return std::make_unique<PortalGlobalShortcuts>(bus);
}

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus)
    : bus_(std::move(bus)),
      sessionToken_(kSessionToken),
      portalWatcher_(std::make_unique<QDBusServiceWatcher>(kPortalService, bus_,
                                                           QDBusServiceWatcher::WatchForUnregistration)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    // A portal that leaves the bus answers nothing more and ends our session without a word.
    QObject::connect(portalWatcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
                     &PortalGlobalShortcuts::onPortalGone);
    // The portal's signals name the session they belong to; ours are picked out on arrival.
    bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(onActivated(QDBusMessage)));
    bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(onShortcutsChanged(QDBusMessage)));
}

// A request still out is our child: it closes itself on the portal as it goes.
PortalGlobalShortcuts::~PortalGlobalShortcuts() {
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
    // The shortcuts go along already: KDE 5.27 binds them here and nowhere else.
    QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken_},
                        {QStringLiteral("shortcuts"), QVariant::fromValue(toPortal(shortcuts))}};
    stepSet_ = std::move(shortcuts);
    startRequest(Step::Create, QStringLiteral("CreateSession"), {}, std::move(options));
}

void PortalGlobalShortcuts::startBind(std::vector<Shortcut> shortcuts) {
    QList<QVariant> arguments{QVariant::fromValue(QDBusObjectPath(session_)),
                              QVariant::fromValue(toPortal(shortcuts)), QString()};
    stepSet_ = std::move(shortcuts);
    startRequest(Step::Bind, QStringLiteral("BindShortcuts"), std::move(arguments), {});
}

void PortalGlobalShortcuts::startRequest(Step step, const QString& method, QList<QVariant> arguments,
                                         QVariantMap options) {
    step_ = step;
    request_ = PortalRequest::send(this, bus_,
                                   {kShortcutsInterface, method, std::move(arguments), std::move(options)},
                                   answerTimeout_, [this](const PortalAnswer& answer) { onAnswer(answer); });
}

void PortalGlobalShortcuts::startClose() {
    step_ = Step::Close;
    ++closeSerial_;
    // Stop hearing of the old session first: its end is ours, not the desktop's.
    const QString old = session_;
    forgetSession();
    QDBusMessage close =
        QDBusMessage::createMethodCall(kPortalService, old, kSessionInterface, QStringLiteral("Close"));
    close.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(close, int(answerTimeout_.count())), this);
    watcher->setProperty("serial", closeSerial_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     &PortalGlobalShortcuts::onCloseFinished);
}

void PortalGlobalShortcuts::onCloseFinished(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    if (watcher->property("serial").toULongLong() != closeSerial_ || step_ != Step::Close) return;
    // The portal frees the session's name before it replies; success or not, a new one is made.
    finishStep();
}

void PortalGlobalShortcuts::onAnswer(const PortalAnswer& answer) {
    request_ = nullptr;  // ended; it deletes itself
    if (!answer.succeeded()) {
        reportRefusal(answer.failureText(shortcutsWording()));
        finishStep();
        return;
    }
    const QVariantMap& results = answer.results;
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

void PortalGlobalShortcuts::finishStep() {
    abandonStep();
    sendNext();
}

void PortalGlobalShortcuts::abandonStep() {
    if (request_) request_->cancel();
    request_ = nullptr;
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
