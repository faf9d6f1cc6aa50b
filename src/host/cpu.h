// The processor's CPUID instruction. Headless fault "no-mmx" hides the MMX
// bit, so tests reach the game's refusal to run without it.
#pragma once

#include <cstdint>

namespace host {

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

CpuidResult cpuid(uint32_t leaf);

// Whether the processor has AVX2 and the system keeps the 256-bit
// registers across switches (CPUID leaves 1 and 7, XGETBV). Headless fault
// "no-avx2" says it has not.
bool cpuHasAvx2();

}  // namespace host
