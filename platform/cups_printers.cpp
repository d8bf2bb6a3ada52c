#include "platform/cups_printers.h"

#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <thread>

#include "platform/errors.h"
#include "platform/landscape_page.h"

CupsPrinters::CupsPrinters() : alive_(std::make_shared<int>(0)) {}

CupsPrinters::~CupsPrinters() = default;

void CupsPrinters::requestPrinters(std::function<void(const List&)> done) {
    // A hung cupsd blocks this query without limit, so it must not run on the UI thread. The
    // thread is detached: it can neither be joined nor cancelled while CUPS hangs.
    std::thread([done = std::move(done), alive = std::weak_ptr<int>(alive_)] {
        const List list{QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName()};
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [done, alive, list] {
                    if (alive.lock()) done(list);
                },
                Qt::QueuedConnection);
    }).detach();
}

void CupsPrinters::selectPrinter(const QString& name) {
    settings_.reset();
    printer_.reset();
    name_ = name;
}

QPrinter& CupsPrinters::printer() {
    if (!printer_) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(name_);
        if (name_.isEmpty() || info.isNull())
            throw PlatformError(QStringLiteral("プリンタが見つかりません: %1").arg(name_));
        // High resolution pins the device unit, so margins in device units mean the same
        // distance on every printer.
        printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    return *printer_;
}

void CupsPrinters::editSettings(QWidget* owner) {
    QPrinter& target = printer();
    if (!settings_) {
        settings_ = std::make_unique<QPrintDialog>(&target);
        settings_->setOption(QAbstractPrintDialog::PrintToFile, false);
    }
    auto* properties = settings_->findChild<QPushButton*>(QStringLiteral("properties"));
    if (!properties) throw PlatformError(QStringLiteral("プリンタの設定画面を開けません。"));
    // The print dialog stays hidden; only its printer properties dialog is shown, owned by the
    // caller's window while it is open.
    settings_->setParent(owner, settings_->windowFlags());
    // Laid over the owner, so the properties dialog comes up centred on it.
    if (owner) settings_->setGeometry(owner->window()->geometry());
    struct Unparent {
        QPrintDialog* dialog;
        ~Unparent() { dialog->setParent(nullptr, dialog->windowFlags()); }
    } unparent{settings_.get()};
    properties->click();  // runs the properties dialog modally
    // Hands the properties to the printer; a cancelled properties dialog has put its last values back.
    settings_->accept();
}

void CupsPrinters::printLandscapePage(const QString& title, const DrawPage& draw) {
    QPrinter& target = printer();
    target.setDocName(title);
    paintLandscapePage(target, draw);
}
