#pragma once
// For tests that speak X11 themselves: an Xvfb of the test's own and an xcb connection to it.
#include <xcb/xcb.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// An Xvfb of its own at the given depth, on a display it picks itself and names on its output.
class PrivateXvfb {
  public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }
    explicit PrivateXvfb(int depth = 24) {
        server_.setStandardErrorFile(QProcess::nullDevice());
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("97x61x%1").arg(depth),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server_.waitForStarted(5000)) return;
        // The number comes once the server listens.
        while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
        }
        const QByteArray number = server_.readLine().trimmed();
        if (number.isEmpty()) return;
        name_ = ":" + number;
        xcb_connection_t* c = xcb_connect(name_.constData(), nullptr);
        if (xcb_connection_has_error(c))
            xcb_disconnect(c);
        else
            connection_ = c;
    }
    ~PrivateXvfb() {
        if (connection_) xcb_disconnect(connection_);
        // Asked to end, Xvfb removes its lock file and socket; killed, it would leave them behind.
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    xcb_connection_t* connection() const { return connection_; }
    const char* name() const { return name_.constData(); }  // ":N", for another client's connection
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

  private:
    QProcess server_;
    xcb_connection_t* connection_ = nullptr;
    QByteArray name_;
};
