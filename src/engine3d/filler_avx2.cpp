// The AVX2 build of the fillers' kernels: the walk and the span kernels of
// the SSE2 fillers compiled for the wider instruction set, which draws the
// same pixels and depths with fewer instructions (three-operand forms, and
// the few wider instructions the kernels take where the set has them).
//
// Every header the kernels need is read first, for the plain set; only what
// follows the target switch below is compiled for AVX2, in a namespace of
// its own, and it runs only where fillersAvx2Usable() says the processor
// and the system have the set.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/blend_weights.h"
#include "display/colour_table.h"
#include "display/display_state.h"
#include "display/sprite_set.h"
#include "engine3d/fillers.h"
#include "engine3d/rasteriser.h"
#include "engine3d/triangle_queue.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,fma,popcnt,lzcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,fma,popcnt,lzcnt")
#endif

#define FILL_WALK_NAMESPACE fill_avx2
#define FILL_KERNELS_AVX2 1
#include "engine3d/filler_walk.h"
#include "engine3d/filler_kernels.h"

constinit const FillerTable triFillers16Avx2 = kernelTable<FillTarget::screen16>();
constinit const FillerTable triFillers32Avx2 = kernelTable<FillTarget::screen32>();
constinit const FillerTable triFillersImageAvx2 = kernelTable<FillTarget::image>();

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
