// The display's one state record, the surface that describes the frame and
// the busy word that keeps presenting, the pointer timer and the 3dfx frame
// lock out of one another.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/display_services.h"

struct ColourTable;  // colour_table.h

// One entry of the driver table. The first word of each identifier tells the
// driver's kind: see the back ends.
struct DisplayDriver {
    static constexpr uint32_t kTextChars = 20;  // 40 bytes, terminator included
    uint8_t ddrawGuid[16];
    uint8_t deviceGuid[16];
    char16_t description[kTextChars];
    char16_t deviceName[kTextChars];
    uint32_t textureUnits;
    const void* hardwareDesc;
    const void* softwareDesc;
};

// One entry of the mode table.
struct DisplayMode {
    int32_t width;
    int32_t height;
    uint32_t bitsPerPixel;  // 16 or 32
    int32_t driver;
};

inline constexpr uint32_t kMaxDisplayModes = 256;
inline constexpr uint32_t kMaxDisplayDrivers = 16;

struct DisplayState {
    Surface* screen = nullptr;  // ScreenSurface once a mode is set
    Surface* pointerSave = nullptr;
    Surface* pointerCompose = nullptr;
    Surface* pointerSaveBack = nullptr;
    ColourTable* colourTable = nullptr;  // made by the first software mode set
    uint32_t framePitch = 0;             // bytes between rows of the locked frame
    int32_t width = 0;
    int32_t height = 0;
    int32_t currentDriver = -1;  // none
    uint32_t contrast = 0x10000;
    int32_t brightness = 0;
    DisplayMode* modeTable = nullptr;
    uint32_t modeCount = 0;
    DisplayDriver* driverTable = nullptr;
    uint32_t driverCount = 0;
    uint32_t redBits = 0;
    uint32_t greenBits = 0;
    uint32_t blueBits = 0;
    uint32_t redShift = 0;
    uint32_t greenShift = 0;
    uint32_t blueShift = 0;
    uint32_t redMask = 0;
    uint32_t greenMask = 0;
    uint32_t blueMask = 0;
};

extern DisplayState displayState;

// Describes the frame while it is locked: width is the lock's pitch in pixels,
// pixels the frame's address (null while unlocked).
extern Surface ScreenSurface;

// Writes the three channel masks of a screen pixel and derives each
// channel's shift (its lowest set bit) and bit count (highest set bit + 1 −
// shift). A mask of 0 gives shift and bit count 0.
void dispSetPixelFormat(uint32_t redMask, uint32_t greenMask, uint32_t blueMask);

// The busy word: 0 free, any other value taken or disabled. -1 before the
// first mode set and after shutdown.
extern std::atomic<int32_t> displayBusy;

// Takes the word: 1 replaces it only when it was 0. A word that is taken or
// disabled (-1) is left exactly as it is, so a disabled word stays disabled
// until a mode set puts 0 into it.
inline bool displayBusyTake() {
    int32_t expected = 0;
    return displayBusy.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}
inline void displayBusyRelease() { displayBusy.fetch_sub(1, std::memory_order_release); }
