// Printers from a script, printing into PDF files.
#include <QDir>
#include <QPrinter>
#include <utility>

#include "platform/errors.h"
#include "platform/landscape_page.h"
#include "tests/fakes/fake_services.h"

// Keeps a single pending request: a second one made before answer() replaces the first, whose
// callback then never runs.
void FakePrinters::requestPrinters(std::function<void(const List&)> done) {
    pending_ = std::move(done);
    if (answerAtOnce) answer();
}

void FakePrinters::answer() {
    // Emptied before the call, so the callback may request printers again, and a repeated answer()
    // does nothing.
    if (auto done = std::exchange(pending_, nullptr)) done(list);
}

void FakePrinters::printLandscapePage(const QString& title, const DrawPage& draw) {
    if (!failWith.isEmpty()) throw PlatformError(failWith);
    QPrinter printer(QPrinter::HighResolution);
    const QString file = QDir(outputFolder).filePath(QStringLiteral("print-%1.pdf").arg(printed.size() + 1));
    printer.setOutputFileName(file);
    printer.setDocName(title);
    paintLandscapePage(printer, draw);
    pagePoints = printer.pageLayout().fullRectPoints();
    printablePoints = printer.pageLayout().paintRectPoints();
    resolution = printer.resolution();
    // Recorded only after painting, so a print that throws leaves no entry and its number is used
    // again.
    printed << file;
    titles << title;
}
