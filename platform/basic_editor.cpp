/*
 * Looks editors up on PATH afresh at each call, stopping at the first hit.
 */
#include "platform/basic_editor.h"

#include <QStandardPaths>

std::optional<QString> PathEditorLocator::basicEditor() {
    for (const QString& name : kBasicPictureEditors) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty()) return path;
    }
    return std::nullopt;
}
