/*
 * Loads the Glide library by name and fills one shared table of function pointers from it, all or
 * nothing. The function list of the header is expanded here twice, once into the export names and
 * once into the lookups, so both follow the same order. A load that fails halfway is undone
 * through the ordinary unload, which also puts every pointer back to null.
 */
#include "display/glide_functions.h"

#include "platform/libraries.h"

// A const array at namespace scope would be private to this file; the extern declaration in the
// header gives it external linkage, so the header must stay included above.
const char kGlideLibraryName[] = "GLIDE3X";

// The # operator turns the name and byte count into text and the adjacent literals are joined, so
// the pair grLfbLock, 24 becomes "_grLfbLock@24", the form a 32-bit stdcall export has.
const char* const kGlideExportNames[kGlideFunctionCount] = {
#define VELMORA_GLIDE_NAME(name, bytes) "_" #name "@" #bytes,
    VELMORA_GLIDE_FUNCTIONS(VELMORA_GLIDE_NAME)
#undef VELMORA_GLIDE_NAME
};

GlideFunctions glideFunctions;
host::ModuleHandle glideModule = 0;

namespace {

// Looks up the functions in list order and stops at the first one that is not found, returning its
// error. Pointers resolved before that stay set, so the caller has to clear the table after a
// failure.
Result<> resolveAll(host::ModuleHandle module) {
    uint32_t index = 0;
// The running index pairs each member with its export name. Each expansion advances it exactly
// once, so the first entry uses name 0 and the last uses name 87; this holds only while the name
// table is built from the same list.
#define VELMORA_GLIDE_RESOLVE(name, bytes)                                                                      \
    if (Result<> found = libGetProc(glideFunctions.name, module, kGlideExportNames[index++]); !found) {       \
        return found;                                                                                           \
    }
    VELMORA_GLIDE_FUNCTIONS(VELMORA_GLIDE_RESOLVE)
#undef VELMORA_GLIDE_RESOLVE
    return {};
}

}  // namespace

Result<> glideLoadLibrary() {
    // Repeated calls are cheap and take no further load, but they are not counted: a single
    // glideUnloadLibrary ends the load for every user.
    if (glideModule != 0) return {};
    const Result<host::ModuleHandle> module = libLoad(kGlideLibraryName);
    if (!module) return failWith(module.error());
    // The handle is stored before the lookups because glideUnloadLibrary returns at once while it
    // is 0, and a failed lookup would then leave the library loaded.
    glideModule = *module;
    if (Result<> resolved = resolveAll(*module); !resolved) {
        glideUnloadLibrary();
        // The lookup's error was kept in its own variable, so the unload does not replace it.
        return resolved;
    }
    return {};
}

// Serves both the regular release and the clean-up of a half-finished load, and may be called
// twice in a row, since the first call sets the handle to 0.
void glideUnloadLibrary() {
    if (glideModule == 0) return;
    // Freeing a library this module loaded cannot fail; if the system
    // refused, the entry keeps its handle and the shutdown frees it.
    (void)libFree(kGlideLibraryName);
    glideModule = 0;
    // A fresh table has null in every member, so no pointer into the freed library remains here.
    glideFunctions = GlideFunctions{};
}
