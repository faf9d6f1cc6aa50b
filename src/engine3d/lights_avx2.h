// The AVX2 build of the terrain lights' sum over a band (see lights.h). Runs
// only where lightPathUsable(LightPath::avx2) says the processor has the set.
#pragma once

#include "engine3d/lights.h"

void lightAccumulateBandAvx2(const LightBand& band, const Vec3& viewPosition, LightChannels& accumulator);
