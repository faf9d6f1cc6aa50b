/*
 * Makes films for the tests and takes them apart again. Pictures are generated from a seed, handed
 * to the film writer one at a time through PictureSource and decoded back into pictures for
 * comparison. Fixed time, date and computer name services are put in place before writing. The
 * last two functions patch header fields in a finished film and append tracks to it.
 */
#include "media/film_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "media/film_format.h"
#include "platform/services.h"

namespace {

// 12:34:56 with one byte for each part, giving 0x0c2238. The date below puts the year in the upper
// half: 0x07ce0701.
uint32_t testTimeStamp() { return 12 << 16 | 34 << 8 | 56; }
uint32_t testDateStamp() { return 1998u << 16 | 7 << 8 | 1; }
void testComputerName(char16_t* dest) {
    const char16_t name[] = u"FILMTEST";
    // The size includes the terminating zero, so dest needs room for nine characters.
    std::memcpy(dest, name, sizeof name);
}

// The grey level must stay within 0 to 255, or it would spill into the neighbouring channels. The
// top byte is always 0xff.
uint32_t grey(uint32_t g) { return 0xff000000u | g << 16 | g << 8 | g; }

}  // namespace

// Fills only the services that are still empty, so a test that has set its own keeps it, and
// calling this again changes nothing.
void useTestLocale() {
    if (localeServices.clockTimeStamp.empty()) localeServices.clockTimeStamp.set(testTimeStamp);
    if (localeServices.clockDateStamp.empty()) localeServices.clockDateStamp.set(testDateStamp);
    if (localeServices.appComputerName.empty()) localeServices.appComputerName.set(testComputerName);
}

std::vector<uint8_t> pictureSet(const Picture& pixels, uint32_t width, uint32_t height) {
    // The size is taken without a check, so width and height must be ones filmPictureSize accepts.
    // The copy follows the number of pixels, which has to equal width * height.
    std::vector<uint8_t> set(*filmPictureSize(width, height));
    std::memcpy(filmPicturePixels(filmPictureInit(set.data(), width, height)), pixels.data(), pixels.size() * 4);
    return set;
}

PictureSource::PictureSource(std::vector<Picture> pictures, uint32_t width, uint32_t height, ErrorNumber endValue)
    : pictures_(std::move(pictures)), width_(width), height_(height), endValue_(endValue) {}

// The returned callable does two jobs: given a frame it takes it back, given null it hands out the
// next one. It captures this, so the PictureSource must outlive it.
FilmFrameSource PictureSource::source() {
    return [this](SpriteSet* release) -> Result<SpriteSet*> {
        if (release != nullptr) {
            for (auto it = live_.begin(); it != live_.end(); ++it) {
                if (asSet(*it) == release) {
                    // Erasing the entry frees the frame's storage, so releasing the same frame
                    // twice ends in the failure below.
                    live_.erase(it);
                    --outstanding_;
                    return nullptr;
                }
            }
            ADD_FAILURE() << "released a frame that was not handed out";
            return nullptr;
        }
        // Once the pictures run out, every further request fails with the value chosen at
        // construction, so a test can decide how the film ends.
        if (next_ == pictures_.size()) return failWith(endValue_);
        live_.push_back(pictureSet(pictures_[next_++], width_, height_));
        ++outstanding_;
        ++handedOut_;
        return asSet(live_.back());
    };
}

std::vector<uint8_t> writeFilm(const std::vector<Picture>& pictures, uint32_t width, uint32_t height) {
    useTestLocale();
    // Room for the header and the largest possible size of each frame. The vector is cut to the
    // size reported at the end, or to nothing if writing failed.
    std::vector<uint8_t> out(kFilmHeaderSize + pictures.size() * filmFrameCapacity(width, height));
    PictureSource frames(pictures, width, height);
    const Result<uint32_t> size = filmWrite(out.data(), static_cast<uint32_t>(out.size()), width, height,
                                            frames.source());
    EXPECT_TRUE(size.has_value());
    // The writer has to give back every frame it was handed.
    EXPECT_EQ(frames.outstanding(), 0);
    out.resize(size.value_or(0));
    return out;
}

std::vector<Picture> decodeFilm(const std::vector<uint8_t>& film) {
    std::vector<Picture> frames;
    if (film.size() < kFilmHeaderSize) return frames;
    const Result<FilmHeader> header = filmReadHeader(std::span<const uint8_t, kFilmHeaderSize>(film.data(), kFilmHeaderSize));
    if (!header) return frames;
    // One picture serves the whole loop and is not cleared between frames, so each frame is
    // decoded over the one before it. What is stored for the caller is a copy.
    Picture picture(size_t{header->width} * header->height, 0);
    size_t pos = kFilmHeaderSize;
    for (uint32_t i = 0; i < header->frameCount; ++i) {
        const FilmDecoded d = filmDecodeFrame(std::span<const uint8_t>(film).subspan(pos), picture.data(),
                                              header->width, header->height);
        EXPECT_TRUE(d.complete) << "frame " << i;
        pos += d.length;
        frames.push_back(picture);
    }
    // The frames must end exactly where the data ends, so a film with tracks appended does not
    // pass here.
    EXPECT_EQ(pos, film.size());
    return frames;
}

// Works in blocks of 4 by 4 pixels. If width or height is not a multiple of 4, the pixels left
// over stay zero.
std::vector<Picture> exactGreyPictures(uint32_t width, uint32_t height, uint32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    const uint32_t columns = width / 4;
    const uint32_t rows = height / 4;
    struct Block {
        uint32_t low, high, pattern;
    };
    std::vector<Block> blocks(size_t{columns} * rows);
    auto pick = [&](Block& b) {
        // One grey; two greys 32 apart (a step-1 block); two greys 96 apart (a
        // step-2 block). Every level then lies on a step of its block.
        switch (random() % 3) {
        case 0: b.low = b.high = 16 * (random() % 16); break;
        // The lower grey is at most 16 * 13 = 208, so the higher one reaches 240. The last case
        // ends at 144 + 96 = 240 too, and no level leaves the byte range.
        case 1: b.low = 16 * (1 + random() % 13); b.high = b.low + 32; break;
        default: b.low = 16 * (1 + random() % 9); b.high = b.low + 96; break;
        }
        b.pattern = random() & 0xffff;
    };
    for (Block& b : blocks) pick(b);
    std::vector<Picture> pictures;
    for (uint32_t f = 0; f < count; ++f) {
        if (f != 0) {
            for (Block& b : blocks) {
                // From the second frame on, about a quarter of the blocks are chosen anew and the
                // others repeat, so films contain both changed and unchanged blocks.
                if (random() % 4 == 0) pick(b);
            }
        }
        Picture p(size_t{width} * height);
        for (uint32_t by = 0; by < rows; ++by) {
            for (uint32_t bx = 0; bx < columns; ++bx) {
                const Block& b = blocks[by * columns + bx];
                for (uint32_t k = 0; k < 16; ++k) {
                    // Bit k of the pattern chooses the grey of the pixel in row k / 4 and column k
                    // % 4 of the block, so bit 6 is row 1, column 2.
                    p[(by * 4 + k / 4) * width + bx * 4 + k % 4] = grey((b.pattern >> k) & 1 ? b.high : b.low);
                }
            }
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

std::vector<Picture> colourPictures(uint32_t width, uint32_t height, uint32_t count, uint32_t seed) {
    std::mt19937 random(seed);
    // Triangle waves, so that the colours run smoothly without a jump.
    auto wave = [](uint32_t t) { return t % 510 < 256 ? t % 510 : 509 - t % 510; };
    std::vector<Picture> pictures;
    for (uint32_t f = 0; f < count; ++f) {
        Picture p(size_t{width} * height);
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t r = wave(x * 2 + f * 3);
                const uint32_t g = wave(y * 3 + f);
                // The random 0 to 3 roughens blue slightly. The numbers are drawn pixel by pixel,
                // so changing the loop order would change the pictures for a given seed.
                const uint32_t b = wave(x + y + f * 5 + random() % 4);
                p[y * width + x] = 0xff000000u | r << 16 | g << 8 | b;
            }
        }
        pictures.push_back(std::move(p));
    }
    return pictures;
}

// Writes the value with its low byte first, whatever the machine's own order. The film must reach
// at least four bytes past the offset.
void setField(std::vector<uint8_t>& film, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) film[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Works on its own copy of the film. The count is passed separately from the tracks, so a test can
// write one that does not match them.
std::vector<uint8_t> withTracks(std::vector<uint8_t> film, const std::vector<std::vector<uint8_t>>& tracks,
                                uint32_t countField) {
    setField(film, kFilmTrackCountField, countField);
    // Tracks beyond the available slots are neither listed nor appended.
    for (size_t i = 0; i < tracks.size() && i < kFilmTrackSlots; ++i) {
        setField(film, kFilmTrackSizeField + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(tracks[i].size()));
        film.insert(film.end(), tracks[i].begin(), tracks[i].end());
    }
    // Has to come after the tracks are appended, since the field takes the final length.
    setField(film, 0x04, static_cast<uint32_t>(film.size()));
    return film;
}
