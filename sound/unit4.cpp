/*
 * Shows the random-sound switch and its three folder boxes, and copies them to and from the main
 * window's flags. The flags are loaded once, at construction; after that the boxes keep their own
 * state from one opening to the next. The switch is written back at every change, the folder flags
 * only when the dialog closes. Code that changes chF2RND elsewhere must therefore set chkRND too,
 * as TForm1::RndSetting() does.
 */
#include "sound/unit4.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "app/unit1.h"

namespace {

QFont dialogFont() {
    QFont f;
    f.setFamilies({QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP")});
    f.setPixelSize(13);
    return f;
}

template <class W>
W* place(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    auto* widget = new W(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

}  // namespace

// The signals are connected before FormCreate() loads the flags, so a stored switch that is on
// already runs chkRNDClick(). That only writes the same value back. main is kept by reference and
// must outlive the dialog.
TForm4::TForm4(TForm1& main, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      main_(main) {
    buildControls();
    connect(chkRND, &QCheckBox::toggled, this, &TForm4::chkRNDClick);
    connect(btnClose, &QPushButton::clicked, this, &TForm4::btnCloseClick);
    FormCreate();
}

void TForm4::buildControls() {
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("ランダム撮影音"));
    setFont(dialogFont());
    setFixedSize(161, 146);
    chkRND = place<QCheckBox>(this, "chkRND", QStringLiteral("ランダム撮影音"), 5, 4, 108, 17);
    GroupBox1 =
        place<QGroupBox>(this, "GroupBox1", QStringLiteral("ランダム再生対象フォルダ"), 8, 28, 145, 78);
    chkRND1 = place<QCheckBox>(GroupBox1, "chkRND1", QStringLiteral("1"), 19, 35, 30, 17);
    chkRND2 = place<QCheckBox>(GroupBox1, "chkRND2", QStringLiteral("2"), 61, 35, 30, 17);
    chkRND3 = place<QCheckBox>(GroupBox1, "chkRND3", QStringLiteral("3"), 99, 35, 30, 17);
    btnClose = place<QPushButton>(this, "btnClose", QStringLiteral("閉じる"), 96, 113, 57, 25);
    // The group's title stays black while the group is disabled; its boxes grey out as usual.
    const QPalette boxPalette = chkRND1->palette();
    QPalette groupPalette = GroupBox1->palette();
    groupPalette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::black);
    GroupBox1->setPalette(groupPalette);
    for (QCheckBox* box : {chkRND, chkRND1, chkRND2, chkRND3}) box->setFocusPolicy(Qt::ClickFocus);
    // Set explicitly because the boxes would otherwise inherit the group's changed palette and
    // stay black when disabled.
    for (QCheckBox* box : {chkRND1, chkRND2, chkRND3}) box->setPalette(boxPalette);
    // Where the fallback CJK font runs wider than the designed one, the group's title is narrowed
    // a little rather than cut off.
    QFont titleFont = dialogFont();
    // At most six steps, 95 down to 70 percent; the loop ends early once the title plus 16 pixels
    // fits the group's width of 145.
    for (int stretch = 95;
         GroupBox1->fontMetrics().horizontalAdvance(GroupBox1->title()) + 16 > GroupBox1->width() &&
         stretch >= 70;
         stretch -= 5) {
        titleFont.setStretch(stretch);
        GroupBox1->setFont(titleFont);
    }
    // Undoes the narrowing for the boxes, which inherit the group's font.
    for (QCheckBox* box : {chkRND1, chkRND2, chkRND3}) box->setFont(dialogFont());
    GroupBox1->setEnabled(false);
}

void TForm4::FormCreate() {
    LoadRndChecks();
    UpdateRndGroup();
}

void TForm4::LoadRndChecks() {
    chkRND->setChecked(main_.chF2RND);
    chkRND1->setChecked(main_.chF2RND1);
    chkRND2->setChecked(main_.chF2RND2);
    chkRND3->setChecked(main_.chF2RND3);
}

// Leaves the three folder flags alone, so it can run in the middle of LoadRndChecks() without
// overwriting flags not yet loaded.
void TForm4::UpdateRndGroup() {
    // The main window follows the switch at once, while the dialog is still open.
    main_.chF2RND = chkRND->isChecked();
    GroupBox1->setEnabled(main_.chF2RND);
    for (QCheckBox* box : {chkRND1, chkRND2, chkRND3}) box->setEnabled(GroupBox1->isEnabled());
}

void TForm4::chkRNDClick() { UpdateRndGroup(); }

void TForm4::btnCloseClick() { close(); }

void TForm4::FormClose() {
    main_.chF2RND = chkRND->isChecked();
    main_.chF2RND1 = chkRND1->isChecked();
    main_.chF2RND2 = chkRND2->isChecked();
    main_.chF2RND3 = chkRND3->isChecked();
}

// The flags are copied before the base class ends exec(), so the caller that stores them right
// afterwards sees the final state.
void TForm4::done(int result) {
    FormClose();
    QDialog::done(result);
}
