// The service tables: their defaults, and replacing, hooking and comparing slots.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/no_device.h"
#include "platform/services.h"

namespace {

TEST(ServiceTables, SoundWithoutDeviceSucceedsAndPlaysNothing) {
    const auto loaded = soundServices.sndLoadSample("sam", 3);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, kSoundNoDeviceObject);
    const auto created = soundServices.sndCreateSample(nullptr, 2, 16, 22050, 0);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(*created, kSoundNoDeviceObject);

    // Code that kept the placeholder object works on unchanged.
    const auto voice = soundServices.sndPlay(*loaded, 0x8000, 0x8000);
    ASSERT_TRUE(voice.has_value());
    EXPECT_EQ(*voice, 0u);
    EXPECT_TRUE(soundServices.sndPlayLoop(*loaded, 0, 0).has_value());
    EXPECT_FALSE(soundServices.sndIsPlaying(*voice));
    EXPECT_TRUE(soundServices.sndStopVoice(*voice).has_value());
    EXPECT_TRUE(soundServices.sndStopAll().has_value());
    soundServices.sndSetVoiceLevels(*voice, 1, 2);
    const SoundLevels reserved = soundServices.sndReserved(7);
    EXPECT_EQ(reserved.first, 0u);
    EXPECT_EQ(reserved.second, 0u);
    EXPECT_TRUE(soundServices.sndFreeSample(*loaded).has_value());
    EXPECT_TRUE(soundServices.sndDestroySample(*created).has_value());
}

TEST(ServiceTables, NetworkWithoutWinsockHasNoDevice) {
    EXPECT_EQ(netProviderState.count, 0u);
    EXPECT_EQ(netServices.netSelectProvider(0).error(), 0x2bu);
    EXPECT_EQ(netServices.netOpen(929).error(), 0x2bu);

    const NetAddress anywhere{2, 0, 0, {}};
    EXPECT_TRUE(netServices.netSend("x", 1, anywhere).has_value());
    char buffer[256];
    NetAddress sender{};
    EXPECT_FALSE(netServices.netReceive(buffer, sizeof buffer, &sender).has_value());
    NetAddress parsed{};
    EXPECT_FALSE(netServices.netAddrFromText(u"127.0.0.1", &parsed));
    char16_t text[32] = u"untouched";
    netServices.netAddrToText(anywhere, text);
    EXPECT_EQ(text[0], u'\0');
    netServices.netClose();
    netServices.netReleaseProvider();
}

// Reports every slot that does not hold what it holds at program start, and
// ends the process with their number.
[[noreturn]] void exitWithSlotsNotAsAtStart() {
    const std::pair<const char*, bool> checks[] = {
        {"memAlloc", memoryServices.memAlloc.empty()},
        {"fileOpen", fileServices.fileOpen.empty()},
        {"errCheck", errorServices.errCheck.empty()},
        {"sndPlay", soundServices.sndPlay.holds(sndStubPlay)},
        {"netOpen", netServices.netOpen.holds(netStubOpen)},
    };
    int wrong = 0;
    for (const auto& [name, asAtStart] : checks) {
        if (!asAtStart) std::fprintf(stderr, "not as at start: %s\n", name);
        wrong += asAtStart ? 0 : 1;
    }
    std::fprintf(stderr, "%d slots not as at start\n", wrong);
    std::_Exit(wrong);
}

// What the tables hold at program start, looked at in a fresh copy of the
// test program: earlier cases of this process have run start routines.
TEST(ServiceTablesDeathTest, TablesStartEmptyWhereStartRoutinesFillThem) {
    EXPECT_EXIT(exitWithSlotsNotAsAtStart(), testing::ExitedWithCode(0), "0 slots not as at start");
}

int calls = 0;
Slot<int(int)> chainSlot;
Slot<int(int)>::Routine previousInChain = nullptr;

int baseRoutine(int v) {
    ++calls;
    return v + 1;
}

int hookRoutine(int v) {
    // A hook calls what it replaced first and builds on its result.
    const int r = previousInChain(v);
    return r * 10;
}

TEST(ServiceTables, SlotsAreReplacedHookedAndCompared) {
    calls = 0;
    chainSlot.set(baseRoutine);
    EXPECT_TRUE(chainSlot.holds(baseRoutine));
    EXPECT_EQ(chainSlot(1), 2);

    previousInChain = chainSlot.hook(hookRoutine);
    EXPECT_EQ(previousInChain, &baseRoutine);
    EXPECT_TRUE(chainSlot.holds(hookRoutine));
    EXPECT_FALSE(chainSlot.holds(baseRoutine));
    EXPECT_EQ(chainSlot(1), 20);
    EXPECT_EQ(calls, 2);

    // Installed a second time, a hook keeps what it replaced the first time
    // instead of itself (which would call itself for ever).
    chainSlot.set(baseRoutine);
    previousInChain = nullptr;
    chainSlot.hookOnce(hookRoutine, previousInChain);
    chainSlot.hookOnce(hookRoutine, previousInChain);
    EXPECT_EQ(previousInChain, &baseRoutine);
    EXPECT_EQ(chainSlot(1), 20);
}

}  // namespace
