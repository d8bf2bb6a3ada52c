#pragma once
// The Wayland clipboard through wlr-data-control (sway and other wlroots compositors), on a
// connection of its own beside Qt's. Unlike QClipboard it needs no focused window or fresh input
// serial, so a capture taken from a global hot key in the background can still be pasted.
// Everything runs on the thread that called connect(), driven by its Qt event loop.
#include <QImage>
#include <QString>
#include <functional>
#include <memory>

#include "platform/services.h"

class DataControlSession;  // the raw Wayland side, kept inside the .cpp

class WaylandClipboard : public Clipboard {
  public:
    explicit WaylandClipboard(std::unique_ptr<DataControlSession> session);  // see connect()
    // nullptr when there is no Wayland display, no seat, or the compositor offers no data-control;
    // the caller then keeps Qt's clipboard.
    static std::unique_ptr<WaylandClipboard> connect();
    ~WaylandClipboard() override;
    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    // Makes the picture the seat's selection, offered as image/png, and serves every paste of it
    // from the event loop until another client takes the selection. Throws PlatformError when the
    // picture cannot be encoded or the compositor has gone away.
    void setImage(const QImage& image) override;

    // Our own picture while it is the selection; otherwise the selection's image/png read within
    // about a second; null when there is none, it does not decode, or the compositor has gone away.
    QImage image() override;

    // Whether our picture is still the selection (false once another client took it).
    bool ownsSelection() const;
    // Whether the connection to the compositor still works.
    bool connected() const;
    // Runs on the event loop when another client takes the selection from our picture.
    void setSelectionLostHandler(std::function<void()> handler);

  private:
    std::unique_ptr<DataControlSession> session_;
};
