// The computer player's economy and army wishes: producers on resource
// deposits, stores, an energy building, a few basic types, combat units by
// three rating profiles, one of five terrain-dependent types and one of three
// extra types; and the rating of a unit type against a profile, which the
// research choice reuses. Every routine adds at most one or two wishes
// through aiAddWish; one that decides not to wish draws no random number,
// except the terrain and extra choices, which draw theirs whenever they run.
#pragma once

#include <array>
#include <cstdint>

struct UnitType;
struct ViewRecord;

// Weights: 0..7 weapon value against armour classes 0..7; 8 hit points;
// 9 maximum speed; 10 defend, 11 attack, 12 guard aptitude; 13 bonus of a
// mobile lead part; 14 base.
using AiRatingProfile = std::array<int32_t, 15>;
inline constexpr AiRatingProfile kAiGuardProfile{0,   128, 128, 128, 128, 128, 128, 128,
                                                 0,   512, 128, 0,   512, 4096, -4096};
inline constexpr AiRatingProfile kAiFactoryProfile{0,   512, 512, 512, 512, 640, 512, 0,
                                                   512, -64, 512, 256, 0,   -256, 0};
inline constexpr AiRatingProfile kAiAttackProfile{0,   384, 384, 384, 384, 448, 384, 512,
                                                  384, 192, 256, 512, 0,   4096, -4096};

// True when there is no room for n more units of energy demand.
bool aiEnergyRoom(int32_t n, uint32_t player);
int32_t aiRateType(const AiRatingProfile& profile, uint32_t player, const UnitType* type);
// The producible type with the greatest rating above 0 (the first on ties).
const UnitType* aiBestType(const AiRatingProfile& profile, uint32_t player);

void aiWishEconomy(uint32_t player);
void aiWishProducers(int32_t base, uint32_t type, uint32_t player, ViewRecord* view);
void aiWishStores(int32_t limit, uint32_t type, uint32_t player, ViewRecord* view);
void aiWishBasics(uint32_t player, ViewRecord* view);
void aiWishFactoryUnits(uint32_t player, ViewRecord* view);
void aiWishGuards(uint32_t player, ViewRecord* view);
void aiWishAttackers(uint32_t player, ViewRecord* view);
void aiWishDefence(uint32_t player, ViewRecord* view);
void aiWishExtras(uint32_t player, ViewRecord* view);

// The deposit a basic wish aims at: true with the range when one needs the
// player to reach out.
bool aiDepositSiteValue(uint32_t player, ViewRecord* view, int32_t& range);
bool aiTryDepositSite(uint32_t type, uint32_t cell, uint32_t player, ViewRecord* view);

struct AiChoice {
    uint32_t type;  // 0 = none
    uint32_t owned;  // of the candidates, how many are owned or planned
};
AiChoice aiChooseTerrainType(uint32_t player);
AiChoice aiChooseExtraType(uint32_t player);
