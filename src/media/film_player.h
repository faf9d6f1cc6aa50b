// The film player: one "flm" film open at a time, decoded frame by frame into
// a picture that callers draw like any sprite set, with one of its sound
// tracks started with the first frame.
//
// Long films are streamed: the film buffer holds at most 0x3c0000 bytes, and
// the read-ahead thread, fed through a semaphore, appends chunks at its end
// while the main thread decodes and, every 0x1e0000 bytes played, slides the
// rest down. Pacing is the caller's: it asks for the next frame on its own
// clock.
//
// Threads: every routine here runs on the main thread; filmReadAhead runs on
// the read-ahead thread. They share the read state, the buffer end, the bytes
// left, the file position, the file handle and the thread-running flag, all
// atomics. The read state changes only in each side's own transitions: main
// idle -> requested and any -> closing, thread requested -> idle or error.
// The thread appends only while a request stands; the main thread slides only
// while none does.
#pragma once

#include <atomic>
#include <cstdint>

#include "display/sprite_set.h"
#include "host/thread.h"
#include "platform/result.h"
#include "platform/services.h"

inline constexpr uint32_t kFilmNoPrefix = 0x80000000u;  // open flag: skip the folder prefix
inline constexpr uint32_t kFilmStreamFlags = 0x7fffffffu;  // any of these: stream a large film

inline constexpr uint32_t kFilmBufferLimit = 0x3c0000;  // largest buffer of a streamed film
inline constexpr uint32_t kFilmFirstRead = 0x3a2000;    // most frame data read by filmOpen
inline constexpr uint32_t kFilmRefillBelow = 0x3a2200;  // ask for data while the buffer holds less
inline constexpr uint32_t kFilmChunk = 0x1e000;         // one read; least data ahead of a frame
inline constexpr uint32_t kFilmSlide = 0x1e0000;        // the buffer moves down by this much
inline constexpr uint32_t kFilmWaitMs = 256;            // the thread's wait for a request
static_assert(kFilmSlide == 16 * kFilmChunk && kFilmFirstRead == 31 * kFilmChunk);

inline constexpr uint32_t kFilmFullVolume = 0x8000;

enum FilmReadState : uint32_t {
    kFilmReadIdle = 0,
    kFilmReadRequested = 1,
    kFilmReadError = 2,
    kFilmReadClosing = 3,
};

struct FilmPlayer {
    // The picture: a one-image 32-bit "gfx" set of width x height, the only
    // part drawing code reads. It lies in the same memory block, behind this
    // record.
    SpriteSet* picture = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameCount = 0;
    uint32_t framesPerSecond = 0;

    uint8_t* buffer = nullptr;  // a copy of the header, then frame data
    uint32_t bufferSize = 0;
    uint32_t framesDecoded = 0;
    uint32_t readPosition = 0;  // of the next frame in the buffer
    bool streaming = false;
    bool slid = false;          // the buffer no longer holds the first frames
    bool fromArchive = false;   // the main file handle belongs to a pack archive

    SoundObject track = 0;      // 0: none
    SoundVoice voice = 0;       // 0: none
    bool trackStarted = false;
    uint32_t volume = kFilmFullVolume;

    std::atomic<FileHandle> file{0};        // 0 once closed
    std::atomic<uint32_t> bufferEnd{0};     // offset after the last byte read
    std::atomic<uint32_t> bytesLeft{0};     // frame data not yet read from the file
    std::atomic<uint32_t> filePosition{0};  // where the next read starts
    std::atomic<bool> threadRunning{false};
    std::atomic<uint32_t> readState{kFilmReadIdle};
    host::SemaphoreHandle semaphore = 0;
};

struct FilmState {
    std::atomic<FilmPlayer*> current{nullptr};
    uint32_t filmVolume = kFilmFullVolume;     // copied into each new film
    uint32_t messageVolume = kFilmFullVolume;  // the in-game panel's message films
    char16_t folderPrefix[257] = {};           // tried first by filmOpen; empty: not used
};
extern FilmState filmState;

struct FilmInfo {
    uint32_t frameCount;
    uint32_t framesPerSecond;
};

struct FilmSize {
    uint32_t width;
    uint32_t height;
};

// Opens a film (closing one that is still open). Looks for it under the
// folder prefix (unless kFilmNoPrefix), in the pack archives, in the program
// folder, then under the name as given. Fails with the open's error when it
// is nowhere, 0x30 when it is no film of the supported version or its sizes
// do not fit the file (or a streamed film's frames could pass the read-ahead
// window, or its frame rate is 0), and with file, memory and sound errors;
// nothing stays allocated or open then.
Result<FilmInfo> filmOpen(const char16_t* name, uint32_t flags);

// Decodes the next frame and returns the player, whose picture shows it.
// While a streamed film's data has not arrived, returns the player with the
// previous frame. Fails (0x30) without a film, at the end of the film, after
// a read error, and for a frame that does not fit the data.
Result<FilmPlayer*> filmNextFrame();

FilmSize filmFrameSize();
void filmSetVolume(uint32_t level);

// Back to the first frame; stops the track, which starts again with the next
// frame. Refused (0x30) without a film and on a streamed film whose first
// frames have left the buffer.
Result<> filmRewind();

void filmClose();

// The read-ahead thread's routine; its argument is the player it serves.
void filmReadAhead(void* player);
