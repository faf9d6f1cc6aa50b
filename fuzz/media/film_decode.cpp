// Film frames from arbitrary bytes: a "flm" header with any sizes, then its
// frames decoded one after another as the player does; bytes that are no
// film are decoded as one frame of a small picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/film_codec.h"
#include "media/film_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs with an even first byte get the film's magic and version, so
    // that the search reaches what lies behind them.
    std::vector<uint8_t> bytes(data, data + size);
    if (size >= kFilmHeaderSize && data[0] % 2 == 0) {
        const uint8_t fixed[16] = {'f', 'l', 'm', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x02, 0x00};
        for (int i = 0; i < 16; ++i) {
            if (i < 4 || i >= 12) bytes[i] = fixed[i];
        }
    }
    const std::span<const uint8_t> input(bytes);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frames = 1;
    std::span<const uint8_t> stream;
    if (size >= kFilmHeaderSize) {
        if (const Result<FilmHeader> h = filmReadHeader(input.first<kFilmHeaderSize>())) {
            width = h->width;
            height = h->height;
            frames = h->frameCount;
            stream = input.subspan(kFilmHeaderSize);
        }
    }
    if (stream.empty()) {
        if (size < 2) return 0;
        width = bytes[0];
        height = bytes[1];
        stream = input.subspan(2);
    }
    // Keep the picture small; the decoder's reads are what is tried here.
    if (uint64_t{width} * height > 128 * 128) return 0;
    std::vector<uint32_t> picture(size_t{width} * height, 0x5a5a5a5a);
    for (uint32_t f = 0; f < frames && f < 16 && !stream.empty(); ++f) {
        const FilmDecoded d = filmDecodeFrame(stream, picture.data(), width, height);
        if (d.length > stream.size()) __builtin_trap();
        if (d.length == 0 || !d.complete) break;
        stream = stream.subspan(d.length);
    }
    return 0;
}
