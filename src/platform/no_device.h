// The no-device sound routines and the no-network routines: the defaults of
// SoundServices and NetServices. They are real behaviour, not placeholders:
// the game runs on them unchanged when no sound device or no WinSock exists.
#pragma once

#include "platform/services.h"

Result<SoundObject> sndStubLoadSample(const void* file, uint32_t size);
Result<> sndStubFreeSample(SoundObject object);
Result<SoundObject> sndStubCreateSample(const void* pcm, uint32_t channels, uint32_t bitsPerSample,
                                        uint32_t sampleRate, uint32_t byteCount);
Result<> sndStubDestroySample(SoundObject object);
Result<SoundVoice> sndStubPlay(SoundObject object, uint32_t left, uint32_t right);
Result<SoundVoice> sndStubPlayLoop(SoundObject object, uint32_t left, uint32_t right);
Result<> sndStubStopVoice(SoundVoice voice);
Result<> sndStubStopAll();
bool sndStubIsPlaying(SoundVoice voice);
SoundLevels sndStubReserved(uint32_t value);
void sndStubSetVoiceLevels(SoundVoice voice, uint32_t left, uint32_t right);

// Puts the no-device routines back into every SoundServices slot, as the
// table holds them from the start.
void sndInstallNoDevice();

inline constexpr ErrorNumber kErrNoNetworkDevice = 0x2b;

Result<> netStubSelectProvider(uint32_t provider);
void netStubReleaseProvider();
Result<> netStubOpen(uint16_t port);
void netStubClose();
std::optional<uint32_t> netStubReceive(void* buffer, uint32_t size, NetAddress* sender);
Result<> netStubSend(const void* buffer, uint32_t size, const NetAddress& destination);
bool netStubAddrFromText(const char16_t* host, NetAddress* out);
void netStubAddrToText(const NetAddress& address, char16_t* out);
