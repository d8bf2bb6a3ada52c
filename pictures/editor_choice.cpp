// Which program Shift + right click opens a picture in: the basic picture editor ("ペイント") or a
// program the user picked ("任意").
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"

void TForm1::rdo1Click() { RadioEditorSettings(); }

void TForm1::RadioEditorSettings() {
    const bool paint = rdo1->isChecked();
    btn_Editor->setEnabled(!paint);
    lbl_Editor->setEnabled(!paint);
    const bool other = rdo2->isChecked();
    writeSettings([paint, other](IniFile& ini) {
        ini.writeBool(key::kSection, key::rdo1, paint);
        ini.writeBool(key::kSection, key::rdo2, other);
    });
}

void TForm1::btn_EditorClick() {
    // Linux programs carry no ".exe": the dialog offers the files that can be run.
    const QString startDir = sEditorAppPath.isEmpty() ? QString() : QFileInfo(sEditorAppPath).absolutePath();
    const std::optional<QString> picked =
        services_.dialogs->chooseExecutable(QStringLiteral("実行ファイル"), startDir);
    if (!picked) return;
    sEditorAppPath = *picked;
    lbl_Editor->setText(QFileInfo(sEditorAppPath).fileName());
    writeSettings(
        [this](IniFile& ini) { ini.writeString(key::kSection, key::EditorAppPath, sEditorAppPath); });
}
