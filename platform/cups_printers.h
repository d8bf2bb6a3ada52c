#pragma once
// The printers known to CUPS, through Qt's print support.
#include <memory>

#include "platform/services.h"

class QPrintDialog;
class QPrinter;

class CupsPrinters : public Printers {
  public:
    CupsPrinters();
    ~CupsPrinters() override;
    void requestPrinters(std::function<void(const List&)> done) override;
    void selectPrinter(const QString& name) override;
    void editSettings(QWidget* owner) override;
    void printLandscapePage(const QString& title, const DrawPage& draw) override;

  private:
    QPrinter& printer();

    QString name_;
    // Built on first use, so choosing a printer asks CUPS nothing; dropped with each new choice,
    // which brings back the driver's defaults.
    std::unique_ptr<QPrinter> printer_;
    // Kept with its printer: its properties dialog remembers what the user chose last time.
    std::unique_ptr<QPrintDialog> settings_;
    // Answers that arrive after this object is gone are dropped.
    std::shared_ptr<int> alive_;
};
