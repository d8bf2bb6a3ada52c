// Where a copy of the program keeps its settings file and finds its MP3 folders: beside itself
// when it is a portable copy, in the user's XDG folders when it is installed.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "app/program_files.h"
#include "app/program_places.h"
#include "settings/settings.h"
#include "sound/capture_sound.h"
#include "tests/fakes/fake_services.h"

namespace {

// Sets or unsets environment variables for one test and puts them back after it.
class EnvironmentChange {
  public:
    void set(const char* name, const QByteArray& value) {
        keep(name);
        qputenv(name, value);
    }
    void unset(const char* name) {
        keep(name);
        qunsetenv(name);
    }
    ~EnvironmentChange() {
        for (const auto& [name, value] : saved_) value ? qputenv(name, *value) : qunsetenv(name);
    }

  private:
    void keep(const char* name) {
        saved_.emplace_back(name,
                            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

void makeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile(path).open(QIODevice::WriteOnly);
}

const QString kBesideName = QStringLiteral("kasumiro_ユーザー設定.ini");

QString fromLocal(const std::string& path) { return QFile::decodeName(path.c_str()); }

QStringList fromLocal(const std::vector<std::string>& paths) {
    QStringList list;
    for (const std::string& path : paths) list << fromLocal(path);
    return list;
}

ProgramPlaces placesAt(const QString& exePath) { return placesOf(QFile::encodeName(exePath).toStdString()); }

}  // namespace

class ProgramPlacesTest : public QObject {
    Q_OBJECT
  private slots:
    void theRuleOfPlaces_data() {
        QTest::addColumn<bool>("settingsBeside");
        QTest::addColumn<bool>("folderWritable");
        QTest::addColumn<QString>("settingsFile");
        QTest::addColumn<QStringList>("soundFolders");
        const QString beside = "/opt/k/kasumiro_ユーザー設定.ini";
        const QString config = "/home/u/.config/kasumiro/kasumiro_ユーザー設定.ini";
        const QStringList portable{"/opt/k"}, installed{"/opt/k", "/home/u/.local/share/kasumiro"};
        QTest::newRow("portable copy, no file yet") << false << true << beside << portable;
        QTest::newRow("portable copy with its file") << true << true << beside << portable;
        QTest::newRow("installed, no file beside") << false << false << config << installed;
        QTest::newRow("installed, a file beside stays in use") << true << false << beside << installed;
    }
    void theRuleOfPlaces() {
        QFETCH(bool, settingsBeside);
        QFETCH(bool, folderWritable);
        const ProgramPlaces places = choosePlaces({.exePath = "/opt/k/kasumiro",
                                                   .settingsBeside = settingsBeside,
                                                   .folderWritable = folderWritable,
                                                   .configHome = "/home/u/.config",
                                                   .dataHome = "/home/u/.local/share"});
        QTEST(fromLocal(places.settingsFile), "settingsFile");
        QTEST(fromLocal(places.soundFolders), "soundFolders");
        QCOMPARE(places.installed, !folderWritable);
    }

    // The base directory specification: an unset, empty or relative variable is ignored.
    void xdgFoldersFallBackUnderHome_data() {
        QTest::addColumn<std::optional<QByteArray>>("value");
        QTest::addColumn<QString>("config");
        QTest::newRow("set") << std::optional<QByteArray>("/cfg/") << "/cfg";
        QTest::newRow("unset") << std::optional<QByteArray>() << "/home/u/.config";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "/home/u/.config";
        QTest::newRow("relative") << std::optional<QByteArray>("cfg") << "/home/u/.config";
    }
    void xdgFoldersFallBackUnderHome() {
        QFETCH(std::optional<QByteArray>, value);
        EnvironmentChange env;
        env.set("HOME", "/home/u");
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            value ? env.set(name, *value) : env.unset(name);
        QTEST(fromLocal(userConfigHome()), "config");
        QCOMPARE(fromLocal(userDataHome()),
                 value && value->startsWith('/') ? QStringLiteral("/cfg") : "/home/u/.local/share");
    }

    // The real file system: a folder of ours is a portable copy's (even with nothing beside it), the
    // package manager's folder never is, also for root, and a missing folder keeps the file beside
    // the program, where writing it says why.
    void placesOfRealFolders() {
        QTemporaryDir dir;
        EnvironmentChange env;
        env.set("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        env.set("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        const ProgramPlaces ours = placesAt(dir.filePath("kasumiro"));
        QCOMPARE(fromLocal(ours.settingsFile), dir.filePath(kBesideName));
        QVERIFY(!ours.installed);
        const ProgramPlaces missing = placesAt(dir.filePath("gone/kasumiro"));
        QCOMPARE(fromLocal(missing.settingsFile), dir.filePath("gone/" + kBesideName));
        const ProgramPlaces system = placesAt(QStringLiteral("/usr/bin/kasumiro"));
        QVERIFY(system.installed);
        QCOMPARE(fromLocal(system.settingsFile), dir.filePath("config/kasumiro/" + kBesideName));
        QCOMPARE(fromLocal(system.soundFolders), (QStringList{"/usr/bin", dir.filePath("data/kasumiro")}));

        // Made at start-up, for the user alone (0700), as the XDG base directory rules ask.
        makeSettingsFolder(system);
        const QFileInfo made(dir.filePath("config/kasumiro"));
        QVERIFY(made.isDir());
        QCOMPARE(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        makeSettingsFolder(ours);  // a portable copy makes nothing
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"config"});
    }

    // The client finds its window beside itself, then in the package's private folder; the window
    // finds its client the same way back, so both name the same settings file.
    void windowAndClientFindEachOther_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("besideWindow");
        QTest::addColumn<QString>("installedWindow");
        QTest::newRow("a build folder") << "/src/k/build/kasumiro"
                                        << "/src/k/build/kasumiro-gui"
                                        << "/src/k/lib/kasumiro/kasumiro-gui";
        QTest::newRow("the package") << "/usr/bin/kasumiro"
                                     << "/usr/bin/kasumiro-gui"
                                     << "/usr/lib/kasumiro/kasumiro-gui";
        QTest::newRow("a prefix of the user's") << "/home/u/.local/bin/kasumiro"
                                                << "/home/u/.local/bin/kasumiro-gui"
                                                << "/home/u/.local/lib/kasumiro/kasumiro-gui";
        QTest::newRow("at the root") << "/kasumiro"
                                     << "/kasumiro-gui"
                                     << "/lib/kasumiro/kasumiro-gui";
    }
    void windowAndClientFindEachOther() {
        QFETCH(QString, client);
        QFETCH(QString, besideWindow);
        QFETCH(QString, installedWindow);
        QCOMPARE(fromLocal(windowCandidates(client.toStdString())),
                 (QStringList{besideWindow, installedWindow}));
        // With no client beside it, a window in lib/kasumiro belongs to bin/kasumiro.
        if (client.endsWith(QLatin1String("/bin/kasumiro")))
            QCOMPARE(fromLocal(clientOfWindow(installedWindow.toStdString())), client);
    }

    // A client beside the window wins, also in a folder named lib/kasumiro (a copied folder).
    void clientBesideTheWindowWins() {
        QTemporaryDir dir;
        const QString folder = dir.filePath("lib/kasumiro");
        makeFile(folder + "/kasumiro");
        QCOMPARE(fromLocal(clientOfWindow(QFile::encodeName(folder + "/kasumiro-gui").toStdString())),
                 folder + "/kasumiro");
        QCOMPARE(
            fromLocal(clientOfWindow(QFile::encodeName(dir.filePath("other/kasumiro-gui")).toStdString())),
            dir.filePath("other/kasumiro"));
    }

    // With two sound folders, each mp3/N lists the files of both, and the random draw among the
    // ticked folders counts them as one folder.
    void mp3FoldersOfBothPlacesJoinFolderByFolder() {
        QTemporaryDir beside, data;
        for (const QString& path : {beside.filePath("mp3/1/x.mp3"), data.filePath("mp3/1/y.mp3"),
                                    data.filePath("mp3/2/z.mp3"), beside.filePath("mp3/3/w.mp3")})
            makeFile(path);
        FakePlatform platform;
        Settings settings(beside.filePath("settings.ini"));
        CaptureSound sound(*platform.audio, *platform.dialogs, settings, {beside.path(), data.path()});
        QCOMPARE(sound.entries().mid(23), (QStringList{"x.mp3", "y.mp3", "z.mp3", "w.mp3"}));
        sound.setRandomChoice({.on = true, .folders = {false, true, false}});
        sound.buildRandomTable();
        for (int i = 0; i < 5; ++i) sound.play();
        QCOMPARE(platform.audio->played, QStringList(5, "file:" + data.filePath("mp3/2/z.mp3")));
    }
};

QTEST_MAIN(ProgramPlacesTest)
#include "test_program_places.moc"
