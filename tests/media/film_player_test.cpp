/*
 * Plays films from real files through filmOpen, filmNextFrame, filmRewind and filmClose and
 * compares hashes of the shown pictures with those of a plain decode of the same bytes. The open
 * film lives in filmState.current, which the cases read to see the thread, the buffer and the
 * voice. Sound goes to functions that log their calls, except in one case that listens to a
 * headless device. Short films cover search order, tracks and refusals; a film of several
 * megabytes covers streaming with and without the read-ahead thread, slow and failing reads, and
 * archives. Many cases end by checking that open files and free memory are back where they began.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "host/dsound.h"
#include "host/faults.h"
#include "host/libraries.h"
#include "host/trace.h"
#include "media/film_builder.h"
#include "media/film_format.h"
#include "media/film_player.h"
#include "media/film_test_files.h"
#include "media/sample_builder.h"
#include "media/sound.h"
#include "platform/app_state.h"
#include "platform/libraries.h"
#include "platform/no_device.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "platform/pack_archive.h"
#include "platform/random.h"

namespace {

// Sound calls as the player makes them; objects and voices are numbered.
struct SoundLog {
    // Held while events or lastLoaded is changed.
    std::mutex mutex;
    std::vector<std::string> events;
    uint32_t nextVoice = 1;
    std::vector<uint8_t> lastLoaded;
};
SoundLog soundLog;

// Takes the mutex itself, so a caller must not hold it: std::mutex cannot be locked twice by one
// thread.
void note(std::string event) {
    const std::lock_guard lock(soundLog.mutex);
    soundLog.events.push_back(std::move(event));
}

Result<SoundObject> logLoad(const void* data, uint32_t size) {
    {
        // The inner scope releases the mutex before note locks it again. The bytes are copied so
        // that a test can compare them after the load has returned.
        const std::lock_guard lock(soundLog.mutex);
        soundLog.lastLoaded.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    note("load " + std::to_string(size));
    return SoundObject{7};
}
Result<> logFree(SoundObject object) {
    note("free " + std::to_string(object));
    return {};
}
// The logged line names object, left and right volume and the new voice, for example "play 7 16384
// 16384 -> 1". Voices count up, which lets a test tell a restarted track from the first start.
Result<SoundVoice> logPlay(SoundObject object, uint32_t left, uint32_t right) {
    const uint32_t voice = soundLog.nextVoice++;
    note("play " + std::to_string(object) + " " + std::to_string(left) + " " + std::to_string(right) + " -> " +
         std::to_string(voice));
    return voice;
}
Result<> logStop(SoundVoice voice) {
    note("stop " + std::to_string(voice));
    return {};
}
// The error number has to come out of filmOpen unchanged.
Result<SoundObject> failLoad(const void*, uint32_t) { return failWith(0x4a); }

// Hands over the events since the last call and leaves the log empty, so each comparison covers
// just the steps between two calls. The clear puts the moved-from vector into a known state.
std::vector<std::string> takeSoundLog() {
    const std::lock_guard lock(soundLog.mutex);
    std::vector<std::string> events = std::move(soundLog.events);
    soundLog.events.clear();
    return events;
}

// The multiplication after each pixel makes the result depend on the order as well as the values.
// Keeping 8 bytes per frame instead of a picture matters for the long film: 210 frames of 320 x
// 240 pixels would take about 64 MB.
uint64_t hashOf(const uint32_t* pixels, size_t count) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < count; ++i) h = (h ^ pixels[i]) * 1099511628211ull;
    return h;
}

// Gives each case fresh memory, logging sound functions and an empty log, and undoes the global
// state afterwards. The helpers save a film, play it and turn pictures into comparable hashes.
class FilmPlayerTest : public testing::Test {
protected:
    // Memory comes up first because the scratch buffer is allocated from it.
    void SetUp() override {
        memInit();
        useTestLocale();
        soundServices.sndLoadSample.set(logLoad);
        soundServices.sndFreeSample.set(logFree);
        soundServices.sndPlay.set(logPlay);
        soundServices.sndStopVoice.set(logStop);
        takeSoundLog();
        soundLog.nextVoice = 1;  // voices are numbered from 1 in every case
        PackScratch = static_cast<uint8_t*>(*memoryServices.memAlloc(kPackScratchBytes));
        // Measured after the scratch buffer is allocated, so that buffer does not count as lost
        // when a case compares the free total with this value.
        freeAtStart = memoryServices.memFreeTotal().value();
    }
    // The film goes first, while the archive it may be reading from is still open and the memory
    // it uses still exists. Memory is shut down last.
    void TearDown() override {
        filmClose();
        for (PackSlot& slot : PackSlots) {
            if (slot.handle != 0) (void)packClose(slot.handle);
        }
        host::clearFaults();
        memShutdown();
    }

    // Saves a film under the test's current folder; the game's name of it.
    static std::u16string save(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Takes a name with forward slashes and returns it with backslashes, the form filmOpen is
        // given here. Characters are widened one by one, so names must be plain ASCII.
        const std::filesystem::path path(name);
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before a film is opened from it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        std::u16string game;
        for (char c : name) game += c == '/' ? u'\\' : char16_t(c);
        return game;
    }

    // Plays the open film to its end (or for most frames): the hash of every
    // new frame. Repeats
    // while the read-ahead thread has not delivered yet.
    std::vector<uint64_t> playToEnd(size_t most = SIZE_MAX) {
        // A call that succeeds without raising framesDecoded has shown the previous picture again;
        // it counts as a wait and adds no hash. The loop ends at the first error, which is also
        // how a film reports its end, so callers must compare the frames to tell an early stop
        // from a full play.
        std::vector<uint64_t> hashes;
        // One limit for the whole play, looked at only while waiting, so a stuck reader fails the
        // test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (hashes.size() < most) {
            const FilmPlayer* before = filmState.current.load();
            const uint32_t decoded = before != nullptr ? before->framesDecoded : 0;
            Result<FilmPlayer*> p = filmNextFrame();
            if (!p) break;
            if ((*p)->framesDecoded == decoded) {
                ++waits;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "no progress";
                    break;
                }
                continue;
            }
            hashes.push_back(hashOf(filmPicturePixels((*p)->picture), size_t{(*p)->width} * (*p)->height));
        }
        return hashes;
    }

    static std::vector<uint64_t> hashesOf(const std::vector<Picture>& frames) {
        std::vector<uint64_t> hashes;
        for (const Picture& f : frames) hashes.push_back(hashOf(f.data(), f.size()));
        return hashes;
    }

    TestFiles files;
    uint32_t freeAtStart = 0;
    // Atomic because its address is also given to the held reads, which wait on it from the
    // read-ahead thread. It adds up over a whole case; playToEnd does not reset it.
    std::atomic<int> waits{0};
};

TEST_F(FilmPlayerTest, WholeFilmGivesItsFramesThenFails) {
    const std::vector<uint8_t> film = writeFilm(exactGreyPictures(32, 16, 3, 4), 32, 16);
    const std::u16string name = save("three.flm", film);
    EXPECT_EQ(filmFrameSize().width, 0u);
    EXPECT_EQ(filmFrameSize().height, 0u);
    // With no film open the error is the same 0x30 that is returned past the last frame.
    EXPECT_EQ(filmNextFrame().error(), 0x30u);

    const Result<FilmInfo> info = filmOpen(name.c_str(), kFilmNoPrefix);
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->frameCount, 3u);
    EXPECT_EQ(info->framesPerSecond, 16u);
    EXPECT_EQ(filmFrameSize().width, 32u);
    EXPECT_EQ(filmFrameSize().height, 16u);
    EXPECT_EQ(TestFiles::openCount(), 0);  // read whole: closed at once
    FilmPlayer* p = filmState.current.load();
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->threadRunning.load());

    // The picture is a drawable one-image 32-bit set of the film's size.
    const std::optional<FilmPictureView> view = filmPictureView(p->picture);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width, 32u);
    EXPECT_EQ(view->height, 16u);

    // The end is not sticky by chance: playToEnd has already met the error after frame three, and
    // the next call must give it again.
    EXPECT_EQ(playToEnd(), hashesOf(decodeFilm(film)));
    EXPECT_EQ(filmNextFrame().error(), 0x30u);
    filmClose();
    EXPECT_EQ(filmState.current.load(), nullptr);
    EXPECT_EQ(memoryServices.memFreeTotal().value(), freeAtStart);
    EXPECT_EQ(filmFrameSize().width, 0u);
}

TEST_F(FilmPlayerTest, SearchTriesThePrefixThenTheProgramFolderThenTheName) {
    // Three films told apart by their width.
    auto film = [](uint32_t width) { return writeFilm(exactGreyPictures(width, 8, 1, 1), width, 8); };
    save("cd/velmora/intro.flm", film(8));
    save("program/intro.flm", film(12));
    save("other/intro.flm", film(16));
    const char16_t prefix[] = u"cd\\velmora";
    // std::end of the array takes the terminating zero along, which the folder name needs.
    std::copy(std::begin(prefix), std::end(prefix), filmState.folderPrefix);
    const char16_t program[] = u"program";
    std::copy(std::begin(program), std::end(program), DataFolder);

    struct Case {
        const char* what;
        const char16_t* name;
        uint32_t flags;
        uint32_t width;  // 0: not found
    };
    // All three places are tried with the width telling which file was found: 8 under the prefix,
    // 12 in the program folder, 16 for the bare name. "other\intro.flm" does not exist below the
    // program folder, so the search goes on to the name itself.
    const Case cases[] = {
        {"prefix first", u"intro.flm", 1, 8},
        {"prefix skipped", u"intro.flm", kFilmNoPrefix, 12},
        {"the name as given", u"other\\intro.flm", kFilmNoPrefix, 16},
        {"in no place", u"outro.flm", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The film of the previous round is still open here, so this also covers opening over an
        // open film.
        const Result<FilmInfo> info = filmOpen(c.name, c.flags);
        if (c.width == 0) {
            ASSERT_FALSE(info);
            EXPECT_EQ(info.error(), 1u);  // the open's error
            // The film of the round before is gone even though this open failed.
            EXPECT_EQ(filmState.current.load(), nullptr);
        } else {
            ASSERT_TRUE(info) << info.error();
            EXPECT_EQ(filmFrameSize().width, c.width);
        }
    }
    // Both folders are globals that outlive the case, and later searches would look in them.
    DataFolder[0] = u'\0';
    filmState.folderPrefix[0] = u'\0';
}

TEST_F(FilmPlayerTest, TrackStartsWithTheFirstFrameAndAgainAfterRewind) {
    const std::vector<uint8_t> track(100, 0x5a);
    const std::u16string name =
        save("sound.flm", withTracks(writeFilm(exactGreyPictures(8, 8, 3, 2), 8, 8), {track}, 1));
    ASSERT_TRUE(filmOpen(name.c_str(), kFilmNoPrefix));
    EXPECT_EQ(takeSoundLog(), std::vector<std::string>{"load 100"});
    filmSetVolume(0x4000);
    ASSERT_TRUE(filmNextFrame());
    ASSERT_TRUE(filmNextFrame());
    // 0x4000 is 16384 and goes to both sides. Two frames were shown but just one play is logged:
    // the second frame must not start the track again.
    EXPECT_EQ(takeSoundLog(), std::vector<std::string>{"play 7 16384 16384 -> 1"});
    ASSERT_TRUE(filmRewind());
    // Rewinding stops the voice but does not free the object, so the next frame can play object 7
    // again without a load, as voice 2 and at the same volume.
    EXPECT_EQ(takeSoundLog(), std::vector<std::string>{"stop 1"});
    EXPECT_EQ(filmState.current.load()->framesDecoded, 0u);
    ASSERT_TRUE(filmNextFrame());
    EXPECT_EQ(takeSoundLog(), std::vector<std::string>{"play 7 16384 16384 -> 2"});
    filmClose();
    EXPECT_EQ(takeSoundLog(), std::vector<std::string>{"free 7"});
    EXPECT_EQ(memoryServices.memFreeTotal().value(), freeAtStart);
}

TEST_F(FilmPlayerTest, TrackCountPicksATrackOrNone) {
    const std::vector<uint8_t> film = writeFilm(exactGreyPictures(8, 8, 2, 3), 8, 8);
    const std::vector<std::vector<uint8_t>> tracks = {std::vector<uint8_t>(10, 1), std::vector<uint8_t>(20, 2),
                                                      std::vector<uint8_t>(30, 3)};
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> tracks;
        uint32_t count;
    };
    const Case cases[] = {
        {"no tracks", {}, 0},
        {"a count above 14 is none", tracks, 15},
        {"one track", {tracks[1]}, 1},
        {"three tracks", tracks, 3},
        {"an empty track picked", {{}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string name = save("tracks.flm", withTracks(film, c.tracks, c.count));
        randSeed(0x1234);
        // Drawing once and then seeding again with the same value tells in advance which number
        // the open will draw.
        const uint32_t draw = randNextMain();
        randSeed(0x1234);
        ASSERT_TRUE(filmOpen(name.c_str(), kFilmNoPrefix));
        // A count above 14 is treated as no tracks, even though the file in that case really
        // carries three.
        const uint32_t present = c.count <= 14 ? c.count : 0;
        std::vector<std::string> expected;
        if (present != 0) {
            // The low 16 bits of the draw, modulo the number of tracks, pick the track. With one
            // track the index is 0 whatever was drawn.
            const std::vector<uint8_t>& picked = c.tracks[(draw & 0xffff) % present];
            if (!picked.empty()) {
                expected.push_back("load " + std::to_string(picked.size()));
                EXPECT_EQ(soundLog.lastLoaded, picked);
            }
        }
        EXPECT_EQ(takeSoundLog(), expected);
        ASSERT_TRUE(filmNextFrame());
        // One play if a track was loaded, none otherwise. An empty track is picked without being
        // loaded, so the first frame has nothing to start.
        EXPECT_EQ(takeSoundLog().size(), expected.empty() ? 0u : 1u);
        filmClose();
        // Drops the free logged by the close, so it does not show up in the next round's
        // comparison.
        takeSoundLog();
    }
}

TEST_F(FilmPlayerTest, RefusesFilmsThatDoNotFitAndKeepsNothing) {
    const std::vector<uint8_t> good = withTracks(writeFilm(exactGreyPictures(8, 8, 2, 5), 8, 8),
                                                 {std::vector<uint8_t>(64, 9)}, 1);
    struct Case {
        const char* what;
        uint32_t offset, value;  // one header field changed
        ErrorNumber error;
    };
    // Each value just breaks one rule: the magic gets another first byte, the track claims 65
    // bytes where 64 exist, and the frame data claims more than the file holds.
    const Case cases[] = {
        {"magic", 0x00, 0x006d6c66 /* "flm" */ + 1, 0x30},
        {"version", 0x0c, 0x20002, 0x30},
        {"no frame rate", 0xfc, 0, 0x30},
        {"frame data past the file", 0xc0, 0x10000, 0x30},
        {"track past the file", 0xc4, 65, 0x30},
        {"picture too large", 0xb0, 0x10000, 0x30},
        {"no width", 0xb0, 0, 0x30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> film = good;
        setField(film, c.offset, c.value);
        // With both sides at 0x10000 the pixel count is 2^32, which is 0 in 32 bits; a size check
        // done in 32 bits would let this picture through.
        if (c.offset == 0xb0 && c.value == 0x10000) setField(film, 0xb4, 0x10000);
        const std::u16string name = save("bad.flm", film);
        const Result<FilmInfo> info = filmOpen(name.c_str(), kFilmNoPrefix | 1);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error(), c.error);
        EXPECT_EQ(filmState.current.load(), nullptr);
        EXPECT_EQ(TestFiles::openCount(), 0);
        // Refused at different depths of the open, yet each time memory must be back to the
        // starting total.
        EXPECT_EQ(memoryServices.memFreeTotal().value(), freeAtStart);
    }
    // A sound track that fails to load fails the open.
    soundServices.sndLoadSample.set(failLoad);
    EXPECT_EQ(filmOpen(save("good.flm", good).c_str(), kFilmNoPrefix).error(), 0x4au);
    EXPECT_EQ(TestFiles::openCount(), 0);
    EXPECT_EQ(memoryServices.memFreeTotal().value(), freeAtStart);
}

// The track on the (headless) sound device: sounding from the first frame,
// silent after a rewind until the next frame starts it again.
TEST_F(FilmPlayerTest, TrackSoundsOnTheDeviceFromTheFirstFrame) {
    host::resetLibraryHooks();
    MainWindow = 1;
    ASSERT_TRUE(libInit());
    ASSERT_TRUE(sndInit());
    const std::vector<uint8_t> track = sampleFileOf(tone(22050, 440, 8000));
    const std::u16string name =
        save("music.flm", withTracks(writeFilm(exactGreyPictures(8, 8, 4, 2), 8, 8), {track}, 1));
    // Mixes 256 stereo pairs and looks for a sample other than zero. A single sample would not do,
    // since a tone passes through zero.
    auto sounding = [] {
        std::vector<int16_t> out(2 * 256);
        host::soundHeadlessMix(out.data(), 256);
        return std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; });
    };
    ASSERT_TRUE(filmOpen(name.c_str(), kFilmNoPrefix));
    // Opening loads the track but must not start it.
    EXPECT_FALSE(sounding());
    Result<FilmPlayer*> p = filmNextFrame();
    ASSERT_TRUE(p);
    ASSERT_NE((*p)->voice, 0u);
    EXPECT_TRUE(soundServices.sndIsPlaying((*p)->voice));
    EXPECT_TRUE(sounding());
    ASSERT_TRUE(filmNextFrame());
    ASSERT_TRUE(filmRewind());
    // The pointer from the first frame is still good, as rewinding keeps the same player. Voice 0
    // means that nothing is playing.
    EXPECT_EQ((*p)->voice, 0u);
    EXPECT_FALSE(sounding());
    ASSERT_TRUE(filmNextFrame());
    EXPECT_TRUE(soundServices.sndIsPlaying((*p)->voice));
    EXPECT_TRUE(sounding());
    filmClose();
    EXPECT_FALSE(sounding());
    // Taken down in the reverse order of the setup, then the no-device sound functions are
    // installed for the tests that follow.
    sndShutdown();
    libFreeAll();
    host::resetLibraryHooks();
    sndInstallNoDevice();
}

// A damaged frame stream fails the frame instead of reading past the data.
TEST_F(FilmPlayerTest, FrameRunningPastTheDataFails) {
    std::vector<uint8_t> film = writeFilm(exactGreyPictures(16, 16, 2, 6), 16, 16);
    // The header now promises three frames while the data holds two, so the third decode has no
    // bytes left and must fail with the end-of-film error.
    setField(film, 0xb8, 3);  // one frame more than the data holds
    ASSERT_TRUE(filmOpen(save("short.flm", film).c_str(), kFilmNoPrefix));
    ASSERT_TRUE(filmNextFrame());
    ASSERT_TRUE(filmNextFrame());
    EXPECT_EQ(filmNextFrame().error(), 0x30u);
}

// A generated film of several megabytes (320 x 240 frames, each shorter
// than a read-ahead chunk), played whole and streamed, with and without the
// read-ahead thread.
class FilmStreamingTest : public FilmPlayerTest {
protected:
    static const std::vector<uint8_t>& bigFilm() {
        // Built once and shared by the cases, because coding 210 frames for each of them would be
        // slow. A fully coded frame takes 320 * 240 / 2 = 38,400 bytes, so the film comes to
        // roughly 8 MB.
        static const std::vector<uint8_t> film = [] {
            useTestLocale();
            return writeFilm(noisyPictures(), 320, 240);
        }();
        return film;
    }
    // Frames that change nearly everywhere, so every frame is long.
    static std::vector<Picture> noisyPictures() {
        std::vector<Picture> pictures;
        uint32_t seed = 99;
        for (int f = 0; f < 210; ++f) {
            Picture p(320 * 240);
            for (uint32_t& px : p) {
                seed = seed * 1103515245u + 12345u;
                // Keeps only the upper four bits of each channel, so a channel that changes does
                // so by at least 16 and the delta coder cannot ignore it. A block is skipped only
                // if all 16 of its pixels stay the same, which random values hardly ever give.
                px = 0xff000000u | (seed >> 8 & 0xf0f0f0);
            }
            pictures.push_back(std::move(p));
        }
        return pictures;
    }
};

TEST_F(FilmStreamingTest, StreamedPlaybackGivesTheFramesOfWholePlayback) {
    const std::vector<uint8_t>& film = bigFilm();
    ASSERT_GT(film.size(), kFilmFirstRead + 2 * kFilmSlide);  // two slides at least
    const std::u16string name = save("long.flm", film);
    const std::vector<uint64_t> expected = hashesOf(decodeFilm(film));

    // Without flag 1 the film is read whole and no thread starts; this is the yardstick for the
    // two streamed runs.
    ASSERT_TRUE(filmOpen(name.c_str(), kFilmNoPrefix));
    EXPECT_FALSE(filmState.current.load()->threadRunning.load());
    EXPECT_EQ(playToEnd(), expected);
    filmClose();

    ASSERT_TRUE(filmOpen(name.c_str(), kFilmNoPrefix | 1));
    FilmPlayer* p = filmState.current.load();
    EXPECT_TRUE(p->threadRunning.load());
    // The film is longer than the buffer may be, so data has to be moved along and refilled during
    // play.
    EXPECT_EQ(p->bufferSize, kFilmBufferLimit);
    EXPECT_EQ(TestFiles::openCount(), 1);
    EXPECT_EQ(playToEnd(), expected);
    EXPECT_TRUE(p->slid);
    EXPECT_EQ(p->bytesLeft.load(), 0u);
    EXPECT_EQ(TestFiles::openCount(), 0);  // the thread closed it after the last read
    // After a slide the start of the film is no longer in the buffer, so a rewind is refused
    // rather than playing from the wrong place.
    EXPECT_EQ(filmRewind().error(), 0x30u);  // the first frames are gone
    filmClose();
    EXPECT_EQ(memoryServices.memFreeTotal().value(), freeAtStart);

    // Without the thread the player reads on its own.
    host::setFault("no-thread", true);
    ASSERT_TRUE(filmOpen(name.c_str(), 1));
    EXPECT_FALSE(filmState.current.load()->threadRunning.load());
    EXPECT_EQ(playToEnd(), expected);
    filmClose();
    EXPECT_EQ(TestFiles::openCount(), 0);
}

TEST_F(FilmStreamingTest, SlowReadsRepeatThePreviousPicture) {
    const std::u16string name = save("long.flm", bigFilm());
    ASSERT_TRUE(filmOpen(name.c_str(), 1));
    // The read-ahead thread's reads wait until the player has found no new
    // picture once, so the player surely runs out of data.
    TestFiles::holdReadsUntil(&waits);
    // Repeated pictures add no hash, so the list has to match exactly even though the player ran
    // dry. Each wait raises the counter that the held reads look at, which lets them go on.
    EXPECT_EQ(playToEnd(), hashesOf(decodeFilm(bigFilm())));
    EXPECT_GT(waits.load(), 0);
    // The counter is a member of this fixture and dies with it, so the pointer must not stay
    // behind.
    TestFiles::holdReadsUntil(nullptr);
}

TEST_F(FilmStreamingTest, ReadErrorInTheThreadEndsTheFilm) {
    const std::u16string name = save("long.flm", bigFilm());
    TestFiles::failReadsFrom(3);  // header and first read succeed
    ASSERT_TRUE(filmOpen(name.c_str(), 1));
    std::vector<uint64_t> frames = playToEnd();
    // The frames that arrived before the failed read may still be shown, but the film must stop
    // short of its 210.
    EXPECT_LT(frames.size(), 210u);
    EXPECT_EQ(filmNextFrame().error(), 0x30u);
    // The failing thread has to close the file itself and report that it has ended; both are
    // checked before filmClose could do it.
    EXPECT_EQ(TestFiles::openCount(), 0);
    EXPECT_FALSE(filmState.current.load()->threadRunning.load());
    filmClose();

    // The same without the thread.
    host::setFault("no-thread", true);
    // Set again for the new open, since this run has its own header read and first read.
    TestFiles::failReadsFrom(3);
    ASSERT_TRUE(filmOpen(name.c_str(), 1));
    frames = playToEnd();
    EXPECT_LT(frames.size(), 210u);
    EXPECT_EQ(TestFiles::openCount(), 0);
}

TEST_F(FilmStreamingTest, ClosingWhileTheThreadWaitsEndsPromptly) {
    const std::u16string name = save("long.flm", bigFilm());
    ASSERT_TRUE(filmOpen(name.c_str(), 1));
    FilmPlayer* p = filmState.current.load();
    ASSERT_TRUE(p->threadRunning.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the thread is waiting now
    // Cleared right before the close, so the first trace line belongs to it.
    host::traceClear();
    const auto start = std::chrono::steady_clock::now();
    filmClose();
    const auto took = std::chrono::steady_clock::now() - start;
    // Closing has to wake the waiting thread. If it merely waited for the thread's own timeout, it
    // could take up to kFilmWaitMs.
    EXPECT_LT(took, std::chrono::milliseconds(kFilmWaitMs));
    EXPECT_EQ(filmState.current.load(), nullptr);
    EXPECT_EQ(TestFiles::openCount(), 0);
    // The priority is lowered while closing waits and put back after.
    const std::vector<std::string> trace = host::traceLines();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "priority:normal");
}

TEST_F(FilmStreamingTest, StreamedFilmWithFramesLargerThanAChunkIsRefused) {
    // 640 x 480: a frame that codes every block takes 153,600 bytes.
    std::vector<uint8_t> film = writeFilm(exactGreyPictures(640, 480, 1, 1), 640, 480);
    // Zeros make the file longer than the first read, so with flag 1 it has to be streamed rather
    // than read whole.
    film.resize(kFilmHeaderSize + kFilmFirstRead + 0x1000, 0);
    // The header's data size is raised to match; the refusal is then due to the frame size and not
    // to a length that disagrees with the file.
    setField(film, 0xc0, static_cast<uint32_t>(film.size() - kFilmHeaderSize));
    const std::u16string name = save("wide.flm", film);
    EXPECT_EQ(filmOpen(name.c_str(), 1).error(), 0x30u);
    EXPECT_EQ(TestFiles::openCount(), 0);
    EXPECT_EQ(memoryServices.memFreeTotal().value(), freeAtStart);
    // Read whole it plays.
    ASSERT_TRUE(filmOpen(name.c_str(), kFilmNoPrefix));
    EXPECT_TRUE(filmNextFrame());
}

// Films inside an archive are read from the archive's own file, at the
// entry's data; the archive stays open and usable throughout.
TEST_F(FilmStreamingTest, FilmsInAnArchivePlayFromItsFile) {
    const std::vector<uint8_t> small = writeFilm(exactGreyPictures(16, 8, 3, 9), 16, 8);
    const Result<FileHandle> archive = packCreate(u"filme.pck");
    ASSERT_TRUE(archive);
    ASSERT_TRUE(packPutEntry(*archive, u"note", "hello", 5, kPackStored));
    ASSERT_TRUE(packPutEntry(*archive, u"filme\\small.flm", small.data(), uint32_t(small.size()), kPackStored));
    ASSERT_TRUE(packPutEntry(*archive, u"filme\\long.flm", bigFilm().data(), uint32_t(bigFilm().size()), kPackStored));
    ASSERT_TRUE(packPutEntry(*archive, u"filme\\packed.flm", small.data(), uint32_t(small.size()), kPackHuffman));
    // A loose film of the same name is hidden by the archive's.
    save("filme/small.flm", writeFilm(exactGreyPictures(8, 8, 1, 1), 8, 8));
    const char16_t program[] = u".";
    std::copy(std::begin(program), std::end(program), DataFolder);
    // Reading the note moves the position in the file that the film is read from as well, so it
    // shows both that the archive still works and that the film finds its own place again.
    auto readNote = [&] {
        const PackEntryHeader* entry = packFindEntry(*archive, u"note");
        char text[8] = {};
        return entry != nullptr && packReadEntry(*archive, *entry, text) && std::string(text) == "hello";
    };

    // The name differs in case from the entry, and the width of 16 proves that the archive's film
    // was taken, as the loose one is 8 wide.
    ASSERT_TRUE(filmOpen(u"FILME\\Small.flm", kFilmNoPrefix));
    EXPECT_EQ(filmFrameSize().width, 16u);
    EXPECT_EQ(playToEnd(), hashesOf(decodeFilm(small)));
    filmClose();

    ASSERT_TRUE(filmOpen(u"filme\\long.flm", 1));
    FilmPlayer* p = filmState.current.load();
    EXPECT_TRUE(p->fromArchive);
    EXPECT_FALSE(p->threadRunning.load());  // the archive's file is the main thread's
    const std::vector<uint64_t> expected = hashesOf(decodeFilm(bigFilm()));
    std::vector<uint64_t> frames;
    while (frames.size() < 40) frames.push_back(playToEnd(1).at(0));
    // Comes after 40 frames, in the middle of the film. The remaining frames must still match, so
    // playback cannot rely on where the last read left the file.
    EXPECT_TRUE(readNote());  // the archive is read in between
    for (uint64_t h : playToEnd()) frames.push_back(h);
    EXPECT_EQ(frames, expected);
    EXPECT_TRUE(p->slid);
    filmClose();
    // Closing the film must leave the archive's handle open, because the film only borrowed it.
    EXPECT_TRUE(readNote());

    // A film is read straight from the archive's file in pieces, which works only for stored
    // entries, so a Huffman-packed one is refused.
    EXPECT_EQ(filmOpen(u"filme\\packed.flm", kFilmNoPrefix).error(), 0x30u);
    DataFolder[0] = u'\0';
}

}  // namespace
