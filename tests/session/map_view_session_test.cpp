// The map view in a running game on the data set's small level: the mouse
// moved and pressed through the host's headless mouse device, keys through
// the keyboard queue; a unit selected by a click and a group by a frame,
// ordered to move and to attack; the same clicks queued in a network game;
// a group stored and recalled; the order keys dead while paused; the
// selection marker and the minimap's dot where they belong.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display/sprite_set.h"
#include "engine3d/camera.h"
#include "engine3d/fog_fade.h"
#include "world/game_clock.h"
#include "engine3d/object_picking.h"
#include "engine3d/terrain_draw.h"
#include "engine3d/triangle_queue.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "gui/page_container.h"
#include "host/mouse.h"
#include "host/timers.h"
#include "platform/app_state.h"
#include "platform/file_loaders.h"
#include "platform/mouse.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/hotkeys.h"
#include "session/machine_role.h"
#include "session/minimap.h"
#include "session/mouse_orders.h"
#include "session/panel_window.h"
#include "session/radar_window.h"
#include "session/selection_markers.h"
#include "session/session_control.h"
#include "session/video_messages.h"
#include "session_fixture.h"
#include "support/game_levels.h"
#include "support/picture_files.h"
#include "world/level_file.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/positional_sound.h"
#include "world/unit_orders.h"
#include "world/unit_think.h"
#include "world/units.h"
#include "world/world_fixture.h"
#include "command_fixture.h"

namespace {

struct Samples {
    static inline uint32_t next = 0;
    static Result<SoundObject> load(const void*, uint32_t) { return ++next; }
    static Result<> free(SoundObject) { return {}; }
};

PlayerControlBlock& local() { return *controlBlocks[1]; }

UnitRecord* unitOf(uint32_t side, bool armed, const UnitRecord* besides = nullptr) {
    for (SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node || lead->unit == besides) continue;
        UnitRecord* u = lead->unit;
        if (u->owner != side || lead->type->acceleration == 0) continue;
        if (armed && (unitIsRepairer(u) || !unitHasWeapon(u))) continue;
        return u;
    }
    return nullptr;
}

// The unit's box on the screen from the last paint; empty when off screen.
ClipRect boxOf(const UnitRecord* unit) {
    ClipRect box{0x10000, 0x10000, -0x10000, -0x10000};
    pickTreeRect(box, *unit->node);
    return box;
}

std::vector<std::string> failures;
bool check(bool ok, const char* what) {
    if (!ok) failures.push_back(what);
    return true;
}

// The frame last presented.
Surface* presented = nullptr;
uint32_t presentedAt(int32_t x, int32_t y) {
    if (presented == nullptr || presented->pixels == nullptr || x >= presented->width) return 0xffffffffu;
    return static_cast<const uint32_t*>(presented->pixels)[size_t(y) * size_t(presented->width) + size_t(x)] &
           0xffffffu;
}

// One step of the script, run in a frame; true when it is done (a step that
// waits returns false and runs again next frame).
using Step = std::function<bool()>;

class MapViewSession : public SessionWindowTest {
protected:
    void SetUp() override {
        SessionWindowTest::SetUp();
        game_data::writeDataFiles(".", game_data::levelDataFiles());
        game_data::writeDataFiles(".", game_data::pictureFiles());
        cueState = CueState{};
        // The view's start at program start: the sound emitters, the fades,
        // the rasteriser and the triangle queue of the paint.
        terrainInstallViewRoutines();
        ASSERT_TRUE(viewInit().has_value());
        MainWindow = 1;
        AppInstance = host::moduleHandle();
        ASSERT_TRUE(mouseInit().has_value());
        mouseSetScreenSize(kScreenWidth, kScreenHeight);
        mouseSetPosition(10, 10);
        mouseSync();
        netMode = 0;
        // The view's sight is read for its local player index: the local
        // participant is player 1 commanding side 1, so both agree.
        localPlayerIndex = 1;
        sessionSinglePlayerSide = 1;
        std::string name = game_data::kSmallLevel;
        std::copy(name.begin(), name.end(), name_.begin());
        mapViewInstallSessionRoutines();
    }
    void TearDown() override {
        localPlayerIndex = 0;
        mouseShutdown();
        triQueueFree();
        // The view's start keeps its fade table for the program's life; a
        // test's memory ends with the test.
        fogFreeFadeTable();
        cueState = CueState{};
        steps_.clear();
        SessionWindowTest::TearDown();
    }

    // The pointer to (x, y) by relative moves of the device.
    static void moveTo(int32_t x, int32_t y) {
        host::mouseInject(host::MouseObject::x, x - mouseState.pollX);
        host::mouseInject(host::MouseObject::y, y - mouseState.pollY);
        mousePoll();
    }
    static void left(bool down) {
        host::mouseInject(host::MouseObject::button0, down ? 0x80 : 0);
        mousePoll();
    }
    static void click(int32_t x, int32_t y) {
        moveTo(x, y);
        left(true);
        left(false);
    }
    static void key(uint32_t code, uint32_t modifiers = 0) { keyScript.push_back(KeyEvent{code, modifiers}); }

    // Every frame: the clock on by 50 ms, then the next step of the script
    // under the game lock, as an input phase would hold it.
    static void frame(Surface* surface) {
        presented = surface;
        host::timerAdvance(50);
        ++frames_;
        if (panelWindow == nullptr || (sessionFlags & kSessionStartBarrier) != 0) return;
        if (next_ < steps_.size() && frames_ % 2 == 0) {
            lockServices.lockAcquire(&gameLock);
            if (steps_[next_]()) ++next_;
            lockServices.lockRelease(&gameLock);
        }
        if (frames_ > 4000) cmdLeaveGame(1, 0, 0, 0);
    }

    void run() {
        frames_ = 0;
        next_ = 0;
        SlotOverride<decltype(displayServices.dispPresent)> present{displayServices.dispPresent, frame};
        SlotOverride<decltype(soundServices.sndLoadSample)> load{soundServices.sndLoadSample, Samples::load};
        SlotOverride<decltype(soundServices.sndFreeSample)> free{soundServices.sndFreeSample, Samples::free};
        std::u16string levelName(name_.begin(), std::find(name_.begin(), name_.end(), u'\0'));
        Result<LoadedFile> file = fileLoadSized(levelName.data());
        ASSERT_TRUE(file.has_value());
        std::vector<uint8_t> image(static_cast<const uint8_t*>(file->data),
                                   static_cast<const uint8_t*>(file->data) + file->size);
        fileUnload(file->data);
        const Result<LevelFile> level = levelFileCheck(image);
        ASSERT_TRUE(level.has_value());
        playerWorld = PlayerWorld{};
        for (uint32_t p = 1; p <= 2; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
        randSeed(99);
        const Result<uint32_t> ended = sessionRun(image, 0, name_);
        ASSERT_TRUE(ended.has_value()) << std::hex << ended.error();
        EXPECT_EQ(next_, steps_.size()) << "the script stopped at step " << next_;
    }

    // The camera over a unit, at the view's usual height.
    static void lookAt(const UnitRecord* unit) {
        ViewRecord* v = sessionView;
        const SceneNode* n = unit->node;
        camSetOrbit(v, n->world.t[0], n->world.t[1], n->world.t[2], 0x9000, 0, -0x2800);
        camChanged(v);
    }

    command_test::InstalledKept installed_;
    // Every slot the installer fills, put back afterwards.
    SlotOverride<decltype(sessionRoutines.installMapView)> s1_{sessionRoutines.installMapView,
                                                               sessionRoutines.installMapView.get()};
    SlotOverride<decltype(sessionRoutines.loadSelectionGraphics)> s2_{sessionRoutines.loadSelectionGraphics,
                                                                      sessionRoutines.loadSelectionGraphics.get()};
    SlotOverride<decltype(sessionRoutines.freeSelectionGraphics)> s3_{sessionRoutines.freeSelectionGraphics,
                                                                      sessionRoutines.freeSelectionGraphics.get()};
    SlotOverride<decltype(sessionRoutines.radarCreate)> s4_{sessionRoutines.radarCreate,
                                                            sessionRoutines.radarCreate.get()};
    SlotOverride<decltype(sessionRoutines.radarFree)> s5_{sessionRoutines.radarFree, sessionRoutines.radarFree.get()};
    SlotOverride<decltype(sessionRoutines.panelCallbacks)> s6_{sessionRoutines.panelCallbacks,
                                                               sessionRoutines.panelCallbacks.get()};
    SlotOverride<decltype(viewWorldRoutines.overlayUseDimmed)> w1_{viewWorldRoutines.overlayUseDimmed,
                                                                   viewWorldRoutines.overlayUseDimmed.get()};
    SlotOverride<decltype(viewWorldRoutines.selDrawSelectionMarks)> w2_{
        viewWorldRoutines.selDrawSelectionMarks, viewWorldRoutines.selDrawSelectionMarks.get()};
    SlotOverride<decltype(viewWorldRoutines.selIsSelected)> w3_{viewWorldRoutines.selIsSelected,
                                                                viewWorldRoutines.selIsSelected.get()};
    SlotOverride<decltype(viewWorldRoutines.selDrawHoverMark)> w4_{viewWorldRoutines.selDrawHoverMark,
                                                                   viewWorldRoutines.selDrawHoverMark.get()};
    SlotOverride<decltype(viewWorldRoutines.selDrawDragFrame)> w5_{viewWorldRoutines.selDrawDragFrame,
                                                                   viewWorldRoutines.selDrawDragFrame.get()};
    SlotOverride<decltype(sessionCommandRoutines.armPlacement)> arm_{sessionCommandRoutines.armPlacement,
                                                                     sessionCommandRoutines.armPlacement.get()};
    TerrainRoutinesKept terrain_;
    SlotOverride<decltype(mouseServices.mouseNextEvent)> device_{mouseServices.mouseNextEvent, mouseNextEvent};
    EventRoutine radarEvent_ = panelEvents[0];
    std::array<char16_t, 64> name_{};
    static inline std::vector<Step> steps_;
    static inline uint32_t frames_ = 0;
    static inline size_t next_ = 0;

public:
    ~MapViewSession() override { panelEvents[0] = radarEvent_; }
};

TEST_F(MapViewSession, TheMouseAndKeysSelectOrderAndRecallOnTheSmallLevel) {
    static UnitRecord* tank = nullptr;
    static UnitRecord* enemy = nullptr;
    static ClipRect box{};
    static uint32_t wait = 0;
    failures.clear();
    // Waits n frames (the steps run every second frame) for the paint.
    const auto pause = [](uint32_t n) -> Step {
        return [n] {
            if (++wait < n) return false;
            wait = 0;
            return true;
        };
    };
    steps_ = {
        [] {
            tank = unitOf(1, true);
            enemy = unitOf(2, false);
            if (tank == nullptr || enemy == nullptr) return check(false, "the level's units");
            lookAt(tank);
            // The whole map in sight (the cheat key of a single-player game),
            // so that every unit is drawn and can be picked.
            sessionFlags |= kSessionCheats;
            hotkeyMapViewDispatch(sessionView, keyLetter('v'), kModLeftCtrl | kModLeftAlt);
            return true;
        },
        pause(10),
        // A click on the unit selects it.
        [] {
            box = boxOf(tank);
            if (box.left >= box.right) return check(false, "the unit on the screen");
            click((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            return true;
        },
        pause(2),
        [] { return check(selContains(tank), "selected by a click"); },
        // The selection marker's top-left corner at the box's corner plus
        // the piece's offsets, in the sheet's colour.
        [] {
            const SpriteSet* sheet = markerGraphics.selectSheet;
            const SpriteImage image = spriteImage(sheet, 0);
            const uint8_t index = spritePixels(sheet, image)[0];
            const uint32_t colour = spritePalette(sheet, uint32_t(image.palette))[index].colour & 0xffffffu;
            box = boxOf(tank);
            const int32_t x = box.left - 3, y = box.top - 3;  // the data set's piece 0 offsets
            if (x < 0 || y < 0) return check(false, "the marker on the screen");
            return check(presentedAt(x, y) == colour, "the marker's corner");
        },
        // The minimap: the selected unit's cell holds the selection's dot.
        [] {
            const LatticePoint p = mapWorldToLattice(tank->node->world.t[0], tank->node->world.t[1]);
            const uint32_t column = uint32_t((p.column + 0x800) >> 12), row = uint32_t((p.row + 0x800) >> 12);
            const SpriteImage shown = spriteImage(radarImage, 0);
            const uint32_t texel = loadLe32(spritePixels(radarImage, shown) + 4 * (row * uint32_t(shown.width) + column));
            const SpriteImage frameImage = spriteImage(panelSheets.panel, kRadarPaletteImage);
            const uint32_t dot = spritePalette(panelSheets.panel, uint32_t(frameImage.palette))[32].colour | 0xff000000u;
            return check(texel == dot, "the minimap's dot");
        },
        // With the whole map in sight the minimap shows every cell in a
        // colour of its ground, its water or a dot: none is black.
        [] {
            const SpriteImage shown = spriteImage(radarImage, 0);
            const uint8_t* pixels = spritePixels(radarImage, shown);
            uint32_t black = 0;
            for (uint32_t i = 0; i < uint32_t(shown.width) * uint32_t(shown.height); ++i) {
                if ((loadLe32(pixels + 4 * i) & 0xffffffu) == 0) ++black;
            }
            return check(black == 0, "the minimap's cells in colour");
        },
        // Ctrl+1 stores it; a right click empties the selection; 1 recalls.
        [] {
            key(kKeyDigit + '1', kModLeftCtrl);
            return true;
        },
        pause(2),
        [] {
            mapViewRightClick(sessionView);
            return check(!selAny(), "a right click empties the selection");
        },
        [] {
            key(kKeyDigit + '1');
            return true;
        },
        pause(2),
        [] { return check(selContains(tank), "group 1 recalled"); },
        // A frame: 24 pixels and more from the press, around the unit.
        [] {
            box = boxOf(tank);
            moveTo(box.left - 30, box.top - 30);
            left(true);
            moveTo(box.left - 10, box.top - 10);
            moveTo(box.right + 30, box.bottom + 30);
            return true;
        },
        pause(2),
        [] {
            left(false);
            return true;
        },
        pause(2),
        [] {
            check(selContains(tank), "framed");
            bool foreign = false;
            for (const UnitRecord* u : local().selection) foreign |= u != nullptr && u->owner != 1;
            return check(!foreign, "only own units framed");
        },
        // A click on open ground moves it.
        [] {
            box = boxOf(tank);
            tank->orderFlags &= ~kOrderMoving;
            click(std::max(box.left - 40, sessionView->x0 + 2), (box.top + box.bottom) / 2);
            return true;
        },
        pause(2),
        [] { return check((tank->orderFlags & kOrderMoving) != 0, "moved"); },
        // The same click in a network game is queued with its fields.
        [] {
            netMode = kNetModeHost;
            cmdQueueClear();
            click(std::max(box.left - 40, sessionView->x0 + 2), (box.top + box.bottom) / 2);
            return true;
        },
        pause(2),
        [] {
            const bool queued = gameCommandQueue.count == 1 &&
                                gameCommandQueue.entries[0].code == gameCommandCode(0xd40, 1) &&
                                gameCommandQueue.entries[0].third == 0 &&
                                int32_t(gameCommandQueue.entries[0].first) == sessionView->pick.groundX;
            cmdQueueClear();
            netMode = 0;
            return check(queued, "queued move");
        },
        // The enemy under the pointer: attack.
        [] {
            lookAt(enemy);
            return true;
        },
        pause(3),
        [] {
            box = boxOf(enemy);
            if (box.left >= box.right) return check(false, "the enemy on the screen");
            click((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            return true;
        },
        pause(2),
        [] { return check(tank->targetUnit == enemy, "attack"); },
        // Paused, the group keys do nothing.
        [] {
            key(keyLetter('p'));
            return true;
        },
        pause(2),
        [] {
            check((sessionFlags & kSessionPaused) != 0, "paused");
            key(kKeyDigit + '2', kModLeftCtrl);
            return true;
        },
        pause(2),
        [] {
            check(playerWorld.records[1].groups[1][0] == nullptr, "no group while paused");
            key(keyLetter('p'));
            return true;
        },
        pause(2),
        [] {
            check((sessionFlags & kSessionPaused) == 0, "resumed");
            key(keyLetter('q'), kModLeftAlt);
            return true;
        },
    };
    run();
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The fold key on the running game: a panel whose setting says folded starts
// folded (the map view over the whole width), Tab brings the side bar back
// and narrows the view to it, Tab again folds it away; each time the
// setting's bit 2 follows and its other bits stay.
TEST_F(MapViewSession, TheFoldKeyFoldsTheSideBarAndTheSettingKeepsItForTheNextStart) {
    static std::vector<std::string> seen;
    seen.clear();
    failures.clear();
    // A settings file that ends with the panel word, which says folded; bit 0
    // (the minimap's fixed zoom) is no business of the fold key. The shadow
    // words before it hold their defaults.
    std::string block(kSettingPanelLayout + 4, '\0');
    for (const auto& [offset, value] : {std::pair{0x10u, 0x20}, std::pair{0x14u, 0x40}, std::pair{0x18u, 0x10},
                                        std::pair{0x1cu, 1}}) {
        block[offset] = static_cast<char>(value);
    }
    block[kSettingPanelLayout] = static_cast<char>(kLayoutSideBarFolded | 0x1);
    std::ofstream("velmora.dat", std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
    settingLoad();
    ASSERT_EQ(settingGet(kSettingPanelLayout, 0), 5u);
    // What the panel shows: the view's right edge, the side bar's page and the
    // setting, as one line.
    const auto state = [] {
        const Window* view = panelRecord(panelWindow, kPanelView);
        const std::optional<uint32_t> page = pageCurrent(panelRecord(panelWindow, kPanelSideBarPages));
        return "view to " + std::to_string(view->x1) + ", bar page " + std::to_string(page.value_or(99)) +
               ", setting " + std::to_string(settingGet(kSettingPanelLayout, 0));
    };
    const auto press = [] {
        key(kKeyTab);
        return true;
    };
    static uint32_t wait = 0;
    const auto settle = [] {
        if (++wait < 3) return false;
        wait = 0;
        return true;
    };
    const auto note = [state] {
        seen.push_back(state());
        return true;
    };
    steps_ = {note, press, settle, note, press, settle, note,
              [] {
                  key(keyLetter('q'), kModLeftAlt);
                  return true;
              }};
    run();
    const int32_t bar = -panelImageSizes[0].width - panelImageSizes[1].width - panelImageSizes[2].width;
    ASSERT_LT(bar, 0);
    const std::string wide = std::to_string(kScreenWidth), narrow = std::to_string(kScreenWidth + bar);
    EXPECT_EQ(seen, (std::vector<std::string>{"view to " + wide + ", bar page 1, setting 5",
                                              "view to " + narrow + ", bar page 0, setting 1",
                                              "view to " + wide + ", bar page 1, setting 5"}));
    std::filesystem::remove("velmora.dat");
    settingLoad();  // no file: no block
}

}  // namespace
