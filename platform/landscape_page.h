#pragma once
// Paints one landscape page on a printer, whatever it prints to (a CUPS queue or a PDF file).
#include "platform/services.h"

class QPrinter;

constexpr int kPrintResolution = 1200;  // device units per inch on every printer

// Sets the resolution and landscape, begins the document, lets draw paint the page and ends it: one page.
// A failure to begin or finish throws PlatformError; a failing draw aborts the job.
void paintLandscapePage(QPrinter& printer, const Printers::DrawPage& draw);
