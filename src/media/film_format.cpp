/*
 * Converts the film header between its 512 stored bytes and a plain struct, and lays out and
 * recognises the one-image pictures that hold film frames. Both formats start with the common file
 * header, so its helpers do the byte work. A picture's size is to be checked before its block is
 * allocated and initialised; the view accepts the layout that the initialiser writes.
 */
#include "media/film_format.h"

#include <cstring>

#include "platform/file_header.h"

namespace {

constexpr uint32_t kFilmMagic = fileMagic("flm");
constexpr uint32_t kGfxMagic = fileMagic("gfx");

}  // namespace

Result<FilmHeader> filmReadHeader(std::span<const uint8_t, kFilmHeaderSize> bytes) {
    const FileHeader f = fileHeaderRead(bytes.data());
    if (f.magic != kFilmMagic || f.version != kFilmVersion) return failWith(kErrNotAFilm);
    FilmHeader h;
    h.totalSize = f.totalSize;
    // The width has no word of its own: it shares its place with the record count of the common
    // header, which the assertion in filmWriteHeader pins down.
    h.width = f.recordCount;
    h.height = f.formatWord(kFilmHeightField);
    h.frameCount = f.formatWord(kFilmFrameCountField);
    h.trackCount = f.formatWord(kFilmTrackCountField);
    h.frameDataSize = f.formatWord(kFilmFrameDataField);
    for (uint32_t i = 0; i < kFilmTrackSlots; ++i) h.trackSizes[i] = f.formatWord(kFilmTrackSizeField + 4 * i);
    h.framesPerSecond = f.formatWord(kFilmRateField);
    return h;
}

void filmWriteHeader(std::span<uint8_t, kFilmHeaderSize> bytes, const FilmHeader& h) {
    FileHeader f = fileHeaderNew(kFilmMagic, kFilmVersion);
    f.totalSize = h.totalSize;
    static_assert(kFilmWidthField == kFileHeaderRecordCount);
    f.recordCount = h.width;
    f.setFormatWord(kFilmHeightField, h.height);
    f.setFormatWord(kFilmFrameCountField, h.frameCount);
    f.setFormatWord(kFilmTrackCountField, h.trackCount);
    f.setFormatWord(kFilmFrameDataField, h.frameDataSize);
    for (uint32_t i = 0; i < kFilmTrackSlots; ++i) f.setFormatWord(kFilmTrackSizeField + 4 * i, h.trackSizes[i]);
    f.setFormatWord(kFilmRateField, h.framesPerSecond);
    fileHeaderWrite(f, bytes.data());
}

uint32_t filmTracksPresent(const FilmHeader& header) {
    // A count above the slots is treated as no tracks, not cut to 14: 14 gives 14, 15 gives 0.
    return header.trackCount <= kFilmTrackSlots ? header.trackCount : 0;
}

std::optional<uint32_t> filmPictureSize(uint32_t width, uint32_t height) {
    // Widened before multiplying: 32768 x 32768 pixels take 2^32 bytes, which 32 bits would turn
    // into 0.
    const uint64_t size = kPictureHeaderSize + uint64_t{width} * height * 4;
    if (size > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(size);
}

SpriteSet* filmPictureInit(void* block, uint32_t width, uint32_t height) {
    FileHeader f = fileHeaderNew(kGfxMagic, 0);
    // This product is taken in 32 bits, so the size must have passed filmPictureSize first.
    f.totalSize = kPictureHeaderSize + width * height * 4;
    fileHeaderWrite(f, block);
    auto* set = static_cast<SpriteSet*>(block);
    set->imageCount = 1;
    set->paletteCount = 0;
    set->directoryOffset = kSetHeaderBytes;
    // The stored rectangle is the whole picture at offset 0, 0, as filmPictureView demands.
    const SpriteImage image{static_cast<int32_t>(width), static_cast<int32_t>(height), kDirectColourImage,
                            kPictureHeaderSize, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    std::memcpy(spriteBytes(set) + kSetHeaderBytes, &image, sizeof image);
    return set;
}

std::optional<FilmPictureView> filmPictureView(const SpriteSet* set) {
    // The image count is tested before image 0 is fetched below.
    if (!spriteHasMagic(set) || !spriteValidate(set, set->totalSize) || set->imageCount == 0) return std::nullopt;
    const SpriteImage image = spriteImage(set, 0);
    // Callers step through the pixels with the width as the pitch, so a cropped or shifted image
    // cannot pass.
    if (image.palette != kDirectColourImage || image.xOffset != 0 || image.yOffset != 0 ||
        image.storedWidth != image.width || image.storedRows != image.height ||
        (reinterpret_cast<uintptr_t>(spritePixels(set, image)) & 3) != 0) {
        return std::nullopt;
    }
    // The view points into the set and is valid only as long as the set is.
    return FilmPictureView{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                           reinterpret_cast<const uint32_t*>(spritePixels(set, image))};
}
