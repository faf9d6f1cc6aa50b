// A hostile archive file: its directory is read and checked, its names are
// matched, found and listed, and every entry is unpacked by its method.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pack_archive.h"

namespace {

struct Image {
    const uint8_t* bytes;
    uint32_t size;
};

Result<> readImage(void* context, uint32_t offset, void* buffer, uint32_t length) {
    const auto* image = static_cast<const Image*>(context);
    if (uint64_t{offset} + length > image->size) return failWith(6);
    std::memcpy(buffer, image->bytes + offset, length);
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<PackEntryHeader> entries(kPackDirectoryEntries);
    // The file image in a buffer of its own size, so reads past it are caught.
    const std::vector<uint8_t> file(data, data + size);
    Image image{file.data(), static_cast<uint32_t>(file.size())};
    PackDirectory directory{entries.data(), 0, 0};
    if (!packParseDirectory(readImage, &image, image.size, directory)) return 0;

    // The archive's operations that need no file, on a slot of its own.
    constexpr FileHandle kHandle = 0x7fffffff;
    PackSlots[0] = {kHandle, entries.data(), directory.count, directory.end};
    std::vector<char16_t> names(4 * 256);
    for (const char16_t* pattern : {u"*", u"*.*", u"?*.s?e", u"level\\*.lev"}) {
        (void)packListNames(kHandle, pattern, names.data(), static_cast<uint32_t>(names.size() * 2));
    }
    for (uint32_t i = 0; i < directory.count; ++i) {
        const PackEntryHeader& entry = entries[i];
        if (packFindEntry(kHandle, entry.name) == nullptr) __builtin_trap();
        if (entry.method >= kPackMethodCount || entry.unpackedSize > (1u << 20)) continue;
        const std::vector<uint8_t> packed(file.begin() + entry.offset + kPackEntryHeaderSize,
                                          file.begin() + entry.offset + kPackEntryHeaderSize + entry.packedSize);
        std::vector<uint8_t> out(entry.unpackedSize);
        (void)packDecoders[entry.method](packed.data(), entry.packedSize, out.data(), entry.unpackedSize);
    }
    PackSlots[0] = {};
    return 0;
}
