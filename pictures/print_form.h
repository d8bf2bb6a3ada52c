#pragma once
// The print dialog "印刷（横向き印刷のみ）": a printer, its settings, and one landscape page.
#include <QDialog>
#include <QImage>
#include <QSize>

#include "platform/services.h"

class QComboBox;
class QPainter;
class QLabel;
class QPushButton;
class TForm1;

// 1-based position where the last occurrence of SubStr in S starts, found by searching the
// reversed strings; without one, Length(S) - Length(SubStr) + 2 (Length(S) + 1 for one character).
int LastPos(const QString& SubStr, const QString& S);

// Short printer name: the part after the last "\", or the whole name when there is none or it ends
// the name (\\srv\Laser -> Laser).
QString shortPrinterName(const QString& fullName);

// number * numerator / denominator rounded to the nearest integer, halves away from zero;
// -1 for a zero denominator.
int MulDiv(int number, int numerator, int denominator);

// Where the picture goes on the page, in device units from the printable area's top-left:
// 1 % of the width as left margin, 98 % of it wide, proportional height (remainder dropped).
struct PrintPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
PrintPlacement printPlacement(QSize picture, int printableWidth);

// Draws the whole picture as 24-bit pixels stretched into rect, in one call to the printer's painter.
void StretchDrawDIB(QPainter& canvas, const QRect& rect, const QImage& picture);

class TForm5 : public QDialog {
    Q_OBJECT
  public:
    // Builds the dialog hidden and asks for the printer list; it arrives later.
    TForm5(TForm1& form1, Services& services, QWidget* parent);

    QComboBox* cmb_PrinterName_Short = nullptr;
    QPushButton* btn_Setting = nullptr;
    QPushButton* btn_Print = nullptr;
    QComboBox* cmb_PrinterName_Full = nullptr;
    QLabel* Image1 = nullptr;

    QString FDevice;  // the selected printer's name

    // True once the print system has answered, with or without printers.
    bool printersKnown() const { return printersKnown_; }
    bool hasPrinters() const;

    void FormCreate();
    void fillPrinterLists(const Printers::List& list);
    void cmb_PrinterName_Short_Select();
    void btn_SettingClick();
    void btn_PrintClick();
    void PrintPicture();

  private:
    void buildControls();
    QImage decodePicture(const QString& path) const;

    TForm1& form1_;
    Services& services_;
    bool printersKnown_ = false;
};
