#include "world/positional_sound.h"

#include <cstring>
#include <utility>

#include "engine3d/fixed_math.h"
#include "engine3d/sine_table.h"
#include "engine3d/view_window.h"

CueState cueState;

namespace {

constexpr uint32_t kLevelFull = 0x8000;

uint32_t clampLevel(uint64_t level) { return level > kLevelFull ? kLevelFull : static_cast<uint32_t>(level); }

// The view's paint hands the camera over pitch first.
void listenFromView(int32_t pitch, Angle16 heading, int32_t z, int32_t y, int32_t x) {
    cueSetListener(x, y, z, heading, static_cast<Angle16>(static_cast<uint32_t>(pitch)));
}

}  // namespace

Result<> cueTableAlloc() {
    if (cueState.emitters == nullptr) {
        const Result<void*> block = memoryServices.memAlloc(kCueEmitterCount * sizeof(SoundEmitter));
        if (!block) return failWith(block.error());
        cueState.emitters = static_cast<SoundEmitter*>(*block);
    }
    std::memset(cueState.emitters, 0, kCueEmitterCount * sizeof(SoundEmitter));
    return {};
}

void cueInstallViewRoutines() {
    viewWorldRoutines.cueTableAlloc.set(cueTableAlloc);
    viewWorldRoutines.cueSetListener.set(listenFromView);
}

void cueSetListener(int32_t x, int32_t y, int32_t z, Angle16 heading, Angle16 pitch) {
    Mat3x4 rotation{};
    matFromAngles(static_cast<Angle16>(0x4000u - static_cast<uint32_t>(heading)), pitch, 0xC000, rotation);
    // The negations wrap like the rest of the 32-bit position arithmetic.
    const Mat3x4 translation{.r = {{kFix28One, 0, 0}, {0, kFix28One, 0}, {0, 0, kFix28One}},
                             .t = {static_cast<int32_t>(0u - static_cast<uint32_t>(x)),
                                   static_cast<int32_t>(0u - static_cast<uint32_t>(y)),
                                   static_cast<int32_t>(0u - static_cast<uint32_t>(z))}};
    matMultiply(rotation, translation, cueState.listener);
}

CueLevels cueLevelsAt(const Vec3& position, uint32_t volume, uint32_t range) {
    const uint32_t v = static_cast<uint32_t>((uint64_t{volume} * cueState.masterLevel) >> 15);
    if (v == 0) return {0, 0};

    Vec3 heard{};
    matTransformPoint(cueState.listener, position, heard);
    // The direction in the listener's horizontal plane, measured from
    // straight ahead (the third component, the depth) towards the screen's
    // right (the first); the second component points down the screen.
    const Polar3 polar = vecPolar(heard.z, heard.x, heard.y);
    const uint32_t d = polar.length;
    if (d >= range) return {0, 0};

    // From full at the listener to nothing at the range: a quarter turn of
    // the cosine. d < range, so the angle stays below 0x4000 and the cosine
    // is positive.
    const auto angle = static_cast<Angle16>((uint64_t{d} * 0x4000u) / range);
    const uint64_t level = (static_cast<uint64_t>(angCos(angle)) * v) >> 28;
    if (level <= kCueQuietLevel) return {0, 0};

    // The far side falls as (1 + cos 2h) / 2: full ahead and behind, silent
    // at a quarter turn. Headings below a half turn lie on the screen's
    // right, so the right channel is the near one there.
    const int64_t c = angCos(static_cast<Angle16>(static_cast<uint32_t>(polar.heading) * 2u));
    const uint64_t far = static_cast<uint64_t>((c + kFix28One) * static_cast<int64_t>(level)) >> 29;
    uint64_t left = far;
    uint64_t right = level;
    if (static_cast<uint32_t>(polar.heading) >= 0x8000u) {
        left = level;
        right = far;
    }
    if (cueState.reversedStereo) std::swap(left, right);
    return {clampLevel(left), clampLevel(right)};
}

void cuePlayAt(SoundEmitter* emitter, const Vec3& position, uint32_t volume, uint32_t range) {
    if (emitter == nullptr) return;
    const CueLevels levels = cueLevelsAt(position, volume, range);
    if (levels.left == 0 && levels.right == 0) return;
    // A sound that finds no free voice is simply not heard.
    (void)soundServices.sndPlay(emitter->soundObject, levels.left, levels.right);
}

void cueFeedEmitter(SoundEmitter* emitter, const Vec3& position, uint32_t volume, uint32_t range) {
    if (emitter == nullptr) return;
    const CueLevels levels = cueLevelsAt(position, volume, range);
    if (levels.left == 0 && levels.right == 0) return;
    emitter->left = levels.left;
    emitter->right = levels.right;
}

Result<SoundEmitter*> cueCreateEmitter(const void* file, uint32_t size) {
    const Result<SoundObject> object = soundServices.sndLoadSample(file, size);
    if (!object) return failWith(object.error());
    if (cueState.emitters != nullptr) {
        for (uint32_t i = 0; i < kCueEmitterCount; ++i) {
            SoundEmitter& emitter = cueState.emitters[i];
            if (emitter.soundObject == 0) {
                emitter = SoundEmitter{*object, 0, 0, 0};
                return &emitter;
            }
        }
    }
    (void)soundServices.sndFreeSample(*object);
    return failWith(kErrCueTableFull);
}

void cueFreeEmitter(SoundEmitter* emitter) {
    if (emitter == nullptr) return;
    (void)soundServices.sndFreeSample(emitter->soundObject);
    *emitter = SoundEmitter{};
}

void cueClearAll() {
    if (cueState.emitters == nullptr) return;
    for (uint32_t i = 0; i < kCueEmitterCount; ++i) {
        SoundEmitter& emitter = cueState.emitters[i];
        if (emitter.soundObject == 0) continue;
        emitter.left = 0;
        emitter.right = 0;
    }
}

void cueUpdateLoops() {
    if (cueState.emitters == nullptr) return;
    for (uint32_t i = 0; i < kCueEmitterCount; ++i) {
        SoundEmitter& emitter = cueState.emitters[i];
        if (emitter.soundObject == 0) continue;
        const bool silent = emitter.left == 0 && emitter.right == 0;
        if (emitter.voice != 0) {
            if (silent) {
                (void)soundServices.sndStopVoice(emitter.voice);
                emitter.voice = 0;
            } else {
                soundServices.sndSetVoiceLevels(emitter.voice, emitter.left, emitter.right);
            }
        } else if (!silent) {
            const Result<SoundVoice> voice = soundServices.sndPlayLoop(emitter.soundObject, emitter.left, emitter.right);
            if (voice) emitter.voice = *voice;
        }
    }
}
