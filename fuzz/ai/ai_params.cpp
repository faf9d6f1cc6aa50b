// The opponent's tuning values over any content of "engine\ki.dat": every
// byte offset, inside the file, at its end and beyond it, reads without
// leaving the block, and an offset whose four bytes are not all inside reads
// as 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/ai_schedule.h"
#include "platform/le_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x4000) return 0;
    const std::vector<uint8_t> file(data, data + size);
    aiParams = {.bytes = file.data(), .size = static_cast<uint32_t>(size)};
    for (uint32_t offset = 0; offset < size + 8; ++offset) {
        const int32_t value = aiParam(offset);
        if (offset + 4 > size) {
            if (value != 0) std::abort();
        } else if (value != static_cast<int32_t>(loadLe32(file.data() + offset))) {
            std::abort();
        }
    }
    if (aiParam(0xfffffffdu) != 0 || aiParam(0xffffffffu) != 0) std::abort();
    aiParams = {};
    return 0;
}
