// The panel's video messages: the queue by priority, a film played frame by
// frame into the message picture at the right sound level, the camera jump
// to a message's place and back, and the two panel events.
#include "session/video_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <vector>

#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "media/film_codec.h"
#include "media/film_format.h"
#include "media/film_player.h"
#include "platform/services.h"
#include "session/command_queue.h"
#include "session/game_command.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"
#include "session_fixture.h"
#include "world/object_pool.h"
#include "world/players.h"
#include "world/unit_types.h"
#include "world/units.h"

namespace {

// Fixed answers for the stamp services, so a film does not take them from the machine's clock or
// name.
uint32_t stampTime() { return 1; }
uint32_t stampDate() { return 2; }
void stampName(char16_t* dest) { dest[0] = u'\0'; }

// A film of `frames` 8 × 8 pictures of one grey each, written by the film writer.
std::string smallFilm(uint32_t frames) {
    // Only empty slots are filled, so a service installed earlier stays in place. The ones set
    // here are left set for later films.
    if (localeServices.clockTimeStamp.empty()) localeServices.clockTimeStamp.set(stampTime);
    if (localeServices.clockDateStamp.empty()) localeServices.clockDateStamp.set(stampDate);
    if (localeServices.appComputerName.empty()) localeServices.appComputerName.set(stampName);
    constexpr uint32_t kSide = 8;
    std::vector<std::vector<uint8_t>> live;
    uint32_t next = 0;
    // The writer calls this in two ways. With a picture to release there is nothing to do, because
    // `live` owns the pixels until smallFilm returns. With null it gets the next picture, or
    // kFilmSourceEnd once all `frames` are out.
    const FilmFrameSource source = [&](SpriteSet* release) -> Result<SpriteSet*> {
        if (release != nullptr) return nullptr;
        if (next == frames) return failWith(kFilmSourceEnd);
        // Growing the outer vector moves the inner ones without moving their bytes, so pictures
        // handed out earlier stay valid.
        live.emplace_back(*filmPictureSize(kSide, kSide));
        SpriteSet* set = filmPictureInit(live.back().data(), kSide, kSide);
        // The grey tells the frames apart: three frames get 0x10, 0x20 and 0x30. Keep to 15 frames
        // at most, as a sixteenth would give 0x100 and spill into the next colour byte.
        const uint32_t grey = 0x10u * (next++ + 1);
        std::fill_n(filmPicturePixels(set), kSide * kSide, 0xff000000u | grey << 16 | grey << 8 | grey);
        return set;
    };
    // Room for the header and every frame at its largest. The returned string takes only the bytes
    // written, and a failed write gives an empty string besides the failed expectation.
    std::vector<uint8_t> out(kFilmHeaderSize + frames * filmFrameCapacity(kSide, kSide));
    const Result<uint32_t> size = filmWrite(out.data(), uint32_t(out.size()), kSide, kSide, source);
    EXPECT_TRUE(size.has_value());
    return std::string(out.begin(), out.begin() + size.value_or(0));
}

class VideoMessageTest : public SessionWindowTest {
protected:
    // The base comes first, then the panel is opened from its root record. The queue is emptied so
    // that each test starts without requests from an earlier one.
    void SetUp() override {
        SessionWindowTest::SetUp();
        const Result<PanelWindow*> panel = panelAllocate();
        ASSERT_TRUE(panel.has_value());
        panelWindow = *panel;
        winOpen(panelTree(panelWindow), nullptr);
        panelClearVideoMessages(panelWindow);
        std::filesystem::create_directories("flm");
    }
    // Goes backwards through SetUp: messages and film end while the panel still exists, and the
    // window closes before its memory is freed. The shared pointer is then nulled before the base
    // cleans up.
    void TearDown() override {
        panelClearVideoMessages(panelWindow);
        filmClose();
        if (panelWindow != nullptr) winClose(panelRecord(panelWindow, kPanelRoot));
        panelFree(panelWindow);
        panelWindow = nullptr;
        SessionWindowTest::TearDown();
    }

    static PanelPicture* picture() { return panelAt<PanelPicture>(panelWindow, kPanelVideoPicture); }
    static ViewRecord* view() { return panelAt<ViewRecord>(panelWindow, kPanelView); }
    static void tick() { panelVideoMessageTimer(panelWindow); }
    // The kind comes last in the panel's call but third here, so that tests without a place can
    // leave the rest out. Pitch and extra are always 0.
    static void queue(uint32_t film, uint32_t priority, uint32_t kind = 0, int32_t x = 0, int32_t y = 0,
                      int32_t yaw = 0) {
        panelQueueVideoMessage(film, priority, x, y, yaw, 0, 0, kind);
    }
    // The film numbers in playing order. An empty place reads as 0, so two waiting films give {a,
    // b, 0, 0}.
    static std::vector<uint32_t> films() {
        std::vector<uint32_t> out;
        for (const VideoMessageRequest& r : videoQueueSnapshot()) out.push_back(r.film);
        return out;
    }
    // The name is padded to three digits, so film 99 becomes flm/movie099.flm under the working
    // directory.
    static void saveFilm(uint32_t number, uint32_t frames) {
        char name[32];
        std::snprintf(name, sizeof name, "flm/movie%03u.flm", number);
        writeBytes(name, smallFilm(frames));
    }
};

// Requests are only queued here and no tick runs, so the snapshot shows the order made by
// insertion alone.
TEST_F(VideoMessageTest, QueueKeepsFourRequestsByPriority) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> requests;  // film, priority
        std::vector<uint32_t> films;
    };
    // In the third case film 1 (priority 2) and film 2 (1) wait in that order, then film 3 with
    // priority 8 goes in front: 3, 1, 2 and one empty place. In the last case 0x80000000 would be
    // negative if compared as signed and would land behind film 1.
    const Case cases[] = {
        {"five before any plays: the lowest is lost", {{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}}, {1, 2, 3, 4}},
        {"equal priorities keep their order", {{1, 5}, {2, 3}, {3, 3}, {4, 3}}, {1, 2, 3, 4}},
        {"a higher one pushes the rest back", {{1, 2}, {2, 1}, {3, 8}}, {3, 1, 2, 0}},
        {"a full queue of higher ones drops the new one", {{1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}}, {1, 2, 3, 4}},
        {"film 0 and priority 0 are never stored", {{0, 5}, {7, 0}, {8, 1}}, {8, 0, 0, 0}},
        {"priorities compare unsigned", {{1, 5}, {2, 0x80000000u}}, {2, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        panelClearVideoMessages(panelWindow);
        for (const auto& [film, priority] : c.requests) queue(film, priority);
        EXPECT_EQ(films(), c.films) << c.what;
    }
    // The players' slot reaches the same queue once installed, values in order.
    panelClearVideoMessages(panelWindow);
    // The slot is shared by the whole program, so its routine is kept and put back after the one
    // call.
    const auto before = playerRoutines.queueVideoMessage.get();
    videoMessagesInstall();
    playerRoutines.queueVideoMessage(PlayerVideoMessage{.film = 300, .priority = 8, .positioned = true, .x = 10,
                                                        .y = 20, .heading = 30, .pitch = 40, .extra = 50, .kind = 3});
    playerRoutines.queueVideoMessage.set(before);
    // The heading 30 arrives as the fourth number after the priority group's x and y, and
    // `positioned` has no counterpart in the request.
    EXPECT_EQ(videoQueueSnapshot()[0], (VideoMessageRequest{300, 8, 10, 20, 30, 40, 50, 3}));
}

// Follows three requests through the timer, one step per tick: a film with a place, one without,
// and one whose file does not exist.
TEST_F(VideoMessageTest, FilmPlaysFrameByFrameThenTheNextStarts) {
    saveFilm(123, 3);
    saveFilm(124, 1);
    queue(123, 5, kVideoJumpCamera);
    queue(124, 4);
    queue(999, 3);  // no such film

    tick();  // opens 123, shows frame 1
    // This pointer serves only while the film is open. After the tick that ends it the test looks
    // at filmState again and no longer at `player`.
    const FilmPlayer* player = filmState.current.load();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(picture()->sheet, player->picture);
    EXPECT_EQ(picture()->frame, 0u);
    EXPECT_EQ(picture()->pointerShape, kVideoStateLocated);
    // A film leaves the queue when it starts, not when it ends, so 124 is already first while 123
    // plays.
    EXPECT_EQ(films(), (std::vector<uint32_t>{124, 999, 0, 0}));
    // The low byte of the first pixel is the grey from smallFilm, so 0x10 means frame 1 and 0x30
    // below means frame 3.
    EXPECT_EQ(filmPicturePixels(player->picture)[0] & 0xffu, 0x10u);

    tick();  // frame 2
    tick();  // frame 3
    EXPECT_EQ(filmPicturePixels(player->picture)[0] & 0xffu, 0x30u);
    EXPECT_EQ(films(), (std::vector<uint32_t>{124, 999, 0, 0}));

    tick();  // the end: closed, the idle frame back, the location held
    EXPECT_EQ(filmState.current.load(), nullptr);
    EXPECT_EQ(picture()->sheet, panelSheets.panel);
    EXPECT_EQ(picture()->frame, kVideoIdleFrame);
    // The hold starts at its full length on the tick that ends the film, which leaves time to jump
    // to the place afterwards.
    EXPECT_EQ(videoHoldCounter(), kVideoHoldTicks);
    EXPECT_EQ(picture()->pointerShape, kVideoStateLocated);

    tick();  // 124 starts; a kind-0 message clears the location
    ASSERT_NE(filmState.current.load(), nullptr);
    EXPECT_EQ(picture()->pointerShape, kVideoStateNone);
    EXPECT_EQ(videoHoldCounter(), 0u);
    tick();  // its end
    EXPECT_EQ(filmState.current.load(), nullptr);

    tick();  // 999 cannot be opened: dropped, nothing shown
    EXPECT_EQ(films(), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(picture()->frame, kVideoIdleFrame);
    EXPECT_EQ(filmState.current.load(), nullptr);
}

// After the film ends the place stays open for exactly kVideoHoldTicks further ticks, provided no
// other message starts.
TEST_F(VideoMessageTest, LocationExpiresWhenTheHoldRunsOut) {
    saveFilm(301, 1);
    queue(301, 7, kVideoJumpAlarm);
    tick();
    tick();  // ended
    ASSERT_EQ(videoHoldCounter(), kVideoHoldTicks);
    // Runs one tick fewer than the hold: a hold of 5 would give 4 ticks here, and the fifth, after
    // the check, clears the state. Adding to i instead of subtracting from the constant avoids an
    // unsigned wrap at 0.
    for (uint32_t i = 0; i + 1 < kVideoHoldTicks; ++i) tick();
    EXPECT_EQ(picture()->pointerShape, kVideoStateLocated);
    tick();
    EXPECT_EQ(picture()->pointerShape, kVideoStateNone);
}

// Films 100 to 299 and 700 to 899 play at the message volume, the others tried at the film volume.
// The cases stand on both sides of each border.
TEST_F(VideoMessageTest, SoundLevelByFilmNumber) {
    const uint32_t filmBefore = filmState.filmVolume, messageBefore = filmState.messageVolume;
    // Two different levels, so the player's volume shows which one was chosen.
    filmState.filmVolume = 0x6000;
    filmState.messageVolume = 0x2000;
    struct Case {
        uint32_t film;
        uint32_t volume;
    };
    for (const Case c : {Case{99, 0x6000}, Case{100, 0x2000}, Case{299, 0x2000}, Case{300, 0x6000},
                         Case{699, 0x6000}, Case{700, 0x2000}, Case{899, 0x2000}, Case{900, 0x6000}}) {
        // The last case's film is still open after its single tick. Clearing has to end it, or the
        // tick below would go on with the old film instead of opening this one.
        panelClearVideoMessages(panelWindow);
        saveFilm(c.film % 1000, 1);
        queue(c.film, 1);
        tick();
        const FilmPlayer* player = filmState.current.load();
        ASSERT_NE(player, nullptr) << c.film;
        EXPECT_EQ(player->volume, c.volume) << c.film;
    }
    filmState.filmVolume = filmBefore;
    filmState.messageVolume = messageBefore;
}

// One press on the picture goes to the place and the next one returns, with pointerShape holding
// the step: located, jumped, none.
TEST_F(VideoMessageTest, JumpMovesTheCameraToTheMessageAndBack) {
    ViewRecord* v = view();
    camSetOrbit(v, 1000, 2000, 0, 0x9000, 0x1234, -0x2000);
    // A copy, not a reference, as the jump changes the view's own camera.
    const ViewCamera start = v->camera;
    saveFilm(310, 2);
    queue(310, 8, kVideoJumpAlarm, 50000, 60000, 0x4000);
    tick();
    ASSERT_EQ(picture()->pointerShape, kVideoStateLocated);

    panelJumpToMessage(picture());
    EXPECT_EQ(picture()->pointerShape, kVideoStateJumped);
    EXPECT_EQ(v->camera.targetX, 50000);
    EXPECT_EQ(v->camera.targetY, 60000);
    EXPECT_EQ(v->camera.targetZ, 0);  // no map: height 0
    EXPECT_EQ(v->camera.yaw, 0x4000);
    // Only the target and yaw come from the message. Distance and pitch stay as the player had
    // them.
    EXPECT_EQ(v->camera.distance, start.distance);
    EXPECT_EQ(v->camera.pitch, start.pitch);
    EXPECT_EQ(videoLastAlarm().set, true);
    EXPECT_EQ(videoLastAlarm().x, 50000);
    EXPECT_EQ(videoLastAlarm().y, 60000);

    // Pressing again returns to the saved camera.
    panelJumpToMessage(picture());
    EXPECT_EQ(picture()->pointerShape, kVideoStateNone);
    EXPECT_EQ(v->camera.eyeX, start.eyeX);
    EXPECT_EQ(v->camera.eyeY, start.eyeY);
    EXPECT_EQ(v->camera.eyeZ, start.eyeZ);
    EXPECT_EQ(v->camera.yaw, start.yaw);
    // Back only from the jumped state.
    camSetOrbit(v, 7, 7, 0, 0x9000, 0x100, -0x2000);
    panelJumpBack(picture());
    EXPECT_EQ(v->camera.targetX, 7);
}

TEST_F(VideoMessageTest, JumpIgnoresMessagesWithoutPlaceAndStrangers) {
    ViewRecord* v = view();
    camSetOrbit(v, 1000, 2000, 0, 0x9000, 0x1234, -0x2000);
    saveFilm(320, 2);
    // The request carries a place far from the camera, so a jump made by mistake would show in
    // targetX.
    queue(320, 8, kVideoNoJump, 50000, 60000, 0x4000);
    tick();
    panelJumpToMessage(picture());  // kind 0: nothing
    EXPECT_EQ(v->camera.targetX, 1000);
    EXPECT_EQ(picture()->pointerShape, kVideoStateNone);

    // A control of another tree, or a number, is no message picture.
    picture()->pointerShape = kVideoStateLocated;
    Window stranger{};
    panelJumpToMessage(&stranger);
    panelJumpToMessage(GuiEventValue(uint32_t{3}));
    // The side picture belongs to this same panel, so being in the tree is not enough: it must be
    // the message picture itself.
    panelJumpToMessage(panelRecord(panelWindow, kPanelSidePicture));
    EXPECT_EQ(v->camera.targetX, 1000);
    EXPECT_EQ(picture()->pointerShape, kVideoStateLocated);
}

// The same jump and return, but started by events 0x100d and 0x100e. The handlers must be
// registered first, and a posted event takes effect only when events are delivered.
TEST_F(VideoMessageTest, PanelEventsReachTheJumps) {
    ASSERT_TRUE(panelRegisterEvents());
    ViewRecord* v = view();
    camSetOrbit(v, 1000, 2000, 0, 0x9000, 0x1234, -0x2000);
    const ViewCamera start = v->camera;
    saveFilm(330, 2);
    queue(330, 3, kVideoJumpCamera, 40000, 30000, 0x2000);
    tick();
    // Steering is switched off beforehand, so finding it on after the jump shows that the jump did
    // it.
    v->state |= kViewSteeringOff;
    camSave(v);
    winPostEvent(0x100d, picture());
    winDeliverEvents();
    EXPECT_EQ(picture()->pointerShape, kVideoStateJumped);
    EXPECT_EQ(v->camera.targetX, 40000);
    EXPECT_EQ(v->state & kViewSteeringOff, 0u);  // steering on again
    EXPECT_FALSE(videoLastAlarm().set);         // kind 1 records no alarm place

    winPostEvent(0x100e, picture());
    winDeliverEvents();
    EXPECT_EQ(picture()->pointerShape, kVideoStateNone);
    EXPECT_EQ(v->camera.eyeX, start.eyeX);
    EXPECT_EQ(v->camera.yaw, start.yaw);
}

struct OpenedBuilding {
    int calls = 0;
    uint32_t unit = 0, lead = 0;
};
OpenedBuilding opened;
// A command handler is a plain function without a context, so the call is left in the global
// `opened`, which the test resets before use.
void recordOpen(int32_t, uint32_t unit, uint32_t lead, uint32_t) {
    ++opened.calls;
    opened.unit = unit;
    opened.lead = lead;
}

TEST_F(VideoMessageTest, BuildingMessageOpensTheOwnUnitStandingThere) {
    // Three units in pools of the test's own: another side's at the place,
    // an own one beside it, the own one exactly there.
    std::array<UnitRecord, 3> units{};
    std::array<ObjectRecord, 3> objects{};
    std::array<SceneNode, 3> nodes{};
    // The global tables point at the test's local arrays until the end of the test, where the old
    // pointers go back.
    UnitRecord* const unitsBefore = unitTable.units;
    ObjectRecord* const objectsBefore = objectPool.objects;
    unitTable.units = units.data();
    objectPool.objects = objects.data();
    const struct {
        uint32_t owner;
        int32_t x;
    } placed[3] = {{2, 500}, {1, 501}, {1, 500}};
    ViewRecord* v = view();
    v->playerNumber = 1;
    // Links each unit, its object and its scene node to one another and chains the nodes in array
    // order. The unit that matches is last, so a search must pass the two near misses first.
    for (size_t i = 0; i < 3; ++i) {
        objects[i].unit = &units[i];
        units[i].lead = &objects[i];
        units[i].node = &nodes[i];
        units[i].owner = placed[i].owner;
        nodes[i].kind = kNodeKindUnitPart;
        nodes[i].owner = &objects[i];
        nodes[i].world.t[0] = placed[i].x;
        nodes[i].world.t[1] = 700;
        nodes[i].next = i + 1 < 3 ? &nodes[i + 1] : nullptr;
    }
    v->activeHead = &nodes[0];
    GameCommandHandler* const handlerBefore = cmdHandler(uint32_t(GameCommandNumber::cmdOpenBuildingOptions));
    ASSERT_TRUE(cmdSetHandler(GameCommandNumber::cmdOpenBuildingOptions, recordOpen));
    opened = {};

    saveFilm(340, 2);
    // The place (500, 700) fits units 0 and 2 exactly, but unit 0 belongs to side 2 and the view
    // to player 1, which leaves unit 2.
    queue(340, 5, kVideoOpenBuilding, 500, 700);
    tick();
    const int32_t eyeX = v->camera.eyeX;
    panelJumpToMessage(picture());
    EXPECT_EQ(opened.calls, 1);
    EXPECT_EQ(opened.unit, unitOffset(&units[2]));
    EXPECT_EQ(opened.lead, objOffset(&objects[2]));
    EXPECT_EQ(picture()->pointerShape, kVideoStateNone);
    EXPECT_EQ(v->camera.eyeX, eyeX);  // the camera stays
    panelJumpToMessage(picture());    // once only
    EXPECT_EQ(opened.calls, 1);

    cmdSetHandler(GameCommandNumber::cmdOpenBuildingOptions, handlerBefore);
    // The nodes die with this function, so the view must let go of them before TearDown closes the
    // panel.
    v->activeHead = nullptr;
    unitTable.units = unitsBefore;
    objectPool.objects = objectsBefore;
}

// The music score from a few units of the view's side on its active list.
class AmbientScoreTest : public ::testing::Test {
protected:
    struct Piece {
        SceneNode node{};
        ObjectRecord object{};
        UnitRecord unit{};
    };
    // The table is global and would keep pointers into types_ after the fixture is gone. Only
    // entries pointing at this test's types are cleared.
    void TearDown() override {
        for (UnitType*& slot : UnitTypeTable) {
            for (UnitType& own : types_) {
                if (slot == &own) slot = nullptr;
            }
        }
    }
    // Puts the type into the first free entry of the table, whatever its id. With no free entry it
    // would be left out of the table.
    UnitType& addType(uint32_t id, int32_t guard, int32_t defence, int32_t attack, uint32_t flags) {
        UnitType& t = types_.emplace_back();
        t.id = id;
        t.aiRatings[0] = guard;
        t.aiRatings[1] = defence;
        t.aiRatings[2] = attack;
        t.flags = flags;
        for (UnitType*& slot : UnitTypeTable) {
            if (slot == nullptr) {
                slot = &t;
                break;
            }
        }
        return t;
    }
    // Adds the unit at the head of the active list, so the last one added is met first.
    Piece& addUnit(uint32_t owner, uint32_t typeId, uint32_t attackMode = 0) {
        Piece& p = pieces_.emplace_back();
        p.object.unit = &p.unit;
        p.object.node = &p.node;
        p.unit.lead = &p.object;
        p.unit.node = &p.node;
        p.unit.owner = owner;
        p.unit.typeId = typeId;
        p.unit.attackMode = attackMode;
        p.node.kind = kNodeKindUnitPart;
        p.node.owner = &p.object;
        p.node.next = view_.activeHead;
        view_.activeHead = &p.node;
        return p;
    }
    ViewRecord view_{};
    // Deques, because the table, the list and the returned references point at the elements, and
    // appending to a deque does not move them.
    std::deque<UnitType> types_;
    std::deque<Piece> pieces_;
};

TEST_F(AmbientScoreTest, NoUnitsScoreOnlyTheMiddleRange) {
    view_.playerNumber = 1;
    // The candidates stand on both sides of each range border, and only 20 to 49 has a base score
    // of its own.
    for (const uint32_t v : {0u, 1u, 19u, 20u, 49u, 50u, 69u, 70u, 1000u}) {
        EXPECT_EQ(sessionScoreAmbient(&view_, v), v >= 20 && v <= 49 ? 0x32000 : 0) << v;
    }
}

TEST_F(AmbientScoreTest, WeightsByCandidateRange) {
    view_.playerNumber = 2;
    addType(901, 1, 2, 3, 0);
    addType(902, 4, 5, 6, kUnitTypeConstruction);
    addUnit(2, 901);               // G 1, D 2, A 3
    addUnit(2, 902, kAttackUnit);  // G 12, D 5, A 18, P 0x32
    addUnit(3, 902);               // another side
    addUnit(2, 999);               // unknown type
    // Sums over the two own units: G is 1 + 12, D is 2 + 5, A is 3 + 18. The second one's guard 4
    // and attack 6 count three times, its defence 5 once, and it alone brings P.
    const int32_t G = 13, D = 7, A = 21, P = 0x32;
    struct Case {
        uint32_t v;
        int32_t score;
    };
    // Candidate 0 scores nothing even with units present. For 20 the sum is 204800 - 12800 + 448 +
    // 336 + 1664 = 194448, so there P lowers the score while it raises the others.
    for (const Case c : {Case{0, 0}, Case{5, 0x80 * P + 0x100 * D + 0x280 * A + 0x100 * G},
                         Case{20, 0x32000 - 0x100 * P + 0x40 * D + 0x10 * A + 0x80 * G},
                         Case{69, 0x80 * P + 0x100 * D + 0x20 * A + 0x300 * G},
                         Case{70, 0x100 * P + 0x200 * D + 0x180 * A + 0x10 * G}}) {
        EXPECT_EQ(sessionScoreAmbient(&view_, c.v), c.score) << c.v;
    }
}

}  // namespace
