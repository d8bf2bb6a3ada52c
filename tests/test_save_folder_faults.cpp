// The save folder as it may be found: hostile file names, broken pictures, and a folder that is
// removed, made read-only, replaced or full in the middle of a run. A capture then reports the
// cause, leaves nothing half-written that the list would show, and works again once the cause
// is gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QListWidget>
#include <QScopeGuard>
#include <QTest>
#include <memory>

#include "capture/capture_trigger.h"
#include "tests/fs_faults.h"
#include "tests/program_fixture.h"

namespace {

const QString kNoFolder = QStringLiteral(
    "スクリーンショット保存フォルダが未指定または存在しません。\n\r[保存フォルダ設定]"
    "ボタンで指定してください。");

QListWidget* pictureList(ProgramFixture& fx) { return fx.control<QListWidget>("lb_PicList"); }

QStringList listItems(ProgramFixture& fx) {
    QListWidget* list = pictureList(fx);
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

// A capture of the fixed range by its key, run as the program runs a handler.
void captureByKey(Program& program) {
    program.reporter().run([&program] { program.pipeline().captureFixed(CaptureTrigger::FixedKey); });
}

bool makeFile(const QByteArray& path, const QByteArray& content) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

// Everything in the folder, hidden files included, by raw name.
QStringList everything(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

class SaveFolderFaults : public QObject {
    Q_OBJECT
  private slots:
    // Names a shell or a careless parser would trip over are listed as they are, and a capture
    // into that folder lands on top of them. Nothing is handed to another program.
    void hostileNamesAndBrokenPictures() {
        ProgramFixture fx;
        const QByteArray dir = QFile::encodeName(fx.pics()) + "/";
        const QByteArray png = "\x89PNG\r\n\x1a\n";
        struct Entry {
            QByteArray name;
            QByteArray content;
        };
        const QList<Entry> files = {
            {"line\nbreak.png", "x"},
            {"\"quoted\" 'too'.png", "xx"},
            {"$(touch pwned).png", "xxx"},
            {"`id`;rm -rf ~.jpg", "xxxx"},
            {"-rf.png", "xxxxx"},
            {"--help.jpg", "x"},
            {QByteArray(251, 'n') + ".png", "xxx"},  // 255 bytes, the longest name
            {"empty.png", ""},
            {"truncated.png", png + QByteArray("\0\0\0\rIHDR\0\0", 10)},
            {"huge.png", png + QByteArray("\0\0\0\rIHDR\0\0\xea\x60\0\0\xea\x60\x08\x02\0\0\0", 21)},
            {"not a picture.jpg", "plain text"},
        };
        qint64 total = 0;
        for (const Entry& e : files) {
            QVERIFY2(makeFile(dir + e.name, e.content), e.name.constData());
            total += e.content.size();
        }
        // Not valid UTF-8: no action could name it again, so it is not listed; the user is told once.
        const QByteArray badName = dir + "bad\xff\xfe utf8.png";
        QVERIFY(makeFile(badName, "xx"));
        // Qt cannot name it to remove it with the temporary folder.
        const auto removeBadName = qScopeGuard([&badName] { ::unlink(badName.constData()); });
        QVERIFY(QDir(fx.pics()).mkdir(QStringLiteral("subfolder.png")));
        QVERIFY(QFile::link(QStringLiteral("/"), fx.pics() + QStringLiteral("/root-link.png")));
        QVERIFY(QFile::link(QStringLiteral("loop.png"), fx.pics() + QStringLiteral("/loop.png")));

        fx.writeFolderAndRange(0, 0, 16, 16);
        Program& p = fx.start();
        const QStringList items = listItems(fx);
        QCOMPARE(items.size(), files.size() + 1);  // the link that loops is a file of its own
        for (const Entry& e : files) QVERIFY2(items.contains(QFile::decodeName(e.name)), e.name.constData());
        QVERIFY(!items.contains(QStringLiteral("subfolder.png")));
        QVERIFY(!items.contains(QStringLiteral("root-link.png")));
        QVERIFY(p.pictureFolder().totalBytes() >= total);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);
        const QString notice = fx.platform.dialogs->messages.first();
        QVERIFY2(notice.contains(QStringLiteral("名前を表示できない画像ファイルが1個")) &&
                     notice.contains(fx.pics()),
                 qPrintable(notice));

        captureByKey(p);
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QCOMPARE(fx.platform.dialogs->messages.size(), 1);  // once
        QCOMPARE(pictureList(fx)->count(), items.size() + 1);

        QVERIFY(fx.platform.shell->calls.isEmpty());
        QVERIFY(!QFileInfo::exists(QStringLiteral("pwned")));
        QVERIFY(!QFileInfo::exists(fx.pics() + QStringLiteral("/pwned")));
    }

    // A kill between a temporary file's creation and its rename leaves the file behind. Each
    // start removes those whose writer is gone, in the program's folder and the save folder;
    // a running writer's file, a file of another user and anything else stay.
    void leftoversOfKilledWritersAreRemovedAtStart() {
        ProgramFixture fx;
        fx.writeFolderAndRange(0, 0, 8, 8);
        const pid_t gone = ::fork();
        if (gone == 0) ::_exit(0);
        QVERIFY(gone > 0);
        QCOMPARE(::waitpid(gone, nullptr, 0), gone);
        const QByteArray dead = ".kasumiro-" + QByteArray::number(gone) + "-a1B2c3.part";
        const QByteArray alive = ".kasumiro-" + QByteArray::number(::getppid()) + "-a1B2c3.part";
        const QStringList kept{QString::fromLatin1(alive), QStringLiteral(".kasumiro-Xy12ab.part"),
                               QStringLiteral(".kasumiro-12-abc.part"), QStringLiteral("notes.part")};
        for (const QString& folder : {fx.dir.path(), fx.pics()}) {
            for (const QString& name : kept) QVERIFY(makeFile(QFile::encodeName(folder + '/' + name), "x"));
            QVERIFY(makeFile(QFile::encodeName(folder) + '/' + dead, "cut short"));
        }
        // Of another user: not ours to remove.
        const QByteArray foreign = ".kasumiro-" + QByteArray::number(gone) + "-zZ9yY8.part";
        QVERIFY(makeFile(QFile::encodeName(fx.pics()) + '/' + foreign, "theirs"));
        const bool asRoot = ::geteuid() == 0;
        if (asRoot)
            QVERIFY(::chown((QFile::encodeName(fx.pics()) + '/' + foreign).constData(), 4242, 4242) == 0);

        fx.start();
        QStringList inPics = everything(fx.pics());
        QStringList inProgram = everything(fx.dir.path());
        for (const QString& name : kept) {
            QVERIFY2(inPics.contains(name), qPrintable(name));
            QVERIFY2(inProgram.contains(name), qPrintable(name));
        }
        QVERIFY(!inPics.contains(QString::fromLatin1(dead)));
        QVERIFY(!inProgram.contains(QString::fromLatin1(dead)));
        QCOMPARE(inPics.contains(QString::fromLatin1(foreign)), asRoot);
    }

    void faultsInTheMiddleOfARun_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("ownMessage");  // the program's own folder notice, not an error box
        QTest::newRow("folder removed") << "removed" << true;
        QTest::newRow("folder replaced by a file") << "replaced by a file" << true;
        QTest::newRow("folder made read-only") << "read-only" << false;
        QTest::newRow("disk full") << "full" << false;
    }
    void faultsInTheMiddleOfARun() {
        QFETCH(QString, fault);
        QFETCH(bool, ownMessage);
        ProgramFixture fx;
        std::unique_ptr<SmallTmpfs> tmpfs;
        if (fault == "full") {
            tmpfs = std::make_unique<SmallTmpfs>(fx.pics(), 256);
            if (!tmpfs->mounted()) QSKIP("mounting a small tmpfs needs root with the right to mount");
        }
        fx.writeFolderAndRange(0, 0, 320, 200);
        Program& p = fx.start();
        const auto capture = [&] {
            captureByKey(p);
            fx.platform.clock->current = fx.platform.clock->current.addSecs(1);  // a new name each time
        };
        capture();
        QCOMPARE(fx.pictureFiles().size(), 1);
        const QStringList before = listItems(fx);

        std::unique_ptr<ReadOnly> readOnly;
        if (fault == "removed") {
            QVERIFY(QDir(fx.pics()).removeRecursively());
        } else if (fault == "replaced by a file") {
            QVERIFY(QDir(fx.pics()).removeRecursively());
            QVERIFY(makeFile(QFile::encodeName(fx.pics()), "not a folder"));
        } else if (fault == "read-only") {
            readOnly = std::make_unique<ReadOnly>(fx.pics());
            if (!readOnly->ok()) QSKIP(qPrintable(readOnly->why()));
        } else {
            QVERIFY(fill(fx.pics()));
        }

        capture();
        if (ownMessage) {
            QCOMPARE(fx.platform.dialogs->messages, QStringList{kNoFolder});
            QVERIFY(fx.platform.dialogs->errors.isEmpty());
        } else {
            QCOMPARE(fx.platform.dialogs->errors.size(), 1);
            // The box names the picture and the reason.
            QVERIFY2(fx.platform.dialogs->errors.first().contains(fx.pics()),
                     qPrintable(fx.platform.dialogs->errors.first()));
            const QString reason = fault == "full"    ? QStringLiteral("No space left on device")
                                   : ::geteuid() == 0 ? QStringLiteral("Operation not permitted")
                                                      : QStringLiteral("Permission denied");
            QVERIFY2(fx.platform.dialogs->errors.first().contains(reason),
                     qPrintable(fx.platform.dialogs->errors.first()));
            QVERIFY(fx.platform.dialogs->messages.isEmpty());
        }
        QCOMPARE(listItems(fx), before);  // nothing new, nothing half-written listed
        if (QFileInfo(fx.pics()).isDir()) {
            QStringList left = everything(fx.pics());
            left.removeAll(QStringLiteral("filler"));
            QCOMPARE(left.size(), 1);  // the first picture only: no temporary file left
        }

        // The cause gone, the next capture works and is listed on top.
        if (fault == "removed" || fault == "replaced by a file") {
            QFile::remove(fx.pics());
            QVERIFY(QDir().mkpath(fx.pics()));
        } else if (fault == "read-only") {
            readOnly.reset();
        } else {
            QVERIFY(QFile::remove(fx.pics() + QStringLiteral("/filler")));
        }
        const int errors = int(fx.platform.dialogs->errors.size());
        capture();
        QCOMPARE(int(fx.platform.dialogs->errors.size()), errors);
        QListWidget* list = pictureList(fx);
        QCOMPARE(list->count(), fault == "removed" || fault == "replaced by a file" ? 1 : 2);
        QVERIFY(list->item(0)->text().endsWith(QStringLiteral("_固定範囲(キー).png")));
        QVERIFY(!QImage(p.pictureFolder().pathOf(list->item(0)->text())).isNull());
    }
};

QTEST_MAIN(SaveFolderFaults)
#include "test_save_folder_faults.moc"
