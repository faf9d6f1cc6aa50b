// A fuzz input read a byte or a little-endian word at a time; zeros past
// its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_input {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t{byte()} << (8 * i);
        return w;
    }
    bool more() const { return at < size; }
};

}  // namespace fuzz_input
