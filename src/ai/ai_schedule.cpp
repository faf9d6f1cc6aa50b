/*
 * Sets up the computer opponent and drives its share of a simulation tick. aiInit fills aiBuffers
 * and aiParams and only then hooks tickStep into the player routines. Each later call reaches
 * aiTick, which classifies first, because the steps after it work on the lists, and then runs one
 * phase through the slots of aiRoutines. An economy step ends early once a building is placed or
 * parked wishes are tried; aiWishesParked in the player's record carries that state from one step
 * to the next.
 */
#include "ai/ai_schedule.h"

#include "ai/ai_diplomacy.h"
#include "ai/ai_economy.h"
#include "ai/ai_level.h"
#include "ai/ai_lists.h"
#include "ai/ai_military.h"
#include "ai/ai_research.h"
#include "ai/ai_placement.h"
#include "ai/ai_wishes.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/file_loaders.h"
#include "platform/le_bytes.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "session/session_control.h"
#include "world/class_methods.h"
#include "world/game_clock.h"
#include "world/players.h"

AiParams aiParams;
AiBuffers aiBuffers;

namespace {

char16_t AiParamsShortText[] = u"engine\\ki.dat: too short for the computer opponent's tuning values";

// The buffers and the tuning file are in the heap: when it goes they go
// too, and the next aiInit makes and loads them in the new one.
MemShutdownReset buffersReset{[] {
    // Only the pointers are forgotten, nothing is freed here. The nulls make allocateOnce allocate
    // again and keep aiInit from unloading a file that went with the old heap.
    aiBuffers = AiBuffers{};
    aiParams = AiParams{};
}};

// A buffer that lives as long as the heap; an earlier one is kept. (The
// heap's stop forgets the buffers and the tuning file loaded after them.)
Result<> allocateOnce(void*& block, uint32_t bytes) {
    memOnShutdown(buffersReset);
    if (block != nullptr) return {};
    Result<void*> fresh = memoryServices.memAlloc(bytes);
    if (!fresh) return failWith(fresh.error());
    std::memset(*fresh, 0, bytes);
    // Stored only after success, so a failed allocation leaves the pointer null and a later call
    // tries again.
    block = *fresh;
    return {};
}

void tickStep(uint32_t player) { aiTick(player, tickSession.view); }

}  // namespace

AiRoutines aiRoutines = {
    .aiAllocLists = aiAllocLists,
    .aiClassify = aiClassify,
    .aiControlUnits = aiControlUnits,
    .aiSendAttackGroup = aiSendAttackGroup,
    .aiCheckCapitulation = aiCheckCapitulation,
    .aiDiplomacy = aiDiplomacy,
    .aiPlaceBuildings = aiPlaceBuildings,
    .aiRestoreWishes = aiRestoreWishes,
    .aiParkWishes = aiParkWishes,
    .aiBuyWishes = aiBuyWishes,
    .aiClearWishes = aiClearWishes,
    .aiWishEconomy = aiWishEconomy,
    .aiWishProducers = aiWishProducers,
    .aiWishStores = aiWishStores,
    .aiWishBasics = aiWishBasics,
    .aiWishFactoryUnits = aiWishFactoryUnits,
    .aiWishGuards = aiWishGuards,
    .aiWishAttackers = aiWishAttackers,
    .aiWishDefence = aiWishDefence,
    .aiWishExtras = aiWishExtras,
    .aiChooseResearch = aiChooseResearch,
};

int32_t aiParam(uint32_t offset) {
    // Testing offset > size first keeps the unsigned subtraction from wrapping. With a size of
    // 0x1fc, offset 0x1f8 leaves exactly 4 bytes and is read; 0x1fa leaves 2 and gives 0.
    if (aiParams.bytes == nullptr || offset > aiParams.size || aiParams.size - offset < 4) return 0;
    return static_cast<int32_t>(loadLe32(aiParams.bytes + offset));
}

void aiParamsEncode(std::span<const int32_t> values, std::span<uint8_t> destination) {
    // Only whole values are written: a 10-byte destination takes two, and its last 2 bytes keep
    // what they held.
    for (size_t i = 0; i < values.size() && 4 * i + 4 <= destination.size(); ++i) {
        storeLe32(destination.data() + 4 * i, static_cast<uint32_t>(values[i]));
    }
}

Result<> aiInit() {
    if (Result<> lists = aiRoutines.aiAllocLists(); !lists) return lists;
    if (Result<> r = allocateOnce(aiBuffers.wishList, kAiWishListBytes); !r) return r;
    if (Result<> r = allocateOnce(aiBuffers.attackGroup, kAiAttackGroupBytes); !r) return r;

    char16_t name[sizeof kAiParamsFile / sizeof(char16_t)];
    std::memcpy(name, kAiParamsFile, sizeof name);
    const Result<LoadedFile> file = fileLoadSized(name);
    if (!file) return failWith(file.error());
    if (file->size < kAiParamsMinBytes) {
        fileUnload(file->data);
        errSetArgLine(0, kAiParamsFile);
        return failWith(errReadyText(AiParamsShortText));
    }
    // The old file goes only now that the new one has passed its size check, so the failures above
    // leave aiParams usable.
    if (aiParams.bytes != nullptr) fileUnload(const_cast<uint8_t*>(aiParams.bytes));
    aiParams = {.bytes = static_cast<const uint8_t*>(file->data), .size = file->size};
    aiInstallRoutines();
    return {};
}

// Window 0 belongs to no computer player, since aiTick turns player 0 away. Tick 83 gives 83 >> 3
// = 10 and 10 & 7 = 2, so it is player 2's; bit 6 is set, so it is an economy tick.
bool aiPlayersTurn(uint32_t tickCount, uint32_t player) { return ((tickCount >> kAiWindowShift) & 7u) == player; }

AiPhase aiPhaseOf(uint32_t tickCount) {
    return ((tickCount >> kAiRoundShift) & 1u) == 0 ? AiPhase::Military : AiPhase::Economy;
}

void aiTick(uint32_t player, ViewRecord* view) {
    const uint32_t tick = simClock.TickCount;
    if (player == 0 || player >= kPlayerCount || !aiPlayersTurn(tick, player)) return;
    aiRoutines.aiClassify(player, view);

    if (aiPhaseOf(tick) == AiPhase::Military) {
        aiRoutines.aiControlUnits(player, view);
        aiRoutines.aiSendAttackGroup();
        return;
    }

    aiRoutines.aiCheckCapitulation(player);
    aiRoutines.aiDiplomacy(player, view);
    if (aiRoutines.aiPlaceBuildings(player, view)) return;

    PlayerRecord& record = playerWorld.records[player];
    // With an alert countdown at 50 or more the parked wishes wait and fresh ones are made below.
    // In quiet times they come first: while none of them can be ordered the mark stays, and no
    // fresh wishes are gathered.
    if (record.aiWishesParked != 0 && record.alert1Countdown < kAiAlertQuiet &&
        record.alert2Countdown < kAiAlertQuiet) {
        aiRoutines.aiRestoreWishes(player);
        if (!aiRoutines.aiBuyWishes(player)) record.aiWishesParked = 0;
        return;
    }

    // Wishes accumulate from here to the purchase, so the list must be emptied first. The order of
    // the calls matters: it settles which random number a wish draws, and a full list takes no new
    // entries.
    aiRoutines.aiClearWishes();
    aiRoutines.aiWishEconomy(player);
    aiRoutines.aiWishProducers(aiParam(kAiParamProducerA), 330, player, view);
    aiRoutines.aiWishProducers(aiParam(kAiParamProducerB), 332, player, view);
    aiRoutines.aiWishStores(aiParam(kAiParamStoreA), 331, player, view);
    aiRoutines.aiWishStores(aiParam(kAiParamStoreB), 333, player, view);
    aiRoutines.aiWishBasics(player, view);
    aiRoutines.aiWishFactoryUnits(player, view);
    aiRoutines.aiWishGuards(player, view);
    aiRoutines.aiWishAttackers(player, view);
    aiRoutines.aiWishDefence(player, view);
    aiRoutines.aiWishExtras(player, view);
    aiRoutines.aiChooseResearch(player, view);
    if (aiRoutines.aiBuyWishes(player)) {
        // Parking takes the front of the list, which aiBuyWishes has just sorted. An empty list
        // makes it answer false, so the mark is never set for nothing.
        aiRoutines.aiParkWishes(player);
        record.aiWishesParked = kAiWishesParkedMark;
    }
}

void aiInstallRoutines() {
    playerRoutines.aiTick.set(tickStep);
    classRoutines.aiControlBuilder.set(aiControlBuilder);
    sessionRoutines.aiInitLevel.set(aiInitLevel);
}
