#include "engine3d/lights.h"

#include <algorithm>
#include <cstring>

#include "engine3d/camera.h"
#include "engine3d/fixed_math.h"

std::array<LightSlot, kLightSlotCount> LightSlots{};
LightList LightViewList{};
LightList LightSelectList{};

namespace {

constexpr LightChannels weights(uint16_t colour, uint16_t alpha) { return {{colour, colour, colour, alpha}}; }

constexpr std::array<LightChannels, kLightFalloffEntries> buildFalloff() {
    std::array<LightChannels, kLightFalloffEntries> table{};
    for (uint32_t i = 0; i < kLightFalloffEntries; ++i) {
        table[i] = weights(static_cast<uint16_t>(std::min<uint32_t>((i * 257) >> 4, 4096)), 4096);
    }
    return table;
}

template <int32_t First, int32_t Last, class Weight>
constexpr std::array<LightChannels, Last - First + 1> buildRamp(Weight weight) {
    std::array<LightChannels, Last - First + 1> table{};
    for (int32_t i = First; i <= Last; ++i) {
        table[i - First] = weights(static_cast<uint16_t>(std::clamp(weight(i), 0, 16383)), 16384);
    }
    return table;
}

}  // namespace

constinit const std::array<LightChannels, kLightFalloffEntries> LightFalloffTable = buildFalloff();
constinit const std::array<LightChannels, kShadeRampLast - kShadeRampFirst + 1> ModelShadeRamp =
    buildRamp<kShadeRampFirst, kShadeRampLast>([](int32_t i) { return -128 * i - 1; });
constinit const std::array<LightChannels, kGradientRampLast - kGradientRampFirst + 1> ModelGradientRamp =
    buildRamp<kGradientRampFirst, kGradientRampLast>([](int32_t i) { return 8191 - 128 * i; });

namespace {

// ---- Channel arithmetic ----------------------------------------------------

// Each byte b of the colour as (b * 257) >> shift: 2 gives 0..16383, 3 gives
// 0..8191, 4 gives 0..4095.
LightChannels expand(uint32_t colour, int shift) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>((((colour >> (8 * i)) & 0xffu) * 257u) >> shift);
    return out;
}
LightChannels expand4(uint32_t colour) { return expand(colour, 2); }
LightChannels expand8(uint32_t colour) { return expand(colour, 3); }
LightChannels expand16(uint32_t colour) { return expand(colour, 4); }

int32_t lane(uint16_t v) { return static_cast<int16_t>(v); }

// The upper 16 bits of the signed 16-by-16 products.
LightChannels mulhi(const LightChannels& a, const LightChannels& w) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>((lane(a.c[i]) * lane(w.c[i])) >> 16);
    return out;
}

LightChannels addWrapping(const LightChannels& a, const LightChannels& b) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>(a.c[i] + b.c[i]);
    return out;
}

LightChannels addSaturatingSigned(const LightChannels& a, const LightChannels& b) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) {
        out.c[i] = static_cast<uint16_t>(std::clamp(lane(a.c[i]) + lane(b.c[i]), -32768, 32767));
    }
    return out;
}

LightChannels addSaturatingUnsigned(const LightChannels& a, const LightChannels& b) {
    LightChannels out{};
    for (int i = 0; i < 4; ++i) out.c[i] = static_cast<uint16_t>(std::min<uint32_t>(a.c[i] + b.c[i], 65535));
    return out;
}

// Each signed channel saturated to 0..255, back as 0xAARRGGBB.
uint32_t pack(const LightChannels& c) {
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) out |= static_cast<uint32_t>(std::clamp(lane(c.c[i]), 0, 255)) << (8 * i);
    return out;
}

// ---- Distances --------------------------------------------------------------

constexpr uint64_t kFar = UINT64_MAX;

// The squared distance of two points, exact up to a difference of 2^31 per
// axis; beyond, the points are farther apart than any light reaches, and the
// result saturates.
uint64_t squaredDistance(int32_t ax, int32_t ay, int32_t az, int32_t bx, int32_t by, int32_t bz) {
    uint64_t sum = 0;
    for (const int64_t d : {int64_t{ax} - bx, int64_t{ay} - by, int64_t{az} - bz}) {
        if (d > INT32_MAX || d < INT32_MIN) return kFar;
        sum += static_cast<uint64_t>(d * d);
    }
    return sum;
}

uint64_t squaredDistance(const Vec3& p, const LightSlot& light) {
    return squaredDistance(p.x, p.y, p.z, light.x, light.y, light.z);
}

// The falloff weight index of a table position worked out from outside
// values: kept inside the table.
uint32_t falloffIndex(int64_t index) { return static_cast<uint32_t>(std::clamp<int64_t>(index, 0, 511)); }

// What a light of squared radius s at squared distance d2 adds, by the
// fraction of its current sphere that lies beyond the point: index
// (1 - d^2 / S) * 128 into the falloff weights.
bool termAt(uint64_t d2, int64_t s, uint32_t colour, LightChannels& term) {
    if (s <= 0) return false;
    if (d2 > static_cast<uint64_t>(s)) return false;
    const int64_t remainder = s - static_cast<int64_t>(d2);
    const auto k = static_cast<uint32_t>(s >> 12);
    if (k == 0) return false;
    const uint32_t index = static_cast<uint32_t>(remainder >> 5) / k;
    term = mulhi(expand4(colour), LightFalloffTable[falloffIndex(index)]);
    return true;
}

bool lightTerm(const Vec3& p, const LightSlot& light, LightChannels& term) {
    if (light.squaredRadius <= 0) return false;
    return termAt(squaredDistance(p, light), light.squaredRadius, light.colour, term);
}

// Whether a light of squared radius s can reach some point of the box: the
// squared distance of the centre to the box's nearest point is at most s.
// Inside the box every axis difference is at least the box's, so where this
// fails squaredDistance is larger than s (or saturated) at every point.
bool reachesBox(const LightBand::Entry& light, const LightBox& box) {
    constexpr int64_t kExact = int64_t{1} << 31;  // the largest difference squaredDistance keeps
    const int32_t centre[3] = {light.x, light.y, light.z};
    const int32_t low[3] = {box.low.x, box.low.y, box.low.z};
    const int32_t high[3] = {box.high.x, box.high.y, box.high.z};
    uint64_t sum = 0;
    for (int a = 0; a < 3; ++a) {
        const int64_t gap = std::max({int64_t{low[a]} - centre[a], int64_t{centre[a]} - high[a], int64_t{0}});
        if (gap > kExact) return false;
        sum += static_cast<uint64_t>(gap * gap);
    }
    return sum <= static_cast<uint64_t>(light.squaredRadius);
}

LightChannels addSelectedLights(LightChannels c, const Vec3& viewPosition) {
    for (uint32_t i = 0; i < LightSelectList.count; ++i) {
        const LightSlot& light = LightSelectList.entries[i];
        LightChannels term{};
        if (light.radius != 0 && lightTerm(viewPosition, light, term)) c = addSaturatingSigned(c, term);
    }
    return c;
}

void switchOff(LightSlot& slot) {
    slot.colour = 0;
    slot.radius = 0;
    slot.squaredRadius = 0;
}

int64_t squared(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) * static_cast<uint64_t>(v)); }

// ---- The saved section ------------------------------------------------------

void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t getU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The dword that the section holds complemented: the last of slot 0.
constexpr uint32_t kComplementedWord = 15;

}  // namespace

LightSlot* lightAdd(int32_t x, int32_t y, int32_t z, uint32_t colour, int32_t radius, int32_t fadeDuration) {
    // Only the low 24 bits are kept, and a kept colour of 0 marks a free
    // slot: a light of such a colour is refused like colour 0, or its slot
    // would be handed out again while its owner still holds it.
    colour &= 0x00ffffffu;
    if (colour == 0) return nullptr;
    for (LightSlot& slot : LightSlots) {
        if (slot.colour != 0) continue;
        slot.radius = radius;
        slot.colour = colour;
        slot.x = x;
        slot.y = y;
        slot.z = z;
        slot.fadeClock = 0;
        slot.fadeDuration = fadeDuration;
        slot.squaredRadius = fadeDuration == 0 ? squared(radius) : 0;
        return &slot;
    }
    return nullptr;
}

void lightFadeOut(LightSlot* slot, int32_t duration) {
    if (slot == nullptr) return;
    if (duration <= 0 || slot->fadeDuration < 0) {
        switchOff(*slot);
        return;
    }
    if (slot->fadeDuration == 0) {
        slot->fadeDuration = -duration;
        slot->fadeClock = -duration;
        return;
    }
    // Fading in: go on from the radius reached, at the new pace.
    const int64_t clock = (-int64_t{duration} * slot->fadeClock) / slot->fadeDuration;
    slot->fadeClock = static_cast<int32_t>(clock);
    slot->fadeDuration = -duration;
    if (slot->fadeClock == 0) switchOff(*slot);
}

void lightClearAll() {
    for (LightSlot& slot : LightSlots) switchOff(slot);
}

void lightUpdate(int32_t step) {
    for (LightSlot& slot : LightSlots) {
        const int32_t duration = slot.fadeDuration;
        if (slot.colour == 0 || duration == 0) continue;
        const int64_t q = (int64_t{slot.radius} * slot.fadeClock) / duration;
        slot.squaredRadius = squared(q);
        slot.fadeClock = static_cast<int32_t>(static_cast<uint32_t>(slot.fadeClock) + static_cast<uint32_t>(step));
        if (duration < 0) {
            if (slot.fadeClock >= 0) {
                switchOff(slot);
                slot.fadeDuration = 0;
                slot.fadeClock = 0;
            }
        } else if (slot.fadeClock > duration) {
            slot.fadeDuration = 0;
            slot.fadeClock = 0;
        }
    }
}

void lightToView() {
    uint32_t count = 0;
    for (const LightSlot& slot : LightSlots) {
        if (slot.colour == 0) continue;
        Vec3 centre{};
        matTransformPoint(cameraState.viewMatrix, {slot.x, slot.y, slot.z}, centre);
        LightViewList.entries[count++] = {.x = centre.x,
                                          .y = centre.y,
                                          .z = centre.z,
                                          .colour = slot.colour,
                                          .squaredRadius = slot.squaredRadius,
                                          .radius = slot.radius};
    }
    LightViewList.count = count;
}

void lightSelectNear(int32_t x, int32_t y, int32_t z, int32_t radius) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < LightViewList.count; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        const int64_t reach = int64_t{radius} + light.radius;
        const uint64_t magnitude = static_cast<uint64_t>(reach < 0 ? -reach : reach);
        const uint64_t reach2 = magnitude > UINT32_MAX ? kFar : magnitude * magnitude;
        if (squaredDistance(x, y, z, light.x, light.y, light.z) <= reach2) LightSelectList.entries[count++] = light;
    }
    LightSelectList.count = count;
}

void lightAccumulate(const Vec3& viewPosition, LightChannels& accumulator) {
    for (uint32_t i = 0; i < LightViewList.count; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        LightChannels term{};
        if (light.radius != 0 && lightTerm(viewPosition, light, term)) {
            accumulator = addSaturatingUnsigned(accumulator, term);
        }
    }
}

void LightBox::include(const Vec3& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

void lightBandOfView(LightBand& band) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < LightViewList.count; ++i) {
        const LightSlot& light = LightViewList.entries[i];
        const int64_t s = light.squaredRadius;
        if (light.radius == 0 || s <= 0 || static_cast<uint32_t>(s >> 12) == 0) continue;
        band.entries[count++] = {.x = light.x, .y = light.y, .z = light.z, .colour = light.colour, .squaredRadius = s};
    }
    band.count = count;
}

void lightBandSelect(const LightBand& from, const LightBox& box, LightBand& to) {
    uint32_t count = 0;
    if (!box.empty()) {
        for (uint32_t i = 0; i < from.count; ++i) {
            if (reachesBox(from.entries[i], box)) to.entries[count++] = from.entries[i];
        }
    }
    to.count = count;
}

void lightAccumulateBand(const LightBand& band, const Vec3& viewPosition, LightChannels& accumulator) {
    for (uint32_t i = 0; i < band.count; ++i) {
        const LightBand::Entry& light = band.entries[i];
        LightChannels term{};
        const uint64_t d2 =
            squaredDistance(viewPosition.x, viewPosition.y, viewPosition.z, light.x, light.y, light.z);
        if (termAt(d2, light.squaredRadius, light.colour, term)) accumulator = addSaturatingUnsigned(accumulator, term);
    }
}

uint32_t lightShadeVertex(uint32_t vertexColour, const Vec3& viewPosition, uint32_t ambientColour, uint32_t sunColour,
                          const Vec3& sunDirection, uint32_t nodeColour, const Vec3& normal) {
    // The cosine of normal and sun times 128: negative where the face turns
    // towards the sun. A normal that is no unit vector stays on the ramp.
    const int32_t index = std::clamp(vecDot12(normal, sunDirection) >> 21, kShadeRampFirst, kShadeRampLast);
    LightChannels c =
        addWrapping(mulhi(expand4(sunColour), ModelShadeRamp[index - kShadeRampFirst]), expand16(ambientColour));
    c = mulhi(c, expand4(nodeColour));
    c = addSelectedLights(c, viewPosition);
    return pack(mulhi(c, expand4(vertexColour)));
}

uint32_t lightShadeVertexGradient(uint32_t vertexColour, const Vec3& viewPosition, int32_t gradientScale,
                                  uint32_t gradientAmbientColour, uint32_t gradientColour, const Vec3& sunDirection,
                                  uint32_t nodeColour, const Vec3& modelPosition) {
    // A 64-bit quotient taken as 32 bits: the one 32-bit quotient that does
    // not fit (the lowest value over -1) wraps instead of faulting.
    const int64_t along = vecDot12(modelPosition, sunDirection);
    const auto quotient = static_cast<int32_t>(gradientScale == 0 ? 0 : along / gradientScale);
    const int32_t index = std::clamp(quotient >> 9, kGradientRampFirst, kGradientRampLast);
    LightChannels c = addWrapping(mulhi(expand4(gradientColour), ModelGradientRamp[index - kGradientRampFirst]),
                                  expand16(gradientAmbientColour));
    c = mulhi(c, expand4(nodeColour));
    c = addSelectedLights(c, viewPosition);
    return pack(mulhi(c, expand4(vertexColour)));
}

uint32_t lightShadeVertexNoCull(uint32_t vertexColour, const Vec3& viewPosition, uint32_t ambientColour,
                                uint32_t nodeColour, const Vec3& normal, const Mat3x4& modelView) {
    LightChannels c = mulhi(expand8(ambientColour | 0xff000000u), expand8(nodeColour));
    Vec3 n{};
    matRotateVector(modelView, normal, n);
    for (uint32_t i = 0; i < LightSelectList.count; ++i) {
        const LightSlot& light = LightSelectList.entries[i];
        const int64_t s = light.squaredRadius;
        if (light.radius == 0 || s <= 0) continue;
        const uint64_t d2 = squaredDistance(viewPosition, light);
        if (d2 >= static_cast<uint64_t>(s)) continue;
        // Below 2^65 for every light of a 32-bit radius; formed wider so that
        // no value of a damaged saved game can overflow it.
        const auto den = static_cast<int32_t>((8 * static_cast<__int128>(d2) + s) >> 20);
        if (den == 0) continue;
        const auto num = static_cast<int32_t>(9u * static_cast<uint32_t>(s >> 15));
        Vec3 v = {static_cast<int32_t>(static_cast<uint32_t>(light.x) - static_cast<uint32_t>(viewPosition.x)),
                  static_cast<int32_t>(static_cast<uint32_t>(light.y) - static_cast<uint32_t>(viewPosition.y)),
                  static_cast<int32_t>(static_cast<uint32_t>(light.z) - static_cast<uint32_t>(viewPosition.z))};
        vecNormalize(v, v);
        const int64_t cosine = std::max(vecDot12(v, n), 0);
        const int64_t index = ((int64_t{num} / den) * cosine) >> 28;
        c = addSaturatingSigned(c, mulhi(expand4(light.colour), LightFalloffTable[falloffIndex(index)]));
    }
    return pack(mulhi(c, expand4(vertexColour)));
}

void lightWriteSection(std::span<uint8_t, kLightSectionBytes> section) {
    uint8_t* p = section.data();
    for (const LightSlot& slot : LightSlots) {
        const auto squaredRadius = static_cast<uint64_t>(slot.squaredRadius);
        const uint32_t words[16] = {static_cast<uint32_t>(slot.x),
                                    static_cast<uint32_t>(slot.y),
                                    static_cast<uint32_t>(slot.z),
                                    slot.colour,
                                    static_cast<uint32_t>(squaredRadius),
                                    static_cast<uint32_t>(squaredRadius >> 32),
                                    static_cast<uint32_t>(slot.fadeDuration),
                                    static_cast<uint32_t>(slot.fadeClock),
                                    static_cast<uint32_t>(slot.radius),
                                    slot.reserved[0],
                                    slot.reserved[1],
                                    slot.reserved[2],
                                    slot.reserved[3],
                                    slot.reserved[4],
                                    slot.reserved[5],
                                    slot.reserved[6]};
        for (uint32_t w = 0; w < 16; ++w, p += 4) putU32(p, words[w]);
    }
    putU32(section.data() + 4 * kComplementedWord, ~getU32(section.data() + 4 * kComplementedWord));
}

void lightReadSection(std::span<const uint8_t, kLightSectionBytes> section) {
    const uint8_t* p = section.data();
    for (LightSlot& slot : LightSlots) {
        uint32_t w[16];
        for (uint32_t i = 0; i < 16; ++i, p += 4) w[i] = getU32(p);
        slot.x = static_cast<int32_t>(w[0]);
        slot.y = static_cast<int32_t>(w[1]);
        slot.z = static_cast<int32_t>(w[2]);
        slot.colour = w[3];
        slot.squaredRadius = static_cast<int64_t>(uint64_t{w[4]} | uint64_t{w[5]} << 32);
        slot.fadeDuration = static_cast<int32_t>(w[6]);
        slot.fadeClock = static_cast<int32_t>(w[7]);
        slot.radius = static_cast<int32_t>(w[8]);
        std::memcpy(slot.reserved, w + 9, sizeof(slot.reserved));
    }
    LightSlots[0].reserved[6] = ~LightSlots[0].reserved[6];
}
