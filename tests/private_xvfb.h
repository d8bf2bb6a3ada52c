#pragma once
// For tests that speak X11 themselves: an Xvfb of the test's own and an xcb connection to it.
#include <signal.h>

#include <cerrno>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// An Xvfb of its own at the given depth, on the first free display from :150.
class PrivateXvfb {
  public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }
    explicit PrivateXvfb(int depth = 24) {
        for (int n = 150; n < 200 && !connection_; ++n) {
            if (displayInUse(n)) continue;
            server_.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                                   QStringLiteral("0"), QStringLiteral("97x61x%1").arg(depth),
                                                   QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server_.waitForStarted(5000)) return;
            const QByteArray name = ":" + QByteArray::number(n);
            name_ = name;
            for (int i = 0; i < 100 && server_.state() == QProcess::Running; ++i) {
                xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
                if (!xcb_connection_has_error(c)) {
                    connection_ = c;
                    break;
                }
                xcb_disconnect(c);
                QTest::qWait(50);
            }
            if (!connection_) server_.kill(), server_.waitForFinished(5000);
        }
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
    // A display whose lock names a running server. A lock left by a server that died is no hindrance:
    // Xvfb removes it itself.
    static bool displayInUse(int n) {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
        if (!lock.open(QIODevice::ReadOnly)) return QFile::exists(lock.fileName());
        bool ok = false;
        const auto pid = static_cast<pid_t>(lock.readAll().trimmed().toLong(&ok));
        return !ok || pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH;
    }

    QProcess server_;
    xcb_connection_t* connection_ = nullptr;
    QByteArray name_;
};
