// The menu command handlers: the start barrier, readiness, the party set-up,
// the opponent strength, the room hotspots and flights, the chat, and
// hostile commands from the wire refused without harm.
#include "menus/menu_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine3d/view_window.h"
#include "gui/gui_state.h"
#include "menus/room_builder.h"
#include "menus/room_model.h"
#include "platform/services.h"
#include "session/machine_role.h"
#include "support/slot_override.h"

namespace {

using enum MenuCommandNumber;

// A lobby of up to eight participants with ids of their own, and a record of
// what the handlers asked of the other units.
struct Fake {
    // The state is static because the routines are replaced by plain functions that carry no
    // object. It outlives a test, so values that a test relies on are set again in SetUp.
    static inline std::array<MenuPeer, 8> peers{};
    static inline uint32_t count = 0;
    static inline std::vector<std::string> log;
    static inline uint32_t barrierClears = 0;
    static inline uint32_t tickResets = 0;
    static inline int32_t strengthSlider = 100;
    static inline uint32_t opponentStrength = 0;
    static inline std::array<uint32_t, 8> choiceText{};
    static inline std::array<int32_t, 8> partyChoice{};
    static inline std::array<uint8_t, 8> playerStates{};
    static inline uint32_t joinCounter = 0;
    static inline RoomObject* station = nullptr;
    static inline ViewRecord* view = nullptr;
    static inline bool prepareSucceeds = true;
    static inline std::u16string message;

    static uint32_t peerCount() { return count; }
    static std::optional<MenuPeer> peerGet(uint32_t index) {
        // Records at and beyond count exist in the array but are withheld here. A test can
        // therefore let a participant's record arrive later just by raising count.
        if (index >= count) return std::nullopt;
        return peers[index];
    }
    static void peerSet(uint32_t index, const MenuPeer& peer) {
        if (index < count) peers[index] = peer;
    }
    static const char16_t* peerName(uint32_t) { return u"Ann"; }
    static void clearBarrier() { ++barrierClears; }
    static void resetTicks() { ++tickResets; }
    static void action(int32_t a) { log.push_back("action " + std::to_string(a)); }
    static RoomObject* currentStation() { return station; }
    static ViewRecord* roomView() { return view; }
    static void page(uint32_t p) { log.push_back("page " + std::to_string(p)); }
    static void sound(uint32_t n, uint32_t level) { log.push_back("sound " + std::to_string(n) + " " + std::to_string(level)); }
    static void startFlight(uint32_t target, const RoomHotspot&) { log.push_back("fly " + std::to_string(target)); }
    static Result<> prepare(int32_t a, uint32_t target) {
        log.push_back("prepare " + std::to_string(a) + " " + std::to_string(target));
        // The call is logged before it fails, so a refused preparation still shows in the order of
        // events.
        if (!prepareSucceeds) return failWith(kErrRoomObjectUnknown);
        return {};
    }
    static void cancel() { log.push_back("cancel"); }
    static void briefingStart(bool on) { log.push_back(on ? "briefing on" : "briefing off"); }
    static int32_t slider() { return strengthSlider; }
    static void setSlider(int32_t v) { strengthSlider = v; }
    static void strength(uint32_t s) { opponentStrength = s; }
    static void refresh() { log.push_back("refresh"); }
    static uint32_t choice(uint32_t row) { return choiceText[row]; }
    static void setChoice(uint32_t row, uint32_t text) { choiceText[row] = text; }
    // Indexed by party, while the choice text above is indexed by row. Party numbers are one
    // higher than their row: row 1 belongs to party 2.
    static void adjust(uint32_t party, int32_t delta) { partyChoice[party] += delta; }
    static uint8_t state(uint32_t party) { return playerStates[party]; }
    static void setState(uint32_t party, uint8_t s) { playerStates[party] = s; }
    // Row 6 plays the closed row, which nobody may take.
    static bool hidden(uint32_t row) { return row == 6; }
    static void check(uint32_t row) { log.push_back("check " + std::to_string(row)); }
    // Hands out the current value and then advances: after SetUp the first join gets 5, the next
    // 6.
    static uint32_t join() { return joinCounter++; }
    static void sendMapButton(bool on) { log.push_back(on ? "send on" : "send off"); }
    static void loadMap() { log.push_back("load map"); }
    // Maps a list row to a catalogue entry 40 higher, so row and entry cannot be mixed up
    // unnoticed: row 2 is entry 42. Row 99 has no level.
    static std::optional<uint32_t> chooseLevel(uint32_t row) { return row == 99 ? std::nullopt : std::optional(row + 40); }
    static void dropOffered() { log.push_back("drop offered"); }
    static void show(const char16_t* text) { message = text; }
};

class MenuHandlers : public testing::Test {
protected:
    void SetUp() override {
        menuCmdInstallHandlers();
        menuCmdQueueClear();
        Fake::peers = {};
        Fake::count = 3;
        // From the second record on, the id is one more than the index, so id 3 lives at index 2.
        // A handler that took the id for an index would change the wrong record.
        for (uint32_t i = 0; i < 8; ++i) Fake::peers[i].id = i == 0 ? 0 : i + 1;  // ids 0, 2, 3
        Fake::log.clear();
        Fake::barrierClears = Fake::tickResets = 0;
        Fake::strengthSlider = 100;
        Fake::choiceText.fill(kSlotChoiceFirstText);
        Fake::partyChoice = {};
        Fake::playerStates = {};
        Fake::joinCounter = 5;
        Fake::station = nullptr;
        Fake::view = nullptr;
        Fake::prepareSucceeds = true;
        Fake::message.clear();
        menuChatLines = {};
        briefingReportsClear();
        netMode = kNetModeHost;
        localPlayerIndex = 0;
    }
    void TearDown() override {
        menuCmdQueueClear();
        // The hotspot tests enter the addresses of their own members in this table; they must be
        // gone before the fixture is destroyed.
        roomObjectTable = {};
        netMode = 0;
        localPlayerIndex = 0;
    }

    static bool run(MenuCommandNumber number, uint32_t player, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0) {
        // Commands go through the executor as those of a turn do, so its checks of number and
        // player apply here too.
        return menuCmdExecute({gameCommandCode(static_cast<uint32_t>(number), player), a, b, c});
    }
    static MenuPeer& peer(uint32_t index) { return Fake::peers[index]; }

    template <class S>
    using Over = SlotOverride<S>;
    // Must stay ahead of the overrides: members are initialised in the order of declaration, and
    // the initialisers below already use this reference.
    MenuCommandRoutines& r = menuCommandRoutines;
    Over<decltype(r.peerCount)> o1{r.peerCount, Fake::peerCount};
    // Lobby and chat count participants through separate routines. Both get the same fake here, so
    // the two agree on who is there.
    Over<decltype(r.chatPeerCount)> o2{r.chatPeerCount, Fake::peerCount};
    Over<decltype(r.peerGet)> o3{r.peerGet, Fake::peerGet};
    Over<decltype(r.peerSet)> o3b{r.peerSet, Fake::peerSet};
    Over<decltype(r.peerName)> o4{r.peerName, Fake::peerName};
    Over<decltype(r.clearStartBarrier)> o5{r.clearStartBarrier, Fake::clearBarrier};
    Over<decltype(r.resetLobbyTicks)> o6{r.resetLobbyTicks, Fake::resetTicks};
    Over<decltype(r.setMenuAction)> o7{r.setMenuAction, Fake::action};
    Over<decltype(r.currentStation)> o8{r.currentStation, Fake::currentStation};
    Over<decltype(r.roomView)> o9{r.roomView, Fake::roomView};
    Over<decltype(r.showPage)> o10{r.showPage, Fake::page};
    Over<decltype(r.playMenuSound)> o11{r.playMenuSound, Fake::sound};
    Over<decltype(r.showMessage)> o12{r.showMessage, Fake::show};
    Over<decltype(r.startFlight)> o13{r.startFlight, Fake::startFlight};
    Over<decltype(r.prepareFlight)> o14{r.prepareFlight, Fake::prepare};
    Over<decltype(r.cancelFlight)> o15{r.cancelFlight, Fake::cancel};
    Over<decltype(r.setBriefingStartEnabled)> o16{r.setBriefingStartEnabled, Fake::briefingStart};
    Over<decltype(r.strengthSliderValue)> o17{r.strengthSliderValue, Fake::slider};
    Over<decltype(r.setStrengthSlider)> o18{r.setStrengthSlider, Fake::setSlider};
    Over<decltype(r.setOpponentStrength)> o19{r.setOpponentStrength, Fake::strength};
    Over<decltype(r.refreshPartySetup)> o20{r.refreshPartySetup, Fake::refresh};
    Over<decltype(r.slotChoiceText)> o21{r.slotChoiceText, Fake::choice};
    Over<decltype(r.setSlotChoiceText)> o22{r.setSlotChoiceText, Fake::setChoice};
    Over<decltype(r.adjustPartyChoice)> o23{r.adjustPartyChoice, Fake::adjust};
    Over<decltype(r.playerState)> o24{r.playerState, Fake::state};
    Over<decltype(r.setPlayerState)> o25{r.setPlayerState, Fake::setState};
    Over<decltype(r.takeBoxHidden)> o26{r.takeBoxHidden, Fake::hidden};
    Over<decltype(r.checkTakeBox)> o27{r.checkTakeBox, Fake::check};
    Over<decltype(r.joinOrderNext)> o28{r.joinOrderNext, Fake::join};
    Over<decltype(r.setSendMapEnabled)> o29{r.setSendMapEnabled, Fake::sendMapButton};
    Over<decltype(r.loadChosenMap)> o30{r.loadChosenMap, Fake::loadMap};
    Over<decltype(r.chooseLevel)> o31{r.chooseLevel, Fake::chooseLevel};
    Over<decltype(r.dropOfferedBlock)> o32{r.dropOfferedBlock, Fake::dropOffered};
};

// ---- The start barrier ----------------------------------------------------------------------------

TEST_F(MenuHandlers, SinglePlayPassesTheBarrierAtOnce) {
    netMode = 0;
    // One report is enough without a network: the barrier is cleared and the lobby ticks are reset
    // in the same call.
    ASSERT_TRUE(run(menuCmdReady, 0));
    EXPECT_EQ(Fake::barrierClears, 1u);
    EXPECT_EQ(Fake::tickResets, 1u);
}

TEST_F(MenuHandlers, TheHostsBarrierHasTwoStages) {
    // First stage: the host, id 2 and id 3 must each have reported once. The order of their
    // reports does not decide it, only that none is missing.
    run(menuCmdReady, 0);
    run(menuCmdReady, 2);
    EXPECT_EQ(menuCommandQueue.count, 0u);  // participant 3 has not reported
    run(menuCmdReady, 3);
    // Everybody reported once: the second stage is posted, the barrier stays.
    ASSERT_EQ(menuCommandQueue.count, 1u);
    // The second stage is a further ready command of the host itself, put in the queue and not run
    // on the spot. Its handler does the clearing when the command comes back in a turn.
    EXPECT_EQ(menuCommandQueue.entries[0].code, gameCommandCode(0x160, 0));
    EXPECT_EQ(Fake::barrierClears, 0u);

    run(menuCmdReady, 0);  // the second stage's turn: host at 2
    EXPECT_EQ(Fake::barrierClears, 1u);

    // The watchdog's call for a dropped participant (player -1) counts
    // nobody and looks at the others.
    Fake::barrierClears = 0;
    ::menuCmdReady(-1, 0, 0, 0);
    // The counts stand at 2 for the host and 1 for the others, so looking again is enough to clear
    // the barrier. The leading :: in the call picks the handler function, since the bare name is
    // the enumerator brought in by using enum.
    EXPECT_EQ(Fake::barrierClears, 1u);
}

TEST_F(MenuHandlers, AClientPassesTheBarrierOnTheHostsSecondReport) {
    netMode = kNetModeClient;
    localPlayerIndex = 2;
    run(menuCmdReady, 2);
    run(menuCmdReady, 3);
    run(menuCmdReady, 0);
    // One report from everybody, the host included, is not enough for a client. It waits for the
    // host's second, which tells it that the host has seen all the first ones.
    EXPECT_EQ(Fake::barrierClears, 0u);
    EXPECT_EQ(menuCommandQueue.count, 0u);  // a client never posts the second stage for others
    run(menuCmdReady, 0);
    EXPECT_EQ(Fake::barrierClears, 1u);
}

// ---- Readiness and the briefing ----------------------------------------------------------------

TEST_F(MenuHandlers, ReadinessCommandsChangeOnlyTheSendersRecord) {
    struct Case {
        MenuCommandNumber number;
        uint32_t a, b, c;
        uint32_t readiness;
    };
    // The owned levels have to stay the last case: the check after the loop reads what that case
    // left in the record.
    const Case cases[] = {
        {menuCmdAckLevel, 0, 0, 0, kPeerHasLevel},
        {menuCmdAckLevelAndMap, 0, 0, 0, kPeerHasLevelAndMap},
        {menuCmdAckMission, 0, 0, 0, kPeerHasMap},
        {menuCmdOwnedLevels, 0x11, 0x22, 0x33, kPeerOwnedLevelsReported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.number));
        // Called again by hand to start from blank records. Otherwise readiness left by the case
        // before would spoil the exact comparison.
        SetUp();
        run(c.number, 3, c.a, c.b, c.c);
        EXPECT_EQ(peer(2).readiness, c.readiness);
        // The two values are joined with OR, so a single bit set in either record fails the check.
        EXPECT_EQ(peer(0).readiness | peer(1).readiness, 0u);
        run(c.number, 5, c.a, c.b, c.c);  // nobody has id 5
        EXPECT_EQ(peer(0).readiness | peer(1).readiness, 0u);
    }
    EXPECT_EQ(peer(2).ownedLevels, (std::array<uint32_t, 3>{0x11, 0x22, 0x33}));

    run(menuCmdToggleExtra, 2, 5);
    run(menuCmdToggleExtra, 2, 4);
    EXPECT_EQ(peer(1).extraChoices, 1u);
}

TEST_F(MenuHandlers, TheBriefingStartWaitsForEveryClient) {
    (void)briefingReportsApply();  // the host's page is up
    // Client 2 alone does not switch the start on, and the host sends no report of its own: the
    // wait is for ids 2 and 3.
    run(menuCmdBriefingReady, 2);
    EXPECT_TRUE(Fake::log.empty());
    run(menuCmdBriefingReady, 3);
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"briefing on"}));

    // On the sending client its own button goes off; other clients see nothing.
    Fake::log.clear();
    netMode = kNetModeClient;
    localPlayerIndex = 2;
    run(menuCmdBriefingReady, 3);
    run(menuCmdBriefingReady, 2);
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"briefing off"}));
    // In single play the command has no effect on the button, so the log keeps its one entry.
    netMode = 0;
    run(menuCmdBriefingReady, 2);
    EXPECT_EQ(Fake::log.size(), 1u);
}

// A client whose briefing comes up before the host's reports ready at once:
// its report outlives the host's page set-up, and the party set-up's join
// order, left in the counts, never passes for a report.
TEST_F(MenuHandlers, AReportBeforeTheHostsBriefingPageIsKept) {
    // The party set-up and the briefing share reportCount. The values 5 and 6 are nonzero and
    // would look like reports if the handler just tested the field.
    peer(1).reportCount = 5;  // join orders of the party set-up
    peer(2).reportCount = 6;
    run(menuCmdBriefingReady, 2);
    EXPECT_TRUE(Fake::log.empty()) << "the start came on before the host's page";
    // Applying rewrites the counts from the reports that were kept: the 5 of client 2 becomes 1,
    // the 6 of client 3 becomes 0. The return value says whether every client has reported.
    EXPECT_FALSE(briefingReportsApply()) << "client 3 never reported";
    EXPECT_EQ(peer(1).reportCount, 1u);
    EXPECT_EQ(peer(2).reportCount, 0u);
    // The page is up now, so the missing report switches the start on as it arrives.
    run(menuCmdBriefingReady, 3);
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"briefing on"}));

    // Both came first: the page's set-up finds them ready. The mission's
    // start forgets them for the next briefing.
    briefingReportsClear();
    run(menuCmdBriefingReady, 2);
    run(menuCmdBriefingReady, 3);
    EXPECT_TRUE(briefingReportsApply());
    run(menuCmdStartMission, 0, 4);
    // Both clients had reported, yet the answer is false again, because the start command dropped
    // the kept reports.
    EXPECT_FALSE(briefingReportsApply());
}

TEST_F(MenuHandlers, TheStrengthSliderScalesToTheOpponentsStrength) {
    // The results lie just under slider * 2.56, which would be 204.8, 256 and 307.2. The middle
    // position thus gives 255, not 256.
    for (auto [slider, strength] : {std::pair{80, 204u}, {100, 255u}, {120, 307u}}) {
        Fake::strengthSlider = slider;
        run(menuCmdStartMission, 0, 4);
        EXPECT_EQ(Fake::opponentStrength, strength) << slider;
    }
    run(menuCmdSetStrength, 2, 90);
    EXPECT_EQ(Fake::strengthSlider, 90);
    // 79 and 121 are the first values outside the range, and 0xffffffff is -1 when read as signed.
    // The slider stays at 90, so such values are refused and not clamped, which would have left 80
    // or 120.
    for (uint32_t hostile : {79u, 121u, 0xffffffffu}) run(menuCmdSetStrength, 2, hostile);
    EXPECT_EQ(Fake::strengthSlider, 90);
}

// ---- Party set-up ----------------------------------------------------------------------------------

TEST_F(MenuHandlers, ToggleTakeAndReadyFollowThePartyRules) {
    // Commands name a row counted from 0, records and states a party counted from 1. Party 3 is
    // row 2, which is why the next command meets a party that is already held.
    peer(1).partySlot = 3;
    run(menuCmdToggleSlot, 0, 2);  // party 3 is held: nothing
    EXPECT_EQ(Fake::playerStates[3], 0);
    run(menuCmdToggleSlot, 0, 3);
    // Row 3 is party 4. Its state flips between 0 and 1 with each command as long as no
    // participant holds it.
    EXPECT_EQ(Fake::playerStates[4], 1);
    run(menuCmdToggleSlot, 0, 3);
    EXPECT_EQ(Fake::playerStates[4], 0);

    run(menuCmdTakeSlot, 3, 2);
    EXPECT_EQ(peer(2).partySlot, 3u);  // several may hold one party
    // The join order comes from the shared counter and is stored in reportCount: id 3 joined first
    // and gets 5, the host gets 6 afterwards.
    EXPECT_EQ(peer(2).reportCount, 5u);
    run(menuCmdTakeSlot, 0, 4);
    EXPECT_EQ(peer(0).reportCount, 6u);
    EXPECT_EQ(std::count(Fake::log.begin(), Fake::log.end(), "check 4"), 1);  // only on the sender's machine
    run(menuCmdTakeSlot, 0, 6);  // a closed row
    // The refused take leaves the earlier choice alone: row 4, stored as party 5.
    EXPECT_EQ(peer(0).partySlot, 5u);

    Fake::log.clear();
    run(menuCmdSetReady, 0, 2);
    run(menuCmdSetReady, 2, 2);
    run(menuCmdSetReady, 3, 2);
    // The button is set anew after each change and goes on once all three flags are 2. The party
    // page is refreshed after it in each case.
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"send off", "refresh", "send off", "refresh", "send on", "refresh"}));
    run(menuCmdSetReady, 3, 1);  // neither 0 nor 2: refused
    EXPECT_EQ(peer(2).readyFlag, 2u);
}

TEST_F(MenuHandlers, TheSlotChoiceWrapsAfterSevenOrEightChoices) {
    // Seven choices run from the first text to the first plus 6. Six steps climb there and the
    // seventh returns to the start, so the party's choice moves by +6 and then by -6.
    for (int step = 0; step < 7; ++step) run(menuCmdCycleSlotChoice, 2, 1);
    EXPECT_EQ(Fake::choiceText[1], kSlotChoiceFirstText);
    EXPECT_EQ(Fake::partyChoice[2], 0);  // six up, one wrap down by six

    // One extra choice for id 2 adds an eighth text. Seven steps now reach the first plus 7
    // without wrapping, and the eighth takes 7 back. Text and party choice have to move together,
    // or they would drift apart at each wrap.
    peer(1).extraChoices = 1;
    for (int step = 0; step < 7; ++step) run(menuCmdCycleSlotChoice, 2, 1);
    EXPECT_EQ(Fake::choiceText[1], kSlotChoiceFirstText + 7);
    EXPECT_EQ(Fake::partyChoice[2], 7);
    run(menuCmdCycleSlotChoice, 2, 1);
    EXPECT_EQ(Fake::choiceText[1], kSlotChoiceFirstText);
    EXPECT_EQ(Fake::partyChoice[2], 0);
}

// ---- Level and map ---------------------------------------------------------------------------------

TEST_F(MenuHandlers, OwnersOfTheChosenLevelNeedNoTransfer) {
    // The owned levels are a bit set over three 32-bit words: entry 42 is bit 42 - 32 = 10 of the
    // second word.
    peer(1).ownedLevels = {0, 1u << 10, 0};  // entry 42
    run(menuCmdChooseLevel, 0, 2);           // the fake catalogue puts row 2 at 42
    EXPECT_EQ(peer(0).readiness, kPeerHasLevel);
    EXPECT_EQ(peer(1).readiness, kPeerHasLevel | kPeerOwnsLevel);
    // The owner's transfer is marked as settled from the start, while id 3 keeps no readiness bits
    // and still has to be served.
    EXPECT_EQ(peer(1).bytesSent, kPeerNeedsNothing);
    EXPECT_EQ(peer(2).readiness, 0u);

    // The host and the owner get the map bit at once, id 3 does not. Because one participant lacks
    // the map, it is loaded here.
    run(menuCmdSendMap, 0);
    EXPECT_EQ(peer(0).readiness & kPeerHasMap, kPeerHasMap);
    EXPECT_EQ(peer(1).readiness & kPeerHasMap, kPeerHasMap);
    EXPECT_EQ(peer(2).readiness & kPeerHasMap, 0u);
    EXPECT_EQ(std::count(Fake::log.begin(), Fake::log.end(), "load map"), 1);
    // With every participant holding the map nothing is loaded again.
    peer(2).readiness |= kPeerHasMap;
    run(menuCmdSendMap, 0);
    // The log was not cleared, so a count of 1 means that the second command loaded nothing.
    EXPECT_EQ(std::count(Fake::log.begin(), Fake::log.end(), "load map"), 1);
}

TEST_F(MenuHandlers, TheLastDataReportFreesTheOfferedBlockOnTheHost) {
    // The block must stay while any of the three may still need it, so the first two reports leave
    // the log empty.
    run(menuCmdDataComplete, 0);
    run(menuCmdDataComplete, 2);
    EXPECT_TRUE(Fake::log.empty());
    run(menuCmdDataComplete, 3);
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"drop offered"}));
}

// A client fetches the records one a set-up turn: a report from a
// participant whose record is still to come counts once the record is in.
TEST_F(MenuHandlers, AClientKeepsADataReportThatCameBeforeTheRecord) {
    netMode = kNetModeClient | kNetModeNetwork;
    // Kept reports live outside the fixture and SetUp does not touch them, so they are dropped
    // here first.
    menuForgetEarlyDataReports();
    // Hides the third record: peerGet now answers for indices 0 and 1, which are ids 0 and 2.
    Fake::count = 2;
    run(menuCmdDataComplete, 3);  // id 3 is the third record, not yet here
    EXPECT_EQ(peer(2).dataBits & kPeerDataComplete, 0u);
    // Taking the reports while the record is missing must not use them up: the same report is
    // applied by the second call, after count has risen.
    menuTakeEarlyDataReports();
    EXPECT_EQ(peer(2).dataBits & kPeerDataComplete, 0u) << "not before the record";
    Fake::count = 3;
    menuTakeEarlyDataReports();
    EXPECT_EQ(peer(2).dataBits & kPeerDataComplete, kPeerDataComplete);
    EXPECT_EQ(peer(1).dataBits & kPeerDataComplete, 0u) << "id 2 never reported";
    // A new group's set-up forgets what the last one kept.
    peer(2).dataBits = 0;
    Fake::count = 2;
    run(menuCmdDataComplete, 3);
    menuForgetEarlyDataReports();
    Fake::count = 3;
    // Record and report were both there at some time, but the report was forgotten in between, so
    // the bit stays clear.
    menuTakeEarlyDataReports();
    EXPECT_EQ(peer(2).dataBits & kPeerDataComplete, 0u);
}

// ---- The room ----------------------------------------------------------------------------------------

class MenuHotspots : public MenuHandlers {
protected:
    void SetUp() override {
        // The base set-up has to come first: it chooses host mode and clears the station and the
        // view, which the lines below replace.
        MenuHandlers::SetUp();
        netMode = 0;
        roomObjectTable = {};
        station.id = 1;
        target.id = 9;
        // Six different values, so that the flight's last key shows whether each went to its own
        // place.
        target.camera = {7, 8, 9, 0x700, 0x1000, -0x200};
        roomObjectTable.entries[0].object = &station;
        roomObjectTable.entries[1].object = &target;
        // The station refers to the array and holds no copy: the spots are filled after this line,
        // and the tests read keys back from the array after a flight.
        station.hotspots = spots;
        for (RoomHotspot& spot : spots) spot = {};
        // The five spots are a plain action with a sound, leaving the game (-1), a flight of three
        // keys to station 9, the network page (action 2), and a flight to station 55, which is not
        // in the table.
        spots[0] = {.action = 5, .sound = 3};
        spots[1] = {.action = -1};
        spots[2] = {.action = 6, .keyCount = 3, .targetStation = 9, .sound = 0};
        spots[3] = {.action = 2};
        spots[4] = {.action = 4, .keyCount = 2, .targetStation = 55};
        // The middle key gets values of its own, to show that a flight rewrites the first and last
        // keys and leaves those between them.
        spots[2].keys[1] = {1, 1, 1, 0x400, 0, 0, 100, 0};
        Fake::station = &station;
        view.camera = {.eyeX = 11, .eyeY = 12, .eyeZ = 13, .focalFactor = 0x500, .yaw = 0x2000, .pitch = -0x100};
        // Set beforehand, so that the flight can be seen to clear it.
        view.state = kViewNoPaint;
        Fake::view = &view;
        guiStyle.clickVolume = 0x4000;
        netProviderState.count = 0;
    }
    void TearDown() override {
        guiStyle.clickVolume = 0x8000;
        netProviderState.count = 0;
        MenuHandlers::TearDown();
    }
    RoomObject station{};
    RoomObject target{};
    std::array<RoomHotspot, 5> spots{};
    ViewRecord view{};
};

TEST_F(MenuHotspots, AHotspotWithoutFlightStartsItsActionWithItsSound) {
    run(menuCmdActivateHotspot, 0, 0);
    // The level 16384 is the click volume 0x4000 from SetUp. The sound is played before the action
    // starts.
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"sound 3 16384", "action 5"}));
    Fake::log.clear();
    run(menuCmdActivateHotspot, 0, 0, 1);  // silent
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"action 5"}));
}

TEST_F(MenuHotspots, AFlightStartsFromTheViewsCameraToTheTargetStation) {
    run(menuCmdGoHotspot, 0, 2);
    // No action is logged: 6 is handed to the preparation together with the target instead of
    // being started. Going to a hotspot first shows page 0, which activating it below does not.
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"page 0", "fly 9", "prepare 6 9"}));
    EXPECT_EQ(view.state & kViewNoPaint, 0u);
    using Words = std::array<int64_t, 7>;
    // The key as seven numbers: eye position, focal factor, yaw, pitch and a last word. The first
    // key copies the view's present camera, the last one the target's camera, both with 0 at the
    // end.
    EXPECT_EQ(room::keyWords(spots[2].keys[0]), (Words{11, 12, 13, 0x500, 0x2000, -0x100, 0}));
    EXPECT_EQ(room::keyWords(spots[2].keys[1]), (Words{1, 1, 1, 0x400, 0, 0, 100}));
    EXPECT_EQ(room::keyWords(spots[2].keys[2]), (Words{7, 8, 9, 0x700, 0x1000, -0x200, 0}));

    Fake::log.clear();
    Fake::prepareSucceeds = false;
    run(menuCmdActivateHotspot, 0, 2);
    // The flight is already under way when the preparation fails, so it has to be cancelled.
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"fly 9", "prepare 6 9", "cancel"}));
    // An unknown target station: no flight at all.
    Fake::log.clear();
    run(menuCmdActivateHotspot, 0, 4);
    EXPECT_TRUE(Fake::log.empty());
}

TEST_F(MenuHotspots, LeavingTheGameClosesTheMenuWindowInSinglePlayOnly) {
    // The event queue is a pointer to storage from outside. It points at this local array during
    // the test and must be reset before the array goes out of scope.
    std::array<GuiEvent, kEventQueueCapacity> events{};
    guiState.eventQueue = events.data();
    guiState.eventCount = 0;
    run(menuCmdActivateHotspot, 0, 1);
    ASSERT_EQ(guiState.eventCount, 1u);
    EXPECT_EQ(events[0].code, kMenuCloseEvent);
    // The close event names the room's view as its window.
    EXPECT_EQ(events[0].value.window, &view);
    EXPECT_TRUE(Fake::log.empty());  // no action, no flight
    guiState.eventQueue = nullptr;
    guiState.eventCount = 0;
}

TEST_F(MenuHotspots, HotspotsNotForNetworkPlayOrOutOfRangeAreRefused) {
    struct Case {
        const char* what;
        uint32_t net;
        uint32_t hotspot;
    };
    // Replaces the harmless action 5 by one that is barred in network play.
    spots[0].action = 3;
    const Case cases[] = {
        {"beyond the station's hotspots", 0, 5},
        {"far beyond", 0, 0xffffffffu},
        {"action 3 in network play", kNetModeHost, 0},
        {"leaving the game in network play", kNetModeClient, 1},
        {"action 4 in network play", kNetModeHost, 4},
        {"the network page without a provider", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fake::log.clear();
        netMode = c.net;
        run(menuCmdActivateHotspot, 0, c.hotspot);
        EXPECT_TRUE(Fake::log.empty());
    }
    netMode = 0;
    // One provider is enough to let the same hotspot through, so it was the missing provider that
    // refused it above.
    netProviderState.count = 1;
    run(menuCmdActivateHotspot, 0, 3);
    EXPECT_EQ(Fake::log, (std::vector<std::string>{"action 2"}));
    Fake::station = nullptr;  // no station yet: nothing is clickable
    Fake::log.clear();
    run(menuCmdActivateHotspot, 0, 3);
    EXPECT_TRUE(Fake::log.empty());
}

// ---- Chat -----------------------------------------------------------------------------------------------

TEST_F(MenuHandlers, ChatPiecesFillTheSendersLineUpTo96Bytes) {
    run(menuCmdChatBegin, 3);
    uint32_t words[3];
    // The text fills the three argument words exactly, 12 bytes without a terminator.
    std::memcpy(words, "Hello there!", 12);
    run(menuCmdChatPiece, 3, words[0], words[1], words[2]);
    // A line's position starts at 4, as the untouched line of id 2 shows, and moves on by 12 with
    // each piece: 4 + 12 = 16.
    EXPECT_EQ(menuChatLines[2].position, 16u);
    EXPECT_EQ(std::memcmp(menuChatLines[2].text.data(), "Hello there!", 12), 0);
    EXPECT_EQ(menuChatLines[1].position, 4u);

    // Seven of these ten pieces still fit: 16 + 7 * 12 = 100, which is 4 plus the 96 bytes of
    // text.
    for (int i = 0; i < 10; ++i) run(menuCmdChatPiece, 3, 0x41414141, 0x41414141, 0x41414141);
    EXPECT_EQ(menuChatLines[2].position, 100u);  // eight pieces fit, the rest is ignored
    run(menuCmdChatBegin, 7);                     // nobody
    run(menuCmdChatEnd, 3);                       // without a text table nothing is shown
    EXPECT_TRUE(Fake::message.empty());
}

// ---- Hostile commands -----------------------------------------------------------------------------------

TEST_F(MenuHandlers, HostileArgumentsAndPlayersAreRefusedWithoutHarm) {
    // The values lie around the end of the party rows and at the limits of signed and unsigned
    // 32-bit numbers.
    const uint32_t values[] = {0, 1, 6, 7, 8, 0x7fffffff, 0x80000000u, 0xffffffffu};
    for (uint32_t net : {0u, kNetModeClient, kNetModeHost}) {
        netMode = net;
        for (const MenuCommandInfo& info : kMenuCommandTable) {
            for (uint32_t player = 0; player < 8; ++player) {
                // The other arguments are derived and may wrap: 0xffffffff gives 0 and 0xfffffffd.
                // Players 1 and 4 to 7 are valid numbers that no participant has.
                for (uint32_t v : values) run(info.number, player, v, ~v, v * 3);
            }
        }
        menuCmdQueueClear();
    }
    // Rows beyond the party set-up changed nothing that rows own.
    for (uint32_t party = 0; party < 8; ++party) EXPECT_LE(Fake::playerStates[party], 1);
    // Goes through all eight records, including those beyond count. A party slot is 0 for none or
    // a row plus one, hence at most kPartyRows.
    for (const MenuPeer& p : Fake::peers) EXPECT_LE(p.partySlot, kPartyRows);
    EXPECT_GE(Fake::strengthSlider, kStrengthSliderMin);
    EXPECT_LE(Fake::strengthSlider, kStrengthSliderMax);
}

// Uses no fixture, so none of the fakes is in place. That the executor returns true for each row
// in each mode also shows that every command has a handler installed.
TEST(MenuHandlerDefaults, EveryHandlerRunsOnTheDefaultsAlone) {
    menuCmdInstallHandlers();
    for (uint32_t net : {0u, kNetModeClient, kNetModeHost}) {
        netMode = net;
        for (const MenuCommandInfo& info : kMenuCommandTable) {
            EXPECT_TRUE(menuCmdExecute({gameCommandCode(static_cast<uint32_t>(info.number), 1), 1, 2, 3}));
        }
    }
    // There is no TearDown to do this, so the mode and the queue are put back by hand for the
    // tests that follow.
    netMode = 0;
    menuCmdQueueClear();
}

}  // namespace
