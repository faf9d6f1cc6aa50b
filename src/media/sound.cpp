/*
 * Plays samples through DirectSound, handing out numbered objects that each own a set of buffers,
 * the voices. Starting opens the device and the primary buffer, and only after all of that worked
 * installs the routines in the service table. A sample passes through makeBuffer, which fills a
 * new sound buffer, and makeObject, which gives it a number; playing looks the number up and picks
 * or duplicates a voice. The object map and the object table are shared between threads and
 * guarded by one flag. Shutdown takes everything down at once, listed objects or not.
 */
#include "media/sound.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "host/dsound.h"
#include "media/codec.h"
#include "media/sample_file.h"
#include "media/sound_levels.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/libraries.h"

namespace {

// 22050 Hz, 16-bit stereo: the primary buffer and every loaded sample.
constexpr host::WaveFormat kSoundFormat{1, 2, 22050, 88200, 4, 16};
// DirectSound accepts volume and pan changes only on buffers created with these capabilities, so
// the voices and the primary buffer all ask for them.
constexpr uint32_t kVoiceControls = host::kDsbCapsCtrlVolume | host::kDsbCapsCtrlPan;

// The numbered steps, reported with 0x29 and the number in error line 0.
enum Step : uint32_t {
    kStepCooperativeLevel = 0,
    kStepPrimaryBuffer = 1,
    kStepPrimaryFormat = 2,
    kStepReadVolume = 3,
    kStepReadPan = 4,
    kStepSetVolume = 5,
    kStepSetPan = 6,
    kStepPlayPrimary = 7,
    // Numbers from 100 on belong to making one sample's buffer, those below to starting the
    // device.
    kStepCreateBuffer = 100,
    kStepLockBuffer = 101,
    kStepUnlockBuffer = 102,
};

// The first place holds the buffer the sample was loaded into and is filled for as long as the
// object is listed; the others are duplicates made on demand. Places fill from the front and are
// emptied only together, so nothing follows the first empty one.
struct SoundObjectRecord {
    host::SoundBuffer voices[kSoundVoices];  // 0: an empty place
};
static_assert(sizeof(SoundObjectRecord) == 32);

// Filled step by step during the start, so after a failed step it holds just what was obtained,
// and sndShutdown can undo exactly that much.
struct SoundDeviceState {
    host::SoundDevice device = 0;
    host::SoundBuffer primary = 0;
    int32_t savedVolume = 0;
    int32_t savedPan = 0;
    bool volumeSaved = false;
    bool panSaved = false;
    SoundObject* objectTable = nullptr;  // SoundObjectTable: kSoundObjectTableSize references
};

SoundDeviceState Sound;

// Objects are looked up from the main thread and from the timer thread (the
// simulation plays sounds), while loading and freeing change them on the
// main thread; an exchange flag keeps the lookups whole.
std::atomic_flag ObjectsBusy;
// Owns the records: each is freed by whoever takes it out of the map, freeObject or sndShutdown.
std::unordered_map<SoundObject, SoundObjectRecord*> Objects;
// The number given out last. It is not reset by sndShutdown, so numbers go on counting after a
// restart.
SoundObject LastObject = 0;

// Holds the flag for its scope; a waiting thread sleeps until the flag is cleared. The lock is not
// recursive: a routine that holds it must not call another that takes it, such as play or
// freeObject, or it would wait for itself forever.
class ObjectsGuard {
public:
    ObjectsGuard() {
        while (ObjectsBusy.test_and_set(std::memory_order_acquire)) ObjectsBusy.wait(true, std::memory_order_relaxed);
    }
    ~ObjectsGuard() {
        ObjectsBusy.clear(std::memory_order_release);
        ObjectsBusy.notify_one();
    }
    ObjectsGuard(const ObjectsGuard&) = delete;
    ObjectsGuard& operator=(const ObjectsGuard&) = delete;
};

// The caller must hold the guard, and keep it while using the record, since freeObject may free
// the record as soon as the guard is gone.
SoundObjectRecord* findObject(SoundObject object) {
    auto it = Objects.find(object);
    return it == Objects.end() ? nullptr : it->second;
}

std::unexpected<ErrorNumber> failStep(uint32_t step) {
    // Ten digits are the most a 32-bit number needs, and to_chars writes no terminator, so the
    // last byte is kept back for it. Step 101 becomes "101".
    char text[12];
    const auto end = std::to_chars(text, text + sizeof text - 1, step).ptr;
    *end = '\0';
    errSetArgLine(0, text);
    return failWith(kErrSoundDevice);
}

bool ok(host::DsError e) { return e == host::DsError::ok; }

// Lists a new object for a made buffer. On failure the buffer is released.
Result<SoundObject> makeObject(host::SoundBuffer buffer) {
    const Result<void*> block = memoryServices.memAlloc(sizeof(SoundObjectRecord));
    if (!block) {
        host::dsbRelease(buffer);
        return failWith(block.error());
    }
    auto* record = static_cast<SoundObjectRecord*>(*block);
    // Zero marks a place as empty, so the block must be cleared before the first voice goes in.
    std::memset(record, 0, sizeof *record);
    record->voices[0] = buffer;

    // Taken only after the allocation, so that lookups from the other thread do not wait for the
    // memory service.
    ObjectsGuard guard;
    // The counter may wrap around, so the search steps over 0, which means no object, over the
    // number reserved for running without a device, and over numbers still in use.
    do {
        ++LastObject;
    } while (LastObject == 0 || LastObject == kSoundNoDeviceObject || Objects.contains(LastObject));
    Objects.emplace(LastObject, record);
    // When all entries are used the object works on, unlisted: sndStopAll
    // does not reach it.
    if (Sound.objectTable != nullptr) {
        for (uint32_t i = 0; i < kSoundObjectTableSize; ++i) {
            if (Sound.objectTable[i] == 0) {
                Sound.objectTable[i] = LastObject;
                break;
            }
        }
    }
    return LastObject;
}

// A new buffer of the given format and size, locked whole, filled by `fill`
// and unlocked, or 0x29 with the failing step (the buffer released).
template <class Fill>
Result<host::SoundBuffer> makeBuffer(const host::WaveFormat& format, uint64_t bytes, Fill fill) {
    // The size is checked as 64 bits before it is narrowed below: 0x400000 blocks of 1024 bytes
    // make 0x100000000, which would narrow to 0.
    if (bytes > host::kDsbSizeMax) return failStep(kStepCreateBuffer);
    host::SoundBuffer buffer = 0;
    const host::SoundBufferDesc desc{kVoiceControls, static_cast<uint32_t>(bytes), &format};
    if (!ok(host::dsCreateSoundBuffer(Sound.device, desc, &buffer))) return failStep(kStepCreateBuffer);
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    if (!ok(host::dsbLock(buffer, 0, 0, &part1, &bytes1, &part2, &bytes2, host::kDsbLockEntireBuffer))) {
        host::dsbRelease(buffer);
        return failStep(kStepLockBuffer);
    }
    // The lock starts at offset 0 and covers the whole buffer, so nothing wraps around and the
    // first part is all there is to fill.
    if (const Result<> filled = fill(std::span(static_cast<uint8_t*>(part1), bytes1)); !filled) {
        host::dsbUnlock(buffer, part1, bytes1, part2, bytes2);
        host::dsbRelease(buffer);
        return failWith(filled.error());
    }
    if (!ok(host::dsbUnlock(buffer, part1, bytes1, part2, bytes2))) {
        host::dsbRelease(buffer);
        return failStep(kStepUnlockBuffer);
    }
    return buffer;
}

// Turns the left and right levels into the single volume and pan that DirectSound takes. Failures
// are ignored: the voice then keeps its earlier setting.
void setLevels(host::SoundBuffer voice, uint32_t left, uint32_t right) {
    const SoundVolumePan levels = soundVolumePan(left, right);
    host::dsbSetVolume(voice, levels.volume);
    host::dsbSetPan(voice, levels.pan);
}

// A failed status query counts as not playing, so play may pick such a voice for reuse.
bool voicePlaying(host::SoundBuffer voice) {
    uint32_t status = 0;
    return ok(host::dsbGetStatus(voice, &status)) && (status & host::kDsbStatusPlaying) != 0;
}

// Takes the first voice that is not playing, or duplicates the first buffer into the first empty
// place. With places 0 and 1 playing and 2 empty, the new voice goes into 2. The guard is held to
// the end, so the object cannot be freed between the lookup and the start. The voice returned
// still belongs to the object and ends with it.
Result<SoundVoice> play(SoundObject object, uint32_t left, uint32_t right, uint32_t flags) {
    ObjectsGuard guard;
    SoundObjectRecord* record = findObject(object);
    if (record == nullptr) return failWith(kErrSoundDevice);
    host::SoundBuffer voice = 0;
    for (host::SoundBuffer& place : record->voices) {
        if (place == 0) {
            // A duplicate shares the sample data of the original, so a further voice needs no
            // second decode. Place 0 is never empty here, so there is always a buffer to copy
            // from.
            if (!ok(host::dsDuplicateSoundBuffer(Sound.device, record->voices[0], &place))) {
                // The place must read as empty again after a failure, or a later call would take
                // it for a voice.
                place = 0;
                return failWith(kErrSoundDevice);
            }
            host::dsbSetCurrentPosition(place, 0);
            voice = place;
            break;
        }
        if (!voicePlaying(place)) {
            voice = place;
            break;
        }
    }
    if (voice == 0) return failWith(kErrSoundDevice);  // all eight are playing
    // The levels go on before the voice starts, so a reused voice never
    // sounds for a moment at the levels of its last use.
    setLevels(voice, left, right);
    // A reused voice goes on from where it rests; one that played to its end
    // rests at its start.
    if (!ok(host::dsbPlay(voice, flags))) return failWith(kErrSoundDevice);
    return voice;
}

void releaseVoices(SoundObjectRecord& record) {
    for (host::SoundBuffer& voice : record.voices) {
        if (voice != 0) host::dsbRelease(voice);
        voice = 0;
    }
}

// An unknown number is ignored, so freeing twice does nothing the second time. The voices are
// released under the guard, which keeps play from starting one meanwhile; the record is freed
// afterwards, when no lookup can reach it any more.
void freeObject(SoundObject object) {
    SoundObjectRecord* record = nullptr;
    {
        ObjectsGuard guard;
        auto it = Objects.find(object);
        if (it == Objects.end()) return;
        record = it->second;
        Objects.erase(it);
        if (Sound.objectTable != nullptr) {
            for (uint32_t i = 0; i < kSoundObjectTableSize; ++i) {
                // Clearing the entry opens it for the next object made.
                if (Sound.objectTable[i] == object) Sound.objectTable[i] = 0;
            }
        }
        releaseVoices(*record);
    }
    memoryServices.memFree(record);
}

}  // namespace

// Checks the file, then decodes straight into the locked sound buffer. The file data is not needed
// after the return, so the caller may free it. A null file becomes an empty span and fails the
// header check.
Result<SoundObject> sndLoadSample(const void* file, uint32_t size) {
    const std::span<const uint8_t> data(static_cast<const uint8_t*>(file), file == nullptr ? 0 : size);
    const Result<uint32_t> blocks = sampleFileBlockCount(data);
    if (!blocks) {
        errSetArgLine(0, "100");
        return failWith(blocks.error());
    }
    // Without the basis tables nothing can be decoded: the load fails rather
    // than reading tables that are not there.
    const CodecTables* tables = codecTables();
    if (tables == nullptr) return failWith(codecInitError());
    const Result<host::SoundBuffer> buffer =
        makeBuffer(kSoundFormat, uint64_t{*blocks} * kCodecStereoBytes, [&](std::span<uint8_t> out) -> Result<> {
            // Blocks decoded before the failure are never heard: makeBuffer releases the buffer
            // when the fill fails.
            if (const Result<> decoded = sampleFileDecode(*tables, data, out); !decoded) {
                errSetArgLine(0, "100");
                return decoded;
            }
            return {};
        });
    if (!buffer) return failWith(buffer.error());
    return makeObject(*buffer);
}

Result<SoundObject> sndCreateSample(const void* pcm, uint32_t channels, uint32_t bitsPerSample, uint32_t sampleRate,
                                    uint32_t byteCount) {
    // Computed in 64 bits, then tested against the field widths of the format, so the casts below
    // lose nothing. 16 bits on 2 channels give 4 bytes a frame, and at 22050 Hz 88200 bytes a
    // second.
    const uint64_t frameBytes = uint64_t{bitsPerSample} * channels / 8;
    if (pcm == nullptr || channels > 0xFFFF || bitsPerSample > 0xFFFF || frameBytes > 0xFFFF ||
        frameBytes * sampleRate > 0xFFFFFFFFu) {
        return failStep(kStepCreateBuffer);
    }
    host::WaveFormat format;
    format.channels = static_cast<uint16_t>(channels);
    format.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
    format.samplesPerSec = sampleRate;
    format.blockAlign = static_cast<uint16_t>(frameBytes);
    format.avgBytesPerSec = static_cast<uint32_t>(frameBytes * sampleRate);
    const Result<host::SoundBuffer> buffer = makeBuffer(format, byteCount, [&](std::span<uint8_t> out) -> Result<> {
        // Copies whole groups of 4 bytes only, and no more than was locked: a count of 1023 copies
        // 1020.
        std::memcpy(out.data(), pcm, std::min<size_t>(out.size(), byteCount & ~3u));
        return {};
    });
    if (!buffer) return failWith(buffer.error());
    return makeObject(*buffer);
}

// Succeeds whatever it is given; 0 and numbers that are not listed are passed over.
Result<> sndFreeSample(SoundObject object) {
    if (object != 0) freeObject(object);
    return {};
}

Result<> sndDestroySample(SoundObject object) { return sndFreeSample(object); }

Result<SoundVoice> sndPlay(SoundObject object, uint32_t left, uint32_t right) { return play(object, left, right, 0); }

Result<SoundVoice> sndPlayLoop(SoundObject object, uint32_t left, uint32_t right) {
    return play(object, left, right, host::kDsbPlayLooping);
}

// The voice goes to DirectSound as it is, without a lookup, so it must come from an object that
// has not been freed. The same holds for sndIsPlaying and sndSetVoiceLevels.
Result<> sndStopVoice(SoundVoice voice) {
    if (voice != 0) host::dsbStop(voice);
    return {};
}

Result<> sndStopAll() {
    ObjectsGuard guard;
    if (Sound.objectTable == nullptr) return {};
    for (uint32_t i = 0; i < kSoundObjectTableSize; ++i) {
        // Empty entries need no test of their own: 0 is never given out as a number, so its lookup
        // finds nothing.
        if (SoundObjectRecord* record = findObject(Sound.objectTable[i])) {
            for (const host::SoundBuffer voice : record->voices) {
                if (voice != 0) host::dsbStop(voice);
            }
        }
    }
    return {};
}

bool sndIsPlaying(SoundVoice voice) { return voice != 0 && voicePlaying(voice); }

// Ignores its argument and reports both levels as 0.
SoundLevels sndReserved(uint32_t) { return {0, 0}; }

void sndSetVoiceLevels(SoundVoice voice, uint32_t left, uint32_t right) {
    if (voice != 0) setLevels(voice, left, right);
}

namespace {

using DirectSoundCreateRoutine = host::DsError (*)(const void* guid, host::SoundDevice* device);

// Steps 2 on of the start, with the device's creation routine in hand.
Result<> startDevice(DirectSoundCreateRoutine create) {
    host::SoundDevice device = 0;
    if (!ok(create(nullptr, &device))) return {};  // no device: silent, and nothing installed
    // Stored before the first step that can fail, so sndShutdown finds the device and releases it.
    Sound.device = device;

    if (!ok(host::dsSetCooperativeLevel(device, MainWindow, host::kDsCoopExclusive))) {
        return failStep(kStepCooperativeLevel);
    }
    // DirectSound wants a primary buffer described with size 0 and no format; the format is set in
    // a call of its own.
    const host::SoundBufferDesc primaryDesc{host::kDsbCapsPrimary | kVoiceControls, 0, nullptr};
    if (!ok(host::dsCreateSoundBuffer(device, primaryDesc, &Sound.primary))) return failStep(kStepPrimaryBuffer);
    if (!ok(host::dsbSetFormat(Sound.primary, kSoundFormat))) return failStep(kStepPrimaryFormat);
    if (!ok(host::dsbGetVolume(Sound.primary, &Sound.savedVolume))) return failStep(kStepReadVolume);
    // Set only once the value has been read, so sndShutdown never writes back a level it does not
    // know.
    Sound.volumeSaved = true;
    if (!ok(host::dsbGetPan(Sound.primary, &Sound.savedPan))) return failStep(kStepReadPan);
    Sound.panSaved = true;
    // In DirectSound 0 is full volume, not silence, as levels count attenuation downwards; a pan
    // of 0 is the centre.
    if (!ok(host::dsbSetVolume(Sound.primary, 0))) return failStep(kStepSetVolume);
    if (!ok(host::dsbSetPan(Sound.primary, 0))) return failStep(kStepSetPan);
    // Looping the primary buffer keeps the mixer running while no voice sounds, so voices start
    // without the delay of starting it.
    if (!ok(host::dsbPlay(Sound.primary, host::kDsbPlayLooping))) return failStep(kStepPlayPrimary);

    const Result<void*> table = memoryServices.memAlloc(kSoundObjectTableSize * sizeof(SoundObject));
    if (!table) return failWith(table.error());
    {
        ObjectsGuard guard;
        Sound.objectTable = static_cast<SoundObject*>(*table);
        std::memset(Sound.objectTable, 0, kSoundObjectTableSize * sizeof(SoundObject));
    }

    // Installed last, so a start that failed at an earlier step leaves the service table as it
    // was.
    soundServices.sndLoadSample.set(sndLoadSample);
    soundServices.sndFreeSample.set(sndFreeSample);
    soundServices.sndCreateSample.set(sndCreateSample);
    soundServices.sndDestroySample.set(sndDestroySample);
    soundServices.sndPlay.set(sndPlay);
    soundServices.sndPlayLoop.set(sndPlayLoop);
    soundServices.sndStopVoice.set(sndStopVoice);
    soundServices.sndStopAll.set(sndStopAll);
    soundServices.sndIsPlaying.set(sndIsPlaying);
    soundServices.sndReserved.set(sndReserved);
    soundServices.sndSetVoiceLevels.set(sndSetVoiceLevels);

    // Without the tables the sound still runs; only loading samples fails.
    (void)codecInit();
    return {};
}

}  // namespace

// Fails when the library or one of its routines is missing, but succeeds when the library is there
// and no device can be created.
Result<> sndInit() {
    const Result<host::ModuleHandle> module = libLoad("DSOUND");
    if (!module) return failWith(module.error());
    // All four must be there, although only the creation is called.
    DirectSoundCreateRoutine create = nullptr;
    host::DsError (*enumerate)(host::DsEnumCallback, void*) = nullptr;
    DirectSoundCreateRoutine captureCreate = nullptr;
    host::DsError (*captureEnumerate)(host::DsEnumCallback, void*) = nullptr;
    if (Result<> r = libGetProc(create, *module, "DirectSoundCreate"); !r) return r;
    if (Result<> r = libGetProc(enumerate, *module, "DirectSoundEnumerateA"); !r) return r;
    if (Result<> r = libGetProc(captureCreate, *module, "DirectSoundCaptureCreate"); !r) return r;
    if (Result<> r = libGetProc(captureEnumerate, *module, "DirectSoundCaptureEnumerateA"); !r) return r;
    return startDevice(create);
}

// Works after a complete, a partial or no start, since each part is tested before it is undone.
// The saved levels go back while the primary buffer still exists.
void sndShutdown() {
    if (Sound.primary != 0) {
        if (Sound.volumeSaved) host::dsbSetVolume(Sound.primary, Sound.savedVolume);
        if (Sound.panSaved) host::dsbSetPan(Sound.primary, Sound.savedPan);
        host::dsbRelease(Sound.primary);
    }
    // Releasing the device releases every buffer made on it: every voice ends.
    if (Sound.device != 0) host::dsRelease(Sound.device);
    std::unordered_map<SoundObject, SoundObjectRecord*> objects;
    SoundObject* table = nullptr;
    {
        ObjectsGuard guard;
        // Emptied in one step under the guard, so later lookups find no object; the memory is
        // freed after the guard is released. Only the records are left to free, as their buffers
        // went with the device.
        objects.swap(Objects);
        table = Sound.objectTable;
        Sound = SoundDeviceState{};
    }
    for (auto& [object, record] : objects) memoryServices.memFree(record);
    if (table != nullptr) memoryServices.memFree(table);
}
