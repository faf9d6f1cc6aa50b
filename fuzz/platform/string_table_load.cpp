// A hostile "str" image through the checks of the string-table loader, and
// every text of the block it accepts through the markup walkers. An odd first
// byte hands the rest over as the whole image; an even one puts a header in
// front, so that the fuzzer spends its time on the blocks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/markup_text.h"
#include "platform/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint32_t languages[] = {0, 44, 49, 33};
    const uint32_t language = languages[data[1] & 3];
    std::vector<uint8_t> image;
    if ((data[0] & 1) != 0) {
        image.assign(data + 2, data + size);
    } else {
        image.assign(kStringTableHeaderBytes, 0);
        std::memcpy(image.data(), "str", 4);
        image[kStringTableBlockCountAt] = static_cast<uint8_t>(1 + (data[1] >> 2) % 4);
        image.insert(image.end(), data + 2, data + size);
    }
    const auto block = textPrepareTable(image.data(), static_cast<uint32_t>(image.size()), language);
    if (!block) return 0;
    static char16_t parameter[] = u"bound";
    for (uint32_t i = 0; i < block->count; ++i) {
        uint32_t offset;
        std::memcpy(&offset, block->start + kStringTableBlockHeaderBytes + 4 * i, 4);
        auto* text = reinterpret_cast<char16_t*>(block->start + offset);
        textBindParam(text, parameter, i % 4);
        char narrow[256];
        char16_t copy[256];
        (void)textNarrow(text, narrow, sizeof narrow);
        (void)textCopy(text, copy, sizeof copy);
    }
    return 0;
}
