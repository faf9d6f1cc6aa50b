// The two random generators: the private one that only this machine advances,
// and the shared one that every machine of a network game seeds alike.
//
// Both are the same generator on their own 32-bit state. The game logic draws
// through the RandomServices slot `randNext`, which holds the private
// generator until a network game switches it to the shared one; display,
// films, menus and network code call randNextMain directly so they never
// advance the shared sequence.
#pragma once

#include <cstdint>

// The states at every start of the program.
inline constexpr uint32_t kRandMainStart = 0x198f;
inline constexpr uint32_t kRandSharedStart = 0;

uint32_t randNextMain();
uint32_t randNextShared();

// Sets the state of both generators, so they give the same sequence.
void randSeed(uint32_t value);

// The shared generator's state, which the host sends out as the common seed.
uint32_t randSharedState();

// Put randNextShared, or randNextMain again, into the RandomServices slot.
void randUseShared();
void randUseMain();
