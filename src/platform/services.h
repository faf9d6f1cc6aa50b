// The service tables of the platform.
//
// Every platform service is reached through one of these tables, each at a
// fixed place for the whole run. Code calls the slot, never the routine behind
// it. The slot order is part of the contract: installers write slots by
// position, and the member order below is that order.
//
// Tables with defaults hold them from the start (constant initialisation);
// the others are empty until their start routine fills them. Back ends that
// fail to start leave the defaults in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/result.h"
#include "platform/slot.h"

// ---- Types shared by the tables ------------------------------------------

using TimerRoutine = void (*)();
using FileHandle = uint32_t;  // never 0 for an open file
using LockWord = uint32_t;    // 0 free; taken by an atomic exchange (locks.h)

struct MemBlock {
    void* block;
    uint32_t size;
};

struct DiskSpace {
    uint64_t freeBytes;
    uint64_t totalBytes;
};

struct FileListing {
    uint32_t count;
    uint32_t slotSize;  // 512 bytes per name
};

// 24-byte record of the mouse ring.
struct MouseEvent {
    uint32_t kind;
    uint32_t flags;  // bit 31: double click
    int32_t x;
    int32_t y;
    int32_t wheel;
    uint32_t time;
};
static_assert(sizeof(MouseEvent) == 24);

// 8-byte record of the key ring.
struct KeyEvent {
    uint32_t code;       // KeyEventCode, or a 16-bit character below 0x10000
    uint32_t modifiers;  // KeyModifiers when the event was queued
    bool operator==(const KeyEvent&) const = default;
};
static_assert(sizeof(KeyEvent) == 8);

// 16 bytes in the IPv4 socket address layout: family 2, port in network byte
// order, address in network byte order, eight zero bytes.
struct NetAddress {
    uint16_t family;
    uint16_t port;
    uint32_t address;
    uint8_t zero[8];
};
static_assert(sizeof(NetAddress) == 16);

// Sound objects and voices are 32-bit references owned by the sound back end.
// 0 is "none"; the no-device routines hand out kSoundNoDeviceObject for every
// loaded sample and never a voice.
using SoundObject = uint32_t;
using SoundVoice = uint32_t;
inline constexpr SoundObject kSoundNoDeviceObject = 0xFFFFFFFFu;

struct SoundLevels {
    uint32_t first;
    uint32_t second;
};

enum class Order : int { less = -1, equal = 0, greater = 1 };

// ---- The tables ---------------------------------------------------------

struct MemoryServices {
    Slot<Result<void*>(uint32_t size)> memAlloc;
    Slot<Result<>(void* block)> memFree;
    Slot<Result<MemBlock>()> memAllocLargest;
    Slot<Result<>(void* block, uint32_t newSize)> memShrink;
    Slot<Result<uint32_t>()> memFreeTotal;
    Slot<Result<void*>(uint32_t size)> memReserve;
};

struct TimerServices {
    Slot<void(TimerRoutine routine, uint32_t rate)> timerStart;
    Slot<void(TimerRoutine routine)> timerStop;
    Slot<void()> msgPump;
};

struct OptionServices {
    // The stored switch entry, or null when the switch is absent.
    Slot<char*(const char* text, uint32_t count)> optFind;
};

struct NumberServices {
    Slot<uint32_t(char16_t* dest, uint32_t value, uint32_t divisor, uint32_t maxDigits,
                  uint32_t places, uint32_t flags)>
        numFormat;
};

struct LockServices {
    Slot<void(LockWord* lock)> lockAcquire;
    Slot<bool(LockWord* lock)> lockTry;
    Slot<void(LockWord* lock)> lockRelease;
    Slot<void(LockWord* lock, void (*routine)())> lockReleaseThen;
};

struct LocaleServices {
    Slot<uint32_t(char16_t* dest, uint32_t day, uint32_t month, uint32_t year)> clockFormatDate;
    Slot<uint32_t(char16_t* dest)> clockFormatToday;
    Slot<uint32_t()> clockDateStamp;
    Slot<uint32_t(char16_t* dest, uint32_t minute, uint32_t hour)> clockFormatTime;
    Slot<uint32_t(char16_t* dest)> clockFormatNow;
    Slot<uint32_t()> clockTimeStamp;
    Slot<uint32_t()> clockCountryCode;
    Slot<uint32_t(uint32_t diallingCode)> clockCountryLetters;
    Slot<void(char16_t* dest)> appComputerName;
    Slot<void()> appCpuFeatures;
    Slot<Order(const char16_t* first, const char16_t* second)> textCompareNoCase;
};

struct RandomServices {
    Slot<uint32_t()> randNext;
};

// Each check is called right after an operation with its outcome.
struct ErrorServices {
    Slot<void(bool ok, ErrorNumber error)> errCheck;
    Slot<void(bool ok, ErrorNumber error)> errCheckShow;
    Slot<void(bool ok, ErrorNumber error)> errCheckSpare;
};

struct FileServices {
    Slot<Result<FileHandle>(const char16_t* name, uint32_t mode)> fileOpen;
    Slot<void(FileHandle file)> fileClose;
    Slot<Result<uint32_t>(FileHandle file, void* buffer, uint32_t length)> fileRead;
    Slot<Result<>(FileHandle file, const void* data, uint32_t length)> fileWrite;
    Slot<Result<uint32_t>(FileHandle file)> fileSize;
    Slot<Result<uint32_t>(FileHandle file)> fileTell;
    Slot<Result<>(FileHandle file, int32_t position, uint32_t origin)> fileSeek;
    Slot<Result<>(const char16_t* name, uint32_t flag)> fileDelete;
    Slot<Result<>(char16_t* dest)> fileGetCurrentDir;
    Slot<Result<>(const char16_t* folder)> fileSetCurrentDir;
    Slot<Result<>(const char16_t* path, uint32_t flags)> fileMakeDir;
    Slot<Result<>(const char16_t* path)> fileRemoveDir;
    Slot<uint32_t(uint8_t* letters)> fileListDrives;
    Slot<uint32_t(uint8_t letter)> fileDriveType;
    Slot<bool(uint8_t letter)> fileCheckDrive;
    Slot<DiskSpace(uint8_t letter)> fileDiskSpace;
    Slot<Result<uint32_t>(const char16_t* name)> fileDosTime;
    Slot<Result<uint32_t>(const char16_t* name)> fileWriteTime;
    Slot<Result<uint32_t>(const char16_t* name, uint8_t* out)> fileAllTimes;
    Slot<Result<>(const char16_t* source, const char16_t* target)> fileMove;
    Slot<Result<>(const char16_t* source, const char16_t* target)> fileCopy;
    Slot<FileListing(const char16_t* pattern, char16_t* buffer, uint32_t capacity, uint32_t unused,
                     uint32_t kind)>
        fileList;
    Slot<bool(const char* name, uint32_t flags)> fileCheckName;
};

struct MouseServices {
    Slot<void()> mouseSync;
    Slot<Result<>(uint32_t shape)> mouseSetShape;
    Slot<void(int32_t x, int32_t y)> mouseSetPosition;
    Slot<std::optional<MouseEvent>()> mouseNextEvent;
};

struct KeyboardServices {
    Slot<void()> keyFlush;
    Slot<std::optional<KeyEvent>()> keyNext;
    // Both values are cut to 16 bits, ASCII letters compared as capitals.
    Slot<Order(uint32_t first, uint32_t second)> keyCompare;
    // ASCII letters change case; every other value, 32-bit codes included, stays.
    Slot<uint32_t(uint32_t c)> keyToUpper;
    Slot<uint32_t(uint32_t c)> keyToLower;
};

struct SoundServices {
    Slot<Result<SoundObject>(const void* file, uint32_t size)> sndLoadSample;
    Slot<Result<>(SoundObject object)> sndFreeSample;
    Slot<Result<SoundObject>(const void* pcm, uint32_t channels, uint32_t bitsPerSample,
                             uint32_t sampleRate, uint32_t byteCount)>
        sndCreateSample;
    Slot<Result<>(SoundObject object)> sndDestroySample;
    Slot<Result<SoundVoice>(SoundObject object, uint32_t left, uint32_t right)> sndPlay;
    Slot<Result<SoundVoice>(SoundObject object, uint32_t left, uint32_t right)> sndPlayLoop;
    Slot<Result<>(SoundVoice voice)> sndStopVoice;
    Slot<Result<>()> sndStopAll;
    Slot<bool(SoundVoice voice)> sndIsPlaying;
    Slot<SoundLevels(uint32_t value)> sndReserved;
    Slot<void(SoundVoice voice, uint32_t left, uint32_t right)> sndSetVoiceLevels;
};

struct NetServices {
    Slot<Result<>(uint32_t provider)> netSelectProvider;
    Slot<void()> netReleaseProvider;
    Slot<Result<>(uint16_t port)> netOpen;
    Slot<void()> netClose;
    // The datagram's length, or nothing when none waits.
    Slot<std::optional<uint32_t>(void* buffer, uint32_t size, NetAddress* sender)> netReceive;
    Slot<Result<>(const void* buffer, uint32_t size, const NetAddress& destination)> netSend;
    Slot<bool(const char16_t* host, NetAddress* out)> netAddrFromText;
    Slot<void(const NetAddress& address, char16_t* out)> netAddrToText;
};

// A network provider as the lobby lists it.
struct NetProvider {
    char16_t name[64];
};

// The four fields that belong to NetServices.
struct NetProviderState {
    static constexpr uint32_t kCapacity = 4;
    NetProvider providers[kCapacity];
    uint32_t count;
    uint32_t selected;
    NetAddress broadcast;
};

// ---- The tables themselves ---------------------------------------------

extern MemoryServices memoryServices;
extern TimerServices timerServices;
extern OptionServices optionServices;
extern NumberServices numberServices;
extern LockServices lockServices;
extern LocaleServices localeServices;
extern RandomServices randomServices;
extern ErrorServices errorServices;
extern FileServices fileServices;
extern MouseServices mouseServices;
extern KeyboardServices keyboardServices;
extern SoundServices soundServices;
extern NetServices netServices;
extern NetProviderState netProviderState;
