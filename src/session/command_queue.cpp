#include "session/command_queue.h"

#include <string>

#include "host/trace.h"
#include "session/machine_role.h"

GameCommandQueue gameCommandQueue;

void cmdPost(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third) {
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
    // What the player ordered, for the record of the run (whole-program
    // tests read it): the command's name and its three words as signed
    // numbers, coordinates being signed.
    if (const std::optional<uint32_t> row = gameCommandRow(static_cast<uint32_t>(number))) {
        std::string line = "command:";
        line.append(kGameCommandTable[*row].name);
        for (const uint32_t word : {first, second, third}) line += " " + std::to_string(static_cast<int32_t>(word));
        host::trace(line);
    }
    if ((netMode & kNetModeNetwork) != 0) {
        cmdPost(number, first, second, third);
        return;
    }
    GameCommandHandler* handler = cmdHandler(static_cast<uint32_t>(number));
    if (handler != nullptr) handler(static_cast<int32_t>(localPlayerIndex), first, second, third);
}

void cmdQueueClear() { gameCommandQueue = {}; }
