// Who else could change a file or put another in its place: its bits, its owner, every folder on
// its path (sticky folders protect only entries of ours), and where a link leads.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "platform/writable_by_others.h"

// Builds a small tree in a temporary directory for each data row, gives it the row's modes and
// owners, and asks writableByOthers about the file or a link to it. The rows are the
// specification: cases_data pairs a file system state with the expected end of the answer, and
// cases turns that state into real files. Only the end is compared, so the path quoted before it
// may vary. Modes and owners are set from the file upwards, once everything below exists. Rows
// with foreign owners or groups exist only when the test runs as root.
class WritableByOthers : public QObject {
    Q_OBJECT
  private slots:
    void cases_data() {
        QTest::addColumn<int>("fileMode");     // 0: no file
        QTest::addColumn<int>("folderMode");   // the file's folder
        QTest::addColumn<int>("parentMode");   // the folder above it
        QTest::addColumn<uid_t>("fileOwner");  // changed only as root
        QTest::addColumn<uid_t>("folderOwner");
        QTest::addColumn<gid_t>("fileGroup");
        QTest::addColumn<QString>("link");    // "": the file itself; else a link to it in a 0700 folder
        QTest::addColumn<QString>("reason");  // the end of the reason; empty: nobody else
        // The ids are plain numbers, so chown accepts them even where no such account or group
        // exists.
        const uid_t me = ::geteuid(), nobody = 65534;
        const gid_t mine = ::getegid(), users = 100;
        // An empty reason also needs the folders above the temporary one to pass, commonly /tmp
        // with its sticky bit.
        QTest::newRow("ours alone") << 0600 << 0700 << 0700 << me << me << mine << ""
                                    << "";
        QTest::newRow("readable by all") << 0644 << 0755 << 0755 << me << me << mine << ""
                                         << "";
        QTest::newRow("file writable by all") << 0666 << 0700 << 0700 << me << me << mine << ""
                                              << "」は他のユーザーも書き換えられます";
        QTest::newRow("folder writable by all") << 0600 << 0777 << 0700 << me << me << mine << ""
                                                << "」に他のユーザーも書き込めます";
        // With no file there yet, the folder alone decides: anyone who can write to it could
        // create the file first.
        QTest::newRow("no file, folder writable by all") << 0 << 0777 << 0700 << me << me << mine << ""
                                                         << "」に他のユーザーも書き込めます";
        QTest::newRow("no file in a folder of ours") << 0 << 0700 << 0700 << me << me << mine << ""
                                                     << "";
        // In a 01777 folder others can add entries but can't rename or delete ours, so a 0600 file
        // of ours stays out of reach.
        QTest::newRow("sticky folder, our file") << 0600 << 01777 << 0700 << me << me << mine << ""
                                                 << "";
        // Whoever can write to the parent can rename the 0700 folder away and put their own in its
        // place.
        QTest::newRow("the folder above writable by all") << 0600 << 0700 << 0777 << me << me << mine << ""
                                                          << "」に他のユーザーも書き込めます";
        QTest::newRow("a link to a file writable by all")
            << 0666 << 0700 << 0700 << me << me << mine << "link"
            << "」は他のユーザーも書き換えられます";
        QTest::newRow("a link into a folder writable by all")
            << 0600 << 0777 << 0700 << me << me << mine << "link"
            << "」に他のユーザーも書き込めます";
        // On Linux a link's own mode reads as 0777, so this row would fail if the link's bits were
        // judged instead of its target's.
        QTest::newRow("a link to a file of ours") << 0600 << 0700 << 0700 << me << me << mine << "link"
                                                  << "";
        if (::geteuid() != 0) return;  // the rest needs files of other owners
        QTest::newRow("file of another user") << 0644 << 0755 << 0700 << nobody << me << mine << ""
                                              << "」の所有者が他のユーザーです";
        QTest::newRow("folder of another user") << 0644 << 0755 << 0700 << me << nobody << mine << ""
                                                << "」の所有者が他のユーザーです";
        // The sticky bit doesn't stop a file's owner from replacing it, so the folder is the
        // expected reason here, not the owner.
        QTest::newRow("sticky folder, another user's file")
            << 0644 << 01777 << 0700 << nobody << me << mine << ""
            << "」に他のユーザーも書き込めます";
        QTest::newRow("file writable by a shared group") << 0664 << 0700 << 0700 << me << me << users << ""
                                                         << "」は他のユーザーも書き換えられます";
    }
    void cases() {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(int, parentMode);
        QFETCH(uid_t, fileOwner);
        QFETCH(uid_t, folderOwner);
        QFETCH(gid_t, fileGroup);
        QFETCH(QString, link);
        QFETCH(QString, reason);
        QTemporaryDir top;
        QVERIFY(top.isValid());
        const QString parent = top.filePath(QStringLiteral("parent"));
        const QString folder = parent + QStringLiteral("/folder");
        const QString file = folder + QStringLiteral("/settings.ini");
        QVERIFY(QDir().mkpath(folder));
        if (fileMode) {
            QVERIFY(QFile(file).open(QIODevice::WriteOnly));
            // The mode is set explicitly because the umask would strip bits such as those of 0666
            // at creation.
            QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(fileMode)), 0);
            if (::geteuid() == 0)
                QCOMPARE(::chown(QFile::encodeName(file).constData(), fileOwner, fileGroup), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
        if (::geteuid() == 0)
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), folderOwner, ::getegid()), 0);
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), mode_t(parentMode)), 0);
        QString asked = file;
        if (!link.isEmpty()) {
            asked = top.filePath(QStringLiteral("link.ini"));
            QCOMPARE(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(asked).constData()), 0);
        }
        const QString answer = writableByOthers(asked);
        // Every string ends with an empty one, so endsWith would accept any answer here; an empty
        // reason needs the exact comparison.
        if (reason.isEmpty())
            QCOMPARE(answer, QString());
        else
            QVERIFY2(answer.endsWith(reason), qPrintable(answer));
        ::chmod(QFile::encodeName(parent).constData(), 0700);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
};

QTEST_GUILESS_MAIN(WritableByOthers)
#include "test_writable_by_others.moc"
