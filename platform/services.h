#pragma once
// One small interface per outside service. The real program builds the Linux set in one place
// (makeLinuxServices); tests hand the program fakes instead.
#include <QDateTime>
#include <QImage>
#include <QKeyCombination>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QPainter;
class QWidget;

// The whole desktop (every monitor) as one picture; pixel (0, 0) is its top-left.
class ScreenGrabber {
  public:
    using Done = std::function<void(const QImage& desktop)>;  // Format_RGB32
    using Failed = std::function<void(const QString& reason)>;
    virtual ~ScreenGrabber() = default;
    // Exactly one of done and failed runs, on the UI thread: before this returns for a grabber
    // that answers at once, or later for one that asks the desktop and waits for its answer.
    virtual void grabDesktop(Done done, Failed failed) = 0;
};

// A grabber that answers at once.
class ImmediateScreenGrabber : public ScreenGrabber {
  public:
    virtual QImage grab() = 0;  // throws PlatformError
    void grabDesktop(Done done, Failed failed) final {
        QImage desktop;
        try {
            desktop = grab();
        } catch (const std::exception& e) {
            failed(QString::fromLocal8Bit(e.what()));
            return;
        }
        done(desktop);
    }
};

// Modal boxes titled "Kasumiro" with one OK button, and the file choosers.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void showMessage(const QString& text) = 0;  // the program's own notices
    virtual void showError(const QString& text) = 0;    // a failed outside operation
    virtual std::optional<QString> chooseFolder(const QString& title) = 0;
    virtual std::optional<QString> chooseExecutable(const QString& caption, const QString& startDir) = 0;
};

// Hands paths to other programs, never through a shell.
class Shell {
  public:
    virtual ~Shell() = default;
    virtual void openFolder(const QString& folder) = 0;  // desktop file manager
    virtual void openFile(const QString& file) = 0;      // desktop default viewer
    virtual void startProgram(const QString& program, const QStringList& args, const QString& workDir) = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now() = 0;
    virtual void sleepMs(int ms) = 0;  // blocks the UI thread, as the waits around captures need
};

// Keyboard and pointer state as the window system sees it at this moment.
class InputState {
  public:
    virtual ~InputState() = default;
    virtual bool shiftDown() = 0;
    virtual QPoint cursorPos() = 0;
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void setImage(const QImage& image) = 0;
    virtual QImage image() = 0;  // null when the clipboard holds no picture
};

// The desktop's trash, from which any file manager can restore.
class Trash {
  public:
    virtual ~Trash() = default;
    // Moves one file (a symbolic link as the link itself). Throws PlatformError naming the file and
    // the reason; the file is then where it was.
    virtual void moveToTrash(const QString& path) = 0;
};

// The desktop's basic picture editor, which stands in for Paint.
class PictureEditorLocator {
  public:
    virtual ~PictureEditorLocator() = default;
    virtual std::optional<QString> basicEditor() = 0;  // full path of the first one installed
    virtual QStringList knownEditors() const = 0;      // the names looked for, in order
};

// System-wide key chords in Qt's words, each backend translating them for its window system. Ids
// are the caller's; a press arrives on the main thread.
class HotKeys {
  public:
    enum class Result { Registered, InUse, NoKey, DesktopBindsKeys };
    // modifiers: Shift, Control, Alt and Meta, alone, together or none.
    // InUse: another program holds the chord, or another id of ours does; nothing is grabbed then.
    // NoKey: the key has no key code on the current keyboard layout (or is no key at all).
    // DesktopBindsKeys: this desktop lets no program take keys; its own key settings run
    // "kasumiro --capture ..." instead.
    virtual Result registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) = 0;
    virtual void unregisterHotKey(int id) = 0;
    // A stable name and a description for desktops that show the program's shortcuts to the user.
    virtual void describe(int /*id*/, const QString& /*name*/, const QString& /*description*/) {}
    virtual ~HotKeys() = default;
    void setHandler(std::function<void(int id)> handler) { handler_ = std::move(handler); }
    // A desktop that binds keys on the program's behalf answers later: the chords it gave an id, in
    // its order (none when it names them in words Qt cannot read), or that it would not bind them.
    using Chords = QList<QKeyCombination>;
    void setAnswerHandlers(std::function<void(int id, const Chords& given)> bound,
                           std::function<void(const QString& reason)> refused) {
        bound_ = std::move(bound);
        refused_ = std::move(refused);
    }
    // A chord we held before a keyboard layout change that another program holds after it.
    void setLostHandler(std::function<void(int id)> lost) { lost_ = std::move(lost); }

  protected:
    void pressed(int id) {
        if (handler_) handler_(id);
    }
    void answeredBound(int id, const Chords& given) {
        if (bound_) bound_(id, given);
    }
    void answeredRefused(const QString& reason) {
        if (refused_) refused_(reason);
    }
    void lostToAnotherProgram(int id) {
        if (lost_) lost_(id);
    }

  private:
    std::function<void(int id)> handler_;
    std::function<void(int id, const Chords& given)> bound_;
    std::function<void(const QString& reason)> refused_;
    std::function<void(int id)> lost_;
};

// The print system's printers and one landscape page on the chosen one.
class Printers {
  public:
    struct List {
        QStringList names;    // in the print system's order
        QString defaultName;  // empty when there is no default
    };
    using DrawPage = std::function<void(QPainter& painter, QSize printable)>;
    virtual ~Printers() = default;
    // Asks the print system off the UI thread (a hung server blocks the query for minutes);
    // done runs later on the UI thread with the answer.
    virtual void requestPrinters(std::function<void(const List&)> done) = 0;
    // Makes name the current printer, with its driver's default settings.
    virtual void selectPrinter(const QString& name) = 0;
    // The current printer's own settings dialog; what it changes holds for the next print.
    virtual void editSettings(QWidget* owner) = 0;
    // One landscape page at high resolution on the current printer. draw gets a painter whose
    // origin is the printable area's top-left and that area's size in device units.
    // Throws PlatformError when the job cannot start or finish.
    virtual void printLandscapePage(const QString& title, const DrawPage& draw) = 0;
};

// Starting this program when the user logs on to the desktop session.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual bool isRegistered() = 0;
    // Replaces any earlier registration; program is an absolute path. Throws PlatformError.
    virtual void registerProgram(const QString& program, const QStringList& args) = 0;
    // Nothing registered is not a failure. Throws PlatformError.
    virtual void unregisterProgram() = 0;
};

// Capture sounds through the desktop's sound server. A failure throws PlatformError in the
// server's or the decoder's own words; no call waits on the server longer than a moment.
class Audio {
  public:
    enum class Event { Bell, DialogError };  // the sound theme's "bell" and "dialog-error"
    virtual ~Audio() = default;
    virtual void playEvent(Event event) = 0;
    // A sine tone; returns once it has sounded, or after its time and a short margin at most.
    virtual void playTone(int frequencyHz, int durationMs) = 0;
    // Opens the file and decodes its start now, then plays it on by itself; a new file or
    // tone cuts it off.
    virtual void playFile(const QString& path) = 0;
};

struct Services {
    std::unique_ptr<ScreenGrabber> screen;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<InputState> input;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<HotKeys> hotKeys;
    std::unique_ptr<Printers> printers;
    std::unique_ptr<Trash> trash;
    std::unique_ptr<PictureEditorLocator> editors;
    std::unique_ptr<Autostart> autostart;
    std::unique_ptr<Audio> audio;
};

// The real set for this desktop; call after QApplication exists.
Services makeLinuxServices();
