#pragma once
// Which display system the program talks to. Qt may speak X11 (XWayland) inside a Wayland
// session, so the two questions have different answers there.

// Whether Qt draws our windows through Wayland: then no client may place its windows, read the
// screen or grab keys itself.
bool qtUsesWayland();

// Whether the desktop session is a Wayland one, whatever Qt talks to.
bool insideWaylandSession();
