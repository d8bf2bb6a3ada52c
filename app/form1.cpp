// The main window's life cycle: start-up, close, and the wrapper every handler runs in.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <cmath>

#include "app/choice_lists.h"
#include "app/event_hook.h"
#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/status_bar.h"
#include "app/unit1.h"
#include "pictures/print_form.h"
#include "platform/errors.h"

// The order matters. buildControls comes before wireHandlers, which needs the widgets as senders.
// The handlers are connected before FormCreate, so a check box it changes runs its handler just as
// a click would. The hot-key handler is also in place before FormCreate sets up the keys.
TForm1::TForm1(Services& services, QStringList args, QString exePath, QWidget* parent)
    : QWidget(parent), services_(services), args_(std::move(args)), exePath_(std::move(exePath)) {
    buildControls();
    wireHandlers();
    services_.hotKeys->setHandler([this](int id) { runHandler([this, id] { WMHotKey(id); }); });
    FormCreate();
    createRandomSoundDialog();
    Form5 = new TForm5(*this, services_, this);
}

// FormDestroy: the hot keys go with the window.
TForm1::~TForm1() {
    // The controls outlive this body; their last events must not reach handlers of a form that is gone.
    for (EventHook* hook : findChildren<EventHook*>()) hook->disarm();
    releaseHotKeys();
}

// The suffix goes onto the whole path: a program at /opt/k keeps its settings in
// /opt/k_ユーザー設定.ini, so copies in different places have separate settings.
QString TForm1::settingsPath() const { return exePath_ + QStringLiteral("_ユーザー設定.ini"); }

// Qt does not support exceptions thrown through its event loop, so a handler's error has to end
// here, as a message. PlatformError comes first so that its own text() is shown.
void TForm1::runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const PlatformError& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
}

// During start-up several steps can fail for the same reason; a text already shown is then
// skipped, so that the user gets one box for it. Once startingUp_ is false, repeated errors are
// shown again.
void TForm1::reportError(const QString& text) {
    if (startingUp_) {
        if (startupErrors_.contains(text)) return;
        startupErrors_ << text;
    }
    services_.dialogs->showError(text);
}

// Catches nothing itself, so callers need runHandler around it, as closeEvent has. If change
// throws, updateFile is not reached.
void TForm1::writeSettings(const std::function<void(IniFile&)>& change) {
    IniFile ini(settingsPath());
    change(ini);
    ini.updateFile();
}

void TForm1::wireHandlers() {
    // The lambda takes no parameters, so the signal's argument (check state or index) is dropped
    // and a handler has to read the widget itself. Passing this as the context ends the connection
    // together with the form.
    const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    on(btn_ShotRect, &QPushButton::clicked, &TForm1::btn_ShotRectClick);
    // activated fires only when the user picks an entry, so filling the lists and restoring stored
    // indexes runs none of the combo box handlers. toggled is different: it also fires when code
    // changes the tick.
    on(cb_PNGorJPG, &QComboBox::activated, &TForm1::cb_PNGorJPGChange);
    on(cb_Key1_ToClipboard, &QCheckBox::toggled, &TForm1::cb_Key1_ToClipboardClick);
    on(cb_Key2_ToClipboard, &QCheckBox::toggled, &TForm1::cb_Key2_ToClipboardClick);
    on(chk_Timer, &QCheckBox::toggled, &TForm1::chk_TimerClick);
    on(cb_Timer, &QComboBox::activated, &TForm1::cb_TimerChange);
    on(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
    on(tm_Min, &QTimer::timeout, &TForm1::tm_MinTimer);
    on(btn_Folder, &QPushButton::clicked, &TForm1::btn_FolderClick);
    on(btn_OpenFolder, &QPushButton::clicked, &TForm1::btn_OpenFolderClick);
    on(cb_KeyAdd1, &QComboBox::activated, &TForm1::cb_KeyAdd1Change);
    on(cb_Key1, &QComboBox::activated, &TForm1::cb_KeyAdd1Change);
    on(cb_KeyAdd2, &QComboBox::activated, &TForm1::cb_KeyAdd2Change);
    on(cb_Key2, &QComboBox::activated, &TForm1::cb_KeyAdd2Change);
    on(btn_SetRect, &QPushButton::clicked, &TForm1::btn_SetRectClick);
    on(btn_Capture, &QPushButton::clicked, &TForm1::btn_CaptureClick);
    on(btn_Capture3, &QPushButton::clicked, &TForm1::btn_Capture3Click);
    on(btn_Capture10, &QPushButton::clicked, &TForm1::btn_Capture10Click);
    on(btnPrint, &QPushButton::clicked, &TForm1::btnPrintClick);
    on(cb_AutoExec, &QCheckBox::toggled, &TForm1::cb_AutoExecClick);
    wirePictureActions();
    wireSoundHandlers();

}

void TForm1::fillLists() {
    // Each list is cleared before it is filled, so a second call does not double the entries.
    for (QComboBox* keys : {cb_Key1, cb_Key2}) {
        keys->clear();
        keys->addItems(hotKeyNames());
    }
    for (QComboBox* mods : {cb_KeyAdd1, cb_KeyAdd2}) {
        mods->clear();
        mods->addItems(modifierNames());
    }
    cb_PNGorJPG->clear();
    cb_PNGorJPG->addItems(pictureFormats());
    cb_Timer->clear();
    cb_Timer->addItems(timerIntervals());
    cmb_Sound->clear();
    cmb_Sound->addItems(builtInSoundNames());
    // Has to be read before fillMp3Sounds: with 5 built-in names it is 5, the index that the next
    // appended entry would get.
    iRndSnd_0 = cmb_Sound->count();
    fillMp3Sounds();
}

namespace {

// An index outside the list leaves it without a selection, as the stored value asks.
void selectIndex(QComboBox* list, int index) {
    // In a list of 4 entries, 3 is selected, while 4 and -2 both become -1.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// "/a/b.mp3" gives "b.mp3". Without a slash lastIndexOf returns -1, so mid starts at 0 and the
// whole text comes back.
QString fileNamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// A stored "false" unchecks the button even when it is the group's checked one (both may be off).
void setRadioFromStore(QRadioButton* radio, bool checked) {
    if (checked || !radio->isChecked()) {
        radio->setChecked(checked);
        return;
    }
    // Qt keeps the checked button of an exclusive group checked when it is told to uncheck, so the
    // exclusivity is lifted for this one call.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
}

}  // namespace

void TForm1::FormCreate() {
    // A guard object: its destructor ends the start-up state and forgets the collected texts even
    // when a step below throws. Without it reportError would go on hiding repeated errors.
    struct StartUp {
        TForm1* form;
        explicit StartUp(TForm1* f) : form(f) { form->startingUp_ = true; }
        ~StartUp() {
            form->startingUp_ = false;
            form->startupErrors_.clear();
        }
    } startUp(this);
    // 1-3: empty state, hint handler and hints.
    sImageSaveDir.clear();
    iCapLeft = iCapTop = iCapWidth = iCapHeight = 0;
    tTxtScshoType.clear();
    lbl_Size->clear();
    setHints();
    // 4-7: the choice lists.
    fillLists();
    // 9: default position from the work area's size.
    const QRect work = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1024, 768);
    // A work area 1080 high and a frame 400 high give 540 - 200 = 340. For a window larger than
    // the work area floor still rounds down: -0.5 becomes -1, where the cast alone would give 0.
    const int defaultTop = int(std::floor(work.height() / 2.0 - frameGeometry().height() / 2.0));
    const int defaultLeft = int(std::floor(work.width() / 2.0 - frameGeometry().width() / 2.0));
    // 10: stored settings.
    {
        const IniFile ini(settingsPath());
        // Start-up goes on after the report, as each read below names its own default.
        if (ini.loadFailed()) reportError(ini.loadError());
        const int top = ini.readInteger(key::kSection, key::Top2, defaultTop);
        const int left = ini.readInteger(key::kSection, key::Left2, defaultLeft);
        move(left, top);
        applyStoredSettings(ini);
    }
    // 11: an entry found ticks the box, whose handler writes it again for this executable.
    cb_AutoExec->setChecked(services_.autostart->isRegistered());
    // 12: timer interval and state.
    applyTimerInterval();
    // toggled fires only on a change, so a stored value equal to the box's present state has run
    // no handler. The controls and Timer1 are therefore set here for both states.
    const bool timerOn = chk_Timer->isChecked();
    cb_Timer->setEnabled(timerOn);
    lbl_Timer->setEnabled(timerOn);
    if (timerOn)
        Timer1->start();
    else
        Timer1->stop();
    // 13: the picture list.
    runHandler([this] { CountImages(); });
    // 14: the hot keys.
    runHandler([this] {
        // Steps 13, 14 and 16 each have their own runHandler, so an error in one is reported and
        // the later steps still run.
        SetHotKey1();
        SetHotKey2();
    });
    // 15: no delay pending.
    intCaptureTimer = 0;
    // 16: the random-sound table.
    runHandler([this] { RndSetting(); });
    // 17: "/min" as the first argument only, exactly.
    if (args_.size() > 1 && args_.at(1) == QStringLiteral("/min")) {
        // The form is still being constructed here, so the minimising is left to tm_MinTimer, 1000
        // ms later and once the event loop runs.
        tm_Min->setInterval(1000);
        tm_Min->start();
    }
}

void TForm1::applyStoredSettings(const IniFile& ini) {
    const QString& s = key::kSection;
    blTimerSecMode = ini.readBool(s, key::blTimerSecMode, false);
    lbl_Timer->setText(blTimerSecMode ? QStringLiteral("秒毎") : QStringLiteral("分毎"));
    QPalette pal = lbl_Timer->palette();
    // The normal colour comes from the form's palette, not the label's, which may still hold the
    // red.
    pal.setColor(QPalette::WindowText,
                 blTimerSecMode ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    lbl_Timer->setPalette(pal);

    sImageSaveDir = ini.readString(s, key::Folder, QString());
    lbl_Folder->setText(sImageSaveDir);

    iCapLeft = ini.readInteger(s, key::X, 0);
    iCapTop = ini.readInteger(s, key::Y, 0);
    iCapHeight = ini.readInteger(s, key::H, 0);
    iCapWidth = ini.readInteger(s, key::W, 0);
    showRange();

    selectIndex(cb_Key1, ini.readInteger(s, key::Key1Number, 0));
    selectIndex(cb_KeyAdd1, ini.readInteger(s, key::Key1AddNumber, 0));
    selectIndex(cb_Key2, ini.readInteger(s, key::Key2Number, 0));
    selectIndex(cb_KeyAdd2, ini.readInteger(s, key::Key2AddNumber, 0));
    // Read back from the lists, so a stored number outside a list is remembered as -1, not as the
    // number in the file.
    int_cb_KeyAdd1 = cb_KeyAdd1->currentIndex();
    int_cb_Key1 = cb_Key1->currentIndex();
    int_cb_KeyAdd2 = cb_KeyAdd2->currentIndex();
    int_cb_Key2 = cb_Key2->currentIndex();

    selectIndex(cb_PNGorJPG, ini.readInteger(s, key::PNGorJPGNumber, 0));

    // A stored interval outside the list starts on the default entry "4".
    const int timerNumber = ini.readInteger(s, key::TimerNumber, 3);
    selectIndex(cb_Timer, timerNumber);
    if (cb_Timer->currentIndex() < 0) cb_Timer->setCurrentIndex(3);
    // The interval is the entry's text, not its index: index 3 is the entry "4" and gives 4.
    iTimerMin = cb_Timer->currentText().toInt();

    chk_Timer->setChecked(ini.readBool(s, key::TimerEnabled, false));
    cb_Timer->setEnabled(chk_Timer->isChecked());
    lbl_Timer->setEnabled(chk_Timer->isChecked());

    chk_Sound->setChecked(ini.readBool(s, key::SoundEnabled, false));
    // Entry 0 stays selected unless the loop finds the stored name, as when a sound file has since
    // been removed. Only the part after the last slash is compared, so a stored full path finds
    // its entry too.
    cmb_Sound->setCurrentIndex(0);
    const QString soundName = fileNamePart(ini.readString(s, key::SoundName, QString()));
    for (int i = 0; i < cmb_Sound->count(); ++i)
        if (cmb_Sound->itemText(i) == soundName) cmb_Sound->setCurrentIndex(i);
    cmb_Sound->setEnabled(chk_Sound->isChecked());
    btn_Play->setEnabled(chk_Sound->isChecked());

    chk_Capa->setChecked(ini.readBool(s, key::FolderCapacityEnabled, false));
    edt_Capa->setText(QString::number(ini.readInteger(s, key::FolderCapacitySize, 100)));

    cb_Key1_ToClipboard->setChecked(ini.readBool(s, key::ToClipboard1Enabled, false));
    cb_Key2_ToClipboard->setChecked(ini.readBool(s, key::ToClipboard2Enabled, false));

    // Two stored "true" values end with rdo2 checked, since it is applied last and the group keeps
    // one; two "false" values leave both off.
    setRadioFromStore(rdo1, ini.readBool(s, key::rdo1, true));
    setRadioFromStore(rdo2, ini.readBool(s, key::rdo2, false));

    sEditorAppPath = ini.readString(s, key::EditorAppPath, QString());
    lbl_Editor->setText(fileNamePart(sEditorAppPath));
    // Follows the button's final state, so it has to come after both radio buttons are set. With
    // both off, the editor controls are enabled.
    btn_Editor->setEnabled(!rdo1->isChecked());
    lbl_Editor->setEnabled(!rdo1->isChecked());

    chF2RND = ini.readBool(s, key::chF2RND, false);
    chF2RND1 = ini.readBool(s, key::chF2RND1, false);
    chF2RND2 = ini.readBool(s, key::chF2RND2, false);
    chF2RND3 = ini.readBool(s, key::chF2RND3, false);
}

void TForm1::showRange() {
    const std::pair<QLabel*, int> values[] = {
        {lbl_X, iCapLeft}, {lbl_Y, iCapTop}, {lbl_H, iCapHeight}, {lbl_W, iCapWidth}};
    for (const auto& [label, value] : values) {
        label->setText(QString::number(value));
        // Without this the label would keep the width of its old text, and 1920 after 0 could be
        // cut off.
        label->adjustSize();
    }
}

void TForm1::tm_MinTimer() {
    // Adding the flag to the present state keeps the others, so a maximised window is still
    // maximised when restored.
    setWindowState(windowState() | Qt::WindowMinimized);
    // A QTimer repeats unless it is set to single shot; without the stop the window could be
    // minimised again a second later.
    tm_Min->stop();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The position of the restored window; a failed save is reported, and the window closes anyway.
    const QPoint pos = this->pos();
    runHandler([&] {
        writeSettings([&](IniFile& ini) {
            // pos() is the corner of the frame, as move() in FormCreate expects, so the window
            // does not drift by the frame's width from run to run.
            ini.writeInteger(key::kSection, key::Top2, pos.y());
            ini.writeInteger(key::kSection, key::Left2, pos.x());
        });
    });
    event->accept();
}
