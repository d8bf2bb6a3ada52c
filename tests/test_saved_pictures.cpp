// The saved pictures on fakes: the size cap and its field, the list's mouse actions and the
// editor choice.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "capture/range_overlay.h"
#include "pictures/integer_text.h"
#include "settings/ini_file.h"
#include "tests/hostile_pictures.h"
#include "tests/modal_steps.h"
#include "tests/program_fixture.h"

namespace {

constexpr qint64 MB = 1048576;

// The whole text is compared, including the \n\r order of its breaks, so a change to the wording
// or the breaks in the program has to be made here as well.
const QString kCapOnNotice = QStringLiteral(
    "自動削除機能がオンになりました。\n\r消えて困る画像は保存フォルダから移動しておいてください。\n\r"
    "(削除された画像はゴミ箱に入ります)");
const QString kNoEditor = QStringLiteral("指定されたShift+右クリック用アプリが存在しません");

// Oldest first: index 0 gets the earliest time stamp, so it sits at the bottom of the list.
QString stampedName(int index) {
    // The index is padded to two digits, so 3 gives "00-03" and text order matches number order.
    // Without the padding, "10" would sort before "2" and the bottom of the list would no longer
    // be index 0.
    return QStringLiteral("2024-01-01_00-%1-00_000_固定範囲(キー).png").arg(index, 2, 10, QLatin1Char('0'));
}

// Sparse files of the given sizes, listed top to bottom (newest first).
QStringList makeSizedPictures(const ProgramFixture& fx, const QList<qint64>& topToBottom) {
    // The result runs opposite to the argument, so it can be compared directly with the order in
    // which pictures go to the trash.
    QStringList paths;  // bottom first
    // Two counters run against each other. For sizes {20, 30, 60}, i = 2 pairs with age 0, so the
    // 60 gets the oldest name and comes first in the result, and the 20 gets age 2 and comes last.
    for (qsizetype i = topToBottom.size() - 1, age = 0; i >= 0; --i, ++age) {
        QFile f(QDir(fx.pics()).filePath(stampedName(int(age))));
        // resize() sets the length without writing data, which keeps a 5 GB case cheap on file
        // systems with sparse files. A failure returns an empty list, which a caller can notice by
        // comparing the sizes of the two lists.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(topToBottom[i])) return {};
        paths << f.fileName();
    }
    return paths;
}

// The seed only changes the red channel: seeds 0 to 3 give 0, 40, 80 and 120, and seed 7 gives 280
// % 256 = 24. Green reaches at most 22 * 11 = 242 and blue 16 * 13 = 208, so no channel overflows
// and pictures with these seeds never compare equal.
QImage patterned(int seed) {
    QImage image(23, 17, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(seed * 40 % 256, x * 11, y * 13));
    return image;
}

// Sends the event straight to the field instead of moving the focus, so the result does not depend
// on whether the window is shown or active. sendEvent() returns after the handler has run, so the
// field can be checked at once.
void leaveField(QLineEdit* field, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(field, &out);
}

// A made-up Leave event, delivered synchronously. The real pointer never has to be over the
// widget, and the event may live on the stack because sendEvent() does not take ownership.
void pointerLeaves(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

QString storedValue(const ProgramFixture& fx, const QString& key) {
    return IniFile(fx.settingsPath()).readString(QStringLiteral("System"), key, QStringLiteral("<none>"));
}

// Far from the picture list: a right click there acts on the selected picture.
const QPoint kNowhereNear(-10000, -10000);

QListWidget* pictureList(ProgramFixture& fx) { return fx.control<QListWidget>("lb_PicList"); }

// The right button pressed on the picture list with the pointer (as the window system reports it)
// at global.
void rightClickAt(ProgramFixture& fx, QPoint global, bool shift = false) {
    // Both fakes must be set before the click, because the handler runs inside mouseClick(). The
    // event then carries the opposite Shift state: with shift true it has no modifier, so a
    // handler that trusted the event would copy where it should open the editor, and the other way
    // round.
    fx.platform.input->cursor = global;
    fx.platform.input->shift = shift;
    // The event's own position and modifiers say otherwise; they must not count.
    QTest::mouseClick(pictureList(fx)->viewport(), Qt::RightButton,
                      shift ? Qt::NoModifier : Qt::ShiftModifier, QPoint(1, 1));
}

// The check that ends every capture, run as the program runs a handler.
// A per-shot capture the user cancels with Esc: the pipeline ends it with its size-cap check, with
// no new picture to count.
void captureCancelledByUser(ProgramFixture& fx) {
    Program& p = *fx.program;
    fx.window().show();
    // The step has to be registered before the capture starts, since the overlay is modal and
    // captureRegion() does not come back until it closes.
    whenModalOpens<RangeOverlay>([](RangeOverlay& overlay) { QTest::keyClick(&overlay, Qt::Key_Escape); },
                                 &fx.window());
    // Goes through the reporter instead of calling the pipeline bare, because callers look in
    // dialogs->errors afterwards for what the check reported.
    p.reporter().run([&p] { p.pipeline().captureRegion(CaptureTrigger::RegionKey); });
}

// A window showing four pictures with different pixels ("d" newest at the top, "a" at the bottom).
struct ListFixture : ProgramFixture {
    // Null until start() has built the window, so it is set near the end of the constructor.
    QListWidget* list = nullptr;
    // The order matters: pictures and settings must be on disk before start(), and the list can
    // only be looked up after it. Extra settings follow the Folder line and need their own line
    // ends.
    explicit ListFixture(const QByteArray& settings = {}) {
        // Index 0 is "a" and index 3 is "d". As "d" is at the top, row r shows patterned(3 - r):
        // row 1 is "c" with seed 2, and row 2 is "b" with seed 1.
        for (int i = 0; i < 4; ++i)
            patterned(i).save(QDir(pics()).filePath(QStringLiteral("%1.png").arg(QChar(u'a' + i))));
        writeSettings("Folder=" + pics().toUtf8() + "\r\n" + settings);
        start();
        window().show();
        list = pictureList(*this);
        // Forces the layout now. Item views lay out lazily, and without this visualItemRect()
        // could give positions that are not yet valid, as no event loop has run.
        list->doItemsLayout();
    }
    // visualItemRect() answers in viewport coordinates, so the viewport does the mapping. Mapping
    // through the list itself would be off by its frame.
    QPoint globalCentreOfRow(int row) const {
        const QRect r = list->visualItemRect(list->item(row));
        return list->viewport()->mapToGlobal(r.center());
    }
    // The leading :: is needed, since the plain name would find this member and hide the free
    // function.
    void rightClickAt(QPoint global, bool shift = false) { ::rightClickAt(*this, global, shift); }
    QString path(const QString& name) const { return QDir(pics()).filePath(name); }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name then runs once for each row. Tests that need the program build their own fixture
// inside the slot, so settings, pictures and recorded calls do not carry over from one row or test
// to the next.
class SavedPictures : public QObject {
    Q_OBJECT
  private slots:
    void strictIntegerConversion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");  // empty: not an integer
        // The rules the rows pin down: blanks are allowed in front but not behind or between, a
        // sign may precede either hexadecimal prefix, and decimals must fit 32 signed bits.
        // Hexadecimal is taken as a 32-bit pattern, so 0xFFFFFFFF is -1, while 0x100000000 needs a
        // 33rd bit and is refused. The last row holds full-width digits, which do not count as
        // digits here.
        const QList<std::pair<const char*, const char*>> cases = {{"250", "250"},
                                                                  {"  42", "42"},
                                                                  {"+7", "7"},
                                                                  {"-5", "-5"},
                                                                  {"0", "0"},
                                                                  {"$10", "16"},
                                                                  {"0x10", "16"},
                                                                  {"-$10", "-16"},
                                                                  {"0xFFFFFFFF", "-1"},
                                                                  {"2147483647", "2147483647"},
                                                                  {"-2147483648", "-2147483648"},
                                                                  {"2147483648", ""},
                                                                  {"0x100000000", ""},
                                                                  {"", ""},
                                                                  {"abc", ""},
                                                                  {"12a", ""},
                                                                  {"42 ", ""},
                                                                  {"4 2", ""},
                                                                  {"-", ""},
                                                                  {"$", ""},
                                                                  {"1.5", ""},
                                                                  {"１２", ""}};
        // The text goes through fromUtf8() because the full-width row is not ASCII.
        for (const auto& [text, value] : cases)
            QTest::newRow(text) << QString::fromUtf8(text) << QString(value);
    }
    void strictIntegerConversion() {
        QFETCH(QString, text);
        QFETCH(QString, value);
        const std::optional<int> got = integerFromText(text);
        // A refused text becomes a null string, which QCOMPARE treats as equal to the empty string
        // in the table. A real zero becomes "0", so it cannot be mistaken for a refusal.
        QCOMPARE(got ? QString::number(*got) : QString(), value);
    }

    // The check after a capture: pictures go from the bottom until the total is within the cap.
    void capWalk_data() {
        QTest::addColumn<QList<qint64>>("sizes");  // top to bottom
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("cap");
        QTest::addColumn<int>("moved");  // how many from the bottom
        // The total is 110. The 60 at the bottom goes first and leaves 50, which is within 100, so
        // the walk stops after one picture.
        QTest::newRow("20/30/60 over 100") << QList<qint64>{20 * MB, 30 * MB, 60 * MB} << true << "100" << 1;
        // The limit itself is allowed: a total of exactly 100 moves nothing. The next row adds a
        // single byte and loses its bottom picture.
        QTest::newRow("equal to the cap") << QList<qint64>{50 * MB, 50 * MB} << true << "100" << 0;
        QTest::newRow("one byte over") << QList<qint64>{50 * MB, 50 * MB + 1} << true << "100" << 1;
        // Parentheses make ten copies of 512 MB, where braces would make a list of two numbers.
        // The total of 5120 falls to 4608 and then to 4096, which equals the cap, so two go. 4096
        // MB is 2^32 bytes, so the arithmetic must be wider than 32 bits.
        QTest::newRow("4096 over 5 GB") << QList<qint64>(10, 512 * MB) << true << "4096" << 2;
        QTest::newRow("cap off") << QList<qint64>{20 * MB, 30 * MB, 60 * MB} << false << "1" << 0;
        // Six bytes are still over a cap of 0, so the pictures go one by one until none is left.
        QTest::newRow("cap 0 empties") << QList<qint64>{1, 2, 3} << true << "0" << 3;
        // Even an empty folder's total of 0 is above -5, so here the walk has to end because the
        // list runs out and not because the total fits.
        QTest::newRow("negative cap empties") << QList<qint64>{1 * MB, 2} << true << "-5" << 2;
        // 0x64 is 100, so this must behave exactly like the first row.
        QTest::newRow("hexadecimal cap") << QList<qint64>{20 * MB, 30 * MB, 60 * MB} << true << "0x64" << 1;
        QTest::newRow("empty folder") << QList<qint64>{} << true << "0" << 0;
    }
    void capWalk() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(bool, on);
        QFETCH(QString, cap);
        QFETCH(int, moved);
        ProgramFixture fx;
        const QStringList bottomFirst = makeSizedPictures(fx, sizes);
        // Stops here if a file could not be made, since makeSizedPictures() then returns an empty
        // list.
        QCOMPARE(bottomFirst.size(), sizes.size());
        // Only the switch is stored. The cap itself is typed into the field below, which lets a
        // row use any text.
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\nFolderCapacityEnabled=" + (on ? "1" : "0") +
                         "\r\n");
        Program& p = fx.start();
        // The field is set but never left, so the check must read its current text and not a
        // stored number. setText() also works in the "cap off" row, where the user could not type.
        fx.control<QLineEdit>("edt_Capa")->setText(cap);

        captureCancelledByUser(fx);

        QListWidget* list = pictureList(fx);
        // Compares order as well as content: the oldest picture has to go first, then the next one
        // up.
        QCOMPARE(fx.platform.trash->moved, bottomFirst.mid(0, moved));
        QCOMPARE(list->count(), sizes.size() - moved);
        // sizes runs from top to bottom and pictures go from the bottom, so the survivors are its
        // first entries. For 20/30/60 with one moved, 20 + 30 = 50 MB must remain in the folder's
        // own total.
        qint64 left = 0;
        for (qsizetype i = 0; i < sizes.size() - moved; ++i) left += sizes[i];
        QCOMPARE(p.pictureFolder().totalBytes(), left);
        if (list->count() > 0) QCOMPARE(list->currentRow(), 0);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
    }

    void aPictureThatCannotBeMovedEndsTheCheckWithOneBox() {
        ProgramFixture fx;
        const QStringList bottomFirst = makeSizedPictures(fx, {20 * MB, 30 * MB, 60 * MB});
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\nFolderCapacityEnabled=1\r\n");
        fx.start();
        fx.control<QLineEdit>("edt_Capa")->setText(QStringLiteral("10"));
        // The total is 110 against a cap of 10. The 60 goes, the 30 is refused, and the walk must
        // end there although 50 is still over the cap.
        fx.platform.trash->refused << bottomFirst[1];

        captureCancelledByUser(fx);

        QCOMPARE(fx.platform.trash->moved, QStringList{bottomFirst[0]});
        // attempts also records refused moves. The third picture is absent from it, which shows
        // the walk neither skipped ahead nor tried the refused one again.
        QCOMPARE(fx.platform.trash->attempts, QStringList({bottomFirst[0], bottomFirst[1]}));
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.dialogs->errors.first().contains(bottomFirst[1]));
        QCOMPARE(pictureList(fx)->count(), 2);
    }

    void everyCaptureEndsWithTheCheck() {
        ProgramFixture fx;
        makeSizedPictures(fx, {3 * MB});
        // The cap comes from the file this time, and the stored range lets the button take a
        // picture without asking for a selection.
        fx.writeFolderAndRange(0, 0, 40, 30, "FolderCapacityEnabled=1\r\nFolderCapacitySize=0\r\n");
        fx.start();
        fx.window().show();
        QTest::mouseClick(fx.control<QPushButton>("btn_ShotRect"), Qt::LeftButton);
        // A cap of 0 sends every picture away, the one just saved included.
        QCOMPARE(fx.platform.trash->moved.size(), 2);
        // The files are gone from the folder as well, so the list and the disk agree.
        QVERIFY(fx.pictureFiles().isEmpty());
        QCOMPARE(pictureList(fx)->count(), 0);
    }

    void aCancelledSelectionStillRunsTheCheck() {
        ProgramFixture fx;
        makeSizedPictures(fx, {2 * MB});
        fx.writeSettings("Folder=" + fx.pics().toUtf8() +
                         "\r\nFolderCapacityEnabled=1\r\nFolderCapacitySize=1\r\n");
        Program& p = fx.start();
        fx.window().show();
        // Proves that the overlay really opened and was cancelled. Without the flag, a capture
        // that ended before the selection would pass just the same.
        bool overlayShown = false;
        whenModalOpens<RangeOverlay>(
            [&](RangeOverlay& overlay) {
                overlayShown = true;
                QTest::keyClick(&overlay, Qt::Key_Escape);
            },
            &fx.window());
        p.reporter().run([&p] { p.pipeline().captureRegion(CaptureTrigger::RegionKey); });
        QVERIFY(overlayShown);
        // The 2 MB picture is over the cap of 1 and goes, even though the cancelled capture added
        // nothing.
        QCOMPARE(fx.platform.trash->moved.size(), 1);
        QCOMPARE(pictureList(fx)->count(), 0);
    }

    void aFieldThatHoldsNoIntegerStopsTheCheck() {
        ProgramFixture fx;
        makeSizedPictures(fx, {3 * MB});
        // With a stored cap of 1 the 3 MB picture would have to go. The check must not fall back
        // to that stored number when the field holds something unreadable.
        fx.writeFolderAndRange(0, 0, 40, 30, "FolderCapacityEnabled=1\r\nFolderCapacitySize=1\r\n");
        fx.start();
        fx.window().show();
        fx.control<QLineEdit>("edt_Capa")
            ->setText(QStringLiteral("12a"));  // still being typed: no exit, no leave
        QTest::mouseClick(fx.control<QPushButton>("btn_ShotRect"), Qt::LeftButton);
        QCOMPARE(fx.platform.dialogs->errors,
                 QStringList{QStringLiteral("'12a' は有効な整数値ではありません。")});
        // The unreadable cap is found before the first move, so not even one picture is tried.
        QVERIFY(fx.platform.trash->attempts.isEmpty());
        QCOMPARE(fx.pictureFiles().size(), 2);  // the picture itself is saved
        QVERIFY(fx.window().isVisible());
    }

    void fieldNormalisation_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Text that is not an integer falls back to 100, and so do an empty field and a number
        // beyond 32 bits.
        QTest::newRow("letters") << "abc"
                                 << "100";
        QTest::newRow("empty") << ""
                               << "100";
        QTest::newRow("too big") << "99999999999"
                                 << "100";
        QTest::newRow("blanks and sign") << "  +250"
                                         << "250";
        QTest::newRow("hexadecimal") << "$20"
                                     << "32";
        // A negative number is a valid integer, so it is neither raised to 0 nor replaced by the
        // fallback.
        QTest::newRow("negative stays") << "-3"
                                        << "-3";
    }
    void fieldNormalisation() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        ProgramFixture fx;
        // The stored 70 differs from all the expected texts, so a fallback to 100 cannot be
        // confused with the old value coming back, and a write to the file shows up.
        fx.writeSettings("FolderCapacityEnabled=1\r\nFolderCapacitySize=70\r\n");
        fx.start();
        QLineEdit* field = fx.control<QLineEdit>("edt_Capa");

        // Leaving with the keyboard shows the number but stores nothing.
        field->setText(typed);
        leaveField(field);
        QCOMPARE(field->text(), shown);
        QCOMPARE(storedValue(fx, QStringLiteral("FolderCapacitySize")), QStringLiteral("70"));

        // The pointer leaving stores it.
        field->setText(typed);
        // The raw text was typed in again before this, because the first leave had already
        // replaced it with the clean number.
        pointerLeaves(field);
        QCOMPARE(field->text(), shown);
        QCOMPARE(storedValue(fx, QStringLiteral("FolderCapacitySize")), shown);
    }

    // The greyed field (the cap off) stores its number too when the pointer leaves it.
    void thePointerLeavingTheGreyedFieldStoresIt() {
        ProgramFixture fx;
        // No switch is stored, so the cap is off and the field is greyed. 0x46 is 4 * 16 + 6 = 70.
        fx.writeSettings("FolderCapacitySize=0x46\r\n");
        fx.start();
        QLineEdit* field = fx.control<QLineEdit>("edt_Capa");
        QVERIFY(!field->isEnabled());
        QCOMPARE(field->text(), QStringLiteral("70"));
        // Qt withholds mouse and key events from a disabled widget but still delivers Leave, so
        // the handler runs for the greyed field too.
        pointerLeaves(field);
        // The file held 0x46 until now, so finding "70" proves that it was written again in
        // decimal.
        QCOMPARE(storedValue(fx, QStringLiteral("FolderCapacitySize")), QStringLiteral("70"));
    }

    void focusLostToAnotherWindowIsNoExit() {
        ProgramFixture fx;
        fx.writeSettings("FolderCapacityEnabled=1\r\n");
        fx.start();
        QLineEdit* field = fx.control<QLineEdit>("edt_Capa");
        field->setText(QStringLiteral("25x"));
        // Switching to another window also takes the focus, but the user may come back and go on
        // typing. "25x" would turn into 100 if this counted as leaving, so the unchanged text
        // shows that it does not.
        leaveField(field, Qt::ActiveWindowFocusReason);
        QCOMPARE(field->text(), QStringLiteral("25x"));
    }

    void switchingTheCap() {
        ProgramFixture fx;
        fx.writeSettings("FolderCapacitySize=70\r\n");
        fx.start();
        QCheckBox* box = fx.control<QCheckBox>("chk_Capa");
        QLineEdit* field = fx.control<QLineEdit>("edt_Capa");
        QVERIFY(!box->isChecked());
        QVERIFY(!field->isEnabled());
        QVERIFY(box->isEnabled());

        // Clicks near the left edge, on the box itself. The middle of a wide check box can lie
        // beyond its label, where a click does not toggle it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QVERIFY(field->isEnabled());
        QCOMPARE(fx.platform.dialogs->messages, QStringList{kCapOnNotice});
        QCOMPARE(storedValue(fx, QStringLiteral("FolderCapacityEnabled")), QStringLiteral("1"));

        // The second click switches the cap off. The count below stays at 1, because only
        // switching it on shows the notice.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QVERIFY(!field->isEnabled());
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        QCOMPARE(storedValue(fx, QStringLiteral("FolderCapacityEnabled")), QStringLiteral("0"));
        QVERIFY(fx.platform.trash->attempts.isEmpty());  // switching deletes nothing by itself
    }

    void aStoredCapShowsTheNoticeAtEveryStart() {
        ProgramFixture fx;
        fx.writeSettings("FolderCapacityEnabled=1\r\nFolderCapacitySize=0x40\r\n");
        // Both rounds use one fixture, so the fake dialogs keep their messages and the count must
        // equal the round number.
        for (int run = 1; run <= 2; ++run) {
            fx.start();
            QVERIFY(fx.control<QCheckBox>("chk_Capa")->isChecked());
            QVERIFY(fx.control<QLineEdit>("edt_Capa")->isEnabled());
            // The stored 0x40 is shown in decimal, 4 * 16 = 64.
            QCOMPARE(fx.control<QLineEdit>("edt_Capa")->text(), QStringLiteral("64"));
            QCOMPARE(fx.platform.dialogs->messages.size(), run);
            QCOMPARE(fx.platform.dialogs->messages.last(), kCapOnNotice);
        }
    }

    void rightClickCopiesThePictureUnderThePointer() {
        ListFixture fx;
        QListWidget* list = fx.list;
        QCOMPARE(list->currentRow(), 0);
        // Row 0 is selected at this point, so a copy of "b" can only come from the item under the
        // pointer, which must also become the selected one.
        fx.rightClickAt(fx.globalCentreOfRow(2));
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(fx.platform.clipboard->images.size(), 1);
        QCOMPARE(fx.platform.clipboard->images.last(), patterned(1));  // "b", third from the top

        // Below the last item: the selected picture.
        const QWidget* area = list->viewport();
        // The four rows do not fill the viewport, so a point 5 pixels above its lower edge has no
        // item under it.
        fx.rightClickAt(area->mapToGlobal(QPoint(20, area->height() - 5)));
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(fx.platform.clipboard->images.last(), patterned(1));

        // Outside the list: no item there either.
        fx.rightClickAt(area->mapToGlobal(QPoint(area->width() + 40, 3)));
        QCOMPARE(list->currentRow(), 2);

        // Left and middle buttons copy nothing; the middle one selects nothing either.
        const qsizetype copies = fx.platform.clipboard->images.size();
        // The reported pointer is put on row 0, so a handler that answered to the wrong button
        // would have a picture there to copy.
        fx.platform.input->cursor = fx.globalCentreOfRow(0);
        const QPoint row0 = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::MiddleButton, {}, row0);
        QCOMPARE(list->currentRow(), 2);
        // The left click may select row 0, but the number of copies must stay as it was.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row0);
        QCOMPARE(fx.platform.clipboard->images.size(), copies);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
    }

    // A list with pictures always has exactly one selected: the user's ways of unselecting
    // leave it, and the right click acts on it.
    void oneItemStaysSelected_data() {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("Ctrl + click on the selected item") << "ctrl click";
        QTest::newRow("Ctrl + Space") << "ctrl space";
        QTest::newRow("click below the last item") << "click below";
        QTest::newRow("Ctrl + click below the last item") << "ctrl click below";
    }
    void oneItemStaysSelected() {
        QFETCH(QString, gesture);
        ListFixture fx;
        QListWidget* list = fx.list;
        QWidget* area = list->viewport();
        const QPoint row1 = list->visualItemRect(list->item(1)).center();
        // Starts from row 1 and not from the initial row 0, so a program that merely reselected
        // the top row would fail the checks below.
        QTest::mouseClick(area, Qt::LeftButton, {}, row1);
        QCOMPARE(list->selectedItems().size(), 1);
        // Free space under the four rows, where a plain click in a list view normally clears the
        // selection.
        const QPoint below(20, area->height() - 5);
        if (gesture == "ctrl click")
            QTest::mouseClick(area, Qt::LeftButton, Qt::ControlModifier, row1);
        else if (gesture == "ctrl space")
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        else
            QTest::mouseClick(area, Qt::LeftButton,
                              gesture == "click below" ? Qt::NoModifier : Qt::ControlModifier, below);
        QCOMPARE(list->selectedItems().size(), 1);
        // The same item has to stay selected. It is not enough that some item is.
        QCOMPARE(list->selectedItems().first(), list->item(1));

        // With no item under the pointer the right click falls back to the selected picture, which
        // shows that the actions see the same selection as the list.
        fx.rightClickAt(kNowhereNear);
        QCOMPARE(fx.platform.clipboard->images.size(), 1);
        QCOMPARE(fx.platform.clipboard->images.last(), patterned(2));  // "c", second from the top
    }

    void copiesUpperCaseNamesAndJpeg() {
        ProgramFixture fx;
        // QImage picks the format from the suffix without regard to case, so this is a PNG and
        // keeps its pixels exactly.
        patterned(7).save(QDir(fx.pics()).filePath(QStringLiteral("X.PNG")));
        patterned(3).save(QDir(fx.pics()).filePath(QStringLiteral("y.jpg")), "JPEG", 100);
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\n");
        fx.start();
        QListWidget* list = pictureList(fx);
        QCOMPARE(list->item(0)->text(), QStringLiteral("y.jpg"));
        rightClickAt(fx, kNowhereNear);  // the pointer is nowhere near: the selected one
        QCOMPARE(fx.platform.clipboard->images.size(), 1);
        // Only the size is compared, because JPEG loses detail even at quality 100. The PNG
        // further down is compared pixel by pixel.
        QCOMPARE(fx.platform.clipboard->images.last().size(), QSize(23, 17));
        list->setCurrentRow(1);
        rightClickAt(fx, kNowhereNear);
        QCOMPARE(fx.platform.clipboard->images.last(), patterned(7));
    }

    void aPictureThatCannotBeReadIsReportedAndTheClipboardKept_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        // One row for each file that hostile::files() supplies, under the name it gives, so a new
        // entry there is tested here without further work.
        for (const auto& [name, contents] : hostile::files())
            QTest::newRow(qPrintable(name)) << name << contents;
    }
    void aPictureThatCannotBeReadIsReportedAndTheClipboardKept() {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        ProgramFixture fx;
        QFile bad(QDir(fx.pics()).filePath(name));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(contents);
        // Closed before the start, so that the program finds the complete contents on disk.
        bad.close();
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\n");
        fx.start();
        rightClickAt(fx, kNowhereNear);
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        // The single error must name the file, and a clipboard without images shows that nothing
        // was put there before reading failed.
        QVERIFY(fx.platform.dialogs->errors.first().contains(bad.fileName()));
        QVERIFY(fx.platform.clipboard->images.isEmpty());

        // A picture deleted since the list was built: nothing at all.
        QVERIFY(bad.remove());
        rightClickAt(fx, kNowhereNear);
        // The count still stands at 1: the second click added no error, unlike a file that exists
        // but cannot be read.
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
    }

    void doubleClickOpensTheSelectedPictureInTheViewer() {
        // An editor is picked and exists, so a double click that went to the editor by mistake
        // would be recorded as "program" and fail.
        ListFixture fx("rdo1=0\r\nrdo2=1\r\nEditorAppPath=/bin/sh\r\n");
        QListWidget* list = fx.list;
        const QPoint local = list->visualItemRect(list->item(1)).center();
        // Selects row 1 first, as the double click opens the selected picture. Row 1 is "c".
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, local);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, local);
        QCOMPARE(fx.platform.shell->calls.size(), 1);
        QCOMPARE(fx.platform.shell->calls.first().what,
                 QStringLiteral("file"));  // the viewer, not the editor
        QCOMPARE(fx.platform.shell->calls.first().program, fx.path(QStringLiteral("c.png")));

        // A picture deleted since the list was built: nothing opens.
        QVERIFY(QFile::remove(fx.path(QStringLiteral("c.png"))));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, local);
        QCOMPARE(list->currentRow(), 1);
        // Still the one call from before the removal, and no error either.
        QCOMPARE(fx.platform.shell->calls.size(), 1);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
    }

    void shiftRightClickOpensTheEditor_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("basicEditor");  // empty: none installed
        QTest::addColumn<QString>("expected");     // program started; empty: the message
        QTest::addColumn<bool>("makeEditor");      // create the picked editor's file
        QTest::newRow("paint found") << QByteArray() << "/usr/bin/kolourpaint"
                                     << "/usr/bin/kolourpaint" << false;
        QTest::newRow("paint missing") << QByteArray() << ""
                                       << "PAINT MISSING" << false;
        // EDITOR is a marker that the test replaces with a temporary path, as that path is not
        // known when the table is built. This row has both editors present while "rdo1" is at its
        // default, so the basic one must win.
        QTest::newRow("paint ignores the picked one")
            << QByteArray("EditorAppPath=EDITOR\r\n") << "/usr/bin/pinta"
            << "/usr/bin/pinta" << true;
        QTest::newRow("picked editor") << QByteArray("rdo1=0\r\nrdo2=1\r\nEditorAppPath=EDITOR\r\n") << ""
                                       << "EDITOR" << true;
        // The basic editor is available here, but a picked program that has gone must lead to the
        // message and not to a silent switch.
        QTest::newRow("picked editor gone")
            << QByteArray("rdo1=0\r\nrdo2=1\r\nEditorAppPath=EDITOR\r\n") << "/usr/bin/kolourpaint"
            << "" << false;
        QTest::newRow("none picked") << QByteArray("rdo1=0\r\nrdo2=1\r\n") << ""
                                     << "" << false;
        // Only "rdo1" leads to the basic editor. With both off, the picked one is used.
        QTest::newRow("both off uses the picked one")
            << QByteArray("rdo1=0\r\nrdo2=0\r\nEditorAppPath=EDITOR\r\n") << ""
            << "EDITOR" << true;
    }
    void shiftRightClickOpensTheEditor() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, basicEditor);
        QFETCH(QString, expected);
        QFETCH(bool, makeEditor);
        QTemporaryDir tools;
        // The blank in the name checks that the path is passed on whole and not split like a
        // command line.
        const QString editor = tools.filePath(QStringLiteral("my ed"));
        // Opening for writing creates an empty file, which is enough: the choice depends on the
        // file being there, and the fake shell only records the call.
        if (makeEditor) QFile(editor).open(QIODevice::WriteOnly);
        // QFETCH made local copies, so replacing the marker leaves the table rows untouched.
        settings.replace("EDITOR", editor.toUtf8());
        expected.replace(QStringLiteral("EDITOR"), editor);
        ProgramFixture fx;
        patterned(1).save(QDir(fx.pics()).filePath(QStringLiteral("a b.png")));
        patterned(2).save(QDir(fx.pics()).filePath(QStringLiteral("c.png")));
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\n" + settings);
        // An empty column leaves the fake as it was built, with no basic editor installed.
        if (!basicEditor.isEmpty()) fx.platform.editors->editor = basicEditor;
        fx.start();
        // "c.png" is listed on top, so the name with a blank is on row 1.
        pictureList(fx)->setCurrentRow(1);  // "a b.png"

        rightClickAt(fx, kNowhereNear, true);

        QVERIFY(fx.platform.clipboard->images.isEmpty());
        // "PAINT MISSING" is a marker and not a path. It asks for the message about missing basic
        // editors, while an empty column asks for the one about the picked program.
        if (expected == "PAINT MISSING") {
            // One box that names the editors looked for; the message for "任意" does not show.
            QCOMPARE(fx.platform.dialogs->messages.size(), 1);
            const QString message = fx.platform.dialogs->messages.first();
            QVERIFY2(message.contains("paintone, painttwo"), qPrintable(message));
            QCOMPARE(message, noBasicEditorMessage(fx.platform.editors->known));
            QVERIFY(fx.platform.shell->calls.isEmpty());
            return;
        }
        if (expected.isEmpty()) {
            QCOMPARE(fx.platform.dialogs->messages, QStringList{kNoEditor});
            QVERIFY(fx.platform.shell->calls.isEmpty());
            return;
        }
        QVERIFY(fx.platform.dialogs->messages.isEmpty());
        QCOMPARE(fx.platform.shell->calls.size(), 1);
        const FakeShell::Call call = fx.platform.shell->calls.first();
        QCOMPARE(call.what, QStringLiteral("program"));
        QCOMPARE(call.program, expected);
        // One argument in spite of the blank in the file name, so no quoting or splitting may take
        // place on the way.
        QCOMPARE(call.args, QStringList{QDir(fx.pics()).filePath(QStringLiteral("a b.png"))});
        // The editor starts in the folder of the pictures.
        QCOMPARE(call.workDir, fx.pics());
    }

    // The picked program's path comes from the settings file: when another user could change that
    // file (its bits, or its folder's), nothing is started and one message says why. "ペイント"
    // takes nothing from the file and is started as before.
    void settingsOthersCanWriteStopThePickedEditor_data() {
        QTest::addColumn<QByteArray>("choice");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("reason");  // empty: the editor starts
        // The reason is the end of the message, after the closing bracket of the quoted part. The
        // two texts differ, so a row also checks which of the two permissions was blamed.
        QTest::newRow("file writable by all") << QByteArray("rdo1=0\r\nrdo2=1\r\n") << 0666 << 0700
                                              << QStringLiteral("」は他のユーザーも書き換えられます");
        QTest::newRow("folder writable by all") << QByteArray("rdo1=0\r\nrdo2=1\r\n") << 0600 << 0777
                                                << QStringLiteral("」に他のユーザーも書き込めます");
        // In a sticky folder others may add files but cannot rename or delete ours, and 0644 keeps
        // them from writing into it. So 01777 alone is no reason to refuse, whereas plain 0777 is.
        QTest::newRow("sticky folder, our file")
            << QByteArray("rdo1=0\r\nrdo2=1\r\n") << 0644 << 01777 << QString();
        QTest::newRow("paint reads no program from the file")
            << QByteArray("rdo1=1\r\nrdo2=0\r\n") << 0666 << 0777 << QString();
    }
    void settingsOthersCanWriteStopThePickedEditor() {
        QFETCH(QByteArray, choice);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QString, reason);
        QTemporaryDir tools;
        const QString editor = tools.filePath(QStringLiteral("editor"));
        // The picked program must exist, otherwise the message about a missing program could
        // appear instead of the one about permissions.
        QFile(editor).open(QIODevice::WriteOnly);
        ProgramFixture fx;
        patterned(1).save(QDir(fx.pics()).filePath(QStringLiteral("a.png")));
        fx.writeSettings("Folder=" + fx.pics().toUtf8() + "\r\n" + choice +
                         "EditorAppPath=" + editor.toUtf8() + "\r\n");
        // A basic editor is there as well, so falling back to it after a refusal would show up as
        // a shell call and fail the test.
        fx.platform.editors->editor = QStringLiteral("/usr/bin/kolourpaint");
        // The mode can only be set once writeSettings() has created the file. chmod() is not
        // subject to the umask, so the bits are exactly those of the row.
        QCOMPARE(::chmod(QFile::encodeName(fx.settingsPath()).constData(), mode_t(fileMode)), 0);
        // QFile's permission flags have no sticky bit, so the system call is used for 01777.
        QCOMPARE(::chmod(QFile::encodeName(fx.dir.path()).constData(), mode_t(folderMode)), 0);
        fx.start();
        pictureList(fx)->setCurrentRow(0);

        rightClickAt(fx, kNowhereNear, true);

        if (reason.isEmpty()) {
            QVERIFY(fx.platform.dialogs->messages.isEmpty());
            QCOMPARE(fx.platform.shell->calls.size(), 1);
        } else {
            QCOMPARE(fx.platform.dialogs->messages.size(), 1);
            const QString message = fx.platform.dialogs->messages.first();
            QVERIFY2(message.startsWith(QStringLiteral("Shift+右クリック用アプリを起動しません。")),
                     qPrintable(message));
            QVERIFY2(message.endsWith(reason), qPrintable(message));
            QVERIFY(fx.platform.shell->calls.isEmpty());
        }
        // Gives the folder back to its owner alone before the fixture goes away.
        QCOMPARE(::chmod(QFile::encodeName(fx.dir.path()).constData(), 0700), 0);
    }

    void switchingTheEditorChoice() {
        ProgramFixture fx;
        fx.start();
        QRadioButton* paint = fx.control<QRadioButton>("rdo1");
        QRadioButton* other = fx.control<QRadioButton>("rdo2");
        QPushButton* pick = fx.control<QPushButton>("btn_Editor");
        QLabel* editor = fx.control<QLabel>("lbl_Editor");
        QVERIFY(paint->isChecked());
        QVERIFY(!pick->isEnabled());
        QVERIFY(!editor->isEnabled());
        // Starting with defaults must not create the settings file. It appears only after the
        // first change.
        QVERIFY(!QFile::exists(fx.settingsPath()));

        QTest::mouseClick(other, Qt::LeftButton, {}, QPoint(6, other->height() / 2));
        QVERIFY(other->isChecked() && !paint->isChecked());
        QVERIFY(pick->isEnabled());
        QVERIFY(editor->isEnabled());
        // One click writes both keys, so the file never keeps the old half of the pair.
        QCOMPARE(storedValue(fx, QStringLiteral("rdo1")), QStringLiteral("0"));
        QCOMPARE(storedValue(fx, QStringLiteral("rdo2")), QStringLiteral("1"));

        QTest::mouseClick(paint, Qt::LeftButton, {}, QPoint(6, paint->height() / 2));
        QVERIFY(!pick->isEnabled());
        QVERIFY(!editor->isEnabled());
        QCOMPARE(storedValue(fx, QStringLiteral("rdo1")), QStringLiteral("1"));
        QCOMPARE(storedValue(fx, QStringLiteral("rdo2")), QStringLiteral("0"));
    }

    void startUpEditorChoice_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("paint");
        QTest::addColumn<bool>("other");
        QTest::addColumn<QString>("storedAfter");  // "rdo1 rdo2" in the file after start-up
        // Nothing is stored for either key, so start-up must not write the defaults back.
        QTest::newRow("defaults") << QByteArray() << true << false << "<none> <none>";
        QTest::newRow("paint") << QByteArray("rdo1=1\r\nrdo2=0\r\n") << true << false << "1 0";
        QTest::newRow("other") << QByteArray("rdo1=0\r\nrdo2=1\r\n") << false << true << "0 1";
        // Both off is kept as it is and not repaired. The picked editor's controls are then
        // enabled, as they depend on "rdo1" alone.
        QTest::newRow("both off") << QByteArray("rdo1=0\r\nrdo2=0\r\n") << false << false << "0 0";
        // The second button wins because the two exclude each other, and the file is corrected
        // from "1 1" to "0 1".
        QTest::newRow("both on") << QByteArray("rdo1=1\r\nrdo2=1\r\n") << false << true << "0 1";
    }
    void startUpEditorChoice() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, paint);
        QFETCH(bool, other);
        QFETCH(QString, storedAfter);
        ProgramFixture fx;
        fx.writeSettings(stored + "EditorAppPath=/opt/tools/ed\r\n");
        Program& p = fx.start();
        QCOMPARE(fx.control<QRadioButton>("rdo1")->isChecked(), paint);
        QCOMPARE(fx.control<QRadioButton>("rdo2")->isChecked(), other);
        QCOMPARE(fx.control<QPushButton>("btn_Editor")->isEnabled(), !paint);
        QCOMPARE(fx.control<QLabel>("lbl_Editor")->isEnabled(), !paint);
        // The label shows only the file name, while pickedEditor() below keeps the full path.
        QCOMPARE(fx.control<QLabel>("lbl_Editor")->text(), QStringLiteral("ed"));
        QCOMPARE(p.pictureActions().pickedEditor(), QStringLiteral("/opt/tools/ed"));
        QCOMPARE(storedValue(fx, QStringLiteral("rdo1")) + " " + storedValue(fx, QStringLiteral("rdo2")),
                 storedAfter);
    }

    // A folder or program whose path the settings file would give back changed (blanks at its
    // ends, a line break) is refused when chosen, with a message naming it; nothing changes.
    void pathsTheFileCannotKeepAreRefused_data() {
        QTest::addColumn<bool>("folder");  // else the editor program
        QTest::addColumn<QString>("name");
        // Two targets with four paths give eight rows, so the folder and the editor have to follow
        // the same rule.
        for (const bool folder : {true, false}) {
            const char* what = folder ? "folder" : "editor";
            QTest::addRow("%s, blank at the end", what) << folder << "DIR/pics ";
            QTest::addRow("%s, blank at the start", what) << folder << " DIR/pics";
            QTest::addRow("%s, tab at the end", what) << folder << "DIR/pics\t";
            QTest::addRow("%s, line break", what) << folder << "DIR/pi\ncs";
        }
    }
    void pathsTheFileCannotKeepAreRefused() {
        QFETCH(bool, folder);
        QFETCH(QString, name);  // DIR: a temporary folder
        ProgramFixture fx;
        // "rdo2" is on so that the editor button is enabled and can be clicked. The stored folder
        // and editor are the values that must survive.
        fx.writeSettings("Folder=" + fx.pics().toUtf8() +
                         "\r\nrdo1=0\r\nrdo2=1\r\nEditorAppPath=/opt/ed\r\n");
        fx.start();
        // In the row with a blank at the start, the blank ends up in front of the temporary
        // folder's absolute path.
        const QString path = QString(name).replace(QStringLiteral("DIR"), fx.dir.path());
        // The complete text of the file is kept, so a write to any key, and not just the two
        // paths, would be noticed.
        const QByteArray before = fx.settingsText();
        if (folder) {
            // The answer has to be queued before the click, because the handler asks for it while
            // the click is being handled.
            fx.platform.dialogs->folderAnswers.push_back(path);
            fx.click("btn_Folder");
        } else {
            fx.platform.dialogs->fileAnswers.push_back(path);
            fx.click("btn_Editor");
        }
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        QVERIFY2(fx.platform.dialogs->messages.first().contains(path),
                 qPrintable(fx.platform.dialogs->messages.first()));
        QCOMPARE(fx.settingsText(), before);
        QCOMPARE(fx.control<QLabel>("lbl_Folder")->text(), fx.pics());
        QCOMPARE(fx.control<QLabel>("lbl_Editor")->text(), QStringLiteral("ed"));
    }

    // "/" stays no save folder, and every message says why.
    void theRootFolderIsNoSaveFolder() {
        ProgramFixture fx;
        fx.writeSettings("X=1\r\nY=2\r\nW=3\r\nH=4\r\n");
        fx.start();
        fx.platform.dialogs->folderAnswers.push_back(QStringLiteral("/"));
        fx.click("btn_Folder");
        // The choice itself is stored. "/" is turned down when it is used, not when it is written.
        QCOMPARE(storedValue(fx, QStringLiteral("Folder")), QStringLiteral("/"));
        QCOMPARE(fx.control<QListWidget>("lb_PicList")->count(), 0);
        fx.click("btn_ShotRect");
        fx.click("btn_Capture");
        // One message for the choice and one for each of the two capture buttons.
        QCOMPARE(fx.platform.dialogs->messages.size(), 3);
        for (const QString& message : fx.platform.dialogs->messages)
            QVERIFY2(message.startsWith(QStringLiteral("ルートフォルダ（/）は保存フォルダにできません。")),
                     qPrintable(message));
        // The folder is checked before the screen is read, so a capture that cannot be saved never
        // takes a picture.
        QCOMPARE(fx.platform.screen->grabs, 0);
    }

    void pickingTheEditor() {
        ProgramFixture fx;
        fx.writeSettings("rdo1=0\r\nrdo2=1\r\n");
        Program& p = fx.start();
        QPushButton* pick = fx.control<QPushButton>("btn_Editor");
        // Queued before the click that consumes it. The blank in the folder name has to survive in
        // both the label's source path and the file.
        fx.platform.dialogs->fileAnswers.push_back(QStringLiteral("/opt/my tools/ed"));
        QTest::mouseClick(pick, Qt::LeftButton);
        QCOMPARE(fx.control<QLabel>("lbl_Editor")->text(), QStringLiteral("ed"));
        QCOMPARE(p.pictureActions().pickedEditor(), QStringLiteral("/opt/my tools/ed"));
        QCOMPARE(storedValue(fx, QStringLiteral("EditorAppPath")), QStringLiteral("/opt/my tools/ed"));

        // An empty optional stands for a cancelled dialog, after which the label and the picked
        // path must be unchanged.
        fx.platform.dialogs->fileAnswers.push_back(std::nullopt);  // cancelled
        QTest::mouseClick(pick, Qt::LeftButton);
        QCOMPARE(fx.control<QLabel>("lbl_Editor")->text(), QStringLiteral("ed"));
        QCOMPARE(p.pictureActions().pickedEditor(), QStringLiteral("/opt/my tools/ed"));
        // The first dialog had no picked program and got an empty start folder. The second starts
        // in the folder of the program picked before.
        QCOMPARE(fx.platform.dialogs->fileStartDirs,
                 QStringList({QString(), QStringLiteral("/opt/my tools")}));

        // Back to Paint: the picked program is kept.
        QRadioButton* paint = fx.control<QRadioButton>("rdo1");
        QTest::mouseClick(paint, Qt::LeftButton, {}, QPoint(6, paint->height() / 2));
        QVERIFY(paint->isChecked());
        QCOMPARE(p.pictureActions().pickedEditor(), QStringLiteral("/opt/my tools/ed"));
        QCOMPARE(storedValue(fx, QStringLiteral("EditorAppPath")), QStringLiteral("/opt/my tools/ed"));
    }
};

// Supplies main() with the application object that widgets need. The .moc file must be included
// below, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SavedPictures)
#include "test_saved_pictures.moc"
