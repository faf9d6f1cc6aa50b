// The byte-code expressions of the mission conditions: the operators, and
// malformed code (an index beyond the table, too few bits on the stack, no
// end byte) that counts as not fulfilled instead of reading outside.
#include "world/condition_eval.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> code;
    std::optional<bool> expected;
};

TEST(ConditionExpression, OperatorsAndMalformedCode) {
    std::array<bool, kMissionConditions> flags{};
    flags[5] = true;
    flags[6] = true;
    flags[63] = true;
    const std::vector<Case> cases = {
        {"push end", {5, kExprEnd}, true},
        {"not both 5 and 6", {5, 6, kExprAnd, kExprNot, kExprEnd}, false},
        {"5 or 7", {5, 7, kExprOr, kExprEnd}, true},
        {"7 and 5", {7, 5, kExprAnd, kExprEnd}, false},
        {"last condition", {63, kExprEnd}, true},
        {"top of three", {7, 7, 5, kExprEnd}, true},
        {"index beyond the table", {64, kExprEnd}, std::nullopt},
        {"and of one bit", {5, kExprAnd, kExprEnd}, std::nullopt},
        {"not of nothing", {kExprNot, kExprEnd}, std::nullopt},
        {"end of nothing", {kExprEnd}, std::nullopt},
        {"no end byte", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, kConditionExpressionBytes> code{};
        for (size_t i = 0; i < c.code.size(); ++i) code[i] = c.code[i];
        if (c.code.size() < code.size()) code[c.code.size()] = 0;  // beyond the end byte: ignored
        EXPECT_EQ(conditionEvalExpression(code, flags), c.expected) << c.name;
    }
}

TEST(ConditionExpression, RecordsAreReadFieldByField) {
    std::array<uint8_t, kMissionConditionBytes> bytes{};
    bytes[0] = (13u << 1) | 1u;
    bytes[4] = 3;
    bytes[8] = 0x10;
    bytes[12] = 0x2c;
    bytes[13] = 0x01;
    const MissionConditionRecord r = missionConditionRead(bytes);
    EXPECT_TRUE(r.fulfilled);
    EXPECT_EQ(r.type, 13u);
    EXPECT_EQ(r.player, 3u);
    EXPECT_EQ(r.value, 0x10u);
    EXPECT_EQ(r.typeId, 0x12cu);
    EXPECT_EQ(r.expression[3], 3);
}

}  // namespace
