#include "platform/writable_by_others.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstring>

namespace {

bool trustedOwner(uid_t uid) { return uid == 0 || uid == ::geteuid(); }

// The user's private group: named as the user, with no member but the user.
bool isPrivateGroup(gid_t gid) {
    const passwd* me = ::getpwuid(::geteuid());
    const group* g = ::getgrgid(gid);
    if (!me || !g || std::strcmp(me->pw_name, g->gr_name) != 0) return false;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, me->pw_name) != 0) return false;
    return true;
}

bool othersMayWrite(const struct stat& st) {
    if (st.st_mode & S_IWOTH) return true;
    return (st.st_mode & S_IWGRP) && st.st_gid != 0 && !isPrivateGroup(st.st_gid);
}

// The folder may not let another user replace entry (absent: nothing to protect it).
QString folderProblem(const QString& folder, const struct stat& dir, const struct stat* entry) {
    if (!trustedOwner(dir.st_uid))
        return QStringLiteral("フォルダ「%1」の所有者が他のユーザーです").arg(folder);
    if (!othersMayWrite(dir)) return {};
    if ((dir.st_mode & S_ISVTX) && entry && trustedOwner(entry->st_uid)) return {};
    return QStringLiteral("フォルダ「%1」に他のユーザーも書き込めます").arg(folder);
}

QString checkPath(const QString& absolute, int depth) {
    // Each pair of folder and entry on the way down, the entry last.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString folder = QStringLiteral("/");
    struct stat dir {};
    if (::lstat("/", &dir) != 0) return QStringLiteral("/ を調べられません");
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString entryPath =
            (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + parts[i];
        struct stat entry {};
        const bool exists = ::lstat(QFile::encodeName(entryPath).constData(), &entry) == 0;
        if (QString problem = folderProblem(folder, dir, exists ? &entry : nullptr); !problem.isEmpty())
            return problem;
        if (!exists) return {};  // nothing further down exists; the folder above could not be swapped
        if (S_ISLNK(entry.st_mode)) {
            // The link itself is safe where it stands; where it leads counts too.
            if (depth > 8) return QStringLiteral("「%1」のリンクが深すぎます").arg(entryPath);
            const QString target = QFileInfo(entryPath).symLinkTarget();
            if (target.isEmpty()) return {};
            const QString rest = parts.mid(i + 1).join(QLatin1Char('/'));
            return checkPath(QDir::cleanPath(rest.isEmpty() ? target : target + QLatin1Char('/') + rest),
                             depth + 1);
        }
        if (i + 1 == parts.size()) {
            if (!trustedOwner(entry.st_uid))
                return QStringLiteral("「%1」の所有者が他のユーザーです").arg(entryPath);
            if (othersMayWrite(entry))
                return QStringLiteral("「%1」は他のユーザーも書き換えられます").arg(entryPath);
            return {};
        }
        folder = entryPath;
        dir = entry;
    }
    return {};
}

}  // namespace

QString writableByOthers(const QString& path) {
    return checkPath(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), 0);
}
