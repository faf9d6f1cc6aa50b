// The processor's CPUID instruction. Headless fault "no-mmx" hides the MMX
// bit, so tests reach the game's refusal to run without it.
#pragma once

#include <cstdint>

namespace host {

struct CpuidResult {
    uint32_t eax, ebx, ecx, edx;
};

CpuidResult cpuid(uint32_t leaf);

}  // namespace host
