#pragma once
#include <QStringView>
#include <optional>

// The strict integer conversion of a typed text: leading blanks, a sign, then decimal digits or a
// hexadecimal number after "$" or "0x"; nothing else, nothing after. 32 bits (hex up to FFFFFFFF,
// which wraps to negative as a 32-bit pattern).
std::optional<int> integerFromText(QStringView text);
