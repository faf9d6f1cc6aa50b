// The level load and unload: a whole level on its map, built from the
// project's own writers, the memory given back afterwards, the level
// objects of playing players, the samples and sounds, the start kits and
// the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/model_nodes.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "support/game_levels.h"
#include "support/gfx_builder.h"
#include "support/map_builder.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "world/area_map.h"
#include "world/building_classes.h"
#include "world/path_grid.h"
#include "world/unit_orders.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "world/class_methods.h"
#include "world/fx_fixture.h"
#include "world/level_builder.h"
#include "world/fog_of_war.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/speed_control.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/think_fixture.h"
#include "world/type_files.h"
#include "world/world_digest.h"
#include "world/game_clock.h"
#include "platform/random.h"

namespace {

namespace fs = std::filesystem;
using types::ModelNode;
using types::ObjectTypeSpec;
using types::PartSpec;
using types::UnitTypeSpec;

// Cells along each side of the square map; the level objects below must lie inside it.
constexpr uint32_t kMapSide = 20;

// Unit type ids of the level's types.
constexpr uint32_t kTankType = 100;
// Except for the tank, a unit type's id is 100 plus the id of its one part type: 111 is built from
// part 11, 118 from part 18.
constexpr uint32_t kProducerType = 111;
constexpr uint32_t kExtractorAType = 114;
constexpr uint32_t kExtractorBType = 115;
constexpr uint32_t kPowerType = 116;
constexpr uint32_t kBuilderType = 118;
constexpr uint32_t kTreeType = 120;

// The sound device as the level sees it: numbered objects, their frees.
struct Sounds {
    // Counted up before use, so the first object is 1 and 0 stays free to mean no sound. The
    // members are static because the sound service slots take plain functions; SetUp resets them
    // for each test.
    static inline uint32_t next = 0;
    static inline std::vector<SoundObject> live;
    static Result<SoundObject> load(const void*, uint32_t) {
        live.push_back(++next);
        return next;
    }
    static Result<> free(SoundObject object) {
        // Takes the number out of the live list. What is left there after an unload is a sound
        // that was not given back.
        std::erase(live, object);
        return {};
    }
};

// Two figures together: the total shows whether all bytes came back, the largest block whether the
// free memory is again in one piece as before.
struct MemoryState {
    uint32_t freeTotal;
    uint32_t largest;
    friend bool operator==(const MemoryState&, const MemoryState&) = default;
};

MemoryState memoryNow() {
    // The total is read first, because the allocation below takes memory away. The size of the
    // largest block is found by allocating it and giving it straight back; if that fails, it
    // counts as 0.
    const uint32_t total = memoryServices.memFreeTotal().value_or(0);
    Result<MemBlock> largest = memoryServices.memAllocLargest();
    uint32_t size = 0;
    if (largest) {
        size = largest->size;
        (void)memoryServices.memFree(largest->block);
    }
    return {total, size};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    writeFileBytes(path, bytes);
}

// A minimal graphics file: two palette colours and one 4 by 4 image whose 16 pixels all use colour
// 1.
Bytes sheet() {
    GfxBuilder builder;
    builder.palette({0xFF000000, 0xFFFFFFFF});
    builder.image8(0, 4, 4, std::vector<uint8_t>(16, 1));
    return builder.build();
}

Bytes templates(uint32_t bits, uint32_t count) {
    std::vector<TemplateSpec> t(count);
    // i % 26 keeps that value within 0 to 25 however many templates are asked for: template 30
    // gets 4, and 40 as its last value.
    for (uint32_t i = 0; i < count; ++i) t[i] = {{1, 2, 3}, {4, 5, 6}, i % 26, 10 + i};
    return buildTemplates(bits, t);
}

ObjectTypeSpec partType(uint32_t id, uint32_t objectClass, std::vector<std::pair<uint32_t, uint32_t>> words = {}) {
    // The part types share the one model node "block", which writeData writes as a model. They
    // differ by id, object class and the words set in their record.
    ObjectTypeSpec spec{.id = id, .objectClass = objectClass, .nodes = {ModelNode{.name = "block"}}};
    spec.words = std::move(words);
    return spec;
}

// A unit of one part with a single variant. The flags are 1 unless given; the tree is made with 0.
UnitTypeSpec unitType(uint32_t id, uint32_t part, uint32_t flags = 1) {
    return UnitTypeSpec{.id = id, .flags = flags, .parts = {PartSpec{.variants = {part}}}};
}

class LevelLoad : public testing::Test {
protected:
    void SetUp() override {
        // The heap comes first, since the cue table, the node pool and the player buffers set up
        // below need it; TearDown shuts it down last for the same reason.
        memInit();
        fileInstallServices();
        cueState = CueState{};
        ASSERT_TRUE(cueTableAlloc().has_value());
        ASSERT_TRUE(nodePoolCreate(&view).has_value());
        view.localPlayerIndex = 1;
        playerWorld = PlayerWorld{};
        ASSERT_TRUE(playerInitAll().has_value());
        // Players 1 and 2 play. Player 3 does not, although the level gives it a tank, so the load
        // has to leave that tank out.
        playerWorld.PlayerStates = {0, kPlayerPlaying, kPlayerPlaying, 0, 0, 0, 0, 0};
        Sounds::next = 0;
        Sounds::live.clear();
        writeData();
    }
    void TearDown() override {
        // Also runs after tests that have unloaded the level themselves or whose load failed, so
        // levelUnload must accept being called twice and with a level loaded in part.
        levelUnload(&view);
        modelForgetAll();
        // A test that frees the map itself sets map_ to null, which keeps it from being freed a
        // second time here.
        if (map_ != nullptr) mapRecordFree(map_);
        playerFreeWorkBuffers();
        nodePoolFree(&view);
        cueState = CueState{};
        memShutdown();
    }

    // Everything the level names, written by the project's builders.
    void writeData() {
        writeFile("maps/small.fld", area_test::makeMap(kMapSide, kMapSide));
        writeFile("gfx/ground.pal", buildPal({{0xFF808080, 0}}));
        writeFile("gfx/ground.dat", templates(0, 64));
        writeFile("gfx/surface.dat", templates(2, 4));
        writeFile("gfx/surface.gfx", sheet());
        writeFile("gfx/surface.pal", buildPal({{0xFF0000FF, 0}}));
        for (const char* name : {"gfx/units0", "gfx/units1", "gfx/units2", "gfx/shots", "gfx/effects"}) {
            writeFile(std::string(name) + ".gfx", sheet());
            writeFile(std::string(name) + ".pal", buildPal({{0xFF000000, 0}}));
        }
        // The level asks for level\small.txt. The table is found as .tec because the load replaces
        // the extension.
        writeFile("level/small.tec", levels::buildTech());
        world_test::writeModel("block", 80, {});
        world_test::writeModel("shell", 81, {});
        writeFile("types/shots.sht", fx_test::buildSht({fx_test::ShotSpec{.id = 1}}));
        writeFile("types/effects.eff", fx_test::buildEff({fx_test::EffectSpec{.id = 5, .model = ""}}));
        // Parts 14 and 15 have the same object class, 14, and differ in the word at 0xc0, 0
        // against 1. That makes them the first and the second extractor, which the start kit keeps
        // apart.
        std::vector<ObjectTypeSpec> parts{partType(10, 1, {{0x60, 100}}),
                                          partType(11, 11),
                                          partType(14, 14, {{0xc0, 0}}),
                                          partType(15, 14, {{0xc0, 1}}),
                                          partType(16, 16),
                                          partType(18, 18, {{0x48, 0x1200}}),
                                          partType(20, 0)};
        parts.insert(parts.end(), extraParts.begin(), extraParts.end());
        writeFile("types/parts.mdl", types::buildMdl(parts));
        std::vector<UnitTypeSpec> units = unitTypes;
        // A fixture that has filled unitTypes beforehand gets just those types; with an empty list
        // the complete set of seven is written.
        if (units.empty()) {
            units = {unitType(kTankType, 10),        unitType(kProducerType, 11), unitType(kExtractorAType, 14),
                     unitType(kExtractorBType, 15), unitType(kPowerType, 16),    unitType(kBuilderType, 18),
                     unitType(kTreeType, 20, 0)};
        }
        writeFile("types/units.arm", types::buildArm(units));
        // The names cover the ways a number is read: 17 is plain, x has no digits and counts as 0,
        // 300 gets no slot in the sample table, and 05 and b5 both give 5, so the later one has to
        // replace the earlier.
        for (const char* name : {"s_17", "s_x", "s_300", "s_05", "s_b5"}) {
            writeFile(std::string("sound/") + name + ".sam", {1, 2, 3, 4});
        }
        // Level sound 3 and music 12 and 13 exist. The image also asks for sound 4 and music 9,
        // which are left out on purpose.
        writeFile("sound/level03.sam", {5, 6});
        writeFile("sound/music12.sam", {7, 8});
        writeFile("sound/music13.sam", {9, 10});
    }

    levels::Level level() const {
        levels::Level l;
        l.samples = u"sound\\s_*.wav";
        // The type file names carry a wrong extension or none, as do the samples with .wav,
        // although the files on disk end in .arm, .mdl, .sht and .sam. The load has to put in the
        // right one.
        l.typeFiles[0] = {u"types\\units.xyz"};
        l.typeFiles[1] = {u"types\\parts"};
        l.typeFiles[2] = {u"types\\effects.eff"};
        l.typeFiles[3] = {u"types\\shots.abc"};
        l.highestPlayer = 3;
        // Bits 1 and 2: players 1 and 2 start in full alliance.
        l.fullAlliances = 0x06;
        l.blocks[0] = LevelPlayerBlock{.eyeX = 9000, .eyeY = -9000, .eyeZ = 4000, .focalFactor = 0x800,
                                       .heading = 0x2000, .pitch = -0x2000, .stockA = 700, .stockB = 300};
        const auto at = [](uint32_t r, uint32_t c) { return area_test::at(r, c); };
        // Player 1 has a builder but no building and so earns a start kit; player 2 has a producer
        // besides its builder and earns none. Changing these owners or types changes what the kit
        // and unit count tests expect.
        l.objects = {
            {kTreeType, 0, at(3, 3).x, at(3, 3).y, 0},
            {kBuilderType, 1, at(5, 5).x, at(5, 5).y, 0x1000},
            {kBuilderType, 2, at(12, 12).x, at(12, 12).y, 0},
            {kProducerType, 2, at(14, 12).x, at(14, 12).y, 0},
            {kTankType, 3, at(8, 14).x, at(8, 14).y, 0},
        };
        return l;
    }

    std::vector<uint8_t> image(const levels::Level& l) const {
        // The sound and music numbers are header words at fixed places, so they can be set in the
        // finished image without moving what follows.
        std::vector<uint8_t> bytes = levels::build(l);
        levels::put32(bytes, lev::kLevelSounds, 3);
        levels::put32(bytes, lev::kLevelSounds + 4, 4);  // no such file
        // Music: none, 12, 9 (no such file), 13.
        levels::put32(bytes, lev::kMusic + 4, 12);
        levels::put32(bytes, lev::kMusic + 8, 9);
        levels::put32(bytes, lev::kMusic + 12, 13);
        return bytes;
    }

    void loadMap() {
        // A local array, because mapRecordLoad takes the name as writable text and a literal
        // cannot be passed to it.
        char16_t name[] = u"maps\\small.fld";
        Result<MapRecord*> map = mapRecordLoad(name);
        // A failed assertion leaves just this helper, not the calling test, which then goes on
        // with map_ still null.
        ASSERT_TRUE(map.has_value());
        map_ = *map;
    }

    static uint32_t unitsOf(uint32_t player) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < kUnitTableCount; ++i) {
            const UnitRecord& u = unitTable.units[i];
            // A unit slot is in use when it has a node; the owner is compared only for those. The
            // table must exist, so this is called after a successful load.
            count += u.node != nullptr && u.owner == player ? 1 : 0;
        }
        return count;
    }

    // The producer is a building.
    using PlacedSlot = std::remove_reference_t<decltype(objectClassMethods.clsOnPlaced[11])>;
    SlotOverride<PlacedSlot> building_{objectClassMethods.clsOnPlaced[11], clsBuildingOnPlaced};

    InTempDir dir_;
    think_test::InstalledUnitRoutines installed_;
    SlotOverride<decltype(soundServices.sndLoadSample)> load_{soundServices.sndLoadSample, Sounds::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free_{soundServices.sndFreeSample, Sounds::free};
    ViewRecord view{};
    MapRecord* map_ = nullptr;
    // Both lists go into the files that SetUp writes, so a derived fixture has to fill them before
    // it calls the base SetUp; in a test body it is too late.
    std::vector<ObjectTypeSpec> extraParts;
    std::vector<UnitTypeSpec> unitTypes;
};

TEST_F(LevelLoad, ALevelIsBuiltInOrderAndItsUnloadGivesEveryByteBack) {
    // Taken before the map is loaded, so the comparison at the end covers the map and the models
    // as well as the level.
    const MemoryState before = memoryNow();
    loadMap();
    const std::vector<uint8_t> bytes = image(level());
    ASSERT_TRUE(levelLoad(bytes, map_, &view).has_value());

    EXPECT_EQ(view.map, map_);
    EXPECT_EQ(levelState.levelNumber, 3u);
    EXPECT_NE(levelTechRecords, nullptr);
    EXPECT_EQ(playerWorld.records[1].stockA, 700);
    EXPECT_EQ(playerWorld.highestPlayer, 3u);
    // Level objects: player 0's scenery and the playing players' units;
    // player 3 does not play.
    EXPECT_EQ(unitsOf(0), 1u);
    EXPECT_EQ(unitsOf(1), 1u);
    // The builder and the producer of player 2.
    EXPECT_EQ(unitsOf(2), 2u);
    EXPECT_EQ(unitsOf(3), 0u);
    // The first reveal: the builder of player 1 sees its own cell.
    EXPECT_NE(ConstMapRecordView::of(map_).cell(5, 5).visibility(1) & kSightAnyInSight, 0);
    // Samples by number: 17, 0 (no digits), 5 once (two files), not 300.
    EXPECT_NE(levelSample(17), nullptr);
    EXPECT_NE(levelSample(0), nullptr);
    EXPECT_NE(levelSample(5), nullptr);
    uint32_t samples = 0;
    for (SoundEmitter* e : levelSampleTable) samples += e != nullptr ? 1 : 0;
    // Counting the slots in use shows that the file numbered 300 has not ended up under some other
    // number.
    EXPECT_EQ(samples, 3u);
    // Level sound 3 and music 12 and 13, each music slot with the candidate
    // value it came from; the missing sound 4 and music 9 leave no slot.
    EXPECT_NE(levelSounds.sounds[0], 0u);
    EXPECT_EQ(levelSounds.sounds[1], 0u);
    EXPECT_NE(levelSounds.music[0], 0u);
    EXPECT_NE(levelSounds.music[1], 0u);
    EXPECT_EQ(levelSounds.music[2], 0u);
    // The music slots are filled without gaps: candidates 0, 12, 9 and 13 leave 12 and 13 in the
    // first two slots, and the unused ones stay 0.
    EXPECT_EQ(levelSounds.musicCandidates, (std::array<uint32_t, kLevelSoundSlots>{12, 13, 0, 0}));
    EXPECT_EQ(levelSounds.musicCountdown, 1);
    // Four sample files were accepted but two share number 5, so three emitters remain. With one
    // level sound and two music pieces that makes 3 + 1 + 2 = 6 live objects.
    EXPECT_EQ(Sounds::live.size(), 6u) << "three emitters, one sound, two music: the replaced emitter was freed";
    // Start kit: player 1 has a builder and no building; player 2 has a
    // building.
    const PlayerRecord& one = playerWorld.records[1];
    // The number of entries is asserted first, as the next line reads four pending pointers. Their
    // order counts too: producer, first extractor, second extractor, power plant.
    ASSERT_EQ(one.pendingCount, 4u);
    const std::vector<uint32_t> kit{one.pending[0]->id, one.pending[1]->id, one.pending[2]->id, one.pending[3]->id};
    EXPECT_EQ(kit, (std::vector<uint32_t>{kProducerType, kExtractorAType, kExtractorBType, kPowerType}));
    EXPECT_EQ(playerWorld.records[2].pendingCount, 0u);
    // Start alliance of players 1 and 2.
    EXPECT_EQ(playerRelation(1, 2), kRelAlliance);
    EXPECT_EQ(playerRelation(2, 1), kRelAlliance);

    // The level goes first, then the models, then the map, so that the map is still there while
    // the level on it is taken down. The tests below keep to the same order.
    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(map_);
    map_ = nullptr;
    EXPECT_TRUE(Sounds::live.empty());
    EXPECT_EQ(memoryNow(), before);
}

TEST_F(LevelLoad, ARefusedLevelLeavesNothingBehindAfterTheUnload) {
    const MemoryState before = memoryNow();
    loadMap();
    levels::Level l = level();
    l.version = 0x00070002;
    const Result<> refused = levelLoad(image(l), map_, &view);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), kErrNotLevelFile);
    // The load was refused, yet the caller still unloads: the same clean-up has to work whether
    // the load got far or not.
    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(map_);
    map_ = nullptr;
    EXPECT_EQ(memoryNow(), before);
}

TEST_F(LevelLoad, AFailureHalfwayLeavesWhatWasLoadedForTheUnload) {
    const MemoryState before = memoryNow();
    loadMap();
    // With this file gone the load fails at the effect graphics, when other parts of the level
    // already hold memory. levelLoad does not have to free them; the unload must.
    fs::remove("gfx/effects.pal");
    const Result<> failed = levelLoad(image(level()), map_, &view);
    ASSERT_FALSE(failed.has_value());
    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(map_);
    map_ = nullptr;
    EXPECT_EQ(memoryNow(), before);
}

TEST_F(LevelLoad, ASampleFileThatCannotBeLoadedFailsTheLoad) {
    loadMap();
    // Larger than any block the memory manager has left.
    std::ofstream("sound/s_9.sam", std::ios::binary).seekp(memoryNow().largest + 64).put(0);
    // Seeking past the largest free block and writing one byte makes a file of largest + 65 bytes,
    // which fits no block. The name matches the sample pattern, so the load must stop with an
    // error instead of passing over the file.
    const Result<> failed = levelLoad(image(level()), map_, &view);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"sound\\s_9.sam");
}

// The level load's routine slot takes a plain function without arguments, so the handle is kept
// here. It is read at the time of the call, which lets the test change archives without replacing
// the routine.
FileHandle soundArchiveHandle = 0;
FileHandle soundArchive() { return soundArchiveHandle; }

TEST_F(LevelLoad, TheSamplesComeFromTheSoundArchiveWhenItHasThem) {
    // The pack functions need this work buffer, and it comes from the test's heap, so it is given
    // back and set to null before TearDown closes that heap.
    PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
    Result<FileHandle> archive = packCreate(u"sound.pck");
    ASSERT_TRUE(archive.has_value());
    const uint8_t data[4] = {9, 9, 9, 9};
    // Two entries fit sound\s_*, with the numbers 21 and 0. The third has a fitting file name but
    // another folder and must not be taken.
    for (const char16_t* name : {u"sound\\s_21.sam", u"sound\\s_x.sam", u"other\\s_22.sam"}) {
        ASSERT_TRUE(packPutEntry(*archive, name, data, sizeof data, 0).has_value());
    }
    soundArchiveHandle = *archive;
    SlotOverride<decltype(levelLoadRoutines.soundArchive)> fromArchive{levelLoadRoutines.soundArchive, soundArchive};
    loadMap();
    ASSERT_TRUE(levelLoad(image(level()), map_, &view).has_value());
    EXPECT_NE(levelSample(21), nullptr);
    EXPECT_NE(levelSample(0), nullptr);
    EXPECT_EQ(levelSample(17), nullptr) << "the folder is not listed when the archive has names";
    EXPECT_EQ(levelSample(22), nullptr) << "another folder's entry";
    // Unloaded while the archive is still open; the second load below then starts from an empty
    // sample table.
    levelUnload(&view);
    ASSERT_TRUE(packClose(*archive).has_value());
    // An archive without matching names: the folder's files.
    Result<FileHandle> empty = packCreate(u"empty.pck");
    ASSERT_TRUE(empty.has_value());
    soundArchiveHandle = *empty;
    ASSERT_TRUE(levelLoad(image(level()), map_, &view).has_value());
    // Number 17 exists only as a file in the folder, so finding it proves that an archive without
    // fitting names makes the load list the folder.
    EXPECT_NE(levelSample(17), nullptr);
    levelUnload(&view);
    ASSERT_TRUE(packClose(*empty).has_value());
    (void)memoryServices.memFree(PackScratch);
    PackScratch = nullptr;
}

TEST_F(LevelLoad, TheWrongTechnologyTableOrNoMapIsRefused) {
    loadMap();
    writeFile("level/small.tec", levels::buildTech(0x00020001));
    const Result<> wrongTech = levelLoad(image(level()), map_, &view);
    ASSERT_FALSE(wrongTech.has_value());
    EXPECT_EQ(wrongTech.error(), kErrNotTechFile);
    levelUnload(&view);
    // The table of the wrong version is still on disk, so getting the map error here also shows
    // that a missing map is noticed before the table is read.
    const Result<> noMap = levelLoad(image(level()), nullptr, &view);
    ASSERT_FALSE(noMap.has_value());
    EXPECT_EQ(noMap.error(), kErrNotMapFile);
}

TEST_F(LevelLoad, MoreTypeFilesThanTheResourceListHoldsAreRefused) {
    loadMap();
    levels::Level l = level();
    // One name more than the resource list has room for. They all name the same file, which is
    // rewritten below without effects, so repeated loading defines no effect twice.
    l.typeFiles[2] = std::vector<std::u16string>(kLevelResourceFiles + 1, u"types\\effects");
    writeFile("types/effects.eff", fx_test::buildEff({}));
    const Result<> failed = levelLoad(image(l), map_, &view);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), kErrLevelFileCount);
}

// The name becomes part of the test's name. The expected list is compared in order, and an empty
// one means that no kit is given.
struct KitCase {
    const char* name;
    std::vector<uint32_t> types;  // besides the tank, builder and tree
    std::vector<uint32_t> expected;
};

class StartKit : public LevelLoad, public testing::WithParamInterface<KitCase> {
protected:
    void SetUp() override {
        // Filled before the base SetUp writes the type files, with the three types that the
        // level's remaining objects and the tank need. The kinds of the case are added to them.
        unitTypes = {unitType(kTankType, 10), unitType(kBuilderType, 18), unitType(kTreeType, 20, 0)};
        const std::pair<uint32_t, uint32_t> parts[] = {{kProducerType, 11}, {kExtractorAType, 14},
                                                       {kExtractorBType, 15}, {kPowerType, 16}};
        for (uint32_t id : GetParam().types) {
            for (const auto& [type, part] : parts) {
                // Finds the part for the requested id; extractor B, for example, uses part 15. The
                // types are added in the order the case lists them.
                if (type == id) unitTypes.push_back(unitType(type, part));
            }
        }
        LevelLoad::SetUp();
    }
};

TEST_P(StartKit, APlayerWithABuilderAndNoBuildingGetsTheKindsTheLevelOffers) {
    loadMap();
    levels::Level l = level();
    // Takes out the producer and the tank. Player 2 then also has a builder and no building, and
    // so must get the same kit as player 1.
    std::erase_if(l.objects, [](const LevelObject& o) { return o.typeId != kBuilderType && o.typeId != kTreeType; });
    ASSERT_TRUE(levelLoad(image(l), map_, &view).has_value());
    const PlayerRecord& one = playerWorld.records[1];
    std::vector<uint32_t> kit;
    for (uint32_t i = 0; i < one.pendingCount; ++i) kit.push_back(one.pending[i]->id);
    // The producer and the first extractor are required: without either one the kit is empty. The
    // second extractor and the power plant are simply left out if the level does not offer them.
    EXPECT_EQ(kit, GetParam().expected);
    EXPECT_EQ(playerWorld.records[2].pendingCount, static_cast<uint32_t>(GetParam().expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StartKit,
    testing::Values(
        KitCase{"all four", {kProducerType, kExtractorAType, kExtractorBType, kPowerType},
                {kProducerType, kExtractorAType, kExtractorBType, kPowerType}},
        KitCase{"no power plant", {kProducerType, kExtractorAType, kExtractorBType},
                {kProducerType, kExtractorAType, kExtractorBType}},
        KitCase{"no second extractor", {kProducerType, kExtractorAType, kPowerType},
                {kProducerType, kExtractorAType, kPowerType}},
        KitCase{"no producer", {kExtractorAType, kExtractorBType, kPowerType}, {}},
        KitCase{"no first extractor", {kProducerType, kExtractorBType, kPowerType}, {}}),
    [](const testing::TestParamInfo<KitCase>& param) {
        std::string name = param.param.name;
        // GoogleTest allows no spaces in the names of parameterised tests, so "no power plant"
        // becomes no_power_plant.
        for (char& c : name) c = c == ' ' ? '_' : c;
        return name;
    });

}  // namespace

// ---- The levels of the data set -----------------------------------------------------

class DataSetLevel : public testing::TestWithParam<const char*> {
protected:
    // The data files are made once for the whole suite and kept in memory; SetUp writes them
    // afresh for each test, so a test cannot change what the next one reads.
    static void SetUpTestSuite() { files_ = new std::vector<DataFile>(game_data::levelDataFiles()); }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
    }
    void SetUp() override {
        memInit();
        fileInstallServices();
        cueState = CueState{};
        ASSERT_TRUE(cueTableAlloc().has_value());
        ASSERT_TRUE(nodePoolCreate(&view).has_value());
        view.localPlayerIndex = 1;
        playerWorld = PlayerWorld{};
        ASSERT_TRUE(playerInitAll().has_value());
        // No player is set to playing here, unlike in LevelLoad: how many there are depends on the
        // level, which the test opens itself.
        Sounds::next = 0;
        Sounds::live.clear();
        game_data::writeDataFiles(".", *files_);
    }
    void TearDown() override {
        // Unlike LevelLoad, this does not unload a level, so the tests free level, models, map and
        // file image themselves.
        playerFreeWorkBuffers();
        nodePoolFree(&view);
        cueState = CueState{};
        memShutdown();
    }
    // Widens character by character, which is right for plain ASCII names alone.
    static std::u16string wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

    static inline std::vector<DataFile>* files_ = nullptr;
    InTempDir dir_;
    think_test::InstalledUnitRoutines installed_;
    SlotOverride<decltype(soundServices.sndLoadSample)> load_{soundServices.sndLoadSample, Sounds::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free_{soundServices.sndFreeSample, Sounds::free};
    ViewRecord view{};
};

TEST_P(DataSetLevel, LoadsOnItsMapAndTheUnloadGivesEveryByteBack) {
    // Measured before the file image is loaded, so that image too has to be given back before the
    // comparison at the end.
    const MemoryState before = memoryNow();
    std::u16string levelName = wide(GetParam());
    Result<LoadedFile> image = fileLoadSized(levelName.data());
    ASSERT_TRUE(image.has_value());
    // A view into the loaded file, not a copy: the image must stay loaded for as long as bytes and
    // file are used.
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image->data), image->size);
    Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    // The menus make the level's parties playing.
    const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
    // Starts at 1, since player 0 owns the scenery. The party count from the file was limited to
    // kPlayerCount - 1, so a large number cannot index past PlayerStates.
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    std::u16string mapName = file->name(lev::kMapName);
    Result<MapRecord*> map = mapRecordLoad(mapName.data());
    ASSERT_TRUE(map.has_value());

    const Result<> loaded = levelLoad(bytes, *map, &view);
    EXPECT_TRUE(loaded.has_value()) << (loaded ? 0 : loaded.error());
    uint32_t units = 0;
    // A failed load is only noted above and the test goes on, so the unit table may be missing
    // here.
    for (uint32_t i = 0; i < kUnitTableCount && unitTable.units != nullptr; ++i) {
        units += unitTable.units[i].node != nullptr ? 1 : 0;
    }
    EXPECT_GT(units, 0u);

    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(*map);
    fileUnload(image->data);
    EXPECT_TRUE(Sounds::live.empty());
    EXPECT_EQ(memoryNow(), before);
}

// A vehicle that starts on another unit's footprint is blocked by it at
// every step it tries: it never leaves its spot, whatever it is ordered.
TEST_P(DataSetLevel, NoVehicleStartsOnAnotherUnitsFootprint) {
    std::u16string levelName = wide(GetParam());
    Result<LoadedFile> image = fileLoadSized(levelName.data());
    ASSERT_TRUE(image.has_value());
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image->data), image->size);
    Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
    // Must come before the load, which places the units of playing players and leaves out the
    // others.
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    std::u16string mapName = file->name(lev::kMapName);
    Result<MapRecord*> map = mapRecordLoad(mapName.data());
    ASSERT_TRUE(map.has_value());
    ASSERT_TRUE(levelLoad(bytes, *map, &view).has_value());

    std::vector<const UnitRecord*> units;
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        const UnitRecord& u = unitTable.units[i];
        // The check below reads the position and type of the leading object, so units without one
        // are left out here.
        if (u.node != nullptr && u.lead != nullptr && u.lead->type != nullptr) units.push_back(&u);
    }
    uint32_t vehicles = 0;
    for (const UnitRecord* a : units) {
        // Without acceleration a unit cannot drive, so buildings and scenery are not checked as
        // vehicles; they still count as obstacles in the inner loop.
        if (a->lead->type->acceleration == 0) continue;
        ++vehicles;
        const SceneNode& at = *a->lead->node;
        for (const UnitRecord* b : units) {
            if (b == a) continue;
            // The second coordinate is passed before the first, as motionOverlap expects it. Two
            // vehicles are tested in both directions, each time with the radius of a against the
            // object of b.
            EXPECT_FALSE(motionOverlap(a->lead->type->footprintRadius, at.world.t[1], at.world.t[0], b->lead))
                << "player " << a->owner << " type " << a->typeId << " at " << at.world.t[0] << "," << at.world.t[1]
                << " on player " << b->owner << " type " << b->typeId << " at " << b->node->world.t[0] << ","
                << b->node->world.t[1];
        }
    }
    // Without a single vehicle the loops above would pass without having checked anything.
    EXPECT_GT(vehicles, 0u);

    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(*map);
    fileUnload(image->data);
}

// A unit factory sends each new unit out through its exit: a building
// standing in the exit (within its footprint and a vehicle's reach) keeps the
// units from driving clear, and the factory from building the next. (The
// small level keeps its two: its tower stands in side 1's exit and the
// outpost's factory faces its headquarters; the mission and the runs played
// on it by hand are balanced on factories that make one unit.)
TEST_F(DataSetLevel, EveryFactoryOfTheLargeLevelHasItsExitClearOfTheOtherBuildings) {
    // A plain test on the parameterised fixture has no parameter, so GetParam cannot be used and
    // the level is named here.
    std::u16string levelName = wide(game_data::kLargeLevel);
    Result<LoadedFile> image = fileLoadSized(levelName.data());
    ASSERT_TRUE(image.has_value());
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image->data), image->size);
    Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    std::u16string mapName = file->name(lev::kMapName);
    Result<MapRecord*> map = mapRecordLoad(mapName.data());
    ASSERT_TRUE(map.has_value());
    ASSERT_TRUE(levelLoad(bytes, *map, &view).has_value());

    uint32_t factories = 0;
    for (uint32_t i = 0; i < kUnitTableCount; ++i) {
        const UnitRecord& u = unitTable.units[i];
        if (u.node == nullptr || u.lead == nullptr || u.typeId != game_data::unit_id::kFactory) continue;
        ++factories;
        const ModelNamedPoint* exit = modelPointFind(*u.lead->node, 5, 1);
        ASSERT_NE(exit, nullptr);
        // The exit is stored relative to the model. Converting it to world coordinates takes the
        // factory's place and heading into account, so a turned factory is checked on the side it
        // really faces.
        const Vec3 at = modelPointToWorld(*u.lead->node, *exit);
        // 0xc00 is the radius kept free around the exit. As with motionOverlap, y is passed before
        // x.
        EXPECT_FALSE(motionFindOverlapBuilding(u.lead->node, at.y, at.x, 0xc00, &view))
            << "player " << u.owner << "'s factory at " << u.node->world.t[0] << "," << u.node->world.t[1]
            << ", exit " << at.x << "," << at.y;
    }
    // One factory per playing party, which also proves that the loop has checked something.
    EXPECT_EQ(factories, parties);

    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(*map);
    fileUnload(image->data);
}

INSTANTIATE_TEST_SUITE_P(Levels, DataSetLevel, testing::Values(game_data::kSmallLevel, game_data::kLargeLevel),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return param.index == 0 ? std::string("Small") : std::string("Large");
                         });

// Two machines of one game differ only in their local player: the world
// they step must stay the same, digest for digest.
TEST_F(DataSetLevel, EveryLocalPlayerStepsTheSameWorld) {
    std::u16string levelName = wide(game_data::kSmallLevel);
    Result<LoadedFile> image = fileLoadSized(levelName.data());
    ASSERT_TRUE(image.has_value());
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image->data), image->size);
    Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    std::u16string mapName = file->name(lev::kMapName);

    // Plays the level from the start for one local player and returns a digest per tick. Whatever
    // an earlier run could leave behind is reset first: players, scene buffer, random numbers and
    // tick state. Otherwise the second run could differ for reasons other than the local player.
    const auto run = [&](uint32_t localPlayer) {
        std::vector<uint64_t> digests;
        playerWorld = PlayerWorld{};
        EXPECT_TRUE(playerInitAll().has_value());
        const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
        for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        // Each game gets a fresh scene buffer, as a session start makes it.
        nodePoolFree(&view);
        EXPECT_TRUE(nodePoolCreate(&view).has_value());
        view.localPlayerIndex = localPlayer;
        view.playerNumber = static_cast<int32_t>(localPlayer);
        // Seeded before the load, so that random numbers drawn while the level is built are the
        // same in both runs as well.
        randSeed(1234);
        tickResetForSession();
        std::u16string name = mapName;
        Result<MapRecord*> map = mapRecordLoad(name.data());
        EXPECT_TRUE(map.has_value());
        // An ASSERT cannot be used in a lambda that returns a value. The empty list returned here
        // makes the size check after the runs fail.
        if (!map) return digests;
        EXPECT_TRUE(levelLoad(bytes, *map, &view).has_value());
        LockWord lock = 0;
        const TickSession kept = tickSession;
        // The session points at the local lock, so the previous one is put back before the lambda
        // returns.
        tickSession = TickSession{.gameLock = &lock, .view = &view};
        for (int tick = 0; tick < 64; ++tick) {
            // Both clock values are cleared before each call, so a tick does not depend on how
            // much real time has passed and the runs stay comparable.
            simClock.tickCountdown = 0;
            simClock.tickFrameBalance = 0;
            tickRun();
            // A digest after each tick, not just at the end, shows at which tick two worlds part.
            digests.push_back(worldDigest(&view));
        }
        tickSession = kept;
        levelUnload(&view);
        modelForgetAll();
        mapRecordFree(*map);
        return digests;
    };
    const std::vector<uint64_t> one = run(1);
    const std::vector<uint64_t> two = run(2);
    // Two runs that both failed early would give equal, empty lists; the size check rules that
    // out.
    ASSERT_EQ(one.size(), 64u);
    EXPECT_EQ(one, two);
    fileUnload(image->data);
}

// A start factory builds a tank, lets it go once it has driven clear of the
// factory's footprint, closes its door and builds the next one. The tanks
// wait at the default rally point, the exit itself: each one there steps
// aside for the next, so all four of the queue are built and let go.
TEST_F(DataSetLevel, AStartFactoryLetsItsUnitGoAndBuildsTheNext) {
    constexpr uint32_t kBuilt = 4;
    std::u16string levelName = wide(game_data::kLargeLevel);
    Result<LoadedFile> image = fileLoadSized(levelName.data());
    ASSERT_TRUE(image.has_value());
    const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(image->data), image->size);
    Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    std::u16string mapName = file->name(lev::kMapName);
    Result<MapRecord*> map = mapRecordLoad(mapName.data());
    ASSERT_TRUE(map.has_value());
    // A fixed seed makes the run repeatable, so the factory needs the same number of ticks each
    // time.
    randSeed(1234);
    tickResetForSession();
    ASSERT_TRUE(levelLoad(bytes, *map, &view).has_value());
    // The drives stand on the view's map, and the movement grid is made as
    // a game's start makes it.
    SlotOverride<decltype(modelWorldRoutines.viewMap)> viewMap{
        modelWorldRoutines.viewMap, [](const ViewRecord* v) -> const MapRecord* { return v->map; }};
    // The order matters: the grid is allocated for the map, then filled from the terrain, and the
    // objects are marked on it last.
    ASSERT_TRUE(pathAllocGrid(*map).has_value());
    pathBuildTerrain(&view);
    pathRemarkObjects(view.activeHead);

    ObjectRecord* factory = nullptr;
    // Stops at the first factory of player 1, the player whose queue is filled below.
    for (uint32_t i = 0; i < kUnitTableCount && factory == nullptr; ++i) {
        const UnitRecord& u = unitTable.units[i];
        if (u.node != nullptr && u.owner == 1 && u.typeId == game_data::unit_id::kFactory) factory = u.lead;
    }
    ASSERT_NE(factory, nullptr);
    // Fills the store to its capacity, so that building does not have to wait for supplies to come
    // in.
    playerWorld.records[1].stockA = playerWorld.records[1].capacityA;
    for (uint32_t i = 0; i < kBuilt; ++i) {
        const Result<UnitType*> tank = unitTypeById(game_data::unit_id::kTank);
        ASSERT_TRUE(tank.has_value());
        ASSERT_TRUE(playerQueueProduction(1, *tank).has_value());
    }

    LockWord lock = 0;
    const TickSession kept = tickSession;
    tickSession = TickSession{.gameLock = &lock, .view = &view};
    std::vector<uint32_t> made;  // the units the factory held, in turn
    uint32_t released = 0;
    // Ends as soon as the last tank is let go. The limit of 4000 ticks makes a factory that is
    // stuck fail the checks below instead of running on without end.
    for (int tick = 0; tick < 4000 && released < kBuilt; ++tick) {
        simClock.tickCountdown = 0;
        simClock.tickFrameBalance = 0;
        tickRun();
        const uint32_t unit = objClassWord(*factory, kFactoryUnit);
        // The word holds the offset of the unit in the factory, or 0 for none. A unit stays there
        // for many ticks, so it is noted only when the value differs from the last one noted.
        if (unit != 0 && (made.empty() || made.back() != unit)) made.push_back(unit);
        // Counts a release once: with one unit made and none released, the first 0 raises released
        // to 1. The zeros that follow change nothing until the next unit has been noted.
        if (unit == 0 && released < made.size()) ++released;
    }
    // Put back before the checks, because an ASSERT that fails leaves the test at once and the
    // session would still point at the local lock.
    tickSession = kept;
    pathFreeGrid();
    EXPECT_EQ(made.size(), kBuilt) << "units built";
    EXPECT_EQ(released, kBuilt) << "units let go";
    EXPECT_EQ(playerWorld.records[1].queueCount, 0u);
    for (const uint32_t offset : made) {
        // The noted offsets are turned back into records after the run, so a tank that has been
        // let go must still exist at this point.
        const UnitRecord* unit = unitFromOffset(offset);
        ASSERT_NE(unit, nullptr);
        ASSERT_NE(unit->lead, nullptr);
        // Being let go means three things for each tank: no link to a dock, no held flag in its
        // orders, and a position clear of the factory's footprint.
        EXPECT_EQ(unit->lead->dockLink, nullptr);
        EXPECT_EQ(unit->orderFlags & kOrderHeld, 0u);
        EXPECT_FALSE(motionOverlap(unit->lead->type->footprintRadius, unit->lead->node->world.t[1],
                                   unit->lead->node->world.t[0], factory));
    }

    levelUnload(&view);
    modelForgetAll();
    mapRecordFree(*map);
    fileUnload(image->data);
}
