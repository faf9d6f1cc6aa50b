// Point lights and the vertex lighting of models and terrain.
//
// Up to 256 coloured point lights (muzzle flashes, explosions, burning
// wrecks, the lamps of the menu room), each a sphere that can fade in and
// out, live in one fixed table that a saved game stores whole. Once per
// painted frame the used ones are brought into view space; before a model is
// drawn those near it are picked; every vertex colour then comes from the
// sun, the ambient colour, the node's colour and the nearby lights.
//
// Colours are worked on as four 16-bit channels (blue, green, red, alpha)
// with fixed weight tables, the way the processor's packed-word instructions
// take them; results are 0xAARRGGBB vertex colours. The lights are display
// state only: nothing of the simulation reads them. Main thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "engine3d/fixed_types.h"

// One point light; 64 bytes in the saved game, in this order.
struct LightSlot {
    int32_t x, y, z;        // centre: world coordinates, view coordinates in the view lists
    uint32_t colour;        // 0x00RRGGBB; 0 = the slot is free
    int64_t squaredRadius;  // current, grows during a fade-in and shrinks during a fade-out
    int32_t fadeDuration;   // 0 steady, > 0 fading in over it, < 0 fading out over minus it
    int32_t fadeClock;      // 0 up to the duration fading in; minus the duration up to 0 fading out
    int32_t radius;         // full radius
    uint32_t reserved[7];   // zero
};
static_assert(sizeof(LightSlot) == 64);

inline constexpr uint32_t kLightSlotCount = 256;
inline constexpr uint32_t kLightSectionBytes = kLightSlotCount * 64;  // the saved-game section "light.hex"

extern std::array<LightSlot, kLightSlotCount> LightSlots;

// The used slots in slot order, centres in view space; fade fields zero.
struct LightList {
    uint32_t count;
    std::array<LightSlot, kLightSlotCount> entries;
};
extern LightList LightViewList;    // rebuilt by lightToView once per frame
extern LightList LightSelectList;  // the lights near the model being drawn

// Four 16-bit channels: blue, green, red, alpha. Signed or unsigned as the
// operation takes them.
struct LightChannels {
    uint16_t c[4];
    friend constexpr bool operator==(const LightChannels&, const LightChannels&) = default;
};

// Entry i: colour weights min((i * 257) >> 4, 4096), alpha 4096.
inline constexpr uint32_t kLightFalloffEntries = 512;
extern const std::array<LightChannels, kLightFalloffEntries> LightFalloffTable;

// The sun's weight by the cosine of normal and sun direction times 128, for
// the indices -136..136: min(max(-128 i - 1, 0), 16383), alpha 16384.
inline constexpr int32_t kShadeRampFirst = -136;
inline constexpr int32_t kShadeRampLast = 136;
extern const std::array<LightChannels, kShadeRampLast - kShadeRampFirst + 1> ModelShadeRamp;

// The gradient's weight for the indices -153..72: min(max(8191 - 128 i, 0),
// 16383), alpha 16384.
inline constexpr int32_t kGradientRampFirst = -153;
inline constexpr int32_t kGradientRampLast = 72;
extern const std::array<LightChannels, kGradientRampLast - kGradientRampFirst + 1> ModelGradientRamp;

// The first free slot, lit at once (duration 0, squared radius radius^2) or
// fading in over the duration (squared radius from 0). The colour keeps its
// low 24 bits; none when they are 0 or every slot is used.
LightSlot* lightAdd(int32_t x, int32_t y, int32_t z, uint32_t colour, int32_t radius, int32_t fadeDuration);

// Fades the light out over the duration from its current radius; a duration
// of 0 or less, or a light already fading out, switches it off at once. A
// null slot is ignored.
void lightFadeOut(LightSlot* slot, int32_t duration);

void lightClearAll();

// Advances every fade by the time step (the session's game speed, once per
// interface tick); a finished fade-in stays lit, a finished fade-out frees
// its slot.
void lightUpdate(int32_t step);

// LightViewList from the used slots through the camera's view matrix.
void lightToView();

// LightSelectList: the entries of LightViewList whose full sphere reaches the
// view-space sphere (x, y, z, radius); touching counts.
void lightSelectNear(int32_t x, int32_t y, int32_t z, int32_t radius);

// Adds every light of LightViewList that reaches the view-space position to
// the accumulator, each channel saturating at 65535 (terrain vertices).
void lightAccumulate(const Vec3& viewPosition, LightChannels& accumulator);

// Lights of LightViewList picked for the vertices of one view-space box
// (a band of terrain vertices), in list order: for every position inside
// the box, lightAccumulateBand adds exactly what lightAccumulate adds, since
// only lights that provably add nothing anywhere in the box are left out.
//
// Kept field by field, so that the packed-word instructions take four lights
// at once; with each light also its term's parts worked out once. Past
// `count` up to the next multiple of kLightBandStep the entries are filler
// that adds nothing (no colour); only the band routines write a band.
inline constexpr uint32_t kLightBandStep = 4;
struct LightBand {
    static constexpr uint32_t kCapacity = kLightSlotCount + kLightBandStep;
    uint32_t count = 0;
    alignas(32) std::array<int64_t, kCapacity> squaredRadius;
    alignas(32) std::array<double, kCapacity> divisor;  // squaredRadius >> 12 (never 0), exactly
    alignas(32) std::array<int32_t, kCapacity> x, y, z;
    alignas(32) std::array<uint32_t, kCapacity> colour;
    // Each colour byte b as (b * 257) >> 2 in four 16-bit lanes, blue first.
    alignas(32) std::array<uint64_t, kCapacity> channels;
};

// An inclusive view-space box; empty while some low coordinate is above the
// high one.
struct LightBox {
    Vec3 low{INT32_MAX, INT32_MAX, INT32_MAX};
    Vec3 high{INT32_MIN, INT32_MIN, INT32_MIN};
    void include(const Vec3& p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    bool empty() const { return low.x > high.x || low.y > high.y || low.z > high.z; }
};

// Every light of LightViewList that adds anything anywhere: a non-zero
// radius and a current squared radius the light term can use.
void lightBandOfView(LightBand& band);
// The entries of `from` whose current sphere reaches the box (none for an
// empty box), in their order.
void lightBandSelect(const LightBand& from, const LightBox& box, LightBand& to);
// lightAccumulate for a position inside the box the band was picked for.
void lightAccumulateBand(const LightBand& band, const Vec3& viewPosition, LightChannels& accumulator);

// The builds of the two band routines: one light at a time, the packed-word
// build every x86-64 processor runs, and the wider build for processors with
// AVX2. Each gives the same bands and sums; the two routines above take the
// widest the processor has.
enum class LightPath : uint8_t { plain, sse2, avx2 };
bool lightPathUsable(LightPath path);
void lightBandSelectOn(LightPath path, const LightBand& from, const LightBox& box, LightBand& to);
void lightAccumulateBandOn(LightPath path, const LightBand& band, const Vec3& viewPosition,
                           LightChannels& accumulator);
// lightSelectNear by one build.
void lightSelectNearOn(LightPath path, int32_t x, int32_t y, int32_t z, int32_t radius);

// The colour of a model vertex: the sun by the cosine of the normal (Fix12)
// and the sun direction in model space (Fix28), the ambient colour, the
// node's colour, the lights of LightSelectList, and the vertex colour.
uint32_t lightShadeVertex(uint32_t vertexColour, const Vec3& viewPosition, uint32_t ambientColour, uint32_t sunColour,
                          const Vec3& sunDirection, uint32_t nodeColour, const Vec3& normal);

// The colour of a vertex of a gradient-shaded face: the gradient colour by
// the model position along the sun direction over the model's gradient scale.
// A gradient scale of 0 weighs every vertex as the model origin.
uint32_t lightShadeVertexGradient(uint32_t vertexColour, const Vec3& viewPosition, int32_t gradientScale,
                                  uint32_t gradientAmbientColour, uint32_t gradientColour, const Vec3& sunDirection,
                                  uint32_t nodeColour, const Vec3& modelPosition);

// The colour of a vertex in the unculled path (the menu room): the ambient
// colour, the node colour and the lights of LightSelectList by the normal
// turned into view space by the model-view rotation. No sun.
uint32_t lightShadeVertexNoCull(uint32_t vertexColour, const Vec3& viewPosition, uint32_t ambientColour,
                                uint32_t nodeColour, const Vec3& normal, const Mat3x4& modelView);

// The slots as the saved-game section "light.hex": 256 records of 64 bytes,
// little-endian, the last dword of slot 0 (offset 0x3c) complemented.
void lightWriteSection(std::span<uint8_t, kLightSectionBytes> section);
// The slots back from such a section.
void lightReadSection(std::span<const uint8_t, kLightSectionBytes> section);
