#include "platform/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

// As many as a clock stepped back could ever make of one name.
constexpr int kMaxNumberedNames = 10000;
// Links followed from the settings file to its target, as the kernel allows for a path.
constexpr int kMaxLinks = 40;

[[noreturn]] void fail(const QString& path, int err) {
    throw PlatformError(QStringLiteral("ファイルを書き込めません: %1\n%2").arg(path, systemReason(err)));
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString folderOf(const QString& absolutePath) {
    const qsizetype slash = absolutePath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : absolutePath.left(slash);
}

std::optional<mode_t> umaskFromProc() {
    const UniqueFd fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    QByteArray status;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        status.append(buffer, qsizetype(n));
    }
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Umask:")) continue;
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return mode_t(mask & 0777);
    }
    return std::nullopt;
}

mode_t umaskBySettingIt() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// For kernels whose status file lacks the mask: read while the program loads, before any thread
// exists, since reading it means setting it for a moment.
const mode_t kUmaskAtLoad = [] {
    if (const std::optional<mode_t> mask = umaskFromProc()) return *mask;
    return umaskBySettingIt();
}();

// Returns 0 or the errno of the failed write or sync.
int writeAndSync(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        p += n;
        left -= n;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// ".kasumiro-<pid>-XXXXXX.part": hidden, never listed as a picture, and naming its writer so a
// later start can tell a leftover from a file still being written.
QByteArray temporaryTemplate(const QString& folder) {
    return encoded(folder) + "/.kasumiro-" + QByteArray::number(::getpid()) + "-XXXXXX.part";
}

// The writer's process id of a temporary file of ours; 0 for any other name.
pid_t writerOf(const char* name) {
    static constexpr QByteArrayView kPrefix(".kasumiro-");
    static constexpr QByteArrayView kSuffix(".part");
    const QByteArrayView n(name);
    if (!n.startsWith(kPrefix) || !n.endsWith(kSuffix) || n.size() < kPrefix.size() + kSuffix.size())
        return 0;
    const QByteArrayView middle = n.sliced(kPrefix.size(), n.size() - kPrefix.size() - kSuffix.size());
    const qsizetype dash = middle.indexOf('-');
    if (dash <= 0 || middle.size() - dash - 1 != 6) return 0;
    bool ok = false;
    const long pid = middle.first(dash).toLong(&ok);
    return ok && pid > 0 ? pid_t(pid) : 0;
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The file a chain of symbolic links at path ends in (path itself when it is no link). The end
// need not exist: a link to a file not made yet is written through as well.
QString finalTarget(const QString& path) {
    QString current = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(encoded(current).constData(), buffer, sizeof buffer);
        if (n < 0) return current;
        if (size_t(n) == sizeof buffer) fail(path, ENAMETOOLONG);
        const QString target = QFile::decodeName(QByteArray(buffer, qsizetype(n)));
        // Relative to the link's own folder, read as the kernel reads it (no lexical "..").
        current = QDir::isAbsolutePath(target) ? target : folderOf(current) + QLatin1Char('/') + target;
    }
    fail(path, ELOOP);
}

// "a.png", "a_2.png", "a_3.png", ...: the extension stays last so the type is still seen.
QString numberedName(const QString& name, int n) {
    if (n == 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString counter = QLatin1Char('_') + QString::number(n);
    if (dot <= 0) return name + counter;
    return name.left(dot) + counter + name.mid(dot);
}

// The unnamed file is linked in through its /proc entry (linking by descriptor needs a capability).
bool unnamedFilesUsable() { return ::access("/proc/self/fd", X_OK) == 0; }

bool unnamedFilesUnsupported(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Gives the named temporary file its name without replacing one; where the file system has no
// such rename, a hard link does the same (it fails on an existing name too).
int nameTemporary(int dir, const char* temporary, const char* name) {
    if (renameWithoutReplacing(dir, temporary, dir, name) == 0) return 0;
    if (errno != EINVAL) return -1;
    if (::linkat(dir, temporary, dir, name, 0) != 0) return -1;
    ::unlinkat(dir, temporary, 0);
    return 0;
}

}  // namespace

mode_t processUmask() {
    if (const std::optional<mode_t> mask = umaskFromProc()) return *mask;
    return kUmaskAtLoad;
}

int renameWithoutReplacing(int fromDir, const char* fromName, int toDir, const char* toName) {
    return ::renameat2(fromDir, fromName, toDir, toName, RENAME_NOREPLACE);
}

int syncFolder(int dirFd) {
    if (::fsync(dirFd) == 0) return 0;
    // Some file systems cannot sync a folder and keep their entries some other way.
    return errno == EINVAL || errno == EROFS ? 0 : -1;
}

struct stat writeFileAtomically(const QString& path, const QByteArray& data) {
    const QString target = finalTarget(path);
    const QByteArray targetBytes = encoded(target);
    // A file its owner made read-only is not replaced behind their back, and a replaced file
    // keeps its permission bits.
    struct stat existing {};
    const bool exists = ::stat(targetBytes.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) fail(path, EISDIR);
    if (exists && ::access(targetBytes.constData(), W_OK) != 0) fail(path, errno);

    const QString folder = folderOf(target);
    const UniqueFd dir(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) fail(path, errno);
    QByteArray temporary = temporaryTemplate(folder);
    UniqueFd fd(::mkostemps(temporary.data(), 5, O_CLOEXEC));
    if (fd.get() < 0) fail(path, errno);
    const auto failAndDrop = [&](int err) {
        ::unlink(temporary.constData());
        fail(path, err);
    };
    if (::fchmod(fd.get(), exists ? existing.st_mode & 07777 : 0666 & ~processUmask()) != 0)
        failAndDrop(errno);
    if (const int err = writeAndSync(fd.get(), data)) failAndDrop(err);
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0) failAndDrop(errno);
    if (::close(fd.release()) != 0) failAndDrop(errno);
    if (::rename(temporary.constData(), targetBytes.constData()) != 0) failAndDrop(errno);
    if (syncFolder(dir.get()) != 0) fail(path, errno);
    return written;
}

QString writeNewFile(const QString& folder, const QString& name, const QByteArray& data) {
    const auto pathOf = [&folder](const QString& n) { return folder + QLatin1Char('/') + n; };
    const UniqueFd dir(::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) fail(pathOf(name), errno);

    QByteArray temporary;  // empty while the file has no name
    const bool unnamed = unnamedFilesUsable();
    int raw = unnamed ? ::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (raw < 0 && (!unnamed || unnamedFilesUnsupported(errno))) {
        temporary = temporaryTemplate(folder);
        raw = ::mkostemps(temporary.data(), 5, O_CLOEXEC);
        if (raw >= 0 && ::fchmod(raw, 0666 & ~processUmask()) != 0) {
            const int err = errno;
            ::close(raw);
            ::unlink(temporary.constData());
            fail(pathOf(name), err);
        }
    }
    if (raw < 0) fail(pathOf(name), errno);
    const UniqueFd file(raw);
    const auto failAndDrop = [&](const QString& n, int err) {
        if (!temporary.isEmpty()) ::unlink(temporary.constData());
        fail(pathOf(n), err);
    };
    if (const int err = writeAndSync(file.get(), data)) failAndDrop(name, err);

    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    const QByteArray temporaryName = temporary.mid(temporary.lastIndexOf('/') + 1);
    for (int n = 1;; ++n) {
        const QString given = numberedName(name, n);
        const QByteArray entry = encoded(given);
        const int rc =
            temporary.isEmpty()
                ? ::linkat(AT_FDCWD, self.constData(), dir.get(), entry.constData(), AT_SYMLINK_FOLLOW)
                : nameTemporary(dir.get(), temporaryName.constData(), entry.constData());
        if (rc != 0) {
            const int err = errno;
            if (err == EEXIST && n < kMaxNumberedNames) continue;
            failAndDrop(given, err);
        }
        if (syncFolder(dir.get()) != 0) fail(pathOf(given), errno);
        return given;
    }
}

void removeLeftoverTemporaries(const QString& folder) {
    struct DirCloser {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(encoded(folder).constData()));
    if (!dir) return;
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const pid_t writer = writerOf(entry->d_name);
        if (writer == 0 || writer == ::getpid() || !processIsGone(writer)) continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlinkat(fd, entry->d_name, 0);
    }
}
