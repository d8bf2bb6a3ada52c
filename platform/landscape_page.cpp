#include "platform/landscape_page.h"

#include <QPainter>
#include <QPrinter>

#include "platform/errors.h"

namespace {

QString printerLabel(const QPrinter& printer) {
    return printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
}

}  // namespace

void paintLandscapePage(QPrinter& printer, const Printers::DrawPage& draw) {
    // Qt hands CUPS a PDF, so the resolution only scales device units: pinned, 100 units are the same
    // 6 pt on every printer, whatever resolution its driver reports.
    printer.setResolution(kPrintResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&printer))
        throw PlatformError(QStringLiteral("印刷を開始できません: %1").arg(printerLabel(printer)));
    try {
        // The painter's origin is the printable area's top-left, in device units.
        draw(painter, printer.pageRect(QPrinter::DevicePixel).toRect().size());
    } catch (...) {
        printer.abort();
        throw;
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw PlatformError(QStringLiteral("印刷を完了できません: %1").arg(printerLabel(printer)));
}
