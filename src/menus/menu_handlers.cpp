/*
 * Carries out the menu commands on this machine: they change the participants' records, the party
 * rows, the lists, the chat lines and the room view. State owned by other units is reached through
 * the replaceable routines in menuCommandRoutines. menuCmdInstallHandlers enters the handlers in
 * the command table, and menuCmdIssue or menuCmdExecute then calls them with the poster's player
 * index. Participant records are copied out with peerGet, changed and written back with peerSet,
 * and record 0 is treated as the host's. In network play the same command runs on every machine,
 * so steps meant for one role test isHost, isClient or localPlayerIndex.
 */
#include "menus/menu_handlers.h"

#include <cstddef>
#include <utility>

#include "engine3d/view_window.h"
#include "gui/gui_state.h"
#include "gui/window_ops.h"
#include "host/trace.h"
#include "menus/room_model.h"
#include "platform/le_bytes.h"
#include "platform/markup_text.h"
#include "platform/services.h"
#include "platform/string_table.h"
#include "session/machine_role.h"

// One line being put together per participant, indexed by the position of the record and not by
// player id.
std::array<ChatLine, 8> menuChatLines;

namespace {

// ---- Defaults: a menu without the units that own the state ---------------------------

uint32_t noPeers() { return 0; }
std::optional<MenuPeer> noPeer(uint32_t) { return std::nullopt; }
void noPeerChange(uint32_t, const MenuPeer&) {}
const char16_t* noName(uint32_t) { return u""; }
void nothing() {}
void noAction(int32_t) {}
RoomObject* noStation() { return nullptr; }
ViewRecord* noView() { return nullptr; }
void noPage(uint32_t) {}
void noSound(uint32_t, uint32_t) {}
void noMessage(const char16_t*) {}
void noFlight(uint32_t, const RoomHotspot&) {}
// Fails so that menuCmdActivateHotspot cancels a flight that no unit has prepared.
Result<> noPreparedFlight(int32_t, uint32_t) { return failWith(kErrRoomObjectUnknown); }
void noSwitch(bool) {}
int32_t defaultStrength() { return 100; }
void noValue(int32_t) {}
void noStrength(uint32_t) {}
uint32_t firstChoiceText(uint32_t) { return kSlotChoiceFirstText; }
void noChoiceText(uint32_t, uint32_t) {}
void noPartyChoice(uint32_t, int32_t) {}
uint8_t closedParty(uint32_t) { return 0; }
void noPartyState(uint32_t, uint8_t) {}
// Reports every box as hidden, which makes menuCmdTakeSlot return before it touches a record.
bool hiddenBox(uint32_t) { return true; }
void noRow(uint32_t) {}
uint32_t firstJoin() { return 0; }
std::optional<uint32_t> noLevel(uint32_t) { return std::nullopt; }
void noList(MenuList) {}
void noListRow(MenuList, uint32_t) {}

bool networkPlay() { return (netMode & kNetModeNetwork) != 0; }
bool isClient() { return (netMode & kNetModeClient) != 0; }
bool isHost() { return (netMode & kNetModeHost) != 0; }

// Index of the participant with this id among the first count records.
std::optional<uint32_t> peerIndex(int32_t player, uint32_t count) {
    // The -1 of a direct call must match nobody; cast to unsigned it would become 0xffffffff and
    // be compared as an id.
    if (player < 0) return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (peer && peer->id == static_cast<uint32_t>(player)) return i;
    }
    return std::nullopt;
}

// A participant's menu fields, read on creation and written back at the end
// of the scope; empty for none.
class PeerEdit {
public:
    explicit PeerEdit(std::optional<uint32_t> index) : index_(index) {
        // When peerGet has no record for the index, value_ stays empty and the destructor writes
        // nothing.
        if (index_) value_ = menuCommandRoutines.peerGet(*index_);
    }
    ~PeerEdit() {
        // The whole copy goes back, so a change made to the same record by other means during the
        // scope is lost. Handlers that test the group with everyPeer afterwards let this scope end
        // first, or the test would read the old record.
        if (index_ && value_) menuCommandRoutines.peerSet(*index_, *value_);
    }
    // A copy would write the record back a second time, possibly over newer values.
    PeerEdit(const PeerEdit&) = delete;
    PeerEdit& operator=(const PeerEdit&) = delete;

    // The form peer != nullptr used by the handlers is derived from this operator by the C++20
    // rules. It must be tested before operator->, which needs a value.
    bool operator==(std::nullptr_t) const { return !value_.has_value(); }
    MenuPeer* operator->() { return &*value_; }

private:
    std::optional<uint32_t> index_;
    std::optional<MenuPeer> value_;
};

PeerEdit sender(int32_t player) { return PeerEdit(peerIndex(player, menuCommandRoutines.peerCount())); }

PeerEdit hostPeer() {
    return PeerEdit(menuCommandRoutines.peerCount() > 0 ? std::optional<uint32_t>(0) : std::nullopt);
}

// True when every participant (from record first on) passes the test.
template <class Test>
bool everyPeer(uint32_t first, Test test) {
    // Records that cannot be read are passed over, and a range without records gives true. With
    // only the host present, a test from record 1 on therefore succeeds at once.
    const uint32_t count = menuCommandRoutines.peerCount();
    for (uint32_t i = first; i < count; ++i) {
        const std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (peer && !test(*peer)) return false;
    }
    return true;
}

// Applies the change to a copy of each record from first on and writes it back before the next is
// read. The write happens even when the change returned early and altered nothing.
template <class Change>
void forEachPeer(uint32_t first, Change change) {
    const uint32_t count = menuCommandRoutines.peerCount();
    for (uint32_t i = first; i < count; ++i) {
        std::optional<MenuPeer> peer = menuCommandRoutines.peerGet(i);
        if (!peer) continue;
        change(*peer);
        menuCommandRoutines.peerSet(i, *peer);
    }
}

// Only adds bits; nothing in the readiness handlers takes one away. A player without a record is
// ignored.
void setReadiness(int32_t player, uint32_t bits) {
    if (PeerEdit peer = sender(player); peer != nullptr) peer->readiness |= bits;
}

// Page 0, the room painted again, and hotspot n of the current station
// activated with its sound.
void goToHotspot(int32_t player, uint32_t hotspot) {
    // The hotspot is activated by a direct call and not through menuCmdIssue: the command that led
    // here already runs on every machine, and issuing another from each would activate the hotspot
    // once per machine. The b of 0 lets its sound play.
    menuCommandRoutines.showPage(0);
    if (ViewRecord* view = menuCommandRoutines.roomView(); view != nullptr) view->state &= ~kViewNoPaint;
    menuCmdActivateHotspot(player, hotspot, 0, 0);
}

// The 8-bit chat line as 16-bit text, kept while the message line shows it.
std::array<std::array<char16_t, kChatLineBytes + 1>, 8> chatShown{};

}  // namespace

MenuCommandRoutines menuCommandRoutines = {
    .peerCount = noPeers,
    .chatPeerCount = noPeers,
    .peerGet = noPeer,
    .peerSet = noPeerChange,
    .peerName = noName,
    .clearStartBarrier = nothing,
    .resetLobbyTicks = nothing,
    .setMenuAction = noAction,
    .currentStation = noStation,
    .roomView = noView,
    .showPage = noPage,
    .playMenuSound = noSound,
    .showMessage = noMessage,
    .startFlight = noFlight,
    .prepareFlight = noPreparedFlight,
    .cancelFlight = nothing,
    .skipFlight = nothing,
    .setBriefingStartEnabled = noSwitch,
    .closeBriefingFilm = nothing,
    .strengthSliderValue = defaultStrength,
    .setStrengthSlider = noValue,
    .markBriefingPicture = nothing,
    .setOpponentStrength = noStrength,
    .refreshPartySetup = nothing,
    .slotChoiceText = firstChoiceText,
    .setSlotChoiceText = noChoiceText,
    .adjustPartyChoice = noPartyChoice,
    .playerState = closedParty,
    .setPlayerState = noPartyState,
    .takeBoxHidden = hiddenBox,
    .checkTakeBox = noRow,
    .joinOrderNext = firstJoin,
    .setSendMapEnabled = noSwitch,
    .loadChosenMap = nothing,
    .chooseLevel = noLevel,
    .chooseCampaign = noRow,
    .dropCampaign = nothing,
    .showList = noList,
    .selectListRow = noListRow,
    .armTransfer = nothing,
    .offerChosenLevel = nothing,
    .offerCampaign = nothing,
    .offerNextMission = nothing,
    .dropOfferedBlock = nothing,
};

// ---- Start barrier and briefing -----------------------------------------------------------

void menuCmdReady(int32_t player, uint32_t, uint32_t, uint32_t) {
    // The barrier has two stages in network play. With two participants the report counts reach 1
    // and 1, then the host issues the command once more and its own count becomes 2; that second
    // report releases the host and the clients at the same command. Without a network there is
    // nobody to wait for and the barrier falls at once.
    if (!networkPlay()) {
        menuCommandRoutines.clearStartBarrier();
        menuCommandRoutines.resetLobbyTicks();
        return;
    }
    bool knownClientSender = false;
    if (PeerEdit from = sender(player); from != nullptr) {
        ++from->reportCount;
        if (isClient()) {
            knownClientSender = true;
            // A client does not judge the group itself. The second report of player 0 tells it
            // that the host has seen a report from everyone.
            if (player == 0 && from->reportCount >= 2) menuCommandRoutines.clearStartBarrier();
        }
    }
    if (knownClientSender) return;
    // The host, or a call of the watchdog for a participant it dropped.
    if (!everyPeer(0, [](const MenuPeer& peer) { return peer.reportCount >= 1; })) return;
    const std::optional<MenuPeer> host =
        menuCommandRoutines.peerCount() > 0 ? menuCommandRoutines.peerGet(0) : std::nullopt;
    if (host && host->reportCount >= 2) {
        menuCommandRoutines.clearStartBarrier();
    } else {
        // The first stage is complete: the second goes round (or, when the
        // network has meanwhile gone, runs here at once).
        menuCmdIssue(MenuCommandNumber::menuCmdReady, 0, 0, 0);
    }
}

// Reports by player id, kept apart from the records so that one arriving before the briefing page
// is shown still counts when briefingReportsApply runs.
BriefingReports briefingReports;
bool menuPartySetupChanged = false;

void briefingReportsClear() { briefingReports = {}; }

bool briefingReportsApply() {
    // From here on menuCmdBriefingReady may enable the start itself; until then it only stores
    // reports.
    briefingReports.pageShown = true;
    forEachPeer(0, [](MenuPeer& peer) {
        // reportCount also serves the start barrier and the join order of menuCmdTakeSlot, so an
        // old value is replaced by 0 or 1 and not added to. An id beyond the reported array counts
        // as not reported.
        peer.reportCount = peer.id < briefingReports.reported.size() && briefingReports.reported[peer.id] ? 1 : 0;
    });
    // The host, record 0, is not waited for. The result tells the caller whether all others have
    // reported already.
    return everyPeer(1, [](const MenuPeer& peer) { return peer.reportCount != 0; });
}

void menuCmdBriefingReady(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (!networkPlay()) return;
    if (isHost()) {
        // The host collects the reports, and a sender without a record is ignored altogether.
        if (PeerEdit from = sender(player); from != nullptr) {
            from->reportCount = 1;
        } else {
            return;
        }
        if (player >= 0 && static_cast<uint32_t>(player) < briefingReports.reported.size()) {
            // Stored besides the record's count, because briefingReportsApply rebuilds the counts
            // from this array.
            briefingReports.reported[static_cast<uint32_t>(player)] = true;
        }
        // Both conditions are needed: the last report may come before the page is shown, and then
        // the result of briefingReportsApply tells of it.
        if (briefingReports.pageShown && everyPeer(1, [](const MenuPeer& peer) { return peer.reportCount != 0; })) {
            host::trace("menu:briefing-ready");
            menuCommandRoutines.setBriefingStartEnabled(true);
        }
    } else if (player >= 0 && static_cast<uint32_t>(player) == localPlayerIndex) {
        // Only the machine of the participant that reported switches its start off; other clients
        // leave theirs as it is.
        menuCommandRoutines.setBriefingStartEnabled(false);
    }
}

void menuCmdStartMission(int32_t player, uint32_t a, uint32_t, uint32_t) {
    // Cleared together with pageShown, so reports of this briefing cannot count for the next one.
    briefingReportsClear();
    menuCommandRoutines.closeBriefingFilm();
    // The strength comes from this machine's slider and not from the command, whose a is the
    // hotspot to go to.
    int32_t value = menuCommandRoutines.strengthSliderValue();
    value = value < kStrengthSliderMin ? kStrengthSliderMin : value > kStrengthSliderMax ? kStrengthSliderMax : value;
    // Fixed-point scaling with 16 fraction bits: the product is formed first, then shifted down,
    // and the fraction is dropped. A scale of 0x8000 would turn 100 into 50. The clamp above comes
    // before the cast to unsigned.
    menuCommandRoutines.setOpponentStrength(static_cast<uint32_t>(value) * kStrengthScale >> 16);
    menuCommandRoutines.markBriefingPicture();
    goToHotspot(player, a);
}

void menuCmdSetStrength(int32_t, uint32_t a, uint32_t, uint32_t) {
    // The argument word is read as signed, so 0xffffffff means -1. A value out of range is dropped
    // here, whereas menuCmdStartMission clamps it.
    const auto value = static_cast<int32_t>(a);
    if (value < kStrengthSliderMin || value > kStrengthSliderMax) return;
    menuCommandRoutines.setStrengthSlider(value);
}

void menuCmdDropCampaign(int32_t player, uint32_t, uint32_t, uint32_t) {
    menuCommandRoutines.dropCampaign();
    goToHotspot(player, 2);
}

// ---- Readiness ---------------------------------------------------------------------------

void menuCmdAckMission(int32_t player, uint32_t, uint32_t, uint32_t) { setReadiness(player, kPeerHasMap); }
void menuCmdAckLevelAndMap(int32_t player, uint32_t, uint32_t, uint32_t) {
    setReadiness(player, kPeerHasLevelAndMap);
}
void menuCmdAckLevel(int32_t player, uint32_t, uint32_t, uint32_t) { setReadiness(player, kPeerHasLevel); }

void menuCmdToggleExtra(int32_t player, uint32_t a, uint32_t, uint32_t) {
    // Exclusive or: the same bits sent twice restore the old choice. Bit 0 adds one more entry to
    // the cycle in menuCmdCycleSlotChoice.
    if (PeerEdit peer = sender(player); peer != nullptr) peer->extraChoices ^= a;
}

void menuCmdOwnedLevels(int32_t player, uint32_t a, uint32_t b, uint32_t c) {
    PeerEdit peer = sender(player);
    if (peer == nullptr) return;
    // Set even when all three words are 0, so a participant who owns no level can be told from one
    // who has not reported yet.
    peer->readiness |= kPeerOwnedLevelsReported;
    peer->ownedLevels = {a, b, c};
}

void menuCmdSendMap(int32_t player, uint32_t, uint32_t, uint32_t) {
    // The chosen map is loaded only while some participant still lacks it. The host's own bit is
    // set first, in a scope that ends before loadChosenMap runs.
    if (!everyPeer(0, [](const MenuPeer& peer) { return (peer.readiness & kPeerHasMap) != 0; })) {
        if (PeerEdit host = hostPeer(); host != nullptr) host->readiness |= kPeerHasMap;
        menuCommandRoutines.loadChosenMap();
    }
    forEachPeer(1, [](MenuPeer& peer) {
        // kPeerOwnsLevel was set by menuCmdChooseLevel for those whose report contains the level.
        // They count as having the map, and bytesSent marks that nothing need be sent to them.
        if ((peer.readiness & kPeerOwnsLevel) == 0) return;
        peer.readiness |= kPeerHasMap;
        peer.bytesSent = kPeerNeedsNothing;
    });
    goToHotspot(player, 1);
}

// ---- Party set-up --------------------------------------------------------------------------

void menuCmdCycleSlotChoice(int32_t player, uint32_t a, uint32_t, uint32_t) {
    if (a >= kPartyRows) return;
    const std::optional<uint32_t> index = peerIndex(player, menuCommandRoutines.peerCount());
    const std::optional<MenuPeer> peer = index ? menuCommandRoutines.peerGet(*index) : std::nullopt;
    if (!peer) return;
    // The number of choices depends on the poster's record, which is why a sender without one
    // cannot cycle a row.
    const uint32_t choices = kSlotChoices + ((peer->extraChoices & 1) != 0 ? 1 : 0);
    // The choice texts have consecutive ids, so the distance from the first one is the index of
    // the current choice.
    const uint32_t current = menuCommandRoutines.slotChoiceText(a) - kSlotChoiceFirstText;
    uint32_t next = current + 1;
    int32_t delta = 1;
    if (next >= choices) {
        next = 0;
        // Wrapping from the last choice to the first is one large step back. With 4 choices, index
        // 3 goes to 0 and the delta is 1 - 4 = -3.
        delta = 1 - static_cast<int32_t>(choices);
    }
    menuPartySetupChanged = true;
    menuCommandRoutines.setSlotChoiceText(a, kSlotChoiceFirstText + next);
    // Rows count from 0 and parties from 1: row 0 stands for party 1.
    menuCommandRoutines.adjustPartyChoice(a + 1, delta);
}

void menuCmdToggleSlot(int32_t, uint32_t a, uint32_t, uint32_t) {
    if (a >= kPartyRows) return;
    const uint32_t party = a + 1;
    // A party that a participant has taken keeps its state.
    if (!everyPeer(0, [party](const MenuPeer& peer) { return peer.partySlot != party; })) return;
    menuPartySetupChanged = true;
    // Any state other than 0 goes to 0, and 0 goes to 1.
    menuCommandRoutines.setPlayerState(party, menuCommandRoutines.playerState(party) != 0 ? 0 : 1);
    menuCommandRoutines.refreshPartySetup();
}

void menuCmdTakeSlot(int32_t player, uint32_t a, uint32_t, uint32_t) {
    if (a >= kPartyRows || menuCommandRoutines.takeBoxHidden(a)) return;
    // The box is checked only on the poster's own machine; the other machines learn of the choice
    // from the record below.
    if (player >= 0 && static_cast<uint32_t>(player) == localPlayerIndex) menuCommandRoutines.checkTakeBox(a);
    // In single play record 0 takes the slot whatever its id is, so no lookup by player is needed.
    if (PeerEdit peer = networkPlay() ? sender(player) : hostPeer(); peer != nullptr) {
        menuPartySetupChanged = true;
        peer->partySlot = a + 1;
        // In the party set-up this field holds the order of joining and no longer a number of
        // reports; briefingReportsApply later overwrites it.
        peer->reportCount = menuCommandRoutines.joinOrderNext();
    }
    menuCommandRoutines.refreshPartySetup();
}

void menuCmdSetReady(int32_t player, uint32_t a, uint32_t, uint32_t) {
    // 0 withdraws the readiness and 2 declares it. Other values are dropped before any state
    // changes.
    if (a != 0 && a != 2) return;
    if (PeerEdit peer = sender(player); peer != nullptr) {
        menuPartySetupChanged = true;
        peer->readyFlag = a;
    } else {
        return;
    }
    // Tested after the sender's record has been written back, so the change just made is included.
    if (everyPeer(0, [](const MenuPeer& p) { return p.readyFlag != 0; })) {
        host::trace("menu:party-ready");
        // Only the host gets the switch for sending the map, while the other branch turns it off
        // on every machine as soon as one participant is not ready.
        if (isHost()) menuCommandRoutines.setSendMapEnabled(true);
    } else {
        menuCommandRoutines.setSendMapEnabled(false);
    }
    menuCommandRoutines.refreshPartySetup();
}

// ---- Level and campaign ---------------------------------------------------------------------

void menuCmdChooseLevel(int32_t player, uint32_t a, uint32_t, uint32_t) {
    goToHotspot(player, 1);
    // The argument is a row of the list, whereas the result is the level's position in the
    // participants' ownership reports.
    const std::optional<uint32_t> position = menuCommandRoutines.chooseLevel(a);
    if (PeerEdit host = hostPeer(); host != nullptr) host->readiness |= kPeerHasLevel;
    // Without a position, or with one beyond the reported bits, nobody is marked as owning the
    // level. The host has its level bit by then in either case.
    if (!position || *position >= kOwnedLevelBits) return;
    // Position 37, for example, is bit 5 of word 1: 37 / 32 = 1 and 37 % 32 = 5.
    const uint32_t word = *position / 32;
    const uint32_t bit = 1u << (*position % 32);
    forEachPeer(1, [word, bit](MenuPeer& peer) {
        // Owners need no transfer of the level. kPeerOwnsLevel is kept for menuCmdSendMap, which
        // spares them the map too.
        if ((peer.ownedLevels[word] & bit) == 0) return;
        peer.readiness |= kPeerHasLevel | kPeerOwnsLevel;
        peer.bytesSent = kPeerNeedsNothing;
    });
}

void menuCmdChooseCampaign(int32_t player, uint32_t a, uint32_t, uint32_t) {
    // A campaign gives the host level and map in one step, unlike menuCmdChooseLevel, which leaves
    // the map to menuCmdSendMap.
    if (PeerEdit host = hostPeer(); host != nullptr) host->readiness |= kPeerHasLevelAndMap;
    menuCommandRoutines.chooseCampaign(a);
    goToHotspot(player, 3);
}

// The three show commands and the three select commands only name their list; the routines behind
// them do the work, and the row in a goes on as it came.
void menuCmdShowSaves(int32_t, uint32_t, uint32_t, uint32_t) { menuCommandRoutines.showList(MenuList::saves); }
void menuCmdShowLevels(int32_t, uint32_t, uint32_t, uint32_t) { menuCommandRoutines.showList(MenuList::levels); }
void menuCmdShowCampaigns(int32_t, uint32_t, uint32_t, uint32_t) {
    menuCommandRoutines.showList(MenuList::campaigns);
}
void menuCmdSelectSave(int32_t, uint32_t a, uint32_t, uint32_t) {
    menuCommandRoutines.selectListRow(MenuList::saves, a);
}
void menuCmdSelectLevel(int32_t, uint32_t a, uint32_t, uint32_t) {
    menuCommandRoutines.selectListRow(MenuList::levels, a);
}
void menuCmdSelectCampaign(int32_t, uint32_t a, uint32_t, uint32_t) {
    menuCommandRoutines.selectListRow(MenuList::campaigns, a);
}

// ---- The room ----------------------------------------------------------------------------------

void menuCmdGoHotspot(int32_t player, uint32_t a, uint32_t, uint32_t) { goToHotspot(player, a); }

void menuCmdSkipFlight(int32_t, uint32_t, uint32_t, uint32_t) { menuCommandRoutines.skipFlight(); }

void menuCmdActivateHotspot(int32_t, uint32_t a, uint32_t b, uint32_t) {
    RoomObject* station = menuCommandRoutines.currentStation();
    // Hotspots are numbered within the current station, so the same number can mean something else
    // after a flight.
    if (station == nullptr || a >= station->hotspots.size()) return;
    RoomHotspot& hotspot = station->hotspots[a];
    const int32_t action = hotspot.action;
    // These actions, and the negative ones that close the menu, do nothing in network play. The
    // return comes before the sound, so such a click stays silent.
    if (networkPlay() && (action == 3 || action == 4 || action == 9 || action < 0)) return;
    if (action == kActionNetwork && netProviderState.count == 0) return;
    // A b other than 0 activates the hotspot without its sound.
    if (hotspot.sound > 0 && b == 0) menuCommandRoutines.playMenuSound(hotspot.sound, guiStyle.clickVolume);

    // Target 0 means that the hotspot leads nowhere and only carries an action. A positive one is
    // handed on, a negative one asks the room view to close, and 0 does nothing.
    if (hotspot.targetStation == 0) {
        if (action > 0) {
            menuCommandRoutines.setMenuAction(action);
        } else if (action < 0 && !networkPlay()) {
            if (ViewRecord* view = menuCommandRoutines.roomView(); view != nullptr) {
                winPostEvent(kMenuCloseEvent, GuiEventValue(static_cast<Window*>(view)));
            }
        }
        return;
    }
    // A flight needs at least a first and a last key, and the upper limit keeps keyCount - 1
    // inside the key array.
    if (hotspot.keyCount < 2 || hotspot.keyCount > kRoomHotspotKeySlots) return;
    const Result<RoomObject*> target = roomObjectById(hotspot.targetStation);
    if (!target) return;
    // The first key is overwritten with the present camera, so the flight starts where the view
    // stands, without a jump. The keys belong to the station's own hotspot, so the change stays
    // there; without a view the old first key is used.
    if (const ViewRecord* view = menuCommandRoutines.roomView(); view != nullptr) {
        const ViewCamera& camera = view->camera;
        FlightKey& first = hotspot.keys[0];
        first.eyeX = camera.eyeX;
        first.eyeY = camera.eyeY;
        first.eyeZ = camera.eyeZ;
        first.focalFactor = camera.focalFactor;
        first.yaw = camera.yaw;
        first.pitch = camera.pitch;
        first.time = 0;
    }
    const RoomCamera& to = (*target)->camera;
    // The last key takes the target station's camera, so the flight ends exactly on its view. Its
    // time is left alone, and with keyCount 2 both keys are replaced while the time between them
    // remains.
    FlightKey& last = hotspot.keys[hotspot.keyCount - 1];
    last.eyeX = to.eyeX;
    last.eyeY = to.eyeY;
    last.eyeZ = to.eyeZ;
    last.focalFactor = to.focalFactor;
    last.yaw = to.yaw;
    last.pitch = to.pitch;
    // The flight is started first and then prepared; if preparing fails, the flight already
    // started is cancelled.
    menuCommandRoutines.startFlight(hotspot.targetStation, hotspot);
    if (!menuCommandRoutines.prepareFlight(action, hotspot.targetStation)) menuCommandRoutines.cancelFlight();
}

// ---- Chat ---------------------------------------------------------------------------------------

namespace {

// Counts participants with chatPeerCount and not with peerCount. The index must also fit
// menuChatLines, so a participant beyond the eighth record has no chat.
std::optional<uint32_t> chatSender(int32_t player) {
    const std::optional<uint32_t> index = peerIndex(player, menuCommandRoutines.chatPeerCount());
    if (!index || *index >= menuChatLines.size()) return std::nullopt;
    return index;
}

}  // namespace

void menuCmdChatBegin(int32_t player, uint32_t, uint32_t, uint32_t) {
    // The position runs 4 ahead of the text: 4 means an empty line, and anything below it means
    // that no line was begun. A new begin drops what was gathered before.
    if (const std::optional<uint32_t> index = chatSender(player)) menuChatLines[*index].position = 4;
}

void menuCmdChatPiece(int32_t player, uint32_t a, uint32_t b, uint32_t c) {
    const std::optional<uint32_t> index = chatSender(player);
    if (!index) return;
    ChatLine& line = menuChatLines[*index];
    // The first test covers a line that was never begun and must come before 4 is taken off. A
    // piece that would not fit completely is dropped whole, and the position stays.
    if (line.position < 4 || line.position - 4 + 12 > kChatLineBytes) return;
    uint8_t* at = line.text.data() + (line.position - 4);
    // Each word holds four characters, the first in its lowest byte: 0x64636261 is stored as
    // "abcd". The first piece fills bytes 0 to 11 and moves the position from 4 to 16.
    storeLe32(at, a);
    storeLe32(at + 4, b);
    storeLe32(at + 8, c);
    line.position += 12;
}

void menuCmdChatEnd(int32_t player, uint32_t, uint32_t, uint32_t) {
    const std::optional<uint32_t> index = chatSender(player);
    if (!index) return;
    const ChatLine& line = menuChatLines[*index];
    // Only what this line's pieces wrote counts, up to its terminator.
    const uint32_t written = line.position >= 4 && line.position - 4 <= kChatLineBytes ? line.position - 4 : 0;
    // Two pieces leave the position at 28, so at most 24 characters are copied here, fewer when a
    // 0 comes earlier. Each byte is widened unchanged.
    std::array<char16_t, kChatLineBytes + 1>& shown = chatShown[*index];
    uint32_t length = 0;
    while (length < written && line.text[length] != 0) {
        shown[length] = line.text[length];
        ++length;
    }
    // The length can reach kChatLineBytes; the extra unit of the array holds this terminator.
    shown[length] = 0;
    const Result<char16_t*> text = textById(kChatLineText);
    if (!text) return;
    textBindParam(*text, menuCommandRoutines.peerName(*index), 0);
    textBindParam(*text, shown.data(), 1);
    menuCommandRoutines.showMessage(*text);
}

// ---- Transfer -------------------------------------------------------------------------------------

void menuCmdArmTransfer(int32_t, uint32_t, uint32_t, uint32_t) {
    // The command runs on the host too, which has nothing to arm.
    if (isClient()) menuCommandRoutines.armTransfer();
}

namespace {

// Participants (by id) whose data report ran on this client before their
// record had come: a client fetches the records one a set-up turn, so in a
// large group one that has all of them early may report while another is
// still fetching. The report waits here for the record.
std::array<bool, 256> earlyDataReports{};

}  // namespace

void menuTakeEarlyDataReports() {
    const uint32_t count = menuCommandRoutines.peerCount();
    for (uint32_t i = 0; i < count; ++i) {
        const std::optional<MenuPeer> seen = menuCommandRoutines.peerGet(i);
        // A report whose record has still not come keeps its flag and is found by a later call.
        if (!seen || seen->id >= earlyDataReports.size() || !earlyDataReports[seen->id]) continue;
        // Taken back so that a later call does not apply the same report again.
        earlyDataReports[seen->id] = false;
        PeerEdit peer{std::optional<uint32_t>(i)};
        peer->dataBits |= kPeerDataComplete;
    }
}

// Ids can be given to other participants later, and an old flag would then mark the wrong one as
// complete.
void menuForgetEarlyDataReports() { earlyDataReports = {}; }

void menuCmdDataComplete(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (PeerEdit peer = sender(player); peer != nullptr) {
        peer->dataBits |= kPeerDataComplete;
    } else {
        if (isClient() && player >= 0 && static_cast<uint32_t>(player) < earlyDataReports.size()) {
            // Kept until menuTakeEarlyDataReports finds the record. On the host a report without a
            // record is dropped.
            earlyDataReports[static_cast<uint32_t>(player)] = true;
        }
        return;
    }
    // The offered block must last until the final participant has its data, and the host's own
    // record has to report as well.
    if (isHost() && everyPeer(0, [](const MenuPeer& p) { return (p.dataBits & kPeerDataComplete) != 0; })) {
        menuCommandRoutines.dropOfferedBlock();
    }
}

void menuCmdInstallHandlers() {
    using enum MenuCommandNumber;
    // The enumerators brought in by using enum hide the functions of the same names, so the
    // handlers are written with a leading ::.
    const std::pair<MenuCommandNumber, MenuCommandHandler*> handlers[] = {
        {menuCmdReady, ::menuCmdReady},
        {menuCmdBriefingReady, ::menuCmdBriefingReady},
        {menuCmdStartMission, ::menuCmdStartMission},
        {menuCmdSetStrength, ::menuCmdSetStrength},
        {menuCmdDropCampaign, ::menuCmdDropCampaign},
        {menuCmdAckMission, ::menuCmdAckMission},
        {menuCmdToggleExtra, ::menuCmdToggleExtra},
        {menuCmdAckLevelAndMap, ::menuCmdAckLevelAndMap},
        {menuCmdSendMap, ::menuCmdSendMap},
        {menuCmdCycleSlotChoice, ::menuCmdCycleSlotChoice},
        {menuCmdToggleSlot, ::menuCmdToggleSlot},
        {menuCmdTakeSlot, ::menuCmdTakeSlot},
        {menuCmdSetReady, ::menuCmdSetReady},
        {menuCmdAckLevel, ::menuCmdAckLevel},
        {menuCmdChooseLevel, ::menuCmdChooseLevel},
        {menuCmdChooseCampaign, ::menuCmdChooseCampaign},
        {menuCmdGoHotspot, ::menuCmdGoHotspot},
        {menuCmdOwnedLevels, ::menuCmdOwnedLevels},
        {menuCmdShowSaves, ::menuCmdShowSaves},
        {menuCmdShowLevels, ::menuCmdShowLevels},
        {menuCmdShowCampaigns, ::menuCmdShowCampaigns},
        {menuCmdSelectSave, ::menuCmdSelectSave},
        {menuCmdSelectLevel, ::menuCmdSelectLevel},
        {menuCmdSelectCampaign, ::menuCmdSelectCampaign},
        {menuCmdSkipFlight, ::menuCmdSkipFlight},
        {menuCmdActivateHotspot, ::menuCmdActivateHotspot},
        {menuCmdChatBegin, ::menuCmdChatBegin},
        {menuCmdChatPiece, ::menuCmdChatPiece},
        {menuCmdChatEnd, ::menuCmdChatEnd},
        {menuCmdArmTransfer, ::menuCmdArmTransfer},
        {menuCmdDataComplete, ::menuCmdDataComplete},
    };
    // A command added to kMenuCommandTable without a handler here stops the build. The order of
    // the pairs does not matter, since menuCmdSetHandler looks up the row by number.
    static_assert(sizeof(handlers) / sizeof(handlers[0]) == kMenuCommandCount);
    for (const auto& [number, handler] : handlers) menuCmdSetHandler(number, handler);
}
