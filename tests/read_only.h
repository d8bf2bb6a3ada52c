#pragma once
// Makes a file or folder unwritable for the tests, also when they run as root.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
