/*
 * Codes 32-bit pictures as films of 4 x 4 blocks and decodes such frames in place. A coded block
 * keeps one chroma row and sixteen brightness steps, which the decoder turns back into pixels
 * through a colour table built on first use. The key frame codes every block; a later frame is
 * compared with a reference picture and codes only the changed blocks, with skip runs between
 * them. Frames must therefore be decoded in order, since a skipped block keeps what earlier frames
 * left there. The film writer drives both encoders with frames borrowed from a callback.
 */
#include "media/film_codec.h"

#include <algorithm>
#include <cstring>

#include "engine3d/fixed_math.h"
#include "media/film_format.h"

namespace {

// ---- Colour table ----------------------------------------------------------------
//
// Row s * 32 + h stands for saturation s and hue h: its offset (dR, dG, dB) =
// (-2u, u - v, u + v) puts (6u, 2 sqrt3 v), the encoder's chroma axes, near
// the vector of length 16s at the angle h * 11.25 degrees. u and v are the
// floors of 16s cos / 6 and 16s sin / (2 sqrt3), computed in integers from the
// constants below so that every machine builds the same table.

// cos(k * 11.25 degrees) * 2^30 and sin(k * 11.25 degrees) / sqrt3 * 2^30,
// k = 0..8; the other quadrants follow by symmetry.
constexpr int64_t kCos[9] = {1073741824, 1053110176, 992008094, 892783698, 759250125,
                             596538995,  410903207,  209476638, 0};
constexpr int64_t kSinOverRoot3[9] = {0,         120941393, 237235077, 344411950, 438353264,
                                      515448908, 572736140, 608013444, 619925131};

// Folds the hue into the first quadrant, where index 8 is 90 degrees: h = 12 gives -kCos[4], h =
// 25 gives kCos[7]. h must be 0 to 31, which the mask in ruleOffset ensures.
int64_t cosOfHue(uint32_t h) {
    if (h <= 8) return kCos[h];
    if (h <= 16) return -kCos[16 - h];
    if (h <= 24) return -kCos[h - 16];
    return kCos[32 - h];
}

int64_t sinOverRoot3OfHue(uint32_t h) {
    if (h <= 8) return kSinOverRoot3[h];
    if (h <= 16) return kSinOverRoot3[16 - h];
    if (h <= 24) return -kSinOverRoot3[h - 16];
    return -kSinOverRoot3[32 - h];
}

// C++ division truncates towards zero, so a negative quotient with a remainder is lowered by one.
// For saturation 1 and hue 16, u is -8/3: truncation would give -2, the floor is -3, and red
// becomes 6.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Rows whose offsets films already hold; one of them lies off the rule.
struct FixedRow {
    uint32_t saturation, hue;
    int32_t red, green, blue;
};
constexpr FixedRow kFixedRows[] = {
    {1, 0, -4, 2, 2},        {1, 8, 0, -4, 4},        {1, 16, 6, -3, -3},      {1, 24, 0, 5, -5},
    {4, 0, -20, 10, 10},     {8, 8, 0, -36, 36},      {16, 0, -84, 42, 42},    {16, 8, 0, -73, 73},
    {16, 16, 86, -43, -43},  {16, 24, 0, 74, -74},    {31, 0, -164, 82, 82},   {31, 4, -116, -43, 159},
    {31, 8, 0, -143, 143},   {31, 16, 166, -83, -83}, {31, 24, 0, 144, -144},  {31, 31, -160, 109, 51},
};

FilmChromaOffset ruleOffset(uint32_t chroma) {
    const uint32_t s = chroma >> 5;
    const uint32_t h = chroma & 31;
    // The listed rows win over the formula, so a change to the constants or the rounding below
    // leaves them alone.
    for (const FixedRow& row : kFixedRows) {
        if (row.saturation == s && row.hue == h) return {row.red, row.green, row.blue};
    }
    const int64_t u = floorDiv(8 * int64_t{s} * cosOfHue(h), int64_t{3} << 30);
    const int64_t v = floorDiv(8 * int64_t{s} * sinOverRoot3OfHue(h), int64_t{1} << 30);
    // The three offsets add up to zero, so a row shifts the colour but keeps R + G + B until a
    // channel is clamped.
    return {static_cast<int32_t>(-2 * u), static_cast<int32_t>(u - v), static_cast<int32_t>(u + v)};
}

uint32_t clampChannel(int32_t value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); }

FilmColourTable buildColourTable() {
    FilmColourTable table{};
    for (uint32_t chroma = 0; chroma < kFilmChromaRows; ++chroma) {
        const FilmChromaOffset d = ruleOffset(chroma);
        for (uint32_t level = 0; level < kFilmLevels; ++level) {
            const int32_t grey = static_cast<int32_t>(8 * level);
            table[chroma * kFilmLevels + level] = 0xff000000u | clampChannel(grey + d.red) << 16 |
                                                  clampChannel(grey + d.green) << 8 | clampChannel(grey + d.blue);
        }
    }
    return table;
}

// ---- Blocks --------------------------------------------------------------------

constexpr uint32_t kBlockSide = 4;
constexpr uint32_t kBlockBytes = 8;
constexpr uint32_t kSkipShort = 25;  // 1..8 blocks
constexpr uint32_t kSkipMedium = 26; // 9..2056 blocks
constexpr uint32_t kSkipLong = 27;   // 2057 blocks and more
constexpr uint32_t kShortMax = 8;
constexpr uint32_t kMediumMax = 2056;
constexpr uint64_t kLongMax = kMediumMax + 1 + (0xffffffffull >> 5);
constexpr uint32_t kPixelMask = 0x00f0f0f0;

uint32_t roundUp8(uint32_t n) { return (n + 7) & ~7u; }

uint64_t encodeBlock(const uint32_t* pixels, uint32_t pitch) {
    uint32_t levels[16];
    uint32_t sums[3] = {0, 0, 0};
    uint32_t low = 32;
    uint32_t high = 0;
    for (uint32_t r = 0; r < kBlockSide; ++r) {
        for (uint32_t c = 0; c < kBlockSide; ++c) {
            const uint32_t p = pixels[r * pitch + c];
            // Scales a channel from 0..255 to 0..1023, so sixteen full values add up to 16368 and
            // the shift by 6 below gives 255 again.
            for (uint32_t ch = 0; ch < 3; ++ch) sums[ch] += (((p >> (16 - 8 * ch)) & 0xff) * 257) >> 6;
            const uint32_t level = filmPixelLuma(p);
            levels[r * 4 + c] = level;
            low = std::min(low, level);
            high = std::max(high, level);
        }
    }
    const uint32_t average = (sums[0] >> 6) << 16 | (sums[1] >> 6) << 8 | (sums[2] >> 6);
    // Centres the eight-level window on the block's range: low 10 and high 14 give base 8,
    // covering 8 to 15. The sum turns signed before the subtraction because dark blocks go below
    // zero. The limit of 24 keeps base + 7 inside the table and the low five bits below the skip
    // codes.
    int32_t base = std::clamp((static_cast<int32_t>(low + high) - 8) >> 1, 0, 24);
    uint64_t v = 0;
    // A spread of 8 to 11 levels still gets fine steps and loses its ends: low 10 and high 21 give
    // base 11, so 21 is stored as 18.
    if (high - low < 12) {
        for (uint32_t k = 0; k < 16; ++k) {
            v |= uint64_t(std::clamp(static_cast<int32_t>(levels[k]) - base, 0, 7)) << (5 + 3 * k);
        }
    } else {
        // The coarse window is twice as wide, so its start moves down 4 to keep the centre. Low 4
        // and high 20 give base 8, then 4; level 20 is held at 15 above the base, stored as 7 and
        // decoded as 4 + 14 = 18.
        base = std::clamp(base - 4, 0, 16);
        for (uint32_t k = 0; k < 16; ++k) {
            v |= uint64_t(std::clamp(static_cast<int32_t>(levels[k]) - base, 0, 15) >> 1) << (5 + 3 * k);
        }
        v |= uint64_t{1} << 63;
    }
    v |= static_cast<uint64_t>(base);
    // The shift drops the five zero bits that filmBlockChroma leaves for the level, so hue starts
    // at bit 53, just past the last step.
    v |= uint64_t{filmBlockChroma(average) >> 5} << 53;
    return v;
}

void putBlock(uint8_t* out, uint64_t v) {
    for (uint32_t i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Writes the code of a run of skipped blocks; false when it does not fit.
bool putSkip(std::span<uint8_t> output, uint32_t& pos, uint64_t run) {
    // The run must be at least 1, as the shortest run of each form is stored as 0. A run of 300
    // becomes (300 - 9) << 5 | 26 = 9338, written as 0x7a 0x24.
    uint64_t code;
    uint32_t bytes;
    if (run <= kShortMax) {
        code = (run - 1) << 5 | kSkipShort, bytes = 1;
    } else if (run <= kMediumMax) {
        code = (run - 9) << 5 | kSkipMedium, bytes = 2;
    } else {
        code = (run - (kMediumMax + 1)) << 5 | kSkipLong, bytes = 4;
    }
    if (output.size() - pos < bytes) return false;
    for (uint32_t i = 0; i < bytes; ++i) output[pos + i] = static_cast<uint8_t>(code >> (8 * i));
    pos += bytes;
    return true;
}

bool blockUnchanged(const uint32_t* pixels, const uint32_t* reference, uint32_t pitch) {
    for (uint32_t r = 0; r < kBlockSide; ++r) {
        for (uint32_t c = 0; c < kBlockSide; ++c) {
            // 0x10 and 0x1f count as equal, 0x1f and 0x20 do not. A skipped block leaves the
            // reference alone, so slow drift adds up against the last coded pixels until the block
            // is coded again.
            if (((pixels[r * pitch + c] ^ reference[r * pitch + c]) & kPixelMask) != 0) return false;
        }
    }
    return true;
}

uint32_t readLe(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

}  // namespace

const FilmColourTable& filmColourTable() {
    static const FilmColourTable table = buildColourTable();
    return table;
}

FilmChromaOffset filmChromaOffset(uint32_t chroma) { return ruleOffset(chroma & (kFilmChromaRows - 1)); }

FilmDecoded filmDecodeFrame(std::span<const uint8_t> stream, uint32_t* pixels, uint32_t width, uint32_t height) {
    const uint32_t* table = filmColourTable().data();
    const uint32_t columns = width / kBlockSide;
    const uint32_t rows = height / kBlockSide;
    if (columns == 0 || rows == 0) return {0, true};  // a picture too narrow or too low for one block
    const uint8_t* s = stream.data();
    const size_t size = stream.size();
    size_t pos = 0;
    // Blocks still to pass over after the one where the skip code was read. It lives outside both
    // loops because a run may continue into the next block row.
    uint32_t skip = 0;
    bool complete = true;
    for (uint32_t by = 0; by < rows && complete; ++by) {
        uint32_t* rowPixels = pixels + size_t{by} * kBlockSide * width;
        for (uint32_t bx = 0; bx < columns; ++bx) {
            if (skip != 0) {
                --skip;
                continue;
            }
            if (pos >= size) {
                complete = false;
                break;
            }
            const uint32_t kind = s[pos] & 31u;
            if (kind == kSkipShort) {
                // The current block is the first of the run, so only the rest is counted: 0x79
                // holds 3 and skips this block and three more.
                skip = s[pos] >> 5;
                pos += 1;
                continue;
            }
            const uint32_t bytes = kind < kSkipShort ? kBlockBytes : kind == kSkipMedium ? 2 : 4;
            // pos is below size here, so the difference cannot wrap. A code cut off by the end of
            // the stream is not read.
            if (size - pos < bytes) {
                complete = false;
                break;
            }
            if (kind == kSkipMedium) {
                skip = (readLe(s + pos, 2) >> 5) + kShortMax;
                pos += 2;
                continue;
            }
            if (kind > kSkipMedium) {
                skip = (readLe(s + pos, 4) >> 5) + kMediumMax;
                pos += 4;
                continue;
            }
            const uint64_t v = uint64_t{readLe(s + pos, 4)} | uint64_t{readLe(s + pos + 4, 4)} << 32;
            pos += kBlockBytes;
            const uint32_t* row = table + ((v >> 53) & (kFilmChromaRows - 1)) * kFilmLevels;
            const uint32_t base = static_cast<uint32_t>(v) & 31u;
            const uint32_t step = (v >> 63) != 0 ? 2 : 1;
            uint32_t* dst = rowPixels + bx * kBlockSide;
            uint64_t steps = v >> 5;
            // If the largest step stays inside the chroma row, no pixel needs a clamp: base 24
            // with step 1 reaches 31. With step 2 it would reach 38, in the next row or past the
            // table.
            if (base + 7 * step <= kFilmLevels - 1) {
                for (uint32_t r = 0; r < kBlockSide; ++r, dst += width) {
                    for (uint32_t c = 0; c < kBlockSide; ++c, steps >>= 3) dst[c] = row[base + step * (steps & 7)];
                }
            } else {
                // Not written by the encoder: levels past the last are held at it.
                for (uint32_t r = 0; r < kBlockSide; ++r, dst += width) {
                    for (uint32_t c = 0; c < kBlockSide; ++c, steps >>= 3) {
                        dst[c] = row[std::min<uint64_t>(base + step * (steps & 7), kFilmLevels - 1)];
                    }
                }
            }
        }
    }
    const auto used = static_cast<uint32_t>(pos);
    // The last frame may lack its padding: 13 used bytes give 16, or 14 if the stream ends there.
    return {static_cast<uint32_t>(std::min<size_t>(roundUp8(used), size)), complete};
}

uint32_t filmPixelLuma(uint32_t pixel) {
    const uint32_t sum = ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff);
    // 0x5555 / 2^19 is close to 1/24, and 0x40000 adds the half for rounding. White, a sum of 765,
    // gives 32, one above the last table level; encodeBlock's clamps bring it back into range.
    return (sum * 0x5555 + 0x40000) >> 19;
}

uint32_t filmBlockChroma(uint32_t averagePixel) {
    const auto r = static_cast<int32_t>((averagePixel >> 16) & 0xff);
    const auto g = static_cast<int32_t>((averagePixel >> 8) & 0xff);
    const auto b = static_cast<int32_t>(averagePixel & 0xff);
    // These are the table's chroma axes times 32768, with 0xddb4 as sqrt3 * 32768: offsets (-2u, u
    // - v, u + v) give 6u and 2 sqrt3 v. Both products stay below 2^24 in size.
    const int32_t x = (g + b - 2 * r) * 32768;
    const int32_t y = (b - g) * 0xddb4;
    const Polar2 polar = vec2Polar(x, y);
    // One saturation step is 16 * 32768 = 2^19. Pure red has x = -510 * 32768, about 31.9 steps,
    // and gets 31.
    const uint32_t saturation = (polar.length >> 19) & 31;
    const uint32_t hue = (static_cast<uint32_t>(polar.angle) >> 11) & 31;
    return saturation * 1024 + hue * 32;
}

uint32_t filmFrameCapacity(uint32_t width, uint32_t height) {
    return (width / kBlockSide) * (height / kBlockSide) * kBlockBytes;
}

Result<uint32_t> filmEncodeKeyFrame(const uint32_t* pixels, std::span<uint8_t> output, uint32_t width,
                                    uint32_t height) {
    const uint32_t needed = filmFrameCapacity(width, height);
    if (output.size() < needed) return failWith(kErrBufferFull);
    uint32_t pos = 0;
    for (uint32_t by = 0; by < height / kBlockSide; ++by) {
        for (uint32_t bx = 0; bx < width / kBlockSide; ++bx) {
            putBlock(output.data() + pos, encodeBlock(pixels + (size_t{by} * width + bx) * kBlockSide, width));
            pos += kBlockBytes;
        }
    }
    return pos;
}

Result<uint32_t> filmEncodeDeltaFrame(const uint32_t* pixels, uint32_t* reference, std::span<uint8_t> output,
                                      uint32_t width, uint32_t height) {
    uint32_t pos = 0;
    uint64_t run = 0;
    for (uint32_t by = 0; by < height / kBlockSide; ++by) {
        for (uint32_t bx = 0; bx < width / kBlockSide; ++bx) {
            const size_t offset = (size_t{by} * width + bx) * kBlockSide;
            const uint32_t* block = pixels + offset;
            uint32_t* ref = reference + offset;
            if (blockUnchanged(block, ref, width)) {
                ++run;
                continue;
            }
            // The pending run has to come before the block, since the decoder knows its position
            // only by counting blocks.
            if (run != 0 && !putSkip(output, pos, run)) return failWith(kErrBufferFull);
            run = 0;
            // The reference takes the source pixels, not the decoded ones, so later frames are
            // compared with what the source showed when this block was last coded.
            for (uint32_t r = 0; r < kBlockSide; ++r) std::memcpy(ref + r * width, block + r * width, 16);
            if (output.size() - pos < kBlockBytes) return failWith(kErrBufferFull);
            putBlock(output.data() + pos, encodeBlock(block, width));
            pos += kBlockBytes;
        }
    }
    // Pictures of a 32-bit size hold fewer than 2^26 blocks, so every run fits a long skip.
    static_assert(kLongMax >= (uint64_t{1} << 32) / 64);
    // A run that reaches the end is written too, or the decoder would report the frame as
    // incomplete. An unchanged 320 x 200 picture, 4000 blocks, becomes one 4-byte skip padded to
    // 8.
    if (run != 0 && !putSkip(output, pos, run)) return failWith(kErrBufferFull);
    const uint32_t length = roundUp8(pos);
    if (output.size() < length) return failWith(kErrBufferFull);
    std::memset(output.data() + pos, 0, length - pos);
    return length;
}

Result<uint32_t> filmWrite(uint8_t* output, uint32_t capacity, uint32_t width, uint32_t height,
                           const FilmFrameSource& source) {
    if (width == 0 || height == 0 || width % kBlockSide != 0 || height % kBlockSide != 0 ||
        !filmPictureSize(width, height)) {
        return failWith(kErrNotAFilm);
    }
    if (capacity < kFilmHeaderSize) return failWith(kErrBufferFull);
    FilmHeader header;
    header.totalSize = kFilmHeaderSize;
    header.width = width;
    header.height = height;
    // This header counts no frames and a total of 512 bytes. It stays in the output when a later
    // step fails, as the final one is written only on success.
    filmWriteHeader(std::span<uint8_t, kFilmHeaderSize>(output, kFilmHeaderSize), header);

    struct Frame {
        SpriteSet* set;
        FilmPictureView view;
    };
    // A frame that fails the check is released here, because the caller then receives only the
    // error and has no pointer to give back.
    auto takeFrame = [&]() -> Result<Frame> {
        Result<SpriteSet*> frame = source(nullptr);
        if (!frame) return std::unexpected(frame.error());
        const std::optional<FilmPictureView> view = filmPictureView(*frame);
        if (!view || view->width != width || view->height != height) {
            source(*frame);
            return failWith(kErrNotSpriteSet);
        }
        return Frame{*frame, *view};
    };

    Result<Frame> first = takeFrame();
    if (!first) return failWith(first.error() == kFilmSourceEnd ? kErrNotAFilm : first.error());
    // The first frame is the reference picture: the writer was handed it to
    // change until it gives it back at the end.
    auto* reference = const_cast<uint32_t*>(first->view.pixels);
    const std::span<uint8_t> frames(output + kFilmHeaderSize, capacity - kFilmHeaderSize);
    ErrorNumber failure = 0;
    uint32_t used = 0;
    uint32_t count = 0;
    if (Result<uint32_t> n = filmEncodeKeyFrame(reference, frames, width, height)) {
        used = *n;
        count = 1;
    } else {
        // No return here: the number keeps the loop from running, and the first frame is still
        // released below.
        failure = n.error();
    }
    while (failure == 0) {
        Result<Frame> next = takeFrame();
        if (!next) {
            if (next.error() != kFilmSourceEnd) failure = next.error();
            break;
        }
        Result<uint32_t> n = filmEncodeDeltaFrame(next->view.pixels, reference, frames.subspan(used), width, height);
        // Given back before the result is checked, so a failed encode releases it too.
        source(next->set);
        if (!n) {
            failure = n.error();
            break;
        }
        used += *n;
        ++count;
    }
    // Released last, because the reference points into this frame's pixels during the whole loop.
    source(first->set);
    if (failure != 0) return failWith(failure);
    header.totalSize = kFilmHeaderSize + used;
    header.frameCount = count;
    header.framesPerSecond = kFilmWriterRate;
    header.frameDataSize = used;
    filmWriteHeader(std::span<uint8_t, kFilmHeaderSize>(output, kFilmHeaderSize), header);
    return header.totalSize;
}
