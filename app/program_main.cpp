/*
 * Runs the GUI from the parsed command line to the exit code. A request for help ends the run
 * first, then the claim decides: a second start returns before any services or window exist, while
 * a first or failed claim goes on. After that the event loop drives everything, including requests
 * from later starts, which reach the window through two handlers.
 */
#include "app/program_main.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/program_icon.h"
#include "app/single_instance.h"
#include "common/ui_font.h"
#include "platform/memory_tuning.h"
#include "platform/services.h"

int kasumiro_run_program(int argc, char** argv) {
    // The launcher has answered a bad command line and --version, and tried to hand a capture over.
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // Answered before QApplication exists, so help needs no display.
    if (commandLine.showHelp) {
        const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        std::fputs(helpText(Program::settingsPathFor(exe).toStdString()).c_str(), stdout);
        return 0;
    }

    keepPictureBuffersOffTheHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kasumiro"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kasumiro"));  // ties the window to the menu entry

    // Declared before program and so destroyed after it: the lock outlasts the program's parts.
    SingleInstance single(QStringLiteral("Kasumiro"));
    const SingleInstance::Role role = single.claim(commandLine.capture);
    if (role == SingleInstance::Role::Second) {
        // An empty error means the running copy took the request, so this start succeeded.
        if (single.error().isEmpty()) return 0;
        std::fprintf(stderr, "kasumiro: %s\n", qPrintable(single.error()));
        return 1;
    }
    if (role == SingleInstance::Role::Failed)
        std::fprintf(stderr, "kasumiro: %s\n", qPrintable(single.error()));  // run as the first copy

    QApplication::setFont(uiFont());

    // Program keeps a reference to this object, which therefore has to outlive it.
    Services services = makeLinuxServices();
    Program program(services, QApplication::arguments(), QApplication::applicationFilePath());
    MainWindow& window = program.window();
    single.onRaiseRequest = [&window] { window.bringToFront(); };
    single.onCaptureRequest = [&window](CaptureAction action) { window.perform(action); };
    window.show();
    // Queued, so the capture starts only once the event loop runs.
    if (commandLine.capture)
        QTimer::singleShot(0, &window, [&window, action = *commandLine.capture] { window.perform(action); });
    return app.exec();
}
