/*
 * Resolves the core functions, then uses two of them, the loader and the releaser, to load and
 * free further libraries. Both are read from CoreImportTable at each call, so libLoad and libFree
 * fail until libInit has filled their rows. Loads pass through loadAndRecord into LoadedLibrary,
 * which libFree, libFreeAll and the error text of libGetProc read back. Neither table is locked
 * here.
 */
#include "platform/libraries.h"

#include "platform/errors.h"

namespace {

constexpr char kKernel[] = "KERNEL32";
constexpr char kMultimedia[] = "WINMM";
constexpr char kRegistry[] = "ADVAPI32";

host::LoadLibraryProc loader() { return coreImport<host::LoadLibraryProc>(kImportLoadLibrary); }
host::FreeLibraryProc releaser() { return coreImport<host::FreeLibraryProc>(kImportFreeLibrary); }

// Loads through the resolved loader and records the load; the caller has
// written the name into line 0.
Result<host::ModuleHandle> loadAndRecord(const char* name) {
    const host::LoadLibraryProc load = loader();
    // Capacity is tested before the load, so a full table never leaves a loaded module without an
    // entry to free it by.
    if (load == nullptr || name == nullptr || LoadedLibrary.count >= LoadedLibraryTable::kCapacity) {
        return failWith(kErrLibLoad);
    }
    const host::ModuleHandle module = load(name);
    if (module == 0) return failWith(kErrLibLoad);
    LoadedLibrary.entries[LoadedLibrary.count++] = {module, name};
    return module;
}

const char* libraryOf(host::ModuleHandle module) {
    for (uint32_t i = 0; i < LoadedLibrary.count; ++i) {
        // Freed entries stay in the table with handle 0, so a zero module must not match one.
        if (module != 0 && LoadedLibrary.entries[i].handle == module) return LoadedLibrary.entries[i].name;
    }
    return nullptr;
}

}  // namespace

// Rows follow CoreImportIndex, since coreImport indexes by it. The loader's row comes first
// because later rows may need it to load their library.
CoreImport CoreImportTable[kCoreImportCount + 1] = {
    {kKernel, "LoadLibraryA", nullptr},
    {kKernel, "FreeLibrary", nullptr},
    {kMultimedia, "timeSetEvent", nullptr},
    {kMultimedia, "timeKillEvent", nullptr},
    {kRegistry, "RegOpenKeyExA", nullptr},
    {kRegistry, "RegQueryValueExA", nullptr},
    {kRegistry, "RegCloseKey", nullptr},
    {nullptr, nullptr, nullptr},
};

LoadedLibraryTable LoadedLibrary{};

Result<> libInit() {
    for (CoreImport* entry = CoreImportTable; entry->library != nullptr; ++entry) {
        // A module already in the process gets no entry, so libFreeAll leaves it alone. When the
        // timeSetEvent row has to load "WINMM", the timeKillEvent row finds it here.
        host::ModuleHandle module = host::getModuleHandle(entry->library);
        if (module == 0) {
            errSetArgLine(0, entry->library);
            // Without the loader's own library nothing can be loaded.
            if (loader() == nullptr) return failWith(kErrLibFree);
            const Result<host::ModuleHandle> loaded = loadAndRecord(entry->library);
            if (!loaded) return failWith(loaded.error());
            module = *loaded;
        }
        const host::ProcAddress routine = host::getProcAddress(module, entry->function);
        if (routine == nullptr) {
            errSetArgLine(0, entry->function);
            errSetArgLine(1, entry->library);
            return failWith(kErrLibFunction);
        }
        entry->routine = routine;
    }
    return {};
}

Result<host::ModuleHandle> libLoad(const char* name) {
    errSetArgLine(0, name);
    return loadAndRecord(name);
}

Result<> libGetProc(host::ProcAddress* cell, host::ModuleHandle module, const char* function) {
    errSetArgLine(0, function);
    const host::ProcAddress routine =
        module != 0 && function != nullptr ? host::getProcAddress(module, function) : nullptr;
    // Written on failure too, so the cell cannot keep a routine from an earlier look-up.
    if (cell != nullptr) *cell = routine;
    if (routine == nullptr || cell == nullptr) {
        errSetArgLine(1, libraryOf(module));
        return failWith(kErrLibFunction);
    }
    return {};
}

Result<> libFree(const char* name) {
    // A library loaded, freed and loaded again under the same reference has
    // an old entry whose handle is cleared; the live one is freed.
    LoadedLibraryEntry* entry = nullptr;
    for (uint32_t i = 0; i < LoadedLibrary.count && entry == nullptr; ++i) {
        LoadedLibraryEntry& candidate = LoadedLibrary.entries[i];
        if (name != nullptr && candidate.name == name && candidate.handle != 0) entry = &candidate;
    }
    const host::FreeLibraryProc release = releaser();
    if (entry == nullptr || release == nullptr || !release(entry->handle)) {
        errSetArgLine(0, name);
        return failWith(kErrLibFree);
    }
    // Cleared only after the release succeeded, so a refused library stays listed for libFreeAll.
    // The count is unchanged, so the slot stays used until then.
    entry->handle = 0;
    return {};
}

void libFreeAll() {
    const host::FreeLibraryProc release = releaser();
    // Without the releaser the table keeps its entries and handles.
    if (release == nullptr) return;
    for (uint32_t i = 0; i < LoadedLibrary.count; ++i) {
        LoadedLibraryEntry& entry = LoadedLibrary.entries[i];
        if (entry.handle == 0) continue;
        release(entry.handle);
    }
    // Every entry is free now: a later start (a second game in one process)
    // has the whole table again rather than running out of entries.
    LoadedLibrary = LoadedLibraryTable{};
}
