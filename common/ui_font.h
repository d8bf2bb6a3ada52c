#pragma once
// The program's font: Windows' "Meiryo UI" first; Noto Sans CJK JP draws every glyph where it
// is missing.
#include <QFont>
#include <QStringList>

inline QFont uiFont(int pixelSize = 13, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}
