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
//                    drawn "script:object <owner> <offset> mobile|fixed
//                    <type id> <left> <top> <right> <bottom>"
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
//   goto <x> <y>, goto <name>
//                    the pointer moved to that place (or to the one the
//                    last "panel:at <name> <x> <y>" line names) by relative
//                    motion, and moved again every 10 pumps until it is
//                    there (a move, like a click, is now and then unseen
//                    on a loaded machine); as a wait not met after 20 tries
// A wait that is not met within three minutes (a loaded machine runs frames
// slowly) traces "script:timeout" and closes
// the window, so a run never hangs.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "display/display_services.h"
#include "engine3d/object_picking.h"
#include "engine3d/scene_node.h"
#include "gui/shaped_button.h"
#include "host/ddraw.h"
#include "host/keyboard.h"
#include "host/mouse.h"
#include "host/thread.h"
#include "host/trace.h"
#include "host/window.h"
#include "menus/game_shell.h"
#include "menus/menu_command.h"
#include "menus/menu_pages.h"
#include "net/lobby.h"
#include "net/menu_peers.h"
#include "platform/app_state.h"
#include "platform/entry/app_main.h"
#include "platform/mouse.h"
#include "platform/services.h"
#include "session/panel_events.h"
#include "session/panel_popups.h"
#include "session/panel_window.h"
#include "session/session_control.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/units.h"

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
    host::trace("script:shot " + name);
}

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
        const bool mobile = lead->type->acceleration != 0;
        std::string object = "script:object " + std::to_string(unit->owner) + " " + std::to_string(unitOffset(unit)) +
                             (mobile ? " mobile" : " fixed") + " " + std::to_string(unit->typeId);
        for (const int32_t v : {box.left, box.top, box.right, box.bottom}) object += " " + std::to_string(v);
        host::trace(object);
        if (unit->owner != static_cast<uint32_t>(view->playerNumber) || !mobile) continue;
        std::string line = "script:unit " + std::to_string(unitOffset(unit));
        for (const int32_t v : {box.left, box.top, box.right, box.bottom, node->world.t[0], node->world.t[1]}) {
            line += " " + std::to_string(v);
        }
        host::trace(line);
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
    } else if (step.verb == "shot") {
        saveShot(step.argument);
    } else if (step.verb == "hold") {
        saveShot(step.argument);
        host::threadSleep(3000);
    } else if (step.verb == "close") {
        post(host::kMsgClose, 0);
    } else if (step.verb == "roster") {
        traceRoster();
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
    if (busy) return;
    busy = true;
    if (tracking && (mouseState.x != trackedX || mouseState.y != trackedY)) tracePointer();
    runScript();
    busy = false;
}

void scriptedShell() {
    const char* script = std::getenv("VELMORA_SCRIPT");
    steps = parse(script != nullptr ? script : "");
    waitingSince = std::chrono::steady_clock::now();
    originalPump = timerServices.msgPump.hook(scriptedPump);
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
