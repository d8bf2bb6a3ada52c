#pragma once
// A Wayland connection of our own, beside Qt's. Every wait on the compositor has a deadline, so a
// silent compositor ends in a time-out instead of a hang, and a lost connection is told in one
// message, the same for every user of it.
#include <wayland-client.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class WaylandConnection {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Done, TimedOut, Failed };  // Failed: failure() says why
    enum class Flush { Sent, Full, Failed };     // Full: call again once fd() takes more

    // nullptr when there is no Wayland display to connect to.
    static std::unique_ptr<WaylandConnection> connect();

    explicit WaylandConnection(wl_display* display);  // takes it over
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    wl_display* display() const { return display_; }
    int fd() const { return wl_display_get_fd(display_); }

    // Reads and dispatches this connection's events until done() holds.
    Wait dispatchUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // A sync request and its answer, every event before it dispatched.
    Wait roundtrip(Clock::time_point deadline);
    // Sends all that is queued, waiting for room in the socket.
    Wait flushBefore(Clock::time_point deadline);

    // For an event loop that watches fd(); neither waits. False / Failed once the connection is lost.
    bool readAndDispatch();
    Flush flush();

    // Once lost, every call fails at once with the same failure().
    bool lost() const { return lost_; }
    // Why the last call failed: the connection lost (or the compositor's protocol error), or poll's error.
    const QString& failure() const { return failure_; }

  private:
    Wait fail(QString why);
    Wait loseConnection(int error);

    wl_display* display_;
    bool lost_ = false;
    QString failure_;
};
