/*
 * Keeps the per-player visibility bytes of the map cells and turns them into answers about what a
 * player sees. Clearing and the line-of-sight reveal handle a cell's eight bytes as one 64-bit
 * word, so one operation serves all players; the other writers touch a single player's byte. Both
 * disc reveals hand a small visitor to the same sector walk. Queries read whatever the last
 * writers left, so a clear must come before the reveals, and the reveals before the masks that
 * playerVisibilityState weighs against earlier knowledge.
 */
#include "world/fog_of_war.h"

#include <cstring>

#include "engine3d/map_lattice.h"
#include "engine3d/scene_node.h"
#include "engine3d/view_window.h"
#include "world/area_walk.h"

namespace {

constexpr std::array<int32_t, 256> makeSlopeTable() {
    std::array<int32_t, 256> t{};
    // Adding half the divisor rounds to nearest: i = 0 gives 16386 / 4 = 4096, which keeps a
    // height difference unchanged after the shift by 12, and i = 4 gives 2048, which halves it.
    for (int32_t i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = (0x4000 + (i + 4) / 2) / (i + 4);
    return t;
}

constexpr uint64_t kExploredBytes = 0x8080808080808080ull;

uint8_t* sightBytes(MapCell cell) { return cell.bytes() + kCellVisibility; }

// memcpy asks for no 8-byte alignment and keeps player p at memory byte p of the word, whatever
// the byte order.
uint64_t loadSight(const uint8_t* bytes) {
    uint64_t v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
}
void storeSight(uint8_t* bytes, uint64_t v) { std::memcpy(bytes, &v, sizeof v); }

// Unsigned arithmetic makes overflow wrap; signed overflow would be undefined and could differ
// between lockstep machines.
int32_t add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The reveal: each counting cell gets the mask; its value is its slope from
// the eye.
struct SightReveal {
    static constexpr bool failsOnBlocked = false;
    int32_t eyeHeight;
    uint64_t mask;

    int32_t value(MapCell cell, uint32_t index) const {
        const int32_t offset = cell.surfaceOffset();
        // Only a positive offset raises the surface: ground 100, offset 20 and eye 60 give e = 60,
        // which ring index 4 turns into 60 * 2048 >> 12 = 30.
        const int32_t e = sub32(add32(cell.groundHeight(), offset > 0 ? offset : 0), eyeHeight);
        // The product needs 64 bits because the factor reaches 4096; the shift rounds negative
        // slopes down.
        return static_cast<int32_t>((int64_t{e} * SlopeTable[index]) >> 12);
    }
    bool take(MapCell cell, AreaCell = {}) const {
        uint8_t* bytes = sightBytes(cell);
        storeSight(bytes, loadSight(bytes) | mask);
        return true;
    }
};

struct SeenMark {
    static constexpr bool failsOnBlocked = false;
    uint32_t player;

    // With the same value everywhere, no cell can rise above another and hide it.
    static int32_t value(MapCell, uint32_t) { return 0; }
    bool take(MapCell cell, AreaCell = {}) const {
        cell.setVisibility(player, cell.visibility(player) | kSightSeenWithout);
        return true;
    }
};

// The centre of a walk, when it lies on the map and is not blocked.
std::optional<MapCell> walkCentre(const MapRecordView& map, AreaCell at) {
    const std::optional<MapCell> cell = areaCellAt(map, at);
    if (!cell || areaBlocked(*cell)) return std::nullopt;
    return cell;
}

// Each lattice coordinate to its nearest whole step.
AreaCell roundedCell(int32_t x, int32_t y) {
    const LatticePoint p = mapWorldToLattice(x, y);
    // Adding half a step before the shift rounds halves up: 0x17ff becomes 1 and 0x1800 becomes 2.
    return {add32(p.column, 0x800) >> 12, add32(p.row, 0x800) >> 12};
}

}  // namespace

constinit const std::array<int32_t, 256> SlopeTable = makeSlopeTable();

void areaClearSeen(MapRecord* record) {
    if (record == nullptr) return;
    const MapRecordView map = MapRecordView::of(record);
    const uint32_t count = map.cellCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* bytes = sightBytes(map.cell(i));
        // A byte of 0x83 becomes 0x80, while 0x03 becomes 0.
        storeSight(bytes, loadSight(bytes) & kExploredBytes);
    }
}

void areaRevealAll(MapRecord* record, uint32_t player) {
    if (record == nullptr || player >= kSightPlayers) return;
    const MapRecordView map = MapRecordView::of(record);
    for (uint32_t i = 0; i < map.cellCount(); ++i) {
        const MapCell cell = map.cell(i);
        // Bit 7 is not set here, so the next areaClearSeen undoes this; the tick therefore repeats
        // the call after each clear while the map is revealed.
        cell.setVisibility(player, cell.visibility(player) | kSightInSight);
    }
}

void areaHideAll(MapRecord* record, uint32_t player) {
    if (record == nullptr || player >= kSightPlayers) return;
    const MapRecordView map = MapRecordView::of(record);
    for (uint32_t i = 0; i < map.cellCount(); ++i) {
        const MapCell cell = map.cell(i);
        // The other sight bits stay, so a cell holding one of bits 3-6 still counts as in sight
        // for areaVisibilityMask.
        cell.setVisibility(player, cell.visibility(player) & ~kSightInSight);
    }
}

void areaRevealSight(MapRecord* record, int32_t x, int32_t y, int32_t radius, int32_t eyeHeight,
                     const SightMask& mask) {
    if (record == nullptr) return;
    const MapRecordView map = MapRecordView::of(record);
    const AreaCell at = areaNearestVertex(mapWorldToLattice(x, y));
    const std::optional<MapCell> centre = walkCentre(map, at);
    if (!centre) return;
    SightReveal reveal{eyeHeight, 0};
    std::memcpy(&reveal.mask, mask.data(), sizeof reveal.mask);
    // The eye's own cell is marked without any slope test.
    reveal.take(*centre);
    areaWalkSectors(map, at, areaRingLimit(radius), reveal);
}

void areaMarkSeen(MapRecord* record, int32_t x, int32_t y, int32_t radius, uint32_t player) {
    if (record == nullptr || player >= kSightPlayers) return;
    const MapRecordView map = MapRecordView::of(record);
    const LatticePoint p = mapWorldToLattice(x, y);
    // The shift floors instead of rounding, so column 0x1900 starts at 1 here, where roundedCell
    // would give 2.
    const AreaCell at{p.column >> 12, p.row >> 12};
    const std::optional<MapCell> centre = walkCentre(map, at);
    if (!centre) return;
    SeenMark mark{player};
    mark.take(*centre);
    areaWalkSectors(map, at, areaRingLimit(radius), mark);
}

bool areaIsKnown(const ViewRecord* view, int32_t x, int32_t y) {
    if (view == nullptr) return false;
    const MapRecord* record = view->map;
    const uint32_t player = view->localPlayerIndex;
    if (record == nullptr || player >= kSightPlayers) return false;
    const ConstMapRecordView map = ConstMapRecordView::of(record);
    const std::optional<ConstMapCell> cell = areaCellAt(map, roundedCell(x, y));
    // Explored alone (0x80) is not enough here.
    return cell && (cell->visibility(player) & (kSightInSight | kSightSeenWithout)) != 0;
}

uint32_t areaVisibilityMask(const MapRecord* record, int32_t x, int32_t y, uint32_t size) {
    if (record == nullptr) return 0;
    const ConstMapRecordView map = ConstMapRecordView::of(record);
    const AreaCell at = roundedCell(x, y);
    const std::optional<ConstMapCell> centre = areaCellAt(map, at);
    if (!centre || areaBlocked(*centre)) return 0;

    const uint32_t quotient = (size + 0x7ffu) / 0x901u;
    // Size 0x1000 gives quotient 2 and n = 3, so each line reaches two cells beyond the centre.
    const uint32_t n = quotient == 0 ? 2 : (quotient >= 256 ? 256 : quotient + 1);
    uint64_t seen = loadSight(centre->bytes() + kCellVisibility);
    static constexpr std::array<uint32_t, 6> kOrder = {0, 3, 1, 2, 4, 5};
    for (const uint32_t d : kOrder) {
        const AreaCell step = kAreaDirections[d];
        AreaCell c = at;
        for (uint32_t k = 1; k < n; ++k) {
            c.column += step.column;
            c.row += step.row;
            const std::optional<ConstMapCell> cell = areaCellAt(map, c);
            if (!cell) break;
            seen |= loadSight(cell->bytes() + kCellVisibility);
            if (areaBlocked(*cell)) break;
        }
    }

    uint8_t bytes[kSightPlayers];
    std::memcpy(bytes, &seen, sizeof bytes);
    uint32_t mask = 0;
    for (uint32_t p = 0; p < kSightPlayers; ++p) {
        // Player 3 with 0x82 is left with 0x80 and gets bit 6; with 0x81 it gets bit 7.
        const uint32_t b = bytes[p] & 0xf9u;
        if (b == kSightExplored) {
            mask |= 1u << (2 * p);
        } else if (b != 0) {
            mask |= 2u << (2 * p);
        }
    }
    return mask;
}

VisibilityState playerVisibilityState(uint32_t nodeFlags, uint32_t knownBy, uint32_t seenBy, uint32_t player) {
    constexpr uint32_t kKnownBits = 0x5555;
    const uint32_t inSight = (seenBy >> 1) & kKnownBits;  // at 2p for every player in sight
    const uint32_t spread = inSight | (inSight << 1);
    const uint32_t kept = knownBy | spread;
    // A known bit survives only for a player that saw the node before or sees it now: for player
    // 1, seenBy 0x4 with knownBy 0xC leaves 0x4, but with knownBy 0 leaves nothing.
    uint32_t combined = seenBy & kept;
    if ((nodeFlags & kNodeHiddenUnseen) == 0) combined |= (combined & kKnownBits) << 1;

    uint32_t state = 0;
    if (player < kSightPlayers) {
        // Tests seenBy, not combined, because the step above may have set the in-sight bit of a
        // node that is merely remembered.
        if ((seenBy & (2u << (2 * player))) != 0) {
            state = kNodeInSight;
        } else if ((combined & (1u << (2 * player))) != 0) {
            state = kNodeKnown;
        }
    }
    return {state, combined & 0xffff, kept & 0xffff};
}
