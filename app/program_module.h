#pragma once
// Loading the program's GUI module, which the launcher carries in its data (see CMakeLists.txt).

// Loads the module from memory, or where memory cannot be mapped executable from an unnamed file
// in a private folder, and returns what its entry returns. When it cannot be loaded: a line on
// stderr and exit code 1.
int runProgramModule(int argc, char** argv);
