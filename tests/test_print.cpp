// Printing: short printer names, the picture's place on the page, and the print dialog on fakes,
// printing into PDF files that are rendered back with pdftoppm.
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "capture/image_encoders.h"
#include "pictures/print_dialog.h"
#include "pictures/print_layout.h"
#include "tests/hostile_pictures.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

// Drives the print button and its dialog against fake printers, clipboard, clock and message
// boxes, and checks the name and layout functions directly. A dialog test builds its own
// PrintFixture, adjusts the fakes and picture files, starts the program, queues steps with
// whenDialogOpens and then clicks btnPrint. That click blocks while the modal dialog is open, so
// the steps must be queued before it and must close the dialog. Once it returns, the test reads
// what the fakes recorded. The full run also renders the PDF and compares the picture's box with
// what printPlacement gives.
const QStringList kPrinters{QStringLiteral("C:\\Print\\Office"), QStringLiteral("PDF"),
                            QStringLiteral("\\\\srv\\Laser")};

// Runs steps on the print dialog once its modal loop is running; the watch ends with the window.
void whenDialogOpens(MainWindow& window, std::function<void(PrintDialog&)> steps) {
    whenModalOpens<PrintDialog>(std::move(steps), &window);
}

// The printer lists by their object names; null when missing.
QComboBox* shortNames(PrintDialog& d) {
    return d.findChild<QComboBox*>(QStringLiteral("cmb_PrinterName_Short"));
}
QComboBox* fullNames(PrintDialog& d) {
    return d.findChild<QComboBox*>(QStringLiteral("cmb_PrinterName_Full"));
}
// A button of the print dialog; a missing one ends the test program (a modal loop would wait).
QPushButton* dialogButton(PrintDialog& d, const char* objectName) {
    auto* found = d.findChild<QPushButton*>(QString::fromLatin1(objectName));
    if (!found) qFatal("no button %s in the print dialog", objectName);
    return found;
}
void clickPrint(PrintDialog& d) { dialogButton(d, "btn_Print")->click(); }

// A picture whose four quarters differ, so a turned or mirrored print shows.
QImage quarters(int w, int h) {
    // RGB32 has no alpha, so the picture can later be compared pixel by pixel with the clipboard's
    // copy after converting that to the same format.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           x < w / 2 ? (y < h / 2 ? qRgb(0, 0, 255) : qRgb(0, 160, 0))
                                     : (y < h / 2 ? qRgb(255, 0, 0) : qRgb(40, 40, 40)));
    return image;
}

// The first page at 72 dpi, so one pixel is one point.
QImage renderPage(const QString& pdf) {
    const QString base = pdf + QStringLiteral("-page");
    // With -singlefile pdftoppm writes exactly base.png, without a page number in the name. If the
    // tool is missing or fails, the load below gives a null image, which the caller checks.
    QProcess::execute(QStringLiteral("pdftoppm"), {"-png", "-r", "72", "-singlefile", pdf, base});
    return QImage(base + QStringLiteral(".png"));
}

// Finds the printed area as the union of the pixels darker than 245. The quarters have greys of
// 39, 80, 87 and 40, far below that, while a faintly tinted edge pixel is ignored. A blank page
// gives a null box.
QRect nonWhiteBox(const QImage& page) {
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 245) box |= QRect(x, y, 1, 1);
    return box;
}

int pdfPages(const QString& pdf) {
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    info.waitForFinished();
    // "Pages:" is six characters long, so mid(6) leaves padding and the number. A missing tool or
    // line ends in -1, which can't pass for a page count.
    for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n'))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

struct PrintFixture : ProgramFixture {
    // Sets the usual case before start(), so a test can still change the list, the default or the
    // failure between building the fixture and starting it. The default, PDF, is the second
    // printer, which tells it apart from a fallback to the first.
    PrintFixture() {
        platform.printers->list = {kPrinters, QStringLiteral("PDF")};
        platform.printers->outputFolder = dir.path();
    }
    // The extension picks the encoder: .png gives PNG and anything else JPEG at quality 90. The
    // file is closed on return, so its bytes are on disk before the path is used.
    QString addPicture(const QString& name, const QImage& image) {
        const QString path = QDir(pics()).filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(name.endsWith(QLatin1String(".png")) ? encodePng(image) : encodeJpeg(image, 90));
        return path;
    }
    MainWindow& startWithFolder() {
        // The settings must be written before start(), which is what makes the window open on this
        // folder.
        writeSettings("Folder=" + pics().toUtf8() + "\r\n");
        start();
        return window();
    }
    // The print dialog, built hidden at start-up.
    PrintDialog& dialog() {
        auto* found = window().findChild<PrintDialog*>(QStringLiteral("Form5"));
        if (!found) qFatal("no print dialog");
        return *found;
    }
    QListWidget* pictureList() { return control<QListWidget>("lb_PicList"); }
};

bool staysOnTop(const QWidget& w) { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

}  // namespace

class Print : public QObject {
    Q_OBJECT
  private slots:
    // QTest runs this before the first test, so the variable is in place before a fixture starts
    // the program. CUPS takes an absolute path as a local socket, and no test creates this one.
    void initTestCase() {
        // Nothing here may reach a real print server.
        qputenv("CUPS_SERVER", QDir::temp().filePath(QStringLiteral("kasumiro-no-cups.sock")).toUtf8());
    }

    // The short name starts after the last backslash, wherever the others are; a CUPS queue's
    // name, with no backslash, is its short name.
    void theLastBackslashStartsTheShortName_data() {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("shortName");
        // A backslash at the very end leaves nothing to show, so the full name stays: Lab with one
        // trailing backslash is kept whole instead of becoming empty. The C++ literals double each
        // backslash, so the network name really begins with two.
        const QList<std::pair<const char*, std::pair<QString, QString>>> rows = {
            {"drive path", {"C:\\Print\\Office", "Office"}},
            {"network name", {"\\\\srv\\Laser", "Laser"}},
            {"plain CUPS queue", {"PDF", "PDF"}},
            {"CUPS instance", {"PDF/landscape", "PDF/landscape"}},
            {"at the end", {"Lab\\", "Lab\\"}},
            {"empty name", {"", ""}},
            {"doubled backslashes", {"xx\\\\yy\\\\ab", "ab"}},
            {"doubled backslashes at the end", {"xyz\\\\", "xyz\\\\"}},
            {"only a backslash", {"\\", "\\"}},
        };
        for (const auto& [row, names] : rows) QTest::newRow(row) << names.first << names.second;
    }
    void theLastBackslashStartsTheShortName() {
        QFETCH(QString, full);
        QFETCH(QString, shortName);
        QCOMPARE(shortPrinterName(full), shortName);
    }

    void placementOnThePage_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("printable");
        QTest::addColumn<QRect>("place");
        // The width is 98 % of 6000, or 5880, and the height keeps the picture's shape: 5880 *
        // 1080 / 1920 = 3307.5. Unlike margin and width, the height is cut, not rounded.
        QTest::newRow("1920x1080 on 6000: height 3307.5 truncated")
            << QSize(1920, 1080) << 6000 << QRect(60, 100, 5880, 3307);
        QTest::newRow("6001 wide: 60.01 and 5880.98 rounded")
            << QSize(1920, 1080) << 6001 << QRect(60, 100, 5881, 3308);
        // The width alone sets the scale: 5880 * 3000 / 1000 = 17640. The height is not fitted to
        // the paper.
        QTest::newRow("tall picture runs off the page")
            << QSize(1000, 3000) << 6000 << QRect(60, 100, 5880, 17640);
        QTest::newRow("halves round up") << QSize(100, 100) << 150 << QRect(2, 100, 147, 147);
        // 12740 * 1048576 is over 13 billion, far beyond an int. The height is capped at INT_MAX -
        // 100 so that top plus height still fits.
        QTest::newRow("one pixel wide and very tall does not wrap")
            << QSize(1, 1 << 20) << 13000 << QRect(130, 100, 12740, INT_MAX - 100);
    }
    void placementOnThePage() {
        QFETCH(QSize, picture);
        QFETCH(int, printable);
        QFETCH(QRect, place);
        QCOMPARE(printPlacement(picture, printable), place);
    }

    // The margin (1 %) and the width (98 %) round to the nearest unit, halves up.
    void marginAndWidthRoundHalvesUp_data() {
        QTest::addColumn<int>("printable");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        QTest::newRow("1.49 down") << 149 << 1 << 146;
        QTest::newRow("1.5 up") << 150 << 2 << 147;
        QTest::newRow("5880.98 up") << 6001 << 60 << 5881;
        QTest::newRow("0.49 and 48.02 down") << 49 << 0 << 48;
        // Half a unit of margin goes up to 1 while the width is already whole, so the two are
        // rounded separately and need not add up to a fixed share.
        QTest::newRow("0.5 and 49 exactly") << 50 << 1 << 49;
        QTest::newRow("nothing printable") << 0 << 0 << 0;
        // Multiplying INT_MAX by 98 overflows an int, so the sum needs a wider type. The exact
        // values are 21474836.47 and 2104533974.06, and both round down.
        QTest::newRow("widest does not wrap") << INT_MAX << 21474836 << 2104533974;
    }
    void marginAndWidthRoundHalvesUp() {
        QFETCH(int, printable);
        QFETCH(int, left);
        QFETCH(int, width);
        // A square picture keeps the height equal to the width, so even the widest row stays
        // within an int. The top edge is 100 units whatever the width, even for 0.
        const QRect at = printPlacement(QSize(100, 100), printable);
        QCOMPARE(at.left(), left);
        QCOMPARE(at.width(), width);
        QCOMPARE(at.top(), 100);
    }

    void printerListsShowShortNamesWithTheDefaultSelected() {
        PrintFixture fx;
        fx.start();
        PrintDialog& d = fx.dialog();
        // The fake answers during start-up unless answerAtOnce is off, so the lists are filled by
        // now.
        QVERIFY(d.printersKnown());
        QVERIFY(d.hasPrinters());
        QComboBox* shortList = shortNames(d);
        QComboBox* fullList = fullNames(d);
        QVERIFY2(shortList && fullList,
                 "the printer lists are cmb_PrinterName_Short and cmb_PrinterName_Full");
        QCOMPARE(shortList->count(), 3);
        QCOMPARE(shortList->itemText(0), QStringLiteral("Office"));
        QCOMPARE(shortList->itemText(1), QStringLiteral("PDF"));
        QCOMPARE(shortList->itemText(2), QStringLiteral("Laser"));
        // Both lists hold the printers in the same order, so one index means the same printer in
        // either; the short names alone could not tell two queues apart.
        for (int i = 0; i < 3; ++i) QCOMPARE(fullList->itemText(i), kPrinters.at(i));
        QCOMPARE(shortList->currentIndex(), 1);
        QCOMPARE(fullList->currentIndex(), 1);
        QCOMPARE(d.selectedPrinter(), QStringLiteral("PDF"));
        // The whole list is compared: filling the combo boxes must select the default once,
        // without first selecting the printer at index 0.
        QCOMPARE(fx.platform.printers->selected, QStringList{QStringLiteral("PDF")});
        QCOMPARE(d.windowTitle(), QStringLiteral("印刷（横向き印刷のみ）"));
        QCOMPARE(d.size(), QSize(305, 35));
        QVERIFY(!d.isVisible());

        // Picking another printer makes it current with its defaults, full name and all.
        shortList->setCurrentIndex(2);
        // setCurrentIndex does not send activated, which QComboBox keeps for a choice by the user,
        // so the test sends it by hand.
        emit shortList->activated(2);
        QCOMPARE(fullList->currentIndex(), 2);
        QCOMPARE(d.selectedPrinter(), kPrinters.at(2));
        QCOMPARE(fx.platform.printers->selected.last(), kPrinters.at(2));
        // The settings button opens the chosen printer's settings.
        dialogButton(d, "btn_Setting")->click();
        QCOMPARE(fx.platform.printers->settingsOpened, 1);
    }

    void withoutADefaultTheFirstPrinterIsSelected() {
        PrintFixture fx;
        // The default has to go before start(), since the dialog picks its printer when the list
        // arrives.
        fx.platform.printers->list.defaultName.clear();
        fx.start();
        QCOMPARE(fx.dialog().selectedPrinter(), kPrinters.first());
        QCOMPARE(fx.platform.printers->selected, QStringList{kPrinters.first()});
        QVERIFY(shortNames(fx.dialog()));
        QCOMPARE(shortNames(fx.dialog())->currentIndex(), 0);
    }

    void printsOneLandscapePageWithThePictureInPlace() {
        PrintFixture fx;
        const QImage picture = quarters(1920, 1080);
        fx.addPicture(QStringLiteral("2024-03-05_14-07-09_042_固定範囲(ボタン).png"), picture);
        MainWindow& f = fx.startWithFolder();
        QVERIFY(!staysOnTop(f));
        // QVERIFY inside the lambda would leave just the lambda and let the test run on, so the
        // state is stored here and checked after the click.
        bool normalWhileOpen = false;
        whenDialogOpens(f, [&](PrintDialog& d) {
            normalWhileOpen = !staysOnTop(f);
            clickPrint(d);
        });
        fx.click("btnPrint");

        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QVERIFY(!fx.dialog().isVisible());
        QVERIFY(normalWhileOpen);
        // The window was not on top before the click or while the dialog was open, but is once the
        // dialog has closed.
        QVERIFY(staysOnTop(f));
        QVERIFY(!QApplication::overrideCursor());
        // The fake clock records the waits, so their number and length are pinned: two of 100.
        QCOMPARE(fx.platform.clock->sleeps, (QList<int>{100, 100}));
        QCOMPARE(fx.platform.clipboard->images.size(), 1);
        // Converted first because QImage's comparison also looks at the format, which the trip
        // through the program may have changed.
        QCOMPARE(fx.platform.clipboard->images.last().convertToFormat(QImage::Format_RGB32), picture);
        // The selected picture (the top one) is what was printed.
        const FakePrinters& printers = *fx.platform.printers;
        QCOMPARE(printers.titles, QStringList{fx.pictureList()->item(0)->text()});
        QCOMPARE(printers.printed.size(), 1);
        QCOMPARE(pdfPages(printers.printed.first()), 1);
        QCOMPARE(printers.resolution, 1200);
        QVERIFY(printers.pagePoints.width() > printers.pagePoints.height());  // landscape

        const QImage page = renderPage(printers.printed.first());
        QVERIFY2(!page.isNull(), "pdftoppm (poppler-utils) renders the printed PDF");
        QCOMPARE(page.size(), printers.pagePoints.size().toSize());
        // Points become device units at 1200 / 72, the measure printPlacement works in.
        const int W = qRound(printers.printablePoints.width() * printers.resolution / 72);
        const QRect at = printPlacement(picture.size(), W);
        // At 1200 dpi a unit is 0.06 points, so the fixed top of 100 units lies 6 points below the
        // printable edge. Placement starts from the printable area, not the paper's corner, hence
        // the offsets added below.
        const double unit = 72.0 / printers.resolution;
        const QRectF expected(printers.printablePoints.left() + at.left() * unit,
                              printers.printablePoints.top() + at.top() * unit, at.width() * unit,
                              at.height() * unit);
        const QRect box = nonWhiteBox(page);
        // QRect's right() and bottom() name the last pixel inside, one short of the outer edge
        // that QRectF gives, hence the + 1. One pixel of slack allows for rounding and blended
        // edges.
        QVERIFY2(qAbs(box.left() - expected.left()) <= 1 && qAbs(box.top() - expected.top()) <= 1 &&
                     qAbs(box.right() + 1 - expected.right()) <= 1 &&
                     qAbs(box.bottom() + 1 - expected.bottom()) <= 1,
                 qPrintable(QStringLiteral("box %1,%2 %3x%4")
                                .arg(box.x())
                                .arg(box.y())
                                .arg(box.width())
                                .arg(box.height())));
        // The quarters keep their places: blue top-left, dark bottom-right.
        const QRgb topLeft = page.pixel(box.left() + box.width() / 4, box.top() + box.height() / 4);
        // Both samples sit in the middle of a quarter, away from the borders where colours blend.
        const QRgb bottomRight =
            page.pixel(box.left() + box.width() * 3 / 4, box.top() + box.height() * 3 / 4);
        QVERIFY(qBlue(topLeft) > 200 && qRed(topLeft) < 60);
        // The limit of 80 shuts out the green quarter, whose grey is 80, and the red one at 87,
        // while the dark one is about 40.
        QVERIFY(qGray(bottomRight) < 80);
    }

    void aJpegPrintsToo() {
        PrintFixture fx;
        fx.addPicture(QStringLiteral("b.jpg"), quarters(400, 300));
        MainWindow& f = fx.startWithFolder();
        whenDialogOpens(f, [](PrintDialog& d) { clickPrint(d); });
        fx.click("btnPrint");
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QCOMPARE(fx.platform.printers->printed.size(), 1);
        // The job's title is the bare file name, without its folder.
        QCOMPARE(fx.platform.printers->titles, QStringList{QStringLiteral("b.jpg")});
    }

    // The selected picture is printed, not the list's current item where the two differ.
    void theSelectedPictureIsPrinted() {
        PrintFixture fx;
        fx.addPicture(QStringLiteral("a.png"), quarters(40, 30));
        fx.addPicture(QStringLiteral("b.png"), quarters(40, 30));
        MainWindow& f = fx.startWithFolder();
        QListWidget* list = fx.pictureList();
        QCOMPARE(list->selectedItems().first()->text(), QStringLiteral("b.png"));
        // NoUpdate moves the current item to row 1, a.png, and leaves b.png selected. The check
        // after it makes sure that the two really differ before the click.
        list->selectionModel()->setCurrentIndex(list->model()->index(1, 0), QItemSelectionModel::NoUpdate);
        QCOMPARE(list->currentItem()->text(), QStringLiteral("a.png"));
        whenDialogOpens(f, [](PrintDialog& d) { clickPrint(d); });
        fx.click("btnPrint");
        QCOMPARE(fx.platform.printers->titles, QStringList{QStringLiteral("b.png")});
    }

    void nothingHappensWithoutAPrintablePicture() {
        PrintFixture fx;
        fx.addPicture(QStringLiteral("a.png"), quarters(40, 30));
        MainWindow& f = fx.startWithFolder();
        bool opened = false;
        whenDialogOpens(f, [&](PrintDialog& d) {
            opened = true;
            // Should the dialog open by mistake, this closes it, so the test fails instead of
            // hanging in the modal loop.
            d.reject();
        });
        fx.pictureList()->setCurrentRow(-1);  // no selection
        fx.click("btnPrint");
        fx.pictureList()->setCurrentRow(0);
        // The picture is still listed and selected, so the click has to notice for itself that the
        // file is gone.
        QFile::remove(QDir(fx.pics()).filePath(QStringLiteral("a.png")));  // gone before the click
        fx.click("btnPrint");
        // Gives work still in the event queue a chance to run, so that a dialog opened late is
        // caught too.
        QApplication::processEvents();
        QVERIFY(!opened);
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        QVERIFY(fx.platform.printers->printed.isEmpty());
        QVERIFY(!staysOnTop(f));
    }

    void aPictureDeletedWhileTheDialogIsOpenPrintsNothing() {
        PrintFixture fx;
        const QString path = fx.addPicture(QStringLiteral("a.png"), quarters(40, 30));
        MainWindow& f = fx.startWithFolder();
        whenDialogOpens(f, [&](PrintDialog& d) {
            // The file exists when the dialog opens and vanishes before Print, so the check made
            // at opening is not enough. The dialog closes without an error and the clipboard is
            // left alone.
            QFile::remove(path);
            clickPrint(d);
        });
        fx.click("btnPrint");
        QVERIFY(!fx.dialog().isVisible());
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QVERIFY(fx.platform.printers->printed.isEmpty());
        QVERIFY(fx.platform.clipboard->images.isEmpty());
    }

    // Each failure shows one error box, prints nothing, leaves the dialog open and the cursor normal.
    void failuresKeepTheDialogOpen_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("corrupt picture") << "corrupt";
        // One row for each hostile file; the prefix tells the test to look its contents up again
        // by name.
        for (const auto& [name, contents] : hostile::files())
            QTest::newRow(qPrintable(name)) << "hostile:" + name;
        QTest::newRow("picture under a wrong extension") << "jpeg-as-png";
        QTest::newRow("clipboard taken during the wait") << "clipboard";
        QTest::newRow("printer fails") << "printer";
    }
    void failuresKeepTheDialogOpen() {
        QFETCH(QString, failure);
        PrintFixture fx;
        // A hostile file keeps its own name, so a JPEG is read as one.
        const QString fileName =
            failure.startsWith(QLatin1String("hostile:")) ? failure.mid(8) : QStringLiteral("a.png");
        // A valid picture is written first. The rows about bad files overwrite it below, and the
        // clipboard and printer rows keep it, so those fail for their own reason alone.
        const QString path = fx.addPicture(fileName, quarters(40, 30));
        QFile f5(path);
        if (failure == QLatin1String("corrupt")) {
            f5.open(QIODevice::WriteOnly | QIODevice::Truncate);
            // The PNG signature is intact, so the file passes for a PNG at first sight and fails
            // in the data after it.
            f5.write("\x89PNG\r\n\x1a\n this is not a picture");
        } else if (failure.startsWith(QLatin1String("hostile:"))) {
            for (const auto& [name, contents] : hostile::files())
                if (failure.endsWith(name)) {
                    f5.open(QIODevice::WriteOnly | QIODevice::Truncate);
                    f5.write(contents);
                }
        } else if (failure == QLatin1String("jpeg-as-png")) {
            f5.open(QIODevice::WriteOnly | QIODevice::Truncate);
            // The bytes are a valid JPEG under a .png name. It has to be refused, so the extension
            // decides how a file is read.
            f5.write(encodeJpeg(quarters(40, 30), 90));
        } else if (failure == QLatin1String("clipboard")) {
            // The fake clock calls this during a wait. The null image becomes the clipboard's
            // latest entry, as if another program had taken it over before the picture was fetched
            // back.
            fx.platform.clock->onSleep = [&](int) { fx.platform.clipboard->images << QImage(); };
        } else {
            fx.platform.printers->failWith = QStringLiteral("印刷を開始できません: Office");
        }
        // Closing flushes the new contents before the program starts and reads them. In the rows
        // that never opened the file it does nothing.
        f5.close();
        MainWindow& f = fx.startWithFolder();
        bool stillOpen = false;
        whenDialogOpens(f, [&](PrintDialog& d) {
            clickPrint(d);
            // Must be read before reject(), which hides the dialog. The reject is needed because a
            // failed print leaves the dialog open and the click would not return.
            stillOpen = d.isVisible();
            d.reject();
        });
        fx.click("btnPrint");
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(stillOpen);
        QVERIFY(fx.platform.printers->printed.isEmpty());
        QVERIFY(!QApplication::overrideCursor());
        // Limited to the unreadable files, which have to fail before the clipboard is touched. The
        // clipboard row puts an image there itself.
        if (failure == QLatin1String("corrupt") || failure == QLatin1String("jpeg-as-png") ||
            failure.startsWith(QLatin1String("hostile:")))
            QVERIFY(fx.platform.clipboard->images.isEmpty());  // what the user had there stays
        QVERIFY(staysOnTop(f));
    }

    void noPrinterGivesAClearMessageInsteadOfTheDialog() {
        PrintFixture fx;
        fx.platform.printers->list = {};
        fx.addPicture(QStringLiteral("a.png"), quarters(40, 30));
        MainWindow& f = fx.startWithFolder();
        bool opened = false;
        whenDialogOpens(f, [&](PrintDialog& d) {
            opened = true;
            d.reject();
        });
        // An empty answer is still an answer: the printers are known and there are none. That is a
        // different state from a list still awaited, and it gives a different message.
        QVERIFY(fx.dialog().printersKnown());
        QVERIFY(!fx.dialog().hasPrinters());
        fx.click("btnPrint");
        QApplication::processEvents();
        QVERIFY(!opened);
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        QVERIFY(fx.platform.dialogs->messages.first().startsWith(
            QStringLiteral("印刷できるプリンタがありません。")));
        QVERIFY(fx.platform.printers->selected.isEmpty());
    }

    void aSlowPrintServerDoesNotHoldTheWindow() {
        PrintFixture fx;
        // Holds the list back until answer() is called, like a server that has not replied yet.
        fx.platform.printers->answerAtOnce = false;
        fx.addPicture(QStringLiteral("a.png"), quarters(40, 30));
        MainWindow& f = fx.startWithFolder();  // start-up finishes without the answer
        QVERIFY(!fx.dialog().printersKnown());
        QComboBox* shortList = shortNames(fx.dialog());
        // Kept for the checks at the end; -1 marks a missing list, so it can't be mistaken for an
        // empty one.
        const int entriesBefore = shortList ? shortList->count() : -1;
        fx.click("btnPrint");
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        QVERIFY(fx.platform.dialogs->messages.first().startsWith(
            QStringLiteral("プリンタの一覧を問い合わせています。")));

        // The late answer fills the dialog and selects the default without a restart, and the same
        // button that gave a message now opens the dialog.
        fx.platform.printers->answer();
        QCOMPARE(fx.dialog().selectedPrinter(), QStringLiteral("PDF"));
        whenDialogOpens(f, [](PrintDialog& d) { clickPrint(d); });
        fx.click("btnPrint");
        QCOMPARE(fx.platform.printers->printed.size(), 1);
        // The list was empty until the answer and shows the default after it.
        QVERIFY(shortList);
        QCOMPARE(entriesBefore, 0);
        QCOMPARE(shortList->currentText(), QStringLiteral("PDF"));
    }

    void closingTheDialogOtherwisePrintsNothing() {
        PrintFixture fx;
        fx.addPicture(QStringLiteral("a.png"), quarters(40, 30));
        MainWindow& f = fx.startWithFolder();
        // Escape is QDialog's own way to reject, so this leaves the dialog without touching its
        // buttons.
        whenDialogOpens(f, [](PrintDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
        fx.click("btnPrint");
        QVERIFY(!fx.dialog().isVisible());
        QVERIFY(fx.platform.printers->printed.isEmpty());
        // Cancelling leaves the window on top just as a finished print does.
        QVERIFY(staysOnTop(f));
    }
};

QTEST_MAIN(Print)
#include "test_print.moc"
