#include "app/program_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

constexpr std::string_view kSettingsSuffix = "_ユーザー設定.ini";
constexpr std::string_view kOwnFolder = "/kasumiro";

// "/a/b/../c/" as "/a/c": the form the messages and --help show.
std::string cleanPath(const std::string& path) {
    std::string clean = std::filesystem::path(path).lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    return clean;
}

std::string parentFolder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string("/") : folder;
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

std::string xdgHome(const char* variable, std::string_view fallbackUnderHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return cleanPath(value);
    return cleanPath(homeFolder() + '/' + std::string(fallbackUnderHome));
}

bool somethingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The package manager's folders are never a portable copy's, also for root, who could write there.
bool isSystemProgramFolder(std::string_view folder) {
    static constexpr std::array<std::string_view, 3> kFolders = {"/usr/bin", "/usr/local/bin", "/bin"};
    for (std::string_view system : kFolders)
        if (folder == system) return true;
    return false;
}

// Only a refusal (permissions, a read-only file system) makes an installed program: a folder
// that is missing or not a folder keeps the file beside the program, where writing it reports why.
bool folderIsUsersToWrite(const std::string& folder) {
    if (isSystemProgramFolder(folder)) return false;
    if (::access(folder.c_str(), W_OK) == 0) return true;
    return errno != EACCES && errno != EROFS && errno != EPERM;
}

// mkdir -p, each new folder for the user alone, as the base directory specification asks.
void makePrivateFolders(const std::string& folder) {
    struct stat st {};
    if (folder.empty() || folder == "/" || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return;
    makePrivateFolders(parentFolder(folder));
    ::mkdir(folder.c_str(), 0700);
}

}  // namespace

std::string settingsFileBeside(const std::string& exePath) { return exePath + std::string(kSettingsSuffix); }

std::string userConfigHome() { return xdgHome("XDG_CONFIG_HOME", ".config"); }
std::string userDataHome() { return xdgHome("XDG_DATA_HOME", ".local/share"); }

ProgramPlaces choosePlaces(const PlaceFacts& facts) {
    ProgramPlaces places{
        settingsFileBeside(facts.exePath), {parentFolder(facts.exePath)}, !facts.folderWritable};
    if (!places.installed) return places;
    places.soundFolders.push_back(facts.dataHome + std::string(kOwnFolder));
    if (!facts.settingsBeside)
        places.settingsFile =
            facts.configHome + std::string(kOwnFolder) + "/kasumiro" + std::string(kSettingsSuffix);
    return places;
}

ProgramPlaces placesOf(const std::string& exePath) {
    return choosePlaces({.exePath = exePath,
                         .settingsBeside = somethingAt(settingsFileBeside(exePath)),
                         .folderWritable = folderIsUsersToWrite(parentFolder(exePath)),
                         .configHome = userConfigHome(),
                         .dataHome = userDataHome()});
}

void makeSettingsFolder(const ProgramPlaces& places) {
    if (places.installed) makePrivateFolders(parentFolder(places.settingsFile));
}
