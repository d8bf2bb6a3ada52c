#pragma once
// The random-sound dialog "ランダム撮影音": the switch and the folders that take part in the draw.
// Created once after the main window and reused for every opening.
#include <QDialog>

class QCheckBox;
class QGroupBox;
class QPushButton;
class TForm1;

class TForm4 : public QDialog {
    Q_OBJECT
  public:
    TForm4(TForm1& main, QWidget* parent);

    QCheckBox* chkRND = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* chkRND1 = nullptr;
    QCheckBox* chkRND2 = nullptr;
    QCheckBox* chkRND3 = nullptr;
    QPushButton* btnClose = nullptr;

    void FormCreate();
    void FormClose();
    void chkRNDClick();
    void btnCloseClick();
    void LoadRndChecks();
    void UpdateRndGroup();

    // Every way of closing the dialog passes here: the button, the title bar, Escape.
    void done(int result) override;

  private:
    void buildControls();
    TForm1& main_;
};
