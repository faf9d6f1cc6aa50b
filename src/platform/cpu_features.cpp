/*
 * Records processor abilities in CpuFeatures by adding bits, never clearing them.
 */
#include "platform/cpu_features.h"

#include "host/cpu.h"

uint32_t CpuFeatures = 0;

void appCpuFeatures() {
    if ((host::cpuid(1).edx & (1u << 23)) != 0) CpuFeatures |= kCpuHasMmx;
}
