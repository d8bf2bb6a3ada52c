#pragma once
// The freedesktop.org trash. A file on the home trash's file system goes to the home trash; a file
// on another file system goes to that file system's own trash ($topdir/.Trash/$uid, or
// $topdir/.Trash-$uid). Moves are renames only: a file is never copied, never put over another
// one, and a move that cannot be made leaves the file where it was. The trash's folders are opened
// one level at a time without following links, checked on their descriptors (ours, private) and
// used through them, so another user cannot redirect a move. Only files and links are moved.
#include <sys/types.h>

#include <QString>
#include <functional>
#include <memory>

#include "platform/services.h"

class FreedesktopTrash : public Trash {
  public:
    // topDirOf: the top folder of the file system holding a path (its mount point).
    using TopDirFinder = std::function<QString(const QString& path)>;
    FreedesktopTrash(QString homeTrash, uid_t uid, TopDirFinder topDirOf);
    // The home trash of this user and the real mount points.
    static std::unique_ptr<FreedesktopTrash> forCurrentUser();

    void moveToTrash(const QString& path) override;

  private:
    QString homeTrash_;
    uid_t uid_;
    TopDirFinder topDirOf_;
};

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset or not absolute.
QString homeTrashPath();
// The mount point of the file system that holds path, found by walking up while the device stays
// the same (from the folder's real path, so a linked folder counts where it really is).
QString mountPointOf(const QString& path);
