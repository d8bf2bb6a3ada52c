// The cap on the pictures' total size: after each capture the oldest pictures go to the trash
// until the folder is within the cap.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <memory>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"
#include "pictures/integer_text.h"
#include "pictures/picture_list.h"
#include "platform/errors.h"

namespace {

const QString kCapOnNotice = QStringLiteral(
    "自動削除機能がオンになりました。\n\r消えて困る画像は保存フォルダから移動しておいてください。\n\r"
    "(削除された画像はゴミ箱に入ります)");

constexpr qint64 kBytesPerMegabyte = 1048576;
constexpr int kDefaultCap = 100;

QString normalisedCap(const QString& text) {
    return QString::number(integerFromText(text).value_or(kDefaultCap));
}

}  // namespace

void TForm1::CalcFolderSizeAndDelete() {
    if (!chk_Capa->isChecked()) return;
    const QString text = edt_Capa->text();
    const std::optional<int> megabytes = integerFromText(text);
    if (!megabytes) throw PlatformError(QStringLiteral("'%1' は有効な整数値ではありません。").arg(text));
    const qint64 cap = qint64(*megabytes) * kBytesPerMegabyte;

    // The list and total are updated after each move without reading the folder again; one full
    // rebuild at the end gives what rebuilding after every move would have given.
    bool moved = false;
    while (FTotalSize > cap && lb_PicList->count() > 0) {
        const int bottom = lb_PicList->count() - 1;
        const QString path = picturePath(lb_PicList->item(bottom)->text());
        const qint64 size = listedFileSize(path);
        try {
            DeleteToRecycleBin(path);
        } catch (const PlatformError& e) {
            // The bottom picture stays, so trying again would fail again: say which one and why.
            services_.dialogs->showError(e.text());
            break;
        }
        const std::unique_ptr<QListWidgetItem> gone(lb_PicList->takeItem(bottom));
        FTotalSize -= size;
        moved = true;
    }
    if (moved) CountImages();
}

void TForm1::DeleteToRecycleBin(const QString& path) { services_.trash->moveToTrash(path); }

void TForm1::chk_CapaClick() {
    const bool on = chk_Capa->isChecked();
    edt_Capa->setEnabled(on);
    writeSettings([on](IniFile& ini) { ini.writeBool(key::kSection, key::FolderCapacityEnabled, on); });
    if (on) services_.dialogs->showMessage(kCapOnNotice);
}

void TForm1::edt_CapaExit() {
    const QString normal = normalisedCap(edt_Capa->text());
    if (normal != edt_Capa->text()) edt_Capa->setText(normal);
}

void TForm1::edt_CapaMouseLeave() {
    edt_CapaExit();
    const int megabytes = edt_Capa->text().toInt();
    writeSettings(
        [megabytes](IniFile& ini) { ini.writeInteger(key::kSection, key::FolderCapacitySize, megabytes); });
}
