#pragma once
// The program is two executables: the client `kasumiro`, which the user, the menu entry, the
// autostart entry and key bindings start, and the window `kasumiro-gui`, which the client runs when
// no copy is running. The window lies beside the client (a build or a copied folder) or in the
// package's private folder <prefix>/lib/kasumiro beside <prefix>/bin. Both are found from the
// executables' own real paths, never through PATH or the environment. Plain C++ without Qt.
#include <string>
#include <vector>

inline constexpr char kClientName[] = "kasumiro";
inline constexpr char kWindowName[] = "kasumiro-gui";

// This process's executable, with every link resolved; empty when the system cannot say.
std::string ownExecutable();

// Where the client at clientPath looks for the window, in this order.
std::vector<std::string> windowCandidates(const std::string& clientPath);

// The client that belongs to the window at windowPath: the program's path as the user knows it,
// which names the settings file and goes into the autostart entry.
std::string clientOfWindow(const std::string& windowPath);
