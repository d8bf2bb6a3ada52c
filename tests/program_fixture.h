#pragma once
// The program on fakes, with its executable, settings file and save folder in a temporary folder,
// and the user's ways of working its window: clicking buttons, ticking boxes, choosing entries.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/program.h"
#include "tests/fakes/fake_services.h"

struct ProgramFixture {
    QTemporaryDir dir;
    FakePlatform platform;
    std::unique_ptr<Program> program;
    std::unique_ptr<MainWindow> mainWindow;

    ProgramFixture() {
        platform.screen->desktop = FakeScreen::patternedDesktop();
        QDir(dir.path()).mkpath(QStringLiteral("pics"));
    }
    QString exePath() const { return dir.filePath(QStringLiteral("kasumiro")); }
    QString settingsPath() const { return exePath() + QStringLiteral("_ユーザー設定.ini"); }
    QString pics() const { return dir.filePath(QStringLiteral("pics")); }

    void writeSettings(const QByteArray& body) {
        QFile f(settingsPath());
        f.open(QIODevice::WriteOnly);
        f.write("\xEF\xBB\xBF[System]\r\n" + body);
    }
    QByteArray settingsText() const {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    ~ProgramFixture() { stop(); }

    // Starts the program as the window executable does, with this command line (args[0] is the
    // program) and as if the program's path were exe.
    Program& start(const QStringList& args = {QStringLiteral("kasumiro")}, const QString& exe = {}) {
        std::vector<QByteArray> bytes;
        for (const QString& arg : args) bytes.push_back(arg.toLocal8Bit());
        std::vector<const char*> argv;
        for (const QByteArray& arg : bytes) argv.push_back(arg.constData());
        const CommandLine commandLine = parseCommandLine(int(argv.size()), argv.data());
        if (!commandLine.error.empty()) qFatal("bad command line: %s", commandLine.error.c_str());
        program = std::make_unique<Program>(platform.services, exe.isEmpty() ? exePath() : exe);
        mainWindow = std::make_unique<MainWindow>(*program);
        program->startUp(*mainWindow, commandLine.startMinimised);
        return *program;
    }
    // The program ends as the window executable ends it: the chords first, then the window.
    void stop() {
        if (program) program->hotKeys().releaseAll();
        mainWindow.reset();
        program.reset();
    }
    MainWindow& window() { return *mainWindow; }
    // Settings for a usable folder and a fixed range.
    void writeFolderAndRange(int x, int y, int w, int h, const QByteArray& extra = {}) {
        writeSettings("Folder=" + pics().toUtf8() + "\r\nX=" + QByteArray::number(x) +
                      "\r\nY=" + QByteArray::number(y) + "\r\nW=" + QByteArray::number(w) +
                      "\r\nH=" + QByteArray::number(h) + "\r\n" + extra);
    }
    QStringList pictureFiles() const {
        return QDir(pics()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // A control of the main window by its object name; a missing one ends the test program.
    template <class W>
    W* control(const char* objectName) {
        W* found = window().findChild<W*>(QString::fromLatin1(objectName));
        if (!found) qFatal("no control %s", objectName);
        return found;
    }
    // As the user does: the handlers run as they do for a click, a tick or a choice.
    void click(const char* button) { control<QPushButton>(button)->click(); }
    void tick(const char* box, bool on) { control<QAbstractButton>(box)->setChecked(on); }
    void choose(const char* list, int entry) {
        QComboBox* combo = control<QComboBox>(list);
        combo->setCurrentIndex(entry);
        emit combo->activated(entry);
    }
};
