// A sine table in the engine's layout for the codec tests: entry j holds
// 2^28 sin(2 pi (j - 16384) / 65536), rounded.
#pragma once

#include <cstdint>
#include <span>

#include "media/codec.h"

std::span<const int32_t, kCodecSineEntries> referenceSineTable();
