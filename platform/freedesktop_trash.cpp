#include "platform/freedesktop_trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

// Enough for any picture folder; a trash this crowded with one name is broken anyway.
constexpr int kMaxNameAttempts = 10000;

[[noreturn]] void fail(const QString& path, const QString& why) {
    throw PlatformError(QStringLiteral("ごみ箱へ移動できません: %1\n%2").arg(path, why));
}


QByteArray bytes(const QString& path) { return QFile::encodeName(path); }

// mkdir -p with 0700 for each folder it makes, as the trash must be private.
bool makePrivatePath(const QString& path, int& err) {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        if (::mkdir(bytes(current).constData(), 0700) == 0 || errno == EEXIST) continue;
        err = errno;
        return false;
    }
    struct stat st {};
    if (::stat(bytes(path).constData(), &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
        return false;
    }
    return true;
}

// A trash folder on a shared file system: made 0700 if missing, and used only when it is a real
// folder (no link) that belongs to this user.
QString privateDirProblem(const QString& path, uid_t uid) {
    const QByteArray p = bytes(path);
    if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return systemReason(errno);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) return systemReason(errno);
    if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 はシンボリックリンクです").arg(path);
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 はフォルダではありません").arg(path);
    if (st.st_uid != uid) return QStringLiteral("%1 の所有者が違います").arg(path);
    return {};
}

// The nearest folder of path that exists, for its device.
bool deviceOfNearestExisting(QString path, dev_t& dev) {
    for (;;) {
        struct stat st {};
        if (::stat(bytes(path).constData(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        if (path == QLatin1String("/") || path.isEmpty()) return false;
        path = QFileInfo(path).path();
    }
}

// "a.png", "a.2.png", "a.3.png", ...: the extension stays last so the type is still seen.
QString candidateName(const QString& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) return name + QLatin1Char('.') + QString::number(n);
    return name.left(dot) + QLatin1Char('.') + QString::number(n) + name.mid(dot);
}

QByteArray trashInfo(const QString& originalPath) {
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    return "[Trash Info]\nPath=" + bytes(originalPath).toPercentEncoding("/") +
           "\nDeletionDate=" + date.toLatin1() + '\n';
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Moves source into trashDir (whose files/ and info/ exist): the .trashinfo is made first and
// exclusively, which reserves the name; then the file is renamed in without replacing anything.
void moveInto(const QString& source, const QString& trashDir, const QString& infoPath) {
    const UniqueFd files(
        ::open(bytes(trashDir + QStringLiteral("/files")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (files.get() < 0) fail(source, systemReason(errno));
    const UniqueFd info(
        ::open(bytes(trashDir + QStringLiteral("/info")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (info.get() < 0) fail(source, systemReason(errno));

    const QString name = QFileInfo(source).fileName();
    const QByteArray content = trashInfo(infoPath);
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const QByteArray entry = bytes(candidateName(name, n));
        const QByteArray infoName = entry + ".trashinfo";
        UniqueFd out(::openat(info.get(), infoName.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST) continue;
            fail(source, systemReason(errno));
        }
        const auto dropInfo = [&] { ::unlinkat(info.get(), infoName.constData(), 0); };
        struct stat st {};
        if (::fstatat(files.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A file left without its .trashinfo: keep it, take the next name.
            dropInfo();
            continue;
        }
        if (!writeAll(out.get(), content) || ::close(out.release()) != 0) {
            const int err = errno;
            dropInfo();
            fail(source, systemReason(err));
        }
        int rc = ::renameat2(AT_FDCWD, bytes(source).constData(), files.get(), entry.constData(),
                             RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL)  // a file system without no-replace renames; the name was checked
            rc = ::renameat(AT_FDCWD, bytes(source).constData(), files.get(), entry.constData());
        if (rc != 0) {
            const int err = errno;
            dropInfo();
            if (err == EEXIST) continue;
            fail(source, systemReason(err));
        }
        return;
    }
    fail(source, QStringLiteral("ごみ箱に同じ名前のファイルが多すぎます"));
}

}  // namespace

QString homeTrashPath() {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(dataHome)) {
        QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty()) home = QDir::homePath();
        dataHome = home + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(dataHome + QStringLiteral("/Trash"));
}

QString mountPointOf(const QString& path) {
    QString dir = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    if (dir.isEmpty()) return QStringLiteral("/");
    struct stat st {};
    if (::stat(bytes(dir).constData(), &st) != 0) return QStringLiteral("/");
    const dev_t dev = st.st_dev;
    while (dir != QLatin1String("/")) {
        const QString up = QFileInfo(dir).path();
        if (::stat(bytes(up).constData(), &st) != 0 || st.st_dev != dev) return dir;
        dir = up;
    }
    return dir;
}

FreedesktopTrash::FreedesktopTrash(QString homeTrash, uid_t uid, TopDirFinder topDirOf)
    : homeTrash_(std::move(homeTrash)), uid_(uid), topDirOf_(std::move(topDirOf)) {}

std::unique_ptr<FreedesktopTrash> FreedesktopTrash::forCurrentUser() {
    return std::make_unique<FreedesktopTrash>(homeTrashPath(), ::getuid(), mountPointOf);
}

void FreedesktopTrash::moveToTrash(const QString& path) {
    const QString source = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat own {};
    if (::lstat(bytes(source).constData(), &own) != 0) fail(source, systemReason(errno));

    dev_t homeDev{};
    if (deviceOfNearestExisting(homeTrash_, homeDev) && homeDev == own.st_dev) {
        int err = 0;
        for (const QString& sub : {QStringLiteral("/files"), QStringLiteral("/info")})
            if (!makePrivatePath(homeTrash_ + sub, err))
                fail(source, QStringLiteral("%1: %2").arg(homeTrash_, systemReason(err)));
        moveInto(source, homeTrash_, source);
        return;
    }

    // Another file system: its own trash, named relative to its top folder.
    const QString topDir = topDirOf_(source);
    const QString realDir = QFileInfo(QFileInfo(source).absolutePath()).canonicalFilePath();
    const QString realPath = realDir + QLatin1Char('/') + QFileInfo(source).fileName();
    QString infoPath = QDir(topDir).relativeFilePath(realPath);
    if (infoPath.startsWith(QLatin1String("../"))) infoPath = realPath;  // not below it: absolute
    const QString uid = QString::number(uid_);

    // The shared .Trash counts only as a real folder with the sticky bit, so no one can swap our part.
    const QString shared = topDir + QStringLiteral("/.Trash");
    struct stat st {};
    if (::lstat(bytes(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString mine = shared + QLatin1Char('/') + uid;
        if (privateDirProblem(mine, uid_).isEmpty() &&
            privateDirProblem(mine + QStringLiteral("/files"), uid_).isEmpty() &&
            privateDirProblem(mine + QStringLiteral("/info"), uid_).isEmpty()) {
            moveInto(source, mine, infoPath);
            return;
        }
    }
    const QString perUser = topDir + QStringLiteral("/.Trash-") + uid;
    for (const QString& dir :
         {perUser, perUser + QStringLiteral("/files"), perUser + QStringLiteral("/info")}) {
        const QString problem = privateDirProblem(dir, uid_);
        if (!problem.isEmpty())
            fail(source, QStringLiteral("このファイルのあるファイルシステム (%1) にごみ箱を作れません: %2")
                             .arg(topDir, problem));
    }
    moveInto(source, perUser, infoPath);
}
