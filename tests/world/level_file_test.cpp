// Level files: the checked reading of the header, player blocks, objects and
// type file lists, the technology table, the header check with its film
// names, sample numbers, the player start values and start alliances, and
// damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "level_builder.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "world/level_file.h"
#include "world/players.h"

namespace {

using levels::Level;

// The common starting point of the tests: lists of two, one, three and no names, so that a
// mixed-up list shows in its count, and two objects with negative coordinates among their values.
Level smallLevel() {
    Level l;
    l.typeFiles[0] = {u"arm\\tank.arm", u"arm\\builder.arm"};
    l.typeFiles[1] = {u"mdl\\base.mdl"};
    l.typeFiles[2] = {u"eff\\smoke.eff", u"eff\\fire.eff", u"eff\\spark.eff"};
    l.objects = {{.typeId = 4, .player = 1, .x = 2305, .y = -1999, .heading = 0x4000},
                 {.typeId = 9, .player = 6, .x = -7, .y = 12, .heading = 3}};
    for (uint32_t k = 0; k < kLevelPlayerBlocks; ++k) {
        // Some values depend on k, so a block read from the wrong place is noticed: block 6 has
        // eyeX 600, stockA 1606 and colourOffset 6 % 3 = 0. The negative eyeY and pitch check the
        // sign.
        l.blocks[k] = {.eyeX = 100 * static_cast<int32_t>(k), .eyeY = -5, .eyeZ = 9000, .focalFactor = 0x200,
                       .heading = 0x8000, .pitch = -0x1000, .stockA = 1600 + static_cast<int32_t>(k),
                       .stockB = 320, .colourOffset = static_cast<int32_t>(k % 3)};
    }
    return l;
}

TEST(LevelFile, ReadsHeaderBlocksObjectsAndTypeLists) {
    const std::vector<uint8_t> bytes = levels::build(smallLevel());
    const Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->name(lev::kMapName), u"maps\\small.fld");
    EXPECT_EQ(file->name(lev::kTechName), u"level\\small.txt");
    EXPECT_EQ(file->levelName(), u"small map");
    // The index counts blocks from zero, so this is the block of player 7, not of player 6.
    const LevelPlayerBlock b = file->playerBlock(6);
    EXPECT_EQ(b.eyeX, 600);
    EXPECT_EQ(b.eyeY, -5);
    EXPECT_EQ(b.heading, 0x8000);
    EXPECT_EQ(b.pitch, -0x1000);
    EXPECT_EQ(b.stockA, 1606);
    EXPECT_EQ(b.colourOffset, 0);
    ASSERT_EQ(file->objectCount(), 2u);
    EXPECT_EQ(file->object(0).x, 2305);
    EXPECT_EQ(file->object(0).y, -1999);
    EXPECT_EQ(file->object(1).typeId, 9u);
    EXPECT_EQ(file->object(1).player, 6u);
    EXPECT_EQ(file->typeFileCount(LevelTypeList::unit), 2u);
    EXPECT_EQ(file->typeFileCount(LevelTypeList::shot), 0u);
    EXPECT_EQ(file->typeFileName(LevelTypeList::unit, 1), u"arm\\builder.arm");
    EXPECT_EQ(file->typeFileName(LevelTypeList::effect, 2), u"eff\\spark.eff");
    // The first and the last light word are enough to show the table's start and end, as the
    // builder numbers them 0x100 + i.
    EXPECT_EQ(file->lightValues()[0], 0x100u);
    EXPECT_EQ(file->lightValues()[7], 0x107u);
}

TEST(LevelFile, TypeFileNameFillingItsWholeFieldEndsAtTheField) {
    Level l = smallLevel();
    // 32 characters fill the entry, so no zero follows them. The shot list is written last, which
    // puts this entry at the very end of the file: a reader looking for a zero would run past the
    // buffer.
    l.typeFiles[3] = {std::u16string(32, u'x')};
    const std::vector<uint8_t> bytes = levels::build(l);
    const Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->typeFileName(LevelTypeList::shot, 0), std::u16string(32, u'x'));
}

// The text names the case in a failure message; the function changes a freshly built file in
// place. The lambdas capture nothing, so a plain function pointer can hold them.
struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>&);
};

TEST(LevelFile, DamagedFilesAreRefused) {
    const Damage cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"cut inside the header part", [](std::vector<uint8_t>& b) { b.resize(0x7ff); }},
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 'x'; }},
        {"older version", [](std::vector<uint8_t>& b) { levels::put32(b, 0x0c, 0x00070000); }},
        {"header part too small", [](std::vector<uint8_t>& b) { levels::put32(b, lev::kObjectOffset, 0x400); }},
        {"header part past the end", [](std::vector<uint8_t>& b) { levels::put32(b, lev::kObjectOffset, 0xffffffff); }},
        {"objects past the end", [](std::vector<uint8_t>& b) { levels::put32(b, lev::kObjectCount, 0x08000000); }},
        {"type list count past the end", [](std::vector<uint8_t>& b) { levels::put32(b, lev::kTypeLists, 1000); }},
        {"type list offset past the end",
         [](std::vector<uint8_t>& b) { levels::put32(b, lev::kTypeLists + 4, 0xfffffff0); }},
        {"name offset past the end", [](std::vector<uint8_t>& b) { levels::put32(b, lev::kTechName, 0x7fffffff); }},
        {"name without its zero",
         [](std::vector<uint8_t>& b) {
             // The last text of the file loses its end.
             const uint32_t at = static_cast<uint32_t>(b.size());
             // Four bytes of 'a' make two characters, 0x6161 each, that reach the end of the file
             // without a zero. The film name is then pointed at them, so its offset itself lies
             // inside the file.
             b.resize(at + 4, 'a');
             levels::put32(b, lev::kFilmName, at);
         }},
    };
    for (const Damage& d : cases) {
        // A new file is built for each case, so the damages do not add up and a refusal belongs to
        // the case named in the message.
        std::vector<uint8_t> bytes = levels::build(smallLevel());
        d.apply(bytes);
        const Result<LevelFile> file = levelFileCheck(bytes);
        ASSERT_FALSE(file.has_value()) << d.what;
        EXPECT_EQ(file.error(), kErrNotLevelFile) << d.what;
    }
}

TEST(LevelFile, TooLongNameIsRefused) {
    Level l = smallLevel();
    // Tries both sides of the limit: kLevelNameMax + 1 characters are refused, and after pop_back
    // exactly kLevelNameMax are accepted.
    l.samples = std::u16string(kLevelNameMax + 1, u's');
    EXPECT_FALSE(levelFileCheck(levels::build(l)).has_value());
    l.samples.pop_back();
    EXPECT_TRUE(levelFileCheck(levels::build(l)).has_value());
}

TEST(LevelFile, CheckHeaderForcesFilmExtensionAndChoosesEndFilm) {
    Level l = smallLevel();
    const std::vector<uint8_t> bytes = levels::build(l);
    // The level gives its film as .xyz and the check returns it as .flm, with the rest of the name
    // unchanged. On success the level's own file name is also kept in levelState.
    const Result<std::u16string> film = levelCheckHeader(bytes, u"level\\small.lev");
    ASSERT_TRUE(film.has_value());
    EXPECT_EQ(*film, u"flm\\lev_wüste.flm");
    EXPECT_EQ(levelState.fileName, u"level\\small.lev");

    struct Case {
        std::u16string_view name;
        std::u16string_view end;
    } cases[] = {
        {u"flm\\wüste.flm", u"flm\\ende0002.flm"}, {u"flm\\WÜste.flm", u"flm\\ende0002.flm"},
        {u"flm\\eis.flm", u"flm\\ende0003.flm"},   {u"flm\\lava.flm", u"flm\\ende0004.flm"},
        {u"flm\\wald.flm", u"flm\\ende0000.flm"},  {u"flm\\", u"flm\\ende0000.flm"},
    };
    // The end film depends on the name after the folder. Upper and lower case count as equal, also
    // for the umlaut, and a name that matches none of the kinds, even an empty one, falls back to
    // ende0000.
    for (const Case& c : cases) EXPECT_TRUE(levelEndFilmFor(c.name) == c.end);
}

TEST(LevelFile, CheckHeaderRefusesOtherVersionsNamingTheFile) {
    Level l = smallLevel();
    l.version = 0x00070002;
    const Result<std::u16string> film = levelCheckHeader(levels::build(l), u"level\\bad.lev");
    ASSERT_FALSE(film.has_value());
    EXPECT_EQ(film.error(), kErrNotLevelFile);
    // Besides the error code, the first argument line has to carry the file name, so that a
    // message can say which level was refused.
    EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"level\\bad.lev");
}

TEST(LevelFile, ParseNumberReadsDigitsBeforeTheExtension) {
    struct Case {
        std::u16string_view name;
        uint32_t number;
    } cases[] = {
        {u"lev17.sam", 17}, {u"lev.sam", 0}, {u"lev300.sam", 300}, {u"7.sam", 7}, {u"ab12cd.sam", 0},
        {u".sam", 0}, {u"", 0}, {u"0042.sam", 42},
        // Only the first 32 characters are looked at.
        {u"abcdefghijklmnopqrstuvwxyz0123456789.sam", 1},
    };
    // Digits count only directly before the extension: ab12cd.sam gives 0, as letters follow its
    // 12. Leading zeros do no harm, so 0042 is 42, and a name without a number or an empty one
    // gives 0.
    for (const Case& c : cases) {
        EXPECT_EQ(levelParseNumber(c.name), c.number) << c.number;
    }
}

TEST(TechFile, ReadsEveryRecordAndBecomesTheLevelsTable) {
    Result<std::unique_ptr<std::array<TechRecord, kTechCount>>> table = techFileRead(levels::buildTech());
    ASSERT_TRUE(table.has_value());
    // The builder's formulas for record 37: prerequisite 36 is bit 4 of word 1, the cost is 10 *
    // 37 = 370, the film 700 + 37 = 737 and the kind 37 % 4 = 1.
    const TechRecord& t = (**table)[37];
    EXPECT_EQ(t.prerequisites[1], 1u << 4);
    EXPECT_EQ(t.prerequisites[0], 0u);
    EXPECT_EQ(t.cost, 370);
    EXPECT_EQ(t.energy, 38);
    EXPECT_EQ(t.time, 37);
    EXPECT_EQ(t.messageFilm, 737u);
    EXPECT_EQ(t.kind, 1u);
    EXPECT_EQ(t.aiBaseValue, -37);
    EXPECT_EQ((**table)[5].followUp, 6u);
    EXPECT_EQ((**table)[255].cost, 2550);
    // The level state takes over the table here, so the local result must not be used afterwards.
    // levelTechRecords points at the table until levelFreeFileState sets it back to null.
    levelSetTechFile(std::move(*table));
    ASSERT_NE(levelTechRecords, nullptr);
    EXPECT_EQ(levelTechRecords[37].cost, 370);
    levelFreeFileState();
    EXPECT_EQ(levelTechRecords, nullptr);
}

TEST(TechFile, DamagedTablesAreRefused) {
    std::vector<uint8_t> wrongVersion = levels::buildTech(0x00020001);
    std::vector<uint8_t> shortFile = levels::buildTech();
    // One byte less than the fixed size is already enough for a refusal.
    shortFile.resize(kTechFileBytes - 1);
    std::vector<uint8_t> wrongMagic = levels::buildTech();
    // Changes the last letter of the magic, which a comparison of just the first letters would let
    // pass.
    wrongMagic[2] = 'x';
    for (const std::vector<uint8_t>* bytes : {&wrongVersion, &shortFile, &wrongMagic}) {
        const auto table = techFileRead(*bytes);
        ASSERT_FALSE(table.has_value());
        EXPECT_EQ(table.error(), kErrNotTechFile);
    }
}

TEST(LevelFile, KeepsHeaderCopyAndNumbers) {
    const std::vector<uint8_t> bytes = levels::build(smallLevel());
    const Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    // Copies the header part byte for byte, names included, and takes over the level and campaign
    // numbers, here the builder's defaults 3 and 1. The state is global, so the test frees it
    // again.
    levelKeepHeader(*file);
    ASSERT_EQ(levelState.headerCopyBytes, file->headerBytes());
    EXPECT_EQ(std::memcmp(levelState.headerCopy.get(), bytes.data(), levelState.headerCopyBytes), 0);
    EXPECT_EQ(levelState.levelNumber, 3u);
    EXPECT_EQ(levelState.campaignNumber, 1u);
    levelFreeFileState();
    EXPECT_EQ(levelState.headerCopy, nullptr);
}

TEST(LevelFile, StoredCameraReadsBackAsTheLocalPlayersBlock) {
    const std::vector<uint8_t> bytes = levels::build(smallLevel());
    const Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    levelKeepHeader(*file);
    ViewRecord view{};
    // Local player 3 owns block 2. The camera values differ from those in smallLevel, so finding
    // them later proves that they were written.
    view.localPlayerIndex = 3;
    view.camera.eyeX = -1234;
    view.camera.eyeY = 5678;
    view.camera.eyeZ = 90000;
    view.camera.focalFactor = 0x600;
    view.camera.yaw = 0xc000;
    view.camera.pitch = -0x2000;
    levelStoreCamera(&view);
    // The copy is a level image's header part again, with the new camera.
    std::vector<uint8_t> image(levelState.headerCopy.get(), levelState.headerCopy.get() + levelState.headerCopyBytes);
    // Completes the kept header with the objects and type lists of the original file. The start
    // position is worked out before the insert enlarges image, so it is the header's length.
    image.insert(image.end(), bytes.begin() + image.size(), bytes.end());
    const Result<LevelFile> stored = levelFileCheck(image);
    ASSERT_TRUE(stored.has_value());
    const LevelPlayerBlock b = stored->playerBlock(2);
    EXPECT_EQ(b.eyeX, -1234);
    EXPECT_EQ(b.eyeY, 5678);
    EXPECT_EQ(b.eyeZ, 90000);
    EXPECT_EQ(b.focalFactor, 0x600);
    EXPECT_EQ(b.heading, 0xc000);
    EXPECT_EQ(b.pitch, -0x2000);
    EXPECT_EQ(b.stockA, 1602);  // the rest of the block as it was
    // The neighbouring block still has its own eyeX, 100 * 1, so the write stayed inside block 2.
    EXPECT_EQ(stored->playerBlock(1).eyeX, 100);
    view.localPlayerIndex = 0;  // no block: nothing written
    levelStoreCamera(&view);
    levelFreeFileState();
}

TEST(LevelFile, PlayerStartsFromTheBlocks) {
    Level l = smallLevel();
    l.highestPlayer = 5;
    const std::vector<uint8_t> bytes = levels::build(l);
    const Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    // Block k fills player record k + 1: record 7 gets stockA 1606 from block 6.
    levelSetPlayerStarts(*file);
    EXPECT_EQ(playerWorld.records[1].stockA, 1600);
    EXPECT_EQ(playerWorld.records[7].stockA, 1606);
    EXPECT_EQ(playerWorld.records[7].stockB, 320);
    // The colour is the player's number plus the block's offset: player 3 has block 2, whose
    // offset is 2 % 3 = 2.
    EXPECT_EQ(playerWorld.records[3].colour, 3u + 2u);
    EXPECT_EQ(playerWorld.highestPlayer, 5u);
}

TEST(LevelFile, AlliancePairsPerByte) {
    struct Case {
        uint32_t field;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
    } cases[] = {
        {0x00000600, {}},
        {0x00060006, {{1, 2}, {1, 2}}},
        {0x0000000e, {{1, 2}, {1, 3}, {2, 3}}},
        {0x01000003, {{0, 1}}},  // a byte of one player makes no pair
        {0x00000001, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        // The pairs are collected in the order reported, so the comparison checks the order and
        // repeats too. 0x0e has bits 1, 2 and 3 and gives (1,2), (1,3), (2,3), lower player first;
        // 0x00060006 names players 1 and 2 in two bytes and reports them twice.
        levelAlliancePairs(c.field, [&](uint32_t i, uint32_t j) { got.emplace_back(i, j); });
        EXPECT_EQ(got, c.pairs) << std::hex << c.field;
    }
}

TEST(LevelFile, StartAlliancesSetRelationsBothWays) {
    memInit();  // a heap of its own: earlier cases may have stopped theirs
    ASSERT_TRUE(playerInitAll().has_value());
    Level l = smallLevel();
    l.alliances = 0x0000000e;      // players 1, 2, 3 allied
    l.fullAlliances = 0x00000006;  // 1 and 2 then in full alliance
    l.options = 0x16;
    const std::vector<uint8_t> bytes = levels::build(l);
    const Result<LevelFile> file = levelFileCheck(bytes);
    ASSERT_TRUE(file.has_value());
    // Both masks name players 1 and 2, and the full alliance has to win over the pact. Player 3 is
    // in the first mask alone and keeps its pact with both, and player 4 is in neither.
    levelApplyStartAlliances(*file, nullptr);
    EXPECT_EQ(playerWorld.gameOptionBits, 0x16u);
    EXPECT_EQ(playerRelation(1, 2), kRelAlliance);
    EXPECT_EQ(playerRelation(2, 1), kRelAlliance);
    EXPECT_EQ(playerRelation(1, 3), kRelPact);
    EXPECT_EQ(playerRelation(3, 2), kRelPact);
    EXPECT_NE(playerRelation(1, 4), kRelPact);
    memShutdown();
}

}  // namespace
