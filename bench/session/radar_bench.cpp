// The in-game radar: a turned and zoomed 160 by 160 view of a 128 by 128
// cell picture onto a 2-byte (5-6-5) and a 4-byte screen, the window as the
// panel holds it, against the same picture drawn the plain way. Each
// program run first checks the draw against the plain way's pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "session/radar_window.h"
#include "support/gfx_builder.h"
#include "support/radar_reference.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

// The picture, the window and both screens, shared by every benchmark here. The members point into
// one another: the surfaces hold the vectors' data, so the vectors must be declared first, and
// radar.image points into set, which must not change or move afterwards.
struct Scene {
    GfxImage image;
    Bytes set;
    RadarWindow radar{};
    std::vector<uint16_t> screen16 = std::vector<uint16_t>(size_t(kWidth) * kHeight);
    std::vector<uint32_t> screen32 = std::vector<uint32_t>(size_t(kWidth) * kHeight);
    Surface surface16{kWidth, kHeight, 2, screen16.data()};
    Surface surface32{kWidth, kHeight, 4, screen32.data()};

    Scene() {
        // The fixed seed gives the same picture on each run, so timings of different runs compare.
        std::mt19937 random(3);
        image.width = image.height = image.storedWidth = image.storedRows = 128;
        image.palette = kDirectColourImage;
        for (int i = 0; i < 128 * 128; ++i) image.colours.push_back(static_cast<uint32_t>(random()));
        GfxBuilder builder;
        builder.image(image);
        set = builder.build();
        // The window must lie wholly inside the screen, because drawPlain and the check index it
        // without clipping. x1 and y1 are exclusive: 630 - 470 and 460 - 300 both give the 160
        // below.
        radar.x0 = 470;
        radar.y0 = 300;
        radar.x1 = 630;
        radar.y1 = 460;
        radar.width = radar.height = 160;
        // Half the picture's side of 128, scaled by 4096.
        radar.centreX = 64 * 4096;
        radar.centreY = 64 * 4096;
        radar.zoom = 0x800;
        // An eighth of a turn, as 0x10000 is a full one, so rows of the window run diagonally
        // across the picture.
        radar.angle = 0x2000;
        radar.image = reinterpret_cast<const SpriteSet*>(set.data());
        displayState.width = kWidth;
        displayState.height = kHeight;
    }

    // Switches the global screen and pixel format together. Each benchmark calls it before
    // drawing, since the last user may have left the other depth set.
    void use(bool twoBytes) {
        displayState.screen = twoBytes ? &surface16 : &surface32;
        if (twoBytes) {
            dispSetPixelFormat(0xF800u, 0x07E0u, 0x001Fu);
        } else {
            dispSetPixelFormat(0xFF0000u, 0x00FF00u, 0x0000FFu);
        }
    }

    // The mask applies to the 4-byte screen alone, so whatever a draw leaves in the top byte is
    // not compared.
    uint32_t at(bool twoBytes, int32_t x, int32_t y) const {
        const size_t i = size_t(y) * kWidth + size_t(x);
        return twoBytes ? screen16[i] : screen32[i] & 0xffffffu;
    }

    void drawPlain(bool twoBytes) {
        for (int32_t y = radar.y0; y < radar.y1; ++y) {
            for (int32_t x = radar.x0; x < radar.x1; ++x) {
                const uint32_t colour = plain::colourAt(radar, image, x, y);
                const size_t i = size_t(y) * kWidth + size_t(x);
                if (twoBytes) {
                    screen16[i] = static_cast<uint16_t>(plain::pack(colour));
                } else {
                    screen32[i] = colour;
                }
            }
        }
    }
};

// The check runs once, on the first call and so ahead of any timed loop. It covers both depths at
// the starting angle and leaves the 4-byte screen selected.
Scene& scene() {
    static Scene s;
    static const bool checked = [] {
        for (bool twoBytes : {true, false}) {
            s.use(twoBytes);
            radarWindowDraw(&s.radar, ClipRect{0, 0, kWidth, kHeight});
            for (int32_t y = s.radar.y0; y < s.radar.y1; ++y) {
                for (int32_t x = s.radar.x0; x < s.radar.x1; ++x) {
                    const uint32_t colour = plain::colourAt(s.radar, s.image, x, y);
                    const uint32_t want = twoBytes ? plain::pack(colour) : colour;
                    if (s.at(twoBytes, x, y) != want) {
                        std::fprintf(stderr, "radar pixel %d,%d is %x, the plain way's %x\n", x, y, s.at(twoBytes, x, y), want);
                        std::abort();
                    }
                }
            }
        }
        return true;
    }();
    (void)checked;
    return s;
}

void BM_RadarDraw(benchmark::State& state) {
    Scene& s = scene();
    const bool twoBytes = state.range(0) == 2;
    s.use(twoBytes);
    for (auto _ : state) {
        // A new angle before each draw keeps any frame from repeating the last. The scene is
        // shared, so the angle reached carries over into later benchmarks.
        s.radar.angle = static_cast<Angle16>(s.radar.angle + 7);
        radarWindowDraw(&s.radar, ClipRect{0, 0, kWidth, kHeight});
        benchmark::ClobberMemory();
    }
    // Items are window pixels, 25600 a draw; the figure must follow the window's size.
    state.SetItemsProcessed(state.iterations() * 160 * 160);
}
BENCHMARK(BM_RadarDraw)->Arg(2)->Arg(4);

// The camera and the picture standing still between frames, as they do for
// most frames of a game.
void BM_RadarDrawStill(benchmark::State& state) {
    Scene& s = scene();
    const bool twoBytes = state.range(0) == 2;
    s.use(twoBytes);
    for (auto _ : state) {
        // Nothing changes between iterations; the angle is whatever earlier benchmarks left.
        radarWindowDraw(&s.radar, ClipRect{0, 0, kWidth, kHeight});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 160 * 160);
}
BENCHMARK(BM_RadarDrawStill)->Arg(2)->Arg(4);

void BM_RadarDrawPlain(benchmark::State& state) {
    Scene& s = scene();
    const bool twoBytes = state.range(0) == 2;
    s.use(twoBytes);
    for (auto _ : state) {
        // The same step as in BM_RadarDraw, so both turn through the picture alike.
        s.radar.angle = static_cast<Angle16>(s.radar.angle + 7);
        s.drawPlain(twoBytes);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 160 * 160);
}
BENCHMARK(BM_RadarDrawPlain)->Arg(2)->Arg(4);

}  // namespace
