/*
 * Runs a table of oscillators, each with a horizontal and a vertical wave whose phases become
 * vertex offsets. Setup draws both axes at random and packs their speeds and phases in pairs, so a
 * step advances both with one addition. Setup has to come before the first step, as a zeroed table
 * has no amplitude or speed and would stay flat.
 */
#include "engine3d/map_waves.h"

#include "engine3d/fixed_math.h"
#include "platform/random.h"

std::array<WaveEntry, kWaveCount> WaveTable{};

namespace {

// One axis: amplitude and speed from the first draw, the speed's sign and the
// phase from the second.
struct Axis {
    int32_t amplitude;
    uint16_t speed;
    uint16_t phase;
};

Axis drawAxis() {
    const uint32_t r1 = randNextMain();
    const uint32_t r2 = randNextMain();
    const auto amplitude = static_cast<int32_t>(0x80 + (r1 & 0x1f));
    const uint32_t s = 0x200 + ((r1 >> 16) & 0x7f);
    // The negated speed survives the cut to 16 bits as a two's complement step: 0x200 becomes
    // 0xFE00, which turns the phase back by 0x200.
    const uint32_t speed = static_cast<int32_t>(r2) >= 0 ? s : 0u - s;
    return {amplitude, static_cast<uint16_t>(speed), static_cast<uint16_t>(r2)};
}

}  // namespace

void mapInitWaves() {
    for (WaveEntry& wave : WaveTable) {
        const Axis horizontal = drawAxis();
        const Axis vertical = drawAxis();
        wave.horizontalAmplitude = horizontal.amplitude;
        wave.verticalAmplitude = vertical.amplitude;
        wave.speed = uint32_t{vertical.speed} << 16 | horizontal.speed;
        wave.phase = uint32_t{vertical.phase} << 16 | horizontal.phase;
        wave.dx = wave.dy = wave.dz = 0;
    }
}

void mapAnimateWaves() {
    for (WaveEntry& wave : WaveTable) {
        const uint32_t p = wave.phase;
        wave.phase = p + wave.speed;
        const Vec2 h = angToVec2(static_cast<Angle16>(p & 0xffff), wave.horizontalAmplitude);
        wave.dx = h.x;
        wave.dy = h.y;
        wave.dz = angToVec2(static_cast<Angle16>(p >> 16), wave.verticalAmplitude).x;
    }
}
