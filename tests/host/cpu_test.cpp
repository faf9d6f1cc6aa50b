// The processor's AVX2 check: the same answer as the compiler's own
// processor query, and none under the fault that hides it.
#include "host/cpu.h"

#include <gtest/gtest.h>

#include "host/faults.h"

TEST(Cpu, TheAvx2CheckAgreesWithTheCompilersQueryAndTheFaultHidesIt) {
    host::setFault("no-avx2", false);
    __builtin_cpu_init();
    EXPECT_EQ(host::cpuHasAvx2(), __builtin_cpu_supports("avx2") != 0);
    host::setFault("no-avx2", true);
    EXPECT_FALSE(host::cpuHasAvx2());
    host::setFault("no-avx2", false);
}
