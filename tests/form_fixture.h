/*
 * Paints a known desktop and creates the save folder on construction, so a test only has to write
 * its settings and call start(). The form then runs on the fake platform held here, and the test
 * reads the outcome back from the settings file and the save folder. Settings meant to be in place
 * when the form is constructed must be written before start().
 */
#pragma once
// A TForm1 on fakes, with its executable, settings file and save folder in a temporary folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/unit1.h"
#include "tests/fakes/fake_services.h"

struct FormFixture {
    QTemporaryDir dir;
    FakePlatform platform;
    // Declared last so that it is destroyed first, while the fakes and the folder still exist.
    std::unique_ptr<TForm1> form;

    FormFixture() {
        QImage desktop(320, 200, QImage::Format_RGB32);
        // Colour depends on position, so a shifted crop shows: (300, 10) gives red 44, green 10,
        // blue 182. Columns 256 apart are identical.
        for (int y = 0; y < desktop.height(); ++y)
            for (int x = 0; x < desktop.width(); ++x)
                desktop.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
        platform.screen->desktop = desktop;
        QDir(dir.path()).mkpath(QStringLiteral("pics"));
    }
    QString exePath() const { return dir.filePath(QStringLiteral("kasumiro")); }
    QString settingsPath() const { return exePath() + QStringLiteral("_ユーザー設定.ini"); }
    QString pics() const { return dir.filePath(QStringLiteral("pics")); }

    // Replaces the whole file; body starts inside [System].
    void writeSettings(const QByteArray& body) {
        QFile f(settingsPath());
        f.open(QIODevice::WriteOnly);
        f.write("\xEF\xBB\xBF[System]\r\n" + body);
    }
    QByteArray settingsText() const {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // On a second call the new form is built before the old one is destroyed.
    TForm1& start(const QStringList& args = {QStringLiteral("kasumiro")}) {
        form = std::make_unique<TForm1>(platform.services, args, exePath());
        return *form;
    }
    // Settings for a usable folder and a fixed range.
    void writeFolderAndRange(int x, int y, int w, int h, const QByteArray& extra = {}) {
        writeSettings("Folder=" + pics().toUtf8() + "\r\nX=" + QByteArray::number(x) +
                      "\r\nY=" + QByteArray::number(y) + "\r\nW=" + QByteArray::number(w) +
                      "\r\nH=" + QByteArray::number(h) + "\r\n" + extra);
    }
    QStringList pictureFiles() const {
        return QDir(pics()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
};
