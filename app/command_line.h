#pragma once
// The program's command line, read before any Qt object exists so that --help, --version and a
// capture handed to the running copy need no display.
#include <optional>
#include <string>
#include <string_view>

#include "app/capture_action.h"

struct CommandLine {
    std::optional<CaptureAction> capture;  // --capture ACTION
    bool startMinimised = false;           // "/min" as the first argument, as the autostart entry passes it
    bool showHelp = false;                 // -h, --help
    bool showVersion = false;              // --version
    std::string error;                     // one line without the program's name; empty when valid
};

// The exit code for arguments the program does not understand.
inline constexpr int kBadArgumentsExitCode = 2;

// argv[0] is the program. Qt's own options (-platform NAME, -display NAME, -style=NAME, ...) are
// passed over: QApplication takes them out of the arguments later.
CommandLine parseCommandLine(int argc, const char* const* argv);

// Text for --help; settingsFile is the path of this copy's settings file.
std::string helpText(std::string_view settingsFile);
// Text for --version.
std::string versionText();

// What both executables answer without a window: a bad command line (on stderr, exit code 2),
// --help (with the settings file of the program at programPath) and --version. nullopt when the
// command line asks for the program itself.
std::optional<int> answerWithoutWindow(const CommandLine& commandLine, const std::string& programPath);
