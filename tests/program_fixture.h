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

#include "app/main_window.h"
#include "app/program.h"
#include "tests/fakes/fake_services.h"

struct ProgramFixture {
    QTemporaryDir dir;
    FakePlatform platform;
    std::unique_ptr<Program> program;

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
    Program& start(const QStringList& args = {QStringLiteral("kasumiro")}) {
        program = std::make_unique<Program>(platform.services, args, exePath());
        return *program;
    }
    MainWindow& window() { return program->window(); }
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
