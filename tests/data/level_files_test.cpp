// The levels of the game's data set are read by the game's own readers:
// the level file and its technologies, the type files with their models,
// the map with its terrain textures, the unit, shot and effect sheets; the
// level objects build into units, and the small level holds what its tests
// rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "display/palette_file.h"
#include "display/sprite_set.h"
#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/texture_set.h"
#include "engine3d/view_window.h"
#include "platform/file_services.h"
#include "platform/map_record.h"
#include "platform/memory.h"
#include "support/engine_files.h"
#include "support/game_levels.h"
#include "support/temp_dir.h"
#include "world/effects.h"
#include "world/level_file.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/shots.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

using game_data::findDataFile;

// The level file holds its names in UTF-16, while the data set's names are plain char strings;
// cutting each unit to a char is enough for names of one-byte characters.
std::string narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

// The name with its extension replaced, as the loaders force it.
std::string withExtension(std::string name, const std::string& extension) {
    const size_t slash = name.find_last_of('\\');
    const size_t dot = name.find_last_of('.');
    // A dot inside a folder's name is no extension: "a.b\c" with "tec" becomes "a.b\c.tec", while
    // "a\c.x" becomes "a\c.tec".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    return name + "." + extension;
}

// Every test reads the same files, built once for the suite, but registers its types for itself.
// Tests that go through both levels call TearDown between them, so the second level starts with no
// types left from the first.
class LevelFiles : public testing::Test {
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
    // The bytes in files_ are not enough by themselves: mapLoadGraphics is handed only names, so
    // the files must lie in the working folder too.
    void SetUp() override { game_data::writeDataFiles(".", *files_); }
    // The pools' frees forget the registered types too.
    void TearDown() override {
        // Tests with a loop over the levels call this by hand, and googletest calls it once more
        // at the end. Each of these calls must therefore bear finding nothing left to forget or
        // free.
        unitTypeForgetAll();
        objTypeForgetAll();
        shotPoolFree();
        effectPoolFree();
    }

    // The result refers to an element of files_ or to a static empty record, so it outlives the
    // call. A missing name fails the test here, and the reader then gets no bytes.
    static const DataFile& file(const std::string& name) {
        const DataFile* f = findDataFile(*files_, name);
        EXPECT_NE(f, nullptr) << name;
        static const DataFile none{};
        return f != nullptr ? *f : none;
    }
    // The bytes belong to the whole suite. A reader that wants a writable buffer is given a copy
    // instead, as with the maps and pictures below.
    static std::span<const uint8_t> bytes(const std::string& name) { return file(name).bytes; }

    // Loads the types of the level's four lists in the loader's order.
    static void loadTypes(const LevelFile& level) {
        effectInstall();
        shotInstall();
        const std::pair<LevelTypeList, const char*> lists[] = {{LevelTypeList::effect, "eff"},
                                                               {LevelTypeList::shot, "sht"},
                                                               {LevelTypeList::model, "mdl"},
                                                               {LevelTypeList::unit, "arm"}};
        for (const auto& [list, extension] : lists) {
            // An empty list would pass the loop below without loading anything, so each list must
            // name at least one file.
            ASSERT_GT(level.typeFileCount(list), 0u) << extension;
            for (uint32_t i = 0; i < level.typeFileCount(list); ++i) {
                const std::string name = withExtension(narrow(level.typeFileName(list, i)), extension);
                // The list decides both the forced extension and the reader: an entry "x" of the
                // unit list is looked up as "x.arm" and goes to unitTypeLoad.
                Result<> loaded = list == LevelTypeList::effect ? effectTypeLoad(bytes(name))
                                  : list == LevelTypeList::shot ? shotTypeLoad(bytes(name))
                                  : list == LevelTypeList::model ? objTypeLoad(bytes(name))
                                                                 : unitTypeLoad(bytes(name));
                ASSERT_TRUE(loaded.has_value()) << name << " error " << std::hex << loaded.error();
                // The effect list came first, so every effect a shot can name is registered by
                // now. This is repeated after each shot file.
                if (list == LevelTypeList::shot) {
                    ASSERT_TRUE(effectResolveIds().has_value());
                }
            }
        }
    }

    InTempDir dir_;
    static inline std::vector<DataFile>* files_ = nullptr;
};

TEST_F(LevelFiles, EveryLevelFileAndWhatItNamesIsReadByItsReader) {
    for (const char* levelName : {game_data::kSmallLevel, game_data::kLargeLevel}) {
        SCOPED_TRACE(levelName);
        const Result<LevelFile> level = levelFileCheck(bytes(levelName));
        ASSERT_TRUE(level.has_value());
        EXPECT_TRUE(levelCheckHeader(bytes(levelName), u"level").has_value());

        const Result<std::unique_ptr<std::array<TechRecord, kTechCount>>> tech =
            techFileRead(bytes(withExtension(narrow(level->name(lev::kTechName)), "tec")));
        EXPECT_TRUE(tech.has_value());

        // The types must be registered before the objects are looked up by type id, and before the
        // shots' textures are checked further down.
        loadTypes(*level);
        // Every level object names a registered unit type; every type's
        // parts name registered object types.
        for (uint32_t i = 0; i < level->objectCount(); ++i) {
            EXPECT_TRUE(unitTypeById(level->object(i).typeId).has_value()) << level->object(i).typeId;
        }

        // The map and its graphics.
        const std::string mapName = narrow(level->name(lev::kMapName));
        // The map is checked in this copy, and the same buffer is then handed on as a MapRecord,
        // so it has to live until mapFreeGraphics.
        std::vector<uint8_t> map(bytes(mapName).begin(), bytes(mapName).end());
        ASSERT_TRUE(mapRecordCheck(map.data(), static_cast<uint32_t>(map.size())).has_value());
        std::u16string ground = level->name(lev::kTextureName);
        // Adds eight zero units behind the name. Read through c_str it is still the same name,
        // since the first zero ends it, but the buffer reaches further: a name of 20 units gets
        // 28.
        ground.resize(ground.size() + 8, u'\0');
        const std::u16string surface = level->name(lev::kSecondGraphicsName);
        const Result<> graphics = mapLoadGraphics(reinterpret_cast<MapRecord*>(map.data()), ground.c_str(), surface.c_str());
        EXPECT_TRUE(graphics.has_value()) << std::hex << graphics.error();
        // Asked while the level's shot types are registered and the map's graphics are loaded, so
        // it has to stand before mapFreeGraphics.
        EXPECT_TRUE(shotCheckTextures().has_value());
        mapFreeGraphics();

        // The shot and effect sheets and every unit sheet are texture sets
        // with their palettes.
        std::vector<std::string> sheets = {narrow(level->name(lev::kShotGraphicsName)),
                                           narrow(level->name(lev::kEffectGraphicsName))};
        // The level gives only the base name of the unit sheets: a base "x" stands for x0 to x9
        // and xA to xF. With the shot and the effect sheet that makes 18 sheets per level.
        for (const char letter : std::string("0123456789ABCDEF")) {
            sheets.push_back(narrow(level->name(lev::kUnitGraphicsName)) + letter);
        }
        for (const std::string& sheet : sheets) {
            SCOPED_TRACE(sheet);
            std::vector<uint8_t> picture(bytes(sheet + ".gfx").begin(), bytes(sheet + ".gfx").end());
            // The cast to SpriteSet below does no checking of its own, so a picture that fails
            // here must end the test first.
            ASSERT_TRUE(spriteValidate(picture.data(), static_cast<uint32_t>(picture.size())).has_value());
            Result<TextureSet*> set = dev3dSoftCreateTextureSet(reinterpret_cast<SpriteSet*>(picture.data()));
            ASSERT_TRUE(set.has_value());
            // Freed before picture, whose bytes the set was made from, goes out of scope at the
            // end of the turn.
            dev3dSoftFreeTextureSet(*set);
            EXPECT_TRUE(palValidate(bytes(sheet + ".pal").data(), static_cast<uint32_t>(bytes(sheet + ".pal").size()))
                            .has_value());
        }
        // Forgets this level's types, so the next level has to register everything it needs by
        // itself.
        TearDown();
    }
}

// Every model of the set registers, each with an id of its own.
TEST_F(LevelFiles, EveryModelRegistersWithAnIdOfItsOwn) {
    // Copies, because modelRegister is given writable bytes and the suite's files must stay as
    // they are.
    std::vector<DataFile> models;
    for (const DataFile& f : *files_) {
        if (f.name.ends_with(".spr")) models.push_back(f);
    }
    // The engine's models join the level's, so an id shared between the two groups is found as
    // well.
    for (DataFile& f : game_data::engineFiles()) {
        if (f.name.ends_with(".spr")) models.push_back(std::move(f));
    }
    // Guards the filter by extension: if it matched next to nothing, the loop below would prove
    // nothing.
    ASSERT_GT(models.size(), 50u);
    std::set<uint32_t> ids;
    for (DataFile& model : models) {
        // Registered in place, from the vector's own bytes. The vector no longer grows here, and
        // it lives until modelForgetAll has run.
        const Result<ModelFile*> registered = modelRegister(model.bytes.data(), static_cast<uint32_t>(model.bytes.size()));
        ASSERT_TRUE(registered.has_value()) << model.name << " error " << std::hex << registered.error();
        const std::optional<uint32_t> id = modelImageId(model.bytes.data(), static_cast<uint32_t>(model.bytes.size()));
        ASSERT_TRUE(id.has_value());
        // insert reports false in second when the id is already there, so the model named in the
        // message is the later one of the pair.
        EXPECT_TRUE(ids.insert(*id).second) << model.name << " shares its id";
    }
    modelForgetAll();
}

TEST_F(LevelFiles, UnitSheetsCarryTheirPortraitFrame) {
    const std::vector<uint8_t> sheet(bytes("gfx\\einheit\\armee1.gfx").begin(), bytes("gfx\\einheit\\armee1.gfx").end());
    const auto* set = reinterpret_cast<const SpriteSet*>(sheet.data());
    // Images count from 0, so the count must be greater than the portrait's index before that
    // image may be read.
    ASSERT_GT(set->imageCount, kUnitSheetPortraitImage);
    const SpriteImage portrait = spriteImage(set, kUnitSheetPortraitImage);
    EXPECT_EQ(portrait.storedWidth, 64);
    EXPECT_EQ(portrait.storedRows, 64);
    EXPECT_GE(portrait.palette, 0);
}

// The object types cover every class, and the small level gives player 1 a
// unit of every drive class and a building of every building class.
TEST_F(LevelFiles, TheTypesCoverEveryClassAndTheSmallLevelEveryDriveAndBuilding) {
    const Result<LevelFile> level = levelFileCheck(bytes(game_data::kSmallLevel));
    ASSERT_TRUE(level.has_value());
    loadTypes(*level);
    std::set<uint32_t> classes;
    // Slots of the table without a type are null and are passed over.
    for (const ObjectType* type : ObjectTypeTable) {
        if (type != nullptr) classes.insert(type->objectClass);
    }
    // The set counts each class once however many types share it, so one class without a type
    // makes the number fall short.
    EXPECT_EQ(classes.size(), kObjectClassCount);

    std::set<uint32_t> leadClasses;
    for (uint32_t i = 0; i < level->objectCount(); ++i) {
        if (level->object(i).player != 1) continue;
        const Result<UnitType*> type = unitTypeById(level->object(i).typeId);
        ASSERT_TRUE(type.has_value());
        // A unit's class is taken from the object type of its root part, the same class that picks
        // the think routine when the unit drives.
        const Result<ObjectType*> lead = unitPartObjectType((*type)->rootPart, 1);
        ASSERT_TRUE(lead.has_value());
        leadClasses.insert((*lead)->objectClass);
    }
    // These 16 classes must be among player 1's units; further classes in the set do no harm.
    for (uint32_t drive : {1u, 2u, 3u, 17u, 18u, 19u, 4u, 10u, 11u, 13u, 14u, 15u, 16u, 20u, 22u, 23u}) {
        EXPECT_TRUE(leadClasses.contains(drive)) << "class " << drive;
    }
}

// Every level object builds into a unit with its whole part tree.
TEST_F(LevelFiles, EveryLevelObjectBuildsIntoAUnit) {
  for (const char* levelName : {game_data::kSmallLevel, game_data::kLargeLevel}) {
    SCOPED_TRACE(levelName);
    const Result<LevelFile> level = levelFileCheck(bytes(levelName));
    ASSERT_TRUE(level.has_value());
    // A fresh view for each level. The pools are created before the types are loaded, and both
    // must be there before the first unit is built.
    ViewRecord view{};
    ASSERT_TRUE(nodePoolCreate(&view).has_value());
    ASSERT_TRUE(objPoolAlloc().has_value());
    ASSERT_TRUE(unitTableAllocBlock(&view).has_value());
    loadTypes(*level);
    for (uint32_t i = 0; i < level->objectCount(); ++i) {
        const LevelObject o = level->object(i);
        // The units are not destroyed in between, so the pools must hold all the objects of the
        // level at once.
        const Result<UnitRecord*> unit = unitCreate(&view, o.typeId, o.player, o.x, o.y, static_cast<Angle16>(o.heading), 0);
        ASSERT_TRUE(unit.has_value()) << "object " << i << " type " << o.typeId << " error " << std::hex << unit.error();
        EXPECT_EQ((*unit)->owner, o.player);
    }
    // The pools go in the reverse order of their creation, and the types last, once no unit built
    // from them is left.
    unitTableFree();
    objPoolFree();
    nodePoolFree(&view);
    TearDown();
  }
}

// The seven-party level: players 1 to 7 take part, each starts with a
// headquarters, a factory, a mine on a resource-A deposit and a power
// plant, and each has an armed outcome that puts it out.
TEST_F(LevelFiles, TheLargeLevelGivesEachOfSevenPartiesABaseOnALargeMap) {
    const Result<LevelFile> level = levelFileCheck(bytes(game_data::kLargeLevel));
    ASSERT_TRUE(level.has_value());
    EXPECT_EQ(level->word(lev::kHighestPlayer), 7u);
    EXPECT_EQ(level->word(lev::kPartyCount), 7u);
    const std::string mapName = narrow(level->name(lev::kMapName));
    std::vector<uint8_t> map(bytes(mapName).begin(), bytes(mapName).end());
    const Result<MapRecord*> record = mapRecordCheck(map.data(), static_cast<uint32_t>(map.size()));
    ASSERT_TRUE(record.has_value());
    EXPECT_GE(MapRecordView::of(*record).width(), 128u);
    EXPECT_GE(MapRecordView::of(*record).height(), 128u);
    using namespace game_data::unit_id;
    // The ids are gathered in a set, so a party may own several units of a type, or types beyond
    // the five needed, and still pass.
    for (uint32_t player = 1; player <= 7; ++player) {
        std::set<uint32_t> types;
        for (uint32_t i = 0; i < level->objectCount(); ++i) {
            if (level->object(i).player == player) types.insert(level->object(i).typeId);
        }
        for (uint32_t needed : {kHeadquarters, kFactory, kMineA, kPowerPlant, kBuilder}) {
            EXPECT_TRUE(types.contains(needed)) << "player " << player << " type " << needed;
        }
        bool armed = false;
        for (uint32_t k = 0; k < 16; ++k) {
            // The outcomes are 16 records of 8 bytes, so record 3 begins 24 bytes in. For player 2
            // a record counts when byte 0 is 1, byte 4 is 2 and byte 6 is below 64; one such
            // record is enough.
            const uint8_t* o = level->bytes().data() + lev::kOutcomes + 8 * k;
            if (o[0] == 1 && o[4] == player && o[6] < 64) armed = true;
        }
        EXPECT_TRUE(armed) << "player " << player;
    }
}

// The levels' water: the boat floats, and every other object stands on
// land or in the shallows, inside the map's border.
TEST_F(LevelFiles, TheBoatFloatsAndEveryOtherObjectStandsOnTheMap) {
  for (const char* levelName : {game_data::kSmallLevel, game_data::kLargeLevel}) {
    SCOPED_TRACE(levelName);
    const Result<LevelFile> level = levelFileCheck(bytes(levelName));
    ASSERT_TRUE(level.has_value());
    const std::string mapName = narrow(level->name(lev::kMapName));
    std::vector<uint8_t> map(bytes(mapName).begin(), bytes(mapName).end());
    const Result<MapRecord*> record = mapRecordCheck(map.data(), static_cast<uint32_t>(map.size()));
    ASSERT_TRUE(record.has_value());
    const MapRecordView m = MapRecordView::of(*record);
    // The vertex nearest to a world point (the lattice of rows and columns).
    auto cellAt = [&](int32_t x, int32_t y) {
        // Rows lie 1999 units apart towards negative y, and adding 999, about half of that, rounds
        // to the nearest row: y = -3998 gives 4997 / 1999 = 2.
        const int64_t row = (-int64_t{y} + 999) / 1999;
        // Each row is shifted by 1152, about half the column step of 2305, so the shift is taken
        // off before rounding. For x = 6914 in row 2 that is (6914 - 2304 + 1152) / 2305 = 2.
        const int64_t column = (int64_t{x} - 1152 * row + 1152) / 2305;
        return std::pair<int64_t, int64_t>{row, column};
    };
    for (uint32_t i = 0; i < level->objectCount(); ++i) {
        const LevelObject o = level->object(i);
        const auto [row, column] = cellAt(o.x, o.y);
        // Row and column 0 and the last ones are the border: a map 128 rows high allows rows 1 to
        // 126. A spot off the map's near edges comes out as 0 or less and fails here too, before
        // the indices are cast to unsigned for the cell.
        ASSERT_GT(row, 0);
        ASSERT_GT(column, 0);
        ASSERT_LT(row, int64_t{m.height()} - 1);
        ASSERT_LT(column, int64_t{m.width()} - 1);
        const int32_t surface = m.cell(static_cast<uint32_t>(row), static_cast<uint32_t>(column)).surfaceOffset();
        // The boat needs a surface offset above 0. Other objects may stand in water as long as the
        // offset stays below 500, and the dock is held to neither limit.
        if (o.typeId == game_data::unit_id::kBoat) {
            EXPECT_GT(surface, 0) << "the boat is on water";
        } else if (o.typeId != game_data::unit_id::kDock) {
            EXPECT_LT(surface, 500) << "object " << i << " stands on land or shallows";
        }
    }
  }
}

}  // namespace
