// The game's keys: the match rules of the two tables, groups and order keys
// with and without the pause, the screen keys that change the session, and
// screenshots written through the picture module and read back by
// ImageMagick.
#include "session/hotkeys.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_fixture.h"
#include "display/sprite_set.h"
#include "engine3d/view_window.h"
#include "platform/file_header.h"
#include "platform/le_bytes.h"
#include "platform/services.h"
#include "session_fixture.h"

namespace {

using namespace command_test;

// One side of each modifier; the cases below also hold the other side, such as kModRightCtrl,
// since a row's mask does not tell left from right.
constexpr uint32_t kShift = kModLeftShift, kCtrl = kModLeftCtrl, kAlt = kModRightAlt;

// Takes the character, not its value: digit('1') adds the code of '1' to kKeyDigit.
uint32_t digit(char d) { return kKeyDigit + static_cast<uint32_t>(d); }

TEST(HotkeyMatch, CtrlAndAltAlwaysCountShiftOnlyInTheMapView) {
    struct Case {
        uint32_t mask, held;
        bool screen, map;
    };
    // Each case gives the row's mask, the keys held, and whether they fit by the screen rule and
    // by the map rule. Where only Shift differs, the screen rule fits and the map rule does not,
    // whichever of the two has the Shift.
    const Case cases[] = {
        {0, 0, true, true},
        {0, kShift, true, false},
        {0, kCtrl, false, false},
        {kRowAlt, kAlt, true, true},
        {kRowAlt, kAlt | kShift, true, false},
        {kRowAlt, kAlt | kCtrl, false, false},
        {kRowCtrl, kModRightCtrl, true, true},
        {kRowCtrl | kRowAlt, kCtrl | kAlt, true, true},
        {kRowCtrl | kRowAlt, kCtrl, false, false},
        {kRowShift | kRowAlt, kAlt | kModRightShift, true, true},
        {kRowShift | kRowAlt, kAlt, true, false},
        // Lock keys are not looked at.
        {0, kModCapsLock, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hotkeyMaskFits(c.mask, c.held, false), c.screen) << std::hex << c.mask << " " << c.held;
        EXPECT_EQ(hotkeyMaskFits(c.mask, c.held, true), c.map) << std::hex << c.mask << " " << c.held;
    }
    // The tables end where they say; the map view's holds its 63 rows.
    uint32_t rows = 0;
    while (kMapViewHotkeys[rows].key != 0) ++rows;
    EXPECT_EQ(rows, 63u);
    rows = 0;
    while (kScreenHotkeys[rows].key != 0) ++rows;
    EXPECT_EQ(rows, 15u);
}

class Hotkeys : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        for (uint32_t p = 1; p <= 2; ++p) playerWorld.PlayerStates[p] = kPlayerPlaying;
    }
    bool map(uint32_t key, uint32_t modifiers = 0) { return hotkeyMapViewDispatch(&view, key, modifiers); }
    bool screen(uint32_t key, uint32_t modifiers = 0) { return hotkeyScreenDispatch(nullptr, key, modifiers); }
    // Groups count from 0 while the keys count from 1: the digit 1 uses group 0, the digit 2 group
    // 1.
    static UnitRecord* groupSlot(uint32_t side, uint32_t group, uint32_t slot) {
        return playerWorld.records[side].groups[group][slot];
    }
};

TEST_F(Hotkeys, CtrlDigitStoresAGroupAndTheDigitRecallsIt) {
    UnitRecord* a = make(kTank, 1, 5000, 0);
    UnitRecord* b = make(kTank, 1, 9000, 0);
    selAdd(a, selectionOf(0));
    EXPECT_TRUE(map(digit('1'), kCtrl));
    EXPECT_EQ(groupSlot(1, 0, 0), a);
    // Emptied first, so the unit found afterwards can only have come from the recalled group.
    selClear(selectionOf(0));
    EXPECT_TRUE(map(digit('1')));
    EXPECT_TRUE(selListContains(a, selectionOf(0)));
    // Alt stores as Ctrl does; Shift with either adds to the group; Shift
    // alone adds the group to the selection.
    selClear(selectionOf(0));
    selAdd(b, selectionOf(0));
    EXPECT_TRUE(map(digit('2'), kAlt));
    EXPECT_EQ(groupSlot(1, 1, 0), b);
    selClear(selectionOf(0));
    selAdd(a, selectionOf(0));
    // Only a is selected now while the group holds b; finding both after the recall shows that
    // these keys add and do not replace.
    EXPECT_TRUE(map(digit('2'), kShift | kCtrl));
    EXPECT_TRUE(map(digit('2'), kShift | kAlt));
    selClear(selectionOf(0));
    EXPECT_TRUE(map(digit('2')));
    EXPECT_TRUE(selListContains(a, selectionOf(0)));
    EXPECT_TRUE(selListContains(b, selectionOf(0)));
    // Ctrl+Alt with a digit matches no row and goes on to the screen table.
    EXPECT_FALSE(map(digit('1'), kCtrl | kAlt));
    // Shift+'b' is no map row; the screen table drops it.
    EXPECT_FALSE(map(keyLetter('b'), kShift));
    EXPECT_FALSE(screen(keyLetter('b'), kShift));
}

TEST_F(Hotkeys, WhilePausedTheOrderKeysDoNothingAndTheCameraKeysStillMove) {
    UnitRecord* a = make(kTank, 1, 5000, 0);
    selAdd(a, selectionOf(0));
    // Stored before the pause, so the empty selection after the digit below is due to the pause
    // and not to an empty group.
    EXPECT_TRUE(map(digit('3'), kCtrl));
    sessionFlags = kSessionPaused;
    selClear(selectionOf(0));
    // A key held back by the pause still returns true: it counts as matched, unlike a key that has
    // no row.
    EXPECT_TRUE(map(digit('3')));
    EXPECT_FALSE(selAny());
    selAdd(a, selectionOf(0));
    // Set by hand to give the stop key something to clear; the same key clears it once the pause
    // is gone.
    a->orderFlags |= kOrderMoving;
    EXPECT_TRUE(map(keyLetter('s')));
    EXPECT_NE(a->orderFlags & kOrderMoving, 0u);
    // The centre key still moves the camera.
    view.camera.distance = 0x9000;
    EXPECT_TRUE(map(kKeyCentre));
    EXPECT_EQ(view.camera.targetX, 5000);
    sessionFlags = 0;
    EXPECT_TRUE(map(keyLetter('s')));
    EXPECT_EQ(a->orderFlags & kOrderMoving, 0u);
}

TEST_F(Hotkeys, InANetworkGameTheKeysAreQueuedWithTheirFields) {
    netMode = kNetModeClient;
    EXPECT_TRUE(map(digit('4'), kShift));
    EXPECT_TRUE(screen(keyLetter('g'), kAlt));
    EXPECT_TRUE(screen(keyLetter('p'), kShift));  // the screen table ignores Shift
    EXPECT_TRUE(screen(keyLetter('q'), kAlt | kShift));
    const auto code = [](GameCommandNumber n) { return gameCommandCode(static_cast<uint32_t>(n), 0); };
    ASSERT_EQ(gameCommandQueue.count, 4u);
    // The first field is the group's index, 3 for the digit 4.
    EXPECT_EQ(gameCommandQueue.entries[0], (GameCommand{code(GameCommandNumber::cmdGroupUnits), 3, 2, 1}));
    // 0xffffffff is -1 in an unsigned field: the speed change travels as a signed step.
    EXPECT_EQ(gameCommandQueue.entries[1], (GameCommand{code(GameCommandNumber::cmdChangeSpeed), 0xffffffffu, 0, 0}));
    EXPECT_EQ(gameCommandQueue.entries[2], (GameCommand{code(GameCommandNumber::cmdTogglePause), 0, 0, 0}));
    EXPECT_EQ(gameCommandQueue.entries[3], (GameCommand{code(GameCommandNumber::cmdLeaveGame), 0, 0, 0}));
    // The host cannot leave with Alt+'q'.
    cmdQueueClear();
    netMode = kNetModeHost;
    // The key is still taken, as the true shows; only the command is left out.
    EXPECT_TRUE(screen(keyLetter('q'), kAlt));
    EXPECT_EQ(gameCommandQueue.count, 0u);
}

TEST_F(Hotkeys, CheatKeysOnlyInCheatModeAndTheMapNotRevealedInANetworkGame) {
    const int32_t stock = playerWorld.records[1].stockA;
    // Without cheat mode the key is matched and returns true, but the stock stays as it was.
    EXPECT_TRUE(screen(keyLetter('x'), kCtrl | kAlt));
    EXPECT_EQ(playerWorld.records[1].stockA, stock);
    sessionFlags = kSessionCheats;
    EXPECT_TRUE(screen(keyLetter('x'), kCtrl | kAlt));
    EXPECT_EQ(playerWorld.records[1].stockA, stock + 16000);
    EXPECT_TRUE(screen(keyLetter('z'), kCtrl | kAlt));
    EXPECT_NE(sessionFlags & kSessionFastBuild, 0u);
    // The energy key: both energy values of the view's side, 1600 more each,
    // Shift or not (the screen table does not look at it); no other side's.
    // Only in cheat mode, which the chat line grants only alone.
    const PlayerRecord before = playerWorld.records[1];
    const PlayerRecord other = playerWorld.records[2];
    sessionFlags = 0;
    EXPECT_TRUE(screen(keyLetter('e'), kCtrl | kAlt));
    EXPECT_EQ(playerWorld.records[1].energyBase, before.energyBase);
    EXPECT_EQ(playerWorld.records[1].energyCapacity, before.energyCapacity);
    sessionFlags = kSessionCheats;
    EXPECT_TRUE(screen(keyLetter('e'), kCtrl | kAlt));
    EXPECT_TRUE(screen(keyLetter('e'), kCtrl | kAlt | kShift));
    // Two presses of 1600, one with Shift and one without, give 3200.
    EXPECT_EQ(playerWorld.records[1].energyBase, before.energyBase + 2 * 1600);
    EXPECT_EQ(playerWorld.records[1].energyCapacity, before.energyCapacity + 2 * 1600);
    EXPECT_EQ(playerWorld.records[2].energyBase, other.energyBase);
    EXPECT_EQ(playerWorld.records[2].energyCapacity, other.energyCapacity);
    // Ctrl or Alt alone is no cheat row.
    EXPECT_FALSE(screen(keyLetter('e'), kCtrl));
    EXPECT_EQ(playerWorld.records[1].energyBase, before.energyBase + 2 * 1600);
    // Cheat mode is still on from above, so netMode alone decides whether the map is revealed.
    netMode = kNetModeHost;
    EXPECT_TRUE(map(keyLetter('v'), kCtrl | kAlt));
    EXPECT_EQ(sessionFlags & kSessionMapRevealed, 0u);
    netMode = 0;
    EXPECT_TRUE(map(keyLetter('v'), kCtrl | kAlt));
    EXPECT_NE(sessionFlags & kSessionMapRevealed, 0u);
}

// ---- Screenshots ---------------------------------------------------------------------------

std::string findConvert() {
    // Without a PATH the list is empty and so is the result, which the caller reads as not
    // installed. The first folder with an executable convert wins, and an empty entry stands for
    // the current folder.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? "." : folder) + "/convert";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Replaces the display's capture with a copy from the screen surface in memory, so a test paints a
// known pattern, takes a screenshot through the key or a direct call and compares the file with
// the surface.
class Screenshots : public SessionWindowTest {
protected:
    // The screen as the display's capture gives it: one 32-bit image in a
    // block of the memory manager.
    static Result<SpriteSet*> captureScreen(int32_t x, int32_t y, int32_t w, int32_t h) {
        if (failCapture) return failWith(0x35);
        // 0x200 bytes up to the image record, 0x20 for the record, then 4 bytes a pixel: a 640 by
        // 480 capture takes 544 + 1228800 = 1229344 bytes.
        const uint32_t total = 0x220 + uint32_t(w) * uint32_t(h) * 4;
        Result<void*> block = memoryServices.memAlloc(total);
        if (!block) return failWith(block.error());
        auto* bytes = static_cast<uint8_t*>(*block);
        std::memset(bytes, 0, total);
        FileHeader header = fileHeaderNew(fileMagic("gfx"), 0);
        header.totalSize = total;
        header.recordCount = 1;
        header.setFormatWord(0x0b4, 0);
        header.setFormatWord(0x0b8, 0x200);
        fileHeaderWrite(header, bytes);
        // The 0x220 here must match the place where the pixels are copied below, and the record
        // itself lies at the 0x200 set in the header.
        const SpriteImage image{w, h, kDirectColourImage, 0x220, 0, 0, w, h};
        std::memcpy(bytes + 0x200, &image, sizeof image);
        const Surface* s = displayState.screen;
        // Row by row, because the surface can be wider than the capture: the source advances by
        // the surface's width, the target by w.
        for (int32_t row = 0; row < h; ++row) {
            std::memcpy(bytes + 0x220 + size_t(row) * size_t(w) * 4,
                        static_cast<const uint32_t*>(s->pixels) + size_t(y + row) * size_t(s->width) + size_t(x),
                        size_t(w) * 4);
        }
        // The block is handed to the caller; nothing in the fixture frees it.
        return reinterpret_cast<SpriteSet*>(bytes);
    }
    // Static because the capture is a plain function without a fixture object. It outlives the
    // test, so whoever sets it must clear it again.
    static inline bool failCapture = false;
    SlotOverride<decltype(displayServices.dispCapture)> capture_{displayServices.dispCapture, captureScreen};

    void paint(uint32_t seed) {
        auto* px = static_cast<uint32_t*>(displayState.screen->pixels);
        for (int32_t y = 0; y < kScreenHeight; ++y) {
            for (int32_t x = 0; x < kScreenWidth; ++x) {
                // Red follows x, green y and blue their sum, each modulo 256, and the seed shifts
                // red and blue, so swapped channels or shifted rows show up. At (319, 240) seed 0
                // gives 0xbdb02f and seed 77 gives 0x0ab07c, with the alpha byte on top.
                px[size_t(y) * size_t(displayState.screen->width) + size_t(x)] =
                    0xff000000u | ((uint32_t(x) * 3 + seed) & 0xff) << 16 | ((uint32_t(y) * 5) & 0xff) << 8 |
                    ((uint32_t(x + y) + seed) & 0xff);
            }
        }
    }
    uint32_t screenPixel(int32_t x, int32_t y) const {
        // Drops the alpha byte, which readBack does not deliver.
        return static_cast<const uint32_t*>(displayState.screen->pixels)[size_t(y) * size_t(displayState.screen->width) +
                                                                        size_t(x)] &
               0xffffffu;
    }

    // The pixel ImageMagick reads at (x, y) of the file, as 0xRRGGBB.
    static uint32_t readBack(const std::string& convert, const std::string& file, int32_t x, int32_t y) {
        const std::string out = file + ".ppm";
        // +repage drops the offset that the crop leaves behind, and depth 8 makes each channel one
        // byte, which the 3-byte read below relies on.
        const std::string command = "'" + convert + "' '" + file + "' -crop 1x1+" + std::to_string(x) + "+" +
                                    std::to_string(y) + " +repage -depth 8 'ppm:" + out + "' 2>/dev/null";
        // Both failure values lie above 0xffffff, so they can never equal a masked screen pixel.
        if (std::system(command.c_str()) != 0) return 0xffffffffu;
        std::ifstream in(out, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        // One whitespace byte separates the PPM header from the binary pixels; left unread it
        // would become the red value.
        in.get();
        unsigned char rgb[3] = {};
        in.read(reinterpret_cast<char*>(rgb), 3);
        std::filesystem::remove(out);
        if (magic != "P6" || w != 1 || h != 1 || !in) return 0xfffffffeu;
        return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    static std::string narrow(const char16_t* name) {
        std::string s;
        for (; *name != 0; ++name) s.push_back(static_cast<char>(*name));
        return s;
    }
};

TEST_F(Screenshots, AltPWritesScreen00ThenScreen01WithTheFramesPixels) {
    screenshotSetNumber(0);
    const std::string convert = findConvert();
    paint(0);
    EXPECT_TRUE(hotkeyScreenDispatch(nullptr, keyLetter('p'), kModLeftAlt));
    paint(77);
    EXPECT_TRUE(hotkeyScreenDispatch(nullptr, keyLetter('p'), kModLeftAlt | kModLeftShift));
    ASSERT_TRUE(std::filesystem::exists("screen00.pcx"));
    ASSERT_TRUE(std::filesystem::exists("screen01.pcx"));
    EXPECT_EQ(narrow(screenshotName()), "screen02.pcx");
    // Skips only after the checks of the names and files, which need no ImageMagick.
    if (convert.empty()) GTEST_SKIP() << "ImageMagick's convert is not installed; scripts/setup.sh installs it";
    struct Probe {
        int32_t x, y;
    };
    // The first and last pixels catch a cut or shifted picture, and (1, 0) a slip of one column.
    for (const Probe p : {Probe{0, 0}, Probe{1, 0}, Probe{319, 240}, Probe{639, 479}, Probe{17, 400}}) {
        // The surface holds only the latest pattern, so each file's own seed is painted again
        // before its pixel is looked up.
        paint(0);
        EXPECT_EQ(readBack(convert, "screen00.pcx", p.x, p.y), screenPixel(p.x, p.y)) << p.x << "," << p.y;
        paint(77);
        EXPECT_EQ(readBack(convert, "screen01.pcx", p.x, p.y), screenPixel(p.x, p.y)) << p.x << "," << p.y;
    }
}

TEST_F(Screenshots, TheNameWrapsFrom99To00AndAFailedWriteStillAdvances) {
    paint(5);
    screenshotSetNumber(99);
    EXPECT_EQ(narrow(screenshotName()), "screen99.pcx");
    screenshotTake();
    EXPECT_TRUE(std::filesystem::exists("screen99.pcx"));
    EXPECT_EQ(narrow(screenshotName()), "screen00.pcx");
    // A folder in the file's place: the write fails, the name moves on.
    std::filesystem::create_directory("screen00.pcx");
    screenshotTake();
    EXPECT_TRUE(std::filesystem::is_directory("screen00.pcx"));
    EXPECT_EQ(narrow(screenshotName()), "screen01.pcx");
    // A failed capture writes nothing and keeps the name.
    failCapture = true;
    screenshotTake();
    failCapture = false;
    EXPECT_FALSE(std::filesystem::exists("screen01.pcx"));
    EXPECT_EQ(narrow(screenshotName()), "screen01.pcx");
    // Leaves the shared number at 0 for the tests that follow.
    screenshotSetNumber(0);
}

}  // namespace
