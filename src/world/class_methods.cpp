/*
 * Fills the per-class method tables and implements the footprints, the position and placement
 * tests and the placing step behind them. clsInstallMethods chooses routines by class from
 * constant tables, then replaces the tests of the factory and the extractor, and hooks routines
 * into the path, motion and model code. A placement test judges a type at given coordinates; a
 * position test judges an existing object at its node. Once a building stands, clsBuildingOnPlaced
 * clears scenery and debris, levels the ground and may use up the builder that gave it reach. The
 * tables must be installed before objects are tested, marked or placed through them.
 */
#include "world/class_methods.h"

#include <algorithm>

#include "engine3d/map_lattice.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/map_record.h"
#include "world/area_ops.h"
#include "world/class_arith.h"
#include "world/damage.h"
#include "world/drive_classes.h"
#include "world/effects.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/path_grid.h"
#include "world/speed_control.h"
#include "world/units.h"

using namespace cls_arith;

namespace {

constexpr uint32_t kClassScenery = 0;
constexpr uint32_t kClassDrive = 1;
constexpr uint32_t kClassTracked = 2;
constexpr uint32_t kClassWalker = 3;
constexpr uint32_t kClassFactory = 13;
constexpr uint32_t kClassExtractor = 14;
constexpr uint32_t kClassDebris = 12;
constexpr uint32_t kClassPowerPlant = 16;
constexpr uint32_t kClassCraft = 17;
constexpr uint32_t kClassBuilder = 18;
constexpr uint32_t kClassWaterDrive = 19;
constexpr uint32_t kSiteRuleWater = 1;
constexpr uint32_t kExitGroup = 5;
constexpr uint32_t kExitIndex = 1;
constexpr uint32_t kEffectStartsAsUnit = kEffectOwnerUnit;

// The classes whose footprint is soft, solid or none, and the building
// classes (classes 4, 10, 11, 13 .. 16, 20, 22, 23).
constexpr std::array<char, kObjectClassCount> kFootprintKind{
    's', 's', 's', 's', 'S', '-', '-', '-', '-', '-', 'S', 'S',
    'S', 'S', 'S', 'S', 'S', 's', 's', 's', 'S', '-', 'S', 's'};
// Debris (12) has a solid footprint but is not a building, so it gets the default tests and the
// default placing step.
constexpr std::array<bool, kObjectClassCount> kBuildingClass{
    false, false, false, false, true,  false, false, false, false, false, true,  true,
    false, true,  true,  true,  true,  false, false, false, true,  false, true,  true};
// Classes 1 to 3 and 17 to 19. No class is set both here and in kBuildingClass, so the order of
// the two tests in clsInstallMethods does not matter.
constexpr std::array<bool, kObjectClassCount> kDriveClass{
    false, true,  true,  true,  false, false, false, false, false, false, false, false,
    false, false, false, false, false, true,  true,  true,  false, false, false, false};

// An object without a unit counts as owned by player 0.
uint32_t ownerOf(const ObjectRecord* object) { return object->unit != nullptr ? object->unit->owner : 0; }

const MapRecord* mapOf(const ViewRecord* view) { return view != nullptr ? view->map : nullptr; }

// The lead object of a unit node of the active list, or none.
ObjectRecord* unitObject(const SceneNode* node) {
    // The kind is tested first because the owner pointer is read as an ObjectRecord only for a
    // unit part.
    if (node->kind != kNodeKindUnitPart || node->owner == nullptr) return nullptr;
    auto* object = static_cast<ObjectRecord*>(node->owner);
    return object->type != nullptr && object->node != nullptr ? object : nullptr;
}

// Calls visit(node, object) for every unit node of the view's active list;
// the next node is read first, so a visit may take its node off the list.
template <class Visit>
void forUnitNodes(const ViewRecord* view, Visit visit) {
    if (view == nullptr) return;
    SceneNode* next = nullptr;
    for (SceneNode* node = view->activeHead; node != nullptr; node = next) {
        // Only the visited node may leave the list during a visit; if the node already read as
        // next were removed, the walk would go on from a stale node.
        next = node->next;
        ObjectRecord* object = unitObject(node);
        if (object != nullptr) visit(node, object);
    }
}

// A builder that is destroyed or being recycled no longer gives reach for new buildings, nor can
// it be used up by one.
bool builderCounts(const ObjectRecord* object) { return (object->flags & (kObjDestroyed | kObjRecycling)) == 0; }

int32_t modelBase(const SceneNode* node) { return node->model != nullptr ? node->model->groundHeight : 0; }

// The ground height a building's site is judged at: its node less its
// height above the ground and its model's base.
int32_t buildingGround(const ObjectRecord* object) {
    const SceneNode& node = *object->node;
    // With a node at height 500, a placement height of 20 and a model base of 30, the site is
    // judged at 450.
    return wsub(wsub(nodeZ(node), object->type->placementHeight), modelBase(&node));
}

// A rule outside the table falls back to test 0 instead of indexing past its end.
SiteTest siteTestOf(uint32_t rule) { return SiteRuleTable.test[rule < kSiteRules ? rule : 0]; }
// Used for a building that already has a node: every rule but water is judged by test 0, while
// siteTestOf applies the type's own rule when a site is chosen.
SiteTest landOrWater(uint32_t rule) { return SiteRuleTable.test[rule == kSiteRuleWater ? kSiteRuleWater : 0]; }

bool siteAccepts(SiteTest test, const ViewRecord* view, int32_t x, int32_t y, int32_t radius, int32_t height) {
    const MapRecord* map = mapOf(view);
    // Without a map no site is accepted; ownerKnows refuses in the same way.
    return map != nullptr && test(map, x, y, radius, height);
}

bool ownerKnows(const ViewRecord* view, int32_t x, int32_t y, uint32_t player) {
    const MapRecord* map = mapOf(view);
    return map != nullptr && mapIsKnown(map, x, y, player);
}

void countRefusal() { ++exitBlockCount; }

// The factory type's exit point (group 5, index 1 of its model) turned by
// the heading and moved to (x, y); none without one.
std::optional<Vec2> plannedExit(const ObjectType* type, int32_t x, int32_t y, Angle16 heading) {
    // Works from the type's root model because no node exists yet at planning time; worldExit does
    // the same job for an object that has one.
    const ObjectModelNode* root = type->rootNode;
    if (root == nullptr || root->model == nullptr) return std::nullopt;
    Vec3 point{};
    if (!modelPointGet(*root->model, kExitGroup, kExitIndex, point)) return std::nullopt;
    const Vec2 along = angToVec2(heading, point.x);
    // The point's x runs along the heading and its y a quarter turn further on; its height is not
    // used.
    const Vec2 across = angToVec2(wadd(heading, 0x4000), point.y);
    return Vec2{wadd(x, wadd(along.x, across.x)), wadd(y, wadd(along.y, across.y))};
}

std::optional<Vec2> worldExit(const ObjectRecord* factory) {
    const SceneNode* node = factory->node;
    if (node == nullptr) return std::nullopt;
    const ModelNamedPoint* exit = modelPointFind(*node, kExitGroup, kExitIndex);
    if (exit == nullptr) return std::nullopt;
    // Goes through the node's own transform, so the exit follows the factory as it actually
    // stands.
    const Vec3 at = modelPointToWorld(*node, *exit);
    return Vec2{at.x, at.y};
}

// The cell nearest (x, y) inside the map, or none.
std::optional<ConstMapCell> nearestCell(const MapRecord* map, int32_t x, int32_t y) {
    if (map == nullptr) return std::nullopt;
    const ConstMapRecordView view = ConstMapRecordView::of(map);
    const LatticePoint p = mapWorldToLattice(x, y);
    // Lattice coordinates carry 12 fraction bits; adding half a cell before the shift rounds to
    // the nearest. 0x17ff gives column 1, 0x1800 gives column 2.
    const int32_t column = wadd(p.column, kFix12One / 2) >> 12;
    const int32_t row = wadd(p.row, kFix12One / 2) >> 12;
    // Tested after rounding, so a point up to half a cell outside the low edge still belongs to
    // cell 0. Negative values must go before the unsigned comparisons below.
    if (column < 0 || row < 0) return std::nullopt;
    if (static_cast<uint32_t>(column) >= view.width() || static_cast<uint32_t>(row) >= view.height()) {
        return std::nullopt;
    }
    return view.cell(static_cast<uint32_t>(row), static_cast<uint32_t>(column));
}

// The extractor's resource lies in the cell nearest the site. The kind is
// a type field: only the two resource bits of a cell are a kind.
bool resourceAt(const ObjectType* type, const ViewRecord* view, int32_t x, int32_t y) {
    const auto cell = nearestCell(mapOf(view), x, y);
    const int32_t kind = type->classValues[0];
    // The kind becomes a shift count below, so any value but 0 and 1 is refused first.
    if (!cell || kind < 0 || kind > 1) return false;
    // Kind 0 tests the kCellResourceA bit itself, kind 1 the bit above it.
    return (cell->word(kCellFlags) & (kCellResourceA << kind)) != 0;
}

// The object's footprint: its class's routine.
void markFootprint(void* object) {
    // The path code holds these two as callbacks with an untyped pointer; whatever is passed in
    // must be an ObjectRecord. An object without a type has no class to dispatch on and is left
    // alone.
    auto* record = static_cast<ObjectRecord*>(object);
    if (record->type == nullptr) return;
    objectClassMethods.clsMarkFootprint[record->type->objectClass](record);
}
void unmarkFootprint(void* object) {
    auto* record = static_cast<ObjectRecord*>(object);
    if (record->type == nullptr) return;
    objectClassMethods.clsUnmarkFootprint[record->type->objectClass](record);
}

// Does nothing, so that aiControlBuilder can be called even when no other routine has been set.
void noBuilderControl(const ObjectType*, UnitRecord*, uint32_t, ViewRecord*) {}

}  // namespace

// Raised by countRefusal when a factory exit is refused or blocked, and also when an extractor
// site has no resource.
uint32_t exitBlockCount = 0;

// Initialised at compile time, so the default is in place before any start-up code runs.
constinit ClassRoutines classRoutines{
    .aiControlBuilder = noBuilderControl,
};

// ---- Installers ------------------------------------------------------------------

void clsInstallMethods() {
    ObjectClassMethods& m = objectClassMethods;
    for (uint32_t c = 0; c < kObjectClassCount; ++c) {
        switch (kFootprintKind[c]) {
        case 'S':
            m.clsMarkFootprint[c].set(clsMarkSolidFootprint);
            m.clsUnmarkFootprint[c].set(clsUnmarkSolidFootprint);
            break;
        case 's':
            m.clsMarkFootprint[c].set(clsMarkSoftFootprint);
            m.clsUnmarkFootprint[c].set(clsUnmarkSoftFootprint);
            break;
        default:
            m.clsMarkFootprint[c].set(clsDefaultMarkFootprint);
            m.clsUnmarkFootprint[c].set(clsDefaultUnmarkFootprint);
            break;
        }
        // Each class gets its position test, placement test and placing step as one set.
        // clsIsBuildingClass relies on this set to recognise a building.
        if (kBuildingClass[c]) {
            m.clsCheckPosition[c].set(clsBuildingCheckPosition);
            m.clsCheckPlacement[c].set(clsBuildingCheckPlacement);
            m.clsOnPlaced[c].set(clsBuildingOnPlaced);
        } else if (kDriveClass[c]) {
            m.clsCheckPosition[c].set(clsDriveCheckPosition);
            m.clsCheckPlacement[c].set(clsDriveCheckPlacement);
            m.clsOnPlaced[c].set(clsDefaultOnPlaced);
        } else {
            m.clsCheckPosition[c].set(clsDefaultCheckPosition);
            m.clsCheckPlacement[c].set(clsDefaultCheckPlacement);
            m.clsOnPlaced[c].set(clsDefaultOnPlaced);
        }
    }
    // These must follow the loop, which has just given classes 13 and 14 the general building
    // tests. Their own versions call the general test first and then add a condition.
    m.clsCheckPosition[kClassFactory].set(cls13CheckPosition);
    m.clsCheckPlacement[kClassFactory].set(cls13CheckPlacement);
    m.clsCheckPosition[kClassExtractor].set(cls14CheckPosition);
    m.clsCheckPlacement[kClassExtractor].set(cls14CheckPlacement);
    // Scenery and the power plant have no behaviour of their own per tick beyond the emitters and
    // the damage smoke.
    m.clsThink[kClassScenery].set(clsEmitterThink);
    m.clsThink[kClassPowerPlant].set(clsEmitterThink);

    // The drives.
    m.clsThink[kClassDrive].set(cls01Think);
    m.clsThink[kClassTracked].set(cls02Think);
    m.clsThink[kClassWalker].set(cls03Think);
    m.clsThink[kClassCraft].set(cls17Think);
    m.clsThink[kClassBuilder].set(cls18Think);
    m.clsThink[kClassWaterDrive].set(cls19Think);
    m.clsUpdateSound[kClassDrive].set(cls01Sound);
    m.clsUpdateSound[kClassTracked].set(cls02Sound);
    m.clsUpdateSound[kClassWalker].set(cls03Sound);
    m.clsUpdateSound[kClassCraft].set(cls17Sound);
    m.clsUpdateSound[kClassBuilder].set(cls18Sound);
    m.clsUpdateSound[kClassWaterDrive].set(cls19Sound);
    for (uint32_t c : {kClassDrive, kClassBuilder, kClassWaterDrive}) m.clsOnAdded[c].set(clsDefaultOnAdded);
    m.clsOnAdded[kClassTracked].set(cls02OnAdded);
    m.clsOnAdded[kClassWalker].set(cls03OnAdded);
    m.clsOnAdded[kClassCraft].set(cls17OnAdded);
    for (uint32_t c : {kClassDrive, kClassTracked, kClassWalker, kClassCraft, kClassBuilder, kClassWaterDrive}) {
        m.clsOnRemoved[c].set(clsDefaultOnRemoved);
        m.clsToOffsets[c].set(clsDefaultToOffsets);
        m.clsFromOffsets[c].set(clsDefaultFromOffsets);
    }

    // The path, motion and model code reach the class routines through these tables, so the hooks
    // have to be set before that code needs them.
    pathWorldRoutines.clsMarkFootprint.set(markFootprint);
    pathWorldRoutines.clsUnmarkFootprint.set(unmarkFootprint);
    motionRoutines.clsExitBlocked.set(clsExitBlocked);
    modelWorldRoutines.clsArticulatedReset.set(clsArticulatedReset);
    modelWorldRoutines.clsArticulatedSolve.set(clsArticulatedSolve);
}

bool clsIsBuildingClass(uint32_t objectClass) {
    // Asks the installed method, not kBuildingClass, so the answer is false for every class until
    // clsInstallMethods has run. Giving a building class another placing step would also make it
    // stop counting as a building. The range test must come first because it guards the index.
    return objectClass < kObjectClassCount && objectClassMethods.clsOnPlaced[objectClass].holds(clsBuildingOnPlaced);
}

// ---- Footprints ------------------------------------------------------------------

void clsMarkSolidFootprint(ObjectRecord* object) {
    const int32_t radius = object->type->footprintRadius;
    // The same conditions as in clsUnmarkSolidFootprint, so each mark has a matching unmark. The
    // path routines take y before x.
    if (radius == 0 || object->node == nullptr) return;
    pathMarkBlocked(radius, nodeY(*object->node), nodeX(*object->node));
}

void clsUnmarkSolidFootprint(ObjectRecord* object) {
    const int32_t radius = object->type->footprintRadius;
    if (radius == 0 || object->node == nullptr) return;
    // Unmarks at the node's present position, so a solid object must be unmarked before it is
    // moved and marked again afterwards.
    pathUnmarkBlocked(radius, nodeY(*object->node), nodeX(*object->node));
}

void clsMarkSoftFootprint(ObjectRecord* object) {
    if (object->node == nullptr) return;
    const WorldPoint at{nodeX(*object->node), nodeY(*object->node)};
    // Remembered for clsUnmarkSoftFootprint, which must clear the same cells even after the unit
    // has driven on.
    if (object->unit != nullptr) object->unit->footprintAt = at;
    pathMarkCostly(object->type->footprintRadius, at.y, at.x);
}

void clsUnmarkSoftFootprint(ObjectRecord* object) {
    // Where the mark was made: the node may have moved since.
    WorldPoint at{};
    if (object->unit != nullptr) {
        // A unit marked at (100, 200) that now stands at (130, 200) is unmarked at (100, 200).
        // This also works when the node is already gone; an object without a unit has only its
        // node to go by.
        at = object->unit->footprintAt;
    } else if (object->node != nullptr) {
        at = {nodeX(*object->node), nodeY(*object->node)};
    } else {
        return;
    }
    pathUnmarkCostly(object->type->footprintRadius, at.y, at.x);
}

// ---- Position and placement tests --------------------------------------------

bool clsDriveCheckPosition(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    const SceneNode& node = *object->node;
    const int32_t x = nodeX(node);
    const int32_t y = nodeY(node);
    // The cell must be free for the type's size and terrain class, the sweep must hit nothing, and
    // the owner must know the spot. The object needs a node, which is not tested here.
    return pathCellFree(y, x, static_cast<uint32_t>(type->sizeClass), static_cast<uint32_t>(type->terrainClass)) &&
           motionSweep(y, x, object, view) == nullptr && ownerKnows(view, x, y, ownerOf(object));
}

// An empty result means refused and 0 means allowed, so callers must test for a value and not for
// nonzero. Ground height, heading, margin and flags play no part for a drive.
std::optional<int32_t> clsDriveCheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                              int32_t y, int32_t, Angle16, int32_t, uint32_t) {
    if (!pathCellFree(y, x, static_cast<uint32_t>(type->sizeClass), static_cast<uint32_t>(type->terrainClass))) {
        return std::nullopt;
    }
    if (motionFindOverlapAt(y, x, type, view)) return std::nullopt;
    if (!ownerKnows(view, x, y, player)) return std::nullopt;
    return 0;
}

bool clsBuildingCheckPosition(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    SceneNode* own = object->node;
    const int32_t x = nodeX(*own);
    const int32_t y = nodeY(*own);
    if (motionFindOverlapBuilding(own, y, x, object, view)) return false;
    // The footprint is judged against the ground height the building itself implies, not against a
    // height given by a caller.
    if (!siteAccepts(landOrWater(type->siteRule), view, x, y, type->footprintRadius, buildingGround(object))) {
        return false;
    }
    const uint32_t owner = ownerOf(object);
    if (!ownerKnows(view, x, y, owner)) return false;
    bool reached = false;
    forUnitNodes(view, [&](const SceneNode* node, const ObjectRecord* other) {
        // The walk cannot be stopped early; once reached is set, the remaining nodes are just
        // skipped. The building's own node is left out, or it would give reach to itself.
        if (reached || node == own || ownerOf(other) != owner || other->type->buildRadius == 0) return;
        // Summed in 64 bits so that two large radii cannot overflow. With radii 300 and 50 the
        // reach is 350, and a neighbour offset by (210, 280), exactly 350 away, still counts.
        const int64_t reach = static_cast<int64_t>(other->type->buildRadius) + type->buildRadius2;
        if (withinRadius(nodeX(*node), nodeY(*node), x, y, reach)) reached = true;
    });
    return reached;
}

std::optional<int32_t> clsBuildingCheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type,
                                                 int32_t x, int32_t y, int32_t groundHeight, Angle16, int32_t margin,
                                                 uint32_t flags) {
    if (motionFindOverlapSite(flags, type->footprintRadius, y, x, view)) return std::nullopt;
    if (!siteAccepts(siteTestOf(type->siteRule), view, x, y, type->footprintRadius, groundHeight)) {
        return std::nullopt;
    }
    if (!ownerKnows(view, x, y, player)) return std::nullopt;

    // Without this flag any one neighbour in reach settles the matter; with it all of them are
    // visited, because the answer depends on the nearest.
    const bool report = (flags & kPlaceReportDistance) != 0;
    bool found = false;
    WideSquare nearest = 0;
    int32_t nearestRadius = 0;
    forUnitNodes(view, [&](const SceneNode* node, const ObjectRecord* other) {
        if (found && !report) return;
        const ObjectType* otherType = other->type;
        const int32_t r0 = otherType->buildRadius;
        if (ownerOf(other) != player || r0 == 0) return;
        // A builder gives reach only when the caller permits builders and it is neither destroyed
        // nor being recycled; other types with a build radius are not filtered this way.
        if (otherType->objectClass == kClassBuilder &&
            ((flags & kPlaceNoBuilders) != 0 || !builderCounts(other))) {
            return;
        }
        // The margin widens the reach, so a site can be accepted that lies further out than the
        // two radii allow. The result then tells the caller by how much.
        const int64_t reach = static_cast<int64_t>(r0) + margin + type->buildRadius2;
        const WideSquare d2 = distSquared(nodeX(*node), nodeY(*node), x, y);
        if (d2 > squareOf(reach)) return;
        if (!found || d2 < nearest) {
            // The radius is kept together with the distance, since the distance reported below is
            // measured from the edge of that same neighbour's radius.
            nearest = d2;
            nearestRadius = r0;
        }
        found = true;
    });
    if (!found) return std::nullopt;
    if (!report) return 0;
    const int64_t beyond = std::max<int64_t>(0, static_cast<int64_t>(rootOf(nearest)) - nearestRadius);
    // With the nearest neighbour 500 away, its radius 300 and the type's own 50, beyond is 200 and
    // the result 150. Both steps stop at 0, so a site within normal reach reports 0.
    return static_cast<int32_t>(std::max<int64_t>(0, beyond - type->buildRadius2));
}

std::optional<int32_t> cls13CheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                           int32_t y, int32_t groundHeight, Angle16 heading, int32_t margin,
                                           uint32_t flags) {
    // The building itself is tested first; the exit is looked at only for a site that is otherwise
    // good, so only then can the refusal count rise.
    const auto result = clsBuildingCheckPlacement(view, player, type, x, y, groundHeight, heading, margin, flags);
    if (!result) return result;
    const auto exit = plannedExit(type, x, y, heading);
    // A model without an exit point is judged as a plain building.
    if (!exit) return result;
    // The circle around the exit must be free and pass the same site rule, at the building's
    // ground height and not at a height of its own.
    if (motionFindOverlapSite(flags, kClsExitRadius, exit->y, exit->x, view) ||
        !siteAccepts(siteTestOf(type->siteRule), view, exit->x, exit->y, kClsExitRadius, groundHeight)) {
        countRefusal();
        return std::nullopt;
    }
    return result;
}

bool cls13CheckPosition(ObjectRecord* object, ViewRecord* view) {
    if (!clsBuildingCheckPosition(object, view)) return false;
    const auto exit = worldExit(object);
    // Without an exit point the building test alone decides, as in cls13CheckPlacement.
    if (!exit) return true;
    if (motionFindOverlapBuilding(object->node, exit->y, exit->x, kClsExitRadius, view) ||
        !siteAccepts(landOrWater(object->type->siteRule), view, exit->x, exit->y, kClsExitRadius,
                     buildingGround(object))) {
        countRefusal();
        return false;
    }
    return true;
}

std::optional<int32_t> cls14CheckPlacement(ViewRecord* view, uint32_t player, const ObjectType* type, int32_t x,
                                           int32_t y, int32_t groundHeight, Angle16 heading, int32_t margin,
                                           uint32_t flags) {
    const auto result = clsBuildingCheckPlacement(view, player, type, x, y, groundHeight, heading, margin, flags);
    if (!result) return result;
    // Comes after the general test, so a site refused for another reason is not counted as lacking
    // a resource. The result, including a reported distance, is passed on unchanged.
    if (!resourceAt(type, view, x, y)) {
        countRefusal();
        return std::nullopt;
    }
    return result;
}

bool cls14CheckPosition(ObjectRecord* object, ViewRecord* view) {
    if (!clsBuildingCheckPosition(object, view)) return false;
    // The resource is looked up again under the node's present position, by the same nearest-cell
    // rule as at planning.
    if (!resourceAt(object->type, view, nodeX(*object->node), nodeY(*object->node))) {
        countRefusal();
        return false;
    }
    return true;
}

bool clsExitBlocked(const ObjectRecord* factory, int32_t radius, int32_t y, int32_t x) {
    // Passes on the answer of the motion code and only adds the count, so every blocked query
    // raises exitBlockCount, even a repeated one for the same factory.
    const bool blocked = motionExitNear(factory, radius, y, x);
    if (blocked) countRefusal();
    return blocked;
}

// ---- A building is placed --------------------------------------------------------

bool clsExitCovered(const ObjectRecord* factory, const ObjectRecord* object) {
    const auto exit = worldExit(factory);
    if (!exit || object->node == nullptr) return false;
    // The object covers the exit when its collision circle touches the exit circle; the sum is
    // made in 64 bits.
    const int64_t reach = static_cast<int64_t>(object->type->collisionRadius) + kClsExitRadius;
    return withinRadius(nodeX(*object->node), nodeY(*object->node), exit->x, exit->y, reach);
}

namespace {

bool treeOverlaps(const SceneNode& building, int32_t radius, const ObjectRecord* object, uint32_t depth) {
    // Ends the recursion: a missing child, type or node cuts off that whole branch, and the depth
    // limit stops a chain of attachments that is too long or loops back on itself.
    if (object == nullptr || object->type == nullptr || object->node == nullptr || depth > kSceneTreeMaxDepth) {
        return false;
    }
    const int64_t reach = static_cast<int64_t>(radius) + object->type->collisionRadius;
    if (withinRadius(nodeX(*object->node), nodeY(*object->node), nodeX(building), nodeY(building), reach)) {
        return true;
    }
    // The stored count is capped at the number of slots, so a larger value cannot read past the
    // array.
    const uint32_t count = std::min(object->attachmentCount, kObjectAttachmentSlots);
    for (uint32_t i = 0; i < count; ++i) {
        // One overlapping part anywhere in the tree is enough, so a small base with a wide
        // attachment is found as well.
        if (treeOverlaps(building, radius, object->slots[i].child, depth + 1)) return true;
    }
    return false;
}

}  // namespace

bool clsTreeOverlap(const ObjectRecord* building, const ObjectRecord* object) {
    if (building->node == nullptr) return false;
    return treeOverlaps(*building->node, building->type->collisionRadius, object, 0);
}

// Runs three steps in order: clear what stands in the way, level the ground, then settle which
// neighbour gave the building its reach. The object must already have its node, type and final
// position.
void clsBuildingOnPlaced(ObjectRecord* object, ViewRecord* view) {
    const ObjectType* type = object->type;
    SceneNode* own = object->node;
    const int32_t x = nodeX(*own);
    const int32_t y = nodeY(*own);
    const bool factory = type->objectClass == kClassFactory;

    forUnitNodes(view, [&](SceneNode* node, ObjectRecord* other) {
        if (node == own) return;
        const uint32_t cls = other->type->objectClass;
        // Only scenery and debris are cleared; units and other buildings are never damaged by this
        // step.
        if (cls != kClassScenery && cls != kClassDebris) return;
        // For a factory the exit is cleared as well, so that new units are not held up by a tree
        // or a wreck in front of it.
        if ((factory && clsExitCovered(object, other)) || clsTreeOverlap(object, other)) {
            // Points from the building toward the object, so the damage comes with a direction
            // away from the new building.
            const Angle16 direction = angAtan2(wsub(nodeY(*node), y), wsub(nodeX(*node), x));
            motionRoutines.combatDamageAt(other, kClsClearDamage, direction);
        }
    });

    // Types with this flag leave the ground as it is. For the others the footprint is levelled to
    // the height the building was judged at.
    if ((type->flags & kObjTypeFirstPass) == 0 && view != nullptr && view->map != nullptr) {
        areaFlatten(view->map, x, y, type->footprintRadius, buildingGround(object));
    }

    const uint32_t owner = ownerOf(object);
    uint32_t buildings = 0;
    ObjectRecord* lastBuilder = nullptr;
    forUnitNodes(view, [&](const SceneNode* node, ObjectRecord* other) {
        if (node == own || ownerOf(other) != owner || other->type->buildRadius == 0) return;
        const int64_t reach = static_cast<int64_t>(other->type->buildRadius) + type->buildRadius2;
        // Only neighbours whose build radius reaches the site matter, with the same sum of radii
        // as in clsBuildingCheckPosition.
        if (!withinRadius(nodeX(*node), nodeY(*node), x, y, reach)) return;
        if (other->type->objectClass == kClassBuilder) {
            // With several builders in reach the last one in list order is taken, which has to
            // come out the same on every machine.
            if (builderCounts(other)) lastBuilder = other;
        } else {
            ++buildings;
        }
    });
    // Any other building in reach spares the builder: one builder and one power plant with a build
    // radius in range leave the builder untouched, the builder alone is used up.
    if (buildings != 0 || lastBuilder == nullptr) return;
    // The flag also makes builderCounts false, so the same builder cannot serve a second building.
    lastBuilder->flags |= kObjDestroyed;
    const SceneNode& at = *lastBuilder->node;
    // For a builder this type value is an effect id, with 0 for none; an id that yields no effect
    // simply shows nothing.
    const uint32_t effectId = static_cast<uint32_t>(lastBuilder->type->classValues[1]);
    EffectType* effect = effectId != 0 ? objectTypeLinks.effectTypeById(effectId) : nullptr;
    if (effect != nullptr) {
        (void)effectSpawn(view, effect, nodeX(at), nodeY(at), nodeZ(at), at.angles.roll, at.angles.elevation,
                          at.angles.heading, lastBuilder->unit, kEffectStartsAsUnit);
    }
}
