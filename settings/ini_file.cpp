#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/unique_fd.h"

namespace {

constexpr QByteArrayView kBom("\xEF\xBB\xBF");

// Only spaces and tabs count as blanks: an ideographic space at the edge of a value is content.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView trimBlanks(QStringView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.sliced(begin, end - begin);
}

QString foldCase(const QString& name) { return name.toCaseFolded(); }

// Records index for key unless the key is already there (the first line of a name counts).
// Returns the index that counts and whether it was newly added.
std::pair<qsizetype, bool> insertFirst(QHash<QString, qsizetype>& index, QString key, qsizetype value) {
    const auto it = index.constFind(key);
    if (it != index.cend()) return {*it, false};
    index.insert(std::move(key), value);
    return {value, true};
}

int hexDigitValue(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// Anything that fits in 32 bits unsigned is taken, so "0xFFFFFFFF" reads as -1.
std::optional<int> parseHex(QStringView digits) {
    quint64 value = 0;
    for (const QChar c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + quint64(d);
        if (value > std::numeric_limits<quint32>::max()) return std::nullopt;
    }
    return static_cast<int>(static_cast<quint32>(value));
}

std::optional<int> parseDecimal(QStringView text) {
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+')) text = text.sliced(1);
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;  // ASCII digits only, not other scripts' digits
        value = value * 10 + (c.unicode() - u'0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::nullopt;
    return int(value);
}

std::optional<int> parseInteger(QStringView text) {
    text = trimBlanks(text);
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        return parseHex(text.sliced(2));
    return parseDecimal(text);
}

// What the file gives back for value: line breaks cannot be stored and blanks at the ends are
// trimmed on load, so the copy holds the same, and a second write gives the same bytes.
QString asStored(QString value) {
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return trimBlanks(value).toString();
}

struct FileContent {
    enum class State { Read, Missing, Failed };
    State state = State::Read;
    QByteArray data;
    QString reason;  // why it could not be read
    std::optional<IniFile::Stamp> stamp;
};

// The program's own file holds a few dozen short lines; a file a hundred times that size is not
// ours, and reading and rewriting it whole at every change would cost far too much.
constexpr qint64 kMaxFileBytes = 512 * 1024;

QString tooLarge() { return QStringLiteral("ファイルが大きすぎます（上限 %1 KB）").arg(kMaxFileBytes >> 10); }

FileContent failed(QString reason, std::optional<IniFile::Stamp> stamp = std::nullopt) {
    return {FileContent::State::Failed, {}, std::move(reason), stamp};
}

IniFile::Stamp stampOf(const struct stat& st) {
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::optional<IniFile::Stamp> stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return stampOf(st);
}

FileContent readWholeFile(const QString& path) {
    // O_NONBLOCK so that a FIFO at the path cannot hang the program at start.
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) return {FileContent::State::Missing, {}, {}, {}};
        const int err = errno;
        return failed(systemReason(err), stampOf(path));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(systemReason(errno));
    const IniFile::Stamp stamp = stampOf(st);
    if (S_ISDIR(st.st_mode)) return failed(systemReason(EISDIR), stamp);
    if (!S_ISREG(st.st_mode)) return failed(QStringLiteral("通常のファイルではありません"), stamp);

    if (st.st_size > kMaxFileBytes) return failed(tooLarge(), stamp);

    FileContent content;
    content.stamp = stamp;
    content.data.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(systemReason(errno));
        if (n == 0) return content;
        if (content.data.size() + n > kMaxFileBytes) return failed(tooLarge(), stamp);  // grew while read
        content.data.append(buffer, qsizetype(n));
    }
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) { load(); }

void IniFile::load() {
    FileContent content = readWholeFile(path_);
    stamp_ = content.stamp;
    loadFailed_ = false;
    loadError_.clear();
    if (content.state != FileContent::State::Failed && parse(content.data)) return;
    // Lines without any section: another encoding (UTF-16), other line ends (CR alone), or no
    // settings file at all. Writing our keys over it would lose whatever it holds.
    if (content.state != FileContent::State::Failed) {
        sections_.clear();
        sectionIndex_.clear();
        content.reason = QStringLiteral("設定ファイルの形式ではありません（セクションがありません）");
    }
    loadFailed_ = true;
    loadError_ = QStringLiteral("設定ファイルを読み込めません: %1\n%2").arg(path_, content.reason);
}

void IniFile::reloadIfChanged() {
    if (stampOf(path_) != stamp_) load();
}

// Lines of a section header that occurs again are merged into the first section of that name;
// the file is then written with that section once.
bool IniFile::parse(const QByteArray& content) {
    sections_.clear();
    sectionIndex_.clear();
    QByteArrayView bytes(content);
    if (bytes.startsWith(kBom)) bytes = bytes.sliced(kBom.size());
    const QString text = QString::fromUtf8(bytes);
    const QStringView view(text);

    qsizetype current = -1;
    qsizetype start = 0;
    bool anyContent = false;
    while (start <= view.size()) {
        qsizetype end = view.indexOf(u'\n', start);
        if (end < 0) end = view.size();
        QStringView line = view.sliced(start, end - start);
        if (line.endsWith(u'\r')) line.chop(1);
        anyContent = parseLine(trimBlanks(line), current) || anyContent;
        start = end + 1;
    }
    return !anyContent || !sections_.isEmpty();
}

bool IniFile::parseLine(QStringView line, qsizetype& current) {
    if (line.isEmpty()) return false;
    if (line.startsWith(u';')) return true;
    if (line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']')) {
        const QString name = trimBlanks(line.sliced(1, line.size() - 2)).toString();
        current = sectionIndexForWrite(name);
        return true;
    }
    if (current < 0) return true;  // nothing before the first section header is kept

    Section& section = sections_[current];
    const qsizetype eq = line.indexOf(u'=');
    Line entry;
    if (eq < 0) {
        entry.name = line.toString();
        entry.isKey = false;
    } else {
        entry.name = trimBlanks(line.first(eq)).toString();
        entry.value = trimBlanks(line.sliced(eq + 1)).toString();
        insertFirst(section.keyIndex, foldCase(entry.name), section.lines.size());
    }
    section.lines.append(std::move(entry));
    return true;
}

IniFile::Section* IniFile::findSection(const QString& name) {
    const qsizetype i = sectionIndex_.value(foldCase(name), -1);
    return i < 0 ? nullptr : &sections_[i];
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    const qsizetype i = sectionIndex_.value(foldCase(name), -1);
    return i < 0 ? nullptr : &sections_[i];
}

const IniFile::Line* IniFile::findLine(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    const qsizetype i = s->keyIndex.value(foldCase(key), -1);
    return i < 0 ? nullptr : &s->lines[i];
}

qsizetype IniFile::sectionIndexForWrite(const QString& name) {
    const auto [i, added] = insertFirst(sectionIndex_, foldCase(name), sections_.size());
    if (added) sections_.append(Section{name, {}, {}});
    return i;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    const Line* line = findLine(section, key);
    if (!line) return def;
    return parseInteger(line->value).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Line* line = findLine(section, key);
    return line ? line->value : def;
}

void IniFile::writeValue(const QString& section, const QString& key, const QString& value) {
    Section& s = sections_[sectionIndexForWrite(section)];
    const auto [i, added] = insertFirst(s.keyIndex, foldCase(key), s.lines.size());
    if (added) {
        s.lines.append(Line{key, value, true});
        return;
    }
    Line& line = s.lines[i];
    line.name = key;  // the program's spelling of the name from now on
    line.value = value;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeValue(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeValue(section, key, asStored(value));
}

bool IniFile::keepsAsWritten(const QString& value) { return asStored(value) == value; }

void IniFile::deleteKey(const QString& section, const QString& key) {
    Section* s = findSection(section);
    if (!s) return;
    const qsizetype i = s->keyIndex.value(foldCase(key), -1);
    if (i < 0) return;
    s->lines.removeAt(i);
    // Later lines moved up and a duplicate of the key may now count: rebuild rather than patch.
    s->keyIndex.clear();
    for (qsizetype j = 0; j < s->lines.size(); ++j) {
        if (s->lines[j].isKey) insertFirst(s->keyIndex, foldCase(s->lines[j].name), j);
    }
}

QByteArray IniFile::serialize() const {
    static constexpr QStringView kEol = u"\r\n";
    qsizetype size = 0;
    for (const Section& s : sections_) {
        size += s.name.size() + 6;
        for (const Line& line : s.lines) size += line.name.size() + line.value.size() + 3;
    }
    QString text;
    text.reserve(size);
    for (const Section& s : sections_) {
        text += u'[';
        text += s.name;
        text += u']';
        text += kEol;
        for (const Line& line : s.lines) {
            text += line.name;
            if (line.isKey) {
                text += u'=';
                text += line.value;
            }
            text += kEol;
        }
        text += kEol;
    }
    return kBom.toByteArray() + text.toUtf8();
}

void IniFile::updateFile() {
    if (loadFailed_) {
        throw PlatformError(loadError_ +
                            QStringLiteral("\n設定が失われないよう、このファイルは上書きしません。"));
    }
    stamp_ = stampOf(writeFileAtomically(path_, serialize()));
}
