/*
 * Edits a copy of the random-sound choice in a small window of fixed size. The controls hold the
 * state while the window is open: changes of the switch reach the caller at once through the
 * callback, the folder ticks only through the value edit() returns. followSwitch() keeps the
 * folder boxes usable only while the switch is on.
 */
#include "sound/random_sound_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "common/ui_font.h"

namespace {

template <class W>
W* place(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    auto* widget = new W(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

}  // namespace

RandomSoundDialog::RandomSoundDialog(const RandomSoundChoice& choice, std::function<void(bool)> switchChanged,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      switchChanged_(std::move(switchChanged)) {
    // The switch is connected last, so filling it in sends no toggled signal. The direct
    // followSwitch() call then sets the folder group and runs the callback once, also when the
    // switch starts off.
    buildControls();
    randomSwitch_->setChecked(choice.on);
    for (std::size_t i = 0; i < folders_.size(); ++i) folders_[i]->setChecked(choice.folders[i]);
    followSwitch();
    connect(randomSwitch_, &QCheckBox::toggled, this, &RandomSoundDialog::followSwitch);
}

void RandomSoundDialog::buildControls() {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("ランダム撮影音"));
    setFont(uiFont());
    setFixedSize(161, 146);
    randomSwitch_ = place<QCheckBox>(this, "chkRND", QStringLiteral("ランダム撮影音"), 5, 4, 108, 17);
    folderGroup_ =
        place<QGroupBox>(this, "GroupBox1", QStringLiteral("ランダム再生対象フォルダ"), 8, 28, 145, 78);
    folders_ = {place<QCheckBox>(folderGroup_, "chkRND1", QStringLiteral("1"), 19, 35, 30, 17),
                place<QCheckBox>(folderGroup_, "chkRND2", QStringLiteral("2"), 61, 35, 30, 17),
                place<QCheckBox>(folderGroup_, "chkRND3", QStringLiteral("3"), 99, 35, 30, 17)};
    auto* close = place<QPushButton>(this, "btnClose", QStringLiteral("閉じる"), 96, 113, 57, 25);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // The group's title stays black while the group is disabled; its boxes grey out as usual.
    const QPalette boxPalette = folders_[0]->palette();
    QPalette groupPalette = folderGroup_->palette();
    groupPalette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    folderGroup_->setPalette(groupPalette);
    randomSwitch_->setFocusPolicy(Qt::ClickFocus);
    for (QCheckBox* box : folders_) {
        box->setFocusPolicy(Qt::ClickFocus);
        // A child widget inherits its parent's palette, so without its own copy, taken before the
        // change, a disabled box would turn black like the title.
        box->setPalette(boxPalette);
    }
    // Where the fallback CJK font runs wider than the designed one, the group's title is narrowed
    // a little rather than cut off.
    QFont titleFont = uiFont();
    // Tries 95, 90 and so on down to 70 percent until the title fits. With 16 pixels kept free, a
    // group 145 wide leaves 129 for the text; at 70 the loop stops, fitting or not.
    for (int stretch = 95;
         folderGroup_->fontMetrics().horizontalAdvance(folderGroup_->title()) + 16 > folderGroup_->width() &&
         stretch >= 70;
         stretch -= 5) {
        titleFont.setStretch(stretch);
        folderGroup_->setFont(titleFont);
    }
    // The narrowed group font would otherwise pass down to the boxes.
    for (QCheckBox* box : folders_) box->setFont(uiFont());
    folderGroup_->setEnabled(false);
}

void RandomSoundDialog::followSwitch() {
    const bool on = randomSwitch_->isChecked();
    folderGroup_->setEnabled(on);
    for (QCheckBox* box : folders_) box->setEnabled(on);
    if (switchChanged_) switchChanged_(on);
}

RandomSoundChoice RandomSoundDialog::choice() const {
    return {randomSwitch_->isChecked(),
            {folders_[0]->isChecked(), folders_[1]->isChecked(), folders_[2]->isChecked()}};
}

RandomSoundChoice RandomSoundDialog::edit() {
    exec();
    return choice();
}
