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

#include "platform/atomic_file.h"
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

// A folder that only its owner, this user, can change.
QString privateFolderProblem(int fd, const QString& shown, uid_t uid) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return systemReason(errno);
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 はフォルダではありません").arg(shown);
    if (st.st_uid != uid) return QStringLiteral("%1 の所有者が違います").arg(shown);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("%1 は他のユーザーも書き込めます").arg(shown);
    return {};
}

// Opens the folder name inside the held folder parent, made 0700 when missing, never through a
// link, and only when it is this user's own: the check and every later use are on one descriptor,
// so nobody can swap the folder in between.
UniqueFd openPrivateFolder(int parent, const QString& name, const QString& shown, uid_t uid,
                           QString& problem) {
    const QByteArray n = bytes(name);
    if (::mkdirat(parent, n.constData(), 0700) != 0 && errno != EEXIST) {
        problem = QStringLiteral("%1: %2").arg(shown, systemReason(errno));
        return UniqueFd(-1);
    }
    UniqueFd fd(::openat(parent, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        const int err = errno;
        struct stat st {};
        const bool link =
            ::fstatat(parent, n.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        problem = link ? QStringLiteral("%1 はシンボリックリンクです").arg(shown)
                       : QStringLiteral("%1: %2").arg(shown, systemReason(err));
        return UniqueFd(-1);
    }
    problem = privateFolderProblem(fd.get(), shown, uid);
    return problem.isEmpty() ? std::move(fd) : UniqueFd(-1);
}

// The files/ and info/ folders of an opened trash folder.
struct TrashFolders {
    UniqueFd files{-1};
    UniqueFd info{-1};
    QString problem;
    bool usable() const { return problem.isEmpty(); }
};

TrashFolders openParts(int trash, const QString& shown, uid_t uid) {
    TrashFolders parts;
    parts.files = openPrivateFolder(trash, QStringLiteral("files"), shown + QStringLiteral("/files"), uid,
                                    parts.problem);
    if (parts.usable())
        parts.info = openPrivateFolder(trash, QStringLiteral("info"), shown + QStringLiteral("/info"), uid,
                                       parts.problem);
    return parts;
}

// $topdir/.Trash/$uid, used only when .Trash is a real folder with the sticky bit (nobody else can
// then remove or rename our part of it; its owner can, which the held descriptors answer).
TrashFolders openSharedTrash(int top, const QString& topDir, uid_t uid) {
    const UniqueFd shared(::openat(top, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (shared.get() < 0 || ::fstat(shared.get(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        !(st.st_mode & S_ISVTX))
        return {UniqueFd(-1), UniqueFd(-1), QStringLiteral(".Trash")};
    const QString name = QString::number(uid);
    const QString shown = topDir + QStringLiteral("/.Trash/") + name;
    TrashFolders parts;
    const UniqueFd mine = openPrivateFolder(shared.get(), name, shown, uid, parts.problem);
    return mine.get() < 0 ? std::move(parts) : openParts(mine.get(), shown, uid);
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

// The picture to move: its folder held open and its name in it.
struct Source {
    QString path;
    UniqueFd folder{-1};
    QByteArray name;
    struct stat status {};
};

// Moves the source into the trash folders: the .trashinfo is made first and exclusively, which
// reserves the name, and synced; then the file is renamed in without replacing anything, and both
// folders are synced, so a power cut leaves the file with its info or where it was.
void moveInto(const Source& source, const TrashFolders& trash, const QString& infoPath) {
    const QString name = QFileInfo(source.path).fileName();
    const QByteArray content = trashInfo(infoPath);
    for (int n = 1; n <= kMaxNameAttempts; ++n) {
        const QByteArray entry = bytes(candidateName(name, n));
        const QByteArray infoName = entry + ".trashinfo";
        UniqueFd out(::openat(trash.info.get(), infoName.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            if (errno == EEXIST) continue;
            fail(source.path, systemReason(errno));
        }
        const auto dropInfo = [&] { ::unlinkat(trash.info.get(), infoName.constData(), 0); };
        struct stat st {};
        if (::fstatat(trash.files.get(), entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A file left without its .trashinfo: keep it, take the next name.
            dropInfo();
            continue;
        }
        if (!writeAll(out.get(), content) || ::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
            const int err = errno;
            dropInfo();
            fail(source.path, systemReason(err));
        }
        if (renameWithoutReplacing(source.folder.get(), source.name.constData(), trash.files.get(),
                                   entry.constData()) != 0) {
            const int err = errno;
            dropInfo();
            if (err == EEXIST) continue;
            // A rename that may replace is never used instead: it could overwrite a file in the trash.
            if (err == EINVAL)
                fail(source.path,
                     QStringLiteral("このファイルシステムでは、上書きせずに名前を変えられません"));
            fail(source.path, systemReason(err));
        }
        if (syncFolder(trash.files.get()) != 0 || syncFolder(trash.info.get()) != 0)
            fail(source.path, systemReason(errno));
        return;
    }
    fail(source.path, QStringLiteral("ごみ箱に同じ名前のファイルが多すぎます"));
}

void moveIntoHomeTrash(const Source& source, const QString& homeTrash, uid_t uid) {
    // The path to the home trash is the user's own (links in it are theirs to make); from the
    // trash folder down, every folder is held and checked.
    int err = 0;
    if (!makePrivatePath(homeTrash, err))
        fail(source.path, QStringLiteral("%1: %2").arg(homeTrash, systemReason(err)));
    const UniqueFd home(::open(bytes(homeTrash).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (home.get() < 0) fail(source.path, QStringLiteral("%1: %2").arg(homeTrash, systemReason(errno)));
    const QString problem = privateFolderProblem(home.get(), homeTrash, uid);
    if (!problem.isEmpty()) fail(source.path, problem);
    const TrashFolders parts = openParts(home.get(), homeTrash, uid);
    if (!parts.usable()) fail(source.path, parts.problem);
    moveInto(source, parts, source.path);
}

void moveIntoTopDirTrash(const Source& source, const QString& topDir, uid_t uid) {
    // Another file system: its own trash, named relative to its top folder.
    const QString realDir = QFileInfo(QFileInfo(source.path).absolutePath()).canonicalFilePath();
    const QString realPath = realDir + QLatin1Char('/') + QFileInfo(source.path).fileName();
    QString infoPath = QDir(topDir).relativeFilePath(realPath);
    if (infoPath.startsWith(QLatin1String("../"))) infoPath = realPath;  // not below it: absolute

    const UniqueFd top(::open(bytes(topDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top.get() < 0) fail(source.path, QStringLiteral("%1: %2").arg(topDir, systemReason(errno)));
    const TrashFolders shared = openSharedTrash(top.get(), topDir, uid);
    if (shared.usable()) {
        moveInto(source, shared, infoPath);
        return;
    }
    const QString name = QStringLiteral(".Trash-") + QString::number(uid);
    const QString shown = topDir + QLatin1Char('/') + name;
    QString problem;
    const UniqueFd perUser = openPrivateFolder(top.get(), name, shown, uid, problem);
    const TrashFolders parts = perUser.get() < 0 ? TrashFolders{UniqueFd(-1), UniqueFd(-1), problem}
                                                 : openParts(perUser.get(), shown, uid);
    if (!parts.usable())
        fail(source.path, QStringLiteral("このファイルのあるファイルシステム (%1) にごみ箱を作れません: %2")
                              .arg(topDir, parts.problem));
    moveInto(source, parts, infoPath);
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
    Source source;
    source.path = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    source.folder = UniqueFd(
        ::open(bytes(QFileInfo(source.path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (source.folder.get() < 0) fail(source.path, systemReason(errno));
    source.name = bytes(QFileInfo(source.path).fileName());
    if (::fstatat(source.folder.get(), source.name.constData(), &source.status, AT_SYMLINK_NOFOLLOW) != 0)
        fail(source.path, systemReason(errno));
    // A picture is a file or a link; whatever else took its name is none of ours.
    if (!S_ISREG(source.status.st_mode) && !S_ISLNK(source.status.st_mode))
        fail(source.path, QStringLiteral("通常のファイルでもリンクでもありません"));

    dev_t homeDev{};
    if (deviceOfNearestExisting(homeTrash_, homeDev) && homeDev == source.status.st_dev) {
        moveIntoHomeTrash(source, homeTrash_, uid_);
        return;
    }
    moveIntoTopDirTrash(source, topDirOf_(source.path), uid_);
}
