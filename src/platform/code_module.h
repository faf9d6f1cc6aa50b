// Code modules: "fnc" files that carry a table of entry points and a table
// of seven service imports, loaded once into the never-freed reserve.
//
// An "fnc" image starts with the common 512-byte file header (magic "fnc"
// and a zero byte, total size at 0x004, entry count at 0x0b0); 0x0b4 holds 0,
// 0x0b8 the offset of the entry table (one 32-bit offset per entry) and 0x0bc
// the offset of the import table, both from the start of the image.
//
// The image's own tables are 32-bit, too narrow for addresses of this
// program, so a loaded module keeps the absolute entry addresses and the
// seven imports in 64-bit fields of its CodeModule record, which lies in the
// reserve beside the copy. The copy itself stays as the file had it.
//
// This program never runs code that comes from a file: the addresses of a
// module loaded from an image point into its copied bytes and are for
// looking at, not for calling. The only module that is called is the picture
// module, whose entries the program binds to its own routines
// (display/pcx_module.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"

inline constexpr ErrorNumber kErrNotCodeModule = 0x62;
// A field of the image out of range, or an entry the module does not have.
inline constexpr ErrorNumber kErrModuleRange = 0x63;

// Fields of an "fnc" image.
inline constexpr uint32_t kModuleTotalSizeAt = 0x004;
inline constexpr uint32_t kModuleEntryCountAt = 0x0b0;
inline constexpr uint32_t kModuleZeroWordAt = 0x0b4;
inline constexpr uint32_t kModuleEntryTableAt = 0x0b8;
inline constexpr uint32_t kModuleImportsAt = 0x0bc;
// An image must hold at least the fields above.
inline constexpr uint32_t kModuleHeaderBytes = 0x0c0;
inline constexpr uint32_t kModuleImportCount = 7;

// The routines the service tables held when the module was loaded, in the
// order of the image's import table.
struct ModuleImports {
    decltype(MemoryServices::memAlloc)::Routine memAlloc;
    decltype(MemoryServices::memFree)::Routine memFree;
    decltype(MemoryServices::memAllocLargest)::Routine memAllocLargest;
    decltype(MemoryServices::memShrink)::Routine memShrink;
    decltype(LocaleServices::clockTimeStamp)::Routine clockTimeStamp;
    decltype(LocaleServices::clockDateStamp)::Routine clockDateStamp;
    decltype(LocaleServices::appComputerName)::Routine appComputerName;
};

// The absolute address of an entry point.
using ModuleEntry = uintptr_t;

// A loaded module. It is never unloaded or moved, so the record, the copy
// and every entry address stay valid for the whole run.
struct CodeModule {
    uint8_t* image;  // the copy: `size` bytes
    uint32_t size;
    uint32_t entryCount;
    ModuleEntry* entries;  // entryCount absolute addresses; 0 names no routine
    ModuleImports imports;
};

// Loads the module in `image`, which holds `imageSize` bytes (a file image,
// which the caller frees afterwards). Every field is checked against the
// image before the reserve is touched: a wrong magic is kErrNotCodeModule; a
// non-zero word at 0x0b4, a total size outside the image or below the
// header, an entry table or import table reaching past the total size, or
// an entry offset outside the module is kErrModuleRange. A reserve that
// cannot hold the module gives its kErrReserveFull.
Result<CodeModule*> modLoad(const void* image, size_t imageSize);

// The absolute address of entry n; kErrModuleRange when n is not below the
// entry count or the entry holds no routine.
Result<ModuleEntry> modEntry(const CodeModule* module, uint32_t n);
