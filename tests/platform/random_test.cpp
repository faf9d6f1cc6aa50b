// The private and the shared random generators.
#include "platform/random.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/services.h"

namespace {

TEST(Random, FreshProcessStartsBothGeneratorsAtTheirBuiltInStates) {
    EXPECT_EXIT(
        {
            const bool ok = randSharedState() == 0 && randNextMain() == 0xd2ee31aeu &&
                            randNextMain() == 0x5421d998u && randNextShared() == 0x19435au &&
                            randomServices.randNext.holds(randNextMain);
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Random, SequencesAreTheWrittenOnes) {
    randSeed(kRandMainStart);
    EXPECT_EQ(randNextMain(), 0xd2ee31aeu);
    EXPECT_EQ(randNextMain(), 0x5421d998u);
    randSeed(0x198f);
    EXPECT_EQ(randNextShared(), 0xd2ee31aeu);
    // The state kept is not the number returned, so both are pinned: a change to either step shows
    // here.
    EXPECT_EQ(randSharedState(), 0x6cc6b9u);

    randSeed(kRandSharedStart);
    EXPECT_EQ(randNextShared(), 0x19435au);
    EXPECT_EQ(randSharedState(), 0xd6au);
}

TEST(Random, AfterASeedBothGeneratorsGiveTheSameSequence) {
    for (uint32_t seed : {0u, 1u, 0x198fu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        // One seed sets both generators, so they can be compared call by call, from zero up to all
        // bits set.
        randSeed(seed);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(randNextMain(), randNextShared()) << i;
    }
}

TEST(Random, TheSlotSwitchesBetweenTheGeneratorsAndOnlyAdvancesItsOwn) {
    // Equal seeds let each generator serve as the measure of the other: a number drawn through the
    // slot must be the next one of the generator left alone.
    randSeed(42);
    randUseShared();
    EXPECT_TRUE(randomServices.randNext.holds(randNextShared));
    const uint32_t fromSlot = randomServices.randNext();
    const uint32_t sharedAfter = randSharedState();
    // The private generator was not advanced: it still gives the first number.
    EXPECT_EQ(randNextMain(), fromSlot);
    EXPECT_EQ(randSharedState(), sharedAfter);

    randUseMain();
    EXPECT_TRUE(randomServices.randNext.holds(randNextMain));
    // Both generators have given one number by now, so this is the second of the sequence, and the
    // shared one must still have its own second to give.
    const uint32_t mainNext = randomServices.randNext();
    EXPECT_EQ(randNextShared(), mainNext);
}

}  // namespace
