/*
 * Builds the text of an autostart entry in memory and leaves storing it to the caller. The command
 * passes through two layers: each argument is quoted for the Exec line, then the joined line is
 * escaped as a string value, and a reader undoes them in reverse order. The program path and
 * arguments are checked before any text is put together, so a refused one yields no partial entry.
 */
#include "platform/desktop_entry.h"

#include <QDir>
#include <algorithm>

#include "platform/errors.h"

namespace desktop_entry {

namespace {

// Characters that force an Exec argument into quotes.
bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

}  // namespace

QString quoteExecArgument(const QString& arg) {
    // An empty argument is quoted too: bare, it would vanish between the joining blanks.
    const bool needsQuotes = arg.isEmpty() || std::any_of(arg.begin(), arg.end(), isReserved);
    QString out;
    if (needsQuotes) {
        out += QLatin1Char('"');
        for (const QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = arg;
    }
    // A lone '%' would start a field code such as %u, which launchers replace with file names.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return out;
}

QString escapeStringValue(const QString& value) {
    QString out = value;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    // Comes after the doubling, or the backslash of \s would itself be doubled. Left as it is, a
    // leading blank would be dropped by readers.
    if (out.startsWith(QLatin1Char(' '))) out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

QString execValue(const QStringList& argv) {
    QStringList quoted;
    quoted.reserve(argv.size());
    for (const QString& arg : argv) quoted << quoteExecArgument(arg);
    // Quoting must come first: the argument a$b becomes "a\$b", and escaping then turns that into
    // "a\\$b" in the file.
    return escapeStringValue(quoted.join(QLatin1Char(' ')));
}

bool hasControlCharacter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QByteArray autostartEntry(const QString& program, const QStringList& args) {
    if (!QDir::isAbsolutePath(program))
        throw PlatformError(
            QStringLiteral("自動起動を登録できません。実行ファイルのパスが絶対パスではありません: %1")
                .arg(program));
    // A newline would end the line early and start a key of its own; refuse rather than guess.
    const QStringList argv = QStringList{program} + args;
    if (std::any_of(argv.begin(), argv.end(), hasControlCharacter))
        throw PlatformError(
            QStringLiteral("自動起動を登録できません。\n\r実行ファイルのパスに改行などの制御文字が"
                           "含まれています。\n\r別のフォルダに移してからもう一度お試しください。\n\r%1")
                .arg(program));
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.4\n"
        "Name=Kasumiro\n"
        "Comment=Start Kasumiro minimised at logon\n"
        "Comment[ja]=ログオン時にKasumiroを最小化して起動します\n");
    // TryExec holds a bare path, not a command line, so quotes or a doubled '%' would count as
    // part of the file name.
    text += QStringLiteral("TryExec=") + escapeStringValue(program) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execValue(argv) + QLatin1Char('\n');
    text += QStringLiteral(
        "Icon=kasumiro\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

}  // namespace desktop_entry
