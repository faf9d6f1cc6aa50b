// The sprite blitters in pixels per cycle of the core's clock, each family
// on 2-byte (5-6-5) and 4-byte screens, the SSE2 members and their
// reference members timed in turn in the same loop, so that the ratio
// between them is taken under the same load.
//
// The clock: each timed pass is measured in the thread's processor time
// (time the thread was not running, on a shared machine, is not counted),
// turned into cycles at the core's clock as measured when the program
// starts: a chain of dependent additions, one cycle each, timed the same
// way (the fastest of several tries). The clock found is printed as the
// context entry "core clock". On the machine the kernels were tuned on it
// was about 3.1 to 3.2 GHz on a core of 2.6 GHz nominal (its time stamp
// counter's rate), so figures per nominal cycle would be 1.2 times higher.
//
// The images are what the game's sheets hold: a 64 × 64 plate with cut
// corners whose edges blend by alpha, and an open frame inside it (the
// caption shows through), so that rows have clear runs at both ends and in
// the middle, opaque runs between, and single blended pixels where they
// meet; an 8-bit version through a palette and a direct-colour version.
// And the fonts' glyph cells, 8 × 12, drawn tinted with their shadows in
// lines as the text routines draw them: small images, where what a call
// costs before its first pixel counts.
//
// What is timed is the kernels: the screen lines a pass touches (24 plates
// of 64 rows) stay in the second-level cache, the images in the first, and
// what a call costs before its rows is a few per cent of a plate. Rows of
// 64 pixels hold four 16-pixel steps, and nearly every row's first and
// last step meets an edge that blends.
//
// The argument "set" chooses the members timed against the reference: 0
// the Fast members the game draws with (their 2-byte rows in the widest
// set the processor has), 1 SSE2, 2 AVX2, 3 AVX-512 (each set's rows on
// their own; AVX2 has no 4-byte rows, so 4-byte screens time 0, 1 and 3). A
// set the processor lacks is skipped. Counters: perCycle (the chosen
// members), referencePerCycle, ratio (chosen over reference): so set 1
// gives the SSE2 kernels' ratio to the reference on its own, set 0 the
// fastest set's pixels per cycle. Run pinned to one core with
// --benchmark_repetitions and read the medians.
//
// On a machine shared with others (a virtual one whose cores the host
// also gives to other guests) the mean of the passes moves by as much as
// a factor of two from run to run, while the fastest pass does not: a
// pass that nothing else slowed is what the kernel costs. So the fastest
// pass of each member is shown beside the means: bestPerCycle and
// bestReferencePerCycle.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/blitters.h"
#include "display/display_state.h"
#include "display/soft_driver.h"
#include "display/sprite_set.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kScreenWidth = 640, kScreenHeight = 480;
constexpr int32_t kSize = 64;
constexpr ClipRect kScreen{0, 0, kScreenWidth, kScreenHeight};
// Places per timed pass: a grid over the screen, all wholly inside it.
constexpr int32_t kPlaces = 24;

uint32_t nextRandom(uint32_t& s) {
    s = s * 1664525u + 1013904223u;
    return s >> 8 | s << 24;
}

// The plate's alpha at (x, y): clear outside the cut corners and inside the
// open frame, a blended pixel on each border, opaque elsewhere.
uint32_t plateAlpha(int32_t x, int32_t y) {
    const auto outside = [](int32_t px, int32_t py, int32_t cut) {
        // Distance into the corner triangle of side `cut`.
        const int32_t dx = px < kSize / 2 ? px : kSize - 1 - px;
        const int32_t dy = py < kSize / 2 ? py : kSize - 1 - py;
        return dx + dy - cut;
    };
    const int32_t corner = outside(x, y, 12);
    if (corner < 0) return 0;
    if (corner == 0) return 0x60;
    const bool inFrameX = x >= 14 && x < kSize - 14, inFrameY = y >= 18 && y < kSize - 18;
    if (inFrameX && inFrameY) {
        const bool edge = x == 14 || x == kSize - 15 || y == 18 || y == kSize - 19;
        return edge ? 0xB0 : 0;
    }
    return 255;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A glyph cell of the fonts: 8 × 12, the letter's 5 × 7 strokes opaque
// white (index 1) on a clear ground (index 0), as the text draws them.
constexpr int32_t kGlyphWidth = 8, kGlyphHeight = 12, kGlyphsPerPlace = 40;
constexpr uint8_t kGlyphRows[7] = {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11};

// Image 0: the plate in 8 bits through palette 0 (index 0 clear, 1 to 127
// opaque shades, 128 and up the blended edges by their alpha); image 1 the
// same plate in direct colour; image 2 a glyph through palette 1.
std::vector<uint8_t> plateSet() {
    uint32_t s = 5;
    const uint32_t pixels = kSize * kSize, glyph = kGlyphWidth * kGlyphHeight;
    const uint32_t directory = 0x200 + 0x800 * 2;
    const uint32_t data = directory + 32 * 3;
    const uint32_t total = data + pixels + 4 * pixels + glyph;
    std::vector<uint8_t> b(total, 0);
    std::memcpy(b.data(), "gfx", 4);
    put32(b, 0x04, total);
    put32(b, 0xB0, 3);
    put32(b, 0xB4, 2);
    put32(b, 0xB8, directory);
    for (uint32_t i = 1; i < 256; ++i) {
        const uint32_t alpha = i < 128 ? 255 : i;
        put32(b, 0x200 + 8 * i, alpha << 24 | (nextRandom(s) & 0xFFFFFF));
    }
    put32(b, 0xA00 + 8, 0xFFFFFFFFu);
    uint32_t at = data;
    const auto entry = [&](uint32_t n, int32_t palette, int32_t width = kSize, int32_t height = kSize) {
        const uint32_t e = directory + 32 * n;
        put32(b, e + 0, uint32_t(width));
        put32(b, e + 4, uint32_t(height));
        put32(b, e + 8, uint32_t(palette));
        put32(b, e + 12, at);
        put32(b, e + 24, uint32_t(width));
        put32(b, e + 28, uint32_t(height));
    };
    entry(0, 0);
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
            const uint32_t a = plateAlpha(x, y);
            // Shades in horizontal bands, as the framed plates' stripes.
            b[at++] = static_cast<uint8_t>(a == 0 ? 0 : a == 255 ? 1 + ((x + 2 * y) / 6) % 127 : a);
        }
    }
    entry(1, -1);
    for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x, at += 4) {
            const uint32_t shade = 0x40 + ((x + 2 * y) / 6) % 8 * 0x14;
            put32(b, at, plateAlpha(x, y) << 24 | shade << 16 | (shade / 2 + 0x30) << 8 | (0xC0 - shade / 2));
        }
    }
    entry(2, 1, kGlyphWidth, kGlyphHeight);
    for (int32_t y = 0; y < kGlyphHeight; ++y) {
        for (int32_t x = 0; x < kGlyphWidth; ++x) {
            const int32_t row = y - 3;
            b[at++] = row >= 0 && row < 7 && x < 5 && (kGlyphRows[row] & (0x10 >> x)) != 0 ? 1 : 0;
        }
    }
    return b;
}

// Glyphs: a line of glyph cells at each place, each drawn as the text does,
// its shadow (tint 0x7F000000) two pixels down and right, then the glyph.
enum class Family {
    Palette,
    Direct,
    Dimmed8,
    DimmedDirect,
    Tinted8,
    TintedDirect,
    Additive8,
    AdditiveDirect,
    Fill,
    Glyphs
};

struct Screen {
    std::vector<uint8_t> setBytes = plateSet();
    SpriteSet* set = reinterpret_cast<SpriteSet*>(setBytes.data());
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kScreenWidth * kScreenHeight, 0x00406080);
    Surface surface{kScreenWidth, kScreenHeight, 4, pixels.data()};

    explicit Screen(uint32_t bits) {
        static const bool heap = [] {
            memInit();
            return true;
        }();
        benchmark::DoNotOptimize(heap);
        if (bits == 16) {
            dispSetPixelFormat(0xF800, 0x07E0, 0x001F);
        } else {
            dispSetPixelFormat(0xFF0000, 0x00FF00, 0x0000FF);
        }
        (void)dispSetModeSoft(kScreenWidth, kScreenHeight, bits, 0);
        (void)spritePrepare(set);
        surface.bytesPerPixel = bits == 16 ? 2 : 4;
        if (bits == 16) {
            auto* p = reinterpret_cast<uint16_t*>(pixels.data());
            for (int32_t i = 0; i < kScreenWidth * kScreenHeight; ++i) p[i] = static_cast<uint16_t>(0x4208 + i % 61);
        }
    }
};

// One pass: the image drawn at every place once.
void pass(const BlitMembers& m, Screen& s, Family family) {
    for (int32_t n = 0; n < kPlaces; ++n) {
        const int32_t x = 8 + (n % 6) * 100 + n / 6, y = 8 + (n / 6) * 110;
        Surface* t = &s.surface;
        if (family == Family::Glyphs) {
            // Lines of glyphs down the screen's left part instead.
            const int32_t lineY = 4 + n * 19;
            for (int32_t g = 0; g < kGlyphsPerPlace; ++g) {
                m.blitSpriteTinted(t, s.set, 2, 0x7F000000, 2 + g * kGlyphWidth, lineY + 2, kScreen);
                m.blitSpriteTinted(t, s.set, 2, 0xFFE0E0E0, g * kGlyphWidth, lineY, kScreen);
            }
            continue;
        }
        switch (family) {
            case Family::Palette: m.blitSprite(t, s.set, 0, x, y, kScreen); break;
            case Family::Direct: m.blitSprite(t, s.set, 1, x, y, kScreen); break;
            case Family::Dimmed8: m.blitSpriteDimmed(t, s.set, 0, x, y, kScreen); break;
            case Family::DimmedDirect: m.blitSpriteDimmed(t, s.set, 1, x, y, kScreen); break;
            case Family::Tinted8: m.blitSpriteTinted(t, s.set, 0, 0xFFE0C0A0, x, y, kScreen); break;
            case Family::TintedDirect: m.blitSpriteTinted(t, s.set, 1, 0xFFE0C0A0, x, y, kScreen); break;
            case Family::Additive8: m.blitSpriteAdditive(t, s.set, 0, x, y, kScreen); break;
            case Family::AdditiveDirect: m.blitSpriteAdditive(t, s.set, 1, x, y, kScreen); break;
            case Family::Fill: m.blitFillRect(t, 0x80204080, x, y, x + kSize, y + kSize, kScreen); break;
            case Family::Glyphs: break;
        }
    }
}

int64_t threadNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Cycles per nanosecond of this core: 4 × 2^24 dependent additions, each
// one cycle, the fastest of five tries.
double measureCoreClock() {
    double best = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        uint64_t x = 0, n = uint64_t{1} << 24;
        const int64_t start = threadNanoseconds();
        __asm__ volatile(
            "1:\n\t"
            "add $1, %0\n\t"
            "add $1, %0\n\t"
            "add $1, %0\n\t"
            "add $1, %0\n\t"
            "sub $1, %1\n\t"
            "jnz 1b"
            : "+r"(x), "+r"(n));
        const int64_t spent = threadNanoseconds() - start;
        if (spent > 0) best = std::max(best, 4.0 * double(uint64_t{1} << 24) / double(spent));
    }
    return best;
}

// Measured once, before the benchmarks run, and shown with their context.
const double kCoreClock = [] {
    const double c = measureCoreClock();
    benchmark::AddCustomContext("core clock", std::to_string(c) + " GHz (dependent additions per ns)");
    return c;
}();

int64_t timedPass(const BlitMembers& m, Screen& s, Family family) {
    const int64_t start = threadNanoseconds();
    pass(m, s, family);
    benchmark::ClobberMemory();
    return threadNanoseconds() - start;
}

constexpr BlitKernels kSets[] = {BlitKernels::Fast, BlitKernels::Sse2, BlitKernels::Avx2, BlitKernels::Avx512};
constexpr const char* kSetNames[] = {"fastest", "SSE2", "AVX2", "AVX-512"};

// Arguments: bits per pixel, the set (an index into kSets).
void BM_BlitCycles(benchmark::State& state, Family family) {
    const auto bits = static_cast<uint32_t>(state.range(0));
    const BlitKernels set = kSets[state.range(1)];
    if (!blitKernelsUsable(set)) {
        state.SkipWithError("the processor lacks this instruction set");
        return;
    }
    state.SetLabel(kSetNames[state.range(1)]);
    Screen s(bits);
    const BlitMembers& fast = blitMembers(bits, set);
    const BlitMembers& reference = blitMembers(bits, BlitKernels::Reference);
    // Warm both members' code and the screen.
    pass(fast, s, family);
    pass(reference, s, family);
    int64_t fastTime = 0, referenceTime = 0;
    int64_t fastBest = INT64_MAX, referenceBest = INT64_MAX;
    for (auto _ : state) {
        const int64_t f = timedPass(fast, s, family), r = timedPass(reference, s, family);
        fastTime += f;
        referenceTime += r;
        fastBest = std::min(fastBest, f);
        referenceBest = std::min(referenceBest, r);
    }
    const double perPass = family == Family::Glyphs ? double(kPlaces) * kGlyphsPerPlace * 2 * kGlyphWidth * kGlyphHeight
                                                    : double(kPlaces) * kSize * kSize;
    const double pixels = perPass * double(state.iterations());
    const double clock = kCoreClock;
    state.counters["perCycle"] = pixels / (double(fastTime) * clock);
    state.counters["referencePerCycle"] = pixels / (double(referenceTime) * clock);
    state.counters["ratio"] = double(referenceTime) / double(fastTime);
    state.counters["bestPerCycle"] = perPass / (double(std::max<int64_t>(fastBest, 1)) * clock);
    state.counters["bestReferencePerCycle"] = perPass / (double(std::max<int64_t>(referenceBest, 1)) * clock);
}

void everySet(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bits", "set"});
    for (int64_t set = 0; set < 4; ++set) b->Args({16, set});
    for (const int64_t set : {0, 1, 3}) b->Args({32, set});
}

#define VELMORA_BLIT_CYCLES(name) BENCHMARK_CAPTURE(BM_BlitCycles, name, Family::name)->Apply(everySet)
VELMORA_BLIT_CYCLES(Palette);
VELMORA_BLIT_CYCLES(Direct);
VELMORA_BLIT_CYCLES(Dimmed8);
VELMORA_BLIT_CYCLES(DimmedDirect);
VELMORA_BLIT_CYCLES(Tinted8);
VELMORA_BLIT_CYCLES(TintedDirect);
VELMORA_BLIT_CYCLES(Additive8);
VELMORA_BLIT_CYCLES(AdditiveDirect);
VELMORA_BLIT_CYCLES(Fill);
VELMORA_BLIT_CYCLES(Glyphs);

}  // namespace
