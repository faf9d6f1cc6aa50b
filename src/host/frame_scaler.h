// The frame scaled to the window: where a frame lies in a window with its
// aspect kept, and the bilinear scaling of its pixels into the window's
// 4-byte x8r8g8b8 pixels. The weights and rounding are SDL's software
// renderer's (7-bit fractions from 16.16 steps, the edges clamped, one
// rounding at the end), so a window shows the same pixels whichever of the
// two draws it; 2-byte frames widen each channel as c * 255 / max, rounded
// down, the top byte 0.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

enum class FramePixels : uint8_t { rgb565, rgb555, xrgb8888 };

struct FrameRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    float scale = 1;  // window pixels a frame pixel
    bool operator==(const FrameRect&) const = default;
};

// The frame's place in the window: the largest rectangle of the frame's
// aspect, in the middle, bars beside or above and below it.
FrameRect frameRectInWindow(int32_t frameWidth, int32_t frameHeight, int32_t windowWidth, int32_t windowHeight);

// A frame's pixels: framePitch bytes a row.
struct FrameView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, pitch = 0;
    FramePixels format = FramePixels::rgb565;
};

// The destination: width x height pixels of 4 bytes from the top-left one,
// rows pitch bytes apart.
struct ScaledView {
    uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0, pitch = 0;
};

// The widest processor instructions the fast scaler uses (tests hold each
// kind of kernel to the plain way on a processor that has wider ones).
enum class ScalerKernels : uint8_t { widest, avx2, sse, scalar };
void frameScalerUseAtMost(ScalerKernels kernels);

// The plain way, pixel by pixel. Frames of at least 2 x 2 pixels.
void scaleFramePlain(const FrameView& frame, const ScaledView& out);

// The same pixels, fast: the column weights and the byte shuffles of each
// size kept between frames. Each source row is weighed across once, each
// output row blended from two such rows.
class FrameScaler {
public:
    void scale(const FrameView& frame, const ScaledView& out);
    // Only the output rows drawn from a source row marked in changed (one
    // byte a source row); the others keep what they show. Marks the output
    // rows drawn in drawn (one byte an output row).
    void scaleChanged(const FrameView& frame, const ScaledView& out, const uint8_t* changed, uint8_t* drawn);

private:
    void prepare(int32_t frameWidth, int32_t frameHeight, int32_t width, int32_t height);
    void widenRow(const FrameView& frame, int32_t row, uint32_t* to) const;
    void weighRow(const uint32_t* row, int16_t* to) const;

    int32_t frameWidth_ = 0, frameHeight_ = 0, width_ = 0, height_ = 0;
    // Per output column: the left source pixel and the weight of the right.
    std::vector<int32_t> columnIndex_;
    std::vector<int32_t> columnFraction_;
    // Per output row: the upper source row, the lower's offset (0 or 1 row)
    // and the weight of the lower.
    std::vector<int32_t> rowIndex_;
    std::vector<int32_t> rowNext_;
    std::vector<int32_t> rowFraction_;
    // Per block of four output columns: the first source pixel of the block's
    // window of four, the byte shuffle that pairs each output's two source
    // pixels channel by channel, and the negated weights (the pair's sum
    // fits a signed byte product that way).
    struct Block {
        int32_t first;
        alignas(16) uint8_t shuffle[32];
        alignas(16) int8_t weights[32];
    };
    std::vector<Block> blocks_;
    bool blocksFit_ = false;  // every block's outputs read inside its window
    // The same for sixteen output columns and a window of sixteen pixels,
    // for processors that permute bytes across 64-byte registers.
    struct WideBlock {
        int32_t first;
        alignas(64) uint8_t permute[128];
        alignas(64) int8_t weights[128];
    };
    std::vector<WideBlock> wideBlocks_;
    bool wideBlocksFit_ = false;
    std::vector<uint32_t> widened_;
    std::vector<int16_t> weighed_[2];
    int32_t weighedRow_[2] = {-1, -1};
};

}  // namespace host
