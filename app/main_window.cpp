/*
 * Builds the main window at fixed pixel places and ties its controls to the parts that Program
 * holds. The constructor makes the controls, gives them hints, fills the lists and then connects
 * them; showing the stored settings and making the print dialog are separate calls, and print()
 * needs the latter. A control's signal runs a handler that calls into the settings, the capture
 * pipeline, the picture folder or the sound, and changes come back as signals that end in the show
 * methods. Check boxes and radio buttons are set there with their signals blocked, so that showing
 * a value does not store it again.
 */
#include "app/main_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QtGlobal>
#include <cmath>

#include "app/event_hook.h"
#include "app/hint_bar.h"
#include "app/program.h"
#include "app/program_icon.h"
#include "app/window_order.h"
#include "capture/off_screen.h"
#include "common/ui_font.h"
#include "pictures/print_dialog.h"
#include "pictures/size_label.h"
#include "platform/services.h"
#include "platform/wayland_session.h"
#include "settings/choice_lists.h"
#include "settings/hot_key_table.h"
#include "sound/random_sound_dialog.h"

namespace {

// Makes a control owned by parent, at a place counted from the parent's corner. The plain font is
// set explicitly, since a child of a group box would otherwise inherit the bold title font.
template <class W>
W* place(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    widget->setFont(uiFont(13));
    return widget;
}

template <class W>
W* placeText(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    W* widget = place<W>(parent, name, x, y, w, h);
    widget->setText(text);
    return widget;
}

QGroupBox* placeGroup(QWidget* parent, const char* name, const QString& title, int x, int y, int w, int h) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, h);
    box->setFont(uiFont(13, true));
    return box;
}

QComboBox* placeList(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* combo = place<QComboBox>(parent, name, x, y, w, h);
    combo->setEditable(false);
    combo->setFocusPolicy(Qt::ClickFocus);
    return combo;
}

// A label that sizes itself to its text, like the range values.
QLabel* placeAutoLabel(QWidget* parent, const char* name, int x, int y) {
    // The width 10 lasts until adjustSize. Later texts differ in length, which is why showRange
    // calls adjustSize again.
    auto* label = placeText<QLabel>(parent, name, QStringLiteral("0"), x, y, 10, 17);
    label->adjustSize();
    return label;
}

// A capture key's row: its caption, the modifier and key lists, and the clipboard box below.
struct ChordRowNames {
    const char* caption;
    const char* modifiers;
    const char* keys;
    const char* toClipboard;
};
struct ChordRow {
    QComboBox* modifiers;
    QComboBox* keys;
    QCheckBox* toClipboard;
};
// Builds the part that the fixed-range and the region group have in common. The x places of
// caption and lists are the same in both, so only their heights and the rectangle of the clipboard
// box are passed in.
ChordRow placeChordRow(QWidget* group, const ChordRowNames& names, int captionY, int listY, QRect box) {
    placeText<QLabel>(group, names.caption, QStringLiteral("スクショキー"), 10, captionY, 59, 17);
    return {placeList(group, names.modifiers, 72, listY, 64, 25),
            placeList(group, names.keys, 137, listY, 120, 25),
            placeText<QCheckBox>(group, names.toClipboard,
                                 QStringLiteral("保存と同時に画像をクリップボードへコピー"), box.x(), box.y(),
                                 box.width(), box.height())};
}

// Rows of the picture list are 17 pixels high, whatever the font says.
class FixedRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 17};
    }
};

// A picture list that keeps one item selected while it holds any: Ctrl + click or Ctrl + Space
// on the selected item would otherwise clear the selection, after which the list's actions have
// no picture.
class OneSelectedList : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    // The view asks here what a click or key should do to the selection. The answer becomes
    // NoUpdate in the three cases that would leave nothing selected: a Deselect, a Toggle of an
    // item that is selected, and a Clear with no item under it, as when the empty area below the
    // rows is clicked. A Clear with a valid index passes, as it goes with selecting that item.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        const QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
        const bool unselects =
            command.testFlag(QItemSelectionModel::Deselect) ||
            (command.testFlag(QItemSelectionModel::Toggle) && selectionModel()->isSelected(index)) ||
            (command.testFlag(QItemSelectionModel::Clear) && !index.isValid());
        return unselects ? QItemSelectionModel::NoUpdate : command;
    }
};

// The controls keep their designed sizes; where the fallback CJK font runs wider than the
// designed one, the text is narrowed a little instead of being cut off.
void narrowTextToFit(QWidget* w) {
    // Push buttons are measured by text width plus a margin of 6 pixels, so the 50 pixel print
    // button takes up to 44. The other three kinds ask sizeHint, which counts the check mark or
    // radio circle too. Group boxes, lists and fields are none of these and keep their font.
    const auto tooWide = [w] {
        if (auto* button = qobject_cast<QPushButton*>(w))
            return button->fontMetrics().horizontalAdvance(button->text()) + 6 > button->width();
        const bool fixedText =
            qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w);
        return fixedText && w->sizeHint().width() > w->width();
    };
    QFont f = w->font();
    // At most six steps, 95 down to 70, measured again after each one. If 85 is the first to fit,
    // the font stays there; if 70 is still too wide, the text stays at 70.
    for (int stretch = 95; tooWide() && stretch >= 70; stretch -= 5) {
        f.setStretch(stretch);
        w->setFont(f);
    }
}

// A Linux user starts a session by logging in; only on Windows does the box name Windows.
QString startAtLogonCaption() {
#ifdef Q_OS_WIN
    return QStringLiteral("Windows起動時に自動実行する");
#else
    return QStringLiteral("ログイン時に自動実行する");
#endif
}

}  // namespace

// Sets the member pointers that the rest of the class uses unchecked, so the constructor calls it
// first. The loops at the end need the finished set of children. Controls that start greyed depend
// on a check box that is still off; showSettings brings both to the stored state.
void MainWindow::buildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kasumiro　ver.1.40　　※このアプリはサイズ変更可能です"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(669, 537);
    setFont(uiFont(13));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    auto* folderGroup = placeGroup(this, "GroupBox1",
                                   QStringLiteral("[設定1] 保存フォルダ/容量管理/編集/印刷"), 8, 8, 383, 495);
    chooseFolderButton_ = placeText<QPushButton>(folderGroup, "btn_Folder",
                                                 QStringLiteral("保存フォルダ設定"), 16, 28, 110, 25);
    folderLabel_ = place<QLabel>(folderGroup, "lbl_Folder", 130, 31, 205, 17);
    folderLabel_->setCursor(Qt::PointingHandCursor);
    openFolderButton_ = place<QPushButton>(folderGroup, "btn_OpenFolder", 343, 36, 27, 22);
    openFolderButton_->setIcon(folderIcon());
    openFolderButton_->setIconSize(QSize(18, 18));
    pictureList_ = place<OneSelectedList>(folderGroup, "lb_PicList", 16, 58, 354, 324);
    // The list does not own its delegate; making the list the delegate's parent gets it deleted
    // with the list.
    pictureList_->setItemDelegate(new FixedRowDelegate(pictureList_));
    pictureList_->setUniformItemSizes(true);
    pictureList_->viewport()->setCursor(Qt::PointingHandCursor);
    sizeLabel_ = place<QLabel>(folderGroup, "lbl_Size", 16, 383, 278, 17);
    printButton_ = placeText<QPushButton>(folderGroup, "btnPrint", QStringLiteral("印刷"), 321, 382, 50, 25);
    printButton_->setFont(uiFont(13, true));
    sizeCapBox_ = placeText<QCheckBox>(folderGroup, "chk_Capa",
                                       QStringLiteral("画像サイズ合計管理（自動削除）"), 16, 406, 209, 17);
    sizeCapField_ = place<QLineEdit>(folderGroup, "edt_Capa", 215, 402, 54, 25);
    sizeCapField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeCapField_->setAttribute(Qt::WA_InputMethodEnabled, false);
    sizeCapField_->setEnabled(false);
    auto* megabytes = placeText<QLabel>(folderGroup, "Label17", QStringLiteral("MB"), 272, 406, 20, 17);
    megabytes->setCursor(Qt::PointingHandCursor);
    auto* editorCaption = placeText<QLabel>(folderGroup, "Label3",
                                            QStringLiteral("Shift+右クリックで開くアプリ"), 16, 442, 144, 17);
    editorCaption->setCursor(Qt::PointingHandCursor);
    basicEditorRadio_ =
        placeText<QRadioButton>(folderGroup, "rdo1", QStringLiteral("ペイント"), 16, 465, 67, 17);
    basicEditorRadio_->setChecked(true);
    pickedEditorRadio_ =
        placeText<QRadioButton>(folderGroup, "rdo2", QStringLiteral("任意"), 88, 465, 50, 17);
    pickEditorButton_ =
        placeText<QPushButton>(folderGroup, "btn_Editor", QStringLiteral("指定"), 140, 462, 49, 23);
    editorLabel_ = place<QLabel>(folderGroup, "lbl_Editor", 194, 464, 169, 17);
    editorLabel_->setCursor(Qt::PointingHandCursor);

    auto* formatGroup = placeGroup(this, "GroupBox3", QStringLiteral("[設定2] 画像"), 397, 8, 93, 88);
    placeText<QLabel>(formatGroup, "Label2", QStringLiteral("画像形式"), 8, 27, 52, 17);
    formatList_ = placeList(formatGroup, "cb_PNGorJPG", 8, 49, 66, 23);
    formatList_->setFont(uiFont(12));

    auto* soundGroup = placeGroup(this, "GroupBox5", QStringLiteral("[設定3] 撮影音"), 496, 8, 165, 88);
    soundBox_ = placeText<QCheckBox>(soundGroup, "chk_Sound", QStringLiteral("撮影音"), 10, 28, 73, 17);
    soundList_ = placeList(soundGroup, "cmb_Sound", 10, 49, 107, 23);
    soundList_->setFont(uiFont(12));
    soundList_->setMaxVisibleItems(16);
    soundList_->setEnabled(false);
    playButton_ = placeText<QPushButton>(soundGroup, "btn_Play", QStringLiteral("再生"), 117, 48, 40, 25);

    auto* fixedGroup =
        placeGroup(this, "GroupBox2", QStringLiteral("[設定4] 固定範囲スクショ"), 395, 102, 264, 197);
    chooseRangeButton_ = placeText<QPushButton>(fixedGroup, "btn_SetRect", QStringLiteral("スクショ範囲指定"),
                                                10, 28, 116, 25);
    captureFixedNow_ =
        placeText<QPushButton>(fixedGroup, "btn_ShotRect", QStringLiteral("今すぐ撮影"), 135, 28, 69, 25);
    captureFixedNow_->setFont(uiFont(13, true));
    placeText<QLabel>(fixedGroup, "Label7", QStringLiteral("Ｘ："), 24, 59, 26, 17);
    rangeLeft_ = placeAutoLabel(fixedGroup, "lbl_X", 52, 59);
    placeText<QLabel>(fixedGroup, "Label9", QStringLiteral("幅："), 116, 59, 26, 17);
    rangeWidth_ = placeAutoLabel(fixedGroup, "lbl_W", 144, 59);
    placeText<QLabel>(fixedGroup, "Label8", QStringLiteral("Ｙ："), 24, 76, 26, 17);
    rangeTop_ = placeAutoLabel(fixedGroup, "lbl_Y", 52, 76);
    placeText<QLabel>(fixedGroup, "Label10", QStringLiteral("高："), 116, 76, 26, 17);
    rangeHeight_ = placeAutoLabel(fixedGroup, "lbl_H", 144, 76);
    // The caption at 105 is 17 high and the lists at 101 are 25 high, so both have their middle at
    // 113.5. The rectangle belongs to the clipboard box.
    const ChordRow fixedRow = placeChordRow(
        fixedGroup, {"Label4", "cb_KeyAdd1", "cb_Key1", "cb_Key1_ToClipboard"}, 105, 101, {10, 135, 259, 17});
    fixedModifierList_ = fixedRow.modifiers;
    fixedKeyList_ = fixedRow.keys;
    fixedToClipboardBox_ = fixedRow.toClipboard;
    timerBox_ =
        placeText<QCheckBox>(fixedGroup, "chk_Timer", QStringLiteral("自動スクショ"), 10, 162, 81, 17);
    timerIntervalList_ = placeList(fixedGroup, "cb_Timer", 95, 158, 76, 25);
    timerUnitLabel_ = placeText<QLabel>(fixedGroup, "lbl_Timer", QStringLiteral("分毎"), 176, 162, 26, 17);
    timerUnitLabel_->setCursor(Qt::PointingHandCursor);

    auto* regionGroup =
        placeGroup(this, "GroupBox4", QStringLiteral("[設定5] 毎回範囲指定スクショ"), 397, 305, 264, 127);
    captureRegionNow_ =
        placeText<QPushButton>(regionGroup, "btn_Capture", QStringLiteral("今すぐ撮影"), 10, 28, 70, 25);
    captureRegionNow_->setFont(uiFont(13, true));
    captureRegionIn3s_ =
        placeText<QPushButton>(regionGroup, "btn_Capture3", QStringLiteral("3秒後に撮影"), 87, 28, 80, 25);
    captureRegionIn10s_ =
        placeText<QPushButton>(regionGroup, "btn_Capture10", QStringLiteral("10秒後に撮影"), 169, 28, 89, 25);
    const ChordRow regionRow = placeChordRow(
        regionGroup, {"Label1", "cb_KeyAdd2", "cb_Key2", "cb_Key2_ToClipboard"}, 61, 59, {10, 92, 249, 17});
    regionModifierList_ = regionRow.modifiers;
    regionKeyList_ = regionRow.keys;
    regionToClipboardBox_ = regionRow.toClipboard;

    auto* logonGroup = placeGroup(this, "GroupBox6", QStringLiteral("[設定６] 自動起動"), 397, 438, 264, 65);
    startAtLogonBox_ =
        placeText<QCheckBox>(logonGroup, "cb_AutoExec", startAtLogonCaption(), 11, 29, 250, 17);

    hintBar_ = new HintBar(this);
    // A strip along the bottom: 537 minus 25 puts it at 512, clear of the lowest group boxes,
    // which end at 503.
    hintBar_->setGeometry(0, height() - 25, width(), 25);
    hintBar_->setFont(uiFont(13));

    // Reaches the controls inside the group boxes too. The three labels are left out because their
    // text, a folder, a program name and a size line, is set later and varies; here they are still
    // empty.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != folderLabel_ && w != editorLabel_ && w != sizeLabel_) narrowTextToFit(w);

    // Only the capacity field and the selected radio button are reached by Tab.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != sizeCapField_ && w != basicEditorRadio_ && w != pickedEditorRadio_)
            w->setFocusPolicy(Qt::ClickFocus);
    hintBar_->watchControls();
}

void MainWindow::setHints() {
    const auto hint = [](QWidget* w, const QString& text) { HintBar::setHint(w, text); };
    hint(chooseFolderButton_, QStringLiteral("スクショした画像を保存するフォルダを指定してください。"));
    hint(pictureList_, QStringLiteral("[左ダブルクリック] 画像表示　[右クリック] "
                                      "クリップボードへコピー　[Shift＋右クリック] 画像編集"));
    hint(basicEditorRadio_,
         QStringLiteral("[Shift＋右クリック]による画像編集をどのアプリで行うか指定できます。"));
    // Reads the text given just above, so the two calls cannot change places. The same holds for
    // the other hintOf lines below.
    hint(pickedEditorRadio_, HintBar::hintOf(basicEditorRadio_));
    hint(chooseRangeButton_,
         QStringLiteral("２点をクリックして範囲を指定してください。その範囲がスクショキーで撮影されます。"));
    hint(captureFixedNow_, QStringLiteral("指定した範囲をスクショしたい時にお使いください。"));
    hint(fixedModifierList_, QStringLiteral("スクショキーを押す際に、先に押しておくキーを設定できます。"));
    hint(fixedKeyList_, QStringLiteral("固定範囲スクショを実行させたいキーを選択してください。"));
    hint(regionModifierList_, HintBar::hintOf(fixedModifierList_));
    hint(regionKeyList_, QStringLiteral("範囲指定してスクショさせたいキーを選択してください。"));
    hint(formatList_, QStringLiteral("どちらの形式で保存するか指定します。PNGは鮮明、JPGは小サイズです。"));
    hint(timerBox_, QStringLiteral("タイマーで自動スクショする機能です。"));
    hint(captureRegionNow_,
         QStringLiteral("今すぐスクショします。キーでなくボタンでスクショしたい時にお使いください。"));
    hint(captureRegionIn3s_,
         QStringLiteral("3秒後にスクショします。キーでなくボタンでスクショしたい時にお使いください。"));
    hint(captureRegionIn10s_,
         QStringLiteral("10秒後にスクショします。キーでなくボタンでスクショしたい時にお使いください。"));
    hint(sizeCapBox_,
         QStringLiteral("画像サイズ合計(MB)が指定値を超えると、画像一覧の下から順に自動削除されます。"));
    hint(sizeCapField_, QStringLiteral("画像サイズ合計(MB)の最大値を半角数値で入力してください。"));
    hint(soundBox_, QStringLiteral("撮影時に音やMP3音声を鳴らせます。"));
    hint(soundList_, QStringLiteral("鳴らしたい音を一覧から選んでください。"));
    hint(playButton_,
         QStringLiteral("撮影音を試聴できます。　また、右クリックでランダム撮影音設定を行えます。"));
    hint(openFolderButton_, QStringLiteral("画像フォルダーを開きます。"));
    hint(folderLabel_, HintBar::hintOf(openFolderButton_));
    hint(fixedToClipboardBox_,
         QStringLiteral(
             "撮影と同時に画像をクリップボードへコピーします。ワードやエクセルに貼り付けできます。"));
    hint(regionToClipboardBox_, HintBar::hintOf(fixedToClipboardBox_));
    hint(timerUnitLabel_,
         QStringLiteral("Shift＋右クリックで秒単位に変更できます。PC性能によっては操作不能になるか"
                        "もしれないので非推奨の隠し機能です。"));
    hint(startAtLogonBox_, QStringLiteral("Windows起動してログインした後に自動実行できます"));
}

// The order is fixed: the controls must exist before anything touches them, and the lists are
// filled before their signals are connected. The handlers keep references to parts of program,
// which have to live as long as events can arrive. Stored values are not shown here; showSettings
// does that.
MainWindow::MainWindow(Program& program) : program_(program) {
    buildControls();
    setHints();
    fillLists();
    wireSettings();
    wireCaptures();
    wirePictures();
    wireSound();
}

// The hooks are kept in no member, so they are looked up among the window's descendants; a hook
// made with a parent elsewhere would not be disarmed here.
MainWindow::~MainWindow() {
    // The controls outlive this body; their last events must not reach handlers of a window
    // that is gone.
    for (EventHook* hook : findChildren<EventHook*>()) hook->disarm();
}

// For the key, format and interval lists the position of an entry is what showSettings selects by,
// so their order is part of the saved settings. Inserting an entry in the middle would give stored
// numbers another meaning.
void MainWindow::fillLists() {
    for (QComboBox* keys : {fixedKeyList_, regionKeyList_}) keys->addItems(hotKeyNames());
    for (QComboBox* modifiers : {fixedModifierList_, regionModifierList_})
        modifiers->addItems(modifierNames());
    formatList_->addItems(pictureFormats());
    timerIntervalList_->addItems(timerIntervals());
    soundList_->addItems(program_.sound().entries());
}

namespace {

// Wayland lets no client place its windows or learn where they are.
bool windowsArePlacedByTheDesktop() { return qtUsesWayland(); }

}  // namespace

// A stored coordinate is used as it is, and a missing one is centred by itself. With 1920 by 1040
// of work area and an outer size of 675 by 566, left is floor(960 - 337.5) = 622 and top is 520 -
// 283 = 237. floor also rounds down below zero, where a plain cast would round towards zero.
QPoint MainWindow::startPosition() const {
    const QRect work = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1024, 768);
    const QSize outer = frameGeometry().size();
    const Settings& settings = program_.settings();
    const int top = settings.storedNumber(Setting::WindowTop)
                        .value_or(int(std::floor(work.height() / 2.0 - outer.height() / 2.0)));
    const int left = settings.storedNumber(Setting::WindowLeft)
                         .value_or(int(std::floor(work.width() / 2.0 - outer.width() / 2.0)));
    return {left, top};
}

void MainWindow::placeAtStoredPosition() {
    if (windowsArePlacedByTheDesktop()) return;
    move(startPosition());
    // Until the window manager has framed the window its outer size is its inner size.
    const Settings& settings = program_.settings();
    // One missing coordinate is enough: it was worked out from the size without the frame, so
    // moveEvent does it again once the frame is there. With both stored the size plays no part and
    // the flag stays off.
    centreWhenFramed_ =
        !settings.storedNumber(Setting::WindowTop) || !settings.storedNumber(Setting::WindowLeft);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!centreWhenFramed_ || frameGeometry().size() == size()) return;
    // Cleared before move(), which can bring a move event of its own; with the flag still set,
    // that event would start the centring again.
    centreWhenFramed_ = false;
    move(startPosition());
}

namespace {

// An index outside the list leaves it without a selection, as the stored value asks.
void selectIndex(QComboBox* list, int index) {
    // For a list of 2 entries, 0 and 1 are taken, while 2 or -1 gives -1, Qt's value for no
    // current entry.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// Both radio buttons may be off: a "false" unchecks even the group's checked one.
void setRadio(QRadioButton* radio, bool checked) {
    // With the signals blocked, showing a stored choice does not run the toggled handler, which
    // passes it on as a new choice. Checking this button may switch off its neighbour, whose
    // signals are not blocked, but that handler returns at once for a button going off.
    const QSignalBlocker quiet(radio);
    if (checked || !radio->isChecked()) {
        radio->setChecked(checked);
        return;
    }
    // Qt refuses to uncheck the checked button of an auto-exclusive group, so the button leaves
    // the group for a moment.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
}

// Blocking also keeps the handler from greying or enabling the controls that hang on the box, so
// the caller has to do that itself, as showSettings does.
void setBox(QCheckBox* box, bool checked) {
    const QSignalBlocker quiet(box);
    box->setChecked(checked);
}

}  // namespace

// Can set the lists without blocking their signals: they are wired to activated, which Qt sends
// for a choice by the user but not for setCurrentIndex.
void MainWindow::showSettings() {
    const Settings& settings = program_.settings();
    showTimerUnit(settings.flag(Setting::TimerInSeconds));
    folderLabel_->setText(settings.text(Setting::Folder));
    showRange();
    showChords();
    selectIndex(formatList_, settings.number(Setting::PictureFormat));
    selectIndex(timerIntervalList_, settings.number(Setting::TimerInterval));
    showTimerEnabled(settings.flag(Setting::TimerEnabled));

    setBox(soundBox_, settings.flag(Setting::SoundEnabled));
    soundList_->setCurrentIndex(program_.sound().selected());
    soundList_->setEnabled(soundBox_->isChecked());
    playButton_->setEnabled(soundBox_->isChecked());

    setBox(sizeCapBox_, settings.flag(Setting::SizeCapEnabled));
    sizeCapField_->setEnabled(sizeCapBox_->isChecked());
    // This signal is not blocked: a changed text goes back to the size cap through textChanged, as
    // the same text it came from.
    sizeCapField_->setText(program_.sizeCap().typedText());

    setBox(fixedToClipboardBox_, settings.flag(Setting::FixedToClipboard));
    setBox(regionToClipboardBox_, settings.flag(Setting::RegionToClipboard));

    // The buttons still exclude each other. If both flags are on, checking the second switches the
    // first off, so the picked editor wins; if both are off, setRadio leaves both unchecked.
    setRadio(basicEditorRadio_, settings.flag(Setting::EditorIsBasic));
    setRadio(pickedEditorRadio_, settings.flag(Setting::EditorIsPicked));
    editorLabel_->setText(QFileInfo(settings.text(Setting::EditorPath)).fileName());
    // Reads the radio buttons, so it has to come after them.
    showEditorChoice();
}

void MainWindow::showStartAtLogon(bool on) { setBox(startAtLogonBox_, on); }

// Must have run before print(), which uses printDialog_ without a check. The dialog has the window
// as its parent and goes with it; a second call would leave the first dialog alive until then.
void MainWindow::preparePrinting() {
    Services& services = program_.services();
    printDialog_ =
        new PrintDialog(*services.printers, *services.clipboard, *services.clock, program_.reporter(), this);
}

// Waits one second and then adds the minimised state to whatever other states the window has. With
// this as the context object, the call is dropped if the window is destroyed in the meantime.
void MainWindow::minimiseWhenSettled() {
    QTimer::singleShot(1000, this, [this] { setWindowState(windowState() | Qt::WindowMinimized); });
}

// Takes the minimised flag off and leaves others, such as maximised, alone. show() covers a hidden
// window; raise() alters the stacking and activateWindow() asks for the focus, which the desktop
// may refuse.
void MainWindow::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// The two immediate actions go straight to the pipeline with the triggers of the keys, and the
// window is not hidden here. The two delayed ones take the path of the buttons, captureRegionNow,
// which checks the folder and hides the window first.
void MainWindow::perform(CaptureAction action) {
    program_.reporter().run([this, action] {
        switch (action) {
            case CaptureAction::Fixed:
                program_.pipeline().captureFixed(CaptureTrigger::FixedKey);
                break;
            case CaptureAction::Region:
                program_.pipeline().captureRegion(CaptureTrigger::RegionKey);
                break;
            case CaptureAction::Region3s:
                captureRegionNow(3000);
                break;
            case CaptureAction::Region10s:
                captureRegionNow(10000);
                break;
        }
    });
}

void MainWindow::showRange() {
    const Settings& settings = program_.settings();
    const std::pair<QLabel*, Setting> values[] = {{rangeLeft_, Setting::RangeLeft},
                                                  {rangeTop_, Setting::RangeTop},
                                                  {rangeHeight_, Setting::RangeHeight},
                                                  {rangeWidth_, Setting::RangeWidth}};
    for (const auto& [label, key] : values) {
        label->setText(QString::number(settings.number(key)));
        // The label was sized for its earlier text; going from "0" to "1920" it would be cut off
        // without this.
        label->adjustSize();
    }
}

// Called on chordsChanged too. Setting a list's index does not send activated, so changeChord is
// not entered again from here.
void MainWindow::showChords() {
    const Settings& settings = program_.settings();
    selectIndex(fixedKeyList_, settings.number(Setting::FixedKey));
    selectIndex(fixedModifierList_, settings.number(Setting::FixedModifier));
    selectIndex(regionKeyList_, settings.number(Setting::RegionKey));
    selectIndex(regionModifierList_, settings.number(Setting::RegionModifier));
}

void MainWindow::showTimerUnit(bool inSeconds) {
    timerUnitLabel_->setText(inSeconds ? QStringLiteral("秒毎") : QStringLiteral("分毎"));
    QPalette pal = timerUnitLabel_->palette();
    // The label's palette may still hold the red, so the normal colour has to be set back
    // explicitly, taken from the window.
    pal.setColor(QPalette::WindowText, inSeconds ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    timerUnitLabel_->setPalette(pal);
}

// Serves both showSettings and the timer's enabledChanged. The box is set quietly, as its toggled
// signal would call setEnabled on the timer once more.
void MainWindow::showTimerEnabled(bool on) {
    setBox(timerBox_, on);
    timerIntervalList_->setEnabled(on);
    timerUnitLabel_->setEnabled(on);
}

// Rebuilds the list from the folder's current listing. Clearing it loses the selection, so the
// first picture is selected afterwards, whichever one was selected before.
void MainWindow::showListing() {
    const PictureFolder& folder = program_.pictureFolder();
    pictureList_->setUpdatesEnabled(false);
    pictureList_->clear();
    pictureList_->addItems(folder.pictures());
    pictureList_->setUpdatesEnabled(true);
    sizeLabel_->setText(sizeLabelText(int(folder.pictures().size()), folder.totalBytes(), QLocale()));
    // An empty folder leaves no selection; selectedPicture then returns an empty string, at which
    // its callers stop.
    if (pictureList_->count() > 0) pictureList_->setCurrentRow(0);
}

// With both radio buttons off, the pick button and the program name are enabled as well, since the
// basic button alone is asked.
void MainWindow::showEditorChoice() {
    const bool basic = basicEditorRadio_->isChecked();
    pickEditorButton_->setEnabled(!basic);
    editorLabel_->setEnabled(!basic);
}

void MainWindow::showWithoutActivating() {
    if (isVisible()) return;
    // Qt looks at the attribute while showing the window, so it is set for this one call and taken
    // back; left on, a later show() would not activate the window either.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
}

// The handlers hold the settings by reference, so these have to outlive the connections. toggled
// is also sent when code changes a box, which is why boxes are set through setBox.
void MainWindow::wireSettings() {
    ErrorReporter& reporter = program_.reporter();
    Settings& settings = program_.settings();
    reporter.bind(formatList_, &QComboBox::activated, this,
                  [&settings](int entry) { settings.store(Setting::PictureFormat, entry); });
    reporter.bind(fixedToClipboardBox_, &QCheckBox::toggled, this,
                  [&settings](bool on) { settings.store(Setting::FixedToClipboard, on); });
    reporter.bind(regionToClipboardBox_, &QCheckBox::toggled, this,
                  [&settings](bool on) { settings.store(Setting::RegionToClipboard, on); });
    reporter.bind(startAtLogonBox_, &QCheckBox::toggled, this,
                  [this](bool on) { program_.startAtLogon().set(on); });
}

// Sets up both directions: controls to the pipeline, the timer and the hot keys first, and at the
// end their signals back to the show methods. A change of the timer's unit, for one, reaches the
// label by that second way.
void MainWindow::wireCaptures() {
    ErrorReporter& reporter = program_.reporter();
    TimedCapture& timer = program_.timedCapture();
    reporter.bind(captureFixedNow_, &QPushButton::clicked, this, [this](bool) { captureFixedNow(); });
    reporter.bind(chooseRangeButton_, &QPushButton::clicked, this, [this](bool) { chooseFixedRange(); });
    reporter.bind(captureRegionNow_, &QPushButton::clicked, this, [this](bool) { captureRegionNow(0); });
    reporter.bind(captureRegionIn3s_, &QPushButton::clicked, this, [this](bool) { captureRegionNow(3000); });
    reporter.bind(captureRegionIn10s_, &QPushButton::clicked, this,
                  [this](bool) { captureRegionNow(10000); });
    for (QComboBox* list : {fixedKeyList_, fixedModifierList_})
        reporter.bind(list, &QComboBox::activated, this, [this](int) { changeChord(true); });
    for (QComboBox* list : {regionKeyList_, regionModifierList_})
        reporter.bind(list, &QComboBox::activated, this, [this](int) { changeChord(false); });
    reporter.bind(timerBox_, &QCheckBox::toggled, this, [&timer](bool on) { timer.setEnabled(on); });
    reporter.bind(timerIntervalList_, &QComboBox::activated, this,
                  [&timer](int entry) { timer.setIntervalEntry(entry); });
    // A label has no clicked signal, so its raw events are watched. A press on the enabled label
    // gives true whatever the button and whether or not Shift is down; other events, and presses
    // while it is greyed, give false.
    new EventHook(timerUnitLabel_, [this, &reporter, &timer](QEvent* event) {
        if (event->type() != QEvent::MouseButtonPress || !timerUnitLabel_->isEnabled()) return false;
        // Shift + right click switches the hidden seconds mode.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
            program_.services().input->shiftDown())
            reporter.run([&timer] { timer.toggleUnit(); });
        return true;
    });
    connect(&program_.hotKeys(), &HotKeyBindings::chordsChanged, this, &MainWindow::showChords);
    connect(&timer, &TimedCapture::enabledChanged, this, &MainWindow::showTimerEnabled);
    connect(&timer, &TimedCapture::unitChanged, this, &MainWindow::showTimerUnit);
    connect(&program_.pipeline(), &CapturePipeline::fixedRangeChanged, this, &MainWindow::showRange);
    connect(&program_.pipeline(), &CapturePipeline::overlayClosed, this, &MainWindow::showWithoutActivating);
}

// The hide call is an argument, so it runs before captureFixed starts; a window still on screen
// could end up in the picture. What it returns is handed to the pipeline.
void MainWindow::captureFixedNow() {
    program_.pipeline().captureFixed(
        CaptureTrigger::FixedButton,
        OffScreen::hide(*this, *program_.services().clock, OffScreen::Return::ToFront));
}

void MainWindow::chooseFixedRange() {
    program_.pipeline().chooseFixedRange(
        OffScreen::hide(*this, *program_.services().clock, OffScreen::Return::Quietly));
}

// The folder is asked about first, before the window is hidden; when the answer is no, nothing is
// hidden and nothing captured. delayMs is in milliseconds, with 0 for at once.
void MainWindow::captureRegionNow(int delayMs) {
    if (!program_.pipeline().folderReadyForButton()) return;
    program_.pipeline().captureRegion(
        CaptureTrigger::RegionButton, delayMs,
        OffScreen::hide(*this, *program_.services().clock, OffScreen::Return::ToFront));
}

// Key and modifier are passed as a pair, so a change in either list sends both. The indexes go on
// as they are, -1 for a list without a selection.
void MainWindow::changeChord(bool fixedRange) {
    if (fixedRange)
        program_.hotKeys().change(HotKeyBindings::Slot::FixedRange, fixedKeyList_->currentIndex(),
                                  fixedModifierList_->currentIndex());
    else
        program_.hotKeys().change(HotKeyBindings::Slot::Region, regionKeyList_->currentIndex(),
                                  regionModifierList_->currentIndex());
}

void MainWindow::wirePictures() {
    ErrorReporter& reporter = program_.reporter();
    PictureFolder& folder = program_.pictureFolder();
    PictureActions& actions = program_.pictureActions();
    SizeCap& cap = program_.sizeCap();
    connect(&folder, &PictureFolder::listingChanged, this, &MainWindow::showListing);
    reporter.bind(chooseFolderButton_, &QPushButton::clicked, this, [this](bool) { chooseFolder(); });
    reporter.bind(openFolderButton_, &QPushButton::clicked, this, [&actions](bool) { actions.openFolder(); });
    // label is captured by value: the loop variable is gone by the time an event arrives, while
    // the widget it points to lives on in its group box.
    for (QLabel* label : {folderLabel_, editorLabel_})
        new EventHook(label, [label, &reporter, &actions](QEvent* event) {
            if (event->type() != QEvent::MouseButtonRelease || !label->isEnabled()) return false;
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The widget that took the press also gets the release, wherever the pointer is by
            // then. Dragging off the label before letting go therefore cancels the click.
            if (mouse->button() != Qt::LeftButton || !label->rect().contains(mouse->position().toPoint()))
                return false;
            reporter.run([&actions] { actions.openFolder(); });
            return true;
        });
    reporter.bind(printButton_, &QPushButton::clicked, this, [this](bool) { print(); });

    reporter.bind(sizeCapBox_, &QCheckBox::toggled, this, [this, &cap](bool on) {
        sizeCapField_->setEnabled(on);
        cap.setEnabled(on);
    });
    connect(sizeCapField_, &QLineEdit::textChanged, this,
            [&cap](const QString& text) { cap.setTypedText(text); });
    // The pointer leaving the field stores the number, also while the field is greyed.
    new EventHook(sizeCapField_, [this, &reporter, &cap](QEvent* event) {
        // Brings the field in line with the cap's text. The comparison matters: setText moves the
        // cursor to the end even when the text is the same, which would disturb someone still
        // typing when the pointer leaves.
        const auto showTyped = [this, &cap] {
            if (cap.typedText() != sizeCapField_->text()) sizeCapField_->setText(cap.typedText());
        };
        if (event->type() == QEvent::FocusOut && sizeCapField_->isEnabled()) {
            // Leaving the field, not the window losing focus to a box or another program.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
                reporter.run([&] {
                    cap.normalisedText();
                    showTyped();
                });
        } else if (event->type() == QEvent::Leave) {
            reporter.run([&] {
                // The guard runs showTyped when the block is left, by an exception too, so the
                // field shows the cap's text even when storing fails.
                const auto shown = qScopeGuard(showTyped);
                cap.storeTypedText();
            });
        }
        return false;
    });

    // Only the button that becomes checked stores the choice, as with a click.
    for (QRadioButton* radio : {basicEditorRadio_, pickedEditorRadio_})
        reporter.bind(radio, &QRadioButton::toggled, this, [this, &actions](bool checked) {
            if (!checked) return;
            showEditorChoice();
            actions.chooseEditor(basicEditorRadio_->isChecked(), pickedEditorRadio_->isChecked());
        });
    reporter.bind(pickEditorButton_, &QPushButton::clicked, this, [this, &actions](bool) {
        // Refreshes the name on leaving the handler, also when picking a program ends in an
        // exception.
        const auto shown = qScopeGuard(
            [this, &actions] { editorLabel_->setText(QFileInfo(actions.pickedEditor()).fileName()); });
        actions.pickEditorProgram();
    });

    // Mouse events over the rows arrive at the viewport, not at the list itself.
    new EventHook(pictureList_->viewport(), [this, &reporter, &actions](QEvent* event) {
        const auto type = event->type();
        // The second press of a quick pair arrives as a double click in place of a press. For the
        // other buttons both are treated alike, so two quick right clicks act twice.
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton) {
            // The first click has selected the item; the list handles the left button itself.
            if (type == QEvent::MouseButtonDblClick)
                reporter.run([this, &actions] {
                    const QString name = selectedPicture();
                    if (!name.isEmpty()) actions.open(name);
                });
            return false;
        }
        // Other buttons select nothing by themselves: the handler picks the item under the pointer.
        reporter.run([this, button] { pictureListPressed(button); });
        return true;
    });
}

void MainWindow::chooseFolder() {
    const std::optional<QString> folder =
        program_.services().dialogs->chooseFolder(QStringLiteral("フォルダの指定"));
    if (!folder) return;
    // The label shows the folder in effect: the new one, also when the file could not store it.
    const auto shown = qScopeGuard([this] { folderLabel_->setText(program_.pictureFolder().folder()); });
    program_.pictureFolder().choose(*folder);
}

QString MainWindow::selectedPicture() const {
    const QList<QListWidgetItem*> selected = pictureList_->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Handles a right click: selects the item under the pointer, then copies it, or edits it when
// Shift is down. Other buttons and an empty list end it at once.
void MainWindow::pictureListPressed(Qt::MouseButton button) {
    if (button != Qt::RightButton || selectedPicture().isEmpty()) return;
    // Where the pointer is now, as the window system says; the event's own position is not used.
    QWidget* area = pictureList_->viewport();
    const QPoint at = area->mapFromGlobal(program_.services().input->cursorPos());
    // With no row under the pointer the selection stays. Five rows fill 85 pixels, so a right
    // click at y 100 acts on the picture selected before.
    if (area->rect().contains(at))
        if (QListWidgetItem* under = pictureList_->itemAt(at)) pictureList_->setCurrentItem(under);
    // Asked again, because the step above may have selected another picture.
    const QString name = selectedPicture();
    if (program_.services().input->shiftDown())
        program_.pictureActions().edit(name);
    else
        program_.pictureActions().copyToClipboard(name);
}

// Stops quietly without a selection, or when the file has gone since the listing was made. The two
// printer messages are kept apart: the list of printers may not be known yet, or it may be known
// and empty.
void MainWindow::print() {
    const QString name = selectedPicture();
    if (name.isEmpty()) return;
    const QString path = program_.pictureFolder().pathOf(name);
    if (!QFileInfo(path).isFile()) return;
    Dialogs& dialogs = *program_.services().dialogs;
    if (!printDialog_->printersKnown()) {
        dialogs.showMessage(QStringLiteral(
            "プリンタの一覧を問い合わせています。\n\rしばらくしてから、もう一度お試しください。"));
        return;
    }
    if (!printDialog_->hasPrinters()) {
        dialogs.showMessage(
            QStringLiteral("印刷できるプリンタがありません。\n\rプリンタを設定してから、このプログラムを起動"
                           "し直してください。"));
        return;
    }
    // A window kept on top could cover the print dialog, so that is switched off for the time of
    // the call. Afterwards it is switched on, whatever it was before.
    setStaysOnTop(*this, false);
    printDialog_->printPicture(path);
    setStaysOnTop(*this, true);
}

namespace {

// A right click on "再生" opens the random-sound dialog; a push button itself ignores it. Only
// a release over the button counts, and the dialog opens once the release is done. The greyed
// button (the capture sound off) still sees the release here, and must not act on it.
bool rightReleaseOver(QPushButton* button, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease || !button->isEnabled()) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    return mouse->button() == Qt::RightButton && button->rect().contains(mouse->position().toPoint());
}

}  // namespace

void MainWindow::wireSound() {
    ErrorReporter& reporter = program_.reporter();
    CaptureSound& sound = program_.sound();
    reporter.bind(soundBox_, &QCheckBox::toggled, this, [this, &sound](bool on) {
        soundList_->setEnabled(on);
        playButton_->setEnabled(on);
        sound.setEnabled(on);
    });
    reporter.bind(soundList_, &QComboBox::activated, this, [&sound](int entry) { sound.select(entry); });
    reporter.bind(playButton_, &QPushButton::clicked, this, [&sound](bool) { sound.play(); });
    // setCurrentIndex does not send activated, so the list does not answer with another select().
    connect(&sound, &CaptureSound::selectionChanged, soundList_, &QComboBox::setCurrentIndex);
    new EventHook(playButton_, [this, &reporter](QEvent* event) {
        // The queued call starts from the event loop, so the dialog does not open inside the
        // handling of the release. With this as the target, the call is dropped if the window goes
        // first.
        if (rightReleaseOver(playButton_, event))
            QMetaObject::invokeMethod(
                this, [this, &reporter] { reporter.run([this] { editRandomSound(); }); },
                Qt::QueuedConnection);
        return false;
    });
}

// While the dialog is open, its callback changes the sound through setRandomOnForNow; what edit()
// returns is set afterwards with setRandomChoice. The table is rebuilt last, when the new choice
// is in place.
void MainWindow::editRandomSound() {
    CaptureSound& sound = program_.sound();
    setStaysOnTop(*this, false);
    RandomSoundDialog dialog(
        sound.randomChoice(), [&sound](bool on) { sound.setRandomOnForNow(on); }, this);
    const RandomSoundChoice choice = dialog.edit();
    // From now on the main window stays above others, also when it was a normal window before.
    setStaysOnTop(*this, true);
    sound.setRandomChoice(choice);
    sound.buildRandomTable();
}

// Becoming active and ceasing to be so send the same event type, so isActiveWindow picks out the
// first. For the box of 107 pixels the open list is at least 214 wide.
void MainWindow::changeEvent(QEvent* event) {
    // The sound list drops down twice as wide as the box, so long file names fit.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        soundList_->view()->setMinimumWidth(2 * soundList_->width());
    QWidget::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The position of the restored window; a failed save is reported, and the window closes anyway.
    // Where the desktop places windows, the stored position stays as it was.
    if (windowsArePlacedByTheDesktop()) {
        event->accept();
        return;
    }
    // pos() includes the window frame, as does the point given to move() at the next start, so a
    // saved place is restored without drifting by the frame's width.
    const QPoint at = pos();
    program_.reporter().run([this, at] {
        program_.settings().store({{Setting::WindowTop, at.y()}, {Setting::WindowLeft, at.x()}});
    });
    event->accept();
}
