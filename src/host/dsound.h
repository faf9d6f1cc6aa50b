// DirectSound: one output device with a primary buffer and any number of
// secondary sound buffers, each with its own format, position, volume and pan.
//
// Real back end: every playing buffer is mixed into one SDL2 audio stream at
// 22050 Hz, 16-bit stereo. Headless: nothing plays by itself; a test pulls
// the mix with soundHeadlessMix and so sees exactly what would have sounded.
// A machine without an audio device fails directSoundCreate, so the game
// keeps its no-device routines.
//
// Buffers and devices are 32-bit handles, never 0, counted on from one
// creation to the next: a released handle comes back only after 2^32 more
// creations, so a call with a stale one finds nothing and fails with
// DsError::invalidParam instead of reaching another buffer.
//
// Faults (host/faults.h), each failing every call of its operation:
// "no-sound-device" (directSoundCreate), "dsound-cooperative-level",
// "dsound-create-primary", "dsound-create-buffer", "dsound-set-format",
// "dsound-get-volume", "dsound-get-pan", "dsound-set-volume",
// "dsound-set-pan", "dsound-play", "dsound-lock", "dsound-unlock",
// "dsound-duplicate".
#pragma once

#include <cstdint>

#include "host/window.h"

namespace host {

using SoundDevice = uint32_t;  // 0: none
using SoundBuffer = uint32_t;  // 0: none

enum class DsError : uint32_t {
    ok = 0,
    invalidParam,     // bad argument, unknown or released handle
    noDriver,         // no audio device on this machine
    allocated,        // the device or the primary buffer exists already
    controlUnavail,   // the buffer was created without that control
    prioLevelNeeded,  // the cooperative level does not allow it
    invalidCall,      // not in this state (unlock without lock, ...)
    badFormat,        // a format the device cannot play
};

// PCM format of a buffer, in the layout of a Windows wave format.
struct WaveFormat {
    uint16_t formatTag = 1;  // 1: PCM, the only one
    uint16_t channels = 2;
    uint32_t samplesPerSec = 22050;
    uint32_t avgBytesPerSec = 88200;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
};

inline constexpr uint32_t kOutputRate = 22050;  // the mix: 16-bit stereo at this rate

// Cooperative levels.
enum : uint32_t { kDsCoopNormal = 1, kDsCoopPriority = 2, kDsCoopExclusive = 3, kDsCoopWritePrimary = 4 };

// Buffer description flags.
enum : uint32_t {
    kDsbCapsPrimary = 0x1,
    kDsbCapsCtrlPan = 0x40,
    kDsbCapsCtrlVolume = 0x80,
};

struct SoundBufferDesc {
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;           // 0 for the primary buffer
    const WaveFormat* format = nullptr;  // null for the primary buffer
};

// Limits of a secondary buffer.
inline constexpr uint32_t kDsbSizeMin = 4;
inline constexpr uint32_t kDsbSizeMax = 0x0FFFFFFF;
inline constexpr uint32_t kDsbFrequencyMin = 100;
inline constexpr uint32_t kDsbFrequencyMax = 100000;

// Volume in hundredths of a decibel, -10000 (silent) to 0 (full); pan
// likewise -10000 (left only) to 10000 (right only).
inline constexpr int32_t kDsbVolumeMin = -10000;
inline constexpr int32_t kDsbVolumeMax = 0;
inline constexpr int32_t kDsbPanLeft = -10000;
inline constexpr int32_t kDsbPanRight = 10000;

enum : uint32_t { kDsbPlayLooping = 0x1 };
enum : uint32_t { kDsbStatusPlaying = 0x1, kDsbStatusLooping = 0x4 };
enum : uint32_t { kDsbLockEntireBuffer = 0x2 };

// The four exports of the library "DSOUND".
using DsEnumCallback = bool (*)(const void* guid, const char* description, const char* module, void* context);
DsError directSoundCreate(const void* guid, SoundDevice* device);  // guid null: the default device
DsError directSoundEnumerate(DsEnumCallback callback, void* context);
// There are no capture devices: creating one fails with noDriver and the
// enumeration lists none.
DsError directSoundCaptureCreate(const void* guid, SoundDevice* device);
DsError directSoundCaptureEnumerate(DsEnumCallback callback, void* context);

// The device. Releasing it releases every buffer made on it, which ends
// every voice.
DsError dsSetCooperativeLevel(SoundDevice device, WindowHandle window, uint32_t level);
DsError dsCreateSoundBuffer(SoundDevice device, const SoundBufferDesc& desc, SoundBuffer* buffer);
// A new buffer sharing the original's data, format and controls, stopped at
// the start, with the original's volume and pan.
DsError dsDuplicateSoundBuffer(SoundDevice device, SoundBuffer original, SoundBuffer* duplicate);
DsError dsRelease(SoundDevice device);

// A buffer. Play starts from the current position; stop keeps it. A buffer
// played once that reaches its end stops and rests at its start, so the next
// play sounds all of it.
DsError dsbSetFormat(SoundBuffer buffer, const WaveFormat& format);  // primary only
DsError dsbGetVolume(SoundBuffer buffer, int32_t* volume);
DsError dsbGetPan(SoundBuffer buffer, int32_t* pan);
DsError dsbSetVolume(SoundBuffer buffer, int32_t volume);
DsError dsbSetPan(SoundBuffer buffer, int32_t pan);
DsError dsbPlay(SoundBuffer buffer, uint32_t flags);  // the primary buffer must loop
DsError dsbStop(SoundBuffer buffer);
DsError dsbGetStatus(SoundBuffer buffer, uint32_t* status);
DsError dsbSetCurrentPosition(SoundBuffer buffer, uint32_t byteOffset);
DsError dsbGetCurrentPosition(SoundBuffer buffer, uint32_t* playByte);
// The lock hands out the region [offset, offset + bytes) of the buffer, in
// two parts when it wraps past the end (the second part then starts at 0).
// What is written there reaches the buffer at the unlock, which takes the
// same pointers back.
DsError dsbLock(SoundBuffer buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                uint32_t* bytes2, uint32_t flags);
DsError dsbUnlock(SoundBuffer buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2);
DsError dsbRelease(SoundBuffer buffer);

// Registers the "DSOUND" exports with the library table.
void registerDirectSoundExports();

// Headless only: mixes the next `frames` output frames (16-bit stereo,
// interleaved left and right) into `out` and moves every playing buffer on,
// as the audio device would. Without a headless device the output is silence.
void soundHeadlessMix(int16_t* out, uint32_t frames);

// Linear gain of a level in hundredths of a decibel, 1.0 = 65536; -10000 and
// below are silent. The mix scales each sample by it and shifts right by 16.
int32_t dsGainQ16(int32_t centibels);

}  // namespace host
