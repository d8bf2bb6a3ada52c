/*
 * Plays the sound that follows a capture and keeps track of which one is chosen. A single entry
 * number runs through the code: first the two event sounds, then the tones, then the MP3 files
 * found at construction, whose numbers start at builtInCount(). afterCapture() leads to play(),
 * which in random mode first draws a new entry from the table made by buildRandomTable(). Choices
 * are written through Settings, while selected_ and randomOn_ hold the current state.
 */
#include "sound/capture_sound.h"

#include <QDir>
#include <QFileInfo>
#include <iterator>
#include <utility>

#include "common/collation.h"
#include "platform/services.h"
#include "settings/choice_lists.h"
#include "settings/settings.h"
#include "sound/random_draw.h"

namespace {

constexpr int kToneMs = 200;
// Frequencies of the list entries "低ド" to "高シ", which follow the two event sounds.
constexpr int kToneHz[] = {131, 147, 165, 175, 196, 220, 247, 262, 294, 330, 349,
                           392, 440, 494, 523, 587, 660, 698, 784, 880, 988};
// Entry 2 is 131 Hz, entry 9 is 262 Hz and entry 22, the last tone, is 988 Hz. A change in the
// order of the built-in names must be matched here and in play().
constexpr int kFirstTone = 2;

const QString kNoMp3Message = QStringLiteral(
    "選択されたフォルダにMP3が含まれていないため、\n\rランダム撮影音設定をオフに切り替えました");

int builtInCount() { return int(builtInSoundNames().size()); }

// A name without a slash comes back whole: lastIndexOf() gives -1, so mid() starts at 0. Built-in
// names are stored that way.
QString fileNamePart(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Plain files only (no FIFO or device, which could hang the player), hidden ones included, one
// level; the pattern's case is ignored. A missing folder gives nothing.
void appendMp3Files(const QString& folder, QStringList& paths) {
    // Unsorted, because findMp3Files() sorts the full paths itself.
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.mp3")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString& name : names) paths << folder + QLatin1Char('/') + name;
}

}  // namespace

CaptureSound::CaptureSound(Audio& audio, Dialogs& dialogs, Settings& settings,
                           const QStringList& soundFolders)
    : audio_(audio), dialogs_(dialogs), settings_(settings) {
    findMp3Files(soundFolders);
}

void CaptureSound::restoreStored() {
    selected_ = storedEntry();
    randomOn_ = settings_.flag(Setting::RandomSound);
}

void CaptureSound::findMp3Files(const QStringList& soundFolders) {
    // Each folder's files stay together, in folder order (the random draw counts on that); inside
    // one, the files beside the program come first, each place's in the user's collation.
    for (int folder = 0; folder < 3; ++folder) {
        for (const QString& base : soundFolders) {
            QStringList found;
            appendMp3Files(base + QStringLiteral("/mp3/") + QString::number(folder + 1), found);
            sortByCollation(found, SortOrder::Ascending);
            // Adds up over the base folders: 2 files in one base's mp3/1 and 3 in the next give 5.
            // The counts must match mp3Paths_, since the random table is built from them without
            // seeing the paths.
            mp3PerFolder_[std::size_t(folder)] += int(found.size());
            mp3Paths_ << found;
        }
    }
}

QStringList CaptureSound::entries() const {
    QStringList names = builtInSoundNames();
    for (const QString& path : mp3Paths_) names << QFileInfo(path).fileName();
    return names;
}

// Compares file names only, so a stored path still matches after its folder has moved. The loop
// does not stop at a match: of two files with the same name the later entry wins. Without a match
// the result is entry 0.
int CaptureSound::storedEntry() const {
    const QString name = fileNamePart(settings_.text(Setting::SoundName));
    const QStringList names = entries();
    int entry = 0;
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i) == name) entry = i;
    return entry;
}

bool CaptureSound::enabled() const { return settings_.flag(Setting::SoundEnabled); }

void CaptureSound::setEnabled(bool on) {
    // With nothing selected, the first entry is taken and announced, whether the sound is switched
    // on or off. The stored sound name is left as it is.
    if (selected_ < 0) {
        selected_ = 0;
        emit selectionChanged(selected_);
    }
    settings_.store(Setting::SoundEnabled, on);
}

void CaptureSound::select(int entry) {
    selected_ = entry;
    // An MP3 is stored with its full path, a built-in sound by its name. value() yields an empty
    // string for an index outside the list instead of failing.
    const QString name =
        entry >= builtInCount() ? mp3Paths_.value(entry - builtInCount()) : builtInSoundNames().value(entry);
    settings_.store(Setting::SoundName, name);
}

void CaptureSound::afterCapture(bool pictureSaved) {
    if (enabled() && pictureSaved) play();
}

void CaptureSound::play() {
    // Must come before selected_ is read, because the draw changes it through select(). An entry
    // that fits none of the branches below, such as -1, plays nothing.
    if (randomOn_) drawRandomEntry();
    const int entry = selected_;
    Audio& audio = audio_;
    const int firstMp3 = builtInCount();
    if (entry == 0)
        audio.playEvent(Audio::Event::Bell);
    else if (entry == 1)
        audio.playEvent(Audio::Event::DialogError);
    else if (entry >= kFirstTone && entry < kFirstTone + int(std::size(kToneHz)))
        audio.playTone(kToneHz[entry - kFirstTone], kToneMs);
    else if (entry >= firstMp3 && entry - firstMp3 < mp3Paths_.size())
        audio.playFile(mp3Paths_.at(entry - firstMp3));
}

RandomSoundChoice CaptureSound::randomChoice() const {
    return {randomOn_,
            {settings_.flag(Setting::RandomFolder1), settings_.flag(Setting::RandomFolder2),
             settings_.flag(Setting::RandomFolder3)}};
}

// Stores the four flags in one file update. The random table is not rebuilt here, so new folders
// take effect only after buildRandomTable().
void CaptureSound::setRandomChoice(const RandomSoundChoice& choice) {
    randomOn_ = choice.on;
    settings_.store({{Setting::RandomSound, choice.on},
                     {Setting::RandomFolder1, choice.folders[0]},
                     {Setting::RandomFolder2, choice.folders[1]},
                     {Setting::RandomFolder3, choice.folders[2]}});
}

// Changes only the mode in memory; the stored flag stays, and restoreStored() brings it back.
void CaptureSound::setRandomOnForNow(bool on) { randomOn_ = on; }

void CaptureSound::buildRandomTable() {
    if (!randomOn_) return;
    const RandomSoundChoice choice = randomChoice();
    // Uses the folder flags as stored, so setRandomChoice() has to run first for a new choice to
    // count. If the chosen folders give no candidates, random mode goes off both in memory and in
    // the file, while the folder flags stay.
    randomTable_ = randomCandidates(builtInCount(), mp3PerFolder_, choice.folders);
    if (!randomTable_.isEmpty()) return;
    dialogs_.showMessage(kNoMp3Message);
    randomOn_ = false;
    settings_.store(Setting::RandomSound, false);
}

void CaptureSound::drawRandomEntry() {
    // An empty table (random mode switched on in the open dialog, before the table is built)
    // draws nothing: the chosen sound plays.
    if (randomTable_.isEmpty()) return;
    std::uint32_t seed = clockSeed();
    const int entry = randomTable_.at(drawRandom(seed, int(randomTable_.size())));
    // The drawn entry becomes the stored selection, so each draw writes the settings file, and the
    // last sound drawn stays chosen once random mode is off.
    select(entry);
    emit selectionChanged(entry);
}
