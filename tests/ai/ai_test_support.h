// What the opponent's tests share: the scratch blocks of aiInit held in the
// test, a tuning block whose values a test sets by offset, and a random
// generator that hands out a script of numbers and counts the draws.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ai/ai_lists.h"
#include "ai/ai_schedule.h"
#include "ai/ai_wishes.h"
#include "platform/le_bytes.h"
#include "platform/services.h"
#include "support/slot_override.h"

namespace ai_test {

inline std::vector<uint32_t> script;
inline uint32_t draws = 0;
inline uint32_t scripted() {
    const uint32_t r = script.empty() ? 0 : script[draws % script.size()];
    ++draws;
    return r;
}

class AiScratch {
public:
    AiScratch() {
        previous_ = aiBuffers;
        previousParams_ = aiParams;
        aiBuffers.lists = lists_.get();
        aiBuffers.wishList = wishes_;
        aiBuffers.attackGroup = group_;
        aiParams = {.bytes = params_, .size = sizeof params_};
        aiClearWishes();
        script.clear();
        draws = 0;
    }
    ~AiScratch() {
        aiClearWishes();
        aiBuffers = previous_;
        aiParams = previousParams_;
    }
    AiScratch(const AiScratch&) = delete;
    AiScratch& operator=(const AiScratch&) = delete;

    void param(uint32_t offset, int32_t value) { storeLe32(params_ + offset, static_cast<uint32_t>(value)); }
    AiLists& lists() { return *lists_; }

private:
    std::unique_ptr<AiLists> lists_ = std::make_unique<AiLists>();
    alignas(8) uint8_t wishes_[kAiWishListBytes] = {};
    alignas(8) uint8_t group_[kAiAttackGroupBytes] = {};
    uint8_t params_[kAiParamsMinBytes] = {};
    AiBuffers previous_;
    AiParams previousParams_;
    SlotOverride<decltype(randomServices.randNext)> random_{randomServices.randNext, scripted};
};

}  // namespace ai_test
