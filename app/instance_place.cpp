#include "app/instance_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cerrno>

#include "platform/unique_fd.h"

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;
constexpr qsizetype kLongestDisplayKey = 40;  // keeps the socket path within its 108 bytes

// A folder we own, not a link, that no other user can read, enter or write; empty when it is.
QString privacyProblem(const QString& folder, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
    if (st.st_uid != ::geteuid()) return QStringLiteral("%1 belongs to another user").arg(folder);
    if (st.st_mode & kOthersBits) return QStringLiteral("%1 is open to other users").arg(folder);
    return {};
}

QString checkedRuntimeFolder(const QString& folder) {
    if (!QDir::isAbsolutePath(folder)) return QStringLiteral("%1 is not an absolute path").arg(folder);
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(folder, systemReason(errno));
    return privacyProblem(folder, st);
}

// Another user may rename or remove entries of a folder it can write to, unless the sticky bit
// protects entries it does not own.
QString swapProblem(const QString& parent) {
    struct stat st {};
    if (::stat(QFile::encodeName(parent).constData(), &st) != 0)
        return QStringLiteral("%1: %2").arg(parent, systemReason(errno));
    const bool othersWrite = st.st_mode & (S_IWGRP | S_IWOTH);
    const bool trustedOwner = st.st_uid == 0 || st.st_uid == ::geteuid();
    if (othersWrite && !(st.st_mode & S_ISVTX))
        return QStringLiteral("other users may replace folders in %1").arg(parent);
    if (!trustedOwner && !(st.st_mode & S_ISVTX))
        return QStringLiteral("%1 belongs to another user").arg(parent);
    return {};
}

// "<temporary folder>/kasumiro-<uid>", made 0700 when missing and checked through a descriptor
// that did not follow a link.
InstancePlace privateTemporaryFolder() {
    const QString parent = QDir::tempPath();
    const QString folder = QStringLiteral("%1/kasumiro-%2").arg(parent).arg(::geteuid());
    if (QString problem = swapProblem(parent); !problem.isEmpty()) return {{}, problem};
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {{}, QStringLiteral("%1: %2").arg(folder, systemReason(errno))};
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return {{}, QStringLiteral("%1: %2").arg(folder, systemReason(errno))};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {{}, QStringLiteral("%1: %2").arg(folder, systemReason(errno))};
    if (QString problem = privacyProblem(folder, st); !problem.isEmpty()) return {{}, problem};
    return {folder, {}};
}

}  // namespace

QString displayKey() {
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qgetenv("DISPLAY");
    QString key;
    for (const char c : display) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == ':' || c == '_' || c == '-';
        key += plain ? QChar::fromLatin1(c) : QLatin1Char('_');
    }
    // A display given as a long path keeps its end, where the names differ, and a digest of the
    // whole, so that two long paths never share a key.
    if (key.size() > kLongestDisplayKey) {
        const QByteArray digest =
            QCryptographicHash::hash(display, QCryptographicHash::Sha256).toHex().left(16);
        key = key.right(kLongestDisplayKey - 17) + QLatin1Char('-') + QString::fromLatin1(digest);
    }
    return key;
}

InstancePlace instancePlace(const QString& name) {
    const QString display = displayKey();
    const QString fileName = display.isEmpty() ? name : QStringLiteral("%1-%2").arg(name, display);
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    QString runtimeProblem;
    if (!runtime.isEmpty()) {
        runtimeProblem = checkedRuntimeFolder(runtime);
        if (runtimeProblem.isEmpty()) return {QStringLiteral("%1/%2").arg(runtime, fileName), {}};
    }
    InstancePlace place = privateTemporaryFolder();
    if (!place.base.isEmpty()) {
        place.base += QLatin1Char('/') + fileName;
        return place;
    }
    if (!runtimeProblem.isEmpty()) place.problem = runtimeProblem + QStringLiteral("; ") + place.problem;
    return place;
}
