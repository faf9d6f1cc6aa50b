/*
 * Checks filmWrite in three ways: header fields read back from the bytes, films decoded again and
 * compared with their pictures, and calls that must fail. Pictures from the builder go through
 * writeFilm, and decodeFilm turns the bytes back into pictures. Grey films must come back exactly,
 * while colour films are compared with a model kept here, because their coding loses detail. The
 * refusal cases call filmWrite directly with a source that counts the frames still out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media/film_builder.h"
#include "media/film_codec.h"
#include "media/film_format.h"
#include "platform/services.h"

namespace {

// Puts four bytes together lowest first, whatever the byte order of the machine; at + 3 must lie
// inside the vector. The bytes 01 00 02 00 give 0x20001.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

TEST(FilmWrite, HeaderHoldsTheFilmsFields) {
    const std::vector<Picture> pictures = exactGreyPictures(32, 16, 3, 1);
    const std::vector<uint8_t> film = writeFilm(pictures, 32, 16);
    ASSERT_GT(film.size(), kFilmHeaderSize);
    EXPECT_EQ(std::memcmp(film.data(), "flm", 4), 0);
    EXPECT_EQ(u32(film, 0x04), film.size());
    EXPECT_EQ(u32(film, 0x08), 1u);
    EXPECT_EQ(u32(film, 0x0c), 0x20001u);
    // The time and date pair stands three times, at 0x10, 0x18 and 0x20. The stamps are asked for
    // again here, so the test relies on the clock services answering as they did during the write.
    for (size_t pair = 0; pair < 3; ++pair) {
        EXPECT_EQ(u32(film, 0x10 + 8 * pair), localeServices.clockTimeStamp());
        EXPECT_EQ(u32(film, 0x14 + 8 * pair), localeServices.clockDateStamp());
    }
    char16_t name[64] = {};
    localeServices.appComputerName(name);
    // Each name field spans 64 bytes, room for 32 units of 16 bits, of which the first 31 are
    // compared, low byte first.
    for (size_t field : {0x30u, 0x70u}) {
        for (size_t i = 0; i < 31; ++i) EXPECT_EQ(film[field + 2 * i] | film[field + 2 * i + 1] << 8, name[i]);
    }
    EXPECT_EQ(u32(film, 0xb0), 32u);
    EXPECT_EQ(u32(film, 0xb4), 16u);
    EXPECT_EQ(u32(film, 0xb8), 3u);
    EXPECT_EQ(u32(film, 0xbc), 0u);
    EXPECT_EQ(u32(film, 0xc0), film.size() - 0x200);
    for (size_t at = 0xc4; at < 0xfc; at += 4) EXPECT_EQ(u32(film, at), 0u);
    EXPECT_EQ(u32(film, 0xfc), 16u);
    for (size_t at = 0x100; at < 0x200; ++at) ASSERT_EQ(film[at], 0) << at;
    // The key frame codes every block: 32 x 16 / 2 bytes.
    EXPECT_EQ(filmDecodeFrame(std::span<const uint8_t>(film).subspan(0x200), Picture(512).data(), 32, 16).length,
              256u);
}

TEST(FilmWrite, GreyFilmsDecodeExactly) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        const std::vector<Picture> pictures = exactGreyPictures(64, 48, 20, seed);
        const std::vector<Picture> decoded = decodeFilm(writeFilm(pictures, 64, 48));
        ASSERT_EQ(decoded.size(), pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i) ASSERT_EQ(decoded[i], pictures[i]) << "seed " << seed << " frame " << i;
    }
}

// Every frame shows, block by block, the key coding of the picture that the
// block was last coded from; a block is coded again exactly when its pixels
// moved away from that picture in the upper four bits of a colour channel.
TEST(FilmWrite, ColourFilmsDecodeWithinTheCodecsLoss) {
    const uint32_t width = 48;
    const uint32_t height = 32;
    const std::vector<Picture> pictures = colourPictures(width, height, 16, 5);
    const std::vector<Picture> decoded = decodeFilm(writeFilm(pictures, width, height));
    ASSERT_EQ(decoded.size(), pictures.size());
    // Encodes a picture as a key frame and decodes it again, which gives its look with the codec's
    // loss included.
    auto keyDecoded = [&](const Picture& p) {
        std::vector<uint8_t> out(filmFrameCapacity(width, height));
        EXPECT_TRUE(filmEncodeKeyFrame(p.data(), out, width, height));
        Picture d(p.size(), 0);
        filmDecodeFrame(out, d.data(), width, height);
        return d;
    };
    Picture coded = pictures[0];  // per block: the picture it was last coded from
    Picture expected = keyDecoded(coded);
    EXPECT_EQ(decoded[0], expected);
    for (size_t f = 1; f < pictures.size(); ++f) {
        const Picture key = keyDecoded(pictures[f]);
        for (uint32_t by = 0; by < height / 4; ++by) {
            for (uint32_t bx = 0; bx < width / 4; ++bx) {
                bool changed = false;
                for (uint32_t k = 0; k < 16; ++k) {
                    // k walks the 16 pixels of a block row by row. With width 48, by 1, bx 2 and k
                    // 6 the index is (4 + 1) * 48 + 8 + 2 = 250.
                    const size_t i = (by * 4 + k / 4) * width + bx * 4 + k % 4;
                    // A channel going from 0x1f to 0x10 differs only in its low bits and does not
                    // count; going from 0x1f to 0x20 does. The top byte of the pixel is masked
                    // out.
                    changed |= ((pictures[f][i] ^ coded[i]) & 0x00f0f0f0) != 0;
                }
                // The block keeps its old reference, so small steps over several frames add up
                // until they reach the upper bits.
                if (!changed) continue;
                for (uint32_t k = 0; k < 16; ++k) {
                    const size_t i = (by * 4 + k / 4) * width + bx * 4 + k % 4;
                    coded[i] = pictures[f][i];
                    expected[i] = key[i];
                }
            }
        }
        ASSERT_EQ(decoded[f], expected) << "frame " << f;
    }
}

TEST(FilmWrite, RefusesWhatItCannotWriteAndGivesEveryFrameBack) {
    useTestLocale();
    struct Case {
        const char* what;
        uint32_t width, height;      // of the film
        uint32_t frameWidth;         // of the frames the source gives
        uint32_t frames;
        ErrorNumber end;
        uint32_t capacity;
        ErrorNumber error;
    };
    const uint32_t room = 0x200 + 3 * 128;
    // The end value is what the source reports once its frames run out: kFilmSourceEnd closes a
    // film, while another number must come back from filmWrite unchanged, as 0x12 and 0x06 do. A
    // film that closes without a frame is refused with 0x30. The room of 0x200 + 3 * 128 bytes
    // counts 128 for a 16 x 16 key frame, half a byte a pixel.
    const Case cases[] = {
        {"no width", 0, 16, 0, 2, kFilmSourceEnd, room, 0x30},
        {"width not a multiple of 4", 18, 16, 18, 2, kFilmSourceEnd, room, 0x30},
        {"height not a multiple of 4", 16, 15, 16, 2, kFilmSourceEnd, room, 0x30},
        {"no room for the header", 16, 16, 16, 2, kFilmSourceEnd, 0x1ff, 0x14},
        {"no room for the key frame", 16, 16, 16, 2, kFilmSourceEnd, 0x200 + 127, 0x14},
        {"no room for a delta frame", 16, 16, 16, 3, kFilmSourceEnd, 0x200 + 128 + 8, 0x14},
        {"no frame at all", 16, 16, 16, 0, kFilmSourceEnd, room, 0x30},
        {"the source fails at once", 16, 16, 16, 0, 0x12, room, 0x12},
        {"the source fails later", 16, 16, 16, 2, 0x06, room, 0x06},
        {"frames of another size", 16, 16, 20, 2, kFilmSourceEnd, room, 0x2c},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each frame differs everywhere from the one before: every delta frame
        // codes every block.
        std::vector<Picture> pictures;
        for (uint32_t f = 0; f < c.frames; ++f) pictures.emplace_back(size_t{c.frameWidth} * c.height, f % 2 ? 0xffffffff : 0xff000000);
        PictureSource source(pictures, c.frameWidth, c.height, c.end);
        std::vector<uint8_t> out(room);
        const Result<uint32_t> size = filmWrite(out.data(), c.capacity, c.width, c.height, source.source());
        ASSERT_FALSE(size);
        EXPECT_EQ(size.error(), c.error);
        EXPECT_EQ(source.outstanding(), 0);
    }
}

}  // namespace
