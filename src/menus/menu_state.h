// The menu state machine: the front end between games. It opens a menu
// session in the 3D room (menuEnter), runs GUI frames until a MenuAction is
// chosen, carries the action out (a page, a wait until every machine of a
// network group is ready, a game), continues campaigns from mission to
// mission and closes the session (menuLeave). It owns the menu's 80 Hz
// countdown and 256 Hz flight clock, the frame hook through which the
// network lobby and the set-up exchange run, and the menu window's 20 Hz
// tick.
//
// What belongs to units not yet here goes through menuStateRoutines; each
// default is real behaviour of a menu without that unit:
// - the room's pointer and keys (hover with its look-at turns and tooltips):
//   default hover gives the hotspot pointer over a clickable object, no
//   tooltip, no turn;
// - the choice page (the catalogue of levels, campaigns and saves): default
//   lists "level\level.dat" alone (menu_catalogue.h);
// - the options pages, the quit question and the network page: default
//   shows the page with its way back to the room;
// - the briefing: default shows the page with its start and back buttons;
// - the lobby's work in the frame hook and its watchdogs, the client side of
//   the file transfers: default no network, nothing to do.
//
// Main thread, except menuCountdownTick and menuFlightTick (timer thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine3d/camera_flight.h"
#include "menus/room_model.h"
#include "platform/result.h"
#include "platform/services.h"
#include "platform/slot.h"

struct CampaignFile;
struct MenuWindow;
struct PaletteFile;
struct SceneNode;
struct SpriteSet;
struct TextureSet;
struct ViewRecord;

enum MenuActionCode : int32_t {
    kMenuActionNone = 0,
    kMenuActionStartLevel = 1,
    kMenuActionNetwork = 2,
    kMenuActionOptions = 3,
    kMenuActionQuitQuestion = 4,
    kMenuActionChoice = 5,
    kMenuActionLoadSave = 6,
    kMenuActionPartySetup = 7,
    kMenuActionBriefing = 8,
    kMenuActionCredits = 9,
};

// The pages of MenuPages.
enum MenuPage : uint32_t {
    kMenuPageRoom = 0,
    kMenuPageProviders = 1,
    kMenuPageHost = 2,
    kMenuPageLobby = 3,
    kMenuPageSessions = 4,
    kMenuPageOptions = 5,
    kMenuPageVideo = 6,
    kMenuPageDisplay = 7,
    kMenuPageSound = 8,
    kMenuPageQuit = 9,
    kMenuPageChoice = 10,
    kMenuPageParty = 11,
    kMenuPageBriefing = 12,
    kMenuPageCount = 13,
};

inline constexpr uint32_t kMenuFlagBarrier = 0x10;
inline constexpr uint32_t kMenuSoundSlots = 100;
inline constexpr uint32_t kMenuNodeBufferBytes = 0x10000;
inline constexpr uint32_t kMenuRoomNodes = 256;
inline constexpr uint32_t kMenuCountdownReload = 4;
inline constexpr uint32_t kMenuCountdownRate = 80;
inline constexpr uint32_t kMenuFileNameUnits = 256;
// The stations: the start, the one a next mission opens at, the one after a game.
inline constexpr uint32_t kStationStart = 1;
inline constexpr uint32_t kStationNextMission = 10;
inline constexpr uint32_t kStationAfterGame = 12;

// The texts the menu binds and shows.
inline constexpr TextId kNetAddressText = 0x2104;

// The failure of registering the menu's event table.
inline constexpr ErrorNumber kErrMenuEvents = 0x3b;

// The level chosen to be played: its file image as loaded (checked by the
// session when it starts the game).
struct ChosenLevel {
    void* data = nullptr;
    uint32_t size = 0;
};

struct MenuState {
    MenuWindow* window = nullptr;  // the live copy of the template
    std::atomic<int32_t> action{kMenuActionNone};
    int32_t pendingAction = 0;  // at the end of a flight
    RoomObject* station = nullptr;
    uint32_t flags = 0;
    uint32_t lobbyTicks = 0;
    uint32_t lobbySubState = 0;
    uint32_t joinOrder = 0;
    bool handlingAction = false;
    // The flight (its target: 0 none, a station, -1 a look-at turn) under
    // the flight lock, and the menu countdown.
    FlightClock flight;
    std::atomic<uint32_t> countdown{0};
    // The look-at camera last turned to.
    RoomCamera lookAt{};
    std::array<FlightKey, 2> lookKeys{};
    // The room and its look.
    SceneNode* nodeBuffer = nullptr;
    TextureSet* roomTextures = nullptr;
    PaletteFile* roomPalette = nullptr;
    SpriteSet* menuSprites = nullptr;
    std::array<SoundObject, kMenuSoundSlots> sounds{};
    SoundObject music = 0;
    SoundVoice musicVoice = 0;
    // What is to be played.
    ChosenLevel chosenLevel;
    char16_t chosenFileName[kMenuFileNameUnits] = {};
    CampaignFile* campaign = nullptr;
    uint32_t campaignStep = 0;
    uint32_t transferRequest = 0;
};
extern MenuState menuState;

// What the menus ask of units above them or not yet here (see the top).
struct MenuStateRoutines {
    // Room pointer: the pointer shape over the view for the node there.
    Slot<uint32_t(ViewRecord* view, SceneNode* node)> roomHover;
    // The pages opened by actions 2, 3, 4, 5 and 8. The choice page returns
    // false while it cannot be shown yet (a network group still gathers).
    Slot<void()> openNetworkPage;
    Slot<void()> showOptions;
    Slot<void()> showQuitQuestion;
    Slot<bool()> showChoicePage;
    Slot<void()> showBriefing;
    // The frame hook's lobby step for a sub-state (true when it did a turn
    // worth refreshing the statistics for), the 20 Hz watchdogs, the client
    // side of the file transfers.
    Slot<bool(uint32_t subState)> lobbyStep;
    Slot<void(uint32_t subState)> lobbyWatchdog;
    // False while a network host still waits for some client to confirm
    // the last menu turn (the one that started the game may have been lost
    // on the way): the game starts only once every machine has it.
    Slot<bool()> groupHasLastTurn;
    Slot<void()> receiveFiles;
    // Starts a game of the chosen level (or loads the saved game of the
    // file name) and returns when it ended; its mission result.
    Slot<Result<int32_t>(const ChosenLevel& level, uint32_t loadSaved, char16_t* fileName)> runGame;
    // The providers' names for the network page.
    Slot<void()> fillProviderList;
    // Alt+Q in a network group (network true) or a single-player campaign:
    // back to the start station without the group or the campaign. The
    // default drops the campaign, closes the transport and returns to
    // station 1; the lobby adds its message and shrinks the session to this
    // machine alone.
    Slot<void(bool network)> leaveGroup;
};
extern MenuStateRoutines menuStateRoutines;

// The menu main loop from the station; fails when a menu session cannot be
// opened, succeeds when the player quit.
Result<> menuRun(uint32_t firstStation);
// After a game, once the menu session of the next mission (or of the level
// played again) is open: the campaign step raised, the briefing waited for,
// the host's record marked as having level and map; a client arms the
// transfer of the next-mission block, the host and a single player load
// chosenFileName, the host offers the block, the parties are assigned.
void menuPrepareNextMission();
Result<MenuWindow*> menuEnter(uint32_t station);
void menuLeave();

void menuCountdownTick();
void menuFlightTick();
void menuFrameHook();
void roomFlightStep();
// The MenuWindow's 20 Hz tick.
void menuFrame(Window* root);

// Enters a station: lights, visibility, clickable objects, the camera and the
// pending action. Fails with kErrRoomObjectUnknown.
Result<> roomEnterStation(uint32_t id, ViewRecord* view);
// The room made ready for a flight to the target with the action pending.
Result<> roomPrepareFlight(int32_t action, uint32_t target);
// The flight to the target station along the hotspot's keys; a running
// flight ends at its next step. Both with the flight lock held.
void roomStartFlight(uint32_t target, const RoomHotspot& hotspot);
void roomSkipFlight();
// A hotspot of the current station, on this machine, as participant 0.
void roomActivateHotspot(uint32_t hotspot);

// The room view's input routines (keys, hover, click, skip).
void roomInstallViewInput(ViewRecord* view);
// The default room hover: the hotspot pointer (7) over an object that is a
// hotspot of the current station, else 0.
uint32_t roomHoverDefault(ViewRecord* view, SceneNode* node);
// The menu's keys (Alt+Q and Alt+F4 leave, Ctrl+F1 on the party set-up);
// true when the key was taken.
bool menuKeyPress(ViewRecord* view, uint32_t key, uint32_t modifiers);
void menuLeaveKey();
void menuPartyExtraKey();
// The default of leaveGroup.
void menuLeaveGroupDefault(bool network);

// MenuPages: the page shown (0 the room alone), and showing one: on a
// screen at most 640 pixels wide the room is not painted behind a page;
// page 0 paints it again.
uint32_t menuCurrentPage();
void menuShowPage(uint32_t page);

// The chosen level: unloaded, or loaded from the file name (fails with the
// loader's error).
void menuUnloadChosenLevel();
Result<> menuLoadChosenLevel(const char16_t* fileName);

// Registers the menu's event table (class 0x20); the shell does it once.
bool menuRegisterEvents();

// The live window's room view; null outside a menu session.
ViewRecord* menuRoomView();

// Paints the room again (true) or stops painting it behind the pages (false).
// While the room is not painted the room page lays its background sheet
// over the whole screen, so that every frame still covers every pixel and a
// page change leaves nothing of the page before it.
void menuSetRoomPainted(bool painted);
