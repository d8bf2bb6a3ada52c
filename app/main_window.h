#pragma once
// The main window: every control is a setting or an action of the program's parts. It wires
// the controls to the parts and the parts' changes back to the controls; it keeps no program
// state of its own.
#include <QWidget>

#include "app/capture_action.h"
#include "app/start_up_view.h"

class HintBar;
class PrintDialog;
class Program;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class MainWindow : public QWidget, public StartUpView {
    Q_OBJECT
  public:
    explicit MainWindow(Program& program);
    ~MainWindow() override;

    void placeAtStoredPosition() override;
    void showSettings() override;
    void showStartAtLogon(bool on) override;
    void minimiseWhenSettled() override;
    void preparePrinting() override;
    // Restored and raised, as when a second start asks for the window.
    void bringToFront();
    // A capture asked for from outside: "fixed" and "region" as their keys, the delayed ones as
    // their buttons.
    void perform(CaptureAction action);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void buildControls();
    void setHints();
    void fillLists();
    void wireSettings();
    void wireCaptures();
    void wirePictures();
    void wireSound();
    void watchPointer();

    void showRange();
    void showChords();
    void showTimerUnit(bool inSeconds);
    void showTimerEnabled(bool on);
    void showListing();
    void showEditorChoice();
    void showWithoutActivating();

    void chooseFolder();
    void captureFixedNow();
    void chooseFixedRange();
    void captureRegionNow(int delayMs);
    void changeChord(bool fixedRange);
    void print();
    void editRandomSound();
    void pictureListPressed(Qt::MouseButton button);
    QString selectedPicture() const;
    // The stored position, a missing coordinate centred on the work area by the outer size.
    QPoint startPosition() const;

    Program& program_;
    PrintDialog* printDialog_ = nullptr;
    HintBar* hintBar_ = nullptr;
    // Centred before the window manager framed the window: centred again once its frame is known.
    bool centreWhenFramed_ = false;

    // Save folder, picture list, size cap, editor, printing.
    QPushButton* chooseFolderButton_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QPushButton* openFolderButton_ = nullptr;
    QListWidget* pictureList_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QPushButton* printButton_ = nullptr;
    QCheckBox* sizeCapBox_ = nullptr;
    QLineEdit* sizeCapField_ = nullptr;
    QRadioButton* basicEditorRadio_ = nullptr;
    QRadioButton* pickedEditorRadio_ = nullptr;
    QPushButton* pickEditorButton_ = nullptr;
    QLabel* editorLabel_ = nullptr;
    // Picture format and capture sound.
    QComboBox* formatList_ = nullptr;
    QCheckBox* soundBox_ = nullptr;
    QComboBox* soundList_ = nullptr;
    QPushButton* playButton_ = nullptr;
    // The fixed range.
    QPushButton* chooseRangeButton_ = nullptr;
    QPushButton* captureFixedNow_ = nullptr;
    QLabel* rangeLeft_ = nullptr;
    QLabel* rangeTop_ = nullptr;
    QLabel* rangeWidth_ = nullptr;
    QLabel* rangeHeight_ = nullptr;
    QComboBox* fixedModifierList_ = nullptr;
    QComboBox* fixedKeyList_ = nullptr;
    QCheckBox* fixedToClipboardBox_ = nullptr;
    QCheckBox* timerBox_ = nullptr;
    QComboBox* timerIntervalList_ = nullptr;
    QLabel* timerUnitLabel_ = nullptr;
    // The per-shot range.
    QPushButton* captureRegionNow_ = nullptr;
    QPushButton* captureRegionIn3s_ = nullptr;
    QPushButton* captureRegionIn10s_ = nullptr;
    QComboBox* regionModifierList_ = nullptr;
    QComboBox* regionKeyList_ = nullptr;
    QCheckBox* regionToClipboardBox_ = nullptr;
    // Start at logon.
    QCheckBox* startAtLogonBox_ = nullptr;
};
