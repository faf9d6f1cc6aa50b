// Camera flights: the camera of a 3D view moved smoothly through a list of
// key frames. The eye position, the focal factor, the yaw and the pitch each
// follow a cubic spline in time, solved once per flight in single precision.
// A new flight starts with the slopes the previous one had when it was last
// played, so changing the destination in mid-flight does not jerk; a
// finished or stopped flight leaves the slopes at zero.
//
// The flight clock (FlightClock) runs at 256 Hz on the timer thread and only
// counts: its tick touches nothing but the clock's time (and reads whether a
// flight runs). Everything else (preparing, playing, the spline state, the
// view's camera, starting and ending a flight) is main-thread work under the
// clock's flight lock. The menu frame hook holds that lock around its input
// phases, so starting or skipping a flight from a menu command runs with the
// lock already held; the step once per frame takes it itself.
//
// The flights are display only: the floats never reach the simulation.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine3d/view_window.h"
#include "platform/result.h"
#include "platform/services.h"

// One key frame: the six channels (eye x, y, z, focal factor, yaw, pitch),
// the time in flight-clock ticks and an unused word; 32 bytes stored.
struct FlightKey {
    int32_t eyeX;
    int32_t eyeY;
    int32_t eyeZ;
    int32_t focalFactor;
    int32_t yaw;
    int32_t pitch;
    uint32_t time;
    uint32_t unused;
};
inline constexpr uint32_t kFlightKeyBytes = 32;

// The stored form, little-endian field by field.
FlightKey flightKeyRead(const uint8_t* bytes);
void flightKeyWrite(const FlightKey& key, uint8_t* bytes);

inline constexpr uint32_t kFlightChannels = 6;
inline constexpr uint32_t kFlightMaxSegments = 8;
inline constexpr uint32_t kFlightMinKeys = 2;
inline constexpr uint32_t kFlightMaxKeys = kFlightMaxSegments + 1;
// Time is taken as u = ticks / 4096 and values as value / 4096.
inline constexpr float kFlightScale = 4096.0f;
// The flight clock's rate, and the time that ends any flight at its next step.
inline constexpr uint32_t kFlightClockRate = 256;
inline constexpr uint32_t kFlightSkipTime = 0x10000000;

// Once at program start: the six 32 x 32 equation matrices and coefficient
// tables from the heap (the memory manager's error otherwise). Until then no
// flight can be prepared.
Result<> flightInit();
void flightShutdown();

// Unwraps the yaws of the keys in place (each key turns the short way from
// the one before) and solves the six splines, starting with the current
// slopes and ending at rest. False, with nothing prepared, for fewer than 2 or
// more than 9 keys, times that do not increase, no matrices, or a system
// that does not solve; such a flight plays as a jump to its last key.
bool flightPrepare(FlightKey* keys, uint32_t count);
// Sets the view's camera for the time (in the same ticks as the keys) and
// keeps the slopes there; true while the flight goes on. At or past the last
// key's time the camera is exactly on the last key, the slopes are zero and
// the result is false. A time before the first key follows the first
// segment's curve.
bool flightPlay(ViewRecord* view, uint32_t time, const FlightKey* keys, uint32_t count);
// All six current slopes := 0: the next flight starts at rest.
void flightStop();
// The current slope of a channel (0..5) in value units per tick; 0 beyond.
float flightSlope(uint32_t channel);

// ---- The flight clock -----------------------------------------------------------

// A flight under way on a view: the keys being flown, their number, the time
// since the flight began, and its target (0 = no flight; any other value is
// the owner's, such as the station the flight leads to).
struct FlightClock {
    LockWord lock = 0;  // the flight lock
    std::atomic<uint32_t> time{0};
    std::atomic<int32_t> target{0};
    FlightKey* keys = nullptr;
    uint32_t keyCount = 0;
};

// The 256 Hz timer routine's work: while a flight has a target, its time +1.
// Timer thread; takes no lock.
void flightClockTick(FlightClock& clock);
// Lock held: time := 0, the keys, flightPrepare with them, then the target,
// so that the clock counts from 0. The result is flightPrepare's.
bool flightClockStart(FlightClock& clock, int32_t target, FlightKey* keys, uint32_t count);
// Lock held: a running flight ends at its next step.
void flightClockSkip(FlightClock& clock);
// Lock held: no flight, and the next one starts at rest.
void flightClockCancel(FlightClock& clock);
// Once per frame: waits for the lock; while a flight has a target, plays it
// on the view at the clock's time; when it ends, clears the target and
// returns it. 0 when no flight ended. Releases the lock.
int32_t flightClockStep(FlightClock& clock, ViewRecord* view);
