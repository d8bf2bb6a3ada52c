// The main window against a damaged, hostile or unwritable settings file: it starts on the
// defaults where a value is unusable, shows at most one box, and never leaves a partial file.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <limits>

#include "settings/ini_file.h"
#include "tests/fs_faults.h"
#include "tests/program_fixture.h"

namespace {

// The settings as a user sees them: one entry per control or part that start-up restores.
QMap<QString, QString> observed(ProgramFixture& fx) {
    // A combo box with no entry selected has currentIndex() -1, so "-1" in an expected value means
    // the stored number picked no entry.
    const auto idx = [&fx](const char* list) {
        return QString::number(fx.control<QComboBox>(list)->currentIndex());
    };
    const auto on = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    // Reads through QAbstractButton, the common base of check boxes and radio buttons, so one
    // helper serves both chk_Timer and rdo1.
    const auto ticked = [&fx, &on](const char* box) {
        return on(fx.control<QAbstractButton>(box)->isChecked());
    };
    const auto text = [&fx](const char* label) { return fx.control<QLabel>(label)->text(); };
    const TimedCapture& timer = fx.program->timedCapture();
    const RandomSoundChoice random = fx.program->sound().randomChoice();
    // The keys are the names that the rows of expected overrides use. Some entries join several
    // values into one string: "range" is X,Y,W,H as in "0,7,0,0", "Timer1" is the interval and
    // state as in "1000 on", and "random" is four digits, the main switch first and then its three
    // folders.
    return {
        {"lbl_Folder", text("lbl_Folder")},
        {"range",
         QStringLiteral("%1,%2,%3,%4").arg(text("lbl_X"), text("lbl_Y"), text("lbl_W"), text("lbl_H"))},
        {"cb_Key1", idx("cb_Key1")},
        {"cb_KeyAdd1", idx("cb_KeyAdd1")},
        {"cb_Key2", idx("cb_Key2")},
        {"cb_KeyAdd2", idx("cb_KeyAdd2")},
        {"cb_PNGorJPG", idx("cb_PNGorJPG")},
        {"cb_Timer", idx("cb_Timer")},
        {"Timer1", QString::number(timer.intervalMs()) + (timer.running() ? " on" : " off")},
        {"chk_Timer", ticked("chk_Timer")},
        {"lbl_Timer", text("lbl_Timer")},
        {"chk_Sound", ticked("chk_Sound")},
        {"cmb_Sound", idx("cmb_Sound")},
        {"chk_Capa", ticked("chk_Capa")},
        {"edt_Capa", fx.control<QLineEdit>("edt_Capa")->text()},
        {"cb_Key1_ToClipboard", ticked("cb_Key1_ToClipboard")},
        {"cb_Key2_ToClipboard", ticked("cb_Key2_ToClipboard")},
        {"rdo1", ticked("rdo1")},
        {"rdo2", ticked("rdo2")},
        {"lbl_Editor", text("lbl_Editor")},
        {"random", on(random.on) + on(random.folders[0]) + on(random.folders[1]) + on(random.folders[2])},
    };
}

// Starts the program in a fresh fixture with no settings file written by the test. The result
// holds plain strings, so it outlives the fixture that is destroyed on return.
QMap<QString, QString> defaults() {
    ProgramFixture fx;
    fx.start();
    return observed(fx);
}

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// does not compare equal to an empty one.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Everything in the folder that is not the settings file (nor the fixture's picture folder).
QStringList strayFiles(const ProgramFixture& fx) {
    // Hidden and System entries are included so that a leftover temporary file with a leading dot,
    // or a dangling link, shows up as well.
    QStringList names =
        QDir(fx.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QFileInfo(fx.settingsPath()).fileName());
    names.removeAll(QStringLiteral("pics"));
    return names;
}

// The seed is fixed by the caller, so a row holds the same bytes in each run and a failure can be
// repeated. The upper bound of bounded() is exclusive: values run from 0 to 255.
QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) c = char(gen.bounded(256));
    return bytes;
}

const QString kSection = QStringLiteral("System");

bool isTicked(ProgramFixture& fx, const char* box) { return fx.control<QAbstractButton>(box)->isChecked(); }

// The switches that start-up stores once more when they are on, in the order it stores them.
void applyStartupRewrites(IniFile& ini, ProgramFixture& fx) {
    // A key the file already has is changed on its own line, while a missing one is added at the
    // end, so the order of these calls matters for missing keys. Keep the set of switches in step
    // with rewrittenAtStart().
    if (isTicked(fx, "chk_Timer")) ini.writeBool(kSection, QStringLiteral("TimerEnabled"), true);
    if (isTicked(fx, "chk_Sound")) ini.writeBool(kSection, QStringLiteral("SoundEnabled"), true);
    if (isTicked(fx, "chk_Capa")) ini.writeBool(kSection, QStringLiteral("FolderCapacityEnabled"), true);
    if (isTicked(fx, "cb_Key1_ToClipboard"))
        ini.writeBool(kSection, QStringLiteral("ToClipboard1Enabled"), true);
    if (isTicked(fx, "cb_Key2_ToClipboard"))
        ini.writeBool(kSection, QStringLiteral("ToClipboard2Enabled"), true);
    // Picking rdo2 also stores that rdo1 is off, so two keys change. There is no such branch for
    // rdo1: with the basic editor picked, start-up stores neither key.
    if (isTicked(fx, "rdo2")) {
        ini.writeBool(kSection, QStringLiteral("rdo1"), false);
        ini.writeBool(kSection, QStringLiteral("rdo2"), true);
    }
}

// Tells whether start-up wrote the file at all. The caller needs this apart from
// applyStartupRewrites() because even a parse and serialize with no change can alter the bytes,
// for example by adding the closing empty line, while an unwritten file must match byte for byte.
bool rewrittenAtStart(ProgramFixture& fx) {
    for (const char* box :
         {"chk_Timer", "chk_Sound", "chk_Capa", "cb_Key1_ToClipboard", "cb_Key2_ToClipboard", "rdo2"})
        if (isTicked(fx, box)) return true;
    return false;
}

// Builds the expected file with the program's own IniFile: parse the bytes, apply the change in
// memory, serialize. The path does not exist, so no file on disk can mix into the result. This
// checks which keys change; the exact layout is pinned by the literal rows of
// switchesStoredOnAreStoredOnceMoreAtStart_data().
QByteArray reparsed(const QByteArray& bytes, const std::function<void(IniFile&)>& change) {
    IniFile ini(QStringLiteral("/nonexistent-kasumiro-test-folder/settings.ini"));
    ini.parse(bytes);
    change(ini);
    return ini.serialize();
}

// Gives each listed key the same value, one line per key, so allKeys("0x") begins with
// "blTimerSecMode=0x". It adds no section header; the caller puts that in front.
QByteArray allKeys(const QByteArray& value) {
    QByteArray body;
    for (const char* k : {"blTimerSecMode",
                          "Top2",
                          "Left2",
                          "Folder",
                          "X",
                          "Y",
                          "H",
                          "W",
                          "Key1Number",
                          "Key1AddNumber",
                          "Key2Number",
                          "Key2AddNumber",
                          "PNGorJPGNumber",
                          "TimerNumber",
                          "TimerEnabled",
                          "SoundEnabled",
                          "SoundName",
                          "FolderCapacityEnabled",
                          "FolderCapacitySize",
                          "ToClipboard1Enabled",
                          "ToClipboard2Enabled",
                          "rdo1",
                          "rdo2",
                          "EditorAppPath",
                          "chF2RND",
                          "chF2RND1",
                          "chF2RND2",
                          "chF2RND3"})
        body += QByteArray(k) + "=" + value + "\r\n";
    return body;
}

using Overrides = QMap<QString, QString>;

}  // namespace

// Qt Test runs each slot once per row of the matching _data slot. Each run builds its own
// ProgramFixture and settings file, so rows do not affect one another; defaults_ is the one thing
// they share, and they just read it.
class SettingsRobustness : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this once before the first test, so defaults_ is filled before any row
    // compares against it.
    void initTestCase() { defaults_ = defaults(); }

    void damagedContentStartsOnDefaults_data() {
        QTest::addColumn<QByteArray>("content");  // the whole file, as found on disk
        QTest::addColumn<Overrides>("expected");  // what differs from the defaults

        const QByteArray bom = "\xEF\xBB\xBF";
        const QByteArray head = bom + "[System]\r\n";
        // The value with NUL bytes is given its length, 3, because a plain C string would end at
        // the first NUL. Line breaks are taken out of the random bytes so that they stay one line
        // and cannot start a section or a key of their own.
        QTest::newRow("garbage values in the section")
            << head + "X=\x01\x02\x03\r\nTimerNumber=" + QByteArray("\0\0\x7f", 3) + "\r\nW=\xff\xfe\r\n" +
                   randomBytes(300, 11).replace('\n', ' ').replace('\r', ' ') + "\r\n"
            << Overrides{};
        // E9 and C3 each begin a sequence that is never completed, so each becomes one U+FFFD in
        // the folder text. The unusable TimerNumber keeps its default, and Y=7 on the line after
        // it is still applied.
        QTest::newRow("invalid UTF-8")
            << head + "Folder=/tmp/caf\xE9\xC3\r\nTimerNumber=\xC0\xAF\r\nY=7\r\n"
            << Overrides{{"lbl_Folder", QString::fromUtf8("/tmp/caf\xEF\xBF\xBD\xEF\xBF\xBD")},
                         {"range", "0,7,0,0"}};
        // No section here either, but nothing that could be lost: this counts as an empty settings
        // file, unlike the "no section" row of unusableFileOrFolder_data(), which holds keys.
        QTest::newRow("BOM alone") << bom << Overrides{};
        // The second mark stands directly before "[System]" and must not hide the header, or X=3
        // would not be found.
        QTest::newRow("BOM twice") << bom + head + "X=3\r\n" << Overrides{{"range", "3,0,0,0"}};
        QTest::newRow("empty file") << QByteArray() << Overrides{};
        // 409,600 characters stay below the 512 KB at which a file is refused, and the last line
        // counts although no line break ends it.
        QTest::newRow("400 KB on one line, no line break")
            << head + "Folder=" + QByteArray(400 * 1024, 'a')
            << Overrides{{"lbl_Folder", QString(400 * 1024, u'a')}};
        // The digits do not fit a number, so X stays at 0 instead of being clipped or wrapped. Y=2
        // after it shows that reading goes on.
        QTest::newRow("400 KB number") << head + "X=" + QByteArray(400 * 1024, '9') + "\r\nY=2\r\n"
                                       << Overrides{{"range", "0,2,0,0"}};
        // The 20,000 lines come to 377,780 bytes, below the size at which a file is refused. The
        // one known key is put last, so it takes effect only if reading gets through all the
        // unknown ones.
        QByteArray many = head;
        for (int i = 0; i < 20000; ++i)
            many += "Unknown" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
        QTest::newRow("20,000 keys") << many + "PNGorJPGNumber=1\r\n" << Overrides{{"cb_PNGorJPG", "1"}};
        // Only the folder and the editor path show free text, so only they differ. SoundName takes
        // text too, but "abc" leaves the selection in cmb_Sound at its default.
        QTest::newRow("every key non-numeric")
            << head + allKeys("abc") << Overrides{{"lbl_Folder", "abc"}, {"lbl_Editor", "abc"}};
        // An empty value counts as no value, for the text keys too: the folder and editor labels
        // keep their defaults.
        QTest::newRow("every key empty") << head + allKeys("") << Overrides{};
        // A prefix without digits is no number, so numbers and switches keep their defaults. With
        // digits the prefix is valid, as the 0x0 and 0x10 of other rows show.
        QTest::newRow("every key a bare 0x")
            << head + allKeys("0x") << Overrides{{"lbl_Folder", "0x"}, {"lbl_Editor", "0x"}};
        // 99999999999 is above the 32-bit maximum 2147483647. Such a value is dropped, for
        // switches as well: none of them turns on.
        QTest::newRow("every key beyond 32 bits")
            << head + allKeys("99999999999")
            << Overrides{{"lbl_Folder", "99999999999"}, {"lbl_Editor", "99999999999"}};
        // Booleans stay 0 here: a true one runs handlers whose notices are no fault.
        QTest::newRow("every number out of its range")
            << head +
                   "Top2=2147483647\r\nLeft2=-2147483648\r\nX=2147483647\r\nY=-2147483648\r\n"
                   "W=2147483647\r\nH=-1\r\nKey1Number=-1\r\nKey1AddNumber=99\r\nKey2Number=2147483647\r\n"
                   "Key2AddNumber=-2147483648\r\nPNGorJPGNumber=-5\r\nTimerNumber=14\r\n"
                   "FolderCapacitySize=-2147483648\r\nTimerEnabled=0x0\r\n"
            << Overrides{{"range", "2147483647,-2147483648,2147483647,-1"},
                         {"cb_Key1", "-1"},
                         {"cb_KeyAdd1", "-1"},
                         {"cb_Key2", "-1"},
                         {"cb_KeyAdd2", "-1"},
                         {"cb_PNGorJPG", "-1"},
                         {"edt_Capa", "-2147483648"}};
        // Any value other than 0 that fits 32 bits means on, be it negative, hexadecimal or
        // 0xFFFFFFFF. With blTimerSecMode on, entry 0 of cb_Timer gives an interval of 1000 ms and
        // the unit text for seconds.
        QTest::newRow("large Booleans run the handlers once")
            << head +
                   "TimerEnabled=-2147483648\r\nblTimerSecMode=0x7FFFFFFF\r\nTimerNumber=0\r\n"
                   "ToClipboard1Enabled=2\r\nToClipboard2Enabled=0xFFFFFFFF\r\n"
            << Overrides{
                   {"chk_Timer", "1"}, {"Timer1", "1000 on"},        {"lbl_Timer", QStringLiteral("秒毎")},
                   {"cb_Timer", "0"},  {"cb_Key1_ToClipboard", "1"}, {"cb_Key2_ToClipboard", "1"}};
    }

    // Start-up shows no box for any of these, applies what is usable, rewrites nothing it did not
    // change, and the next write keeps every key the file held.
    void damagedContentStartsOnDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(Overrides, expected);
        ProgramFixture fx;
        {
            // The raw bytes go straight to the file, since writeSettings() puts the mark and the
            // section header in front itself. The inner block closes the file, and so flushes it,
            // before the program starts.
            QFile f(fx.settingsPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        fx.start();
        QVERIFY2(fx.platform.dialogs->errors.isEmpty(), qPrintable(fx.platform.dialogs->errors.join('|')));
        QVERIFY2(fx.platform.dialogs->messages.isEmpty(),
                 qPrintable(fx.platform.dialogs->messages.join('|')));

        // Each row names only what differs; everything else must equal the defaults. An unexpected
        // side effect on another control therefore fails the row too.
        QMap<QString, QString> want = defaults_;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) want[it.key()] = it.value();
        // Compared key by key, so that a failure names the control. The values are cut to 80
        // characters because some rows hold 400 KB of text.
        const QMap<QString, QString> got = observed(fx);
        for (auto it = want.cbegin(); it != want.cend(); ++it)
            QVERIFY2(
                got.value(it.key()) == it.value(),
                qPrintable(it.key() + ": " + got.value(it.key()).left(80) + " != " + it.value().left(80)));

        // Start-up writes only the keys whose handlers ran, and keeps every other line.
        const QByteArray afterStart = fileBytes(fx.settingsPath());
        // With no switch on, the file must still be the bytes of the row, damage included.
        // Otherwise the expected file is the row's content parsed and written again with just the
        // switch keys changed.
        if (rewrittenAtStart(fx))
            QVERIFY(afterStart == reparsed(content, [&](IniFile& ini) { applyStartupRewrites(ini, fx); }));
        else
            QVERIFY(afterStart == content);

        // A change of a setting writes the whole loaded copy plus that change.
        auto* regionToClipboard = fx.control<QCheckBox>("cb_Key2_ToClipboard");
        // The click toggles: in the row that stores this switch as on, it turns it off. The new
        // state is therefore read back after the click and not assumed to be on.
        regionToClipboard->click();
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        const bool value = regionToClipboard->isChecked();
        const QByteArray afterWrite = fileBytes(fx.settingsPath());
        // The base is the file as start-up left it, so any other key lost or changed by this write
        // makes the bytes differ.
        QVERIFY(afterWrite == reparsed(afterStart, [&](IniFile& ini) {
                    ini.writeBool(kSection, QStringLiteral("ToClipboard2Enabled"), value);
                }));
        // A written file ends with an empty line after the section, which is also how a write can
        // be told from an untouched file.
        QVERIFY(afterWrite.endsWith("\r\n\r\n"));
        // The fallback is the opposite of the expected value, so a missing key fails here instead
        // of passing by chance.
        QCOMPARE(IniFile(fx.settingsPath()).readBool(kSection, QStringLiteral("ToClipboard2Enabled"), !value),
                 value);
        // A temporary file left behind by either write would be listed here.
        QCOMPARE(strayFiles(fx), QStringList());
    }

    void unusableFileOrFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("startupError");  // the file cannot be read at all: one box at start
        QTest::addColumn<QByteArray>("content");
        // Three switches are on, so start-up tries three writes that must fail. PNGorJPGNumber=1
        // shows that the file was read all the same, and Mine is a key the program does not own.
        const QByteArray handlers =
            "\xEF\xBB\xBF[System]\r\nTimerEnabled=1\r\nToClipboard1Enabled=1\r\nToClipboard2Enabled=1\r\n"
            "PNGorJPGNumber=1\r\nMine=kept\r\n";
        QTest::newRow("read-only file") << "read-only file" << false << handlers;
        QTest::newRow("read-only folder") << "read-only folder" << false << handlers;
        QTest::newRow("disk full") << "disk full" << false << handlers;
        QTest::newRow("file replaced by a folder") << "folder" << true << QByteArray();
        QTest::newRow("folder of the program is a file") << "parent is a file" << true << QByteArray();
        // The device never reports an end, so reading it to the end would not finish.
        QTest::newRow("link to /dev/zero") << "dev zero" << true << QByteArray();
        // The file has the length but hardly any blocks on disk. It must be refused by its size,
        // not after reading it.
        QTest::newRow("sparse file of 64 GiB") << "huge" << true << QByteArray();
        // Too large for a settings file of ours: read whole and rewritten at every change, it
        // would cost memory and time without end.
        QTest::newRow("over 512 KB") << "content" << true
                                     << "\xEF\xBB\xBF[System]\r\nFolder=" + QByteArray(512 * 1024, 'a') +
                                            "\r\n";
        // Lines without a section: not a file this reader understands; writing our keys over it
        // would lose what it holds.
        QTest::newRow("binary garbage") << "content" << true << randomBytes(64 * 1024, 7);
        // The keys are known and well formed, but they stand outside any section, so none is
        // applied and start-up reports the file.
        QTest::newRow("no section") << "content" << true
                                    << QByteArray(
                                           "\xEF\xBB\xBFX=5\r\nTimerEnabled=1\r\nPNGorJPGNumber=1\r\n");
        // The text has 15 UTF-16 units, which makes 30 bytes. The length is passed because every
        // second byte is zero and would end a plain C string.
        QTest::newRow("UTF-16") << "content" << true
                                << QByteArray("\xFF\xFE") +
                                       QByteArray(reinterpret_cast<const char*>(u"[System]\r\nX=5\r\n"), 30);
        // A lone CR does not end a line, so the whole content is one line and no section header is
        // found.
        QTest::newRow("CR alone as the line end")
            << "content" << true << QByteArray("\xEF\xBB\xBF[System]\rX=5\rTimerEnabled=1\r");
    }

    // At most one box at start-up, one per failed change later, and the file as it was.
    void unusableFileOrFolder() {
        QFETCH(QString, kind);
        QFETCH(bool, startupError);
        QFETCH(QByteArray, content);
        ProgramFixture fx;
        // The settings path is this path plus a fixed suffix. Two kinds below move it into "app",
        // and the path is rebuilt from it once the fault is in place.
        QString exePath = fx.exePath();
        // Both holders are declared after fx and so are destroyed before it, while the fixture's
        // folder still exists.
        std::unique_ptr<ReadOnly> readOnly;
        std::unique_ptr<SmallTmpfs> tmpfs;
        if (kind == "read-only file" || kind == "read-only folder") {
            // Cuts off the 13 bytes of mark and header, because writeSettings() adds them itself.
            fx.writeSettings(content.mid(int(qstrlen("\xEF\xBB\xBF[System]\r\n"))));
            readOnly =
                std::make_unique<ReadOnly>(kind == "read-only file" ? fx.settingsPath() : fx.dir.path());
            // Where the protection cannot take effect, the write would succeed and the expected
            // box would not come, so the row is skipped with the reason.
            if (!readOnly->ok()) QSKIP(qPrintable(readOnly->why()));
        } else if (kind == "folder") {
            // The folder inside makes it a non-empty one, which a plain rmdir could not clear away
            // either.
            QVERIFY(QDir().mkpath(fx.settingsPath() + "/inside"));
        } else if (kind == "parent is a file") {
            // "app" is an ordinary file, so no path below it can be opened or created.
            QFile file(fx.dir.filePath("app"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            exePath = fx.dir.filePath("app/kasumiro");
        } else if (kind == "disk full") {
            QVERIFY(QDir(fx.dir.path()).mkdir("app"));
            tmpfs = std::make_unique<SmallTmpfs>(fx.dir.filePath("app"), 256);
            if (!tmpfs->mounted()) QSKIP("mounting a small tmpfs needs root with the right to mount");
            exePath = fx.dir.filePath("app/kasumiro");
            QFile file(exePath + QStringLiteral("_ユーザー設定.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
            // Closed before the file system is filled, so that the settings are stored in full and
            // the lack of space hits just the program's later writes.
            file.close();
            QVERIFY(fill(fx.dir.filePath("app")));
        } else if (kind == "dev zero") {
            QVERIFY(QFile::link("/dev/zero", fx.settingsPath()));
        } else if (kind == "content") {
            QFile file(fx.settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), content.size());
        } else if (kind == "huge") {
            QFile file(fx.settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sets the length without writing data. The cast comes first because 64 << 30, which
            // is 68,719,476,736, overflows a 32-bit int.
            QVERIFY(file.resize(qint64(64) << 30));
        }
        const QString settings = exePath + QStringLiteral("_ユーザー設定.ini");
        const QFileInfo before(settings);
        // Only a regular file below 1 MiB is read. This keeps the test itself from reading
        // /dev/zero or the 64 GiB file; for those, the type and size are compared instead.
        const QByteArray bytesBefore =
            before.isFile() && before.size() < 1024 * 1024 ? fileBytes(settings) : QByteArray();

        fx.start({QStringLiteral("kasumiro")}, exePath);
        MainWindow& window = fx.window();
        // A reference, not a copy: the later size checks count boxes shown after this point, 1
        // after start-up, 2 after the click and 3 after closing.
        const QStringList& errors = fx.platform.dialogs->errors;
        QVERIFY2(errors.size() == 1, qPrintable(errors.join('|')));  // read-only: the handlers' writes fail
        QVERIFY2(errors.first().contains(settings), qPrintable(errors.first()));
        // The box names the file and the reason.
        if (kind == "disk full")
            QVERIFY2(errors.first().contains(QStringLiteral("No space left on device")),
                     qPrintable(errors.first()));
        if (kind == "content" || kind == "huge")
            QVERIFY2(errors.first().contains(QStringLiteral("設定ファイルを読み込めません")),
                     qPrintable(errors.first()));
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        // A file that could not be read must have no effect on any control, so the whole map is
        // compared.
        if (startupError) {
            QCOMPARE(observed(fx), defaults_);
        } else {
            // What could be read is in effect although it could not be stored again.
            QVERIFY(fx.control<QCheckBox>("chk_Timer")->isChecked());
            QVERIFY(fx.program->timedCapture().running());
            QCOMPARE(fx.control<QComboBox>("cb_PNGorJPG")->currentIndex(), 1);
        }

        // Each later change reports its own failure; the file stays as it was.
        fx.control<QCheckBox>("cb_Key2_ToClipboard")->click();
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.last().contains(settings));
        window.close();  // the position cannot be saved either; the window closes all the same
        QCOMPARE(errors.size(), 3);
        QVERIFY(!window.isVisible());

        const QFileInfo after(settings);
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.size(), before.size());
        // An empty array means there were no bytes to compare, as for a folder, a device or a
        // missing path.
        if (!bytesBefore.isEmpty()) QCOMPARE(fileBytes(settings), bytesBefore);
        readOnly.reset();
        QStringList stray = strayFiles(fx);
        // The test creates "app" itself for two of the kinds, so it does not count as a leftover.
        stray.removeAll(QStringLiteral("app"));
        QCOMPARE(stray, QStringList());
        if (tmpfs) {
            QStringList inApp =
                QDir(fx.dir.filePath("app"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            // The listing is sorted by name. Anything besides the filler and the settings file
            // would be a partial file left by a write that ran out of space.
            QCOMPARE(inApp, (QStringList{"filler", QFileInfo(settings).fileName()}));
        }
    }

    void switchesStoredOnAreStoredOnceMoreAtStart_data() {
        // Both columns leave out the mark and the section header. An empty "expected" stands for a
        // file that start-up does not touch.
        QTest::addColumn<QByteArray>("stored");    // the section's lines
        QTest::addColumn<QByteArray>("expected");  // the section's lines after start-up
        QTest::addColumn<QStringList>("messages");
        // Compared character for character with the box's text, so the "\n\r" order is part of the
        // expectation.
        const QString capNotice = QStringLiteral(
            "自動削除機能がオンになりました。\n\r消えて困る画像は保存フォルダから移動しておいてください。"
            "\n\r(削除された画像はゴミ箱に入ります)");
        // Nothing on: the file is not written at all (a write would add the closing empty line).
        QTest::newRow("nothing on") << QByteArray("X=1\r\nTimerEnabled=0\r\nrdo1=1\r\n") << QByteArray()
                                    << QStringList();
        // The value stays the same; the added empty line at the end is what shows that the write
        // took place.
        QTest::newRow("timer") << QByteArray("TimerEnabled=1\r\n") << QByteArray("TimerEnabled=1\r\n\r\n")
                               << QStringList();
        QTest::newRow("sound") << QByteArray("SoundEnabled=1\r\n") << QByteArray("SoundEnabled=1\r\n\r\n")
                               << QStringList();
        QTest::newRow("size cap, with its notice")
            << QByteArray("FolderCapacityEnabled=1\r\n") << QByteArray("FolderCapacityEnabled=1\r\n\r\n")
            << QStringList{capNotice};
        QTest::newRow("clipboard 1") << QByteArray("ToClipboard1Enabled=1\r\n")
                                     << QByteArray("ToClipboard1Enabled=1\r\n\r\n") << QStringList();
        QTest::newRow("clipboard 2") << QByteArray("ToClipboard2Enabled=1\r\n")
                                     << QByteArray("ToClipboard2Enabled=1\r\n\r\n") << QStringList();
        // The basic editor is on by default: picking the other one stores both, basic after picked.
        QTest::newRow("picked editor alone")
            << QByteArray("rdo2=1\r\n") << QByteArray("rdo2=1\r\nrdo1=0\r\n\r\n") << QStringList();
        QTest::newRow("both editors on: the picked one wins")
            << QByteArray("rdo1=1\r\nrdo2=1\r\n") << QByteArray("rdo1=0\r\nrdo2=1\r\n\r\n") << QStringList();
        QTest::newRow("basic editor on stays as it is")
            << QByteArray("rdo1=1\r\nrdo2=0\r\n") << QByteArray() << QStringList();
        // -1, 0x10 and 7 are read as on, and the write then replaces each with a plain 1 on its
        // own line.
        QTest::newRow("other true values are stored as 1")
            << QByteArray("TimerEnabled=-1\r\nSoundEnabled=0x10\r\nToClipboard1Enabled=7\r\n")
            << QByteArray("TimerEnabled=1\r\nSoundEnabled=1\r\nToClipboard1Enabled=1\r\n\r\n")
            << QStringList();
        // The order of the file wins over the order of the writes: existing keys keep their lines,
        // and only rdo1, which was missing, is added at the end.
        QTest::newRow("all on, in the file's order, other keys kept")
            << QByteArray(
                   "rdo2=1\r\nMine=kept\r\nToClipboard2Enabled=1\r\nToClipboard1Enabled=1\r\n"
                   "FolderCapacityEnabled=1\r\nSoundEnabled=1\r\nTimerEnabled=1\r\n")
            << QByteArray(
                   "rdo2=1\r\nMine=kept\r\nToClipboard2Enabled=1\r\nToClipboard1Enabled=1\r\n"
                   "FolderCapacityEnabled=1\r\nSoundEnabled=1\r\nTimerEnabled=1\r\nrdo1=0\r\n\r\n")
            << QStringList{capNotice};
    }

    // Start-up stores each switch that is on once more, as a click on it would; a switch that is
    // off, or a key it does not own, stays as the file has it.
    void switchesStoredOnAreStoredOnceMoreAtStart() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, messages);
        ProgramFixture fx;
        fx.writeSettings(stored);
        // Taken before start-up, so that a row with an empty "expected" can demand the very same
        // bytes afterwards.
        const QByteArray before = fx.settingsText();
        fx.start();
        const QByteArray head = "\xEF\xBB\xBF[System]\r\n";
        QCOMPARE(fx.settingsText(), expected.isEmpty() ? before : head + expected);
        QCOMPARE(fx.platform.dialogs->messages, messages);
        QCOMPARE(fx.platform.dialogs->errors, QStringList());
    }

    // A write replaces the file whole: it keeps the owner's permission bits, and a file that
    // turned into a folder while the program ran is reported, never replaced.
    void writeKeepsModeAndRefusesAFolder() {
        ProgramFixture fx;
        fx.writeSettings("X=1\r\n");
        QVERIFY(QFile::setPermissions(fx.settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        fx.start();
        auto* fixedToClipboard = fx.control<QCheckBox>("cb_Key1_ToClipboard");
        fixedToClipboard->click();
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fx.settingsPath()).constData(), &st), 0);
        // The mask drops the file type bits. As the file is replaced by a new one at each write,
        // 0600 survives only if the mode is carried over.
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QVERIFY(fx.settingsText().contains("ToClipboard1Enabled=1\r\n"));

        // Swaps the file for a folder while the program runs. The next click must give one box and
        // leave the folder with its content in place.
        QVERIFY(QFile::remove(fx.settingsPath()));
        QVERIFY(QDir().mkpath(fx.settingsPath() + "/inside"));
        fixedToClipboard->click();
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(QFileInfo(fx.settingsPath() + "/inside").isDir());
        QCOMPARE(strayFiles(fx), QStringList());
    }

    // A settings file kept as a link (a dotfiles set-up, links in a chain, relative and absolute):
    // each write goes to the link's final target, replaced beside it; the links stay links.
    void aLinkedFileIsWrittenWhereItLeads() {
        ProgramFixture fx;
        QVERIFY(QDir(fx.dir.path()).mkpath(QStringLiteral("dotfiles/kasumiro")));
        const QString target = fx.dir.filePath(QStringLiteral("dotfiles/kasumiro/settings.ini"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xEF\xBB\xBF[System]\r\nX=7\r\n");
        }
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QString middle = fx.dir.filePath(QStringLiteral("dotfiles/current.ini"));
        // A relative link is resolved from the folder that holds it, here "dotfiles", not from the
        // folder of the settings path or the working directory. The chain is settings path,
        // current.ini, then kasumiro/settings.ini.
        QVERIFY(::symlink("kasumiro/settings.ini", QFile::encodeName(middle).constData()) == 0);
        QVERIFY(::symlink(QFile::encodeName(middle).constData(),
                          QFile::encodeName(fx.settingsPath()).constData()) == 0);
        fx.start();
        QCOMPARE(fx.control<QLabel>("lbl_X")->text(), QStringLiteral("7"));
        fx.control<QCheckBox>("cb_Key1_ToClipboard")->click();
        // The second write shows that the first one left the chain usable. Had a link been
        // replaced by a file, the target would lack this key.
        fx.control<QCheckBox>("cb_Key2_ToClipboard")->click();
        QVERIFY2(fx.platform.dialogs->errors.isEmpty(), qPrintable(fx.platform.dialogs->errors.join('|')));

        // isSymLink() looks at the entry itself and not at what it leads to, so a link turned into
        // a regular file fails here.
        QVERIFY(QFileInfo(fx.settingsPath()).isSymLink());
        QVERIFY(QFileInfo(middle).isSymLink());
        const QByteArray written = fileBytes(target);
        QVERIFY(written.contains("X=7\r\n"));
        QVERIFY(written.contains("ToClipboard1Enabled=1\r\n"));
        QVERIFY(written.contains("ToClipboard2Enabled=1\r\n"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        // The new file is prepared in the target's folder, so a leftover would lie there and not
        // beside the link, where strayFiles() looks.
        QCOMPARE(QDir(fx.dir.filePath(QStringLiteral("dotfiles/kasumiro")))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.ini")});
        QCOMPARE(strayFiles(fx), QStringList{QStringLiteral("dotfiles")});
    }

    // The file is read once at start; a change writes the copy in memory without reading the file
    // again, unless the file changed since (by hand, by another copy): then it is read first and
    // nothing of that change is lost.
    void aChangeByHandBetweenTwoWritesIsKept_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("not changed") << "";
        QTest::newRow("a line added in place") << "append";
        QTest::newRow("same size, rewritten in place") << "in place";
        QTest::newRow("replaced by an editor's rename") << "rename";
    }
    void aChangeByHandBetweenTwoWritesIsKept() {
        QFETCH(QString, how);
        ProgramFixture fx;
        fx.writeSettings("X=1\r\nMine=a\r\n");
        fx.start();
        auto* box = fx.control<QCheckBox>("cb_Key1_ToClipboard");
        // After this write the program has to take its own file as known, or the "not changed" row
        // would see it read again.
        box->click();  // the program's own write
        const QByteArray ours = fileBytes(fx.settingsPath());
        QVERIFY(ours.contains("Mine=a\r\n"));

        QByteArray edited = ours;
        if (how == "append") edited.replace("Mine=a\r\n", "Mine=a\r\nHand=added\r\n");
        // One letter replaces another, so the size stays the same and cannot reveal the edit.
        if (how == "in place" || how == "rename") edited.replace("Mine=a", "Mine=b");
        const QByteArray path = QFile::encodeName(fx.settingsPath());
        if (how == "append" || how == "in place") {
            QFile f(fx.settingsPath());
            // Truncating and rewriting keeps the same file under the path, unlike the rename case,
            // which puts a new file there.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(edited);
            f.close();
            // The hand is slower than the file system's clock: the edit has a later time stamp.
            struct stat st {};
            QCOMPARE(::stat(path.constData(), &st), 0);
            // Moves the modification time one second ahead and keeps the access time. The file is
            // closed first, so no late flush can set the time again.
            const struct timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
            QCOMPARE(::utimensat(AT_FDCWD, path.constData(), later, 0), 0);
        } else if (how == "rename") {
            const QString temporary = fx.settingsPath() + QStringLiteral(".swp");
            QFile f(temporary);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(edited);
            f.close();
            // The rename puts a different file of the same size under the path. Its time stamp is
            // not moved ahead as in the other case.
            QCOMPARE(::rename(QFile::encodeName(temporary).constData(), path.constData()), 0);
        }

        // Whether the program opens the file before its next write: watched on the file as it is now.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        QVERIFY(watch >= 0);
        // Added after the test's own edits, so that just the program's opens count. The watch
        // follows the file and not the path: the program's write prepares a new file and is not
        // seen as an open of this one.
        QVERIFY(::inotify_add_watch(watch, path.constData(), IN_OPEN) >= 0);
        fx.control<QCheckBox>("cb_Key2_ToClipboard")->click();
        // Read the events one by one: the replaced file's watch also ends with IN_IGNORED.
        alignas(inotify_event) char events[4096];
        // The watch is non-blocking: with no event waiting, read() returns -1 at once, the loop
        // below does not run and "opened" stays false.
        const ssize_t got = ::read(watch, events, sizeof events);
        bool opened = false;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            opened = opened || (event->mask & IN_OPEN);
            // Events vary in size: a fixed header plus len bytes of name. Stepping by the header
            // alone would land inside an event that carries a name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
        ::close(watch);
        // Checked both ways: an untouched file must not be opened again, and a changed one must
        // be.
        QCOMPARE(opened, !how.isEmpty());

        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        const QByteArray after = fileBytes(fx.settingsPath());
        QVERIFY(after.contains("ToClipboard1Enabled=1\r\n"));
        QVERIFY(after.contains("ToClipboard2Enabled=1\r\n"));
        if (how == "append") QVERIFY(after.contains("Hand=added\r\n"));
        QVERIFY(after.contains(how == "in place" || how == "rename" ? "Mine=b\r\n" : "Mine=a\r\n"));
    }

    // Ranges from a hand-edited file that reach past every edge, or overflow 32 bits when added
    // up, capture what lies on the desktop (320 x 200 here) or nothing at all.
    void extremeRangeCapturesWithinTheDesktop_data() {
        QTest::addColumn<QList<int>>("stored");  // X, Y, W, H
        QTest::addColumn<QSize>("saved");        // empty: no picture
        constexpr int kMax = std::numeric_limits<int>::max();
        constexpr int kMin = std::numeric_limits<int>::min();
        QTest::newRow("all largest") << QList<int>{kMax, kMax, kMax, kMax} << QSize();
        // The end lies at 2147483647, and the part on the desktop is the whole 320 x 200.
        QTest::newRow("largest size from 0") << QList<int>{0, 0, kMax, kMax} << QSize(320, 200);
        QTest::newRow("largest size from -10") << QList<int>{-10, -10, kMax, kMax} << QSize(320, 200);
        // -2147483648 + 2147483647 = -1, so the range ends left of and above the desktop and
        // nothing is captured.
        QTest::newRow("smallest corner, largest size") << QList<int>{kMin, kMin, kMax, kMax} << QSize();
        // A negative width or height gives an empty range, although the corner itself lies on the
        // desktop.
        QTest::newRow("smallest size") << QList<int>{10, 10, kMin, kMin} << QSize();
        // What remains is 320 - 300 = 20 wide and 200 - 190 = 10 high.
        QTest::newRow("corner inside, end past the edge")
            << QList<int>{300, 190, 1000, 1000} << QSize(20, 10);
        // Rows 5 to 14 would lie on the desktop, but the right end is -1, so the widths alone rule
        // out a picture.
        QTest::newRow("far left, ending just left of the desktop")
            << QList<int>{kMin, 5, kMax, 10} << QSize();
    }
    void extremeRangeCapturesWithinTheDesktop() {
        QFETCH(QList<int>, stored);
        QFETCH(QSize, saved);
        ProgramFixture fx;
        fx.writeFolderAndRange(stored[0], stored[1], stored[2], stored[3]);
        fx.start();
        fx.program->reporter().run([&] { fx.program->pipeline().captureFixed(CaptureTrigger::FixedKey); });
        QVERIFY2(fx.platform.dialogs->errors.isEmpty(), qPrintable(fx.platform.dialogs->errors.join('|')));
        // A range with nothing on the desktop is silent: no picture, and by the check above no
        // error box either.
        if (saved.isEmpty()) {
            QCOMPARE(fx.pictureFiles(), QStringList());
        } else {
            QCOMPARE(fx.pictureFiles().size(), 1);
            // The size is taken from the saved file loaded again, so it checks what reached the
            // disk.
            QCOMPARE(QImage(QDir(fx.pics()).filePath(fx.pictureFiles().first())).size(), saved);
        }
    }

  private:
    // Set once in initTestCase(); the tests copy it or compare with it and do not change it.
    QMap<QString, QString> defaults_;
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same translation
// unit.
QTEST_MAIN(SettingsRobustness)
#include "test_settings_robustness.moc"
