#include "platform/services.h"

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/locks.h"
#include "platform/mouse.h"
#include "platform/no_device.h"
#include "platform/number_format.h"
#include "platform/random.h"

// Tables whose slots are filled by their start routines begin empty. Defaults
// owned by other units join these initialisers as those units land.

constinit MemoryServices memoryServices{};
constinit TimerServices timerServices{};
constinit OptionServices optionServices{};
constinit NumberServices numberServices{numFormat};
constinit LockServices lockServices{lockAcquire, lockTry, lockRelease, lockReleaseThen};
// clockInit fills the other nine slots.
constinit LocaleServices localeServices{
    {}, {}, {}, {}, {}, {}, {}, clockCountryLetters, {}, {}, textCompareNoCase,
};
constinit RandomServices randomServices{randNextMain};
constinit ErrorServices errorServices{};
constinit FileServices fileServices{};
// mouseInit fills slots 1 and 3.
constinit MouseServices mouseServices{{}, mouseSetShape, {}, mouseNextEvent};
constinit KeyboardServices keyboardServices{keyFlush, keyNext, keyCompare, keyToUpper, keyToLower};

constinit SoundServices soundServices{
    sndStubLoadSample,  sndStubFreeSample, sndStubCreateSample, sndStubDestroySample,
    sndStubPlay,        sndStubPlayLoop,   sndStubStopVoice,    sndStubStopAll,
    sndStubIsPlaying,   sndStubReserved,   sndStubSetVoiceLevels,
};

constinit NetServices netServices{
    netStubSelectProvider, netStubReleaseProvider, netStubOpen,         netStubClose,
    netStubReceive,        netStubSend,            netStubAddrFromText, netStubAddrToText,
};

constinit NetProviderState netProviderState{};
