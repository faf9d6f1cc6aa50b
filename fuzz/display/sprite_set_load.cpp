// Feeds arbitrary bytes to the sprite-set and palette-file checks, and what
// they accept to every reader of a set: preparing, copying, image sizes, hit
// tests over the whole stored rectangle and just outside it.
#include <cstdint>
#include <cstring>

#include "display/colour_table.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace {

[[maybe_unused]] bool started = [] {
    memInit();
    dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
    (void)displayServices.dispSetMode(640, 480, 16, 0);
    return true;
}();

// The input in a heap block of exactly its size, as a loader hands it over,
// so a read past it is caught.
void* inHeap(const uint8_t* data, size_t size) {
    Result<void*> block = memoryServices.memAlloc(static_cast<uint32_t>(size));
    if (!block) return nullptr;
    if (size != 0) std::memcpy(*block, data, size);
    return *block;
}

void readEverything(const SpriteSet* set) {
    const uint32_t images = set->imageCount < 64 ? set->imageCount : 64;
    for (uint32_t n = 0; n <= images; ++n) {
        (void)displayServices.spriteImageSize(set, n);
        if (n == set->imageCount) break;
        const SpriteImage image = spriteImage(set, n);
        const int32_t w = image.storedWidth < 32 ? image.storedWidth : 32;
        const int32_t h = image.storedRows < 32 ? image.storedRows : 32;
        for (int32_t y = -1; y <= h; ++y)
            for (int32_t x = -1; x <= w; ++x)
                (void)displayServices.spriteHitTest(set, n, 0, 0, image.xOffset + x, image.yOffset + y);
    }
}

void checkAndRead(const uint8_t* data, size_t size) {
    const auto length = static_cast<uint32_t>(size);
    if (void* block = inHeap(data, size)) {
        if (spriteValidate(block, length)) {
            auto* set = static_cast<SpriteSet*>(block);
            if (!displayServices.spritePrepare(set)) __builtin_trap();  // a checked set always prepares
            readEverything(set);
            if (Result<SpriteSet*> copy = displayServices.spriteCopy(set)) {
                readEverything(*copy);
                displayServices.spriteFreeCopy(*copy);
            }
        }
        if (palValidate(block, length)) {
            auto* file = static_cast<PaletteFile*>(block);
            if (!displayServices.palPrepare(file)) __builtin_trap();
            const PaletteEntry* entries = palEntries(file);
            volatile uint32_t sum = 0;
            for (uint32_t i = 0; i < file->count; ++i) sum = sum + entries[i].colour + entries[i].prepared;
            if (Result<PaletteFile*> copy = displayServices.palCopy(file)) displayServices.palFreeCopy(*copy);
        }
        (void)memoryServices.memFree(block);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    checkAndRead(data, size);
    // The same bytes shaped into a set that is mostly sound: a true magic and
    // total size, small counts and a directory of small sizes and offsets,
    // so that the readers behind the checks are reached, while the raw form
    // above tries the checks themselves.
    if (size >= kSetHeaderBytes) {
        static uint8_t shaped[1u << 20];
        std::memcpy(shaped, data, size);
        const auto length = static_cast<uint32_t>(size);
        auto put = [](uint32_t at, uint32_t v) { std::memcpy(shaped + at, &v, 4); };
        auto get = [](uint32_t at) {
            uint32_t v;
            std::memcpy(&v, shaped + at, 4);
            return v;
        };
        std::memcpy(shaped, "pal", 4);
        put(4, length);
        checkAndRead(shaped, size);

        std::memcpy(shaped, "gfx", 4);
        const uint32_t palettes = length >= kSetHeaderBytes + kPaletteBytes ? get(0xB4) & 1 : 0;
        const uint32_t directory = kSetHeaderBytes + kPaletteBytes * palettes + (get(0xB8) & 0x1F);
        const uint32_t images = get(0xB0) & 7;
        put(0xB4, palettes);
        put(0xB8, directory);
        put(0xB0, images);
        for (uint32_t n = 0; n < images && directory + 32 * (n + 1) <= length; ++n) {
            const uint32_t at = directory + 32 * n;
            put(at + 0, get(at + 0) & 31);
            put(at + 4, get(at + 4) & 31);
            put(at + 8, (get(at + 8) % (palettes + 1)) - 1);
            put(at + 12, get(at + 12) % (length + 16));
            put(at + 16, static_cast<uint32_t>(static_cast<int8_t>(get(at + 16))));
            put(at + 20, static_cast<uint32_t>(static_cast<int8_t>(get(at + 20))));
            put(at + 24, get(at + 24) & 15);
            put(at + 28, get(at + 28) & 15);
        }
        checkAndRead(shaped, size);
    }
    return 0;
}
