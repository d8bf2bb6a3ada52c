// Portal requests against the fake Screenshot portal (tests/portal/fake_portal.py) on a D-Bus
// daemon of the test's own: the version check, every kind of answer and how it reads, the
// time-out, and requests dropped before their answer.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/portal_request.h"

using namespace std::chrono_literals;

namespace {

const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
// The same interpreter runs the module check in initTestCase() and the fake portal, so what the
// check finds holds for the portal too.
const QString kPython = QStringLiteral("/usr/bin/python3");

// Three unmistakable words: the first becomes the subject of the composed messages, as in
// "TESTが...", and the others are expected back unchanged for a cancelled and a failed request.
const PortalWording kWording{QStringLiteral("TEST"), QStringLiteral("CANCELLED"), QStringLiteral("FAILED")};

// A session bus with nothing activatable on it, so only our fake can answer as the portal.
class PrivateBus {
  public:
    // Writes the configuration, starts the daemon and takes the bus address from the first line it
    // prints. A failure on the way leaves the address empty, and initTestCase() checks for that,
    // since a constructor has no result to return.
    explicit PrivateBus(const QString& folder) {
        const QString config = folder + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return;
        // Plain literals: moc does not read raw strings.
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>unix:dir=%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
                       .arg(folder)
                       .toUtf8());
        // Closing flushes the text to the disk before the daemon reads it.
        file.close();
        // Without forking, the daemon stays the direct child of this process, so the destructor
        // can stop it. The 1 sends the address to standard output, where it is read below.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(5000)) return;
        // Waits at most 100 times 100 ms, about 10 seconds, until a whole line is there; reading
        // sooner could give half an address.
        for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Asks the daemon to end and kills it after 5 seconds; the second wait collects the killed
    // process before the QProcess member is destroyed.
    ~PrivateBus() {
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill(), daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// fake_portal.py on the private bus. Each Screenshot call takes the first line of the plan.
class FakePortal {
  public:
    // Only starts the process; it is not on the bus yet when the constructor returns, so
    // waitUntilOn() has to follow. The old log is removed because successive portals share the
    // folder, and their calls would otherwise be counted together.
    FakePortal(const QString& folder, const QString& address, int version) : folder_(folder) {
        QFile::remove(logPath());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the script at the private bus; with the inherited address it would go to the
        // user's own session.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Written before the start, so the script finds a plan file from the beginning, though
        // without an instruction in it.
        setPlan({});
        process_.start(kPython, {QStringLiteral(KASUMIRO_FAKE_PORTAL), QStringLiteral("--version"),
                                 QString::number(version), planPath(), logPath()});
    }
    ~FakePortal() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill(), process_.waitForFinished(5000);
    }

    // Polls for up to 400 * 50 ms = 20 seconds, but gives up at once when the script has ended,
    // for instance on a Python error. qWait() keeps events running, which also lets the process
    // state be updated.
    bool waitUntilOn(const QDBusConnection& bus) {
        for (int i = 0; i < 400; ++i) {
            if (bus.interface()->isServiceRegistered(kPortalService)) return true;
            if (process_.state() == QProcess::NotRunning) return false;
            QTest::qWait(50);
        }
        return false;
    }

    // The whole file is replaced, so lines an earlier test left unused are gone.
    void setPlan(const QStringList& lines) {
        QFile plan(planPath());
        if (plan.open(QIODevice::WriteOnly))
            plan.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }

    // Read anew on each call because another process writes the file. Before the first entry there
    // may be no file, which counts as an empty log.
    QStringList log() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The request paths and tokens of the calls, as the portal saw them.
    QList<std::pair<QString, QString>> calls() const {
        // The blank after the token is part of the pattern, so a line that breaks off within the
        // token is not taken for a call.
        static const QRegularExpression call(QStringLiteral("^call handle=(\\S+) token=(\\S+) "));
        QList<std::pair<QString, QString>> found;
        for (const QString& line : log())
            if (const QRegularExpressionMatch m = call.match(line); m.hasMatch())
                found.append({m.captured(1), m.captured(2)});
        return found;
    }

  private:
    QString planPath() const { return folder_ + QStringLiteral("/plan"); }
    QString logPath() const { return folder_ + QStringLiteral("/log"); }

    QString folder_;
    QProcess process_;
};

// An empty string for the parent window and one option, which asks for no dialogue. No token is
// set here; the one seen in the portal's log is added when the request is sent.
PortalCall screenshotCall() {
    return {kScreenshot, QStringLiteral("Screenshot"), {QString()}, {{QStringLiteral("interactive"), false}}};
}

}  // namespace

// One private bus and one connection serve the whole run, because starting them is slow. The fake
// portal is replaced when a test needs another version, and init() brings back version 2 before a
// test that finds something else. The tests then compare two views of each request: what the
// callback received and what the portal wrote in its log.
class PortalRequestTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void versionCheck_data();
    void versionCheck();
    void answers_data();
    void answers();
    void droppedRequestsAreClosed_data();
    void droppedRequestsAreClosed();
    void requestsInARow();

  private:
    // Sends one request and waits for its answer (or the limit); nullopt when none came.
    std::optional<PortalAnswer> ask(const PortalCall& call, std::chrono::milliseconds timeout);
    void startPortal(int version);

    // Declared first and so destroyed last: the bus configuration, the plan and the log are in
    // this folder.
    QTemporaryDir folder_;
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<QDBusConnection> connection_;
    std::unique_ptr<FakePortal> portal_;
    int portalVersion_ = 0;
};

// A skip here skips the whole test program, so a machine without the tools reports no failure. A
// fault after the tools were found does fail.
void PortalRequestTest::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("dbus-daemon is not installed (Debian: dbus-daemon)");
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbus, gi.repository.GLib")});
    // Importing the modules is the real check: the interpreter may be present without them, and
    // then ends with a non-zero code.
    if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        QSKIP("the fake portal needs python3-dbus and python3-gi");
    QVERIFY(folder_.isValid());
    bus_ = std::make_unique<PrivateBus>(folder_.path());
    QVERIFY2(!bus_->address().isEmpty(), "dbus-daemon gave no address");
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(bus_->address(), QStringLiteral("portal-request-test")));
    QVERIFY(connection_->isConnected());
}

// Taken down from the outside in: the portal leaves the bus, the connection closes, and the daemon
// ends last. The connection object is only a handle to a named connection that Qt keeps, so
// disconnecting by name is needed as well.
void PortalRequestTest::cleanupTestCase() {
    portal_.reset();
    connection_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-request-test"));
    bus_.reset();
}

// Most cases want the usual portal; the version check starts its own.
void PortalRequestTest::init() {
    // The portal may be missing or of another version after the version check, depending on its
    // last row.
    if (!portal_ || portalVersion_ != 2) startPortal(2);
}

void PortalRequestTest::startPortal(int version) {
    // Ends the old process before the new one is built. A plain assignment would build the new one
    // first, and for a while both would want the same bus name and log.
    portal_.reset();
    // The old one's name must be gone before the new one is looked for.
    for (int i = 0; i < 100 && connection_->interface()->isServiceRegistered(kPortalService); ++i)
        QTest::qWait(50);
    portal_ = std::make_unique<FakePortal>(folder_.path(), bus_->address(), version);
    portalVersion_ = version;
    QVERIFY2(portal_->waitUntilOn(*connection_), "the fake portal did not come on the bus");
}

std::optional<PortalAnswer> PortalRequestTest::ask(const PortalCall& call,
                                                   std::chrono::milliseconds timeout) {
    // Owns the request for the length of this function. If no answer comes, leaving the function
    // drops the request, so its callback cannot write to a variable that is gone.
    QObject owner;
    std::optional<PortalAnswer> answer;
    PortalRequest::send(&owner, *connection_, call, timeout,
                        [&answer](const PortalAnswer& given) { answer = given; });
    // Allows 10 seconds beyond the request's own limit, so a time-out is reported by the request
    // and not by this loop: with 300 ms the loop gives up only after 10.3 seconds.
    QElapsedTimer waited;
    waited.start();
    while (!answer && waited.elapsed() < timeout.count() + 10000) QTest::qWait(10);
    return answer;
}

void PortalRequestTest::versionCheck_data() {
    QTest::addColumn<int>("offered");  // -1: no portal on the bus
    QTest::addColumn<QString>("interface");
    QTest::addColumn<uint>("wanted");
    QTest::addColumn<bool>("offers");

    QTest::newRow("new enough") << 2 << kScreenshot << 1u << true;
    QTest::newRow("just new enough") << 2 << kScreenshot << 2u << true;
    QTest::newRow("too old") << 2 << kScreenshot << 3u << false;
    // Comparing 0 with the wanted 0 would succeed, so version 0 has to be ruled out separately.
    QTest::newRow("version 0 is no interface") << 0 << kScreenshot << 0u << false;
    QTest::newRow("interface not offered")
        << 2 << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << 1u << false;
    QTest::newRow("no portal") << -1 << kScreenshot << 1u << false;
}

void PortalRequestTest::versionCheck() {
    QFETCH(int, offered);
    QFETCH(QString, interface);
    QFETCH(uint, wanted);
    QFETCH(bool, offers);

    if (offered < 0) {
        portal_.reset();
        // The name leaves the bus shortly after the process ends; checking at once could still
        // find it.
        QTRY_VERIFY_WITH_TIMEOUT(!connection_->interface()->isServiceRegistered(kPortalService), 5000);
    } else if (offered != portalVersion_ || !portal_) {
        // Started only when the version differs or the row before removed the portal, since
        // portalVersion_ keeps its old value after a removal.
        startPortal(offered);
    }
    QCOMPARE(portalOffers(*connection_, interface, wanted), offers);
}

void PortalRequestTest::answers_data() {
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<PortalAnswer::Status>("status");
    QTest::addColumn<QString>("text");  // the failure text, or its start after "^"
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("leastMs");

    using S = PortalAnswer::Status;
    const QString shot = QStringLiteral("Screenshot");
    const QString none;
    QTest::newRow("success") << "file /tmp/desk.png" << shot << 10000 << S::Success << none
                             << "file:///tmp/desk.png" << 0;
    QTest::newRow("cancelled by the user")
        << "code 1" << shot << 10000 << S::Cancelled << "CANCELLED" << none << 0;
    QTest::newRow("failed") << "code 2" << shot << 10000 << S::Failed << "FAILED" << none << 0;
    QTest::newRow("unknown code") << "code 7" << shot << 10000 << S::UnknownCode
                                  << QStringLiteral("TESTが不明な結果 (7) を返しました。") << none << 0;
    QTest::newRow("no answer") << "silent" << shot << 300 << S::TimedOut
                               << QStringLiteral("TESTが 0.3 秒以内に応答しませんでした。") << none << 300;
    // The answer is planned for 1500 ms and the limit is 1000 ms, so the time-out must win and the
    // late answer must not replace it.
    QTest::newRow("answer after the time-out")
        << "code 0 delay=1500" << shot << 1000 << S::TimedOut
        << QStringLiteral("TESTが 1 秒以内に応答しませんでした。") << none << 1000;
    // The answer arrives before the reply that names the request's path. It is caught only if the
    // request already listens on the path it works out from its token.
    QTest::newRow("answer before the call's reply")
        << "file /tmp/early.png early" << shot << 10000 << S::Success << none << "file:///tmp/early.png" << 0;
    // Here the path cannot be worked out, so the request has to move to the one in the reply; the
    // delay leaves time for that before the answer is sent.
    QTest::newRow("a path of the portal's choosing")
        << "file /tmp/other.png other-handle delay=300" << shot << 10000 << S::Success << none
        << "file:///tmp/other.png" << 0;
    // The method does not exist, so the call itself returns an error. The "^" is used because the
    // rest of the text comes from D-Bus.
    QTest::newRow("the call fails") << "code 0" << QStringLiteral("NoSuchMethod") << 10000 << S::CallFailed
                                    << QStringLiteral("^TESTを呼び出せませんでした: ") << none << 0;
}

void PortalRequestTest::answers() {
    QFETCH(QString, plan);
    QFETCH(QString, method);
    QFETCH(int, timeoutMs);
    QFETCH(PortalAnswer::Status, status);
    QFETCH(QString, text);
    QFETCH(QString, uri);
    QFETCH(int, leastMs);

    portal_->setPlan({plan});
    // The log keeps growing over the rows of this test, so the calls are counted against this
    // starting point.
    const qsizetype callsBefore = portal_->calls().size();
    PortalCall call = screenshotCall();
    call.method = method;
    QElapsedTimer clock;
    clock.start();
    const std::optional<PortalAnswer> answer = ask(call, std::chrono::milliseconds(timeoutMs));
    QVERIFY(answer);
    QVERIFY2(clock.elapsed() >= leastMs,
             qPrintable(QStringLiteral("answered after %1 ms").arg(clock.elapsed())));

    QCOMPARE(answer->status, status);
    QCOMPARE(answer->succeeded(), status == PortalAnswer::Status::Success);
    const QString said = answer->failureText(kWording);
    // The length of the expected text includes the "^", so being longer means at least two
    // characters of detail follow the fixed beginning.
    if (text.startsWith(QLatin1Char('^')))
        QVERIFY2(said.startsWith(text.mid(1)) && said.size() > text.size(), qPrintable(said));
    else
        QCOMPARE(said, text);
    // A missing entry reads as an empty string, which is what the rows without a picture expect.
    QCOMPARE(answer->results.value(QStringLiteral("uri")).toString(), uri);

    // The portal logged no screenshot call in this case, so there is nothing to look up below.
    if (status == PortalAnswer::Status::CallFailed) return;
    // The portal was asked once, on a path that ends in the request's token...
    const auto calls = portal_->calls();
    QCOMPARE(calls.size(), callsBefore + 1);
    const auto& [handle, token] = calls.constLast();
    QVERIFY(!token.isEmpty());
    // Left out for the row where the portal picks its own path, which by design does not end in
    // the token.
    if (!plan.contains(QLatin1String("other-handle")))
        QVERIFY2(handle.endsWith(QLatin1Char('/') + token), qPrintable(handle));
    // ...with a token of its own,
    for (qsizetype i = 0; i < calls.size() - 1; ++i) QVERIFY(calls.at(i).second != token);
    // and a request that timed out was closed on the portal.
    if (status == PortalAnswer::Status::TimedOut)
        QTRY_VERIFY_WITH_TIMEOUT(portal_->log().contains(QStringLiteral("close ") + handle), 5000);
}

void PortalRequestTest::droppedRequestsAreClosed_data() {
    QTest::addColumn<bool>("byOwner");
    QTest::newRow("cancelled") << false;
    QTest::newRow("owner destroyed") << true;
}

// The answer no longer matters: the portal hears so, and the caller hears nothing.
void PortalRequestTest::droppedRequestsAreClosed() {
    QFETCH(bool, byOwner);
    // The portal stays quiet, so the request is still open when it is dropped and nothing but the
    // drop can end it.
    portal_->setPlan({QStringLiteral("silent")});
    const qsizetype callsBefore = portal_->calls().size();
    auto owner = std::make_unique<QObject>();
    bool called = false;
    // The guarded pointer turns null when the request is destroyed, which is how the test sees
    // later that it is gone.
    QPointer<PortalRequest> request = PortalRequest::send(owner.get(), *connection_, screenshotCall(), 10s,
                                                          [&called](const PortalAnswer&) { called = true; });
    // Waits until the portal has logged the call; dropped any sooner, there might be no handle to
    // compare and close.
    QTRY_COMPARE_WITH_TIMEOUT(portal_->calls().size(), callsBefore + 1, 5000);
    const QString handle = portal_->calls().constLast().first;
    QCOMPARE(request->path(), handle);
    if (byOwner)
        owner.reset();
    else
        request->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(portal_->log().contains(QStringLiteral("close ") + handle), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 5000);  // it went of itself
    // Leaves time for a late callback to arrive before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!called);
}

// A conversation of several requests, each sent when the one before has answered, as a screen
// cast session is set up; the last callback also destroys the owner.
void PortalRequestTest::requestsInARow() {
    // One line per call, in order; the different paths show whether each answer reached the
    // request it belongs to.
    portal_->setPlan({QStringLiteral("file /tmp/one.png"), QStringLiteral("file /tmp/two.png"),
                      QStringLiteral("file /tmp/three.png")});
    auto owner = std::make_unique<QObject>();
    QStringList heard;
    // The function captures itself by reference to send the next request from within the answer to
    // the last, so it must live until the third answer is in. The wait below sees to that.
    std::function<void(const PortalAnswer&)> next = [&](const PortalAnswer& answer) {
        heard << answer.results.value(QStringLiteral("uri")).toString();
        if (heard.size() < 3)
            PortalRequest::send(owner.get(), *connection_, screenshotCall(), 10s, next);
        else
            owner.reset();
    };
    PortalRequest::send(owner.get(), *connection_, screenshotCall(), 10s, next);
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 3, 15000);
    QCOMPARE(heard, (QStringList{QStringLiteral("file:///tmp/one.png"), QStringLiteral("file:///tmp/two.png"),
                                 QStringLiteral("file:///tmp/three.png")}));
    // Destroying the owner inside the callback is part of the test: the request is still
    // delivering its answer then and must survive losing its owner.
    QVERIFY(!owner);
}

QTEST_GUILESS_MAIN(PortalRequestTest)
#include "test_portal_request.moc"
