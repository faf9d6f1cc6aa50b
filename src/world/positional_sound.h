// Sounds at world positions: a listener taken from the camera every frame,
// levels that fall with distance within a sound's range and pan by the
// sound's direction from the listener, and the table of 256 emitters whose
// looping voices are started, re-panned and stopped once per frame.
//
// Every frame: the view's paint sets the listener, cueClearAll silences
// every emitter, the sound routines of the scene nodes feed the emitters of
// what works, and cueUpdateLoops brings the looping voices in line. A
// one-shot sound (cuePlayAt) plays at once at the levels of its position.
//
// The levels are display only: nothing of the simulation reads them. Main
// thread only.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"
#include "platform/result.h"
#include "platform/services.h"

// One sound of the level. Free while soundObject is 0.
struct SoundEmitter {
    SoundObject soundObject;  // 0: a free entry
    SoundVoice voice;         // its looping play; 0 while not playing
    uint32_t left;            // 0..0x8000, fed anew every frame
    uint32_t right;
    friend constexpr bool operator==(const SoundEmitter&, const SoundEmitter&) = default;
};
static_assert(sizeof(SoundEmitter) == 16);

inline constexpr uint32_t kCueEmitterCount = 256;
inline constexpr ErrorNumber kErrCueTableFull = 0x14;
// Levels at or below this are not worth a voice.
inline constexpr uint32_t kCueQuietLevel = 0x100;

struct CueState {
    // The table of kCueEmitterCount emitters; null until cueTableAlloc.
    SoundEmitter* emitters = nullptr;
    // World to listener space: the listener at the origin, facing along the
    // camera.
    Mat3x4 listener{.r = {{kFix28One, 0, 0}, {0, kFix28One, 0}, {0, 0, kFix28One}}, .t = {0, 0, 0}};
    // The effects volume of the options (0..0x8000).
    uint32_t masterLevel = 0x8000;
    // Swaps the two sides, for speakers set up the other way round.
    bool reversedStereo = false;
};

extern CueState cueState;

// Allocates the emitter table once (the view's start) and zeroes it; a
// second call only zeroes it. Fails with the memory manager's error.
Result<> cueTableAlloc();

// Joins the positional sound to the map view: viewInit allocates the
// emitter table (viewWorldRoutines.cueTableAlloc) and a view with the sound
// flag makes its camera the listener (viewWorldRoutines.cueSetListener).
// The session start calls it before viewInit.
void cueInstallViewRoutines();

// The listener of the coming frame: it stands at (x, y, z), turned by the
// camera's heading and pitch.
void cueSetListener(int32_t x, int32_t y, int32_t z, Angle16 heading, Angle16 pitch);

// The left and right levels of a sound of the volume (0..0x8000) and range
// (world units) at the position; both 0 when it is not heard.
struct CueLevels {
    uint32_t left;
    uint32_t right;
};
CueLevels cueLevelsAt(const Vec3& position, uint32_t volume, uint32_t range);

// Plays the emitter's sound once at the levels of the position; nothing when
// it is not heard or the emitter is null.
void cuePlayAt(SoundEmitter* emitter, const Vec3& position, uint32_t volume, uint32_t range);
// Stores the levels of the position into the emitter (the last feeder of a
// frame wins); nothing when it is not heard or the emitter is null.
void cueFeedEmitter(SoundEmitter* emitter, const Vec3& position, uint32_t volume, uint32_t range);

// Loads a "sam" sample file into a new emitter, the first free one. Fails
// with the sample loader's error, or kErrCueTableFull when every emitter is
// taken (the sound object is freed again).
Result<SoundEmitter*> cueCreateEmitter(const void* file, uint32_t size);
// Frees the emitter's sound object (which stops its voices) and clears the
// entry; null is ignored.
void cueFreeEmitter(SoundEmitter* emitter);

// Both levels of every used emitter := 0, before the frame's feeding.
void cueClearAll();
// After the feeding: an emitter left silent stops its voice; a playing one
// takes its new levels; a silent one that was fed starts a looping play.
void cueUpdateLoops();
