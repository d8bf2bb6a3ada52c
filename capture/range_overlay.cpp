// "スクショ範囲指定": the fixed range is clicked on a frozen picture of the desktop.
#include <QLabel>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"
#include "capture/desktop_image_form.h"

void TForm1::btn_SetRectClick() {
    // Off the screen before the desktop is frozen.
    setWindowState(windowState() | Qt::WindowMinimized);
    hide();
    services_.clock->sleepMs(200);
    {
        TForm2 overlay(grabDesktop());
        if (overlay.exec() == QDialog::Accepted) {
            const CaptureRect r = normalised(overlay.FCaptureRect);
            iCapTop = r.top;
            iCapLeft = r.left;
            iCapHeight = r.bottom - r.top;
            iCapWidth = r.right - r.left;
            showRange();
            writeSettings([this](IniFile& ini) {
                ini.writeInteger(key::kSection, key::X, iCapLeft);
                ini.writeInteger(key::kSection, key::Y, iCapTop);
                ini.writeInteger(key::kSection, key::H, iCapHeight);
                ini.writeInteger(key::kSection, key::W, iCapWidth);
            });
        }
    }
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
}
