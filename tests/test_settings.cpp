// The settings table on its own, without a window: each key's name in the file, its type and
// default, the list indexes that fall outside their lists, and how a change reaches the file.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "platform/errors.h"
#include "settings/settings.h"
#include "tests/fs_faults.h"

namespace {

// Selects how a key is checked: valueOf() picks the accessor by it, and
// everyKeyIsReadWithItsType_data() builds different file lines for each kind. A further kind needs
// a case in both switches.
enum class Kind { Flag, Number, Text };

// Expected facts about one key. The QVariant in defaultValue holds a bool, int or QString to suit
// the kind, because it is compared directly with what valueOf() returns.
struct KeyRow {
    Setting key;
    const char* name;
    Kind kind;
    QVariant defaultValue;
};

// Every key as the file names it, in the order of the enum.
const QList<KeyRow>& keyRows() {
    // Built once and never changed, so references to rows, name pointers and the pointer
    // arithmetic in defaultsWithoutAFile_data() stay valid for the whole run. A new key belongs at
    // the position of its enum value: defaultsWithoutAFile() compares that value with the row
    // index, so the Folder row, at index 3, needs int(Setting::Folder) == 3.
    static const QList<KeyRow> rows = {
        {Setting::TimerInSeconds, "blTimerSecMode", Kind::Flag, false},
        {Setting::WindowTop, "Top2", Kind::Number, 0},
        {Setting::WindowLeft, "Left2", Kind::Number, 0},
        {Setting::Folder, "Folder", Kind::Text, QString()},
        {Setting::RangeLeft, "X", Kind::Number, 0},
        {Setting::RangeTop, "Y", Kind::Number, 0},
        {Setting::RangeHeight, "H", Kind::Number, 0},
        {Setting::RangeWidth, "W", Kind::Number, 0},
        {Setting::FixedKey, "Key1Number", Kind::Number, 0},
        {Setting::FixedModifier, "Key1AddNumber", Kind::Number, 0},
        {Setting::RegionKey, "Key2Number", Kind::Number, 0},
        {Setting::RegionModifier, "Key2AddNumber", Kind::Number, 0},
        {Setting::PictureFormat, "PNGorJPGNumber", Kind::Number, 0},
        {Setting::TimerInterval, "TimerNumber", Kind::Number, 3},
        {Setting::TimerEnabled, "TimerEnabled", Kind::Flag, false},
        {Setting::SoundEnabled, "SoundEnabled", Kind::Flag, false},
        {Setting::SoundName, "SoundName", Kind::Text, QString()},
        {Setting::SizeCapEnabled, "FolderCapacityEnabled", Kind::Flag, false},
        {Setting::SizeCapMegabytes, "FolderCapacitySize", Kind::Number, 100},
        {Setting::FixedToClipboard, "ToClipboard1Enabled", Kind::Flag, false},
        {Setting::RegionToClipboard, "ToClipboard2Enabled", Kind::Flag, false},
        {Setting::EditorIsBasic, "rdo1", Kind::Flag, true},
        {Setting::EditorIsPicked, "rdo2", Kind::Flag, false},
        {Setting::EditorPath, "EditorAppPath", Kind::Text, QString()},
        {Setting::RandomSound, "chF2RND", Kind::Flag, false},
        {Setting::RandomFolder1, "chF2RND1", Kind::Flag, false},
        {Setting::RandomFolder2, "chF2RND2", Kind::Flag, false},
        {Setting::RandomFolder3, "chF2RND3", Kind::Flag, false},
    };
    return rows;
}

// The key's value read with the accessor of its type.
QVariant valueOf(const Settings& settings, const KeyRow& row) {
    switch (row.kind) {
        case Kind::Flag:
            return settings.flag(row.key);
        case Kind::Number:
            return settings.number(row.key);
        case Kind::Text:
            return settings.text(row.key);
    }
    // Reached only if kind holds none of the three enumerators; the invalid QVariant then equals
    // no default in the table.
    return {};
}

// Linear search that returns a reference into the static table. A key without a row ends the whole
// test program through qFatal(), which does not return, so there is no value for "not found".
const KeyRow& rowOf(Setting key) {
    for (const KeyRow& row : keyRows())
        if (row.key == key) return row;
    qFatal("no row for a key");
}

// Every key other than `except` holds its default; the first that does not is named.
QString firstNotAtDefault(const Settings& settings, std::optional<Setting> except = {}) {
    for (const KeyRow& row : keyRows()) {
        // With the default argument, `except` is empty and equals no key, so no row is skipped.
        if (row.key == except) continue;
        if (valueOf(settings, row) != row.defaultValue) return QString::fromLatin1(row.name);
        // A stored number can equal its default and pass the comparison above. If the file held
        // "Y=0", number() would give 0 as without the line, but storedNumber() would not be empty,
        // and the result would be "Y (stored)".
        if (row.kind == Kind::Number && settings.storedNumber(row.key))
            return QString::fromLatin1(row.name) + QStringLiteral(" (stored)");
    }
    return {};
}

// A failed open gives a marker text instead of an empty array, so a comparison that fails for this
// reason can be told from one with an empty file.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Replaces the whole content. The file is opened without the Text flag, so the byte order mark and
// each "\r\n" reach the disk exactly as given.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// UTF-8 byte order mark and the section header; tests append their key lines to it. The "[" is no
// hexadecimal digit, so it ends the escape \xBF and the mark stays three bytes long.
const QByteArray kHead = "\xEF\xBB\xBF[System]\r\n";

// The read error of load(), empty when there is none.
QString loadError(Settings& settings) { return settings.load().value_or(QString()); }

// The optional stored number as a QVariant: invalid for nullopt.
QVariant asVariant(std::optional<int> n) { return n ? QVariant(*n) : QVariant(); }

}  // namespace

// Qt Test runs the private slots, and a slot whose name ends in _data supplies the rows for the
// slot of the same name without it. The temporary folder is shared by all of them, so a test that
// leaves anything but the file at path() behind must use a folder of its own. path() stands
// outside the slots section and is not run as a test.
class SettingsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    // The non-ASCII name also puts the handling of such paths to the test, both when the file is
    // opened and when an error text has to contain the path.
    QString path() const { return dir_.filePath(QStringLiteral("kasumiro_ユーザー設定.ini")); }

  private slots:
    // Runs before each test function and again before each data row, so no row sees the file of
    // the one before it. The result of remove() is ignored because the file is often not there.
    void init() {
        QFile::remove(path());
        QVERIFY(dir_.isValid());
    }

    void defaultsWithoutAFile_data() {
        QTest::addColumn<int>("index");
        // The row's index is its distance from the start of the table, which works because the
        // loop variable is a reference into that same list.
        for (const KeyRow& row : keyRows()) QTest::newRow(row.name) << int(&row - keyRows().data());
    }
    // Before load() and after loading a file that is not there, each key has its default and
    // no number counts as stored; loading creates no file.
    void defaultsWithoutAFile() {
        QFETCH(int, index);
        const KeyRow& row = keyRows().at(index);
        QCOMPARE(int(row.key), index);  // the table follows the enum
        Settings settings(path());
        QCOMPARE(settings.path(), path());
        QCOMPARE(valueOf(settings, row), row.defaultValue);
        // A missing file is no error: load() returns an empty optional, which loadError() turns
        // into the null string expected here.
        QCOMPARE(loadError(settings), QString());
        QCOMPARE(valueOf(settings, row), row.defaultValue);
        QCOMPARE(asVariant(settings.storedNumber(row.key)), QVariant());
        QVERIFY(!QFileInfo::exists(path()));
    }

    // Each key gives two rows: one with a usable value, and one that is no number for flags and
    // numbers or looks like a number for texts. Single rows for the finer points of parsing follow
    // after the loop.
    void everyKeyIsReadWithItsType_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariant>("expected");
        for (const KeyRow& row : keyRows()) {
            const QByteArray name(row.name);
            switch (row.kind) {
                case Kind::Flag: {
                    // The opposite of the default, since a value equal to it would pass even if
                    // the line were never read. EditorIsBasic is on by default, so its line is
                    // "rdo1=0" and false is expected.
                    const bool other = !row.defaultValue.toBool();
                    QTest::addRow("%s, the other value", row.name)
                        << int(row.key) << name + "=" + (other ? "1" : "0") << QVariant(other);
                    QTest::addRow("%s, not a number", row.name)
                        << int(row.key) << name + "=yes" << row.defaultValue;
                    break;
                }
                case Kind::Number: {
                    // 1 where the default is 0, otherwise 0: TimerNumber (3) and
                    // FolderCapacitySize (100) are tested with 0. Both values lie inside every
                    // list index range, so the replacement of indexes outside their lists does not
                    // interfere.
                    const int other = row.defaultValue.toInt() == 0 ? 1 : 0;
                    QTest::addRow("%s, a number", row.name)
                        << int(row.key) << name + "=" + QByteArray::number(other) << QVariant(other);
                    QTest::addRow("%s, not a number", row.name)
                        << int(row.key) << name + "=abc" << row.defaultValue;
                    break;
                }
                case Kind::Text:
                    QTest::addRow("%s, a text", row.name) << int(row.key) << name + "=/home/u/スクショ 1"
                                                          << QVariant(QStringLiteral("/home/u/スクショ 1"));
                    QTest::addRow("%s, a number is a text", row.name)
                        << int(row.key) << name + "=12" << QVariant(QStringLiteral("12"));
                    break;
            }
        }
        // How the file's values read as flags and numbers.
        QTest::newRow("flag: any number but 0 is on")
            << int(Setting::TimerEnabled) << QByteArray("TimerEnabled=-2147483648") << QVariant(true);
        QTest::newRow("flag: hexadecimal")
            << int(Setting::SoundEnabled) << QByteArray("SoundEnabled=0x10") << QVariant(true);
        // This flag is on by default, so the result off shows that "0x0" was read as zero and not
        // rejected as text.
        QTest::newRow("flag: 0x0 is off")
            << int(Setting::EditorIsBasic) << QByteArray("rdo1=0x0") << QVariant(false);
        QTest::newRow("flag: beyond 32 bits is the default")
            << int(Setting::EditorIsBasic) << QByteArray("rdo1=99999999999") << QVariant(true);
        QTest::newRow("number: blanks around")
            << int(Setting::RangeTop) << QByteArray("Y=  -7 ") << QVariant(-7);
        QTest::newRow("number: smallest") << int(Setting::RangeLeft) << QByteArray("X=-2147483648")
                                          << QVariant(std::numeric_limits<int>::min());
        // Hexadecimal may use all 32 bits, and the pattern is taken as a signed number, hence -1.
        // A decimal number above the largest int, such as 2147483648, counts as no number instead.
        QTest::newRow("number: 0xFFFFFFFF")
            << int(Setting::RangeWidth) << QByteArray("W=0xFFFFFFFF") << QVariant(-1);
        QTest::newRow("number: no range of its own")
            << int(Setting::SizeCapMegabytes) << QByteArray("FolderCapacitySize=-5") << QVariant(-5);
        // The default 100 tells this case apart from an empty value read as 0.
        QTest::newRow("number: empty is the default")
            << int(Setting::SizeCapMegabytes) << QByteArray("FolderCapacitySize=") << QVariant(100);
        QTest::newRow("text: blanks at the ends are dropped")
            << int(Setting::EditorPath) << QByteArray("EditorAppPath=  /usr/bin/gimp  ")
            << QVariant(QStringLiteral("/usr/bin/gimp"));
        QTest::newRow("name in another case")
            << int(Setting::RangeHeight) << QByteArray("h=33") << QVariant(33);
    }
    // A key's line sets that key alone, read with its type; a value that is no number leaves a
    // flag or a number at its default.
    void everyKeyIsReadWithItsType() {
        QFETCH(int, key);
        QFETCH(QByteArray, line);
        QFETCH(QVariant, expected);
        writeBytes(path(), kHead + line + "\r\n");
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        const KeyRow& row = rowOf(Setting(key));
        QCOMPARE(valueOf(settings, row), expected);
        // Catches a line that also changes a second setting, for example through two keys that
        // share a name. The tested key is left out because its own value was compared above.
        QCOMPARE(firstNotAtDefault(settings, Setting(key)), QString());
    }

    // Only [System] counts.
    void keysOfOtherSectionsAreNotRead() {
        // RangeLeft and TimerEnabled appear only under [Other], with values that differ from their
        // defaults. Y=6 in the later section proves that reading went on past the first one.
        writeBytes(path(), "\xEF\xBB\xBF[Other]\r\nX=5\r\nTimerEnabled=1\r\n\r\n[System]\r\nY=6\r\n");
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        QCOMPARE(settings.number(Setting::RangeLeft), 0);
        QVERIFY(!settings.flag(Setting::TimerEnabled));
        QCOMPARE(settings.number(Setting::RangeTop), 6);
    }

    // Tries both ends of each list, the nearest value outside on either side, and the extremes of
    // int. Outside its list an index reads as -1, except for the timer, which returns to its
    // default.
    void listIndexesOutsideTheirListsSelectNothing_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        constexpr int kMax = std::numeric_limits<int>::max();
        constexpr int kMin = std::numeric_limits<int>::min();
        // Valid indexes run from 0 to entries - 1. For PictureFormat with 2 entries, 1 stays 1 and
        // 2 becomes -1.
        struct List {
            Setting key;
            int entries;
        };
        // 29 keys (the first is "no key"), 4 modifiers, PNG and JPG.
        for (const List list :
             {List{Setting::FixedKey, 29}, List{Setting::FixedModifier, 4}, List{Setting::RegionKey, 29},
              List{Setting::RegionModifier, 4}, List{Setting::PictureFormat, 2}}) {
            const char* name = rowOf(list.key).name;
            QTest::addRow("%s: first", name) << int(list.key) << 0 << 0;
            QTest::addRow("%s: last", name) << int(list.key) << list.entries - 1 << list.entries - 1;
            QTest::addRow("%s: one past the last", name) << int(list.key) << list.entries << -1;
            QTest::addRow("%s: -1", name) << int(list.key) << -1 << -1;
            QTest::addRow("%s: largest", name) << int(list.key) << kMax << -1;
            QTest::addRow("%s: smallest", name) << int(list.key) << kMin << -1;
        }
        // The timer's 14 intervals: outside them, the default entry "4".
        QTest::newRow("TimerNumber: first") << int(Setting::TimerInterval) << 0 << 0;
        QTest::newRow("TimerNumber: last") << int(Setting::TimerInterval) << 13 << 13;
        // With 14 intervals the last index is 13, so 14 gives 3, the default in keyRows(), and not
        // the -1 of the other lists.
        QTest::newRow("TimerNumber: one past the last") << int(Setting::TimerInterval) << 14 << 3;
        QTest::newRow("TimerNumber: -1") << int(Setting::TimerInterval) << -1 << 3;
        QTest::newRow("TimerNumber: largest") << int(Setting::TimerInterval) << kMax << 3;
        QTest::newRow("TimerNumber: smallest") << int(Setting::TimerInterval) << kMin << 3;
        // Numbers that are no list index take what the file holds.
        QTest::newRow("X: largest") << int(Setting::RangeLeft) << kMax << kMax;
        QTest::newRow("Top2: smallest") << int(Setting::WindowTop) << kMin << kMin;
    }
    // What the file holds counts as stored all the same.
    void listIndexesOutsideTheirListsSelectNothing() {
        QFETCH(int, key);
        QFETCH(int, stored);
        QFETCH(int, expected);
        const Setting setting = Setting(key);
        writeBytes(path(),
                   kHead + QByteArray(rowOf(setting).name) + "=" + QByteArray::number(stored) + "\r\n");
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        QCOMPARE(settings.number(setting), expected);
        // number() gives the index after the list check, storedNumber() the number in the file:
        // "Key1Number=29" gives -1 from the first and 29 from the second.
        QCOMPARE(asVariant(settings.storedNumber(setting)), QVariant(stored));
        QCOMPARE(firstNotAtDefault(settings, setting), QString());
    }

    void storedNumberIsEmptyForAMissingOrNonIntegerValue_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariant>("expected");  // invalid: none stored
        QTest::newRow("missing") << QByteArray("Left2=5\r\n") << QVariant();
        QTest::newRow("empty") << QByteArray("Top2=\r\n") << QVariant();
        QTest::newRow("text") << QByteArray("Top2=abc\r\n") << QVariant();
        QTest::newRow("bare 0x") << QByteArray("Top2=0x\r\n") << QVariant();
        QTest::newRow("a fraction") << QByteArray("Top2=1.5\r\n") << QVariant();
        // One more than the largest int, 2147483647.
        QTest::newRow("beyond 32 bits") << QByteArray("Top2=2147483648\r\n") << QVariant();
        QTest::newRow("0") << QByteArray("Top2=0\r\n") << QVariant(0);
        QTest::newRow("1") << QByteArray("Top2=1\r\n") << QVariant(1);
        QTest::newRow("negative") << QByteArray("Top2=-40\r\n") << QVariant(-40);
        QTest::newRow("hexadecimal") << QByteArray("Top2=0x1F\r\n") << QVariant(31);
        QTest::newRow("blanks around") << QByteArray("Top2= 12 \r\n") << QVariant(12);
        // The first of two equal names decides even when its value is unusable: "abc" is no
        // number, and the 9 below it is not used instead.
        QTest::newRow("the first line counts") << QByteArray("Top2=abc\r\nTop2=9\r\n") << QVariant();
    }
    // Shows why storedNumber() exists beside number(): for "Top2=0" and for a missing Top2,
    // number() gives 0 both times, but only the first has a stored number.
    void storedNumberIsEmptyForAMissingOrNonIntegerValue() {
        QFETCH(QByteArray, body);
        QFETCH(QVariant, expected);
        writeBytes(path(), kHead + body);
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        QCOMPARE(asVariant(settings.storedNumber(Setting::WindowTop)), expected);
        // The value itself falls back to the default where nothing is stored.
        QCOMPARE(settings.number(Setting::WindowTop), expected.isValid() ? expected.toInt() : 0);
        // A number stored by the program counts from then on.
        settings.store(Setting::WindowTop, 77);
        QCOMPARE(asVariant(settings.storedNumber(Setting::WindowTop)), QVariant(77));
        QCOMPARE(settings.number(Setting::WindowTop), 77);
    }

    void storeWritesTheKeysInTheGivenOrderInOneUpdate_data() {
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QByteArray>("expected");  // the file after the store
        // The enum values travel as ints because the "order" column is a QList<int>; the test
        // casts them back.
        const int w = int(Setting::RangeWidth), timer = int(Setting::TimerEnabled),
                  sound = int(Setting::SoundName), x = int(Setting::RangeLeft);
        // Must stay equal to the content the test writes before its store, since each expected
        // file is this text plus the new lines. They go after the last line of [System], and a
        // blank line ends the section.
        const QByteArray before =
            "\xEF\xBB\xBF[Other]\r\nA=1\r\n\r\n[System]\r\nMine=kept\r\nX=5\r\nodd line\r\n";
        QTest::newRow("W, timer, sound, X")
            << QList<int>{w, timer, sound, x} << before + "W=30\r\nTimerEnabled=1\r\nSoundName=高ミ\r\n\r\n";
        QTest::newRow("sound, timer, W, X")
            << QList<int>{sound, timer, w, x} << before + "SoundName=高ミ\r\nTimerEnabled=1\r\nW=30\r\n\r\n";
        // X comes first in the order but gets no new line, because the file already has one; only
        // the other three are appended.
        QTest::newRow("X, timer, W, sound")
            << QList<int>{x, timer, w, sound} << before + "TimerEnabled=1\r\nW=30\r\nSoundName=高ミ\r\n\r\n";
    }
    // New keys follow in the order given, a key the file holds keeps its line, and every line
    // the table does not know stays as it was.
    void storeWritesTheKeysInTheGivenOrderInOneUpdate() {
        QFETCH(QList<int>, order);
        QFETCH(QByteArray, expected);
        writeBytes(path(), "\xEF\xBB\xBF[Other]\r\nA=1\r\n\r\n[System]\r\nMine=kept\r\nX=5\r\nodd line\r\n");
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        // Gives each key a value of its own type. The default branch serves RangeLeft, the fourth
        // key of the rows.
        const auto valueFor = [](int key) -> QVariant {
            switch (Setting(key)) {
                case Setting::RangeWidth:
                    return 30;
                case Setting::TimerEnabled:
                    return true;
                case Setting::SoundName:
                    return QStringLiteral("高ミ");
                default:
                    return 7;
            }
        };
        const auto pair = [&](int i) { return std::pair{Setting(order[i]), valueFor(order[i])}; };
        // One call with all four keys. The length of a braced list is fixed at compile time, so
        // the pairs are written out and each "order" row must have exactly four entries.
        settings.store({pair(0), pair(1), pair(2), pair(3)});
        QByteArray want = expected;
        // The expected files still contain the old X=5, which occurs once in them; the new value
        // is put in here for all three rows.
        want.replace("X=5", "X=7");
        QCOMPARE(readBytes(path()), want);
        QCOMPARE(settings.number(Setting::RangeWidth), 30);
        QCOMPARE(settings.number(Setting::RangeLeft), 7);
        QVERIFY(settings.flag(Setting::TimerEnabled));
        QCOMPARE(settings.text(Setting::SoundName), QStringLiteral("高ミ"));
        QCOMPARE(asVariant(settings.storedNumber(Setting::RangeWidth)), QVariant(30));
        // What was stored reads back the same.
        Settings again(path());
        QCOMPARE(loadError(again), QString());
        QCOMPARE(again.number(Setting::RangeWidth), 30);
        QCOMPARE(again.number(Setting::RangeLeft), 7);
        QVERIFY(again.flag(Setting::TimerEnabled));
        QCOMPARE(again.text(Setting::SoundName), QStringLiteral("高ミ"));
    }

    // Each store reads the file again: what another copy of the program or the user wrote
    // after start-up stays.
    void storeKeepsWhatTheFileGainedMeanwhile() {
        writeBytes(path(), kHead + "X=1\r\n");
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        // Changes the file behind the loaded object, which knows nothing of Y and rdo2. Writing
        // out only what load() had seen would lose both lines.
        writeBytes(path(), kHead + "X=1\r\nY=9\r\nrdo2=1\r\n");
        settings.store(Setting::TimerEnabled, false);
        // False is the default of TimerEnabled, yet it is written: a stored value gets its line
        // even when it changes nothing.
        QCOMPARE(readBytes(path()), kHead + "X=1\r\nY=9\r\nrdo2=1\r\nTimerEnabled=0\r\n\r\n");
        settings.store(Setting::EditorPath, QStringLiteral("/opt/editor"));
        // The new line goes in before the blank line that the first store added, so repeated
        // stores do not pile up blank lines.
        QCOMPARE(readBytes(path()),
                 kHead + "X=1\r\nY=9\r\nrdo2=1\r\nTimerEnabled=0\r\nEditorAppPath=/opt/editor\r\n\r\n");
    }

    // A store that cannot write throws, naming the file; the file keeps none of the values, and
    // the program keeps all of them.
    void aFailedStoreWritesNothingAndKeepsTheValues() {
        const QByteArray content = kHead + "X=1\r\nMine=kept\r\n";
        writeBytes(path(), content);
        Settings settings(path());
        QCOMPARE(loadError(settings), QString());
        // Lives until the end of the test, so the store below runs while it is in force. If it
        // reports that it is not ok, the test is skipped with its reason.
        const ReadOnly readOnly(path());
        if (!readOnly.ok()) QSKIP(qPrintable(readOnly.why()));
        // Stays empty if store() does not throw, and the contains() check below then fails; a
        // missing exception cannot go unnoticed.
        QString error;
        try {
            settings.store({{Setting::RangeLeft, 2},
                            {Setting::TimerEnabled, true},
                            {Setting::Folder, QStringLiteral("/p")}});
        } catch (const PlatformError& e) {
            error = e.text();
        }
        QVERIFY2(error.contains(path()), qPrintable(error));
        QCOMPARE(readBytes(path()), content);
        QCOMPARE(settings.number(Setting::RangeLeft), 2);
        QVERIFY(settings.flag(Setting::TimerEnabled));
        QCOMPARE(settings.text(Setting::Folder), QStringLiteral("/p"));
        // The settings file must be the only one in the folder, so a failed store may not leave a
        // temporary file behind. Hidden files are listed too, because such a file could start with
        // a dot.
        QCOMPARE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(path()).fileName()});
    }

    void aReadFailureLeavesDefaultsAndRefusesToWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("folder of the file is a file") << "parent is a file";
        QTest::newRow("link to /dev/zero") << "dev zero";
        QTest::newRow("sparse file of 64 GiB") << "huge";
    }
    // The file's keys are unknown, so it is never written over with a copy that lacks them.
    void aReadFailureLeavesDefaultsAndRefusesToWrite() {
        QFETCH(QString, kind);
        // A folder of its own, because init() removes only the file at path(); the folders, links
        // and huge file made here vanish with this object at the end of each row.
        QTemporaryDir dir;
        QString file = dir.filePath(QStringLiteral("settings.ini"));
        if (kind == "folder") {
            // A folder stands where the file should be, and the subfolder keeps it from being
            // empty.
            QVERIFY(QDir().mkpath(file + "/inside"));
        } else if (kind == "parent is a file") {
            writeBytes(dir.filePath(QStringLiteral("app")), "X=1\r\n");
            // The path leads through a regular file, so nothing can be opened or created there.
            file = dir.filePath(QStringLiteral("app/settings.ini"));
        } else if (kind == "dev zero") {
            // Reading /dev/zero never reaches an end, so load() has to give up with an error
            // instead of reading until the data stops.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file begins with valid settings. If load() kept what it had read before giving
            // up, firstNotAtDefault() would return "X" and not an empty string.
            QVERIFY(f.write(kHead + "X=5\r\nTimerEnabled=1\r\n") > 0);
            // 64 * 2^30 = 68719476736 bytes, which needs the qint64 because the shift would
            // overflow an int. On a file system with sparse files the added length takes up almost
            // no space.
            QVERIFY(f.resize(qint64(64) << 30));
        }
        const QFileInfo before(file);

        Settings settings(file);
        // Calls load() directly instead of loadError(), as the test must see that an error is
        // present and that its text names the file.
        const std::optional<QString> error = settings.load();
        QVERIFY(error);
        QVERIFY2(error->contains(file), qPrintable(*error));
        QCOMPARE(firstNotAtDefault(settings), QString());

        QString storeError;
        try {
            // After the failed load this store must throw as well, but its values still count in
            // memory: RangeLeft reads 3 and TimerEnabled is on afterwards.
            settings.store({{Setting::RangeLeft, 3}, {Setting::TimerEnabled, true}});
        } catch (const PlatformError& e) {
            storeError = e.text();
        }
        QVERIFY2(storeError.contains(file), qPrintable(storeError));
        QCOMPARE(settings.number(Setting::RangeLeft), 3);
        QVERIFY(settings.flag(Setting::TimerEnabled));
        const QFileInfo after(file);
        QCOMPARE(after.exists(), before.exists());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.size(), before.size());
        QStringList names =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Only the entry made by the setup may be there. For "parent is a file" that is "app",
        // since settings.ini was never created; otherwise it is settings.ini itself.
        QCOMPARE(names,
                 QStringList{QFileInfo(kind == "parent is a file" ? dir.filePath("app") : file).fileName()});
    }
};

// Supplies main(), which creates the application object and runs the test slots. The moc file is
// included after it because a class with Q_OBJECT defined in a .cpp file needs its generated code
// in the same translation unit.
QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
