#pragma once
// Writing values of freedesktop.org desktop entries (.desktop files), so that any launcher reads
// back exactly the program and arguments we meant: no blank, quote, "$" or "%" in a path can
// split it, expand a variable or become a field code.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace desktop_entry {

// One argument of an Exec line: quoted in double quotes when it holds a reserved character,
// with '"', '`', '$' and '\' escaped inside the quotes, and every '%' doubled.
QString quoteExecArgument(const QString& arg);

// The escapes of a string value: '\' becomes "\\" (and a leading blank "\s").
QString escapeStringValue(const QString& value);

// The text after "Exec=": the quoted arguments joined by blanks, escaped as a string value.
QString execValue(const QStringList& argv);

// True when the text holds a character no desktop entry value can carry as itself
// (a control character such as a newline).
bool hasControlCharacter(const QString& text);

// The whole autostart entry that starts program with args at logon, UTF-8.
// Throws PlatformError when program is not an absolute path or a value holds a control character.
QByteArray autostartEntry(const QString& program, const QStringList& args);

}  // namespace desktop_entry
