// The real services on the Linux desktop, X11 or Wayland.
#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <utility>

#include "platform/basic_editor.h"
#include "platform/cups_printers.h"
#include "platform/errors.h"
#include "platform/folder_chooser.h"
#include "platform/freedesktop_trash.h"
#include "platform/portal_hot_keys.h"
#include "platform/portal_screen_grabber.h"
#include "platform/pulse_audio.h"
#include "platform/services.h"
#include "platform/wayland_clipboard.h"
#include "platform/wayland_session.h"
#include "platform/wlr_screencopy_grabber.h"
#include "platform/x11_hotkeys.h"
#include "platform/x11_screen_grabber.h"
#include "platform/xdg_autostart.h"

namespace {

// Message texts break lines as "\n\r"; a Qt box shows the "\r" as a stray glyph.
QString displayText(QString text) { return text.remove(QLatin1Char('\r')); }

// Linux programs carry no ".exe": the dialog offers the files this user may run, and folders.
// (QDir::Executable as a dialog filter hides every readable file in Qt's file model.)
class ExecutablesOnly : public QSortFilterProxyModel {
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files) return true;
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }
};

class QtDialogs : public Dialogs {
  public:
    void showMessage(const QString& text) override { show(text); }
    void showError(const QString& text) override { show(text); }

    std::optional<QString> chooseFolder(const QString& title) override {
        QFileDialog dialog(QApplication::activeWindow(), title);
        prepareFolderChooser(dialog, platformDialogHidesNewFolder());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    std::optional<QString> chooseExecutable(const QString& caption, const QString& startDir) override {
        QFileDialog dialog(QApplication::activeWindow(), QString(), startDir);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(caption + QStringLiteral(" (*)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);  // a desktop's own dialog would ignore the filter
        dialog.setProxyModel(new ExecutablesOnly(&dialog));  // the dialog owns it
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

  private:
    static void show(const QString& text) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Kasumiro"), displayText(text), QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }
};

// xdg-open picks the desktop's own file manager and viewer; started directly, never by a shell.
class XdgShell : public Shell {
  public:
    void openFolder(const QString& folder) override {
        start(QStringLiteral("xdg-open"), {folder}, QString());
    }
    void openFile(const QString& file) override { start(QStringLiteral("xdg-open"), {file}, QString()); }
    void startProgram(const QString& program, const QStringList& args, const QString& workDir) override {
        start(program, args, workDir);
    }

  private:
    static void start(const QString& program, const QStringList& args, const QString& workDir) {
        if (!QProcess::startDetached(program, args, workDir))
            throw PlatformError(QStringLiteral("プログラムを起動できません: %1").arg(program));
    }
};

class SystemClock : public Clock {
  public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
    void sleepMs(int ms) override {
        // What is queued for the display server (a hidden window, say) is sent before the thread
        // sleeps; a Wayland compositor has handled it once the round trip returns.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            xcb_flush(x11->connection());
        else
            waitForWaylandCompositor();
        QThread::msleep(ulong(ms));
    }

  private:
    // A round trip on a queue of our own, so none of Qt's own events is dispatched here.
    static void waitForWaylandCompositor() {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        auto* display =
            native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
        if (!display) return;
        wl_event_queue* queue = wl_display_create_queue(display);
        wl_display_roundtrip_queue(display, queue);
        wl_event_queue_destroy(queue);
    }
};

class WindowSystemInput : public InputState {
  public:
    bool shiftDown() override {
        return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    }
    QPoint cursorPos() override { return QCursor::pos(); }
};

class DesktopClipboard : public Clipboard {
  public:
    void setImage(const QImage& image) override { QGuiApplication::clipboard()->setImage(image); }
    QImage image() override { return QGuiApplication::clipboard()->image(); }
};

// A Wayland desktop without the data-control protocol takes a picture for the clipboard only from
// the window that has the focus: one from the background waits for it, and the user is told once.
class FocusedClipboard : public Clipboard {
  public:
    explicit FocusedClipboard(Dialogs& dialogs) : dialogs_(dialogs) {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [this](QWindow* window) {
            if (window && !waiting_.isNull())
                QGuiApplication::clipboard()->setImage(std::exchange(waiting_, QImage()));
        });
    }
    void setImage(const QImage& image) override {
        if (QGuiApplication::focusWindow()) {
            QGuiApplication::clipboard()->setImage(image);
            return;
        }
        waiting_ = image;
        if (std::exchange(told_, true)) return;
        dialogs_.showMessage(QStringLiteral(
            "このデスクトップでは、ウィンドウが前面にないとクリップボードへコピーできません。\n\r"
            "画像は、Kasumiro のウィンドウを選んだときにコピーされます。"));
    }
    QImage image() override { return waiting_.isNull() ? QGuiApplication::clipboard()->image() : waiting_; }

  private:
    Dialogs& dialogs_;
    QImage waiting_;
    bool told_ = false;
};

// Says at every capture why none can be made here.
class NoScreen : public ImmediateScreenGrabber {
  public:
    explicit NoScreen(QString why) : why_(std::move(why)) {}
    QImage grab() override { throw PlatformError(why_); }

  private:
    QString why_;
};

// Without an X11 display there are no system-wide keys to grab.
class NoHotKeys : public HotKeys {
  public:
    Result registerHotKey(int, Qt::KeyboardModifiers, Qt::Key) override { return Result::NoKey; }
    void unregisterHotKey(int) override {}
};

// On Wayland a program cannot take keys for itself: the desktop's own key settings run
// "kasumiro --capture ..." instead.
class DesktopKeyBindings : public HotKeys {
  public:
    Result registerHotKey(int, Qt::KeyboardModifiers, Qt::Key) override { return Result::DesktopBindsKeys; }
    void unregisterHotKey(int) override {}
};

void sayWhichGrab(const char* which) { std::fprintf(stderr, "kasumiro: screen grab: %s\n", which); }

// What the desktop offers decides how the screen is grabbed; stderr says which way was taken.
std::unique_ptr<ScreenGrabber> chooseScreenGrabber() {
    if (!qtUsesWayland()) {
        // Under XWayland the root window reads black and X11 keys never arrive.
        if (insideWaylandSession() && qEnvironmentVariable("KASUMIRO_GRABBER") != QLatin1String("x11")) {
            sayWhichGrab("none (X11 inside a Wayland session)");
            return std::make_unique<NoScreen>(QStringLiteral(
                "Wayland のデスクトップでは、X11 (XWayland) 上で動くこのアプリは画面を取り込めません。\n\r"
                "環境変数 QT_QPA_PLATFORM=wayland を付けて起動し直してください。"));
        }
        if (auto x11 = X11ScreenGrabber::fromApplication()) {
            sayWhichGrab("X11");
            return x11;
        }
        sayWhichGrab("none");
        return std::make_unique<NoScreen>(
            QStringLiteral("画面を取り込めません: X11 のディスプレイに接続していません。"));
    }
    // KASUMIRO_GRABBER=portal takes the portal even where screencopy is offered (as on GNOME).
    if (qEnvironmentVariable("KASUMIRO_GRABBER") != QLatin1String("portal")) {
        if (auto screencopy = WlrScreencopyGrabber::connect()) {
            sayWhichGrab("wlr-screencopy");
            return screencopy;
        }
    }
    if (auto portal = PortalScreenGrabber::connect()) {
        sayWhichGrab("xdg-desktop-portal Screenshot");
        return portal;
    }
    sayWhichGrab("none");
    return std::make_unique<NoScreen>(
        QStringLiteral("このデスクトップは画面の取り込みを許していません (wlr-screencopy "
                       "もスクリーンショットのポータルもありません)。\n\r"
                       "xdg-desktop-portal とデスクトップ用のバックエンドを入れてください。"));
}

}  // namespace

Services makeLinuxServices() {
    Services s;
    s.screen = chooseScreenGrabber();
    s.dialogs = std::make_unique<QtDialogs>();
    s.shell = std::make_unique<XdgShell>();
    s.clock = std::make_unique<SystemClock>();
    s.input = std::make_unique<WindowSystemInput>();
    if (!qtUsesWayland())
        s.clipboard = std::make_unique<DesktopClipboard>();
    else if (!(s.clipboard = WaylandClipboard::connect()))
        s.clipboard = std::make_unique<FocusedClipboard>(*s.dialogs);
    if (qtUsesWayland()) {
        if (auto portal = PortalGlobalShortcuts::connect())
            s.hotKeys = std::make_unique<PortalHotKeys>(std::move(portal));
        else
            s.hotKeys = std::make_unique<DesktopKeyBindings>();
    } else if (!(s.hotKeys = X11HotKeys::fromApplication()))
        s.hotKeys = std::make_unique<NoHotKeys>();
    s.printers = std::make_unique<CupsPrinters>();
    s.trash = FreedesktopTrash::forCurrentUser();
    s.editors = std::make_unique<PathEditorLocator>();
    s.autostart = std::make_unique<XdgAutostart>(XdgAutostart::configHomeFromEnvironment());
    s.audio = std::make_unique<PulseAudio>();
    return s;
}
