// The widget pictures of the data set show what a person must see: a
// check box or radio button that is on looks unlike one that is off, and
// what is drawn over or behind a caption leaves the caption readable.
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

class WidgetPictures : public testing::Test {
protected:
    void SetUp() override {
        for (const DataFile& f : testDataFiles()) {
            if (f.name == "engine\\win.gfx") bytes_ = f.bytes;
        }
        ASSERT_FALSE(bytes_.empty());
        ASSERT_TRUE(spriteValidate(bytes_.data(), static_cast<uint32_t>(bytes_.size())).has_value());
    }
    const SpriteSet* set() const { return reinterpret_cast<const SpriteSet*>(bytes_.data()); }
    std::vector<uint8_t> bytes_;
};

TEST_F(WidgetPictures, ABoxThatIsOnShowsAMarkThatABoxThatIsOffLacks) {
    const SpriteSet* set = this->set();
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

namespace {

// The focus plate lies over a focused caption: between its top and bottom
// lines it is see-through but for the closing column of its two ends. The
// text field's inside and selection bar lie behind texts, tiled: plain.
TEST_F(WidgetPictures, NothingCrossesTheCaptionAPlateOrAFillMarks) {
    for (const uint32_t n : {0x86u, 0x87u, 0x88u}) {
        const SpriteImage image = spriteImage(set(), n);
        const PaletteEntry* palette = spritePalette(set(), static_cast<uint32_t>(image.palette));
        const uint8_t* pixels = spritePixels(set(), image);
        for (int32_t y = 1; y + 1 < image.storedRows; ++y) {
            for (int32_t x = 0; x < image.storedWidth; ++x) {
                if ((n == 0x86 && x == 0) || (n == 0x88 && x == image.storedWidth - 1)) continue;
                EXPECT_EQ(palette[pixels[y * image.storedWidth + x]].colour >> 24, 0u)
                    << std::hex << "image 0x" << n << std::dec << " at " << x << "," << y;
            }
        }
    }
    for (const uint32_t n : {0x7au, 0x8bu}) {
        const SpriteImage image = spriteImage(set(), n);
        const PaletteEntry* palette = spritePalette(set(), static_cast<uint32_t>(image.palette));
        const uint8_t* pixels = spritePixels(set(), image);
        std::set<uint32_t> colours;
        for (int32_t i = 0; i < image.storedRows * image.storedWidth; ++i) colours.insert(palette[pixels[i]].colour);
        EXPECT_EQ(colours.size(), 1u) << std::hex << "image 0x" << n;
    }
}

}  // namespace
