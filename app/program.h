#pragma once
// The program's parts, built on a set of services. The entry builds the main window over them,
// then runs the start-up in its fixed order.
#include <QString>

#include "app/program_places.h"
#include "app/start_at_logon.h"
#include "capture/capture_pipeline.h"
#include "capture/hot_key_bindings.h"
#include "capture/timed_capture.h"
#include "common/error_reporter.h"
#include "pictures/picture_actions.h"
#include "pictures/picture_folder.h"
#include "pictures/size_cap.h"
#include "settings/settings.h"
#include "sound/capture_sound.h"

class StartUpView;
struct Services;

class Program {
  public:
    // exePath: the program's full path (the client's), which decides where the settings file and
    // the MP3 folders are (app/program_places.h).
    Program(Services& services, const QString& exePath);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The settings file this executable uses now.
    static QString settingsPathFor(const QString& exePath);

    // Reads the settings and brings the window and every part to their stored state.
    void startUp(StartUpView& view, bool startMinimised);

    Services& services() { return services_; }
    Settings& settings() { return settings_; }
    ErrorReporter& reporter() { return reporter_; }
    PictureFolder& pictureFolder() { return folder_; }
    SizeCap& sizeCap() { return sizeCap_; }
    PictureActions& pictureActions() { return actions_; }
    CaptureSound& sound() { return sound_; }
    CapturePipeline& pipeline() { return pipeline_; }
    HotKeyBindings& hotKeys() { return hotKeys_; }
    TimedCapture& timedCapture() { return timer_; }
    StartAtLogon& startAtLogon() { return logon_; }

  private:
    void restoreStoredState(StartUpView& view, bool startMinimised);
    void repeatStoredSwitches();

    Services& services_;
    ProgramPlaces places_;
    Settings settings_;
    ErrorReporter reporter_;
    PictureFolder folder_;
    SizeCap sizeCap_;
    PictureActions actions_;
    CaptureSound sound_;
    CapturePipeline pipeline_;
    HotKeyBindings hotKeys_;
    TimedCapture timer_;
    StartAtLogon logon_;
};
