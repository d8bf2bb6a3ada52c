// "自動スクショ": the fixed range captured every N minutes, or N seconds in the hidden mode.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"
#include "capture/capture_labels.h"

void TForm1::applyTimerInterval() {
    iTimerMin = cb_Timer->currentText().toInt();
    // A running timer restarts its count with the new interval.
    Timer1->setInterval(iTimerMin * (blTimerSecMode ? 1000 : 60000));
}

void TForm1::chk_TimerClick() {
    const bool on = chk_Timer->isChecked();
    cb_Timer->setEnabled(on);
    lbl_Timer->setEnabled(on);
    if (on)
        Timer1->start();
    else
        Timer1->stop();
    writeSettings([on](IniFile& ini) { ini.writeBool(key::kSection, key::TimerEnabled, on); });
}

void TForm1::cb_TimerChange() {
    writeSettings([this](IniFile& ini) {
        ini.writeInteger(key::kSection, key::TimerNumber, cb_Timer->currentIndex());
    });
    applyTimerInterval();
}

void TForm1::lbl_TimerMouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton || !services_.input->shiftDown()) return;
    blTimerSecMode = !blTimerSecMode;
    writeSettings(
        [this](IniFile& ini) { ini.writeBool(key::kSection, key::blTimerSecMode, blTimerSecMode); });
    QPalette pal = lbl_Timer->palette();
    if (blTimerSecMode) {
        lbl_Timer->setText(QStringLiteral("秒毎"));
        pal.setColor(QPalette::WindowText, QColor(255, 0, 0));
        lbl_Timer->setPalette(pal);
        services_.dialogs->showMessage(QStringLiteral(
            "自動スクショの単位を「秒」に変更しました。\n\r\n\r【注意】\n\rパソコン性能によっては高負荷により"
            "操作不能になるかもしれまんせん。"
            "\n\rもしそうなった場合は、Kasumiro "
            "の設定をリセットするために、パソコンを再起動（もしくは電源ボタン長押しして強制停止）し、"
            "再起動後にKasumiroフォルダ内のファイル「ユーザー設定」を削除してください。"));
    } else {
        lbl_Timer->setText(QStringLiteral("分毎"));
        pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        lbl_Timer->setPalette(pal);
        services_.dialogs->showMessage(QStringLiteral("自動スクショの単位を「分」に戻しました。"));
    }
    cb_TimerChange();
}

void TForm1::Timer1Timer() {
    if (!saveFolderUsable()) {
        stopTimedCapture();
        services_.dialogs->showMessage(message::kNoFolder);
        return;
    }
    if (!fixedRangeSet()) {
        stopTimedCapture();
        services_.dialogs->showMessage(message::kNoRange);
        return;
    }
    tTxtScshoType = label::kFixedTimer;
    CapSave();
}
