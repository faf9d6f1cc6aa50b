/*
 * Answers processor feature questions through CPUID; named faults can make a feature look absent.
 */
#include "host/cpu.h"

#include <cpuid.h>

#include "host/faults.h"

namespace host {

CpuidResult cpuid(uint32_t leaf) {
    CpuidResult r{0, 0, 0, 0};
    // A leaf the processor does not support gives all zeros, so every feature bit reads as
    // missing.
    if (__get_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return {0, 0, 0, 0};
    if (leaf == 1 && fault("no-mmx")) r.edx &= ~(1u << 23);
    return r;
}

bool cpuHasAvx2() {
    if (fault("no-avx2")) return false;
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool osSaves = (ecx & (1u << 27)) != 0;  // OSXSAVE
    const bool avx = (ecx & (1u << 28)) != 0;
    // This test must come before xgetbv, which raises an invalid opcode exception when OSXSAVE is
    // clear.
    if (!osSaves || !avx) return false;
    // XCR0: the system saves the SSE (bit 1) and the upper AVX (bit 2) state.
    uint32_t xcrLow = 0, xcrHigh = 0;
    __asm__ volatile("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    if ((xcrLow & 6u) != 6u) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    // Leaf 7, subleaf 0 reports AVX2 in EBX bit 5.
    return (ebx & (1u << 5)) != 0;
}

}  // namespace host
