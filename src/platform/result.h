// How every operation of the game reports its outcome.
//
// An operation that can fail returns Result<T>: the value on success, or the
// ErrorNumber that selects the message text. Lookups that fail without a
// number (optFind, keyNext, lockTry, ...) return std::optional, bool or a
// null pointer instead.
#pragma once

#include <cstdint>
#include <expected>

// Below 256: index of a text in the error text table (string-table slot 0).
// 256 and above: a handle naming a ready 16-bit text (see errors.h).
using ErrorNumber = uint32_t;

template <class T = void>
using Result = std::expected<T, ErrorNumber>;

// `return failWith(0x12);` inside any function returning Result<T>.
[[nodiscard]] constexpr std::unexpected<ErrorNumber> failWith(ErrorNumber e) {
    return std::unexpected<ErrorNumber>(e);
}
