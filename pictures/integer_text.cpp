/*
 * Strips blanks, sign and prefix from the front of the view, then gathers the digits in 64 bits
 * against a limit that depends on base and sign.
 */
#include "pictures/integer_text.h"

#include <limits>

namespace {

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

}  // namespace

std::optional<int> integerFromText(QStringView text) {
    while (text.startsWith(u' ')) text = text.sliced(1);
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+')) text = text.sliced(1);

    bool hex = false;
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X')) {
        hex = true;
        text = text.sliced(1);
    } else if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        hex = true;
        text = text.sliced(2);
    }
    if (text.isEmpty()) return std::nullopt;

    qint64 value = 0;
    // A negative decimal may be one larger: -2147483648 parses, 2147483648 gives nullopt.
    const qint64 limit = hex ? qint64(std::numeric_limits<quint32>::max())
                             : qint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    for (const QChar c : text) {
        const int d = hex ? hexDigit(c) : (c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1);
        if (d < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + d;
        // Tested after each digit, so value cannot overflow qint64 however long the text is.
        if (value > limit) return std::nullopt;
    }
    // A sign works on hexadecimal too: -$1 gives -1, and -$FFFFFFFF wraps to 1.
    if (negative) value = -value;
    // Hexadecimal is a 32-bit pattern: FFFFFFFF is -1.
    return hex ? int(qint32(quint32(value))) : int(value);
}
