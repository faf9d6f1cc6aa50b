// What the row kernels' differential tests share: a small deterministic
// generator for their content, and the comparison of a reference row with
// the row a faster set drew, which names the first pixel that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8 | state << 24;
    }
    int32_t in(int32_t low, int32_t high) {  // low … high − 1
        return low + static_cast<int32_t>(next() % static_cast<uint32_t>(high - low));
    }
};

template <class Pixel>
testing::AssertionResult sameRows(const Pixel* reference, const Pixel* fast, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (reference[i] != fast[i]) {
            char text[80];
            const int digits = static_cast<int>(2 * sizeof(Pixel));
            std::snprintf(text, sizeof text, "pixel %zu: reference %0*X, fast %0*X", i, digits,
                          static_cast<unsigned>(reference[i]), digits, static_cast<unsigned>(fast[i]));
            return testing::AssertionFailure() << text;
        }
    }
    return testing::AssertionSuccess();
}

template <class Pixel>
testing::AssertionResult sameRows(const std::vector<Pixel>& reference, const std::vector<Pixel>& fast) {
    if (reference.size() != fast.size()) {
        return testing::AssertionFailure() << "rows of " << reference.size() << " and " << fast.size() << " pixels";
    }
    return sameRows(reference.data(), fast.data(), reference.size());
}
