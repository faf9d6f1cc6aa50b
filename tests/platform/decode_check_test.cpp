// The check the method-0 benchmark makes before it reports speeds: a wrong
// result of either decoder is seen, whichever decoder ran last.
#include "../../bench/support/decode_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DecodeCheck, AWrongResultOfEitherDecoderIsSeen) {
    std::vector<uint8_t> original(4096);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 31 + i / 7);
    std::vector<uint8_t> corrupted = original;
    corrupted[1234] ^= 0x40;
    const std::vector<uint8_t> cut(original.begin(), original.end() - 1);

    EXPECT_EQ(decodeMismatch(original, original, original), nullptr);
    struct Case {
        const std::vector<uint8_t>* method0;
        const std::vector<uint8_t>* inflate;
        const char* culprit;
    };
    for (const Case& c : {Case{&corrupted, &original, "method 0"}, Case{&cut, &original, "method 0"},
                          Case{&original, &corrupted, "inflate"}, Case{&corrupted, &corrupted, "method 0"}}) {
        const char* found = decodeMismatch(original, *c.method0, *c.inflate);
        ASSERT_NE(found, nullptr) << c.culprit;
        EXPECT_NE(std::string(found).find(c.culprit), std::string::npos) << found;
    }
}

}  // namespace
