// The mission conditions' records and their byte-code expressions, shared by
// the mission check and by the computer opponent's forecasts.
//
// A condition record is 16 bytes: bit 0 of the first byte the fulfilled flag,
// bits 1-7 the type; then the player, value and unit type id words. For type
// 13 the bytes 0x01 to 0x0f hold an expression over the fulfilled flags of
// the conditions. The records come from a level file or a saved game, so the
// evaluation never trusts them: an expression that names a condition beyond
// the table, pops more than it pushed or has no end byte is not fulfilled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

inline constexpr uint32_t kMissionConditions = 64;
inline constexpr uint32_t kMissionConditionBytes = 16;
inline constexpr uint32_t kMissionOutcomes = 16;
inline constexpr uint32_t kMissionOutcomeBytes = 8;
inline constexpr uint32_t kConditionExpressionBytes = 15;

inline constexpr uint8_t kExprOr = 0xff;
inline constexpr uint8_t kExprAnd = 0xfe;
inline constexpr uint8_t kExprNot = 0xfd;
inline constexpr uint8_t kExprEnd = 0xfc;

struct MissionConditionRecord {
    bool fulfilled;
    uint32_t type;
    uint32_t player;
    uint32_t value;
    uint32_t typeId;
    std::array<uint8_t, kConditionExpressionBytes> expression;
};
MissionConditionRecord missionConditionRead(std::span<const uint8_t, kMissionConditionBytes> bytes);

struct MissionOutcomeRecord {
    uint8_t state;  // 1 armed
    uint8_t won;
    uint8_t kind;
    uint8_t player;
    uint8_t result;
    uint8_t condition;
};
MissionOutcomeRecord missionOutcomeRead(std::span<const uint8_t, kMissionOutcomeBytes> bytes);

// The value of an expression over the fulfilled flags; none when it is
// malformed (a condition index of 64 or more, a pop of an empty stack, more
// bits than the stack holds, or no end byte).
std::optional<bool> conditionEvalExpression(std::span<const uint8_t, kConditionExpressionBytes> code,
                                            std::span<const bool, kMissionConditions> fulfilled);
