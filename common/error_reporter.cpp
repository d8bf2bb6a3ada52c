/*
 * Turns a handler's exceptions into error boxes, skipping repeated texts during start-up.
 */
#include "common/error_reporter.h"

#include <exception>

#include "platform/errors.h"
#include "platform/services.h"

void ErrorReporter::run(const std::function<void()>& handler) {
    // An exception that is neither a PlatformError nor a std::exception passes through to the
    // caller.
    try {
        handler();
    } catch (const PlatformError& e) {
        report(e.text());
    } catch (const std::exception& e) {
        report(QString::fromLocal8Bit(e.what()));
    }
}

void ErrorReporter::report(const QString& text) {
    if (startingUp_) {
        if (shownAtStartUp_.contains(text)) return;
        shownAtStartUp_ << text;
    }
    dialogs_.showError(text);
}
