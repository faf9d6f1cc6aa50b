/*
 * Computes the fade step for every pair of visibility and brightness bytes in advance, then
 * applies it to a map's cells by lookup. The stepwise fade needs the table built first; setting
 * the brightness at once works its value out directly and does not. Both go through one cell walk,
 * which checks the map and player and writes back a single byte per cell.
 */
#include "engine3d/fog_fade.h"

#include <algorithm>

#include "platform/services.h"

const uint8_t* FogFadeTable = nullptr;

namespace {

constexpr uintptr_t kTableAlignment = kFogFadeTableBytes;
constexpr uint32_t kPlayers = 8;

// The address the memory manager gave, which is the one to hand back; table is the aligned address
// inside that block.
void* tableBlock = nullptr;
uint8_t* table = nullptr;

// The explicit int32_t in max and min lets a step pass below 0 or above 255 before it is limited:
// 0x10 fading to 0 gives -5, and max returns 0.
uint8_t nextBrightness(uint8_t brightness, uint8_t target) {
    const int32_t b = brightness;
    const int32_t t = target;
    if (b > t) return static_cast<uint8_t>(std::max<int32_t>(b - kFogFadeStep, t));
    if (b < t) return static_cast<uint8_t>(std::min<int32_t>(b + kFogFadeStep, t));
    return brightness;
}

void fillTable(uint8_t* out) {
    for (uint32_t visibility = 0; visibility < 256; ++visibility) {
        const uint8_t target = fogFadeTarget(static_cast<uint8_t>(visibility));
        for (uint32_t b = 0; b < 256; ++b) out[visibility * 256 + b] = nextBrightness(static_cast<uint8_t>(b), target);
    }
}

template <class Brightness>
void forEachCell(MapRecord* map, uint32_t player, Brightness next) {
    if (map == nullptr || player >= kPlayers) return;
    const MapRecordView view = MapRecordView::of(map);
    const uint32_t count = view.cellCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* cell = view.cell(i).bytes();
        uint8_t& brightness = cell[kCellFogBrightness];  // the word's low byte
        brightness = next(cell[kCellVisibility + player], brightness);
    }
}

}  // namespace

uint8_t fogFadeTarget(uint8_t visibility) {
    if (visibility < 0x80) return (visibility & 1) != 0 ? kFogFullyLit : 0;
    if (visibility == 0x80 || visibility == 0x82) return kFogExplored;
    return kFogFullyLit;
}

// Visibility 0x08 gives 0xff here but has a fade target of 0, so later fade steps darken such a
// cell again.
uint8_t fogImmediateBrightness(uint8_t visibility) {
    if ((visibility & 0x79) != 0) return kFogFullyLit;
    return (visibility & 0x80) != 0 ? kFogExplored : 0;
}

Result<> fogInitFadeTable() {
    if (table == nullptr) {
        const Result<void*> block = memoryServices.memAlloc(2 * kFogFadeTableBytes);
        if (!block) return failWith(block.error());
        tableBlock = *block;
        const auto address = reinterpret_cast<uintptr_t>(tableBlock);
        // Rounds up to the boundary: a block at 0x12345678 gives 0x12350000. At most 0xFFFF bytes
        // are skipped, so the table still fits in the doubled block.
        table = reinterpret_cast<uint8_t*>((address + kTableAlignment - 1) & ~(kTableAlignment - 1));
    }
    fillTable(table);
    FogFadeTable = table;
    return {};
}

void fogFreeFadeTable() {
    if (tableBlock != nullptr) (void)memoryServices.memFree(tableBlock);
    tableBlock = nullptr;
    table = nullptr;
    FogFadeTable = nullptr;
}

void fogFadeStep(MapRecord* map, uint32_t player) {
    const uint8_t* fade = FogFadeTable;
    if (fade == nullptr) return;
    forEachCell(map, player,
                [fade](uint8_t visibility, uint8_t brightness) { return fade[visibility * 256u + brightness]; });
}

void fogSetNow(MapRecord* map, uint32_t player) {
    forEachCell(map, player, [](uint8_t visibility, uint8_t) { return fogImmediateBrightness(visibility); });
}
