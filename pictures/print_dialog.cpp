/*
 * Prints one picture stretched across a landscape page, on the printer picked in a small modal
 * dialog. The printer list arrives later and fills two combo boxes in the same order, short names
 * on view and full names out of sight, so a shared index links a choice to its printer. Printing
 * sends the decoded file through the clipboard and an unseen label, and what arrives there goes to
 * the page. Handlers run through the ErrorReporter, and failures in decoding or reading the
 * clipboard are thrown as PlatformError. printPicture() has to set the path before print() reads
 * it.
 */
#include "pictures/print_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/error_reporter.h"
#include "common/ui_font.h"
#include "pictures/print_layout.h"
#include "platform/errors.h"

PrintDialog::PrintDialog(Printers& printers, Clipboard& clipboard, Clock& clock, ErrorReporter& reporter,
                         QWidget* parent)
    : QDialog(parent), printers_(printers), clipboard_(clipboard), clock_(clock), reporter_(reporter) {
    buildControls();
    // The answer may come after the dialog is destroyed; the QPointer is null by then and the list
    // is dropped. The controls are built first because the answer fills them.
    QPointer<PrintDialog> self(this);
    printers_.requestPrinters([self](const Printers::List& list) {
        if (self) self->reporter_.run([&] { self->fillPrinterLists(list); });
    });
}

void PrintDialog::buildControls() {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("印刷（横向き印刷のみ）"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(305, 35);
    const QFont font = uiFont(16);

    shortNames_ = new QComboBox(this);
    shortNames_->setObjectName(QStringLiteral("cmb_PrinterName_Short"));
    shortNames_->setGeometry(2, 3, 223, 29);
    shortNames_->setFont(font);
    auto* settings = new QPushButton(QStringLiteral("設定"), this);
    settings->setObjectName(QStringLiteral("btn_Setting"));
    settings->setGeometry(224, 2, 34, 30);
    auto* printButton = new QPushButton(QStringLiteral("印刷"), this);
    printButton->setObjectName(QStringLiteral("btn_Print"));
    printButton->setGeometry(258, 2, 46, 30);
    // Working parts below the visible area: the full names and the picture on its way to the printer.
    fullNames_ = new QComboBox(this);
    fullNames_->setObjectName(QStringLiteral("cmb_PrinterName_Full"));
    fullNames_->setGeometry(2, 52, 223, 24);
    pictureOnItsWay_ = new QLabel(this);
    pictureOnItsWay_->setObjectName(QStringLiteral("Image1"));
    pictureOnItsWay_->move(8, 82);

    reporter_.bind(shortNames_, &QComboBox::activated, this, [this](int) { selectShortName(); });
    reporter_.bind(settings, &QPushButton::clicked, this, [this](bool) { openPrinterSettings(); });
    reporter_.bind(printButton, &QPushButton::clicked, this, [this](bool) { printAndClose(); });
}

bool PrintDialog::hasPrinters() const { return fullNames_->count() > 0; }

void PrintDialog::fillPrinterLists(const Printers::List& list) {
    printersKnown_ = true;
    shortNames_->clear();
    fullNames_->clear();
    // Open lists twice as wide as their boxes, so long names can be read.
    for (QComboBox* names : {shortNames_, fullNames_}) names->view()->setMinimumWidth(2 * names->width());
    if (list.names.isEmpty()) return;
    fullNames_->addItems(list.names);
    // indexOf() gives -1 for a default that is not in the list, and max() turns that into the
    // first printer.
    fullNames_->setCurrentIndex(std::max(0, int(list.names.indexOf(list.defaultName))));
    for (const QString& name : list.names) shortNames_->addItem(shortPrinterName(name));
    shortNames_->setCurrentIndex(fullNames_->currentIndex());
    // QComboBox::activated fires for the user's choices, not for setCurrentIndex(), so the first
    // selection has to be made by this call.
    selectShortName();
}

void PrintDialog::selectShortName() {
    // Goes by index and not by text, because \\a\Laser and \\b\Laser both show as Laser.
    fullNames_->setCurrentIndex(shortNames_->currentIndex());
    printer_ = fullNames_->currentText();
    // A fresh choice starts from the driver's defaults.
    printers_.selectPrinter(printer_);
}

void PrintDialog::openPrinterSettings() {
    if (printer_.isEmpty()) return;
    printers_.editSettings(this);
}

void PrintDialog::printPicture(const QString& path) {
    picturePath_ = path;
    exec();
}

void PrintDialog::printAndClose() {
    // A throw from print() skips close(), so the dialog stays open; a vanished file makes print()
    // return normally, and the dialog closes.
    print();
    close();
}

QImage PrintDialog::decodePicture() const {
    const QString& path = picturePath_;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("jpg"))
        throw PlatformError(QStringLiteral("印刷できない種類のファイルです: %1").arg(path));
    QImageReader reader(path, suffix.toLatin1());
    // The suffix alone picks the decoder: with detection off, JPEG data in a file named .png fails
    // to load.
    reader.setAutoDetectImageFormat(false);
    QImage picture = reader.read();
    if (picture.isNull())
        throw PlatformError(QStringLiteral("画像を読み込めません: %1\n\r%2")
                                .arg(QFileInfo(path).fileName(), reader.errorString()));
    return picture;
}

void PrintDialog::print() {
    const QString& path = picturePath_;
    // Deleted while the dialog was open: nothing to print.
    if (!QFileInfo(path).isFile()) return;
    // Decoded before the clipboard is touched, so an unreadable file costs the user nothing there.
    clipboard_.setImage(decodePicture());

    clock_.sleepMs(100);
    // The printed pixels are the ones the clipboard hands back, so a null image ends the job
    // before the printer is touched.
    const QImage fromClipboard = clipboard_.image();
    if (fromClipboard.isNull())
        throw PlatformError(QStringLiteral("クリップボードに画像がありません。もう一度印刷してください。"));
    pictureOnItsWay_->setPixmap(QPixmap::fromImage(fromClipboard));
    pictureOnItsWay_->adjustSize();
    clock_.sleepMs(100);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors stack, so each one set needs one restore; the destructor gives it on return
    // and on a throw from printLandscapePage().
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restoreCursor;
    const QImage picture = pictureOnItsWay_->pixmap().toImage();
    printers_.printLandscapePage(QFileInfo(path).fileName(), [&](QPainter& painter, QSize printable) {
        drawPictureStretched(painter, printPlacement(picture.size(), printable.width()), picture);
    });
}
