// The computer player's diplomacy: in every economy step it reviews its
// relation to every other player still in the game and, at random moments,
// proposes, accepts or refuses a closer relation through the same handlers
// human players reach by game commands, called directly with player -1.
// Whether a closer relation is acceptable depends on the level's game
// options, the current relation and a forecast of the mission conditions as
// if the two players' groups stood together and everybody else were gone.
// Every test draws its random number whether it acts or not.
#pragma once

#include <cstdint>

struct ViewRecord;

// Level game options as the diplomacy reads them.
inline constexpr uint32_t kAiNoDiplomacy = 0x4;
inline constexpr uint32_t kAiNoPact = 0x2;      // relations of 4 and more unacceptable
inline constexpr uint32_t kAiNoAlliance = 0x1;  // relations of 8 and more unacceptable

// The proposal masks: a test acts when the masked random number is 0x55.
// The proposing mask 0x17f has eight bits set, so a player without grudge
// proposes with a chance of 1 in 256.
inline constexpr uint32_t kAiProposeMask = 0x17f;
inline constexpr uint32_t kAiAcceptMask = 0x7f;
inline constexpr uint32_t kAiProposeGrudgeMask = 0x3ff;
inline constexpr uint32_t kAiAcceptGrudgeMask = 0x1ff;
inline constexpr uint32_t kAiGrudgeLimit = 0x20;

void aiDiplomacy(uint32_t player, ViewRecord* view);
// True when a closer relation with the other player is acceptable.
bool aiAllianceAcceptable(uint32_t other, uint32_t player);
uint32_t aiAllianceMask(uint32_t x);
// True when the forecast for x, with the players of the mask together, is
// not a win.
bool aiWouldLose(uint32_t x, uint32_t mask);
bool aiProposalReceived(uint32_t other, uint32_t player);
void aiMaybePropose(uint32_t other, uint32_t player);
void aiMaybeAccept(uint32_t other, uint32_t player);
void aiMaybeRefuse(uint32_t other, uint32_t player);
