#pragma once
// The capture sound: the sound list (two event sounds, the tones, and the MP3 files of the
// folders mp3/1 to mp3/3 beside the program, and in the user's data folder for an installed one), the switch,
// the chosen entry, and the random draw among the MP3 files of chosen folders.
#include <QObject>
#include <QStringList>
#include <array>

#include "sound/random_sound_choice.h"

class Settings;
class Audio;
class Dialogs;

class CaptureSound : public QObject {
    Q_OBJECT
  public:
    // soundFolders: the folders whose mp3/1 to mp3/3 are looked up, once.
    CaptureSound(Audio& audio, Dialogs& dialogs, Settings& settings, const QStringList& soundFolders);

    // Start-up: the stored entry and random switch.
    void restoreStored();
    // The list's entries: built-in names, then the MP3 files' names.
    QStringList entries() const;
    // The entry the settings name, else the first.
    int storedEntry() const;

    bool enabled() const;
    void setEnabled(bool on);  // stores the switch
    int selected() const { return selected_; }
    // Selects an entry and stores it: an MP3 by its full path, a built-in one by its name.
    void select(int entry);

    // "再生": plays the chosen sound (or a random one) now.
    void play();
    // After a capture: plays when the switch is on and a picture was saved.
    void afterCapture(bool pictureSaved);

    RandomSoundChoice randomChoice() const;
    // Stores the four switches of the random-sound dialog, then builds the draw table.
    void setRandomChoice(const RandomSoundChoice& choice);
    // The random switch alone, while the dialog is still open; not stored.
    void setRandomOnForNow(bool on);
    // Builds the table of MP3 entries to draw from. Without any, the random switch goes off,
    // stored, with a message.
    void buildRandomTable();

  signals:
    void selectionChanged(int entry);

  private:
    void findMp3Files(const QStringList& soundFolders);
    void drawRandomEntry();

    Audio& audio_;
    Dialogs& dialogs_;
    Settings& settings_;
    QStringList mp3Paths_;
    std::array<int, 3> mp3PerFolder_{};
    int selected_ = 0;
    bool randomOn_ = false;
    QList<int> randomTable_;
};
