// The panel's video messages: short films announcing game events, played
// frame by frame in the side bar's message picture with their sound.
//
// Requests wait in a queue of four slots kept in descending priority; a
// 10 Hz timer routine starts the first one when no film shows and advances
// a showing film by a frame. A request with a location lets the player move
// the camera there (pressing the picture or Space, event 0x100d) and back
// (a right press or Backspace, event 0x100e) while its film plays and for a
// while after.
//
// The message picture's hover pointer shape doubles as the message state:
// kVideoStateNone, kVideoStateLocated (a location is available) or
// kVideoStateJumped (the camera is at it).
//
// Threads: the queue is guarded by its own lock, so requests may come from
// any thread. The timer routine and the two jumps touch the film player, the
// picture and the camera, which belong to the main thread: the session's
// timer hands panelVideoMessageTimer to the main thread.
#pragma once

#include <array>
#include <cstdint>

#include "gui/gui_state.h"

struct PanelWindow;
struct ViewRecord;
struct PlayerVideoMessage;

inline constexpr uint32_t kVideoQueueSlots = 4;

// Request kinds.
inline constexpr uint32_t kVideoNoJump = 0;
inline constexpr uint32_t kVideoJumpCamera = 1;
inline constexpr uint32_t kVideoOpenBuilding = 2;
inline constexpr uint32_t kVideoJumpAlarm = 3;  // a jump that also records the last alarm place

// Message states (the picture's pointer shape).
inline constexpr uint32_t kVideoStateNone = 0;
inline constexpr uint32_t kVideoStateLocated = 7;
inline constexpr uint32_t kVideoStateJumped = 0x1b;

// Timer ticks a finished message keeps its location (64 seconds).
inline constexpr uint32_t kVideoHoldTicks = 640;
// The panel sheet's image the picture shows between films.
inline constexpr uint32_t kVideoIdleFrame = 0x25;

// Film numbers whose sound plays at the message film level rather than the
// normal film level.
constexpr bool videoUsesMessageLevel(uint32_t film) {
    return (film >= 100 && film <= 299) || (film >= 700 && film <= 899);
}

struct VideoMessageRequest {
    uint32_t film = 0;      // "flm\movieNNN.flm"; 0 = empty
    uint32_t priority = 0;  // 0 = empty
    int32_t x = 0;
    int32_t y = 0;
    int32_t yaw = 0;        // of the camera jumping to (x, y)
    int32_t b = 0;          // carried along
    int32_t c = 0;
    uint32_t kind = kVideoNoJump;
    bool operator==(const VideoMessageRequest&) const = default;
};

// The message being played (or last played): values x to kind of its request.
struct VideoCurrentMessage {
    int32_t x = 0;
    int32_t y = 0;
    int32_t yaw = 0;
    int32_t b = 0;
    int32_t c = 0;
    uint32_t kind = kVideoNoJump;
};

struct VideoLastAlarm {
    bool set = false;
    int32_t x = 0;
    int32_t y = 0;
};

// A copy of the queue, for display and tests.
std::array<VideoMessageRequest, kVideoQueueSlots> videoQueueSnapshot();
VideoCurrentMessage videoCurrentMessage();
uint32_t videoHoldCounter();
// The place of the last alarm message jumped to (read by the map view's hotkey).
VideoLastAlarm videoLastAlarm();

// Film 0 and priority 0 are never stored. The request walks the slots;
// at every slot of lower priority the two change places and the displaced
// one walks on; the one pushed out of the last slot is lost. Equal
// priorities keep their order.
void panelQueueVideoMessage(uint32_t film, uint32_t priority, int32_t x, int32_t y, int32_t a, int32_t b,
                            int32_t c, uint32_t kind);

// Level start: the queue, the current message, the hold counter and the
// last alarm place emptied (a film still shown is closed and the panel's
// picture, if any, goes back to its idle frame).
void panelClearVideoMessages(PanelWindow* panel);

// One 10 Hz tick on the panel (null: nothing).
void panelVideoMessageTimer(PanelWindow* panel);

// Events 0x100d and 0x100e, posted by the message picture (or by the map
// view's Space and Backspace with the picture as the value).
void panelJumpToMessage(GuiEventValue picture);
void panelJumpBack(GuiEventValue picture);

// The score of one of the level's music candidates (value v) for the view's
// side, from its units on the active list: 0 for v = 0, otherwise a weighted
// sum of their guard, defence and attack ratings and their producers, the
// weights by the range of v (1-19, 20-49, 50-69, 70 and more). The caller
// plays the first candidate of the highest positive score. Arithmetic wraps
// at 32 bits.
int32_t sessionScoreAmbient(const ViewRecord* view, uint32_t candidate);

// Puts the queue into the players' queueVideoMessage slot (the two jumps
// sit in the panel's event table from the start).
void videoMessagesInstall();
