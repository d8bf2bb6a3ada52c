#pragma once
// Fakes of the platform services: a scripted desktop picture, a fixed clock, recorded boxes,
// shell calls and clipboard images.
#include <QList>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>

#include "platform/errors.h"
#include "platform/services.h"
#include "tests/fakes/fake_audio.h"

// Answers at once with the desktop picture, or with failWith; answerLater holds each answer
// until answer() (as a desktop portal answers after a while).
class FakeScreen : public ScreenGrabber {
  public:
    QImage desktop;
    int grabs = 0;
    QString failWith;
    bool answerLater = false;
    void grabDesktop(Done done, Failed failed) override;
    bool answer();  // delivers the oldest held answer; false when none is held
    // 320x200 with every pixel telling its place, so a cut off by one shows.
    static QImage patternedDesktop();

  private:
    std::deque<std::function<void()>> held_;
};

class FakeDialogs : public Dialogs {
  public:
    QStringList messages;
    QStringList errors;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<QString>> fileAnswers;
    QStringList folderTitles;
    QStringList fileStartDirs;
    // Runs while each box is open, as the steps of a user looking at it.
    std::function<void()> whileOpen;
    void showMessage(const QString& text) override {
        messages << text;
        if (whileOpen) whileOpen();
    }
    void showError(const QString& text) override {
        errors << text;
        if (whileOpen) whileOpen();
    }
    std::optional<QString> chooseFolder(const QString& title) override;
    std::optional<QString> chooseExecutable(const QString& caption, const QString& startDir) override;
};

class FakeShell : public Shell {
  public:
    struct Call {
        QString what;
        QString program;
        QStringList args;
        QString workDir;
    };
    QList<Call> calls;
    void openFolder(const QString& folder) override { calls.append({"folder", folder, {}, {}}); }
    void openFile(const QString& file) override { calls.append({"file", file, {}, {}}); }
    void startProgram(const QString& program, const QStringList& args, const QString& workDir) override {
        calls.append({"program", program, args, workDir});
    }
};

class FakeClock : public Clock {
  public:
    QDateTime current{QDate(2024, 3, 5), QTime(14, 7, 9, 42)};
    QList<int> sleeps;
    int stepMs = 0;                       // advance the clock by this much at every reading
    std::function<void(int ms)> onSleep;  // lets a test change the screen during a wait
    QDateTime now() override {
        const QDateTime t = current;
        current = current.addMSecs(stepMs);
        return t;
    }
    void sleepMs(int ms) override {
        sleeps << ms;
        current = current.addMSecs(ms);
        if (onSleep) onSleep(ms);
    }
};

class FakeInput : public InputState {
  public:
    bool shift = false;
    QPoint cursor;
    bool shiftDown() override { return shift; }
    QPoint cursorPos() override { return cursor; }
};

class FakeClipboard : public Clipboard {
  public:
    QList<QImage> images;
    void setImage(const QImage& image) override { images << image; }
    QImage image() override { return images.isEmpty() ? QImage() : images.last(); }
};

class FakeHotKeys : public HotKeys {
  public:
    struct Registration {
        int id;
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
    };
    QList<Registration> active;
    QList<Registration> taken;  // chords another program holds
    int unregisterCalls = 0;
    bool desktopBindsKeys = false;  // as on a Wayland desktop without the shortcuts portal
    QStringList names;              // "id name description" of every describe()
    Result registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) override;
    void unregisterHotKey(int id) override;
    void describe(int id, const QString& name, const QString& description) override {
        names << QStringLiteral("%1 %2 %3").arg(id).arg(name, description);
    }
    bool isActive(Qt::KeyboardModifiers modifiers, Qt::Key key) const;
    void press(Qt::KeyboardModifiers modifiers, Qt::Key key);  // as if the user pressed the chord
    // As a desktop that binds the keys answers, later.
    void answerBound(int id, const Chords& given) { answeredBound(id, given); }
    void answerRefused(const QString& reason) { answeredRefused(reason); }
    // As a keyboard layout change after which another program holds the chord of id.
    void loseToAnotherProgram(int id) { lostToAnotherProgram(id); }
};

// Printers from a script; pages go to PDF files (printer.setOutputFileName), so tests can look
// at what was printed without CUPS.
class FakePrinters : public Printers {
  public:
    List list;                 // the answer requestPrinters gives
    bool answerAtOnce = true;  // false: the answer waits for answer()
    QStringList selected;      // every selectPrinter, in order
    int settingsOpened = 0;
    QString outputFolder;  // where the PDF of each print goes
    QStringList printed;   // PDF files written, in order
    QStringList titles;
    QString failWith;   // nonempty: printing throws this
    QRectF pagePoints;  // of the last print: the sheet and its printable area, in points
    QRectF printablePoints;
    int resolution = 0;  // device units per inch of the last print
    void requestPrinters(std::function<void(const List&)> done) override;
    void answer();  // delivers the pending answer
    void selectPrinter(const QString& name) override { selected << name; }
    void editSettings(QWidget*) override { ++settingsOpened; }
    void printLandscapePage(const QString& title, const DrawPage& draw) override;

  private:
    std::function<void(const List&)> pending_;
};

// Moves files into a private folder, so listings shrink as with the real trash.
class FakeTrash : public Trash {
  public:
    QTemporaryDir bin;
    QStringList moved;       // paths, in order
    QSet<QString> refused;   // paths that cannot be moved (locked, no trash there)
    bool refuseAll = false;  // as where no trash can be used at all
    QStringList attempts;
    void moveToTrash(const QString& path) override;
};

class FakeEditorLocator : public PictureEditorLocator {
  public:
    std::optional<QString> editor;
    QStringList known{QStringLiteral("paintone"), QStringLiteral("painttwo")};
    std::optional<QString> basicEditor() override { return editor; }
    QStringList knownEditors() const override { return known; }
};

// Remembers the registration in memory; failWith makes the next calls throw that text.
class FakeAutostart : public Autostart {
  public:
    bool registered = false;
    QString program;
    QStringList args;
    int registerCalls = 0;
    int unregisterCalls = 0;
    QString failWith;
    bool isRegistered() override { return registered; }
    void registerProgram(const QString& newProgram, const QStringList& newArgs) override {
        ++registerCalls;
        if (!failWith.isEmpty()) throw PlatformError(failWith);
        registered = true;
        program = newProgram;
        args = newArgs;
    }
    void unregisterProgram() override {
        ++unregisterCalls;
        if (!failWith.isEmpty()) throw PlatformError(failWith);
        registered = false;
    }
};

// Owns the fakes and hands the program a Services set that points at them.
struct FakePlatform {
    FakeScreen* screen;
    FakeDialogs* dialogs;
    FakeShell* shell;
    FakeClock* clock;
    FakeInput* input;
    FakeClipboard* clipboard;
    FakeHotKeys* hotKeys;
    FakePrinters* printers;
    FakeTrash* trash;
    FakeEditorLocator* editors;
    FakeAutostart* autostart;
    FakeAudio* audio;
    Services services;
    FakePlatform();
};
