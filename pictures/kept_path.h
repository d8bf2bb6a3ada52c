#pragma once
// The settings file drops blanks at the ends of a value and cannot hold a line break: a path
// with either would come back as another path after a restart (captures would then go to another
// folder, and the size cap would empty that one).
#include <QString>

inline bool settingsKeepPath(const QString& path) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    if (path.contains(u'\n') || path.contains(u'\r')) return false;
    return path.isEmpty() || (!blank(path.front()) && !blank(path.back()));
}
