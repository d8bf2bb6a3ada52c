// The picture folder and the size cap on their own, on a temporary folder with the fake trash:
// what is listed and counted, what the cap moves away, and how the typed cap is read.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstring>

#include "pictures/picture_folder.h"
#include "pictures/size_cap.h"
#include "platform/errors.h"
#include "settings/ini_file.h"
#include "settings/settings.h"
#include "tests/fakes/fake_services.h"

namespace {

// The type is qint64 so that products such as 4096 * MB and 2147483647 * MB are worked out in 64
// bits; in int they would overflow.
constexpr qint64 MB = 1048576;

// Compared as a whole with the recorded message, so the text, the blank lines and the order of the
// line breaks (line feed first, then carriage return) all have to match what the switch shows.
const QString kCapOnNotice = QStringLiteral(
    "自動削除機能がオンになりました。\n\r消えて困る画像は保存フォルダから移動しておいてください。\n\r"
    "(削除された画像はゴミ箱に入ります)");

// Oldest first: index 0 gets the earliest time stamp, so it sits at the bottom of the listing.
QString stampedName(int index) {
    // The index fills the minutes field, padded to two digits so that name order equals index
    // order: 3 gives 2024-01-01_00-03-00_000_..., and 10 sorts after 9. Without the zero, "10"
    // would sort before "9".
    return QStringLiteral("2024-01-01_00-%1-00_000_固定範囲(キー).png").arg(index, 2, 10, QLatin1Char('0'));
}

// Takes the path as bytes, not as a QString, because some tests need names that are not valid
// UTF-8, which a QString could not carry to the file system unchanged. An existing file is cut to
// nothing first.
bool makeRawFile(const QByteArray& path, qint64 size) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // ftruncate sets the length without writing data. The result is kept until the descriptor is
    // closed, so a failure does not leak it.
    const bool ok = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return ok;
}

// Reads through an IniFile of its own instead of the fixture's Settings, so a test sees what
// reached the file and not what the Settings object remembers. The odd default keeps a missing key
// from passing as an empty value.
QString storedValue(const QString& settingsPath, const QString& key) {
    return IniFile(settingsPath).readString(QStringLiteral("System"), key, QStringLiteral("<none>"));
}

// A save folder with its settings, the fake trash and the fake boxes; no window.
struct FolderFixture {
    // The members are built in this order and destroyed in reverse: the settings path needs the
    // directory, and the folder under test is handed the three objects above it. Moving the
    // directory or the folder up would use something not yet built.
    QTemporaryDir dir;
    FakeTrash trash;
    FakeDialogs dialogs;
    Settings settings{dir.filePath(QStringLiteral("settings.ini"))};
    PictureFolder folder{settings, trash, dialogs};

    // The pictures get a subfolder, so settings.ini beside it is not among the files being listed.
    // Creating the subfolder does not select it; a test does that through listPics(), choose() or
    // the setting.
    FolderFixture() { QDir(dir.path()).mkpath(QStringLiteral("pics")); }
    QString pics() const { return dir.filePath(QStringLiteral("pics")); }
    QString path(const QString& name) const { return QDir(pics()).filePath(name); }
    QString settingsPath() const { return settings.path(); }

    // A sparse file, so sizes of gigabytes cost nothing.
    bool makeFile(const QString& name, qint64 size) {
        // The name passes through QFile::encodeName, so Japanese names reach the system call in
        // the same bytes Qt uses when it lists the folder.
        return makeRawFile(QFile::encodeName(path(name)), size);
    }
    // Stamped pictures of the given sizes, listed top to bottom (newest first); paths bottom first.
    QStringList makeSizedPictures(const QList<qint64>& topToBottom) {
        // The sizes are walked from the end while the age counts up. For {20, 30, 60} the 60 gets
        // index 0 and the oldest name, the 30 index 1, the 20 index 2. The paths come back oldest
        // first, which is the order in which the cap should move them.
        QStringList paths;
        for (qsizetype i = topToBottom.size() - 1, age = 0; i >= 0; --i, ++age) {
            // A failed file gives an empty list, which a caller can tell from success by comparing
            // the length with that of the sizes.
            if (!makeFile(stampedName(int(age)), topToBottom[i])) return {};
            paths << path(stampedName(int(age)));
        }
        return paths;
    }
    // The folder is stored first because refresh() takes no path and works on the stored one. The
    // notice that refresh() may return is dropped here; a test that wants it calls the two steps
    // itself.
    void listPics() {
        settings.store(Setting::Folder, pics());
        folder.refresh();
    }
};

// The listing holds bare names while the trash and the helpers deal in full paths; this brings the
// two to the same form.
QStringList namesOf(const QStringList& paths) {
    QStringList names;
    for (const QString& p : paths) names << QFileInfo(p).fileName();
    return names;
}

}  // namespace

// Tests the listing first, then the size cap acting on it, then the choice of folder, and last the
// typed cap value. Each test builds its own FolderFixture, so no files, settings or recorded boxes
// carry over from one row to the next. Where a signal is counted, the spy is set up just before
// the step under test, and what the fixture did earlier stays out of the count.
class PictureFolderTest : public QObject {
    Q_OBJECT
  private slots:
    void listsPicturesNewestFirst_data() {
        QTest::addColumn<QStringList>("files");   // created in this order, the n-th with n * 10 bytes
        QTest::addColumn<QStringList>("listed");  // top to bottom
        QTest::addColumn<qint64>("total");
        // The files are created out of order, so a listing in creation order would fail. The order
        // comes from the whole name, and the case of the ending plays no part in it.
        QTest::newRow("png and jpg in any case")
            << QStringList{"2024-01-01_00-00-01_000_a.png", "2024-01-01_00-00-03_000_b.JPG",
                           "2024-01-01_00-00-02_000_c.Png", "2024-01-01_00-00-04_000_d.jpg"}
            << QStringList{"2024-01-01_00-00-04_000_d.jpg", "2024-01-01_00-00-03_000_b.JPG",
                           "2024-01-01_00-00-02_000_c.Png", "2024-01-01_00-00-01_000_a.png"}
            << qint64(10 + 20 + 30 + 40);
        // Only the seventh file has a dot followed by png as its very end, so the total is 7 * 10
        // = 70. The names "png" and "e_png" check that the dot is required.
        QTest::newRow("other kinds left out")
            << QStringList{"a.jpeg", "b.gif", "c.png.txt", "png", "d.PNG.bak", "e_png", "f.png"}
            << QStringList{"f.png"} << qint64(70);
        QTest::newRow("nothing but other kinds")
            << QStringList{"a.bmp", "b.txt"} << QStringList{} << qint64(0);
        QTest::newRow("empty folder") << QStringList{} << QStringList{} << qint64(0);
    }
    void listsPicturesNewestFirst() {
        QFETCH(QStringList, files);
        QFETCH(QStringList, listed);
        QFETCH(qint64, total);
        FolderFixture fx;
        // Different sizes per file make the total show which files were counted, not just how
        // many.
        for (qsizetype i = 0; i < files.size(); ++i) QVERIFY(fx.makeFile(files[i], (i + 1) * 10));
        QSignalSpy changed(&fx.folder, &PictureFolder::listingChanged);

        fx.listPics();

        QCOMPARE(fx.folder.pictures(), listed);
        QCOMPARE(fx.folder.totalBytes(), total);
        // One signal is expected for the empty folder too, where the listing is empty before and
        // after: a successful refresh announces itself even without a difference.
        QCOMPARE(changed.count(), 1);
        QVERIFY(fx.dialogs.errors.isEmpty());
    }

    // A second refresh reads the folder anew: pictures added and removed meanwhile show.
    void refreshReadsTheFolderAgain() {
        FolderFixture fx;
        QVERIFY(fx.makeFile(QStringLiteral("1.png"), 5));
        QVERIFY(fx.makeFile(QStringLiteral("2.png"), 7));
        fx.listPics();
        // Names without a time stamp follow the same rule, descending by name.
        QCOMPARE(fx.folder.pictures(), QStringList({"2.png", "1.png"}));
        QVERIFY(QFile::remove(fx.path(QStringLiteral("1.png"))));
        QVERIFY(fx.makeFile(QStringLiteral("3.jpg"), 11));
        fx.folder.refresh();
        QCOMPARE(fx.folder.pictures(), QStringList({"3.jpg", "2.png"}));
        // 7 + 11 = 18; the 5 bytes of the removed picture must not linger in the total.
        QCOMPARE(fx.folder.totalBytes(), qint64(18));
    }

    // A link counts with its own size, not its target's; one that leads to a folder is no picture.
    void symbolicLinksCountWithTheirOwnSize() {
        FolderFixture fx;
        // The target lies outside the picture folder, so only the link can bring it into the
        // count. Its 5000 bytes would stand out in the total if the link were followed.
        const QString target = fx.dir.filePath(QStringLiteral("big.bin"));
        QVERIFY(makeRawFile(QFile::encodeName(target), 5000));
        QVERIFY(QFile::link(target, fx.path(QStringLiteral("link.png"))));
        // A link whose target does not exist is still listed, since the link itself is there to be
        // named and moved.
        QVERIFY(QFile::link(QStringLiteral("nowhere"), fx.path(QStringLiteral("gone.jpg"))));
        // A real folder with a picture's name is left out as well, just like the two links that
        // lead to folders.
        QVERIFY(QDir(fx.pics()).mkdir(QStringLiteral("sub.png")));
        QVERIFY(QFile::link(fx.path(QStringLiteral("sub.png")), fx.path(QStringLiteral("folder-link.png"))));
        QVERIFY(QFile::link(QStringLiteral("/"), fx.path(QStringLiteral("root.jpg"))));

        fx.listPics();

        QCOMPARE(fx.folder.pictures(), QStringList({"link.png", "gone.jpg"}));
        // The size of a symbolic link is the number of bytes in the path it holds, so the path is
        // measured after encoding; "nowhere" adds 7.
        const qint64 linkSize = QFile::encodeName(target).size();
        QCOMPARE(fx.folder.totalBytes(), linkSize + qint64(strlen("nowhere")));
        QCOMPARE(listedFileSize(fx.path(QStringLiteral("link.png"))), linkSize);
        QCOMPARE(listedFileSize(fx.path(QStringLiteral("gone.jpg"))), qint64(strlen("nowhere")));
        // A file that is not there counts as 0 bytes instead of raising an error.
        QCOMPARE(listedFileSize(fx.path(QStringLiteral("missing.png"))), qint64(0));
    }

    // No action could name such a file again, so it is neither listed nor counted.
    void namesNotEncodableAreLeftOut() {
        FolderFixture fx;
        // The bytes ff and fe do not occur in UTF-8. The blank after them also ends the
        // hexadecimal escape, which would otherwise swallow a following letter from a to f.
        QVERIFY(makeRawFile(QFile::encodeName(fx.pics()) + "/bad\xff\xfe name.png", 1000));
        // These are the first two bytes of a three-byte character, so the name breaks off in the
        // middle of one.
        QVERIFY(makeRawFile(QFile::encodeName(fx.pics()) + "/half\xe6\x97.jpg", 1000));
        QVERIFY(fx.makeFile(QStringLiteral("ok.png"), 3));
        QVERIFY(fx.makeFile(QStringLiteral("日本語.png"), 4));

        fx.listPics();

        QCOMPARE(fx.folder.pictures(), QStringList({"日本語.png", "ok.png"}));
        // 3 + 4 = 7; either of the 1000-byte files would show at once if it were counted.
        QCOMPARE(fx.folder.totalBytes(), qint64(7));
    }

    // Pictures go from the bottom until the total is within the cap.
    void enforceSizeCap_data() {
        QTest::addColumn<QList<qint64>>("sizes");  // top to bottom
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<int>("moved");  // how many from the bottom
        // The total is 110 MB; moving the 60 MB at the bottom leaves 50 MB, so the 30 MB picture
        // stays although it is older than the top one.
        QTest::newRow("20/30/60 over 100") << QList<qint64>{20 * MB, 30 * MB, 60 * MB} << 100 * MB << 1;
        QTest::newRow("equal to the cap") << QList<qint64>{50 * MB, 50 * MB} << 100 * MB << 0;
        // The total is 100 MB and one byte. The cap works in whole pictures, so that single byte
        // costs the entire bottom one and 50 MB remain.
        QTest::newRow("one byte over") << QList<qint64>{50 * MB, 50 * MB + 1} << 100 * MB << 1;
        // The total is 90 MB + 6 bytes. Moving 3, 2 and 1 from the bottom brings it to exactly 90
        // MB, which is within the cap. Moving the largest first would have been quicker, but the
        // order goes by age.
        QTest::newRow("the big one at the top stays last") << QList<qint64>{90 * MB, 1, 2, 3} << 90 * MB << 3;
        // Round brackets make ten elements of 512 MB; braces would make a list of two numbers.
        // 5120 MB less two pictures is 4096 MB, a sum well beyond 32 bits.
        QTest::newRow("4096 over 5 GB") << QList<qint64>(10, 512 * MB) << 4096 * MB << 2;
        QTest::newRow("cap 0 empties") << QList<qint64>{1, 2, 3} << qint64(0) << 3;
        // No total can be within a negative cap, so the moving has to end when the pictures run
        // out.
        QTest::newRow("negative cap empties") << QList<qint64>{1 * MB, 2} << -5 * MB << 2;
        // A total of 0 is not above a cap of 0, so empty files are kept.
        QTest::newRow("empty files under a cap of 0 stay") << QList<qint64>{0, 0} << qint64(0) << 0;
        QTest::newRow("empty folder") << QList<qint64>{} << qint64(0) << 0;
    }
    void enforceSizeCap() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(qint64, cap);
        QFETCH(int, moved);
        FolderFixture fx;
        const QStringList bottomFirst = fx.makeSizedPictures(sizes);
        // Catches a file that could not be made, since the helper then returns an empty list.
        QCOMPARE(bottomFirst.size(), sizes.size());
        fx.listPics();
        QSignalSpy changed(&fx.folder, &PictureFolder::listingChanged);

        QCOMPARE(fx.folder.enforceSizeCap(cap), std::nullopt);

        // The order matters as well as the set: the fake trash records the moves one after
        // another, and they must run from the oldest upwards.
        QCOMPARE(fx.trash.moved, bottomFirst.mid(0, moved));
        // What is left is still oldest first, so it is reversed to match the listing, which runs
        // from the top.
        QStringList left = namesOf(bottomFirst.mid(moved));
        std::reverse(left.begin(), left.end());
        QCOMPARE(fx.folder.pictures(), left);
        qint64 leftBytes = 0;
        // The sizes run from the top, so the pictures that stay are the first ones in the list.
        for (qsizetype i = 0; i < sizes.size() - moved; ++i) leftBytes += sizes[i];
        QCOMPARE(fx.folder.totalBytes(), leftBytes);
        QCOMPARE(changed.count(), moved > 0 ? 1 : 0);  // one listing at the end, none when nothing moved
    }

    // The picture that cannot be moved is named in one box; nothing above it is tried.
    void aPictureThatCannotBeMovedStopsTheCap_data() {
        QTest::addColumn<int>("stuck");  // index from the bottom
        QTest::addColumn<bool>("goneMeanwhile");
        QTest::newRow("the bottom one refused") << 0 << false;
        QTest::newRow("the second from the bottom refused") << 1 << false;
        QTest::newRow("the second from the bottom deleted meanwhile") << 1 << true;
    }
    void aPictureThatCannotBeMovedStopsTheCap() {
        QFETCH(int, stuck);
        QFETCH(bool, goneMeanwhile);
        FolderFixture fx;
        // The total is 100 and the cap below is 0, so every picture would have to go; only the
        // stuck one can end the run early.
        const QList<qint64> sizes{10, 20, 30, 40};  // top to bottom
        const QStringList bottomFirst = fx.makeSizedPictures(sizes);
        fx.listPics();
        const QStringList listedBefore = fx.folder.pictures();
        // The file is removed after the listing was read, so the cap still finds its name there
        // and fails on the move. In the other rows the file exists and the fake trash turns it
        // down.
        if (goneMeanwhile)
            QVERIFY(QFile::remove(bottomFirst[stuck]));
        else
            fx.trash.refused << bottomFirst[stuck];
        QSignalSpy changed(&fx.folder, &PictureFolder::listingChanged);

        const std::optional<QString> error = fx.folder.enforceSizeCap(0);

        QCOMPARE(fx.trash.moved, bottomFirst.mid(0, stuck));
        // The attempts include the failed one: for stuck = 1 they are the bottom two, while only
        // the bottom one was moved.
        QCOMPARE(fx.trash.attempts, bottomFirst.mid(0, stuck + 1));
        QVERIFY(error);
        QVERIFY2(error->contains(bottomFirst[stuck]), qPrintable(*error));
        // Nothing was moved before the failure, so there is no reason to read the folder again:
        // listing and total stay, and no signal is sent.
        if (stuck == 0) {
            QCOMPARE(fx.folder.pictures(), listedBefore);
            QCOMPARE(fx.folder.totalBytes(), qint64(100));
            QCOMPARE(changed.count(), 0);
        } else {
            // The listing is read anew after the moves: a file deleted meanwhile is gone from it.
            QStringList expected = listedBefore.mid(0, sizes.size() - stuck);
            // For stuck = 1 the first three names remain expected, and the stuck picture is the
            // last of them; if it was deleted, it drops out too.
            if (goneMeanwhile) expected.removeLast();
            QCOMPARE(fx.folder.pictures(), expected);
            QCOMPARE(changed.count(), 1);
        }
    }

    // Names that cannot be shown stay out of the listing and the total, are reported once per
    // folder, and do not stop the size cap.
    void unshowableNamesAreReportedOnceAndLeftAlone() {
        FolderFixture fx;
        const QStringList bottomFirst = fx.makeSizedPictures({10, 20});
        const QByteArray bad = QFile::encodeName(fx.pics()) + "/bad\xff\xfe.png";
        const QByteArray other = QFile::encodeName(fx.pics()) + "/other\xff.jpg";
        // Qt cannot name them to remove them with the temporary folder.
        const auto removeBad = qScopeGuard([&bad, &other] {
            ::unlink(bad.constData());
            ::unlink(other.constData());
        });
        QVERIFY(makeRawFile(bad, 1000));
        QVERIFY(makeRawFile(other, 5));
        // Stored by hand instead of through listPics(), because that helper drops the notice this
        // test is about.
        fx.settings.store(Setting::Folder, fx.pics());

        const std::optional<QString> notice = fx.folder.refresh();
        QVERIFY(notice);
        // The notice gives the number of such names, here two, and the folder they are in.
        QVERIFY2(notice->contains(QStringLiteral("2個")) && notice->contains(fx.pics()), qPrintable(*notice));
        QCOMPARE(fx.folder.pictures().size(), 2);
        QCOMPARE(fx.folder.totalBytes(), qint64(30));
        QCOMPARE(fx.folder.refresh(), std::nullopt);  // once

        QCOMPARE(fx.folder.enforceSizeCap(0), std::nullopt);
        // Both pictures go and no error comes back, although the two other files are still in the
        // folder: the cap works from the listing, not from what is on the disk.
        QCOMPARE(fx.trash.moved, bottomFirst);
        QCOMPARE(::access(bad.constData(), F_OK), 0);
        // The notice is handed back to the caller; the folder shows no box of its own.
        QVERIFY(fx.dialogs.messages.isEmpty());
    }

    void anUnusableFolderLeavesTheListingAsItWas_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder removed") << "removed";
        QTest::newRow("folder replaced by a file") << "replaced";
        QTest::newRow("one character chosen") << "/";
        QTest::newRow("nothing chosen") << "";
        QTest::newRow("a file chosen") << "file";
    }
    void anUnusableFolderLeavesTheListingAsItWas() {
        QFETCH(QString, fault);
        FolderFixture fx;
        QVERIFY(fx.makeFile(QStringLiteral("a.png"), 12));
        QVERIFY(fx.makeFile(QStringLiteral("b.jpg"), 30));
        fx.listPics();
        QVERIFY(fx.folder.usable());
        const QStringList before = fx.folder.pictures();
        QCOMPARE(before.size(), 2);
        // Set up after the first listing, so the count of 0 below speaks only for the faulty step.
        QSignalSpy changed(&fx.folder, &PictureFolder::listingChanged);

        // The first two faults spoil the stored folder on the disk and refresh it; the others
        // leave the folder alone and choose a bad path instead.
        if (fault == QLatin1String("removed")) {
            QVERIFY(QDir(fx.pics()).removeRecursively());
            fx.folder.refresh();
        } else if (fault == QLatin1String("replaced")) {
            QVERIFY(QDir(fx.pics()).removeRecursively());
            QVERIFY(makeRawFile(QFile::encodeName(fx.pics()), 10));
            fx.folder.refresh();
        } else if (fault == QLatin1String("file")) {
            fx.folder.choose(fx.path(QStringLiteral("a.png")));
        } else {
            fx.folder.choose(fault);
        }

        // After choose() the good folder still exists, so this can only hold if the bad choice has
        // replaced it. The folder is then unusable while the old listing remains in place.
        QVERIFY(!fx.folder.usable());
        QCOMPARE(fx.folder.pictures(), before);
        QCOMPARE(fx.folder.totalBytes(), qint64(42));
        QCOMPARE(changed.count(), 0);
        QVERIFY(fx.dialogs.errors.isEmpty());
    }

    void usableFolders_data() {
        QTest::addColumn<QString>("folder");  // PICS: the save folder
        QTest::addColumn<bool>("usable");
        QTest::newRow("the folder") << "PICS" << true;
        QTest::newRow("with a trailing slash") << "PICS/" << true;
        QTest::newRow("empty") << "" << false;
        // The root folder exists, but a path of one character is refused; the next row shows that
        // two characters are enough.
        QTest::newRow("one character, a folder") << "/" << false;
        QTest::newRow("two characters, a folder") << ".." << true;
        QTest::newRow("missing") << "PICS/none" << false;
        QTest::newRow("a file") << "PICS/a.png" << false;
    }
    void usableFolders() {
        QFETCH(QString, folder);
        QFETCH(bool, usable);
        FolderFixture fx;
        QVERIFY(fx.makeFile(QStringLiteral("a.png"), 1));
        // replace() changes the fetched string itself, so the comparison below is with the real
        // path, including a trailing slash, which is kept as given.
        fx.settings.store(Setting::Folder, folder.replace(QStringLiteral("PICS"), fx.pics()));
        QCOMPARE(fx.folder.folder(), folder);
        QCOMPARE(fx.folder.usable(), usable);
    }

    // The folders need not exist, since the path is put together from text alone. This is why the
    // root can appear here although it does not count as usable.
    void pathOfJoinsWithoutDoublingTheSeparator_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/data/pics"
                               << "/data/pics/a b.png";
        QTest::newRow("trailing slash") << "/data/pics/"
                                        << "/data/pics/a b.png";
        QTest::newRow("root") << "/"
                              << "/a b.png";
    }
    void pathOfJoinsWithoutDoublingTheSeparator() {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        FolderFixture fx;
        fx.settings.store(Setting::Folder, folder);
        QCOMPARE(fx.folder.pathOf(QStringLiteral("a b.png")), path);
    }

    void choosingAFolderStoresAndListsIt() {
        FolderFixture fx;
        QVERIFY(fx.makeFile(QStringLiteral("x.png"), 9));
        QSignalSpy changed(&fx.folder, &PictureFolder::listingChanged);
        fx.folder.choose(fx.pics());
        QCOMPARE(storedValue(fx.settingsPath(), QStringLiteral("Folder")), fx.pics());
        QCOMPARE(fx.folder.folder(), fx.pics());
        QCOMPARE(fx.folder.pictures(), QStringList{"x.png"});
        QCOMPARE(fx.folder.totalBytes(), qint64(9));
        // Storing and listing together send one signal, so a listener does not redraw twice for
        // one choice.
        QCOMPARE(changed.count(), 1);
    }

    // The typed text as a plain number; what is no number becomes the default 100.
    void sizeCapNormalisesTheTypedText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters") << "abc"
                                 << "100";
        QTest::newRow("digits then letters") << "12a"
                                             << "100";
        QTest::newRow("empty") << ""
                               << "100";
        // The number does not fit in 32 bits and is treated like text that is no number; it is not
        // cut down to the largest value.
        QTest::newRow("too big") << "99999999999"
                                 << "100";
        QTest::newRow("blanks and sign") << "  +250"
                                         << "250";
        // Both prefixes are read in base 16: $20 is 2 * 16 = 32, and 0x40 in the next row is 4 *
        // 16 = 64.
        QTest::newRow("hexadecimal with $") << "$20"
                                            << "32";
        QTest::newRow("hexadecimal with 0x") << "0x40"
                                             << "64";
        QTest::newRow("negative stays") << "-3"
                                        << "-3";
        QTest::newRow("zero") << "0"
                              << "0";
    }
    void sizeCapNormalisesTheTypedText() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        FolderFixture fx;
        SizeCap cap(fx.settings, fx.dialogs);
        cap.setTypedText(typed);
        QCOMPARE(cap.normalisedText(), shown);
        // Asking for the normalised text also replaces the typed text with it.
        QCOMPARE(cap.typedText(), shown);
        QVERIFY(!QFile::exists(fx.settingsPath()));  // normalising stores nothing

        // Typed again because the first half has already replaced the text; storing must normalise
        // it without help from an earlier call.
        cap.setTypedText(typed);
        cap.storeTypedText();
        QCOMPARE(cap.typedText(), shown);
        QCOMPARE(storedValue(fx.settingsPath(), QStringLiteral("FolderCapacitySize")), shown);
        QCOMPARE(fx.settings.number(Setting::SizeCapMegabytes), shown.toInt());
    }

    // The typed text counts as it is, before it is normalised; a non-number stops the cap.
    void sizeCapLimit_data() {
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("limit");  // bytes, "off", or the error text
        QTest::newRow("off with a number") << false << "5"
                                           << "off";
        // The switch is looked at before the text, so a bad number raises no error while the cap
        // is off.
        QTest::newRow("off with no number") << false << "12a"
                                            << "off";
        QTest::newRow("megabytes") << true << "5" << QString::number(5 * MB);
        QTest::newRow("leading blanks") << true << "  7" << QString::number(7 * MB);
        QTest::newRow("hexadecimal") << true << "0x10" << QString::number(16 * MB);
        QTest::newRow("zero") << true << "0"
                              << "0";
        QTest::newRow("negative") << true << "-5" << QString::number(-5 * MB);
        // 2147483647 * 1048576 is 2251799812636672, which needs the multiplication to be done in
        // 64 bits.
        QTest::newRow("largest does not wrap") << true << "2147483647" << QString::number(2147483647 * MB);
        QTest::newRow("digits then letters") << true << "12a"
                                             << "'12a' は有効な整数値ではありません。";
        // Blanks are accepted in front of the number but not after it.
        QTest::newRow("trailing blank") << true << "42 "
                                        << "'42 ' は有効な整数値ではありません。";
        QTest::newRow("empty") << true << ""
                               << "'' は有効な整数値ではありません。";
    }
    void sizeCapLimit() {
        QFETCH(bool, on);
        QFETCH(QString, typed);
        QFETCH(QString, limit);
        FolderFixture fx;
        // Switched on through the setting, not through setEnabled(), which would show its notice
        // and spoil the check for messages at the end.
        fx.settings.store(Setting::SizeCapEnabled, on);
        SizeCap cap(fx.settings, fx.dialogs);
        cap.setTypedText(typed);
        QString got;
        // The three outcomes, a number, no limit and a thrown error, are turned into one string so
        // that a single column can hold the expectation.
        try {
            const std::optional<qint64> bytes = cap.limitBytes();
            got = bytes ? QString::number(*bytes) : QStringLiteral("off");
        } catch (const PlatformError& e) {
            got = e.text();
        }
        QCOMPARE(got, limit);
        QCOMPARE(cap.typedText(), typed);  // reading the limit changes nothing
        QVERIFY(fx.dialogs.errors.isEmpty() && fx.dialogs.messages.isEmpty());
    }

    void switchingTheSizeCap() {
        FolderFixture fx;
        SizeCap cap(fx.settings, fx.dialogs);
        QVERIFY(!cap.enabled());
        cap.setEnabled(true);
        QVERIFY(cap.enabled());
        QCOMPARE(fx.dialogs.messages, QStringList{kCapOnNotice});
        QCOMPARE(storedValue(fx.settingsPath(), QStringLiteral("FolderCapacityEnabled")),
                 QStringLiteral("1"));
        cap.setEnabled(false);
        QVERIFY(!cap.enabled());
        // The count is still 1 after switching off: the notice belongs to switching on only.
        QCOMPARE(fx.dialogs.messages.size(), 1);
        QCOMPARE(storedValue(fx.settingsPath(), QStringLiteral("FolderCapacityEnabled")),
                 QStringLiteral("0"));
        QVERIFY(fx.trash.attempts.isEmpty());  // switching moves nothing by itself
    }
};

QTEST_GUILESS_MAIN(PictureFolderTest)
#include "test_picture_folder.moc"
