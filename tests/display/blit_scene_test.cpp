// Whole scenes drawn through the display table twice, once with the members
// the game uses and once with the reference members: the pictures must be
// the same to the last bit, the fourth byte of 4-byte pixels included.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "display/blitters.h"
#include "display_fixture.h"
#include "row_compare.h"

namespace {

// Alphas as pictures have them: long runs of clear and opaque pixels and
// soft edges between.
uint32_t pictureAlpha(Lcg& rng, uint32_t i) {
    // Bands seven pixels long repeat every 28: i 0 to 6 is clear, 7 to 13 opaque, 14 to 27 random.
    // Only the random bands draw from rng here.
    const uint32_t band = (i / 7) % 4;
    if (band == 0) return 0;
    if (band == 1) return 255;
    return rng.next() & 0xFF;
}

std::vector<uint32_t> colours(Lcg& rng, uint32_t count) {
    std::vector<uint32_t> out(count);
    // Clear pixels get random colour bits too, so a kernel that let the colour of an alpha 0 pixel
    // through would change the picture.
    for (uint32_t i = 0; i < count; ++i) out[i] = pictureAlpha(rng, i) << 24 | (rng.next() & 0xFFFFFF);
    return out;
}

// The seed is fixed, so each call builds the same bytes and all display modes draw the same
// images. Two palettes are added because drawScene asks for palette 0 or 1.
Bytes sceneSet() {
    Lcg rng{2024};
    GfxBuilder b;
    b.palette(colours(rng, 256));
    b.palette(colours(rng, 256));
    // Captures rng by reference: each list carries on the one random sequence instead of repeating
    // it.
    const auto indices = [&](uint32_t n) {
        std::vector<uint8_t> out(n);
        for (uint8_t& i : out) i = static_cast<uint8_t>(rng.next());
        return out;
    };
    GfxImage shaped;  // 8-bit, stored part inside a larger frame
    shaped.width = 45;
    shaped.height = 30;
    shaped.palette = 0;
    shaped.xOffset = 3;
    shaped.yOffset = 2;
    // Offset 3 plus 37 columns ends at 40 of 45, offset 2 plus 23 rows at 25 of 30, so the frame
    // has an unstored margin on all four sides.
    shaped.storedWidth = 37;
    shaped.storedRows = 23;
    shaped.indices = indices(37 * 23);
    b.image(shaped);
    b.image8(1, 16, 16, indices(256));
    b.image8(0, 1, 1, indices(1));
    GfxImage glow;  // direct colour with offsets
    glow.width = 33;
    glow.height = 20;
    glow.xOffset = 1;
    glow.yOffset = 3;
    glow.storedWidth = 29;
    glow.storedRows = 17;
    glow.colours = colours(rng, 29 * 17);
    b.image(glow);
    b.image32(2, 2, colours(rng, 4));
    b.image32(64, 3, colours(rng, 192));
    // A frame size with no pixels given: the operations must accept an image that has nothing to
    // draw.
    GfxImage empty;
    empty.width = 5;
    empty.height = 5;
    b.image(empty);
    return b.build();
}
// Must equal the number of images sceneSet adds: drawScene takes its image number modulo this, so
// a smaller value would leave the last images undrawn.
constexpr uint32_t kSceneImages = 7;

// Mixes four kinds: no limit, exactly the surface, corners chosen freely (right may lie left of
// left, giving an empty clip), and a rectangle that starts on the surface and may run past it.
ClipRect randomClip(Lcg& rng, int32_t width, int32_t height) {
    switch (rng.next() % 4) {
        case 0: return {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        case 1: return {0, 0, width, height};
        case 2: return {rng.in(-20, width), rng.in(-20, height), rng.in(-20, width + 20), rng.in(-20, height + 20)};
        default: {
            const int32_t left = rng.in(0, width / 2), top = rng.in(0, height / 2);
            return {left, top, left + rng.in(1, width), top + rng.in(1, height)};
        }
    }
}

// A fixed sequence of every operation at many positions, sizes and clips.
void drawScene(Surface* s, const SpriteSet* set) {
    DisplayServices& d = displayServices;
    // Restarting from the same seed gives both drawings the same calls. Nothing drawn from rng may
    // depend on the pixels or on the installed members, or the two sequences would part.
    Lcg rng{99};
    const int32_t w = s->width, h = s->height;
    // An opaque base under the scene, so that blends meet a target other than zero and the
    // coverage count in compareScene can be reached.
    d.blitFillRect(s, 0xFF305070, 0, 0, w, h, {0, 0, w, h});
    for (int n = 0; n < 12; ++n) {
        d.blitFillRect(s, rng.next(), rng.in(-30, w), rng.in(-30, h), rng.in(-30, w + 30), rng.in(-30, h + 30),
                       randomClip(rng, w, h));
    }
    for (int n = 0; n < 160; ++n) {
        const uint32_t image = rng.next() % kSceneImages;
        const int32_t x = rng.in(-50, w + 10), y = rng.in(-40, h + 10);
        const ClipRect clip = randomClip(rng, w, h);
        switch (rng.next() % 12) {
            case 0: d.blitSprite(s, set, image, x, y, clip); break;
            case 1: d.blitSpriteDimmed(s, set, image, x, y, clip); break;
            case 2: d.blitSpriteZoomed(s, set, image, rng.in(1, 5), x, y, clip); break;
            case 3: d.blitSpriteStretched(s, set, image, rng.in(-20, w), rng.in(-20, h), rng.in(1, 90), rng.in(1, 60));
                    break;
            case 4: d.blitSpriteWithPalette(s, set, image, rng.next() % 2, x, y, clip); break;
            case 5: d.blitSpriteTinted(s, set, image, rng.next(), x, y, clip); break;
            case 6: d.blitSpriteAdditive(s, set, image, x, y, clip); break;
            case 7: d.blitSpriteAdditiveHalf(s, set, image, x, y, clip); break;
            case 8: d.blitSpriteTiled(s, set, image, rng.in(-200, w), rng.in(-100, h), rng.in(-10, w + 10),
                                      rng.next() % 3 == 0 ? kTileOnce : rng.in(-10, h + 10), clip);
                    break;
            case 9: d.blitSpriteDimmedTiled(s, set, image, x, y, kTileOnce, y + 60, clip); break;
            case 10: d.blitSpriteAdditiveTiled(s, set, image, x, y, x + 70, kTileOnce, clip); break;
            default: d.blitSpriteAdditiveHalfTiled(s, set, image, x, y, w, h, clip); break;
        }
    }
}

template <class T>
void compareScene(const SpriteSet* set, uint32_t bitsPerPixel) {
    // T must have the pixel size of bitsPerPixel, since the surface's bytes per pixel come from
    // sizeof(T).
    constexpr int32_t kWidth = 203, kHeight = 117;  // odd sizes: every row ends in a partial step
    // Both start from equal pixels because blends read their target.
    std::vector<T> reference(kWidth * kHeight, 0), fast(kWidth * kHeight, 0);
    Surface r{kWidth, kHeight, int32_t{sizeof(T)}, reference.data()};
    Surface f{kWidth, kHeight, int32_t{sizeof(T)}, fast.data()};
    blitInstallMembers(bitsPerPixel, BlitKernels::Reference);
    drawScene(&r, set);
    blitInstallMembers(bitsPerPixel, BlitKernels::Fast);
    drawScene(&f, set);
    size_t changed = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        changed += reference[i] != 0;
        if (reference[i] != fast[i]) {
            ADD_FAILURE() << "pixel " << i % kWidth << ", " << i / kWidth << ": reference " << std::hex
                          << uint32_t{reference[i]} << ", fast " << uint32_t{fast[i]};
            // Stops at the first difference; one wrong row would otherwise report hundreds of
            // pixels.
            return;
        }
    }
    // The scene really covers the surface.
    EXPECT_GT(changed, reference.size() / 2);
}

using BlitScenes = DisplayTest;

TEST_F(BlitScenes, FastMembersDrawTheReferencePicture) {
    struct Case {
        const PixelFormat* format;
        uint32_t contrast;
        int32_t brightness;
    };
    const Case cases[] = {
        {&kFormat565, 0x10000, 0},        {&kFormat555, 0x10000, 0},
        {&kFormat888, 0x10000, 0},        {&kFormat565, 0x18000, -0x200000},
        {&kFormat888, 0x0C000, 0x300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format->name << " contrast " << c.contrast << " brightness "
                                        << c.brightness);
        // Mode, then levels, then preparation: the prepared palette colours are computed from the
        // levels in force, so preparing earlier would test the wrong ones.
        ASSERT_TRUE(setMode(*c.format).has_value());
        displayServices.dispSetColourLevels(c.contrast, c.brightness);
        auto* set = inHeap<SpriteSet>(sceneSet());
        ASSERT_TRUE(displayServices.spritePrepare(set).has_value());
        if (c.format->bitsPerPixel == 32) {
            compareScene<uint32_t>(set, 32);
        } else {
            compareScene<uint16_t>(set, 16);
        }
        // Freed in each round, so the five sets don't pile up in the heap.
        ASSERT_TRUE(memoryServices.memFree(set).has_value());
    }
}

}  // namespace
