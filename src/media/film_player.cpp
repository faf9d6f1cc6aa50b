#include "media/film_player.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/process.h"
#include "media/film_codec.h"
#include "media/film_format.h"
#include "platform/file_loaders.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/random.h"

FilmState filmState;

namespace {

// The player record sits in front of its picture in one block; the picture
// keeps the block's 32-byte alignment.
constexpr uint32_t kPlayerBytes = (sizeof(FilmPlayer) + 31) & ~31u;

// Where a film was found: its file, whether that file is a pack archive's,
// and the film's place in it.
struct FoundFilm {
    FileHandle file;
    bool fromArchive;
    uint32_t start;  // of the film's header in the file
    uint32_t limit;  // bytes from start that belong to the film
};

bool ownHeap() { return memoryServices.memAlloc.holds(memAlloc); }

void closeOwnFile(FilmPlayer& p) {
    const FileHandle file = p.file.exchange(0);
    if (file != 0 && !p.fromArchive) fileServices.fileClose(file);
}

Result<FoundFilm> looseFilm(Result<FileHandle> file) {
    if (!file) return std::unexpected(file.error());
    const Result<uint32_t> size = fileServices.fileSize(*file);
    if (!size) {
        fileServices.fileClose(*file);
        return std::unexpected(size.error());
    }
    return FoundFilm{*file, false, 0, *size};
}

// Opens the film in the order of the search: the films folder, the pack
// archives, the program folder, the name as given.
Result<FoundFilm> openFilmFile(const char16_t* name, uint32_t flags) {
    char16_t path[kPathChars];
    if ((flags & kFilmNoPrefix) == 0 && filmState.folderPrefix[0] != u'\0') {
        fileJoinPath(filmState.folderPrefix, name, path);
        if (Result<FileHandle> file = fileServices.fileOpen(path, kModeRead)) return looseFilm(file);
    }
    // The archive search lower-cases its query in place: it gets a copy.
    char16_t query[kPackNameChars];
    uint32_t length = 0;
    while (length < kPackNameChars && name[length] != u'\0') ++length;
    if (length < kPackNameChars) {
        std::copy(name, name + length + 1, query);
        if (const std::optional<PackFound> found = packFind(query)) {
            // Read straight from the archive's file: only a stored entry
            // holds the film as it is.
            const PackEntryHeader& entry = *found->entry;
            if (entry.method != kPackStored) return failWith(kErrNotAFilm);
            return FoundFilm{found->handle, true, entry.offset + kPackEntryHeaderSize,
                             std::min(entry.unpackedSize, entry.packedSize)};
        }
    }
    if (DataFolder[0] != u'\0') {
        fileJoinPath(DataFolder, name, path);
        if (Result<FileHandle> file = fileServices.fileOpen(path, kModeRead)) return looseFilm(file);
    }
    return looseFilm(fileServices.fileOpen(name, kModeRead));
}

Result<> readExact(FileHandle file, void* buffer, uint32_t length) {
    const Result<uint32_t> got = fileServices.fileRead(file, buffer, length);
    if (!got) return std::unexpected(got.error());
    if (*got != length) return failWith(6);
    return {};
}

// Reads one chunk at the buffer end. False on a read failure.
bool readChunk(FilmPlayer& p) {
    const uint32_t end = p.bufferEnd.load(std::memory_order_acquire);
    const uint32_t count = std::min({p.bytesLeft.load(), kFilmChunk, p.bufferSize - end});
    const FileHandle file = p.file.load();
    if (file == 0) return false;
    const uint32_t position = p.filePosition.load();
    if (position > INT32_MAX) return false;
    if (!fileServices.fileSeek(file, static_cast<int32_t>(position), kSeekStart)) return false;
    if (!readExact(file, p.buffer + end, count)) return false;
    p.bytesLeft.fetch_sub(count);
    p.filePosition.fetch_add(count);
    p.bufferEnd.store(end + count, std::memory_order_release);
    if (p.bytesLeft.load() == 0) closeOwnFile(p);
    return true;
}

// Everything filmOpen has taken so far, given back unless kept.
struct OpenGuard {
    FoundFilm found{};
    bool haveFile = false;
    void* buffer = nullptr;
    void* trackData = nullptr;
    SoundObject track = 0;
    bool kept = false;
    ~OpenGuard() {
        if (kept) return;
        if (trackData != nullptr) (void)memoryServices.memFree(trackData);
        if (track != 0) (void)soundServices.sndFreeSample(track);
        if (buffer != nullptr) (void)memoryServices.memFree(buffer);
        if (haveFile && !found.fromArchive) fileServices.fileClose(found.file);
    }
};

// Waits for the thread to leave. The thread clears the flag as its last
// touch of the player, at most one wait time-out and one read after it saw
// the request to stop.
void waitForThread(FilmPlayer& p) {
    while (p.threadRunning.load(std::memory_order_acquire)) host::threadSleep(1);
}

}  // namespace

Result<FilmInfo> filmOpen(const char16_t* name, uint32_t flags) {
    if (filmState.current.load() != nullptr) filmClose();
    if (name == nullptr) return failWith(1);
    const bool streamAllowed = (flags & kFilmStreamFlags) != 0;

    OpenGuard g;
    Result<FoundFilm> found = openFilmFile(name, flags);
    if (!found) return std::unexpected(found.error());
    g.found = *found;
    g.haveFile = true;
    const FileHandle file = found->file;

    // The header.
    if (found->limit < kFilmHeaderSize) return failWith(kErrNotAFilm);
    uint8_t header[kFilmHeaderSize];
    if (Result<> r = fileServices.fileSeek(file, static_cast<int32_t>(found->start), kSeekStart); !r) {
        return std::unexpected(r.error());
    }
    if (Result<> r = readExact(file, header, kFilmHeaderSize); !r) return std::unexpected(r.error());
    Result<FilmHeader> h = filmReadHeader(std::span<const uint8_t, kFilmHeaderSize>(header));
    if (!h) return std::unexpected(h.error());

    // Every size against the file that holds it.
    const uint64_t room = found->limit - kFilmHeaderSize;
    const uint32_t tracks = filmTracksPresent(*h);
    uint64_t trackBytes = 0;
    for (uint32_t i = 0; i < tracks; ++i) trackBytes += h->trackSizes[i];
    const std::optional<uint32_t> pictureSize = filmPictureSize(h->width, h->height);
    if (h->framesPerSecond == 0 || h->width == 0 || h->height == 0 || !pictureSize ||
        uint64_t{*pictureSize} + kPlayerBytes > UINT32_MAX || h->frameDataSize > room ||
        trackBytes > room - h->frameDataSize || uint64_t{found->start} + found->limit > INT32_MAX) {
        return failWith(kErrNotAFilm);
    }

    // The film buffer and the first read.
    const uint32_t bufferSize = streamAllowed ? std::min<uint64_t>(uint64_t{h->frameDataSize} + kFilmHeaderSize,
                                                                   kFilmBufferLimit)
                                              : h->frameDataSize + kFilmHeaderSize;
    const uint32_t firstRead = streamAllowed ? std::min(h->frameDataSize, kFilmFirstRead) : h->frameDataSize;
    const uint32_t bytesLeft = h->frameDataSize - firstRead;
    // A streamed frame is decoded only with a chunk of data ahead of it, so a
    // frame that can be longer than a chunk (every block coded) never plays.
    if (bytesLeft != 0 && filmFrameCapacity(h->width, h->height) > kFilmChunk) return failWith(kErrNotAFilm);
    Result<void*> buffer = memoryServices.memAlloc(bufferSize);
    if (!buffer) return std::unexpected(buffer.error());
    g.buffer = *buffer;
    auto* bytes = static_cast<uint8_t*>(*buffer);
    std::memcpy(bytes, header, kFilmHeaderSize);
    if (Result<> r = readExact(file, bytes + kFilmHeaderSize, firstRead); !r) return std::unexpected(r.error());
    const uint32_t filePosition = found->start + kFilmHeaderSize + firstRead;

    // The sound track.
    if (tracks != 0) {
        const uint32_t pick = (randNextMain() & 0xffff) % tracks;
        const uint32_t size = h->trackSizes[pick];
        if (size != 0) {
            uint64_t at = uint64_t{filePosition} + bytesLeft;
            for (uint32_t i = 0; i < pick; ++i) at += h->trackSizes[i];
            if (Result<> r = fileServices.fileSeek(file, static_cast<int32_t>(at), kSeekStart); !r) {
                return std::unexpected(r.error());
            }
            Result<void*> data = memoryServices.memAlloc(size);
            if (!data) return std::unexpected(data.error());
            g.trackData = *data;
            if (Result<> r = readExact(file, *data, size); !r) return std::unexpected(r.error());
            Result<SoundObject> track = soundServices.sndLoadSample(*data, size);
            if (!track) return std::unexpected(track.error());
            g.track = *track;
            (void)memoryServices.memFree(*data);
            g.trackData = nullptr;
        }
    }

    // The player and its picture.
    Result<void*> block = memoryServices.memAlloc(kPlayerBytes + *pictureSize);
    if (!block) return std::unexpected(block.error());
    auto* p = new (*block) FilmPlayer;
    p->picture = filmPictureInit(static_cast<uint8_t*>(*block) + kPlayerBytes, h->width, h->height);
    std::memset(filmPicturePixels(p->picture), 0, *pictureSize - kPictureHeaderSize);
    p->width = h->width;
    p->height = h->height;
    p->frameCount = h->frameCount;
    p->framesPerSecond = h->framesPerSecond;
    p->buffer = bytes;
    p->bufferSize = bufferSize;
    p->readPosition = kFilmHeaderSize;
    p->streaming = streamAllowed;
    p->fromArchive = found->fromArchive;
    p->track = g.track;
    p->volume = std::min(filmState.filmVolume, kFilmFullVolume);
    p->file.store(file);
    p->bufferEnd.store(kFilmHeaderSize + firstRead);
    p->bytesLeft.store(bytesLeft);
    p->filePosition.store(filePosition);
    g.kept = true;
    filmState.current.store(p);
    if (bytesLeft == 0) closeOwnFile(*p);

    // The read-ahead thread. Without it filmNextFrame reads on the main
    // thread when the data runs short; so it does for a film inside an
    // archive, whose file the main thread reads from at any time.
    if (bytesLeft != 0 && ownHeap() && !found->fromArchive) {
        p->semaphore = host::createSemaphore(0, 1);
        if (p->semaphore != 0) {
            p->threadRunning.store(true);
            if (!host::startThread(filmReadAhead, p)) {
                p->threadRunning.store(false);
                host::closeSemaphore(p->semaphore);
                p->semaphore = 0;
            }
        }
    }
    return FilmInfo{h->frameCount, h->framesPerSecond};
}

Result<FilmPlayer*> filmNextFrame() {
    FilmPlayer* p = filmState.current.load();
    if (p == nullptr) return failWith(kErrNotAFilm);
    if (p->readState.load() == kFilmReadError) {
        waitForThread(*p);
        closeOwnFile(*p);
        p->bytesLeft.store(0);
        return failWith(kErrNotAFilm);
    }

    const bool running = p->threadRunning.load(std::memory_order_acquire);
    if (p->bytesLeft.load() != 0 && p->bufferEnd.load(std::memory_order_acquire) < kFilmRefillBelow) {
        if (running) {
            uint32_t idle = kFilmReadIdle;
            if (p->readState.compare_exchange_strong(idle, kFilmReadRequested)) {
                host::releaseSemaphore(p->semaphore, 1);
            }
        } else {
            // No thread: read here what it would have read.
            while (p->bytesLeft.load() != 0 && p->bufferEnd.load() < kFilmRefillBelow) {
                if (!readChunk(*p)) {
                    closeOwnFile(*p);
                    p->bytesLeft.store(0);
                    p->readState.store(kFilmReadError);
                    return failWith(kErrNotAFilm);
                }
            }
        }
    }

    if (p->framesDecoded == 0 && p->track != 0 && !p->trackStarted) {
        p->trackStarted = true;
        if (Result<SoundVoice> voice = soundServices.sndPlay(p->track, p->volume, p->volume)) p->voice = *voice;
    }
    if (p->framesDecoded >= p->frameCount) return failWith(kErrNotAFilm);

    const uint32_t end = p->bufferEnd.load(std::memory_order_acquire);
    const bool moreInFile = p->bytesLeft.load() != 0;
    if (moreInFile && end - p->readPosition < kFilmChunk) return p;

    const std::span<const uint8_t> stream(p->buffer + p->readPosition, end - p->readPosition);
    const FilmDecoded d = filmDecodeFrame(stream, filmPicturePixels(p->picture), p->width, p->height);
    // A frame that runs past the data: past the film's data, or (streamed)
    // longer than the read-ahead window.
    if (!d.complete) return failWith(kErrNotAFilm);
    ++p->framesDecoded;
    p->readPosition += d.length;

    // The end is read again once no request stands: a read that was under
    // way when the frame was decoded may have appended since.
    if (p->streaming && p->readState.load() == kFilmReadIdle && p->readPosition >= kFilmHeaderSize + kFilmSlide) {
        const uint32_t filled = p->bufferEnd.load(std::memory_order_acquire);
        if (p->readPosition < filled) {
            std::memmove(p->buffer + p->readPosition - kFilmSlide, p->buffer + p->readPosition,
                         filled - p->readPosition);
            p->readPosition -= kFilmSlide;
            p->bufferEnd.store(filled - kFilmSlide, std::memory_order_release);
            p->slid = true;
        }
    }
    return p;
}

FilmSize filmFrameSize() {
    const FilmPlayer* p = filmState.current.load();
    return p == nullptr ? FilmSize{0, 0} : FilmSize{p->width, p->height};
}

void filmSetVolume(uint32_t level) {
    if (FilmPlayer* p = filmState.current.load()) p->volume = std::min(level, kFilmFullVolume);
}

Result<> filmRewind() {
    FilmPlayer* p = filmState.current.load();
    if (p == nullptr || p->slid) return failWith(kErrNotAFilm);
    p->framesDecoded = 0;
    p->readPosition = kFilmHeaderSize;
    if (p->voice != 0) (void)soundServices.sndStopVoice(p->voice);
    p->voice = 0;
    p->trackStarted = false;
    return {};
}

void filmClose() {
    FilmPlayer* p = filmState.current.load();
    if (p == nullptr) return;
    if (ownHeap()) {
        p->readState.store(kFilmReadClosing);
        // The thread gets the processor while the main thread polls; the
        // priority is put back as it was.
        const host::PriorityClass previous = host::priorityClass();
        host::setPriorityClass(host::PriorityClass::normal);
        if (p->semaphore != 0) host::releaseSemaphore(p->semaphore, 1);
        waitForThread(*p);
        if (p->semaphore != 0) host::closeSemaphore(p->semaphore);
        p->semaphore = 0;
        host::setPriorityClass(previous);
    } else {
        waitForThread(*p);
    }
    filmState.current.store(nullptr);
    (void)memoryServices.memFree(p->buffer);
    if (p->track != 0) (void)soundServices.sndFreeSample(p->track);
    closeOwnFile(*p);
    p->~FilmPlayer();
    (void)memoryServices.memFree(p);
}

void filmReadAhead(void* argument) {
    auto* p = static_cast<FilmPlayer*>(argument);
    for (;;) {
        if (filmState.current.load() != p) break;
        host::waitSemaphore(p->semaphore, kFilmWaitMs);
        const uint32_t state = p->readState.load();
        if (filmState.current.load() != p || state == kFilmReadClosing || p->bytesLeft.load() == 0) break;
        if (state != kFilmReadRequested) continue;
        if (p->bufferEnd.load(std::memory_order_acquire) < kFilmRefillBelow && !readChunk(*p)) {
            uint32_t requested = kFilmReadRequested;
            p->readState.compare_exchange_strong(requested, kFilmReadError);
            break;
        }
        if (p->readState.load() == kFilmReadClosing || p->bytesLeft.load() == 0) break;
        uint32_t requested = kFilmReadRequested;
        p->readState.compare_exchange_strong(requested, kFilmReadIdle);
    }
    p->threadRunning.store(false, std::memory_order_release);
}
