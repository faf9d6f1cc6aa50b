// The tests of the buttons, check boxes, panels, pictures, gauges, sliders,
// page containers, captions and the error window: the window system started
// as the program starts it (GuiTest), on the data set's own fonts, with the
// events of class 0x20 and every click sound recorded, input given through
// the scripted queues, and pictures compared with references the tests draw
// with the same display routines.
#pragma once

#include <utility>
#include <vector>

#include "display/sprite_set.h"
#include "gui/button.h"
#include "gui/caption.h"
#include "gui/check_box.h"
#include "gui/error_window.h"
#include "gui/gauge.h"
#include "gui/page_container.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "gui/slider.h"
#include "gui/widget_parts.h"
#include "gui_fixture.h"
#include "support/gfx_builder.h"

// Event codes of the widgets under test: class 0x20, routines 0 to 3.
inline constexpr GuiEventCode kEventA = 0x2000;
inline constexpr GuiEventCode kEventB = 0x2001;
inline constexpr GuiEventCode kEventC = 0x2002;
inline constexpr GuiEventCode kEventD = 0x2003;

struct PostedEvent {
    GuiEventCode code;
    const Window* window;
    bool operator==(const PostedEvent&) const = default;
};
inline std::vector<PostedEvent> postedEvents;

template <uint32_t kIndex>
void recordEvent(GuiEventValue value) {
    postedEvents.push_back({0x2000 + kIndex, value.window});
}
inline constexpr EventRoutine kRecordedEvents[] = {recordEvent<0>, recordEvent<1>, recordEvent<2>, recordEvent<3>};

inline constexpr ClipRect kScreen{0, 0, 640, 480};

struct PlayedSound {
    SoundObject sound;
    uint32_t left, right;
    bool operator==(const PlayedSound&) const = default;
};
inline std::vector<PlayedSound> playedSounds;

inline Result<SoundVoice> recordPlay(SoundObject sound, uint32_t left, uint32_t right) {
    playedSounds.push_back({sound, left, right});
    return SoundVoice{1};
}

inline constexpr SoundObject kClick = 0x51;

class ControlTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        postedEvents.clear();
        playedSounds.clear();
        ASSERT_TRUE(winRegisterEvents(kRecordedEvents, 0x20));
    }
    void TearDown() override {
        for (SpriteSet* set : sets_) displayServices.spriteFree(set);
        sets_.clear();
        GuiTest::TearDown();
    }

    // Input through the frame's own phases; the posted events are delivered.
    void runMouse(std::initializer_list<MouseEvent> events) {
        mouseScript.assign(events);
        winDispatchMouse();
        winDeliverEvents();
    }
    void click(int32_t x, int32_t y) { runMouse({mouseAt(kMouseLeftPress, x, y), mouseAt(kMouseLeftRelease, x, y)}); }
    void runKeys(std::initializer_list<KeyEvent> keys) {
        keyScript.assign(keys);
        winDispatchKeys();
        winDeliverEvents();
    }
    void runKey(uint32_t code, uint32_t modifiers = 0) { runKeys({KeyEvent{code, modifiers}}); }

    // A sprite set of the test's own, loaded as the game loads one.
    SpriteSet* loadSet(const Bytes& bytes) {
        static int serial = 0;
        const std::string name = "set" + std::to_string(++serial) + ".gfx";
        writeFileBytes(name, bytes);
        std::u16string wide(name.begin(), name.end());
        const Result<SpriteSet*> set = displayServices.spriteLoad(wide.data());
        EXPECT_TRUE(set.has_value());
        if (!set) return nullptr;
        sets_.push_back(*set);
        return *set;
    }

    // A screen-sized picture to draw references into.
    struct Reference {
        std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kScreenWidth) * kScreenHeight, 0);
        Surface surface{kScreenWidth, kScreenHeight, 4, pixels.data()};
    };
    // Runs the drawing with the reference as the screen.
    template <class Draw>
    std::vector<uint32_t> drawReference(Draw draw, uint32_t background = 0) {
        Reference reference;
        std::fill(reference.pixels.begin(), reference.pixels.end(), background);
        Surface* screen = displayState.screen;
        displayState.screen = &reference.surface;
        draw();
        displayState.screen = screen;
        return reference.pixels;
    }
    void clearScreen() { std::fill(pixels().begin(), pixels().end(), 0u); }

private:
    std::vector<SpriteSet*> sets_;
    SlotOverride<decltype(soundServices.sndPlay)> play_{soundServices.sndPlay, recordPlay};
    // The error window hooks the show check; each test starts from the
    // table as it was.
    SlotOverride<decltype(errorServices.errCheckShow)> show_{errorServices.errCheckShow,
                                                             errorServices.errCheckShow.get()};
};

// The pictures of the reference drawings, straight into the screen.
inline void refImage(uint32_t image, int32_t x, int32_t y, ClipRect clip = kScreen) {
    displayServices.blitSprite(displayState.screen, guiState.winGfx, image, x, y, clip);
}
inline void refTinted(uint32_t image, int32_t x, int32_t y, ClipRect clip = kScreen) {
    displayServices.blitSpriteTinted(displayState.screen, guiState.winGfx, image, kWidgetShadowTint, x, y, clip);
}
inline void refRow(uint32_t image, int32_t x0, int32_t y, int32_t x1, ClipRect clip = kScreen) {
    displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, image, x0, y, x1, kTileOnce, clip);
}
inline void refColumn(uint32_t image, int32_t x, int32_t y0, int32_t y1, ClipRect clip = kScreen) {
    displayServices.blitSpriteTiled(displayState.screen, guiState.winGfx, image, x, y0, kTileOnce, y1, clip);
}
// An eight-piece frame of pieces w by h around (x0, y0)-(x1, y1).
inline void refFrame(uint32_t first, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t w, int32_t h,
                     ClipRect clip = kScreen) {
    refImage(first, x0, y0, clip);
    refImage(first + 1, x1 - w, y0, clip);
    refImage(first + 2, x0, y1 - h, clip);
    refImage(first + 3, x1 - w, y1 - h, clip);
    refRow(first + 4, x0 + w, y0, x1 - w, clip);
    refColumn(first + 5, x0, y0 + h, y1 - h, clip);
    refColumn(first + 6, x1 - w, y0 + h, y1 - h, clip);
    refRow(first + 7, x0 + w, y1 - h, x1 - w, clip);
}

// The pictures of "engine\win.gfx" a drawing asked for, in order; glyphs
// and the widgets' own sets are drawn as usual but not listed.
struct DrawnPiece {
    uint32_t image;
    int32_t x, y;
    bool tinted = false;
    bool operator==(const DrawnPiece&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const DrawnPiece& p) {
    return out << "{0x" << std::hex << p.image << std::dec << " at " << p.x << ", " << p.y
               << (p.tinted ? " tinted}" : "}");
}

class PieceRecorder {
public:
    PieceRecorder()
        : plainRoutine_(displayServices.blitSprite.get()),
          tintedRoutine_(displayServices.blitSpriteTinted.get()),
          plain_(displayServices.blitSprite, plain),
          tinted_(displayServices.blitSpriteTinted, tinted) {
        list().clear();
        self() = this;
    }
    ~PieceRecorder() { self() = nullptr; }
    const std::vector<DrawnPiece>& pieces() const { return list(); }
    // The images alone, in drawing order.
    std::vector<uint32_t> images() const {
        std::vector<uint32_t> out;
        for (const DrawnPiece& p : list()) out.push_back(p.image);
        return out;
    }

private:
    static std::vector<DrawnPiece>& list() {
        static std::vector<DrawnPiece> pieces;
        return pieces;
    }
    static PieceRecorder*& self() {
        static PieceRecorder* recorder = nullptr;
        return recorder;
    }
    static void plain(Surface* s, const SpriteSet* set, uint32_t image, int32_t x, int32_t y, ClipRect clip) {
        if (set == guiState.winGfx) list().push_back({image, x, y, false});
        self()->plainRoutine_(s, set, image, x, y, clip);
    }
    static void tinted(Surface* s, const SpriteSet* set, uint32_t image, uint32_t tint, int32_t x, int32_t y,
                       ClipRect clip) {
        if (set == guiState.winGfx) list().push_back({image, x, y, true});
        self()->tintedRoutine_(s, set, image, tint, x, y, clip);
    }
    decltype(displayServices.blitSprite)::Routine plainRoutine_;
    decltype(displayServices.blitSpriteTinted)::Routine tintedRoutine_;
    SlotOverride<decltype(displayServices.blitSprite)> plain_;
    SlotOverride<decltype(displayServices.blitSpriteTinted)> tinted_;
};
