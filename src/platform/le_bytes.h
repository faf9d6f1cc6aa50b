// Little-endian loads and stores of the fixed-width fields of file and wire
// formats. Every serialised form is read and written through these, never by
// copying a struct, so the layout does not depend on the compiler.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t loadLe16(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t loadLe32(const void* at) {
    const auto* b = static_cast<const uint8_t*>(at);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}

inline void storeLe16(void* at, uint16_t value) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}

inline void storeLe32(void* at, uint32_t value) {
    auto* b = static_cast<uint8_t*>(at);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
    b[2] = static_cast<uint8_t>(value >> 16);
    b[3] = static_cast<uint8_t>(value >> 24);
}

// 16-bit text fields: `count` characters, copied as they stand.
inline void loadLeChars(const void* at, char16_t* out, uint32_t count) {
    const auto* b = static_cast<const uint8_t*>(at);
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<char16_t>(loadLe16(b + 2 * i));
}

inline void storeLeChars(void* at, const char16_t* text, uint32_t count) {
    auto* b = static_cast<uint8_t*>(at);
    for (uint32_t i = 0; i < count; ++i) storeLe16(b + 2 * i, static_cast<uint16_t>(text[i]));
}
