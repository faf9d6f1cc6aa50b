// A display test whose clock and computer name are fixed, so the headers
// the sheet cutter writes are known, and helpers that read sets back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/sprite_set.h"
#include "display/sprite_tools.h"
#include "display_fixture.h"
#include "platform/le_bytes.h"
#include "support/slot_override.h"

inline constexpr uint32_t kToolTime = 0x000C2233;  // 12:34:51
inline constexpr uint32_t kToolDate = 0x07EA0C13;  // 19.12.2026
inline constexpr char16_t kToolComputer[] = u"BUILDER";

class ToolsTest : public DisplayTest {
protected:
    static uint32_t fixedTime() { return kToolTime; }
    static uint32_t fixedDate() { return kToolDate; }
    static void fixedName(char16_t* dest) {
        for (uint32_t k = 0; k < 32; ++k) dest[k] = k < 7 ? kToolComputer[k] : 0;
    }

    // Cuts image n of a set placed in the heap; the source stays allocated
    // and unchanged, and is freed at the end of the test.
    Result<SpriteSet*> split(const Bytes& sheet, uint32_t image = 0) {
        SpriteSet* source = inHeap<SpriteSet>(sheet);
        sources_.push_back(source);
        return displayServices.spriteSplitSheet(source, image);
    }

    // The bytes of a set in memory, as a file would hold them.
    static Bytes bytesOf(const SpriteSet* set) {
        const auto* b = reinterpret_cast<const uint8_t*>(set);
        return Bytes(b, b + set->totalSize);
    }

    void TearDown() override {
        for (SpriteSet* s : sources_) (void)memoryServices.memFree(s);
        DisplayTest::TearDown();
    }

private:
    SlotOverride<decltype(localeServices.clockTimeStamp)> time_{localeServices.clockTimeStamp, fixedTime};
    SlotOverride<decltype(localeServices.clockDateStamp)> date_{localeServices.clockDateStamp, fixedDate};
    SlotOverride<decltype(localeServices.appComputerName)> name_{localeServices.appComputerName, fixedName};
    std::vector<SpriteSet*> sources_;
};

// The stored pixels of an 8-bit image as drawn characters, rows split by
// '/'; of a direct-colour image the same through the palette of the drawing.
inline std::string storedAsDrawn(const SpriteSet* set, const SpriteImage& image,
                                 const std::vector<uint32_t>& palette = {}) {
    std::string out;
    const uint8_t* p = spritePixels(set, image);
    for (int32_t r = 0; r < image.storedRows; ++r) {
        if (r > 0) out += '/';
        for (int32_t c = 0; c < image.storedWidth; ++c) {
            const size_t i = size_t(r) * size_t(image.storedWidth) + size_t(c);
            uint32_t index = p[i];
            if (image.palette == kDirectColourImage) {
                const uint32_t colour = loadLe32(p + 4 * i);
                index = 0xFF;
                for (size_t k = 0; k < palette.size(); ++k)
                    if (palette[k] == colour) index = uint32_t(k);
            }
            out += index == 0 ? '#' : index == 1 ? '.' : char('a' + index - 2);
        }
    }
    return out;
}
