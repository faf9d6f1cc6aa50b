/*
 * Keeps one sound device and its buffers and mixes the playing ones into 16-bit stereo at a fixed
 * output rate. A caller creates the device, sets its cooperative level, then creates, fills and
 * plays buffers through integer handles. These calls and the mixer share one state object, guarded
 * by one mutex that each of them takes. The mix is pulled by SDL's audio callback or, when
 * headless, by soundHeadlessMix; both end in mixLocked, which runs mixBuffer per playing buffer
 * and applies the primary buffer's gains last. Playback positions move only while mixing, so
 * without either puller nothing advances.
 */
#include "host/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "host/backend.h"
#include "host/faults.h"
#include "host/libraries.h"

namespace host {
namespace {

// One handle's worth of playback state. Position, volume, pan and lock belong to the handle alone,
// while the sample bytes may be shared with duplicates. A primary buffer has no frames and serves
// only as the holder of the master gains.
struct BufferState {
    SoundDevice device = 0;
    bool primary = false;
    uint32_t flags = 0;
    WaveFormat format;
    // Shared by a buffer and its duplicates, as DirectSound shares the memory.
    std::shared_ptr<std::vector<uint8_t>> data;
    uint32_t frames = 0;    // whole sample frames in data
    // The integer part is the frame number and the low 16 bits the way to the next frame: 98304
    // (1.5 × 65536) means halfway between frames 1 and 2.
    uint64_t position = 0;  // in frames, 16 fraction bits
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    // Gains are fixed point with 65536 as unity. They are derived from volume and pan, so every
    // change of either must be followed by updateGains.
    int32_t gainLeft = 65536;
    int32_t gainRight = 65536;
    // A lock hands out a copy; the unlock writes it back under the mutex, so
    // the mixer never reads memory the game is writing.
    std::unique_ptr<uint8_t[]> staging;
    // The range handed out by the open lock, kept so that dsbUnlock can check what the caller
    // gives back. It has meaning only while staging is set.
    uint32_t lockOffset = 0;
    uint32_t lockBytes1 = 0;
    uint32_t lockBytes2 = 0;
};

// A zero cooperativeLevel means none has been set yet, a zero primary means no primary buffer
// exists, and a zero sdl means no output stream is open, as in headless runs.
struct DeviceState {
    SoundDevice handle = 0;
    uint32_t cooperativeLevel = 0;
    SoundBuffer primary = 0;
    SDL_AudioDeviceID sdl = 0;
};

struct SoundState {
    std::mutex mutex;
    DeviceState device;  // handle 0: none
    std::map<SoundBuffer, BufferState> buffers;  // ordered: the mix is the same on every run
    uint32_t lastHandle = 0;
    std::vector<int64_t> accumulators;  // one per output sample of a period
};

SoundState& state() {
    static SoundState s;
    return s;
}

// Devices and buffers draw from the same counter, so a device handle never equals a live buffer's
// handle. Zero is skipped because it stands for "none" throughout. The caller holds the mutex.
uint32_t newHandle(SoundState& s) {
    // Counting on never reuses a released handle, so a stale one matches
    // nothing; a live one is skipped when the counter comes round again.
    do {
        ++s.lastHandle;
    } while (s.lastHandle == 0 || s.buffers.contains(s.lastHandle) || s.lastHandle == s.device.handle);
    return s.lastHandle;
}

// Returns null for zero and for released handles. The pointer stays good while other buffers come
// and go, as map nodes do not move, but only until this buffer is erased, so it must not be kept
// past the mutex.
BufferState* findBuffer(SoundState& s, SoundBuffer handle) {
    if (handle == 0) return nullptr;
    auto it = s.buffers.find(handle);
    return it == s.buffers.end() ? nullptr : &it->second;
}

bool validDevice(const SoundState& s, SoundDevice device) { return device != 0 && device == s.device.handle; }

// Pan only ever lowers one side; the other keeps the plain volume. With volume -600 and pan 1000,
// left becomes -1600 and right stays -600. A sum below the minimum volume is fine, since dsGainQ16
// turns it into 0.
void updateGains(BufferState& b) {
    // Positive pan turns the left side down, negative the right side.
    const int32_t left = b.volume - std::max(b.pan, 0);
    const int32_t right = b.volume + std::min(b.pan, 0);
    b.gainLeft = dsGainQ16(left);
    b.gainRight = dsGainQ16(right);
}

// Accepts only uncompressed mono or stereo at 8 or 16 bits, the layouts readFrame can decode. The
// derived fields must agree with the rest: 16-bit stereo at 22050 Hz needs a blockAlign of 4 and
// 88200 bytes per second. Since blockAlign cannot be 0 after this, later divisions by it are
// sound.
bool playableFormat(const WaveFormat& f) {
    if (f.formatTag != 1) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < kDsbFrequencyMin || f.samplesPerSec > kDsbFrequencyMax) return false;
    if (f.blockAlign != f.channels * f.bitsPerSample / 8) return false;
    return f.avgBytesPerSec == f.blockAlign * f.samplesPerSec;
}

// One sample frame of a buffer as left and right 16-bit values.
void readFrame(const BufferState& b, uint32_t frame, int32_t& left, int32_t& right) {
    const uint8_t* p = b.data->data() + size_t{frame} * b.format.blockAlign;
    if (b.format.bitsPerSample == 8) {
        // 8-bit samples are unsigned with silence at 128, so 0 becomes -32768, 128 becomes 0 and
        // 255 becomes 32512.
        left = (int32_t{p[0]} - 128) * 256;
        right = b.format.channels == 2 ? (int32_t{p[1]} - 128) * 256 : left;
    } else {
        // Samples are stored low byte first. The cast to 16 bits brings the sign back: bytes 0x00
        // and 0x80 form 0x8000, which is -32768.
        left = static_cast<int16_t>(p[0] | (p[1] << 8));
        right = b.format.channels == 2 ? static_cast<int16_t>(p[2] | (p[3] << 8)) : left;
    }
}

// Adds one buffer into the accumulators of `frames` output frames and
// moves it on. A buffer at the output rate is copied frame by frame; any
// other rate is interpolated linearly between neighbouring frames.
void mixBuffer(BufferState& b, int64_t* acc, uint32_t frames) {
    // Data shorter than one frame leaves nothing to play, and a zero end would make the modulo
    // below divide by zero.
    if (b.frames == 0) {
        b.playing = false;
        return;
    }
    // Source frames per output frame in 16.16 fixed point: 65536 at the output rate, 32768 at half
    // of it, where every second output frame then falls midway between two source frames. The
    // shift is done in 64 bits because a rate above 65535 would overflow 32.
    const uint64_t step = (uint64_t{b.format.samplesPerSec} << 16) / kOutputRate;
    const uint64_t end = uint64_t{b.frames} << 16;
    for (uint32_t i = 0; i < frames; ++i) {
        if (b.position >= end) {
            if (b.looping) {
                // The modulo keeps the overshoot, fraction included, so a loop does not drift in
                // pitch or timing at its seam.
                b.position %= end;
            } else {
                // Played to its end: it stops and rests at its start.
                b.playing = false;
                b.position = 0;
                return;
            }
        }
        const uint32_t frame = static_cast<uint32_t>(b.position >> 16);
        const int32_t frac = static_cast<int32_t>(b.position & 0xFFFF);
        int32_t left, right;
        readFrame(b, frame, left, right);
        if (frac != 0) {
            uint32_t next = frame + 1;
            int32_t nextLeft = 0, nextRight = 0;
            // A loop blends its last frame into its first. A one-shot buffer gets an index that
            // fails the next test, so the neighbour stays 0 and the last frame fades towards
            // silence.
            if (next >= b.frames) next = b.looping ? 0 : b.frames;
            if (next < b.frames) readFrame(b, next, nextLeft, nextRight);
            // The difference of two samples can reach 65535, and times a fraction of up to 65535
            // that exceeds 32 bits, hence the 64-bit product. Going from 1000 to 2000 with a
            // fraction of 32768 gives 1500.
            left += static_cast<int32_t>((int64_t{nextLeft - left} * frac) >> 16);
            right += static_cast<int32_t>((int64_t{nextRight - right} * frac) >> 16);
        }
        // The product fits in 32 bits only because gains stop at 65536 and samples at -32768: the
        // extreme is exactly -2^31. A gain above unity would overflow here.
        acc[2 * i] += (left * b.gainLeft) >> 16;
        acc[2 * i + 1] += (right * b.gainRight) >> 16;
        b.position += step;
    }
    // Catches a buffer whose end falls exactly on the end of this period, so that dsbGetStatus
    // reports it stopped now and not one period later.
    if (!b.looping && b.position >= end) {
        b.playing = false;
        b.position = 0;
    }
}

int16_t saturate(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// The whole mix of one device period. Caller holds the mutex.
void mixLocked(SoundState& s, int16_t* out, uint32_t frames) {
    // Clears the sums of the previous period. The vector keeps its capacity, so periods of the
    // same length need no new allocation on the audio thread.
    s.accumulators.assign(size_t{frames} * 2, 0);
    int64_t* acc = s.accumulators.data();
    int32_t masterLeft = 65536, masterRight = 65536;
    // Without a primary buffer the handle is 0, the lookup gives null and the master gains stay at
    // unity. Whether the primary is playing makes no difference.
    if (BufferState* primary = findBuffer(s, s.device.primary)) {
        masterLeft = primary->gainLeft;
        masterRight = primary->gainRight;
    }
    for (auto& [handle, b] : s.buffers) {
        if (!b.primary && b.playing) mixBuffer(b, acc, frames);
    }
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = saturate((acc[2 * i] * masterLeft) >> 16);
        out[2 * i + 1] = saturate((acc[2 * i + 1] * masterRight) >> 16);
    }
}

// Runs on SDL's audio thread, so anything that holds the mutex for long delays the sound. One
// frame is two 16-bit samples, 4 bytes: 2048 bytes ask for 512 frames.
void sdlCallback(void*, Uint8* stream, int len) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    mixLocked(s, reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

// Opens the SDL output stream; false when this machine has no audio device.
bool openSdlDevice(DeviceState& d) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "velmora: no sound: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    want.callback = sdlCallback;
    SDL_AudioSpec have{};
    // The final 0 allows no changes to the requested format, so SDL converts where the hardware
    // differs and the callback can rely on 16-bit stereo at kOutputRate.
    d.sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (d.sdl == 0) {
        std::fprintf(stderr, "velmora: no sound: %s\n", SDL_GetError());
        // Balances the SDL_InitSubSystem above, as closeSdlDevice does for a stream that did open.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens a device paused; this starts the callback. It may run before directSoundCreate has
    // stored the device, which is harmless as it works from state() and not from d.
    SDL_PauseAudioDevice(d.sdl, 0);
    return true;
}

// Must be called without the mutex held: the callback takes it, and closing waits for the
// callback, so the two would wait for each other for good.
void closeSdlDevice(SDL_AudioDeviceID sdl) {
    if (sdl == 0) return;
    SDL_CloseAudioDevice(sdl);  // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace

// Converts hundredths of a decibel to a 16.16 factor: -600 is -6 dB, 10^(-0.3), about 0.501,
// giving 32846. Anything at or above 0 is unity, so this never amplifies, and the minimum volume
// is true silence.
int32_t dsGainQ16(int32_t centibels) {
    if (centibels <= kDsbVolumeMin) return 0;
    if (centibels >= 0) return 65536;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, centibels / 2000.0)));
}

// Only the default device can be asked for, by a null identity, and only one device may exist at a
// time; a further request gets allocated until dsRelease.
DsError directSoundCreate(const void* guid, SoundDevice* device) {
    if (device == nullptr || guid != nullptr) return DsError::invalidParam;
    *device = 0;
    if (fault("no-sound-device")) return DsError::noDriver;
    SoundState& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.device.handle != 0) return DsError::allocated;
    }
    DeviceState d;
    // Headless, no stream is opened and sdl stays 0, which is what soundHeadlessMix looks for
    // before it mixes.
    if (!headless() && !openSdlDevice(d)) return DsError::noDriver;
    std::lock_guard lock(s.mutex);
    d.handle = newHandle(s);
    s.device = d;
    *device = d.handle;
    return DsError::ok;
}

DsError directSoundEnumerate(DsEnumCallback callback, void* context) {
    if (callback == nullptr) return DsError::invalidParam;
    // A machine without sound is a successful enumeration that lists nothing, not an error.
    if (fault("no-sound-device")) return DsError::ok;
    // The default device, listed with a null identity as the system does.
    callback(nullptr, "Primary Sound Driver", "", context);
    return DsError::ok;
}

// Recording is not offered: creation always fails for want of a driver, and the matching
// enumeration succeeds without calling back.
DsError directSoundCaptureCreate(const void*, SoundDevice* device) {
    if (device == nullptr) return DsError::invalidParam;
    *device = 0;
    return DsError::noDriver;
}

DsError directSoundCaptureEnumerate(DsEnumCallback callback, void*) {
    return callback == nullptr ? DsError::invalidParam : DsError::ok;
}

DsError dsSetCooperativeLevel(SoundDevice device, WindowHandle window, uint32_t level) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    // The window is only required to be non-zero; it is not stored. The level must lie in the
    // range from normal to write-primary, and dsbSetFormat later compares it by order.
    if (!validDevice(s, device) || window == 0 || level < kDsCoopNormal || level > kDsCoopWritePrimary) {
        return DsError::invalidParam;
    }
    if (fault("dsound-cooperative-level")) return DsError::invalidCall;
    s.device.cooperativeLevel = level;
    return DsError::ok;
}

DsError dsCreateSoundBuffer(SoundDevice device, const SoundBufferDesc& desc, SoundBuffer* buffer) {
    if (buffer == nullptr) return DsError::invalidParam;
    *buffer = 0;
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    if (!validDevice(s, device)) return DsError::invalidParam;
    // Buffers can be created only after dsSetCooperativeLevel has succeeded once on this device.
    if (s.device.cooperativeLevel == 0) return DsError::prioLevelNeeded;
    BufferState b;
    b.device = device;
    b.flags = desc.flags;
    if ((desc.flags & kDsbCapsPrimary) != 0) {
        // A primary buffer is described without size or format; its format may be given later
        // through dsbSetFormat.
        if (desc.bufferBytes != 0 || desc.format != nullptr) return DsError::invalidParam;
        if (s.device.primary != 0) return DsError::allocated;
        if (fault("dsound-create-primary")) return DsError::invalidCall;
        b.primary = true;
        b.data = std::make_shared<std::vector<uint8_t>>();
    } else {
        if (desc.format == nullptr || desc.bufferBytes < kDsbSizeMin || desc.bufferBytes > kDsbSizeMax) {
            return DsError::invalidParam;
        }
        if (!playableFormat(*desc.format)) return DsError::badFormat;
        if (fault("dsound-create-buffer")) return DsError::invalidCall;
        b.format = *desc.format;
        b.data = std::make_shared<std::vector<uint8_t>>(desc.bufferBytes, uint8_t{0});
        // Rounds down, so a trailing partial frame is never played: 1001 bytes at 4 bytes per
        // frame make 250 frames.
        b.frames = desc.bufferBytes / b.format.blockAlign;
    }
    const SoundBuffer handle = newHandle(s);
    if (b.primary) s.device.primary = handle;
    // The state has to be moved, as it owns its staging memory through a unique_ptr and cannot be
    // copied.
    s.buffers.emplace(handle, std::move(b));
    *buffer = handle;
    return DsError::ok;
}

DsError dsDuplicateSoundBuffer(SoundDevice device, SoundBuffer original, SoundBuffer* duplicate) {
    if (duplicate == nullptr) return DsError::invalidParam;
    *duplicate = 0;
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    if (!validDevice(s, device)) return DsError::invalidParam;
    BufferState* o = findBuffer(s, original);
    if (o == nullptr || o->primary) return DsError::invalidParam;
    if (fault("dsound-duplicate")) return DsError::invalidCall;
    BufferState b;
    b.device = device;
    b.flags = o->flags;
    b.format = o->format;
    // Shares the bytes instead of copying them, so an unlock on either buffer is heard in both.
    // Position, playing state and lock start fresh, while volume and pan are taken over as they
    // are now and can then differ.
    b.data = o->data;
    b.frames = o->frames;
    b.volume = o->volume;
    b.pan = o->pan;
    updateGains(b);
    const SoundBuffer handle = newHandle(s);
    s.buffers.emplace(handle, std::move(b));
    *duplicate = handle;
    return DsError::ok;
}

DsError dsRelease(SoundDevice device) {
    SoundState& s = state();
    SDL_AudioDeviceID sdl = 0;
    {
        std::lock_guard lock(s.mutex);
        if (!validDevice(s, device)) return DsError::invalidParam;
        // The id is taken out and zeroed under the mutex, so that the stream can be closed after
        // the mutex is let go.
        sdl = s.device.sdl;
        s.device.sdl = 0;
    }
    // Closed outside the mutex: closing waits for the callback, which takes it.
    closeSdlDevice(sdl);
    std::lock_guard lock(s.mutex);
    // Releasing the device ends its buffers too: their handles stop matching, and pointers from a
    // lock still open are no longer valid.
    std::erase_if(s.buffers, [device](const auto& entry) { return entry.second.device == device; });
    s.device = DeviceState{};
    return DsError::ok;
}

DsError dsbSetFormat(SoundBuffer buffer, const WaveFormat& format) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || !b->primary) return DsError::invalidParam;
    if (s.device.cooperativeLevel < kDsCoopPriority) return DsError::prioLevelNeeded;
    if (!playableFormat(format)) return DsError::badFormat;
    if (fault("dsound-set-format")) return DsError::invalidCall;
    // The format is only recorded. The mixer keeps its fixed output rate and reads nothing but the
    // gains from the primary buffer.
    b->format = format;
    return DsError::ok;
}

DsError dsbGetVolume(SoundBuffer buffer, int32_t* volume) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || volume == nullptr) return DsError::invalidParam;
    // The control must have been asked for in the creation flags; a duplicate inherits them from
    // its original. The pan and set calls follow the same order: arguments, then flags, then the
    // injected fault.
    if ((b->flags & kDsbCapsCtrlVolume) == 0) return DsError::controlUnavail;
    if (fault("dsound-get-volume")) return DsError::invalidCall;
    *volume = b->volume;
    return DsError::ok;
}

DsError dsbGetPan(SoundBuffer buffer, int32_t* pan) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || pan == nullptr) return DsError::invalidParam;
    if ((b->flags & kDsbCapsCtrlPan) == 0) return DsError::controlUnavail;
    if (fault("dsound-get-pan")) return DsError::invalidCall;
    *pan = b->pan;
    return DsError::ok;
}

DsError dsbSetVolume(SoundBuffer buffer, int32_t volume) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || volume < kDsbVolumeMin || volume > kDsbVolumeMax) return DsError::invalidParam;
    if ((b->flags & kDsbCapsCtrlVolume) == 0) return DsError::controlUnavail;
    if (fault("dsound-set-volume")) return DsError::invalidCall;
    b->volume = volume;
    // The mixer reads only the gains, so without this the new volume would be reported but not
    // heard.
    updateGains(*b);
    return DsError::ok;
}

DsError dsbSetPan(SoundBuffer buffer, int32_t pan) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || pan < kDsbPanLeft || pan > kDsbPanRight) return DsError::invalidParam;
    if ((b->flags & kDsbCapsCtrlPan) == 0) return DsError::controlUnavail;
    if (fault("dsound-set-pan")) return DsError::invalidCall;
    b->pan = pan;
    updateGains(*b);
    return DsError::ok;
}

DsError dsbPlay(SoundBuffer buffer, uint32_t flags) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr) return DsError::invalidParam;
    const bool looping = (flags & kDsbPlayLooping) != 0;
    // The primary buffer can only be played looping.
    if (b->primary && !looping) return DsError::invalidParam;
    if (fault("dsound-play")) return DsError::invalidCall;
    // The position is left alone: a stopped buffer resumes where it was, and playing one that
    // already runs only changes its looping.
    b->playing = true;
    b->looping = looping;
    return DsError::ok;
}

DsError dsbStop(SoundBuffer buffer) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr) return DsError::invalidParam;
    b->playing = false;
    return DsError::ok;
}

DsError dsbGetStatus(SoundBuffer buffer, uint32_t* status) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || status == nullptr) return DsError::invalidParam;
    *status = (b->playing ? uint32_t{kDsbStatusPlaying} : 0u) | (b->playing && b->looping ? uint32_t{kDsbStatusLooping} : 0u);
    return DsError::ok;
}

DsError dsbSetCurrentPosition(SoundBuffer buffer, uint32_t byteOffset) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || b->primary || byteOffset >= b->data->size()) return DsError::invalidParam;
    // Rounds down to a whole frame and drops the fraction: byte 10 at 4 bytes per frame starts at
    // frame 2, byte 8.
    b->position = uint64_t{byteOffset / b->format.blockAlign} << 16;
    return DsError::ok;
}

DsError dsbGetCurrentPosition(SoundBuffer buffer, uint32_t* playByte) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr || playByte == nullptr) return DsError::invalidParam;
    *playByte = b->primary ? 0 : static_cast<uint32_t>(b->position >> 16) * b->format.blockAlign;
    return DsError::ok;
}

// The buffer is treated as a ring, so a range that runs past the end comes back as two parts. In
// 1000 bytes, 300 from offset 900 give 100 bytes at the end and 200 at the start.
DsError dsbLock(SoundBuffer buffer, uint32_t offset, uint32_t bytes, void** part1, uint32_t* bytes1, void** part2,
                uint32_t* bytes2, uint32_t flags) {
    if (part1 == nullptr || bytes1 == nullptr) return DsError::invalidParam;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2 != nullptr) *part2 = nullptr;
    if (bytes2 != nullptr) *bytes2 = 0;
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr) return DsError::invalidParam;
    if (b->primary) return DsError::prioLevelNeeded;  // writing the primary buffer is not offered
    if (b->staging) return DsError::invalidCall;      // one lock at a time
    const uint32_t size = static_cast<uint32_t>(b->data->size());
    if ((flags & kDsbLockEntireBuffer) != 0) {
        offset = 0;
        bytes = size;
    }
    if (offset >= size || bytes == 0 || bytes > size) return DsError::invalidParam;
    const uint32_t first = std::min(bytes, size - offset);
    const uint32_t second = bytes - first;
    // A range that wraps needs somewhere to put its second part; it is refused rather than cut
    // short.
    if (second != 0 && (part2 == nullptr || bytes2 == nullptr)) return DsError::invalidParam;
    if (fault("dsound-lock")) return DsError::invalidCall;
    // The copy covers the whole buffer, so both parts are plain offsets into it and the caller
    // sees the present contents, even where it writes nothing.
    b->staging = std::make_unique<uint8_t[]>(size);
    std::memcpy(b->staging.get(), b->data->data(), size);
    b->lockOffset = offset;
    b->lockBytes1 = first;
    b->lockBytes2 = second;
    *part1 = b->staging.get() + offset;
    *bytes1 = first;
    if (second != 0) {
        *part2 = b->staging.get();
        *bytes2 = second;
    }
    return DsError::ok;
}

DsError dsbUnlock(SoundBuffer buffer, void* part1, uint32_t bytes1, void* part2, uint32_t bytes2) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr) return DsError::invalidParam;
    if (!b->staging) return DsError::invalidCall;
    uint8_t* base = b->staging.get();
    // The caller must return the same pointers and may report fewer bytes than were locked, in
    // which case only those are written. A refused unlock leaves the lock open, so it can be tried
    // again.
    if (part1 != base + b->lockOffset || bytes1 > b->lockBytes1 ||
        (bytes2 != 0 && (part2 != base || bytes2 > b->lockBytes2))) {
        return DsError::invalidParam;
    }
    if (fault("dsound-unlock")) return DsError::invalidCall;
    std::memcpy(b->data->data() + b->lockOffset, base + b->lockOffset, bytes1);
    if (bytes2 != 0) std::memcpy(b->data->data(), base, bytes2);
    // Ends the lock and frees the copy; pointers handed out by dsbLock must not be used after
    // this.
    b->staging.reset();
    return DsError::ok;
}

DsError dsbRelease(SoundBuffer buffer) {
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    BufferState* b = findBuffer(s, buffer);
    if (b == nullptr) return DsError::invalidParam;
    // Puts the master gains back to unity and lets another primary buffer be created.
    if (b->primary) s.device.primary = 0;
    // The sample bytes go only with the last buffer sharing them, so duplicates play on after
    // their original is released.
    s.buffers.erase(buffer);
    return DsError::ok;
}

void soundHeadlessMix(int16_t* out, uint32_t frames) {
    if (out == nullptr) return;
    SoundState& s = state();
    std::lock_guard lock(s.mutex);
    // With no device, or with a live SDL stream, the result is silence. Mixing beside a live
    // stream would move the positions and steal frames from the callback.
    if (s.device.handle == 0 || s.device.sdl != 0) {
        std::memset(out, 0, size_t{frames} * 4);
        return;
    }
    mixLocked(s, out, frames);
}

// Only creation and enumeration are exported by name; the functions that work on device and buffer
// handles are not in this table.
void registerDirectSoundExports() {
    const LibraryExport exports[] = {
        {"DirectSoundCreate", reinterpret_cast<ProcAddress>(&directSoundCreate)},
        {"DirectSoundEnumerateA", reinterpret_cast<ProcAddress>(&directSoundEnumerate)},
        {"DirectSoundCaptureCreate", reinterpret_cast<ProcAddress>(&directSoundCaptureCreate)},
        {"DirectSoundCaptureEnumerateA", reinterpret_cast<ProcAddress>(&directSoundCaptureEnumerate)},
    };
    registerLibraryExports("DSOUND", exports);
}

}  // namespace host
