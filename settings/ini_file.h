#pragma once
// The settings file: an in-memory copy of an INI file with the reading and writing rules the
// program has always used (see tests/test_ini_file.cpp for the rules, one case each).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

class IniFile {
  public:
    // Loads the whole file. A missing file gives an empty copy. A file that exists but cannot be
    // read (or is too large, or holds lines but no section: not a file this reader understands)
    // gives an empty copy with loadFailed() true; updateFile() then refuses to write, so a file we
    // could not read is never replaced by a copy that lacks its keys.
    explicit IniFile(QString path);

    // Loads the file again when it is no longer the one this copy was read from or last written
    // to (another inode, size or modification time), so a change made by hand is not lost.
    void reloadIfChanged();

    bool loadFailed() const { return loadFailed_; }
    QString loadError() const { return loadError_; }

    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;

    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    // A line break cannot be stored in a value; each one is written as a blank instead.
    // Blanks at either end of a value are not kept by the file either (they are trimmed on load),
    // so they are dropped here too: the copy always holds what the file will give back.
    void writeString(const QString& section, const QString& key, const QString& value);
    // Whether writeString() keeps value as it is. A path that it would change (a line break, a blank
    // at either end) would name another file after a restart: captures would then go to another
    // folder, and the size cap would empty that one.
    static bool keepsAsWritten(const QString& value);
    // Removes the first line of that key; a later duplicate of it then counts.
    void deleteKey(const QString& section, const QString& key);

    // Writes the whole copy: BOM, CR LF, sections in order, one empty line after each.
    // Atomic (temporary file + rename). Throws PlatformError naming the file and the reason.
    void updateFile();

    // The bytes updateFile() would write; also used by the tests and the fuzzer.
    QByteArray serialize() const;
    // Parses bytes as a file's content would be parsed, replacing the copy. Leaves loadFailed()
    // alone: that describes the file on disk, which parse() does not read. Returns whether the
    // bytes were understood: empty, or holding a section.
    bool parse(const QByteArray& content);

    // What identifies one version of the file on disk.
    struct Stamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

  private:
    struct Line {
        QString name;  // for a line without "=": the whole line, written back as it was
        QString value;
        bool isKey = true;  // false for a line without "="; such a line is never found as a key
    };
    struct Section {
        QString name;
        QList<Line> lines;
        QHash<QString, qsizetype> keyIndex;  // case-folded key name -> index of its first line
    };
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
    const Line* findLine(const QString& section, const QString& key) const;
    qsizetype sectionIndexForWrite(const QString& name);  // adds the section when missing
    void writeValue(const QString& section, const QString& key, const QString& value);
    // Returns whether the line holds anything (a blank or empty line does not).
    bool parseLine(QStringView line, qsizetype& current);
    void load();

    QString path_;
    QList<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_;  // case-folded section name -> index in sections_
    bool loadFailed_ = false;
    QString loadError_;
    std::optional<Stamp> stamp_;  // of the file as read or written; none while there is no file
};
