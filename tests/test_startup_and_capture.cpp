// The main window on fakes: start-up, the fixed-range capture, timed capture and the list.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "app/hint_bar.h"
#include "capture/capture_trigger.h"
#include "platform/folder_chooser.h"
#include "settings/ini_file.h"
#include "tests/fs_faults.h"
#include "tests/program_fixture.h"

namespace {

// The break is a line feed followed by a carriage return, in that order. The tests compare the
// whole message, so changing the order or using a plain line end would fail them.
const QString kNoFolder = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[保存フォルダ設定]"
    "ボタンで指定してください。");
const QString kNoRange = QStringLiteral("撮影範囲が未指定です。\n\r[スクショ範囲指定]を行ってください。");

// Longer than the wait after which "/min" minimises the window.
constexpr int kPastMinimiseMs = 1300;

// The pointer comes to rest over a control, as the window system reports it.
void hover(QWidget* control) {
    // The control has to be laid out in a shown window for mapToGlobal to give a useful point.
    // Moving the pointer may not bring an enter event at once, or at all, so one is also sent by
    // hand below.
    QCursor::setPos(control->mapToGlobal(control->rect().center()));
    QEvent enter(QEvent::Enter);
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack.
    QApplication::sendEvent(control, &enter);
}

}  // namespace

// Each test that needs the program builds its own ProgramFixture, so settings, pictures and
// recorded calls do not pass from one test to the next. What the program did is read back from
// three places: the controls found by object name, the settings file, and the fakes under
// fx.platform.
class StartupAndCapture : public QObject {
    Q_OBJECT
  private slots:
    void startsOnDefaultsWithoutWritingAnything() {
        ProgramFixture fx;
        Program& program = fx.start();
        fx.window().show();
        QVERIFY(fx.control<QLabel>("lbl_Folder")->text().isEmpty());
        QCOMPARE(fx.control<QLabel>("lbl_X")->text(), QStringLiteral("0"));
        QCOMPARE(fx.control<QComboBox>("cb_PNGorJPG")->currentText(), QStringLiteral("PNG"));
        QCOMPARE(fx.control<QComboBox>("cb_Timer")->currentText(), QStringLiteral("4"));
        // The interval is the chosen entry's number in minutes: entry "4" gives 4 * 60000 = 240000
        // ms. It is known even while the timer is off.
        QCOMPARE(program.timedCapture().intervalMs(), 4 * 60000);
        QVERIFY(!fx.control<QCheckBox>("chk_Timer")->isChecked());
        QVERIFY(!program.timedCapture().running());
        QVERIFY(!fx.control<QComboBox>("cb_Timer")->isEnabled());
        QCOMPARE(fx.control<QLabel>("lbl_Timer")->text(), QStringLiteral("分毎"));
        QCOMPARE(fx.control<QLineEdit>("edt_Capa")->text(), QStringLiteral("100"));
        QVERIFY(fx.control<QRadioButton>("rdo1")->isChecked());
        QCOMPARE(fx.control<QComboBox>("cmb_Sound")->currentText(), QStringLiteral("音1"));
        QCOMPARE(fx.control<QComboBox>("cmb_Sound")->count(), 23);
        QCOMPARE(fx.control<QComboBox>("cb_Key1")->count(), 29);
        QCOMPARE(fx.control<QComboBox>("cb_KeyAdd1")->count(), 4);
        QVERIFY(fx.control<QLabel>("lbl_Size")->text().isEmpty());
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        // Starting on defaults must leave the disk alone. The contrast is
        // storedTimerStartsTimerAndWritesItsKeyAgain, where a stored timer makes start-up write.
        QVERIFY(!QFile::exists(fx.settingsPath()));
        QTest::qWait(kPastMinimiseMs);  // without "/min" nothing minimises the window
        QVERIFY(!fx.window().isMinimized());
    }

    // Each row gives stored settings lines, the object name of one control and the state expected
    // there as text: "1" or "0" for a check box, the current index for a combo box, the text
    // itself for an edit or label.
    void restoresStoredValues_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        // A switch is read as a number, and one other than 1 can still mean on: 2 ticks the box.
        // The word "yes" in the next row leaves it unticked.
        QTest::newRow("timer on by 2") << QByteArray("TimerEnabled=2\r\n") << "chk_Timer"
                                       << "1";
        QTest::newRow("timer off by yes") << QByteArray("TimerEnabled=yes\r\n") << "chk_Timer"
                                          << "0";
        // Lists treat a bad index differently. Here 7 is past the end and leaves nothing selected
        // (-1), as key 40 does below, while the timer's 99 falls back to its default index 3, the
        // entry "4".
        QTest::newRow("format 7 selects nothing") << QByteArray("PNGorJPGNumber=7\r\n") << "cb_PNGorJPG"
                                                  << "-1";
        QTest::newRow("format 1") << QByteArray("PNGorJPGNumber=1\r\n") << "cb_PNGorJPG"
                                  << "1";
        QTest::newRow("timer entry out of range") << QByteArray("TimerNumber=99\r\n") << "cb_Timer"
                                                  << "3";
        QTest::newRow("timer entry 13") << QByteArray("TimerNumber=13\r\n") << "cb_Timer"
                                        << "13";
        QTest::newRow("key 40 selects nothing") << QByteArray("Key1Number=40\r\n") << "cb_Key1"
                                                << "-1";
        // With the 0x prefix the value is read as hexadecimal, 4 * 16 = 64. In the next row "abc"
        // has hexadecimal digits but no prefix, so it does not count as a number and the default
        // 100 is used.
        QTest::newRow("cap 0x40") << QByteArray("FolderCapacitySize=0x40\r\n") << "edt_Capa"
                                  << "64";
        QTest::newRow("cap abc") << QByteArray("FolderCapacitySize=abc\r\n") << "edt_Capa"
                                 << "100";
        // The key is found although its case differs from the "Folder" used elsewhere, and the
        // space inside the value survives.
        QTest::newRow("names in other case") << QByteArray("folder=/x y\r\n") << "lbl_Folder"
                                             << "/x y";
        QTest::newRow("range") << QByteArray("X=-5\r\nY=7\r\nW=30\r\nH=40\r\n") << "lbl_X"
                               << "-5";
        QTest::newRow("clipboard 1") << QByteArray("ToClipboard1Enabled=1\r\n") << "cb_Key1_ToClipboard"
                                     << "1";
    }
    void restoresStoredValues() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, control);
        QFETCH(QString, expected);
        ProgramFixture fx;
        fx.writeSettings(stored);
        fx.start();
        // Looked up as a plain QObject because the class differs from row to row; the casts below
        // pick how its state is read. A control of some other class would leave the text empty,
        // which no row expects, so the comparison would fail.
        QObject* c = fx.window().findChild<QObject*>(control);
        QVERIFY(c);
        QString actual;
        if (auto* box = qobject_cast<QCheckBox*>(c))
            actual = box->isChecked() ? "1" : "0";
        else if (auto* list = qobject_cast<QComboBox*>(c))
            actual = QString::number(list->currentIndex());
        else if (auto* edit = qobject_cast<QLineEdit*>(c))
            actual = edit->text();
        else if (auto* label = qobject_cast<QLabel*>(c))
            actual = label->text();
        QCOMPARE(actual, expected);
    }

    void storedTimerStartsTimerAndWritesItsKeyAgain() {
        ProgramFixture fx;
        fx.writeSettings(
            "TimerEnabled=1\r\nTimerNumber=0\r\nblTimerSecMode=1\r\n; a comment\r\nMine=kept\r\n");
        Program& program = fx.start();
        QVERIFY(program.timedCapture().running());
        // Entry 0 stands for 1, and blTimerSecMode=1 makes the unit seconds, so the interval is 1
        // * 1000 ms.
        QCOMPARE(program.timedCapture().intervalMs(), 1000);
        auto* unit = fx.control<QLabel>("lbl_Timer");
        QCOMPARE(unit->text(), QStringLiteral("秒毎"));
        QCOMPARE(unit->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // The missing comment is what proves that start-up wrote the file again, since
        // TimerEnabled=1 was already there. The rewrite drops comment lines but has to keep keys
        // the program does not know, such as Mine.
        const QByteArray text = fx.settingsText();
        QVERIFY(text.contains("TimerEnabled=1\r\n"));
        QVERIFY(text.contains("Mine=kept\r\n"));
        QVERIFY(!text.contains("comment"));
    }

    void minSwitchMinimisesOnceSettled_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("minimises");
        QTest::newRow("/min") << QStringList{"kasumiro", "/min"} << true;
        QTest::newRow("no switch") << QStringList{"kasumiro"} << false;
        // "/MIN" and "/min" after another argument are refused by the command line (test_command_line).
    }
    void minSwitchMinimisesOnceSettled() {
        QFETCH(QStringList, args);
        QFETCH(bool, minimises);
        ProgramFixture fx;
        fx.start(args);
        MainWindow& window = fx.window();
        window.show();
        // A second after start-up, once the window has settled, and not before.
        QTest::qWait(500);
        // Half a second in, the window must still be up with or without the switch; this catches a
        // window minimised straight at start-up.
        QVERIFY(!window.isMinimized());
        if (!minimises) {
            // Together with the first 500 ms this makes 1300 ms, past the moment at which "/min"
            // would have acted.
            QTest::qWait(kPastMinimiseMs - 500);
            QVERIFY(!window.isMinimized());
            return;
        }
        // Polls for up to five seconds instead of checking at a fixed time, so a slow machine does
        // not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(window.isMinimized(), 5000);
        // Once only: a window the user restores stays restored.
        window.showNormal();
        // Waits the full delay again, so that a timer which repeats would be caught minimising the
        // restored window.
        QTest::qWait(kPastMinimiseMs);
        QVERIFY(!window.isMinimized());
    }

    void buttonCaptureSavesExactPixelsUnderTimeStampedName() {
        ProgramFixture fx;
        fx.writeFolderAndRange(10, 20, 30, 40);
        fx.start();
        MainWindow& window = fx.window();
        window.show();
        QTest::mouseClick(fx.control<QPushButton>("btn_ShotRect"), Qt::LeftButton);
        // The clock is read once, after the 200 ms wait that takes the window off the screen.
        const QString name = QStringLiteral("2024-03-05_14-07-09_242_固定範囲(ボタン).png");
        QCOMPARE(fx.pictureFiles(), QStringList{name});
        const QImage saved(QDir(fx.pics()).filePath(name));
        QCOMPARE(saved.size(), QSize(30, 40));
        // QImage's comparison takes in the pixel format as well as the pixels, and a loaded PNG
        // may come back in another format, so it is converted first.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
                 fx.platform.screen->desktop.copy(10, 20, 30, 40));
        auto* list = fx.control<QListWidget>("lb_PicList");
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentRow(), 0);
        // Checks just the start of the size, because the rest depends on how well the picture
        // compressed.
        QVERIFY(
            fx.control<QLabel>("lbl_Size")->text().startsWith(QStringLiteral("(1枚、画像サイズ合計0.00")));
        QVERIFY(fx.platform.audio->played.isEmpty());  // the sound is off
        // The name's 242 ms includes one of these waits: timerTicks, which has no such wait before
        // its name is made, gets 042. The second wait therefore comes after the clock was read.
        QCOMPARE(fx.platform.clock->sleeps, (QList<int>{200, 200}));
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(fx.platform.clipboard->images.isEmpty());

        // The saved picture counts for this capture only: once the sound is on, a capture that
        // saves nothing plays nothing.
        fx.tick("chk_Sound", true);
        // Moves just the corner; the size stays 30 x 40. The fake desktop ends at 320 x 200, as
        // the clipped row further down shows, so the range now lies wholly outside. The new values
        // count at the next click, with no restart.
        fx.program->settings().store({{Setting::RangeLeft, 400}, {Setting::RangeTop, 300}});
        QTest::mouseClick(fx.control<QPushButton>("btn_ShotRect"), Qt::LeftButton);
        QCOMPARE(fx.pictureFiles().size(), 1);
        QVERIFY(fx.platform.audio->played.isEmpty());
    }

    void formatAndClipboardOptions_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("clipboard");
        QTest::newRow("png") << QByteArray("PNGorJPGNumber=0\r\n") << ".png" << false;
        QTest::newRow("jpg") << QByteArray("PNGorJPGNumber=1\r\n") << ".jpg" << false;
        // An index of 7 leaves the format list without a selection, and that is saved as JPEG. PNG
        // needs index 0, which is also the default.
        QTest::newRow("no selection is jpg") << QByteArray("PNGorJPGNumber=7\r\n") << ".jpg" << false;
        QTest::newRow("jpg + clipboard")
            << QByteArray("PNGorJPGNumber=1\r\nToClipboard1Enabled=1\r\n") << ".jpg" << true;
        // This switch belongs to another kind of capture and must not make the fixed-range one
        // copy to the clipboard.
        QTest::newRow("per-shot option only") << QByteArray("ToClipboard2Enabled=1\r\n") << ".png" << false;
    }
    void formatAndClipboardOptions() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, suffix);
        QFETCH(bool, clipboard);
        ProgramFixture fx;
        fx.writeFolderAndRange(0, 0, 64, 48, stored);
        Program& program = fx.start();
        // The capture runs inside the reporter, as it does in missingFolderOrRangeIsReported,
        // where the messages it raises arrive in the fake dialogs.
        program.reporter().run([&] { program.pipeline().captureFixed(CaptureTrigger::FixedKey); });
        QCOMPARE(fx.pictureFiles().size(), 1);
        QVERIFY(fx.pictureFiles().first().endsWith(QStringLiteral("_固定範囲(キー)") + suffix));
        const QImage expected = fx.platform.screen->desktop.copy(0, 0, 64, 48);
        QCOMPARE(fx.platform.clipboard->images.size(), clipboard ? 1 : 0);
        if (clipboard) QCOMPARE(fx.platform.clipboard->images.first(), expected);  // before compression
        const QImage saved =
            QImage(QDir(fx.pics()).filePath(fx.pictureFiles().first())).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), expected.size());
        // Exact for PNG; for JPEG a small mean error on this busy test pattern.
        qint64 error = 0;
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x) {
                const QRgb a = saved.pixel(x, y), b = expected.pixel(x, y);
                error += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                         std::abs(qBlue(a) - qBlue(b));
            }
        // The mean is taken per colour channel: 64 * 48 pixels * 3 channels = 9216 values, so the
        // limit of 12 allows a total error just under 110592.
        const double mean = double(error) / (3.0 * saved.width() * saved.height());
        QVERIFY2(suffix == ".png" ? error == 0 : mean < 12, qPrintable(QString::number(mean)));
    }

    void rangesThatGiveNoPictureStillRefreshTheList_data() {
        QTest::addColumn<QRect>("range");
        QTest::addColumn<QSize>("saved");
        // A size of zero away from the origin is a range that gives no picture and no message. The
        // range 0, 0, 0, 0 counts as not set and is reported, see missingFolderOrRangeIsReported.
        // The invalid QSize() marks the rows that save nothing.
        QTest::newRow("empty at 5,5") << QRect(5, 5, 0, 0) << QSize();
        QTest::newRow("negative width") << QRect(5, 5, -10, 20) << QSize();
        QTest::newRow("outside the desktop") << QRect(400, 300, 10, 10) << QSize();
        // From 300 + 20 and 190 + 10 the fake desktop is 320 x 200; the part of the range beyond
        // that is cut off, not filled.
        QTest::newRow("clipped at the edge") << QRect(300, 190, 50, 50) << QSize(20, 10);
        QTest::newRow("at 0,0 with a width") << QRect(0, 0, 1, 1) << QSize(1, 1);
    }
    void rangesThatGiveNoPictureStillRefreshTheList() {
        QFETCH(QRect, range);
        QFETCH(QSize, saved);
        ProgramFixture fx;
        fx.writeFolderAndRange(range.x(), range.y(), range.width(), range.height(),
                               "SoundEnabled=1\r\nSoundName=高ミ\r\n");
        Program& program = fx.start();
        // Made after start-up, so the list's first filling cannot have counted it. A count that
        // includes it shows that the capture refreshed the list, even when nothing was saved.
        QFile(QDir(fx.pics()).filePath("old.png")).open(QIODevice::WriteOnly);
        program.reporter().run([&] { program.pipeline().captureFixed(CaptureTrigger::FixedKey); });
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        QCOMPARE(fx.pictureFiles().size(), saved.isValid() ? 2 : 1);
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(),
                 fx.pictureFiles().size());  // refreshed either way
        // Only a capture that produced a picture is announced.
        QCOMPARE(fx.platform.audio->played, saved.isValid() ? QStringList{"tone:660:200"} : QStringList{});
        if (saved.isValid()) {
            QStringList made = fx.pictureFiles();
            // Leaves just the new picture. Should there be none, value(0) gives an empty string
            // and the size comparison fails instead of the list access crashing.
            made.removeAll("old.png");
            QCOMPARE(QImage(QDir(fx.pics()).filePath(made.value(0))).size(), saved);
        }
    }

    void missingFolderOrRangeIsReported() {
        {
            ProgramFixture fx;
            fx.writeSettings("Folder=x\r\nX=1\r\nTimerEnabled=1\r\n");  // one character: no folder
            Program& program = fx.start();
            program.reporter().run([&] { program.pipeline().captureFixed(CaptureTrigger::FixedKey); });
            QCOMPARE(fx.platform.dialogs->messages, QStringList{kNoFolder});
            QCOMPARE(fx.platform.screen->grabs, 0);
            QVERIFY(program.timedCapture().running());  // the folder message leaves the timer running
        }
        {
            // A second program in its own scope, so the messages, grabs and settings of the first
            // case do not count here.
            ProgramFixture fx;
            fx.writeFolderAndRange(0, 0, 0, 0, "TimerEnabled=1\r\n");
            Program& program = fx.start();
            program.reporter().run([&] { program.pipeline().captureFixed(CaptureTrigger::FixedKey); });
            QCOMPARE(fx.platform.dialogs->messages, QStringList{kNoRange});
            QCOMPARE(fx.platform.screen->grabs, 0);
            // Unlike a missing folder on the same key capture, a missing range also switches the
            // timer off. The box and the stored key must follow, or the next start would set the
            // timer running again.
            QVERIFY(!program.timedCapture().running());
            QVERIFY(!fx.control<QCheckBox>("chk_Timer")->isChecked());
            QVERIFY(fx.settingsText().contains("TimerEnabled=0\r\n"));
        }
    }

    void failedWriteShowsErrorLeavesNoPartialFileAndRestoresWindow() {
        ProgramFixture fx;
        fx.writeFolderAndRange(0, 0, 8, 8);
        fx.start();
        fx.window().show();
        // A folder that cannot take the picture makes the write fail.
        const QString name = QStringLiteral("2024-03-05_14-07-09_242_固定範囲(ボタン).png");
        const ReadOnly readOnly(fx.pics());
        // If the folder could not be made read-only, the write would succeed and the checks below
        // would fail for the wrong reason, so the test is skipped.
        if (!readOnly.ok()) QSKIP(qPrintable(readOnly.why()));
        QTest::mouseClick(fx.control<QPushButton>("btn_ShotRect"), Qt::LeftButton);
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.dialogs->errors.first().contains(name));
        QCOMPARE(fx.pictureFiles(), QStringList());  // no temporary file left behind
        QVERIFY(fx.window().isVisible());
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(), 0);  // the follow-up did not run
    }

    void timerTicks() {
        ProgramFixture fx;
        fx.writeFolderAndRange(0, 0, 4, 4, "TimerEnabled=1\r\n");
        Program& program = fx.start();
        // Called directly, so the test need not wait out the default interval of four minutes.
        program.timedCapture().tick();
        QCOMPARE(fx.pictureFiles(),
                 QStringList{QStringLiteral("2024-03-05_14-07-09_042_固定範囲(タイマー).png")});
        QVERIFY(program.timedCapture().running());

        // With the folder gone, a tick reports it and stops the timer. A key capture with no
        // folder leaves the timer running.
        QDir(fx.pics()).removeRecursively();
        program.timedCapture().tick();
        QCOMPARE(fx.platform.dialogs->messages, QStringList{kNoFolder});
        QVERIFY(!program.timedCapture().running());
        QVERIFY(!fx.control<QCheckBox>("chk_Timer")->isChecked());
        QVERIFY(!fx.control<QComboBox>("cb_Timer")->isEnabled());
        QVERIFY(fx.settingsText().contains("TimerEnabled=0\r\n"));
    }

    void intervalChangeAndSecondsMode() {
        ProgramFixture fx;
        fx.writeSettings("TimerEnabled=1\r\n");
        Program& program = fx.start();
        // Choosing an entry acts on the running timer at once and is stored: index 4 is the entry
        // "5", so 5 * 60000 = 300000 ms.
        fx.choose("cb_Timer", 4);
        QCOMPARE(program.timedCapture().intervalMs(), 5 * 60000);
        QVERIFY(fx.settingsText().contains("TimerNumber=4\r\n"));

        auto* unit = fx.control<QLabel>("lbl_Timer");
        QTest::mousePress(unit, Qt::RightButton);  // no Shift: nothing
        QTest::mousePress(unit, Qt::LeftButton);
        QCOMPARE(unit->text(), QStringLiteral("分毎"));
        // Shift is taken from the fake input, not from the mouse event: the presses below carry no
        // modifier, and the right-button one still switches the unit.
        fx.platform.input->shift = true;
        QTest::mousePress(unit, Qt::LeftButton);  // Shift, wrong button: nothing
        QVERIFY(fx.platform.dialogs->messages.isEmpty());

        QTest::mousePress(unit, Qt::RightButton);
        QCOMPARE(unit->text(), QStringLiteral("秒毎"));
        // Changing the unit keeps the chosen entry: 5 minutes become 5 seconds, and the next press
        // turns them back.
        QCOMPARE(program.timedCapture().intervalMs(), 5 * 1000);
        QVERIFY(fx.platform.dialogs->messages.last().startsWith(
            QStringLiteral("自動スクショの単位を「秒」に変更しました。")));
        QVERIFY(fx.settingsText().contains("blTimerSecMode=1\r\n"));
        QTest::mousePress(unit, Qt::RightButton);
        QCOMPARE(unit->text(), QStringLiteral("分毎"));
        QCOMPARE(program.timedCapture().intervalMs(), 5 * 60000);
        QCOMPARE(fx.platform.dialogs->messages.last(),
                 QStringLiteral("自動スクショの単位を「分」に戻しました。"));
    }

    void listIsNewestFirstWithCountAndSize() {
        ProgramFixture fx;
        const QDir pics(fx.pics());
        const auto make = [&](const QString& name, int size) {
            QFile file(pics.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(size, 'x'));
        };
        make("b.png", 1000);
        make("A.jpg", 24);
        make("c.PNG", 500);
        make("x.jpeg", 7);
        make("x.gif", 7);
        // A folder named like a picture must not be listed. Nor must the picture inside "sub", as
        // subfolders are not searched; "sub" has to exist before the file in it can be made.
        pics.mkpath("old.png");
        pics.mkpath("sub");
        make("sub/deep.png", 7);
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\n");
        Program& program = fx.start();
        auto* list = fx.control<QListWidget>("lb_PicList");
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
        // The files were made in the order b, A, c, yet b comes before A here: the list goes by
        // name, descending, not by file time. For names that begin with a time stamp this puts the
        // newest first. The ending matches in either case, while .jpeg and .gif are left out.
        QCOMPARE(items, (QStringList{"c.PNG", "b.png", "A.jpg"}));
        // Only the listed files count: 1000 + 24 + 500 = 1524.
        QCOMPARE(program.pictureFolder().totalBytes(), 1524);
        QCOMPARE(list->currentRow(), 0);
        // 1524 bytes: 0.0015 after the first rounding, and that tie goes to the even 0.002.
        QCOMPARE(fx.control<QLabel>("lbl_Size")->text(), QStringLiteral("(3枚、画像サイズ合計0.002MB)"));
    }

    void choosingAFolder() {
        ProgramFixture fx;
        fx.start();
        // No answer stands for a cancelled dialog, which must not even create the settings file.
        fx.platform.dialogs->folderAnswers.push_back(std::nullopt);
        QTest::mouseClick(fx.control<QPushButton>("btn_Folder"), Qt::LeftButton);
        QVERIFY(!QFile::exists(fx.settingsPath()));
        QCOMPARE(fx.platform.dialogs->folderTitles, QStringList{QStringLiteral("フォルダの指定")});

        fx.platform.dialogs->folderAnswers.push_back(fx.pics());
        QTest::mouseClick(fx.control<QPushButton>("btn_Folder"), Qt::LeftButton);
        QCOMPARE(fx.control<QLabel>("lbl_Folder")->text(), fx.pics());
        // Read back through a separate IniFile, so the check is on what reached the disk and not
        // on what the program holds in memory.
        QCOMPARE(IniFile(fx.settingsPath()).readString("System", "Folder", ""), fx.pics());
        QCOMPARE(fx.control<QLabel>("lbl_Size")->text(), QStringLiteral("(0枚、画像サイズ合計0.000MB)"));

        QTest::mouseClick(fx.control<QPushButton>("btn_OpenFolder"), Qt::LeftButton);
        QCOMPARE(fx.platform.shell->calls.size(), 1);
        QCOMPARE(fx.platform.shell->calls.first().program, fx.pics());
    }

    // The chooser opens on the home folder with no folder chosen, shows folders only and offers
    // no new folder: the platform's dialog where it hides that button, Qt's own elsewhere.
    void theFolderChooserIsSetUp_data() {
        QTest::addColumn<bool>("nativeHidesNewFolder");
        QTest::newRow("the platform's dialog hides the button") << true;
        QTest::newRow("Qt's own dialog") << false;
    }
    void theFolderChooserIsSetUp() {
        QFETCH(bool, nativeHidesNewFolder);
        QFileDialog dialog(nullptr, QStringLiteral("フォルダの指定"));
        prepareFolderChooser(dialog, nativeHidesNewFolder);
        QCOMPARE(dialog.fileMode(), QFileDialog::Directory);
        QVERIFY(dialog.testOption(QFileDialog::ShowDirsOnly));
        QVERIFY(dialog.testOption(QFileDialog::ReadOnly));
        QCOMPARE(dialog.testOption(QFileDialog::DontUseNativeDialog), !nativeHidesNewFolder);
        // QFileInfo compares the places the paths lead to, not their spelling.
        QCOMPARE(QFileInfo(dialog.directory().absolutePath()), QFileInfo(QDir::homePath()));
        // With nothing selected, QFileDialog may still give the folder it is showing, so the home
        // folder is accepted as well as an empty list.
        QVERIFY(dialog.selectedFiles().isEmpty() ||
                QFileInfo(dialog.selectedFiles().first()) == QFileInfo(QDir::homePath()));
        // What follows looks at the widgets of Qt's own dialog, so it does not apply where the
        // platform's dialog is used.
        if (nativeHidesNewFolder) return;
        // Until the dialog is shown its children all count as not visible, and the check on the
        // button would prove nothing.
        dialog.show();
        // This object name and the one below are internal to Qt's dialog. If Qt renamed them, the
        // lookup would give null and the check after it would fail.
        const auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"));
        QVERIFY(newFolder);
        QVERIFY(!newFolder->isVisible());
        const auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QVERIFY(name->text().isEmpty());  // no folder chosen
        dialog.reject();
    }

    void closingSavesPositionAndKeepsUnknownKeys() {
        ProgramFixture fx;
        fx.writeSettings("Top2=-30\r\nLeft2=40\r\nUnknownKey=stays\r\n");
        fx.start();
        MainWindow& window = fx.window();
        // Top2 is y and Left2 is x, and a negative position is taken as stored.
        QCOMPARE(window.pos(), QPoint(40, -30));
        window.show();
        window.move(123, 45);
        window.close();
        const IniFile ini(fx.settingsPath());
        // Compared with where the window really is, not with 123, 45, since a window manager may
        // place it elsewhere.
        QCOMPARE(ini.readInteger("System", "Top2", 0), window.pos().y());
        QCOMPARE(ini.readInteger("System", "Left2", 0), window.pos().x());
        QCOMPARE(ini.readString("System", "UnknownKey", ""), QStringLiteral("stays"));
    }

    void hintsAndWheel() {
        ProgramFixture fx;
        fx.start();
        QCOMPARE(HintBar::hintOf(fx.control<QWidget>("Label17")), QString());
        QCOMPARE(HintBar::hintOf(fx.control<QWidget>("GroupBox2")), QString());
        auto* capacity = fx.control<QLineEdit>("edt_Capa");
        QVERIFY(!capacity->isEnabled());
        QCOMPARE(HintBar::hintOf(capacity),
                 QStringLiteral("画像サイズ合計(MB)の最大値を半角数値で入力してください。"));
        QCOMPARE(HintBar::hintOf(fx.control<QWidget>("lbl_Folder")),
                 HintBar::hintOf(fx.control<QWidget>("btn_OpenFolder")));
        for (QWidget* w : fx.window().findChildren<QWidget*>())
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));

        fx.window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window()));
        hover(fx.control<QPushButton>("btn_ShotRect"));
        QCOMPARE(fx.control<HintBar>("StatusBar1")->text(),
                 QStringLiteral("指定した範囲をスクショしたい時にお使いください。"));

        auto* interval = fx.control<QComboBox>("cb_Timer");
        // The timer is off, so the list is disabled and would not react to a wheel anyway.
        // Enabling it makes the check below mean something.
        interval->setEnabled(true);
        interval->setCurrentIndex(3);
        // One notch towards the user (-120), which would move an ordinary combo box from index 3
        // to 4. Here the entry must stay, so that scrolling past does not change the interval.
        QWheelEvent wheel(QPointF(5, 5), interval->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(interval, &wheel);
        QCOMPARE(interval->currentIndex(), 3);
    }
};

// Makes the application object that widgets need before running the tests; the strip schedule test
// uses no widgets and does without one.
QTEST_MAIN(StartupAndCapture)
#include "test_startup_and_capture.moc"
