#include "platform/portal_screen_grabber.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

constexpr QLatin1String kPortalService("org.freedesktop.portal.Desktop");
constexpr QLatin1String kPortalPath("/org/freedesktop/portal/desktop");
constexpr QLatin1String kScreenshotInterface("org.freedesktop.portal.Screenshot");
constexpr QLatin1String kRequestInterface("org.freedesktop.portal.Request");
// Asking for the interface may start the portal through D-Bus activation, which takes a while
// on a busy machine.
constexpr int kProbeTimeoutMs = 5000;
// A desktop picture larger than this is not a picture the portal meant to give us.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// The file the portal handed over, as it was when we read it; removed only if it is still that file.
struct PortalFile {
    QString folder;  // canonical
    QString name;
    dev_t device = 0;
    ino_t inode = 0;
};

struct Picture {
    QImage image;
    QString error;
    std::optional<PortalFile> ours;  // ours to remove once no other grab may still need it
};

QString portalText(const char* japanese) { return QString::fromUtf8(japanese); }

// Folders whose files belong to whoever made them; anything elsewhere (the user's pictures
// folder, say) is the desktop's to keep.
std::vector<QString> temporaryFolders() {
    std::vector<QString> folders;
    for (const QString& candidate :
         {qEnvironmentVariable("XDG_RUNTIME_DIR"), qEnvironmentVariable("TMPDIR"), QStringLiteral("/tmp")}) {
        if (candidate.isEmpty() || !candidate.startsWith(QLatin1Char('/'))) continue;
        const QString canonical = QFileInfo(candidate).canonicalFilePath();
        // TMPDIR=/ would otherwise make every file of ours removable.
        if (canonical.isEmpty() || canonical == QLatin1String("/")) continue;
        folders.push_back(canonical);
    }
    return folders;
}

// The portal's file is ours to remove when our uid owns it and it lies in a temporary folder.
// A portal running as another user (xdpw writes one fixed file as its own user) keeps its file.
std::optional<PortalFile> ownedTemporaryFile(const QString& path, const struct stat& readStat) {
    if (readStat.st_uid != ::geteuid()) return std::nullopt;
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return std::nullopt;
    for (const QString& temporary : temporaryFolders()) {
        if (folder == temporary || folder.startsWith(temporary + QLatin1Char('/')))
            return PortalFile{folder, info.fileName(), readStat.st_dev, readStat.st_ino};
    }
    return std::nullopt;
}

// Looks at the name itself, never through a link, and removes it only while it is still the
// file we read and still ours.
void removeIfStillOurs(const PortalFile& file) {
    const UniqueFd folder(
        ::open(QFile::encodeName(file.folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) return;
    const QByteArray name = QFile::encodeName(file.name);
    struct stat now {};
    if (::fstatat(folder.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(now.st_mode) || now.st_uid != ::geteuid() || now.st_dev != file.device ||
        now.st_ino != file.inode)
        return;
    ::unlinkat(folder.get(), name.constData(), 0);
}

Picture readPortalPicture(const QVariantMap& results) {
    const QString uri = results.value(QStringLiteral("uri")).toString();
    if (uri.isEmpty())
        return {{}, portalText("デスクトップのスクリーンショット機能が画像の場所を返しませんでした。"), {}};
    const QUrl url(uri, QUrl::StrictMode);
    const bool localHost = url.host().isEmpty() || url.host() == QLatin1String("localhost");
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !localHost ||
        !url.toLocalFile().startsWith(QLatin1Char('/'))) {
        return {{},
                portalText("デスクトップのスクリーンショット機能が示した画像の場所「%1」は"
                           "このコンピューター上のファイルではないため、読み込みません。")
                    .arg(uri),
                {}};
    }
    const QString path = url.toLocalFile();
    // O_NONBLOCK: a FIFO put in the picture's place must not hang the UI thread on open.
    const UniqueFd fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        return {{},
                portalText("デスクトップのスクリーンショット機能が保存した画像 %1 を開けません: %2")
                    .arg(path, systemReason(errno)),
                {}};
    }
    struct stat readStat {};
    if (::fstat(fd.get(), &readStat) != 0 || !S_ISREG(readStat.st_mode) || readStat.st_size > kMaxFileBytes) {
        return {{},
                portalText("デスクトップのスクリーンショット機能が示した %1 は"
                           "画像のファイルではないため、読み込みません。")
                    .arg(path),
                {}};
    }
    QFile file;
    QByteArray bytes;
    if (file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) bytes = file.readAll();
    if (file.error() != QFileDevice::NoError || bytes.size() != readStat.st_size) {
        return {{},
                portalText("デスクトップのスクリーンショット機能が保存した画像 %1 を読み込めません: %2")
                    .arg(path, file.errorString()),
                {}};
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);  // the format comes from the bytes, not from the file name
    QImage image = reader.read();
    if (image.isNull()) {
        return {{},
                portalText("デスクトップのスクリーンショット機能が保存した画像 %1 を読み取れません: %2")
                    .arg(path, reader.errorString()),
                ownedTemporaryFile(path, readStat)};
    }
    return {image.convertToFormat(QImage::Format_RGB32), {}, ownedTemporaryFile(path, readStat)};
}

QString answerText(uint code) {
    switch (code) {
        case 1:
            return portalText("デスクトップのスクリーンショット機能が撮影を取り消しました。");
        case 2:
            return portalText("デスクトップのスクリーンショット機能が撮影に失敗しました。");
        default:
            return portalText("デスクトップのスクリーンショット機能が不明な結果 (%1) を返しました。")
                .arg(code);
    }
}

// The request path the portal will use, known before the call so that no Response can slip past.
QString predictedRequestPath(const QDBusConnection& bus, const QString& token) {
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

}  // namespace

struct PortalScreenGrabber::SharedState {
    int pending = 0;
    // Portals such as xdpw write every answer to one fixed file, so a file is removed only when
    // none of our grabs may still be about to read it.
    std::vector<PortalFile> toRemove;

    void requestEnded(std::optional<PortalFile> file) {
        --pending;
        if (file) toRemove.push_back(std::move(*file));
        if (pending > 0) return;
        for (const PortalFile& f : toRemove) removeIfStillOurs(f);
        toRemove.clear();
    }
};

namespace {

// One Screenshot call and its answer. It lives as a child of the grabber until it ends, then
// leaves the grabber and deletes itself, so a callback that destroys the grabber is safe.
class PortalRequest : public QObject {
    Q_OBJECT
  public:
    PortalRequest(QObject* parent, QDBusConnection bus,
                  std::shared_ptr<PortalScreenGrabber::SharedState> shared, QString token,
                  ScreenGrabber::Done done, ScreenGrabber::Failed failed)
        : QObject(parent),
          bus_(std::move(bus)),
          shared_(std::move(shared)),
          token_(std::move(token)),
          done_(std::move(done)),
          failed_(std::move(failed)) {
        ++shared_->pending;
    }

    ~PortalRequest() override {
        if (ended_) return;
        // The grabber went away first: tell the portal, and drop the callbacks.
        stopListening();
        closeOnPortal();
        shared_->requestEnded(std::nullopt);
    }

    void start(std::chrono::milliseconds timeout) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);  // a coarse one may end the wait 5 % early
        connect(&timer_, &QTimer::timeout, this, &PortalRequest::onTimeout);
        timer_.start(timeout);
        timeout_ = timeout;
        if (!listen(predictedRequestPath(bus_, token_))) {
            // Reported from the event loop, as a portal's answer would be.
            QTimer::singleShot(0, this, [this] {
                fail(portalText("デスクトップのスクリーンショット機能の応答を待ち受けられません。"));
            });
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kScreenshotInterface,
                                                           QStringLiteral("Screenshot"));
        call << QString()
             << QVariantMap{{QStringLiteral("handle_token"), token_}, {QStringLiteral("interactive"), false}};
        // Our own timer gives the clearer message, so the call's limit lies beyond it.
        const int callTimeoutMs = int(timeout.count()) + 5000;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalRequest::onCallFinished);
    }

  private Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results) {
        if (ended_) return;
        if (code != 0) {
            fail(answerText(code));
            return;
        }
        Picture picture = readPortalPicture(results);
        if (picture.image.isNull()) {
            fail(picture.error, std::move(picture.ours));
            return;
        }
        ScreenGrabber::Done done = std::move(done_);
        end(std::move(picture.ours));
        done(picture.image);
    }

  private:
    void onCallFinished(QDBusPendingCallWatcher* watcher) {
        watcher->deleteLater();
        if (ended_) return;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            fail(portalText("デスクトップのスクリーンショット機能を呼び出せませんでした: %1")
                     .arg(reply.error().message()));
            return;
        }
        // Older portals choose the path themselves; follow it (an answer sent before this point
        // is lost, and the timeout reports it).
        const QString handle = reply.value().path();
        if (handle == handle_) return;
        stopListening();
        if (!listen(handle))
            fail(portalText("デスクトップのスクリーンショット機能の応答を待ち受けられません。"));
    }

    void onTimeout() {
        if (ended_) return;
        closeOnPortal();
        fail(portalText("デスクトップのスクリーンショット機能が %1 秒以内に応答しませんでした。")
                 .arg(QString::number(double(timeout_.count()) / 1000.0)));
    }

    bool listen(const QString& path) {
        if (path.isEmpty()) return false;
        listening_ = bus_.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
                                  SLOT(onResponse(uint, QVariantMap)));
        if (listening_) handle_ = path;
        return listening_;
    }

    void stopListening() {
        if (!listening_) return;
        bus_.disconnect(kPortalService, handle_, kRequestInterface, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
        listening_ = false;
    }

    // The portal drops the request (and any dialog it shows); nothing waits for its reply.
    void closeOnPortal() {
        if (handle_.isEmpty()) return;
        QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, handle_, kRequestInterface,
                                                            QStringLiteral("Close"));
        close.setAutoStartService(false);
        bus_.send(close);
    }

    void fail(const QString& reason, std::optional<PortalFile> file = std::nullopt) {
        ScreenGrabber::Failed failed = std::move(failed_);
        end(std::move(file));
        failed(reason);
    }

    // Everything but the callback: after this the request touches nothing of the grabber's.
    void end(std::optional<PortalFile> file) {
        ended_ = true;
        timer_.stop();
        stopListening();
        shared_->requestEnded(std::move(file));
        setParent(nullptr);
        deleteLater();
    }

    QDBusConnection bus_;
    std::shared_ptr<PortalScreenGrabber::SharedState> shared_;
    QString token_;
    QString handle_;  // the request path listened on
    bool listening_ = false;
    bool ended_ = false;
    QTimer timer_;
    std::chrono::milliseconds timeout_{};
    ScreenGrabber::Done done_;
    ScreenGrabber::Failed failed_;
};

}  // namespace

std::unique_ptr<PortalScreenGrabber> PortalScreenGrabber::connect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QString(kScreenshotInterface) << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return nullptr;
    const QVariant version = qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
    bool isNumber = false;
    if (version.toUInt(&isNumber) < 1 || !isNumber) return nullptr;
    return std::make_unique<PortalScreenGrabber>(bus);
}

PortalScreenGrabber::PortalScreenGrabber(QDBusConnection bus)
    : bus_(std::move(bus)), shared_(std::make_shared<SharedState>()), pending_(std::make_unique<QObject>()) {}

PortalScreenGrabber::~PortalScreenGrabber() = default;

void PortalScreenGrabber::grabDesktop(Done done, Failed failed) {
    // Unique on our connection: a counter, plus a random part for other grabbers on the same bus.
    const QString token = QStringLiteral("kasumiro%1_%2")
                              .arg(++requestCount_)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    auto* request =
        new PortalRequest(pending_.get(), bus_, shared_, token, std::move(done), std::move(failed));
    request->start(answerTimeout_);
}

#include "portal_screen_grabber.moc"
