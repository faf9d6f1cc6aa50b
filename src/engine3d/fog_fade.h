// The fog fade: every cell's fog brightness (the low byte of cell word
// kCellFogBrightness) moves step by step towards what the local player's
// visibility byte of the cell asks for, so that ground coming into or out of
// sight brightens and darkens smoothly. The simulation tick steps it; a level
// start sets it at once.
//
// One step is one lookup per cell in FogFadeTable, a 64 KiB table that lies
// on a 64 KiB boundary, so the visibility byte and the brightness byte
// together are the entry's address: [visibility * 256 + brightness] = the
// next brightness. Each row moves towards its target by at most
// kFogFadeStep and never past it. Targets by visibility byte: below 0x80 even
// 0 and odd 0xff (in sight); 0x80 and 0x82 (explored, seen) 0x87; 0x81 and
// 0x83..0xff 0xff.
//
// The brightness is part of the map and of every machine's simulation:
// integer only. Main thread only.
#pragma once

#include <cstdint>

#include "platform/map_record.h"
#include "platform/result.h"

inline constexpr uint32_t kFogFadeStep = 0x15;
inline constexpr uint32_t kFogFadeTableBytes = 0x10000;
inline constexpr uint8_t kFogFullyLit = 0xff;
inline constexpr uint8_t kFogExplored = 0x87;

// The table once built; null before.
extern const uint8_t* FogFadeTable;

// The brightness a visibility byte fades towards, and the one it is set to
// at once (fogSetNow); the two differ for some bytes.
uint8_t fogFadeTarget(uint8_t visibility);
uint8_t fogImmediateBrightness(uint8_t visibility);

// Reserves twice the table's size from the memory manager, places the table
// at the first 64 KiB boundary inside and fills it; a table built earlier is
// filled again in place. Failure: the memory manager's error, with no table.
Result<> fogInitFadeTable();
// Gives the table's block back (before the heap stops).
void fogFreeFadeTable();

// One fade step of every cell, in storage order, by that player's (0..7)
// visibility bytes; the upper bytes of the brightness word are kept. Nothing
// for a null map, another player or before the table is built.
void fogFadeStep(MapRecord* map, uint32_t player);
// Every cell's brightness at once: 0xff when the visibility byte & 0x79 is
// not zero, else 0x87 when bit 7 is set, else 0.
void fogSetNow(MapRecord* map, uint32_t player);
