/*
 * Defines the shared display records and splits each channel mask of a pixel format into shift and
 * bit count.
 */
#include "display/display_state.h"

#include <bit>

constinit DisplayState displayState{};
constinit Surface ScreenSurface{};
constinit std::atomic<int32_t> displayBusy{-1};

namespace {

void channelOf(uint32_t mask, uint32_t& bits, uint32_t& shift) {
    // Both zero counts of an empty mask are 32, so the subtraction below would wrap.
    if (mask == 0) {
        bits = shift = 0;
        return;
    }
    shift = static_cast<uint32_t>(std::countr_zero(mask));
    // 0x07e0 has 5 zeros below and 21 above: 32 - 21 - 5 = 6 bits.
    bits = 32u - static_cast<uint32_t>(std::countl_zero(mask)) - shift;
}

}  // namespace

void dispSetPixelFormat(uint32_t redMask, uint32_t greenMask, uint32_t blueMask) {
    displayState.redMask = redMask;
    displayState.greenMask = greenMask;
    displayState.blueMask = blueMask;
    channelOf(redMask, displayState.redBits, displayState.redShift);
    channelOf(greenMask, displayState.greenBits, displayState.greenShift);
    channelOf(blueMask, displayState.blueBits, displayState.blueShift);
}
