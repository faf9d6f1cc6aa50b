// The radar window: the mapping of screen pixels to lattice points under
// turn and zoom, the blended picture it draws, and the point of a press.
#include "session/radar_window.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "display/display_state.h"

#include "session_fixture.h"
#include "support/radar_reference.h"

namespace {

// The radar at (100, 100)-(200, 200), centre pixel (150, 150).
constexpr WindowTree kPanel{
    Window{.depth = 0, .anchor = kAnchorFill},
    RadarWindow{{.depth = 1, .windowClass = &radarWindowClass, .offset = {100, 100, 200, 200}}, {.event = kEventA}},
};

class Radar : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        winOpen(panel_, nullptr);
    }
    RadarWindow& radar() { return static_cast<RadarWindow&>(*panel_.record(1)); }
    std::remove_const_t<decltype(kPanel)> panel_ = kPanel;
};

// The world offset of a lattice offset (4096 per cell): column c and row r
// lie at x = 2305 c + 1152 r, y = -1999 r.
std::pair<int64_t, int64_t> worldOf(int64_t column, int64_t row) {
    return {(2305 * column + 1152 * row) / 4096, (-1999 * row) / 4096};
}

TEST_F(Radar, PixelsMapToLatticePointsByTurnAndZoom) {
    RadarWindow& r = radar();
    r.centreX = 10 * 4096;
    r.centreY = 5 * 4096;
    struct Case {
        const char* what;
        Angle16 angle;
        int32_t zoom;
        int32_t x, y;
        int64_t worldX, worldY;  // the expected world offset from the centre
    };
    const Case cases[] = {
        {"the centre", 0, 100, 150, 150, 0, 0},
        {"right", 0, 2305, 151, 150, 2305, 0},
        {"up", 0, 1999, 150, 149, 0, 1999},
        {"down and left", 0, 300, 140, 160, -3000, -3000},
        {"right, a quarter turn", 0x4000, 1000, 153, 150, 0, 3000},
        {"up, a quarter turn", 0x4000, 1000, 150, 148, -2000, 0},
        {"right, half a turn", 0x8000, 50, 170, 150, -1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        r.angle = c.angle;
        r.zoom = c.zoom;
        const LatticePoint p = radarPointAt(&r, c.x, c.y);
        const auto [wx, wy] = worldOf(int64_t{p.column} - r.centreX, int64_t{p.row} - r.centreY);
        EXPECT_LE(std::abs(wx - c.worldX), 2) << wx;
        EXPECT_LE(std::abs(wy - c.worldY), 2) << wy;
    }
    // Straight right at angle 0 stays in its row; straight up moves rows and,
    // by the lattice's skew, half as many columns.
    r.angle = 0;
    r.zoom = 2305;
    EXPECT_EQ(radarPointAt(&r, 152, 150).row, r.centreY);
    EXPECT_NEAR(radarPointAt(&r, 152, 150).column - r.centreX, 2 * 4096, 2);
    r.zoom = 1999;
    const LatticePoint up = radarPointAt(&r, 150, 149);
    EXPECT_NEAR(up.row - r.centreY, -4096, 2);
    EXPECT_NEAR(up.column - r.centreX, 4096 * 1152 / 2305, 2);
}

// Channel by channel within a step of the 8-bit blend.
void expectColourNear(uint32_t got, uint32_t want) {
    for (uint32_t shift : {0u, 8u, 16u}) {
        EXPECT_LE(std::abs(int((got >> shift) & 0xff) - int((want >> shift) & 0xff)), 2)
            << std::hex << got << " vs " << want;
    }
}

TEST_F(Radar, DrawsTheBlendedTexelsAndBlackBeyondThePicture) {
    RadarWindow& r = radar();
    // 3 by 2 texels.
    const std::vector<uint32_t> texels{0xff102030u, 0xff405060u, 0xff708090u,
                                       0xffa0b0c0u, 0xffd0e0f0u, 0xff0a0b0cu};
    GfxBuilder builder;
    builder.image32(3, 2, texels);
    r.image = loadSet(builder.build());
    ASSERT_NE(r.image, nullptr);
    r.centreX = 1 * 4096;
    r.centreY = 0;
    r.zoom = 1152;  // about half a column per pixel
    clearScreen();
    radarWindowDraw(&r, kScreen);
    expectColourNear(screenAt(150, 150), texels[1]);
    // Half a column right: between texels 1 and 2.
    expectColourNear(screenAt(151, 150), 0x586878u);
    // Far off the picture: black; outside the window nothing was drawn.
    EXPECT_EQ(screenAt(199, 199), 0u);
    EXPECT_EQ(screenAt(120, 150), 0u);
    EXPECT_EQ(pixel(99, 150), 0u);
    EXPECT_EQ(pixel(200, 150), 0u);

    // A picture of palette images is not shown.
    GfxBuilder indexed;
    indexed.palette({0xffffffffu});
    indexed.image8(0, 2, 2, std::vector<uint8_t>(4, 0));
    r.image = loadSet(indexed.build());
    clearScreen();
    radarWindowDraw(&r, kScreen);
    EXPECT_EQ(pixels(), drawReference([] {}));
}

TEST_F(Radar, SixteenBitScreensGetTheColourPackedToTheirFormat) {
    RadarWindow& r = radar();
    GfxBuilder builder;
    builder.image32(2, 1, {0xffff0000u, 0xff00ff00u});
    r.image = loadSet(builder.build());
    ASSERT_NE(r.image, nullptr);
    r.zoom = 1;
    std::vector<uint16_t> pixels16(size_t(kScreenWidth) * kScreenHeight, 0);
    Surface screen16{kScreenWidth, kScreenHeight, 2, pixels16.data()};
    Surface* screen = displayState.screen;
    displayState.screen = &screen16;
    dispSetPixelFormat(0xF800u, 0x07E0u, 0x001Fu);
    radarWindowDraw(&r, kScreen);
    displayState.screen = screen;
    dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
    EXPECT_EQ(pixels16[150 * size_t(kScreenWidth) + 150], 0xF800u);
    r.centreX = 4096;
    displayState.screen = &screen16;
    dispSetPixelFormat(0xF800u, 0x07E0u, 0x001Fu);
    radarWindowDraw(&r, kScreen);
    displayState.screen = screen;
    dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
    EXPECT_EQ(pixels16[150 * size_t(kScreenWidth) + 150], 0x07E0u);
    EXPECT_EQ(pixels16[150 * size_t(kScreenWidth) + 99], 0u);
}

TEST_F(Radar, PressStoresThePointUnderThePointerAndPostsTheEvent) {
    RadarWindow& r = radar();
    r.centreX = 3 * 4096;
    r.centreY = 4 * 4096;
    r.zoom = 500;
    r.angle = 0x2000;
    click(170, 130);
    const LatticePoint p = radarPointAt(&r, 170, 130);
    EXPECT_EQ(r.clickedX, p.column);
    EXPECT_EQ(r.clickedY, p.row);
    EXPECT_NE(p.column, r.centreX);
    EXPECT_EQ(postedEvents, (std::vector<PostedEvent>{{kEventA, &r}}));
}


// Turns, zooms, centres, pictures stored in part of their frame, clips, and
// 4-byte and 5-6-5 screens: every pixel as the plain way draws it.
TEST_F(Radar, EveryPixelIsThePlainWays) {
    RadarWindow& r = radar();
    std::mt19937 random(7);
    const auto between = [&](int64_t low, int64_t high) {
        return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(random));
    };
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        GfxImage image;
        image.width = between(2, 40);
        image.height = between(2, 40);
        image.xOffset = between(0, image.width / 2);
        image.yOffset = between(0, image.height / 2);
        image.storedWidth = between(1, image.width - image.xOffset);
        image.storedRows = between(1, image.height - image.yOffset);
        image.palette = kDirectColourImage;
        for (int32_t i = 0; i < image.storedWidth * image.storedRows; ++i) {
            image.colours.push_back(static_cast<uint32_t>(random()));
        }
        GfxBuilder builder;
        builder.image(image);
        r.image = loadSet(builder.build());
        ASSERT_NE(r.image, nullptr);
        r.angle = static_cast<Angle16>(round % 4 == 0 ? round / 4 * 0x4000 : between(0, 0xffff));
        r.zoom = round % 3 == 0 ? between(1, 60) : between(60, 6000);
        r.centreX = between(-8 * 4096, 48 * 4096);
        r.centreY = between(-8 * 4096, 48 * 4096);
        const ClipRect clip = round % 2 == 0 ? kScreen : ClipRect{between(90, 150), between(90, 150), 180, 230};
        const bool twoBytes = round % 2 == 1;

        std::vector<uint16_t> pixels16(size_t(kScreenWidth) * kScreenHeight, 0);
        Surface screen16{kScreenWidth, kScreenHeight, 2, pixels16.data()};
        Surface* screen = displayState.screen;
        if (twoBytes) {
            displayState.screen = &screen16;
            dispSetPixelFormat(0xF800u, 0x07E0u, 0x001Fu);
        } else {
            clearScreen();
        }
        const auto drawnAsThePlainWay = [&] {
            radarWindowDraw(&r, clip);
            int wrong = 0;
            for (int32_t y = 0; y < kScreenHeight && wrong < 3; ++y) {
                for (int32_t x = 0; x < kScreenWidth && wrong < 3; ++x) {
                    const bool inside = x >= std::max(r.x0, clip.left) && x < std::min(r.x1, clip.right) &&
                                        y >= std::max(r.y0, clip.top) && y < std::min(r.y1, clip.bottom);
                    const uint32_t colour = inside ? plain::colourAt(r, image, x, y) : 0;
                    const uint32_t want = twoBytes ? plain::pack(colour) : colour;
                    const uint32_t got = twoBytes ? pixels16[size_t(y) * kScreenWidth + size_t(x)] : screenAt(x, y);
                    if (got != want) {
                        ++wrong;
                        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
                    }
                }
            }
        };
        drawnAsThePlainWay();
        // The same picture with one texel changed in place, then the view
        // moved by one step: each drawn anew, as the plain way draws it.
        const size_t changed = size_t(between(0, int64_t(image.colours.size()) - 1));
        image.colours[changed] ^= 0x00ffffffu;
        auto* texels = const_cast<uint8_t*>(spritePixels(r.image, spriteImage(r.image, 0)));
        std::memcpy(texels + 4 * changed, &image.colours[changed], 4);
        drawnAsThePlainWay();
        r.angle = static_cast<Angle16>(r.angle + 1);
        drawnAsThePlainWay();
        if (twoBytes) {
            displayState.screen = screen;
            dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
        }
    }
}

}  // namespace
