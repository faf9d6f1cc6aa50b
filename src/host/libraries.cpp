/*
 * Keeps a fixed table of system libraries and answers load, free and lookup calls from it. The
 * first use through state() runs the providers, which fill in the exports; after that callers find
 * a row by name or handle under one mutex. Whether a library can be loaded depends on its presence
 * flag, the hiding hooks, injected faults and, for GLIDE3X, the command line and OpenGL. Load
 * counts decide whether a module is in the process, and getModuleHandle and getProcAddress answer
 * just for those that are.
 */
#include "host/libraries.h"

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "host/ddraw.h"
#include "host/dsound.h"
#include "host/faults.h"
#include "host/gl_context.h"
#include "host/glide.h"
#include "host/process.h"
#include "host/mouse.h"
#include "host/registry.h"
#include "host/sockets.h"
#include "host/timers.h"

namespace host {
namespace {

void registerKernelExports();

// The host modules that stand for a library, each registering its exports.
// A module for a further library ("DDRAW", "DINPUT", "DSOUND", "GLIDE3X",
// "WSOCK32") adds its registration routine here.
constexpr void (*kProviders[])() = {
    registerKernelExports,
    registerTimerExports,
    registerRegistryExports,
    registerDirectSoundExports,
    registerInputExports,
    registerDirectDrawExports,
    registerGlideExports,
    registerSocketExports,
};

// The handle must be nonzero and unique, since 0 is the answer for failure and byHandle takes the
// first match. `present`, `hidden` and `hiddenExports` are what resetLibraryHooks puts back;
// `loads` and `exports` outlive a reset.
struct Library {
    const char* name;
    ModuleHandle handle;
    bool presentByDefault;
    bool pinned;  // part of the process from its start, never unloaded
    bool present = presentByDefault;
    bool hidden = false;
    uint32_t loads = 0;
    std::map<std::string, ProcAddress, std::less<>> exports;
    std::set<std::string, std::less<>> hiddenExports;
};

struct State {
    std::mutex mutex;
    // The array size must match the number of rows: a row left out would have a null name, which
    // sameName would read through.
    std::array<Library, 8> libraries{{
        {"KERNEL32", 0x10000000u, true, true},
        {"WINMM", 0x10100000u, true, false},
        {"ADVAPI32", 0x10200000u, true, false},
        {"DDRAW", 0x10300000u, true, false},
        {"DINPUT", 0x10400000u, true, false},
        {"DSOUND", 0x10500000u, true, false},
        // No 3dfx board on this machine: the Glide library is there when
        // its board can be drawn on OpenGL.
        {"GLIDE3X", 0x10600000u, false, false},
        {"WSOCK32", 0x10700000u, true, false},
    }};
};

// Gives the table without running the providers. registerLibraryExports needs this, because it is
// called while state() is still initialising its static and must not enter state() again.
State& rawState() {
    static State s;
    return s;
}

// The table with every provider's exports in it.
State& state() {
    State& s = rawState();
    // Runs once, on first use. The providers lock the mutex as they register, so state() has to be
    // called before taking the lock, never while holding it.
    static const bool registered = [] {
        for (auto provider : kProviders) provider();
        return true;
    }();
    (void)registered;
    return s;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
    }
    // Equal only when both strings end together: "DSOUND" against "DSOUND3D" stops at the zero and
    // the '3' and fails.
    return *a == *b;
}

Library* byName(State& s, const char* name) {
    if (name == nullptr) return nullptr;
    for (Library& library : s.libraries) {
        if (sameName(library.name, name)) return &library;
    }
    return nullptr;
}

Library* byHandle(State& s, ModuleHandle module) {
    for (Library& library : s.libraries) {
        if (library.handle == module) return &library;
    }
    return nullptr;
}

bool glideAskedFor();

// Hiding and the "no-library:" fault win over everything that would make the library present. Runs
// with the table's mutex held, so nothing called from here may come back into the public routines.
bool loadable(const Library& library) {
    const std::string name(library.name);
    if (library.hidden || fault("no-library:" + name)) return false;
    if (library.present || fault("has-library:" + name)) return true;
    // The Glide library drives the board drawn on OpenGL. A found board
    // would be the first display driver and so the one a fresh start uses;
    // the board is installed only for a run that asks for it with the
    // switch "/GLIDE", so that the software path stays the default.
    return name == "GLIDE3X" && glideAskedFor() && glAvailable();
}

// Looks for the switch as a word of its own, in either case and with '/' or '-'. In "/GLIDER" the
// character at offset 6 is 'R', so it does not count, and neither does "x/GLIDE", where no blank
// stands before the slash.
bool glideAskedFor() {
    const std::string& line = commandLine();
    for (size_t at = 0; (at = line.find_first_of("/-", at)) != std::string::npos; ++at) {
        const size_t end = at + 6;
        if (end > line.size() || (end < line.size() && line[end] != ' ' && line[end] != '\t')) continue;
        if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '\t') continue;
        if (sameName(line.substr(at + 1, 5).c_str(), "GLIDE")) return true;
    }
    return false;
}

// A library already loaded stays in the process even if it is hidden later. A pinned one needs no
// load, but disappears while it is hidden.
bool inProcess(const Library& library) { return library.loads > 0 || (library.pinned && loadable(library)); }

// An export found through getProcAddress ends in the same counts as a direct loadLibrary call.
ModuleHandle kernelLoadLibrary(const char* name) { return loadLibrary(name); }
bool kernelFreeLibrary(ModuleHandle module) { return freeLibrary(module); }

void registerKernelExports() {
    const LibraryExport exports[] = {
        {"LoadLibraryA", reinterpret_cast<ProcAddress>(&kernelLoadLibrary)},
        {"FreeLibrary", reinterpret_cast<ProcAddress>(&kernelFreeLibrary)},
    };
    registerLibraryExports("KERNEL32", exports);
}

}  // namespace

ModuleHandle getModuleHandle(const char* name) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Library* library = byName(s, name);
    return library != nullptr && inProcess(*library) ? library->handle : 0;
}

ModuleHandle loadLibrary(const char* name) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Library* library = byName(s, name);
    if (library == nullptr) return 0;
    // A further load of a module already in the process succeeds even if a new load would now be
    // refused.
    if (!inProcess(*library) && !loadable(*library)) return 0;
    ++library->loads;
    return library->handle;
}

bool freeLibrary(ModuleHandle module) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    Library* library = byHandle(s, module);
    if (library == nullptr) return false;
    // Each load needs its own free; the library leaves the process when the count reaches 0,
    // unless it is pinned. Its exports stay in the table for the next load.
    if (library->loads > 0) {
        --library->loads;
        return true;
    }
    // Freeing the process's own library is allowed and changes nothing.
    return library->pinned && inProcess(*library);
}

ProcAddress getProcAddress(ModuleHandle module, const char* name) {
    if (name == nullptr) return nullptr;
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Library* library = byHandle(s, module);
    if (library == nullptr || !inProcess(*library)) return nullptr;
    if (library->hiddenExports.contains(name)) return nullptr;
    // The fault key uses the table's spelling, as in "no-export:DDRAW:" followed by the export's
    // name. Unlike library names, export names must match in case.
    if (fault(std::string("no-export:") + library->name + ":" + name)) return nullptr;
    const auto it = library->exports.find(name);
    return it != library->exports.end() ? it->second : nullptr;
}

void registerLibraryExports(const char* name, std::span<const LibraryExport> exports) {
    State& s = rawState();
    std::lock_guard lock(s.mutex);
    Library* library = byName(s, name);
    if (library == nullptr) return;
    for (const LibraryExport& e : exports) {
        // A later registration under the same name replaces the earlier routine; entries without a
        // name or routine are passed over.
        if (e.name != nullptr && e.routine != nullptr) library->exports[e.name] = e.routine;
    }
}

uint32_t libraryLoadCount(const char* name) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Library* library = byName(s, name);
    return library != nullptr ? library->loads : 0;
}

void hideLibrary(const char* name, bool hidden) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (Library* library = byName(s, name)) library->hidden = hidden;
}

void hideLibraryExport(const char* name, const char* exportName, bool hidden) {
    if (exportName == nullptr) return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    Library* library = byName(s, name);
    if (library == nullptr) return;
    if (hidden) {
        library->hiddenExports.emplace(exportName);
    } else {
        // The set's transparent comparison covers lookups, but erasing by key takes a std::string.
        library->hiddenExports.erase(std::string(exportName));
    }
}

void setLibraryPresent(const char* name, bool present) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (Library* library = byName(s, name)) library->present = present;
}

void resetLibraryHooks() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Load counts are left alone, so modules loaded before the reset remain loaded.
    for (Library& library : s.libraries) {
        library.present = library.presentByDefault;
        library.hidden = false;
        library.hiddenExports.clear();
    }
}

}  // namespace host
