#pragma once
// One running copy per user and display. A second start hands its request to the first (restore and
// raise the window, or take a capture), then ends; it reads and writes no settings.
#include <QLocalServer>
#include <QObject>
#include <functional>
#include <optional>

#include "app/capture_action.h"
#include "platform/unique_fd.h"

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // name: "Kasumiro"; the socket and lock names add the display (see instancePlace).
    explicit SingleInstance(const QString& name);
    ~SingleInstance() override;

    enum class Role { First, Second, Failed };
    // Decides the role: hands the capture (without one: a request to raise the window) to a
    // running first instance of our user on this display, or becomes the first. The first holds
    // a lock on a file for its whole run (the kernel lets go of it when the process dies, however
    // it dies), so two starts at the same moment and a killed copy are told apart from a running
    // one. As Second, error() is set when the first did not take the request. Failed (error() says
    // why) means this start runs without single instance.
    Role claim(std::optional<CaptureAction> handOver = std::nullopt);
    QString error() const { return error_; }

    // Called in the first instance, after the request was answered, when a second start asks for
    // the window or for a capture.
    std::function<void()> onRaiseRequest;
    std::function<void(CaptureAction)> onCaptureRequest;

    // The peer of a local connection runs as our own user.
    static bool peerIsSameUser(qintptr socketDescriptor);

  private:
    void acceptConnection();
    QString socketName_;
    UniqueFd lock_{-1};  // held for the whole run
    QLocalServer server_;
    QString error_;
};
