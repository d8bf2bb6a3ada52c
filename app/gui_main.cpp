// The program's window, `kasumiro-gui`: started by the client when no copy runs (or directly, as
// under a debugger), it claims the single instance, builds the program and runs its window.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/program_files.h"
#include "app/program_icon.h"
#include "app/single_instance.h"
#include "common/ui_font.h"
#include "platform/memory_tuning.h"
#include "platform/services.h"

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    // The program is known by its client's path: it names the settings file and the autostart entry.
    const std::string programPath = clientOfWindow(ownExecutable());
    if (const std::optional<int> code = answerWithoutWindow(commandLine, programPath)) return *code;

    keepPictureBuffersOffTheHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kasumiro"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kasumiro"));  // ties the window to the menu entry

    SingleInstance single(QStringLiteral("Kasumiro"));
    const SingleInstance::Role role = single.claim(commandLine.capture);
    if (role == SingleInstance::Role::Second) {
        if (single.error().isEmpty()) return 0;
        std::fprintf(stderr, "kasumiro: %s\n", qPrintable(single.error()));
        return 1;
    }
    if (role == SingleInstance::Role::Failed)
        std::fprintf(stderr, "kasumiro: %s\n", qPrintable(single.error()));  // run as the first copy

    QApplication::setFont(uiFont());

    Services services = makeLinuxServices();
    Program program(services, QFile::decodeName(programPath.c_str()));
    MainWindow window(program);
    program.startUp(window, commandLine.startMinimised);
    single.onRaiseRequest = [&window] { window.bringToFront(); };
    single.onCaptureRequest = [&window](CaptureAction action) { window.perform(action); };
    window.show();
    if (commandLine.capture)
        QTimer::singleShot(0, &window, [&window, action = *commandLine.capture] { window.perform(action); });
    const int exitCode = app.exec();
    // The chords go while the window is still there: elsewhere a hot key belongs to a window.
    program.hotKeys().releaseAll();
    return exitCode;
}
