/*
 * Works out the paths of the two executables from each other, one function for each direction.
 * windowCandidates only computes paths, which may not exist, while clientOfWindow also looks at
 * the disk.
 */
#include "app/program_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

constexpr char kPrivateFolder[] = "lib/kasumiro";

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ownExecutable() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// /usr/bin/kasumiro gives /usr/bin/kasumiro-gui, then /usr/lib/kasumiro/kasumiro-gui.
std::vector<std::string> windowCandidates(const std::string& clientPath) {
    const std::filesystem::path folder = std::filesystem::path(clientPath).parent_path();
    return {(folder / kWindowName).string(),
            (folder.parent_path() / kPrivateFolder / kWindowName).lexically_normal().string()};
}

std::string clientOfWindow(const std::string& windowPath) {
    const std::filesystem::path folder = std::filesystem::path(windowPath).parent_path();
    const std::string beside = (folder / kClientName).string();
    // Tested first, so a copied folder that happens to be called lib/kasumiro keeps its own
    // client.
    if (isFile(beside)) return beside;
    // /usr/lib/kasumiro/kasumiro-gui gives /usr/bin/kasumiro, returned without a check that it
    // exists.
    if (folder.filename() == "kasumiro" && folder.parent_path().filename() == "lib")
        return (folder.parent_path().parent_path() / "bin" / kClientName).string();
    return beside;
}
