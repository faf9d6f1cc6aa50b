// Saved games of the data set's levels: the round trip that steps on to the
// same digests, what the descriptor holds, saves that fail at every write,
// and damaged and hostile saves that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <fstream>
#include <iterator>

#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/view_window.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/random.h"
#include "support/game_levels.h"
#include "support/slot_override.h"
#include "support/temp_dir.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/node_pool.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/save_game.h"
#include "world/think_fixture.h"
#include "world/world_digest.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the sample loader while levels load: each sample gets a new handle that is not 0,
// and freeing has nothing to do.
struct Sounds {
    static inline uint32_t next = 0;
    static Result<SoundObject> load(const void*, uint32_t) { return ++next; }
    static Result<> free(SoundObject) { return {}; }
};

// Widens char by char, which is right for ASCII names only.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Every file under the folder, by its path.
std::set<std::string> filesUnder(const fs::path& folder) {
    // Paths are relative and use forward slashes, so they compare equal on every platform. Folders
    // are not listed, and the ordered set makes the result independent of the order in which the
    // folder is walked.
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) names.insert(e.path().lexically_relative(folder).generic_string());
    }
    return names;
}

std::vector<uint8_t> savedImage;
// The levelImage slot takes a plain function that cannot reach the fixture, so the image lives in
// a variable beside it. The span views that variable and is stale once savedImage is assigned
// again.
std::span<const uint8_t> theSavedImage() { return savedImage; }

// startLevel begins a new game and loadSave begins one from a file; both first call unload. The
// members map_, loaded_ and pool_ record how far a start got, so that unload can take down a
// half-built world too.
class SaveGame : public testing::Test {
protected:
    // The data files are gathered once for the whole suite, and SetUp writes them out afresh for
    // each test.
    static void SetUpTestSuite() { files_ = new std::vector<DataFile>(game_data::levelDataFiles()); }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
    }
    // Memory has to be up before the pack scratch buffer is taken from it, and the sound table
    // must exist before a level is loaded.
    void SetUp() override {
        memInit();
        fileInstallServices();
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        cueState = CueState{};
        ASSERT_TRUE(cueTableAlloc().has_value());
        game_data::writeDataFiles(".", *files_);
        levelState.fileName = u"level";
    }
    void TearDown() override {
        // The world goes first, while the memory it was built in is still there. tickSession is
        // then cleared because it points at lock_ and view, which die with the fixture.
        unload();
        tickSession = TickSession{};
        cueState = CueState{};
        (void)memoryServices.memFree(PackScratch);
        PackScratch = nullptr;
        memShutdown();
    }

    // A new game of the level, as the session starts one.
    void startLevel(const char* level) {
        // A failing ASSERT in here leaves only startLevel, not the test that called it; the test
        // goes on with whatever was built so far.
        unload();
        playerWorld = PlayerWorld{};
        ASSERT_TRUE(playerInitAll().has_value());
        ASSERT_TRUE(nodePoolCreate(&view).has_value());
        // Set as soon as the pool exists, so unload frees it even if a later step fails.
        pool_ = true;
        std::u16string name = wide(level);
        Result<LoadedFile> image = fileLoadSized(name.data());
        ASSERT_TRUE(image.has_value());
        // The image is copied so that the loader's block can be freed at once; the copy also
        // serves levelLoad and the save writer.
        image_.assign(static_cast<const uint8_t*>(image->data),
                      static_cast<const uint8_t*>(image->data) + image->size);
        fileUnload(image->data);
        Result<LevelFile> file = levelFileCheck(image_);
        ASSERT_TRUE(file.has_value());
        // Slot 0 is left out, so at most kPlayerCount - 1 parties fit. The cap keeps the index p
        // inside PlayerStates whatever count the file gives.
        const uint32_t parties = std::min(file->word(lev::kPartyCount), kPlayerCount - 1);
        for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        view.localPlayerIndex = 1;
        view.playerNumber = 1;
        tickResetForSession();
        std::u16string mapName = file->name(lev::kMapName);
        Result<MapRecord*> map = mapRecordLoad(mapName.data());
        ASSERT_TRUE(map.has_value());
        map_ = *map;
        ASSERT_TRUE(levelLoad(image_, map_, &view).has_value());
        // Set only after levelLoad succeeded, so unload never calls levelUnload for a level that
        // startLevel failed to load.
        loaded_ = true;
        savedImage = image_;
        // Stepping needs this: tickRun finds the lock and the view of the running game through
        // tickSession.
        tickSession = TickSession{.gameLock = &lock_, .view = &view};
    }

    // The saved game, as the session's saved-game start loads it.
    Result<> loadSave(const char16_t* path) {
        // Failures are returned and not asserted, because the tests with damaged saves expect
        // them.
        unload();
        playerWorld = PlayerWorld{};
        if (Result<> r = nodePoolCreate(&view); !r) return r;
        pool_ = true;
        tickResetForSession();
        // The saved game brings its own map record, which the caller must free. Until it is stored
        // in map_, unload does not know of it.
        Result<SavedGame> game = saveRead(path, view.nodeCount);
        if (!game) return failWith(game.error());
        // An absent carry-over stays absent. A present one is passed as a view into game, which
        // lives until this function returns.
        const std::optional<std::span<const uint8_t>> carry =
            game->oldunit ? std::optional<std::span<const uint8_t>>(*game->oldunit) : std::nullopt;
        if (Result<> r = playerLoadState(game->daten, game->stat, carry); !r) {
            // The map is not in map_ yet, so it has to be freed here or it would leak.
            mapRecordFree(game->map);
            return r;
        }
        // The mask keeps the player index between 0 and 7 whatever number the file holds.
        view.localPlayerIndex = loadLe32(game->level.data() + lev::kLocalSide) & 7u;
        view.playerNumber = static_cast<int32_t>(view.localPlayerIndex);
        // From here unload owns the map. loaded_ is set before levelLoadSaved and not after it, so
        // a load that fails halfway is still taken down.
        map_ = game->map;
        loaded_ = true;
        image_ = game->level;
        savedImage = image_;
        tickSession = TickSession{.gameLock = &lock_, .view = &view};
        return levelLoadSaved(*game, &view);
    }

    // Takes the level, the map and the pool down in the reverse of the order they were built. Each
    // flag is cleared with its part, so calling this twice or after a failed start does no harm.
    // Clearing the lights matters for the round trip: lights left over from the saver would look
    // like lights read back.
    void unload() {
        if (loaded_) levelUnload(&view);
        loaded_ = false;
        modelForgetAll();
        if (map_ != nullptr) mapRecordFree(map_);
        map_ = nullptr;
        if (pool_) nodePoolFree(&view);
        pool_ = false;
        playerFreeWorkBuffers();
        lightClearAll();
    }

    // What every load does to the world besides its sections: the attack
    // matrix cleared, speed 1 (no speed is registered: 1).
    static void resetAsTheLoadDoes() { playerWorld.AttackMatrix = {}; }

    std::vector<uint64_t> step(uint32_t ticks) {
        // The digest of every 25th tick and of the last: a world that
        // drifts stays apart.
        std::vector<uint64_t> digests;
        for (uint32_t t = 1; t <= ticks; ++t) {
            // Both clock counters are zeroed before each tickRun, so nothing left over from the
            // previous tick holds the next one back.
            simClock.tickCountdown = 0;
            simClock.tickFrameBalance = 0;
            tickRun();
            // step(1000) gives 40 digests, for ticks 25 to 1000; step(40) gives two, for ticks 25
            // and 40. A last tick that is a multiple of 25 is not recorded twice.
            if (t % 25 == 0 || t == ticks) digests.push_back(worldDigest(&view));
        }
        return digests;
    }

    static inline std::vector<DataFile>* files_ = nullptr;
    InTempDir dir_;
    think_test::InstalledUnitRoutines installed_;
    SlotOverride<decltype(soundServices.sndLoadSample)> load_{soundServices.sndLoadSample, Sounds::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free_{soundServices.sndFreeSample, Sounds::free};
    // The session hands the running level's image to the writer.
    SlotOverride<decltype(saveRoutines.levelImage)> image_slot_{saveRoutines.levelImage, theSavedImage};
    // tickSession keeps pointers to view and lock_, so the session must be cleared before the
    // fixture goes.
    ViewRecord view{};
    LockWord lock_ = 0;
    MapRecord* map_ = nullptr;
    bool loaded_ = false;
    bool pool_ = false;
    std::vector<uint8_t> image_;
};

TEST_F(SaveGame, ALoadedSaveStepsToTheDigestsOfTheRunThatSavedIt) {
    startLevel(game_data::kSmallLevel);
    (void)step(40);
    // Lights burning and fading, so the table has something to keep; the
    // complemented word holds a value of its own.
    ASSERT_NE(lightAdd(1000, -2000, 300, 0x00ff8000, 900, 0), nullptr);
    // 300000 squared is 9 * 10^10, more than 2^32, so the squared radius needs its high word. The
    // negative coordinates check that signs survive.
    LightSlot* fading = lightAdd(-70000, 90000, -5, 0x00123456, 300000, 40);
    ASSERT_NE(fading, nullptr);
    // Two updates of 10 against a fade of 40 leave the light partly faded, so the saved fade clock
    // is neither fresh nor run out.
    lightUpdate(10);
    lightUpdate(10);
    LightSlots[0].reserved[6] = 0x01020304;
    // A copy of the whole table, compared with it after the save and again after the load.
    const auto lightsBefore = LightSlots;
    ASSERT_TRUE(saveWrite(u"save\\mid.sve", &view).has_value());
    const uint32_t tick = simClock.TickCount;
    // The file holds one word complemented, yet the running table must not be changed to get it
    // there.
    EXPECT_EQ(std::memcmp(LightSlots.data(), lightsBefore.data(), sizeof LightSlots), 0) << "the table is untouched";
    {
        // "light.hex" is the table's 64-byte records in slot order, every
        // field little-endian, slot 0's last word complemented.
        std::vector<uint8_t> expected(kLightSectionBytes);
        // Nine words fill bytes 0 to 35 of a record and the seven reserved words bytes 36 to 63,
        // which makes 64. The fields are written one by one, so the expected bytes do not depend
        // on the machine's layout or byte order.
        for (uint32_t i = 0; i < kLightSlotCount; ++i) {
            const LightSlot& l = lightsBefore[i];
            uint8_t* at = expected.data() + 64 * i;
            const auto squared = static_cast<uint64_t>(l.squaredRadius);
            const uint32_t words[9] = {static_cast<uint32_t>(l.x), static_cast<uint32_t>(l.y),
                                       static_cast<uint32_t>(l.z), l.colour,
                                       static_cast<uint32_t>(squared), static_cast<uint32_t>(squared >> 32),
                                       static_cast<uint32_t>(l.fadeDuration), static_cast<uint32_t>(l.fadeClock),
                                       static_cast<uint32_t>(l.radius)};
            for (uint32_t w = 0; w < 9; ++w) storeLe32(at + 4 * w, words[w]);
            for (uint32_t w = 0; w < 7; ++w) storeLe32(at + 36 + 4 * w, l.reserved[w]);
        }
        // reserved[6] of slot 0 lies at 36 + 4 * 6 = 60, which is 0x3c. The complement of
        // 0x01020304 is 0xfefdfcfb, a value that cannot be taken for the plain one.
        storeLe32(expected.data() + 0x3c, ~0x01020304u);
        FileHandle archive = *packOpen(u"save\\mid.sve");
        const PackEntryHeader* entry = packFindEntry(archive, u"light.hex");
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->unpackedSize, kLightSectionBytes);
        std::vector<uint8_t> stored(kLightSectionBytes);
        ASSERT_TRUE(packReadEntry(archive, *entry, stored.data()).has_value());
        ASSERT_TRUE(packClose(archive).has_value());
        EXPECT_EQ(stored, expected);
        // Guards the test itself: with a high word of 0, a writer that dropped it would go
        // unnoticed.
        EXPECT_NE(fading->squaredRadius >> 32, 0) << "the high word of the radius is written too";
    }
    // The load clears the attack matrix, so the saving run must do the same before it goes on, or
    // the two runs would drift apart for a reason that has nothing to do with the file.
    resetAsTheLoadDoes();
    // The saving run and the loaded run each start from the same seed, so a difference between
    // their digests comes from the world and not from the random numbers.
    randSeed(4321);
    const std::vector<uint64_t> saver = step(1000);

    ASSERT_TRUE(loadSave(u"save\\mid.sve").has_value());
    // loadSave resets the ticks for a new session, so this count can only have come from the file.
    EXPECT_EQ(simClock.TickCount, tick);
    EXPECT_EQ(std::memcmp(LightSlots.data(), lightsBefore.data(), sizeof LightSlots), 0) << "lights read back";
    randSeed(4321);
    const std::vector<uint64_t> loader = step(1000);
    ASSERT_EQ(loader.size(), 40u);
    // Stops at the first digest that differs and names its tick: index 0 is tick 25. Later ones
    // would differ as well and tell nothing more.
    for (size_t i = 0; i < loader.size(); ++i) ASSERT_EQ(loader[i], saver[i]) << "tick " << 25 * (i + 1);
}

TEST_F(SaveGame, TheDescriptorAndTheSectionsOfASinglePlayerGame) {
    startLevel(game_data::kSmallLevel);
    ASSERT_FALSE(fs::exists("deep"));
    const Result<> first = saveWrite(u"deep\\er\\first.sve", &view);
    // The error is read only when the save failed, since a successful result has none.
    ASSERT_TRUE(first.has_value()) << "the folders are made " << std::hex << (first ? 0u : first.error());
    FileHandle archive = *packOpen(u"deep\\er\\first.sve");
    std::array<uint8_t, kSaveHeaderBytes> header{};
    // The descriptor is read as raw bytes from the start of the archive, past the pack routines,
    // so its offsets are checked as they lie in the file.
    ASSERT_TRUE(fileServices.fileSeek(archive, 0, kSeekStart).has_value());
    ASSERT_EQ(*fileServices.fileRead(archive, header.data(), kSaveHeaderBytes), kSaveHeaderBytes);
    char16_t name[8]{};
    // Seven characters are read into an array of eight, so the last one stays 0 and ends the
    // string: "first.sve" gives "first.s".
    for (uint32_t i = 0; i < 7; ++i) name[i] = loadLe16(header.data() + save_desc::kName + 2 * i);
    EXPECT_EQ(std::u16string(name), u"first.s");
    // "first.sve" has nine characters, so the one at index 9 must be the terminator. The name is
    // stored without its folders.
    EXPECT_EQ(loadLe16(header.data() + save_desc::kName + 2 * 9), 0u);
    EXPECT_EQ(loadLe32(header.data() + save_desc::kCampaignNumber), 0xffffffffu);
    EXPECT_EQ(loadLe32(header.data() + save_desc::kLevelNumber), levelState.levelNumber);
    for (const char16_t* section : {u"army.hex", u"modul.hex", u"shot.hex", u"effect.hex", u"widget.hex",
                                    u"light.hex", u"field.hex", u"level.hex", u"daten.hex", u"stat.hex"}) {
        EXPECT_NE(packFindEntry(archive, section), nullptr);
    }
    // A level started on its own has neither a campaign nor units carried over, so both sections
    // are left out and not written empty.
    EXPECT_EQ(packFindEntry(archive, u"campagne.hex"), nullptr);
    EXPECT_EQ(packFindEntry(archive, u"oldunit.hex"), nullptr);
    ASSERT_TRUE(packClose(archive).has_value());
    EXPECT_EQ(filesUnder("deep"), std::set<std::string>{"er/first.sve"}) << "no temporary file is left";
}

// The file service's write fails at its n-th call.
uint32_t writesLeft = 0;
// The real routine has to be kept here, because the slot holds failingWrite while the override is
// active.
Slot<Result<>(FileHandle, const void*, uint32_t)>::Routine realWrite = nullptr;
// Lets writesLeft calls through and fails each one after that, so a save cannot recover by trying
// again.
Result<> failingWrite(FileHandle file, const void* data, uint32_t length) {
    if (writesLeft == 0) return failWith(8);
    --writesLeft;
    return realWrite(file, data, length);
}

TEST_F(SaveGame, ASaveFailingAtAnyWriteLeavesTheOldSaveWhole) {
    startLevel(game_data::kSmallLevel);
    ASSERT_TRUE(saveWrite(u"save\\keep.sve", &view).has_value());
    const std::vector<uint8_t> old = [] {
        std::ifstream in("save/keep.sve", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    (void)step(20);
    // The world has moved on 20 ticks since the old save, so a new save that reached the old file
    // would change its bytes.
    const uint64_t digest = worldDigest(&view);
    uint32_t failures = 0;
    realWrite = fileServices.fileWrite.get();
    // The failure moves one write further each time: n = 0 fails the first write, n = 1 the
    // second, until n is large enough for the whole save to pass. That covers every write a save
    // makes.
    for (uint32_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        writesLeft = n;
        Result<> saved{};
        {
            // The override lasts only for the save itself, so the checks below run with the real
            // write.
            SlotOverride<decltype(fileServices.fileWrite)> fail{fileServices.fileWrite, failingWrite};
            saved = saveWrite(u"save\\keep.sve", &view);
        }
        EXPECT_EQ(worldDigest(&view), digest) << "the running world is as it was";
        // A flag left set by a failed save would outlive it, so it is checked after failures as
        // well as after the success.
        EXPECT_EQ(simClock.saveInProgress.load(), 0u);
        // This holds after failures and after the final success: no partly written file stays
        // beside the save.
        EXPECT_EQ(filesUnder("save"), std::set<std::string>{"keep.sve"});
        // Comes after the checks on the world and the folder, so they cover the successful save
        // too; only the comparison with the old bytes is for failures.
        if (saved) break;
        ++failures;
        std::ifstream in("save/keep.sve", std::ios::binary);
        const std::vector<uint8_t> now(std::istreambuf_iterator<char>(in), {});
        ASSERT_EQ(now, old) << "the old save is untouched";
        // Ends the loop if the save never succeeds.
        ASSERT_LT(n, 200u);
    }
    EXPECT_GT(failures, 10u) << "every section and the descriptor were written through the service";
    // The last round replaced the old save, so the file is read once more to show that the new one
    // is complete. The map it brings belongs to the caller and is freed.
    Result<SavedGame> check = saveRead(u"save\\keep.sve", view.nodeCount);
    ASSERT_TRUE(check.has_value()) << std::hex << (check ? 0u : check.error());
    mapRecordFree(check->map);
}

// A save rewritten with one section changed (none: left out).
void rewrite(const char16_t* from, const char16_t* to, const char16_t* section,
             const std::function<void(std::vector<uint8_t>&)>& change, bool drop = false) {
    FileHandle in = *packOpen(from);
    FileHandle out = *packCreate(to);
    const PackSlot* slot = nullptr;
    // The directory of an open archive is reached through its slot, which is found by the handle.
    for (const PackSlot& s : PackSlots) {
        if (s.handle == in) slot = &s;
    }
    // A failing ASSERT only leaves rewrite; the calling test goes on.
    ASSERT_NE(slot, nullptr);
    for (uint32_t i = 0; i < slot->count; ++i) {
        const PackEntryHeader& e = slot->directory[i];
        std::vector<uint8_t> data(e.unpackedSize);
        ASSERT_TRUE(packReadEntry(in, e, data.data()).has_value());
        // If no entry bears the name, the archive is copied whole and change is not called, so it
        // may be null.
        const bool named = std::u16string(e.name) == section;
        // A dropped section is skipped before change would be called, so cases that drop one pass
        // no change.
        if (named && drop) continue;
        if (named) change(data);
        // The entry is stored with its new length, so the archive itself stays consistent and the
        // damage has to be noticed by the checks on the section's content.
        ASSERT_TRUE(packPutEntry(out, e.name, data.data(), static_cast<uint32_t>(data.size()), 1).has_value());
    }
    ASSERT_TRUE(packClose(in).has_value());
    ASSERT_TRUE(packClose(out).has_value());
}

TEST_F(SaveGame, DamagedAndHostileSavesAreRefused) {
    startLevel(game_data::kSmallLevel);
    ASSERT_TRUE(saveWrite(u"save\\good.sve", &view).has_value());
    // The untouched save and its rewritten copy both load. Without these two, a refusal below
    // could come from the save or from rewrite and not from the damage.
    ASSERT_TRUE(loadSave(u"save\\good.sve").has_value()) << "the save itself is sound";
    rewrite(u"save\\good.sve", u"save\\same.sve", u"", nullptr);
    ASSERT_TRUE(loadSave(u"save\\same.sve").has_value()) << "and so is its copy";
    unload();
    const auto setName = [](const char16_t* text) {
        return [text](std::vector<uint8_t>& level) {
            // The whole field is zeroed first, so no tail of the old name stays behind a shorter
            // new one. The closure keeps only the pointer, which is fine for string literals.
            for (uint32_t i = 0; i < lev::kLevelNameChars; ++i) storeLe16(level.data() + lev::kLevelName + 2 * i, 0);
            for (uint32_t i = 0; text[i] != 0 && i < lev::kLevelNameChars; ++i) {
                storeLe16(level.data() + lev::kLevelName + 2 * i, text[i]);
            }
        };
    };
    struct Case {
        const char* name;
        const char16_t* section;
        std::function<void(std::vector<uint8_t>&)> change;
        bool drop;
    };
    const Case cases[] = {
        {"a cut unit table", u"army.hex", [](std::vector<uint8_t>& d) { d.resize(d.size() - 4); }, false},
        {"a longer object pool", u"modul.hex", [](std::vector<uint8_t>& d) { d.push_back(0); }, false},
        {"no players", u"daten.hex", nullptr, true},
        {"no statistics", u"stat.hex", nullptr, true},
        {"no level", u"level.hex", nullptr, true},
        {"no map", u"field.hex", nullptr, true},
        {"a cut map", u"field.hex", [](std::vector<uint8_t>& d) { d.resize(d.size() / 2); }, false},
        {"a cut level", u"level.hex", [](std::vector<uint8_t>& d) { d.resize(0x400); }, false},
        {"a level name climbing out", u"level.hex", setName(u"..\\..\\evil"), false},
        {"a level name with a folder", u"level.hex", setName(u"maps/level00"), false},
        {"an empty level name", u"level.hex", setName(u""), false},
        {"a level name without its end", u"level.hex",
         [](std::vector<uint8_t>& d) {
             // Every character of the field is set, so a reader looking for the terminator would
             // run on past the field's end.
             for (uint32_t i = 0; i < lev::kLevelNameChars; ++i) storeLe16(d.data() + lev::kLevelName + 2 * i, 'a');
         },
         false},
        {"a level offset out of the file", u"level.hex",
         [](std::vector<uint8_t>& d) { storeLe32(d.data() + lev::kTechName, 0x7fffffff); }, false},
        {"a node whose link is far off", u"widget.hex",
         [](std::vector<uint8_t>& d) { storeLe32(d.data() + d.size() - 4, 0x7ffffff0); }, false},
    };
    std::set<std::u16string> reasons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rewrite(u"save\\good.sve", u"save\\bad.sve", c.section, c.change, c.drop);
        // Listed after bad.sve has been written, so any difference later is the work of the load.
        const std::set<std::string> before = filesUnder(".");
        const Result<> loaded = loadSave(u"save\\bad.sve");
        ASSERT_FALSE(loaded.has_value());
        // The saved game's own error, naming the file and what is wrong in it.
        EXPECT_EQ(loaded.error(), kErrSaveDamaged);
        // Some cases break the level image itself; even then the error must speak of the save and
        // not of a level file.
        EXPECT_NE(loaded.error(), kErrNotLevelFile);
        EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"save\\bad.sve");
        // The reason is copied out here, because the next refusal overwrites the error lines.
        reasons.insert(errorArgLines.line[1]);
        unload();
        EXPECT_EQ(filesUnder("."), before) << "nothing is written";
    }
    // There are 14 cases, and some may share a reason, such as the bad level names, so at least 8
    // different texts are asked for.
    EXPECT_GE(reasons.size(), 8u) << "each damage says what it is";
    EXPECT_EQ(reasons.count(u""), 0u);
    // A carry-over counting more units than it holds.
    rewrite(u"save\\good.sve", u"save\\carry.sve", u"", nullptr);
    {
        FileHandle out = *packOpen(u"save\\carry.sve");
        std::vector<uint8_t> carry(kCarrySectionBytes);
        // The count is the first word of the section. The refusal has to quote it, which is why
        // "513" is looked for in the message.
        storeLe32(carry.data(), 513);
        ASSERT_TRUE(packPutEntry(out, u"oldunit.hex", carry.data(), kCarrySectionBytes, 1).has_value());
        ASSERT_TRUE(packClose(out).has_value());
    }
    const auto refusedAsDamaged = [this](const char16_t* path, const char16_t* saying) {
        SCOPED_TRACE(std::string(path, path + std::char_traits<char16_t>::length(path)));
        const Result<> read = loadSave(path);
        // Unloading comes before the checks, so an ASSERT that returns early leaves no half-built
        // world. The error lines are read after it, so unload must not write to them.
        unload();
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error(), kErrSaveDamaged);
        EXPECT_EQ(std::u16string(errorArgLines.line[0]), path);
        EXPECT_NE(std::u16string(errorArgLines.line[1]).find(saying), std::u16string::npos)
            << std::string(errorArgLines.line[1], errorArgLines.line[1] + 40);
    };
    refusedAsDamaged(u"save\\carry.sve", u"513");
    // An archive directory counting more entries than an archive holds, and
    // a header cut short.
    {
        fs::copy_file("save/good.sve", "save/count.sve");
        std::fstream out("save/count.sve", std::ios::binary | std::ios::in | std::ios::out);
        // The directory's entry count lies at 0xb0. Four bytes of 0xff make it 0xffffffff, the
        // 4294967295 that the message must quote.
        out.seekp(0xb0);
        out.write("\xff\xff\xff\xff", 4);
    }
    refusedAsDamaged(u"save\\count.sve", u"4294967295");
    {
        std::ifstream in("save/good.sve", std::ios::binary);
        std::vector<char> head(0x100);
        // Only the first 256 bytes are kept, and the refusal has to blame the header.
        in.read(head.data(), 0x100);
        std::ofstream("save/short.sve", std::ios::binary).write(head.data(), 0x100);
    }
    refusedAsDamaged(u"save\\short.sve", u"header");
    // Not an archive at all.
    std::ofstream("save/text.sve") << "not a saved game";
    EXPECT_FALSE(saveRead(u"save\\text.sve", view.nodeCount).has_value());
    // A missing file keeps the file error.
    const Result<SavedGame> missing = saveRead(u"save\\missing.sve", view.nodeCount);
    ASSERT_FALSE(missing.has_value());
    // A file that is not there is no damaged save: the error of the file service comes through
    // unchanged.
    EXPECT_EQ(missing.error(), 1u);
}

// A saved game is only read: every file its load opens is opened for
// reading, and a whole path is opened as it is, never under the data folder.
TEST_F(SaveGame, ASaveIsOpenedForReadingByTheNameGiven) {
    startLevel(game_data::kSmallLevel);
    char16_t here[kPathChars]{};
    ASSERT_TRUE(fileServices.fileGetCurrentDir(here).has_value());
    char16_t whole[kPathChars]{};
    fileJoinPath(here, u"save\\whole.sve", whole);
    ASSERT_TRUE(saveWrite(whole, &view).has_value());
    // These are static because the recorder goes into the slot as a plain function: its lambda can
    // capture nothing and reaches only static variables. The list is cleared below, since it would
    // outlast a repeated run.
    static std::vector<std::pair<std::u16string, uint32_t>> opens;
    static decltype(fileServices.fileOpen.get()) realOpen = nullptr;
    opens.clear();
    realOpen = fileServices.fileOpen.get();
    {
        SlotOverride<decltype(fileServices.fileOpen)> record{fileServices.fileOpen,
                                                             [](const char16_t* name, uint32_t mode) {
                                                                 opens.emplace_back(name, mode);
                                                                 return realOpen(name, mode);
                                                             }};
        // The data folder is changed for one call to a name that would show up in the recorded
        // path, and is put back before the first ASSERT that could leave the test.
        std::array<char16_t, kPathChars> kept{};
        std::copy_n(DataFolder, kPathChars, kept.begin());
        const std::u16string folder = u"elsewhere";
        std::copy(folder.begin(), folder.end() + 1, DataFolder);
        Result<SavedGame> game = saveRead(whole, view.nodeCount);
        std::copy(kept.begin(), kept.end(), DataFolder);
        ASSERT_TRUE(game.has_value());
        mapRecordFree(game->map);
    }
    // One open in all: the load touches no file besides the save, neither the map nor the level
    // from the data folder.
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].first, std::u16string(whole));
    EXPECT_EQ(opens[0].second, kModeRead);
}

}  // namespace
