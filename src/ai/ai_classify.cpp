// The classification of one step: the object lists from the view's active
// list and the player's records, the movement masks, the map scan, the
// producible types, the attack targets and the research candidates.
#include <cstring>

#include "ai/ai_lists.h"
#include "engine3d/fixed_math.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/memory.h"
#include "platform/map_record.h"
#include "platform/services.h"
#include "world/class_methods.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/path_grid.h"
#include "world/player_walk.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"


namespace {

// Movement-grid flags outside the grid count as impassable for everything,
// so the rings of the first rows and of the edge columns never reach into
// memory beside the grid or into a neighbouring grid row.
constexpr uint32_t kOutsideGrid = 0xffffffff;

uint32_t gridFlags(int32_t row, int32_t column) {
    // Without a grid, or beside it, the result has all bits set. Each passability test in
    // aiScanMap then fails, so a map without a movement grid yields no sites at all.
    if (pathGrid.cells == nullptr || !pathGrid.holds(row, column)) return kOutsideGrid;
    return pathGrid.at(row, column).flags;
}

struct RingOffset {
    int32_t row;
    int32_t column;
};
// Offsets are in movement-grid cells and follow the same six lattice directions as the neighbour
// indices in aiScanMap: a step up goes straight or right, a step down left or straight. The ring
// of 8 is the ring of 4 doubled.
constexpr RingOffset kRing3[6] = {{-3, 0}, {-3, 3}, {0, -3}, {0, 3}, {3, -3}, {3, 0}};
constexpr RingOffset kRing4[6] = {{-3, 0}, {-3, 4}, {0, -4}, {0, 4}, {3, -4}, {3, 0}};
constexpr RingOffset kRing8[6] = {{-6, 0}, {-6, 8}, {0, -8}, {0, 8}, {6, -8}, {6, 0}};

uint32_t ringOr(const RingOffset (&ring)[6], int32_t row, int32_t column) {
    // Since the flags are joined by OR, one masked test on the result tells whether at least one
    // ring cell carries a bit. A ring cell outside the grid sets all of them.
    uint32_t bits = 0;
    for (const RingOffset& o : ring) bits |= gridFlags(row + o.row, column + o.column);
    return bits;
}

constexpr uint32_t kCellDeposit = kCellResourceA | kCellResourceB;

const ObjectType* unitLeadType(const UnitRecord& unit) { return unit.lead != nullptr ? unit.lead->type : nullptr; }

void offerGuardSite(uint32_t cell, int32_t x, int32_t y) {
    AiLists& l = *aiLists();
    const int32_t spacing = aiParam(0x80);
    // The spacing is a square around each accepted site, and the first site offered keeps its
    // place: a later one inside the square is dropped even if it would score higher.
    for (const AiGuardSite& s : l.guardSites.all()) {
        if (aiAbs(aiSub(s.x, x)) < spacing && aiAbs(aiSub(s.y, y)) < spacing) return;
    }
    if (l.guardSites.full()) return;
    // Nearness to own buildings raises the score: with a reach of 100, a distance of 30 gives 70
    // times the weight, and 100 or more gives nothing.
    const int32_t own = aiSub(aiParam(0x84), aiDistToOwnBuildingsA(x, y));
    const int32_t ownTerm = aiMul(own > 0 ? own : 0, aiParam(0x94));
    const int32_t hostile = aiDistToHostileBuildings(x, y);
    const int32_t hostileCap = aiParam(0x90);
    // Distance from visible hostiles raises the score up to the cap. The cap also bounds the
    // kAiFar that comes back when no hostile is listed. The term for own units below works the
    // same way.
    const int32_t hostileTerm = aiMul(hostile < hostileCap ? hostile : hostileCap, aiParam(0xa0));
    const int32_t units = aiDistToOwnUnits(x, y);
    const int32_t unitCap = aiParam(0x88);
    const int32_t unitTerm = aiMul(units < unitCap ? units : unitCap, aiParam(0x98));
    l.guardSites.push({x, y, aiAdd(aiAdd(ownTerm, hostileTerm), unitTerm), cell});
}

// The deposit value of a cell; refused when an own producer of the type
// stands within the spacing.
bool depositValue(int32_t x, int32_t y, uint32_t producerType, int32_t& value) {
    const AiLists& l = *aiLists();
    const int32_t spacing = aiParam(0x140);
    int32_t nearest = kAiFar;
    for (const AiObjectEntry& b : l.ownBuildings.all()) {
        // Planned buildings have no object and so no position; they neither block a site nor count
        // as the nearest building.
        if (b.object == nullptr) continue;
        const AiPoint p = aiNodePoint(b.object->node);
        if (b.typeId == producerType && aiAbs(aiSub(p.x, x)) < spacing && aiAbs(aiSub(p.y, y)) < spacing) {
            return false;
        }
        const int32_t d = aiManhattan(p.x, p.y, x, y);
        if (d < nearest) nearest = d;
    }
    // The value falls with the Manhattan distance to the nearest standing building and stops at 0.
    // On a refusal the caller's value stays unwritten, so it may be read only after true.
    const int32_t v = aiSub(aiParam(0x144), nearest);
    value = v > 0 ? v : 0;
    return true;
}

void offerDepositSite(const ViewRecord* view, uint32_t cell, uint32_t flags, int32_t x, int32_t y) {
    AiLists& l = *aiLists();
    // A cell with both resource bits counts as resource A.
    const uint32_t producerType = (flags & kCellResourceA) != 0 ? kAiProducerA : kAiProducerB;
    // Too near the extraction point of an own factory.
    for (const AiObjectEntry& b : l.ownBuildings.all()) {
        if (b.object == nullptr || b.object->type == nullptr || b.object->type->objectClass != 13) continue;
        const SceneNode* node = b.object->node;
        const ModelNamedPoint* point = modelPointFind(*node, 1, 5);
        if (point == nullptr) continue;
        const Vec3 at = modelPointToWorld(*node, *point);
        if (vec2Length(aiSub(at.x, x), aiSub(at.y, y)) < 0x2000u) return;
    }
    // About a third of the producer spacing, 85/256 of it: a spacing of 12288 gives 4080. The
    // product is formed unsigned so that a large parameter wraps instead of overflowing a signed
    // value.
    const int32_t same = static_cast<int32_t>((static_cast<uint32_t>(aiParam(0x140)) * 0x55u) >> 8);
    for (AiDepositSite& s : l.depositSites.all()) {
        if (s.producerType != producerType) continue;
        const AiCellPlace at = aiCellPlace(view, s.cell);
        if (aiAbs(aiSub(at.x, x)) < same && aiAbs(aiSub(at.y, y)) < same) {
            int32_t value = 0;
            // Cells of one deposit share a single entry, which moves to the better cell. On equal
            // values the earlier cell stays, and the return below keeps a refused or poorer cell
            // from being added as a second site.
            if (depositValue(x, y, producerType, value) && value > s.value) {
                s.cell = cell;
                s.value = value;
            }
            return;
        }
    }
    if (l.depositSites.full()) return;
    int32_t value = 0;
    if (!depositValue(x, y, producerType, value)) return;
    l.depositSites.push({cell, producerType, value});
}

void classifyUnits(uint32_t player, ViewRecord* view) {
    AiLists& l = *aiLists();
    const uint32_t friends = playerWorld.records[player].allianceMask;
    playerForEachActiveUnit(view, [&](UnitRecord& unit, ObjectRecord& object) {
        const uint32_t owner = unit.owner;
        const uint32_t typeId = unit.typeId;
        if (owner == player) {
            if (typeId < kAiFirstBuildingId) {
                l.ownUnits.push({&object, typeId});
            } else {
                l.ownBuildings.push({&object, typeId});
                if (typeId == kAiHeadquarters) l.headquarters = &object;
            }
            return;
        }
        // Ownerless objects, owners out of range and allies enter no list. The range test must
        // come before the shift by owner.
        if (owner == 0 || owner >= kPlayerCount || ((friends >> owner) & 1u) != 0) return;
        // seenBy holds two bits for each player: for player 3 these are bits 6 and 7. The upper
        // one makes any object a visible hostile, the lower one only a building; everything else
        // goes to otherHostiles.
        const uint32_t v = unit.seenBy >> (2 * player);
        const ObjectType* lead = unitLeadType(unit);
        if ((v & 2u) != 0) {
            l.visibleHostiles.push({&object, typeId});
        } else if ((v & 1u) != 0 && lead != nullptr && lead->objectClass < kObjectClassCount &&
                   aiWorldRoutines.classIsBuilding(lead->objectClass)) {
            l.visibleHostiles.push({&object, typeId});
        } else {
            l.otherHostiles.push({&object, typeId});
        }
    });
}

void classifyPlans(uint32_t player) {
    AiLists& l = *aiLists();
    const PlayerRecord& record = playerWorld.records[player];
    // The count is cut to the array size, so a larger stored count cannot lead the loop past the
    // entries.
    const uint32_t pending = record.pendingCount < kPlayerListEntries ? record.pendingCount : kPlayerListEntries;
    for (uint32_t i = 0; i < pending; ++i) {
        if (record.pending[i] == nullptr) continue;
        // A null object marks an entry as planned. aiTypePlanned and aiCountBuilt rely on this,
        // and code that needs a position or a type record skips such entries.
        l.ownBuildings.push({nullptr, record.pending[i]->id});
        l.pending.push({nullptr, record.pending[i]->id});
    }
    const uint32_t queued = record.queueCount < kPlayerListEntries ? record.queueCount : kPlayerListEntries;
    for (uint32_t i = 0; i < queued; ++i) {
        if (record.productionQueue[i] == nullptr) continue;
        const uint32_t id = record.productionQueue[i]->id;
        if (id < kAiFirstBuildingId) {
            l.ownUnits.push({nullptr, id});
        } else {
            l.ownBuildings.push({nullptr, id});
        }
    }
    // Products in the making. The walk covers only the entries present
    // before it: what it appends has no object.
    const uint32_t built = l.ownBuildings.count;
    for (uint32_t i = 0; i < built; ++i) {
        ObjectRecord* o = l.ownBuildings.items[i].object;
        if (o == nullptr || o->type == nullptr) continue;
        const uint32_t cls = o->type->objectClass;
        const uint32_t product = objClassWord(*o, 0x60);
        // The product counts only while the class's state word is 1. Classes 13 and 22 add it to
        // the units, class 11 to the buildings, again without an object.
        if (cls == 13 && objClassWord(*o, 0xb8) == 1) l.ownUnits.push({nullptr, product});
        if (cls == 22 && objClassWord(*o, 0xac) == 1) l.ownUnits.push({nullptr, product});
        if (cls == 11 && objClassWord(*o, 0xb8) == 1) l.ownBuildings.push({nullptr, product});
    }
}

void classifyMasks() {
    AiLists& l = *aiLists();
    uint32_t found = 0;
    for (const AiObjectEntry& u : l.ownUnits.all()) {
        if (u.object == nullptr || u.object->type == nullptr) continue;
        const ObjectType* t = u.object->type;
        // Types without acceleration need no movement mask. Negative classes must go before the
        // casts below, which would turn them into huge unsigned values.
        if (t->acceleration == 0 || t->sizeClass < 0 || t->terrainClass < 0) continue;
        // Classes beyond the grid's bits shift nothing in: such a unit is
        // blocked by the impassable bit alone.
        const uint32_t size = static_cast<uint32_t>(t->sizeClass);
        const uint32_t terrain = static_cast<uint32_t>(t->terrainClass);
        // Size class 2 and terrain class 1 give 0x80000000 | 0x400 | 0x2000000 = 0x82000400. The
        // range tests also keep the shifts below the width of the word.
        const uint32_t mask = 0x80000000u | (size < 24 ? 0x100u << size : 0u) | (terrain < 8 ? 0x1000000u << terrain : 0u);
        bool known = false;
        for (uint32_t i = 0; i < found; ++i) known = known || l.moveMasks[i] == mask;
        // Each distinct mask is stored once, in the order of the units; when the slots are used
        // up, further masks are dropped. Unused slots keep the kAiNoMoveMask that aiClassify
        // wrote.
        if (!known && found < kAiMoveMasks) l.moveMasks[found++] = mask;
    }
    // Without a single mobile unit the map scan still needs one mask to judge guard sites by.
    if (found == 0) l.moveMasks[0] = kAiDefaultMoveMask;
}

void classifyProducers(uint32_t player) {
    AiLists& l = *aiLists();
    uint32_t kinds = 0;
    for (const AiObjectEntry& b : l.ownBuildings.all()) {
        if (b.object == nullptr || b.object->type == nullptr) continue;
        const uint32_t cls = b.object->type->objectClass;
        // Only standing buildings add kinds. Class 13 brings the bits from its own type record,
        // while classes 22 and 11 have fixed ones. A unit type is producible when its flags share
        // at least one bit with the union.
        if (cls == 13) kinds |= static_cast<uint32_t>(b.object->type->classValues[1]);
        if (cls == 22) kinds |= 0x08;
        if (cls == 11) kinds |= 0x10;
    }
    l.producerKinds = kinds;
    for (const UnitType* type : UnitTypeTable) {
        if (type == nullptr || (type->flags & kUnitTypeBuildable) == 0) continue;
        if ((type->flags & kinds) == 0) continue;
        // Of the building ids, only those from kAiFirstAlertType on are left in; unit ids below
        // kAiFirstBuildingId pass this test.
        if (type->id >= kAiFirstBuildingId && type->id < kAiFirstAlertType) continue;
        if (!unitTypeRoutines.unitTypeAvailableTo(type, player)) continue;
        l.producibleTypes.push(type);
    }
}

uint32_t researchCategory(uint32_t tech, uint32_t buildingClass) {
    // The order of the tests decides: tech 210 in a class 11 building is category 1, not 2, and
    // tech 183 in a class 13 building is category 3, not 4.
    if (tech == 216 || tech == 217) return 0;
    if (tech == 210 || tech == 211 || tech == 213 || tech == 214) return 1;
    if (buildingClass == 11) return 2;
    if (buildingClass == 13 || buildingClass == 22) return 3;
    if (tech == 183 || tech == 184 || tech == 185 || tech == 189 || tech == 190 || tech == 191) return 4;
    return 5;
}

void classifyResearch(uint32_t player) {
    AiLists& l = *aiLists();
    for (const AiObjectEntry& b : l.ownBuildings.all()) {
        if (b.object == nullptr || b.object->type == nullptr) continue;
        // Slots run from the highest down, so when the list fills up, the low slots and the later
        // buildings lose out. A tech offered by two buildings gets one entry for each.
        for (uint32_t k = 28; k >= 1; --k) {
            const uint32_t tech = aiResearchSlot(b.object->type, k);
            if (!aiTechResearchable(tech, player)) continue;
            if (l.research.full() || tech == 11) continue;
            l.research.push({tech, b.object, researchCategory(tech, b.object->type->objectClass)});
        }
    }
}

}  // namespace

AiWorldRoutines aiWorldRoutines = {.classIsBuilding = clsIsBuildingClass};

namespace {

// The lists are in the heap: the next start makes them in the new one.
MemShutdownReset listsReset{[] { aiBuffers.lists = nullptr; }};

}  // namespace

Result<> aiAllocLists() {
    memOnShutdown(listsReset);
    // Repeated calls keep the existing lists. If the allocation fails, the pointer stays null, and
    // the queries below answer with false, 0 or kAiFar.
    if (aiBuffers.lists != nullptr) return {};
    Result<void*> block = memoryServices.memAlloc(sizeof(AiLists));
    if (!block) return failWith(block.error());
    // Zeroed memory makes the lists start empty; the movement masks get their real values only in
    // aiClassify.
    std::memset(*block, 0, sizeof(AiLists));
    aiBuffers.lists = *block;
    return {};
}

const ObjectType* aiLeadObjectType(const UnitType* type) {
    if (type == nullptr || type->rootPart == nullptr) return nullptr;
    // The first variant of the root part stands for the whole unit type.
    return objTypeFind(type->rootPart->variants[0]);
}

uint32_t aiResearchSlot(const ObjectType* type, uint32_t k) {
    // Slot 1 lies in a field of its own, and slots 2 to 28 lie in a row from index 0, so slot 28
    // is index 26. Any other slot reads as 0.
    if (k == 1) return type->animateWhileResearching;
    if (k >= 2 && k <= 28) return type->opaque1CC[k - 2];
    return 0;
}

AiCellPlace aiCellPlace(const ViewRecord* view, uint32_t cell) {
    // A missing map or a cell beyond it gives all zeros, so callers need no test of their own
    // before using the place.
    if (view == nullptr || view->map == nullptr) return {0, 0, 0};
    const ConstMapRecordView map = ConstMapRecordView::of(view->map);
    if (cell >= map.cellCount()) return {0, 0, 0};
    const ConstMapCell c = map.cell(cell);
    return {c.worldX(), c.worldY(), static_cast<int32_t>(c.groundNormal() & 0xffffu)};
}

// Takes the position from the node's world transform; the node must not be null.
AiPoint aiNodePoint(const SceneNode* node) { return {node->world.t[0], node->world.t[1]}; }

bool aiTypePlanned(uint32_t typeId) {
    if (aiLists() == nullptr) return false;
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        // Covers pending, queued and currently produced buildings, since classifyPlans enters all
        // of them without an object.
        if (b.object == nullptr && b.typeId == typeId) return true;
    }
    return false;
}

bool aiTypeOwnedOrPlanned(uint32_t typeId) {
    if (aiLists() == nullptr) return false;
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        if (b.typeId == typeId) return true;
    }
    return false;
}

uint32_t aiCountBuilt(uint32_t typeId) {
    uint32_t n = 0;
    if (aiLists() == nullptr) return 0;
    // With two standing and one queued building of a type the result is 2, whereas
    // aiTypeOwnedOrPlanned would be satisfied by the queued one alone.
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) n += b.object != nullptr && b.typeId == typeId ? 1 : 0;
    return n;
}

bool aiUnitOwnedOrPlanned(uint32_t typeId) {
    if (aiLists() == nullptr) return false;
    for (const AiObjectEntry& u : aiLists()->ownUnits.all()) {
        if (u.typeId == typeId) return true;
    }
    return false;
}

namespace {
// The point function supplies an entry's position or returns false to leave it out. Entries
// without an object are skipped before it runs, so it may use the object freely. If nothing
// qualifies, the result is kAiFar.
template <class List, class Point>
int32_t nearest(const List& list, int32_t x, int32_t y, Point point) {
    int32_t best = kAiFar;
    for (const auto& e : list.all()) {
        if (e.object == nullptr) continue;
        AiPoint p{};
        if (!point(e, p)) continue;
        const int32_t d = aiManhattan(p.x, p.y, x, y);
        if (d < best) best = d;
    }
    return best;
}
bool nodeOf(const AiObjectEntry& e, AiPoint& p) {
    p = aiNodePoint(e.object->node);
    return true;
}
}  // namespace

int32_t aiDistToOwnUnits(int32_t x, int32_t y) {
    if (aiLists() == nullptr) return kAiFar;
    return nearest(aiLists()->ownUnits, x, y, [](const AiObjectEntry& e, AiPoint& p) {
        if (e.object->unit == nullptr) return false;
        // Measures to where a unit is heading, not to where it stands, so a place already assigned
        // to a moving unit counts as occupied.
        p = {e.object->unit->goal.x, e.object->unit->goal.y};
        return true;
    });
}

int32_t aiDistToOwnBuildings(int32_t x, int32_t y) {
    if (aiLists() == nullptr) return kAiFar;
    return nearest(aiLists()->ownBuildings, x, y, [](const AiObjectEntry& e, AiPoint& p) {
        // Only buildings with a non-zero first attack entry count here; aiDistToOwnBuildingsA
        // measures to all standing ones.
        if (e.object->unit == nullptr || e.object->unit->attack[0] == 0) return false;
        p = aiNodePoint(e.object->node);
        return true;
    });
}

int32_t aiDistToOwnBuildingsA(int32_t x, int32_t y) {
    return aiLists() == nullptr ? kAiFar : nearest(aiLists()->ownBuildings, x, y, nodeOf);
}
int32_t aiDistToHostileBuildings(int32_t x, int32_t y) {
    // Measures to every entry of visibleHostiles, which includes mobile units that are currently
    // seen.
    return aiLists() == nullptr ? kAiFar : nearest(aiLists()->visibleHostiles, x, y, nodeOf);
}
int32_t aiDistToHostiles(int32_t x, int32_t y) {
    return aiLists() == nullptr ? kAiFar : nearest(aiLists()->otherHostiles, x, y, nodeOf);
}

bool aiDistToOwnBuildingsB(int32_t x, int32_t y) {
    if (aiLists() == nullptr) return false;
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        if (b.object == nullptr || b.object->type == nullptr) continue;
        const AiPoint p = aiNodePoint(b.object->node);
        const int32_t r = b.object->type->buildRadius;
        // Each building admits a square around it, borders excluded: with a radius of 1000,
        // offsets of 999 and 999 pass, while 1000 and 0 do not.
        if (aiAbs(aiSub(p.x, x)) < r && aiAbs(aiSub(p.y, y)) < r) return true;
    }
    return false;
}

bool aiTechResearchable(uint32_t tech, uint32_t player) {
    if (tech >= kTechCount || aiLists() == nullptr) return false;
    for (const AiObjectEntry& b : aiLists()->ownBuildings.all()) {
        if (b.object == nullptr) continue;
        // A tech already running or waiting in one own building is refused for all of them, which
        // prevents researching it twice.
        if ((b.object->flags & (kObjResearching | kObjResearchWaiting)) != 0 && b.object->research[0] == tech) {
            return false;
        }
    }
    if (playerKnowsTech(player, tech)) return false;
    if (levelTechRecords != nullptr) {
        const TechRecord& record = levelTechRecords[tech];
        for (uint32_t i = 0; i < kTechCount; ++i) {
            // The prerequisites are a bit set in 32-bit words: tech 70 is bit 6 of word 2. Without
            // level records a tech has no prerequisites.
            if (((record.prerequisites[i / 32] >> (i % 32)) & 1u) != 0 && !playerKnowsTech(player, i)) return false;
        }
    }
    return true;
}

void aiScanMap(uint32_t player, ViewRecord* view) {
    if (view == nullptr || view->map == nullptr) return;
    const ConstMapRecordView map = ConstMapRecordView::of(view->map);
    const uint32_t width = map.width();
    const uint32_t height = map.height();
    const uint32_t cells = map.cellCount();
    const AiLists& l = *aiLists();
    // Bits 1 and 2 of the visibility do not make a cell known: a value of 0x06 still counts as
    // unknown.
    auto known = [&](uint32_t index) { return (map.cell(index).visibility(player) & 0xf9u) != 0; };
    auto deposit = [&](uint32_t index) { return (map.cell(index).flags() & kCellDeposit) != 0; };
    for (uint32_t r = 1; r + 1 < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            const uint32_t x = r * width + c;
            // The six lattice neighbours; the array is row-major, so a
            // neighbour past a row's end is the next row's first cell. Rows
            // 1..height-2 keep all of them inside the map.
            const uint32_t nb[6] = {x - width, x - width + 1, x - 1, x + 1, x + width - 1, x + width};
            // One map cell spans four rows and four columns of the movement grid, and this picks a
            // fixed point inside it: map cell (2, 3) is tested at grid row 9, column 14.
            const int32_t mr = static_cast<int32_t>(4 * r + 1);
            const int32_t mc = static_cast<int32_t>(4 * c + 2);
            const uint32_t m = gridFlags(mr, mc);
            const bool isKnown = known(x);
            const ConstMapCell cell = map.cell(x);
            const int32_t wx = cell.worldX();
            const int32_t wy = cell.worldY();

            // Guard sites lie on the edge of the known area: the cell is known and not impassable,
            // and at least one neighbour is unknown.
            if ((m & 0x80000000u) == 0 && isKnown) {
                bool border = false;
                for (uint32_t n : nb) border = border || (n < cells && !known(n));
                if (border) {
                    const uint32_t bits = m | ringOr(kRing3, mr, mc);
                    bool passable = false;
                    // It is enough that one kind of own unit could stand here, meaning that
                    // neither the cell nor its ring of 3 has a bit of that mask.
                    for (uint32_t i = 0; i < kAiMoveMasks; ++i) passable = passable || (bits & l.moveMasks[i]) == 0;
                    if (passable) offerGuardSite(x, wx, wy);
                }
            }
            if (!isKnown || (m & 0xf0003f00u) != 0) continue;
            const uint32_t ring4 = ringOr(kRing4, mr, mc);
            const uint32_t ring8 = ringOr(kRing8, mr, mc);
            const uint32_t flags = cell.flags();
            bool depositNear = (flags & kCellDeposit) != 0;
            // A deposit in the cell or in one of its six neighbours rules out ordinary building
            // sites, which keeps the ground around deposits free for producers.
            for (uint32_t n : nb) depositNear = depositNear || (n < cells && deposit(n));
            if ((m & 0xf000ff00u) == 0 && (ring4 & 0xf0000000u) == 0 && (ring8 & 0xf0000000u) == 0 &&
                (flags & kCellDeposit) != 0) {
                offerDepositSite(view, x, flags, wx, wy);
            }
            // Compact sites need only the ring of 4 clear and tolerate the bits 0xc000 in the cell
            // itself. The cheap tests come first because aiDistToOwnBuildingsB walks all own
            // buildings.
            if ((ring4 & 0xf0000000u) == 0 && !depositNear && !aiLists()->compactSites.full() &&
                aiDistToOwnBuildingsB(wx, wy)) {
                aiLists()->compactSites.push(x);
            }
            // Stricter than the compact test, so a cell may stand in both lists. Unlike for
            // deposits, the top bit alone in the ring of 8 does not block.
            if ((m & 0xf000ff00u) == 0 && (ring4 & 0xf0000000u) == 0 && (ring8 & 0x70000000u) == 0 && !depositNear &&
                !aiLists()->buildingSites.full() && aiDistToOwnBuildingsB(wx, wy)) {
                aiLists()->buildingSites.push(x);
            }
        }
    }
}

void aiClassify(uint32_t player, ViewRecord* view) {
    // On this early return the lists keep the content of the previous step.
    if (aiLists() == nullptr || player >= kPlayerCount) return;
    AiLists& l = *aiLists();
    l.ownBuildings.clear();
    l.ownUnits.clear();
    l.visibleHostiles.clear();
    l.otherHostiles.clear();
    l.pending.clear();
    l.guardSites.clear();
    l.attackTargets.clear();
    l.depositSites.clear();
    l.compactSites.clear();
    l.buildingSites.clear();
    l.producibleTypes.clear();
    l.research.clear();
    for (uint32_t& m : l.moveMasks) m = kAiNoMoveMask;
    l.headquarters = nullptr;
    l.producerKinds = 0;
    l.player = player;
    l.view = view;

    // The order matters: classifyPlans looks for products in the buildings that classifyUnits
    // found, the masks come from the own units, and the map scan needs the masks as well as both
    // own lists and the visible hostiles for its distances.
    classifyUnits(player, view);
    classifyPlans(player);
    classifyMasks();
    aiScanMap(player, view);
    classifyProducers(player);
    for (const AiObjectEntry& h : l.visibleHostiles.all()) {
        if (h.object == nullptr) continue;
        const AiPoint p = aiNodePoint(h.object->node);
        l.attackTargets.push({p.x, p.y, h.object, h.object->node});
    }
    classifyResearch(player);
}
