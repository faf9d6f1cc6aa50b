// The whole program as it ships, with a script that plays the user: the
// same start-up, shell, menus and games, and beside them a driver that runs
// in the message pump, waits for lines of the trace and then posts keys and
// mouse moves and clicks the way the system would deliver them.
//
// The script is the text of VELMORA_SCRIPT, steps apart by ';' or new lines:
//   wait <text>      until a trace line begins with the text
//   key <name>       a key press and release: a single character types that
//                    character (on the key of the US layout that has it:
//                    "." on the period key, "$" on the 4), or a key by its
//                    word: "return", "escape", "f1", "tab", "space",
//                    "backspace", "home", "end", "delete", "left", "right";
//                    with "alt+", "ctrl+" or "shift+" before it
//   corner           the pointer to the top-left corner (it follows relative
//                    motion only, so moves start from a known place)
//   move <dx> <dy>   the pointer moved by that much
//   click            the left button pressed and released
//   chat <hex> <text>
//                    in a game: the panel's chat page sends the line to the
//                    recipients (bit 8 + side: that side; ffffff00 everybody)
//   press, release   the left button pressed, or released (a drag between)
//   point <name>     the pointer moved from where it is to the place the
//                    last trace line "panel:at <name> <x> <y>" names (no
//                    corner first: in a running game a pointer resting on
//                    the screen's edge scrolls the map, by the real time it
//                    rests there)
//   point-open <name> as point, to the nearest place to it where the map
//                    view picks nothing (open ground)
//   open <name>      traces "panel:at <name>-open <x> <y>": the place
//                    point-open would go to, for a driver outside
//   stride <a> <b>   the pointer moved from the traced place a to b
//   shot <name>      the frame presented last, as <VELMORA_SHOTS>/<name>.ppm
//   frames <n>       n message pumps pass
//   hold <name>      as shot, then the program stands still for 3 seconds
//                    (nothing new is presented), so that a screenshot taken
//                    from outside meanwhile shows that very frame
//   close            the window's close box clicked (the program ends)
//   event <hex>      the menu event of that code, as its widget posts it
//                    (the network pages' buttons: 2006 the host's start)
//   command <hex> [a [b [c]]]
//                    the menu command of that number with its arguments, as
//                    the widget or hotspot click that makes it issues it
//                    (13e0 n: hotspot n clicked; 7e0 n: party slot n taken;
//                    8b0 2: the ready box; 270: the briefing's ready)
//   track            from now on every pump whose pointer position differs
//                    from the last one traced traces "script:pointer <x> <y>
//                    tick <world tick>", so a driver outside can steer the
//                    pointer to an exact place
//   units            traces "script:pointer <x> <y> tick <world tick>"; in a
//                    running game also "script:view <x0> <y0> <x1> <y1>" (the
//                    map view's rectangle) and for every mobile unit of the
//                    view's side drawn in the last frame "script:unit
//                    <offset> <left> <top> <right> <bottom> <world x> <world
//                    y>" (its box on the screen), so that a driver outside
//                    knows where to point; and for every unit of any side
//                    drawn (not hidden by the fog) "script:object <owner> <offset> mobile|fixed
//                    <type id> <left> <top> <right> <bottom>", for one
//                    of another party also "script:aim <offset> <x> <y>
//                    seen|known", a point where a click picks it, and
//                    whether the side sees it now or knew it from before
//   buildings        in a running game, for every unit that does not move
//                    (buildings, scenery) of the view's side or of nobody
//                    drawn in the last frame "script:building <offset>
//                    <owner> <type id> <left> <top> <right> <bottom> <world
//                    x> <world y>" (its box on the screen)
//   popups           in a running game traces the production and factory
//                    popups' tabs, "script:tab <name> <x> <y>" (a point on
//                    the tab's picture), and every button of them that shows
//                    an entry, "script:build <name> <type id> <x> <y>" (its
//                    middle), for a driver to open the popup and press one
//   seed <n>         both random generators set to n at every pump from now
//                    until the game starts ("menu:start-game"), so that two
//                    runs of the same script play the same game however
//                    many frames their menus drew
//   still-water      every wave of the map stopped at phase 0 (they move with
//                    the time of the screen, not with the world), so that two
//                    runs draw the same water at the same tick
//   video-device <n>, video-device <device name>
//                    the video page shown and its device box n (or the box
//                    of the first driver entry with that device name) chosen
//                    and applied, by the routines their clicks run; first
//                    traces "script:driver <i> <description>/<device name>"
//                    for every entry of the driver table
//   video-resolution <i>
//                    the video page shown and its resolution box i chosen
//                    and applied as their clicks do
//   roster           in a running game traces "script:roster tick <world
//                    tick> <owner>:<type id>x<count> ..." for every unit
//                    of the world (by owner, then type), so that a run can
//                    tell which units a level, a save or a campaign brought
//   click-until <text>
//                    a click, and again every 40 pumps until a trace line
//                    that begins with the text follows one (at most eight
//                    clicks; else as a wait not met): for a button whose
//                    click now and then goes unseen on a loaded machine
//   tick <n>         in a running game: until the world's tick count has
//                    reached n (as a wait)
//   ticks <n>        in a running game: until n more ticks of the world
//                    have passed (frames run at the machine's pace, ticks at
//                    the game's)
//   autoplay         in a running game: from now on the computer plays every
//                    party, the local side's too (its participants command
//                    none), until the game ends
//   memory           traces "script:memory <n> blocks <m> bytes": the
//                    memory manager's blocks in use and their bytes
//   goto <x> <y>, goto <name>
//                    the pointer moved to that place (or to the one the
//                    last "panel:at <name> <x> <y>" line names) by relative
//                    motion, and moved again every 10 pumps until it is
//                    there (a move, like a click, is now and then unseen
//                    on a loaded machine); as a wait not met after 20 tries
//   hostile          from now on, in a running network game, this machine
//                    plays a hostile participant: its own command queue is
//                    kept filled with commands no input handler posts (every
//                    command number and unknown ones, edge values, units,
//                    types and places of every side, other players' bytes in
//                    the code), which leave through its lockstep slot as any
//                    command does; it traces "script:hostile-sent <count>"
//                    at every hundredth
//   hold-world       from now on, in a game loaded from a saved game: once
//                    the side has been ordered to move (cmdMoveUnits), the
//                    world stands still from the first units trace that
//                    draws a unit of another party the side sees, its aim
//                    point clear of the view's edges and bars, until the
//                    side's first attack order (cmdAttackUnit) has reached
//                    its handler; it traces "script:world-held tick <n>"
//                    and "script:world-released tick <n>". Pointer, clicks,
//                    camera and orders go on meanwhile, so a driver outside
//                    aims at that unit however fast the world would run
//   rate             in a running game: traces "script:rate <frames> tick
//                    <world tick>", the frames the game counted in its last
//                    second (its statistics' frame rate)
//   side             in a running game: traces "script:side <side the view
//                    shows> participant <local participant id>"
//   minimap-toward <name> <world x> <world y>
//                    in a running game: traces "script:minimap-point <name>
//                    <x> <y> <distance>", the point of the minimap (which
//                    turns and zooms with the camera) that shows the place
//                    nearest to that world place, and the world distance
//                    between them, for a driver outside to click there; then
//                    "script:ground-point <name> <x> <y>" (or "none"), where
//                    the last frame drew the ground at that place
//   again <n>        the steps from the n-th before this one run again (a
//                    loop for ever)
// VELMORA_SCRIPT_CLOCK=<n> runs the game's clock n times as fast (at most
// 8), for runs that play many ticks.
// A wait that is not met within three minutes (a loaded machine runs frames
// slowly) traces "script:timeout" and closes
// the window, so a run never hangs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "display/display_services.h"
#include "engine3d/camera.h"
#include "engine3d/map_lattice.h"
#include "engine3d/map_waves.h"
#include "engine3d/object_picking.h"
#include "engine3d/scene_node.h"
#include "gui/button.h"
#include "gui/gui_state.h"
#include "gui/shaped_button.h"
#include "host/ddraw.h"
#include "host/keyboard.h"
#include "host/mouse.h"
#include "host/thread.h"
#include "host/trace.h"
#include "host/window.h"
#include "menus/game_shell.h"
#include "display/display_state.h"
#include "menus/menu_command.h"
#include "menus/menu_state.h"
#include "menus/menu_window.h"
#include "menus/menu_pages.h"
#include "net/lobby.h"
#include "net/menu_peers.h"
#include "platform/app_state.h"
#include "platform/entry/app_main.h"
#include "platform/memory.h"
#include "platform/map_record.h"
#include "platform/mouse.h"
#include "platform/random.h"
#include "platform/services.h"
#include "session/command_queue.h"
#include "session/game_command.h"
#include "session/machine_role.h"
#include "session/panel_events.h"
#include "session/panel_popups.h"
#include "session/panel_update.h"
#include "session/panel_window.h"
#include "session/radar_window.h"
#include "session/session_control.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"
#include "world/world_digest.h"

namespace {

struct Step {
    std::string verb;
    std::string argument;
};

std::vector<Step> steps;
size_t next = 0;
// The tick a "ticks" step waits for; 0 before it has begun.
uint32_t ticksUntil = 0;
size_t traceSeen = 0;
uint32_t framesLeft = 0;
bool busy = false;
std::chrono::steady_clock::time_point waitingSince;
void (*originalPump)() = nullptr;

std::vector<Step> parse(const std::string& text) {
    std::vector<Step> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line, text.find('\n') != std::string::npos ? '\n' : ';')) {
        const size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        const size_t space = line.find(' ');
        out.push_back({line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)});
    }
    return out;
}

void post(uint32_t message, uint32_t wparam, const char16_t* typed = u"") {
    host::Message m;
    m.window = MainWindow;
    m.message = message;
    m.wparam = wparam;
    for (int i = 0; i < 3 && typed[i] != u'\0'; ++i) m.typed[i] = typed[i];
    host::postMessage(m);
}

// The key of the US layout that types a character: a letter's or a digit's
// own key, the punctuation keys, the digit keys for the shifted symbols.
uint32_t characterKey(char c) {
    if (c >= 'a' && c <= 'z') return host::kVkA + static_cast<uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return host::kVkA + static_cast<uint32_t>(c - 'A');
    if (c >= '0' && c <= '9') return host::kVk0 + static_cast<uint32_t>(c - '0');
    if (const char* shifted = std::strchr(")!@#$%^&*(", c); shifted != nullptr && c != 0) {
        return host::kVk0 + static_cast<uint32_t>(shifted - ")!@#$%^&*(");
    }
    static const std::map<char, uint32_t> kPunctuation{
        {';', host::kVkOem1},      {':', host::kVkOem1},      {'=', host::kVkOemPlus},   {'+', host::kVkOemPlus},
        {',', host::kVkOemComma},  {'<', host::kVkOemComma},  {'-', host::kVkOemMinus},  {'_', host::kVkOemMinus},
        {'.', host::kVkOemPeriod}, {'>', host::kVkOemPeriod}, {'/', host::kVkOem2},      {'?', host::kVkOem2},
        {'`', host::kVkOem3},      {'~', host::kVkOem3},      {'[', host::kVkOem4},      {'{', host::kVkOem4},
        {'\\', host::kVkOem5},     {'|', host::kVkOem5},      {']', host::kVkOem6},      {'}', host::kVkOem6},
        {'\'', host::kVkOem7},     {'"', host::kVkOem7},      {' ', host::kVkSpace},
    };
    const auto key = kPunctuation.find(c);
    return key != kPunctuation.end() ? key->second : host::kVkOem8;
}

void pressKey(const std::string& spec) {
    std::string name = spec;
    uint32_t modifier = 0;
    for (const auto& [prefix, vk] : {std::pair{"alt+", host::kVkMenu}, std::pair{"ctrl+", host::kVkControl},
                                     std::pair{"shift+", host::kVkShift}}) {
        if (name.rfind(prefix, 0) == 0) {
            modifier = vk;
            name = name.substr(std::char_traits<char>::length(prefix));
        }
    }
    uint32_t vk = 0;
    char16_t typed[2] = {};
    static const std::map<std::string, uint32_t> kWords{
        {"return", host::kVkReturn}, {"escape", host::kVkEscape}, {"f1", host::kVkF1},
        {"tab", host::kVkTab},       {"space", host::kVkSpace},   {"backspace", host::kVkBack},
        {"home", host::kVkHome},     {"end", host::kVkEnd},       {"delete", host::kVkDelete},
        {"left", host::kVkLeft},     {"right", host::kVkRight},
    };
    if (const auto word = kWords.find(name); word != kWords.end()) {
        vk = word->second;
        if (vk == host::kVkSpace) typed[0] = u' ';
    } else if (name.size() == 1) {
        vk = characterKey(name[0]);
        typed[0] = static_cast<char16_t>(static_cast<unsigned char>(name[0]));
    }
    const bool alt = modifier == host::kVkMenu;
    const uint32_t down = alt ? host::kMsgSysKeyDown : host::kMsgKeyDown;
    const uint32_t up = alt ? host::kMsgSysKeyUp : host::kMsgKeyUp;
    if (modifier != 0) post(down, modifier);
    post(down, vk, typed);
    post(up, vk);
    if (modifier != 0) post(up, modifier);
}

uint64_t pumpCount = 0;  // message pumps, one a frame in a running game

// The front buffer as a binary PPM picture.
void saveShot(const std::string& name) {
    const char* folder = std::getenv("VELMORA_SHOTS");
    const host::FrontBuffer front = host::ddrawFrontBuffer();
    if (folder == nullptr || front.width == 0) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << front.width << " " << front.height << "\n255\n";
    for (int32_t y = 0; y < front.height; ++y) {
        const uint8_t* row = front.pixels.data() + static_cast<size_t>(y) * front.pitch;
        for (int32_t x = 0; x < front.width; ++x) {
            uint8_t rgb[3];
            if (front.bytesPerPixel == 2) {
                const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                rgb[0] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
                rgb[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
                rgb[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
            } else {
                const uint8_t* px = row + 4 * x;
                rgb[0] = px[2];
                rgb[1] = px[1];
                rgb[2] = px[0];
            }
            out.write(reinterpret_cast<const char*>(rgb), 3);
        }
    }
    // In a running game, the world and the camera the frame shows, so that
    // runs on different paths can pair their frames.
    if (sessionView != nullptr) {
        char line[200];
        std::snprintf(line, sizeof line, "script:frame %s tick %u digest %016llx eye %d %d %d yaw %d pitch %d zoom %d",
                      name.c_str(), static_cast<unsigned>(simClock.TickCount),
                      static_cast<unsigned long long>(worldDigest(sessionView)), cameraState.eye.x, cameraState.eye.y,
                      cameraState.eye.z, static_cast<int>(cameraState.yaw), static_cast<int>(cameraState.pitch),
                      cameraState.zoomShift);
        host::trace(line);
        host::trace("script:" + worldDigestPartsLine(sessionView));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        host::trace("script:pace " + name + " pumps " + std::to_string(pumpCount) + " ms " + std::to_string(ms));
    }
    host::trace("script:shot " + name);
}

bool seeding = false;
uint32_t seedValue = 0;

bool tracking = false;
int32_t trackedX = -1, trackedY = -1;

void tracePointer() {
    trackedX = mouseState.x;
    trackedY = mouseState.y;
    host::trace("script:pointer " + std::to_string(trackedX) + " " + std::to_string(trackedY) + " tick " +
                std::to_string(simClock.TickCount));
}

// The pointer moved from where the program last read it to (x, y). The
// steps before have had a frame to be read in.
void moveTo(int32_t x, int32_t y) {
    host::mouseInject(host::MouseObject::x, x - mouseState.x);
    host::mouseInject(host::MouseObject::y, y - mouseState.y);
}

// The centres of the side bar's controls a player clicks: the minimap, the
// production and construction popups' toggles and the buttons of their
// first entries (where they stand once their popup is open).
void tracePlaces() {
    PanelWindow* panel = panelWindow;
    if (panel == nullptr) return;
    const auto place = [panel](const char* name, int32_t index) {
        const Window* w = panelRecord(panel, index);
        if (w == nullptr) return;
        host::trace("script:place " + std::string(name) + " " + std::to_string((w->x0 + w->x1) / 2) + " " +
                    std::to_string((w->y0 + w->y1) / 2));
    };
    // A popup's tab answers only on its picture's opaque pixels, and the
    // four tabs share one rectangle: the place of a tab is the opaque point
    // of its own picture nearest the middle of that picture's opaque part.
    const auto tab = [panel](const char* name, int32_t index) {
        Window* w = panelRecord(panel, index);
        if (w == nullptr || (w->flags & kWinDisabled) != 0) return;
        const auto* b = static_cast<const ShapedButton*>(w);
        std::vector<std::pair<int32_t, int32_t>> hits;
        for (int32_t y = w->y0; y < w->y1; y += 2) {
            for (int32_t x = w->x0; x < w->x1; x += 2) {
                if (displayServices.spriteHitTest(b->imageSet, b->normalImage, b->x0, b->y0, x, y)) {
                    hits.emplace_back(x, y);
                }
            }
        }
        if (hits.empty()) return;
        int64_t sx = 0, sy = 0;
        for (const auto& [x, y] : hits) sx += x, sy += y;
        const int64_t cx = sx / int64_t(hits.size()), cy = sy / int64_t(hits.size());
        const auto nearest = std::min_element(hits.begin(), hits.end(), [cx, cy](const auto& a, const auto& c) {
            return (a.first - cx) * (a.first - cx) + (a.second - cy) * (a.second - cy) <
                   (c.first - cx) * (c.first - cx) + (c.second - cy) * (c.second - cy);
        });
        host::trace("script:place " + std::string(name) + " " + std::to_string(nearest->first) + " " +
                    std::to_string(nearest->second));
    };
    place("minimap", kPanelRadar);
    tab("production-popup", kPanelProductionPopup);
    tab("factory-popup", kPanelFactoryPopup);
    tab("construction-popup", kPanelConstructionPopup);
    if (popupLists.productionCount > 0) {
        const auto button = popupButtonFor(PopupKind::production, popupLists.productionColumns, 0);
        if (button) place("production-0", kPanelProductionButtonFirst + int32_t(*button));
    }
    if (popupLists.factoryCount > 0) {
        const auto button = popupButtonFor(PopupKind::factory, popupLists.factoryColumns, 0);
        if (button) place("factory-0", kPanelFactoryButtonFirst + int32_t(*button));
    }
    if (popupLists.constructionCount > 0) {
        const auto button = popupButtonFor(PopupKind::construction, popupLists.constructionColumns, 0);
        if (button) place("construction-0", kPanelConstructionButtonFirst + int32_t(*button));
    }
}

// The world held for a driver outside (the verb hold-world): armed by the
// verb, then set going in a game loaded from a save by the side's first move
// order, held by the first sighting, released by the first attack order.
enum class WorldHold : uint8_t { off, armed, moving, sighting, held, released };
WorldHold worldHold = WorldHold::off;
bool loadedGame = false;
// The routines that step the world after the window system's phases and
// after the map view's paint, kept while it is held.
void (*heldTickRoutine)() = nullptr;
void (*heldPaintRoutine)() = nullptr;
GameCommandHandler* originalMoveUnits = nullptr;
GameCommandHandler* originalAttackUnit = nullptr;
Result<int32_t> (*originalRunGame)(const ChosenLevel&, uint32_t, char16_t*) = nullptr;

void worldStandsStill() {}

Result<int32_t> runGameNoted(const ChosenLevel& level, uint32_t loadSaved, char16_t* fileName) {
    loadedGame = loadSaved != 0;
    return originalRunGame(level, loadSaved, fileName);
}

void movedUnits(int32_t player, uint32_t a, uint32_t b, uint32_t c) {
    originalMoveUnits(player, a, b, c);
    if (worldHold == WorldHold::moving && player == static_cast<int32_t>(localPlayerIndex)) {
        worldHold = WorldHold::sighting;
    }
}

void attackedUnit(int32_t player, uint32_t a, uint32_t b, uint32_t c) {
    originalAttackUnit(player, a, b, c);
    if (worldHold != WorldHold::held || player != static_cast<int32_t>(localPlayerIndex)) return;
    if (guiState.frameHookRoutine == worldStandsStill) guiState.frameHookRoutine = heldTickRoutine;
    if (sessionView != nullptr && sessionView->paintRoutine == worldStandsStill) sessionView->paintRoutine = heldPaintRoutine;
    worldHold = WorldHold::released;
    host::trace("script:world-released tick " + std::to_string(simClock.TickCount));
}

// Every pump: the order handlers of a loaded game watched once its session
// runs (a session installs its handlers when it starts).
void watchOrders() {
    if (worldHold != WorldHold::armed || !loadedGame || sessionView == nullptr) return;
    GameCommandHandler* move = cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdMoveUnits));
    GameCommandHandler* attack = cmdHandler(static_cast<uint32_t>(GameCommandNumber::cmdAttackUnit));
    if (move == nullptr || attack == nullptr) return;
    originalMoveUnits = move;
    originalAttackUnit = attack;
    cmdSetHandler(GameCommandNumber::cmdMoveUnits, movedUnits);
    cmdSetHandler(GameCommandNumber::cmdAttackUnit, attackedUnit);
    worldHold = WorldHold::moving;
}

// A unit of another party the side sees, drawn with its aim point at
// (x, y): the world is held there if it waits for a sighting.
void sighted(int32_t x, int32_t y) {
    if (worldHold != WorldHold::sighting) return;
    const bool clear = x > 16 && x < 464 && y > 40 && y < 405 && !(x > 270 && y < 56);
    if (!clear || guiState.frameHookRoutine == nullptr || sessionView == nullptr) return;
    heldTickRoutine = guiState.frameHookRoutine;
    guiState.frameHookRoutine = worldStandsStill;
    heldPaintRoutine = sessionView->paintRoutine;
    sessionView->paintRoutine = worldStandsStill;
    worldHold = WorldHold::held;
    host::trace("script:world-held tick " + std::to_string(simClock.TickCount));
}

void traceUnits() {
    ViewRecord* view = sessionView;
    tracePointer();
    if (view == nullptr) return;
    host::trace("script:view " + std::to_string(view->x0) + " " + std::to_string(view->y0) + " " +
                std::to_string(view->x1) + " " + std::to_string(view->y1));
    tracePlaces();
    // The pump runs inside the window system's tick, which holds the frame
    // hook's lock: in a running game the game lock, so the world stands still.
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node || lead->type == nullptr) continue;
        const UnitRecord* unit = lead->unit;
        ClipRect box{0x10000, 0x10000, -0x10000, -0x10000};
        pickTreeRect(box, *node);
        if (box.left >= box.right || box.top >= box.bottom) continue;
        // A unit the fog hides (its colour's alpha 0) is not drawn.
        if (node->colour < 0x1000000u) continue;
        const bool mobile = lead->type->acceleration != 0;
        std::string object = "script:object " + std::to_string(unit->owner) + " " + std::to_string(unitOffset(unit)) +
                             (mobile ? " mobile" : " fixed") + " " + std::to_string(unit->typeId);
        for (const int32_t v : {box.left, box.top, box.right, box.bottom}) object += " " + std::to_string(v);
        host::trace(object);
        if (unit->owner != 0 && unit->owner != static_cast<uint32_t>(view->playerNumber)) {
            // The point of its box nearest the middle where a click picks
            // it (the box is wider than the model).
            const int32_t cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
            const auto picks = [&](int32_t x, int32_t y) {
                const ViewPickHit hit = pickObjectAt(view, x, y);
                for (const SceneNode* n = hit.node; n != nullptr; n = n->parent) {
                    if (n == node) return true;
                }
                return false;
            };
            const int32_t reach = std::min(std::max(box.right - box.left, box.bottom - box.top) / 2, 45);
            bool found = false;
            for (int32_t r = 0; r <= reach && !found; r += 3) {
                for (int32_t dy = -r; dy <= r && !found; dy += 3) {
                    for (int32_t dx = -r; dx <= r && !found; dx += 3) {
                        if (std::max(std::abs(dx), std::abs(dy)) != r || !picks(cx + dx, cy + dy)) continue;
                        host::trace("script:aim " + std::to_string(unitOffset(unit)) + " " + std::to_string(cx + dx) +
                                    " " + std::to_string(cy + dy) +
                                    ((node->flags & kNodeInSight) != 0 ? " seen" : " known"));
                        if ((node->flags & kNodeInSight) != 0) sighted(cx + dx, cy + dy);
                        found = true;
                    }
                }
            }
        }
        if (unit->owner != static_cast<uint32_t>(view->playerNumber) || !mobile) continue;
        std::string line = "script:unit " + std::to_string(unitOffset(unit));
        for (const int32_t v : {box.left, box.top, box.right, box.bottom, node->world.t[0], node->world.t[1]}) {
            line += " " + std::to_string(v);
        }
        host::trace(line);
    }
}

// The minimap's pixel whose lattice point lies nearest the world place,
// within the round picture, as a press there would take it.
void traceMinimapToward(const std::string& argument) {
    if (panelWindow == nullptr || sessionView == nullptr) return;
    const auto* radar = static_cast<const RadarWindow*>(panelRecord(panelWindow, kPanelRadar));
    if (radar == nullptr) return;
    std::istringstream in(argument);
    std::string name;
    int64_t wx = 0, wy = 0;
    in >> name >> wx >> wy;
    const int32_t cx = (radar->x0 + radar->x1) / 2, cy = (radar->y0 + radar->y1) / 2;
    const int32_t reach = std::min(radar->x1 - radar->x0, radar->y1 - radar->y0) / 2 - 3;
    int64_t best = -1;
    int32_t bx = cx, by = cy;
    for (int32_t y = cy - reach; y <= cy + reach; ++y) {
        for (int32_t x = cx - reach; x <= cx + reach; ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > reach * reach) continue;
            const LatticePoint p = radarPointAt(radar, x, y);
            const int64_t px = (int64_t{kMapColumnStepX} * p.column + int64_t{kMapRowShiftX} * p.row) >> 12;
            const int64_t py = (int64_t{kMapRowStepY} * p.row) >> 12;
            const int64_t d = (px - wx) * (px - wx) + (py - wy) * (py - wy);
            if (best < 0 || d < best) best = d, bx = x, by = y;
        }
    }
    host::trace("script:minimap-point " + name + " " + std::to_string(bx) + " " + std::to_string(by) + " " +
                std::to_string(static_cast<int64_t>(std::sqrt(static_cast<double>(best)))));
    // Where the last frame drew the ground at that place.
    const auto gx = static_cast<int32_t>(wx), gy = static_cast<int32_t>(wy);
    const int32_t z = mapGroundHeightAt(sessionView->map, gx, gy).value_or(0);
    ClipRect at{0x10000, 0x10000, -0x10000, -0x10000};
    pickExtendRect(at, cameraState.viewMatrix, Vec3{gx, gy, z});
    host::trace("script:ground-point " + name + " " +
                (at.left > at.right ? std::string("none") : std::to_string(at.left) + " " + std::to_string(at.top)));
}

void traceBuildings() {
    ViewRecord* view = sessionView;
    if (view == nullptr) return;
    for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node || lead->type == nullptr) continue;
        const UnitRecord* unit = lead->unit;
        if ((unit->owner != 0 && unit->owner != static_cast<uint32_t>(view->playerNumber)) ||
            lead->type->acceleration != 0)
            continue;
        ClipRect box{0x10000, 0x10000, -0x10000, -0x10000};
        pickTreeRect(box, *node);
        if (box.left >= box.right || box.top >= box.bottom) continue;
        std::string line = "script:building " + std::to_string(unitOffset(unit)) + " " + std::to_string(unit->owner) +
                           " " + std::to_string(unit->typeId);
        for (const int32_t v : {box.left, box.top, box.right, box.bottom, node->world.t[0], node->world.t[1]}) {
            line += " " + std::to_string(v);
        }
        host::trace(line);
    }
}

// The middle of the pixels of a picture drawn at (x0, y0) that take the
// pointer; none when it has none.
std::optional<std::pair<int64_t, int64_t>> pictureMiddle(const SpriteSet* set, uint32_t image, int32_t x0, int32_t y0) {
    const ImageSize size = displayServices.spriteImageSize(set, image).value_or(ImageSize{});
    int64_t sumX = 0, sumY = 0, hits = 0;
    for (int32_t y = y0; y < y0 + size.height; ++y) {
        for (int32_t x = x0; x < x0 + size.width; ++x) {
            if (!displayServices.spriteHitTest(set, image, x0, y0, x, y)) continue;
            sumX += x;
            sumY += y;
            ++hits;
        }
    }
    if (hits == 0) return std::nullopt;
    return std::pair{sumX / hits, sumY / hits};
}

void tracePopups() {
    PanelWindow* panel = panelWindow;
    if (panel == nullptr) return;
    struct Popup {
        const char* name;
        int32_t tab, firstButton;
        uint32_t buttons;
        PopupKind kind;
        const UnitType* const* entries;
        uint32_t count, columns;
    };
    const Popup popups[] = {
        {"production", kPanelProductionPopup, kPanelProductionButtonFirst, kProductionButtons, PopupKind::production,
         popupLists.production.data(), popupLists.productionCount, popupLists.productionColumns},
        {"factory", kPanelFactoryPopup, kPanelFactoryButtonFirst, kFactoryButtons, PopupKind::factory,
         popupLists.factory.data(), popupLists.factoryCount, popupLists.factoryColumns},
    };
    for (const Popup& p : popups) {
        // A tab or an entry is the part of its picture that takes the
        // pointer, drawn from the window's corner.
        const auto* tab = static_cast<const ShapedButton*>(panelRecord(panel, p.tab));
        const uint32_t image = (tab->state & kShapedOnlyHighlighted) != 0 ? tab->highlightImage : tab->normalImage;
        const auto tabAt = pictureMiddle(tab->imageSet, image, tab->x0, tab->y0);
        if (!tabAt) continue;
        host::trace("script:tab " + std::string(p.name) + " " + std::to_string(tabAt->first) + " " +
                    std::to_string(tabAt->second));
        for (uint32_t i = 0; i < p.count; ++i) {
            const std::optional<uint32_t> b = popupButtonFor(p.kind, p.columns, i);
            if (!b || *b >= p.buttons || p.entries[i] == nullptr) continue;
            const auto* button = static_cast<const ImageButton*>(panelRecord(panel, p.firstButton + static_cast<int32_t>(*b)));
            const auto at = pictureMiddle(button->imageSet, button->normalImage, button->x0, button->y0);
            if (!at) continue;
            host::trace("script:build " + std::string(p.name) + " " + std::to_string(p.entries[i]->id) + " " +
                        std::to_string(at->first) + " " + std::to_string(at->second));
        }
    }
}

void traceRoster() {
    const ViewRecord* view = sessionView;
    if (view == nullptr) return;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> counts;
    for (const SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        ++counts[{lead->unit->owner, lead->unit->typeId}];
    }
    std::string line = "script:roster tick " + std::to_string(simClock.TickCount);
    for (const auto& [key, count] : counts) {
        line += " " + std::to_string(key.first) + ":" + std::to_string(key.second) + "x" + std::to_string(count);
    }
    host::trace(line);
}

uint32_t commandsNone(uint32_t) { return 0; }

// The game's clock started faster when VELMORA_SCRIPT_CLOCK asks for it.
void (*originalTimerStart)(TimerRoutine, uint32_t) = nullptr;
uint32_t clockFactor = 1;
void fasterTimerStart(TimerRoutine routine, uint32_t rate) {
    originalTimerStart(routine, routine == tickClock ? rate * clockFactor : rate);
}

bool traceHas(const std::string& prefix) {
    const std::vector<std::string> lines = host::traceLines();
    for (size_t i = traceSeen; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) {
            traceSeen = i + 1;
            return true;
        }
    }
    return false;
}

// The place the last "panel:at <name> <x> <y>" line of the trace names.
std::pair<int, int> tracedPlace(const std::string& name) {
    const std::vector<std::string> lines = host::traceLines();
    const std::string prefix = "panel:at " + name + " ";
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].rfind(prefix, 0) != 0) continue;
        std::istringstream in(lines[i].substr(prefix.size()));
        int x = 0, y = 0;
        in >> x >> y;
        return {x, y};
    }
    return {0, 0};
}

// The nearest place to the named one where the view picks nothing, so that
// a click there is an order on open ground whatever units stand about. The
// pump runs inside the window system's tick, under the game lock: the world
// stands still.
std::pair<int, int> openPlaceNear(const std::string& name) {
    auto [x, y] = tracedPlace(name);
    ViewRecord* view = sessionView;
    if (view == nullptr) return {x, y};
    const auto open = [view](int32_t px, int32_t py) {
        return px > view->x0 + 8 && px < view->x1 - 8 && py > view->y0 + 8 && py < view->y1 - 8 &&
               pickObjectAt(view, px, py).node == nullptr;
    };
    if (open(x, y)) return {x, y};
    for (int32_t r = 8; r <= 160; r += 8) {
        for (int32_t dy = -r; dy <= r; dy += 8) {
            for (int32_t dx = -r; dx <= r; dx += 8) {
                if (std::max(std::abs(dx), std::abs(dy)) == r && open(x + dx, y + dy)) return {x + dx, y + dy};
            }
        }
    }
    return {x, y};
}

// The click-until step: the trace's length at its last click, the pumps
// since and the clicks made.
size_t clickTraceFrom = 0;
uint32_t clickPumps = 0, clicksMade = 0;
// The goto step: pumps since its last move, and its moves.
uint32_t gotoPumps = 0, gotoMoves = 0;

void clickButton() {
    host::mouseInject(host::MouseObject::button0, 0x80);
    host::mouseInject(host::MouseObject::button0, 0);
}

void stopScript(const std::string& why) {
    host::trace("script:timeout " + why);
    next = steps.size();
    post(host::kMsgClose, 0);
}

// One step of the script per pump at most, so every input has frames to
// arrive in before the next.
// ---- The hostile participant ------------------------------------------------

bool hostileOn = false;
uint32_t hostileSent = 0;
std::mt19937 hostileDraw(929);

// What the world offers at the moment: live units of every side, their lead
// objects, type ids and places, and the side this machine plays.
struct WorldPicks {
    std::vector<uint32_t> units;
    std::vector<uint32_t> objects;
    std::vector<uint32_t> types;
    std::vector<std::pair<int32_t, int32_t>> places;
};

WorldPicks worldPicks() {
    WorldPicks picks;
    for (const SceneNode* node = sessionView->activeHead; node != nullptr; node = node->next) {
        if (node->kind != kNodeKindUnitPart) continue;
        const auto* lead = static_cast<const ObjectRecord*>(node->owner);
        if (lead == nullptr || lead->unit == nullptr || lead->unit->node != node) continue;
        picks.units.push_back(unitOffset(lead->unit));
        picks.objects.push_back(objOffset(lead));
        picks.types.push_back(lead->unit->typeId);
        picks.places.emplace_back(node->world.t[0], node->world.t[1]);
    }
    return picks;
}

// The next hostile command: the numbers of the table in turn, then numbers
// no table has; each argument an edge value or something of the world.
std::vector<GameCommand> hostileCommands(const WorldPicks& picks) {
    static constexpr uint32_t kUnknown[] = {0x1, 0x151, 0x7ff, 0x1840, 0x800000, 0xffffff};
    static constexpr uint32_t kEdges[] = {0,          1,          2,          3,          7,         8,
                                          0xff,       0x100,      0xffff,     0x10000,    0x7fffffff, 0x80000000,
                                          0xfffffff8, 0xffffffff, 0xffffff00, 0x12345678};
    const uint32_t numbers = kGameCommandCount + static_cast<uint32_t>(std::size(kUnknown));
    const uint32_t which = hostileSent % numbers;
    const uint32_t number = which < kGameCommandCount ? static_cast<uint32_t>(kGameCommandTable[which].number)
                                                      : kUnknown[which - kGameCommandCount];
    const uint32_t side = static_cast<uint32_t>(sessionView->playerNumber);
    const size_t places = picks.places.size();
    const std::pair<int32_t, int32_t> place = places == 0 ? std::pair{0, 0} : picks.places[hostileDraw() % places];
    auto word = [&](uint32_t k) -> uint32_t {
        const uint32_t pick = hostileDraw() % 27;
        if (pick < std::size(kEdges)) return kEdges[pick];
        const auto any = [](const std::vector<uint32_t>& from) -> uint32_t {
            return from.empty() ? 0 : from[hostileDraw() % from.size()];
        };
        switch (pick - std::size(kEdges)) {
            case 0:
                return any(picks.units);
            case 1:
                // An offset inside a record, not at its start.
                return any(picks.units) + 1 + hostileDraw() % 7;
            case 2:
                // An offset far beyond the table.
                return any(picks.units) + 0x100000;
            case 3:
                return any(picks.objects);
            case 4:
                return any(picks.objects) + 4;
            case 5:
                return any(picks.types);
            case 6:
            case 7:
                return side;
            case 8:
                return hostileDraw() % 9;
            default:
                // A place of the world: x for the first word, y for the second.
                return static_cast<uint32_t>(k == 1 ? place.second : place.first);
        }
    };
    GameCommand command{0, word(0), word(1), word(2)};
    // Every third round of the numbers carries other players' bytes (0 to
    // 8, or 0xf7 to 0xff), which only the host's check of the sender stops.
    const bool forged = hostileSent / numbers % 3 == 2;
    const uint32_t player = forged ? (localPlayerIndex + 1 + hostileDraw() % 8) % 9 + (hostileDraw() % 2) * 0xf7
                                   : localPlayerIndex;
    command.code = gameCommandCode(number, player & 0xff);
    std::vector<GameCommand> out{command};
    // Giving up or leaving would end the run's participant: only the bit
    // that asks for everybody's end, which a network game refuses, stays.
    if (number == static_cast<uint32_t>(GameCommandNumber::cmdLeaveGame)) out[0].first |= 2;
    // A speed wish pulled down is pushed back up at once, so the run keeps
    // the top speed for the rest.
    if (number == static_cast<uint32_t>(GameCommandNumber::cmdChangeSpeed)) {
        out.push_back({gameCommandCode(number, localPlayerIndex), 1, 0, 0});
    }
    return out;
}

// Called at every pump: the queue keeps two commands, one leaving a turn.
void hostileTopUp() {
    if (!hostileOn || sessionView == nullptr || (netMode & kNetModeNetwork) == 0) return;
    if ((sessionFlags & kSessionFlagStartBarrier) != 0) return;
    if (gameCommandQueue.count >= 2) return;
    const WorldPicks picks = worldPicks();
    for (const GameCommand& command : hostileCommands(picks)) commandQueuePost(gameCommandQueue, command);
    if (++hostileSent % 100 == 0) host::trace("script:hostile-sent " + std::to_string(hostileSent));
}

void runScript() {
    if (next >= steps.size()) return;
    const Step& step = steps[next];
    if (step.verb == "wait") {
        if (!traceHas(step.argument)) {
            if (std::chrono::steady_clock::now() - waitingSince > std::chrono::seconds(180)) {
                host::trace("script:timeout " + step.argument);
                next = steps.size();
                post(host::kMsgClose, 0);
            }
            return;
        }
    } else if (step.verb == "frames") {
        if (framesLeft == 0) framesLeft = static_cast<uint32_t>(std::stoul(step.argument)) + 1;
        if (--framesLeft > 0) return;
    } else if (step.verb == "key") {
        pressKey(step.argument);
    } else if (step.verb == "corner") {
        host::mouseInject(host::MouseObject::x, -4000);
        host::mouseInject(host::MouseObject::y, -4000);
    } else if (step.verb == "move") {
        std::istringstream in(step.argument);
        int dx = 0, dy = 0;
        in >> dx >> dy;
        host::mouseInject(host::MouseObject::x, dx);
        host::mouseInject(host::MouseObject::y, dy);
    } else if (step.verb == "click") {
        host::mouseInject(host::MouseObject::button0, 0x80);
        host::mouseInject(host::MouseObject::button0, 0);
    } else if (step.verb == "press") {
        host::mouseInject(host::MouseObject::button0, 0x80);
    } else if (step.verb == "release") {
        host::mouseInject(host::MouseObject::button0, 0);
    } else if (step.verb == "point") {
        const auto [x, y] = tracedPlace(step.argument);
        moveTo(x, y);
    } else if (step.verb == "point-open") {
        const auto [x, y] = openPlaceNear(step.argument);
        moveTo(x, y);
    } else if (step.verb == "open") {
        const auto [x, y] = openPlaceNear(step.argument);
        host::trace("panel:at " + step.argument + "-open " + std::to_string(x) + " " + std::to_string(y));
    } else if (step.verb == "stride") {
        const size_t space = step.argument.find(' ');
        const auto [x0, y0] = tracedPlace(step.argument.substr(0, space));
        const auto [x1, y1] = tracedPlace(space == std::string::npos ? "" : step.argument.substr(space + 1));
        host::mouseInject(host::MouseObject::x, x1 - x0);
        host::mouseInject(host::MouseObject::y, y1 - y0);
    } else if (step.verb == "event") {
        const uint32_t code = static_cast<uint32_t>(std::stoul(step.argument, nullptr, 16));
        if (code >= 0x2000 && code < 0x2000 + kMenuEventCount) menuEvents[code - 0x2000](GuiEventValue{});
    } else if (step.verb == "command") {
        std::istringstream in(step.argument);
        std::string number;
        uint32_t a = 0, b = 0, c = 0;
        in >> number >> a >> b >> c;
        menuCmdIssue(static_cast<MenuCommandNumber>(std::stoul(number, nullptr, 16)), a, b, c);
    } else if (step.verb == "chat") {
        const size_t space = step.argument.find(' ');
        const uint32_t recipients = static_cast<uint32_t>(std::stoul(step.argument.substr(0, space), nullptr, 16));
        const std::string text = space == std::string::npos ? "" : step.argument.substr(space + 1);
        const std::u16string wide(text.begin(), text.end());
        chatSendText(wide.c_str(), recipients);
    } else if (step.verb == "track") {
        tracking = true;
        tracePointer();
    } else if (step.verb == "units") {
        traceUnits();
    } else if (step.verb == "video-device") {
        const DisplayState& ds = displayState;
        int32_t n = std::isdigit(static_cast<unsigned char>(step.argument[0])) != 0 ? std::stoi(step.argument) : -1;
        for (uint32_t i = 0; ds.driverTable != nullptr && i < ds.driverCount; ++i) {
            const DisplayDriver& d = ds.driverTable[i];
            std::string name;
            for (const char16_t* c = d.deviceName; *c != 0; ++c) name += static_cast<char>(*c);
            std::string line = "script:driver " + std::to_string(i) + " ";
            for (const char16_t* c = d.description; *c != 0; ++c) line += static_cast<char>(*c);
            host::trace(line + "/" + name);
            if (n < 0 && name == step.argument) n = static_cast<int32_t>(i);
        }
        if (n < 0 || n >= 5) n = 0;
        menuEvents[0x2011 - 0x2000](GuiEventValue{});
        menuEvents[0x202c + n - 0x2000](GuiEventValue{menuRecord(menuState.window, kMenuVideoDriverFirst + n)});
        menuEvents[0x2031 - 0x2000](GuiEventValue{});
    } else if (step.verb == "video-resolution") {
        const int32_t i = std::stoi(step.argument);
        menuEvents[0x2011 - 0x2000](GuiEventValue{});
        menuEvents[0x2022 + i - 0x2000](GuiEventValue{menuRecord(menuState.window, kMenuVideoResolutionFirst + i)});
        menuEvents[0x2031 - 0x2000](GuiEventValue{});
    } else if (step.verb == "still-water") {
        for (WaveEntry& wave : WaveTable) {
            wave.phase = 0;
            wave.speed = 0;
        }
        mapAnimateWaves();
    } else if (step.verb == "seed") {
        seedValue = static_cast<uint32_t>(std::strtoul(step.argument.c_str(), nullptr, 0));
        seeding = true;
    } else if (step.verb == "buildings") {
        traceBuildings();
    } else if (step.verb == "popups") {
        tracePopups();
    } else if (step.verb == "shot") {
        saveShot(step.argument);
    } else if (step.verb == "hold") {
        saveShot(step.argument);
        host::threadSleep(3000);
    } else if (step.verb == "close") {
        post(host::kMsgClose, 0);
    } else if (step.verb == "roster") {
        traceRoster();
    } else if (step.verb == "autoplay") {
        playerRoutines.participantsCommanding.set(commandsNone);
    } else if (step.verb == "memory") {
        const Result<MemUse> use = memUse();
        host::trace("script:memory " + (use ? std::to_string(use->blocks) + " blocks " + std::to_string(use->bytes) + " bytes"
                                            : std::string("damaged")));
    } else if (step.verb == "click-until") {
        if (clicksMade == 0) {
            clickTraceFrom = host::traceLines().size();
            clickButton();
            clicksMade = 1;
            clickPumps = 0;
            return;
        }
        const std::vector<std::string> lines = host::traceLines();
        bool seen = false;
        for (size_t i = clickTraceFrom; i < lines.size() && !seen; ++i) seen = lines[i].rfind(step.argument, 0) == 0;
        if (!seen) {
            if (++clickPumps < 40) return;
            if (clicksMade >= 8) {
                clicksMade = 0;
                stopScript(step.argument);
                return;
            }
            host::trace("script:click-again " + std::to_string(clicksMade));
            clickButton();
            ++clicksMade;
            clickPumps = 0;
            return;
        }
        clicksMade = 0;
        traceSeen = lines.size();
    } else if (step.verb == "goto") {
        int32_t x = 0, y = 0;
        if (!step.argument.empty() && std::isdigit(static_cast<unsigned char>(step.argument[0])) != 0) {
            std::istringstream in(step.argument);
            in >> x >> y;
        } else {
            std::tie(x, y) = tracedPlace(step.argument);
        }
        if (mouseState.x != x || mouseState.y != y) {
            if (gotoMoves > 0 && ++gotoPumps < 10) return;
            if (gotoMoves >= 20) {
                gotoMoves = 0;
                stopScript("goto " + step.argument);
                return;
            }
            host::mouseInject(host::MouseObject::x, x - mouseState.x);
            host::mouseInject(host::MouseObject::y, y - mouseState.y);
            ++gotoMoves;
            gotoPumps = 0;
            return;
        }
        gotoMoves = 0;
    } else if (step.verb == "again") {
        const size_t back = std::stoul(step.argument);
        next = back <= next ? next - back : 0;
        waitingSince = std::chrono::steady_clock::now();
        return;
    } else if (step.verb == "minimap-toward") {
        traceMinimapToward(step.argument);
    } else if (step.verb == "hostile") {
        hostileOn = true;
    } else if (step.verb == "hold-world") {
        if (worldHold == WorldHold::off) worldHold = WorldHold::armed;
    } else if (step.verb == "rate") {
        if (sessionView == nullptr) return;
        host::trace("script:rate " + std::to_string(sessionStats.lastFrames) + " tick " +
                    std::to_string(simClock.TickCount));
    } else if (step.verb == "side") {
        if (sessionView == nullptr) return;
        host::trace("script:side " + std::to_string(sessionView->playerNumber) + " participant " +
                    std::to_string(localPlayerIndex));
    } else if (step.verb == "tick") {
        if (sessionView == nullptr || simClock.TickCount < std::stoul(step.argument)) {
            if (std::chrono::steady_clock::now() - waitingSince > std::chrono::seconds(180)) stopScript(step.argument);
            return;
        }
    } else if (step.verb == "ticks") {
        if (sessionView != nullptr && ticksUntil == 0) {
            ticksUntil = simClock.TickCount + static_cast<uint32_t>(std::stoul(step.argument));
        }
        if (sessionView == nullptr || simClock.TickCount < ticksUntil) {
            if (std::chrono::steady_clock::now() - waitingSince > std::chrono::seconds(180)) stopScript(step.argument);
            return;
        }
        ticksUntil = 0;
    }
    host::trace("script:" + step.verb + (step.argument.empty() ? "" : " " + step.argument));
    ++next;
    waitingSince = std::chrono::steady_clock::now();
}

void scriptedPump() {
    originalPump();
    ++pumpCount;
    if (busy) return;
    busy = true;
    if (seeding) {
        const std::vector<std::string> lines = host::traceLines();
        seeding = std::none_of(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("menu:start-game", 0) == 0; });
        if (seeding) randSeed(seedValue);
    }
    if (tracking && (mouseState.x != trackedX || mouseState.y != trackedY)) tracePointer();
    runScript();
    watchOrders();
    hostileTopUp();
    busy = false;
}

void scriptedShell() {
    const char* script = std::getenv("VELMORA_SCRIPT");
    steps = parse(script != nullptr ? script : "");
    waitingSince = std::chrono::steady_clock::now();
    originalPump = timerServices.msgPump.hook(scriptedPump);
    originalRunGame = menuStateRoutines.runGame.hook(runGameNoted);
    if (const char* factor = std::getenv("VELMORA_SCRIPT_CLOCK"); factor != nullptr) {
        clockFactor = std::clamp(static_cast<uint32_t>(std::strtoul(factor, nullptr, 10)), 1u, 8u);
        if (clockFactor > 1) originalTimerStart = timerServices.timerStart.hook(fasterTimerStart);
    }
    shellRun();
}

}  // namespace

int main(int argc, char** argv) {
    appTakeCommandLine(argc, argv);
    menuPeersInstall();
    lobbyInstall();
    appSetShellRoutine(scriptedShell);
    velmoraMain();
}
