// A second start handing its request to the running copy: the capture arrives from the fast path
// (no QApplication) and from claim(), wrong lines are refused, a listener that is not our user
// is never believed, each display has its own copy, a killed copy blocks nothing, and no folder
// another user could reach holds the socket. The other side of each exchange is this program started again in
// one of the modes of main() below, so that it can run without Qt's application object or as another user.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "app/instance_client.h"
#include "app/instance_place.h"
#include "app/single_instance.h"
#include "platform/unique_fd.h"
#include "tests/invalid_requests.h"

namespace {

using namespace std::chrono_literals;

// A socket bound to path (not listening yet), or -1; the caller owns it.
int bindSocket(const QString& path) {
    // The descriptor stays owned by the UniqueFd until release(), so a failed bind closes it
    // before -1 is returned.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    // No terminator is copied: the zeroed address supplies it, so the encoded path must be shorter
    // than sun_path.
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -1;
    return fd.release();
}

// Reads what a connection sends until a line end, its close, or a second without data.
QByteArray readRequest(int fd) {
    QByteArray data;
    char buffer[64];
    pollfd p{fd, POLLIN, 0};
    // The size limit is checked before a read, not within it: with 63 bytes held, one more read
    // may add up to 64, so at most 127 come back. Each pass starts a new wait of 1000 ms.
    while (!data.contains('\n') && data.size() < 64 && ::poll(&p, 1, 1000) > 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero is the peer's close and a negative value an error; both end the loop, and what came
        // before is still returned.
        if (n <= 0) break;
        data.append(buffer, n);
    }
    return data;
}

// Mode --answer-anything PATH: a listener that answers "ok" to whatever comes, as a stranger's
// program squatting on the socket would. Prints each request; ends when standard input closes.
int answerAnything(const QString& path) {
    const UniqueFd server(bindSocket(path));
    // Connecting to a Unix socket needs write permission on its file. The mode is therefore opened
    // to all before listen(), so that file permissions are not what keeps a client of another uid
    // away.
    if (server.get() < 0 || ::chmod(QFile::encodeName(path).constData(), 0777) != 0 ||
        ::listen(server.get(), 8) != 0)
        return 1;
    // The tests wait for this line before they connect. Standard output is a pipe here and so
    // fully buffered; without the flush the line would stay in this process while the parent
    // waits.
    std::printf("listening\n");
    std::fflush(stdout);
    pollfd fds[2] = {{server.get(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // Waits without a time limit on both the socket and standard input. When the parent closes its
    // write channel, poll() reports POLLHUP on the second entry and the loop ends, even if a
    // client is waiting at the same moment.
    while (::poll(fds, 2, -1) > 0 && !(fds[1].revents & (POLLIN | POLLHUP))) {
        const UniqueFd client(::accept(server.get(), nullptr, nullptr));
        if (client.get() < 0) continue;
        // Percent-encoding keeps each request on one line and makes its line end visible: "capture
        // fixed" with a line feed prints as got [capture%20fixed%0A]. A connection that sends
        // nothing prints got [].
        std::printf("got [%s]\n", readRequest(client.get()).toPercentEncoding().constData());
        std::fflush(stdout);
        (void)::send(client.get(), "ok\n", 3, MSG_NOSIGNAL);
    }
    return 0;
}

// Mode --send PATH: sends standard input as it is and prints the answer.
int sendRaw(const QString& path) {
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
    // Returns only at end of input, so the parent has to close its write channel; child() does so
    // right after writing.
    const QByteArray message = in.readAll();
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A refused connection still exits with 0, so a test tells it from an answer by the
        // output, not by the exit code.
        std::printf("refused\n");
        return 0;
    }
    (void)::send(fd.get(), message.constData(), std::size_t(message.size()), MSG_NOSIGNAL);
    // An empty reply [] means that the listener closed the connection without an answer, or stayed
    // silent for a second.
    std::printf("reply [%s]\n", readRequest(fd.get()).toPercentEncoding().constData());
    return 0;
}

// Arguments for setpriv, which goes on to run the program named after them. The ids are numbers,
// so no account name has to exist; setpriv wants to be told what to do with the supplementary
// groups when the group id changes.
const QStringList kAsNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

// A run that did not start or finish keeps exit code -1 and carries the reason in output, so
// comparing output first gives the more telling failure message.
struct ChildRun {
    int exitCode = -1;
    QString output;
};

}  // namespace

// This process is itself the running copy in most tests, and the programs started by child() are
// the second starts. Qt Test calls init() before and cleanup() after each data row, so each row
// gets a new folder, a new instance and empty counters.
class InstanceHandOver : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid());
        // The mode has to be exactly 0700: the rows with 0750 and 0777 further down expect such a
        // runtime folder to be passed over.
        QFile::setPermissions(runtime_->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // These variables steer instancePlace() in this process and, being inherited, in the child
        // programs too. Removing WAYLAND_DISPLAY matters because it would take precedence over
        // DISPLAY and change the socket's name.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("DISPLAY", ":1");
        qunsetenv("TMPDIR");
        socketPath_ = runtime_->filePath(QStringLiteral("Kasumiro-:1.socket"));
        // Later tests bind, rename and look for a file at socketPath_ themselves. This check ties
        // the name spelled out above to the one the program computes, so that they cannot quietly
        // work on a different file.
        QCOMPARE(QFile::decodeName(instancePlace("Kasumiro").socketPath().c_str()), socketPath_);
        instance_ = std::make_unique<SingleInstance>(QStringLiteral("Kasumiro"));
        raises_ = 0;
        captures_.clear();
        // Both handlers run in this process and only record the call. A test compares the counters
        // after child() returns, because child() runs the event loop that serves the request.
        instance_->onRaiseRequest = [this] { ++raises_; };
        instance_->onCaptureRequest = [this](CaptureAction action) { captures_ << int(action); };
        QCOMPARE(instance_->claim(), SingleInstance::Role::First);
    }
    void cleanup() {
        // The instance goes first, while the folder with its socket still exists; noRunningCopy()
        // relies on the socket file vanishing with it.
        instance_.reset();
        runtime_.reset();
    }

    // Shared by two tests. Qt Test takes a slot ending in _data as a data function and does not
    // run it as a test of its own.
    void eachAction_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("action");
        for (const auto& [action, name] : kCaptureActionNames)
            QTest::newRow(name.data())
                << QString::fromLatin1(name.data(), qsizetype(name.size())) << int(action);
    }

    // The fast path, in a process that never builds a QCoreApplication.
    void fastPathHandsOverTheAction_data() { eachAction_data(); }
    void fastPathHandsOverTheAction() {
        QFETCH(QString, name);
        QFETCH(int, action);
        const ChildRun run = child({QStringLiteral("--hand-over"), name});
        // Checked before the exit code, so that a failure shows what the child printed, such as
        // "no copy runs", and not just a number.
        QCOMPARE(run.output, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(captures_, QList<int>{action});
        QCOMPARE(raises_, 0);
    }

    void claimHandsOverTheAction_data() {
        eachAction_data();
        // The empty name makes the child run without an action argument, and -1 makes the test
        // expect one raise and no capture.
        QTest::newRow("no action: raise") << QString() << -1;
    }
    void claimHandsOverTheAction() {
        QFETCH(QString, name);
        QFETCH(int, action);
        QStringList args{QStringLiteral("--claim")};
        if (!name.isEmpty()) args << name;
        const ChildRun run = child(args);
        // The brackets hold the child's error(), so this checks the role and the absence of an
        // error in one comparison.
        QCOMPARE(run.output, QStringLiteral("second []"));
        QCOMPARE(captures_, action < 0 ? QList<int>{} : QList<int>{action});
        QCOMPARE(raises_, action < 0 ? 1 : 0);
    }

    void noRunningCopy_data() {
        QTest::addColumn<bool>("staleSocketFile");
        QTest::newRow("no socket file") << false;
        QTest::newRow("socket file left by a killed copy") << true;
    }
    // Nothing is handed over; this start then becomes the running copy at the same path.
    void noRunningCopy() {
        QFETCH(bool, staleSocketFile);
        instance_.reset();
        QVERIFY(!QFile::exists(socketPath_));
        // Closing a bound Unix socket does not remove its file. What remains is what a killed copy
        // leaves: a path that exists with nobody listening behind it.
        if (staleSocketFile) QVERIFY(UniqueFd(bindSocket(socketPath_)).get() >= 0);  // closed at once
        QCOMPARE(QFile::exists(socketPath_), staleSocketFile);
        // An empty optional means that no copy was found, unlike 0 for a request taken and 1 for a
        // copy that did not take it.
        QCOMPARE(handOverToRunningCopy(CaptureAction::Fixed), std::nullopt);
        SingleInstance next(QStringLiteral("Kasumiro"));
        QCOMPARE(next.claim(CaptureAction::Fixed), SingleInstance::Role::First);
        QVERIFY(QFile::exists(socketPath_));
    }

    void copyThatDoesNotTakeIt_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepts");
        // The kernel completes a connection as soon as the socket listens, even if accept() is
        // never called. The client therefore connects and then waits for an answer, so only its
        // own time limit ends this row.
        QTest::newRow("never accepts") << QByteArray() << false;
        QTest::newRow("closes unanswered (a copy without captures)") << QByteArray() << true;
        QTest::newRow("answers something else") << QByteArray("no\n") << true;
        // Only "ok" followed by a line end and nothing else counts as an answer: two bytes and a
        // close are too little, and a second "ok" line is too much.
        QTest::newRow("answer without line end") << QByteArray("ok") << true;
        QTest::newRow("answers more than ok") << QByteArray("ok\nok\n") << true;
    }
    // Exit code 1 within the time limit; this start does not become a second running copy.
    void copyThatDoesNotTakeIt() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepts);
        instance_.reset();
        const UniqueFd server(bindSocket(socketPath_));
        QVERIFY(server.get() >= 0);
        QCOMPARE(::listen(server.get(), 8), 0);
        // Declared after server, so it is destroyed before it: the thread is joined while the
        // descriptor it uses is still open.
        std::jthread copy;
        if (accepts) {
            copy = std::jthread([fd = server.get(), answer] {
                const UniqueFd client(::accept(fd, nullptr, nullptr));
                readRequest(client.get());
                (void)::send(client.get(), answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL);
            });
        }
        QElapsedTimer clock;
        clock.start();
        // The result is 1 and not an empty optional: a copy does exist, and an empty result would
        // tell the caller to become the running copy itself. The bound of 1500 ms below leaves
        // room above the 300 ms limit for a slow machine.
        QCOMPARE(handOverToRunningCopy(CaptureAction::Region, "Kasumiro", 300ms), 1);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }

    void wrongLinesAreRefused_data() { addInvalidRequestRows(); }
    void wrongLinesAreRefused() {
        QFETCH(QByteArray, message);
        QCOMPARE(child({QStringLiteral("--send"), socketPath_}, message).output, QStringLiteral("reply []"));
        QCOMPARE(captures_, QList<int>{});
        // A correct request follows each wrong one, to show that a refused line does not stop the
        // copy from serving the next client.
        QCOMPARE(child({QStringLiteral("--hand-over"), QStringLiteral("region-3s")}).exitCode, 0);
        QCOMPARE(captures_, QList<int>{int(CaptureAction::Region3s)});
    }

    // A listener run by another user gets nothing, even where it would answer "ok" to anything:
    // neither the fast path nor claim() believes it, and this start becomes the running copy.
    void listenerOfAnotherUserIsNotBelieved() {
        if (!canRunAsNobody())
            QSKIP(
                "needs root and setpriv to run a listener as uid 65534, and this program reachable by that "
                "uid");
        QTemporaryDir strangerDir;
        QVERIFY(strangerDir.isValid());
        // The listener runs as uid 65534 and must create its socket in this folder, which
        // QTemporaryDir made for its owner alone. This process is root here and can reach it all
        // the same.
        QCOMPARE(::chown(QFile::encodeName(strangerDir.path()).constData(), 65534, 65534), 0);
        const QString strangerSocket = strangerDir.filePath(QStringLiteral("s.socket"));
        QProcess stranger;
        stranger.start(QStringLiteral("setpriv"),
                       kAsNobody + QStringList{QCoreApplication::applicationFilePath(),
                                               QStringLiteral("--answer-anything"), strangerSocket});
        QVERIFY(stranger.waitForStarted(5000));
        // The wait also ends when the program has died, so a listener that could not bind fails at
        // once in the comparison below instead of using up the whole time.
        QTRY_VERIFY_WITH_TIMEOUT(stranger.canReadLine() || stranger.state() != QProcess::Running, 5000);
        QCOMPARE(stranger.readLine(), QByteArray("listening\n"));
        // It does fool a client of its own user that did not look at the credentials.
        QCOMPARE(child({QStringLiteral("--send"), strangerSocket}, "capture fixed\n", true).output,
                 QStringLiteral("reply [ok%0A]"));

        QCOMPARE(sendToRunningCopy(QFile::encodeName(strangerSocket).toStdString(), CaptureAction::Fixed, 1s),
                 HandOver::NoCopy);
        // The same listener moved to our socket's path, as if it had been put there.
        instance_.reset();
        // Renaming moves only the directory entry. The listening socket stays attached to it, so
        // connections to our path now reach the other user's program.
        QVERIFY(QFile::rename(strangerSocket, socketPath_));
        QCOMPARE(handOverToRunningCopy(CaptureAction::Fixed), std::nullopt);
        SingleInstance next(QStringLiteral("Kasumiro"));
        QCOMPARE(next.claim(CaptureAction::Fixed), SingleInstance::Role::First);

        // End of input is what makes the listener leave its loop. Its output is read only after it
        // has finished, so nothing it heard is missed.
        stranger.closeWriteChannel();
        QVERIFY(stranger.waitForFinished(5000));
        const QByteArray heard = stranger.readAll();
        // An exact count of one shows that neither hand-over nor claim() sent its request, as
        // theirs would have printed the same text. A connection without data prints got [], which
        // these checks let pass.
        QCOMPARE(heard.count("got [capture%20fixed%0A]"), 1);  // only its own user's request
        QVERIFY2(!heard.contains("raise"), heard.constData());
    }

    void eachDisplayHasItsOwnCopy_data() {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QByteArray>("x11");
        QTest::addColumn<bool>("ours");
        QTest::newRow("the same X display") << QByteArray() << QByteArray(":1") << true;
        QTest::newRow("another X display") << QByteArray() << QByteArray(":2") << false;
        // Display names are compared as text. An X client would reach the same server through :1
        // and :1.0, but here they lead to two copies.
        QTest::newRow("X display :1.0 is another name") << QByteArray() << QByteArray(":1.0") << false;
        QTest::newRow("a Wayland display comes first")
            << QByteArray("wayland-1") << QByteArray(":1") << false;
        // The slashes must not lead the socket out of the runtime folder: the test later counts
        // two sockets directly in it.
        QTest::newRow("a display that names a path")
            << QByteArray("/run/user/1000/../wayland-1") << QByteArray() << false;
        // Longer than a Unix socket address or a single file name on Linux can hold, so the name
        // cannot go into the path as it is; the copy must still get a socket in the same folder.
        QTest::newRow("a display of 300 bytes") << QByteArray(300, 'w') << QByteArray() << false;
    }
    // A start on another display (a second seat, a VNC session of the same user) becomes a copy
    // of its own; the hand-over of each display finds its own copy.
    void eachDisplayHasItsOwnCopy() {
        QFETCH(QByteArray, wayland);
        QFETCH(QByteArray, x11);
        QFETCH(bool, ours);
        // Only the children get this environment. This process keeps DISPLAY=:1, so its own copy
        // goes on serving that display.
        const QProcessEnvironment display = displayEnvironment(wayland, x11);
        const ChildRun handOver =
            child({QStringLiteral("--hand-over"), QStringLiteral("fixed")}, {}, false, display);
        QCOMPARE(handOver.output, ours ? QString() : QStringLiteral("no copy runs"));
        QCOMPARE(captures_, ours ? QList<int>{int(CaptureAction::Fixed)} : QList<int>{});
        if (ours) return;
        // Its own copy, serving from a socket of its own in the same folder.
        QProcess other;
        other.setProcessEnvironment(display);
        other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
        QVERIFY(other.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() != QProcess::Running, 10000);
        QCOMPARE(other.readLine(), QByteArray("first\n"));
        QCOMPARE(
            child({QStringLiteral("--hand-over"), QStringLiteral("region")}, {}, false, display).exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine(), 5000);
        // The number is int(CaptureAction::Region), as the --serve mode prints it.
        QCOMPARE(other.readLine(), QByteArray("capture 1\n"));
        QCOMPARE(captures_, QList<int>{});  // nothing reached the copy of display :1
        // Sockets are neither plain files nor folders to QDir, so they are listed only with
        // QDir::System. The two are ours and that of the other display.
        QCOMPARE(QDir(runtime_->path()).entryList({QStringLiteral("*.socket")}, QDir::System).size(), 2);
        other.kill();
        other.waitForFinished(5000);
    }

    // A copy killed with -9 while it runs holds the lock until it dies and leaves its socket file:
    // the next start takes both over at once and becomes the running copy.
    void killedCopyThatHeldTheLock() {
        // Frees the place for the child; with a first copy still running, --serve would exit with
        // 4 and never print "first".
        instance_.reset();
        QProcess copy;
        copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
        QVERIFY(copy.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(copy.canReadLine() || copy.state() != QProcess::Running, 10000);
        QCOMPARE(copy.readLine(), QByteArray("first\n"));
        {
            // While it runs, another claim is a second start.
            SingleInstance second(QStringLiteral("Kasumiro"));
            QCOMPARE(second.claim(), SingleInstance::Role::Second);
        }
        // On Unix this sends SIGKILL, so no destructor runs in the child: the socket file stays
        // behind, while the kernel drops the locks of a dead process.
        copy.kill();
        QVERIFY(copy.waitForFinished(5000));
        QVERIFY(QFileInfo::exists(socketPath_));
        QCOMPARE(handOverToRunningCopy(CaptureAction::Fixed), std::nullopt);
        QElapsedTimer clock;
        clock.start();
        SingleInstance next(QStringLiteral("Kasumiro"));
        QCOMPARE(next.claim(CaptureAction::Fixed), SingleInstance::Role::First);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(child({QStringLiteral("--claim")}).output, QStringLiteral("second []"));
    }

    void noSafeFolderMeansNoSingleInstance_data() {
        QTest::addColumn<QString>("runtime");    // how $XDG_RUNTIME_DIR is spoiled
        QTest::addColumn<QString>("temporary");  // how the temporary folder is spoiled
        QTest::addColumn<QString>("problem");    // empty: the private folder in the temporary one is used
        QTest::addColumn<bool>("needsRoot");
        QTest::newRow("runtime folder unset") << "unset"
                                              << ""
                                              << "" << false;
        QTest::newRow("runtime folder open to others") << "0777"
                                                       << ""
                                                       << "" << false;
        QTest::newRow("runtime folder readable by the group") << "0750"
                                                              << ""
                                                              << "" << false;
        QTest::newRow("runtime folder is a link to ours") << "link"
                                                          << ""
                                                          << "" << false;
        QTest::newRow("runtime folder relative") << "relative"
                                                 << ""
                                                 << "" << false;
        QTest::newRow("runtime folder of another user") << "stranger"
                                                        << ""
                                                        << "" << true;
        QTest::newRow("temporary folder writable by all, not sticky")
            << "unset"
            << "1777-sticky"
            << "other users may replace folders in" << false;
        QTest::newRow("temporary folder of another user, sticky") << "unset"
                                                                  << "stranger-sticky"
                                                                  << "belongs to another user" << true;
        QTest::newRow("private folder is a link") << "unset"
                                                  << "link"
                                                  << "Not a directory" << false;
        QTest::newRow("private folder open to others") << "unset"
                                                       << "0777"
                                                       << "is open to other users" << false;
        QTest::newRow("private folder is a file") << "unset"
                                                  << "file"
                                                  << "Not a directory" << false;
        QTest::newRow("private folder made first by another user, listening")
            << "unset"
            << "stranger"
            << "belongs to another user" << true;
    }
    // Never a shared folder: either a folder only we can reach, or no single instance at all,
    // which claim() says; a socket another user put there first is never reached.
    void noSafeFolderMeansNoSingleInstance() {
        QFETCH(QString, runtime);
        QFETCH(QString, temporary);
        QFETCH(QString, problem);
        QFETCH(bool, needsRoot);
        if (needsRoot && !canRunAsNobody()) QSKIP("needs root and setpriv to make folders of uid 65534");
        instance_.reset();
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QByteArray sharedPath = QFile::encodeName(shared.path());
        // The temporary folder normally gets 01777, as /tmp has. The value "1777-sticky" reads as
        // 1777 minus the sticky bit, so that row gets 0777, where other users could rename or
        // delete our folder.
        QCOMPARE(::chmod(sharedPath.constData(), temporary == "1777-sticky" ? 0777 : 01777), 0);
        // Its owner may rename our private folder away despite the sticky bit.
        if (temporary == "stranger-sticky") QCOMPARE(::chown(sharedPath.constData(), 65534, 65534), 0);
        // Set after shared was created but before spoiled is, so spoiled is made inside shared;
        // being declared later, it is also removed first.
        qputenv("TMPDIR", sharedPath);
        const QString privateFolder = shared.filePath(QStringLiteral("kasumiro-%1").arg(::geteuid()));
        const QByteArray privatePath = QFile::encodeName(privateFolder);
        std::unique_ptr<QProcess> squatter;
        if (temporary == "link") {
            // The link leads to a folder of our own with mode 0700, so the refusal has to come
            // from its being a link, not from its target.
            QCOMPARE(::symlink(QFile::encodeName(runtime_->path()).constData(), privatePath.constData()), 0);
        } else if (temporary == "0777") {
            QCOMPARE(::mkdir(privatePath.constData(), 0777), 0);
            // mkdir() applies the umask, which would usually turn 0777 into 0755; chmod() sets the
            // mode the row asks for.
            QCOMPARE(::chmod(privatePath.constData(), 0777), 0);
        } else if (temporary == "file") {
            QVERIFY(QFile(privateFolder).open(QIODevice::WriteOnly));
        } else if (temporary == "stranger") {
            QCOMPARE(::mkdir(privatePath.constData(), 0700), 0);
            // Root can still enter a folder of mode 0700 that belongs to someone else, so file
            // permissions would not keep this process away from the socket inside. The owner has
            // to be checked.
            QCOMPARE(::chown(privatePath.constData(), 65534, 65534), 0);
            squatter = std::make_unique<QProcess>();
            squatter->start(QStringLiteral("setpriv"),
                            kAsNobody + QStringList{QCoreApplication::applicationFilePath(),
                                                    QStringLiteral("--answer-anything"),
                                                    privateFolder + QStringLiteral("/Kasumiro-:1.socket")});
            QVERIFY(squatter->waitForStarted(5000));
            QTRY_VERIFY_WITH_TIMEOUT(squatter->canReadLine() || squatter->state() != QProcess::Running, 5000);
            QCOMPARE(squatter->readLine(), QByteArray("listening\n"));
        }
        QTemporaryDir spoiled;
        QVERIFY(spoiled.isValid());
        const QByteArray spoiledPath = QFile::encodeName(spoiled.path());
        if (runtime == "unset") {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == "link") {
            const QString link = spoiled.filePath(QStringLiteral("link"));
            QCOMPARE(::symlink(QFile::encodeName(runtime_->path()).constData(),
                               QFile::encodeName(link).constData()),
                     0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
        } else if (runtime == "relative") {
            qputenv("XDG_RUNTIME_DIR", "runtime");
        } else {
            // Covers the rows "0777", "0750" and "stranger", the last with mode 0777 before it
            // changes owner. The rest of the values are handled above.
            QCOMPARE(::chmod(spoiledPath.constData(), runtime == "0750" ? 0750 : 0777), 0);
            if (runtime == "stranger") QCOMPARE(::chown(spoiledPath.constData(), 65534, 65534), 0);
            qputenv("XDG_RUNTIME_DIR", spoiledPath);
        }

        const InstancePlace place = instancePlace("Kasumiro");
        SingleInstance instance(QStringLiteral("Kasumiro"));
        const SingleInstance::Role role = instance.claim(CaptureAction::Fixed);
        if (problem.isEmpty()) {
            QCOMPARE(QFile::decodeName(place.base.c_str()), privateFolder + QStringLiteral("/Kasumiro-:1"));
            QCOMPARE(role, SingleInstance::Role::First);
            struct stat st {};
            // lstat() does not follow a link, so a link to a folder would fail the S_ISDIR check.
            // The mask 07777 includes the setuid, setgid and sticky bits, so the mode must be 0700
            // and nothing more.
            QCOMPARE(::lstat(privatePath.constData(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_mode & 07777, 0700u);
        } else {
            // An empty base stands for no usable place, with the reason in problem; claim() then
            // has to report Failed rather than First or Second.
            QCOMPARE(place.base, std::string());
            QVERIFY2(QString::fromStdString(place.problem).contains(problem), place.problem.c_str());
            QCOMPARE(role, SingleInstance::Role::Failed);
            QVERIFY2(instance.error().endsWith(QStringLiteral("running without single instance")),
                     qPrintable(instance.error()));
            QCOMPARE(handOverToRunningCopy(CaptureAction::Fixed), std::nullopt);
        }
        // The socket must not turn up in the real runtime folder either, which the "link" rows
        // point to, nor in the spoiled one.
        QCOMPARE(QDir(runtime_->path()).entryList({QStringLiteral("*.socket")}, QDir::System), QStringList());
        QCOMPARE(
            QDir(spoiled.path()).entryList({QStringLiteral("Kasumiro*")}, QDir::AllEntries | QDir::System),
            QStringList());
        if (squatter) {
            squatter->closeWriteChannel();
            QVERIFY(squatter->waitForFinished(5000));
            // Even a connection without data would have printed got [], so empty output means that
            // the listener accepted none.
            QCOMPARE(squatter->readAll(), QByteArray());  // it heard nothing
        }
    }

  private:
    // Both variables are removed first, so an empty argument means unset and not the value this
    // process happens to have.
    static QProcessEnvironment displayEnvironment(const QByteArray& wayland, const QByteArray& x11) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (!wayland.isEmpty())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(wayland));
        if (!x11.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x11));
        return environment;
    }

    // Runs this program in one of its modes (as uid 65534 with asNobody) while this process
    // keeps serving the socket; returns its exit code and its output, trimmed.
    ChildRun child(const QStringList& args, const QByteArray& input = {}, bool asNobody = false,
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(environment);
        if (asNobody)
            process.start(QStringLiteral("setpriv"),
                          kAsNobody + QStringList{QCoreApplication::applicationFilePath()} + args);
        else
            process.start(QCoreApplication::applicationFilePath(), args);
        // wait() runs this thread's event loop, in which the instance under test accepts and
        // answers the child. A blocking waitForFinished() would leave the child without an answer.
        QSignalSpy finished(&process, &QProcess::finished);
        if (!process.waitForStarted(5000)) return {-1, QStringLiteral("did not start")};
        process.write(input);
        process.closeWriteChannel();
        if (!finished.wait(15000)) return {-1, QStringLiteral("did not finish")};
        // Standard error is appended, so a warning from the child also breaks a comparison with an
        // expected output. Trimming drops the final line end: "second []" is compared without it.
        return {process.exitCode(), (QString::fromUtf8(process.readAllStandardOutput()) +
                                     QString::fromUtf8(process.readAllStandardError()))
                                        .trimmed()};
    }
    static bool canRunAsNobody() {
        // Evaluated from left to right, so nothing is started unless this is root and setpriv
        // exists. The last step runs test -x as uid 65534, which fails if that user cannot pass
        // through a folder above this program, as in a build below root's home.
        return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() &&
               QProcess::execute(QStringLiteral("setpriv"),
                                 kAsNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                         QCoreApplication::applicationFilePath()}) == 0;
    }

    // Declared before instance_, so that even without cleanup() the instance would be destroyed
    // before its folder.
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<SingleInstance> instance_;
    QString socketPath_;
    int raises_ = 0;
    QList<int> captures_;
};

int main(int argc, char** argv) {
    // The modes are told apart before any QCoreApplication exists, because --hand-over has to work
    // without one. A mode with the wrong number of arguments falls through to the test run.
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--hand-over" && argc == 3) {
        const auto action = captureActionFromName(argv[2]);
        // Exit codes of this mode: 9 for an unknown action name, 3 when no copy runs, otherwise
        // what the hand-over returned.
        if (!action) return 9;
        const std::optional<int> code = handOverToRunningCopy(*action);
        if (!code) std::printf("no copy runs\n");
        return code.value_or(3);
    }
    if (mode == "--answer-anything" && argc == 3) return answerAnything(QString::fromLocal8Bit(argv[2]));
    if (mode == "--send" && argc == 3) return sendRaw(QString::fromLocal8Bit(argv[2]));
    if (mode == "--claim" && argc <= 3) {
        QCoreApplication app(argc, argv);
        std::optional<CaptureAction> action;
        // Assigns and tests in one step: an unknown name gives 9. Without a third argument action
        // stays empty, and claim() asks the running copy to raise itself.
        if (argc == 3 && !(action = captureActionFromName(argv[2]))) return 9;
        SingleInstance instance(QStringLiteral("Kasumiro"));
        const SingleInstance::Role role = instance.claim(action);
        // "not second" covers both First and Failed; the text in brackets helps to tell them
        // apart.
        std::printf("%s [%s]\n", role == SingleInstance::Role::Second ? "second" : "not second",
                    qPrintable(instance.error()));
        return 0;
    }
    if (mode == "--serve" && argc == 2) {
        // A running copy: says "first" once it serves, then each capture it takes.
        QCoreApplication app(argc, argv);
        SingleInstance instance(QStringLiteral("Kasumiro"));
        // Exits without printing "first", so a parent waiting for that line sees the process end
        // and fails early.
        if (instance.claim() != SingleInstance::Role::First) return 4;
        // Set before "first" is printed, so a parent that waits for that line cannot send a
        // capture while no handler is in place.
        instance.onCaptureRequest = [](CaptureAction action) {
            std::printf("capture %d\n", int(action));
            std::fflush(stdout);
        };
        std::printf("first\n");
        std::fflush(stdout);
        return app.exec();
    }
    // The tests need an application object for processes, signals and the event loop. The
    // arguments are passed on, so Qt Test options and names of single tests work as usual.
    QCoreApplication app(argc, argv);
    InstanceHandOver test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_instance_hand_over.moc"
