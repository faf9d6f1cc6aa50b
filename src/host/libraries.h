// The system libraries the game loads by name, and their functions.
//
// The host knows eight libraries: "KERNEL32", "WINMM", "ADVAPI32", "DDRAW",
// "DINPUT", "DSOUND", "GLIDE3X" and "WSOCK32". Each is a table from export
// name to routine. Loading by name, looking up by name and freeing work on
// these tables, so a missing library or function fails exactly the service
// that needs it, as it would on a machine that lacks it.
//
// Library names match without regard to case, as the system's loader does;
// export names match exactly. "KERNEL32" is always part of the process.
// "GLIDE3X" is absent: this machine has no 3dfx board.
//
// Each host module that stands for a library registers that library's
// exports with registerLibraryExports, called from the list of built-in
// providers at the top of libraries.cpp; the list runs once, before the first
// look-up. Until its module registers them, a library loads but has no
// functions.
//
// Test hooks (also reachable from the environment through VELMORA_FAULTS,
// host/faults.h):
//   "no-library:NAME"         the library cannot be loaded (nor is it part
//                             of the process, for "KERNEL32")
//   "no-export:LIBRARY:NAME"  the library lacks that export
//   "has-library:NAME"        an absent library ("GLIDE3X") can be loaded
// and in a test's own process hideLibrary, hideLibraryExport and
// setLibraryPresent do the same.
#pragma once

#include <cstdint>
#include <span>

#include "host/process.h"

namespace host {

// A routine as the loader hands it out; the caller casts it to the routine's
// own type, which the module that exports it declares.
using ProcAddress = void (*)();

struct LibraryExport {
    const char* name;
    ProcAddress routine;
};

// The signatures of "LoadLibraryA" and "FreeLibrary".
using LoadLibraryProc = ModuleHandle (*)(const char* name);
using FreeLibraryProc = bool (*)(ModuleHandle module);

// The module of a library that is part of the process (loaded and not yet
// freed as often as it was loaded, or "KERNEL32"); 0 when it is not.
ModuleHandle getModuleHandle(const char* name);

// Loads a library (one more reference); 0 when the machine lacks it.
ModuleHandle loadLibrary(const char* name);

// Drops one reference; false when the module is not loaded. "KERNEL32"
// stays part of the process whatever is freed.
bool freeLibrary(ModuleHandle module);

// The routine exported under that name by a module that is part of the
// process; null when the module is not loaded or lacks the export.
ProcAddress getProcAddress(ModuleHandle module, const char* name);

// Adds exports to one of the eight libraries (a later registration of the
// same name replaces the routine). Unknown library names are ignored.
void registerLibraryExports(const char* library, std::span<const LibraryExport> exports);

// How often a library is loaded now (tests check that freeing happened).
uint32_t libraryLoadCount(const char* name);

// Test hooks. A hidden library cannot be loaded and is not part of the
// process; one that is loaded already stays loaded. A hidden export is not
// found. setLibraryPresent makes an absent library loadable or a present one
// absent. resetLibraryHooks undoes all three.
void hideLibrary(const char* name, bool hidden);
void hideLibraryExport(const char* library, const char* name, bool hidden);
void setLibraryPresent(const char* name, bool present);
void resetLibraryHooks();

}  // namespace host
