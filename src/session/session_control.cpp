#include "session/session_control.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "engine3d/device3d_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/fog_fade.h"
#include "engine3d/lights.h"
#include "engine3d/map_file.h"
#include "engine3d/model_file.h"
#include "engine3d/shadows.h"
#include "engine3d/terrain_light.h"
#include "engine3d/view_window.h"
#include "display/display_services.h"
#include "display/display_state.h"
#include "gui/gui_state.h"
#include "gui/page_container.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "platform/le_bytes.h"
#include "platform/mouse.h"
#include "platform/settings.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/hotkeys.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/panel_pictures.h"
#include "session/panel_update.h"
#include "session/panel_window.h"
#include "session/panel_controls.h"
#include "session/player_figures.h"
#include "session/video_messages.h"
#include "world/damage.h"
#include "world/game_clock.h"
#include "world/level_file.h"
#include "world/level_load.h"
#include "world/mission_check.h"
#include "world/save_game.h"
#include "session/panel_menu.h"
#include "host/trace.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "world/node_pool.h"
#include "world/object_pool.h"
#include "world/path_grid.h"
#include "world/players.h"
#include "world/shots.h"
#include "world/effects.h"
#include "world/target_choice.h"
#include "world/unit_think.h"
#include "world/units.h"

uint32_t sessionFlags = 0;
uint32_t gameSpeed = 1;
LockWord gameLock = 0;
ViewRecord* sessionView = nullptr;
int32_t& missionResult = missionState.result;
uint32_t& missionWon = missionState.won;
uint32_t sessionSinglePlayerSide = 1;

std::array<PlayerControlBlock, kControlBlocks> controlBlockStore{};
std::array<PlayerControlBlock*, kControlBlocks> controlBlocks{};

PlayerControlBlock* controlBlockOf(int32_t player) {
    if (player < 0 || static_cast<uint32_t>(player) >= kControlBlocks) return nullptr;
    return controlBlocks[static_cast<uint32_t>(player)];
}

void controlBlocksClear() {
    controlBlockStore.fill(PlayerControlBlock{});
    controlBlocks.fill(nullptr);
}

PlayerControlBlock* controlBlockAssign(uint32_t player, uint32_t side, const char16_t* name) {
    if (player >= kControlBlocks || controlBlocks[player] != nullptr) return nullptr;
    for (PlayerControlBlock& block : controlBlockStore) {
        const bool taken = std::find(controlBlocks.begin(), controlBlocks.end(), &block) != controlBlocks.end();
        if (taken) continue;
        block = PlayerControlBlock{};
        block.side = side & 7;
        block.speedWish = 1;
        if (name != nullptr) {
            for (uint32_t i = 0; i + 1 < kControlNameUnits && name[i] != 0; ++i) block.name[i] = name[i];
        }
        controlBlocks[player] = &block;
        return &block;
    }
    return nullptr;
}

void controlBlockAdopt(uint32_t player) {
    PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(player));
    controlBlocks.fill(nullptr);
    controlBlocks[0] = block;
    if (block != nullptr) localSelection = &block->selection;
}

// ---- Defaults of the session routines -----------------------------------------------------

namespace {

void singlePlayerBlock() {
    controlBlockAssign(localPlayerIndex, sessionSinglePlayerSide, nullptr);
}
Result<> plainSelections(PlayerControlBlock* local) {
    for (PlayerControlBlock& block : controlBlockStore) block.selection.fill(nullptr);
    localSelection = local != nullptr ? &local->selection : nullptr;
    return {};
}
void noSelectionGraphics() { localSelection = nullptr; }
void viewKeepsItsOwn(ViewRecord*) {}
const WindowCallbacks* noPanelCallbacks() { return nullptr; }
Result<> noLoadingFilm(const char16_t*) { return {}; }
void noLoadFrame(uint32_t) {}
void nothing() {}
Result<> noRadar() { return {}; }
bool noCampaign() { return false; }
std::optional<CarryMission> noMission() { return std::nullopt; }
Result<MapRecord*> loadMapFile(char16_t* name) { return mapRecordLoad(name); }
void freeMapRecord(MapRecord* map) { mapRecordFree(map); }
Result<> loadLevel(std::span<const uint8_t> image, MapRecord* map, ViewRecord* view) {
    return levelLoad(image, map, view);
}
void unloadLevel(ViewRecord* view) { levelUnload(view); }
void keepLivePanelOption() { sessionKeepPanelOption(panelWindow); }

}  // namespace

SessionRoutines sessionRoutines{
    .startParticipants = singlePlayerBlock,
    .loadSelectionGraphics = plainSelections,
    .freeSelectionGraphics = noSelectionGraphics,
    .installMapView = viewKeepsItsOwn,
    .panelCallbacks = noPanelCallbacks,
    .openLoadingFilm = noLoadingFilm,
    .showLoadFrame = noLoadFrame,
    .closeLoadingFilm = nothing,
    .radarCreate = noRadar,
    .radarFree = nothing,
    .aiInitLevel = nothing,
    .buildPopups = nothing,
    .drawStartBarrier = nothing,
    .showEnd = nothing,
    .statisticsTick = nothing,
    .campaignRunning = noCampaign,
    .campaignMission = noMission,
    .keepPanelOption = keepLivePanelOption,
    .loadMap = loadMapFile,
    .freeMap = freeMapRecord,
    .levelLoad = loadLevel,
    .levelUnload = unloadLevel,
};

// ---- What a session holds ------------------------------------------------------------------

namespace {

// Everything a start has taken so far, so that the teardown gives back
// exactly that, from whichever step the start reached.
struct SessionHeld {
    bool clock = false;
    bool frameHook = false;
    bool videoTimer = false;
    bool lockHeld = false;
    bool grid = false;
    bool shadows = false;
    bool film = false;
    bool radar = false;
    bool selectionGraphics = false;
    bool players = false;
    bool level = false;
    bool pointerShown = false;  // the barrier loop raised the pointer's show count
    MapRecord* map = nullptr;
    std::vector<uint8_t> image;  // the level image with this machine's local side
    DayNightCycle dayNight{};    // the level's day and night; a day length of 0 when it has none
};
SessionHeld held;

// Every eighth tick and once at the start: the map view's light follows the
// level's day. The tick count is the simulation's, so every machine lights
// alike.
void stepDayCycle() { lightDayCycle(tickSession.view, held.dayNight, simClock.TickCount); }

bool installedOnce = false;

// 10 Hz ticks of the video messages not yet handed to the main thread.
std::atomic<uint32_t> videoTicks{0};
void videoMessageClock() { videoTicks.fetch_add(1); }

void runVideoTicks() {
    for (uint32_t n = videoTicks.exchange(0); n > 0; --n) panelVideoMessageTimer(panelWindow);
}

ViewRecord* panelView() {
    if (panelWindow == nullptr) return nullptr;
    return panelAt<ViewRecord>(panelWindow, kPanelView);
}

// The world's routines and the opponent's are installed once; the command
// handlers and the session's own slots at every start (it costs nothing and
// a session never runs on slots someone else left behind).
// Before a save: no half-placed construction is saved (each goes back to its
// pending list), and a building whose page is open is saved with the
// research bit the page took out of it; the page takes it out again after.
std::array<ObjectRecord*, kControlBlocks> bitPutBack{};
void prepareSave() {
    bitPutBack.fill(nullptr);
    for (uint32_t i = 0; i < kControlBlocks; ++i) {
        PlayerControlBlock* block = controlBlocks[i];
        if (block == nullptr) continue;
        cmdReturnConstruction(static_cast<int32_t>(i), block->side, 0, 0);
        ObjectRecord* open = block->openBuilding;
        if (open != nullptr && (block->openBuildingFlag & kObjResearchWaiting) != 0 &&
            (open->flags & kObjResearchWaiting) == 0) {
            open->flags |= kObjResearchWaiting;
            bitPutBack[i] = open;
        }
    }
}
void finishSave() {
    for (ObjectRecord*& object : bitPutBack) {
        if (object != nullptr) object->flags &= ~kObjResearchWaiting;
        object = nullptr;
    }
}
std::span<const uint8_t> runningLevelImage() { return held.image; }

void installRoutines() {
    saveRoutines.beforeWrite.set(prepareSave);
    saveRoutines.afterWrite.set(finishSave);
    saveRoutines.levelImage.set(runningLevelImage);
    if (!installedOnce) {
        installedOnce = true;
        targetInstall();
        damageInstall();
        playerInstallRoutines();
        tickWorkRoutines.missionCheck.set(missionCheck);
        tickWorkRoutines.lightDayCycle.set(stepDayCycle);
    }
    cmdInstallHandlers();
    videoMessagesInstall();
    sessionInstallPlayerFigures();
    panelInstallRoutines();
}

void stopClock() {
    if (held.clock) timerServices.timerStop(tickClock);
    held.clock = false;
}
void removeFrameHook() {
    if (held.frameHook) winSetFrameHook(nullptr, nullptr);
    held.frameHook = false;
}
void stopVideoTimer() {
    if (held.videoTimer) timerServices.timerStop(videoMessageClock);
    held.videoTimer = false;
    videoTicks.store(0);
}
void freeGrid() {
    if (held.grid) pathFreeGrid();
    held.grid = false;
}
void releaseLock() {
    if (held.lockHeld) lockServices.lockRelease(&gameLock);
    held.lockHeld = false;
}

// The start fails at this step: what the step took is already recorded.
std::unexpected<ErrorNumber> startFails(ErrorNumber error) {
    if (held.film) sessionRoutines.closeLoadingFilm();
    held.film = false;
    return failWith(error);
}

}  // namespace

// ---- The start of a level -----------------------------------------------------------------

namespace {

// The start of a level, or of a saved game when one is given: the saved
// game's world comes from its sections, its player from its level header.
Result<PanelWindow*> startSession(std::span<const uint8_t> levelImage, std::span<char16_t> nameBuffer,
                                  SavedGame* saved) {
    // 1 to 3
    sessionFlags = kSessionStartFlags;
    tickResetForSession();
    simClock.tickFrameBalance = 0;
    TextureDetailShift = settingValue(0x30);
    missionReset();
    missionRoutines.sessionFlags = &sessionFlags;
    gameSpeed = 1;
    // 4 and 5: the exchange and the control blocks. Commands posted in an
    // earlier game must not reach this one.
    cmdQueueClear();
    cmdResetForSession();
    controlBlocksClear();
    installRoutines();
    PlayerControlBlock* local = nullptr;
    if (saved != nullptr) {
        // A saved game is a single-player game of the side it was saved by.
        localPlayerIndex = 0;
        local = controlBlockAssign(0, loadLe32(saved->level.data() + lev::kLocalSide) & 7u, nullptr);
    } else {
        sessionRoutines.startParticipants();
        local = controlBlockOf(static_cast<int32_t>(localPlayerIndex));
        if (local == nullptr) local = controlBlockAssign(localPlayerIndex, sessionSinglePlayerSide, nullptr);
    }
    // 6: the clock and the frame hook.
    simClock.tickCountdown.store(kTickClockCalls);
    gameLock = 0;
    tickSession.gameLock = &gameLock;
    tickSession.sessionFlags = &sessionFlags;
    tickSession.netMode = &netMode;
    tickSession.gameSpeed = &gameSpeed;
    timerServices.timerStart(tickClock, kTickClockRate);
    held.clock = true;
    winSetFrameHook(&gameLock, tickRun);
    held.frameHook = true;
    // 9: the markers' graphics, which also empty the selections.
    if (Result<> r = sessionRoutines.loadSelectionGraphics(local); !r) return startFails(r.error());
    held.selectionGraphics = true;
    // 10: the panel.
    Result<PanelWindow*> panel = panelAllocate();
    if (!panel) return startFails(panel.error());
    panelWindow = *panel;
    if (Result<> r = hudBuildPanel(panelWindow); !r) return startFails(r.error());
    ViewRecord* view = panelView();
    sessionView = view;
    tickSession.view = view;
    // 11: the game's routines in the map view.
    sessionRoutines.installMapView(view);
    view->camera.distanceMin = 0x8000;
    view->camera.distanceMax = 0x13000;
    view->camera.pitchMin = -0x3c00;
    view->camera.pitchMax = -0x1800;
    view->paintLock = &gameLock;
    view->paintRoutine = tickRun;
    // 12
    winOpen(panelTree(panelWindow), sessionRoutines.panelCallbacks());
    // 8 and 14: the scene nodes of the view (its first opening has set the
    // view's fields up).
    if (Result<> r = nodePoolCreate(view); !r) return startFails(r.error());
    // 13: the header and the loading film.
    const std::u16string fileName(nameBuffer.data(),
                                  std::find(nameBuffer.begin(), nameBuffer.end(), u'\0') - nameBuffer.begin());
    if (saved != nullptr) {
        // The menu's name becomes the level's file, "level\<name>.lev".
        levelImage = saved->level;
        savedLevelFileName(saved->level, nameBuffer);
    }
    Result<std::u16string> film = levelCheckHeader(levelImage, fileName);
    if (!film) return startFails(film.error());
    Result<LevelFile> checked = levelFileCheck(levelImage);
    if (!checked) return startFails(checked.error());
    if (Result<> r = sessionRoutines.openLoadingFilm(film->c_str()); !r) return startFails(r.error());
    held.film = true;
    sessionRoutines.showLoadFrame(0);
    sessionRoutines.showLoadFrame(1);
    // 14 and 15: the message lines; the local side into the level.
    if (panelWindow != nullptr) msgLineCollect(panelAt<PanelHotspot>(panelWindow, kPanelMessageLine), 8);
    held.image.assign(levelImage.begin(), levelImage.end());
    held.dayNight = {};
    (void)dayNightFromLevel(held.image, held.dayNight);
    if (saved == nullptr && held.image.size() >= lev::kLocalSide + 4) {
        storeLe32(held.image.data() + lev::kLocalSide, local->side);
    }
    // The world's rules speak of the view's local player: its side. The
    // machine's own participant stays in localPlayerIndex.
    view->playerNumber = static_cast<int32_t>(local->side);
    view->localPlayerIndex = local->side;
    static uint32_t workBuffer[256];
    viewSetWorkBuffer(view, workBuffer, 256);
    // 16: players, map and level.
    if (saved != nullptr) {
        const std::optional<std::span<const uint8_t>> carry =
            saved->oldunit ? std::optional<std::span<const uint8_t>>(*saved->oldunit) : std::nullopt;
        if (Result<> r = playerLoadState(saved->daten, saved->stat, carry); !r) return startFails(r.error());
        held.players = true;
        held.map = saved->map;
        saved->map = nullptr;
        held.level = true;
        // The map is lent for the load only: the session holds it from here
        // on and frees it at the teardown, so the save must not keep it
        // (its reader frees what it still holds).
        saved->map = held.map;
        const Result<> loaded = levelLoadSaved(*saved, view);
        saved->map = nullptr;
        if (!loaded) return startFails(loaded.error());
    } else {
        if (Result<> r = playerInitAll(); !r) return startFails(r.error());
        held.players = true;
        std::u16string mapName = checked->name(lev::kMapName);
        Result<MapRecord*> map = sessionRoutines.loadMap(mapName.data());
        if (!map) return startFails(map.error());
        held.map = *map;
        held.level = true;
        if (Result<> r = sessionRoutines.levelLoad(held.image, held.map, view); !r) return startFails(r.error());
    }
    // 7: the save page's name from the level's title, now that the panel
    // and the level's header are there.
    panelFillDefaultSaveName(panelWindow, levelState.levelNumber);
    // 17
    panelClearVideoMessages(panelWindow);
    if (Result<> r = sessionRoutines.radarCreate(); !r) return startFails(r.error());
    held.radar = true;
    // 18: the tick stays out until the barrier report.
    lockServices.lockAcquire(&gameLock);
    held.lockHeld = true;
    // 19 and 20
    gameSpeed = 1;
    if (Result<> r = shadowCreateStoredAtlas(); !r) {
        return startFails(r.error());
    }
    held.shadows = true;
    if (settingValue(0x1c) != 0) {
        view->state |= 0x20000;
    } else {
        view->state &= ~0x20000u;
    }
    const uint32_t looks = settingValue(0x5c);
    const uint32_t lookBits[3] = {0x40000000u, 0x80000000u, 0x4000000u};
    for (uint32_t i = 0; i < 3; ++i) {
        if ((looks >> i & 1) != 0) {
            view->state |= lookBits[i];
        } else {
            view->state &= ~lookBits[i];
        }
    }
    // 21: the side bar folded away as the player left it.
    hotkeyApplyStoredFold(panelWindow);
    // 22 and 23
    saveInitStub(held.map);
    if (saved != nullptr) {
        // The carry-over came with the players.
    } else if (sessionRoutines.campaignRunning()) {
        sessionCarryOverRestore();
    } else {
        sessionCarryOverClear();
    }
    // 24: the movement grid and the opponents' level start.
    if (Result<> r = pathAllocGrid(held.map); !r) return startFails(r.error());
    held.grid = true;
    pathBuildTerrain(view);
    pathRemarkObjects(view->activeHead);
    sessionRoutines.aiInitLevel();
    // 25: the pause label shows the player list, which only a network game
    // has.
    if (Window* label = panelRecord(panelWindow, kPanelPauseLabel)) {
        if ((netMode & kNetModeNetwork) != 0) {
            label->flags &= ~kWinDisabled;
        } else {
            label->flags |= kWinDisabled;
        }
    }
    // 26
    sessionRoutines.buildPopups();
    tickWorkRoutines.lightDayCycle();
    // 27: the barrier report.
    if ((netMode & kNetModeNetwork) != 0) {
        cmdPost(GameCommandNumber::cmdStartBarrier, 0, 0, 0);
    } else {
        cmdStartBarrier(static_cast<int32_t>(localPlayerIndex), 0, 0, 0);
    }
    releaseLock();
    // 28: the barrier loop; alone it is already down.
    winResetInput();
    (void)mouseServices.mouseSetShape(6);
    mouseState.showCount.fetch_add(1);
    held.pointerShown = true;
    sessionRoutines.drawStartBarrier();
    do {
        winMarkAllDirty();
        sessionRoutines.drawStartBarrier();
        winTick();
        winDrawAll();
        if (!displayServices.dispPresent.empty()) displayServices.dispPresent(displayState.screen);
        tickRun();
    } while ((sessionFlags & kSessionStartBarrier) != 0);
    // 29 and 30
    if (Window* pages = panelRecord(panelWindow, kPanelMainPages)) pageSelect(pages, 2);
    host::trace("session:running");
    panelTraceGameControls();
    sessionRoutines.closeLoadingFilm();
    held.film = false;
    (void)mouseServices.mouseSetShape(0);
    videoTicks.store(0);
    timerServices.timerStart(videoMessageClock, 10);
    held.videoTimer = true;
    return panelWindow;
}

}  // namespace

Result<PanelWindow*> sessionStartLevel(std::span<const uint8_t> levelImage, std::span<char16_t> nameBuffer) {
    return startSession(levelImage, nameBuffer, nullptr);
}

Result<PanelWindow*> sessionLoadGame(std::span<char16_t> nameBuffer) {
    const std::u16string path(nameBuffer.data(),
                              std::find(nameBuffer.begin(), nameBuffer.end(), u'\0') - nameBuffer.begin());
    Result<SavedGame> game = saveRead(path.c_str(), kNodePoolCount);
    if (!game) return failWith(game.error());
    // What the menu keeps between games, put back when the load fails.
    const std::vector<char16_t> name(nameBuffer.begin(), nameBuffer.end());
    const uint32_t carryCount = playerWorld.carryCount;
    const auto carryUnits = playerWorld.carryUnits;
    const auto carryPlayers = playerWorld.carryPlayers;
    Result<PanelWindow*> started = startSession({}, nameBuffer, &*game);
    // The campaign is taken only with a game that started.
    if (started && game->campaign) {
        if (Result<> r = savedGameRoutines.adoptCampaign(*game->campaign); !r) started = failWith(r.error());
    }
    mapRecordFree(game->map);  // none once the start took it
    if (!started) {
        std::copy(name.begin(), name.end(), nameBuffer.begin());
        playerWorld.carryCount = carryCount;
        playerWorld.carryUnits = carryUnits;
        playerWorld.carryPlayers = carryPlayers;
    }
    return started;
}

void savedLevelFileName(std::span<const uint8_t> level, std::span<char16_t> nameBuffer) {
    if (nameBuffer.empty()) return;
    char16_t stored[lev::kLevelNameChars + 1]{};
    for (uint32_t i = 0; i < lev::kLevelNameChars && lev::kLevelName + 2 * i + 2 <= level.size(); ++i) {
        stored[i] = loadLe16(level.data() + lev::kLevelName + 2 * i);
    }
    char16_t joined[kPathChars]{};
    fileJoinPath(u"level", stored, joined);
    fileSetExtension(joined, fileExtension("lev"), kPathChars);
    const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(joined), nameBuffer.size() - 1);
    std::copy_n(joined, n, nameBuffer.begin());
    nameBuffer[n] = 0;
}

namespace {
Result<> noCampaignToAdopt(std::span<const uint8_t>) { return {}; }
}  // namespace

SavedGameRoutines savedGameRoutines{.adoptCampaign = noCampaignToAdopt};

// ---- The teardown ---------------------------------------------------------------------------

void sessionReleaseNode(void* argument, SceneNode* node) {
    auto* view = static_cast<ViewRecord*>(argument);
    switch (node->kind) {
        case kNodeKindUnitPart: {
            auto* lead = static_cast<ObjectRecord*>(node->owner);
            if (lead != nullptr && lead->unit != nullptr && lead->unit->node == node) unitDestroy(lead->unit, view);
            break;
        }
        case kNodeKindShot:
        case kNodeKindEffect:
            node->flags &= 0x3fffffffu;
            if (node->kind == kNodeKindShot) {
                if (auto* shot = static_cast<ShotRecord*>(node->owner)) shot->node = nullptr;
            } else if (auto* effect = static_cast<EffectRecord*>(node->owner)) {
                effect->node = nullptr;
            }
            break;
        default: break;
    }
}

void sessionKeepPanelOption(PanelWindow* panel) {
    if (panel == nullptr) return;
    const TextId text = panelAt<PanelTextView>(panel, kPanelViewBottomText)->text;
    if (text >= kPanelStatsTextFirst && text <= kPanelStatsTextLast) panelKeptOptions.statsText = text;
}

void sessionTeardown() {
    // What the endings stop first; a failed start reaches here with them
    // still running.
    removeFrameHook();
    stopVideoTimer();
    freeGrid();
    releaseLock();
    // 1 and 2
    stopClock();
    (void)mouseServices.mouseSetShape(6);
    if (displayState.screen != nullptr && !displayServices.dispLockFrame.empty() && displayServices.dispLockFrame()) {
        if (!displayServices.blitFillRect.empty()) {
            displayServices.blitFillRect(displayState.screen, 0xff000000u, 0, 0, displayState.width,
                                         displayState.height,
                                         ClipRect{0, 0, displayState.width, displayState.height});
        }
        displayServices.dispUnlockFrame();
        if (!displayServices.dispPresent.empty()) displayServices.dispPresent(displayState.screen);
    }
    // 3
    if (held.shadows) shadowFreeAtlas();
    held.shadows = false;
    // 4: the world and the panel.
    ViewRecord* view = panelView();
    if (panelWindow != nullptr) {
        sessionRoutines.keepPanelOption();
        if (view != nullptr && view->nodeArray != nullptr) nodeForEach(view, sessionReleaseNode, view);
        if (held.level) sessionRoutines.levelUnload(view);
        held.level = false;
        Window* root = panelRecord(panelWindow, kPanelRoot);
        if (winIsOpen(root)) winClose(root);
    }
    if (held.map != nullptr) sessionRoutines.freeMap(held.map);
    held.map = nullptr;
    // 5: the players' work buffers (the statistics history) and the nodes.
    if (held.players) playerFreeWorkBuffers();
    held.players = false;
    if (view != nullptr) nodePoolFree(view);
    if (held.film) sessionRoutines.closeLoadingFilm();
    held.film = false;
    if (held.radar) sessionRoutines.radarFree();
    held.radar = false;
    if (panelWindow != nullptr) panelFree(panelWindow);
    panelWindow = nullptr;
    sessionView = nullptr;
    tickSession.view = nullptr;
    // 6 and 7
    panelFreeSheets();
    lightClearAll();
    if (held.selectionGraphics) sessionRoutines.freeSelectionGraphics();
    held.selectionGraphics = false;
    localSelection = nullptr;
    // The blocks name units and types of the game just freed.
    controlBlocksClear();
    modelForgetAll();
    winResetInput();
    if (held.pointerShown) mouseState.showCount.fetch_sub(1);
    held.pointerShown = false;
    held.image.clear();
    held.image.shrink_to_fit();
}

// ---- The run -------------------------------------------------------------------------------

namespace {

void clearName(std::span<char16_t> nameBuffer) {
    if (!nameBuffer.empty()) nameBuffer[0] = 0;
}

// What every ending does first.
void endingStops() {
    (void)soundServices.sndStopAll();
    stopVideoTimer();
    freeGrid();
}

}  // namespace

void sessionRunFrame() {
    tickFrameStarting();
    winMarkAllDirty();
    winRunFrame();
    runVideoTicks();
}

Result<uint32_t> sessionRun(std::span<const uint8_t> levelImage, uint32_t flags, std::span<char16_t> nameBuffer) {
    const Result<PanelWindow*> started = (flags & kSessionRunLoadGame) != 0 ? sessionLoadGame(nameBuffer)
                                                                         : sessionStartLevel(levelImage, nameBuffer);
    if (!started) {
        sessionTeardown();
        return failWith(started.error());
    }
    for (;;) {
        sessionRunFrame();
        if ((sessionFlags & kSessionMissionEnded) != 0) {
            endingStops();
            missionResult = 0;
            sessionCarryOverSave();
            removeFrameHook();
            winCloseAll();
            sessionTeardown();
            return kSessionEndedNormally;
        }
        if ((sessionFlags & kSessionGameOver) != 0) {
            endingStops();
            winSetFrameHook(&gameLock, sessionRoutines.statisticsTick.get());
            held.frameHook = true;
            sessionRoutines.showEnd();
            sessionCarryOverSave();
            removeFrameHook();
            winCloseAll();
            sessionTeardown();
            clearName(nameBuffer);
            return kSessionEndedNormally;
        }
        if ((sessionFlags & kSessionQuit) != 0) {
            endingStops();
            removeFrameHook();
            sessionTeardown();
            clearName(nameBuffer);
            return kSessionEndedNormally;
        }
        if (guiState.topWindow == nullptr) {
            sessionTeardown();
            return failWith(kErrSessionNoWindow);
        }
    }
}

// ---- Campaign carry-over ------------------------------------------------------------------

void sessionCarryOverClear() {
    playerWorld.carryPlayers.fill(0);
    playerWorld.carryCount = 0;
}

void sessionCarryOverSave() {
    const std::optional<CarryMission> mission = sessionRoutines.campaignMission();
    ViewRecord* view = sessionView;
    if (view == nullptr || !mission) {
        sessionCarryOverClear();
        return;
    }
    const uint32_t k = static_cast<uint32_t>(missionResult) & 31;
    const bool carry = (mission->carryMask >> k & 1) != 0;
    const bool keep = (mission->keepMask >> k & 1) != 0;
    if (keep) return;
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        uint8_t* out = playerWorld.carryPlayers.data() + p * kCarryTechBytesPerPlayer;
        const bool any = mission->exitX[p] != 0 || mission->exitY[p] != 0 || mission->radius[p] != 0 ||
                         mission->entryX[p] != 0 || mission->entryY[p] != 0;
        for (uint32_t w = 0; w < kCarryTechBytesPerPlayer / 4; ++w) {
            storeLe32(out + 4 * w, carry && any ? playerWorld.records[p].techs[w] : 0);
        }
    }
    playerWorld.carryCount = 0;
    if (!carry) return;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (playerWorld.carryCount >= kCarryUnitRecords) break;
        if (node->kind != kNodeKindUnitPart) continue;
        auto* lead = static_cast<ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        const UnitRecord* unit = lead->unit;
        const uint32_t p = unit->owner & 7;
        if (mission->radius[p] <= 0 || lead->dockLink != nullptr) continue;
        const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(node->world.t[0]) - static_cast<uint32_t>(mission->exitX[p]));
        const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(node->world.t[1]) - static_cast<uint32_t>(mission->exitY[p]));
        if (vec2Length(dx, dy) > static_cast<uint32_t>(mission->radius[p])) continue;
        uint8_t* out = playerWorld.carryUnits.data() + playerWorld.carryCount * kCarryUnitRecordBytes;
        auto wrapAdd = [](int32_t a, int32_t b, int32_t c) {
            return static_cast<uint32_t>(a) + static_cast<uint32_t>(b) - static_cast<uint32_t>(c);
        };
        storeLe32(out + carry_unit::kTypeId, unit->typeId);
        storeLe32(out + carry_unit::kPlayer, p);
        storeLe32(out + carry_unit::kX, wrapAdd(node->world.t[0], mission->entryX[p], mission->exitX[p]));
        storeLe32(out + carry_unit::kY, wrapAdd(node->world.t[1], mission->entryY[p], mission->exitY[p]));
        storeLe32(out + carry_unit::kHeading, static_cast<uint32_t>(node->angles.heading));
        ++playerWorld.carryCount;
    }
    std::string line = "session:carry-over " + std::to_string(playerWorld.carryCount);
    for (uint32_t i = 0; i < playerWorld.carryCount; ++i) {
        const uint8_t* in = playerWorld.carryUnits.data() + i * kCarryUnitRecordBytes;
        line += " " + std::to_string(loadLe32(in + carry_unit::kPlayer)) + ":" +
                std::to_string(loadLe32(in + carry_unit::kTypeId));
    }
    host::trace(line);
}

void sessionCarryOverRestore() {
    for (uint32_t p = 0; p < kPlayerCount; ++p) {
        const uint8_t* in = playerWorld.carryPlayers.data() + p * kCarryTechBytesPerPlayer;
        for (uint32_t w = 0; w < kCarryTechBytesPerPlayer / 4; ++w) playerWorld.records[p].techs[w] |= loadLe32(in + 4 * w);
    }
    ViewRecord* view = sessionView;
    const uint32_t count = std::min(playerWorld.carryCount, kCarryUnitRecords);
    if (view == nullptr || count == 0) return;
    uint32_t made = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* in = playerWorld.carryUnits.data() + i * kCarryUnitRecordBytes;
        // A unit that cannot be made (an unknown type, a full table) is
        // skipped.
        made += unitCreate(view, loadLe32(in + carry_unit::kTypeId), loadLe32(in + carry_unit::kPlayer) & 7,
                         static_cast<int32_t>(loadLe32(in + carry_unit::kX)),
                         static_cast<int32_t>(loadLe32(in + carry_unit::kY)),
                         static_cast<Angle16>(loadLe32(in + carry_unit::kHeading)),
                         kUnitCreateReceived | kUnitCreateGrantTechs)
                    .has_value()
                    ? 1
                    : 0;
    }
    // As the level load does for its own units, and in the same order: the
    // reveal walk first, so that the start state of every unit sees the
    // ground the carried ones uncover, then the fog shown at once rather
    // than fading in over the first ticks.
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) unitRevealFog(view, node);
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) levelInitNode(view, node);
    fogSetNow(view->map, view->localPlayerIndex);
    host::trace("session:carried " + std::to_string(made) + " of " + std::to_string(count));
}
