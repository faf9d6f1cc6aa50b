// The Direct3D part of a mode set on a Direct3D device entry: Direct3D, the
// depth buffer on the drawing surface, the device, its viewport, the texture
// formats and the device's render states.
#pragma once

#include <cstdint>

#include "display/ddraw_state.h"

// Runs after the drawing surface and the screen format are in place; each
// call whose result is tested adds one to `steps` when it succeeds. Returns 0,
// or the error of the failing step: 0x1d Direct3D and the tested render
// states, 0x1e the depth buffer, 0x1f the device, 0x20 the viewport, 0x21 the
// texture formats (no opaque or no alpha format among them). What was made
// stays in ddrawState until ddrawReleaseSurfaces.
ErrorNumber ddrawStartDirect3D(const DisplayDriver& entry, int32_t width, int32_t height, uint32_t& steps);
