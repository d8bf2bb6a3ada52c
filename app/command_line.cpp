/*
 * Turns the raw argument vector into a CommandLine and answers the requests that need no window.
 * The parser walks the arguments once, passes over those that belong to Qt and stops at the first
 * error; a rejected line comes back with only its error set. answerWithoutWindow works on that
 * result alone, so parseCommandLine has to run before it. The error texts list the capture names
 * from the same table the parser matches against.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/program_places.h"

#ifndef KASUMIRO_VERSION
// Has to be a string literal, because versionText joins it to its neighbours by literal
// concatenation.
#define KASUMIRO_VERSION "unknown"
#endif

namespace {

using namespace std::string_view_literals;

// Options QGuiApplication and QApplication read (with one dash or two), and whether a value follows.
struct QtOption {
    std::string_view name;
    // True when the value is the next argument, as in "-platform xcb", so that both are passed
    // over.
    bool takesValue;
};
constexpr std::array kQtOptions = {
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"geometry", true},
    QtOption{"qwindowtitle", true},    QtOption{"title", true},
    QtOption{"qwindowicon", true},     QtOption{"icon", true},
    QtOption{"session", true},         QtOption{"display", true},
    QtOption{"style", true},           QtOption{"stylesheet", true},
    QtOption{"reverse", false},        QtOption{"widgetcount", false},
    QtOption{"nograb", false},         QtOption{"dograb", false},
    QtOption{"sync", false},           QtOption{"testability", false},
};
// The ones Qt also takes as one argument with '='.
constexpr std::array kQtJoinedOptions = {"style="sv, "stylesheet="sv, "plugin="sv, "qmljsdebugger="sv};

// How many arguments from argv[i] on belong to Qt (0 when argv[i] is not one of its options).
int qtOptionLength(std::string_view arg, int remaining) {
    // Two dashes are tested first, because "--style" also starts with a single one. A bare "-"
    // leaves an empty name, which matches no entry and returns 0.
    if (arg.starts_with("--"))
        arg.remove_prefix(2);
    else if (arg.starts_with('-'))
        arg.remove_prefix(1);
    else
        return 0;
    // "-style=fusion" carries its value with it, so it counts as 1 and the argument after it is
    // still read.
    for (std::string_view joined : kQtJoinedOptions)
        if (arg.starts_with(joined)) return 1;
    // remaining counts argv[i] itself, so a value follows only when it is above 1. "-platform xcb"
    // at the end has remaining 2 and gives 2; a lone "-platform" at the end gives 1, which keeps
    // the caller's index within argc.
    for (const QtOption& option : kQtOptions)
        if (arg == option.name) return option.takesValue && remaining > 1 ? 2 : 1;
    return 0;
}

// An argument quoted in a message, with control characters made harmless for the terminal.
std::string quoted(std::string_view arg) {
    std::string text = "'";
    // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative
    // there, compare below 0x20 and turn into '?'.
    for (char c : arg) text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return text + "'";
}

std::string actionList() {
    std::string list;
    for (std::size_t i = 0; i < kCaptureActionNames.size(); ++i) {
        // With four names the last index is 3, and 3 + 1 == 4 picks " or ": "fixed, region,
        // region-3s or region-10s".
        if (i > 0) list += i + 1 == kCaptureActionNames.size() ? " or " : ", ";
        list += kCaptureActionNames[i].second;
    }
    return list;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine result;
    bool ownArgumentSeen = false;
    auto fail = [&result](std::string message) {
        if (result.error.empty()) result.error = std::move(message);
    };
    for (int i = 1; i < argc && result.error.empty(); ++i) {
        const std::string_view arg = argv[i];
        if (const int qtLength = qtOptionLength(arg, argc - i)) {
            // The loop's own ++i accounts for one argument, so a length of 2 adds only 1 here.
            i += qtLength - 1;
            continue;
        }
        // Qt's options never get this far, so in "-platform xcb /min" the switch still counts as
        // the first argument.
        const bool first = !ownArgumentSeen;
        ownArgumentSeen = true;
        if (arg == "/min") {
            // The Windows version's switch, kept exactly: only the first argument counts.
            if (first)
                result.startMinimised = true;
            else
                fail("'/min' is only accepted as the first argument");
        } else if (arg == "-h" || arg == "--help") {
            result.showHelp = true;
        } else if (arg == "--version") {
            result.showVersion = true;
        } else if (arg == "--capture" || arg.starts_with("--capture=")) {
            std::string_view name;
            if (arg == "--capture") {
                if (i + 1 >= argc) {
                    fail("--capture needs an action: " + actionList());
                    break;
                }
                // Taken as the action whatever it looks like: "--capture --help" fails as an
                // unknown action and shows no help.
                name = argv[++i];
            } else {
                // "--capture=" with nothing behind it gives an empty name, which is reported as an
                // unknown action.
                name = arg.substr("--capture="sv.size());
            }
            // Tested before the name, so a second --capture is refused as such even when it
            // repeats the first action or misspells one.
            if (result.capture) {
                fail("--capture may be given only once");
            } else if (const auto action = captureActionFromName(name)) {
                result.capture = action;
            } else {
                fail("unknown capture action " + quoted(name) + "; use " + actionList());
            }
        } else if (arg.starts_with('-')) {
            fail("unknown option " + quoted(arg) + "; see --help");
        } else {
            fail("unexpected argument " + quoted(arg) + "; see --help");
        }
    }
    if (result.error.empty()) return result;
    CommandLine rejected;  // nothing of a rejected command line is acted on
    rejected.error = std::move(result.error);
    return rejected;
}

std::string helpText(std::string_view settingsFile) {
    std::string text =
        "Usage: kasumiro [/min] [--capture ACTION]\n"
        "Takes screenshots into one folder. One copy runs per user; starting the program again\n"
        "brings that copy's window to the front, or hands it the capture asked for.\n"
        "\n"
        "  --capture ACTION  take a picture now (the running copy takes it when there is one):\n"
        "      fixed         the fixed rectangle of the settings\n"
        "      region        a rectangle you draw on the screen\n"
        "      region-3s     the same, after 3 seconds\n"
        "      region-10s    the same, after 10 seconds\n"
        "  /min              start minimised (only as the first argument)\n"
        "  -h, --help        show this help and exit\n"
        "  --version         show the version and exit\n"
        "Qt's own options (-platform, -display, -style, ...) are passed to Qt.\n"
        "\n"
        "Settings file: ";
    text += settingsFile;
    text +=
        "\n"
        "Exit status: 0 done, 1 the running copy did not take the capture, 2 wrong arguments.\n";
    return text;
}

std::string versionText() { return "kasumiro " KASUMIRO_VERSION "\n"; }

std::optional<int> answerWithoutWindow(const CommandLine& commandLine, const std::string& programPath) {
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "kasumiro: %s\n", commandLine.error.c_str());
        return kBadArgumentsExitCode;
    }
    // With both --help and --version given, only the help is printed.
    if (commandLine.showHelp) {
        std::fputs(helpText(placesOf(programPath).settingsFile).c_str(), stdout);
        return 0;
    }
    if (commandLine.showVersion) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}
