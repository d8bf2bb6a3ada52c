// The main window on fakes: start-up, the fixed-range capture, timed capture and the list.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "app/ini_file.h"
#include "app/status_bar.h"
#include "capture/capture_labels.h"
#include "tests/form_fixture.h"

class FormStartupCapture : public QObject {
    Q_OBJECT
  private slots:
    void startsOnDefaultsWithoutWritingAnything() {
        FormFixture fx;
        TForm1& f = fx.start();
        QVERIFY(f.lbl_Folder->text().isEmpty());
        QCOMPARE(f.lbl_X->text(), QStringLiteral("0"));
        QCOMPARE(f.cb_PNGorJPG->currentText(), QStringLiteral("PNG"));
        QCOMPARE(f.cb_Timer->currentText(), QStringLiteral("4"));
        QCOMPARE(f.iTimerMin, 4);
        QCOMPARE(f.Timer1->interval(), 4 * 60000);
        QVERIFY(!f.chk_Timer->isChecked());
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(!f.cb_Timer->isEnabled());
        QCOMPARE(f.lbl_Timer->text(), QStringLiteral("分毎"));
        QCOMPARE(f.edt_Capa->text(), QStringLiteral("100"));
        QVERIFY(f.rdo1->isChecked());
        QCOMPARE(f.cmb_Sound->currentText(), QStringLiteral("音1"));
        QCOMPARE(f.cmb_Sound->count(), 23);
        QCOMPARE(f.cb_Key1->count(), 29);
        QCOMPARE(f.cb_KeyAdd1->count(), 4);
        QVERIFY(f.lbl_Size->text().isEmpty());
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        QVERIFY(!QFile::exists(fx.settingsPath()));
        QVERIFY(!f.tm_Min->isActive());
    }

    void restoresStoredValues_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::newRow("timer on by 2") << QByteArray("TimerEnabled=2\r\n") << "chk_Timer"
                                       << "1";
        QTest::newRow("timer off by yes") << QByteArray("TimerEnabled=yes\r\n") << "chk_Timer"
                                          << "0";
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
        QTest::newRow("cap 0x40") << QByteArray("FolderCapacitySize=0x40\r\n") << "edt_Capa"
                                  << "64";
        QTest::newRow("cap abc") << QByteArray("FolderCapacitySize=abc\r\n") << "edt_Capa"
                                 << "100";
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
        FormFixture fx;
        fx.writeSettings(stored);
        TForm1& f = fx.start();
        QObject* c = f.findChild<QObject*>(control);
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
        FormFixture fx;
        fx.writeSettings(
            "TimerEnabled=1\r\nTimerNumber=0\r\nblTimerSecMode=1\r\n; a comment\r\nMine=kept\r\n");
        TForm1& f = fx.start();
        QVERIFY(f.Timer1->isActive());
        QCOMPARE(f.Timer1->interval(), 1000);
        QCOMPARE(f.lbl_Timer->text(), QStringLiteral("秒毎"));
        QCOMPARE(f.lbl_Timer->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        const QByteArray text = fx.settingsText();
        QVERIFY(text.contains("TimerEnabled=1\r\n"));
        QVERIFY(text.contains("Mine=kept\r\n"));
        QVERIFY(!text.contains("comment"));
    }

    void minSwitchOnlyAsFirstArgumentExactly_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("minimises");
        QTest::newRow("/min") << QStringList{"kasumiro", "/min"} << true;
        QTest::newRow("/MIN") << QStringList{"kasumiro", "/MIN"} << false;
        QTest::newRow("second") << QStringList{"kasumiro", "-x", "/min"} << false;
    }
    void minSwitchOnlyAsFirstArgumentExactly() {
        QFETCH(QStringList, args);
        QFETCH(bool, minimises);
        FormFixture fx;
        TForm1& f = fx.start(args);
        QCOMPARE(f.tm_Min->isActive(), minimises);
        if (minimises) {
            QCOMPARE(f.tm_Min->interval(), 1000);
            f.show();
            f.tm_MinTimer();
            QVERIFY(f.isMinimized());
            QVERIFY(!f.tm_Min->isActive());
        }
    }

    void buttonCaptureSavesExactPixelsUnderTimeStampedName() {
        FormFixture fx;
        fx.writeFolderAndRange(10, 20, 30, 40);
        TForm1& f = fx.start();
        f.show();
        QTest::mouseClick(f.btn_ShotRect, Qt::LeftButton);
        // The clock is read once, after the 200 ms wait that takes the window off the screen.
        const QString name = QStringLiteral("2024-03-05_14-07-09_242_固定範囲(ボタン).png");
        QCOMPARE(fx.pictureFiles(), QStringList{name});
        const QImage saved(QDir(fx.pics()).filePath(name));
        QCOMPARE(saved.size(), QSize(30, 40));
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB32),
                 fx.platform.screen->desktop.copy(10, 20, 30, 40));
        QCOMPARE(f.lb_PicList->count(), 1);
        QCOMPARE(f.lb_PicList->currentRow(), 0);
        QVERIFY(f.lbl_Size->text().startsWith(QStringLiteral("(1枚、画像サイズ合計0.00")));
        QVERIFY(!f.blPlaySound);  // spent by the capture sound step
        QCOMPARE(fx.platform.clock->sleeps, (QList<int>{200, 200}));
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
        QVERIFY(fx.platform.clipboard->images.isEmpty());
    }

    void formatAndClipboardOptions_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("clipboard");
        QTest::newRow("png") << QByteArray("PNGorJPGNumber=0\r\n") << ".png" << false;
        QTest::newRow("jpg") << QByteArray("PNGorJPGNumber=1\r\n") << ".jpg" << false;
        QTest::newRow("no selection is jpg") << QByteArray("PNGorJPGNumber=7\r\n") << ".jpg" << false;
        QTest::newRow("jpg + clipboard")
            << QByteArray("PNGorJPGNumber=1\r\nToClipboard1Enabled=1\r\n") << ".jpg" << true;
        QTest::newRow("per-shot option only") << QByteArray("ToClipboard2Enabled=1\r\n") << ".png" << false;
    }
    void formatAndClipboardOptions() {
        QFETCH(QByteArray, stored);
        QFETCH(QString, suffix);
        QFETCH(bool, clipboard);
        FormFixture fx;
        fx.writeFolderAndRange(0, 0, 64, 48, stored);
        TForm1& f = fx.start();
        f.tTxtScshoType = label::kFixedKey;
        f.runHandler([&] { f.CapSave(); });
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
        const double mean = double(error) / (3.0 * saved.width() * saved.height());
        QVERIFY2(suffix == ".png" ? error == 0 : mean < 12, qPrintable(QString::number(mean)));
    }

    void rangesThatGiveNoPictureStillRefreshTheList_data() {
        QTest::addColumn<QRect>("range");
        QTest::addColumn<QSize>("saved");
        QTest::newRow("empty at 5,5") << QRect(5, 5, 0, 0) << QSize();
        QTest::newRow("negative width") << QRect(5, 5, -10, 20) << QSize();
        QTest::newRow("outside the desktop") << QRect(400, 300, 10, 10) << QSize();
        QTest::newRow("clipped at the edge") << QRect(300, 190, 50, 50) << QSize(20, 10);
        QTest::newRow("at 0,0 with a width") << QRect(0, 0, 1, 1) << QSize(1, 1);
    }
    void rangesThatGiveNoPictureStillRefreshTheList() {
        QFETCH(QRect, range);
        QFETCH(QSize, saved);
        FormFixture fx;
        fx.writeFolderAndRange(range.x(), range.y(), range.width(), range.height(),
                               "SoundEnabled=1\r\nSoundName=高ミ\r\n");
        TForm1& f = fx.start();
        QFile(QDir(fx.pics()).filePath("old.png")).open(QIODevice::WriteOnly);
        f.runHandler([&] { f.CapSave(); });
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        QCOMPARE(fx.pictureFiles().size(), saved.isValid() ? 2 : 1);
        QCOMPARE(f.lb_PicList->count(), fx.pictureFiles().size());  // refreshed either way
        // Only a capture that produced a picture is announced.
        QCOMPARE(fx.platform.audio->played, saved.isValid() ? QStringList{"tone:660:200"} : QStringList{});
        QVERIFY(!f.blPlaySound);
        if (saved.isValid()) {
            QStringList made = fx.pictureFiles();
            made.removeAll("old.png");
            QCOMPARE(QImage(QDir(fx.pics()).filePath(made.value(0))).size(), saved);
        }
    }

    void missingFolderOrRangeIsReported() {
        {
            FormFixture fx;
            fx.writeSettings("Folder=/\r\nX=1\r\nTimerEnabled=1\r\n");  // one character: no folder
            TForm1& f = fx.start();
            f.runHandler([&] { f.CapSave(); });
            QCOMPARE(fx.platform.dialogs->messages, QStringList{message::kNoFolder});
            QCOMPARE(fx.platform.screen->grabs, 0);
            QVERIFY(f.Timer1->isActive());  // the folder message leaves the timer running
        }
        {
            FormFixture fx;
            fx.writeFolderAndRange(0, 0, 0, 0, "TimerEnabled=1\r\n");
            TForm1& f = fx.start();
            f.runHandler([&] { f.CapSave(); });
            QCOMPARE(fx.platform.dialogs->messages, QStringList{message::kNoRange});
            QCOMPARE(fx.platform.screen->grabs, 0);
            QVERIFY(!f.Timer1->isActive());
            QVERIFY(!f.chk_Timer->isChecked());
            QVERIFY(fx.settingsText().contains("TimerEnabled=0\r\n"));
        }
    }

    void failedWriteShowsErrorLeavesNoPartialFileAndRestoresWindow() {
        FormFixture fx;
        fx.writeFolderAndRange(0, 0, 8, 8);
        TForm1& f = fx.start();
        f.show();
        // A folder standing where the picture should go makes the final rename fail.
        const QString name = QStringLiteral("2024-03-05_14-07-09_242_固定範囲(ボタン).png");
        QDir(fx.pics()).mkdir(name);
        QTest::mouseClick(f.btn_ShotRect, Qt::LeftButton);
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.dialogs->errors.first().contains(name));
        QCOMPARE(fx.pictureFiles(), QStringList());  // no temporary file left behind
        QVERIFY(f.isVisible());
        QCOMPARE(f.lb_PicList->count(), 0);  // the follow-up did not run
    }

    void timerTicks() {
        FormFixture fx;
        fx.writeFolderAndRange(0, 0, 4, 4, "TimerEnabled=1\r\n");
        TForm1& f = fx.start();
        f.Timer1Timer();
        QCOMPARE(fx.pictureFiles(),
                 QStringList{QStringLiteral("2024-03-05_14-07-09_042_固定範囲(タイマー).png")});
        QVERIFY(f.Timer1->isActive());

        QDir(fx.pics()).removeRecursively();
        f.Timer1Timer();
        QCOMPARE(fx.platform.dialogs->messages, QStringList{message::kNoFolder});
        QVERIFY(!f.Timer1->isActive());
        QVERIFY(!f.chk_Timer->isChecked());
        QVERIFY(!f.cb_Timer->isEnabled());
        QVERIFY(fx.settingsText().contains("TimerEnabled=0\r\n"));
    }

    void intervalChangeAndSecondsMode() {
        FormFixture fx;
        fx.writeSettings("TimerEnabled=1\r\n");
        TForm1& f = fx.start();
        f.cb_Timer->setCurrentIndex(4);
        f.cb_TimerChange();
        QCOMPARE(f.Timer1->interval(), 5 * 60000);
        QVERIFY(fx.settingsText().contains("TimerNumber=4\r\n"));

        f.lbl_TimerMouseDown(Qt::RightButton);  // no Shift: nothing
        f.lbl_TimerMouseDown(Qt::LeftButton);
        QCOMPARE(f.lbl_Timer->text(), QStringLiteral("分毎"));
        fx.platform.input->shift = true;
        f.lbl_TimerMouseDown(Qt::LeftButton);  // Shift, wrong button: nothing
        QVERIFY(fx.platform.dialogs->messages.isEmpty());

        f.lbl_TimerMouseDown(Qt::RightButton);
        QCOMPARE(f.lbl_Timer->text(), QStringLiteral("秒毎"));
        QCOMPARE(f.Timer1->interval(), 5 * 1000);
        QVERIFY(fx.platform.dialogs->messages.last().startsWith(
            QStringLiteral("自動スクショの単位を「秒」に変更しました。")));
        QVERIFY(fx.settingsText().contains("blTimerSecMode=1\r\n"));
        f.lbl_TimerMouseDown(Qt::RightButton);
        QCOMPARE(f.lbl_Timer->text(), QStringLiteral("分毎"));
        QCOMPARE(f.Timer1->interval(), 5 * 60000);
        QCOMPARE(fx.platform.dialogs->messages.last(),
                 QStringLiteral("自動スクショの単位を「分」に戻しました。"));
    }

    void listIsNewestFirstWithCountAndSize() {
        FormFixture fx;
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
        pics.mkpath("old.png");
        pics.mkpath("sub");
        make("sub/deep.png", 7);
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\n");
        TForm1& f = fx.start();
        QStringList items;
        for (int i = 0; i < f.lb_PicList->count(); ++i) items << f.lb_PicList->item(i)->text();
        QCOMPARE(items, (QStringList{"c.PNG", "b.png", "A.jpg"}));
        QCOMPARE(f.FTotalSize, 1524);
        QCOMPARE(f.lb_PicList->currentRow(), 0);
        // 1524 bytes: 0.0015 after the first rounding, and that tie goes to the even 0.002.
        QCOMPARE(f.lbl_Size->text(), QStringLiteral("(3枚、画像サイズ合計0.002MB)"));
    }

    void choosingAFolder() {
        FormFixture fx;
        TForm1& f = fx.start();
        fx.platform.dialogs->folderAnswers.push_back(std::nullopt);
        QTest::mouseClick(f.btn_Folder, Qt::LeftButton);
        QVERIFY(!QFile::exists(fx.settingsPath()));
        QCOMPARE(fx.platform.dialogs->folderTitles, QStringList{QStringLiteral("フォルダの指定")});

        fx.platform.dialogs->folderAnswers.push_back(fx.pics());
        QTest::mouseClick(f.btn_Folder, Qt::LeftButton);
        QCOMPARE(f.lbl_Folder->text(), fx.pics());
        QCOMPARE(IniFile(fx.settingsPath()).readString("System", "Folder", ""), fx.pics());
        QCOMPARE(f.lbl_Size->text(), QStringLiteral("(0枚、画像サイズ合計0.000MB)"));

        QTest::mouseClick(f.btn_OpenFolder, Qt::LeftButton);
        QCOMPARE(fx.platform.shell->calls.size(), 1);
        QCOMPARE(fx.platform.shell->calls.first().program, fx.pics());
    }

    void closingSavesPositionAndKeepsUnknownKeys() {
        FormFixture fx;
        fx.writeSettings("Top2=-30\r\nLeft2=40\r\nUnknownKey=stays\r\n");
        TForm1& f = fx.start();
        QCOMPARE(f.pos(), QPoint(40, -30));
        f.show();
        f.move(123, 45);
        f.close();
        const IniFile ini(fx.settingsPath());
        QCOMPARE(ini.readInteger("System", "Top2", 0), f.pos().y());
        QCOMPARE(ini.readInteger("System", "Left2", 0), f.pos().x());
        QCOMPARE(ini.readString("System", "UnknownKey", ""), QStringLiteral("stays"));
    }

    void hintsAndWheel() {
        FormFixture fx;
        TForm1& f = fx.start();
        QCOMPARE(TForm1::hintOf(f.Label17), QString());
        QCOMPARE(TForm1::hintOf(f.GroupBox2), QString());
        QVERIFY(!f.edt_Capa->isEnabled());
        QCOMPARE(TForm1::hintOf(f.edt_Capa),
                 QStringLiteral("画像サイズ合計(MB)の最大値を半角数値で入力してください。"));
        QCOMPARE(TForm1::hintOf(f.lbl_Folder), TForm1::hintOf(f.btn_OpenFolder));
        f.ShowHintInStatusBar(TForm1::hintOf(f.btn_ShotRect));
        QCOMPARE(f.StatusBar1->text(), QStringLiteral("指定した範囲をスクショしたい時にお使いください。"));
        for (QWidget* w : f.findChildren<QWidget*>())
            QVERIFY2(w->toolTip().isEmpty(), qPrintable(w->objectName()));

        f.show();
        f.cb_Timer->setEnabled(true);
        f.cb_Timer->setCurrentIndex(3);
        QWheelEvent wheel(QPointF(5, 5), f.cb_Timer->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.cb_Timer, &wheel);
        QCOMPARE(f.cb_Timer->currentIndex(), 3);
    }
};

QTEST_MAIN(FormStartupCapture)
#include "test_form_startup_capture.moc"
