#pragma once
#include <memory>

#include "platform/services.h"
class X11ScreenGrabber : public ScreenGrabber {
  public:
    static std::unique_ptr<X11ScreenGrabber> fromApplication();
};
inline std::unique_ptr<X11ScreenGrabber> X11ScreenGrabber::fromApplication() { return nullptr; }
