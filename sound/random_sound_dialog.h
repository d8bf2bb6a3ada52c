#pragma once
// The dialog "ランダム撮影音": the random switch and the folders that take part in the draw.
#include <QDialog>
#include <functional>

#include "sound/random_sound_choice.h"

class QCheckBox;
class QGroupBox;

class RandomSoundDialog : public QDialog {
    Q_OBJECT
  public:
    // switchChanged runs at once whenever the random switch changes, while the dialog is open.
    RandomSoundDialog(const RandomSoundChoice& choice, std::function<void(bool)> switchChanged,
                      QWidget* parent);

    // Shows the dialog until it is closed (the button, the title bar, Escape: all the same) and
    // returns the choice as it was left.
    RandomSoundChoice edit();

  private:
    void buildControls();
    void followSwitch();
    RandomSoundChoice choice() const;

    std::function<void(bool)> switchChanged_;
    QCheckBox* randomSwitch_ = nullptr;
    QGroupBox* folderGroup_ = nullptr;
    std::array<QCheckBox*, 3> folders_{};
};
