// The nine-part picture over rectangles of several sizes, compared with
// references made of the single and repeated pictures it should draw.
#include "gui/tiled_picture.h"

#include "widget_fixture.h"

namespace {

// Frame images 2 to 9 and the middle 12, each of its own size and with a
// colour that changes along both directions, so that a piece out of place or
// a repeat started at the wrong point shows. Images 0, 1, 10 and 11 belong
// to other pictures of the set.
constexpr uint32_t kFirst = 2;
constexpr uint32_t kMiddle = 12;
struct Size {
    int32_t w, h;
};
constexpr Size kSizes[13] = {{1, 1}, {1, 1},  // not the picture's
                             {5, 4},  // top-left
                             {6, 5},  // top-right
                             {3, 4},  // top edge
                             {5, 2},  // left edge
                             {6, 3},  // right edge
                             {4, 6},  // bottom-left
                             {7, 3},  // bottom-right
                             {4, 3},  // bottom edge
                             {1, 1}, {1, 1},
                             {5, 5}};  // middle

Bytes ninePartSet() {
    GfxBuilder set;
    for (uint32_t n = 0; n < 13; ++n) {
        std::vector<uint32_t> colours;
        for (int32_t y = 0; y < kSizes[n].h; ++y) {
            for (int32_t x = 0; x < kSizes[n].w; ++x) {
                colours.push_back(0xFF000000u | (n * 19u) << 16 | uint32_t(x * 37) << 8 | uint32_t(y * 41));
            }
        }
        set.image32(kSizes[n].w, kSizes[n].h, colours);
    }
    return set.build();
}

constexpr WindowTree kPictureScreen{
    Window{.depth = 0, .anchor = kAnchorFill},
    TiledPicture{{.depth = 1, .windowClass = &tiledPictureClass, .offset = {100, 100, 160, 140}},
                 {.firstImage = kFirst, .middleImage = kMiddle}},
    TestWindow{{.depth = 2, .windowClass = &testWindowClass, .offset = {20, 15, 30, 20}}, "child", 0, false,
               0xFFFF00FFu},
};
enum : std::size_t { kRoot, kPicture, kChild };

class TiledPictureTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        set_ = preparedSet(ninePartSet());
        ASSERT_NE(set_, nullptr);
        screen_.get<kPicture>().imageSet = set_;
        winOpen(screen_, nullptr);
    }
    TiledPicture& picture() { return screen_.get<kPicture>(); }

    SpriteSet* set_ = nullptr;
    std::remove_const_t<decltype(kPictureScreen)> screen_ = kPictureScreen;
};

// One primitive of a reference: a single picture at (x0, y0), or a repeat
// over (x0, y0)-(x1, y1); kTileOnce for one image across.
struct Piece {
    uint32_t image;
    int32_t x0, y0, x1, y1;
    bool repeated;
};
constexpr Piece single(uint32_t n, int32_t x, int32_t y) { return {kFirst + n, x, y, 0, 0, false}; }
constexpr Piece repeat(uint32_t image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {image, x0, y0, x1, y1, true};
}

TEST_F(TiledPictureTest, FillsRectanglesOfEverySizeWithCornersEdgesAndMiddle) {
    struct Case {
        const char* what;
        WindowEdges<int32_t> rect;
        ClipRect clip;
        std::vector<Piece> pieces;  // in drawing order, before the child
    };
    const Case cases[] = {
        {"large: edges and middle repeated and cut at their ends",
         {100, 100, 160, 140},
         kWholeScreen,
         {single(0, 100, 100), single(1, 154, 100), repeat(kFirst + 2, 105, 100, 154, kTileOnce),
          repeat(kFirst + 3, 100, 104, kTileOnce, 134), single(5, 100, 134),
          repeat(kFirst + 4, 154, 105, kTileOnce, 137), single(6, 153, 137),
          repeat(kFirst + 7, 104, 137, 153, kTileOnce), repeat(kMiddle, 105, 104, 154, 137)}},
        {"the same, clipped", {100, 100, 160, 140}, ClipRect{110, 102, 158, 130},
         {single(0, 100, 100), single(1, 154, 100), repeat(kFirst + 2, 105, 100, 154, kTileOnce),
          repeat(kFirst + 3, 100, 104, kTileOnce, 134), single(5, 100, 134),
          repeat(kFirst + 4, 154, 105, kTileOnce, 137), single(6, 153, 137),
          repeat(kFirst + 7, 104, 137, 153, kTileOnce), repeat(kMiddle, 105, 104, 154, 137)}},
        {"just larger than the corners: short pieces",
         {100, 100, 113, 110},
         kWholeScreen,
         {single(0, 100, 100), single(1, 107, 100), repeat(kFirst + 2, 105, 100, 107, kTileOnce),
          single(5, 100, 104), repeat(kFirst + 4, 107, 105, kTileOnce, 107), single(6, 106, 107),
          repeat(kFirst + 7, 104, 107, 106, kTileOnce), repeat(kMiddle, 105, 104, 107, 107)}},
        {"smaller than its corners: they overlap and nothing repeats",
         {100, 100, 108, 106},
         kWholeScreen,
         {single(0, 100, 100), single(1, 102, 100), single(5, 100, 100), single(6, 101, 103)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        picture().offset = c.rect;
        winRelayoutAll();
        clearScreen();
        tiledPictureDraw(&picture(), c.clip);

        Reference ref;
        for (const Piece& p : c.pieces) {
            if (p.repeated) {
                ref.tile(set_, p.image, p.x0, p.y0, p.x1, p.y1, c.clip);
            } else {
                ref.blit(set_, p.image, p.x0, p.y0, c.clip);
            }
        }
        const Window& child = screen_.get<kChild>();
        ref.fill(0xFFFF00FFu, ClipRect{std::max(child.x0, c.clip.left), std::max(child.y0, c.clip.top),
                                       std::min(child.x1, c.clip.right), std::min(child.y1, c.clip.bottom)});
        EXPECT_NE(pixel(std::max(100, c.clip.left), std::max(100, c.clip.top)), 0u);
        EXPECT_EQ(firstDifference(ref), std::nullopt);
    }
}

TEST_F(TiledPictureTest, ADisabledPictureDrawsOnlyItsChildren) {
    picture().flags |= kWinDisabled;
    clearScreen();
    tiledPictureDraw(&picture(), kWholeScreen);
    Reference ref;
    ref.fill(0xFFFF00FFu, ClipRect{120, 115, 130, 120});
    EXPECT_EQ(firstDifference(ref), std::nullopt);

    // A picture without a set draws nothing of its own either.
    picture().flags &= ~kWinDisabled;
    picture().imageSet = nullptr;
    clearScreen();
    tiledPictureDraw(&picture(), kWholeScreen);
    EXPECT_EQ(firstDifference(ref), std::nullopt);
}

}  // namespace
