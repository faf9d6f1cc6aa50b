/*
 * Finds the handler slot of a menu command number through menuCommandRow and leaves queueing,
 * running and wire reading to the shared command functions. In network play menuCmdIssue only puts
 * a choice into menuCommandQueue, and the choice takes effect when menuCmdExecute runs it;
 * otherwise the handler has finished before menuCmdIssue returns. The slots start empty, so
 * handlers must be installed before the first command runs.
 */
#include "menus/menu_command.h"

#include "session/machine_role.h"

constinit std::array<Slot<MenuCommandHandler>, kMenuCommandCount> menuCommandHandlers{};
MenuCommandQueue menuCommandQueue;

bool menuCmdSetHandler(MenuCommandNumber number, MenuCommandHandler* handler) {
    const std::optional<uint32_t> row = menuCommandRow(static_cast<uint32_t>(number));
    if (!row) return false;
    menuCommandHandlers[*row].set(handler);
    return true;
}

MenuCommandHandler* menuCmdHandler(uint32_t number) {
    const std::optional<uint32_t> row = menuCommandRow(number);
    if (!row) return nullptr;
    return menuCommandHandlers[*row].get();
}

bool menuCmdExecute(const MenuCommand& command) { return commandRun(menuCommandHandlers, menuCommandRow, command); }

void menuCmdPost(MenuCommandNumber number, uint32_t a, uint32_t b, uint32_t c) {
    // For example, menuCmdReady (0x160) posted by player 2 gets the code 0x160 << 8 | 2 = 0x16002.
    commandQueuePost(menuCommandQueue, {gameCommandCode(static_cast<uint32_t>(number), localPlayerIndex), a, b, c});
}

void menuCmdPop(CommandSlot& slot) { commandQueuePop(menuCommandQueue, slot); }

void menuCmdIssue(MenuCommandNumber number, uint32_t a, uint32_t b, uint32_t c) {
    if ((netMode & kNetModeNetwork) != 0) {
        menuCmdPost(number, a, b, c);
        return;
    }
    // A number without a row and a row without a handler both give null here, and the command is
    // dropped without a report.
    MenuCommandHandler* handler = menuCmdHandler(static_cast<uint32_t>(number));
    if (handler != nullptr) handler(static_cast<int32_t>(localPlayerIndex), a, b, c);
}

void menuCmdQueueClear() { menuCommandQueue = {}; }

std::optional<CommandSlot> menuCmdReadClientSlot(std::span<const uint8_t> message, uint32_t senderPlayer,
                                                 CommandVerdict* verdict) {
    return commandReadClientSlot(kMenuCommandScheme, message, senderPlayer, verdict);
}

std::optional<uint32_t> menuCmdReadTurnSlots(std::span<const uint8_t> message, uint32_t allowedPlayers,
                                             std::span<CommandSlot, kMaxTurnSlots> slots) {
    return commandReadTurnSlots(kMenuCommandScheme, message, allowedPlayers, slots);
}
