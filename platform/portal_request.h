#pragma once
// Requests to the desktop portal (xdg-desktop-portal): a method call whose answer comes later as a
// Response signal on a request object of its own. Nothing here waits for the portal on the UI
// thread but the version check, which asks the bus once.
#include <QDBusConnection>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

inline constexpr QLatin1String kPortalService("org.freedesktop.portal.Desktop");
inline constexpr QLatin1String kPortalPath("/org/freedesktop/portal/desktop");

// Whether the portal offers the interface at this version or later. Waits for the bus's answer,
// as asking may start the portal through D-Bus activation.
bool portalOffers(const QDBusConnection& bus, const QString& interface, uint minimumVersion = 1);

// How one portal's failures read: its name in the messages, and what codes 1 and 2 mean for it.
struct PortalWording {
    QString feature;    // "デスクトップのスクリーンショット機能"
    QString cancelled;  // code 1: the user said no
    QString failed;     // code 2: the desktop could not do it
};

// How a request ended.
struct PortalAnswer {
    enum class Status {
        Success,       // code 0; results hold the answer
        Cancelled,     // code 1
        Failed,        // code 2
        UnknownCode,   // any other code
        Unreadable,    // a Response whose arguments are not (u, a{sv})
        CallFailed,    // the method call itself failed; detail holds the D-Bus error
        NotListening,  // the bus would not let us hear the Response
        TimedOut,      // no Response in time; the request was closed on the portal
    };

    Status status = Status::Failed;
    uint code = 0;  // the portal's code, when it answered
    QVariantMap results{};
    QString detail{};
    std::chrono::milliseconds waited{};  // the time-out, when it passed

    bool succeeded() const { return status == Status::Success; }
    // The message for the user; empty on success.
    QString failureText(const PortalWording& wording) const;
};

// A portal method that answers through a request object. Every such method takes its options
// last; the request adds the handle_token to them.
struct PortalCall {
    QString interface;
    QString method;
    QList<QVariant> arguments;  // all but the options
    QVariantMap options;
};

// One request, from the call to its answer or time-out. Its Response is listened for before the
// call goes out, on the path the portal makes from a fresh token, so an early answer is not lost.
class PortalRequest : public QObject {
    Q_OBJECT
  public:
    using Finished = std::function<void(const PortalAnswer&)>;

    // Sends the call. The request is a child of owner while it waits; when it ends it leaves
    // owner, deletes itself later and calls finished once, last, so finished may delete owner.
    // Destroyed while waiting (with owner, say), it closes itself on the portal and never calls
    // finished.
    static PortalRequest* send(QObject* owner, const QDBusConnection& bus, PortalCall call,
                               std::chrono::milliseconds timeout, Finished finished);

    ~PortalRequest() override;
    PortalRequest(const PortalRequest&) = delete;
    PortalRequest& operator=(const PortalRequest&) = delete;

    // The answer no longer matters: the portal drops the request (and any dialog it shows), and
    // finished is not called.
    void cancel();

    // Where the Response is listened for.
    const QString& path() const { return path_; }

  private Q_SLOTS:
    void onResponse(const QDBusMessage& message);

  private:
    PortalRequest(QObject* owner, const QDBusConnection& bus, std::chrono::milliseconds timeout,
                  Finished finished);
    void start(PortalCall call);
    void onCallFinished(QDBusPendingCallWatcher* watcher);
    void onTimeout();
    bool listen(const QString& path);
    void stopListening();
    void closeOnPortal();
    void drop();  // ends the request on the portal, with no call of finished
    void finish(PortalAnswer answer);

    QDBusConnection bus_;
    std::chrono::milliseconds timeout_;
    Finished finished_;
    QString path_;
    bool listening_ = false;
    bool ended_ = false;
    QTimer timer_;
};
