// The AVX2 build of the terrain lights' sum over a band (see lights.h). Runs
// only where lightPathUsable(LightPath::avx2) says the processor has the set.
#pragma once

#include "engine3d/lights.h"

// The entries of a non-empty box, written to `to` (not `from`) from its
// start; the count they take, `to` not yet ended.
// The lights of `view` near the sphere, whole steps of four of them only,
// written to `to` from its start; the count written.
uint32_t lightSelectNearAvx2(const LightList& view, int32_t x, int32_t y, int32_t z, int32_t radius, LightList& to);
uint32_t lightBandSelectAvx2(const LightBand& from, const LightBox& box, LightBand& to);
void lightAccumulateBandAvx2(const LightBand& band, const Vec3& viewPosition, LightChannels& accumulator);
