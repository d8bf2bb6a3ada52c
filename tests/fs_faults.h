#pragma once
// File-system faults for the tests: a read-only file or folder (also when they run as root),
// a small file system that can be filled.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// Makes a file or folder unwritable in a way that binds root as well: root ignores the
// permission bits, so as root the file system's immutable flag stands in for them. Undone on
// destruction, so the temporary folder can be removed.
class ReadOnly {
  public:
    explicit ReadOnly(const QString& path) : path_(QFile::encodeName(path)) {
        if (::geteuid() != 0) {
            struct stat st {};
            if (::stat(path_.constData(), &st) != 0) return;
            mode_ = st.st_mode & 07777;
            ok_ = ::chmod(path_.constData(), mode_ & ~mode_t(0222)) == 0;
            return;
        }
        ok_ = setImmutable(true);
        why_ = ok_ ? QString()
                   : QStringLiteral("this file system has no immutable flag, and root ignores modes");
    }
    ~ReadOnly() {
        if (!ok_) return;
        if (::geteuid() != 0)
            ::chmod(path_.constData(), mode_);
        else
            setImmutable(false);
    }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    bool ok() const { return ok_; }
    QString why() const { return why_; }

  private:
    bool setImmutable(bool on) const {
        const int fd = ::open(path_.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QByteArray path_;
    mode_t mode_ = 0;
    bool ok_ = false;
    QString why_;
};

// A small tmpfs over a folder, unmounted on destruction.
class SmallTmpfs {
  public:
    SmallTmpfs(const QString& where, int kilobytes) : where_(QFile::encodeName(where)) {
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", where_.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(where_.constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

  private:
    QByteArray where_;
    bool mounted_ = false;
};

// Fills the file system of folder up to its last byte with one file.
inline bool fill(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    const QByteArray byte(1, 'f');
    while (::write(fd, byte.constData(), 1) > 0) {
    }
    ::close(fd);
    return true;
}
