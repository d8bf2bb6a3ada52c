// The per-shot capture: the desktop is frozen, a rectangle is clicked on it and saved; the
// delayed buttons cut that rectangle from a fresh grab made after the wait.
#include <QCheckBox>

#include "app/unit1.h"
#include "capture/capture_labels.h"
#include "capture/desktop_image_form.h"

namespace {
const QString kNoFolderButton = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[指定]ボタンで指定してください。");
}

void TForm1::showWithoutActivating() {
    if (isVisible()) return;
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void TForm1::CropCapSave() {
    // A capture started while the overlay is open (a timer tick, a hot key) sets its own label;
    // this picture keeps the label of the trigger that opened the overlay.
    const QString label = tTxtScshoType;
    blPlaySound = false;
    if (!saveFolderUsable()) {
        services_.dialogs->showMessage(message::kNoFolder);
        return;
    }
    services_.clock->sleepMs(200);
    {
        TForm2 overlay(grabDesktop());
        if (overlay.exec() == QDialog::Accepted) {
            tTxtScshoType = label;
            const CaptureRect r = normalised(overlay.FCaptureRect);
            if (intCaptureTimer > 0) {
                // The overlay is gone by now: the fresh grab shows the screen at the end of the wait.
                services_.clock->sleepMs(intCaptureTimer);
                intCaptureTimer = 0;
                overlay.picture() = grabDesktop();
            }
            const QImage cut =
                cutPicture(overlay.picture(), r.left, r.top, r.right - r.left, r.bottom - r.top);
            showWithoutActivating();
            if (!cut.isNull()) savePicture(cut, cb_Key2_ToClipboard->isChecked());
        } else {
            showWithoutActivating();
        }
    }
    CountImages();
    CalcFolderSizeAndDelete();
    showWithoutActivating();
    playSound();
}

void TForm1::btn_CaptureClick() {
    if (!saveFolderUsable()) {
        services_.dialogs->showMessage(kNoFolderButton);
        return;
    }
    runOffScreen([this] {
        tTxtScshoType = label::kPerShotButton;
        CropCapSave();
    });
}

void TForm1::btn_Capture3Click() { delayedCapture(3000); }

void TForm1::btn_Capture10Click() { delayedCapture(10000); }

void TForm1::delayedCapture(int ms) {
    // No delay outlives its button, whatever happened: saved, cancelled or refused.
    intCaptureTimer = ms;
    struct Clear {
        int& delay;
        ~Clear() { delay = 0; }
    } clear{intCaptureTimer};
    btn_CaptureClick();
}
