// The random capture sound: the candidate table, the draw, and the dialog behind a right click
// on "再生".
#include <QCheckBox>
#include <QComboBox>

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "app/window_order.h"
#include "app/unit1.h"
#include "sound/random_draw.h"
#include "sound/unit4.h"

namespace {

const QString kNoMp3Message = QStringLiteral(
    "選択されたフォルダにMP3が含まれていないため、\n\rランダム撮影音設定をオフに切り替えました");

}  // namespace

void TForm1::createRandomSoundDialog() { Form4 = new TForm4(*this, this); }

void TForm1::btn_PlayMouseUp(Qt::MouseButton Button) {
    if (Button != Qt::RightButton) return;
    setStaysOnTop(*this, false);
    Form4->exec();
    // From now on the main window stays above others, also when it was a normal window before.
    setStaysOnTop(*this, true);
    writeSettings([this](IniFile& ini) {
        ini.writeBool(key::kSection, key::chF2RND, chF2RND);
        ini.writeBool(key::kSection, key::chF2RND1, chF2RND1);
        ini.writeBool(key::kSection, key::chF2RND2, chF2RND2);
        ini.writeBool(key::kSection, key::chF2RND3, chF2RND3);
    });
    RndSetting();
}

void TForm1::RndSetting() {
    if (!chF2RND) return;
    const QList<int> candidates =
        randomCandidates(iRndSnd_0, {iRndSnd_1, iRndSnd_2, iRndSnd_3}, {chF2RND1, chF2RND2, chF2RND3});
    iMp3Cnt = int(candidates.size());
    if (iMp3Cnt == 0) {
        services_.dialogs->showMessage(kNoMp3Message);
        chF2RND = false;
        writeSettings([](IniFile& ini) { ini.writeBool(key::kSection, key::chF2RND, false); });
        if (Form4) Form4->chkRND->setChecked(false);
        return;
    }
    aryData = candidates;
}

void TForm1::RndSound() {
    // An empty table (random mode switched on in the open dialog, before the table is built)
    // draws nothing: the selected sound plays.
    if (iMp3Cnt <= 0 || aryData.size() < iMp3Cnt) return;
    std::uint32_t seed = clockSeed();
    cmb_Sound->setCurrentIndex(aryData.at(drawRandom(seed, iMp3Cnt)));
    cmb_SoundChange();
}
