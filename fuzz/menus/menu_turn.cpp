// Hostile menu slots and turns, read as the host and a client read them and
// executed through the menu handlers, alone and in every network role. A
// command that reaches the executor must be a known menu number of a player
// the reader allowed; the handlers must take any arguments without a fault.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "menus/menu_handlers.h"
#include "session/machine_role.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (menuCmdInstallHandlers(), true);
    (void)installed;
    if (size == 0) return 0;
    // The first byte picks the sender, the allowed players and the role.
    const uint8_t choice = data[0];
    const std::vector<uint8_t> message(data + 1, data + size);
    netMode = choice >> 5 & 3;
    localPlayerIndex = choice >> 2 & 7;

    const uint32_t sender = choice & 0x0f;
    CommandVerdict verdict{};
    if (const auto slot = menuCmdReadClientSlot(message, sender, &verdict)) {
        if ((verdict == CommandVerdict::accepted) != (slot->command.code != 0)) std::abort();
        if (slot->command.code != 0 && (!menuCommandRow(gameCommandNumber(slot->command)) ||
                                        gameCommandPlayer(slot->command) != sender)) {
            std::abort();
        }
        (void)menuCmdExecute(slot->command);
    }

    const uint32_t allowed = (choice & 0x80) ? kAllCommandPlayers : choice;
    std::array<CommandSlot, kMaxTurnSlots> slots{};
    if (const auto count = menuCmdReadTurnSlots(message, allowed, slots)) {
        if (*count == 0 || *count > kMaxTurnSlots || size_t{*count} * kCommandSlotSize > message.size()) std::abort();
        for (uint32_t i = 0; i < *count; ++i) (void)menuCmdExecute(slots[i].command);
    }
    menuCmdQueueClear();
    netMode = 0;
    localPlayerIndex = 0;
    return 0;
}
