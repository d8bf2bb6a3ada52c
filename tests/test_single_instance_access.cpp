// Who may talk to the running copy: only our own user, and only with the one message it knows.
// The other side of each exchange is this program started again with --client, so that it can
// run as another user.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/single_instance.h"

namespace {

// Client mode: sends what comes on standard input to the socket and prints what came back.
int runClient(const QString& socketPath, const QByteArray& message) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(3000)) {
        std::printf("refused: %s\n", qPrintable(socket.errorString()));
        return 0;
    }
    socket.write(message);
    socket.waitForBytesWritten(3000);
    QByteArray reply;
    // Once the server closes its end with nothing left unread, the socket is closed for reading
    // too, also inside the wait; reading it then would only print Qt's warning.
    const auto readWhatCame = [&] {
        if (socket.isOpen()) reply += socket.readAll();
    };
    while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(1500)) readWhatCame();
    readWhatCame();
    std::printf("connected, reply [%s]\n", reply.toPercentEncoding().constData());
    return 0;
}

const QStringList kAsNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};

}  // namespace

class SingleInstanceAccess : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid());
        QFile::setPermissions(runtime_->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
        qunsetenv("WAYLAND_DISPLAY");  // no display: the socket's name is the program's alone
        qunsetenv("DISPLAY");
        instance_ = std::make_unique<SingleInstance>(QStringLiteral("Kasumiro"));
        raises_ = 0;
        instance_->onRaiseRequest = [this] { ++raises_; };
        QCOMPARE(instance_->claim(), SingleInstance::Role::First);
        socketPath_ = runtime_->filePath(QStringLiteral("Kasumiro.socket"));
        QVERIFY2(QFileInfo::exists(socketPath_), qPrintable(socketPath_));
    }
    void cleanup() {
        instance_.reset();
        runtime_.reset();
    }

    void sameUserRaisesWithTheOneMessage() {
        QCOMPARE(exchange({}, "raise\n"), QStringLiteral("connected, reply [ok%0A]"));
        QCOMPARE(raises_, 1);
    }

    void otherMessagesAreIgnored_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("capitals") << QByteArray("RAISE\n");
        QTest::newRow("no line end") << QByteArray("raise");
        QTest::newRow("CR LF") << QByteArray("raise\r\n");
        QTest::newRow("prefix") << QByteArray("xraise\n");
        QTest::newRow("empty line") << QByteArray("\n");
        QTest::newRow("NUL inside") << QByteArray("rai\0se\n", 7);
        QTest::newRow("64 KB without a line end") << QByteArray(64 * 1024, 'r');
        QTest::newRow("long line then raise") << QByteArray(200, 'x') + "\nraise\n";
    }
    // Nothing is raised and nothing answered; the copy keeps serving its user afterwards.
    void otherMessagesAreIgnored() {
        QFETCH(QByteArray, message);
        QCOMPARE(exchange({}, message), QStringLiteral("connected, reply []"));
        QCOMPARE(raises_, 0);
        QCOMPARE(exchange({}, "raise\n"), QStringLiteral("connected, reply [ok%0A]"));
        QCOMPARE(raises_, 1);
    }

    void anotherUserCannotReachTheSocket() {
        if (!canRunAsNobody()) QSKIP(qPrintable(nobodySkipReason()));
        QVERIFY(exchange(kAsNobody, "raise\n").startsWith(QStringLiteral("refused")));
        QCOMPARE(raises_, 0);
    }

    // Even where the folder and socket were opened to everyone, the peer's uid is checked.
    void anotherUserIsRefusedByItsCredentials() {
        if (!canRunAsNobody()) QSKIP(qPrintable(nobodySkipReason()));
        QCOMPARE(::chmod(QFile::encodeName(runtime_->path()).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(socketPath_).constData(), 0777), 0);
        QCOMPARE(exchange(kAsNobody, "raise\n"), QStringLiteral("connected, reply []"));
        QCOMPARE(raises_, 0);
        QCOMPARE(exchange({}, "raise\n"), QStringLiteral("connected, reply [ok%0A]"));
        QCOMPARE(raises_, 1);
    }

  private:
    // Runs the client (as another user when asNobody holds setpriv's arguments) while this
    // process keeps serving the socket, and returns the client's one line.
    QString exchange(const QStringList& asNobody, const QByteArray& message) {
        QProcess client;
        const QStringList args = {QStringLiteral("--client"), socketPath_};
        if (asNobody.isEmpty())
            client.start(QCoreApplication::applicationFilePath(), args);
        else
            client.start(QStringLiteral("setpriv"),
                         asNobody + QStringList{QCoreApplication::applicationFilePath()} + args);
        QSignalSpy finished(&client, &QProcess::finished);
        if (!client.waitForStarted(5000)) return QStringLiteral("client did not start");
        client.write(message);
        client.closeWriteChannel();
        if (!finished.wait(15000)) return QStringLiteral("client did not finish");
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed() +
               QString::fromUtf8(client.readAllStandardError()).trimmed();
    }
    static bool canRunAsNobody() {
        return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() &&
               QProcess::execute(QStringLiteral("setpriv"),
                                 kAsNobody + QStringList{QStringLiteral("test"), QStringLiteral("-x"),
                                                         QCoreApplication::applicationFilePath()}) == 0;
    }
    static QString nobodySkipReason() {
        return QStringLiteral(
            "needs root and setpriv to run a client as uid 65534, and this program "
            "reachable by that uid");
    }

    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<SingleInstance> instance_;
    QString socketPath_;
    int raises_ = 0;
};

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--client") {
        QCoreApplication app(argc, argv);
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) return 1;
        return runClient(QString::fromLocal8Bit(argv[2]), in.readAll());
    }
    QCoreApplication app(argc, argv);
    SingleInstanceAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance_access.moc"
