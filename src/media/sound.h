// Sound output through DirectSound: the sound start and stop, and the
// routines sndInit puts into SoundServices.
//
// A loaded sound is a SoundObject of up to eight voices, so one sample can
// sound eight times at once. Voice 1 holds the decoded data; voices 2 to 8
// are duplicates sharing it, made when first needed and kept until the
// object is freed. Objects and voices are 32-bit references: an object
// reference names an entry of this unit's own registry, a voice reference is
// the device's buffer, so a voice freed with its object matches nothing any
// more and stopping it, setting its levels or asking whether it plays does
// nothing.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"

inline constexpr ErrorNumber kErrSoundDevice = 0x29;  // a numbered device step failed (its number in line 0)
inline constexpr uint32_t kSoundObjectTableSize = 256;
inline constexpr uint32_t kSoundVoices = 8;

// Loads "DSOUND", opens the default device, sets the primary buffer to
// 22050 Hz 16-bit stereo and installs the routines below. When the device
// cannot be created at all, succeeds without installing anything: the game
// runs silently on the no-device routines. Fails with 0x11 or 0x10 (the
// library or a function missing), 0x29 with the step in line 0, or the
// memory manager's error; what was made by then is released by sndShutdown.
Result<> sndInit();

// Restores the primary buffer's volume and pan as found, releases it and the
// device (which ends every voice), and frees the object table and the
// objects. Each part is skipped when it does not exist.
void sndShutdown();

Result<SoundObject> sndLoadSample(const void* file, uint32_t size);
Result<> sndFreeSample(SoundObject object);
Result<SoundObject> sndCreateSample(const void* pcm, uint32_t channels, uint32_t bitsPerSample, uint32_t sampleRate,
                                    uint32_t byteCount);
Result<> sndDestroySample(SoundObject object);
Result<SoundVoice> sndPlay(SoundObject object, uint32_t left, uint32_t right);
Result<SoundVoice> sndPlayLoop(SoundObject object, uint32_t left, uint32_t right);
Result<> sndStopVoice(SoundVoice voice);
Result<> sndStopAll();
bool sndIsPlaying(SoundVoice voice);
SoundLevels sndReserved(uint32_t value);
void sndSetVoiceLevels(SoundVoice voice, uint32_t left, uint32_t right);
