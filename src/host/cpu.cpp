#include "host/cpu.h"

#include <cpuid.h>

#include "host/faults.h"

namespace host {

CpuidResult cpuid(uint32_t leaf) {
    CpuidResult r{0, 0, 0, 0};
    if (__get_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) return {0, 0, 0, 0};
    if (leaf == 1 && fault("no-mmx")) r.edx &= ~(1u << 23);
    return r;
}

}  // namespace host
