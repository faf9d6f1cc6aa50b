// The widget pictures of the data set show what a person must see: a
// check box or radio button that is on looks unlike one that is off.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "display/sprite_set.h"
#include "support/data_set.h"

namespace {

// The colours inside the frame of image n (its edge left out).
std::set<uint32_t> insideColours(const SpriteSet* set, uint32_t n) {
    const SpriteImage image = spriteImage(set, n);
    const PaletteEntry* palette = spritePalette(set, static_cast<uint32_t>(image.palette));
    const uint8_t* pixels = spritePixels(set, image);
    std::set<uint32_t> colours;
    for (int32_t y = 1; y + 1 < image.storedRows; ++y) {
        for (int32_t x = 1; x + 1 < image.storedWidth; ++x) {
            colours.insert(palette[pixels[y * image.storedWidth + x]].colour);
        }
    }
    return colours;
}

TEST(WidgetPictures, ABoxThatIsOnShowsAMarkThatABoxThatIsOffLacks) {
    std::vector<uint8_t> bytes;
    for (const DataFile& f : testDataFiles()) {
        if (f.name == "engine\\win.gfx") bytes = f.bytes;
    }
    ASSERT_FALSE(bytes.empty());
    const auto* set = reinterpret_cast<const SpriteSet*>(bytes.data());
    ASSERT_TRUE(spriteValidate(bytes.data(), static_cast<uint32_t>(bytes.size())).has_value());
    struct Pair {
        const char* what;
        uint32_t off, on;
    };
    // Each also disabled (the next image).
    for (const Pair& p : {Pair{"check box", 0x40, 0x42}, Pair{"mixed check box", 0x40, 0x44},
                          Pair{"radio button", 0x46, 0x48}}) {
        for (uint32_t disabled = 0; disabled < 2; ++disabled) {
            SCOPED_TRACE(std::string(p.what) + (disabled != 0 ? " disabled" : ""));
            EXPECT_EQ(insideColours(set, p.off + disabled).size(), 1u);
            EXPECT_GE(insideColours(set, p.on + disabled).size(), 2u);
        }
    }
}

}  // namespace
