// What a benchmark of two decoders checks of their results before it
// reports their speeds: each decoder's own output against the original.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

// Which decoder, if any, gave other bytes than the original: nullptr when
// both are right.
inline const char* decodeMismatch(std::span<const uint8_t> original, std::span<const uint8_t> method0Out,
                                  std::span<const uint8_t> inflateOut) {
    if (!std::ranges::equal(original, method0Out)) return "method 0 gave other bytes";
    if (!std::ranges::equal(original, inflateOut)) return "inflate gave other bytes";
    return nullptr;
}
