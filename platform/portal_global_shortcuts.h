#pragma once
// System-wide keys through the desktop's GlobalShortcuts portal
// (org.freedesktop.portal.GlobalShortcuts), for Wayland desktops where no program may grab keys.
// The desktop owns the keys: we only say which shortcuts we have and which keys we would like,
// and it reports what it bound. Every answer comes later as a signal; nothing here waits for the
// portal on the UI thread.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "platform/portal_request.h"

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

class PortalGlobalShortcuts : public QObject {
    Q_OBJECT
  public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger;  // the portal's form: "CTRL+F9", "F9", "ALT+Print"
    };

    static constexpr std::chrono::milliseconds defaultAnswerTimeout{10000};

    // nullptr when there is no session bus, or no portal on it offering GlobalShortcuts version 1
    // or later. Asks the bus once and waits for that answer (starting the portal takes a moment).
    static std::unique_ptr<PortalGlobalShortcuts> connect();

    explicit PortalGlobalShortcuts(QDBusConnection bus);
    // Closes our session and any request still waiting on the portal.
    ~PortalGlobalShortcuts() override;
    PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
    PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

    // Binds this set, replacing the previous one, in one session of ours created on first use.
    // While a request is with the portal, later sets wait and only the last one is sent.
    void bind(const std::vector<Shortcut>& shortcuts);

    // How long each request waits for the portal's answer before refused() is emitted.
    void setAnswerTimeout(std::chrono::milliseconds timeout) { answerTimeout_ = timeout; }

  signals:
    // One per shortcut the portal lists; an empty description when the desktop gave it no key.
    void bound(const QString& id, const QString& triggerDescription);
    // The portal said no, did not answer in time, could not be reached, ended our session, or
    // left the bus while a request or our session was with it.
    void refused(const QString& reason);
    void activated(const QString& id);

  private:
    enum class Step { None, Create, Bind, Close };

    void sendNext();
    void startCreate(std::vector<Shortcut> shortcuts);
    void startBind(std::vector<Shortcut> shortcuts);
    void startClose();
    // Sends a portal request whose answer comes to onAnswer().
    void startRequest(Step step, const QString& method, QList<QVariant> arguments, QVariantMap options);
    void onAnswer(const PortalAnswer& answer);
    void onCloseFinished(QDBusPendingCallWatcher* watcher);
    void finishStep();
    void abandonStep();  // drops the request now out, without sending the next
    void reportRefusal(const QString& reason);
    void forgetSession();
    void reportShortcuts(const QVariant& list);
    void onPortalGone();

  private slots:
    void onSessionClosed(const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);

  private:
    QDBusConnection bus_;
    std::chrono::milliseconds answerTimeout_ = defaultAnswerTimeout;
    QString sessionToken_;

    QString session_;               // our session's path, empty while there is none
    bool bindsAtCreation_ = false;  // the portal took the shortcuts in CreateSession (KDE 5.27)
    std::optional<std::vector<Shortcut>> waiting_;  // the newest set not yet sent

    Step step_ = Step::None;           // the request now with the portal
    std::vector<Shortcut> stepSet_;    // the set that request carries
    QPointer<PortalRequest> request_;  // Create and Bind wait on it
    quint64 closeSerial_ = 0;          // tells a late reply to Close from the current one
    std::unique_ptr<QDBusServiceWatcher> portalWatcher_;
};
