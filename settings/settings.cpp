/*
 * Ties each Setting to one named key of the settings file through a single table that also gives
 * its type, default and range rule. load() reads the keys through that table into values_ and, for
 * the integer ones, into stored_; both lists are indexed by the enum's number, as the table is.
 * The getters answer from memory and do not touch the file. store() changes the lists first and
 * then the file, through the IniFile copy that load() or the first store() creates.
 */
#include "settings/settings.h"

#include <array>

#include "settings/choice_lists.h"
#include "settings/hot_key_table.h"
#include "settings/ini_file.h"

namespace {

const QString kSection = QStringLiteral("System");

enum class Type { Bool, Integer, Text };

// How a stored number outside [minimum, maximum) is read: as no choice (-1) or as the default.
enum class OutOfRange { Accept, NoChoice, Default };

// minimum and maximum count only with NoChoice or Default. Rows with Accept leave both at 0, a
// range no number fits, and readValue() ignores it.
struct KeySpec {
    Setting setting;
    const char* name;
    Type type;
    QVariant defaultValue;
    OutOfRange outOfRange = OutOfRange::Accept;
    int minimum = 0;
    int maximum = 0;  // exclusive
};

// In the order start-up reads them. A list index outside its list selects nothing, except the
// timer interval, which starts on the default entry "4".
const std::array<KeySpec, 28>& keyTable() {
    // Built on the first call, since the limits come from functions that return the lists'
    // lengths. Rows must stand in the order of the Setting enum, because spec() and values_ go by
    // position; a new Setting needs its row at the same place and a larger array size.
    static const std::array<KeySpec, 28> table{{
        {Setting::TimerInSeconds, "blTimerSecMode", Type::Bool, false},
        {Setting::WindowTop, "Top2", Type::Integer, 0},
        {Setting::WindowLeft, "Left2", Type::Integer, 0},
        {Setting::Folder, "Folder", Type::Text, QString()},
        {Setting::RangeLeft, "X", Type::Integer, 0},
        {Setting::RangeTop, "Y", Type::Integer, 0},
        {Setting::RangeHeight, "H", Type::Integer, 0},
        {Setting::RangeWidth, "W", Type::Integer, 0},
        {Setting::FixedKey, "Key1Number", Type::Integer, 0, OutOfRange::NoChoice, 0, hotKeyCount()},
        {Setting::FixedModifier, "Key1AddNumber", Type::Integer, 0, OutOfRange::NoChoice, 0,
         int(modifierNames().size())},
        {Setting::RegionKey, "Key2Number", Type::Integer, 0, OutOfRange::NoChoice, 0, hotKeyCount()},
        {Setting::RegionModifier, "Key2AddNumber", Type::Integer, 0, OutOfRange::NoChoice, 0,
         int(modifierNames().size())},
        {Setting::PictureFormat, "PNGorJPGNumber", Type::Integer, 0, OutOfRange::NoChoice, 0,
         int(pictureFormats().size())},
        {Setting::TimerInterval, "TimerNumber", Type::Integer, 3, OutOfRange::Default, 0,
         int(timerIntervals().size())},
        {Setting::TimerEnabled, "TimerEnabled", Type::Bool, false},
        {Setting::SoundEnabled, "SoundEnabled", Type::Bool, false},
        {Setting::SoundName, "SoundName", Type::Text, QString()},
        {Setting::SizeCapEnabled, "FolderCapacityEnabled", Type::Bool, false},
        {Setting::SizeCapMegabytes, "FolderCapacitySize", Type::Integer, 100},
        {Setting::FixedToClipboard, "ToClipboard1Enabled", Type::Bool, false},
        {Setting::RegionToClipboard, "ToClipboard2Enabled", Type::Bool, false},
        {Setting::EditorIsBasic, "rdo1", Type::Bool, true},
        {Setting::EditorIsPicked, "rdo2", Type::Bool, false},
        {Setting::EditorPath, "EditorAppPath", Type::Text, QString()},
        {Setting::RandomSound, "chF2RND", Type::Bool, false},
        {Setting::RandomFolder1, "chF2RND1", Type::Bool, false},
        {Setting::RandomFolder2, "chF2RND2", Type::Bool, false},
        {Setting::RandomFolder3, "chF2RND3", Type::Bool, false},
    }};
    return table;
}

const KeySpec& spec(Setting key) { return keyTable().at(std::size_t(key)); }

QVariant readValue(const IniFile& ini, const KeySpec& k) {
    const QString name = QString::fromLatin1(k.name);
    switch (k.type) {
        case Type::Bool:
            return ini.readBool(kSection, name, k.defaultValue.toBool());
        case Type::Text:
            return ini.readString(kSection, name, k.defaultValue.toString());
        case Type::Integer:
            break;
    }
    // A missing key or text that is no integer already gives the default here; the range check
    // comes after. So TimerNumber=-5 reads as 3, while Key1Number=-5 reads as -1.
    const int value = ini.readInteger(kSection, name, k.defaultValue.toInt());
    const bool inRange = value >= k.minimum && value < k.maximum;
    if (k.outOfRange == OutOfRange::NoChoice && !inRange) return -1;
    if (k.outOfRange == OutOfRange::Default && !inRange) return k.defaultValue;
    return value;
}

// Whether the file holds a valid integer: two readings with different defaults agree.
std::optional<int> readStored(const IniFile& ini, const KeySpec& k) {
    const QString name = QString::fromLatin1(k.name);
    // A stored 7 gives 7 twice and is returned; a missing key or "abc" gives 0 and 1, so there is
    // no number. No range is applied: for Key1Number=-5, storedNumber() tells -5 where number()
    // tells -1.
    const int a = ini.readInteger(kSection, name, 0);
    const int b = ini.readInteger(kSection, name, 1);
    if (a != b) return std::nullopt;
    return a;
}

}  // namespace

Settings::Settings(QString path) : path_(std::move(path)) {
    for (const KeySpec& k : keyTable()) {
        // Catches a misplaced row in builds with assertions; with the order broken, a getter would
        // answer with another key's value.
        Q_ASSERT(std::size_t(k.setting) == std::size_t(&k - keyTable().data()));
        values_ << k.defaultValue;
        stored_ << std::nullopt;
    }
}

// Defined here, where IniFile is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
Settings::~Settings() = default;

std::optional<QString> Settings::load() {
    // A new copy on each call, so values kept in memory after a store() that threw give way to
    // what the file holds.
    file_ = std::make_unique<IniFile>(path_);
    const IniFile& ini = *file_;
    for (const KeySpec& k : keyTable()) {
        values_[qsizetype(k.setting)] = readValue(ini, k);
        if (k.type == Type::Integer) stored_[qsizetype(k.setting)] = readStored(ini, k);
    }
    if (ini.loadFailed()) return ini.loadError();
    return std::nullopt;
}

bool Settings::flag(Setting key) const { return values_.at(qsizetype(key)).toBool(); }
int Settings::number(Setting key) const { return values_.at(qsizetype(key)).toInt(); }
int Settings::defaultNumber(Setting key) { return spec(key).defaultValue.toInt(); }
QString Settings::text(Setting key) const { return values_.at(qsizetype(key)).toString(); }
std::optional<int> Settings::storedNumber(Setting key) const { return stored_.at(qsizetype(key)); }

// Memory changes before the file is touched, which is why the values survive a throw from
// updateFile(). Numbers are not range-checked here; that happens at the next load().
void Settings::store(std::initializer_list<std::pair<Setting, QVariant>> values) {
    for (const auto& [key, value] : values) {
        values_[qsizetype(key)] = value;
        if (spec(key).type == Type::Integer) stored_[qsizetype(key)] = value.toInt();
    }
    // Reloading must come before the writes below, or it would discard them. Only the keys passed
    // in are then set in the copy; other keys changed in the file stay there but do not reach
    // values_ until load().
    if (file_)
        file_->reloadIfChanged();
    else
        file_ = std::make_unique<IniFile>(path_);
    IniFile& ini = *file_;
    for (const auto& [key, value] : values) {
        const KeySpec& k = spec(key);
        const QString name = QString::fromLatin1(k.name);
        switch (k.type) {
            case Type::Bool:
                ini.writeBool(kSection, name, value.toBool());
                break;
            case Type::Integer:
                ini.writeInteger(kSection, name, value.toInt());
                break;
            case Type::Text:
                ini.writeString(kSection, name, value.toString());
                break;
        }
    }
    ini.updateFile();
}
