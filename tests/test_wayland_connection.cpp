// Our Wayland connection's waits against a compositor played by the test: the far end of a socket
// pair, speaking the wire format by hand, so a silent, chatty, vanishing or offended compositor
// can be had at will.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/wayland_connection.h"

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kDisplayId = 1;
constexpr uint16_t kDisplayError = 0;  // wl_display.error
constexpr uint16_t kCallbackDone = 0;  // wl_callback.done

// The compositor's end. The script runs on a thread of its own, so the client may wait meanwhile.
class FakeCompositor {
  public:
    using Script = std::function<void(FakeCompositor&)>;

    FakeCompositor() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            client_ = ends[0];
            ours_ = ends[1];
        }
    }
    ~FakeCompositor() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (ours_ >= 0) ::close(ours_);
        if (client_ >= 0) ::close(client_);
    }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    // The client's end as a connection; the connection owns it from then on.
    std::unique_ptr<WaylandConnection> connect() {
        wl_display* display = wl_display_connect_to_fd(client_);
        if (!display) return nullptr;
        client_ = -1;
        return std::make_unique<WaylandConnection>(display);
    }

    void run(Script script) {
        thread_ = std::thread([this, script = std::move(script)] { script(*this); });
    }

    // The id a wl_display.sync request creates; 0 when none came within two seconds.
    uint32_t readSync() {
        uint32_t words[3];
        if (!readExactly(words, sizeof words)) return 0;
        const uint32_t size = words[1] >> 16;
        const uint32_t opcode = words[1] & 0xffff;
        return words[0] == kDisplayId && opcode == 0 && size == sizeof words ? words[2] : 0;
    }

    void sendDone(uint32_t callback) { send({callback, (12u << 16) | kCallbackDone, 1u}); }

    // wl_display.error on the display itself, as a compositor reports a request it will not take.
    void sendProtocolError(uint32_t code) {
        // object, code, then the message "bad" as a length with its NUL and padded bytes.
        uint32_t bad = 0;
        std::memcpy(&bad, "bad", 4);
        send({kDisplayId, (24u << 16) | kDisplayError, kDisplayId, code, 4u, bad});
    }

    void hangUp() {
        ::close(ours_);
        ours_ = -1;
    }

    bool stopped() const { return stop_; }

  private:
    bool readExactly(void* into, size_t size) {
        auto* bytes = static_cast<char*>(into);
        size_t got = 0;
        while (got < size) {
            pollfd readable{.fd = ours_, .events = POLLIN, .revents = 0};
            if (::poll(&readable, 1, 2000) <= 0) return false;
            const ssize_t n = ::read(ours_, bytes + got, size - got);
            if (n <= 0) return false;
            got += size_t(n);
        }
        return true;
    }

    void send(const std::vector<uint32_t>& words) {
        // The client may have gone already; that must not end the test with SIGPIPE.
        (void)!::send(ours_, words.data(), words.size() * sizeof(uint32_t), MSG_NOSIGNAL);
    }

    int client_ = -1;
    int ours_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class Behaviour { AnswersSoon, AnswersLate, Silent, Chatty, HangsUp, ProtocolError };

FakeCompositor::Script scriptFor(Behaviour behaviour) {
    switch (behaviour) {
        case Behaviour::AnswersSoon:
        case Behaviour::AnswersLate:
            return [behaviour](FakeCompositor& c) {
                const uint32_t id = c.readSync();
                std::this_thread::sleep_for(behaviour == Behaviour::AnswersSoon ? 50ms : 800ms);
                if (id) c.sendDone(id);
            };
        case Behaviour::Silent:
            return [](FakeCompositor& c) { c.readSync(); };
        case Behaviour::Chatty:
            // Answers an earlier sync of the client's over and over, never the one waited for.
            return [](FakeCompositor& c) {
                const uint32_t chatter = c.readSync();
                c.readSync();
                // For three seconds at most: a client that waited past its deadline is then late, not hung.
                const auto until = std::chrono::steady_clock::now() + 3s;
                while (chatter && !c.stopped() && std::chrono::steady_clock::now() < until) {
                    c.sendDone(chatter);
                    std::this_thread::sleep_for(5ms);
                }
            };
        case Behaviour::HangsUp:
            return [](FakeCompositor& c) {
                c.readSync();
                c.hangUp();
            };
        case Behaviour::ProtocolError:
            return [](FakeCompositor& c) {
                c.readSync();
                c.sendProtocolError(3);
            };
    }
    return {};
}

const wl_callback_listener kCountingListener = {
    .done = [](void* data, wl_callback*, uint32_t) { ++*static_cast<int*>(data); },
};

}  // namespace

class WaylandConnectionTest : public QObject {
    Q_OBJECT

  private slots:
    void roundtripEndsByTheDeadline_data();
    void roundtripEndsByTheDeadline();
    void eventLoopCallsSeeTheLoss();
};

void WaylandConnectionTest::roundtripEndsByTheDeadline_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<WaylandConnection::Wait>("wantWait");
    QTest::addColumn<QString>("wantFailure");
    QTest::addColumn<int>("leastMs");
    QTest::addColumn<int>("mostMs");

    using Wait = WaylandConnection::Wait;
    const QString none;
    QTest::newRow("answered in time") << Behaviour::AnswersSoon << 3000 << Wait::Done << none << 40 << 2500;
    QTest::newRow("silent") << Behaviour::Silent << 200 << Wait::TimedOut << none << 200 << 1500;
    QTest::newRow("answered too late")
        << Behaviour::AnswersLate << 200 << Wait::TimedOut << none << 200 << 700;
    QTest::newRow("talking about other things")
        << Behaviour::Chatty << 300 << Wait::TimedOut << none << 300 << 1500;
    QTest::newRow("hangs up") << Behaviour::HangsUp << 3000 << Wait::Failed
                              << QStringLiteral(
                                     "the connection to the Wayland compositor was lost (Broken pipe)")
                              << 0 << 2500;
    QTest::newRow("protocol error") << Behaviour::ProtocolError << 3000 << Wait::Failed
                                    << QStringLiteral(
                                           "the Wayland compositor reported protocol error 3 on wl_display")
                                    << 0 << 2500;
}

void WaylandConnectionTest::roundtripEndsByTheDeadline() {
    QFETCH(Behaviour, behaviour);
    QFETCH(int, deadlineMs);
    QFETCH(WaylandConnection::Wait, wantWait);
    QFETCH(QString, wantFailure);
    QFETCH(int, leastMs);
    QFETCH(int, mostMs);

    FakeCompositor compositor;
    const std::unique_ptr<WaylandConnection> connection = compositor.connect();
    QVERIFY(connection);
    compositor.run(scriptFor(behaviour));
    int chatter = 0;
    std::unique_ptr<wl_callback, decltype(&wl_callback_destroy)> earlier(nullptr, wl_callback_destroy);
    if (behaviour == Behaviour::Chatty) {
        earlier.reset(wl_display_sync(connection->display()));
        wl_callback_add_listener(earlier.get(), &kCountingListener, &chatter);
    }

    QElapsedTimer clock;
    clock.start();
    const WaylandConnection::Wait wait =
        connection->roundtrip(WaylandConnection::Clock::now() + std::chrono::milliseconds(deadlineMs));
    const qint64 took = clock.elapsed();

    QCOMPARE(wait, wantWait);
    QVERIFY2(took >= leastMs && took <= mostMs, qPrintable(QStringLiteral("took %1 ms").arg(took)));
    if (behaviour == Behaviour::Chatty) QVERIFY2(chatter > 3, "the other events were not dispatched");
    if (wantWait != WaylandConnection::Wait::Failed) {
        QVERIFY(!connection->lost());
        return;
    }
    QCOMPARE(connection->failure(), wantFailure);
    QVERIFY(connection->lost());
    // From now on every wait fails at once, with the same words.
    clock.restart();
    QCOMPARE(connection->roundtrip(WaylandConnection::Clock::now() + 2s), WaylandConnection::Wait::Failed);
    QCOMPARE(connection->dispatchUntil([] { return false; }, WaylandConnection::Clock::now() + 2s),
             WaylandConnection::Wait::Failed);
    QVERIFY(clock.elapsed() < 500);
    QCOMPARE(connection->failure(), wantFailure);
}

// The calls an event loop makes when the socket is ready: they never wait, and a compositor that
// goes away is told in the same words as in a wait.
void WaylandConnectionTest::eventLoopCallsSeeTheLoss() {
    FakeCompositor compositor;
    const std::unique_ptr<WaylandConnection> connection = compositor.connect();
    QVERIFY(connection);
    compositor.run([](FakeCompositor& c) {
        const uint32_t id = c.readSync();
        if (id) c.sendDone(id);
        c.readSync();  // the second sync, then gone
        c.hangUp();
    });

    int answers = 0;
    const std::unique_ptr<wl_callback, decltype(&wl_callback_destroy)> first(
        wl_display_sync(connection->display()), wl_callback_destroy);
    wl_callback_add_listener(first.get(), &kCountingListener, &answers);
    QCOMPARE(connection->flush(), WaylandConnection::Flush::Sent);
    pollfd readable{.fd = connection->fd(), .events = POLLIN, .revents = 0};
    QCOMPARE(::poll(&readable, 1, 2000), 1);
    QVERIFY(connection->readAndDispatch());
    QCOMPARE(answers, 1);

    const std::unique_ptr<wl_callback, decltype(&wl_callback_destroy)> second(
        wl_display_sync(connection->display()), wl_callback_destroy);
    QCOMPARE(connection->flush(), WaylandConnection::Flush::Sent);
    QCOMPARE(::poll(&readable, 1, 2000), 1);
    QVERIFY(!connection->readAndDispatch());
    QVERIFY(connection->lost());
    QCOMPARE(connection->failure(),
             QStringLiteral("the connection to the Wayland compositor was lost (Broken pipe)"));
    QCOMPARE(connection->flush(), WaylandConnection::Flush::Failed);
    QCOMPARE(connection->flushBefore(WaylandConnection::Clock::now() + 1s), WaylandConnection::Wait::Failed);
}

QTEST_GUILESS_MAIN(WaylandConnectionTest)
#include "test_wayland_connection.moc"
