#pragma once
// Where the running copy's lock and socket live: a folder only our user can reach, and a name
// that carries the display, so that each desktop session of the user has a copy of its own.
// Plain C++ without Qt, as the launcher hands a capture over before any of Qt is loaded.
#include <string>
#include <string_view>

struct PrivateFolder {
    std::string path;
    std::string problem;  // why there is no such folder, when path is empty
};

// The session's runtime folder ($XDG_RUNTIME_DIR) when it is a folder of ours that nobody else
// may enter; else "kasumiro-<uid>" in the temporary folder ($TMPDIR, else /tmp), made 0700 and
// checked the same way. Never a folder that another user could have made or could swap.
PrivateFolder privateFolder();

struct InstancePlace {
    std::string base;     // "<folder>/<name>[-<display>]"
    std::string problem;  // why there is no such place, when base is empty

    std::string socketPath() const { return base + ".socket"; }
    std::string lockPath() const { return base + ".lock"; }
};

// In privateFolder(). Needs no QCoreApplication, so the second start and the running copy compute
// the same place.
InstancePlace instancePlace(std::string_view name);

// $WAYLAND_DISPLAY, else $DISPLAY, kept to letters, digits, ".", ":", "_" and "-" (others become
// "_") and to 40 bytes; empty without a display.
std::string displayKey();
