// Signed 32-bit sums, differences and products that wrap as the machine
// word does, without the undefined behaviour of signed overflow: the world
// keeps its figures in 32-bit words, and every machine of a network game
// must compute the same ones.
#pragma once

#include <cstdint>

constexpr int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
