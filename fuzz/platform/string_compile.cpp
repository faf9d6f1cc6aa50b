// Hostile source text through the string-table compiler. Whatever it
// accepts must load again as a table whose texts the markup walkers read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/markup_text.h"
#include "platform/memory.h"
#include "platform/string_compiler.h"
#include "platform/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (memInit(), true);
    (void)started;
    const std::string source(reinterpret_cast<const char*>(data), size);  // ends with a 0 byte
    const auto image = textCompile(source.c_str());
    if (!image) return 0;
    std::vector<uint8_t> copy(static_cast<uint8_t*>(image->block), static_cast<uint8_t*>(image->block) + image->size);
    (void)memFree(image->block);
    const auto block = textPrepareTable(copy.data(), static_cast<uint32_t>(copy.size()), 44);
    if (!block) std::abort();  // the compiler wrote a table its loader refuses
    for (uint32_t i = 0; i < block->count; ++i) {
        uint32_t offset = 0;
        for (int b = 3; b >= 0; --b) offset = offset << 8 | block->start[kStringTableBlockHeaderBytes + 4 * i + b];
        char narrow[512];
        (void)textNarrow(reinterpret_cast<const char16_t*>(block->start + offset), narrow, sizeof narrow);
    }
    return 0;
}
