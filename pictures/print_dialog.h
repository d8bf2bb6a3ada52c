#pragma once
// The print dialog "印刷（横向き印刷のみ）": a printer, its settings, and one landscape page of
// the picture it is given.
#include <QDialog>
#include <QImage>

#include "platform/services.h"

class ErrorReporter;
class QComboBox;
class QLabel;
class QPushButton;

class PrintDialog : public QDialog {
    Q_OBJECT
  public:
    // Builds the dialog hidden and asks for the printer list; it arrives later.
    PrintDialog(Printers& printers, Clipboard& clipboard, Clock& clock, ErrorReporter& reporter,
                QWidget* parent);

    // True once the print system has answered, with or without printers.
    bool printersKnown() const { return printersKnown_; }
    bool hasPrinters() const;
    QString selectedPrinter() const { return printer_; }

    // Shows the dialog for one picture until it is closed or "印刷" has printed it.
    void printPicture(const QString& path);

  private:
    void buildControls();
    void fillPrinterLists(const Printers::List& list);
    void selectShortName();
    void openPrinterSettings();
    void printAndClose();
    void print();
    QImage decodePicture() const;

    Printers& printers_;
    Clipboard& clipboard_;
    Clock& clock_;
    ErrorReporter& reporter_;
    QComboBox* shortNames_ = nullptr;
    QComboBox* fullNames_ = nullptr;
    QLabel* pictureOnItsWay_ = nullptr;
    QString printer_;
    QString picturePath_;
    bool printersKnown_ = false;
};
