#pragma once
// A strict reader of desktop entries for the tests: it undoes the string escapes, the Exec quoting
// and the "%%" field code as a launcher does, and fails on anything a launcher could read another way.
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace entry_reader {

struct Entry {
    QMap<QString, QString> keys;  // of the [Desktop Entry] group, values unescaped
    QString error;                // empty when the file read cleanly
};

inline std::optional<QString> unescapeString(const QString& raw) {
    QString out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != QLatin1Char('\\')) {
            out += raw[i];
            continue;
        }
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i].unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            default:
                return std::nullopt;  // a lone backslash reads differently from launcher to launcher
        }
    }
    return out;
}

inline Entry read(const QByteArray& file) {
    Entry e;
    QString group;
    const QStringList lines = QString::fromUtf8(file).split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString& line = lines[n];
        if (line.isEmpty() && n == lines.size() - 1) break;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            group = line;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            e.error = QStringLiteral("line without '=': ") + line;
            return e;
        }
        if (group != QStringLiteral("[Desktop Entry]")) continue;
        const QString key = line.left(eq).trimmed();
        const auto value = unescapeString(line.mid(eq + 1).trimmed());
        if (!value) {
            e.error = QStringLiteral("bad escape in ") + key;
            return e;
        }
        if (e.keys.contains(key)) {
            e.error = QStringLiteral("key twice: ") + key;
            return e;
        }
        e.keys.insert(key, *value);
    }
    return e;
}

// Splits an unescaped Exec value into the program and its arguments; nullopt on any ambiguity.
inline std::optional<QStringList> splitExec(const QString& exec) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList args;
    qsizetype i = 0;
    while (i < exec.size()) {
        if (exec[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString arg;
        if (exec[i] == QLatin1Char('"')) {
            for (++i;; ++i) {
                if (i == exec.size()) return std::nullopt;  // unterminated
                const QChar c = exec[i];
                if (c == QLatin1Char('"')) break;
                if (c == QLatin1Char('\\')) {
                    if (++i == exec.size()) return std::nullopt;
                    if (!QStringLiteral("\"`$\\").contains(exec[i])) return std::nullopt;
                    arg += exec[i];
                    continue;
                }
                if (c == QLatin1Char('`') || c == QLatin1Char('$')) return std::nullopt;  // must be escaped
                arg += c;
            }
            ++i;
            if (i < exec.size() && exec[i] != QLatin1Char(' ')) return std::nullopt;  // quoted in whole only
        } else {
            for (; i < exec.size() && exec[i] != QLatin1Char(' '); ++i) {
                if (reserved.contains(exec[i])) return std::nullopt;
                arg += exec[i];
            }
        }
        // Field codes after the quoting is undone: only "%%" may appear, and it means one '%'.
        QString expanded;
        for (qsizetype k = 0; k < arg.size(); ++k) {
            if (arg[k] != QLatin1Char('%')) {
                expanded += arg[k];
                continue;
            }
            if (k + 1 == arg.size() || arg[k + 1] != QLatin1Char('%')) return std::nullopt;
            expanded += QLatin1Char('%');
            ++k;
        }
        args << expanded;
    }
    return args;
}

}  // namespace entry_reader
