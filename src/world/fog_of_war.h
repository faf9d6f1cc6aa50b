// The fog of war: what each player sees of the map and of the things on it.
//
// Every map cell holds one visibility byte per player (MapCell, 0..7):
// bit 0 in sight (the line-of-sight reveal), bit 1 seen without line of
// sight, bits 3-6 further sight bits of the reveal masks, bit 7 explored
// (kept for the rest of the game). A byte with any bit of 0x79 is in sight;
// exactly 0x80 is explored only.
//
// Every eighth tick the seen bits are cleared (areaClearSeen), each unit's
// reveal marks what it sees (areaRevealSight, areaMarkSeen), and each
// object's visibility reads back what can see it (areaVisibilityMask,
// playerVisibilityState). An object's visibility mask has two bits per
// player: 2p known (p has the area explored but not in sight), 2p + 1 in
// sight.
//
// Simulation code run in lockstep: integer arithmetic, 32-bit wrapping, a
// fixed order of cells. Main thread, inside the game lock. A null map is a
// world without terrain: nothing is revealed and nothing is known there.
#pragma once

#include <array>
#include <cstdint>

#include "platform/map_record.h"

struct ViewRecord;

inline constexpr uint8_t kSightInSight = 0x01;
inline constexpr uint8_t kSightSeenWithout = 0x02;  // seen without line of sight
inline constexpr uint8_t kSightExplored = 0x80;
// The bits that put a cell in sight of the fog and the visibility mask.
inline constexpr uint8_t kSightAnyInSight = 0x79;
inline constexpr uint32_t kSightPlayers = 8;

// The bytes ORed into the eight visibility bytes of every cell a reveal
// reaches, player 0 first: the caller builds them for the player and its
// allies.
using SightMask = std::array<uint8_t, kSightPlayers>;

// T[i] = 0x4000 / (i + 4), rounded: e * T[i] >> 12 is the height difference
// e over the distance (i + 4) / 4 lattice steps of ring index i.
extern const std::array<int32_t, 256> SlopeTable;

// Every visibility byte of every cell ANDed with 0x80: only explored stays.
void areaClearSeen(MapRecord* map);
// Bit 0 of the player's byte set / cleared in every cell (a player 8 or
// more is nobody).
void areaRevealAll(MapRecord* map, uint32_t player);
void areaHideAll(MapRecord* map, uint32_t player);

// The line-of-sight reveal from an eye at (x, y, eyeHeight) out to radius
// world units: every cell seen gets the mask ORed into its eight bytes. The
// centre is the lattice vertex nearest the point; nothing when it is off the
// map or blocked. A cell counts with its ground height, or its water surface
// over water; it is seen when its slope from the eye is at or above every
// earlier one on its way out. A blocked cell (the border ring) is never
// revealed and ends the walk that reaches it.
void areaRevealSight(MapRecord* map, int32_t x, int32_t y, int32_t radius, int32_t eyeHeight, const SightMask& mask);
// The same disc without heights: bit 1 of the player's byte in every cell the
// walk reaches, from the cell whose rhombus holds the point.
void areaMarkSeen(MapRecord* map, int32_t x, int32_t y, int32_t radius, uint32_t player);

// True when the view's local player sees the cell of the view's map nearest
// the point, with or without line of sight (bit 0 or 1). False off the map,
// and for no view or a view without a map.
bool areaIsKnown(const ViewRecord* view, int32_t x, int32_t y);

// The 16-bit visibility mask of an object of that size at the point: the
// bytes of the cell nearest it and of up to n - 1 further cells in each of
// the six directions, n = (size + 0x7ff) / 0x901 + 1 (2 at least, 256 at
// most), a line ending after its first blocked cell, ORed per player; less
// bits 1 and 2, exactly 0x80 gives p's known bit, anything else non-zero its
// in-sight bit. 0 off the map or on a blocked cell.
uint32_t areaVisibilityMask(const MapRecord* map, int32_t x, int32_t y, uint32_t size);

// How the player sees a node.
struct VisibilityState {
    // kNodeInSight (4) when the player sees it, kNodeKnown (8) when it only
    // knows it, else 0: the node flag that colours it (engine3d/scene_node.h).
    uint32_t state;
    // The seen mask ANDed with what is known; for a remembered kind (node
    // without kNodeHiddenUnseen) every known bit also sets that player's
    // in-sight bit. The caller's new seenBy.
    uint32_t combined;
    // knownBy with both bits of every player that sees it now: the caller's
    // new knownBy, so that a player keeps knowing what it once saw while the
    // area stays explored.
    uint32_t knownBy;
};
VisibilityState playerVisibilityState(uint32_t nodeFlags, uint32_t knownBy, uint32_t seenBy, uint32_t player);
