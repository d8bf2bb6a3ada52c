// Binds shortcuts through the GlobalShortcuts portal and prints what the portal says, for the
// portal tests:
//   shortcuts_check [--timeout-ms MS] [--run-ms MS] [--bind SET]...
// SET is "id=TRIGGER;id=TRIGGER"; without --bind it binds capture-fixed=F9;capture-region=CTRL+F9.
// Every --bind is sent at once, one after the other. Lines "bind SET" on stdin bind again.
// Prints one line on stdout per signal: "bound ID DESCRIPTION", "refused REASON",
// "activated ID", and the same line on stderr after the wall-clock time in ms, for timings
// (where each bind is also logged).
// Runs until killed, or for --run-ms. Prints "no portal" and exits 1 without a portal.
#include <unistd.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/portal_global_shortcuts.h"

namespace {

using Shortcuts = std::vector<PortalGlobalShortcuts::Shortcut>;

void logLine(const QString& text) {
    std::fprintf(stderr, "%lld %s\n", QDateTime::currentMSecsSinceEpoch(), text.toUtf8().constData());
    std::fflush(stderr);
}

void printLine(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    logLine(text);
}

std::optional<Shortcuts> parseSet(const QString& text) {
    Shortcuts set;
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals <= 0) return std::nullopt;
        const QString id = item.left(equals).trimmed();
        set.push_back({id, QStringLiteral("Kasumiro: ") + id, item.mid(equals + 1).trimmed()});
    }
    return set;
}

int usage() {
    std::fputs("usage: shortcuts_check [--timeout-ms MS] [--run-ms MS] [--bind SET]...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int timeoutMs = 0;
    int runMs = 0;
    std::vector<Shortcuts> sets;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        bool ok = !args.isEmpty();
        if (ok && arg == QLatin1String("--timeout-ms")) {
            timeoutMs = args.takeFirst().toInt(&ok);
            ok = ok && timeoutMs > 0;
        } else if (ok && arg == QLatin1String("--run-ms")) {
            runMs = args.takeFirst().toInt(&ok);
            ok = ok && runMs > 0;
        } else if (ok && arg == QLatin1String("--bind")) {
            const std::optional<Shortcuts> set = parseSet(args.takeFirst());
            ok = set.has_value();
            if (set) sets.push_back(*set);
        } else {
            ok = false;
        }
        if (!ok) return usage();
    }
    if (sets.empty()) sets.push_back(*parseSet(QStringLiteral("capture-fixed=F9;capture-region=CTRL+F9")));

    const std::unique_ptr<PortalGlobalShortcuts> portal = PortalGlobalShortcuts::connect();
    if (!portal) {
        printLine(QStringLiteral("no portal"));
        return 1;
    }
    if (timeoutMs > 0) portal->setAnswerTimeout(std::chrono::milliseconds(timeoutMs));
    QObject::connect(portal.get(), &PortalGlobalShortcuts::bound,
                     [](const QString& id, const QString& trigger) {
                         printLine(QStringLiteral("bound %1 %2").arg(id, trigger));
                     });
    QObject::connect(portal.get(), &PortalGlobalShortcuts::refused,
                     [](const QString& reason) { printLine(QStringLiteral("refused ") + reason); });
    QObject::connect(portal.get(), &PortalGlobalShortcuts::activated,
                     [](const QString& id) { printLine(QStringLiteral("activated ") + id); });

    // More sets from stdin, read as they come so that the event loop never waits on it.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);  // end of input: keep running on what was bound
            return;
        }
        pending.append(buffer, qsizetype(n));
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline)).trimmed();
            pending.remove(0, newline + 1);
            const std::optional<Shortcuts> set =
                line.startsWith(QLatin1String("bind ")) ? parseSet(line.mid(5)) : std::nullopt;
            if (set) {
                logLine(QStringLiteral("bind ") + line.mid(5));
                portal->bind(*set);
            } else if (!line.isEmpty())
                printLine(QStringLiteral("error: want \"bind SET\", not \"%1\"").arg(line));
        }
    });

    for (const Shortcuts& set : sets) {
        logLine(QStringLiteral("bind"));
        portal->bind(set);
    }
    if (runMs > 0) QTimer::singleShot(runMs, &app, [&app] { app.exit(0); });
    return app.exec();
}
