/*
 * Checks palette blocks in place and makes allocated copies of them. Preparing converts nothing,
 * so a copy is the raw bytes, prepared again through the display services. The caller owns the
 * copy and gives it back through palFreeCopy.
 */
#include "display/palette_file.h"

#include "platform/services.h"

Result<> palValidate(const void* block, uint32_t available) {
    if (block == nullptr || available < kSetHeaderBytes) return failWith(kErrNotPaletteFile);
    const auto* file = static_cast<const PaletteFile*>(block);
    if (!palHasMagic(file)) return failWith(kErrNotPaletteFile);
    const uint64_t total = file->totalSize;
    if (total < kSetHeaderBytes || total > available) return failWith(kErrNotPaletteFile);
    // Worked out in 64 bits, so a huge count cannot wrap round and pass; a total of 0x200 admits
    // only a count of 0.
    if (kSetHeaderBytes + uint64_t{sizeof(PaletteEntry)} * file->count > total) return failWith(kErrNotPaletteFile);
    return {};
}

Result<PaletteFile*> palPrepare(PaletteFile* file) {
    if (!palHasMagic(file)) return failWith(kErrNotPaletteFile);
    // The block's own total is the limit here, so the caller must know that many bytes are
    // readable.
    if (Result<> sound = palValidate(file, file->totalSize); !sound) return failWith(sound.error());
    return file;
}

PaletteFile* palUnprepare(PaletteFile* file) { return file; }

Result<PaletteFile*> palCopy(const PaletteFile* file) {
    if (!palHasMagic(file) || file->totalSize < kSetHeaderBytes) return failWith(kErrNotPaletteFile);
    Result<void*> block = memoryServices.memAlloc(file->totalSize);
    if (!block) return failWith(block.error());
    std::memcpy(*block, file, file->totalSize);
    auto* copy = static_cast<PaletteFile*>(*block);
    Result<PaletteFile*> prepared = displayServices.palPrepare(copy);
    // The caller never receives a refused copy, so it is freed here.
    if (!prepared) {
        (void)memoryServices.memFree(copy);
        return failWith(prepared.error());
    }
    return prepared;
}

void palFreeCopy(PaletteFile* file) {
    if (file == nullptr) return;
    displayServices.palUnprepare(file);
    (void)memoryServices.memFree(file);
}
