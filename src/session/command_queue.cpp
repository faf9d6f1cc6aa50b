/*
 * Keeps one global queue of outgoing commands and, by the network bits of netMode, either parks a
 * local command there for a later turn or runs its handler at once.
 */
#include "session/command_queue.h"

#include <string>

#include "host/trace.h"

#include "session/machine_role.h"

GameCommandQueue gameCommandQueue;

void cmdPost(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third) {
    // Togglepause, 0x370, from player 2 gets the code word 0x37002.
    commandQueuePost(gameCommandQueue,
                     {gameCommandCode(static_cast<uint32_t>(number), localPlayerIndex), first, second, third});
}

void cmdPop(CommandSlot& slot) { commandQueuePop(gameCommandQueue, slot); }

bool cmdIsQueued(GameCommandNumber number, uint32_t value) {
    if ((netMode & kNetModeNetwork) == 0) return false;
    return commandQueueHolds(gameCommandQueue, gameCommandCode(static_cast<uint32_t>(number), localPlayerIndex),
                             value);
}

void cmdIssue(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third) {
    // What the local player does, for the record of a run.
    for (const GameCommandInfo& info : kGameCommandTable) {
        // The seven route numbers share one name, so their trace lines look alike.
        if (info.number == number) host::trace("cmd:" + std::string(info.name));
    }
    if ((netMode & kNetModeNetwork) != 0) {
        cmdPost(number, first, second, third);
        return;
    }
    // Null for an unknown number or an empty row; the command then does nothing.
    GameCommandHandler* handler = cmdHandler(static_cast<uint32_t>(number));
    if (handler != nullptr) handler(static_cast<int32_t>(localPlayerIndex), first, second, third);
}

void cmdQueueClear() { gameCommandQueue = {}; }
