// The fixed-range capture and the steps every capture shares: grab, cut, save.
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <algorithm>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"
#include "capture/capture_labels.h"
#include "capture/image_encoders.h"
#include "capture/picture_name.h"
#include "platform/atomic_file.h"

bool TForm1::fixedRangeSet() const {
    return iCapLeft != 0 || iCapTop != 0 || iCapWidth != 0 || iCapHeight != 0;
}

void TForm1::stopTimedCapture() {
    // Stopped before any message box opens, so no tick runs while it is on screen.
    Timer1->stop();
    chk_Timer->setChecked(false);
    chk_TimerClick();
}

void TForm1::CapSave() {
    blPlaySound = false;
    if (!saveFolderUsable()) {
        services_.dialogs->showMessage(message::kNoFolder);
        return;
    }
    if (!fixedRangeSet()) {
        stopTimedCapture();
        services_.dialogs->showMessage(message::kNoRange);
        return;
    }
    const QImage desktop = grabDesktop();
    const QImage cut = cutPicture(desktop, iCapLeft, iCapTop, iCapWidth, iCapHeight);
    if (!cut.isNull()) savePicture(cut, cb_Key1_ToClipboard->isChecked());
    CountImages();
    CalcFolderSizeAndDelete();
    playSound();
}

QImage TForm1::grabDesktop() { return services_.screen->grabDesktop(); }

QImage TForm1::cutPicture(const QImage& desktop, int left, int top, int width, int height) {
    // A range that reaches past the desktop is clipped to it; nothing is left of an empty one.
    // Edges in 64 bits: stored values near the 32-bit limits must not wrap around.
    if (width <= 0 || height <= 0) return {};
    const qint64 x1 = std::max<qint64>(left, 0);
    const qint64 y1 = std::max<qint64>(top, 0);
    const qint64 x2 = std::min<qint64>(qint64(left) + width, desktop.width());
    const qint64 y2 = std::min<qint64>(qint64(top) + height, desktop.height());
    if (x1 >= x2 || y1 >= y2) return {};
    // A read-only view into the desktop picture, which the caller keeps while it uses the cut:
    // the pixels are read once by the encoder, so copying megabytes of them would be waste.
    const int bytesPerPixel = desktop.depth() / 8;
    return QImage(desktop.constScanLine(int(y1)) + x1 * bytesPerPixel, int(x2 - x1), int(y2 - y1),
                  desktop.bytesPerLine(), desktop.format());
}

void TForm1::savePicture(const QImage& cut, bool toClipboard) {
    blPlaySound = true;
    const bool png = cb_PNGorJPG->currentIndex() == 0;
    // The clipboard keeps its picture long after the desktop picture is gone: it gets a copy.
    if (toClipboard) services_.clipboard->setImage(cut.copy());
    const QByteArray encoded = png ? encodePng(cut) : encodeJpeg(cut, 90);
    const QString name = pictureFileName(services_.clock->now(), tTxtScshoType, png);
    writeFileAtomically(joinPath(sImageSaveDir, name), encoded, false);
}

void TForm1::btn_ShotRectClick() {
    runOffScreen([this] {
        tTxtScshoType = label::kFixedButton;
        CapSave();
    });
}

void TForm1::runOffScreen(const std::function<void()>& capture) {
    // Off the screen before the grab; back afterwards even when the capture failed, since a
    // hidden window would otherwise be lost to the user.
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
    services_.clock->sleepMs(200);
    struct Restore {
        TForm1* form;
        ~Restore() {
            form->services_.clock->sleepMs(200);
            form->setAttribute(Qt::WA_ShowWithoutActivating, true);
            form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
            form->show();
            form->setAttribute(Qt::WA_ShowWithoutActivating, false);
            form->raise();
            form->activateWindow();
        }
    } restore{this};
    capture();
}

void TForm1::cb_PNGorJPGChange() {
    writeSettings([this](IniFile& ini) {
        ini.writeInteger(key::kSection, key::PNGorJPGNumber, cb_PNGorJPG->currentIndex());
    });
}

void TForm1::cb_Key1_ToClipboardClick() {
    writeSettings([this](IniFile& ini) {
        ini.writeBool(key::kSection, key::ToClipboard1Enabled, cb_Key1_ToClipboard->isChecked());
    });
}

void TForm1::cb_Key2_ToClipboardClick() {
    writeSettings([this](IniFile& ini) {
        ini.writeBool(key::kSection, key::ToClipboard2Enabled, cb_Key2_ToClipboard->isChecked());
    });
}
