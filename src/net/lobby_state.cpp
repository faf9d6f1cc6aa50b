/*
 * Holds the storage of the shared network state, initialised at compile time, before any code
 * runs.
 */
#include "net/lobby_state.h"

constinit std::array<Participant, kMaxParticipants> participants{};
constinit std::atomic<uint32_t> participantCount{0};
constinit NetAddress hostAddress{};
constinit std::atomic<uint32_t> hostMachineId{0};
constinit std::atomic<uint32_t> hostWatchdog{0};
