#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {


// Read once, before any worker thread exists: umask() can only be read by setting it.
mode_t processUmask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }();
    return mask;
}

[[noreturn]] void fail(const QString& path, int err) {
    throw PlatformError(QStringLiteral("ファイルを書き込めません: %1\n%2").arg(path, systemReason(err)));
}

}  // namespace

void writeFileAtomically(const QString& path, const QByteArray& data, bool sync) {
    const QFileInfo info(path);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(path);
    // A file its owner made read-only is not replaced behind their back, and a replaced file
    // keeps its permission bits.
    struct stat existing {};
    const bool exists = ::stat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) fail(path, EISDIR);
    if (exists && ::access(target.constData(), W_OK) != 0) fail(path, errno);
    QByteArray tmpl = dir + "/.kasumiro-XXXXXX.part";
    UniqueFd fd(::mkostemps(tmpl.data(), 5, O_CLOEXEC));
    if (fd.get() < 0) fail(path, errno);
    ::fchmod(fd.get(), exists ? existing.st_mode & 07777 : 0666 & ~processUmask());

    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            ::unlink(tmpl.constData());
            fail(path, err);
        }
        p += n;
        left -= n;
    }
    if (sync && ::fsync(fd.get()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        fail(path, err);
    }
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        fail(path, err);
    }
    if (::rename(tmpl.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(tmpl.constData());
        fail(path, err);
    }
}
