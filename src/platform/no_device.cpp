#include "platform/no_device.h"

// Without a sound device every call succeeds; loading hands out the
// placeholder object, playing gives no voice, nothing is ever playing.

Result<SoundObject> sndStubLoadSample(const void*, uint32_t) { return kSoundNoDeviceObject; }
Result<> sndStubFreeSample(SoundObject) { return {}; }
Result<SoundObject> sndStubCreateSample(const void*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return kSoundNoDeviceObject;
}
Result<> sndStubDestroySample(SoundObject) { return {}; }
Result<SoundVoice> sndStubPlay(SoundObject, uint32_t, uint32_t) { return SoundVoice{0}; }
Result<SoundVoice> sndStubPlayLoop(SoundObject, uint32_t, uint32_t) { return SoundVoice{0}; }
Result<> sndStubStopVoice(SoundVoice) { return {}; }
Result<> sndStubStopAll() { return {}; }
bool sndStubIsPlaying(SoundVoice) { return false; }
SoundLevels sndStubReserved(uint32_t) { return {0, 0}; }
void sndStubSetVoiceLevels(SoundVoice, uint32_t, uint32_t) {}

void sndInstallNoDevice() {
    soundServices.sndLoadSample.set(sndStubLoadSample);
    soundServices.sndFreeSample.set(sndStubFreeSample);
    soundServices.sndCreateSample.set(sndStubCreateSample);
    soundServices.sndDestroySample.set(sndStubDestroySample);
    soundServices.sndPlay.set(sndStubPlay);
    soundServices.sndPlayLoop.set(sndStubPlayLoop);
    soundServices.sndStopVoice.set(sndStubStopVoice);
    soundServices.sndStopAll.set(sndStubStopAll);
    soundServices.sndIsPlaying.set(sndStubIsPlaying);
    soundServices.sndReserved.set(sndStubReserved);
    soundServices.sndSetVoiceLevels.set(sndStubSetVoiceLevels);
}

// Without WinSock there is no provider to select and no socket to open;
// sending quietly succeeds and nothing is ever received.

Result<> netStubSelectProvider(uint32_t) { return failWith(kErrNoNetworkDevice); }
void netStubReleaseProvider() {}
Result<> netStubOpen(uint16_t) { return failWith(kErrNoNetworkDevice); }
void netStubClose() {}
std::optional<uint32_t> netStubReceive(void*, uint32_t, NetAddress*) { return std::nullopt; }
Result<> netStubSend(const void*, uint32_t, const NetAddress&) { return {}; }
bool netStubAddrFromText(const char16_t*, NetAddress*) { return false; }
void netStubAddrToText(const NetAddress&, char16_t* out) {
    if (out != nullptr) out[0] = u'\0';
}
