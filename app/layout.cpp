// The window's controls, places, captions and hints, and the events the window filters itself:
// hints into the status bar, clicks on labels, and the mouse wheel over drop-down lists.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTimer>

#include "app/program_icon.h"
#include "app/status_bar.h"
#include "app/unit1.h"

namespace {

// The dynamic property under which setHints stores a control's text and hintOf looks it up; both
// must use this one name.
const char* const kHintProperty = "kasumiroHint";

// The size is in pixels, not points, so that text keeps its proportion to the pixel geometry used
// below whatever the screen's DPI. The second family is tried where the first is not installed.
QFont baseFont(int pixelSize, bool bold = false) {
    QFont f;
    f.setFamilies({QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP")});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

// Makes a control as a child of parent, which deletes it. The font is set explicitly because a
// child inherits its parent's font, and the group boxes have a bold one.
template <class W>
W* place(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    widget->setFont(baseFont(13));
    return widget;
}

template <class W>
W* placeText(QWidget* parent, const char* name, const QString& text, int x, int y, int w, int h) {
    W* widget = place<W>(parent, name, x, y, w, h);
    widget->setText(text);
    return widget;
}

// The bold font is for the title. Controls placed inside count their y from the top of the box,
// title included.
QGroupBox* placeGroup(QWidget* parent, const char* name, const QString& title, int x, int y, int w, int h) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, w, h);
    box->setFont(baseFont(13, true));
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
    // The 10 by 17 size is a start value that adjustSize replaces with the size of the text. Code
    // that changes the text later has to call adjustSize again, or a longer number is cut off.
    auto* label = placeText<QLabel>(parent, name, QStringLiteral("0"), x, y, 10, 17);
    label->adjustSize();
    return label;
}

// Rows of the picture list are 17 pixels high, whatever the font says.
class FixedRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The width stays the one the text needs; the height alone is overridden.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 17};
    }
};

QIcon folderGlyph() { return folderIcon(); }

// The controls keep their designed sizes; where the fallback CJK font runs wider than the
// designed one, the text is narrowed a little instead of being cut off.
void narrowTextToFit(QWidget* w) {
    // A push button is measured by its text plus 6 pixels, so a 110 pixel button takes text up to
    // 104. Check boxes, radio buttons and labels are measured by sizeHint, which includes the
    // indicator of the first two. For other widgets the answer is no, so their font stays
    // untouched.
    const auto tooWide = [w] {
        if (auto* button = qobject_cast<QPushButton*>(w))
            return button->fontMetrics().horizontalAdvance(button->text()) + 6 > button->width();
        const bool fixedText = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w);
        return fixedText && w->sizeHint().width() > w->width();
    };
    QFont f = w->font();
    // Tries 95, 90 and so on down to 70 percent, measuring again after each change, and stops at
    // the first that fits. Text that is too wide even at 70 stays at 70.
    for (int stretch = 95; tooWide() && stretch >= 70; stretch -= 5) {
        f.setStretch(stretch);
        w->setFont(f);
    }
}

}  // namespace

// Has to run before setHints, which uses the member pointers set here. The loops at the end walk
// over the finished set of children, so a control created after them would get neither narrowed
// text nor the event filter.
void TForm1::buildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Kasumiro　ver.1.40　　※このアプリはサイズ変更可能です"));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(669, 537);
    setFont(baseFont(13));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    GroupBox1 = placeGroup(this, "GroupBox1", QStringLiteral("[設定1] 保存フォルダ/容量管理/編集/印刷"), 8, 8,
                           383, 495);
    btn_Folder =
        placeText<QPushButton>(GroupBox1, "btn_Folder", QStringLiteral("保存フォルダ設定"), 16, 28, 110, 25);
    lbl_Folder = place<QLabel>(GroupBox1, "lbl_Folder", 130, 31, 205, 17);
    lbl_Folder->setCursor(Qt::PointingHandCursor);
    btn_OpenFolder = place<QPushButton>(GroupBox1, "btn_OpenFolder", 343, 36, 27, 22);
    btn_OpenFolder->setIcon(folderGlyph());
    btn_OpenFolder->setIconSize(QSize(18, 18));
    lb_PicList = place<QListWidget>(GroupBox1, "lb_PicList", 16, 58, 354, 324);
    // The view does not take ownership of a delegate, so the list is made its parent and deletes
    // it.
    lb_PicList->setItemDelegate(new FixedRowDelegate(lb_PicList));
    lb_PicList->setUniformItemSizes(true);
    lb_PicList->viewport()->setCursor(Qt::PointingHandCursor);
    lbl_Size = place<QLabel>(GroupBox1, "lbl_Size", 16, 383, 278, 17);
    btnPrint = placeText<QPushButton>(GroupBox1, "btnPrint", QStringLiteral("印刷"), 321, 382, 50, 25);
    btnPrint->setFont(baseFont(13, true));
    chk_Capa = placeText<QCheckBox>(GroupBox1, "chk_Capa", QStringLiteral("画像サイズ合計管理（自動削除）"),
                                    16, 406, 209, 17);
    edt_Capa = place<QLineEdit>(GroupBox1, "edt_Capa", 215, 402, 54, 25);
    edt_Capa->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Without an input method the keys reach the field directly, with no composition step before a
    // digit appears.
    edt_Capa->setAttribute(Qt::WA_InputMethodEnabled, false);
    edt_Capa->setEnabled(false);
    Label17 = placeText<QLabel>(GroupBox1, "Label17", QStringLiteral("MB"), 272, 406, 20, 17);
    Label17->setCursor(Qt::PointingHandCursor);
    Label3 = placeText<QLabel>(GroupBox1, "Label3", QStringLiteral("Shift+右クリックで開くアプリ"), 16, 442,
                               144, 17);
    Label3->setCursor(Qt::PointingHandCursor);
    rdo1 = placeText<QRadioButton>(GroupBox1, "rdo1", QStringLiteral("ペイント"), 16, 465, 67, 17);
    // The two radio buttons share a parent and so exclude each other; one is checked here so that
    // the pair starts with a choice.
    rdo1->setChecked(true);
    rdo2 = placeText<QRadioButton>(GroupBox1, "rdo2", QStringLiteral("任意"), 88, 465, 50, 17);
    btn_Editor = placeText<QPushButton>(GroupBox1, "btn_Editor", QStringLiteral("指定"), 140, 462, 49, 23);
    lbl_Editor = place<QLabel>(GroupBox1, "lbl_Editor", 194, 464, 169, 17);
    lbl_Editor->setCursor(Qt::PointingHandCursor);

    GroupBox3 = placeGroup(this, "GroupBox3", QStringLiteral("[設定2] 画像"), 397, 8, 93, 88);
    Label2 = placeText<QLabel>(GroupBox3, "Label2", QStringLiteral("画像形式"), 8, 27, 52, 17);
    cb_PNGorJPG = placeList(GroupBox3, "cb_PNGorJPG", 8, 49, 66, 23);
    cb_PNGorJPG->setFont(baseFont(12));

    GroupBox5 = placeGroup(this, "GroupBox5", QStringLiteral("[設定3] 撮影音"), 496, 8, 165, 88);
    chk_Sound = placeText<QCheckBox>(GroupBox5, "chk_Sound", QStringLiteral("撮影音"), 10, 28, 73, 17);
    cmb_Sound = placeList(GroupBox5, "cmb_Sound", 10, 49, 107, 23);
    cmb_Sound->setFont(baseFont(12));
    cmb_Sound->setMaxVisibleItems(16);
    cmb_Sound->setEnabled(false);
    btn_Play = placeText<QPushButton>(GroupBox5, "btn_Play", QStringLiteral("再生"), 117, 48, 40, 25);

    GroupBox2 = placeGroup(this, "GroupBox2", QStringLiteral("[設定4] 固定範囲スクショ"), 395, 102, 264, 197);
    btn_SetRect =
        placeText<QPushButton>(GroupBox2, "btn_SetRect", QStringLiteral("スクショ範囲指定"), 10, 28, 116, 25);
    btn_ShotRect =
        placeText<QPushButton>(GroupBox2, "btn_ShotRect", QStringLiteral("今すぐ撮影"), 135, 28, 69, 25);
    btn_ShotRect->setFont(baseFont(13, true));
    Label7 = placeText<QLabel>(GroupBox2, "Label7", QStringLiteral("Ｘ："), 24, 59, 26, 17);
    lbl_X = placeAutoLabel(GroupBox2, "lbl_X", 52, 59);
    Label9 = placeText<QLabel>(GroupBox2, "Label9", QStringLiteral("幅："), 116, 59, 26, 17);
    lbl_W = placeAutoLabel(GroupBox2, "lbl_W", 144, 59);
    Label8 = placeText<QLabel>(GroupBox2, "Label8", QStringLiteral("Ｙ："), 24, 76, 26, 17);
    lbl_Y = placeAutoLabel(GroupBox2, "lbl_Y", 52, 76);
    Label10 = placeText<QLabel>(GroupBox2, "Label10", QStringLiteral("高："), 116, 76, 26, 17);
    lbl_H = placeAutoLabel(GroupBox2, "lbl_H", 144, 76);
    Label4 = placeText<QLabel>(GroupBox2, "Label4", QStringLiteral("スクショキー"), 10, 105, 59, 17);
    cb_KeyAdd1 = placeList(GroupBox2, "cb_KeyAdd1", 72, 101, 64, 25);
    cb_Key1 = placeList(GroupBox2, "cb_Key1", 137, 101, 120, 25);
    cb_Key1_ToClipboard =
        placeText<QCheckBox>(GroupBox2, "cb_Key1_ToClipboard",
                             QStringLiteral("保存と同時に画像をクリップボードへコピー"), 10, 135, 259, 17);
    chk_Timer = placeText<QCheckBox>(GroupBox2, "chk_Timer", QStringLiteral("自動スクショ"), 10, 162, 81, 17);
    cb_Timer = placeList(GroupBox2, "cb_Timer", 95, 158, 76, 25);
    lbl_Timer = placeText<QLabel>(GroupBox2, "lbl_Timer", QStringLiteral("分毎"), 176, 162, 26, 17);
    lbl_Timer->setCursor(Qt::PointingHandCursor);

    GroupBox4 =
        placeGroup(this, "GroupBox4", QStringLiteral("[設定5] 毎回範囲指定スクショ"), 397, 305, 264, 127);
    btn_Capture =
        placeText<QPushButton>(GroupBox4, "btn_Capture", QStringLiteral("今すぐ撮影"), 10, 28, 70, 25);
    btn_Capture->setFont(baseFont(13, true));
    btn_Capture3 =
        placeText<QPushButton>(GroupBox4, "btn_Capture3", QStringLiteral("3秒後に撮影"), 87, 28, 80, 25);
    btn_Capture10 =
        placeText<QPushButton>(GroupBox4, "btn_Capture10", QStringLiteral("10秒後に撮影"), 169, 28, 89, 25);
    Label1 = placeText<QLabel>(GroupBox4, "Label1", QStringLiteral("スクショキー"), 10, 61, 59, 17);
    cb_KeyAdd2 = placeList(GroupBox4, "cb_KeyAdd2", 72, 59, 64, 25);
    cb_Key2 = placeList(GroupBox4, "cb_Key2", 137, 59, 120, 25);
    cb_Key2_ToClipboard =
        placeText<QCheckBox>(GroupBox4, "cb_Key2_ToClipboard",
                             QStringLiteral("保存と同時に画像をクリップボードへコピー"), 10, 92, 249, 17);

    GroupBox6 = placeGroup(this, "GroupBox6", QStringLiteral("[設定６] 自動起動"), 397, 438, 264, 65);
    cb_AutoExec = placeText<QCheckBox>(GroupBox6, "cb_AutoExec",
                                       QStringLiteral("Windows起動時に自動実行する"), 11, 29, 250, 17);

    StatusBar1 = new StatusBar(this);
    // height() is already 537 here because setFixedSize ran above, so the bar starts at 512, below
    // the lowest group boxes, which end at 503.
    StatusBar1->setGeometry(0, height() - 25, width(), 25);
    StatusBar1->setFont(baseFont(13));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100000);
    tm_Min = new QTimer(this);
    tm_Min->setObjectName(QStringLiteral("tm_Min"));

    // findChildren also goes into the group boxes. The three labels left out have no text yet, so
    // there is nothing to measure.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != lbl_Folder && w != lbl_Editor && w != lbl_Size) narrowTextToFit(w);

    // Only the capacity field and the selected radio button are reached by Tab.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w != edt_Capa && w != rdo1 && w != rdo2) w->setFocusPolicy(Qt::ClickFocus);
        w->installEventFilter(this);
    }
    // Mouse events over the rows go to the viewport rather than to the list. Qt keeps one entry
    // per filter object, so installing it again does not make eventFilter run twice.
    lb_PicList->viewport()->installEventFilter(this);
}

// Stores the texts on the controls themselves; nothing is shown until eventFilter looks one up
// through hintOf.
void TForm1::setHints() {
    const auto hint = [](QWidget* w, const QString& text) { w->setProperty(kHintProperty, text); };
    hint(btn_Folder, QStringLiteral("スクショした画像を保存するフォルダを指定してください。"));
    hint(lb_PicList, QStringLiteral("[左ダブルクリック] 画像表示　[右クリック] "
                                    "クリップボードへコピー　[Shift＋右クリック] 画像編集"));
    hint(rdo1, QStringLiteral("[Shift＋右クリック]による画像編集をどのアプリで行うか指定できます。"));
    // Copies the text set one line above, so the order matters: asked earlier, hintOf would find
    // nothing.
    hint(rdo2, hintOf(rdo1));
    hint(btn_SetRect,
         QStringLiteral("２点をクリックして範囲を指定してください。その範囲がスクショキーで撮影されます。"));
    hint(btn_ShotRect, QStringLiteral("指定した範囲をスクショしたい時にお使いください。"));
    hint(cb_KeyAdd1, QStringLiteral("スクショキーを押す際に、先に押しておくキーを設定できます。"));
    hint(cb_Key1, QStringLiteral("固定範囲スクショを実行させたいキーを選択してください。"));
    hint(cb_KeyAdd2, hintOf(cb_KeyAdd1));
    hint(cb_Key2, QStringLiteral("範囲指定してスクショさせたいキーを選択してください。"));
    hint(cb_PNGorJPG, QStringLiteral("どちらの形式で保存するか指定します。PNGは鮮明、JPGは小サイズです。"));
    hint(chk_Timer, QStringLiteral("タイマーで自動スクショする機能です。"));
    hint(btn_Capture,
         QStringLiteral("今すぐスクショします。キーでなくボタンでスクショしたい時にお使いください。"));
    hint(btn_Capture3,
         QStringLiteral("3秒後にスクショします。キーでなくボタンでスクショしたい時にお使いください。"));
    hint(btn_Capture10,
         QStringLiteral("10秒後にスクショします。キーでなくボタンでスクショしたい時にお使いください。"));
    hint(chk_Capa,
         QStringLiteral("画像サイズ合計(MB)が指定値を超えると、画像一覧の下から順に自動削除されます。"));
    hint(edt_Capa, QStringLiteral("画像サイズ合計(MB)の最大値を半角数値で入力してください。"));
    hint(chk_Sound, QStringLiteral("撮影時に音やMP3音声を鳴らせます。"));
    hint(cmb_Sound, QStringLiteral("鳴らしたい音を一覧から選んでください。"));
    hint(btn_Play,
         QStringLiteral("撮影音を試聴できます。　また、右クリックでランダム撮影音設定を行えます。"));
    hint(btn_OpenFolder, QStringLiteral("画像フォルダーを開きます。"));
    hint(lbl_Folder, hintOf(btn_OpenFolder));
    hint(cb_Key1_ToClipboard,
         QStringLiteral(
             "撮影と同時に画像をクリップボードへコピーします。ワードやエクセルに貼り付けできます。"));
    hint(cb_Key2_ToClipboard, hintOf(cb_Key1_ToClipboard));
    hint(lbl_Timer, QStringLiteral("Shift＋右クリックで秒単位に変更できます。PC性能によっては操作不能になるか"
                                   "もしれないので非推奨の隠し機能です。"));
    hint(cb_AutoExec, QStringLiteral("Windows起動してログインした後に自動実行できます"));
}

// Climbs from the widget towards its window and returns the first text found. Over a row of the
// picture list the pointer is on the viewport, which has no text, so the list's own hint is found
// one step up. A null widget gives an empty string.
QString TForm1::hintOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString text = w->property(kHintProperty).toString();
        if (!text.isEmpty()) return text;
        // Checked after the window's own text was read; it keeps the search from going on into the
        // window that owns this one.
        if (w->isWindow()) break;
    }
    return {};
}

void TForm1::ShowHintInStatusBar(const QString& hint) {
    // Another window of ours (a dialog) is active: the bar keeps its text.
    const QWidget* active = QApplication::activeWindow();
    // active is null while another program has the focus; the hint is shown then too.
    if (active && active != this) return;
    StatusBar1->setText(hint);
}

// ActivationChange comes both when the window becomes active and when it stops being so;
// isActiveWindow keeps the first. A box of 107 pixels gives a list of at least 214.
void TForm1::changeEvent(QEvent* event) {
    // The sound list drops down twice as wide as the box, so long file names fit.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        cmb_Sound->view()->setMinimumWidth(2 * cmb_Sound->width());
    QWidget::changeEvent(event);
}

// Returning true ends the event here; the base class returns false and lets the control have it.
// The filter runs before a control's own check for being disabled, so the click cases ask
// isEnabled themselves.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            // Disabled controls get Enter and Leave too, so their hints show as well.
            const QWidget* under = QApplication::widgetAt(QCursor::pos());
            // The widget under the pointer decides, not watched: on a Leave, watched is the
            // control just left. Over another window or outside them all the hint is empty, which
            // clears the bar.
            const QString hint = under && under->window() == this ? hintOf(under) : QString();
            // Moving between two controls sends a Leave and an Enter; the comparison keeps the
            // same text from being set twice.
            if (hint != lastHint_) {
                lastHint_ = hint;
                ShowHintInStatusBar(hint);
            }
            break;
        }
        case QEvent::Wheel:
            // Turning the wheel never changes the selection of a drop-down list.
            if (qobject_cast<QComboBox*>(watched)) return true;
            break;
        case QEvent::MouseButtonPress: {
            const auto* me = static_cast<QMouseEvent*>(event);
            if (watched == lbl_Timer && lbl_Timer->isEnabled()) {
                runHandler([&] { lbl_TimerMouseDown(me->button()); });
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* me = static_cast<QMouseEvent*>(event);
            auto* label = qobject_cast<QLabel*>(watched);
            // label is null when watched is no label; it then equals neither member, and the rest
            // is not evaluated. The control pressed also gets the release, which may lie outside
            // it: at y 20 on a label 17 pixels high it does not count.
            if ((label == lbl_Folder || label == lbl_Editor) && label->isEnabled() &&
                me->button() == Qt::LeftButton && label->rect().contains(me->position().toPoint())) {
                runHandler([this] { btn_OpenFolderClick(); });
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
