/*
 * Turns key presses into actions through two tables, one for the whole screen and one for the map
 * view, each row pairing a key and modifier mask with a small routine. The dispatchers run the
 * first row that fits and report whether the key was used. Orders, pause and speed leave through
 * cmdIssue as game commands, whereas camera moves, cheats and panel pages take effect at once on
 * this machine. The rest serves two of the keys: folding the side bar, whose state is kept in a
 * setting, and saving numbered screenshots.
 */
#include "session/hotkeys.h"

#include "display/display_services.h"
#include "display/display_state.h"
#include "display/pcx_module.h"
#include "engine3d/map_lattice.h"
#include "engine3d/view_camera.h"
#include "engine3d/fog_fade.h"
#include "engine3d/view_window.h"
#include "gui/page_container.h"
#include "gui/window.h"
#include "platform/code_module.h"
#include "platform/file_loaders.h"
#include "platform/keyboard.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/panel_window.h"
#include "session/selection.h"
#include "session/session_control.h"
#include "world/fog_of_war.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/units.h"

namespace {

using N = GameCommandNumber;

void nothing() {}
std::array<int32_t, 2> noAlarm() { return {0, 0}; }

bool network() { return (netMode & kNetModeNetwork) != 0; }
bool ordersLocked() { return (sessionFlags & (kSessionPaused | kSessionSideOut)) != 0; }
bool cheats() { return (sessionFlags & kSessionCheats) != 0; }

// Valid just for routines of the map view table, whose dispatcher passes a ViewRecord. The screen
// table's routines get another window and use sessionView instead.
ViewRecord* viewOf(Window* window) { return static_cast<ViewRecord*>(window); }
// Masked to 0 to 7 so that it can index the player records; without a view the side is 0.
uint32_t sideOf(const ViewRecord* view) {
    return view != nullptr ? static_cast<uint32_t>(view->playerNumber) & 7 : 0;
}
// The screen table's window is the panel; its side is the session view's.
uint32_t viewSide() { return sideOf(sessionView); }

void issue(GameCommandNumber number, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) { cmdIssue(number, a, b, c); }

// An order key of the map view: nothing while paused or out; `own` also
// needs a selection wholly of the view's side.
bool orderAllowed(const ViewRecord* view, bool own) {
    if (ordersLocked()) return false;
    return !own || selAllOwnedBy(sideOf(view));
}

// ---- Screen table --------------------------------------------------------------------------

void keyLeave(Window*, uint32_t) {
    // A host does not leave by this key.
    if ((netMode & kNetModeHost) != 0) return;
    issue(N::cmdLeaveGame, 0);
}
void keyChatLine(Window*, uint32_t) { hotkeyPanelRoutines.openChatLine(); }
void keyChatWindow(Window*, uint32_t) {
    if (network()) hotkeyPanelRoutines.toggleChatWindow();
}
void keyMenu(Window*, uint32_t) { hotkeyPanelRoutines.pressGameMenu(); }
void keyHelp(Window*, uint32_t) { hotkeyPanelRoutines.pressHelp(); }
void keySave(Window*, uint32_t) {
    if (network()) return;
    // The game menu is pressed first, then its page is opened; keyLeavePage keeps the same order.
    hotkeyPanelRoutines.pressGameMenu();
    hotkeyPanelRoutines.openSavePage();
}
void keyLeavePage(Window*, uint32_t) {
    hotkeyPanelRoutines.pressGameMenu();
    hotkeyPanelRoutines.openLeavePage();
}
void keyPause(Window*, uint32_t) { issue(N::cmdTogglePause); }
// Command parameters are unsigned, so the step down travels as the bit pattern of -1.
void keySlower(Window*, uint32_t) { issue(N::cmdChangeSpeed, static_cast<uint32_t>(-1)); }
void keyFaster(Window*, uint32_t) { issue(N::cmdChangeSpeed, 1); }
void keyFold(Window* window, uint32_t) { hotkeyToggleSideBar(window); }
void keyScreenshot(Window*, uint32_t) { screenshotTake(); }
void keyCheatStock(Window*, uint32_t) {
    if (!cheats()) return;
    PlayerRecord& r = playerWorld.records[viewSide()];
    // Added as unsigned, because signed overflow would be undefined. Each press gives 16000; the
    // energy cheat below adds 1600 to both base and capacity in the same way.
    r.stockA = static_cast<int32_t>(static_cast<uint32_t>(r.stockA) + 0x3e80u);
}
void keyCheatEnergy(Window*, uint32_t) {
    if (!cheats()) return;
    PlayerRecord& r = playerWorld.records[viewSide()];
    r.energyBase = static_cast<int32_t>(static_cast<uint32_t>(r.energyBase) + 0x640u);
    r.energyCapacity = static_cast<int32_t>(static_cast<uint32_t>(r.energyCapacity) + 0x640u);
}
void keyCheatFastBuild(Window*, uint32_t) {
    if (cheats()) sessionFlags ^= kSessionFastBuild;
}

// ---- Map view table ------------------------------------------------------------------------

void keyStop(Window* w, uint32_t) {
    if (orderAllowed(viewOf(w), true)) issue(N::cmdStopUnits);
}
void keyHalt(Window* w, uint32_t) {
    if (orderAllowed(viewOf(w), true)) issue(N::cmdHaltUnits);
}
void keyCeaseFire(Window* w, uint32_t) {
    if (orderAllowed(viewOf(w), true)) issue(N::cmdCeaseFire);
}
void keySelfDestruct(Window* w, uint32_t) {
    if (orderAllowed(viewOf(w), true)) issue(N::cmdSelfDestruct);
}
void keyFactories(Window* w, uint32_t) {
    // Needs no selection of the view's own side, unlike the four orders above, since this command
    // makes a selection and does not act on one.
    if (orderAllowed(viewOf(w), false)) issue(N::cmdSelectFactories);
}

void orbitTo(ViewRecord* view, int32_t x, int32_t y, int32_t z) {
    camSetOrbit(view, x, y, z, view->camera.wantedDistance, view->camera.yaw, view->camera.pitch);
}

// Moves the camera to the first unit of object class 11 on the view's side, in the order of the
// active list. It changes no selection, and does nothing when no such unit is active.
void keyBuilder(Window* w, uint32_t) {
    ViewRecord* view = viewOf(w);
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        // A unit can have several part nodes in the list. Just the one its unit record names as
        // its node counts, so the position is that of the unit and not of some part.
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        if (lead->unit->owner != sideOf(view) || lead->type == nullptr || lead->type->objectClass != 11) continue;
        orbitTo(view, node->world.t[0], node->world.t[1], node->world.t[2]);
        return;
    }
}

void group(Window* w, uint32_t key, uint32_t flags) {
    ViewRecord* view = viewOf(w);
    if (ordersLocked()) return;
    // The low byte of the key code is the digit's character, so '1' becomes group 0 and '8' group
    // 7.
    const uint32_t n = (key & 0xff) - '1';
    issue(N::cmdGroupUnits, n, flags, sideOf(view));
}
// The flags are two bits: 1 stores and 2 joins, so adding sends both as 3, and recalling sends
// neither.
void keyGroupAdd(Window* w, uint32_t key) { group(w, key, 3); }
void keyGroupStore(Window* w, uint32_t key) { group(w, key, 1); }
void keyGroupJoin(Window* w, uint32_t key) { group(w, key, 2); }
void keyGroupRecall(Window* w, uint32_t key) { group(w, key, 0); }

void keyJumpToMessage(Window*, uint32_t) { hotkeyPanelRoutines.jumpToMessage(); }
void keyJumpBack(Window*, uint32_t) { hotkeyPanelRoutines.jumpBack(); }
void keyAlarm(Window* w, uint32_t) {
    ViewRecord* view = viewOf(w);
    const std::array<int32_t, 2> at = hotkeyPanelRoutines.lastAlarm();
    // A zero in either coordinate counts as no alarm, which is also what the default routine
    // returns.
    if (at[0] == 0 || at[1] == 0) return;
    int32_t z = 0;
    if (view->map != nullptr) {
        // The alarm has no height of its own, so the nearest map vertex supplies it; without a map
        // or a vertex the camera aims at height 0.
        if (const std::optional<MapVertex> v = mapNearestVertex(view->map, at[0], at[1])) z = v->height;
    }
    camSetOrbit(view, at[0], at[1], z, view->camera.distance, view->camera.yaw, view->camera.pitch);
}
void keyBuildingOption(Window*, uint32_t) {
    if (!ordersLocked()) hotkeyPanelRoutines.pressBuildingOption();
}
void keyPlayerList(Window*, uint32_t) { hotkeyPanelRoutines.togglePlayerList(); }
void keyReveal(Window* w, uint32_t) {
    if (network() || !cheats()) return;
    ViewRecord* view = viewOf(w);
    // The flag flips before the map is looked at, so it changes even in a view without a map. The
    // new state then chooses between revealing and hiding, and fogSetNow follows once the areas
    // are changed.
    sessionFlags ^= kSessionMapRevealed;
    if (view->map == nullptr) return;
    if ((sessionFlags & kSessionMapRevealed) != 0) {
        areaRevealAll(view->map, sideOf(view));
    } else {
        areaHideAll(view->map, sideOf(view));
    }
    fogSetNow(view->map, sideOf(view));
}
void keyLimits(Window* w, uint32_t) { viewOf(w)->state ^= kViewFreeCamera; }
void keyCentre(Window* w, uint32_t) {
    ViewRecord* view = viewOf(w);
    // An empty result means there is no centre to go to, and the camera stays where it is.
    const std::optional<Vec3> centre = selCentre();
    if (!centre) return;
    camSetOrbit(view, centre->x, centre->y, centre->z, view->camera.distance, view->camera.yaw, view->camera.pitch);
}

constexpr uint32_t kShiftAlt = kRowShift | kRowAlt;
constexpr uint32_t kShiftCtrl = kRowShift | kRowCtrl;
constexpr uint32_t kCtrlAlt = kRowCtrl | kRowAlt;

// Builds the map view's rows in code so that the eight digits need not be written out for each
// modifier. The rows fill the array exactly: 6 letters, 48 group rows, 9 more and the end row make
// 64. A new row therefore needs a larger array, or the end row would be written past its end.
constexpr std::array<HotkeyEntry, 64> buildMapTable() {
    std::array<HotkeyEntry, 64> t{};
    uint32_t i = 0;
    t[i++] = {keyLetter('s'), kShiftAlt, keyStop};
    t[i++] = {keyLetter('s'), kRowShift, keyHalt};
    t[i++] = {keyLetter('s'), kRowAlt, keyCeaseFire};
    t[i++] = {keyLetter('s'), 0, keyStop};
    t[i++] = {keyLetter('b'), 0, keyBuilder};
    t[i++] = {keyLetter('a'), 0, keyFactories};
    // Shift with Alt or Ctrl adds, Alt or Ctrl alone stores, Shift alone joins, and a bare digit
    // recalls. Ctrl and Alt together have no row, so that combination with a digit does nothing in
    // this table.
    const std::array<std::pair<uint32_t, void (*)(Window*, uint32_t)>, 6> groups{{
        {kShiftAlt, keyGroupAdd},
        {kShiftCtrl, keyGroupAdd},
        {kRowAlt, keyGroupStore},
        {kRowCtrl, keyGroupStore},
        {kRowShift, keyGroupJoin},
        {0, keyGroupRecall},
    }};
    for (const auto& [mask, routine] : groups) {
        for (char d = '1'; d <= '8'; ++d) t[i++] = {kKeyDigit + static_cast<uint32_t>(d), mask, routine};
    }
    t[i++] = {kKeySpace, 0, keyJumpToMessage};
    t[i++] = {kKeySpace, kRowAlt, keyAlarm};
    t[i++] = {kKeyBackspace, 0, keyJumpBack};
    t[i++] = {keyLetter('f'), 0, keyBuildingOption};
    t[i++] = {keyLetter('o'), 0, keyPlayerList};
    t[i++] = {keyLetter('v'), kCtrlAlt, keyReveal};
    t[i++] = {keyLetter('c'), kRowAlt, keyLimits};
    t[i++] = {kKeyCentre, 0, keyCentre};
    t[i++] = {keyLetter('d'), kRowAlt, keySelfDestruct};
    // The zero key ends the search in dispatch.
    t[i] = {0, 0, nullptr};
    return t;
}

}  // namespace

// Shift is ignored for this table, so a row fits with or without it and two rows must not differ
// by Shift alone. The 15 keys and the end row use up all 16 places.
const std::array<HotkeyEntry, 16> kScreenHotkeys{{
    {keyLetter('q'), kRowAlt, keyLeave},
    {kKeyEnter, 0, keyChatLine},
    {keyLetter('c'), 0, keyChatWindow},
    {kKeyEsc, 0, keyMenu},
    {kKeyF1, 0, keyHelp},
    {kKeyF2, 0, keySave},
    {kKeyF4, kRowAlt, keyLeavePage},
    {keyLetter('p'), 0, keyPause},
    {keyLetter('g'), kRowAlt, keySlower},
    {keyLetter('g'), 0, keyFaster},
    {kKeyTab, 0, keyFold},
    {keyLetter('p'), kRowAlt, keyScreenshot},
    {keyLetter('x'), kCtrlAlt, keyCheatStock},
    {keyLetter('e'), kCtrlAlt, keyCheatEnergy},
    {keyLetter('z'), kCtrlAlt, keyCheatFastBuild},
    {0, 0, nullptr},
}};

const std::array<HotkeyEntry, 64> kMapViewHotkeys = buildMapTable();

// Empty actions until the panel fills them in, so that each key can be pressed before then without
// a check in its routine.
HotkeyPanelRoutines hotkeyPanelRoutines{
    .openChatLine = nothing,
    .toggleChatWindow = nothing,
    .pressGameMenu = nothing,
    .pressHelp = nothing,
    .openSavePage = nothing,
    .openLeavePage = nothing,
    .pressBuildingOption = nothing,
    .jumpToMessage = nothing,
    .jumpBack = nothing,
    .togglePlayerList = nothing,
    .lastAlarm = noAlarm,
};

// Compares whether each modifier is held, not the exact bits, and needs both sides to agree: a row
// with mask 0 does not fit while Alt is down. With Alt and Shift held, a row for Alt alone fits if
// withShift is false and fails if it is true.
bool hotkeyMaskFits(uint32_t mask, uint32_t modifiers, bool withShift) {
    const auto fits = [&](uint32_t bits) { return ((mask & bits) != 0) == ((modifiers & bits) != 0); };
    if (!fits(kRowCtrl) || !fits(kRowAlt)) return false;
    return !withShift || fits(kRowShift);
}

namespace {
// The result says that a row was found, not that something happened. A stop key pressed during a
// pause still returns true, although its routine refuses the order.
template <std::size_t N>
bool dispatch(const std::array<HotkeyEntry, N>& table, Window* window, uint32_t key, uint32_t modifiers,
              bool withShift) {
    for (const HotkeyEntry& row : table) {
        if (row.key == 0) break;
        if (row.key != key || !hotkeyMaskFits(row.modifiers, modifiers, withShift)) continue;
        row.routine(window, key);
        return true;
    }
    return false;
}
}  // namespace

bool hotkeyScreenDispatch(Window* window, uint32_t key, uint32_t modifiers) {
    return dispatch(kScreenHotkeys, window, key, modifiers, false);
}

bool hotkeyMapViewDispatch(ViewRecord* view, uint32_t key, uint32_t modifiers) {
    return dispatch(kMapViewHotkeys, view, key, modifiers, true);
}

// ---- The fold key ------------------------------------------------------------------------

namespace {

// Shows or hides the side bar: its fold container's page, the first pages
// of its two sub-containers, the map area's right edge, then the layout
// anew. False when the panel lacks the records.
bool layOutSideBarFolded(PanelWindow* panel, bool folded, Window* panelRoot) {
    // Both records are fetched before anything is changed, so a false result leaves the panel as
    // it was.
    Window* bar = panelRecord(panel, kPanelSideBarPages);
    Window* area = panelRecord(panel, kPanelGameArea);
    if (bar == nullptr || area == nullptr) return false;
    pageSelect(bar, folded ? 1 : 0);
    for (const int32_t sub : {static_cast<int32_t>(kPanelSideButtonPages), static_cast<int32_t>(kPanelInfoPages)}) {
        if (Window* pages = panelRecord(panel, sub)) pageSelect(pages, 0);
    }
    // Folded, the map area's right offset is 0; open, it takes over the bar's left offset, so with
    // a bar at -160 the area ends at -160 and the two do not overlap. The layout run below puts
    // the new offset into effect.
    area->offset.x1 = folded ? 0 : bar->offset.x0;
    Window* root = panelRoot != nullptr ? panelRoot : panelRecord(panel, kPanelRoot);
    if (root != nullptr) winBaseLayout(root);
    return true;
}

}  // namespace

void hotkeyToggleSideBar(Window* panelRoot) {
    PanelWindow* panel = panelWindow;
    if (panel == nullptr) return;
    Window* bar = panelRecord(panel, kPanelSideBarPages);
    if (bar == nullptr) return;
    uint32_t value = settingValue(kSettingPanelLayout);
    // Page 0 means the bar is open, and so does a container without a current page. What is shown
    // now is therefore the folded state to switch to.
    const bool shown = pageCurrent(bar).value_or(0) == 0;
    if (!layOutSideBarFolded(panel, shown, panelRoot)) return;
    if (shown) {
        value |= kLayoutSideBarFolded;
    } else {
        value &= ~kLayoutSideBarFolded;
    }
    // Stored after the layout has succeeded, so a panel without the records does not change the
    // setting. Just the fold bit differs; the other layout bits keep the values read above.
    settingSet(kSettingPanelLayout, value);
}

// Brings a panel into the stored state. Open is taken as the panel's starting state, so a cleared
// bit needs no work, and the setting is not written back.
void hotkeyApplyStoredFold(PanelWindow* panel) {
    if (panel == nullptr || (settingValue(kSettingPanelLayout) & kLayoutSideBarFolded) == 0) return;
    (void)layOutSideBarFolded(panel, true, nullptr);
}

// ---- Screenshots --------------------------------------------------------------------------

namespace {
uint32_t shotNumber = 0;
// The digits stand at positions 6 and 7, which screenshotName overwrites.
std::array<char16_t, kScreenshotNameUnits> shotName{u's', u'c', u'r', u'e', u'e', u'n', u'0',
                                                    u'0', u'.', u'p', u'c', u'x', 0};
const CodeModule* pictureModule = nullptr;
}  // namespace

// Returns the shared buffer, so a later call changes the text behind an earlier pointer. Number 7
// gives screen07.pcx.
const char16_t* screenshotName() {
    shotName[6] = static_cast<char16_t>(u'0' + shotNumber / 10);
    shotName[7] = static_cast<char16_t>(u'0' + shotNumber % 10);
    return shotName.data();
}
uint32_t screenshotNumber() { return shotNumber; }
// Kept below 100 so that both digits stay valid; after 99 the count starts again at 0 and the
// names repeat.
void screenshotSetNumber(uint32_t number) { shotNumber = number % 100; }

// Captures the screen, has the picture module turn it into a file image and saves that under the
// next number. Each failure before the save ends it quietly, with the number unchanged.
void screenshotTake() {
    // The module is loaded at the first screenshot and kept for later ones. A failed load leaves
    // the pointer null, so the next key press tries again.
    if (pictureModule == nullptr) {
        Result<CodeModule*> module = pcxModuleLoad();
        if (!module) return;
        pictureModule = *module;
    }
    Result<ModuleEntry> entry = modEntry(pictureModule, kPcxWriterEntry);
    if (!entry) return;
    if (displayServices.dispCapture.empty()) return;
    Result<SpriteSet*> capture = displayServices.dispCapture(0, 0, displayState.width, displayState.height);
    if (!capture || *capture == nullptr) return;
    Result<PcxFileImage> image = pcxWriterOf(*entry)(pictureModule, *capture, *capture);
    // A capture is one block of the memory manager.
    (void)memoryServices.memFree(*capture);
    // Comes after the capture is freed, so a failed conversion does not leave that block behind.
    if (!image) return;
    (void)fileSave(screenshotName(), image->data, image->size);
    (void)memoryServices.memFree(image->data);
    // The result of the save is ignored, so the number moves on even if the file was not written.
    screenshotSetNumber(shotNumber + 1);
}
