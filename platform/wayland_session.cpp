#include "platform/wayland_session.h"

#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

// Qt names its Wayland platforms "wayland", "wayland-egl", "wayland-brcm" and so on.
bool qtUsesWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

bool insideWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}
