// The launcher: answers what needs no GUI, hands a capture to the running copy, and otherwise
// runs the program's GUI module, which it carries in its own data.
#include <cstdio>

#include "app/command_line.h"
#include "app/instance_client.h"
#include "app/program_module.h"

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "kasumiro: %s\n", commandLine.error.c_str());
        return kBadArgumentsExitCode;
    }
    if (commandLine.showVersion && !commandLine.showHelp) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    if (commandLine.capture)
        if (const std::optional<int> code = handOverToRunningCopy(*commandLine.capture)) return *code;
    return runProgramModule(argc, argv);
}
