// The drives of the small level, built from its own type files on its own
// map: every drive unit of player 1, ordered to a free spot near it, gets
// there within a bounded number of ticks through the path search and its
// class's drive step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine3d/map_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/file_services.h"
#include "platform/map_record.h"
#include "platform/memory.h"
#include "support/game_levels.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "world/effects.h"
#include "world/level_file.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/path_grid.h"
#include "world/speed_control.h"
#include "world/shots.h"
#include "world/unit_orders.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

using game_data::findDataFile;

// Each UTF-16 unit is cut to a single char, so only names whose characters fit in one byte come
// through unchanged.
std::string narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

std::string withExtension(std::string name, const std::string& extension) {
    const size_t slash = name.find_last_of('\\');
    const size_t dot = name.find_last_of('.');
    // A dot counts only when it follows the last backslash. With "eff", "a\b.x" becomes "a\b.eff",
    // while "a.b\c" keeps its folder's dot and becomes "a.b\c.eff".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    return name + "." + extension;
}

// Stands in the viewMap slot for the tests, through viewMap_ below. It answers with the map the
// test put in the view, and a null view gives a null map.
const MapRecord* mapOfView(const ViewRecord* view) { return view != nullptr ? view->map : nullptr; }

// The data files are built once for the suite and written out anew for each test. The test's body
// creates the pools, the types and the path grid; TearDown gives them all back.
class DriveLevel : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
        files_ = new std::vector<DataFile>(game_data::levelDataFiles());
    }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
        memShutdown();
    }
    void SetUp() override { game_data::writeDataFiles(".", *files_); }
    // Also runs when an ASSERT ended the body early, so a free here may come before its pool was
    // ever created.
    void TearDown() override {
        pathFreeGrid();
        unitTableFree();
        objPoolFree();
        nodePoolFree(&view_);
        unitTypeForgetAll();
        shotPoolFree();
        effectPoolFree();
    }

    // The span points into files_, or into a static empty record when the name is missing, so it
    // stays valid after the return. A missing name records a failure and the caller goes on with
    // no bytes.
    static std::span<const uint8_t> bytes(const std::string& name) {
        const DataFile* f = findDataFile(*files_, name);
        EXPECT_NE(f, nullptr) << name;
        static const DataFile none{};
        return f != nullptr ? f->bytes : none.bytes;
    }

    void loadTypes(const LevelFile& level) {
        effectInstall();
        shotInstall();
        const std::pair<LevelTypeList, const char*> lists[] = {{LevelTypeList::effect, "eff"},
                                                               {LevelTypeList::shot, "sht"},
                                                               {LevelTypeList::model, "mdl"},
                                                               {LevelTypeList::unit, "arm"}};
        // The order counts: effects are registered before the shots, and models before the units
        // whose parts name them.
        for (const auto& [list, extension] : lists) {
            for (uint32_t i = 0; i < level.typeFileCount(list); ++i) {
                const std::string name = withExtension(narrow(level.typeFileName(list, i)), extension);
                const Result<> loaded = list == LevelTypeList::effect ? effectTypeLoad(bytes(name))
                                        : list == LevelTypeList::shot ? shotTypeLoad(bytes(name))
                                        : list == LevelTypeList::model ? objTypeLoad(bytes(name))
                                                                       : unitTypeLoad(bytes(name));
                ASSERT_TRUE(loaded.has_value()) << name;
                // Runs after each shot file, not once after the list; the effect list is complete
                // by then.
                if (list == LevelTypeList::shot) {
                    ASSERT_TRUE(effectResolveIds().has_value());
                }
            }
        }
    }

    InTempDir dir_;
    static inline std::vector<DataFile>* files_ = nullptr;
    ViewRecord view_{};
    // Must stay unchanged once the map is checked: view_.map comes from this buffer and is used
    // until TearDown has run.
    std::vector<uint8_t> map_;
    SlotOverride<decltype(modelWorldRoutines.viewMap)> viewMap_{modelWorldRoutines.viewMap, mapOfView};
};

TEST_F(DriveLevel, EveryDriveOfTheSmallLevelReachesAGoalNearIt) {
    const Result<LevelFile> level = levelFileCheck(bytes(game_data::kSmallLevel));
    ASSERT_TRUE(level.has_value());
    const std::string mapName = narrow(level->name(lev::kMapName));
    // A writable copy, so that the files shared by the suite stay as they were built.
    map_.assign(bytes(mapName).begin(), bytes(mapName).end());
    const Result<MapRecord*> map = mapRecordCheck(map_.data(), static_cast<uint32_t>(map_.size()));
    ASSERT_TRUE(map.has_value());

    ASSERT_TRUE(nodePoolCreate(&view_).has_value());
    // mapOfView reads this field, so it is set before any unit is created.
    view_.map = *map;
    ASSERT_TRUE(objPoolAlloc().has_value());  // fills the class method rows
    ASSERT_TRUE(unitTableAllocBlock(&view_).has_value());
    loadTypes(*level);
    ASSERT_TRUE(pathAllocGrid(*map).has_value());
    pathBuildTerrain(*map);

    namespace id = game_data::unit_id;
    const uint32_t drives[] = {id::kJeep, id::kTank, id::kWalker, id::kCopter, id::kBuilder, id::kBoat};
    for (const uint32_t typeId : drives) {
        SCOPED_TRACE(typeId);
        // The level's own unit of that type for player 1.
        bool found = false;
        LevelObject start{};
        for (uint32_t i = 0; i < level->objectCount() && !found; ++i) {
            const LevelObject o = level->object(i);
            if (o.player == 1 && o.typeId == typeId) {
                start = o;
                found = true;
            }
        }
        ASSERT_TRUE(found);
        // Only this one unit is built from the level's objects, and it is destroyed at the end of
        // its turn, so each drive has the map to itself.
        const Result<UnitRecord*> created =
            unitCreate(&view_, typeId, 1, start.x, start.y, static_cast<Angle16>(start.heading), 0);
        ASSERT_TRUE(created.has_value());
        UnitRecord* unit = *created;
        ObjectRecord* lead = unit->lead;
        const uint32_t objectClass = lead->type->objectClass;
        // The lead type's siteRule picks the routine that places the unit's root node at the start
        // spot.
        ModelPlacementTable[lead->type->siteRule](&view_, *unit->node, start.x, start.y, lead->type->placementHeight);

        // The first free spot of a few around the unit, two map cells or so away.
        const WorldPoint offsets[] = {{0x1400, 0}, {-0x1400, 0}, {0, 0x1400}, {0, -0x1400},
                                      {0xe00, 0xe00}, {-0xe00, -0xe00}, {0xe00, -0xe00}, {-0xe00, 0xe00}};
        // Stays empty when no offset fits. The straight offsets are 0x1400 = 5120 units long; the
        // diagonal ones, 0xe00 = 3584 on each axis, come to about 5068, so all goals are nearly
        // equally far.
        std::optional<WorldPoint> goal;
        for (const WorldPoint& o : offsets) {
            const int32_t x = start.x + o.x;
            const int32_t y = start.y + o.y;
            // Free for the unit's classes and clear of every other unit (the
            // map is not explored yet, so the placement test would refuse).
            if (pathCellFree(y, x, static_cast<uint32_t>(lead->type->sizeClass),
                             static_cast<uint32_t>(lead->type->terrainClass)) &&
                !motionFindOverlapAt(y, x, lead->type, &view_)) {
                // WorldPoint takes x first, while both tests above take y first.
                goal = WorldPoint{x, y};
                break;
            }
        }
        ASSERT_TRUE(goal.has_value()) << "no free spot near the unit";

        orderMove(unit, goal->x, goal->y);
        int ticks = 0;
        // Ends when the order's moving flag drops or after 3000 ticks. The flag also drops if an
        // order is given up, so the tick count alone does not show arrival; the position checks
        // below do.
        for (; ticks < 3000 && (unit->orderFlags & kOrderMoving) != 0; ++ticks) {
            objectClassMethods.clsThink[objectClass](lead, &view_);
        }
        const WorldPoint at = orderPosition(unit);
        EXPECT_LT(ticks, 3000) << "class " << objectClass;
        // Widened to 64 bits before subtracting, so the difference cannot overflow. Each axis is
        // held to the distance on its own.
        EXPECT_LT(std::abs(int64_t{at.x} - goal->x), kOrderArriveDistance) << "class " << objectClass;
        EXPECT_LT(std::abs(int64_t{at.y} - goal->y), kOrderArriveDistance) << "class " << objectClass;
        // Removed before the next type's turn, so that it cannot block that unit's start, goal or
        // path.
        unitDestroy(unit, &view_);
    }
}

}  // namespace
