// The main window against a damaged, hostile or unwritable settings file: it starts on the
// defaults where a value is unusable, shows at most one box, and never leaves a partial file.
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

#include "app/ini_file.h"
#include "app/settings_keys.h"
#include "capture/capture_labels.h"
#include "tests/form_fixture.h"
#include "tests/fs_faults.h"

namespace {

// The settings as a user sees them: one entry per control or field that start-up restores.
QMap<QString, QString> observed(const TForm1& f) {
    const auto idx = [](const QComboBox* c) { return QString::number(c->currentIndex()); };
    const auto on = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return {
        {"lbl_Folder", f.lbl_Folder->text()},
        {"range",
         QStringLiteral("%1,%2,%3,%4").arg(f.iCapLeft).arg(f.iCapTop).arg(f.iCapWidth).arg(f.iCapHeight)},
        {"cb_Key1", idx(f.cb_Key1)},
        {"cb_KeyAdd1", idx(f.cb_KeyAdd1)},
        {"cb_Key2", idx(f.cb_Key2)},
        {"cb_KeyAdd2", idx(f.cb_KeyAdd2)},
        {"cb_PNGorJPG", idx(f.cb_PNGorJPG)},
        {"cb_Timer", idx(f.cb_Timer)},
        {"Timer1", QString::number(f.Timer1->interval()) + (f.Timer1->isActive() ? " on" : " off")},
        {"chk_Timer", on(f.chk_Timer->isChecked())},
        {"lbl_Timer", f.lbl_Timer->text()},
        {"chk_Sound", on(f.chk_Sound->isChecked())},
        {"cmb_Sound", idx(f.cmb_Sound)},
        {"chk_Capa", on(f.chk_Capa->isChecked())},
        {"edt_Capa", f.edt_Capa->text()},
        {"cb_Key1_ToClipboard", on(f.cb_Key1_ToClipboard->isChecked())},
        {"cb_Key2_ToClipboard", on(f.cb_Key2_ToClipboard->isChecked())},
        {"rdo1", on(f.rdo1->isChecked())},
        {"rdo2", on(f.rdo2->isChecked())},
        {"lbl_Editor", f.lbl_Editor->text()},
        {"random", on(f.chF2RND) + on(f.chF2RND1) + on(f.chF2RND2) + on(f.chF2RND3)},
    };
}

QMap<QString, QString> defaults() {
    FormFixture fx;
    return observed(fx.start());
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Everything in the folder that is not the settings file (nor the fixture's picture folder).
QStringList strayFiles(const FormFixture& fx) {
    QStringList names =
        QDir(fx.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QFileInfo(fx.settingsPath()).fileName());
    names.removeAll(QStringLiteral("pics"));
    return names;
}

QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes) c = char(gen.bounded(256));
    return bytes;
}

// The keys that start-up writes back when they hold true (their click handlers run).
void applyStartupRewrites(IniFile& ini, const TForm1& f) {
    if (f.chk_Timer->isChecked()) ini.writeBool(key::kSection, key::TimerEnabled, true);
    if (f.cb_Key1_ToClipboard->isChecked()) ini.writeBool(key::kSection, key::ToClipboard1Enabled, true);
    if (f.cb_Key2_ToClipboard->isChecked()) ini.writeBool(key::kSection, key::ToClipboard2Enabled, true);
}

QByteArray reparsed(const QByteArray& bytes, const std::function<void(IniFile&)>& change) {
    IniFile ini(QStringLiteral("/nonexistent-kasumiro-test-folder/settings.ini"));
    ini.parse(bytes);
    change(ini);
    return ini.serialize();
}

QByteArray allKeys(const QByteArray& value) {
    QByteArray body;
    for (const QString* k : {&key::blTimerSecMode,
                             &key::Top2,
                             &key::Left2,
                             &key::Folder,
                             &key::X,
                             &key::Y,
                             &key::H,
                             &key::W,
                             &key::Key1Number,
                             &key::Key1AddNumber,
                             &key::Key2Number,
                             &key::Key2AddNumber,
                             &key::PNGorJPGNumber,
                             &key::TimerNumber,
                             &key::TimerEnabled,
                             &key::SoundEnabled,
                             &key::SoundName,
                             &key::FolderCapacityEnabled,
                             &key::FolderCapacitySize,
                             &key::ToClipboard1Enabled,
                             &key::ToClipboard2Enabled,
                             &key::rdo1,
                             &key::rdo2,
                             &key::EditorAppPath,
                             &key::chF2RND,
                             &key::chF2RND1,
                             &key::chF2RND2,
                             &key::chF2RND3})
        body += k->toUtf8() + "=" + value + "\r\n";
    return body;
}

using Overrides = QMap<QString, QString>;

}  // namespace

class SettingsRobustness : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { defaults_ = defaults(); }

    void damagedContentStartsOnDefaults_data() {
        QTest::addColumn<QByteArray>("content");  // the whole file, as found on disk
        QTest::addColumn<Overrides>("expected");  // what differs from the defaults

        const QByteArray bom = "\xEF\xBB\xBF";
        const QByteArray head = bom + "[System]\r\n";
        QTest::newRow("binary garbage") << randomBytes(64 * 1024, 7) << Overrides{};
        QTest::newRow("garbage values in the section")
            << head + "X=\x01\x02\x03\r\nTimerNumber=" + QByteArray("\0\0\x7f", 3) + "\r\nW=\xff\xfe\r\n" +
                   randomBytes(300, 11).replace('\n', ' ').replace('\r', ' ') + "\r\n"
            << Overrides{};
        QTest::newRow("invalid UTF-8")
            << head + "Folder=/tmp/caf\xE9\xC3\r\nTimerNumber=\xC0\xAF\r\nY=7\r\n"
            << Overrides{{"lbl_Folder", QString::fromUtf8("/tmp/caf\xEF\xBF\xBD\xEF\xBF\xBD")},
                         {"range", "0,7,0,0"}};
        QTest::newRow("BOM alone") << bom << Overrides{};
        QTest::newRow("BOM twice") << bom + head + "X=3\r\n" << Overrides{{"range", "3,0,0,0"}};
        QTest::newRow("no section") << bom + "X=5\r\nTimerEnabled=1\r\nPNGorJPGNumber=1\r\n" << Overrides{};
        QTest::newRow("empty file") << QByteArray() << Overrides{};
        QTest::newRow("10 MB on one line, no line break")
            << head + "Folder=" + QByteArray(10 * 1024 * 1024, 'a')
            << Overrides{{"lbl_Folder", QString(10 * 1024 * 1024, u'a')}};
        QTest::newRow("10 MB number") << head + "X=" + QByteArray(10 * 1024 * 1024, '9') + "\r\nY=2\r\n"
                                      << Overrides{{"range", "0,2,0,0"}};
        QByteArray many = head;
        for (int i = 0; i < 100000; ++i)
            many += "Unknown" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
        QTest::newRow("100,000 keys") << many + "PNGorJPGNumber=1\r\n" << Overrides{{"cb_PNGorJPG", "1"}};
        QTest::newRow("every key non-numeric")
            << head + allKeys("abc") << Overrides{{"lbl_Folder", "abc"}, {"lbl_Editor", "abc"}};
        QTest::newRow("every key empty") << head + allKeys("") << Overrides{};
        QTest::newRow("every key a bare 0x")
            << head + allKeys("0x") << Overrides{{"lbl_Folder", "0x"}, {"lbl_Editor", "0x"}};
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
        FormFixture fx;
        {
            QFile f(fx.settingsPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        TForm1& f = fx.start();
        QVERIFY2(fx.platform.dialogs->errors.isEmpty(), qPrintable(fx.platform.dialogs->errors.join('|')));
        QVERIFY2(fx.platform.dialogs->messages.isEmpty(),
                 qPrintable(fx.platform.dialogs->messages.join('|')));

        QMap<QString, QString> want = defaults_;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) want[it.key()] = it.value();
        const QMap<QString, QString> got = observed(f);
        for (auto it = want.cbegin(); it != want.cend(); ++it)
            QVERIFY2(
                got.value(it.key()) == it.value(),
                qPrintable(it.key() + ": " + got.value(it.key()).left(80) + " != " + it.value().left(80)));

        // Start-up writes only the keys whose handlers ran, and keeps every other line.
        const QByteArray afterStart = fileBytes(fx.settingsPath());
        const bool rewritten = f.chk_Timer->isChecked() || f.cb_Key1_ToClipboard->isChecked() ||
                               f.cb_Key2_ToClipboard->isChecked();
        if (rewritten)
            QVERIFY(afterStart == reparsed(content, [&](IniFile& ini) { applyStartupRewrites(ini, f); }));
        else
            QVERIFY(afterStart == content);

        // A change of a setting writes the whole loaded copy plus that change.
        f.cb_Key2_ToClipboard->click();
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        const bool value = f.cb_Key2_ToClipboard->isChecked();
        const QByteArray afterWrite = fileBytes(fx.settingsPath());
        QVERIFY(afterWrite == reparsed(afterStart, [&](IniFile& ini) {
                    ini.writeBool(key::kSection, key::ToClipboard2Enabled, value);
                }));
        QVERIFY(afterWrite.endsWith("\r\n\r\n"));
        QCOMPARE(IniFile(fx.settingsPath()).readBool(key::kSection, key::ToClipboard2Enabled, !value), value);
        QCOMPARE(strayFiles(fx), QStringList());
    }

    void unusableFileOrFolder_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("startupError");  // the file cannot be read at all: one box at start
        QTest::addColumn<QByteArray>("content");
        const QByteArray handlers =
            "\xEF\xBB\xBF[System]\r\nTimerEnabled=1\r\nToClipboard1Enabled=1\r\nToClipboard2Enabled=1\r\n"
            "PNGorJPGNumber=1\r\nMine=kept\r\n";
        QTest::newRow("read-only file") << "read-only file" << false << handlers;
        QTest::newRow("read-only folder") << "read-only folder" << false << handlers;
        QTest::newRow("disk full") << "disk full" << false << handlers;
        QTest::newRow("file replaced by a folder") << "folder" << true << QByteArray();
        QTest::newRow("folder of the program is a file") << "parent is a file" << true << QByteArray();
        QTest::newRow("link to /dev/zero") << "dev zero" << true << QByteArray();
        QTest::newRow("sparse file of 64 GiB") << "huge" << true << QByteArray();
    }

    // At most one box at start-up, one per failed change later, and the file as it was.
    void unusableFileOrFolder() {
        QFETCH(QString, kind);
        QFETCH(bool, startupError);
        QFETCH(QByteArray, content);
        FormFixture fx;
        QString exePath = fx.exePath();
        std::unique_ptr<ReadOnly> readOnly;
        std::unique_ptr<SmallTmpfs> tmpfs;
        if (kind == "read-only file" || kind == "read-only folder") {
            fx.writeSettings(content.mid(int(qstrlen("\xEF\xBB\xBF[System]\r\n"))));
            readOnly =
                std::make_unique<ReadOnly>(kind == "read-only file" ? fx.settingsPath() : fx.dir.path());
            if (!readOnly->ok()) QSKIP(qPrintable(readOnly->why()));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(fx.settingsPath() + "/inside"));
        } else if (kind == "parent is a file") {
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
            file.close();
            QVERIFY(fill(fx.dir.filePath("app")));
        } else if (kind == "dev zero") {
            QVERIFY(QFile::link("/dev/zero", fx.settingsPath()));
        } else if (kind == "huge") {
            QFile file(fx.settingsPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(64) << 30));
        }
        const QString settings = exePath + QStringLiteral("_ユーザー設定.ini");
        const QFileInfo before(settings);
        const QByteArray bytesBefore =
            before.isFile() && before.size() < 1024 ? fileBytes(settings) : QByteArray();

        fx.form = std::make_unique<TForm1>(fx.platform.services, QStringList{"kasumiro"}, exePath);
        TForm1& f = *fx.form;
        const QStringList& errors = fx.platform.dialogs->errors;
        QVERIFY2(errors.size() == 1, qPrintable(errors.join('|')));  // read-only: the handlers' writes fail
        QVERIFY2(errors.first().contains(settings), qPrintable(errors.first()));
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        if (startupError) {
            QCOMPARE(observed(f), defaults_);
        } else {
            // What could be read is in effect although it could not be stored again.
            QVERIFY(f.chk_Timer->isChecked());
            QVERIFY(f.Timer1->isActive());
            QCOMPARE(f.cb_PNGorJPG->currentIndex(), 1);
        }

        // Each later change reports its own failure; the file stays as it was.
        f.cb_Key2_ToClipboard->click();
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.last().contains(settings));
        f.close();  // the position cannot be saved either; the window closes all the same
        QCOMPARE(errors.size(), 3);
        QVERIFY(!f.isVisible());

        const QFileInfo after(settings);
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.size(), before.size());
        if (!bytesBefore.isEmpty()) QCOMPARE(fileBytes(settings), bytesBefore);
        readOnly.reset();
        QStringList stray = strayFiles(fx);
        stray.removeAll(QStringLiteral("app"));
        QCOMPARE(stray, QStringList());
        if (tmpfs) {
            QStringList inApp =
                QDir(fx.dir.filePath("app"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            QCOMPARE(inApp, (QStringList{"filler", QFileInfo(settings).fileName()}));
        }
    }

    // A write replaces the file whole: it keeps the owner's permission bits, and a file that
    // turned into a folder while the program ran is reported, never replaced.
    void writeKeepsModeAndRefusesAFolder() {
        FormFixture fx;
        fx.writeSettings("X=1\r\n");
        QVERIFY(QFile::setPermissions(fx.settingsPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        TForm1& f = fx.start();
        f.cb_Key1_ToClipboard->click();
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fx.settingsPath()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QVERIFY(fx.settingsText().contains("ToClipboard1Enabled=1\r\n"));

        QVERIFY(QFile::remove(fx.settingsPath()));
        QVERIFY(QDir().mkpath(fx.settingsPath() + "/inside"));
        f.cb_Key1_ToClipboard->click();
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(QFileInfo(fx.settingsPath() + "/inside").isDir());
        QCOMPARE(strayFiles(fx), QStringList());
    }

    // Ranges from a hand-edited file that reach past every edge, or overflow 32 bits when added
    // up, capture what lies on the desktop (320 x 200 here) or nothing at all.
    void extremeRangeCapturesWithinTheDesktop_data() {
        QTest::addColumn<QList<int>>("stored");  // X, Y, W, H
        QTest::addColumn<QSize>("saved");        // empty: no picture
        constexpr int kMax = std::numeric_limits<int>::max();
        constexpr int kMin = std::numeric_limits<int>::min();
        QTest::newRow("all largest") << QList<int>{kMax, kMax, kMax, kMax} << QSize();
        QTest::newRow("largest size from 0") << QList<int>{0, 0, kMax, kMax} << QSize(320, 200);
        QTest::newRow("largest size from -10") << QList<int>{-10, -10, kMax, kMax} << QSize(320, 200);
        QTest::newRow("smallest corner, largest size") << QList<int>{kMin, kMin, kMax, kMax} << QSize();
        QTest::newRow("smallest size") << QList<int>{10, 10, kMin, kMin} << QSize();
        QTest::newRow("corner inside, end past the edge")
            << QList<int>{300, 190, 1000, 1000} << QSize(20, 10);
        QTest::newRow("far left, ending just left of the desktop")
            << QList<int>{kMin, 5, kMax, 10} << QSize();
    }
    void extremeRangeCapturesWithinTheDesktop() {
        QFETCH(QList<int>, stored);
        QFETCH(QSize, saved);
        FormFixture fx;
        fx.writeFolderAndRange(stored[0], stored[1], stored[2], stored[3]);
        TForm1& f = fx.start();
        f.tTxtScshoType = label::kFixedKey;
        f.runHandler([&] { f.CapSave(); });
        QVERIFY2(fx.platform.dialogs->errors.isEmpty(), qPrintable(fx.platform.dialogs->errors.join('|')));
        if (saved.isEmpty()) {
            QCOMPARE(fx.pictureFiles(), QStringList());
        } else {
            QCOMPARE(fx.pictureFiles().size(), 1);
            QCOMPARE(QImage(QDir(fx.pics()).filePath(fx.pictureFiles().first())).size(), saved);
        }
    }

  private:
    QMap<QString, QString> defaults_;
};

QTEST_MAIN(SettingsRobustness)
#include "test_settings_robustness.moc"
