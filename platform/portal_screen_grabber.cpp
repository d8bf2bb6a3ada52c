#include "platform/portal_screen_grabber.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/portal_request.h"
#include "platform/unique_fd.h"

namespace {

constexpr QLatin1String kScreenshotInterface("org.freedesktop.portal.Screenshot");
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

PortalWording screenshotWording() {
    return {portalText("デスクトップのスクリーンショット機能"),
            portalText("デスクトップのスクリーンショット機能が撮影を取り消しました。"),
            portalText("デスクトップのスクリーンショット機能が撮影に失敗しました。")};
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

// One grab's part in the shared state, from the call to its answer. A grab dropped unanswered
// (its grabber destroyed meanwhile) still counts as ended, and neither callback runs.
class PendingGrab {
  public:
    PendingGrab(std::shared_ptr<PortalScreenGrabber::SharedState> shared, ScreenGrabber::Done done,
                ScreenGrabber::Failed failed)
        : shared_(std::move(shared)), done_(std::move(done)), failed_(std::move(failed)) {
        ++shared_->pending;
    }
    ~PendingGrab() {
        if (!ended_) shared_->requestEnded(std::nullopt);
    }
    PendingGrab(const PendingGrab&) = delete;
    PendingGrab& operator=(const PendingGrab&) = delete;

    // The callback runs last: it may destroy the grabber.
    void answered(const PortalAnswer& answer) {
        if (!answer.succeeded()) {
            fail(answer.failureText(screenshotWording()));
            return;
        }
        Picture picture = readPortalPicture(answer.results);
        if (picture.image.isNull()) {
            fail(picture.error, std::move(picture.ours));
            return;
        }
        const ScreenGrabber::Done done = std::move(done_);
        end(std::move(picture.ours));
        done(picture.image);
    }

  private:
    void fail(const QString& reason, std::optional<PortalFile> file = std::nullopt) {
        const ScreenGrabber::Failed failed = std::move(failed_);
        end(std::move(file));
        failed(reason);
    }

    void end(std::optional<PortalFile> file) {
        ended_ = true;
        shared_->requestEnded(std::move(file));
    }

    std::shared_ptr<PortalScreenGrabber::SharedState> shared_;
    ScreenGrabber::Done done_;
    ScreenGrabber::Failed failed_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<PortalScreenGrabber> PortalScreenGrabber::connect() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!portalOffers(bus, kScreenshotInterface)) return nullptr;
    return std::make_unique<PortalScreenGrabber>(bus);
}

PortalScreenGrabber::PortalScreenGrabber(QDBusConnection bus)
    : bus_(std::move(bus)), shared_(std::make_shared<SharedState>()), pending_(std::make_unique<QObject>()) {}

PortalScreenGrabber::~PortalScreenGrabber() = default;

void PortalScreenGrabber::grabDesktop(Done done, Failed failed) {
    auto grab = std::make_shared<PendingGrab>(shared_, std::move(done), std::move(failed));
    PortalRequest::send(pending_.get(), bus_,
                        {kScreenshotInterface,
                         QStringLiteral("Screenshot"),
                         {QString()},
                         {{QStringLiteral("interactive"), false}}},
                        answerTimeout_, [grab](const PortalAnswer& answer) { grab->answered(answer); });
}
