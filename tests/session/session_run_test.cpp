// A whole session: started on a small level, run frame by frame on the
// host's hand-driven clock, given a script of commands as the local player
// would give them, ended by leaving; run twice alike; and a start failing at
// each of its steps, which leaves nothing behind.
#include "session/session_control.h"

#include "platform/le_bytes.h"
#include "session/game_end.h"
#include "session/player_gauges.h"
#include "support/media_files.h"
#include "world/mission_check.h"
#include "world/save_game.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/device3d_services.h"
#include "engine3d/fog_fade.h"
#include "engine3d/map_file.h"
#include "engine3d/map_waves.h"
#include "engine3d/rasteriser.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/terrain_frame_cache.h"
#include "engine3d/terrain_light.h"
#include "engine3d/texture_set.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "host/timers.h"
#include "world/area_ops.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/panel_window.h"
#include "session_fixture.h"
#include "platform/app_state.h"
#include "platform/no_device.h"
#include "host/dsound.h"
#include "media/sound.h"
#include "sound_recorder.h"
#include "platform/file_loaders.h"
#include "platform/random.h"
#include "support/game_levels.h"
#include "support/map_builder.h"
#include "world/game_clock.h"
#include "world/level_builder.h"
#include "world/level_file.h"
#include "world/node_pool.h"
#include "world/building_classes.h"
#include "world/object_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/type_files.h"
#include "world/unit_orders.h"
#include "world/units.h"
#include "world/world_digest.h"
#include "world/world_fixture.h"
#include "command_fixture.h"
#include "gui/check_box.h"
#include "gui/page_container.h"
#include "gui/text_field.h"
#include "gui/window_manager.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "session/panel_controls.h"
#include "session/mouse_orders.h"
#include "session/panel_events.h"
#include "session/panel_menu.h"
#include "session/save_list.h"
#include "session/radar_window.h"
#include "gui/slider.h"
#include "gui/text_list.h"
#include "engine3d/shadows.h"
#include "engine3d/device3d_services.h"
#include "media/film_player.h"
#include "platform/settings.h"
#include "platform/file_services.h"
#include "support/game_texts.h"
#include "platform/pack_archive.h"
#include <filesystem>
#include "session/panel_popups.h"
#include "session/hotkeys.h"
#include "session/panel_gauges.h"
#include "gui/gui_state.h"
#include "gui/input_routing.h"
#include "session/panel_update.h"
#include "session/panel_pictures.h"
#include "session/video_messages.h"
#include "engine3d/camera.h"
#include "engine3d/terrain_light.h"
#include "engine3d/map_lattice.h"
#include "gui/caption.h"
#include "platform/le_bytes.h"
#include "platform/map_record.h"
#include "world/level_load.h"
#include "session/loading_progress.h"
#include "engine3d/map_file.h"
#include "world/effects.h"

namespace {

constexpr uint32_t kTank = 40;
constexpr uint32_t kFactory = 41;
constexpr uint32_t kMade = 44;
constexpr uint32_t kTower = 45;  // a construction
constexpr uint32_t kResearch = 5;

// The panel's sheets: every image a small solid block, the two side columns
// as high as the screen.
Bytes solidSet(const std::vector<ImageSize>& sizes) {
    GfxBuilder builder;
    for (const ImageSize s : sizes) {
        builder.image32(s.width, s.height, std::vector<uint32_t>(size_t(s.width) * size_t(s.height), 0xff204060u));
    }
    return builder.build();
}

void writeSet(const std::string& path, const Bytes& bytes) { writeBytes(path, std::string(bytes.begin(), bytes.end())); }

void writePanelSheets(int32_t screenHeight) {
    for (uint32_t set = 0; set < 3; ++set) {
        std::vector<ImageSize> sizes;
        for (uint32_t n = 0; n < kPanelMeasuredImages; ++n) {
            if (n == 0 || n == 1) {
                sizes.push_back({8, screenHeight});
            } else if (n == 2) {
                sizes.push_back({96, 20});
            } else if (n == 6) {
                sizes.push_back({150, 50});
            } else if (n == 7) {
                sizes.push_back({200, 260});
            } else {
                sizes.push_back({4, 4});
            }
        }
        writeSet("gfx/panel/panel" + std::to_string(set) + ".gfx", solidSet(sizes));
        writeSet("gfx/panel/diagram" + std::to_string(set) + ".gfx", solidSet({{4, 4}, {4, 4}, {4, 4}}));
    }
    writeSet("gfx/panel/window.gfx", solidSet({{448, 332}, {456, 200}, {448, 332}, {448, 332}}));
    writeSet("gfx/panel/tech.gfx", solidSet({{24, 20}, {24, 20}}));
}

// The world the level loader would build, made by the world's own
// routines: pools, types, a technology table and the units of two sides.
struct TestLevel {
    static inline std::vector<uint8_t> mdl, arm;
    static inline bool failLoad = false;

    static Result<> load(std::span<const uint8_t>, MapRecord* map, ViewRecord* view) {
        if (failLoad) return failWith(0x66);
        // The world's behaviours, as the level loader installs them: the
        // units think in this level whatever ran before it in the process.
        levelInstallRoutines();
        viewSetMap(view, map);
        if (Result<> r = objPoolAlloc(); !r) return r;
        if (Result<> r = unitTableAllocBlock(view); !r) return r;
        if (Result<> r = objTypeLoad(mdl); !r) return r;
        if (Result<> r = unitTypeLoad(arm); !r) return r;
        auto techs = std::make_unique<std::array<TechRecord, kTechCount>>();
        (*techs)[kResearch].time = 200;
        levelSetTechFile(std::move(techs));
        playerWorld.highestPlayer = 2;
        playerWorld.PlayerStates[1] = kPlayerPlaying;
        playerWorld.PlayerStates[2] = kPlayerPlaying;
        playerWorld.records[1].stockA = 5000;
        playerWorld.records[1].relations = 0;
        playerWorld.records[2].relations = 0;
        for (const auto& [type, owner, x, y] : std::initializer_list<std::tuple<uint32_t, uint32_t, int32_t, int32_t>>{
                 {kTank, 1, 20000, -12000}, {kTank, 1, 22000, -12000}, {kFactory, 1, 26000, -16000},
                 {kTank, 2, 30000, -8000}}) {
            Result<UnitRecord*> unit = unitCreate(view, type, owner, x, y, 0, 0);
            if (!unit) return failWith(unit.error());
            if (type == kTank) (*unit)->attack[0] = 5;
        }
        return playerAddPending(1, playerFindUnitType(kTower));
    }
};

// The units of the level, in the order it made them.
UnitRecord* levelUnit(uint32_t i) { return &unitTable.units[i]; }

struct Step {
    GameCommandNumber number;
    uint32_t a, b, c;
    std::function<bool()> changed;  // what the command did, checked right after it
    const char* what;
    // Arguments found in the running world when the step is given.
    std::function<std::array<uint32_t, 3>()> found = {};
    // In place of the command: what the player does on the panel.
    std::function<void()> act = {};
};

class SessionRunTest : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        writePanelSheets(kScreenHeight);
        const Bytes map = buildMap(20, 20);
        std::filesystem::create_directories("maps");
        writeBytes("maps/small.fld", std::string(map.begin(), map.end()));
        world_test::writeModel("block", 70, {});
        using types::ModelNode;
        using types::ObjectTypeSpec;
        using types::UnitTypeSpec;
        const std::vector<ModelNode> model{ModelNode{.name = "block"}};
        TestLevel::mdl = types::buildMdl({
            ObjectTypeSpec{.id = 10, .objectClass = 2, .nodes = model, .words = {{0x0c, 0x100}, {0x18, 0x10}}},
            ObjectTypeSpec{.id = 11, .objectClass = 13, .nodes = model, .words = {{0xc4, 0x4}}},
            ObjectTypeSpec{.id = 14, .objectClass = 1, .nodes = model},
        });
        TestLevel::arm = types::buildArm({
            UnitTypeSpec{.id = kTank, .parts = {{.variants = {10}}}},
            UnitTypeSpec{.id = kFactory, .parts = {{.variants = {11}}}},
            UnitTypeSpec{.id = kMade, .flags = 0x4, .price = 100, .parts = {{.variants = {10}}}},
            UnitTypeSpec{.id = kTower, .flags = 0x10, .price = 100, .parts = {{.variants = {14}}}},
        });
        TestLevel::failLoad = false;
        image_ = levels::build(levels::Level{});
        netMode = 0;
        localPlayerIndex = 0;
        sessionSinglePlayerSide = 1;
        std::fill(name_.begin(), name_.end(), u'\0');
        std::copy_n(u"level\\small.lev", 15, name_.begin());
    }
    void TearDown() override {
        script_.clear();
        SessionWindowTest::TearDown();
    }

    // Every frame: the clock moves on 50 ms (four calls of the 80 Hz clock,
    // one tick), the world's digest of the tick is noted, and every fourth
    // frame of the running game the next step of the script is given, under
    // the game lock as the frame's input phases give commands.
    static void frame(Surface*) {
        host::timerAdvance(50);
        ++frames_;
        if (panelWindow == nullptr || (sessionFlags & kSessionStartBarrier) != 0) return;
        if ((sessionFlags & kSessionGameOver) == 0) pointerCounts_.push_back(mouseState.showCount.load());
        lockServices.lockAcquire(&gameLock);
        digests_.push_back({simClock.TickCount, worldDigest(sessionView)});
        if (frames_ % 4 == 0 && next_ < script_.size()) {
            const Step& step = script_[next_++];
            if (step.act) {
                step.act();
            } else {
                const std::array<uint32_t, 3> args =
                    step.found ? step.found() : std::array<uint32_t, 3>{step.a, step.b, step.c};
                cmdIssue(step.number, args[0], args[1], args[2]);
            }
            if (step.changed && !step.changed()) failures_.push_back(step.what);
        }
        lockServices.lockRelease(&gameLock);
    }

    // One whole session with the script; the digests of its ticks.
    std::vector<std::pair<uint32_t, uint64_t>> runScript(bool ownLevel = true, uint32_t flags = 0) {
        digests_.clear();
        failures_.clear();
        frames_ = 0;
        next_ = 0;
        pointerCounts_.clear();
        const int32_t hidden = mouseState.showCount.load();
        SlotOverride<decltype(displayServices.dispPresent)> present{displayServices.dispPresent, frame};
        SlotOverride<decltype(sessionRoutines.levelLoad)> level{
            sessionRoutines.levelLoad, ownLevel ? TestLevel::load : sessionRoutines.levelLoad.get()};
        const Result<uint32_t> ended = sessionRun(image_, flags, name_);
        EXPECT_TRUE(ended.has_value()) << std::hex << (ended ? 0u : ended.error()) << " frames " << frames_ << " flags " << sessionFlags;
        if (ended) {
            EXPECT_EQ(*ended, kSessionEndedNormally);
        }
        EXPECT_EQ(next_, script_.size());
        for (const std::string& f : failures_) ADD_FAILURE() << f;
        // The pointer is shown over the running game, and hidden again when
        // the session has ended.
        EXPECT_FALSE(pointerCounts_.empty());
        for (const int32_t count : pointerCounts_) EXPECT_EQ(count, hidden + 1) << "a frame with the pointer hidden";
        EXPECT_EQ(mouseState.showCount.load(), hidden);
        return digests_;
    }

    // The object types name shot 1, which the shot pool of a real level
    // would register.
    SlotOverride<decltype(objectTypeLinks.shotTypeById)> shots_{objectTypeLinks.shotTypeById, world_test::knownShot};
    SlotOverride<decltype(objectTypeLinks.effectTypeById)> effects_{objectTypeLinks.effectTypeById,
                                                                    world_test::knownEffect};
    command_test::InstalledKept installed_;
    std::vector<uint8_t> image_;
    std::array<char16_t, 64> name_{};
    static inline std::vector<Step> script_;
    static inline std::vector<std::pair<uint32_t, uint64_t>> digests_;
    static inline std::vector<std::string> failures_;
    static inline uint32_t frames_ = 0;
    static inline size_t next_ = 0;
    static inline std::vector<int32_t> pointerCounts_;
};

PlayerControlBlock& local() { return *controlBlocks[0]; }

TEST_F(SessionRunTest, ALevelStartsRunsTheScriptAndEndsOnLeave) {
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    const uint32_t timersBefore = host::timerCount();
    // The script names the level's units, which exist from the start on.
    bool scripted = false;
    // The units are made in the order of the level, so their offsets are
    // known before the start: slots 0 to 3.
    {
        // Offsets of table slots do not depend on the table's address.
        auto offset = [](uint32_t i) { return i * kStoredUnitBytes + 1; };
        using enum GameCommandNumber;
        script_ = {
            {cmdSelectUnit, offset(0), 0, 0, [] { return local().selection[0] == levelUnit(0); }, "select"},
            {cmdSelectAdd, offset(1), 0, 0, [] { return local().selection[1] == levelUnit(1); }, "select more"},
            {cmdMoveUnits, 24000, static_cast<uint32_t>(-14000), 0,
             [] { return (levelUnit(0)->orderFlags & kOrderMoving) != 0; }, "move"},
            {cmdAttackUnit, offset(3), 0, 0, [] { return levelUnit(0)->targetUnit == levelUnit(3); }, "attack"},
            {cmdOrderUnits, 1, kMade, 2, [] { return playerWorld.records[1].queueCount == 2; }, "produce"},
            {cmdPickConstruction, 1, kTower, 0, [] { return local().placing != nullptr; }, "pick a construction"},
            {cmdPlaceConstruction, 16000, static_cast<uint32_t>(-16000), 0,
             [] { return local().placing == nullptr && playerWorld.records[1].buildingsBuilt == 1; }, "build"},
            {cmdOpenBuildingPanel, 1 + 2 * kStoredObjectBytes, 0, 0,
             [] { return local().openBuilding != nullptr; }, "open the factory's page"},
            {cmdResearchChoice, 1 + 2 * kStoredObjectBytes, kResearch, 0,
             [] { return local().openBuilding == nullptr && levelUnit(2)->lead->research[0] == kResearch; },
             "research"},
            {cmdDiplomacyRequest, 1, 2, 0, [] { return playerRelation(1, 2) == kRelPactOffered; }, "ally"},
            {cmdChatBegin, 0x200, 0, 0, [] { return local().chatState == 0x200; }, "chat to side 1"},
            {cmdChatPiece, 0x6c6c6548, 0x0000216f, 0,
             [] { return local().chatBuffer[0] == 'H' && (local().chatState & 0xff) == 12; }, "chat"},
            {cmdChangeSpeed, 1, 0, 0, [] { return gameSpeed == 2; }, "speed"},
            {cmdTogglePause, 0, 0, 0, [] { return (sessionFlags & kSessionPaused) != 0; }, "pause"},
            {cmdTogglePause, 0, 0, 0, [] { return (sessionFlags & kSessionPaused) == 0; }, "resume"},
            {cmdLeaveGame, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave"},
        };
        scripted = true;
    }
    ASSERT_TRUE(scripted);
    // This small world has no placement rules of its own (the data set's
    // level below places by the classes' rules).
    SlotOverride<decltype(sessionCommandRoutines.findPlacement)> anywhere{
        sessionCommandRoutines.findPlacement,
        [](ViewRecord*, uint32_t, uint32_t, int32_t x, int32_t y, Angle16) -> std::optional<WorldPoint> {
            return WorldPoint{x, y};
        }};
    const auto first = runScript();
    ASSERT_FALSE(first.empty());
    // The ticks kept the clock's pace: one a frame, none while paused.
    EXPECT_GE(first.back().first, first.front().first + first.size() - 8);
    // The quit ending empties the menu's name and leaves nothing running.
    EXPECT_EQ(name_[0], u'\0');
    EXPECT_EQ(host::timerCount(), timersBefore);
    EXPECT_EQ(guiState.frameHookLock, nullptr);
    EXPECT_EQ(gameLock, 0u);
    EXPECT_EQ(pathGrid.cells, nullptr);
    EXPECT_EQ(panelWindow, nullptr);
    EXPECT_EQ(unitTable.units, nullptr);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);

    // The same script again: the same world at every tick.
    std::copy_n(u"level\\small.lev", 15, name_.begin());
    const auto second = runScript();
    EXPECT_EQ(first, second);
}

// The sound device as a level sees it: numbered samples.
struct Samples {
    static inline uint32_t next = 0;
    static inline uint32_t live = 0;
    static Result<SoundObject> load(const void*, uint32_t) {
        ++live;
        return ++next;
    }
    static Result<> free(SoundObject) {
        --live;
        return {};
    }
};

// The first unit on the view's list of the side, mobile or not.
UnitRecord* firstUnitOf(uint32_t side, bool mobile) {
    for (SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        if (lead->unit->owner == side && (!mobile || lead->type->acceleration != 0)) return lead->unit;
    }
    return nullptr;
}

// A unit of the side other than the given one, none when it has no other.
UnitRecord* otherUnitOf(uint32_t side, const UnitRecord* besides) {
    for (SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        if (lead->unit->owner == side && lead->unit != besides) return lead->unit;
    }
    return nullptr;
}

// Runs commands with fields out of range, for another side or its units,
// and reports whether the world and every control block stayed as they were.
bool hostileChangeNothing() {
    using enum GameCommandNumber;
    UnitRecord* theirs = firstUnitOf(2, false);
    const uint32_t theirObject = objOffset(theirs->lead);
    // The sender has only the other side's unit selected (it may look at
    // it, not order it).
    const Selection kept = local().selection;
    local().selection = Selection{};
    local().selection[5] = theirs;
    const uint64_t before = worldDigest(sessionView);
    const auto blocks = controlBlockStore;
    const uint32_t flags = sessionFlags;
    const GameCommand hostile[] = {
        {gameCommandCode(0x9a0, 0), unitOffset(theirs) + 4, 0, 0},     // off a record boundary
        {gameCommandCode(0x9a0, 0), 0x7ffffff1, 0, 0},                 // beyond the table
        {gameCommandCode(0xbe0, 0), 8, 0, 1},                          // group 8
        {gameCommandCode(0xbe0, 0), 0, 1, 2},                          // another side's groups
        {gameCommandCode(0xfe0, 0), 2, game_data::unit_id::kJeep, 5},  // producing for side 2
        {gameCommandCode(0x1030, 0), 2, game_data::unit_id::kJeep, 5},
        {gameCommandCode(0x660, 0), 2, 1, 0},                          // speaking for side 2
        {gameCommandCode(0x660, 0), 1, 9, 0},                          // toward no side
        {gameCommandCode(0x16b0, 0), theirObject, 0, 0},               // another side's building
        {gameCommandCode(0x1700, 0), theirObject, 3, 0},
        {gameCommandCode(0x1700, 0), 0, 0x100, 0},                     // technology 256
        {gameCommandCode(0x1770, 0), 0x200 | 40, 0, 0},                // chat position past the buffer
        {gameCommandCode(0x310, 0), 0, kSessionQuit | kSessionMissionEnded, kSessionPaused},
        {gameCommandCode(0x9a0, 3), unitOffset(theirs), 0, 0},         // a player without a block
        {gameCommandCode(0xe70, 0), 0, 0, 0},                          // self-destruct of the selection
        {gameCommandCode(0xd40, 0), 1000, 1000, 0},                    // its move
        {gameCommandCode(0xde0, 0), 1000, 1000, 0},                    // its attack
    };
    for (const GameCommand& c : hostile) cmdExecute(c);
    const bool same = worldDigest(sessionView) == before && sessionFlags == flags &&
                      blocks == controlBlockStore;
    local().selection = kept;
    return same;
}

TEST_F(SessionRunTest, TheDataSetsSmallLevelRunsTheScriptTwiceAlike) {
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    SlotOverride<decltype(soundServices.sndLoadSample)> load{soundServices.sndLoadSample, Samples::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free{soundServices.sndFreeSample, Samples::free};
    // The emitter table belongs to the view's start, once per program: kept
    // between games.
    cueState = CueState{};
    ASSERT_TRUE(cueTableAlloc().has_value());
    std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
    Result<LoadedFile> file = fileLoadSized(levelName.data());
    ASSERT_TRUE(file.has_value());
    image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());

    using enum GameCommandNumber;
    static uint32_t pendingType = 0;
    script_ = {
        // Participant 0 commands side 1: the view shows side 1's world, so
        // its own units are in sight.
        {cmdSelectUnit, 0, 0, 0,
         [] {
             return local().selection[0] == firstUnitOf(1, true) &&
                    (firstUnitOf(1, true)->node->flags & kNodeInSight) != 0;
         },
         "select an own unit in sight",
         [] { return std::array<uint32_t, 3>{unitOffset(firstUnitOf(1, true)), 0, 0}; }},
        {cmdMoveUnits, 0, 0, 0, [] { return (firstUnitOf(1, true)->orderFlags & kOrderMoving) != 0; }, "move",
         [] {
             const SceneNode* n = firstUnitOf(1, true)->node;
             return std::array<uint32_t, 3>{static_cast<uint32_t>(n->world.t[0] + 3000),
                                            static_cast<uint32_t>(n->world.t[1]), 0};
         }},
        {cmdAttackUnit, 0, 0, 0, [] { return firstUnitOf(1, true)->targetUnit == firstUnitOf(2, false); }, "attack",
         [] { return std::array<uint32_t, 3>{unitOffset(firstUnitOf(2, false)), 0, 0}; }},
        {cmdOrderUnits, 1, game_data::unit_id::kJeep, 2, [] { return playerWorld.records[1].queueCount >= 1; },
         "produce"},
        {cmdPickConstruction, 0, 0, 0, [] { return pendingType == 0 || local().placing != nullptr; },
         "pick a construction",
         [] {
             const PlayerRecord& r = playerWorld.records[1];
             pendingType = r.pendingCount > 0 ? r.pending[0]->id : 0;
             return std::array<uint32_t, 3>{1, pendingType, 0};
         }},
        {cmdPlaceConstruction, 0, 0, 0, [] { return true; }, "build",
         [] {
             const SceneNode* n = firstUnitOf(1, false)->node;
             return std::array<uint32_t, 3>{static_cast<uint32_t>(n->world.t[0] - 6000),
                                            static_cast<uint32_t>(n->world.t[1] + 6000), 0};
         }},
        {cmdDiplomacyRequest, 1, 2, 0, [] { return playerRelation(1, 2) == kRelPactOffered; }, "ally"},
        {cmdChatBegin, 0x200, 0, 0, [] { return local().chatState == 0x200; }, "chat to side 1"},
        {cmdChatPiece, 0x6c6c6548, 0x0000216f, 0, [] { return local().chatBuffer[0] == 'H'; }, "chat"},
        // Commands as a hostile peer would send them in the local player's
        // name: none changes the world or the blocks.
        {cmdSelectNone, 0, 0, 0, [] { return hostileChangeNothing(); }, "hostile commands"},
        {cmdChangeSpeed, 1, 0, 0, [] { return gameSpeed == 2; }, "speed"},
        {cmdTogglePause, 0, 0, 0, [] { return (sessionFlags & kSessionPaused) != 0; }, "pause"},
        {cmdTogglePause, 0, 0, 0, [] { return (sessionFlags & kSessionPaused) == 0; }, "resume"},
        {cmdLeaveGame, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave"},
    };
    const auto playing = [&] {
        playerWorld = PlayerWorld{};
        const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
        for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        randSeed(1234);
    };
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    playing();
    const auto first = runScript(false);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
    EXPECT_EQ(Samples::live, 0u);
    ASSERT_GT(first.size(), 40u);
    // The world moved: the digests are not all one.
    EXPECT_NE(std::count(first.begin(), first.end(), first.front()), static_cast<std::ptrdiff_t>(first.size()));
    std::copy_n(u"level\\small.lev", 15, name_.begin());
    playing();
    const auto second = runScript(false);
    EXPECT_EQ(first, second);
    cueState = CueState{};
}

// The blocks given back to the memory manager and not handed out again.
struct Blocks {
    static inline std::vector<void*> freed;
    static inline Result<void*> (*alloc)(uint32_t) = nullptr;
    static inline Result<> (*free)(void*) = nullptr;
    static Result<void*> allocate(uint32_t size) {
        Result<void*> block = alloc(size);
        if (block) std::erase(freed, *block);
        return block;
    }
    static Result<> release(void* block) {
        if (block != nullptr) freed.push_back(block);
        return free(block);
    }
};

// A game saved on the data set's small level and loaded again through the
// session plays on from the saved tick on the map the save brought, which
// stays the session's until its teardown (the load once freed it as soon
// as the game had started, and the view went on reading freed memory).
TEST_F(SessionRunTest, ASavedGameLoadedThroughTheSessionPlaysOnItsOwnMap) {
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    SlotOverride<decltype(soundServices.sndLoadSample)> load{soundServices.sndLoadSample, Samples::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free{soundServices.sndFreeSample, Samples::free};
    cueState = CueState{};
    ASSERT_TRUE(cueTableAlloc().has_value());
    std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
    Result<LoadedFile> file = fileLoadSized(levelName.data());
    ASSERT_TRUE(file.has_value());
    image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());
    playerWorld = PlayerWorld{};
    for (uint32_t p = 1; p <= std::min(level->word(lev::kPartyCount), kPlayerCount - 1); ++p) {
        playerWorld.PlayerStates[p] = kPlayerPlaying;
    }
    randSeed(1234);
    std::filesystem::remove_all("save");
    std::filesystem::create_directories("save");
    PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
    const uint32_t freeBefore = *memoryServices.memFreeTotal();

    using enum GameCommandNumber;
    static uint32_t savedTick = 0;
    savedTick = 0;
    const Step wait{none, 0, 0, 0, [] { return true; }, "a frame", {}, [] {}};
    script_ = {wait, wait, wait, wait, wait, wait,
               {none, 0, 0, 0, [] { return savedTick > 0; }, "save", {},
                [] {
                    if (saveWrite(u"save\\kept.sve", sessionView)) savedTick = simClock.TickCount;
                }},
               {cmdLeaveGame, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave"}};
    (void)runScript(false);
    ASSERT_GT(savedTick, 0u);

    static bool mapHeld = false;
    mapHeld = false;
    static uint32_t loadedTick = 0;
    loadedTick = 0;
    script_ = {{none, 0, 0, 0, [] { return loadedTick >= savedTick && loadedTick < savedTick + 8; }, "from the saved tick",
                {}, [] { loadedTick = simClock.TickCount; }},
               wait, wait,
               {none, 0, 0, 0, [] { return mapHeld; }, "the map held", {},
                [] {
                    mapHeld = sessionView->map != nullptr &&
                              std::find(Blocks::freed.begin(), Blocks::freed.end(), sessionView->map) == Blocks::freed.end();
                }},
               {cmdLeaveGame, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave"}};
    std::fill(name_.begin(), name_.end(), u'\0');
    std::copy_n(u"save\\kept.sve", 13, name_.begin());
    playerWorld = PlayerWorld{};
    Blocks::freed.clear();
    Blocks::alloc = memoryServices.memAlloc.get();
    Blocks::free = memoryServices.memFree.get();
    {
        SlotOverride<decltype(memoryServices.memAlloc)> noted{memoryServices.memAlloc, Blocks::allocate};
        SlotOverride<decltype(memoryServices.memFree)> gone{memoryServices.memFree, Blocks::release};
        (void)runScript(false, kSessionRunLoadGame);
    }
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
    EXPECT_EQ(Samples::live, 0u);
    cueState = CueState{};
    (void)memoryServices.memFree(PackScratch);
    PackScratch = nullptr;
    std::filesystem::remove_all("save");
}

// The frame's event phase, which takes the game lock itself.
void deliverEvents() {
    lockServices.lockRelease(&gameLock);
    winDeliverEvents();
    lockServices.lockAcquire(&gameLock);
}

// A click on a panel control as the pointer gives it: pressed and released
// at its centre with the modifiers held, the posted event delivered.
void clickControl(int32_t index, uint32_t modifiers = 0, bool right = false) {
    Window* w = panelRecord(panelWindow, index);
    int32_t x = (w->x0 + w->x1) / 2, y = (w->y0 + w->y1) / 2;
    // A check box takes a press on its box only, at its top left corner.
    if (w->windowClass == &checkBoxClass || w->windowClass == &panelCheckBoxClass) {
        const uint32_t image = (w->state & kCheckLook) != 0 ? kCheckBoxImage : kRadioImage;
        const std::optional<ImageSize> box = displayServices.spriteImageSize(guiState.winGfx, image);
        bool found = false;
        for (int32_t dy = 0; box && dy < box->height && !found; ++dy) {
            for (int32_t dx = 0; dx < box->width && !found; ++dx) {
                found = displayServices.spriteHitTest(guiState.winGfx, image, w->x0, w->y0, w->x0 + dx, w->y0 + dy);
                if (found) x = w->x0 + dx, y = w->y0 + dy;
            }
        }
        // A window sheet of the folder without the box pictures cannot be
        // hit: the box then changes and tells its screen as its press does.
        if (!found) {
            checkSetChecked(w, (w->state & kCheckLook) != 0 ? !checkIsChecked(w) : true);
            winPostEvent(w->eventCode, w);
            deliverEvents();
            return;
        }
    }
    KeyModifiers = modifiers;
    if (right) {
        w->windowClass->pressRight(w, x, y, 0);
        w->windowClass->releaseRight(w, x, y, 0);
    } else {
        w->windowClass->press(w, x, y, 0);
        w->windowClass->release(w, x, y, 0);
    }
    KeyModifiers = 0;
    deliverEvents();
}

// The side's factories building a unit.
uint32_t producersAtWork(uint32_t side) {
    uint32_t n = 0;
    for (uint32_t i = 0; unitTable.units != nullptr && i < kUnitTableCount; ++i) {
        const UnitRecord& u = unitTable.units[i];
        if (u.node == nullptr || u.owner != side || u.lead == nullptr || u.lead->type == nullptr) continue;
        if (u.lead->type->objectClass == 13 && objClassWord(*u.lead, kProducerStateWord) == 1) ++n;
    }
    return n;
}

int32_t productionButton(uint32_t entry) {
    return kPanelProductionButtonFirst +
           int32_t(popupButtonFor(PopupKind::production, popupLists.productionColumns, entry).value_or(0));
}
int32_t constructionButton(uint32_t entry) {
    return kPanelConstructionButtonFirst +
           int32_t(popupButtonFor(PopupKind::construction, popupLists.constructionColumns, entry).value_or(0));
}
uint32_t dialogPage() { return pageCurrent(panelRecord(panelWindow, kPanelDialogPages)).value_or(99); }

TEST_F(SessionRunTest, EveryPanelControlDoesItsWorkOnTheDataSetsSmallLevel) {
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    SlotOverride<decltype(soundServices.sndLoadSample)> load{soundServices.sndLoadSample, Samples::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free{soundServices.sndFreeSample, Samples::free};
    cueState = CueState{};
    ASSERT_TRUE(cueTableAlloc().has_value());
    std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
    Result<LoadedFile> file = fileLoadSized(levelName.data());
    ASSERT_TRUE(file.has_value());
    image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());
    playerWorld = PlayerWorld{};
    const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    randSeed(1234);

    // The game shell registers the panel's event tables once at start.
    ASSERT_TRUE(panelRegisterEvents());
    // The portraits the level renders, as the panel's sheet sizes them: the
    // popups list only types that have one.
    SlotOverride<decltype(unitLookRoutines.portraitSizes)> portraits{
        unitLookRoutines.portraitSizes, [] { return std::array<int32_t, 3>{32, 32, 30}; }};
    static uint32_t queued = 0;
    static uint32_t atWork = 0;
    static uint32_t sides = 0;
    using enum GameCommandNumber;
    auto noted = [](std::function<void()> act) {
        return [act] {
            queued = playerWorld.records[1].queueCount;
            act();
        };
    };
    script_ = {
        // Nothing may decide the game before every control had its turn
        // (the steps below zero the level's countdowns): no mission check in
        // this game.
        {none, 0, 0, 0, [] { return true; }, "no mission check", {}, [] { tickWorkRoutines.missionCheck.set([] {}); }},
        // The production popup lists what the side's producers make; a
        // click orders one, a Ctrl-click takes one back.
        {none, 0, 0, 0, [] { return popupLists.productionCount > 0 && playerWorld.records[1].queueCount == queued + 1; },
         "production button", {}, noted([] { clickControl(productionButton(0)); })},
        // The order just given is either still queued or already taken by a
        // producer; the Ctrl-click takes it back from either, the second
        // with its price refunded.
        {none, 0, 0, 0,
         [] { return playerWorld.records[1].queueCount + 1 == queued || producersAtWork(1) + 1 == atWork; },
         "production button with Ctrl", {}, noted([] {
             atWork = producersAtWork(1);
             clickControl(productionButton(0), kModLeftCtrl);
         })},
        // Group buttons: a right click stores the selection, a plain click
        // selects the group again.
        {cmdSelectUnit, 0, 0, 0, [] { return local().selection[0] == firstUnitOf(1, true); }, "select",
         [] { return std::array<uint32_t, 3>{unitOffset(firstUnitOf(1, true)), 0, 0}; }},
        {none, 0, 0, 0, [] { return playerWorld.records[1].groups[2][0] == firstUnitOf(1, true); },
         "group button, right", {}, [] { clickControl(kPanelGroupButtonFirst + 2, 0, true); }},
        {cmdSelectNone, 0, 0, 0, [] { return local().selection[0] == nullptr; }, "select none"},
        {none, 0, 0, 0, [] { return local().selection[0] == firstUnitOf(1, true); }, "group button", {},
         [] { clickControl(kPanelGroupButtonFirst + 2); }},
        // The diplomacy list's first row offers a pact to its side.
        {none, 0, 0, 0,
         [] {
             return popupLists.diplomacyCount > 0 &&
                    playerRelation(1, popupLists.diplomacySides[0]) == kRelPactOffered;
         },
         "diplomacy button", {}, [] { clickControl(kPanelDiplomacyRowFirst + 5); }},
        // The building page of a selected building opens and closes.
        {cmdSelectUnit, 0, 0, 0, [] { return local().selection[0] == firstUnitOf(1, false); }, "select a building",
         [] { return std::array<uint32_t, 3>{unitOffset(firstUnitOf(1, false)), 0, 0}; }},
        {none, 0, 0, 0, [] { return dialogPage() == 2 && local().openBuilding != nullptr; }, "building options", {},
         [] {
             panelRecord(panelWindow, kPanelInfoOptionsButton)->flags &= ~kWinDisabled;
             clickControl(kPanelInfoOptionsButton);
         }},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && local().openBuilding == nullptr; }, "close building", {},
         [] { clickControl(kPanelBuildingClose); }},
        // Help pauses the single player's game and closing it resumes.
        {none, 0, 0, 0,
         [] { return dialogPage() == 8 && (sessionFlags & (kSessionPaused | kSessionHelpOpen)) == 0x4001; },
         "help", {}, [] { clickControl(kPanelHelpButton); }},
        {none, 0, 0, 0, [] { return dialogPage() == 8 && pageCurrent(panelRecord(panelWindow, kPanelHelpPages)) == 1u; },
         "help tab", {}, [] { clickControl(kPanelHelpTabFirst + 1); }},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && (sessionFlags & (kSessionPaused | kSessionHelpOpen)) == 0; },
         "close help", {}, [] { clickControl(kPanelHelpClose); }},
        // The chat page: sides chosen, none checked, nobody is addressed;
        // one checked box addresses its side; everybody at last.
        {none, 0, 0, 0,
         [] {
             sides = 0;
             for (uint32_t s = 1; s < kPlayerCount; ++s) sides += playerWorld.PlayerStates[s] != 0 ? 1 : 0;
             return pageCurrent(panelRecord(panelWindow, kPanelChatListPages)) == 0u &&
                    (panelRecord(panelWindow, kPanelChatBoxFirst + int32_t(sides - 1))->flags & kWinDisabled) == 0 &&
                    (panelRecord(panelWindow, kPanelChatBoxFirst + int32_t(sides))->flags & kWinDisabled) != 0;
         },
         "chat: choose sides", {},
         [] {
             pageSelect(panelRecord(panelWindow, kPanelDialogPages), 1);
             clickControl(kPanelChatChooseSides);
         }},
        {none, 0, 0, 0, [] { return local().chatState == 36; }, "chat to no side", {},
         [] { clickControl(kPanelChatSend); }},
        {none, 0, 0, 0, [] { return (local().chatState & ~0xffu) == 1u << (8 + 1); }, "chat to side 1", {},
         [] {
             clickControl(kPanelChatBoxFirst);
             clickControl(kPanelChatSend);
         }},
        {none, 0, 0, 0,
         [] { return (local().chatState & ~0xffu) == kChatEverybody && dialogPage() == 0; },
         "chat to everybody and close", {},
         [] {
             clickControl(kPanelChatChooseAll);
             clickControl(kPanelChatSendClose);
         }},
        // The phrase in the chat line turns the cheat keys on.
        {none, 0, 0, 0, [] { return (sessionFlags & (kSessionCheats | kSessionCheatsUsed)) != 0; }, "cheat phrase", {},
         [] {
             auto* line = panelAt<TextField>(panelWindow, kPanelChatLine);
             std::copy_n(panelSettings.cheatPhrase.begin(), kCheatPhraseUnits, line->textBuffer);
             winPostEvent(0x1024, line);
             deliverEvents();
         }},
        // The statistics texts show the counters of the last second.
        {none, 0, 0, 0,
         [] {
             const std::string frames = std::to_string(sessionStats.lastFrames);
             return std::u16string(sessionStats.texts[0].data()) == std::u16string(frames.begin(), frames.end()) &&
                    sessionStats.lastFrames > 0 && sessionStats.texts[13][0] != 0 && sessionStats.texts[4][0] != 0;
         },
         "statistics", {}, [] {}},
        // The first countdown condition with time left shows as minutes
        // and seconds on the side bar's timer; the camera is kept within 8
        // cells of the map.
        {none, 0, 0, 0, [] { return true; }, "a countdown and a camera far off", {},
         [] {
             uint8_t* header = levelState.headerCopy.get();
             ASSERT_NE(header, nullptr);
             uint8_t* first = header + lev::kConditions;
             first[0] = 0x14;
             storeLe32(first + 8, 125);
             ViewCamera& cam = sessionView->camera;
             const int32_t width = static_cast<int32_t>(ConstMapRecordView::of(sessionView->map).width());
             const LatticePoint at = mapWorldToLattice(cam.targetX, cam.targetY);
             const int32_t dx = 2305 * (width + 20 - (at.column >> 12));
             cam.targetX += dx;
             cam.eyeX += dx;
         }},
        {none, 0, 0, 0,
         [] {
             const auto* caption = panelAt<Caption>(panelWindow, kPanelSideCaption);
             const bool timer = caption->textMarkup != nullptr && std::u16string(caption->textMarkup) == u" 2:05" &&
                                (panelRecord(panelWindow, kPanelSidePicture)->flags & kWinDisabled) == 0;
             const int32_t width = static_cast<int32_t>(ConstMapRecordView::of(sessionView->map).width());
             const LatticePoint at = mapWorldToLattice(sessionView->camera.targetX, sessionView->camera.targetY);
             return timer && (at.column >> 12) == width + 8;
         },
         "the timer and the camera bound", {}, [] {}},
        {none, 0, 0, 0, [] { return true; }, "every countdown ends", {},
         [] {
             for (uint32_t k = 0; k < 64; ++k) {
                 uint8_t* record = levelState.headerCopy.get() + lev::kConditions + k * 16;
                 if ((record[0] & 0xfe) == 0x14) storeLe32(record + 8, 0);
             }
         }},
        {none, 0, 0, 0, [] { return (panelRecord(panelWindow, kPanelSidePicture)->flags & kWinDisabled) != 0; },
         "no timer", {}, [] {}},
        // The factory popup orders a construction.
        {none, 0, 0, 0, [] { return popupLists.factoryCount > 0 && playerWorld.records[1].queueCount == queued + 1; },
         "factory button", {},
         noted([] {
             clickControl(kPanelFactoryButtonFirst +
                          int32_t(popupButtonFor(PopupKind::factory, popupLists.factoryColumns, 0).value_or(0)));
         })},
        // A pending construction picked from its popup arms the placement
        // that the map view's pointer then places.
        {none, 0, 0, 0,
         [] {
             return local().placing == popupLists.factory[0] && (sessionFlags & kSessionPlacing) != 0 &&
                    popupLists.constructionCount == 0;
         },
         "construction button", {},
         [] {
             ASSERT_TRUE(playerAddPending(1, popupLists.factory[0]).has_value());
             sessionCommandRoutines.rebuildConstructionPopup();
             ASSERT_EQ(popupLists.constructionCount, 1u);
             clickControl(constructionButton(0));
         }},
        {none, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave", {},
         [] { clickControl(kPanelLeaveQuit); }},
    };
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    runScript(false);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
    tickWorkRoutines.missionCheck.set(missionCheck);
    cueState = CueState{};
}

// A slider moved to a value as its drag does: the value, then its event.
void slideTo(int32_t index, int32_t value) {
    auto* s = panelAt<Slider>(panelWindow, index);
    s->value = value;
    winPostEvent(s->sliderCode, static_cast<Window*>(s));
    deliverEvents();
}

bool disabled(int32_t index) { return (panelRecord(panelWindow, index)->flags & kWinDisabled) != 0; }
bool checked(int32_t index) { return checkIsChecked(panelRecord(panelWindow, index)); }
uint32_t pauseBits() { return sessionFlags & (kSessionPaused | kSessionKeepPause | kSessionHelpOpen); }
bool menuShown() { return dialogPage() == 3 && pauseBits() == (kSessionPaused | kSessionHelpOpen); }
Window* soundSliderAt(uint32_t n) {
    return panelRecord(panelWindow, kPanelSoundSliderFirst + int32_t(n * kSoundSliderRecords) + 1);
}

// The shadow atlas's device texture set, failing once when asked to.
struct AtlasDevice {
    static inline bool failNext = false;
    static inline decltype(device3DServices.dev3dCreateTextureSet)::Routine real = nullptr;
    static Result<TextureSet*> create(SpriteSet* picture) {
        if (failNext) {
            failNext = false;
            return failWith(kErrShadowAtlasSize);
        }
        return real(picture);
    }
};
struct Shown {
    static inline std::vector<ErrorNumber> errors;
    static void show(bool ok, ErrorNumber error) {
        if (!ok) errors.push_back(error);
    }
};

TEST_F(SessionRunTest, EveryGameMenuControlDoesWhatItSaysOnTheDataSetsSmallLevel) {
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    for (const game_data::TextTable& t : game_data::gameTextTables()) {
        if (t.file != "texte\\level.str") continue;
        writeBytes("level.str", compileStringTable(game_data::textTableSource(t)));
        ASSERT_TRUE(textLoadTable(u"level.str", t.slot).has_value());
    }
    SlotOverride<decltype(soundServices.sndLoadSample)> load{soundServices.sndLoadSample, Samples::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free{soundServices.sndFreeSample, Samples::free};
    static uint32_t rebuilds = 0;
    rebuilds = 0;
    SlotOverride<decltype(device3DServices.dev3dRebuildTextures)> rebuild{device3DServices.dev3dRebuildTextures,
                                                                          [] { ++rebuilds; }};
    AtlasDevice::real = device3DServices.dev3dCreateTextureSet.get();
    AtlasDevice::failNext = false;
    SlotOverride<decltype(device3DServices.dev3dCreateTextureSet)> atlas{device3DServices.dev3dCreateTextureSet,
                                                                         AtlasDevice::create};
    Shown::errors.clear();
    SlotOverride<decltype(errorServices.errCheckShow)> shown{errorServices.errCheckShow, Shown::show};
    cueState = CueState{};
    ASSERT_TRUE(cueTableAlloc().has_value());
    std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
    Result<LoadedFile> file = fileLoadSized(levelName.data());
    ASSERT_TRUE(file.has_value());
    image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());
    playerWorld = PlayerWorld{};
    const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    randSeed(1234);
    ASSERT_TRUE(panelRegisterEvents());
    SlotOverride<decltype(unitLookRoutines.portraitSizes)> portraits{
        unitLookRoutines.portraitSizes, [] { return std::array<int32_t, 3>{32, 32, 30}; }};
    // A whole settings file of the pages' defaults: the pages store there
    // and read back.
    {
        std::vector<uint8_t> block(kSettingsBytes, 0);
        for (const auto& [offset, value] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
                 {0x10, 0x20}, {0x14, 0x40}, {0x18, 0x10}, {0x1c, 1}, {0x20, 3}, {0x24, 0x8000}, {0x28, 0x8000},
                 {0x2c, 0x8000}, {0x30, 1}, {0x34, 0x10000}, {0x48, 0x20}, {0x4c, 0x8000}}) {
            storeLe32(block.data() + offset, value);
        }
        writeBytes("velmora.dat", std::string(block.begin(), block.end()));
        settingLoad();
    }
    std::filesystem::remove_all("save");
    // The archive writer's buffer, which the game shell allocates at start.
    PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));

    using enum GameCommandNumber;
    auto click = [](int32_t index) { return [index] { clickControl(index); }; };
    // (what, the click, the change it makes)
    script_ = {
        {none, 0, 0, 0, [] { return true; }, "no mission check", {}, [] { tickWorkRoutines.missionCheck.set([] {}); }},
        {none, 0, 0, 0, [] { return menuShown() && !disabled(kPanelMenuSave) && disabled(kPanelView); },
         "the menu button opens the menu and pauses", {}, click(kPanelGameMenuButton)},
        {none, 0, 0, 0,
         [] { return settingGet(0x40, 0) == 1 && panelAt<RadarWindow>(panelWindow, kPanelRadar)->zoom == 0x800; },
         "minimap zoom fixed", {}, click(kPanelMenuZoomBox)},
        {none, 0, 0, 0,
         [] { return settingGet(0x40, 0) == 3 && panelAt<RadarWindow>(panelWindow, kPanelRadar)->angle == 0x2000; },
         "minimap turn fixed", {}, click(kPanelMenuAngleBox)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x5c, 0) == 1 && (sessionView->state & 0x40000000u) != 0 &&
                    disabled(kPanelMenuSteerBoxFirst + 1);
         },
         "first steering scheme, the second excluded", {}, click(kPanelMenuSteerBoxFirst)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x5c, 0) == 0 && (sessionView->state & 0x40000000u) == 0 &&
                    !disabled(kPanelMenuSteerBoxFirst + 1);
         },
         "first steering scheme off", {}, click(kPanelMenuSteerBoxFirst)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x5c, 0) == 2 && (sessionView->state & 0x80000000u) != 0 &&
                    disabled(kPanelMenuSteerBoxFirst);
         },
         "second steering scheme, the first excluded", {}, click(kPanelMenuSteerBoxFirst + 1)},
        {none, 0, 0, 0, [] { return settingGet(0x5c, 0) == 6 && (sessionView->state & 0x4000000u) != 0; },
         "third steering bit", {}, click(kPanelMenuSteerBoxFirst + 2)},
        {none, 0, 0, 0,
         [] {
             const Window* area = panelRecord(panelWindow, kPanelGameArea);
             return (settingGet(0x40, 0) & 4) != 0 && pageCurrent(panelRecord(panelWindow, kPanelSideBarPages)) == 1u &&
                    area->offset.x1 == 0 && area->x1 == kScreenWidth;
         },
         "side bar hidden, the game area to the screen's edge", {}, click(kPanelMenuSideBarBox)},
        {none, 0, 0, 0,
         [] {
             const Window* area = panelRecord(panelWindow, kPanelGameArea);
             return (settingGet(0x40, 0) & 4) == 0 && pageCurrent(panelRecord(panelWindow, kPanelSideBarPages)) == 0u &&
                    area->x1 < kScreenWidth && area->x1 == panelRecord(panelWindow, kPanelSideBarPages)->x0;
         },
         "side bar shown again", {}, click(kPanelMenuSideBarBox)},
        {none, 0, 0, 0, [] { return settingGet(0x48, 0) == 0x50; }, "scroll speed", {},
         [] { slideTo(kPanelMenuScrollSlider, 0x50); }},
        // The display page.
        {none, 0, 0, 0,
         [] {
             // Stored a = 0x20 with 0x10 textures: the box of (0x20, 0x40).
             return dialogPage() == 6 && checked(kPanelDisplayShadows) && checked(kPanelDisplayDetailFirst + 1) &&
                    !checked(kPanelDisplayDetailFirst) && checked(kPanelDisplayTextureFirst + 1) &&
                    panelAt<Slider>(panelWindow, kPanelDisplayDistance)->value == int32_t(settingGet(0x34, 0x10000));
         },
         "display page from the settings", {}, click(kPanelMenuDisplay)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x1c, 1) == 0 && (sessionView->state & 0x20000u) == 0 &&
                    disabled(kPanelDisplayDetailFirst + 5);
         },
         "shadows off", {}, click(kPanelDisplayShadows)},
        {none, 0, 0, 0,
         [] { return settingGet(0x1c, 0) == 1 && (sessionView->state & 0x20000u) != 0 && !disabled(kPanelDisplayDetailFirst); },
         "shadows on", {}, click(kPanelDisplayShadows)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x10, 0) == 0x40 && settingGet(0x14, 0) == 0x80 && settingGet(0x18, 0) == 0x20 &&
                    shadowAtlas.slotSize == 0x40 && shadowAtlas.side == 0x80 && shadowAtlas.textureCount == 0x20 &&
                    checked(kPanelDisplayDetailFirst + 4) && !checked(kPanelDisplayDetailFirst);
         },
         "shadow detail: a new atlas", {}, click(kPanelDisplayDetailFirst + 4)},
        // The device refuses the atlas: the error is shown and the game goes
        // on with the atlas of the stored settings.
        {none, 0, 0, 0,
         [] {
             return Shown::errors == std::vector<ErrorNumber>{kErrShadowAtlasSize} && settingGet(0x10, 0) == 0x40 &&
                    shadowAtlas.slotSize == 0x40 && shadowAtlas.textures != nullptr &&
                    checked(kPanelDisplayDetailFirst + 4) && !checked(kPanelDisplayDetailFirst + 5);
         },
         "shadow detail refused: the stored one again", {},
         [] {
             AtlasDevice::failNext = true;
             clickControl(kPanelDisplayDetailFirst + 5);
         }},
        {none, 0, 0, 0, [] { return settingGet(0x34, 0) == 0x20000 && cameraState.lodDistance == 0x20000; },
         "model detail distance", {}, [] { slideTo(kPanelDisplayDistance, 0x20000); }},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x30, 1) == 2 && TextureDetailShift == 2 && rebuilds == 1 &&
                    checked(kPanelDisplayTextureFirst) && !checked(kPanelDisplayTextureFirst + 1);
         },
         "texture detail: every texture again", {}, click(kPanelDisplayTextureFirst)},
        {none, 0, 0, 0, [] { return settingGet(0x30, 2) == 0 && TextureDetailShift == 0 && rebuilds == 2; },
         "texture detail full", {}, click(kPanelDisplayTextureFirst + 2)},
        {none, 0, 0, 0, menuShown, "back to the menu", {}, click(kPanelDisplayBack)},
        // The sound page.
        {none, 0, 0, 0,
         [] {
             return dialogPage() == 7 && checked(kPanelSoundEffectsBox) && checked(kPanelSoundMusicBox) &&
                    !checked(kPanelSoundSwappedBox) && !disabled(kPanelSoundSwappedBox);
         },
         "sound page from the settings", {}, click(kPanelMenuSound)},
        {none, 0, 0, 0, [] { return settingGet(0x24, 0) == 0x4000 && cueState.masterLevel == 0x4000 && guiStyle.clickVolume == 0x4000; },
         "effects volume", {}, [] { slideTo(kPanelSoundSliderFirst + 1, 0x4000); }},
        {none, 0, 0, 0, [] { return settingGet(0x28, 0) == 0x3000 && filmState.filmVolume == 0x3000; }, "film volume", {},
         [] { slideTo(kPanelSoundSliderFirst + int32_t(kSoundSliderRecords) + 1, 0x3000); }},
        {none, 0, 0, 0, [] { return settingGet(0x4c, 0) == 0x2000 && filmState.messageVolume == 0x2000; },
         "second film volume", {}, [] { slideTo(kPanelSoundSliderFirst + int32_t(2 * kSoundSliderRecords) + 1, 0x2000); }},
        {none, 0, 0, 0, [] { return settingGet(0x2c, 0) == 0x1000; }, "music volume", {},
         [] { slideTo(kPanelSoundSliderFirst + int32_t(3 * kSoundSliderRecords) + 1, 0x1000); }},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x20, 0) == 2 && cueState.masterLevel == 0 && guiStyle.clickVolume == 0 &&
                    filmState.filmVolume == 0 && filmState.messageVolume == 0 && disabled(kPanelSoundSliderFirst + 1) &&
                    (soundSliderAt(2)->flags & kWinDisabled) != 0 && (soundSliderAt(3)->flags & kWinDisabled) == 0;
         },
         "effects off: their levels 0, their sliders disabled", {}, click(kPanelSoundEffectsBox)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x20, 0) == 0 && levelSounds.musicCountdown == 1 && disabled(kPanelSoundSwappedBox) &&
                    (soundSliderAt(3)->flags & kWinDisabled) != 0;
         },
         "music off too: nothing to swap", {}, click(kPanelSoundMusicBox)},
        {none, 0, 0, 0,
         [] {
             return settingGet(0x20, 0) == 1 && cueState.masterLevel == 0x4000 && filmState.filmVolume == 0x3000 &&
                    filmState.messageVolume == 0x2000 && !disabled(kPanelSoundSwappedBox);
         },
         "effects on: the stored levels", {}, click(kPanelSoundEffectsBox)},
        {none, 0, 0, 0, [] { return settingGet(0x20, 0) == 5 && cueState.reversedStereo; }, "swapped stereo", {},
         click(kPanelSoundSwappedBox)},
        {none, 0, 0, 0, menuShown, "back again", {}, click(kPanelSoundBack)},
        // The save page: the default name from the level's title, a bad name
        // refused, the save written under the typed name.
        {none, 0, 0, 0,
         [] {
             const auto* field = panelAt<TextField>(panelWindow, kPanelSaveNameField);
             return dialogPage() == 5 && std::u16string(field->textBuffer) == u"Coast outpost" &&
                    !disabled(kPanelSaveWrite) && disabled(kPanelSaveDelete) && panelSaveList().empty() &&
                    pageCurrent(panelRecord(panelWindow, kPanelSaveNamePages)) == 1u &&
                    panelAt<ColumnList>(panelWindow, kPanelSaveList)->count == 1;
         },
         "save page with the default name", {}, click(kPanelMenuSave)},
        {none, 0, 0, 0, [] { return disabled(kPanelSaveWrite); }, "a name with a dot refused", {},
         [] {
             auto* field = panelAt<TextField>(panelWindow, kPanelSaveNameField);
             std::fill(std::begin(field->textBuffer), std::end(field->textBuffer), u'\0');
             std::copy_n(u"..\\x", 4, field->textBuffer);
             winPostEvent(0x1211, static_cast<Window*>(field));
             deliverEvents();
         }},
        {none, 0, 0, 0, [] { return !disabled(kPanelSaveWrite); }, "a plain name taken", {},
         [] {
             auto* field = panelAt<TextField>(panelWindow, kPanelSaveNameField);
             std::fill(std::begin(field->textBuffer), std::end(field->textBuffer), u'\0');
             std::copy_n(u"first", 5, field->textBuffer);
             winPostEvent(0x1211, static_cast<Window*>(field));
             deliverEvents();
         }},
        {none, 0, 0, 0,
         [] {
             const std::vector<SaveListEntry> list = saveListBuild(DataFolder);
             return list.size() == 1 && list[0].shownName().starts_with(u"first") && !list[0].damaged &&
                    dialogPage() == 0 && pauseBits() == 0 && Shown::errors.size() == 1;
         },
         "saved; the menu closed and the game resumed", {}, click(kPanelSaveWrite)},
        {none, 0, 0, 0,
         [] {
             return dialogPage() == 5 && panelSaveList().size() == 1 &&
                    panelAt<ColumnList>(panelWindow, kPanelSaveList)->count == 2;
         },
         "the save listed", {},
         [] {
             clickControl(kPanelGameMenuButton);
             clickControl(kPanelMenuSave);
         }},
        {none, 0, 0, 0,
         [] {
             return !disabled(kPanelSaveDelete) && !disabled(kPanelSaveWrite) &&
                    pageCurrent(panelRecord(panelWindow, kPanelSaveNamePages)) == 0u &&
                    panelAt<TextBox>(panelWindow, kPanelSaveInfo)->text == panelSaveList()[0].levelText();
         },
         "a save chosen: its level shown", {},
         [] {
             columnListSelect(panelAt<ColumnList>(panelWindow, kPanelSaveList), 0);
             winPostEvent(0x120f, panelRecord(panelWindow, kPanelSaveList));
             deliverEvents();
         }},
        {none, 0, 0, 0, [] { return saveListBuild(DataFolder).empty() && panelSaveList().empty() && dialogPage() == 5; },
         "deleted by its file name", {}, click(kPanelSaveDelete)},
        {none, 0, 0, 0, menuShown, "back from saving", {}, click(kPanelSaveBack)},
        // Leaving: every way open in a game played alone.
        {none, 0, 0, 0,
         [] { return dialogPage() == 4 && !disabled(kPanelLeaveEndMission) && !disabled(kPanelLeaveGiveUp); },
         "the leave page", {}, click(kPanelMenuLeave)},
        {none, 0, 0, 0, menuShown, "back from leaving", {}, click(kPanelLeaveBack)},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && pauseBits() == 0 && !disabled(kPanelView); },
         "the menu closed, the game resumed", {}, click(kPanelMenuClose)},
        // A game paused before the menu stays paused after it.
        {none, 0, 0, 0,
         [] { return pauseBits() == (kSessionPaused | kSessionKeepPause | kSessionHelpOpen); },
         "the menu over a paused game", {},
         [] {
             sessionFlags |= kSessionPaused;
             clickControl(kPanelGameMenuButton);
         }},
        {none, 0, 0, 0, [] { return pauseBits() == kSessionPaused; }, "still paused after it", {},
         [] {
             clickControl(kPanelMenuClose);
         }},
        // A network game: no pause, no saving, no ending of the mission.
        {none, 0, 0, 0, [] { return true; }, "a network game's menu", {},
         [] {
             sessionFlags &= ~kSessionPaused;
             netMode = kNetModeHost;
             clickControl(kPanelGameMenuButton);
             EXPECT_EQ(pauseBits(), 0u);
             EXPECT_TRUE(disabled(kPanelMenuSave));
             clickControl(kPanelMenuLeave);
             EXPECT_TRUE(disabled(kPanelLeaveEndMission));
             clickControl(kPanelLeaveBack);
             clickControl(kPanelMenuClose);
             netMode = 0;
         }},
        // The local side out of a game that goes on: its order controls off.
        {none, 0, 0, 0,
         [] {
             return disabled(kPanelDiplomacyPopup) && disabled(kPanelProductionPopup) && disabled(kPanelFactoryPopup) &&
                    disabled(kPanelConstructionPopup);
         },
         "order controls off", {}, [] { missionRoutines.localOrdersOff(); }},
        // Leaving through the menu.
        {none, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0 && pauseBits() == 0; }, "leave through the menu", {},
         [] {
             clickControl(kPanelGameMenuButton);
             clickControl(kPanelMenuLeave);
             clickControl(kPanelLeaveQuit);
         }},
    };
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    runScript(false);
    EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
    tickWorkRoutines.missionCheck.set(missionCheck);
    cueState = CueState{};
    std::filesystem::remove("velmora.dat");
    settingLoad();
    TextureDetailShift = 0;
    (void)memoryServices.memFree(PackScratch);
    PackScratch = nullptr;
    std::filesystem::remove_all("save");
}

// The save name a game starts with: the level's title after its mark, with
// the characters a file name cannot hold left out, at most 31 looked at.
TEST(DefaultSaveName, StartsAfterTheTitlesMarkAndLeavesOutWhatAFileNameCannotHold) {
    struct Case {
        std::u16string title;
        std::u16string name;
    };
    const std::u16string longTitle = u"\x8000" + std::u16string(40, u'x');
    const Case cases[] = {
        {u"\x8000" u"Coast outpost", u"Coast outpost"},
        {u"\x8001" u"a*b<c>d\"e/f\\g.h?i:j|k", u"abcdefghijk"},
        {longTitle, std::u16string(31, u'x')},
        {u"\x8000" u"..\\..\\x", u"x"},
        {u"\x8000", u""},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(panelDefaultSaveName(c.title.c_str()), c.name) << c.name.size();
    EXPECT_EQ(panelDefaultSaveName(nullptr), u"");
}

TEST_F(SessionRunTest, EachEndingKeepsOrEmptiesTheMenusName) {
    struct Case {
        const char* what;
        std::vector<Step> script;
        bool ok;
        bool nameKept;
    };
    using enum GameCommandNumber;
    const Case cases[] = {
        {"mission ended", {{cmdLeaveGame, kLeaveMissionEnded, 0, 0, nullptr, ""}}, true, true},
        {"game over", {{cmdSessionFlags, 0, 0, 0, [] {
                            sessionFlags |= kSessionGameOver;
                            return true;
                        }, ""}}, true, false},
        {"no window left", {{cmdSelectNone, 0, 0, 0, [] {
                                 winCloseAll();
                                 return true;
                             }, ""}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy_n(u"level\\small.lev", 15, name_.begin());
        script_ = c.script;
        digests_.clear();
        frames_ = 0;
        next_ = 0;
        SlotOverride<decltype(displayServices.dispPresent)> present{displayServices.dispPresent, frame};
        SlotOverride<decltype(sessionRoutines.levelLoad)> level{sessionRoutines.levelLoad, TestLevel::load};
        const Result<uint32_t> ended = sessionRun(image_, 0, name_);
        EXPECT_EQ(ended.has_value(), c.ok);
        if (!ended) {
            EXPECT_EQ(ended.error(), kErrSessionNoWindow);
        }
        EXPECT_EQ(name_[0] != u'\0', c.nameKept);
        EXPECT_EQ(panelWindow, nullptr);
        EXPECT_EQ(guiState.frameHookLock, nullptr);
    }
}

// A level with a day of 64 ticks: every eighth tick the view's light is
// that of its tick count, from the day towards the night and back; the
// start sets the first.
TEST_F(SessionRunTest, ALevelsDayTurnsToNightAsTheTicksPass) {
    levels::Level level;
    const std::pair<uint32_t, uint32_t> words[] = {
        {lev::kDayLength, 64},   {0x2e4, 0xfff0e0d0u}, {0x2e8, 0xff404850u}, {0x2f4, 0xfff0e0d0u},
        {0x2f8, 0xff505860u},    {0x300, 0xffffffffu}, {0x304, 0xff303030u}, {0x308, 0xff808080u},
        {0x30c, 0xff202020u},    {0x330, 0x00101828u}, {0x334, 0xff080810u}, {0x340, 0x00202020u},
        {0x2e0, 0x3000u << 16 | 0x1000u},            {0x328, 0x0800u << 16 | 0x9000u},
    };
    for (const auto& w : words) level.words.push_back(w);
    image_ = levels::build(level);
    DayNightCycle cycle{};
    ASSERT_TRUE(dayNightFromLevel(image_, cycle));
    static std::vector<std::array<uint32_t, 8>> seen, expected;
    static DayNightCycle* shared = nullptr;
    seen.clear();
    expected.clear();
    shared = &cycle;
    const auto look = [] {
        seen.push_back(sessionView->light);
        // The start lit the view at tick 1, the ticks since every eighth.
        const uint32_t last = simClock.TickCount & ~7u;
        expected.push_back(dayNightAt(*shared, last == 0 ? 1 : last).colours);
    };
    script_.assign(20, Step{.act = look});
    script_.push_back({GameCommandNumber::cmdLeaveGame, 0, 0, 0, {}, "leave"});
    runScript();
    ASSERT_EQ(seen.size(), 20u);
    EXPECT_EQ(seen, expected);
    // Over 80 ticks the light has passed through the night.
    EXPECT_NE(std::count(seen.begin(), seen.end(), seen.front()), static_cast<long>(seen.size()));
}

TEST_F(SessionRunTest, AStartFailingAtAnyStepLeavesNothingBehind) {
    const uint32_t freeBefore = *memoryServices.memFreeTotal();
    const uint32_t timersBefore = host::timerCount();
    auto nothingLeft = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(host::timerCount(), timersBefore);
        EXPECT_EQ(guiState.frameHookLock, nullptr);
        EXPECT_EQ(gameLock, 0u);
        EXPECT_EQ(pathGrid.cells, nullptr);
        EXPECT_EQ(panelWindow, nullptr);
        EXPECT_EQ(guiState.topWindow, nullptr);
        EXPECT_EQ(unitTable.units, nullptr);
        EXPECT_EQ(objectPool.objects, nullptr);
        EXPECT_EQ(*memoryServices.memFreeTotal(), freeBefore);
    };
    SlotOverride<decltype(sessionRoutines.levelLoad)> level{sessionRoutines.levelLoad, TestLevel::load};
    SlotOverride<decltype(displayServices.dispPresent)> present{displayServices.dispPresent,
                                                                [](Surface*) { host::timerAdvance(50); }};

    // Each block the start takes from the memory manager refused in turn,
    // until a start gets through them all.
    static uint32_t allowed = 0;
    static uint32_t taken = 0;
    auto counting = [](uint32_t size) -> Result<void*> {
        if (taken++ >= allowed) return failWith(0x2);
        return memAlloc(size);
    };
    bool started = false;
    for (allowed = 0; allowed < 400 && !started; ++allowed) {
        taken = 0;
        SlotOverride<decltype(memoryServices.memAlloc)> refuse{memoryServices.memAlloc, counting};
        // A start that gets through is left at once.
        SlotOverride<decltype(sessionRoutines.drawStartBarrier)> leave{
            sessionRoutines.drawStartBarrier, [] { sessionFlags |= kSessionQuit; }};
        const Result<uint32_t> run = sessionRun(image_, 0, name_);
        started = run.has_value();
        // Each step reports the refusal in its own words; only that the start
        // failed and left nothing counts here.
        if (!run) nothingLeft(("allocation " + std::to_string(allowed)).c_str());
    }
    EXPECT_TRUE(started);
    EXPECT_GT(allowed, 10u);  // the panel, its sheets, the nodes, the players, the world, the grid, ...
    nothingLeft("the start that got through");

    // The steps of other units failing.
    TestLevel::failLoad = true;
    EXPECT_FALSE(sessionRun(image_, 0, name_).has_value());
    TestLevel::failLoad = false;
    nothingLeft("level");
    std::filesystem::rename("maps/small.fld", "maps/gone.fld");
    EXPECT_FALSE(sessionRun(image_, 0, name_).has_value());
    std::filesystem::rename("maps/gone.fld", "maps/small.fld");
    nothingLeft("no map file");
    {
        SlotOverride<decltype(sessionRoutines.loadSelectionGraphics)> fails{
            sessionRoutines.loadSelectionGraphics, [](PlayerControlBlock*) -> Result<> { return failWith(0x55); }};
        EXPECT_FALSE(sessionRun(image_, 0, name_).has_value());
        nothingLeft("selection graphics");
    }
    {
        SlotOverride<decltype(sessionRoutines.openLoadingFilm)> fails{
            sessionRoutines.openLoadingFilm, [](const char16_t*) -> Result<> { return failWith(0x55); }};
        EXPECT_FALSE(sessionRun(image_, 0, name_).has_value());
        nothingLeft("loading film");
    }
    {
        SlotOverride<decltype(sessionRoutines.radarCreate)> fails{sessionRoutines.radarCreate,
                                                                  []() -> Result<> { return failWith(0x55); }};
        EXPECT_FALSE(sessionRun(image_, 0, name_).has_value());
        nothingLeft("minimap");
    }
    // A damaged level image fails at its check.
    std::vector<uint8_t> damaged = image_;
    damaged[0] = 'x';
    const Result<uint32_t> run = sessionRun(damaged, 0, name_);
    EXPECT_FALSE(run.has_value());
    nothingLeft("damaged level");
}

}  // namespace

// ---- The end of a game by its mission ------------------------------------------------

namespace {

// The level's mission: condition 0 as given, outcome 0 strikes the player
// with the won flag, ending the game at once.
struct Mission {
    static inline uint32_t type = 0, player = 0, value = 0, typeId = 0;
    static inline uint8_t struck = 0, won = 0;
    static Result<> load(std::span<const uint8_t> image, MapRecord* map, ViewRecord* view) {
        if (Result<> r = TestLevel::load(image, map, view); !r) return r;
        levelState.headerCopy = std::make_unique<uint8_t[]>(lev::kMinHeaderBytes);
        levelState.headerCopyBytes = lev::kMinHeaderBytes;
        uint8_t* h = levelState.headerCopy.get();
        h[lev::kConditions] = static_cast<uint8_t>(type << 1);
        storeLe32(h + lev::kConditions + 4, player);
        storeLe32(h + lev::kConditions + 8, value);
        storeLe32(h + lev::kConditions + 12, typeId);
        uint8_t* o = h + lev::kOutcomes;
        o[0] = 1;
        o[1] = won;
        o[2] = 1;
        o[4] = struck;
        o[5] = 3;
        o[6] = 0;
        return {};
    }
};

// What the end showed, seen frame by frame.
struct EndSeen {
    static inline bool film = false, statistics = false;
    static inline uint32_t present = 0;
    static void frame(Surface*) {
        host::timerAdvance(50);
        // A game that does not end within a minute of frames is a failure,
        // not a hang.
        if (++frames > 1200) {
            stuck = true;
            sessionFlags |= kSessionQuit | kSessionStatisticsLeft;
            sessionFlags &= ~kSessionGameOver;
        }
        if (gameEnd.filmRunning) film = true;

        if (panelWindow == nullptr || (sessionFlags & kSessionGameOver) != 0) return;
        auto* table = panelAt<PlayerGauges>(panelWindow, kPanelStatsDiagram0);
        if (table->presentSides > 0 && !statistics) {
            statistics = true;
            present = table->presentSides;
            sessionLeaveStatistics();
        }
    }
    static inline uint32_t frames = 0;
    static inline bool stuck = false;

};

}  // namespace

TEST_F(SessionRunTest, AMissionWonOrLostEndsWithItsFilmAndTheStatistics) {
    for (const char* film : {"flm/ende0000.flm", "flm/ende0001.flm"}) {
        std::filesystem::create_directories("flm");
        const std::vector<uint8_t> bytes = game_data::filmOfSquare(32, 24, 6, 0xff0000ffu);
        writeBytes(film, std::string(bytes.begin(), bytes.end()));
    }
    struct Case {
        const char* what;
        uint32_t type, player, value, typeId;
        uint8_t struck, won;
        uint32_t expectWon;
        const char16_t* film;
    };
    const Case cases[] = {
        // Player 1 (the local one) holds a full store: it wins.
        {"won by its stock", 5, 1, 4000, 0, 1, 1, 1, u"flm\\ende0000.flm"},
        // Player 2 still has a tank: it wins, and the unallied local player loses.
        {"lost to the other side", 8, 2, 1, kTank, 2, 1, 0, u"flm\\ende0001.flm"},
    };
    SlotOverride<decltype(sessionRoutines.showEnd)> show{sessionRoutines.showEnd, sessionShowEnd};
    SlotOverride<decltype(sessionRoutines.statisticsTick)> stats{sessionRoutines.statisticsTick, sessionStatsTick};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mission::type = c.type;
        Mission::player = c.player;
        Mission::value = c.value;
        Mission::typeId = c.typeId;
        Mission::struck = c.struck;
        Mission::won = c.won;
        EndSeen::film = EndSeen::statistics = false;
        EndSeen::frames = 0;
        EndSeen::stuck = false;
        script_.clear();
        frames_ = 0;
        next_ = 0;
        std::copy_n(u"level\\small.lev", 16, name_.begin());
        SlotOverride<decltype(displayServices.dispPresent)> present{displayServices.dispPresent, EndSeen::frame};
        SlotOverride<decltype(sessionRoutines.levelLoad)> level{sessionRoutines.levelLoad, Mission::load};
        const Result<uint32_t> ended = sessionRun(image_, 0, name_);
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, kSessionEndedNormally);
        EXPECT_EQ(missionState.won, c.expectWon);
        EXPECT_EQ(missionState.result, 3);
        EXPECT_EQ(gameEnd.filmName, c.film);
        EXPECT_FALSE(EndSeen::stuck) << "the game ended";
        EXPECT_TRUE(EndSeen::film) << "the end film ran";
        EXPECT_TRUE(EndSeen::statistics) << "the statistics were shown";
        EXPECT_EQ(EndSeen::present, 2u);
        EXPECT_EQ(name_[0], u'\0') << "the game-over ending empties the menu's name";
        EXPECT_EQ(panelWindow, nullptr);
    }
}

// A save taken while a construction is being placed and a building's page is
// open: the construction goes back to the pending list, and the building is
// saved with the research bit its page took out of it, which the page then
// takes out again.
TEST_F(SessionRunTest, ASaveReturnsTheConstructionAndKeepsTheOpenPagesBit) {
    using enum GameCommandNumber;
    const uint32_t factory = 1 + 2 * kStoredObjectBytes;
    script_ = {
        {cmdPickConstruction, 1, kTower, 0,
         [] {
             // A research waiting for more than the stock holds, so it is
             // still waiting when the page opens.
             levelUnit(2)->lead->flags |= kObjResearchWaiting;
             levelUnit(2)->lead->research[4] = static_cast<uint32_t>(playerWorld.records[1].stockA) + 1000;
             return local().placing != nullptr && playerWorld.records[1].pendingCount == 0;
         },
         "pick a construction"},
        {cmdOpenBuildingPanel, factory, 0, 0,
         [] { return local().openBuilding != nullptr && (levelUnit(2)->lead->flags & kObjResearchWaiting) == 0; },
         "open the factory's page"},
        {cmdSelectNone, 0, 0, 0,
         [] {
             saveRoutines.beforeWrite();
             const bool returned = local().placing == nullptr && playerWorld.records[1].pendingCount == 1 &&
                                   playerWorld.records[1].pending[0] == playerFindUnitType(kTower);
             const bool saved = (levelUnit(2)->lead->flags & kObjResearchWaiting) != 0;
             saveRoutines.afterWrite();
             const bool after = (levelUnit(2)->lead->flags & kObjResearchWaiting) == 0;
             return returned && saved && after;
         },
         "save"},
        {cmdLeaveGame, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave"},
    };
    (void)runScript();
}

// The music voice, the pointer's shape and a build button's progress in a
// running game on the data set's small level, with a sound device that
// notes what plays and a pointer that notes its shape. (The side bar's
// sheets here are solid blocks, so the image buttons' opaque-pixel hit
// tests find no group button; the message picture and the view have shapes
// of their own.)
// A settings file holding the words up to the volumes, loaded in the
// running game (what the game reads only at its start keeps its default).
void loadSoundSettings(uint32_t switches) {
    std::string block(0x30, '\0');
    auto put = [&](uint32_t at, uint32_t v) { storeLe32(reinterpret_cast<uint8_t*>(block.data()) + at, v); };
    put(0x20, switches);
    put(0x24, 0x8000);
    put(0x28, 0x8000);
    put(0x2c, 0x8000);
    std::ofstream("velmora.dat", std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
    settingLoad();
}

struct PointerShapes {
    static inline std::vector<uint32_t> set;
    static Result<> record(uint32_t shape) {
        set.push_back(shape);
        return {};
    }
};

void pointAt(int32_t x, int32_t y) {
    mouseState.x = mouseState.pollX = x;
    mouseState.y = mouseState.pollY = y;
}
// The pointer onto a point of the control that the panel's hit test finds
// it at.
void pointAtControl(int32_t index) {
    Window* w = panelRecord(panelWindow, index);
    Window* root = panelRecord(panelWindow, kPanelRoot);
    for (int32_t y = std::min(w->y0, w->y1); y <= std::max(w->y0, w->y1); ++y) {
        for (int32_t x = std::min(w->x0, w->x1); x <= std::max(w->x0, w->x1); ++x) {
            if (root->windowClass->hitTest(root, x, y) != w) continue;
            pointAt(x, y);
            return;
        }
    }
    ADD_FAILURE() << "no point of control " << index << " is hit";
}

TEST_F(SessionRunTest, MusicPointerShapeAndProgressWorkOnTheDataSetsSmallLevel) {
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    // The level's sounds and music, as the data set has them.
    game_data::writeDataFiles(".", game_data::soundFiles());
    SlotOverride<decltype(soundServices.sndLoadSample)> load{soundServices.sndLoadSample, Samples::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free{soundServices.sndFreeSample, Samples::free};
    SoundRecorder sounds;
    PointerShapes::set.clear();
    SlotOverride<decltype(mouseServices.mouseSetShape)> shapes{mouseServices.mouseSetShape, PointerShapes::record};
    SlotOverride<decltype(unitLookRoutines.portraitSizes)> portraits{
        unitLookRoutines.portraitSizes, [] { return std::array<int32_t, 3>{32, 32, 30}; }};
    cueState = CueState{};
    ASSERT_TRUE(cueTableAlloc().has_value());
    std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
    Result<LoadedFile> file = fileLoadSized(levelName.data());
    ASSERT_TRUE(file.has_value());
    image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());
    playerWorld = PlayerWorld{};
    const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    randSeed(1234);
    ASSERT_TRUE(panelRegisterEvents());
    pointAt(-10, -10);

    using enum GameCommandNumber;
    static uint32_t mark = 0;
    static int32_t percent = -1;
    static std::array<uint32_t, 4> counted{};
    const auto music = [] { return SoundRecorder::playsOf(levelSounds.music[0]); };
    const auto lastShape = [] { return PointerShapes::set.empty() ? 0xffffffffu : PointerShapes::set.back(); };
    const Step wait{none, 0, 0, 0, [] { return true; }, "wait", {}, [] {}};
    script_ = {
        {none, 0, 0, 0, [] { return true; }, "no mission check", {}, [] { tickWorkRoutines.missionCheck.set([] {}); }},
        // The level's one candidate suits the side's army: it plays at once
        // at the music volume, and no second voice starts while it plays.
        {none, 0, 0, 0,
         [music] {
             return music().size() == 1 && music()[0].left == 0x8000 && music()[0].right == 0x8000 &&
                    levelSounds.musicChosen == 1 && levelSounds.musicCandidates[0] == 1;
         },
         "the music starts", {}, [] {}},
        wait,
        {none, 0, 0, 0, [music] { return music().size() == 1 && levelSounds.musicCountdown == 0; },
         "one voice while it plays", {}, [] {}},
        // Once it has ended it starts again after 1 to 64 ticks.
        {none, 0, 0, 0, [] { return true; }, "the music ends", {},
         [music] {
             if (!music().empty()) SoundRecorder::ended.push_back(music()[0].voice);
             mark = panelGuiTicks;
         }},
    };
    for (int i = 0; i < 17; ++i) script_.push_back(wait);
    script_.insert(script_.end(), {
        {none, 0, 0, 0,
         [music] {
             return music().size() == 2 && music()[1].tick >= mark + 2 && music()[1].tick <= mark + 65 &&
                    music()[1].left == 0x8000;
         },
         "the music again after its delay", {}, [] {}},
        // The music switch off stops the voice; nothing plays while it is
        // off; on again, the music starts at the next tick.
        {none, 0, 0, 0,
         [music] {
             return music().size() == 2 && SoundRecorder::stopped == std::vector<SoundVoice>{music()[1].voice} &&
                    levelSounds.musicPlaying == 0 && levelSounds.musicCountdown == 1;
         },
         "the music switch off", {},
         [] {
             loadSoundSettings(1);
             sessionMusicOff();
         }},
        wait,
        {none, 0, 0, 0, [music] { return music().size() == 2; }, "no music while off", {},
         [] {
             settingSet(0x20, settingGet(0x20, 3) | 2u);
             mark = panelGuiTicks;
         }},
        {none, 0, 0, 0, [music] { return music().size() == 3 && music()[2].tick == mark + 1 && music()[2].left == 0x8000; },
         "the music switch on", {}, [] {}},
        // The music volume reaches the playing voice.
        {none, 0, 0, 0,
         [music] {
             return music().size() == 3 && !SoundRecorder::levels.empty() &&
                    SoundRecorder::levels.back() == std::array<uint32_t, 3>{music()[2].voice, 0x4000, 0x4000};
         },
         "the music volume", {},
         [] {
             settingSet(0x2c, 0x4000);
             sessionMusicLevels(0x4000);
         }},
        // The pointer takes the shape of the window under it: a group
        // button's, with Ctrl held its other one; the map view's while its
        // steering is off; the normal one outside the panel.
        {none, 0, 0, 0, [] { return true; }, "over the message picture", {},
         [] {
             panelAt<PanelPicture>(panelWindow, kPanelVideoPicture)->pointerShape = kVideoStateLocated;
             pointAtControl(kPanelVideoPicture);
         }},
        {none, 0, 0, 0, [lastShape] { return lastShape() == kVideoStateLocated; }, "the message picture's shape", {},
         [] {}},
        {none, 0, 0, 0, [] { return true; }, "over the view, steering off", {},
         [] {
             panelAt<PanelPicture>(panelWindow, kPanelVideoPicture)->pointerShape = kVideoStateNone;
             // The map view's orders, as the game shell installs them.
             sessionView->viewCallbacks.hover = mapViewHover;
             sessionView->state |= kViewSteeringOff;
             pointAtControl(kPanelView);
         }},
        {none, 0, 0, 0, [lastShape] { return lastShape() == kShapeSteeringOff; }, "the view's shape", {},
         [] {}},
        {none, 0, 0, 0, [] { return true; }, "outside", {},
         [] {
             sessionView->state &= ~kViewSteeringOff;
             sessionView->viewCallbacks.hover = nullptr;
             pointAt(-10, -10);
         }},
        {none, 0, 0, 0, [lastShape] { return lastShape() == 0; }, "outside the panel", {}, [] {}},
        // A product being made shows its progress over its button, rising.
        {none, 0, 0, 0, [] { return popupLists.productionCount > 0; }, "order a product", {},
         [] { clickControl(productionButton(0)); }},
        wait,
        {none, 0, 0, 0,
         [] {
             const std::optional<PopupProgress> p =
                 popupBuildProgress(PopupKind::production, popupLists.production[0], 1);
             percent = p ? p->percent : -1;
             return p && p->percent >= 0 && p->percent <= 100;
         },
         "the progress", {}, [] {}},
        wait,
        wait,
        {none, 0, 0, 0,
         [] {
             const std::optional<PopupProgress> p =
                 popupBuildProgress(PopupKind::production, popupLists.production[0], 1);
             return p && p->percent > percent;
         },
         "the progress rises", {}, [] {}},
        // The statistics line at the next second shows the renderer's
        // counters of the frames painted since the last one (the state
        // changes and uploads here as a hardware path adds them).
        {none, 0, 0, 0, [] { return true; }, "a second ends", {},
         [] {
             cameraState.stateChangeCounter += 3 * cameraState.frameCounter + 1;
             cameraState.uploadCounter += 2;
             counted = {cameraState.frameCounter, cameraState.triangleCounter, cameraState.stateChangeCounter,
                        cameraState.uploadCounter};
             sessionStats.countdown = 1;
         }},
        {none, 0, 0, 0,
         [] {
             const uint32_t d = std::max(counted[0], 1u);
             auto average = [d](uint32_t total) {
                 const uint64_t h = uint64_t{total} * 100 / d;
                 const std::string t = std::to_string(h / 100) + "." + (h % 100 < 10 ? "0" : "") + std::to_string(h % 100);
                 return std::u16string(t.begin(), t.end());
             };
             const std::string frames = std::to_string(counted[0]);
             return counted[0] > 0 && counted[2] > 0 &&
                    std::u16string(sessionStats.texts[0].data()) == std::u16string(frames.begin(), frames.end()) &&
                    std::u16string(sessionStats.texts[1].data()) == average(counted[1]) &&
                    std::u16string(sessionStats.texts[2].data()) == average(counted[2]) &&
                    std::u16string(sessionStats.texts[3].data()) == average(counted[3]);
         },
         "the statistics show the counters", {}, [] {}},
        {none, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave", {},
         [] { clickControl(kPanelLeaveQuit); }},
    });
    runScript(false);
    tickWorkRoutines.missionCheck.set(missionCheck);
    std::filesystem::remove("velmora.dat");
    settingLoad();
    pointAt(0, 0);
    cueState = CueState{};
}

// The same music through the sound layer on the host's headless device:
// the mix holds it while it plays; once mixed to its end it comes back after
// its delay.
bool mixHeard(uint32_t frames) {
    std::vector<int16_t> out(size_t{frames} * 2);
    host::soundHeadlessMix(out.data(), frames);
    return std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; });
}

TEST_F(SessionRunTest, TheMusicSoundsOnTheHeadlessDeviceAndComesBackOnceItHasEnded) {
    game_data::writeDataFiles(".", game_data::levelDataFiles());
    game_data::writeDataFiles(".", game_data::soundFiles());
    // Music only, so that the mix holds nothing else; the shadow atlas's
    // sizes as their defaults.
    std::string block(0x30, '\0');
    for (const auto& [at, v] : std::initializer_list<std::pair<uint32_t, uint32_t>>{
             {0x10, 0x20}, {0x14, 0x40}, {0x18, 0x10}, {0x1c, 1}, {0x20, 2}, {0x24, 0x8000}, {0x28, 0x8000},
             {0x2c, 0x8000}}) {
        storeLe32(reinterpret_cast<uint8_t*>(block.data()) + at, v);
    }
    std::ofstream("velmora.dat", std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
    settingLoad();
    MainWindow = 1;
    ASSERT_TRUE(sndInit().has_value());
    ASSERT_TRUE(soundServices.sndPlay.holds(sndPlay));
    cueState = CueState{};
    ASSERT_TRUE(cueTableAlloc().has_value());
    std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
    Result<LoadedFile> file = fileLoadSized(levelName.data());
    ASSERT_TRUE(file.has_value());
    image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
    fileUnload(file->data);
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());
    playerWorld = PlayerWorld{};
    const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
    for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    randSeed(1234);

    using enum GameCommandNumber;
    static SoundVoice first = 0;
    const Step wait{none, 0, 0, 0, [] { return true; }, "wait", {}, [] {}};
    script_ = {
        {none, 0, 0, 0, [] { return true; }, "no mission check", {}, [] { tickWorkRoutines.missionCheck.set([] {}); }},
        {none, 0, 0, 0,
         [] {
             first = levelSounds.musicPlaying;
             return first != 0 && soundServices.sndIsPlaying(first) && mixHeard(2205);
         },
         "the music sounds", {}, [] {}},
        // Mixed past its end (the data set's music is about a second long).
        {none, 0, 0, 0, [] { return !soundServices.sndIsPlaying(first) && !mixHeard(2205); }, "the music ends", {},
         [] { (void)mixHeard(3 * host::kOutputRate); }},
    };
    for (int i = 0; i < 17; ++i) script_.push_back(wait);
    script_.insert(script_.end(), {
        {none, 0, 0, 0,
         [] {
             return levelSounds.musicPlaying != 0 && soundServices.sndIsPlaying(levelSounds.musicPlaying) &&
                    mixHeard(2205);
         },
         "the music again", {}, [] {}},
        {none, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave", {},
         [] { cmdIssue(cmdLeaveGame, 0, 0, 0); }},
    });
    runScript(false);
    tickWorkRoutines.missionCheck.set(missionCheck);
    sndShutdown();
    sndInstallNoDevice();
    std::filesystem::remove("velmora.dat");
    settingLoad();
    cueState = CueState{};
}

namespace {

// The data set's small level with its parties playing, the panel's event
// tables registered as the game shell registers them.
class DataSetRun : public SessionRunTest {
protected:
    void SetUp() override {
        SessionRunTest::SetUp();
        game_data::writeDataFiles(".", game_data::levelDataFiles());
        cueState = CueState{};
        ASSERT_TRUE(cueTableAlloc().has_value());
        std::u16string levelName(game_data::kSmallLevel, game_data::kSmallLevel + std::strlen(game_data::kSmallLevel));
        Result<LoadedFile> file = fileLoadSized(levelName.data());
        ASSERT_TRUE(file.has_value());
        image_.assign(static_cast<const uint8_t*>(file->data), static_cast<const uint8_t*>(file->data) + file->size);
        fileUnload(file->data);
        const Result<LevelFile> level = levelFileCheck(image_);
        ASSERT_TRUE(level.has_value());
        playerWorld = PlayerWorld{};
        const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);
        for (uint32_t p = 1; p <= parties; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        randSeed(1234);
        ASSERT_TRUE(panelRegisterEvents());
        // The panel's text buffers, as the game shell gives them.
        std::array<char16_t*, kPanelWorkBlocks> blocks{};
        for (uint32_t i = 0; i < kPanelWorkBlocks; ++i) blocks[i] = workBlocks_[i].data();
        panelSetWorkBuffers(blocks);
    }
    void TearDown() override {
        panelSetWorkBuffers({});
        tickWorkRoutines.missionCheck.set(missionCheck);
        cueState = CueState{};
        SessionRunTest::TearDown();
    }
    // The small level's countdown would decide the game before the script
    // has had its turn: no mission check in these games.
    static Step noMissionCheck() {
        return {GameCommandNumber::none, 0, 0, 0, [] { return true; }, "no mission check", {},
                [] { tickWorkRoutines.missionCheck.set([] {}); }};
    }
    static Step leave() {
        return {GameCommandNumber::none, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave", {},
                [] { clickControl(kPanelLeaveQuit); }};
    }
    std::array<std::array<char16_t, kPanelWorkBlockBytes / 2>, kPanelWorkBlocks> workBlocks_{};
    SlotOverride<decltype(soundServices.sndLoadSample)> load_{soundServices.sndLoadSample, Samples::load};
    SlotOverride<decltype(soundServices.sndFreeSample)> free_{soundServices.sndFreeSample, Samples::free};
};

bool screenKey(uint32_t key, uint32_t modifiers = 0) {
    return hotkeyScreenDispatch(panelRecord(panelWindow, kPanelRoot), key, modifiers);
}
bool mapKey(uint32_t key, uint32_t modifiers = 0) { return hotkeyMapViewDispatch(sessionView, key, modifiers); }
std::optional<uint32_t> pageOf(int32_t container) { return pageCurrent(panelRecord(panelWindow, container)); }

}  // namespace

// Enter, 'c', F1, 'f' and 'o' open the chat line, the chat window, the help
// page, the building page and hide the player list, as the running game
// gets them.
TEST_F(DataSetRun, TheScreenAndMapKeysOpenThePanelsPages) {
    using enum GameCommandNumber;
    script_ = {
        noMissionCheck(),
        {none, 0, 0, 0,
         [] {
             return pageOf(kPanelChatLinePages) == 1u && guiState.focusWindow == panelRecord(panelWindow, kPanelChatLine);
         },
         "Enter: the chat line with the focus", {}, [] { screenKey(kKeyEnter); }},
        {none, 0, 0, 0, [] { return pageOf(kPanelChatLinePages) == 0u; }, "Enter in the line closes it", {},
         [] {
             winPostEvent(0x1024, panelRecord(panelWindow, kPanelChatLine));
             deliverEvents();
         }},
        // The chat window is a network game's only.
        {none, 0, 0, 0, [] { return dialogPage() == 0; }, "'c' played alone", {}, [] { screenKey(keyLetter('c')); }},
        {none, 0, 0, 0,
         [] { return dialogPage() == 1 && disabled(kPanelView) && pageOf(kPanelChatListPages) == 1u; },
         "'c' in a network game opens the chat window", {},
         [] {
             netMode = kNetModeHost;
             screenKey(keyLetter('c'));
             netMode = 0;
         }},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && !disabled(kPanelView); }, "'c' closes it", {},
         [] {
             netMode = kNetModeHost;
             screenKey(keyLetter('c'));
             netMode = 0;
         }},
        {none, 0, 0, 0,
         [] { return dialogPage() == 8 && checked(kPanelHelpButton) && pauseBits() == (kSessionPaused | kSessionHelpOpen); },
         "F1: help, paused", {}, [] { screenKey(kKeyF1); }},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && !checked(kPanelHelpButton) && pauseBits() == 0; },
         "F1 again", {}, [] { screenKey(kKeyF1); }},
        // Played alone the player list starts hidden.
        {none, 0, 0, 0, [] { return !disabled(kPanelPauseLabel); }, "'o' shows the player list", {},
         [] {
             EXPECT_TRUE(disabled(kPanelPauseLabel));
             mapKey(keyLetter('o'));
         }},
        {none, 0, 0, 0, [] { return disabled(kPanelPauseLabel); }, "'o' hides it again", {},
         [] { mapKey(keyLetter('o')); }},
        // 'f' needs the info panel's enabled option button.
        {cmdSelectUnit, 0, 0, 0, [] { return local().selection[0] == firstUnitOf(1, false); }, "select a building",
         [] { return std::array<uint32_t, 3>{unitOffset(firstUnitOf(1, false)), 0, 0}; }},
        {none, 0, 0, 0, [] { return dialogPage() == 0; }, "'f' with the button disabled", {},
         [] {
             panelRecord(panelWindow, kPanelInfoOptionsButton)->flags |= kWinDisabled;
             mapKey(keyLetter('f'));
         }},
        {none, 0, 0, 0, [] { return dialogPage() == 2 && local().openBuilding != nullptr; }, "'f': the building page", {},
         [] {
             panelRecord(panelWindow, kPanelInfoOptionsButton)->flags &= ~kWinDisabled;
             mapKey(keyLetter('f'));
         }},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && local().openBuilding == nullptr; }, "close building", {},
         [] { clickControl(kPanelBuildingClose); }},
        leave(),
    };
    runScript(false);
}

// What the world tells the panel: the local side's stocks on the resource
// gauges and caption, the running level's stored name, and the popups made
// anew after research, technology sharing and a unit leaving.
TEST_F(DataSetRun, TheResourceDisplayAndThePopupsFollowTheWorld) {
    using enum GameCommandNumber;
    static std::u16string storedName;
    storedName = levelFileCheck(image_)->levelName();
    static uint32_t tech = 0;
    script_ = {
        noMissionCheck(),
        {none, 0, 0, 0,
         [] {
             const PlayerRecord& r = playerWorld.records[1];
             const auto* a = panelAt<PanelGauge>(panelWindow, kPanelGaugeFirst);
             const auto* b = panelAt<PanelGauge>(panelWindow, kPanelGaugeFirst + 1);
             const auto* e = panelAt<PanelGauge>(panelWindow, kPanelGaugeFirst + 2);
             const std::string stock = std::to_string(r.stockA / 16);
             const auto* caption = panelAt<Caption>(panelWindow, kPanelResourceCaption);
             return r.stockA > 0 && a->value == uint32_t(r.stockA / 16) && a->capacity == uint32_t(r.capacityA / 16) &&
                    b->value == uint32_t(r.stockB / 16) && b->capacity == uint32_t(r.capacityB / 16) &&
                    e->capacity == uint32_t(std::max(r.energyCapacity / 16, 0)) &&
                    e->secondValue == uint32_t(std::max(r.energyBase / 16 + r.incomeB, 0)) &&
                    (e->state & (kGaugeReverse | kGaugeSecondValue)) == (kGaugeReverse | kGaugeSecondValue) &&
                    caption->textMarkup != nullptr &&
                    std::u16string(caption->textMarkup) == std::u16string(stock.begin(), stock.end());
         },
         "the gauges and the caption show the stocks", {},
         [] {
             PlayerRecord& r = playerWorld.records[1];
             r.stockA = 16 * 321;
             r.capacityA = 16 * 5000;
             r.stockB = 16 * 45;
             r.capacityB = 16 * 900;
             // As the tick's phase 0 shows them.
             playerShowStocks(sessionView);
         }},
        {none, 0, 0, 0,
         [] {
             const char16_t* name = playerRoutines.levelName();
             return !storedName.empty() && name != nullptr && std::u16string(name) == storedName;
         },
         "the level's stored name", {}, [] {}},
        // Research granted to the local side: its production lists anew.
        {none, 0, 0, 0, [] { return popupLists.productionCount > 0 && popupLists.factoryCount > 0; },
         "production popups after research", {},
         [] {
             ASSERT_GT(popupLists.productionCount, 0u);
             popupLists.productionCount = popupLists.factoryCount = 0;
             while (playerKnowsTech(1, tech) && tech + 1 < kTechCount) ++tech;
             playerGrantTech(0, 0, tech, 1);
         }},
        {none, 0, 0, 0, [] { return popupLists.diplomacyCount > 0; }, "the player list after sharing", {},
         [] {
             ASSERT_GT(popupLists.diplomacyCount, 0u);
             popupLists.diplomacyCount = 0;
             playerShareTechs();
         }},
        {none, 0, 0, 0, [] { return popupLists.productionCount > 0; }, "the popups after a unit left", {},
         [] {
             popupLists.productionCount = 0;
             unitDestroy(firstUnitOf(2, true), sessionView);
         }},
        leave(),
    };
    runScript(false);
}

// A building chosen by its message opens its option page on the local
// machine; the construction under the map view's pointer shows on the info
// panel until the pointer moves; the statistics line's text is kept for the
// next panel.
TEST_F(DataSetRun, TheOptionPageThePlacedTypeAndTheStatisticsTextReachThePanel) {
    using enum GameCommandNumber;
    script_ = {
        noMissionCheck(),
        {cmdOpenBuildingOptions, 0, 0, 0,
         [] {
             return dialogPage() == 2 && local().selection[0] == firstUnitOf(1, false) &&
                    local().openBuilding == firstUnitOf(1, false)->lead && disabled(kPanelView);
         },
         "a building's option page",
         [] {
             const UnitRecord* building = firstUnitOf(1, false);
             return std::array<uint32_t, 3>{unitOffset(building), objOffset(building->lead), 0};
         }},
        {none, 0, 0, 0, [] { return dialogPage() == 0 && local().openBuilding == nullptr; }, "close it", {},
         [] { clickControl(kPanelBuildingClose); }},
        // A unit shows its type's large portrait, a group each unit's small one.
        {cmdSelectUnit, 0, 0, 0,
         [] {
             const UnitRecord* unit = firstUnitOf(1, true);
             const UnitType* type = playerFindUnitType(unit->typeId);
             const auto* bars = panelAt<UnitStatusBars>(panelWindow, kPanelOneUnitBars);
             return pageOf(kPanelUnitInfoKinds) == 1u && type->largePortrait != nullptr && bars->unit == unit &&
                    bars->imageSet == type->largePortrait;
         },
         "a unit's portrait", [] { return std::array<uint32_t, 3>{unitOffset(firstUnitOf(1, true)), 0, 0}; }},
        {cmdSelectAdd, 0, 0, 0,
         [] {
             const UnitRecord* unit = local().selection[0];
             const UnitType* type = playerFindUnitType(unit->typeId);
             const auto* bars = panelAt<UnitStatusBars>(panelWindow, kPanelSeveralBarsFirst);
             return pageOf(kPanelUnitInfoKinds) == 2u && bars->unit == unit && type->smallPortrait != nullptr &&
                    bars->imageSet == type->smallPortrait;
         },
         "a group's portraits",
         [] { return std::array<uint32_t, 3>{unitOffset(otherUnitOf(1, firstUnitOf(1, true))), 0, 0}; }},
        {cmdSelectNone, 0, 0, 0, [] { return pageOf(kPanelUnitInfoKinds) == 0u; }, "nothing selected"},
        {none, 0, 0, 0, [] { return pageOf(kPanelUnitInfoKinds) == 3u; }, "the placed type on the info panel", {},
         [] {
             mapViewRoutines.showPlacedType(playerFindUnitType(firstUnitOf(1, false)->typeId));
             panelRefreshInfo();
         }},
        {none, 0, 0, 0, [] { return pageOf(kPanelUnitInfoKinds) == 0u; }, "the pointer moved on", {},
         [] { winMouseMove(20, 20, 0); }},
        {none, 0, 0, 0, [] { return true; }, "another statistics text", {},
         [] { panelAt<PanelTextView>(panelWindow, kPanelViewBottomText)->text = 0x115; }},
        leave(),
    };
    runScript(false);
    EXPECT_EQ(panelKeptOptions.statsText, 0x115u);
    Result<PanelWindow*> next = panelAllocate();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(panelAt<PanelTextView>(*next, kPanelViewBottomText)->text, 0x115u);
    panelFree(*next);
    panelKeptOptions = PanelKeptOptions{};
}

namespace {

// The first unit of the side whose lead object is of one of the classes.
UnitRecord* firstOfClasses(uint32_t side, const std::vector<uint32_t>& classes) {
    for (SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node || lead->unit->owner != side) continue;
        if (std::ranges::find(classes, lead->type->objectClass) != classes.end()) return lead->unit;
    }
    return nullptr;
}

// The one-unit info text as shown, its parameters bound in.
struct ShownInfo {
    TextId id = 0;
    std::string text;
};
ShownInfo shownInfo() {
    const TextId id = panelAt<TextBox>(panelWindow, kPanelOneUnitText)->text;
    char out[512] = {};
    if (Result<char16_t*> t = textById(id)) (void)textNarrow(*t, out, sizeof out);
    return {id, out};
}
std::string narrowText(TextId id) {
    char out[256] = {};
    if (Result<char16_t*> t = textById(id)) (void)textNarrow(*t, out, sizeof out);
    return out;
}

// The info panel of one building for a moment in another state: its class
// words set, the panel refreshed and read, the words put back.
template <class Set>
ShownInfo infoWhile(UnitRecord* unit, Set set) {
    ObjectRecord& lead = *unit->lead;
    std::array<uint32_t, 0x40> kept{};
    for (uint32_t i = 0; i < kept.size(); ++i) kept[i] = objClassWord(lead, 0x60 + 4 * i);
    set(lead);
    panelRefreshInfo();
    ShownInfo shown = shownInfo();
    for (uint32_t i = 0; i < kept.size(); ++i) objClassWord(lead, 0x60 + 4 * i) = kept[i];
    panelRefreshInfo();
    return shown;
}

}  // namespace

// What a building does reaches its info panel: an extractor's count on the
// first part line, a producer's product on the production line (its name
// number, when below 8, added to the status text), and a product the level
// does not know leaves the line as it was.
TEST_F(DataSetRun, TheInfoPanelShowsAnExtractorsCountAndAProducersProduct) {
    using enum GameCommandNumber;
    for (const game_data::TextTable& t : game_data::gameTextTables()) {
        if (t.file != "texte\\help.str") continue;
        writeBytes("help.str", compileStringTable(game_data::textTableSource(t)));
        ASSERT_TRUE(textLoadTable(u"help.str", t.slot).has_value());
    }
    static ShownInfo idle, counting, producing, unknown;
    static std::string productName;
    static uint32_t productNumber = 0;
    const auto select = [](std::vector<uint32_t> classes) {
        return [classes = std::move(classes)] {
            UnitRecord* unit = firstOfClasses(1, classes);
            return std::array<uint32_t, 3>{unit != nullptr ? unitOffset(unit) : 0xffffffffu, 0, 0};
        };
    };
    script_ = {
        noMissionCheck(),
        {cmdSelectUnit, 0, 0, 0, [] { return pageOf(kPanelUnitInfoKinds) == 1u; }, "an extractor", select({14})},
        {none, 0, 0, 0, [] { return true; }, "its count", {},
         [] {
             counting = infoWhile(local().selection[0],
                                  [](ObjectRecord& o) { objClassWord(o, kExtractorYield) = 4321; });
         }},
        {cmdSelectUnit, 0, 0, 0, [] { return pageOf(kPanelUnitInfoKinds) == 1u; }, "a producer", select({11, 13})},
        {none, 0, 0, 0, [] { return true; }, "its product", {},
         [] {
             UnitRecord* producer = local().selection[0];
             idle = infoWhile(producer, [](ObjectRecord&) {});
             // A type the side can make, named by its first part.
             const UnitRecord* made = firstUnitOf(1, true);
             const UnitType* type = playerFindUnitType(made->typeId);
             Result<ObjectType*> first = unitPartObjectType(type->rootPart, 1);
             ASSERT_TRUE(first.has_value());
             productNumber = (*first)->nameText;
             productName = narrowText(0x18004f + productNumber);
             producing = infoWhile(producer, [&](ObjectRecord& o) {
                 objClassWord(o, kProduceType) = type->id;
                 objClassWord(o, kProduceState) = kFactoryBuilding;
             });
             unknown = infoWhile(producer, [](ObjectRecord& o) {
                 objClassWord(o, kProduceType) = 0x7fff0000;
                 objClassWord(o, kProduceState) = kFactoryBuilding;
             });
         }},
        leave(),
    };
    runScript(false);
    EXPECT_NE(counting.text.find("4321"), std::string::npos) << counting.text;
    ASSERT_FALSE(productName.empty());
    EXPECT_EQ(idle.text.find(productName), std::string::npos) << idle.text;
    EXPECT_NE(producing.text.find(productName), std::string::npos) << producing.text;
    EXPECT_EQ(producing.id, idle.id + (productNumber < 8 ? productNumber : 0));
    EXPECT_EQ(unknown.id, idle.id);
    EXPECT_EQ(unknown.text, idle.text);
}

namespace {

// The loading progress as the program's start installs it, put back after
// the test.
class InstalledLoadProgress {
public:
    InstalledLoadProgress() { sessionInstallLoadProgress(); }

private:
    template <class S>
    struct Kept : SlotOverride<S> {
        explicit Kept(S& slot) : SlotOverride<S>(slot, slot.get()) {}
    };
    Kept<decltype(levelLoadRoutines.progressStage)> stage_{levelLoadRoutines.progressStage};
    Kept<decltype(levelLoadRoutines.progressStep)> step_{levelLoadRoutines.progressStep};
    Kept<decltype(mapLoadProgress.setTotal)> mapTotal_{mapLoadProgress.setTotal};
    Kept<decltype(mapLoadProgress.step)> mapStep_{mapLoadProgress.step};
    Kept<decltype(unitLookRoutines.loadProgressStep)> looks_{unitLookRoutines.loadProgressStep};
    Kept<decltype(effectRoutines.loadProgressStep)> effects_{effectRoutines.loadProgressStep};
    Kept<decltype(sessionRoutines.openLoadingFilm)> open_{sessionRoutines.openLoadingFilm};
    Kept<decltype(sessionRoutines.showLoadFrame)> show_{sessionRoutines.showLoadFrame};
    Kept<decltype(sessionRoutines.closeLoadingFilm)> close_{sessionRoutines.closeLoadingFilm};
    Kept<decltype(sessionRoutines.drawStartBarrier)> barrier_{sessionRoutines.drawStartBarrier};
};

// What the simulation tick found of the loading progress each time it was
// run while the loading film was open: the steps done and the stage total
// of every stage, and the film frame shown.
struct LoadTicks {
    static inline std::map<uint32_t, std::set<uint32_t>> steps;
    static inline std::map<uint32_t, std::set<uint32_t>> totals;
    static inline std::map<uint32_t, uint32_t> shown;
    static inline Slot<bool(LockWord*)>::Routine real = nullptr;
    static bool tryLock(LockWord* lock) {
        if (lock == &gameLock && loadingFilm != nullptr) {
            steps[loadProgress.stage].insert(loadProgress.step);
            totals[loadProgress.stage].insert(loadProgress.total);
            shown[loadProgress.stage] = std::max(shown[loadProgress.stage], loadProgress.shown);
        }
        return real(lock);
    }
};

std::set<uint32_t> oneTo(uint32_t n) {
    std::set<uint32_t> all;
    for (uint32_t i = 1; i <= n; ++i) all.insert(i);
    return all;
}

}  // namespace

// The data set's small level loaded as the program loads it: the map
// graphics set their stage's total (two steps per required ground set and
// ten), and the map, the unit looks and the effect sheet run the tick at
// every step they report, so the loading film moves and the turn exchange
// goes on through those stages too.
TEST_F(DataSetRun, TheGraphicsLoadersMoveTheLoadingFilmAndRunTheTick) {
    using enum GameCommandNumber;
    const Result<LevelFile> level = levelFileCheck(image_);
    ASSERT_TRUE(level.has_value());
    // The level's loading film, long enough for every frame of the load.
    const Result<std::u16string> film = levelCheckHeader(image_, std::u16string(name_.data()));
    ASSERT_TRUE(film.has_value());
    game_data::writeDataFiles(".", {DataFile{std::string(film->begin(), film->end()),
                                             game_data::filmOfSquare(32, 24, 80, 0xff00ff00u)}});
    // The map's required ground sets.
    std::u16string mapName = level->name(lev::kMapName);
    Result<MapRecord*> map = mapRecordLoad(mapName.data());
    ASSERT_TRUE(map.has_value());
    const uint32_t k = static_cast<uint32_t>(std::popcount(MapRecordView::of(*map).textureSetMask() & 0x3ffffff));
    mapRecordFree(*map);
    const uint32_t parties = std::min(level->word(lev::kPartyCount), kPlayerCount - 1);

    const InstalledLoadProgress installed;
    LoadTicks::steps.clear();
    LoadTicks::totals.clear();
    LoadTicks::shown.clear();
    LoadTicks::real = lockServices.lockTry.get();
    SlotOverride<decltype(lockServices.lockTry)> ticks{lockServices.lockTry, LoadTicks::tryLock};
    script_ = {noMissionCheck(),
               {cmdLeaveGame, 0, 0, 0, [] { return (sessionFlags & kSessionQuit) != 0; }, "leave"}};
    runScript(false);

    // Stage 1, the map: every step ran the tick against the map's total.
    EXPECT_EQ(LoadTicks::totals[1], std::set<uint32_t>{2 * k + 10});
    EXPECT_EQ(LoadTicks::steps[1], oneTo(2 * k + 7));
    EXPECT_EQ(LoadTicks::shown[1], 8 + (2 * k + 7) * 8 / (2 * k + 10) + 1);
    // Stage 2, the unit looks of player 0 and of every side in play; stage
    // 4, the effect sheet's two files: steps without a total move no frame.
    EXPECT_EQ(LoadTicks::steps[2], oneTo(1 + parties));
    EXPECT_EQ(LoadTicks::steps[4], oneTo(2));
    EXPECT_EQ(LoadTicks::totals[2], std::set<uint32_t>{0});
    EXPECT_EQ(LoadTicks::totals[4], std::set<uint32_t>{0});
}

namespace {

// The data set's small level with the map view drawn as the program draws
// it: the view's start run, the terrain's routines in place.
class KeptTerrainRun : public DataSetRun {
protected:
    void SetUp() override {
        DataSetRun::SetUp();
        terrainInstallViewRoutines();
        ASSERT_TRUE(viewInit().has_value());
    }
    void TearDown() override {
        terrainFrameKeeping = true;
        terrainFrameWideRows = true;
        triQueueFree();
        fogFreeFadeTable();
        DataSetRun::TearDown();
    }
    TerrainRoutinesKept terrain_;
};

// The map view's rectangle after a paint: its pixels, and its depths less
// the stamp (all ones where the paint left an older depth).
struct ViewPicture {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> depths;
    uint32_t triangles = 0;
    bool operator==(const ViewPicture&) const = default;
};

// One paint of the map view as its window draws it, with the terrain's
// kept picture on or off. The world stands still meanwhile: no tick runs
// between the passes, and the frame count is as before.
ViewPicture paintView(bool keeping) {
    ViewRecord* view = sessionView;
    terrainFrameKeeping = keeping;
    const uint32_t frames = cameraState.frameCounter;
    const uint32_t trianglesBefore = cameraState.triangleCounter;
    void (*routine)() = view->paintRoutine;
    view->paintRoutine = [] {};
    lockServices.lockRelease(&gameLock);
    view->windowClass->draw(view, ClipRect{view->x0, view->y0, view->x1, view->y1});
    lockServices.lockAcquire(&gameLock);
    view->paintRoutine = routine;
    cameraState.frameCounter = frames;
    terrainFrameKeeping = true;
    ViewPicture p;
    p.triangles = cameraState.triangleCounter - trianglesBefore;
    if (!displayServices.dispLockFrame()) return p;
    const Surface* s = displayState.screen;
    const size_t bytes = size_t(s->bytesPerPixel);
    const size_t depthWidth = rasterState.depthPitch / 4;
    for (int32_t y = view->y0; y < view->y1; ++y) {
        const auto* row = static_cast<const uint8_t*>(s->pixels) + (size_t(y) * size_t(s->width) + size_t(view->x0)) * bytes;
        p.pixels.insert(p.pixels.end(), row, row + size_t(view->x1 - view->x0) * bytes);
        for (int32_t x = view->x0; x < view->x1; ++x) {
            const uint32_t rel = rasterState.depthBuffer[size_t(y) * depthWidth + size_t(x)] - rasterState.depthStamp;
            p.depths.push_back(rel < 0x1000000 ? rel : 0xFFFFFFFF);
        }
    }
    displayServices.dispUnlockFrame();
    return p;
}

// The ground textures' texels changed in place, and the device told.
void changeGroundTexels() {
    for (TextureSet* set : terrainGraphics.groundTextureSets) {
        if (set == nullptr || set->imageCount == 0) continue;
        const TextureDescriptor& d = textureSetDescriptors(set)[0];
        SpriteImage image;
        std::memcpy(&image, d.image, sizeof image);
        uint8_t* texels = const_cast<uint8_t*>(spriteBytes(d.picture)) + image.pixelOffset;
        const size_t count = (size_t{1} << (d.widthLog2 + d.heightLog2)) * (image.palette == kDirectColourImage ? 4 : 1);
        for (size_t i = 0; i < count; i += 3) texels[i] ^= 0x5a;
        device3DServices.dev3dUpdateTexture(set, 0);
    }
}

}  // namespace

// Frame after frame of the running level the map view's paint with the
// terrain's picture kept and put back is the paint that draws every
// triangle, pixel for pixel and depth for depth, while the camera moves,
// the day turns, the fog lifts, a crater is blown, the waves move and the
// ground's texels change between them (and the world runs on its own).
TEST_F(KeptTerrainRun, TheTerrainPicturePutBackIsThePictureDrawnAfresh) {
    using enum GameCommandNumber;
    static uint32_t checks = 0;
    static uint32_t changes = 0;
    checks = changes = 0;
    const uint32_t restoredBefore = terrainFrameCounts.restored;
    const auto change = [](uint32_t k) {
        ViewRecord* view = sessionView;
        MapRecord* map = view->map;
        const ViewCamera& c = view->camera;
        switch (k % 7) {
            case 1:
                camSetOrbit(view, c.targetX + 700, c.targetY - 300, c.targetZ, c.distance, static_cast<Angle16>(c.yaw + 0x300),
                            c.pitch);
                camChanged(view);
                break;
            case 2: {
                DayNightCycle cycle{.dayLength = 400, .dayTerrainHeading = 0x1000, .dayTerrainElevation = 0xc000,
                                    .nightTerrainHeading = 0x9000, .nightTerrainElevation = 0xe000,
                                    .dayModelHeading = 0x1000, .dayModelElevation = 0xc000,
                                    .nightModelHeading = 0x9000, .nightModelElevation = 0xe000,
                                    .dayColours = {0xffffff, 0xff404040, 0x808080, 0x80a0c0ff, 0xffffff, 0xff404040,
                                                   0x808080, 0xff202020},
                                    .nightColours = {0x202040, 0xff101020, 0x101010, 0x40102040, 0x202040,
                                                     0xff101020, 0x101010, 0xff080808}};
                lightDayCycle(view, cycle, 40 * k);
                break;
            }
            case 3: {
                const MapRecordView cells = MapRecordView::of(map);
                for (uint32_t i = 0; i < cells.cellCount(); i += 3) {
                    const MapCell cell = cells.cell(i);
                    cell.setVisibility(localPlayerIndex, static_cast<uint8_t>(cell.visibility(localPlayerIndex) ^ 0x01));
                }
                fogFadeStep(map, localPlayerIndex);
                break;
            }
            case 4:
                (void)areaCrater(map, c.targetX, c.targetY, 3000, 400, 1);
                break;
            case 5:
                mapAnimateWaves();
                break;
            case 6:
                changeGroundTexels();
                break;
            default:
                return;
        }
        ++changes;
    };
    script_ = {noMissionCheck()};
    for (uint32_t k = 0; k < 28; ++k) {
        script_.push_back({none, 0, 0, 0, [] { return true; }, "the kept terrain", {}, [k, change] {
                               // A paint that keeps the picture (the tick may have run
                               // in the game's own since), then the change.
                               (void)paintView(true);
                               change(k);
                               // Every other check puts the depths back with SSE2.
                               terrainFrameWideRows = k % 2 == 0;
                               const ViewPicture kept = paintView(true);
                               const ViewPicture again = paintView(true);
                               terrainFrameWideRows = true;
                               const ViewPicture fresh = paintView(false);
                               ASSERT_FALSE(fresh.pixels.empty());
                               EXPECT_TRUE(kept == fresh) << "check " << k << " after its change";
                               EXPECT_TRUE(again == fresh) << "check " << k << " put back";
                               ++checks;
                           }});
    }
    script_.push_back(leave());
    runScript(false);
    EXPECT_EQ(checks, 28u);
    EXPECT_EQ(changes, 24u);
    // The picture was put back by the second paint of every check whose
    // camera stood, and by the first of every check without a change (the
    // game's own frames see the world tick between them).
    EXPECT_GE(terrainFrameCounts.restored - restoredBefore, 28u);
}
