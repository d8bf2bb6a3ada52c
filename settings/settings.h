#pragma once
// The program's settings: one table of keys (settings/settings.cpp) over the settings file. Start-up
// reads every key once; each change is kept here and written to the file at once.
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

enum class Setting {
    TimerInSeconds,
    WindowTop,
    WindowLeft,
    Folder,
    RangeLeft,
    RangeTop,
    RangeHeight,
    RangeWidth,
    FixedKey,
    FixedModifier,
    RegionKey,
    RegionModifier,
    PictureFormat,
    TimerInterval,
    TimerEnabled,
    SoundEnabled,
    SoundName,
    SizeCapEnabled,
    SizeCapMegabytes,
    FixedToClipboard,
    RegionToClipboard,
    EditorIsBasic,
    EditorIsPicked,
    EditorPath,
    RandomSound,
    RandomFolder1,
    RandomFolder2,
    RandomFolder3,
};

class IniFile;

class Settings {
  public:
    // path: the settings file. Until load(), every key has its default.
    explicit Settings(QString path);
    ~Settings();

    const QString& path() const { return path_; }

    // Reads every key of the file. Returns the file's read error, if any; the keys then keep
    // their defaults, and the file is never written over (IniFile refuses).
    std::optional<QString> load();

    bool flag(Setting key) const;
    int number(Setting key) const;
    // The number a key has when the file holds none (the table's default).
    static int defaultNumber(Setting key);
    QString text(Setting key) const;
    // A number the file holds as a valid integer; nullopt when it holds none.
    std::optional<int> storedNumber(Setting key) const;

    // Keeps the values and writes them to the file at once, in the order given, in one update.
    // The file is read again first only when it changed since it was last read or written, so
    // keys that another copy or the user changed meanwhile stay.
    // Throws PlatformError naming the file and the reason; the values are kept all the same.
    void store(std::initializer_list<std::pair<Setting, QVariant>> values);
    void store(Setting key, const QVariant& value) { store({{key, value}}); }

  private:
    QString path_;
    std::unique_ptr<IniFile> file_;  // the file as last read or written; none before the first use
    QList<QVariant> values_;
    QList<std::optional<int>> stored_;
};
