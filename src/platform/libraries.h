// System libraries loaded by name and their functions looked up by name, so a
// machine that lacks one fails only the service that needs it, with an error
// that names the library or the function.
//
// The core import table holds the functions the platform needs from its
// start on; libInit resolves it. The back ends load their own libraries with
// libLoad and resolve each function with libGetProc.
#pragma once

#include <cstdint>

#include "host/libraries.h"
#include "platform/result.h"

// A library could not be freed, or the loader itself is missing (the library
// in error line 0).
inline constexpr ErrorNumber kErrLibFree = 0xf;
// A function is missing (the function in line 0, its library in line 1).
inline constexpr ErrorNumber kErrLibFunction = 0x10;
// A library could not be loaded, or every LoadedLibrary entry is used (the
// library in line 0).
inline constexpr ErrorNumber kErrLibLoad = 0x11;

// One function of the core import table. The name stays beside the routine,
// so the table can be resolved again and a failure can always name both.
struct CoreImport {
    const char* library;  // null in the closing empty entry
    const char* function;
    host::ProcAddress routine;  // null until libInit resolved it
};

enum CoreImportIndex : uint32_t {
    kImportLoadLibrary,     // "KERNEL32" "LoadLibraryA": libLoad, libInit
    kImportFreeLibrary,     // "KERNEL32" "FreeLibrary": libFree, libFreeAll
    kImportTimeSetEvent,    // "WINMM" "timeSetEvent": timerStart
    kImportTimeKillEvent,   // "WINMM" "timeKillEvent": timerStop
    kImportRegOpenKey,      // "ADVAPI32" "RegOpenKeyExA": the film folder look-up
    kImportRegQueryValue,   // "ADVAPI32" "RegQueryValueExA"
    kImportRegCloseKey,     // "ADVAPI32" "RegCloseKey"
    kCoreImportCount,
};

// In the order above, ended by an empty entry.
extern CoreImport CoreImportTable[kCoreImportCount + 1];

// A resolved core function in its own type (for example
// host::TimeSetEventProc), or null before libInit resolved it.
template <class Routine>
Routine coreImport(CoreImportIndex index) {
    return reinterpret_cast<Routine>(CoreImportTable[index].routine);
}

// Every library loaded by name, in load order. An entry is never removed:
// freeing clears its handle, and a later load takes a new entry.
struct LoadedLibraryEntry {
    host::ModuleHandle handle;  // 0 once freed
    const char* name;           // the very text given to the load
};

struct LoadedLibraryTable {
    static constexpr uint32_t kCapacity = 16;
    LoadedLibraryEntry entries[kCapacity];
    uint32_t count;
};

extern LoadedLibraryTable LoadedLibrary;

// Resolves the core import table in order, loading a library that is not yet
// part of the process. Fails with 0xf when "KERNEL32" (the loader) is
// missing, 0x11 when a library cannot be loaded, 0x10 when a function is
// missing. Libraries loaded before a failure stay loaded until libFreeAll.
Result<> libInit();

// Loads a library by name. Writes the name into error line 0 first. Fails
// with 0x11 when the loader is not resolved yet, when all 16 entries are
// used, or when the machine lacks the library.
Result<host::ModuleHandle> libLoad(const char* name);

// Looks a function up in a loaded module and stores it in the cell (null on
// failure). Writes the function name into error line 0 first. Fails with
// 0x10; line 1 then names the library of the module (empty when the module
// was not loaded by name).
Result<> libGetProc(host::ProcAddress* cell, host::ModuleHandle module, const char* function);

// The same, storing into a cell of the function's own type.
template <class R, class... Args>
Result<> libGetProc(R (*&cell)(Args...), host::ModuleHandle module, const char* function) {
    host::ProcAddress found = nullptr;
    Result<> outcome = libGetProc(&found, module, function);
    cell = reinterpret_cast<R (*)(Args...)>(found);
    return outcome;
}

// Frees the library loaded under that very name reference (found by the
// reference, not by comparing texts) and clears its entry's handle. Fails
// with 0xf, the name in line 0, when no loaded entry has that reference or
// the system refuses to free it.
Result<> libFree(const char* name);

// Frees every library whose entry still has a handle (shutdown) and empties
// the table.
void libFreeAll();
