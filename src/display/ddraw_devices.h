// The DirectDraw back end's start and stop: the tables of display drivers and
// display modes that the options offer and a mode set accepts, and the
// routines it installs into the display table.
#pragma once

#include <cstdint>

#include "display/ddraw_state.h"
#include "platform/result.h"

// Loads "DDRAW", lists every DirectDraw driver, every Direct3D device of
// them that can run the game's renderer and the full-screen modes of each,
// then installs the DirectDraw set-mode, leave-mode, lock and unlock
// routines. Fails with 0x17 (no driver), 0x18 (no mode), or the error of the
// memory manager or of loading the library.
Result<> dispInit();

// Disables presenting for good and releases every surface; the DirectDraw
// object stays until the process ends. Tolerates a back end that never
// started.
void dispShutdown();

// The enumeration callbacks; each always goes on (returns 1).
int32_t ddrawEnumDriverCallback(const host::DdGuid* guid, const char* description, const char* name, void* context);
// context: the DisplayDriver entry whose devices are listed.
int32_t ddrawEnumDeviceCallback(const host::DdGuid* guid, const char* description, const char* name,
                                const host::D3dDeviceDesc* hardware, const host::D3dDeviceDesc* software,
                                void* context);
// context: the driver's index in the table.
int32_t ddrawEnumModeCallback(const host::DdSurfaceDesc* mode, void* context);
// Run by a Direct3D mode set after both stored texture formats were zeroed.
int32_t ddrawEnumTextureFormatCallback(const host::DdSurfaceDesc* format, void* context);

// Whether a device's hardware description can run the game's renderer.
bool ddrawDeviceAcceptable(const host::D3dDeviceDesc& hardware);
