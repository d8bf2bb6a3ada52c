#include "app/program_places.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSettingsSuffix = QStringLiteral("_ユーザー設定.ini");
const QString kOwnFolder = QStringLiteral("/kasumiro");

QString xdgHome(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

bool somethingAt(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The package manager's folders are never a portable copy's, also for root, who could write there.
bool isSystemProgramFolder(const QString& folder) {
    static constexpr std::array kFolders = {"/usr/bin", "/usr/local/bin", "/bin"};
    for (const char* system : kFolders)
        if (folder == QLatin1String(system)) return true;
    return false;
}

// Only a refusal (permissions, a read-only file system) makes an installed program: a folder
// that is missing or not a folder keeps the file beside the program, where writing it reports why.
bool folderIsUsersToWrite(const QString& folder) {
    if (isSystemProgramFolder(folder)) return false;
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0) return true;
    return errno != EACCES && errno != EROFS && errno != EPERM;
}

// mkdir -p, each new folder for the user alone, as the base directory specification asks.
void makePrivateFolders(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir() || info.isRoot()) return;
    makePrivateFolders(info.path());
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

QString settingsFileBeside(const QString& exePath) { return exePath + kSettingsSuffix; }

QString userConfigHome() { return xdgHome("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString userDataHome() { return xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share")); }

ProgramPlaces choosePlaces(const PlaceFacts& facts) {
    const QString programFolder = QFileInfo(facts.exePath).absolutePath();
    ProgramPlaces places{settingsFileBeside(facts.exePath), {programFolder}, !facts.folderWritable};
    if (!places.installed) return places;
    places.soundFolders << facts.dataHome + kOwnFolder;
    if (!facts.settingsBeside)
        places.settingsFile = facts.configHome + kOwnFolder + QStringLiteral("/kasumiro") + kSettingsSuffix;
    return places;
}

ProgramPlaces placesOf(const QString& exePath) {
    return choosePlaces({.exePath = exePath,
                         .settingsBeside = somethingAt(settingsFileBeside(exePath)),
                         .folderWritable = folderIsUsersToWrite(QFileInfo(exePath).absolutePath()),
                         .configHome = userConfigHome(),
                         .dataHome = userDataHome()});
}

void makeSettingsFolder(const ProgramPlaces& places) {
    if (places.installed) makePrivateFolders(QFileInfo(places.settingsFile).path());
}
