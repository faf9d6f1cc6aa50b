// The frame scaled into the window: the fast scaler against the plain way
// and against SDL's software renderer drawing the same frame with its
// logical size and linear scaling, over sizes that scale up, down, by
// little and by whole steps, in every frame format.
#include "host/frame_scaler.h"

#include "host/window_present.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace host {
namespace {

// One scaling job. randomFrame reads the frame size and windowWidth from it, so the window width
// also changes the bytes a case is filled with.
struct Case {
    int32_t frameWidth, frameHeight, windowWidth, windowHeight;
    FramePixels format;
};

// The scale is the smaller of the two side ratios, and the leftover goes to bars. 640x480 in
// 1920x1080 gives 3 and 2.25, so the height decides and the bars stand left and right; 800x600 in
// 1280x1024 gives 1.6 and 1.71, so the width decides and they lie above and below.
const Case kCases[] = {
    {640, 480, 1920, 1080, FramePixels::rgb565}, {640, 480, 1024, 768, FramePixels::rgb565},
    {640, 480, 1366, 768, FramePixels::rgb555},  {640, 480, 1920, 1080, FramePixels::xrgb8888},
    {800, 600, 1280, 1024, FramePixels::rgb565}, {1280, 1024, 1024, 768, FramePixels::rgb565},
    {640, 480, 641, 479, FramePixels::rgb565},   {320, 240, 1920, 1200, FramePixels::xrgb8888},
    {640, 480, 333, 250, FramePixels::rgb555},   {7, 5, 23, 13, FramePixels::rgb565},
};

// Whatever is not xrgb8888 counts as two bytes, so a new format of another width needs its own
// answer here before it joins kCases.
int bytesOf(FramePixels f) { return f == FramePixels::xrgb8888 ? 4 : 2; }

// The pitch is in bytes and must cover at least a whole row. The padding after each row is filled
// with noise too, so a scaler that read past the row's end would mix in wrong colours.
std::vector<uint8_t> randomFrame(const Case& c, int32_t pitch) {
    // The seed comes from the case alone, so a failing case brings back the same bytes on each
    // run: 640 * 31 + 1920 gives 21760.
    std::mt19937 random(static_cast<uint32_t>(c.frameWidth * 31 + c.windowWidth));
    std::vector<uint8_t> frame(static_cast<size_t>(pitch) * static_cast<size_t>(c.frameHeight));
    for (auto& b : frame) b = static_cast<uint8_t>(random());
    return frame;
}

TEST(FrameScaler, EveryPixelIsThePlainWaysAndTheSoftwareRenderers) {
    for (ScalerKernels kernels :
         {ScalerKernels::widest, ScalerKernels::avx2, ScalerKernels::sse, ScalerKernels::scalar}) {
        SCOPED_TRACE(testing::Message() << "kernels " << static_cast<int>(kernels));
        // The limit is set through a free function and not on the scaler, so it is set before the
        // scaler of this round is made and put back after the loop.
        frameScalerUseAtMost(kernels);
        // One scaler goes through all the sizes and formats in turn, so whatever it keeps from one
        // case must not show in the next.
        FrameScaler scaler;
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " in " << c.windowWidth << "x"
                                            << c.windowHeight << " format " << static_cast<int>(c.format));
            // For 640 pixels of rgb565 this is 1280 + 12 = 1292 bytes. Code that took the row
            // length for the pitch would slip 12 bytes further on each row.
            const int32_t pitch = c.frameWidth * bytesOf(c.format) + 12;  // rows wider than the frame
            const std::vector<uint8_t> frame = randomFrame(c, pitch);
            const FrameView view{frame.data(), c.frameWidth, c.frameHeight, pitch, c.format};
            const FrameRect r = frameRectInWindow(c.frameWidth, c.frameHeight, c.windowWidth, c.windowHeight);

            // SDL's software renderer on a surface of the window's size.
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
            SDL_Surface* window =
                SDL_CreateRGBSurfaceWithFormat(0, c.windowWidth, c.windowHeight, 32, SDL_PIXELFORMAT_RGB888);
            ASSERT_NE(window, nullptr);
            SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(window);
            ASSERT_NE(renderer, nullptr);
            const Uint32 format = c.format == FramePixels::rgb565   ? SDL_PIXELFORMAT_RGB565
                                  : c.format == FramePixels::rgb555 ? SDL_PIXELFORMAT_RGB555
                                                                    : SDL_PIXELFORMAT_RGB888;
            // SDL picks a texture's scale mode from the hint at the time the texture is made, so
            // the linear hint has to be set before this call.
            SDL_Texture* texture =
                SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, c.frameWidth, c.frameHeight);
            ASSERT_NE(texture, nullptr);
            // With a logical size SDL works out the centred picture itself. A difference in
            // placement from frameRectInWindow therefore shows as wrong pixels, just as a
            // difference in colour does.
            SDL_RenderSetLogicalSize(renderer, c.frameWidth, c.frameHeight);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_UpdateTexture(texture, nullptr, frame.data(), pitch);
            SDL_RenderCopy(renderer, texture, nullptr, nullptr);
            // SDL may queue drawing commands. Presenting carries them out, so the surface's pixels
            // are read after this.
            SDL_RenderPresent(renderer);

            const int32_t outPitch = c.windowWidth * 4;
            std::vector<uint8_t> fast(static_cast<size_t>(outPitch) * static_cast<size_t>(c.windowHeight), 0);
            std::vector<uint8_t> plain(fast.size(), 0);
            // The output starts at the rectangle's corner but steps by the window's pitch. At
            // 1920x1080 the corner 240,0 lies 960 bytes in, and the zeros around the picture stand
            // for the black bars.
            const size_t origin = size_t(r.y) * size_t(outPitch) + 4 * size_t(r.x);
            scaler.scale(view, ScaledView{fast.data() + origin, r.width, r.height, outPitch});
            scaleFramePlain(view, ScaledView{plain.data() + origin, r.width, r.height, outPitch});

            int wrong = 0;
            // Both loops test the count, so a badly broken case stops after five reported pixels
            // and does not go on into later rows.
            for (int32_t y = 0; y < c.windowHeight && wrong < 5; ++y) {
                for (int32_t x = 0; x < c.windowWidth && wrong < 5; ++x) {
                    const size_t at = size_t(y) * size_t(outPitch) + 4 * size_t(x);
                    uint32_t f, p, s;
                    std::memcpy(&f, fast.data() + at, 4);
                    std::memcpy(&p, plain.data() + at, 4);
                    const auto* shown = static_cast<const uint8_t*>(window->pixels);
                    // The surface has a pitch of its own, which need not be four times the width,
                    // so it is stepped separately from the two vectors.
                    std::memcpy(&s, shown + size_t(y) * window->pitch + 4 * size_t(x), 4);
                    // All 32 bits are compared, so the unused top byte has to agree as well as the
                    // three colours.
                    if (f != p || f != s) {
                        ADD_FAILURE() << "pixel " << x << "," << y << ": fast " << std::hex << f << ", plain " << p
                                      << ", renderer " << s;
                        ++wrong;
                    }
                }
            }
            // The texture belongs to the renderer and the renderer draws into the surface, so they
            // are released in that order.
            SDL_DestroyTexture(texture);
            SDL_DestroyRenderer(renderer);
            SDL_FreeSurface(window);
        }
    }
    frameScalerUseAtMost(ScalerKernels::widest);
}

TEST(FrameScaler, TheFrameKeepsItsAspectInTheMiddle) {
    struct Place {
        int32_t frameWidth, frameHeight, windowWidth, windowHeight;
        FrameRect want;
    };
    // In the last place the ratios are 641/640 and 479/480. The smaller gives a width of 638.67,
    // cut to 638, and half of the 3 columns left over, cut to 1, is the left edge.
    const Place places[] = {
        {640, 480, 1920, 1080, {240, 0, 1440, 1080, 2.25f}},
        {640, 480, 1024, 768, {0, 0, 1024, 768, 1.6f}},
        {800, 600, 1280, 1024, {0, 32, 1280, 960, 1.6f}},
        {640, 480, 641, 479, {1, 0, 638, 479, 479.0f / 480.0f}},
    };
    for (const Place& p : places) {
        EXPECT_EQ(frameRectInWindow(p.frameWidth, p.frameHeight, p.windowWidth, p.windowHeight), p.want)
            << p.windowWidth << "x" << p.windowHeight;
    }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// The presenter on a window of SDL's video driver: after a frame that
// differs from the last in a few rows the window shows the new frame
// wholly, as the plain way scales it, black beside it.
TEST(WindowPresenter, TheWindowShowsEachFrameWhollyWhenOnlySomeRowsChange) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("present", 0, 0, 1000, 700, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // The skip leaves the test body at once, so the window and the video subsystem are given back
    // before it.
    if (!windowPresenterSuits(window)) {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        GTEST_SKIP() << "the video driver's window is not x8r8g8b8";
    }
    const Case c{640, 480, 1000, 700, FramePixels::rgb565};
    const int32_t pitch = 640 * 2;
    std::vector<uint8_t> frame = randomFrame(c, pitch);
    // The presenter lives through all four steps, so steps 1 to 3 meet whatever it remembers of
    // the frame before.
    WindowPresenter presenter;
    for (int step = 0; step < 4; ++step) {
        if (step > 0) {
            // A row at the top, one in the middle, the last one.
            for (int32_t y : {0, 100 + step * 50, 479}) {
                // The factor is never zero, so these rows differ from the step before. At rows 0
                // and 479 the changes add up: 37 ^ 74 is 111, and step 3 applies 111 again, which
                // brings back their first bytes.
                for (int32_t x = 0; x < 640; ++x) frame[size_t(y) * pitch + 2 * size_t(x)] ^= uint8_t(step * 37);
            }
        }
        const FrameView view{frame.data(), 640, 480, pitch, c.format};
        ASSERT_TRUE(presenter.present(window, view));
        // This surface belongs to the window, so it is not freed here.
        SDL_Surface* s = SDL_GetWindowSurface(window);
        const FrameRect r = frameRectInWindow(640, 480, s->w, s->h);
        std::vector<uint8_t> want(size_t(s->pitch) * size_t(s->h), 0);
        scaleFramePlain(view, ScaledView{want.data() + size_t(r.y) * s->pitch + 4 * size_t(r.x), r.width, r.height,
                                         s->pitch});
        int wrongRows = 0;
        for (int32_t y = 0; y < s->h; ++y) {
            // Only the visible 4 * w bytes of a row are compared, as padding up to the pitch holds
            // nothing that is shown.
            if (std::memcmp(static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch,
                            want.data() + size_t(y) * s->pitch, 4 * size_t(s->w)) != 0) {
                ++wrongRows;
            }
        }
        EXPECT_EQ(wrongRows, 0) << "step " << step;
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace host
