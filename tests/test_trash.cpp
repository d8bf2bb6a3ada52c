// The freedesktop trash on real folders: the home trash, and the trash of another file system
// (a tmpfs under /dev/shm, with a test folder standing in for its top folder).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/errors.h"
#include "platform/freedesktop_trash.h"

namespace {

// Replaces the file if it exists. QVERIFY returns from this helper only, so after a failed open
// the calling test carries on with the failure already recorded. The data is flushed when f is
// destroyed, before the caller goes on.
void writeFile(const QString& path, const QByteArray& data = "picture") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as empty, so callers compare against non-empty contents; a
// missing file then cannot pass for a good one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Follows links. A path that cannot be read gives 0, so two unreadable paths count as the same
// device.
dev_t deviceOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// Reads a link's own mode, not its target's. The result holds the file type and sticky bit too, so
// callers mask it with 0777; the 0 of a failed call never equals the 0700 they expect.
mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : mode_t(0);
}

// Checks a .trashinfo: the three lines, the path as written, and a date of this run.
void checkInfo(const QString& infoFile, const QByteArray& expectedPath) {
    // A newline after the last line makes split() return a fourth, empty element, hence at least
    // three rather than exactly three.
    const QList<QByteArray> lines = readFile(infoFile).split('\n');
    QVERIFY2(lines.size() >= 3, infoFile.toUtf8());
    QCOMPARE(lines[0], QByteArray("[Trash Info]"));
    QCOMPARE(lines[1], "Path=" + expectedPath);
    QVERIFY(lines[2].startsWith("DeletionDate="));
    // "DeletionDate=" is 13 characters, so "DeletionDate=2024-03-05T14:07:09" leaves
    // "2024-03-05T14:07:09". Without a zone it is read as local time, and anything after the
    // seconds makes it invalid.
    const QDateTime when =
        QDateTime::fromString(QString::fromLatin1(lines[2].mid(13)), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    QVERIFY2(when.isValid(), lines[2]);
    QVERIFY(qAbs(when.secsTo(QDateTime::currentDateTime())) < 60);
}

// Every file below folder (links not followed), with the status of the folder that holds it.
void collectFiles(const QString& folder, QList<QPair<QString, struct stat>>& found) {
    // Read once for each folder and copied to every entry found directly in it. A folder that
    // cannot be read adds nothing.
    struct stat dirStat {};
    if (::lstat(QFile::encodeName(folder).constData(), &dirStat) != 0) return;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        // A link to a folder is listed as an entry, not entered. Otherwise a picture reachable
        // through both a link and its real folder would be counted twice.
        if (entry.isDir() && !entry.isSymLink())
            collectFiles(entry.filePath(), found);
        else
            found.append({entry.filePath(), dirStat});
    }
}

// Runs body in a child process as uid (and gid) and returns its exit status; body's result is
// the child's exit code.
template <class Body>
pid_t forkAs(uid_t uid, Body body) {
    // The parent gets the child's pid, or -1 if the fork failed, and has to wait for the child to
    // learn its exit code. The child never returns to the test: _exit() ends it here, so the
    // QTemporaryDir objects it inherited do not delete the parent's folders.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Groups go first and the user last, because a process that has given up root may no longer
    // change its groups. Setting the real, effective and saved ids leaves no way back. 99 differs
    // from the codes the bodies return.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(99);
    ::_exit(body());
}

}  // namespace

// Each test builds its own temporary folders, so none depends on another having run. A
// FreedesktopTrash is given the home trash, the user id and a function naming a path's mount
// point; passing a lambda there lets a test folder act as the top of a file system.
class TrashTest : public QObject {
    Q_OBJECT
  private slots:
    void movesIntoTheHomeTrashWithItsInfo() {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("data/Trash"));  // data/ does not exist yet
        QDir().mkpath(dir.filePath(QStringLiteral("pics")));
        const QString picture =
            dir.filePath(QStringLiteral("pics/2024-03-05_14-07-09_042_固定範囲(キー) #1.png"));
        writeFile(picture, "pixels");

        FreedesktopTrash trash(home, ::getuid(), mountPointOf);
        trash.moveToTrash(picture);

        QVERIFY(!QFile::exists(picture));
        const QString name = QStringLiteral("2024-03-05_14-07-09_042_固定範囲(キー) #1.png");
        QCOMPARE(readFile(home + "/files/" + name), QByteArray("pixels"));
        // The home trash records the absolute path. Slashes stay bare, every other reserved or
        // non-ASCII byte is percent-encoded.
        checkInfo(home + "/info/" + name + ".trashinfo", QFile::encodeName(picture).toPercentEncoding("/"));
        // Spelled out by hand, so the check does not rest on Qt's encoder alone: 固定 is E5 9B BA E5
        // AE 9A in UTF-8, and " #" becomes %20%23.
        QVERIFY(readFile(home + "/info/" + name + ".trashinfo").contains("%E5%9B%BA%E5%AE%9A"));
        QVERIFY(readFile(home + "/info/" + name + ".trashinfo").contains("%20%231.png"));
        QCOMPARE(modeOf(home) & 0777, mode_t(0700));
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("data"))) & 0777, mode_t(0700));
    }

    void sameNamesGetNumberedAndNothingIsReplaced() {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("Trash"));
        QDir().mkpath(home + "/files");
        QDir().mkpath(home + "/info");
        writeFile(home + "/files/a.2.png", "orphan without info");  // must survive
        FreedesktopTrash trash(home, ::getuid(), mountPointOf);
        // "first" takes a.png. "second" finds that name used and a.2.png held by the orphan, so it
        // gets a.3.png, and "third" gets a.4.png. The number goes before the extension, or at the
        // end when there is none, as in README.2.
        for (const QByteArray& content : {QByteArray("first"), QByteArray("second"), QByteArray("third")}) {
            writeFile(dir.filePath(QStringLiteral("a.png")), content);
            trash.moveToTrash(dir.filePath(QStringLiteral("a.png")));
        }
        writeFile(dir.filePath(QStringLiteral("README")), "no extension");
        trash.moveToTrash(dir.filePath(QStringLiteral("README")));
        writeFile(dir.filePath(QStringLiteral("README")), "again");
        trash.moveToTrash(dir.filePath(QStringLiteral("README")));

        QCOMPARE(readFile(home + "/files/a.png"), QByteArray("first"));
        QCOMPARE(readFile(home + "/files/a.2.png"), QByteArray("orphan without info"));
        QCOMPARE(readFile(home + "/files/a.3.png"), QByteArray("second"));
        QCOMPARE(readFile(home + "/files/a.4.png"), QByteArray("third"));
        QCOMPARE(readFile(home + "/files/README.2"), QByteArray("again"));
        // The whole list is compared, so an a.2.png.trashinfo left behind by the attempt on the
        // orphan's name would fail here. Capitals sort before small letters, and digits before
        // both.
        const QStringList infos = QDir(home + "/info").entryList(QDir::Files, QDir::Name);
        QCOMPARE(infos, QStringList({"README.2.trashinfo", "README.trashinfo", "a.3.png.trashinfo",
                                     "a.4.png.trashinfo", "a.png.trashinfo"}));
    }

    void aLinkIsMovedAsTheLinkItself() {
        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("Trash"));
        const QString target = dir.filePath(QStringLiteral("target.png"));
        writeFile(target, "target");
        const QString link = dir.filePath(QStringLiteral("link.png"));
        QVERIFY(QFile::link(target, link));
        FreedesktopTrash(home, ::getuid(), mountPointOf).moveToTrash(link);
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(target), QByteArray("target"));
        // The link holds an absolute path and still resolves from the trash, so only isSymLink()
        // tells it from a copy of the target.
        QVERIFY(QFileInfo(home + "/files/link.png").isSymLink());
    }

    void failuresNameTheFileAndLeaveIt() {
        QTemporaryDir dir;
        // The trash cannot be made: a file stands where its folder would be.
        writeFile(dir.filePath(QStringLiteral("Trash")), "in the way");
        const QString picture = dir.filePath(QStringLiteral("x.png"));
        writeFile(picture);
        FreedesktopTrash trash(dir.filePath(QStringLiteral("Trash")), ::getuid(), mountPointOf);
        // Caught by hand because the message matters too: it must name the picture and give the
        // cause. QFAIL returns from the test if nothing was thrown.
        try {
            trash.moveToTrash(picture);
            QFAIL("moved without a trash");
        } catch (const PlatformError& e) {
            QVERIFY2(e.text().contains(picture), qPrintable(e.text()));
            QVERIFY2(e.text().contains(QStringLiteral("Not a directory")), qPrintable(e.text()));
        }
        QVERIFY(QFile::exists(picture));

        // The trash is still blocked here, yet the message must be about the missing file: the
        // source's error comes before the trash's.
        try {
            trash.moveToTrash(dir.filePath(QStringLiteral("gone.png")));
            QFAIL("moved a missing file");
        } catch (const PlatformError& e) {
            QVERIFY2(e.text().contains(QStringLiteral("No such file")), qPrintable(e.text()));
        }

        // Only files and links are pictures: a folder or a FIFO that took a picture's name stays.
        FreedesktopTrash usable(dir.filePath(QStringLiteral("Trash2")), ::getuid(), mountPointOf);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder.png/inside"))));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.png"))).constData(), 0600) == 0);
        // This trash can be created, so the exception has to come from the kind of entry and not
        // from the trash folder.
        for (const QString& name : {QStringLiteral("folder.png"), QStringLiteral("fifo.png")}) {
            QVERIFY_THROWS_EXCEPTION(PlatformError, usable.moveToTrash(dir.filePath(name)));
            QVERIFY(QFileInfo::exists(dir.filePath(name)));
        }
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder.png/inside"))).isDir());
    }

    void findsTheMountPoint() {
        QTemporaryDir onRoot;
        // Where the temporary folder is on some other file system, the right answer is not known
        // here and this check is left out. x.png is never created, so the lookup must also work
        // for a missing file.
        if (deviceOf(onRoot.path()) == deviceOf(QStringLiteral("/")))
            QCOMPARE(mountPointOf(onRoot.filePath(QStringLiteral("x.png"))), QStringLiteral("/"));
        if (deviceOf(QStringLiteral("/dev/shm")) == deviceOf(QStringLiteral("/dev")))
            QSKIP("/dev/shm is no file system of its own here");
        QTemporaryDir onShm(QStringLiteral("/dev/shm/kasumiro-test-XXXXXX"));
        QCOMPARE(mountPointOf(onShm.filePath(QStringLiteral("x.png"))), QStringLiteral("/dev/shm"));
    }

    // A file on another file system than the home trash goes to that file system's trash.
    void otherFileSystem_data() {
        QTest::addColumn<QString>("setup");  // what the top folder holds before the move
        // UID stands for the running user's number, so user 1000 gets .Trash-1000. Empty means the
        // move must throw: an unusable .Trash falls back to .Trash-UID, but an unusable .Trash-UID
        // has no fallback, not even the home trash.
        QTest::addColumn<QString>("expectedTrash");
        QTest::newRow("nothing yet") << ""
                                     << ".Trash-UID";
        QTest::newRow("shared sticky .Trash") << "sticky"
                                              << ".Trash/UID";
        QTest::newRow(".Trash without sticky bit") << "plain"
                                                   << ".Trash-UID";
        QTest::newRow(".Trash as a link") << "link"
                                          << ".Trash-UID";
        QTest::newRow(".Trash-uid as a link") << "own-link"
                                              << "";
        QTest::newRow(".Trash-uid of another user") << "own-foreign"
                                                    << "";
    }
    void otherFileSystem() {
        QFETCH(QString, setup);
        QFETCH(QString, expectedTrash);
        QTemporaryDir homeDir;
        QTemporaryDir top(QStringLiteral("/dev/shm/kasumiro-test-XXXXXX"));
        if (!top.isValid() || deviceOf(top.path()) == deviceOf(homeDir.path()))
            QSKIP("no second file system under /dev/shm");
        const QString uid = QString::number(::getuid());
        const QString topDir = top.path();
        QTemporaryDir elsewhere;
        const QByteArray shared = QFile::encodeName(topDir + "/.Trash");
        const QByteArray perUser = QFile::encodeName(topDir + "/.Trash-" + uid);
        // mkdir() applies the umask, which at 022 would turn 01777 into 01755; chmod() sets the
        // exact mode.
        if (setup == "sticky")
            QVERIFY(::mkdir(shared.constData(), 01777) == 0 && ::chmod(shared.constData(), 01777) == 0);
        if (setup == "plain") QVERIFY(::mkdir(shared.constData(), 0777) == 0);
        if (setup == "link")
            QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), shared.constData()) == 0);
        // The link's target belongs to this user with mode 0700, so a check that followed the link
        // would find nothing to object to.
        if (setup == "own-link")
            QVERIFY(::symlink(QFile::encodeName(elsewhere.path()).constData(), perUser.constData()) == 0);
        if (setup == "own-foreign") {
            if (::getuid() != 0) QSKIP("needs root to give a folder away");
            QVERIFY(::mkdir(perUser.constData(), 0700) == 0 && ::chown(perUser.constData(), 4242, 4242) == 0);
        }
        QDir().mkpath(topDir + "/shots");
        const QString picture = topDir + "/shots/b c.png";
        writeFile(picture, "on tmpfs");

        FreedesktopTrash trash(homeDir.filePath(QStringLiteral("Trash")), ::getuid(),
                               [&](const QString&) { return topDir; });
        if (expectedTrash.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(PlatformError, trash.moveToTrash(picture));
            QCOMPARE(readFile(picture), QByteArray("on tmpfs"));
            QVERIFY(QDir(elsewhere.path()).isEmpty());
            return;
        }
        trash.moveToTrash(picture);
        // replace() changes the string in place, so it works on a copy of the fetched value.
        const QString trashDir = topDir + "/" + QString(expectedTrash).replace("UID", uid);
        QVERIFY(!QFile::exists(picture));
        QCOMPARE(readFile(trashDir + "/files/b c.png"), QByteArray("on tmpfs"));
        checkInfo(trashDir + "/info/b c.png.trashinfo", "shots/b%20c.png");  // relative to the top folder
        QCOMPARE(modeOf(trashDir) & 0777, mode_t(0700));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        QVERIFY(!QFile::exists(homeDir.filePath(QStringLiteral("Trash"))));  // the home trash is not touched
    }

    // Another user owns the shared sticky .Trash of a file system (a shared /dev/shm, a data disk
    // with a 1777 root) and swaps our folder in it for a link to a folder of theirs, over and over,
    // while we move pictures. No picture may land anywhere but in folders that are ours alone.
    void anotherUserSwappingOurFolderGetsNoPicture() {
        if (::geteuid() != 0) QSKIP("needs root to act as two users");
        // memcheck counts what the parent's threads hold as lost in a forked child; the normal and
        // the sanitizer runs cover this test.
        if (qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("vgpreload")))
            QSKIP("forked children under valgrind");
        QTemporaryDir homeDir;
        QTemporaryDir top(QStringLiteral("/dev/shm/kasumiro-test-XXXXXX"));
        if (!top.isValid() || deviceOf(top.path()) == deviceOf(homeDir.path()))
            QSKIP("no second file system under /dev/shm");
        constexpr uid_t us = 65534;
        constexpr uid_t them = 4242;
        const QString topDir = top.path();
        const auto make = [](const QString& path, mode_t mode, uid_t owner) {
            const QByteArray p = QFile::encodeName(path);
            return (::mkdir(p.constData(), mode) == 0 || errno == EEXIST) &&
                   ::chmod(p.constData(), mode) == 0 && ::chown(p.constData(), owner, owner) == 0;
        };
        QVERIFY(::chmod(QFile::encodeName(topDir).constData(), 01777) == 0);  // as /dev/shm, or a shared disk
        // In a sticky folder, an entry may be renamed by its own owner, the folder's owner or
        // root. Owning .Trash is what lets the other user move our folder aside.
        QVERIFY(make(topDir + "/.Trash", 01777, them));
        // Complete and writable by everyone, so a move that follows the link succeeds and is
        // counted as a leak instead of just failing.
        QVERIFY(make(topDir + "/theirs", 0777, them));
        QVERIFY(make(topDir + "/theirs/files", 0777, them));
        QVERIFY(make(topDir + "/theirs/info", 0777, them));
        QVERIFY(make(topDir + "/shots", 0755, us));
        const QByteArray trash = QFile::encodeName(topDir + "/.Trash");
        const QByteArray theirs = QFile::encodeName(topDir + "/theirs");
        const QByteArray ours = QByteArray::number(us);

        const pid_t swapper = forkAs(them, [&] {
            const int t = ::open(trash.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Our folder and a link to theirs trade places in one step, back and forth.
            ::symlinkat(theirs.constData(), t, "decoy");
            // An exchange needs both names to exist, so it fails harmlessly until the first move
            // has created our folder. The loop ends only when the parent kills this process.
            for (;;) ::renameat2(t, ours.constData(), t, "decoy", RENAME_EXCHANGE);
            return 0;
        });
        QVERIFY(swapper > 0);

        constexpr int kMoves = 5000;
        int fds[2];
        // Created after the swapper was forked, so that process holds no copy of the write end.
        // Once the parent closes its own, a mover that dies without reporting gives an end of file
        // rather than a hang.
        QVERIFY(::pipe(fds) == 0);
        const QString homeTrash = homeDir.filePath(QStringLiteral("Trash"));
        const pid_t mover = forkAs(us, [&] {
            FreedesktopTrash ourTrash(homeTrash, us, [&](const QString&) { return topDir; });
            int failed = 0;
            for (int i = 0; i < kMoves; ++i) {
                const QString picture = topDir + QStringLiteral("/shots/p%1.png").arg(i);
                QFile file(picture);
                // The explicit close() writes out QFile's buffer before the move. Code 2 means a
                // picture could not be made, 3 that the report could not be sent.
                if (!file.open(QIODevice::WriteOnly) || file.write("pixels") != 6) return 2;
                file.close();
                try {
                    ourTrash.moveToTrash(picture);
                } catch (const PlatformError& e) {
                    if (failed++ == 0) qWarning("first failure: %s", qPrintable(e.text()));
                }
            }
            const QByteArray report = QByteArray::number(failed);
            return ::write(fds[1], report.constData(), size_t(report.size())) == report.size() ? 0 : 3;
        });
        QVERIFY(mover > 0);
        ::close(fds[1]);
        int status = 0;
        // The swapper runs until the mover is done, then is killed and reaped before the folders
        // are searched, so nothing changes during the count. The report is a few digits and fits
        // in the pipe, so the mover can exit before it is read.
        QCOMPARE(::waitpid(mover, &status, 0), mover);
        ::kill(swapper, SIGKILL);
        ::waitpid(swapper, nullptr, 0);
        char buffer[32] = {};
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
        ::close(fds[0]);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
        QVERIFY(n > 0);
        const int failed = QByteArray(buffer).toInt();

        QList<QPair<QString, struct stat>> files;
        collectFiles(topDir, files);
        int pictures = 0;
        int stillThere = 0;
        int leaked = 0;
        QMap<QString, int> places;
        for (const auto& [path, folder] : files) {
            // Also drops the .trashinfo files and the decoy link.
            if (!path.endsWith(QLatin1String(".png"))) continue;
            ++pictures;
            // For example ".Trash/65534/files". The last swap may have left our real folder named
            // "decoy", so the check below goes by owner and mode, not by this name.
            const QString where = QFileInfo(path).path().mid(topDir.size() + 1);
            ++places[where];
            if (where == QLatin1String("shots")) {
                ++stillThere;
                continue;
            }
            // A picture that left the save folder lies in a folder that is ours and ours alone.
            if (folder.st_uid != us || (folder.st_mode & 0077) != 0 ||
                where.startsWith(QLatin1String("theirs")))
                ++leaked;
        }
        QString summary;
        for (auto it = places.cbegin(); it != places.cend(); ++it)
            summary += QStringLiteral("%1: %2; ").arg(it.key()).arg(it.value());
        qInfo("%d moves, %d failed; pictures in %s", kMoves, failed, qPrintable(summary));
        // No picture may be lost or doubled, none may leak, and each failed move must have left
        // its picture in shots. Last, the swapping must not make even one move fail.
        QCOMPARE(pictures, kMoves);
        QCOMPARE(leaked, 0);
        QCOMPARE(stillThere, failed);
        QCOMPARE(failed, 0);
    }
};

QTEST_GUILESS_MAIN(TrashTest)
#include "test_trash.moc"
