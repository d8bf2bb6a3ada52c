#include "app/program.h"

#include <QFile>
#include <QFileInfo>

#include "app/start_up_view.h"
#include "platform/atomic_file.h"
#include "platform/services.h"

namespace {

QString fromLocal(const std::string& path) { return QFile::decodeName(path.c_str()); }

QStringList fromLocal(const std::vector<std::string>& paths) {
    QStringList list;
    for (const std::string& path : paths) list << fromLocal(path);
    return list;
}

ProgramPlaces placesOfProgram(const QString& exePath) {
    return placesOf(QFile::encodeName(exePath).toStdString());
}

}  // namespace

QString Program::settingsPathFor(const QString& exePath) {
    return fromLocal(placesOfProgram(exePath).settingsFile);
}

Program::Program(Services& services, const QString& exePath)
    : services_(services),
      places_(placesOfProgram(exePath)),
      settings_(fromLocal(places_.settingsFile)),
      reporter_(*services.dialogs),
      folder_(settings_, *services.trash, *services.dialogs),
      sizeCap_(settings_, *services.dialogs),
      actions_({*services.shell, *services.clipboard, *services.dialogs, *services.editors}, settings_,
               folder_),
      sound_(*services.audio, *services.dialogs, settings_, fromLocal(places_.soundFolders)),
      pipeline_({*services.screen, *services.clipboard, *services.clock, *services.dialogs}, settings_,
                folder_, sizeCap_, sound_, reporter_),
      hotKeys_(*services.hotKeys, *services.dialogs, settings_, exePath),
      timer_(settings_, *services.dialogs, pipeline_, reporter_),
      logon_(*services.autostart, exePath) {
    reporter_.bind(&hotKeys_, &HotKeyBindings::fired, &hotKeys_, [this](CaptureTrigger trigger) {
        if (trigger == CaptureTrigger::FixedKey)
            pipeline_.captureFixed(trigger);
        else
            pipeline_.captureRegion(trigger);
    });
}

Program::~Program() { hotKeys_.releaseAll(); }

void Program::startUp(StartUpView& view, bool startMinimised) {
    restoreStoredState(view, startMinimised);
    view.preparePrinting();
}

void Program::restoreStoredState(StartUpView& view, bool startMinimised) {
    const ErrorReporter::StartUp startingUp(reporter_);
    makeSettingsFolder(places_);
    if (const std::optional<QString> error = settings_.load()) reporter_.report(*error);
    // Temporary files of copies killed inside a write (each names its writer, so one that a
    // running copy is writing stays).
    removeLeftoverTemporaries(QFileInfo(settings_.path()).absolutePath());
    if (folder_.usable()) removeLeftoverTemporaries(folder_.folder());
    sizeCap_.setTypedText(QString::number(settings_.number(Setting::SizeCapMegabytes)));
    sound_.restoreStored();
    view.placeAtStoredPosition();
    view.showSettings();
    repeatStoredSwitches();
    // An entry found is written anew for this executable, so a moved program is picked up.
    if (logon_.registered()) {
        view.showStartAtLogon(true);
        reporter_.run([this] { logon_.set(true); });
    }
    timer_.restoreStored();
    reporter_.run([this] {
        if (const std::optional<QString> notice = folder_.refresh()) services_.dialogs->showMessage(*notice);
    });
    reporter_.run([this] { hotKeys_.bindStored(); });
    reporter_.run([this] { sound_.buildRandomTable(); });
    if (startMinimised) view.minimiseWhenSettled();
}

void Program::repeatStoredSwitches() {
    // Each switch that is stored on is stored once more at start-up, in this order, and the
    // size cap's notice shows again: the file is rewritten by this program at every start.
    if (timer_.enabled()) reporter_.run([this] { timer_.setEnabled(true); });
    if (sound_.enabled()) reporter_.run([this] { sound_.setEnabled(true); });
    if (sizeCap_.enabled()) reporter_.run([this] { sizeCap_.setEnabled(true); });
    for (const Setting key : {Setting::FixedToClipboard, Setting::RegionToClipboard})
        if (settings_.flag(key)) reporter_.run([this, key] { settings_.store(key, true); });
    // A picked editor wins over the basic one that is on by default.
    if (settings_.flag(Setting::EditorIsPicked))
        reporter_.run([this] { actions_.chooseEditor(false, true); });
}
