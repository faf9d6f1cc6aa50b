// Hostile command slots: a client's slot message as the host reads it, and a
// turn packet as a client reads it, then executed the way a turn runs. Every
// command that reaches a handler must be a known number of a player the
// reader allowed; a slot read must write back to the bytes it came from.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "session/game_command.h"

namespace {

uint32_t allowedNow = 0;

void checkedHandler(int32_t player, uint32_t, uint32_t, uint32_t) {
    if (player < 0 || player >= int32_t{kMaxCommandPlayers} || (allowedNow & (1u << player)) == 0) std::abort();
}

void installHandlers() {
    for (const GameCommandInfo& info : kGameCommandTable) cmdSetHandler(info.number, checkedHandler);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (installHandlers(), true);
    (void)installed;
    if (size == 0) return 0;
    // The first byte picks the sender and the set of allowed players; the
    // rest is the message, in a buffer of its own size so reads past it are caught.
    const uint8_t choice = data[0];
    const std::vector<uint8_t> message(data + 1, data + size);

    if (const auto slot = commandSlotRead(message)) {
        std::array<uint8_t, kCommandSlotSize> back{};
        commandSlotWrite(*slot, back);
        if (std::memcmp(back.data(), message.data(), kCommandSlotSize) != 0) std::abort();
    }

    const uint32_t sender = choice & 0x0f;  // 8..15: a sender outside the players
    allowedNow = sender < kMaxCommandPlayers ? 1u << sender : 0;
    CommandVerdict verdict{};
    if (const auto slot = cmdReadClientSlot(message, sender, &verdict)) {
        if ((verdict == CommandVerdict::accepted) != (slot->command.code != 0)) std::abort();
        (void)cmdExecute(slot->command);
    }

    allowedNow = (choice & 0x80) ? kAllCommandPlayers : choice;
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    if (const auto count = cmdReadTurnSlots(message, allowedNow, slots)) {
        if (*count == 0 || *count > kMaxTurnSlots || size_t{*count} * kCommandSlotSize > message.size()) std::abort();
        for (uint32_t i = 0; i < *count; ++i) (void)cmdExecute(slots[i].command);
    }
    return 0;
}
