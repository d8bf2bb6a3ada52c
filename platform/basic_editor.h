#pragma once
// Paint's stand-in: the first of these simple picture editors found on PATH, in this order.
#include <QStringList>

#include "platform/services.h"

inline const QStringList kBasicPictureEditors = {QStringLiteral("kolourpaint"), QStringLiteral("pinta"),
                                                 QStringLiteral("drawing"), QStringLiteral("mtpaint"),
                                                 QStringLiteral("gimp")};

class PathEditorLocator : public PictureEditorLocator {
  public:
    std::optional<QString> basicEditor() override;
    QStringList knownEditors() const override { return kBasicPictureEditors; }
};
