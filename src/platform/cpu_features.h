// What the processor offers. Bit 0: MMX.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCpuHasMmx = 0x1;

extern uint32_t CpuFeatures;

// Asks the processor (CPUID leaf 1) and sets the MMX bit when edx bit 23 is set.
void appCpuFeatures();
