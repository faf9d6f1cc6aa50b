// A digest of the simulated world: one 64-bit number that two machines (or
// two runs) of the same game share tick for tick as long as their
// simulations agree. Tests compare it; the program can write it to its
// trace, so separate processes can be compared line by line.
//
// It covers the pools (units, objects, shots, effects, and of the scene
// nodes what the simulation sets), the players, the movement grid, the
// map's heights and visibility bytes, the tick count and the shared random
// generator's state. It leaves out what each machine has of its own: the
// nodes' colours, looks, light slots and the in-sight, known and fading
// flags of the local view, the drawn and changed marks of the drawing, the fog's
// seen-without-sight bit (set only where the local player shares the
// owner's sight), the fog brightness and build-area tint of the cells,
// the players' colour numbers (the local side moves one of them) and the
// portraits.
//
// Main thread only, inside the game lock (it reads the running world).
#pragma once

#include <cstdint>
#include <string>

struct ViewRecord;

// The digest of the world the view shows (the pools are the running
// game's; a view without a node pool or map leaves those parts out).
uint64_t worldDigest(const ViewRecord* view);
// "digest-parts:<tick>" and each part's own digest ("units=<hex>" ...):
// where two machines' digests differ, the first part that differs.
std::string worldDigestPartsLine(const ViewRecord* view);
// "digest:<tick>:<16 hex digits>".
std::string worldDigestLine(uint32_t tick, uint64_t digest);
// Appends the line of the current tick (TickCount) to the host trace and
// returns the digest.
uint64_t worldTraceDigest(const ViewRecord* view);
