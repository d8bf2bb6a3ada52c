// libFuzzer target for the settings file's reader and writer.
// Whatever the bytes, reading must not crash, and the reader-then-writer round trip must be
// stable: the written copy reads back with the same values, and writing it again gives the
// same bytes. A few writes driven by the input check that written values read back as written.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "settings/ini_file.h"

namespace {

IniFile parsed(const QByteArray& bytes) {
    IniFile ini(QStringLiteral("/nonexistent-kasumiro-fuzz/settings.ini"));  // never read or written
    ini.parse(bytes);
    return ini;
}

[[noreturn]] void fail(const char* what, const QByteArray& a, const QByteArray& b) {
    std::fprintf(stderr, "round trip broken: %s\n--- first\n%s\n--- second\n%s\n", what,
                 a.toPercentEncoding(" =[];").constData(), b.toPercentEncoding(" =[];").constData());
    std::abort();
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// The names of sections and keys that the input spells, as the reader would see them.
struct Names {
    QList<QString> sections;
    QList<QString> keys;
};

Names namesIn(const QByteArray& bytes) {
    Names names;
    const QString text = QString::fromUtf8(bytes);
    for (QString line : text.split(u'\n')) {
        while (!line.isEmpty() && (isBlank(line.back()) || line.back() == u'\r')) line.chop(1);
        while (!line.isEmpty() && isBlank(line.front())) line.remove(0, 1);
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            names.sections << line.mid(1, line.size() - 2).trimmed();
        } else if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            QString name = line.left(eq);
            while (!name.isEmpty() && isBlank(name.back())) name.chop(1);
            names.keys << name;
        }
        if (names.sections.size() > 16 || names.keys.size() > 64) break;  // enough to compare
    }
    names.sections << QStringLiteral("System");
    names.keys << QStringLiteral("Folder");
    return names;
}

void compareValues(const IniFile& a, const IniFile& b, const Names& names, const QByteArray& wa,
                   const QByteArray& wb) {
    static const QString kMissing = QStringLiteral("\x01missing\x01");
    for (const QString& s : names.sections)
        for (const QString& k : names.keys)
            if (a.readString(s, k, kMissing) != b.readString(s, k, kMissing) ||
                a.readInteger(s, k, 17) != b.readInteger(s, k, 17))
                fail("a value changed", wa, wb);
}

// The value as the file keeps it: line breaks become blanks, blanks at the ends go.
QString asStored(QString value) {
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    qsizetype begin = 0, end = value.size();
    while (begin < end && isBlank(value[begin])) ++begin;
    while (end > begin && isBlank(value[end - 1])) --end;
    return value.mid(begin, end - begin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const Names names = namesIn(input);

    // Read, write, read again, write again.
    IniFile first = parsed(input);
    const QByteArray written = first.serialize();
    const IniFile second = parsed(written);
    const QByteArray rewritten = second.serialize();
    if (rewritten != written) fail("second write differs", written, rewritten);
    compareValues(first, second, names, written, rewritten);

    // The program's own writes: a text from the input, a number, a Boolean, a deleted key.
    if (size > 0) {
        const QString text = QString::fromUtf8(input.left(input.size() / 2));
        const int number = int(size * 2654435761u);
        if (data[0] & 2) first.deleteKey(QStringLiteral("System"), names.keys.first());
        first.writeString(QStringLiteral("System"), QStringLiteral("Folder"), text);
        first.writeInteger(QStringLiteral("System"), QStringLiteral("X"), number);
        first.writeBool(QStringLiteral("system"), QStringLiteral("TIMERENABLED"), data[0] & 1);
        const QByteArray afterWrites = first.serialize();
        const IniFile third = parsed(afterWrites);
        if (third.serialize() != afterWrites)
            fail("write after changes differs", afterWrites, third.serialize());
        if (third.readString(QStringLiteral("SYSTEM"), QStringLiteral("folder"), QString()) != asStored(text))
            fail("written text reads back otherwise", afterWrites, text.toUtf8());
        if (third.readInteger(QStringLiteral("System"), QStringLiteral("X"), 0) != number)
            fail("written number reads back otherwise", afterWrites, QByteArray::number(number));
        if (third.readBool(QStringLiteral("System"), QStringLiteral("TimerEnabled"), !(data[0] & 1)) !=
            bool(data[0] & 1))
            fail("written Boolean reads back otherwise", afterWrites, {});
    }
    return 0;
}
