// The save folder and the picture list: newest first, with count and total size.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "app/collation.h"
#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"
#include "capture/picture_name.h"
#include "pictures/picture_list.h"
#include "pictures/size_label.h"

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool TForm1::saveFolderUsable() const { return sImageSaveDir.size() >= 2 && IsFolder(sImageSaveDir); }

QString TForm1::picturePath(const QString& item) const { return joinPath(sImageSaveDir, item); }

namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Files only: a symbolic link counts as a file (with its own size) unless it leads to a folder.
bool isListedFile(int dirFd, const char* name, struct stat& own) {
    if (::fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(own.st_mode)) return true;
    if (!S_ISLNK(own.st_mode)) return false;
    struct stat target {};
    return ::fstatat(dirFd, name, &target, 0) != 0 || !S_ISDIR(target.st_mode);
}

}  // namespace

qint64 listedFileSize(const QString& path) {
    struct stat own {};
    return ::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &own, AT_SYMLINK_NOFOLLOW) == 0 ? own.st_size : 0;
}

int TForm1::FileSearch(const QString& SearchDir, const QString& SearchName) {
    // SearchName is "*.ext": the extension is matched without regard to case, one level only.
    const QString suffix = SearchName.mid(1);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(SearchDir).constData()));
    if (!dir) return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(suffix, Qt::CaseInsensitive)) continue;
        // A name that is not valid in the system's encoding cannot be named again from the list:
        // copying, opening or moving it to the trash would fail, and the size cap would stop at it
        // after every capture. Such a file is none of ours; it is left out.
        if (QFile::encodeName(name) != entry->d_name) continue;
        struct stat st {};
        if (!isListedFile(::dirfd(dir.get()), entry->d_name, st)) continue;
        slPNGJPG.append(name);
        FTotalSize += st.st_size;
        ++count;
    }
    return count;
}

void TForm1::CountImages() {
    if (!saveFolderUsable()) return;
    slPNGJPG.clear();
    FTotalSize = 0;
    FileSearch(sImageSaveDir, QStringLiteral("*.png"));
    FileSearch(sImageSaveDir, QStringLiteral("*.jpg"));

    // Descending, so the newest time-stamped name is at the top.
    sortByCollation(slPNGJPG, SortOrder::Descending);

    lb_PicList->setUpdatesEnabled(false);
    lb_PicList->clear();
    lb_PicList->addItems(slPNGJPG);
    lb_PicList->setUpdatesEnabled(true);
    const int count = int(slPNGJPG.size());
    slPNGJPG.clear();

    lbl_Size->setText(sizeLabelText(count, FTotalSize, QLocale()));
    if (lb_PicList->count() > 0) lb_PicList->setCurrentRow(0);
}

void TForm1::btn_FolderClick() {
    const std::optional<QString> folder = services_.dialogs->chooseFolder(QStringLiteral("フォルダの指定"));
    if (!folder) return;
    lbl_Folder->setText(*folder);
    sImageSaveDir = *folder;
    writeSettings([this](IniFile& ini) { ini.writeString(key::kSection, key::Folder, sImageSaveDir); });
    CountImages();
}

void TForm1::btn_OpenFolderClick() {
    if (sImageSaveDir.isEmpty() || !IsFolder(sImageSaveDir)) return;
    services_.shell->openFolder(sImageSaveDir);
}
