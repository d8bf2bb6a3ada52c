// Printing the selected picture: the print dialog TForm5 and the print button of the main window.
#include "pictures/print_form.h"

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

#include "app/unit1.h"
#include "app/window_order.h"
#include "platform/errors.h"

int LastPos(const QString& SubStr, const QString& S) {
    QString reversedSub = SubStr;
    QString reversedS = S;
    std::reverse(reversedSub.begin(), reversedSub.end());
    std::reverse(reversedS.begin(), reversedS.end());
    // 1-based, 0 when absent; an empty pattern is never found.
    const int p = SubStr.isEmpty() ? 0 : int(reversedS.indexOf(reversedSub)) + 1;
    // Turns the hit in the reversed string back into a position from the front. For "\" in
    // \\srv\Laser (11 characters) p is 6, and 11 - 6 - 1 + 2 = 6, the place of the last backslash.
    return int(S.size()) - p - int(SubStr.size()) + 2;
}

QString shortPrinterName(const QString& fullName) {
    // The 1-based position of the backslash is also the 0-based index of the character after it,
    // so mid(6) of \\srv\Laser starts at the L. Without a backslash pos is size + 1, and with one
    // at the end it equals size; both fail the test below and give the whole name.
    const int pos = LastPos(QStringLiteral("\\"), fullName);
    return pos < fullName.size() ? fullName.mid(pos) : fullName;
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // Widened to 64 bits, since two ints can multiply past the int range before the division
    // brings the value down again.
    const qint64 product = qint64(number) * numerator;
    const qint64 half = std::abs(qint64(denominator)) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // Half the divisor is added to the magnitude and the sign put back afterwards, so halves move
    // away from zero on both sides: 250 * 1 / 100 gives (250 + 50) / 100 = 3, and -250 gives -3.
    const qint64 magnitude = (std::abs(product) + half) / std::abs(qint64(denominator));
    return int(negative ? -magnitude : magnitude);
}

PrintPlacement printPlacement(QSize picture, int printableWidth) {
    // For a 1000 x 500 picture and a printable width of 3000, left is 30, width 2940 and height
    // 500 * 2940 / 1000 = 1470. A picture of zero width keeps height 0, which avoids a division by
    // zero.
    PrintPlacement p;
    p.top = 100;
    p.left = MulDiv(printableWidth, 1, 100);
    p.width = MulDiv(printableWidth, 98, 100);
    // Widened to 64 bits so a very tall picture cannot wrap to a negative height; it is cut off
    // at the bottom of the page like any picture taller than the page.
    if (picture.width() > 0)
        // Capped so that the rectangle's bottom edge (top + height) still fits in an int.
        p.height = int(std::min<qint64>(qint64(picture.height()) * p.width / picture.width(), INT_MAX - p.top));
    return p;
}

void StretchDrawDIB(QPainter& canvas, const QRect& rect, const QImage& picture) {
    // Nearest-neighbour like COLORONCOLOR; the printer gets the picture's own pixels to scale.
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // RGB888 has no alpha channel, so transparency does not reach the page.
    canvas.drawImage(rect, picture.convertToFormat(QImage::Format_RGB888));
}

TForm5::TForm5(TForm1& form1, Services& services, QWidget* parent)
    : QDialog(parent), form1_(form1), services_(services) {
    buildControls();
    FormCreate();
}

void TForm5::buildControls() {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("印刷（横向き印刷のみ）"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(305, 35);
    QFont font;
    font.setFamilies({QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(16);

    cmb_PrinterName_Short = new QComboBox(this);
    cmb_PrinterName_Short->setObjectName(QStringLiteral("cmb_PrinterName_Short"));
    cmb_PrinterName_Short->setGeometry(2, 3, 223, 29);
    cmb_PrinterName_Short->setFont(font);
    btn_Setting = new QPushButton(QStringLiteral("設定"), this);
    btn_Setting->setObjectName(QStringLiteral("btn_Setting"));
    btn_Setting->setGeometry(224, 2, 34, 30);
    btn_Print = new QPushButton(QStringLiteral("印刷"), this);
    btn_Print->setObjectName(QStringLiteral("btn_Print"));
    btn_Print->setGeometry(258, 2, 46, 30);
    // Working parts below the visible area: the full names and the picture on its way to the printer.
    cmb_PrinterName_Full = new QComboBox(this);
    cmb_PrinterName_Full->setObjectName(QStringLiteral("cmb_PrinterName_Full"));
    cmb_PrinterName_Full->setGeometry(2, 52, 223, 24);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->move(8, 82);

    // Connects a signal to a member function by way of form1_.runHandler(). The inner lambda takes
    // no arguments, so Qt drops the index or checked flag the signal carries and one helper serves
    // all three controls. Passing this as the context object ends the connection together with the
    // dialog.
    const auto on = [this](auto* sender, auto signal, void (TForm5::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { form1_.runHandler([this, handler] { (this->*handler)(); }); });
    };
    on(cmb_PrinterName_Short, &QComboBox::activated, &TForm5::cmb_PrinterName_Short_Select);
    on(btn_Setting, &QPushButton::clicked, &TForm5::btn_SettingClick);
    on(btn_Print, &QPushButton::clicked, &TForm5::btn_PrintClick);
}

void TForm5::FormCreate() {
    // Lets a printer list that arrives after the dialog's destruction be ignored instead of
    // reaching a dead object.
    QPointer<TForm5> self(this);
    services_.printers->requestPrinters([self](const Printers::List& list) {
        if (self) self->form1_.runHandler([&] { self->fillPrinterLists(list); });
    });
}

bool TForm5::hasPrinters() const { return cmb_PrinterName_Full->count() > 0; }

void TForm5::fillPrinterLists(const Printers::List& list) {
    // Set before the return for an empty list, so that btnPrintClick() can tell "no printers" from
    // "no answer yet".
    printersKnown_ = true;
    cmb_PrinterName_Short->clear();
    cmb_PrinterName_Full->clear();
    // Open lists twice as wide as their boxes, so long names can be read.
    for (QComboBox* names : {cmb_PrinterName_Short, cmb_PrinterName_Full})
        names->view()->setMinimumWidth(2 * names->width());
    if (list.names.isEmpty()) return;
    cmb_PrinterName_Full->addItems(list.names);
    // A default printer missing from the list gives index -1, which becomes 0, the first entry.
    cmb_PrinterName_Full->setCurrentIndex(std::max(0, int(list.names.indexOf(list.defaultName))));
    for (const QString& name : list.names) cmb_PrinterName_Short->addItem(shortPrinterName(name));
    cmb_PrinterName_Short->setCurrentIndex(cmb_PrinterName_Full->currentIndex());
    // Setting the index from code does not emit activated, so FDevice and the print system learn
    // of the first choice through this call.
    cmb_PrinterName_Short_Select();
}

void TForm5::cmb_PrinterName_Short_Select() {
    // Both boxes hold the printers in the same order; the index finds the right full name even
    // when two short names are equal.
    cmb_PrinterName_Full->setCurrentIndex(cmb_PrinterName_Short->currentIndex());
    FDevice = cmb_PrinterName_Full->currentText();
    // A fresh choice starts from the driver's defaults.
    services_.printers->selectPrinter(FDevice);
}

void TForm5::btn_SettingClick() {
    // FDevice is empty until a list with printers has arrived, so until then the button does
    // nothing.
    if (FDevice.isEmpty()) return;
    services_.printers->editSettings(this);
}

void TForm5::btn_PrintClick() {
    // If this throws, close() is skipped and the dialog stays open for another try.
    PrintPicture();
    close();
}

QImage TForm5::decodePicture(const QString& path) const {
    // Lower-casing lets .PNG and .JPG through, while .jpeg is refused.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("jpg"))
        throw PlatformError(QStringLiteral("印刷できない種類のファイルです: %1").arg(path));
    QImageReader reader(path, suffix.toLatin1());
    reader.setAutoDetectImageFormat(false);
    QImage picture = reader.read();
    if (picture.isNull())
        throw PlatformError(QStringLiteral("画像を読み込めません: %1\n\r%2")
                                .arg(QFileInfo(path).fileName(), reader.errorString()));
    return picture;
}

void TForm5::PrintPicture() {
    // btnPrintClick() stores this path in the main form before it opens the dialog.
    const QString& path = form1_.sPrintFileName;
    // Deleted while the dialog was open: nothing to print.
    if (!QFileInfo(path).isFile()) return;
    // Decoded before the clipboard is touched, so an unreadable file costs the user nothing there.
    services_.clipboard->setImage(decodePicture(path));

    services_.clock->sleepMs(100);
    const QImage fromClipboard = services_.clipboard->image();
    if (fromClipboard.isNull())
        throw PlatformError(QStringLiteral("クリップボードに画像がありません。もう一度印刷してください。"));
    Image1->setPixmap(QPixmap::fromImage(fromClipboard));
    Image1->adjustSize();
    services_.clock->sleepMs(100);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out of the function, including a throw while printing.
    struct RestoreCursor {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restoreCursor;
    const QImage picture = Image1->pixmap().toImage();
    // The callback holds picture by reference, so it has to run before this function returns.
    services_.printers->printLandscapePage(
        QFileInfo(path).fileName(), [&](QPainter& painter, QSize printable) {
            const PrintPlacement at = printPlacement(picture.size(), printable.width());
            StretchDrawDIB(painter, QRect(at.left, at.top, at.width, at.height), picture);
        });
}

void TForm1::btnPrintClick() {
    QListWidgetItem* item = lb_PicList->currentItem();
    if (!item) return;
    sPrintFileName = picturePath(item->text());
    if (!QFileInfo(sPrintFileName).isFile()) return;
    // Asked before hasPrinters(), because the list is also empty while the answer is pending, and
    // the user would be told that there are no printers.
    if (!Form5->printersKnown()) {
        services_.dialogs->showMessage(QStringLiteral(
            "プリンタの一覧を問い合わせています。\n\rしばらくしてから、もう一度お試しください。"));
        return;
    }
    if (!Form5->hasPrinters()) {
        services_.dialogs->showMessage(
            QStringLiteral("印刷できるプリンタがありません。\n\rプリンタを設定してから、このプログラムを起動"
                           "し直してください。"));
        return;
    }
    // The main window gives up staying on top while exec() blocks, and takes it back once the
    // dialog closes, whether or not anything was printed.
    setStaysOnTop(*this, false);
    Form5->exec();
    setStaysOnTop(*this, true);
}
