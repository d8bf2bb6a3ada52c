#include "pictures/picture_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <memory>

#include "common/collation.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "settings/ini_file.h"
#include "settings/settings.h"

namespace {

const QString kNoFolder = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[保存フォルダ設定]"
    "ボタンで指定してください。");
const QString kNoFolderButton = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[指定]ボタンで指定してください。");
// A path of one character counts as no folder; "/" is the one a user can choose.
const QString kRoot = QStringLiteral("/");
const QString kRootMessage = QStringLiteral(
    "ルートフォルダ（/）は保存フォルダにできません。\n"
    "[保存フォルダ設定]ボタンで別のフォルダを指定してください。");
const QString kBlankAtTheEnds = QStringLiteral(
    "先頭または末尾に空白のあるフォルダ、改行を含むフォルダは保存フォルダにできません"
    "（設定ファイルに正しく保存できないため）。\n%1");

const QString kUnshowableNames = QStringLiteral(
    "保存フォルダに、名前を表示できない画像ファイルが%1個あります。\n"
    "一覧と画像サイズ合計には含まれず、自動削除もされません。\n%2");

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

// Adds the files of one level whose names end in suffix (any case) to names and their sizes to
// total; counts in unshowable those left out because their names cannot be shown.
void listFiles(const QString& folder, const QString& suffix, QStringList& names, qint64& total,
               int& unshowable) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.endsWith(suffix, Qt::CaseInsensitive)) continue;
        struct stat st {};
        if (!isListedFile(::dirfd(dir.get()), entry->d_name, st)) continue;
        // A name that is not valid in the system's encoding cannot be named again from the list:
        // copying, opening or moving it to the trash would fail, and the size cap would stop at it
        // after every capture. Such a file is left out, and the user is told once.
        if (QFile::encodeName(name) != entry->d_name) {
            ++unshowable;
            continue;
        }
        names.append(name);
        total += st.st_size;
    }
}

}  // namespace

qint64 listedFileSize(const QString& path) {
    struct stat own {};
    return ::fstatat(AT_FDCWD, QFile::encodeName(path).constData(), &own, AT_SYMLINK_NOFOLLOW) == 0
               ? own.st_size
               : 0;
}

PictureFolder::PictureFolder(Settings& settings, Trash& trash, Dialogs& dialogs)
    : settings_(settings), trash_(trash), dialogs_(dialogs) {}

QString PictureFolder::folder() const { return settings_.text(Setting::Folder); }

bool PictureFolder::usable() const {
    const QString path = folder();
    return path.size() >= 2 && QFileInfo(path).isDir();
}

bool PictureFolder::choose(const QString& folder) {
    if (!IniFile::keepsAsWritten(folder)) {
        dialogs_.showMessage(kBlankAtTheEnds.arg(folder));
        return false;
    }
    settings_.store(Setting::Folder, folder);
    if (folder == kRoot) dialogs_.showMessage(kRootMessage);
    if (const std::optional<QString> notice = refresh()) dialogs_.showMessage(*notice);
    return true;
}

QString PictureFolder::unusableMessage(bool button) const {
    if (folder() == kRoot) return kRootMessage;
    return button ? kNoFolderButton : kNoFolder;
}

QString joinPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString PictureFolder::pathOf(const QString& name) const { return joinPath(folder(), name); }

std::optional<QString> PictureFolder::refresh() {
    const int unshowable = readListing();
    if (unshowable == 0 || unshowableReported_.contains(folder())) return std::nullopt;
    unshowableReported_ << folder();
    return kUnshowableNames.arg(unshowable).arg(folder());
}

int PictureFolder::readListing() {
    if (!usable()) return 0;
    QStringList names;
    qint64 total = 0;
    int unshowable = 0;
    listFiles(folder(), QStringLiteral(".png"), names, total, unshowable);
    listFiles(folder(), QStringLiteral(".jpg"), names, total, unshowable);
    // Descending, so the newest time-stamped name is at the top.
    sortByCollation(names, SortOrder::Descending);
    pictures_ = std::move(names);
    totalBytes_ = total;
    emit listingChanged();
    return unshowable;
}

std::optional<QString> PictureFolder::enforceSizeCap(qint64 capBytes) {
    // The listing and total are updated after each move without reading the folder again; one
    // full refresh at the end gives what refreshing after every move would have given.
    bool moved = false;
    std::optional<QString> stuck;
    while (totalBytes_ > capBytes && !pictures_.isEmpty()) {
        const QString path = pathOf(pictures_.last());
        const qint64 size = listedFileSize(path);
        try {
            trash_.moveToTrash(path);
        } catch (const PlatformError& e) {
            // The bottom picture stays, so trying again would fail again: say which one and why.
            stuck = e.text();
            break;
        }
        pictures_.removeLast();
        totalBytes_ -= size;
        moved = true;
    }
    if (moved) readListing();
    return stuck;
}
