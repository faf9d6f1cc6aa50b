/*
 * Runs the menu from opening to quitting: it builds and frees the menu's window, room and sounds,
 * draws its frames, and carries out the actions that come up, including the game itself. The loop
 * in menuRun reads one number, menuState.action, which room arrivals, command handlers and the
 * code after a game store; an action that cannot finish yet stays stored and is tried again in the
 * next frame. Each menuEnter has to be matched by one menuLeave, since both change the pointer's
 * show count and the timers. The flight lock keeps the frame hook apart from changes to the flight
 * clock and from commands. Work that belongs to other units is reached through menuStateRoutines,
 * whose defaults let the menu run without them.
 */
#include "menus/menu_state.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "display/display_services.h"
#include "display/display_state.h"
#include "display/palette_file.h"
#include "engine3d/camera_flight.h"
#include "engine3d/device3d_services.h"
#include "engine3d/lights.h"
#include "engine3d/model_file.h"
#include "engine3d/view_window.h"
#include "gui/page_container.h"
#include "gui/panel.h"
#include "gui/text_field.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/briefing.h"
#include "menus/campaign_file.h"
#include "menus/menu_catalogue.h"
#include "menus/menu_command.h"
#include "menus/menu_handlers.h"
#include "menus/menu_pages.h"
#include "menus/menu_window.h"
#include "menus/room_interaction.h"
#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/markup_text.h"
#include "platform/mouse.h"
#include "platform/options.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/panel_pictures.h"
#include "session/session_control.h"
#include "world/node_pool.h"

// The one state of the menu session. The countdown and the action are atomic, because the timer
// routine counts down the first while the main thread reloads it.
MenuState menuState;

namespace {

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }
bool isClient() { return (netMode & kNetModeClient) != 0; }
bool isHost() { return (netMode & kNetModeHost) != 0; }

void showPageOnly(uint32_t page) { menuShowPage(page); }

// A game through the session; its mission result.
Result<int32_t> runSession(const ChosenLevel& level, uint32_t loadSaved, char16_t* fileName) {
    // Without level data the session gets an empty span rather than a null pointer with a size.
    // The file name is passed as a writable buffer of kMenuFileNameUnits, so the caller's array
    // must be that long.
    const std::span<const uint8_t> image(static_cast<const uint8_t*>(level.data), level.data != nullptr ? level.size : 0);
    const Result<uint32_t> ended =
        sessionRun(image, loadSaved != 0 ? kSessionRunLoadGame : 0, std::span<char16_t>(fileName, kMenuFileNameUnits));
    if (!ended) return failWith(ended.error());
    return missionResult;
}

}  // namespace

// Defaults that suit a menu without a lobby: the lobby steps do nothing, the group counts as
// having its last turn so a start isn't held back, and the plain pages are just shown. A unit that
// replaces an entry must keep its meaning, such as false from showChoicePage for "try again".
MenuStateRoutines menuStateRoutines{
    .roomHover = roomHoverDefault,
    .openNetworkPage = +[] { showPageOnly(kMenuPageProviders); },
    .showOptions = +[] { showPageOnly(kMenuPageOptions); },
    .showQuitQuestion = +[] { showPageOnly(kMenuPageQuit); },
    .showChoicePage = gameListShow,
    .showBriefing = +[] { showPageOnly(kMenuPageBriefing); },
    .lobbyStep = +[](uint32_t) { return false; },
    .lobbyWatchdog = +[](uint32_t) {},
    .groupHasLastTurn = +[] { return true; },
    .receiveFiles = +[] {},
    .runGame = runSession,
    .fillProviderList = +[] {},
    .leaveGroup = menuLeaveGroupDefault,
};

ViewRecord* menuRoomView() { return menuAt<ViewRecord>(menuState.window, kMenuRoomView); }

// The view's no-paint flag and the page's background flag are switched in opposite directions, so
// the area is filled either by the room or by the panel's background, never by both or neither.
void menuSetRoomPainted(bool painted) {
    ViewRecord* view = menuRoomView();
    Window* roomPage = menuRecord(menuState.window, kMenuRoomPage);
    if (view == nullptr || roomPage == nullptr) return;
    if (painted) {
        view->state &= ~kViewNoPaint;
        roomPage->state &= ~kPanelBackground;
    } else {
        view->state |= kViewNoPaint;
        roomPage->state |= kPanelBackground;
    }
}

// Answers with the room page when there is no window yet or the container cannot tell, so callers
// need no error path.
uint32_t menuCurrentPage() {
    Window* pagesWindow = menuRecord(menuState.window, kMenuPages);
    if (pagesWindow == nullptr) return kMenuPageRoom;
    return pageCurrent(pagesWindow).value_or(kMenuPageRoom);
}

// Does nothing for a missing window or a page number past the last. On a screen wider than 640 the
// room's painting is left as it is when another page opens; at 640 or less it stops until the room
// page returns. The new layout comes last, after the page and the paint flags are settled.
void menuShowPage(uint32_t page) {
    Window* pagesWindow = menuRecord(menuState.window, kMenuPages);
    if (pagesWindow == nullptr || page >= kMenuPageCount) return;
    pageSelect(pagesWindow, page);
    if (page == kMenuPageRoom) {
        menuSetRoomPainted(true);
    } else if (displayState.width <= 640) {
        menuSetRoomPainted(false);
    }
    winRelayoutAll();
    host::trace("menu:page " + std::to_string(page));
}

// ---- The chosen level ---------------------------------------------------------------------

void menuUnloadChosenLevel() {
    // Empties the record after the unload, so a second call finds null and frees nothing twice.
    if (menuState.chosenLevel.data != nullptr) fileUnload(menuState.chosenLevel.data);
    menuState.chosenLevel = {};
}

// The old level is released before the new one is read, so after a failed load no level is chosen.
// The name is copied into a zeroed buffer and cut at kMenuFileNameUnits - 1 characters, which
// always leaves a terminator.
Result<> menuLoadChosenLevel(const char16_t* fileName) {
    menuUnloadChosenLevel();
    std::array<char16_t, kMenuFileNameUnits> name{};
    std::copy_n(fileName, std::min<size_t>(std::char_traits<char16_t>::length(fileName), kMenuFileNameUnits - 1),
                name.begin());
    const Result<LoadedFile> file = fileLoadSized(name.data());
    if (!file) return failWith(file.error());
    menuState.chosenLevel = {file->data, file->size};
    return {};
}

// ---- Timers and the frame hook -------------------------------------------------------------

void menuCountdownTick() {
    // Counts down to 0 and stays there instead of wrapping. If menuFrameHook reloads the counter
    // between the load and the exchange, the exchange fails, puts the new value into now, and the
    // loop takes one off that.
    uint32_t now = menuState.countdown.load();
    while (now > 0 && !menuState.countdown.compare_exchange_weak(now, now - 1)) {
    }
}

void menuFlightTick() { flightClockTick(menuState.flight); }

void menuFrameHook() {
    // Only tries the lock: while someone else holds it this call is dropped, and the lobby's work
    // is done by a later one.
    if (!lockServices.lockTry(&menuState.flight.lock)) return;
    // Read once, so the pacing and the choice of texts below use the same state even if lobbyStep
    // moves the lobby on.
    const uint32_t sub = menuState.lobbySubState;
    bool refresh = false;
    // States 0 to 4 step only when the countdown has run out, which paces them by the timer and
    // not by the frame rate. Higher states step on every call.
    if (sub <= 4) {
        if (menuState.countdown.load() == 0) {
            refresh = menuStateRoutines.lobbyStep(sub);
            ++menuState.lobbyTicks;
            menuState.countdown.store(kMenuCountdownReload);
        }
    } else {
        refresh = menuStateRoutines.lobbyStep(sub);
    }
    // States 1 to 3 renew the statistics texts on every call, even behind the barrier. Once the
    // barrier is down, state 0 does so too, and state 4 or higher only when its step asked for it.
    const bool barrier = (menuState.flags & kMenuFlagBarrier) != 0;
    if (sub >= 1 && sub <= 3) {
        menuStatsTexts();
    } else if (!barrier && (sub == 0 || refresh)) {
        menuStatsTexts();
    }
    lockServices.lockRelease(&menuState.flight.lock);
}

// Moves the camera along the running flight. A positive result is the id of the station reached,
// and entering it releases the action that roomPrepareFlight stored.
void roomFlightStep() {
    const int32_t ended = flightClockStep(menuState.flight, menuRoomView());
    if (ended > 0) {
        (void)errCheck(roomEnterStation(static_cast<uint32_t>(ended), menuRoomView()));
        host::trace("menu:station " + std::to_string(ended));
    } else if (ended == kLookAtTurn) {
        // The camera stands still from here on until the pointer moves.
        host::trace("room:turned");
    }
}

// The window's work for each frame. The briefing film and the credits wait until the start barrier
// is down, while messages and the lobby's watchdog go on behind it.
void menuFrame(Window*) {
    if (menuState.window == nullptr) return;
    msgLineCollect(menuAt<PanelHotspot>(menuState.window, kMenuMessageLine), 5);
    menuStateRoutines.lobbyWatchdog(menuState.lobbySubState);
    if ((menuState.flags & kMenuFlagBarrier) == 0) {
        briefingFilmStep();
        if (menuCreditsRunning(menuState.window)) {
            fadeSlideshowStep(menuAt<FadePicture>(menuState.window, kMenuCredits));
        }
    }
    // Set anew in every frame, so the chat area follows the network mode by itself when a group is
    // joined or left.
    pageSelect(menuRecord(menuState.window, kMenuLobbyChat), networkPlay() ? 1 : 0);
    if (menuCurrentPage() == kMenuPageChoice && menuCatalogueShownList() == CatalogueList::levels) {
        menuCatalogueMarkTitles();
    }
    // The pointer's shape is the one the widget under it asks for.
    Window* root = menuRecord(menuState.window, kMenuRoot);
    // The position is copied once, so that containment, hit test and hover all judge the same
    // point.
    const int32_t x = mouseState.x;
    const int32_t y = mouseState.y;
    if (winContains(root, x, y)) {
        if (Window* under = root->windowClass->hitTest(root, x, y); under != nullptr) {
            (void)mouseServices.mouseSetShape(under->windowClass->hover(under, x, y));
        }
    }
}

// ---- Opening and closing a menu session ----------------------------------------------------

namespace {

// Paints the screen black and presents it at once, so the slow loading in openSession doesn't
// happen behind the old picture. Without a screen it does nothing.
void fillBlack() {
    Surface* screen = displayState.screen;
    if (screen == nullptr) return;
    const ClipRect all{0, 0, displayState.width, displayState.height};
    displayServices.blitFillRect(screen, 0xff000000u, 0, 0, displayState.width, displayState.height, all);
    displayServices.dispPresent(screen);
}

// Fills the slots from 1 on and leaves slot 0 alone. The two digits of the name are overwritten in
// place: n = 12 puts '1' and '2' at positions 11 and 12 and gives menue12.sam. The first file that
// fails to load ends the loop, and the remaining slots stay 0; missing sounds are no error for the
// menu.
void loadMenuSounds() {
    char16_t name[] = u"sound\\menue01.sam";
    for (uint32_t n = 1; n < kMenuSoundSlots; ++n) {
        name[11] = static_cast<char16_t>(u'0' + n / 10);
        name[12] = static_cast<char16_t>(u'0' + n % 10);
        const Result<LoadedFile> file = fileLoadSized(name);
        if (!file) return;
        const Result<SoundObject> sound = soundServices.sndLoadSample(file->data, file->size);
        // The file's memory is released before the result is looked at, so a bad sample doesn't
        // leak it.
        fileUnload(file->data);
        if (!sound) return;
        menuState.sounds[n] = *sound;
    }
}

// The name is copied because the loader takes a writable buffer. A missing file is recorded by
// name for the error message, and the file's memory is released whether or not its contents could
// be used.
Result<> loadRoom() {
    std::array<char16_t, 64> name{};
    std::copy(std::begin(kRoomFileName), std::end(kRoomFileName), name.begin());
    const Result<LoadedFile> file = fileLoadSized(name.data());
    if (!file) {
        errSetFileName(kRoomFileName);
        return failWith(file.error());
    }
    const Result<> loaded = roomLoadFile({static_cast<const uint8_t*>(file->data), file->size});
    fileUnload(file->data);
    return loaded;
}

// The room's light: a warm sun and a grey ambient on the models (the last
// four), the terrain's values before them (the room has no terrain).
constexpr std::array<uint32_t, 8> kRoomLight{0xfff0e0d0u, 0xff404850u, 0xfff0e0d0u, 0xff505860u,
                                             0xffffffffu, 0xff505050u, 0xff808080u, 0xff202020u};

// A pool of 256 nodes in the node buffer (64 KB, or the size 256 nodes
// take when that is more).
constexpr uint32_t kNodeBufferBytes = std::max<uint32_t>(kMenuNodeBufferBytes, kMenuRoomNodes * sizeof(SceneNode));

// Loads and opens everything a menu session needs. Each resource goes into menuState as soon as it
// exists, so after a failure at any step menuLeave can free what was already obtained. Missing
// sounds or music don't fail the session; missing textures, palette, room, memory or window do.
Result<> openSession(uint32_t station) {
    {
        char16_t textures[] = u"gfx\\texturen\\zentrale.gfx";
        const Result<TextureSet*> set = device3DServices.dev3dLoadTextureFile(textures);
        if (!set) return failWith(set.error());
        menuState.roomTextures = *set;
        char16_t palette[] = u"gfx\\texturen\\zentrale.pal";
        const Result<PaletteFile*> pal = displayServices.palLoad(palette);
        if (!pal) return failWith(pal.error());
        menuState.roomPalette = *pal;
        roomLook = {menuState.roomPalette, menuState.roomTextures};
    }
    loadMenuSounds();
    if (auto r = loadRoom(); !r) return r;
    const Result<void*> nodes = memoryServices.memAlloc(kNodeBufferBytes);
    if (!nodes) return failWith(nodes.error());
    std::memset(*nodes, 0, kNodeBufferBytes);
    menuState.nodeBuffer = static_cast<SceneNode*>(*nodes);

    const Result<MenuWindow*> window = menuAllocateWindow();
    if (!window) return failWith(window.error());
    menuState.window = *window;
    if (auto r = menuPrepareWindow(*window); !r) return r;
    menuOpenWindow(*window);
    // Ties parameter 0 of this text to the address field's own buffer. A missing text is passed
    // over.
    if (const Result<char16_t*> text = textById(kNetAddressText); text) {
        (void)textBindParam(*text, menuAt<TextField>(*window, kMenuNetAddress)->textBuffer, 0);
    }

    const uint32_t switches = settingValue(0x20);
    // Music plays only if the bit of value 2 is set in the setting: 3 turns it on, 1 doesn't. If
    // no voice starts, musicVoice stays 0, the value for which menuLeave has nothing to stop,
    // while the sample is kept and freed there.
    if ((switches & 2) != 0) {
        char16_t music[] = u"sound\\music00.sam";
        if (const Result<LoadedFile> file = fileLoadSized(music); file) {
            const Result<SoundObject> sound = soundServices.sndLoadSample(file->data, file->size);
            fileUnload(file->data);
            if (sound) {
                menuState.music = *sound;
                const uint32_t level = settingValue(0x2c);
                const Result<SoundVoice> voice = soundServices.sndPlayLoop(*sound, level, level);
                menuState.musicVoice = voice ? *voice : 0;
            }
        }
    }
    menuStateRoutines.fillProviderList();

    // The view gets its input, light and node pool before the room's objects are registered in it,
    // and the station comes last because it shows objects and sets the camera of a finished view.
    ViewRecord* view = menuRoomView();
    roomInstallViewInput(view);
    msgLineCollect(menuAt<PanelHotspot>(*window, kMenuMessageLine), 5);
    view->light = kRoomLight;
    viewSetNodePool(view, menuState.nodeBuffer, kMenuRoomNodes);
    for (uint32_t i = 0; i < kMenuRoomNodes; ++i) menuState.nodeBuffer[i].flags = 0;
    if (auto r = roomRegister(view); !r) return r;
    return roomEnterStation(station, view);
}

}  // namespace

// Opens a session and returns only when the start barrier is down. It resets action and
// pendingAction, so a caller that wants an action to follow must store it after this call.
Result<MenuWindow*> menuEnter(uint32_t station) {
    host::trace("menu:enter " + std::to_string(station));
    // Whole-number division: settings 0 and 1 give shift 0, 2 and 3 give 1.
    TextureDetailShift = settingValue(0x30) / 2;
    briefingReportsClear();
    if (networkPlay()) {
        for (uint32_t i = 0; i < menuCommandRoutines.peerCount(); ++i) {
            if (std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i)) {
                peer->reportCount = 0;
                // peerGet hands out a copy, so the change has to be written back.
                menuCommandRoutines.peerSet(i, *peer);
            }
        }
    }
    fillBlack();
    (void)mouseServices.mouseSetShape(6);
    // Balanced by the decrement in menuLeave.
    mouseState.showCount.fetch_add(1);

    // The flight, actions, barrier and countdown are reset before the timer and the frame hook
    // start below, because both read this state as soon as they run.
    menuState.flight.target.store(0);
    menuState.action.store(kMenuActionNone);
    menuState.pendingAction = 0;
    menuState.flags = kMenuFlagBarrier;
    menuState.countdown.store(kMenuCountdownReload);
    // The lock must be free before its address goes to the window manager and to menuFrameHook.
    menuState.flight.lock = 0;
    menuCmdQueueClear();
    timerServices.timerStart(menuCountdownTick, kMenuCountdownRate);
    winSetFrameHook(&menuState.flight.lock, menuFrameHook);

    // A failure returns with the timer, the hook and the pointer count still in place; menuLeave
    // undoes them.
    if (auto r = openSession(station); !r) return failWith(r.error());

    winResetInput();
    // Under the lock the frame hook's lockTry fails, so it cannot run a lobby step between
    // cancelling the old flight, starting the flight timer and issuing the ready command.
    lockServices.lockAcquire(&menuState.flight.lock);
    flightClockCancel(menuState.flight);
    timerServices.timerStart(menuFlightTick, kFlightClockRate);
    menuCmdIssue(MenuCommandNumber::menuCmdReady, 0, 0, 0);
    lockServices.lockRelease(&menuState.flight.lock);

    // The barrier holds the menu until its flag is cleared, which in network play can take many
    // rounds. The loop keeps the screen drawn and calls menuFrameHook itself, so that the lobby
    // steps that can bring the barrier down go on meanwhile.
    while ((menuState.flags & kMenuFlagBarrier) != 0) {
        winMarkAllDirty();
        winTick();
        winDrawAll();
        // The present routine may not be installed, so its slot is tested first.
        if (!displayServices.dispPresent.empty()) displayServices.dispPresent(displayState.screen);
        menuFrameHook();
    }
    (void)mouseServices.mouseSetShape(0);
    winResetInput();
    host::trace("menu:entered");
    return menuState.window;
}

// Undoes menuEnter, also one that failed halfway: handles are tested before they are freed and set
// to null or 0 afterwards. The chosen level and its file name are kept, since playGame needs them
// after this call.
void menuLeave() {
    host::trace("menu:leave");
    // The hook and the timers go first, so nothing steps the lobby or the flight while the window
    // and the room are being freed.
    winSetFrameHook(nullptr, nullptr);
    timerServices.timerStop(menuCountdownTick);
    timerServices.timerStop(menuFlightTick);
    mouseState.showCount.fetch_sub(1);
    if (menuState.window != nullptr) {
        // The options are read out of the window's widgets, so this has to happen before the
        // window is freed.
        menuKeepOptions(menuState.window);
        menuEndCredits(menuState.window);
        briefingFilmClose();
        menuFreeWindow(menuState.window);
        menuState.window = nullptr;
    }
    roomFreeObjects();
    if (menuState.nodeBuffer != nullptr) (void)memoryServices.memFree(menuState.nodeBuffer);
    menuState.nodeBuffer = nullptr;
    lightClearAll();
    if (menuState.roomTextures != nullptr) device3DServices.dev3dFreeTextureFile(menuState.roomTextures);
    if (menuState.roomPalette != nullptr) displayServices.palFree(menuState.roomPalette);
    if (menuState.menuSprites != nullptr) displayServices.spriteFree(menuState.menuSprites);
    menuState.roomTextures = nullptr;
    menuState.roomPalette = nullptr;
    menuState.menuSprites = nullptr;
    roomLook = {};
    for (SoundObject& sound : menuState.sounds) {
        if (sound != 0) (void)soundServices.sndFreeSample(sound);
        sound = 0;
    }
    // The voice is stopped before the sample it plays is freed.
    if (menuState.musicVoice != 0) (void)soundServices.sndStopVoice(menuState.musicVoice);
    if (menuState.music != 0) (void)soundServices.sndFreeSample(menuState.music);
    menuState.music = 0;
    menuState.musicVoice = 0;
    // With no station, roomClick and the hover test ignore the pointer until roomEnterStation sets
    // one again.
    menuState.station = nullptr;
    modelForgetAll();
    winResetInput();
}

// ---- Leaving a group or a campaign ------------------------------------------------------------

void menuLeaveGroupDefault(bool) {
    // Ends both a local campaign and a network group. The pointer is cleared after the free
    // because menuLeaveKey and continueAfterGame take a non-null campaign as a running one.
    campaignFree(menuState.campaign);
    menuState.campaign = nullptr;
    menuState.campaignStep = 0;
    menuState.lobbySubState = 0;
    netMode &= ~kNetModeNetwork;
    netServices.netClose();
    netServices.netReleaseProvider();
    menuShowPage(kMenuPageRoom);
    // Both actions are cleared before the station is entered; otherwise roomEnterStation would
    // release an action left from the group, or close the window for a negative one.
    menuState.action.store(kMenuActionNone);
    menuState.pendingAction = 0;
    (void)errCheck(roomEnterStation(kStationStart, menuRoomView()));
}

// ---- The main loop ------------------------------------------------------------------------

namespace {

bool anyTopWindow() { return guiState.topWindow != nullptr; }

// After a game: the next mission of a campaign, the level played on, or
// the choice page.
Result<> continueAfterGame(int32_t result) {
    bool next = false;
    if (menuState.campaign != nullptr) {
        // Gets chosenFileName as its third argument, so the name tested below is the one the
        // campaign leaves there.
        const CampaignNext step =
            campaignNextMission(menuState.campaign, static_cast<uint32_t>(result), menuState.chosenFileName);
        next = step == CampaignNext::next;
        if (step == CampaignNext::dropped) menuState.campaignStep = 0;
    }
    // Three outcomes: a next mission, or a file name that is still set, leads to the next
    // briefing; with neither, the choice page opens. A single level that keeps its name is
    // therefore offered again.
    if (!next && menuState.chosenFileName[0] == u'\0') {
        if (auto w = menuEnter(kStationAfterGame); !w) return failWith(w.error());
        // Stored after menuEnter, which resets the action.
        menuState.action.store(kMenuActionChoice);
        return {};
    }
    // The next mission, or the same level again.
    if (auto w = menuEnter(kStationNextMission); !w) return failWith(w.error());
    menuPrepareNextMission();
    return {};
}

void setAllReadiness(uint32_t value) {
    for (uint32_t i = 0; i < menuCommandRoutines.peerCount(); ++i) {
        if (std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i)) {
            peer->readiness = value;
            menuCommandRoutines.peerSet(i, *peer);
        }
    }
}

// One of the given bits is enough for a peer: with two flags passed, a peer having either passes.
// Entries that cannot be read don't hold the group up, and an empty group passes.
bool everyPeerHas(uint32_t bits) {
    for (uint32_t i = 0; i < menuCommandRoutines.peerCount(); ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (peer && (peer->readiness & bits) == 0) return false;
    }
    return true;
}

// Action 1 or 6: the game, and what follows it.
Result<> playGame(bool loadSaved) {
    // The menu is closed completely before the game runs; only the chosen level and its name live
    // on. For a new game the settings are saved beforehand as well, for a loaded one only
    // afterwards.
    menuLeave();
    if (!loadSaved) settingSave();
    host::trace(loadSaved ? "menu:load-game" : "menu:start-game");
    const Result<int32_t> result =
        menuStateRoutines.runGame(menuState.chosenLevel, loadSaved ? 1 : 0, menuState.chosenFileName);
    settingSave();
    if (!result && isClient()) {
        // A level a host sent that does not start: this machine leaves the
        // group and goes back to the choice page, so a hostile host cannot
        // end every client.
        (void)errCheckShow(result);
        // Out of the group before the menu opens, so that its start barrier
        // waits for no host.
        netMode &= ~kNetModeNetwork;
        menuState.lobbySubState = 0;
        netServices.netClose();
        netServices.netReleaseProvider();
        // With the name and the level gone, nothing of the failed game is left for a later start.
        menuState.chosenFileName[0] = u'\0';
        menuUnloadChosenLevel();
        winResetInput();
        menuState.campaignStep = 0;
        setAllReadiness(0);
        if (auto w = menuEnter(kStationAfterGame); !w) return failWith(w.error());
        // Needs the menu open, since the default routine shows the room page and enters the start
        // station. It also clears the action, so the choice is stored after it.
        menuStateRoutines.leaveGroup(true);
        menuState.action.store(kMenuActionChoice);
        return {};
    }
    (void)errCheck(result);
    host::trace("menu:game-ended");
    winResetInput();
    // Reset here and raised by menuPrepareNextMission, so a mission prepared after a game has step
    // 1. Readiness is cleared too, or the next briefing would take the flags of the last game for
    // an answer.
    menuState.campaignStep = 0;
    setAllReadiness(0);
    return continueAfterGame(*result);
}

}  // namespace

// Must follow menuEnter, which would erase the action stored here. The briefing opens only once
// menuRun finds every peer ready.
void menuPrepareNextMission() {
    ++menuState.campaignStep;
    menuState.action.store(kMenuActionBriefing);
    // The host has level and map on every machine, so the briefing waits
    // only for the clients (and in single play for nobody).
    if (std::optional<MenuPeer> host = menuCommandRoutines.peerGet(0)) {
        host->readiness |= kPeerHasLevelAndMap;
        menuCommandRoutines.peerSet(0, *host);
    }
    // A client doesn't read the level from its own disk or assign the parties: it arms the
    // transfer and returns, and menuRun calls receiveFiles until the peers are ready.
    if (isClient()) {
        menuCommandRoutines.armTransfer();
        menuState.transferRequest = 5;
        return;
    }
    (void)errCheck(menuLoadChosenLevel(menuState.chosenFileName));
    // The host sends level and map in one block; the session loads the map.
    if (isHost()) menuCommandRoutines.offerNextMission();
    menuAssignSlots();
}

// The menu's main loop; returns when the window is closed with no action left, or with an error.
// Each round steps the flight, draws a frame and then handles at most one action.
Result<> menuRun(uint32_t firstStation) {
    menuState.lobbySubState = 0;
    if (auto w = menuEnter(firstStation); !w) {
        menuLeave();
        return failWith(w.error());
    }
    const bool host = optionServices.optFind("HOST", 4) != nullptr;
    const bool client = optionServices.optFind("CLIENT=", 7) != nullptr;
    const bool karte = optionServices.optFind("KARTE=", 6) != nullptr;
    if (host || client || karte) {
        // HOST or CLIENT= activates hotspot 3, also together with KARTE=; KARTE= alone activates
        // hotspot 0. The flight this begins is then skipped under the flight lock, so the menu
        // arrives without the camera's journey.
        menuCmdActivateHotspot(0, karte && !(host || client) ? 0 : 3, 1, 0);
        lockServices.lockAcquire(&menuState.flight.lock);
        roomSkipFlight();
        lockServices.lockRelease(&menuState.flight.lock);
    }
    for (;;) {
        if (anyTopWindow()) roomFlightStep();
        winMarkAllDirty();
        winRunFrame();
        const int32_t action = menuState.action.load();
        if (action == kMenuActionNone) {
            // A closed window ends the menu only when no action is stored; a stored one is handled
            // first.
            if (!anyTopWindow()) {
                menuLeave();
                host::trace("menu:quit");
                return {};
            }
            continue;
        }
        // The host goes into the game only when every client has the turn
        // that sent it there: meanwhile the frame hook repeats that turn.
        if ((action == kMenuActionStartLevel || action == kMenuActionLoadSave) &&
            !menuStateRoutines.groupHasLastTurn()) {
            continue;
        }
        winResetInput();
        host::trace("menu:action " + std::to_string(action));
        menuState.handlingAction = true;
        switch (action) {
            case kMenuActionNetwork:
                menuStateRoutines.openNetworkPage();
                menuState.action.store(kMenuActionNone);
                break;
            case kMenuActionOptions:
                menuStateRoutines.showOptions();
                menuState.action.store(kMenuActionNone);
                break;
            case kMenuActionQuitQuestion:
                menuStateRoutines.showQuitQuestion();
                menuState.action.store(kMenuActionNone);
                break;
            case kMenuActionCredits:
                menuShowCredits(menuState.window);
                menuState.action.store(kMenuActionNone);
                break;
            case kMenuActionChoice:
                // When the page isn't ready the action is kept and the call repeated in the next
                // frame.
                if (menuStateRoutines.showChoicePage()) menuState.action.store(kMenuActionNone);
                break;
            case kMenuActionPartySetup:
                menuStateRoutines.receiveFiles();
                // The page waits until each peer has the level; receiveFiles runs again on every
                // try. The host drops the block it offered only now, when no peer needs it any
                // more.
                if (everyPeerHas(kPeerHasLevel) || menuCommandRoutines.peerCount() == 0) {
                    if ((netMode & kNetModeHost) != 0) menuCommandRoutines.dropOfferedBlock();
                    menuShowPartySetup();
                    menuState.action.store(kMenuActionNone);
                }
                break;
            case kMenuActionBriefing:
                menuStateRoutines.receiveFiles();
                // Either of the two flags satisfies a peer, the one for level and map together or
                // the one for the map.
                if (everyPeerHas(kPeerHasLevelAndMap | kPeerHasMap) || menuCommandRoutines.peerCount() == 0) {
                    if ((netMode & kNetModeHost) != 0) menuCommandRoutines.dropOfferedBlock();
                    menuStateRoutines.showBriefing();
                    menuState.action.store(kMenuActionNone);
                }
                break;
            case kMenuActionStartLevel:
            case kMenuActionLoadSave:
                // playGame closes this menu session and opens a new one, so the flag is taken back
                // first. The action isn't set to none here, because playGame has already stored
                // the one that follows, the choice or the briefing.
                menuState.handlingAction = false;
                if (auto r = playGame(action == kMenuActionLoadSave); !r) return r;
                break;
            default:
                // An action number without a case restarts the whole menu session at the first
                // station.
                menuLeave();
                if (auto w = menuEnter(firstStation); !w) {
                    menuLeave();
                    return failWith(w.error());
                }
                menuState.action.store(kMenuActionNone);
                break;
        }
        menuState.handlingAction = false;
        // Every action starts by emptying the input queues, and one that
        // waits (for the other machines, say) does so again on each try: the
        // page or room it leaves on screen takes input from here on.
        if (menuState.action.load() == kMenuActionNone) host::trace("input:ready");
    }
}
