// Drives WaylandClipboard with no window at all, as the program does after a hot-key capture in
// the background, and serves the clipboard from its event loop until killed.
//   clipboard_check [--seconds N] [picture]
// Sets the picture (if given), prints "ready", then takes one command per line on stdin and
// answers each with one line:
//   set <picture>   "set WxH in N ms" or "error: <text>"
//   set-null        setImage with a null picture: "error: <text>" expected
//   get <out.png>   image() saved as PNG: "got WxH", or "null"
//   owns            "owns yes" while our picture is the selection, else "owns no"
//   fds             the number of descriptors this process has open
//   quit            "bye", then the clipboard is torn down and the program ends with status 0
// It also prints "lost" when another client takes the selection. Exits after N seconds when
// given; the end of stdin does not end it. Exit status 3: no Wayland display with data-control.
#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/errors.h"
#include "platform/wayland_clipboard.h"

namespace {

void answer(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

QString setPicture(WaylandClipboard& clipboard, const QString& path) {
    const QImage picture(path);
    if (picture.isNull()) return QStringLiteral("error: cannot read %1").arg(path);
    const auto start = std::chrono::steady_clock::now();
    try {
        clipboard.setImage(picture);
    } catch (const PlatformError& error) {
        return QStringLiteral("error: ") + error.text();
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return QStringLiteral("set %1x%2 in %3 ms")
        .arg(picture.width())
        .arg(picture.height())
        .arg(took.count(), 0, 'f', 1);
}

QString run(WaylandClipboard& clipboard, const QString& line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("set")) return setPicture(clipboard, argument);
    if (command == QLatin1String("set-null")) {
        try {
            clipboard.setImage(QImage());
        } catch (const PlatformError& error) {
            return QStringLiteral("error: ") + error.text();
        }
        return QStringLiteral("set a null picture");
    }
    if (command == QLatin1String("get")) {
        const QImage picture = clipboard.image();
        if (picture.isNull()) return QStringLiteral("null");
        if (!picture.save(argument, "PNG")) return QStringLiteral("error: cannot write %1").arg(argument);
        return QStringLiteral("got %1x%2").arg(picture.width()).arg(picture.height());
    }
    if (command == QLatin1String("owns"))
        return clipboard.ownsSelection() ? QStringLiteral("owns yes") : QStringLiteral("owns no");
    if (command == QLatin1String("fds"))
        return QString::number(
            QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    return QStringLiteral("error: unknown command '%1'").arg(line);
}

// Lines from stdin, read without blocking the event loop that serves the pastes.
class CommandReader {
  public:
    explicit CommandReader(WaylandClipboard& clipboard)
        : clipboard_(clipboard), readable_(STDIN_FILENO, QSocketNotifier::Read) {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        QObject::connect(&readable_, &QSocketNotifier::activated, [this] { readSome(); });
    }

  private:
    void readSome() {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) readable_.setEnabled(false);
            return;
        }
        pending_.append(chunk, size_t(n));
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const QString line = QString::fromStdString(pending_.substr(0, end)).trimmed();
            pending_.erase(0, end + 1);
            if (line == QLatin1String("quit")) {
                answer(QStringLiteral("bye"));
                QCoreApplication::quit();
                return;
            }
            if (!line.isEmpty()) answer(run(clipboard_, line));
        }
    }

    WaylandClipboard& clipboard_;
    QSocketNotifier readable_;
    std::string pending_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);  // QT_QPA_PLATFORM=offscreen: no window, no Qt clipboard
    QStringList args = app.arguments().mid(1);
    int seconds = 0;
    if (args.size() >= 2 && args[0] == QLatin1String("--seconds")) {
        seconds = args[1].toInt();
        args = args.mid(2);
    }
    if (args.size() > 1 || (!args.isEmpty() && args[0].startsWith(QLatin1String("--")))) {
        std::fprintf(stderr, "usage: %s [--seconds N] [picture]\n", argv[0]);
        return 2;
    }
    const auto clipboard = WaylandClipboard::connect();
    if (!clipboard) {
        std::fprintf(stderr, "no Wayland display with wlr-data-control\n");
        return 3;
    }
    clipboard->setSelectionLostHandler([] { answer(QStringLiteral("lost")); });
    if (!args.isEmpty()) answer(setPicture(*clipboard, args[0]));
    const CommandReader commands(*clipboard);
    if (seconds > 0) QTimer::singleShot(std::chrono::seconds(seconds), &app, &QCoreApplication::quit);
    answer(QStringLiteral("ready"));
    return app.exec();
}
