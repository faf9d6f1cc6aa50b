// What frames a level for the computer opponent: the normalising tables the
// unit-type rating and the research choice use, rebuilt from the level's
// unit types and technologies at every level start and after a saved game
// is loaded; and the capitulation test at the start of every economy step: a
// player that had a base and has lost it destroys everything it owns.
#pragma once

#include <cstdint>

#include "world/object_types.h"

struct AiLevelTables {
    int32_t maxHitPoints[kArmourClasses];  // at least 1
    int32_t maxSpeed;                      // 0 when no buildable type moves
    uint32_t kind2Techs[8];                // 256-bit sets
    uint32_t kind3Techs[8];
};
extern AiLevelTables aiLevelTables;

// PlayerRecord aiBaseFlags bit: the player has had a base.
inline constexpr uint32_t kAiHadBase = 0x1;

void aiInitLevel();
void aiCheckCapitulation(uint32_t player);
// True when the player has a base by the lists of the current step.
bool aiHasBase();
