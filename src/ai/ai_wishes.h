// The computer player's wish list and its purchases: wishes with
// random-weighted priorities are added and merged, sorted, priced, matched
// with an idle producer and ordered through the game-command handlers,
// called directly with player -1. When nothing could be bought the three
// best wishes are parked in the PlayerRecord (saved with the game) and tried
// again at the next quiet economy step.
//
// Main thread only, inside the simulation tick; every random number comes
// from the shared generator (one per aiAddWish, whatever it adds).
#pragma once

#include <cstdint>
#include <span>

// One wish, 8 bytes as the PlayerRecord stores three of them.
struct AiWish {
    uint32_t head;  // bits 0-3 kind, bits 4-31 priority
    uint32_t what;  // bits 0-15 type id or technology, bits 16-31 merged count

    [[nodiscard]] uint32_t kind() const { return head & 0xfu; }
    [[nodiscard]] uint32_t priority() const { return head >> 4; }
    [[nodiscard]] uint32_t id() const { return what & 0xffffu; }
    [[nodiscard]] uint32_t count() const { return what >> 16; }
};
static_assert(sizeof(AiWish) == 8);

inline constexpr uint32_t kAiWishUnit = 0;      // a unit type
inline constexpr uint32_t kAiWishBuilding = 1;  // a unit type as well
inline constexpr uint32_t kAiWishResearch = 2;  // a technology
inline constexpr uint32_t kAiWishCapacity = 128;
inline constexpr uint32_t kAiParkedWishes = 3;
inline constexpr uint32_t kAiUnknownCost = 0x7fffffff;

// The list's entries (in the shared wish-list block of aiInit; empty
// before it).
std::span<AiWish> aiWishes();

void aiClearWishes();
void aiAddWish(uint32_t id, int32_t range, uint32_t kind);
void aiSortWishes();
uint32_t aiWishCost(const AiWish& wish);
// True when something can carry the wish out now.
bool aiProducerExists(const AiWish& wish, uint32_t player);
void aiOrderWish(const AiWish& wish, uint32_t player);
// True when no wish was ordered (an empty list orders nothing and gives
// false).
bool aiBuyWishes(uint32_t player);
void aiParkWishes(uint32_t player);
void aiRestoreWishes(uint32_t player);
// The producers of the kinds already given an order in this purchase.
uint32_t aiServedProducers();

