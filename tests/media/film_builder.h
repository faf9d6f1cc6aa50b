// Builds films for tests with the project's own writer: pictures as one-image
// "gfx" sets, a frame source over a list of pictures that counts what it
// hands out and gets back, and a decoder of whole films.
#pragma once

#include <cstdint>
#include <vector>

#include "media/film_codec.h"

// Fixes the clock and computer-name slots that file headers are stamped with,
// where nothing has filled them yet.
void useTestLocale();

using Picture = std::vector<uint32_t>;  // width x height pixels, rows top to bottom

// A picture as a one-image 32-bit sprite set.
std::vector<uint8_t> pictureSet(const Picture& pixels, uint32_t width, uint32_t height);
inline SpriteSet* asSet(std::vector<uint8_t>& bytes) { return reinterpret_cast<SpriteSet*>(bytes.data()); }

// Hands out copies of the pictures one by one, then ends with endValue.
class PictureSource {
public:
    PictureSource(std::vector<Picture> pictures, uint32_t width, uint32_t height,
                  ErrorNumber endValue = kFilmSourceEnd);
    FilmFrameSource source();
    int outstanding() const { return outstanding_; }
    int handedOut() const { return handedOut_; }

private:
    std::vector<Picture> pictures_;
    uint32_t width_;
    uint32_t height_;
    ErrorNumber endValue_;
    std::vector<std::vector<uint8_t>> live_;
    size_t next_ = 0;
    int outstanding_ = 0;
    int handedOut_ = 0;
};

// filmWrite over the pictures into a buffer of exactly the right size.
std::vector<uint8_t> writeFilm(const std::vector<Picture>& pictures, uint32_t width, uint32_t height);

// Every frame of a written film, decoded one after another onto one picture.
std::vector<Picture> decodeFilm(const std::vector<uint8_t>& film);

// Pictures whose blocks are greys the codec represents exactly: each block
// is one grey or two greys 32 or 96 apart, all multiples of 16, so that every
// change passes the delta frame's mask. Blocks change at random from frame to
// frame (seeded).
std::vector<Picture> exactGreyPictures(uint32_t width, uint32_t height, uint32_t count, uint32_t seed);

// Moving colour gradients with a little noise (seeded).
std::vector<Picture> colourPictures(uint32_t width, uint32_t height, uint32_t count, uint32_t seed);

// Appends sound tracks to a written film: the track count field is set to
// countField (so that counts above 14 can be tried) and the sizes of the
// tracks given.
std::vector<uint8_t> withTracks(std::vector<uint8_t> film, const std::vector<std::vector<uint8_t>>& tracks,
                                uint32_t countField);

// Sets a 32-bit field of a film's header.
void setField(std::vector<uint8_t>& film, uint32_t offset, uint32_t value);
