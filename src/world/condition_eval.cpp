/*
 * Decodes condition and outcome records from their raw bytes, and runs the small stack programs
 * that combine the fulfilled flags of conditions into one answer, with an empty result for
 * malformed code.
 */
#include "world/condition_eval.h"

#include "platform/le_bytes.h"

MissionConditionRecord missionConditionRead(std::span<const uint8_t, kMissionConditionBytes> bytes) {
    MissionConditionRecord r{};
    r.fulfilled = (bytes[0] & 1u) != 0;
    r.type = bytes[0] >> 1;
    r.player = loadLe32(bytes.data() + 4);
    r.value = loadLe32(bytes.data() + 8);
    r.typeId = loadLe32(bytes.data() + 12);
    // The expression overlaps the bytes of the player, value and type id words, so both readings
    // are filled and the type decides which one counts.
    for (uint32_t i = 0; i < kConditionExpressionBytes; ++i) r.expression[i] = bytes[1 + i];
    return r;
}

MissionOutcomeRecord missionOutcomeRead(std::span<const uint8_t, kMissionOutcomeBytes> bytes) {
    return {bytes[0], bytes[1], bytes[2], bytes[4], bytes[5], bytes[6]};
}

std::optional<bool> conditionEvalExpression(std::span<const uint8_t, kConditionExpressionBytes> code,
                                            std::span<const bool, kMissionConditions> fulfilled) {
    // The stack of bits; fifteen bytes push at most fourteen.
    uint32_t stack = 0;
    uint32_t depth = 0;
    for (const uint8_t byte : code) {
        switch (byte) {
        case kExprOr:
        case kExprAnd: {
            if (depth < 2) return std::nullopt;
            const uint32_t a = stack & 1u;
            const uint32_t b = (stack >> 1) & 1u;
            // Bit 0 is the top of the stack. With flag 3 set and flag 5 clear, the bytes 3, 5,
            // 0xff, 0xfc build the stack 0b10, reduce it to 1 and end as true.
            stack >>= 2;
            stack = (stack << 1) | (byte == kExprOr ? (a | b) : (a & b));
            --depth;
            break;
        }
        case kExprNot:
            if (depth < 1) return std::nullopt;
            stack ^= 1u;
            break;
        case kExprEnd:
            if (depth < 1) return std::nullopt;
            return (stack & 1u) != 0;
        default:
            if (byte >= kMissionConditions || depth >= 32) return std::nullopt;
            stack = (stack << 1) | (fulfilled[byte] ? 1u : 0u);
            ++depth;
            break;
        }
    }
    return std::nullopt;
}
