// Start at logon: the autostart entry read back as a launcher reads it, and the check box with its
// start-up behaviour on a real entry in a temporary $XDG_CONFIG_HOME.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "app/hint_bar.h"
#include "platform/desktop_entry.h"
#include "platform/errors.h"
#include "platform/xdg_autostart.h"
#include "tests/desktop_entry_reader.h"
#include "tests/program_fixture.h"

namespace {

// A file that cannot be opened reads as empty bytes, the same as an empty file, so the tests check
// separately with QFile::exists whether the entry is there.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program and arguments a session would start from the entry's Exec line.
QStringList launchedCommand(const QByteArray& entryText) {
    // Both failures come back as a one-element list with a marker in angle brackets. No expected
    // command looks like that, so the caller's QCOMPARE fails and prints the reason.
    const entry_reader::Entry e = entry_reader::read(entryText);
    if (!e.error.isEmpty()) return {QStringLiteral("<unreadable: ") + e.error + QLatin1Char('>')};
    const auto argv = entry_reader::splitExec(e.keys.value(QStringLiteral("Exec")));
    return argv ? *argv : QStringList{QStringLiteral("<ambiguous Exec>")};
}

// With the 250 by 17 geometry that theBoxNamesTheLogin checks, the click lands at (6, 8), at the
// box's left end.
void clickCheckBox(QCheckBox* box) {
    // Only the indicator and the text take the click, not the middle of a wide box.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The program on the real autostart folder of the current $XDG_CONFIG_HOME.
void useRealAutostart(ProgramFixture& fx) {
    // Call this before start(): the program is built on platform.services and looks for the entry
    // while it starts. The environment is read here, so the folder is the one init() has just set.
    fx.platform.services.autostart =
        std::make_unique<XdgAutostart>(XdgAutostart::configHomeFromEnvironment());
}

// Starts the program as if its executable were exe.
void startAt(ProgramFixture& fx, const QString& exe) { fx.start({exe}, exe); }

// Call this after start(), which creates the window. The result is not null, as control() ends the
// test program when it finds no such box.
QCheckBox* startAtLogonBox(ProgramFixture& fx) { return fx.control<QCheckBox>("cb_AutoExec"); }

// Paths that a careless Exec line would split, expand or run as a command.
void hostilePaths() {
    // Two tests share these rows. One only builds text from them, the other appends the path to a
    // temporary folder and creates its directories, so a new row needs a leading slash and names
    // that a Linux file system accepts.
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << QStringLiteral("/opt/kasumiro/kasumiro");
    // The two blanks in a row would shrink to one if the command were split at blanks and joined
    // again.
    QTest::newRow("blanks") << QStringLiteral("/home/u/My Apps/Kasumiro  2/kasumiro");
    QTest::newRow("double quotes") << QStringLiteral("/tmp/say \"cheese\"/kasumiro");
    QTest::newRow("single quotes") << QStringLiteral("/tmp/it's mine/kasumiro");
    QTest::newRow("percent") << QStringLiteral("/tmp/100%/kasumiro");
    // A literal percent sign is doubled in an Exec line, so the %% of this path has to be written
    // as four signs to read back as two.
    QTest::newRow("field codes") << QStringLiteral("/tmp/%u %f %% %/kasumiro");
    QTest::newRow("dollar") << QStringLiteral("/tmp/$HOME ${PATH}/kasumiro");
    QTest::newRow("backquote") << QStringLiteral("/tmp/`touch pwned`/kasumiro");
    // Without the C++ escapes the folder is back\slash\\two\" and so holds a single backslash, a
    // pair, and one directly before a double quote.
    QTest::newRow("backslash") << QStringLiteral("/tmp/back\\slash\\\\two\\\"/kasumiro");
    QTest::newRow("shell operators") << QStringLiteral("/tmp/a;b&c|d>e<f~g*h?i#j(k)/kasumiro");
    // A backslash already stands before the dollar and the backquote. Quoting that took them for
    // escaped would lose the backslash on reading back.
    QTest::newRow("escaped dollar") << QStringLiteral("/tmp/\\$x\\`y/kasumiro");
    QTest::newRow("japanese") << QStringLiteral("/home/u/スクショ フォルダ/kasumiro");
    // The path looks like a group header followed by a key, so a value must be split from its key
    // at the first equals sign alone.
    QTest::newRow("equals and brackets") << QStringLiteral("/tmp/[Desktop Entry]=x/kasumiro");
}

}  // namespace

class AutostartTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> configDir_;
    // Names the folder that configDir_ owns. It stays valid until the next init() replaces
    // configDir_, which removes the folder with its contents.
    QDir config_;

  private slots:
    // A fresh, empty $XDG_CONFIG_HOME for every test.
    void init() {
        // Qt Test runs this before each data row too. Setting the variable again also undoes
        // configHomeFollowsTheBaseDirectoryRules, which overwrites or unsets it.
        configDir_ = std::make_unique<QTemporaryDir>();
        config_.setPath(configDir_->path());
        qputenv("XDG_CONFIG_HOME", configDir_->path().toUtf8());
    }

    // Fixes the file name that the tests below write out by hand as autostart/Kasumiro.desktop.
    void entryPath() const {
        QCOMPARE(XdgAutostart(QStringLiteral("/c")).entryPath(), "/c/autostart/Kasumiro.desktop");
    }

    void configHomeFollowsTheBaseDirectoryRules_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath() + QStringLiteral("/.config");
        QTest::newRow("absolute") << QByteArray("/x/conf") << true << QStringLiteral("/x/conf");
        // An empty variable and an unset one are different states of the environment, but both
        // must give ~/.config, hence a row for each.
        QTest::newRow("empty") << QByteArray() << true << home;
        QTest::newRow("relative is ignored") << QByteArray("conf") << true << home;
        QTest::newRow("unset") << QByteArray() << false << home;
    }
    void configHomeFollowsTheBaseDirectoryRules() {
        QFETCH(QByteArray, value);
        QFETCH(bool, set);
        QFETCH(QString, expected);
        if (set)
            qputenv("XDG_CONFIG_HOME", value);
        else
            qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(XdgAutostart::configHomeFromEnvironment(), expected);
    }

    void execGivesBackTheExactCommand_data() { hostilePaths(); }
    void execGivesBackTheExactCommand() {
        QFETCH(QString, path);
        // The entry is built and read back in memory, so these paths need not exist.
        const QByteArray text = desktop_entry::autostartEntry(path, {QStringLiteral("/min")});
        QCOMPARE(launchedCommand(text), (QStringList{path, QStringLiteral("/min")}));
        const entry_reader::Entry e = entry_reader::read(text);
        // TryExec is compared as the reader gives it, without splitExec: it holds the bare path,
        // with none of the quoting and percent doubling that Exec needs.
        QCOMPARE(e.keys.value(QStringLiteral("TryExec")), path);
        QCOMPARE(e.keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(e.keys.value(QStringLiteral("Name")), QStringLiteral("Kasumiro"));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        // The leading line break keeps TryExec= out of the count and makes sure that no path has
        // added a second Exec line.
        QCOMPARE(text.count("\nExec="), 1);
    }

    // The freedesktop.org validator agrees that each of these entries is well formed.
    void entriesPassTheValidator() {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty()) QSKIP("desktop-file-validate is not installed");
        const QStringList paths = {QStringLiteral("/home/u/My Apps/kasumiro"),
                                   QStringLiteral("/tmp/%u \"q\" $HOME `id` \\x/kasumiro"),
                                   QStringLiteral("/opt/kasumiro/kasumiro")};
        for (const QString& path : paths) {
            // The validator also checks the file name and rejects one that does not end in
            // .desktop.
            const QString file = config_.filePath(QStringLiteral("Kasumiro.desktop"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(desktop_entry::autostartEntry(path, {QStringLiteral("/min")}));
            // Closing flushes QFile's buffer. The validator is another process and could otherwise
            // read an empty or partial file.
            f.close();
            QProcess p;
            p.start(validator, {file});
            QVERIFY(p.waitForFinished(10000));
            QVERIFY2(p.exitCode() == 0, qPrintable(path + QLatin1Char('\n') + p.readAll()));
        }
    }

    // A control character cannot stand in a value as itself: the entry is refused, not bent.
    void controlCharactersAreRefused_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("newline") << QStringLiteral("/tmp/two\nlines/kasumiro");
        // Written as it stands, this path would end its line early and add a line of its own,
        // Exec=/bin/sh/kasumiro, to the entry.
        QTest::newRow("newline with a key") << QStringLiteral("/tmp/x\nExec=/bin/sh/kasumiro");
        QTest::newRow("carriage return") << QStringLiteral("/tmp/cr\r/kasumiro");
        QTest::newRow("tab") << QStringLiteral("/tmp/tab\there/kasumiro");
        // This path holds no control character, but it is refused with the same PlatformError,
        // since the entry needs an absolute path.
        QTest::newRow("relative") << QStringLiteral("kasumiro");
    }
    void controlCharactersAreRefused() {
        QFETCH(QString, path);
        QVERIFY_THROWS_EXCEPTION(PlatformError,
                                 desktop_entry::autostartEntry(path, {QStringLiteral("/min")}));
    }

    void tickingWritesTheEntryAndUntickingRemovesIt_data() { hostilePaths(); }
    void tickingWritesTheEntryAndUntickingRemovesIt() {
        QFETCH(QString, path);
        ProgramFixture fx;
        useRealAutostart(fx);
        // The two are joined as strings because the row's path is absolute, which
        // QTemporaryDir::filePath does not accept.
        const QString exe = fx.dir.path() + path;
        // Creates only the folder. The executable itself is not needed, but the settings file
        // would lie beside it, so the last check looks in a folder that exists.
        QVERIFY(QDir().mkpath(QFileInfo(exe).absolutePath()));
        startAt(fx, exe);
        QCheckBox* box = startAtLogonBox(fx);
        const QString entry = config_.filePath(QStringLiteral("autostart/Kasumiro.desktop"));
        QVERIFY(box->isEnabled());
        QVERIFY(!box->isChecked());
        QVERIFY(!QFile::exists(entry));

        clickCheckBox(box);
        QVERIFY(box->isChecked());
        QCOMPARE(launchedCommand(readAll(entry)), (QStringList{exe, QStringLiteral("/min")}));
        // Hidden files are listed as well, so a temporary file with a leading dot would show up
        // here.
        QVERIFY(QDir(config_.filePath(QStringLiteral("autostart"))).entryList(QDir::Hidden | QDir::Files) ==
                QStringList{QStringLiteral("Kasumiro.desktop")});  // no temporary file left

        clickCheckBox(box);
        QVERIFY(!box->isChecked());
        QVERIFY(!QFile::exists(entry));
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
        QVERIFY(!QFile::exists(Program::settingsPathFor(exe)));  // the settings file holds nothing of this
    }

    void startWithTheEntryTicksTheBoxAndPointsItHere() {
        const QString entry = config_.filePath(QStringLiteral("autostart/Kasumiro.desktop"));
        // Stands for a program that has moved since the box was ticked: the entry is there but
        // names another path. Start-up must rewrite it without a click.
        XdgAutostart(config_.path())
            .registerProgram(QStringLiteral("/old place/kasumiro"), {QStringLiteral("/min")});
        ProgramFixture fx;
        useRealAutostart(fx);
        fx.start();
        QCheckBox* box = startAtLogonBox(fx);
        QVERIFY(box->isChecked());
        QCOMPARE(launchedCommand(readAll(entry)), (QStringList{fx.exePath(), QStringLiteral("/min")}));
        QVERIFY(fx.platform.dialogs->errors.isEmpty());
    }

    void startWithoutTheEntryWritesNothing() {
        ProgramFixture fx;
        useRealAutostart(fx);
        fx.start();
        QCheckBox* box = startAtLogonBox(fx);
        QVERIFY(!box->isChecked());
        // Not even the folder may appear, so start-up has to look for the entry without preparing
        // the place for one.
        QVERIFY(!QFileInfo::exists(config_.filePath(QStringLiteral("autostart"))));
    }

    // A Linux session starts at login, not with Windows; place and hint are those of the box on Windows.
    void theBoxNamesTheLogin() {
        ProgramFixture fx;
        fx.start();
        QCheckBox* box = startAtLogonBox(fx);
        QCOMPARE(box->text(), QStringLiteral("ログイン時に自動実行する"));
        QCOMPARE(box->geometry(), QRect(11, 29, 250, 17));
        // The geometry is fixed, so a longer caption would be cut off instead of widening the box.
        // The limit here is 250 pixels.
        QVERIFY2(box->sizeHint().width() <= box->width(), "the caption is cut off");
        QCOMPARE(HintBar::hintOf(box), QStringLiteral("Windows起動してログインした後に自動実行できます"));
    }

    // One error box; the box keeps the tick the user gave it and no half-written entry is left.
    void aFailedWriteIsReportedOnce() {
        // A plain file takes the name of the folder, so the folder cannot be created. Start-up
        // finds no entry and writes nothing, which leaves the click as the sole source of the
        // error counted below.
        QFile blocker(config_.filePath(QStringLiteral("autostart")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ProgramFixture fx;
        useRealAutostart(fx);
        fx.start();
        QCheckBox* box = startAtLogonBox(fx);
        clickCheckBox(box);
        QVERIFY(box->isChecked());
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.dialogs->errors[0].contains(config_.filePath(QStringLiteral("autostart"))));
        // The listing takes in hidden names and folders, so it would show anything the failed
        // write had left beside the blocking file.
        QCOMPARE(QDir(config_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("autostart")});
    }

    void aFailedRemovalIsReportedOnce() {
        // A folder where the entry should be: it exists, so start-up ticks, and it cannot be replaced.
        QVERIFY(QDir().mkpath(config_.filePath(QStringLiteral("autostart/Kasumiro.desktop/x"))));
        ProgramFixture fx;
        useRealAutostart(fx);
        fx.start();
        QCheckBox* box = startAtLogonBox(fx);
        QVERIFY(box->isChecked());
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);  // the rewrite at start-up failed
        // The removal fails too: the entry's place is a folder that still holds x. The box goes to
        // unticked all the same, as it follows the user and not the result.
        clickCheckBox(box);
        QVERIFY(!box->isChecked());
        QCOMPARE(fx.platform.dialogs->errors.size(), 2);
        QVERIFY(fx.platform.dialogs->errors[1].contains(QStringLiteral("自動起動を解除できません")));
    }

    void aPathWithANewlineIsRefusedWithAClearMessage() {
        ProgramFixture fx;
        useRealAutostart(fx);
        // The folder is not created here. Start-up with such a path brings no error, because
        // without an entry there is nothing to rewrite, and the refusal comes with the click.
        const QString exe = fx.dir.filePath(QStringLiteral("two\nlines/kasumiro"));
        startAt(fx, exe);
        QCheckBox* box = startAtLogonBox(fx);
        clickCheckBox(box);
        QVERIFY(box->isChecked());
        QCOMPARE(fx.platform.dialogs->errors.size(), 1);
        QVERIFY(fx.platform.dialogs->errors[0].contains(QStringLiteral("改行")));
        QVERIFY(!QFileInfo::exists(config_.filePath(QStringLiteral("autostart/Kasumiro.desktop"))));
    }

    // The other tests' fixture never reaches the real autostart folder.
    void theFixtureUsesTheFake() {
        ProgramFixture fx;
        // Set before start(), so that start-up finds an entry and takes the path that writes. With
        // false nothing would be written, and the check of the real folder would prove little.
        fx.platform.autostart->registered = true;
        fx.start();
        QCheckBox* box = startAtLogonBox(fx);
        QVERIFY(box->isChecked());
        // One call is the rewrite at start-up. A second would mean that ticking the box from code
        // had run the handler meant for the user's click.
        QCOMPARE(fx.platform.autostart->registerCalls, 1);
        QCOMPARE(fx.platform.autostart->unregisterCalls, 0);
        QCOMPARE(fx.platform.autostart->program, fx.exePath());
        QCOMPARE(fx.platform.autostart->args, QStringList{QStringLiteral("/min")});
        QVERIFY(!QFileInfo::exists(config_.filePath(QStringLiteral("autostart"))));
    }
};

QTEST_MAIN(AutostartTest)
#include "test_autostart.moc"
