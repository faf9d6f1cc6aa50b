// The alpha weights the blending fillers take per pixel: entry a holds four
// 16-bit lanes in 2.14 fixed point, blue, green and red equal and the fourth
// lane 0, so that a blend leaves its result's alpha lane at 0.
#pragma once

#include <array>
#include <cstdint>

using FillWeightLanes = std::array<uint16_t, 4>;

struct FillAlphaWeights {
    std::array<FillWeightLanes, 256> weight;   // floor(a * 257 / 4)
    std::array<FillWeightLanes, 256> inverse;  // floor((256 - a) * 257 / 4)
};

inline constexpr FillAlphaWeights kFillAlphaWeights = [] {
    FillAlphaWeights w{};
    for (uint32_t a = 0; a < 256; ++a) {
        const auto on = static_cast<uint16_t>(a * 257 / 4);
        const auto off = static_cast<uint16_t>((256 - a) * 257 / 4);
        w.weight[a] = {on, on, on, 0};
        w.inverse[a] = {off, off, off, 0};
    }
    return w;
}();

inline const uint16_t* fillWeight(uint32_t a) { return kFillAlphaWeights.weight[a].data(); }
inline const uint16_t* fillInverseWeight(uint32_t a) { return kFillAlphaWeights.inverse[a].data(); }
