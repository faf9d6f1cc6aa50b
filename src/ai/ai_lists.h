// The computer opponent's picture of the world for one step: what the
// player owns and has ordered, the hostile objects, the sites on the map
// where it could post guards, extract resources or build, the unit types it
// can produce, the targets worth attacking and the technologies it could
// research. aiClassify rebuilds every list at the start of each step for the
// player whose step it is; the lists are scratch shared by all computer
// players and never saved.
//
// Also here: the small questions the other steps ask of the lists (is a
// type planned, how many are built, how far is the nearest own unit), and
// the wrapping 32-bit arithmetic every opponent step uses, so that a sum
// that overflows wraps the same way on every machine instead of aborting a
// checked build.
//
// Main thread only, inside the simulation tick; lockstep simulation.
#pragma once

#include <climits>
#include <cstdint>
#include <span>

#include "ai/ai_schedule.h"
#include "platform/result.h"
#include "platform/slot.h"

struct ObjectRecord;
struct ObjectType;
struct SceneNode;
struct UnitRecord;
struct UnitType;
struct ViewRecord;

// ---- Wrapping arithmetic -------------------------------------------------------------

constexpr int32_t aiAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t aiSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t aiMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Truncating signed division; a zero divisor gives 0 and INT_MIN / -1 wraps
// to INT_MIN, so no tuning value or count can stop the simulation.
constexpr int32_t aiDiv(int32_t a, int32_t b) {
    if (b == 0) return 0;
    if (a == INT32_MIN && b == -1) return INT32_MIN;
    return a / b;
}
constexpr int64_t aiDiv64(int64_t a, int64_t b) {
    if (b == 0) return 0;
    if (a == INT64_MIN && b == -1) return INT64_MIN;
    return a / b;
}
constexpr uint32_t aiDivU(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }
// The number of steps of `step` that cover `gap`; a zero step never covers
// any gap, so it counts as more steps than any chain has.
constexpr uint32_t aiCeilDivU(uint32_t gap, uint32_t step) {
    if (step == 0) return gap == 0 ? 0 : UINT32_MAX;
    return gap / step + (gap % step != 0 ? 1u : 0u);
}
constexpr int32_t aiAbs(int32_t a) { return a < 0 ? aiSub(0, a) : a; }
// |dx| + |dy| in wrapping arithmetic.
constexpr int32_t aiManhattan(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return aiAdd(aiAbs(aiSub(x1, x2)), aiAbs(aiSub(y1, y2)));
}
constexpr uint32_t aiRotateRight(uint32_t v, uint32_t bits) { return (v >> bits) | (v << (32 - bits)); }

inline constexpr int32_t kAiFar = 0x7fffffff;  // a distance query with nothing to measure to

// ---- The lists -----------------------------------------------------------------------

template <class Entry, uint32_t Capacity>
struct AiList {
    static constexpr uint32_t capacity = Capacity;
    uint32_t count;
    Entry items[Capacity];

    void clear() { count = 0; }
    [[nodiscard]] bool full() const { return count >= Capacity; }
    // Entries beyond the capacity are dropped.
    bool push(const Entry& entry) {
        if (count >= Capacity) return false;
        items[count++] = entry;
        return true;
    }
    [[nodiscard]] std::span<Entry> all() { return {items, count < Capacity ? count : Capacity}; }
    [[nodiscard]] std::span<const Entry> all() const { return {items, count < Capacity ? count : Capacity}; }
};

// An own unit or building (object none: planned, queued or in production),
// a hostile object.
struct AiObjectEntry {
    ObjectRecord* object;
    uint32_t typeId;
};
struct AiGuardSite {
    int32_t x;
    int32_t y;
    int32_t weight;
    uint32_t cell;  // map cell index (row * width + column)
};
struct AiAttackTarget {
    int32_t x;
    int32_t y;
    ObjectRecord* object;
    SceneNode* node;
};
struct AiDepositSite {
    uint32_t cell;
    uint32_t producerType;  // 330 or 332
    int32_t value;
};
struct AiResearchCandidate {
    uint32_t tech;
    ObjectRecord* building;
    uint32_t category;  // 0..5
};

inline constexpr uint32_t kAiMoveMasks = 4;
inline constexpr uint32_t kAiNoMoveMask = 0xffffffff;
inline constexpr uint32_t kAiDefaultMoveMask = 0x90000100;

struct AiLists {
    AiList<AiObjectEntry, 128> ownBuildings;
    AiList<AiObjectEntry, 64> ownUnits;
    AiList<AiObjectEntry, 128> visibleHostiles;
    AiList<AiObjectEntry, 512> otherHostiles;
    AiList<AiObjectEntry, 8> pending;
    AiList<AiGuardSite, 32> guardSites;
    AiList<AiAttackTarget, 64> attackTargets;
    AiList<AiDepositSite, 32> depositSites;
    AiList<uint32_t, 1024> compactSites;
    AiList<uint32_t, 256> buildingSites;
    AiList<const UnitType*, 1024> producibleTypes;
    AiList<AiResearchCandidate, 32> research;
    uint32_t moveMasks[kAiMoveMasks];
    ObjectRecord* headquarters;
    uint32_t producerKinds;
    // The step the lists were built for.
    uint32_t player;
    ViewRecord* view;
};
// Allocated once by aiInit (aiRoutines.aiAllocLists); none before.
inline AiLists* aiLists() { return static_cast<AiLists*>(aiBuffers.lists); }

// Type ids of fixed roles.
inline constexpr uint32_t kAiFirstBuildingId = 300;
inline constexpr uint32_t kAiHeadquarters = 300;
inline constexpr uint32_t kAiProducerA = 330;
inline constexpr uint32_t kAiStoreA = 331;
inline constexpr uint32_t kAiProducerB = 332;
inline constexpr uint32_t kAiStoreB = 333;
inline constexpr uint32_t kAiFirstAlertType = 340;
inline constexpr uint32_t kAiLastCountedType = 379;

// What the classification asks of the object classes; the default is the
// classes' own test (clsIsBuildingClass).
struct AiWorldRoutines {
    // The class places like a building (its placed method is the buildings').
    Slot<bool(uint32_t objectClass)> classIsBuilding;
};
extern AiWorldRoutines aiWorldRoutines;

// ---- Classification and queries ------------------------------------------------------

Result<> aiAllocLists();
void aiClassify(uint32_t player, ViewRecord* view);
// The map scan alone (guard, deposit, compact and building sites), over the
// lists' own entries; part of aiClassify.
void aiScanMap(uint32_t player, ViewRecord* view);

bool aiTypePlanned(uint32_t typeId);
bool aiTypeOwnedOrPlanned(uint32_t typeId);
uint32_t aiCountBuilt(uint32_t typeId);
bool aiUnitOwnedOrPlanned(uint32_t typeId);
int32_t aiDistToOwnUnits(int32_t x, int32_t y);
int32_t aiDistToOwnBuildings(int32_t x, int32_t y);
int32_t aiDistToOwnBuildingsA(int32_t x, int32_t y);
int32_t aiDistToHostileBuildings(int32_t x, int32_t y);
int32_t aiDistToHostiles(int32_t x, int32_t y);
// True when some built own building's build radius holds the point in both
// axes.
bool aiDistToOwnBuildingsB(int32_t x, int32_t y);
bool aiTechResearchable(uint32_t tech, uint32_t player);

// ---- Shared helpers ------------------------------------------------------------------

// The lead object type of a unit type: the object type of its root part's
// first variant; none when unknown.
const ObjectType* aiLeadObjectType(const UnitType* type);
// The research slot k (1..28) of an object type.
uint32_t aiResearchSlot(const ObjectType* type, uint32_t k);
// A map cell's world position and heading (low half of its ground normal).
struct AiCellPlace {
    int32_t x;
    int32_t y;
    int32_t heading;
};
AiCellPlace aiCellPlace(const ViewRecord* view, uint32_t cell);
// A unit's node position.
struct AiPoint {
    int32_t x;
    int32_t y;
};
AiPoint aiNodePoint(const SceneNode* node);
