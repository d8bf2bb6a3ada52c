#pragma once
// Where this copy of the program keeps its settings file and finds its MP3 folders. A portable
// copy, in a folder the user may write, keeps both beside itself; an installed one, in a folder
// the user cannot write, uses the user's XDG folders, unless a settings file already stands
// beside it. Plain C++ without Qt: the client answers --help with the settings file's path.
#include <string>
#include <vector>

struct ProgramPlaces {
    std::string settingsFile;
    std::vector<std::string> soundFolders;  // each may hold mp3/1 to mp3/3; looked up in this order
    bool installed = false;                 // the program's folder is not the user's to write
};

// What the choice depends on; placesOf() reads it from the file system and the environment.
struct PlaceFacts {
    std::string exePath;
    bool settingsBeside = false;  // something already stands at the settings file's name beside the program
    bool folderWritable = true;   // the program's folder is the user's to write
    std::string configHome;       // $XDG_CONFIG_HOME
    std::string dataHome;         // $XDG_DATA_HOME
};

ProgramPlaces choosePlaces(const PlaceFacts& facts);

// The places of the program at exePath (the client's path, which the user starts and the
// autostart entry names), by the file system and the environment as they are now.
ProgramPlaces placesOf(const std::string& exePath);

// Makes the settings file's folder when it is missing, only for the user (an installed program's
// folder under the user's config folder). A failure shows at the first write, which names the file.
void makeSettingsFolder(const ProgramPlaces& places);

// The settings file's name beside an executable: its full path + "_ユーザー設定.ini".
std::string settingsFileBeside(const std::string& exePath);

// $XDG_CONFIG_HOME and $XDG_DATA_HOME, with the base directory specification's fallbacks under
// $HOME when a variable is unset, empty or not an absolute path.
std::string userConfigHome();
std::string userDataHome();
