/*
 * Turns a code image in memory into a module that can be called. modLoad checks the header and
 * tables before it reserves memory, copies the image and turns entry offsets into addresses;
 * modEntry then hands these out by number. Record, entry addresses and image copy share one
 * reservation, so the caller's image is not needed afterwards.
 */
#include "platform/code_module.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"

namespace {

uint32_t word(const uint8_t* image, uint32_t at) { return loadLe32(image + at); }

// A table of `count` 32-bit words at `offset` lies inside `size` bytes.
bool tableFits(uint32_t offset, uint64_t count, uint32_t size) { return offset + 4 * count <= size; }

constexpr uint64_t kRecordAlign = alignof(CodeModule);
static_assert(alignof(ModuleEntry) <= kRecordAlign);

// Works because the alignment is a power of two: with 8, 13 becomes 16 and 16 stays 16.
uint64_t alignUp(uint64_t n) { return (n + kRecordAlign - 1) & ~(kRecordAlign - 1); }

}  // namespace

Result<CodeModule*> modLoad(const void* imageBytes, size_t imageSize) {
    const auto* image = static_cast<const uint8_t*>(imageBytes);
    // The length is tested before the first word is read, and the header length before the fields
    // behind it.
    if (image == nullptr || imageSize < 4 || word(image, 0) != fileMagic("fnc")) return failWith(kErrNotCodeModule);
    if (imageSize < kModuleHeaderBytes || word(image, kModuleZeroWordAt) != 0) return failWith(kErrModuleRange);

    const uint32_t size = word(image, kModuleTotalSizeAt);
    const uint32_t count = word(image, kModuleEntryCountAt);
    const uint32_t entryTable = word(image, kModuleEntryTableAt);
    const uint32_t imports = word(image, kModuleImportsAt);
    // From here on all offsets are held against the image's own size; bytes behind it are ignored.
    if (size < kModuleHeaderBytes || size > imageSize) return failWith(kErrModuleRange);
    // The count is taken as 64 bits, since 0x40000000 entries of 4 bytes would wrap to 0 in 32
    // bits.
    if (!tableFits(entryTable, count, size) || !tableFits(imports, kModuleImportCount, size)) {
        return failWith(kErrModuleRange);
    }
    for (uint32_t n = 0; n < count; ++n) {
        if (word(image, entryTable + 4 * n) >= size) return failWith(kErrModuleRange);
    }

    // The record, the 64-bit entry addresses and the copy, in that order.
    // Earlier reservations may have left the next free byte anywhere, hence
    // the room to align the record.
    const uint64_t entriesAt = alignUp(sizeof(CodeModule));
    const uint64_t imageAt = entriesAt + uint64_t{sizeof(ModuleEntry)} * count;
    const uint64_t wanted = kRecordAlign - 1 + imageAt + size;
    // memReserve takes a 32-bit size, so a larger sum is refused before the cast could cut it.
    if (wanted > std::numeric_limits<uint32_t>::max()) return failWith(kErrReserveFull);
    const auto reserved = memoryServices.memReserve(static_cast<uint32_t>(wanted));
    if (!reserved) return failWith(reserved.error());
    auto* base = reinterpret_cast<uint8_t*>(alignUp(reinterpret_cast<uintptr_t>(*reserved)));

    auto* module = new (base) CodeModule{};
    module->image = base + imageAt;
    module->size = size;
    module->entryCount = count;
    module->entries = reinterpret_cast<ModuleEntry*>(base + entriesAt);
    std::memcpy(module->image, image, size);
    for (uint32_t n = 0; n < count; ++n) {
        // The addresses point into the copy, so the copy must stay where it is.
        module->entries[n] = reinterpret_cast<ModuleEntry>(module->image) + word(image, entryTable + 4 * n);
    }
    // The routines are taken as they are at this moment; a slot set later does not reach a module
    // already loaded.
    module->imports = ModuleImports{
        memoryServices.memAlloc.get(),     memoryServices.memFree.get(),
        memoryServices.memAllocLargest.get(), memoryServices.memShrink.get(),
        localeServices.clockTimeStamp.get(), localeServices.clockDateStamp.get(),
        localeServices.appComputerName.get(),
    };
    return module;
}

Result<ModuleEntry> modEntry(const CodeModule* module, uint32_t n) {
    if (module == nullptr || n >= module->entryCount || module->entries[n] == 0) return failWith(kErrModuleRange);
    return module->entries[n];
}
