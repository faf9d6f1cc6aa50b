/*
 * Drives the panel of a running session: sessionUpdateView, called on each tick, takes the pointer
 * shape, statistics, camera limits, sounds, keys, mission timer and radar hooks through one fixed
 * sequence. Most texts are bound once as parameters of string table entries, so later code only
 * rewrites the buffers in sessionStats and infoFallback. panelRefreshInfo fills the info panel
 * from the type being placed or else from the local selection; the tick, the command handlers and
 * the window system all reach it. panelInstallRoutines comes first, resetting the shared state and
 * filling the routine slots, and startPanel follows once the panel is built.
 */
#include "session/panel_update.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine3d/camera.h"
#include "gui/gui_state.h"
#include "platform/le_bytes.h"
#include "world/node_pool.h"
#include "world/positional_sound.h"
#include "world/level_load.h"
#include "world/level_file.h"
#include "platform/random.h"
#include "engine3d/map_waves.h"
#include "engine3d/lights.h"
#include "engine3d/map_lattice.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_steering.h"
#include "engine3d/view_window.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/page_container.h"
#include "gui/picture.h"
#include "gui/window_manager.h"
#include "gui/window_ops.h"
#include "platform/keyboard.h"
#include "platform/map_record.h"
#include "platform/markup_text.h"
#include "platform/mouse.h"
#include "platform/services.h"
#include "platform/settings.h"
#include "platform/string_table.h"
#include "session/command_handlers.h"
#include "session/command_queue.h"
#include "session/machine_role.h"
#include "session/message_lines.h"
#include "session/mouse_orders.h"
#include "session/panel_events.h"
#include "session/panel_gauges.h"
#include "session/panel_pictures.h"
#include "session/panel_popups.h"
#include "session/panel_window.h"
#include "session/selection.h"
#include "session/video_messages.h"
#include "session/session_control.h"
#include "world/area_ops.h"
#include "world/building_classes.h"
#include "world/game_clock.h"
#include "world/object_pool.h"
#include "world/object_types.h"
#include "world/players.h"
#include "world/unit_think.h"
#include "world/unit_types.h"
#include "world/units.h"

// Counts the ticks that get past the start barrier, paused ones included. Its low bits pace the
// slower work: effect sounds every 8th tick, the radar's terrain every 32nd and its shown part
// every 4th.
uint32_t panelGuiTicks = 0;
SessionStats sessionStats;

namespace {

// The 32 characters hold any 64-bit value with its sign. textWiden takes the room in bytes, hence
// two per unit here and in the other writers.
void writeDecimal(char16_t* dest, uint32_t units, int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    (void)textWiden(text, dest, 2 * (units));
}

// A signed number with a thousands separator.
void writeGrouped(char16_t* dest, uint32_t units, int32_t value) {
    char digits[16];
    // Widened before the sign is dropped, since negating the lowest 32-bit value would overflow in
    // 32 bits.
    const int64_t v = value;
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(v < 0 ? -v : v));
    char text[32];
    uint32_t n = 0;
    if (v < 0) text[n++] = '-';
    const size_t len = std::strlen(digits);
    for (size_t i = 0; i < len; ++i) {
        // A separator goes in wherever the digits still to come are a multiple of three: 1234567
        // gets one at i = 1 (six left) and at i = 4 (three left), giving 1.234.567. The test i > 0
        // keeps 123456 from starting with one.
        if (i > 0 && (len - i) % 3 == 0) text[n++] = '.';
        text[n++] = digits[i];
    }
    text[n] = 0;
    (void)textWiden(text, dest, 2 * (units));
}

// The per-frame average with two decimal places.
void writeAverage(char16_t* dest, uint32_t units, uint32_t total, uint32_t divisor) {
    // Works in whole hundredths and cuts off the rest: a total of 1000 over 3 frames gives 33333,
    // shown as 333.33. The product is formed in 64 bits so that a large total cannot wrap. The
    // divisor must not be 0; sessionDrawStats passes 1 for a second without frames.
    const uint64_t hundredths = uint64_t{total} * 100 / divisor;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    (void)textWiden(text, dest, 2 * (units));
}

uint32_t length16(const char16_t* s) {
    uint32_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Appends as much of the text as fits before the buffer's last place.
bool append(char16_t* out, uint32_t units, uint32_t& at, const char16_t* text, uint32_t n) {
    // All or nothing: a text that does not fit together with its terminator changes neither the
    // buffer nor the position. With 10 units and 6 used, 3 more characters fit and 4 do not.
    if (at + n + 1 > units) return false;
    std::copy_n(text, n, out + at);
    at += n;
    out[at] = 0;
    return true;
}

}  // namespace

// Joins the participants' names with their wishes into one list and returns how many went in. Each
// name is first built as a piece with its separator and marks, so the list is never cut in the
// middle of an entry. The result is terminated whenever there is room for at least one unit.
uint32_t statsJoinNames(char16_t* out, uint32_t units, const uint32_t* participants, uint32_t count) {
    if (units == 0) return 0;
    out[0] = 0;
    uint32_t at = 0, written = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = participants[i];
        char16_t piece[64] = {};
        uint32_t n = 0;
        auto put = [&](char16_t c) {
            // Characters beyond the 63rd are dropped, which leaves the piece's last place zero.
            if (n + 1 < std::size(piece)) piece[n++] = c;
        };
        // The separator belongs to the piece that follows it, so an entry that does not fit leaves
        // no loose comma at the end.
        if (written > 0) {
            put(u',');
            put(u' ');
        }
        const char16_t* name = sessionPeerRoutines.participantName(p);
        // A participant without a name still gets an entry, made of its marks alone.
        for (uint32_t k = 0; name != nullptr && k < kControlNameUnits && name[k] != 0; ++k) put(name[k]);
        const PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(p));
        if (block != nullptr) {
            if ((block->wishes & kWishPause) != 0) {
                put(u' ');
                put(u' ');
                put(u'P');
            }
            // Speeds 0 and 1 get no mark. The number is held to one digit, so a wish of 12 reads
            // x9.
            if (block->speedWish > 1) {
                put(u' ');
                put(u' ');
                put(u'x');
                put(static_cast<char16_t>(u'0' + std::min(block->speedWish, 9u)));
            }
            if ((block->wishes & kWishSlowFrames) != 0) {
                for (char16_t c : {u' ', u' ', char16_t{0x8004}, char16_t{0x8003}, u'W', char16_t{0x8005}}) put(c);
            }
        }
        // The first entry that does not fit ends the list; shorter ones after it are not tried.
        if (!append(out, units, at, piece, n)) break;
        ++written;
    }
    return written;
}

// Refreshes every statistics text and the player list. The frame figures change only when the
// countdown runs out, the camera, memory, clock and player texts on every call. The buffers are
// parameters of texts bound in panelInstallRoutines, so they are rewritten in place and must not
// move.
void sessionDrawStats() {
    SessionStats& s = sessionStats;
    ViewRecord* view = sessionView;
    // A countdown already at 0 counts as run out and is not decremented, so it cannot wrap around.
    if (s.countdown == 0 || --s.countdown == 0) {
        s.countdown = kStatsCountdownStart;
        // The renderer's counters of the last second: frames painted and the
        // triangles, state changes and uploads of those frames.
        CameraState& counters = cameraState;
        const uint32_t frames = counters.frameCounter;
        s.lastFrames = frames;
        // A second without frames would otherwise divide by zero in the averages.
        const uint32_t d = frames == 0 ? 1 : frames;
        writeDecimal(s.texts[0].data(), kStatsTextUnits, frames);
        writeAverage(s.texts[1].data(), kStatsTextUnits, counters.triangleCounter, d);
        writeAverage(s.texts[2].data(), kStatsTextUnits, counters.stateChangeCounter, d);
        writeAverage(s.texts[3].data(), kStatsTextUnits, counters.uploadCounter, d);
        // Bit 0 of slowReported remembers that the slow state was reported, so a command goes out
        // only when the rate crosses the limit: argument 2 on becoming slow, 0 on recovering. A
        // rate of exactly kSlowFrames counts as slow.
        if ((s.slowReported & 1) == 0 && frames <= kSlowFrames) {
            cmdIssue(GameCommandNumber::cmdReportSlowFrames, 2, 0, 0);
            s.slowReported |= 1;
        } else if ((s.slowReported & 1) != 0 && frames > kSlowFrames) {
            cmdIssue(GameCommandNumber::cmdReportSlowFrames, 0, 0, 0);
            s.slowReported &= ~1u;
        }
        // Cleared only after the texts and the slow test have used them, so that the next interval
        // counts its own frames alone.
        counters.frameCounter = counters.triangleCounter = 0;
        counters.stateChangeCounter = counters.uploadCounter = 0;
    }
    if (view != nullptr) {
        const CamEye eye = camGetEye(view);
        const CamAngles angles = camGetAngles(view);
        writeGrouped(s.texts[4].data(), kStatsTextUnits, eye.x);
        writeGrouped(s.texts[5].data(), kStatsTextUnits, eye.y);
        writeGrouped(s.texts[6].data(), kStatsTextUnits, eye.z);
        writeGrouped(s.texts[7].data(), kStatsTextUnits, angles.focalFactor);
        writeGrouped(s.texts[8].data(), kStatsTextUnits, angles.yaw);
        writeGrouped(s.texts[9].data(), kStatsTextUnits, angles.pitch);
        // The ground position under the pointer holds only where the pick met terrain; elsewhere
        // both texts show a dash.
        if (view->pick.terrainDepth != kViewNoDepth) {
            writeGrouped(s.texts[10].data(), kStatsTextUnits, view->pick.groundX);
            writeGrouped(s.texts[11].data(), kStatsTextUnits, view->pick.groundY);
        } else {
            (void)textWiden("-", s.texts[10].data(), 2 * (kStatsTextUnits));
            (void)textWiden("-", s.texts[11].data(), 2 * (kStatsTextUnits));
        }
    }
    const uint32_t free = memoryServices.memFreeTotal().value_or(0);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", free);
    (void)textWiden(hex, s.texts[12].data(), 2 * (kStatsTextUnits));
    // Started minutes count as whole ones, at 1200 ticks each: tick 0 gives 0, ticks 1 to 1200
    // give 1 and tick 1201 gives 2. The sum is taken in 64 bits so that the rounding cannot wrap.
    const uint32_t minutes = static_cast<uint32_t>((uint64_t{simClock.TickCount} + 1199) / 1200);
    s.texts[13].fill(0);
    // The minute of the hour goes first, then the hours: 75 minutes are passed as 15 and 1.
    localeServices.clockFormatTime(s.texts[13].data(), minutes % 60, minutes / 60);

    // The player list.
    s.playerList.fill(0);
    uint32_t at = 0;
    const bool network = (netMode & kNetModeNetwork) != 0;
    // Begins at 1, so player 0 is never listed.
    for (uint32_t p = 1; p < kPlayerCount; ++p) {
        const uint8_t state = playerWorld.PlayerStates[p];
        if (state != kPlayerPlaying && state != kPlayerJustDefeated) continue;
        const PlayerRecord& record = playerWorld.records[p];
        writeDecimal(s.score.data(), static_cast<uint32_t>(s.score.size()),
                     int64_t{record.economyScore} + record.militaryScore);
        // Text 0x21d4 stands in when no participant's name could be joined, as outside a network
        // game; 0x21d3 takes the joined names as its parameter.
        TextId namesText = 0x21d4;
        if (network) {
            std::array<uint32_t, kControlBlocks> ofParty{};
            uint32_t found = 0;
            // Held to the size of ofParty, which has one place for each control block.
            const uint32_t count = std::min(sessionPeerRoutines.participantCount(), kControlBlocks);
            for (uint32_t q = 0; q < count; ++q) {
                const PlayerControlBlock* block = controlBlockOf(static_cast<int32_t>(q));
                // Several participants may control one side, so all whose block names this side
                // are gathered for a single line.
                if (block != nullptr && block->side == p) ofParty[found++] = q;
            }
            if (statsJoinNames(s.names.data(), static_cast<uint32_t>(s.names.size()), ofParty.data(), found) > 0) {
                namesText = 0x21d3;
            }
        }
        Result<char16_t*> names = textById(namesText);
        if (names && namesText == 0x21d3) textBindParam(*names, s.names.data(), 0);
        Result<char16_t*> side = textById(0x2173 + record.colour);
        Result<char16_t*> line = textById(0x21d2);
        if (!line) continue;
        if (side) textBindParam(*line, *side, 0);
        if (names) textBindParam(*line, *names, 1);
        textBindParam(*line, s.score.data(), 2);
        // The line is copied out before the next player is handled, because the line text, the
        // score and the names buffer are used again for each player.
        std::array<char16_t, kPlayerLineBytes / 2> lineText{};
        (void)textCopy(*line, lineText.data(), 2 * (static_cast<uint32_t>(lineText.size())));
        if (!append(s.playerList.data(), kPlayerListUnits, at, lineText.data(), length16(lineText.data()))) break;
    }
}

// ---- The info panel ---------------------------------------------------------------------

namespace {

// The info texts' parameters, bound into the texts when a level starts.
std::array<std::array<char16_t, 64>, kPanelInfoParams> infoFallback{};

// The ten parameter buffers: title, hit points, three part lines,
// production, cost, time, energy, research.
char16_t* infoBuffer(uint32_t n) { return infoFallback[n].data(); }
// Must equal the inner array size of infoFallback: the writers take it as the room in each buffer.
constexpr uint32_t kInfoUnits = 64;

// Emptied first, so that an id without a text leaves a blank and not what the previous unit
// showed.
void infoText(uint32_t n, TextId id) {
    char16_t* out = infoBuffer(n);
    out[0] = 0;
    if (Result<char16_t*> t = textById(id)) (void)textCopy(*t, out, 2 * (kInfoUnits));
}
void infoNumber(uint32_t n, int64_t v) { writeDecimal(infoBuffer(n), kInfoUnits, v); }
void infoDash(uint32_t n) { (void)textWiden("-", infoBuffer(n), 2 * (kInfoUnits)); }

// Switches the info panel's page only when another one is showing, but marks it for repainting
// every time, since the values on the same page may have changed.
void showKind(PanelWindow* panel, uint32_t page) {
    Window* kinds = panelRecord(panel, kPanelUnitInfoKinds);
    const std::optional<uint32_t> now = pageCurrent(kinds);
    if (!now || *now != page) pageSelect(kinds, page);
    winMarkDirty(kinds);
}

// Without a view the side is 0xffffffff, so a missing view is not mistaken for player 0.
uint32_t viewSide() {
    return sessionView != nullptr ? static_cast<uint32_t>(sessionView->playerNumber) : 0xffffffffu;
}

// The name text of a unit type (its first part's object type for the side).
TextId typeNameText(const UnitType* type, uint32_t side) {
    if (type == nullptr || type->rootPart == nullptr) return kTextIdEmpty;
    Result<ObjectType*> object = unitPartObjectType(type->rootPart, side);
    if (!object) return kTextIdEmpty;
    // Object names follow one another from 0x18004f, indexed by the object's nameText. A type
    // without a root part, or without an object for this side, has already returned the empty
    // text.
    return 0x18004f + (*object)->nameText;
}

// The id of a group's text by a name number; past the group's end, the
// group's first text.
uint32_t infoGroupText(uint32_t first, uint32_t count, uint32_t nameNumber) {
    return nameNumber < count ? first + nameNumber : first;
}

// The type's portrait in a status picture; a type without one keeps the
// panel's own sheet, on which the unit's bars are still drawn.
void showPicture(UnitStatusBars* bars, const SpriteSet* portrait) {
    bars->imageSet = portrait != nullptr ? portrait : panelSheets.panel;
    bars->image = 0;
}

// Shows a type that can be built, with figures for the given side because hit points, energy
// demand and part objects are looked up per side. The type must not be null; panelRefreshInfo
// tests that before the call.
void fillBuildItem(PanelWindow* panel, const UnitType* type, uint32_t side) {
    showKind(panel, 3);
    auto* picture = panelAt<Picture>(panel, kPanelItemPicture);
    picture->imageSet = type->largePortrait;
    picture->image = 0;
    infoNumber(1, unitTypeHitPoints(type, side));
    // Price and energy are kept in sixteenths of the number shown and the build time in
    // thirty-seconds, rounded down: a price of 808 shows as 50, a build time of 320 as 10.
    infoNumber(6, type->price >> 4);
    infoNumber(7, type->buildTime >> 5);
    infoNumber(8, unitTypeEnergyDemand(type, side) >> 4);
    infoText(0, typeNameText(type, side));
    // The first part line starts with text 0x18004e and the other two start empty, which is what
    // remains for a type without parts. The loop then replaces a line for each of the first three
    // parts it can resolve.
    infoText(2, 0x18004e);
    infoBuffer(3)[0] = infoBuffer(4)[0] = 0;
    for (uint32_t i = 0; i < type->partCount && i < 3; ++i) {
        Result<ObjectType*> part = unitPartObjectType(&type->parts[i], side);
        if (part) infoText(2 + i, 0x18004f + (*part)->nameText);
    }
    auto* text = panelAt<TextBox>(panel, kPanelItemText);
    // A type without a root part takes a failed result here, which leads to description number 0
    // below.
    Result<ObjectType*> lead = type->rootPart != nullptr ? unitPartObjectType(type->rootPart, side)
                                                          : Result<ObjectType*>(failWith(0));
    text->text = infoDescriptionText(lead ? (*lead)->nameText : 0);
    winMarkDirty(text);
}

// True as soon as one option of the type has a tech its owner can research now. Options are
// numbered from 1, and a tech of 0 marks an option that has none.
bool anyOptionResearchable(const ObjectType* type, uint32_t owner) {
    for (uint32_t k = 1; k <= kOptionTechs; ++k) {
        const uint32_t t = objTypeOptionTech(type, k);
        if (t != 0 && playerCanResearch(owner, t)) return true;
    }
    return false;
}

// Shows a single selected unit: its bars, figures, parts and current activity. The buffers get
// their resting values first, and research, attachments and production then overwrite those that
// apply, so the order of the steps decides what is seen.
void fillOneUnit(PanelWindow* panel, UnitRecord* unit) {
    ObjectRecord* lead = unit->lead;
    const UnitType* type = playerFindUnitType(unit->typeId);
    // A unit whose type the level does not know shows nothing.
    if (lead == nullptr || lead->type == nullptr || type == nullptr) {
        showKind(panel, 0);
        return;
    }
    Window* options = panelRecord(panel, kPanelInfoOptionsButton);
    // The options button works only when the object is not open elsewhere, as seen from the local
    // player, and there is something left to research.
    const bool elsewhere = playerObjectOpenElsewhere(lead, localPlayerIndex);
    const bool on = !elsewhere && anyOptionResearchable(lead->type, unit->owner);
    options->flags = on ? (options->flags & ~kWinDisabled) : (options->flags | kWinDisabled);
    showKind(panel, 1);
    auto* bars = panelAt<UnitStatusBars>(panel, kPanelOneUnitBars);
    showPicture(bars, type->largePortrait);
    bars->unit = unit;
    infoNumber(1, unitHitPoints(unit));
    infoNumber(8, unitEnergySupplied(unit) >> 4);
    TextId status = infoStatusText(lead->type->nameText);
    infoText(0, 0x18004f + lead->type->nameText);
    infoText(2, 0x18004e);
    infoBuffer(3)[0] = infoBuffer(4)[0] = 0;
    infoDash(5);
    infoDash(9);
    // The tech number is checked against kTechCount before a text id is made from it. Tech texts
    // lie two apart, so tech 5 reads 0x30000a. Research also replaces the status text chosen
    // above.
    if ((lead->flags & kObjResearching) != 0 && lead->research[0] < kTechCount) {
        status = infoResearchText(lead->type->nameText);
        infoText(9, 0x300000 + 2 * lead->research[0]);
    }
    // Counts lines filled, not slots visited, so empty slots leave no gaps: children in slots 1
    // and 4 fill the first and second part lines.
    uint32_t line = 0;
    for (uint32_t i = 0; i < kObjectAttachmentSlots && line < 3; ++i) {
        const ObjectRecord* child = lead->slots[i].child;
        if (child == nullptr || child->type == nullptr) continue;
        infoText(2 + line++, 0x18004f + child->type->nameText);
    }
    // What the building is doing: an extractor's count, a producer's product.
    bool producing = false;
    // Runs after the attachments on purpose: an extractor's number takes the first part line,
    // replacing whatever name stood there. Classes 11 and 13 share one state word and class 22 has
    // its own, but the product's type is read from the same word for all three.
    switch (lead->type->objectClass) {
    case 14:
        infoNumber(2, static_cast<int32_t>(objClassWord(*lead, kExtractorYield)));
        break;
    case 11:
    case 13:
        producing = objClassWord(*lead, kProduceState) == kFactoryBuilding;
        break;
    case 22:
        producing = objClassWord(*lead, kAirfieldProducing) == 1;
        break;
    default:
        break;
    }
    // A product the level does not know (a damaged save) leaves the line at "-".
    const UnitType* product = producing ? playerFindUnitType(objClassWord(*lead, kProduceType)) : nullptr;
    if (product != nullptr && product->rootPart != nullptr) {
        if (Result<ObjectType*> first = unitPartObjectType(product->rootPart, unit->owner)) {
            infoText(5, 0x18004f + (*first)->nameText);
            // A product with a name number below 8 moves the status text on by that number, so
            // status 0x180030 with product 3 becomes 0x180033. From 8 up the status stays as it
            // was.
            if ((*first)->nameText < 8) status += (*first)->nameText;
        }
    }
    auto* text = panelAt<TextBox>(panel, kPanelOneUnitText);
    text->text = status;
    winMarkDirty(text);
}

void fillGroup(PanelWindow* panel) {
    showKind(panel, 2);
    uint32_t entry = 0;
    for (UnitRecord* unit : *localSelection) {
        // Null entries take up no bar, and units beyond the last bar are passed over.
        if (unit == nullptr || entry >= kSeveralUnitBars) continue;
        auto* bars = panelAt<UnitStatusBars>(panel, kPanelSeveralBarsFirst + int32_t(entry++));
        const UnitType* type = playerFindUnitType(unit->typeId);
        showPicture(bars, type != nullptr ? type->smallPortrait : nullptr);
        bars->unit = unit;
    }
    // The bars left over are emptied, so that none keeps a pointer to a unit of an earlier, larger
    // selection.
    for (; entry < kSeveralUnitBars; ++entry) {
        auto* bars = panelAt<UnitStatusBars>(panel, kPanelSeveralBarsFirst + int32_t(entry));
        bars->image = 0;
        bars->unit = nullptr;
    }
}

// The info panel's request word: set while the map view's pointer places a
// construction, cleared by the window system at the next pointer move (which
// refreshes the info panel then).
uint32_t hoverWord = 0;
// Counts only while hoverWord is set. The window system clears the word but not this pointer, so
// it is read through placedTypeShown.
const UnitType* placedType = nullptr;

const UnitType* placedTypeShown() { return hoverWord != 0 ? placedType : nullptr; }

// Keeps type and word in step; a null type ends the display at the next refresh.
void showPlacedType(const UnitType* type) {
    placedType = type;
    hoverWord = type != nullptr ? 1 : 0;
}

}  // namespace

// The three groups lie directly behind one another: 0x18002c to 0x18003b, 0x18003c to 0x180044 and
// 0x180045 to 0x18004d. Without the limit, name number 16 would give 0x18003c, the first research
// text; with it, the result is 0x18002c.
uint32_t infoStatusText(uint32_t nameNumber) { return infoGroupText(0x18002c, 16, nameNumber); }
uint32_t infoResearchText(uint32_t nameNumber) { return infoGroupText(0x18003c, 9, nameNumber); }
uint32_t infoDescriptionText(uint32_t nameNumber) { return infoGroupText(0x180045, 9, nameNumber); }

// Chooses what the info panel shows: a type being placed comes before any selection, then nothing,
// one unit or a group. Without a panel it does nothing, so it may be called at any time.
void panelRefreshInfo() {
    PanelWindow* panel = panelWindow;
    if (panel == nullptr) return;
    const uint32_t side = viewSide();
    const UnitType* requested = placedTypeShown();
    if (requested != nullptr) {
        fillBuildItem(panel, requested, side);
        return;
    }
    uint32_t count = 0;
    UnitRecord* last = nullptr;
    if (localSelection != nullptr) {
        for (UnitRecord* unit : *localSelection) {
            if (unit == nullptr) continue;
            ++count;
            last = unit;
        }
    }
    // The count is tested first because last is null when nothing is selected. Only the last
    // unit's owner is compared with the view's side.
    if (count == 0 || last->owner != side) {
        showKind(panel, 0);
    } else if (count == 1) {
        fillOneUnit(panel, last);
    } else {
        fillGroup(panel);
    }
}

// ---- The tick ---------------------------------------------------------------------------

namespace {

constexpr int32_t kLatticeMargin = 8;

// The camera target within 8 cells of the map.
void boundCamera(ViewRecord* view) {
    // A view without a map has no size to hold the camera to.
    if (view->map == nullptr) return;
    ViewCamera& cam = view->camera;
    const LatticePoint at = mapWorldToLattice(cam.targetX, cam.targetY);
    const ConstMapRecordView map = ConstMapRecordView::of(view->map);
    const int64_t width = map.width(), height = map.height();
    // Lattice positions carry 12 fraction bits; the shift leaves whole cells, and only these are
    // compared with the limits.
    const int64_t column = at.column >> 12, row = at.row >> 12;
    const int64_t c = std::clamp<int64_t>(column, -kLatticeMargin, width + kLatticeMargin);
    const int64_t r = std::clamp<int64_t>(row, -kLatticeMargin, height + kLatticeMargin);
    if (c == column && r == row) return;
    // Turns cells back into world units on the slanted lattice: a column is 2305 along x, a row
    // 1152 along x and -1999 along y.
    const int64_t x = 2305 * c + 1152 * r, y = -1999 * r;
    // The shift is the distance between the two cells, so the target keeps its place within its
    // cell. On a map 100 high, row 110 is held to 108, which gives dx = -2304 and dy = 3998.
    const int64_t dx = x - (2305 * column + 1152 * row), dy = y - (-1999 * row);
    cam.targetX = static_cast<int32_t>(cam.targetX + dx);
    cam.targetY = static_cast<int32_t>(cam.targetY + dy);
    // The eye moves by the same amount as the target, which keeps the viewing angle and distance.
    cam.eyeX = static_cast<int32_t>(cam.eyeX + dx);
    cam.eyeY = static_cast<int32_t>(cam.eyeY + dy);
    camChanged(view);
}

void steerByKeys(ViewRecord* view) {
    // The scroll step per tick comes from the settings. The keys are tested one by one, so two
    // held together scroll diagonally and opposite ones cancel out.
    const auto s = static_cast<int32_t>(settingValue(0x48));
    bool scrolled = false;
    if (keyHeld(kKeyLeft)) camScroll(view, 0, -s), scrolled = true;
    if (keyHeld(kKeyRight)) camScroll(view, 0, s), scrolled = true;
    if (keyHeld(kKeyUp)) camScroll(view, -s, 0), scrolled = true;
    if (keyHeld(kKeyDown)) camScroll(view, s, 0), scrolled = true;
    // Once after all four keys, and only if one of them moved the camera.
    if (scrolled) camRetarget(view);
    ViewCamera& cam = view->camera;
    // Turns about the present target; each key below changes one of distance, yaw and pitch and
    // passes the other two as the camera holds them.
    auto orbit = [&](int32_t distance, Angle16 yaw, int32_t pitch) {
        camSetOrbit(view, cam.targetX, cam.targetY, cam.targetZ, distance, yaw, pitch);
    };
    // Pitch and distance stop at the camera's own limits, while yaw wraps within 16 bits: 0x200
    // less 0x400 becomes 0xfe00.
    if (keyHeld(kKeyPageUp)) orbit(cam.distance, cam.yaw, std::max(cam.pitch - 0x400, cam.pitchMin));
    if (keyHeld(kKeyPageDown)) orbit(cam.distance, cam.yaw, std::min(cam.pitch + 0x400, cam.pitchMax));
    if (keyHeld(kKeyInsert)) orbit(cam.distance, (cam.yaw - 0x400) & 0xffff, cam.pitch);
    if (keyHeld(kKeyDelete)) orbit(cam.distance, (cam.yaw + 0x400) & 0xffff, cam.pitch);
    if (keyHeld(kKeyHome)) orbit(std::max(cam.distance - 0x800, cam.distanceMin), cam.yaw, cam.pitch);
    if (keyHeld(kKeyEnd)) orbit(std::min(cam.distance + 0x800, cam.distanceMax), cam.yaw, cam.pitch);
}

}  // namespace

namespace {

void nothingToDo() {}
// Hands over to the map view's edge scrolling. The tick takes a result other than 0 as the pointer
// shape.
uint32_t noEdgeScroll(ViewRecord* view) { return viewEdgeScroll(view); }

}  // namespace

// Each slot set here starts with a function that can be called, so sessionUpdateView calls them
// without testing for null.
PanelTickRoutines panelTickRoutines{
    .watchdogs = nothingToDo,
    .radarUpdateView = nothingToDo,
    .radarDrawTerrain = nothingToDo,
    .radarDrawShown = nothingToDo,
    .edgeScroll = noEdgeScroll,
};

namespace {

// The mission timer's text: minutes padded with blanks, seconds with zeros.
std::array<char16_t, 16> timerText{};

// Shows the first running timer among the level's condition records, or disables the picture when
// there is none. The records are read again at every call, so the display follows the header copy
// without state of its own.
void showMissionTimer(PanelWindow* panel) {
    Window* picture = panelRecord(panel, kPanelSidePicture);
    auto* caption = panelAt<Caption>(panel, kPanelSideCaption);
    const uint8_t* header = levelState.headerCopy.get();
    std::optional<uint32_t> shown;
    // The copy must hold all 64 records of 16 bytes before any of them is read.
    if (header != nullptr && levelState.headerCopyBytes >= lev::kConditions + 64 * 16) {
        for (uint32_t k = 0; k < 64 && !shown; ++k) {
            const uint8_t* record = header + lev::kConditions + k * 16;
            const uint32_t value = loadLe32(record + 8);
            // The low bit of the record's first byte is ignored, so 0x14 and 0x15 both match. A
            // value of 0 is passed over and the search goes on.
            if ((record[0] & 0xfe) == 0x14 && value != 0) shown = value;
        }
    }
    const uint32_t before = picture->flags;
    if (!shown) {
        picture->flags |= kWinDisabled;
    } else {
        picture->flags &= ~kWinDisabled;
        // Only the minutes are capped: 125 seconds show as " 2:05", and 6100 seconds, which are
        // 101 minutes and 40 seconds, as 99:40.
        const uint32_t minutes = std::min(*shown / 60, 99u), seconds = *shown % 60;
        char text[16];
        std::snprintf(text, sizeof text, "%2u:%02u", minutes, seconds);
        (void)textWiden(text, timerText.data(), 2 * (static_cast<uint32_t>(timerText.size())));
        // The caption reads its text through the pointer, which is why timerText has static
        // storage.
        caption->state |= kTextIsPointer;
        caption->textMarkup = timerText.data();
        winMarkDirty(caption);
    }
    if (picture->flags != before) winMarkDirty(picture);
}

// The effect sounds every 8th tick, and the ambient voice.
void effectSounds(ViewRecord* view) {
    if ((panelGuiTicks & 7) == 0) {
        cueClearAll();
        for (SceneNode* node = view->activeHead; node != nullptr; node = node->next) {
            // A node whose kind lies beyond the method table is left out, as the kind is used as
            // an index.
            if (node->kind < nodeKindMethods.sound.size()) nodeKindMethods.sound[node->kind](view, node);
        }
        cueUpdateLoops();
        panelRefreshInfo();
    }
    LevelSounds& sounds = levelSounds;
    // The ambient voice alternates between two phases. At 0 or below it waits for the playing
    // sample to end and then draws a pause of 1 to 64 ticks; above 0 it counts that pause down and
    // starts the next sample on reaching 0. An empty slot or a failed start leaves no voice, so
    // the next tick simply draws a new pause.
    if (sounds.soundCountdown <= 0) {
        if (sounds.soundPlaying != 0 && soundServices.sndIsPlaying(sounds.soundPlaying)) return;
        sounds.soundPlaying = 0;
        // The main generator: the shared one belongs to the world.
        sounds.soundCountdown = static_cast<int32_t>(randNextMain() & 0x3f) + 1;
        return;
    }
    if (--sounds.soundCountdown != 0) return;
    const SoundObject sample = sounds.sounds[randNextMain() & 3];
    if (sample == 0) return;
    const uint32_t volume = settingValue(0x24);
    if (Result<SoundVoice> voice = soundServices.sndPlay(sample, volume, volume)) sounds.soundPlaying = *voice;
}

}  // namespace

// Plays the music in the same two phases as the ambient voice, with its own countdown and voice.
// The difference lies in the choice: the candidates are scored when the pause ends, so the piece
// fits the situation at that moment.
void sessionMusicStep(const ViewRecord* view) {
    LevelSounds& m = levelSounds;
    if (m.musicCountdown <= 0) {
        if (m.musicPlaying != 0 && soundServices.sndIsPlaying(m.musicPlaying)) return;
        m.musicPlaying = 0;
        // The main generator: the shared one belongs to the world.
        m.musicCountdown = static_cast<int32_t>(randNextMain() & 0x3f) + 1;
        return;
    }
    if (--m.musicCountdown != 0) return;
    // The candidate that suits what the side has now; the earlier one of
    // equal scores, nothing when none scores above 0.
    int32_t bestScore = 0;
    std::optional<uint32_t> best;
    for (uint32_t k = 0; k < kLevelSoundSlots; ++k) {
        const int32_t score = sessionScoreAmbient(view, m.musicCandidates[k]);
        if (score > bestScore) bestScore = score, best = k;
    }
    if (!best) return;
    m.musicChosen = m.musicCandidates[*best];
    const SoundObject sample = m.music[*best];
    if (sample == 0) return;
    // The volume is read once, at the start; sessionMusicLevels changes it for a piece already
    // playing.
    const uint32_t volume = settingValue(0x2c);
    if (Result<SoundVoice> voice = soundServices.sndPlay(sample, volume, volume)) m.musicPlaying = *voice;
}

void sessionMusicOff() {
    LevelSounds& m = levelSounds;
    if (m.musicPlaying != 0) (void)soundServices.sndStopVoice(m.musicPlaying);
    m.musicPlaying = 0;
    // With 1 left, the next music step reaches 0 at once and chooses a new piece without a pause.
    m.musicCountdown = 1;
}

void sessionMusicLevels(uint32_t level) {
    if (levelSounds.musicPlaying != 0) soundServices.sndSetVoiceLevels(levelSounds.musicPlaying, level, level);
}

// Finds the window under the pointer and returns the shape its hover routine asks for. The result
// is 0 without a panel, outside the root window, or where no window answers the hit test.
uint32_t panelPointerShape(PanelWindow* panel) {
    if (panel == nullptr) return 0;
    Window* root = panelRecord(panel, kPanelRoot);
    const int32_t x = mouseState.x, y = mouseState.y;
    if (root == nullptr || !winContains(root, x, y)) return 0;
    Window* under = root->windowClass->hitTest(root, x, y);
    return under != nullptr ? under->windowClass->hover(under, x, y) : 0;
}

// The panel's tick. Watchdogs run first and in every state; while the start barrier stands, only
// the radar's view follows. A paused session still gets statistics, pointer, edge scrolling and
// sounds, and skips what comes after the pause test.
void sessionUpdateView(Window* root) {
    PanelWindow* panel = panelFromControl(root);
    if (panel == nullptr) return;
    panelTickRoutines.watchdogs();
    if ((sessionFlags & kSessionStartBarrier) != 0) {
        panelTickRoutines.radarUpdateView();
        return;
    }
    ViewRecord* view = panelAt<ViewRecord>(panel, kPanelView);
    // The build area while a construction is placed.
    const PlayerControlBlock* local = controlBlockOf(static_cast<int32_t>(localPlayerIndex));
    // kSessionBuildArea records that the map is coloured for placing. Once placing has ended, the
    // flag is dropped and the plain colour put back a single time, not on every tick.
    if ((sessionFlags & kSessionBuildArea) != 0 && (sessionFlags & kSessionPlacing) == 0) {
        sessionFlags &= ~kSessionBuildArea;
        if (view->map != nullptr) areaSetColourAll(view->map, 0xffffffffu);
    } else if ((sessionFlags & kSessionPlacing) != 0 && local != nullptr && local->placing != nullptr &&
               view->map != nullptr) {
        // Coloured at once when placing begins, then again on every 8th tick of the simulation
        // clock, as the ground that can be built on may change meanwhile.
        if ((sessionFlags & kSessionBuildArea) == 0 || (simClock.TickCount & 7) == 0) {
            sessionFlags |= kSessionBuildArea;
            // The whole map is greyed before the build area is drawn; the other way round the grey
            // would cover it.
            areaSetColourAll(view->map, 0xff808080u);
            unitShowBuildArea(view, local->placing);
        }
    }
    // The pointer takes the shape the window under it asks for.
    uint32_t shape = panelPointerShape(panel);
    panelGuiTicks += 1;
    msgLineCollect(panelAt<PanelHotspot>(panel, kPanelMessageLine), 8);
    sessionDrawStats();
    // Edge scrolling, unless the view frames a selection, steers off, is
    // dimmed or the right button is held.
    const std::optional<uint32_t> areaPage = pageCurrent(panelRecord(panel, kPanelGameArea));
    // The game area must also be on its page 0; on another page the pointer at the edge does not
    // scroll.
    if ((view->state & (kViewDragFrame | kViewSteeringOff | kViewRightHeld)) == 0 &&
        (view->flags & kWinDisabled) == 0 && areaPage && *areaPage == 0) {
        if (const uint32_t scroll = panelTickRoutines.edgeScroll(view); scroll != 0) shape = scroll;
    }
    // A number beyond the pointer file's shapes leaves the pointer as it is.
    (void)mouseServices.mouseSetShape(shape);
    // Follows edge scrolling, so that its movement is held to the map in the same tick. Movement
    // by keys comes later and is held at the next tick.
    boundCamera(view);
    mapAnimateWaves();
    // Bit 0 switches the effect sounds and bit 1 the music.
    const uint32_t switches = settingValue(0x20);
    if ((switches & 1) != 0) effectSounds(view);
    if ((switches & 2) != 0) sessionMusicStep(view);
    if ((sessionFlags & kSessionPaused) != 0) {
        panelTickRoutines.radarUpdateView();
        return;
    }
    const std::optional<uint32_t> dialog = pageCurrent(panelRecord(panel, kPanelDialogPages));
    // The building options are filled again on every unpaused tick while their dialog page is
    // open.
    if (dialog && *dialog == 2) panelFillBuildingOptions(panel);
    lightUpdate(static_cast<int32_t>(gameSpeed));
    steerByKeys(view);
    showMissionTimer(panel);
    // Terrain comes before what is shown on it, and the view update comes last. On ticks divisible
    // by 32 all three run.
    if ((panelGuiTicks & 0x1f) == 0) panelTickRoutines.radarDrawTerrain();
    if ((panelGuiTicks & 3) == 0) panelTickRoutines.radarDrawShown();
    panelTickRoutines.radarUpdateView();
}

// Static, because the session keeps a pointer to it through panelCallbacks. panelInstallRoutines
// may copy other callbacks into it.
WindowCallbacks panelCallbacksTable{.onTick = sessionUpdateView};

namespace {

const WindowCallbacks* panelCallbacks() { return &panelCallbacksTable; }
void refreshInfo() { panelRefreshInfo(); }

// After the panel is built and the level loaded: the info texts' parameters
// and the four popups.
void bindInfoParams() {
    // Emptied before binding, so that no text shows values of an earlier level. All ten buffers
    // are bound to each text in the range, whichever of them it uses.
    for (auto& b : infoFallback) b.fill(0);
    for (TextId id = kPanelInfoTextFirst; id <= kPanelInfoTextLast; ++id) {
        Result<char16_t*> text = textById(id);
        if (!text) continue;
        for (uint32_t n = 0; n < kPanelInfoParams; ++n) textBindParam(*text, infoFallback[n].data(), n);
    }
}

// The order matters: the parameters are emptied and bound first, and the closing refresh then
// fills them for the current selection.
void startPanel() {
    bindInfoParams();
    // The pause label shows the player list.
    if (panelWindow != nullptr) {
        auto* label = panelAt<TextBox>(panelWindow, kPanelPauseLabel);
        label->state |= kTextIsPointer;
        // The label points at the list buffer itself, so each sessionDrawStats call renews its
        // text with no further binding.
        label->textMarkup = sessionStats.playerList.data();
    }
    popupRebuildAll();
    panelRefreshInfo();
}

// The local player's stocks and energy on the resource display's three
// gauges (resource A, resource B, the energy demand against the capacity
// with the supply as its second mark) and resource A's stock as the
// caption's number. A stock in debt shows as an empty bar.
void setGauge(int32_t index, int32_t value, int32_t capacity, int32_t second) {
    // The caller must make sure that the panel exists; showStocks does so.
    auto* g = panelAt<PanelGauge>(panelWindow, index);
    const auto positive = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); };
    // Compares the values as they would be stored, so a stock sinking from -10 to -20 stays 0 and
    // causes no repaint.
    if (g->value == positive(value) && g->capacity == positive(capacity) && g->secondValue == positive(second)) return;
    g->value = positive(value);
    g->capacity = positive(capacity);
    g->secondValue = positive(second);
    winMarkDirty(g);
}

void showStocks(const PlayerStockFigures& f) {
    if (panelWindow == nullptr) return;
    setGauge(kPanelGaugeFirst + 0, f.stockA, f.capacityA, 0);
    setGauge(kPanelGaugeFirst + 1, f.stockB, f.capacityB, 0);
    setGauge(kPanelGaugeFirst + 2, f.energyDemand, f.energyCapacity, f.energyBaseShown);
    if (char16_t* caption = panelTexts.resourceCaption) {
        char16_t text[kPanelShortUnits]{};
        // The number keeps its sign, unlike the gauge: a stock of -50 gives an empty bar and the
        // caption -50.
        writeDecimal(text, kPanelShortUnits, f.stockA);
        // Compares the full width, terminators included. That works because text starts zeroed,
        // which leaves no stray characters behind a shorter number.
        if (std::char_traits<char16_t>::compare(text, caption, kPanelShortUnits) != 0) {
            std::copy_n(text, kPanelShortUnits, caption);
            winMarkDirty(panelRecord(panelWindow, kPanelResourceCaption));
        }
    }
}

// The name stored in the running level's header (the tutorial test reads
// it), always ended within its field.
const char16_t* runningLevelName() {
    // One place longer than the field and cleared on every call, so a name that fills the field
    // still ends in a zero. The returned pointer stays valid, but the next call rewrites what it
    // points to.
    static std::array<char16_t, lev::kLevelNameChars + 1> name{};
    name.fill(0);
    const uint8_t* header = levelState.headerCopy.get();
    // Without a header, or with one too short for the whole name field, there is no name and the
    // result is null.
    if (header == nullptr || levelState.headerCopyBytes < lev::kLevelName + 2 * lev::kLevelNameChars) return nullptr;
    for (uint32_t i = 0; i < lev::kLevelNameChars; ++i) name[i] = loadLe16(header + lev::kLevelName + 2 * i);
    return name.data();
}

}  // namespace

// Prepares the panel's state and puts its functions into the slots of the session, the command
// handlers, the players and the map view. It clears what an earlier session left, so it can run
// again for each new one.
void panelInstallRoutines() {
    panelGuiTicks = 0;
    sessionStats = SessionStats{};
    // The first second counts from the session's start.
    cameraState.frameCounter = cameraState.triangleCounter = 0;
    cameraState.stateChangeCounter = cameraState.uploadCounter = 0;
    panelEventsInstall();
    popupInstall();
    sessionRoutines.buildPopups.set(startPanel);
    // The map view's screen keys and whatever else the panel's callbacks
    // already hold stay; the tick is the panel's.
    if (const WindowCallbacks* others = sessionRoutines.panelCallbacks(); others != nullptr && others != &panelCallbacksTable) {
        panelCallbacksTable = *others;
    }
    // Set after the copy, which would otherwise bring in the other table's tick.
    panelCallbacksTable.onTick = sessionUpdateView;
    sessionRoutines.panelCallbacks.set(panelCallbacks);
    sessionCommandRoutines.refreshInfoPanel.set(refreshInfo);
    playerRoutines.showStocks.set(showStocks);
    playerRoutines.levelName.set(runningLevelName);
    // The statistics texts are the parameters of the statistics line texts.
    for (TextId id = 0x112; id <= 0x117; ++id) {
        Result<char16_t*> text = textById(id);
        if (!text) continue;
        for (uint32_t n = 0; n < kStatsTexts; ++n) textBindParam(*text, sessionStats.texts[n].data(), n);
    }
    // The info texts' parameters are the panel's own from the start, so a
    // refresh before the level is loaded finds nothing of an older game.
    bindInfoParams();
    // Cleared together, so that a type from an earlier level is not looked up through an old
    // pointer.
    hoverWord = 0;
    placedType = nullptr;
    mapViewRoutines.showPlacedType.set(showPlacedType);
    // The window system gets the address of the word, since it clears the word itself before the
    // refresh.
    winSetInfoPanel(&hoverWord, refreshInfo);
}
