/*
 * Acts on a picture given by its list name: the methods that take one ask PictureFolder for its
 * path at each call, then hand the work to the shell or clipboard. The choice of editor is kept in
 * the settings, not in this object, so edit() follows whatever chooseEditor() and
 * pickEditorProgram() last stored. A picture file that is gone makes open() and copyToClipboard()
 * return silently, while one that cannot be decoded throws PlatformError to the caller.
 */
#include "pictures/picture_actions.h"

#include <QFileInfo>
#include <QImageReader>

#include "pictures/picture_folder.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/writable_by_others.h"
#include "settings/ini_file.h"
#include "settings/settings.h"

namespace {

const QString kNoEditor = QStringLiteral("指定されたShift+右クリック用アプリが存在しません");
const QString kBlankAtTheEnds = QStringLiteral(
    "パスの先頭または末尾に空白のあるアプリ、改行を含むアプリは指定できません"
    "（設定ファイルに正しく保存できないため）。\n%1");
const QString kUntrustedSettings = QStringLiteral(
    "Shift+右クリック用アプリを起動しません。\n設定ファイルを他のユーザーが書き換えられるためです: %1");

}  // namespace

// The services struct is copied but holds references, so the services, settings and folder must
// all outlive this object.
PictureActions::PictureActions(PictureActionServices services, Settings& settings, PictureFolder& folder)
    : services_(services), settings_(settings), folder_(folder) {}

void PictureActions::open(const QString& name) {
    const QFileInfo picture(folder_.pathOf(name));
    if (!picture.isFile()) return;
    services_.shell.openFile(picture.absoluteFilePath());
}

void PictureActions::copyToClipboard(const QString& name) {
    const QString path = folder_.pathOf(name);
    const QFileInfo file(path);
    if (!file.isFile()) return;
    // Lower case lets "A.PNG" pass the next test; a ".jpeg" name does not.
    const QString extension = file.suffix().toLower();
    if (extension != QLatin1String("png") && extension != QLatin1String("jpg")) return;
    QImageReader reader(path, extension == QLatin1String("png") ? "png" : "jpeg");
    const QImage picture = reader.read();
    if (picture.isNull())
        throw PlatformError(QStringLiteral("画像を読み込めません: %1\n%2").arg(path, reader.errorString()));
    services_.clipboard.setImage(picture);
}

// "ペイント" stands for whichever known editor is installed: without one, the box names them.
QString noBasicEditorMessage(const QStringList& known) {
    return QStringLiteral(
               "ペイントの代わりに使う画像編集アプリがインストールされていません。\n"
               "次のいずれかをインストールしてください: %1")
        .arg(known.join(QStringLiteral(", ")));
}

void PictureActions::edit(const QString& name) {
    // Stays empty when the locator finds no basic editor or the picked path is no existing file;
    // both end in a message below.
    std::optional<QString> editor;
    if (basicEditorChosen())
        editor = services_.editors.basicEditor();
    else if (QFileInfo(pickedEditor()).isFile())
        editor = pickedEditor();
    if (editor && !basicEditorChosen()) {
        // The program's path comes from the settings file: another user who can change that file
        // would choose what we run.
        if (const QString reason = writableByOthers(settings_.path()); !reason.isEmpty()) {
            services_.dialogs.showMessage(kUntrustedSettings.arg(reason));
            return;
        }
    }
    if (!editor) {
        services_.dialogs.showMessage(
            basicEditorChosen() ? noBasicEditorMessage(services_.editors.knownEditors()) : kNoEditor);
        return;
    }
    // The path as one argument, absolute so no name is ever read as an option.
    const QFileInfo picture(folder_.pathOf(name));
    services_.shell.startProgram(*editor, {picture.absoluteFilePath()}, picture.absolutePath());
}

// Does not ask usable(), so a stored "/" still opens here although it cannot serve as the save
// folder.
void PictureActions::openFolder() {
    const QString folder = folder_.folder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    services_.shell.openFolder(folder);
}

// This flag alone decides in edit(): with both choices stored off, the picked program is used.
bool PictureActions::basicEditorChosen() const { return settings_.flag(Setting::EditorIsBasic); }

QString PictureActions::pickedEditor() const { return settings_.text(Setting::EditorPath); }

void PictureActions::chooseEditor(bool basic, bool picked) {
    settings_.store({{Setting::EditorIsBasic, basic}, {Setting::EditorIsPicked, picked}});
}

bool PictureActions::pickEditorProgram() {
    // Linux programs carry no ".exe": the dialog offers the files that can be run.
    const QString current = pickedEditor();
    // The dialog starts beside the current program: /opt/app/edit gives /opt/app.
    const QString startDir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const std::optional<QString> picked =
        services_.dialogs.chooseExecutable(QStringLiteral("実行ファイル"), startDir);
    if (!picked) return false;
    // Tested before storing, so a refused path leaves the previously stored editor in place.
    if (!IniFile::keepsAsWritten(*picked)) {
        services_.dialogs.showMessage(kBlankAtTheEnds.arg(*picked));
        return false;
    }
    settings_.store(Setting::EditorPath, *picked);
    return true;
}
