// The computer player's research choice: once per economy step every
// technology it could research now is valued by the routine of its
// category, and the best one is wished for like any purchase.
#pragma once

#include <array>
#include <cstdint>

#include "ai/ai_economy.h"

struct ViewRecord;

// What a valuer is given besides the player and the technology: the bits of
// the technology kinds the player knows one of (bit 1 kind 2, bit 2 kind 3).
struct AiResearchView {
    uint32_t knownKinds;
};
using AiResearchValuer = int32_t (*)(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);

int32_t aiResearchNone(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);
int32_t aiResearchEconomy(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);
int32_t aiResearchBase(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);
int32_t aiResearchUpgrade(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);
int32_t aiResearchPlain(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);
int32_t aiResearchKindSet(uint32_t player, uint32_t tech, ViewRecord* view, const AiResearchView& known);

inline constexpr std::array<AiResearchValuer, 6> ResearchValuers{aiResearchNone,    aiResearchEconomy,
                                                                 aiResearchBase,    aiResearchUpgrade,
                                                                 aiResearchPlain,   aiResearchKindSet};

void aiChooseResearch(uint32_t player, ViewRecord* view);
int32_t aiRateResearchKind(const AiRatingProfile& profile, uint32_t player, uint32_t tech);
// The known-kinds bits of the player.
uint32_t aiKnownKinds(uint32_t player);
