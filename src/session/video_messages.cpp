/*
 * Takes requests for short message films, keeps them by priority and plays them one after another
 * in the panel's message picture. Requests enter through panelQueueVideoMessage; a call of
 * panelVideoMessageTimer then either advances the film on show or starts the next request and
 * copies its place and kind into the current message, which the jump functions act on. Whether a
 * film shows is read from the picture's sheet, and what the player may do from its pointer shape,
 * so code that changes either also changes the course of the messages. Scoring music candidates
 * from a side's units is a separate job that shares none of this state.
 */
#include "session/video_messages.h"


#include "engine3d/map_lattice.h"
#include "engine3d/view_camera.h"
#include "engine3d/view_window.h"
#include "media/film_player.h"
#include "platform/locks.h"
#include "session/command_queue.h"
#include "session/panel_pictures.h"
#include "session/panel_window.h"
#include "world/object_pool.h"
#include "world/player_walk.h"
#include "world/players.h"
#include "world/unit_types.h"

namespace {

struct VideoMessageState {
    LockWord lock = 0;  // guards the queue
    std::array<VideoMessageRequest, kVideoQueueSlots> queue{};
    VideoCurrentMessage current{};
    uint32_t holdCounter = 0;
    VideoLastAlarm lastAlarm{};
};
VideoMessageState videoState;

// Holds the queue's lock for a scope.
class QueueHold {
public:
    QueueHold() { lockAcquire(&videoState.lock); }
    ~QueueHold() { lockRelease(&videoState.lock); }
    // A copy would release the lock a second time when it is destroyed.
    QueueHold(const QueueHold&) = delete;
    QueueHold& operator=(const QueueHold&) = delete;
};

// The first request, taken out of the queue (which moves up by one slot);
// none while the first slot is empty.
std::optional<VideoMessageRequest> takeFirst() {
    QueueHold guard;
    auto& q = videoState.queue;
    // Slots stand in descending priority, so an empty first slot means the whole queue is empty.
    if (q[0].priority == 0) return std::nullopt;
    const VideoMessageRequest first = q[0];
    for (uint32_t i = 0; i + 1 < kVideoQueueSlots; ++i) q[i] = q[i + 1];
    // The shift leaves the last slot's request in two places; without this a full queue would play
    // it twice.
    q[kVideoQueueSlots - 1] = VideoMessageRequest{};
    return first;
}

PanelPicture* messagePicture(PanelWindow* panel) { return panelAt<PanelPicture>(panel, kPanelVideoPicture); }

// The sheet pointer is the only record of a film on show: null and the panel's own sheet both mean
// there is none.
bool showsFilm(const PanelPicture* picture) {
    return picture->sheet != nullptr && picture->sheet != panelSheets.panel;
}

void showIdleFrame(PanelPicture* picture) {
    picture->sheet = panelSheets.panel;
    picture->frame = kVideoIdleFrame;
}

// "flm\movieNNN.flm" with the film number's last three decimal digits.
void filmName(uint32_t film, char16_t (&name)[17]) {
    // Sixteen characters and the terminator fill the 17 places, with the digits at 9 to 11. Film 7
    // gives movie007, film 1234 gives movie234.
    const char16_t pattern[] = u"flm\\movie000.flm";
    for (size_t i = 0; i < 17; ++i) name[i] = pattern[i];
    name[9] = char16_t(u'0' + film / 100 % 10);
    name[10] = char16_t(u'0' + film / 10 % 10);
    name[11] = char16_t(u'0' + film % 10);
}

// Opens the request's film and shows its first frame; false when it cannot.
bool startFilm(PanelPicture* picture, uint32_t film) {
    char16_t name[17];
    filmName(film, name);
    if (!filmOpen(name, kFilmNoPrefix)) return false;
    filmSetVolume(videoUsesMessageLevel(film) ? filmState.messageVolume : filmState.filmVolume);
    const Result<FilmPlayer*> frame = filmNextFrame();
    if (!frame) {
        // The film is already open at this point, so a failed first frame has to close it before
        // the request is given up.
        filmClose();
        return false;
    }
    // The timer compares this pointer with the open player's picture to tell whether the film is
    // still its own.
    picture->sheet = (*frame)->picture;
    picture->frame = 0;
    return true;
}

// Accepts an event only when its window is the message picture of the panel it belongs to; any
// other control gives null, though *panel may be set by then.
PanelPicture* postingPicture(GuiEventValue value, PanelWindow** panel) {
    if (value.window == nullptr) return nullptr;
    *panel = panelFromControl(value.window);
    if (*panel == nullptr) return nullptr;
    PanelPicture* picture = messagePicture(*panel);
    return picture == value.window ? picture : nullptr;
}

void openBuildingAt(ViewRecord* view, int32_t x, int32_t y) {
    const uint32_t side = uint32_t(view->playerNumber);
    bool posted = false;
    playerForEachActiveUnit(view, [&](UnitRecord& unit, ObjectRecord& lead) {
        // Once a unit has matched, the flag turns the rest of the walk into a no-op, so one
        // command at most is issued. The position must match exactly, not just be near.
        if (posted || unit.owner != side) return;
        if (unit.node->world.t[0] != x || unit.node->world.t[1] != y) return;
        cmdIssue(GameCommandNumber::cmdOpenBuildingOptions, unitOffset(&unit), objOffset(&lead), 0);
        posted = true;
    });
}

void queueFromPlayers(const PlayerVideoMessage& m) {
    // The heading arrives as the request's yaw; pitch and extra are stored but take no part in the
    // camera jump.
    panelQueueVideoMessage(m.film, m.priority, m.x, m.y, m.heading, m.pitch, m.extra, m.kind);
}

}  // namespace

std::array<VideoMessageRequest, kVideoQueueSlots> videoQueueSnapshot() {
    QueueHold guard;
    return videoState.queue;
}
VideoCurrentMessage videoCurrentMessage() { return videoState.current; }
uint32_t videoHoldCounter() { return videoState.holdCounter; }
VideoLastAlarm videoLastAlarm() { return videoState.lastAlarm; }

void panelQueueVideoMessage(uint32_t film, uint32_t priority, int32_t x, int32_t y, int32_t a, int32_t b,
                            int32_t c, uint32_t kind) {
    if (film == 0 || priority == 0) return;
    VideoMessageRequest walking{film, priority, x, y, a, b, c, kind};
    QueueHold guard;
    // With priorities 9, 5, 2, 1 waiting, a request of 7 passes 9, takes the place of 5, which
    // takes that of 2, which takes that of 1; the result is 9, 7, 5, 2 and the 1 is dropped. The
    // strict comparison puts a new request behind waiting ones of its own priority.
    for (VideoMessageRequest& slot : videoState.queue) {
        if (slot.priority < walking.priority) std::swap(slot, walking);
    }
}

void panelClearVideoMessages(PanelWindow* panel) {
    {
        // The inner scope releases the lock before the film and the picture are touched; the
        // fields reset after it are not covered by the lock.
        QueueHold guard;
        videoState.queue.fill(VideoMessageRequest{});
    }
    videoState.current = {};
    videoState.holdCounter = 0;
    videoState.lastAlarm = {};
    if (panel == nullptr) return;
    PanelPicture* picture = messagePicture(panel);
    const FilmPlayer* player = filmState.current.load();
    // Closes the film only if it is the one this picture shows; a film opened elsewhere is left
    // running.
    if (showsFilm(picture) && player != nullptr && player->picture == picture->sheet) filmClose();
    picture->pointerShape = kVideoStateNone;
    showIdleFrame(picture);
}

void panelVideoMessageTimer(PanelWindow* panel) {
    if (panel == nullptr) return;
    PanelPicture* picture = messagePicture(panel);
    // The countdown only ends an unused location. If the camera has already jumped, the state
    // stays so that the player can still go back.
    if (videoState.holdCounter != 0 && --videoState.holdCounter == 0 && picture->pointerShape == kVideoStateLocated) {
        picture->pointerShape = kVideoStateNone;
    }
    if (showsFilm(picture)) {
        // A film opened elsewhere has closed ours: that ends it too.
        const FilmPlayer* player = filmState.current.load();
        const bool ours = player != nullptr && player->picture == picture->sheet;
        // The test of ours comes first so that a film belonging to someone else is never advanced
        // or closed here. No further frame, for whatever reason, ends the message.
        if (ours && filmNextFrame()) return;
        if (ours) filmClose();
        videoState.holdCounter = kVideoHoldTicks;
        showIdleFrame(picture);
        // The next request waits for the following tick, so the idle frame is set between two
        // films.
        return;
    }
    const std::optional<VideoMessageRequest> request = takeFirst();
    if (!request) return;
    // The request has already left the queue, so a film that cannot start is dropped, while the
    // previous message keeps its location, state and countdown.
    if (!startFilm(picture, request->film)) return;
    videoState.current = {request->x, request->y, request->yaw, request->b, request->c, request->kind};
    // The old location is replaced by the new message's. A jumped state survives a message without
    // a location, so the way back stays open; a message with one overrides it below.
    if (picture->pointerShape == kVideoStateLocated) picture->pointerShape = kVideoStateNone;
    videoState.holdCounter = 0;
    if (request->kind != kVideoNoJump) picture->pointerShape = kVideoStateLocated;
}

void panelJumpToMessage(GuiEventValue value) {
    PanelWindow* panel = nullptr;
    PanelPicture* picture = postingPicture(value, &panel);
    if (picture == nullptr) return;
    if (picture->pointerShape == kVideoStateJumped) {
        panelJumpBack(value);
        return;
    }
    if (picture->pointerShape != kVideoStateLocated) return;
    auto* view = panelAt<ViewRecord>(panel, kPanelView);
    // Saves the camera that panelJumpBack restores, so it must come before camSetOrbit. With
    // steering off, the earlier saved camera is kept.
    if ((view->state & kViewSteeringOff) == 0) camSave(view);
    const VideoCurrentMessage& m = videoState.current;
    switch (m.kind) {
        case kVideoJumpAlarm:
            // Recorded on the jump, not when the message is queued or played, so an alarm the
            // player ignores leaves the previous place.
            videoState.lastAlarm = {true, m.x, m.y};
            [[fallthrough]];
        case kVideoJumpCamera: {
            const std::optional<MapVertex> ground = mapNearestVertex(view->map, m.x, m.y);
            const int32_t z = ground ? ground->height : 0;
            // Only the place and yaw come from the message; distance and pitch stay as the player
            // had them.
            camSetOrbit(view, m.x, m.y, z, view->camera.distance, Angle16(m.yaw), view->camera.pitch);
            view->state &= ~kViewSteeringOff;
            picture->pointerShape = kVideoStateJumped;
            break;
        }
        case kVideoOpenBuilding:
            openBuildingAt(view, m.x, m.y);
            // Opening the building uses up the location, and there is no camera move to undo.
            picture->pointerShape = kVideoStateNone;
            break;
        default: break;
    }
}

void panelJumpBack(GuiEventValue value) {
    PanelWindow* panel = nullptr;
    PanelPicture* picture = postingPicture(value, &panel);
    if (picture == nullptr || picture->pointerShape != kVideoStateJumped) return;
    auto* view = panelAt<ViewRecord>(panel, kPanelView);
    // Going back also uses up the location: the same message cannot be jumped to again.
    picture->pointerShape = kVideoStateNone;
    view->state &= ~kViewSteeringOff;
    camRestore(view);
}

int32_t sessionScoreAmbient(const ViewRecord* view, uint32_t candidate) {
    if (candidate == 0) return 0;
    uint32_t guard = 0, defence = 0, attack = 0, producers = 0;
    const uint32_t side = view != nullptr ? uint32_t(view->playerNumber) : 0;
    playerForEachActiveUnit(view, [&](UnitRecord& unit, ObjectRecord&) {
        if (unit.owner != side) return;
        const Result<UnitType*> type = unitTypeById(unit.typeId);
        if (!type) return;
        // Attacking units count three times in guard and attack, but once in defence.
        const uint32_t weight = (unit.attackMode & kAttackUnit) != 0 ? 3 : 1;
        guard += weight * uint32_t((*type)->aiRatings[0]);
        defence += uint32_t((*type)->aiRatings[1]);
        attack += weight * uint32_t((*type)->aiRatings[2]);
        if (((*type)->flags & kUnitTypeConstruction) != 0) producers += 0x32;
    });
    uint32_t score;
    if (candidate < 20) {
        score = 0x80 * producers + 0x100 * defence + 0x280 * attack + 0x100 * guard;
    } else if (candidate < 50) {
        // The only range with a base, so a side without units still scores 204800 here and 0 in
        // the others. Each construction unit takes off 0x100 * 50 = 12800, so sixteen of them
        // cancel the base.
        score = 0x32000 - 0x100 * producers + 0x40 * defence + 0x10 * attack + 0x80 * guard;
    } else if (candidate < 70) {
        score = 0x80 * producers + 0x100 * defence + 0x20 * attack + 0x300 * guard;
    } else {
        score = 0x100 * producers + 0x200 * defence + 0x180 * attack + 0x10 * guard;
    }
    return int32_t(score);
}

void videoMessagesInstall() {
    playerRoutines.queueVideoMessage.set(queueFromPlayers);
}
