#pragma once
// The entry of the program's GUI module: everything the program does once no running copy took
// the command line. The launcher (app/main.cpp) finds it by this name.

inline constexpr char kProgramEntryName[] = "kasumiro_run_program";
using ProgramEntry = int(int argc, char** argv);

extern "C" __attribute__((visibility("default"))) int kasumiro_run_program(int argc, char** argv);
