#include "session/session_control.h"

#include <algorithm>

uint32_t sessionFlags = 0;
uint32_t gameSpeed = 1;
LockWord gameLock = 0;
ViewRecord* sessionView = nullptr;
int32_t missionResult = -1;
uint32_t missionWon = 0;

std::array<PlayerControlBlock, kControlBlocks> controlBlockStore{};
std::array<PlayerControlBlock*, kControlBlocks> controlBlocks{};

PlayerControlBlock* controlBlockOf(int32_t player) {
    if (player < 0 || static_cast<uint32_t>(player) >= kControlBlocks) return nullptr;
    return controlBlocks[static_cast<uint32_t>(player)];
}

void controlBlocksClear() {
    controlBlockStore.fill(PlayerControlBlock{});
    controlBlocks.fill(nullptr);
}

PlayerControlBlock* controlBlockAssign(uint32_t player, uint32_t side, const char16_t* name) {
    if (player >= kControlBlocks || controlBlocks[player] != nullptr) return nullptr;
    for (PlayerControlBlock& block : controlBlockStore) {
        const bool taken = std::find(controlBlocks.begin(), controlBlocks.end(), &block) != controlBlocks.end();
        if (taken) continue;
        block = PlayerControlBlock{};
        block.side = side & 7;
        block.speedWish = 1;
        if (name != nullptr) {
            for (uint32_t i = 0; i + 1 < kControlNameUnits && name[i] != 0; ++i) block.name[i] = name[i];
        }
        controlBlocks[player] = &block;
        return &block;
    }
    return nullptr;
}
