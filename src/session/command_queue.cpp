#include "session/command_queue.h"

#include "session/machine_role.h"

GameCommandQueue gameCommandQueue;

void cmdPost(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third) {
    GameCommandQueue& queue = gameCommandQueue;
    if (queue.count >= kGameCommandQueueLength) return;
    queue.entries[queue.count] = {gameCommandCode(static_cast<uint32_t>(number), localPlayerIndex), first, second, third};
    ++queue.count;
}

void cmdPop(CommandSlot& slot) {
    GameCommandQueue& queue = gameCommandQueue;
    if (queue.count == 0) {
        slot.command.code = 0;
        return;
    }
    // A count beyond the entries could only come from a fault elsewhere;
    // clamping keeps the moves inside the array.
    const uint32_t count = queue.count < kGameCommandQueueLength ? queue.count : kGameCommandQueueLength;
    slot.command = queue.entries[0];
    for (uint32_t i = 1; i < count; ++i) queue.entries[i - 1] = queue.entries[i];
    queue.count = count - 1;
}

bool cmdIsQueued(GameCommandNumber number, uint32_t value) {
    if ((netMode & kNetModeNetwork) == 0) return false;
    const GameCommandQueue& queue = gameCommandQueue;
    const uint32_t code = gameCommandCode(static_cast<uint32_t>(number), localPlayerIndex);
    const uint32_t count = queue.count < kGameCommandQueueLength ? queue.count : kGameCommandQueueLength;
    for (uint32_t i = 0; i < count; ++i) {
        const GameCommand& queued = queue.entries[i];
        if (queued.code != code) continue;
        if (queued.first == value || queued.second == value || queued.third == value) return true;
    }
    return false;
}

void cmdIssue(GameCommandNumber number, uint32_t first, uint32_t second, uint32_t third) {
    if ((netMode & kNetModeNetwork) != 0) {
        cmdPost(number, first, second, third);
        return;
    }
    GameCommandHandler* handler = cmdHandler(static_cast<uint32_t>(number));
    if (handler != nullptr) handler(static_cast<int32_t>(localPlayerIndex), first, second, third);
}

void cmdQueueClear() { gameCommandQueue = {}; }
