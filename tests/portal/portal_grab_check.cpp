// Grabs the desktop through the Screenshot portal and writes it as PNG, for the portal tests.
//   portal_grab_check [--grabs N] [--timeout-ms MS] OUT.png
// With N grabs they are all pending at once; the first picture goes to OUT.png, the k-th to
// OUT-k.png. Prints "grabbed WxH in T ms" per picture; on a failure prints its text and exits 1.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>

#include "platform/portal_screen_grabber.h"

namespace {

// Flushes after each line, so a script reading through a pipe sees it at once.
void printLine(FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// A dot counts as an extension only after the last slash: for index 2, "a.b/out.png" becomes
// "a.b/out-2.png", but "a.b/out" becomes "a.b/out-2". With neither dot nor slash both positions
// are -1, and the suffix goes at the end.
QString pathFor(const QString& out, int index) {
    if (index == 1) return out;
    const int dot = out.lastIndexOf(QLatin1Char('.'));
    const int slash = out.lastIndexOf(QLatin1Char('/'));
    const QString suffix = QStringLiteral("-%1").arg(index);
    return dot > slash ? out.left(dot) + suffix + out.mid(dot) : out + suffix;
}

int usage() {
    printLine(stderr, QStringLiteral("usage: portal_grab_check [--grabs N] [--timeout-ms MS] OUT.png"));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int grabs = 1;
    int timeoutMs = 0;
    QString out;
    // An option in last place has no value, so it skips its own branch and, because of its leading
    // dash, ends as an error. So does a second output path.
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        bool ok = true;
        if (arg == QLatin1String("--grabs") && !args.isEmpty()) {
            grabs = args.takeFirst().toInt(&ok);
            ok = ok && grabs >= 1;
        } else if (arg == QLatin1String("--timeout-ms") && !args.isEmpty()) {
            timeoutMs = args.takeFirst().toInt(&ok);
            ok = ok && timeoutMs > 0;
        } else if (out.isEmpty() && !arg.startsWith(QLatin1Char('-'))) {
            out = arg;
        } else {
            ok = false;
        }
        if (!ok) return usage();
    }
    if (out.isEmpty()) return usage();

    const std::unique_ptr<PortalScreenGrabber> grabber = PortalScreenGrabber::connect();
    if (!grabber) {
        printLine(stderr, QStringLiteral("no Screenshot portal on the session bus"));
        return 1;
    }
    // Zero means the option was not given, and the grabber keeps its own timeout.
    if (timeoutMs > 0) grabber->setAnswerTimeout(std::chrono::milliseconds(timeoutMs));

    // Started once for all grabs, so each reported time counts from here and not from that grab's
    // own request.
    QElapsedTimer clock;
    clock.start();
    // Set to the full number before the first request; both callbacks count it down, and the last
    // one to end leaves the event loop.
    int left = grabs;
    int exitCode = 0;
    const auto oneEnded = [&] {
        // Reads exitCode at this moment, so a callback must record its failure before calling
        // this.
        if (--left == 0) app.exit(exitCode);
    };
    for (int i = 1; i <= grabs; ++i) {
        // The index is captured by value because the loop moves on before later answers come; the
        // rest is captured by reference and lives until main returns. Files are numbered by
        // request, whatever order the answers arrive in.
        grabber->grabDesktop(
            [&, i](const QImage& desktop) {
                const qint64 grabMs = clock.elapsed();  // before the PNG encoding below
                const QString path = pathFor(out, i);
                // Checked on the image as delivered; a picture in another format is not written.
                if (desktop.format() != QImage::Format_RGB32) {
                    printLine(stderr, QStringLiteral("picture %1 is not in Format_RGB32").arg(i));
                    exitCode = 1;
                } else if (!desktop.save(path, "PNG")) {
                    printLine(stderr, QStringLiteral("cannot write %1").arg(path));
                    exitCode = 1;
                } else {
                    printLine(stdout, QStringLiteral("grabbed %1x%2 in %3 ms")
                                          .arg(desktop.width())
                                          .arg(desktop.height())
                                          .arg(grabMs));
                }
                oneEnded();
            },
            [&](const QString& reason) {
                printLine(stderr, reason);
                printLine(stdout, QStringLiteral("failed after %1 ms").arg(clock.elapsed()));
                // One failure does not stop the other grabs, but no later success resets the code.
                exitCode = 1;
                oneEnded();
            });
    }
    return app.exec();
}
