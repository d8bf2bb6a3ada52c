// The client, `kasumiro`: answers what needs no window, hands a capture or a raise to the running
// copy, and otherwise becomes the program's window, `kasumiro-gui`, with the same arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instance_client.h"
#include "app/program_files.h"

namespace {

// Runs the window in this process. argv[0] becomes the client's path, so that the window's
// process shows as the program the user started (and its window class stays "kasumiro").
// Returns only when no window executable could be run.
int becomeWindow(const std::string& client, int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    std::string clientArg = client;
    args[0] = clientArg.data();
    std::string failures;
    for (const std::string& window : windowCandidates(client)) {
        ::execv(window.c_str(), args.data());
        if (!failures.empty()) failures += "; ";
        failures += window + ": " + std::strerror(errno);
    }
    std::fprintf(stderr, "kasumiro: cannot start the program's window (%s)\n", failures.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    const std::string client = ownExecutable();
    if (client.empty() && commandLine.error.empty()) {
        std::fprintf(stderr, "kasumiro: cannot find this program's own path (/proc/self/exe)\n");
        return 1;
    }
    if (const std::optional<int> code = answerWithoutWindow(commandLine, client)) return *code;
    const InstanceRequest request =
        commandLine.capture ? InstanceRequest(*commandLine.capture) : InstanceRequest(RaiseWindow{});
    if (const std::optional<int> code = handOverToRunningCopy(request)) return *code;
    return becomeWindow(client, argc, argv);
}
