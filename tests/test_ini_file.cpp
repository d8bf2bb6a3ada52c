// The settings file's reading and writing rules, one case each.
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <limits>

#include "platform/errors.h"
#include "settings/ini_file.h"

namespace {

// Feeds small settings texts to IniFile and checks both what the getters return and the exact
// bytes it would write. Most rules are tested in memory: parsed() fills a copy, the test reads or
// changes it, and serialize() shows the result. The tests that need a real file work in a
// temporary folder, where they also check that a failed load or write leaves the old content
// alone. Expected bytes start with this UTF-8 mark, end lines with CR LF and put an empty line
// after each section.
const QByteArray kBom = "\xEF\xBB\xBF";

// A copy that never touches the disk until a test calls updateFile().
IniFile parsed(const QByteArray& content) {
    // No file exists at this path, so the constructor finds nothing to load and the copy holds
    // just what parse() is given.
    IniFile ini(QStringLiteral("/nonexistent-kasumiro-test-folder/settings.ini"));
    ini.parse(content);
    return ini;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // The marker text keeps a failed open from looking like an empty file in a comparison.
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

bool writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A short write counts as failure too. The file is closed when f goes out of scope, so the
    // bytes are there for the caller to load.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

class TestIniFile : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs these slots as tests. A slot ending in _data is not a test itself: it fills the
    // rows for the slot of the same name, which then runs once per row.
    void missingFileGivesDefaultsAndAnEmptyCopy();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void namesMatchWithoutLetterCase_data();
    void namesMatchWithoutLetterCase();
    void writtenKeyTakesTheProgramsLetterCase();
    void loadDropsCommentsBlankLinesAndLeadingLines();
    void writeKeepsUnknownKeysAndSectionsInPlace();
    void firstDuplicateKeyCounts();
    void repeatedSectionHeaderMergesIntoTheFirst();
    void deleteKeyKeepsLaterKeysFindable();
    void serializeGivesExactBytes();
    void roundTripIsStable_data();
    void roundTripIsStable();
    void values_data();
    void values();
    void lineWithoutEqualsSurvivesAndIsNoKey();
    void invalidUtf8DoesNotStopTheLoad();
    void unreadableFileIsNeverOverwritten_data();
    void unreadableFileIsNeverOverwritten();
    void updateFileWritesTheWholeCopy();
    void failedWriteThrowsAndKeepsTheOldFile_data();
    void failedWriteThrowsAndKeepsTheOldFile();
    void manyKeysAndLongLinesLoad();
    void writtenTextHoldsWhatTheFileGivesBack_data();
    void writtenTextHoldsWhatTheFileGivesBack();
};

void TestIniFile::missingFileGivesDefaultsAndAnEmptyCopy() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const IniFile ini(dir.filePath("settings.ini"));
    // A missing file is a normal first start and no load failure, unlike a file that exists but
    // cannot be read.
    QVERIFY(!ini.loadFailed());
    QVERIFY(ini.loadError().isEmpty());
    QCOMPARE(ini.readInteger("Main", "Count", 7), 7);
    QCOMPARE(ini.readBool("Main", "On", true), true);
    QCOMPARE(ini.readBool("Main", "On", false), false);
    QCOMPARE(ini.readString("Main", "Folder", "def"), QString("def"));
    // Even with no sections the output carries the byte order mark.
    QCOMPARE(ini.serialize(), kBom);
}

void TestIniFile::readInteger_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");  // the default is always 100

    QTest::newRow("decimal") << QByteArray("42") << 42;
    QTest::newRow("negative") << QByteArray("-5") << -5;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("blanks around") << QByteArray(" \t12\t ") << 12;
    QTest::newRow("largest") << QByteArray("2147483647") << std::numeric_limits<int>::max();
    QTest::newRow("smallest") << QByteArray("-2147483648") << std::numeric_limits<int>::min();
    // A number out of range gives the default; it is not clamped to the nearest int.
    QTest::newRow("one above largest") << QByteArray("2147483648") << 100;
    QTest::newRow("one below smallest") << QByteArray("-2147483649") << 100;
    QTest::newRow("far too many digits") << QByteArray("99999999999999999999999") << 100;
    QTest::newRow("hex") << QByteArray("0x40") << 64;
    QTest::newRow("hex capital X and digits") << QByteArray("0XfF") << 255;
    // The range check goes by value and not by digit count: ten hex digits are fine when the
    // leading ones are zeros.
    QTest::newRow("hex leading zeros") << QByteArray("0x0000000040") << 64;
    // Hex that fits in 32 bits unsigned wraps to the negative int, as Delphi's StrToInt does.
    QTest::newRow("hex all bits set") << QByteArray("0xFFFFFFFF") << -1;
    // 0x80000000 is 2147483648 unsigned, one more than the largest int, and wraps to -2147483648.
    QTest::newRow("hex sign bit") << QByteArray("0x80000000") << std::numeric_limits<int>::min();
    QTest::newRow("hex over 32 bits") << QByteArray("0x100000000") << 100;
    QTest::newRow("hex prefix only") << QByteArray("0x") << 100;
    QTest::newRow("hex bad digit") << QByteArray("0x4G") << 100;
    QTest::newRow("hex prefix twice") << QByteArray("0x0x10") << 100;
    // A sign is accepted before decimal digits but not before the hex prefix.
    QTest::newRow("negative hex") << QByteArray("-0x10") << 100;
    QTest::newRow("text") << QByteArray("abc") << 100;
    QTest::newRow("empty") << QByteArray("") << 100;
    QTest::newRow("sign only") << QByteArray("-") << 100;
    QTest::newRow("trailing text") << QByteArray("12abc") << 100;
    QTest::newRow("blank inside") << QByteArray("1 2") << 100;
    QTest::newRow("fraction") << QByteArray("1.5") << 100;
    // These bytes are the fullwidth digits 1 and 2. Unicode counts them as digits, but the reader
    // takes ASCII ones.
    QTest::newRow("fullwidth digits") << QByteArray("\xEF\xBC\x91\xEF\xBC\x92") << 100;
}

void TestIniFile::readInteger() {
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // No valid row expects 100, so a result of 100 always means that the default was used.
    const IniFile ini = parsed("[S]\nk=" + value + "\n");
    QCOMPARE(ini.readInteger("S", "k", 100), expected);
}

void TestIniFile::readBool_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    QTest::newRow("1") << QByteArray("b=1") << false << true;
    QTest::newRow("0 with default true") << QByteArray("b=0") << true << false;
    // The value is read as a number and anything but zero counts as true, so -1 is true and 0x0 is
    // false.
    QTest::newRow("2 is true") << QByteArray("b=2") << false << true;
    QTest::newRow("-1 is true") << QByteArray("b=-1") << false << true;
    QTest::newRow("hex zero") << QByteArray("b=0x0") << true << false;
    // Text that is no number gives the default. It is tried with both defaults, since one alone
    // could not be told from a fixed answer.
    QTest::newRow("yes, default false") << QByteArray("b=yes") << false << false;
    QTest::newRow("yes, default true") << QByteArray("b=yes") << true << true;
    QTest::newRow("empty, default false") << QByteArray("b=") << false << false;
    QTest::newRow("empty, default true") << QByteArray("b=") << true << true;
    QTest::newRow("missing, default true") << QByteArray("other=0") << true << true;
}

void TestIniFile::readBool() {
    QFETCH(QByteArray, line);
    QFETCH(bool, def);
    QFETCH(bool, expected);
    const IniFile ini = parsed("[S]\n" + line + "\n");
    QCOMPARE(ini.readBool("S", "b", def), expected);
}

void TestIniFile::namesMatchWithoutLetterCase_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("as in the file") << "Main"
                                    << "SaveFolder"
                                    << "/tmp/a";
    QTest::newRow("lower case") << "main"
                                << "savefolder"
                                << "/tmp/a";
    QTest::newRow("upper case") << "MAIN"
                                << "SAVEFOLDER"
                                << "/tmp/a";
    // Case folding has to cover more than ASCII: Ü matches ü and Ö matches ö, while ß stays as it
    // is.
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("ÜBERSICHT") << QString::fromUtf8("GRÖßE") << "3";
    // The key exists, but in another section, so the lookup must not reach across.
    QTest::newRow("other section") << "Other"
                                   << "savefolder"
                                   << "def";
}

void TestIniFile::namesMatchWithoutLetterCase() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const IniFile ini = parsed(QString::fromUtf8("[Main]\nSaveFolder=/tmp/a\n[Übersicht]\nGröße=3\n[Other]\n"
                                                 "x=1\n")
                                   .toUtf8());
    QCOMPARE(ini.readString(section, key, "def"), expected);
}

void TestIniFile::writtenKeyTakesTheProgramsLetterCase() {
    IniFile ini = parsed("[mAIN]\nsaveFOLDER=/a\nJpegQuality=80\n");
    // Loading alone changes no spelling; it takes the write below to do that.
    QCOMPARE(ini.serialize(), kBom + "[mAIN]\r\nsaveFOLDER=/a\r\nJpegQuality=80\r\n\r\n");

    // The key is found in spite of its spelling, so its line is replaced where it stands and no
    // second line is added.
    ini.writeString("Main", "SaveFolder", "/b");
    // The section header keeps the file's spelling; only the written key takes the program's.
    QCOMPARE(ini.serialize(), kBom + "[mAIN]\r\nSaveFolder=/b\r\nJpegQuality=80\r\n\r\n");
    QCOMPARE(ini.readString("MAIN", "savefolder", ""), QString("/b"));
}

void TestIniFile::loadDropsCommentsBlankLinesAndLeadingLines() {
    // Each kind of dropped line appears here at least once, and comments are tried with and
    // without an indent. Blanks go from around the header, inside its brackets, and from both
    // sides of the equals sign.
    const IniFile ini = parsed(
        "before=the first section\n"
        "; a comment before\n"
        "\n"
        "  [ Main ]  \n"
        "; a comment\n"
        "   ;an indented comment\n"
        "\t\n"
        "  Count \t=\t 5  \n"
        "\n"
        "[Other]\n"
        "#not a comment=kept\n");
    // A semicolon starts a comment but # does not, so that line stays as an ordinary key.
    QCOMPARE(ini.serialize(), kBom +
                                  "[Main]\r\nCount=5\r\n\r\n"
                                  "[Other]\r\n#not a comment=kept\r\n\r\n");
    QCOMPARE(ini.readInteger("Main", "Count", 0), 5);
    // A key ahead of the first header belongs to no section and does not slip into the one that
    // follows.
    QCOMPARE(ini.readString("Main", "before", "gone"), QString("gone"));
}

void TestIniFile::writeKeepsUnknownKeysAndSectionsInPlace() {
    IniFile ini = parsed(
        "[Main]\nOld=1\nCount=2\nFuture=x\n"
        "[Plugins]\nA=on\n");
    // An existing key keeps its place between its neighbours. A new key goes to the end of its
    // section, and a new section to the end of the file.
    ini.writeInteger("Main", "Count", 3);
    ini.writeBool("Main", "NewFlag", true);
    ini.writeString("Hotkeys", "Capture", "Print");
    QCOMPARE(ini.serialize(), kBom +
                                  "[Main]\r\nOld=1\r\nCount=3\r\nFuture=x\r\nNewFlag=1\r\n\r\n"
                                  "[Plugins]\r\nA=on\r\n\r\n"
                                  "[Hotkeys]\r\nCapture=Print\r\n\r\n");
}

void TestIniFile::firstDuplicateKeyCounts() {
    IniFile ini = parsed("[S]\nk=1\nK=2\nother=x\n");
    QCOMPARE(ini.readInteger("S", "k", 0), 1);

    // Writing changes the same line that reading uses, the first one, and leaves the duplicate K=2
    // untouched.
    ini.writeInteger("S", "k", 3);
    QCOMPARE(ini.serialize(), kBom + "[S]\r\nk=3\r\nK=2\r\nother=x\r\n\r\n");

    // One line is deleted per call, so a key with duplicates is not gone afterwards: the next one
    // takes over.
    ini.deleteKey("S", "K");
    QCOMPARE(ini.serialize(), kBom + "[S]\r\nK=2\r\nother=x\r\n\r\n");
    QCOMPARE(ini.readInteger("S", "k", 0), 2);  // the remaining line now counts
}

void TestIniFile::repeatedSectionHeaderMergesIntoTheFirst() {
    // The header [s] matches [S], so its lines join the end of the first section and a=2 becomes a
    // duplicate behind a=1. The second header disappears from the output.
    IniFile ini = parsed("[S]\na=1\n[T]\nx=1\n[s]\na=2\nb=3\n");
    QCOMPARE(ini.readInteger("S", "a", 0), 1);
    QCOMPARE(ini.readInteger("S", "b", 0), 3);
    // The new key lands behind the merged lines and still ahead of [T].
    ini.writeInteger("S", "c", 4);
    QCOMPARE(ini.serialize(), kBom + "[S]\r\na=1\r\na=2\r\nb=3\r\nc=4\r\n\r\n[T]\r\nx=1\r\n\r\n");
}

void TestIniFile::deleteKeyKeepsLaterKeysFindable() {
    IniFile ini = parsed("[S]\na=1\nb=2\nc=3\n[T]\nb=9\n");
    // Removing b moves c up one place. A lookup that still used the old position would miss c or
    // change the wrong line, which the read and the write of c below would show.
    ini.deleteKey("s", "B");
    // Deleting an unknown key, or from an unknown section, does nothing; in particular it creates
    // no [Missing] section.
    ini.deleteKey("S", "missing");
    ini.deleteKey("Missing", "a");
    QCOMPARE(ini.readInteger("S", "b", 0), 0);
    QCOMPARE(ini.readInteger("S", "c", 0), 3);
    QCOMPARE(ini.readInteger("T", "b", 0), 9);
    ini.writeInteger("S", "c", 4);
    // A deleted key that is written again counts as new, so b now stands behind c.
    ini.writeInteger("S", "b", 5);
    QCOMPARE(ini.serialize(), kBom + "[S]\r\na=1\r\nc=4\r\nb=5\r\n\r\n[T]\r\nb=9\r\n\r\n");
}

void TestIniFile::serializeGivesExactBytes() {
    IniFile ini = parsed("");
    ini.writeInteger("Main", "Count", -5);
    ini.writeInteger("Main", "Zero", 0);
    ini.writeBool("Main", "On", true);
    ini.writeBool("Main", "Off", false);
    ini.writeString("Main", "Text", "a = b  c");
    // An empty value is still stored as "Empty=", because a key without a value differs from a
    // missing key.
    ini.writeString("Main", "Empty", "");
    // CR and LF each turn into a blank, which gives two blanks between a and b. Left in, the break
    // would split the value into a second line at the next load.
    ini.writeString("Main", "Multi", "a\r\nb");
    ini.writeString(QString::fromUtf8("画像"), QString::fromUtf8("フォルダ"),
                    QString::fromUtf8("/home/ユーザー/画像"));
    QCOMPARE(ini.serialize(), kBom +
                                  "[Main]\r\nCount=-5\r\nZero=0\r\nOn=1\r\nOff=0\r\nText=a = b  c\r\n"
                                  "Empty=\r\nMulti=a  b\r\n\r\n"
                                  "[\xE7\x94\xBB\xE5\x83\x8F]\r\n"
                                  "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80="
                                  "/home/\xE3\x83\xA6\xE3\x83\xBC\xE3\x82\xB6\xE3\x83\xBC/"
                                  "\xE7\x94\xBB\xE5\x83\x8F\r\n\r\n");
}

void TestIniFile::roundTripIsStable_data() {
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("LF, no BOM") << QByteArray("[A]\nx=1\ny=a b\n[B]\nz=\n");
    QTest::newRow("CR LF with BOM") << kBom + "[A]\r\nx=1\r\ny=a b\r\n\r\n[B]\r\nz=\r\n\r\n";
    QTest::newRow("no line end at the end") << QByteArray("[A]\nx=1");
    QTest::newRow("UTF-8 text") << QByteArray(
        "[\xE8\xA8\xAD\xE5\xAE\x9A]\nname=\xE3\x81\x82 = \xE3\x81\x84\n");
    QTest::newRow("empty section") << QByteArray("[A]\n[B]\nx=1\n");
    // The second line has no closing bracket, so it opens no section and x still belongs to [A].
    QTest::newRow("line without =") << QByteArray("[A]\nbare line\n[not a header\nx=1\n");
    // Both the section name and the key name are empty here, and the written file must still load
    // to the same copy.
    QTest::newRow("empty names") << QByteArray("[]\n=v\n");
}

void TestIniFile::roundTripIsStable() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    QVERIFY(writeBytes(path, content));

    IniFile first(path);
    QVERIFY(!first.loadFailed());
    first.updateFile();
    const QByteArray written = fileBytes(path);
    // Proves that updateFile() wrote although no value was changed: the rows without a mark in
    // their content could not pass otherwise.
    QVERIFY(written.startsWith(kBom));

    const IniFile second(path);
    // The first write may normalize line ends and blanks. Loading that result must then change
    // nothing more, or the file would drift with each start.
    QCOMPARE(second.serialize(), written);
    // Compares the values as well, since stable bytes alone would not show that the first write
    // lost something. In rows without this key both sides give the default.
    QCOMPARE(second.readString("A", "x", "def"), first.readString("A", "x", "def"));
    QCOMPARE(second.readString("A", "y", "def"), first.readString("A", "y", "def"));
}

void TestIniFile::values_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");  // the default is "def"

    // The line is split at its first equals sign; later ones belong to the value.
    QTest::newRow("equals inside") << QByteArray("k=a=b=c") << "a=b=c";
    // Blanks and tabs at the ends of the value go, while the two blanks in its middle stay as they
    // are.
    QTest::newRow("blanks inside kept") << QByteArray("k = C:\\a  b = c \t") << "C:\\a  b = c";
    // The key exists, so its empty text wins over the default, unlike the missing key in the last
    // row.
    QTest::newRow("empty value is no default") << QByteArray("k=") << "";
    QTest::newRow("only blanks") << QByteArray("k=  \t ") << "";
    QTest::newRow("quotes are content") << QByteArray("k=\"x\"") << "\"x\"";
    // Qt counts U+3000 as a space, so QString::trimmed() would remove it. The trimming here must
    // stop at plain blanks and tabs.
    QTest::newRow("ideographic space is no blank")
        << QByteArray("k=\xE3\x80\x80x\xE3\x80\x80") << QString::fromUtf8("\u3000x\u3000");
    QTest::newRow("semicolon inside") << QByteArray("k=a;b") << "a;b";
    // A CR ends no line by itself; just the one in front of the LF is taken off.
    QTest::newRow("CR inside a line") << QByteArray("k=a\rb") << "a\rb";
    QTest::newRow("missing key") << QByteArray("other=1") << "def";
}

void TestIniFile::values() {
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);
    const IniFile ini = parsed("[S]\r\n" + line + "\r\n");
    QCOMPARE(ini.readString("S", "k", "def"), expected);
}

void TestIniFile::lineWithoutEqualsSurvivesAndIsNoKey() {
    // The bare line loses the blanks at its ends but keeps the one between its words.
    IniFile ini = parsed("[S]\n  Bare Name  \nx=1\n");
    QCOMPARE(ini.readString("S", "Bare Name", "def"), QString("def"));
    QCOMPARE(ini.readInteger("S", "Bare Name", 4), 4);
    ini.deleteKey("S", "Bare Name");  // not a key, so nothing to delete
    // The write finds no such key and adds a line at the end, leaving the bare line of the same
    // name where it was.
    ini.writeString("S", "Bare Name", "v");
    QCOMPARE(ini.serialize(), kBom + "[S]\r\nBare Name\r\nx=1\r\nBare Name=v\r\n\r\n");
    QCOMPARE(ini.readString("S", "Bare Name", "def"), QString("v"));
}

void TestIniFile::invalidUtf8DoesNotStopTheLoad() {
    // The stray bytes in front of [S] keep the first line from being a header, so [T] is the first
    // section and that line is dropped with the others ahead of it. The broken sequences after
    // "bad=" must not stop the reader from reaching ok=1.
    const IniFile ini = parsed("\xFF\xFE[S]\n[T]\nbad=\xC3(\xFF\nok=1\n");
    QCOMPARE(ini.readInteger("T", "ok", 0), 1);
    QVERIFY(ini.readString("T", "bad", "").contains(QChar::ReplacementCharacter));
    QVERIFY(ini.serialize().startsWith(kBom + "[T]\r\n"));  // the garbled first line is no header
}

void TestIniFile::unreadableFileIsNeverOverwritten_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory") << "directory";
    QTest::newRow("no read permission") << "chmod 000";
    // Opening a fifo for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    QTest::newRow("fifo") << "fifo";
}

void TestIniFile::unreadableFileIsNeverOverwritten() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    const QByteArray old = "[Main]\r\nCount=1\r\n";
    if (kind == "directory") {
        QVERIFY(QDir(dir.path()).mkdir("settings.ini"));
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        // Permission bits do not stop root, so the load would succeed and there would be nothing
        // to test.
        if (::geteuid() == 0) QSKIP("root reads the file in spite of its mode");
        QVERIFY(writeBytes(path, old));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }

    IniFile ini(path);
    QVERIFY(ini.loadFailed());
    QVERIFY2(ini.loadError().contains(path), qPrintable(ini.loadError()));
    // After a failed load the copy is empty, so the getters give defaults and not the 1 that the
    // file holds.
    QCOMPARE(ini.readInteger("Main", "Count", 9), 9);

    // Changing the copy in memory is still allowed; it is updateFile() that refuses. Writing the
    // nearly empty copy would otherwise wipe out settings that were merely unreadable for the
    // moment.
    ini.writeInteger("Main", "Count", 2);
    try {
        ini.updateFile();
        // Reached when nothing was thrown. QFAIL records the failure and leaves the test.
        QFAIL("updateFile wrote over a file it could not read");
    } catch (const PlatformError& e) {
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
    }

    const QFileInfo info(path);
    if (kind == "directory") QVERIFY(info.isDir());
    if (kind == "fifo") QVERIFY(!info.isFile() && !info.isDir() && info.exists());
    if (kind == "chmod 000") {
        // The mode has to be opened up again before the old bytes can be compared.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(fileBytes(path), old);
    }
    // No helper file may stay behind. The Hidden and System filters make the list include dot
    // files and the fifo, which entryList() would otherwise leave out.
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"settings.ini"});
}

void TestIniFile::updateFileWritesTheWholeCopy() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    QVERIFY(writeBytes(path, "[Main]\nCount=1\n"));

    IniFile ini(path);
    ini.writeInteger("Main", "Count", 2);
    ini.updateFile();
    // The file must hold exactly what serialize() gives, so the in-memory tests also speak for the
    // file on disk.
    QCOMPARE(fileBytes(path), ini.serialize());
    QCOMPARE(IniFile(path).readInteger("Main", "Count", 0), 2);
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{"settings.ini"});
}

void TestIniFile::failedWriteThrowsAndKeepsTheOldFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder missing") << "missing folder";
    QTest::newRow("read-only folder") << "read-only folder";
}

void TestIniFile::failedWriteThrowsAndKeepsTheOldFile() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = kBom + "[Main]\r\nCount=1\r\n\r\n";
    QString path;
    if (kind == "missing folder") {
        path = dir.filePath("gone/settings.ini");
    } else {
        // Root may write here regardless of the folder's mode, so the write would not fail.
        if (::geteuid() == 0) QSKIP("root writes into a read-only folder");
        path = dir.filePath("settings.ini");
        QVERIFY(writeBytes(path, old));
        // Without write permission on the folder no file in it can be created, renamed or
        // replaced, while the existing one can still be read.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    IniFile ini(path);
    // Both cases load without an error: one file is readable, and the other is simply missing,
    // although its folder is missing too. The failure shows up at the write.
    QVERIFY(!ini.loadFailed());
    ini.writeInteger("Main", "Count", 2);
    try {
        ini.updateFile();
        QFAIL("updateFile did not report the failed write");
    } catch (const PlatformError& e) {
        QVERIFY2(e.text().contains(path), qPrintable(e.text()));
    }

    if (kind == "read-only folder") {
        // Makes the folder writable again, which QTemporaryDir needs to remove its content at the
        // end.
        QVERIFY(QFile::setPermissions(
            dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QCOMPARE(fileBytes(path), old);
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{"settings.ini"});
    } else {
        // updateFile() does not create the missing folder to get its file written.
        QVERIFY(!QFileInfo::exists(path));
    }
}

void TestIniFile::manyKeysAndLongLinesLoad() {
    // Large enough to show a slow load: comparing each new key with all earlier ones would take
    // about 100000 * 100000 / 2 = 5 billion comparisons.
    constexpr int keyCount = 100000;
    QByteArray content = "[Many]\n";
    for (int i = 0; i < keyCount; ++i)
        content += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\n";
    // Differs from Key5 in letter case alone, so it is a duplicate, and it stands at the far end
    // of the section.
    content += "key5=duplicate\n";
    // One line of 10 MiB, so a fixed line buffer would cut it; the size comparison below would
    // notice.
    const QByteArray longValue(10 * 1024 * 1024, 'v');
    content += "[Long]\nvalue=" + longValue + "\n";

    IniFile ini = parsed(content);
    // The default -1 is a value that no line holds, so a key that is not found cannot pass as the
    // expected 0.
    QCOMPARE(ini.readInteger("Many", "key0", -1), 0);
    QCOMPARE(ini.readInteger("MANY", "KEY99999", -1), 99999);
    QCOMPARE(ini.readInteger("Many", "Key5", -1), 5);
    QCOMPARE(ini.readString("Long", "Value", "").size(), longValue.size());

    ini.deleteKey("Many", "Key5");
    // With the first line gone the lookup must find the duplicate almost 100000 lines further
    // down.
    QCOMPARE(ini.readString("Many", "Key5", ""), QString("duplicate"));
    ini.writeInteger("Many", "Key99999", -1);
    // The stored value is now -1, so the default changes to 0 to keep the two apart.
    QCOMPARE(ini.readInteger("Many", "Key99999", 0), -1);

    const IniFile reloaded = parsed(ini.serialize());
    QCOMPARE(reloaded.readInteger("Many", "Key50000", -1), 50000);
    QCOMPARE(reloaded.readInteger("Many", "Key99999", 0), -1);
    QCOMPARE(reloaded.serialize(), ini.serialize());
}

void TestIniFile::writtenTextHoldsWhatTheFileGivesBack_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blank at the end") << "/tmp/a "
                                      << "/tmp/a";
    QTest::newRow("tab at the start") << "\t/tmp/a"
                                      << "/tmp/a";
    // The breaks turn into blanks and, being at the ends, are then trimmed away, so nothing
    // remains of them.
    QTest::newRow("line breaks at the ends") << "\r\n/tmp/a\n"
                                             << "/tmp/a";
    // A single LF becomes a single blank, so the stored path differs from the one given.
    QTest::newRow("line break inside") << "/tmp/a\nb"
                                       << "/tmp/a b";
    QTest::newRow("ideographic space kept")
        << QString::fromUtf8("\u3000a\u3000") << QString::fromUtf8("\u3000a\u3000");
    QTest::newRow("blank inside kept") << "/tmp/a b"
                                       << "/tmp/a b";
    QTest::newRow("empty") << ""
                           << "";
}

// The copy in memory and the file agree after a write, so writing twice gives the same bytes; a
// value the file changes is told apart beforehand.
void TestIniFile::writtenTextHoldsWhatTheFileGivesBack() {
    QFETCH(QString, value);
    QFETCH(QString, stored);
    // keepsAsWritten() must be true exactly when the stored text equals the given one: false for
    // the first four rows, true for the last three. It is called without an object, so a value can
    // be checked before any file is involved.
    QCOMPARE(IniFile::keepsAsWritten(value), stored == value);
    IniFile ini = parsed("");
    ini.writeString("S", "k", value);
    // The cleaned text is already there right after the write. If the copy kept the raw value, the
    // program would see one text until its restart and another one after it.
    QCOMPARE(ini.readString("S", "k", "def"), stored);
    const IniFile reread = parsed(ini.serialize());
    QCOMPARE(reread.readString("S", "k", "def"), stored);
    QCOMPARE(reread.serialize(), ini.serialize());
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_ini_file.moc"
