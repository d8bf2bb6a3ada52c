// The capture sound: the sound list with the MP3 files beside the program, the switch, the
// choice, and the play after each capture or on "再生".
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "app/collation.h"
#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/unit1.h"

namespace {

constexpr int kToneMs = 200;
// Frequencies of the list entries "低ド" to "高シ", which follow the two event sounds.
constexpr int kToneHz[] = {131, 147, 165, 175, 196, 220, 247, 262, 294, 330, 349,
                           392, 440, 494, 523, 587, 660, 698, 784, 880, 988};
constexpr int kFirstTone = 2;

// A right click on "再生" opens the random-sound dialog; a push button itself ignores it.
class PlayButtonWatcher : public QObject {
  public:
    PlayButtonWatcher(TForm1& form, QPushButton* button) : QObject(button), form_(form), button_(button) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const Qt::MouseButton button = mouse->button();
            // Only a release over the button counts; the dialog opens once the release is done.
            if (button_->rect().contains(mouse->position().toPoint()))
                QMetaObject::invokeMethod(
                    &form_,
                    [form = &form_, button] {
                        form->runHandler([form, button] { form->btn_PlayMouseUp(button); });
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

  private:
    TForm1& form_;
    QPushButton* button_;
};

}  // namespace

void TForm1::wireSoundHandlers() {
    const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    on(chk_Sound, &QCheckBox::toggled, &TForm1::chk_SoundClick);
    on(cmb_Sound, &QComboBox::activated, &TForm1::cmb_SoundChange);
    on(btn_Play, &QPushButton::clicked, &TForm1::btn_PlayClick);
    btn_Play->installEventFilter(new PlayButtonWatcher(*this, btn_Play));
}

int TForm1::FileSearchMP3(const QString& SearchDir, const QString& SearchName) {
    // Plain files only (no FIFO or device, which could hang the player), hidden ones included,
    // one level; the pattern's case is ignored. A missing folder gives nothing.
    const QStringList names =
        QDir(SearchDir).entryList({SearchName}, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString& name : names) slMP3 << SearchDir + QLatin1Char('/') + name;
    return int(names.size());
}

void TForm1::fillMp3Sounds() {
    slMP3.clear();
    const QString base = QFileInfo(exePath_).absolutePath() + QStringLiteral("/mp3/");
    iRndSnd_1 = FileSearchMP3(base + QLatin1Char('1'), QStringLiteral("*.mp3"));
    iRndSnd_2 = FileSearchMP3(base + QLatin1Char('2'), QStringLiteral("*.mp3"));
    iRndSnd_3 = FileSearchMP3(base + QLatin1Char('3'), QStringLiteral("*.mp3"));
    // The paths share everything up to the folder digit, so the user's collation keeps each
    // folder's files together, in folder order; the random draw counts on that.
    sortByCollation(slMP3, SortOrder::Ascending);
    for (const QString& path : std::as_const(slMP3)) cmb_Sound->addItem(QFileInfo(path).fileName());
}

void TForm1::chk_SoundClick() {
    const bool on = chk_Sound->isChecked();
    cmb_Sound->setEnabled(on);
    btn_Play->setEnabled(on);
    if (cmb_Sound->currentIndex() < 0) cmb_Sound->setCurrentIndex(0);
    writeSettings([on](IniFile& ini) { ini.writeBool(key::kSection, key::SoundEnabled, on); });
}

void TForm1::cmb_SoundChange() {
    // An MP3 entry is stored by its full path, a built-in one by its text.
    const int index = cmb_Sound->currentIndex();
    const QString name = index >= iRndSnd_0 ? slMP3.value(index - iRndSnd_0) : cmb_Sound->currentText();
    writeSettings([&name](IniFile& ini) { ini.writeString(key::kSection, key::SoundName, name); });
}

void TForm1::playSound() {
    // The flag belongs to this capture alone, whatever the play does.
    const bool pictureTaken = std::exchange(blPlaySound, false);
    if (chk_Sound->isChecked() && pictureTaken) proc_PlaySound();
}

void TForm1::btn_PlayClick() { proc_PlaySound(); }

void TForm1::proc_PlaySound() {
    if (chF2RND) RndSound();
    const int index = cmb_Sound->currentIndex();
    Audio& audio = *services_.audio;
    if (index == 0)
        audio.playEvent(Audio::Event::Bell);
    else if (index == 1)
        audio.playEvent(Audio::Event::DialogError);
    else if (index >= kFirstTone && index < kFirstTone + int(std::size(kToneHz)))
        audio.playTone(kToneHz[index - kFirstTone], kToneMs);
    else if (index >= iRndSnd_0 && index - iRndSnd_0 < slMP3.size())
        audio.playFile(slMP3.at(index - iRndSnd_0));
}
