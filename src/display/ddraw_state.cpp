/*
 * Holds the DirectDraw back end's shared record and empties it around a mode change: the texture
 * walks pass filled slots of LiveTextureList to the registered routines, and ddrawReleaseSurfaces
 * drops what is built on a surface before the surface.
 */
#include "display/ddraw_state.h"

DDrawState ddrawState;
host::DirectDrawCreateProc DirectDrawCreate = nullptr;
host::DirectDrawEnumerateProc DirectDrawEnumerateA = nullptr;

namespace {

DeviceTextureRoutines textureRoutines{};

// Taking the pointer by reference lets this clear the record's own field, so a repeated release
// finds null and does nothing.
template <class Interface>
void releaseAndClear(Interface*& held) {
    if (held != nullptr) held->release();
    held = nullptr;
}

}  // namespace

void ddrawSetDeviceTextureRoutines(const DeviceTextureRoutines& routines) { textureRoutines = routines; }

void ddrawReleaseLiveTextures() {
    if (ddrawState.LiveTextureList == nullptr || textureRoutines.release == nullptr) return;
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        if (DeviceTexture* texture = ddrawState.LiveTextureList[i]) textureRoutines.release(texture);
    }
}

void ddrawCreateLiveTextures() {
    if (ddrawState.LiveTextureList == nullptr || textureRoutines.create == nullptr) return;
    for (uint32_t i = 0; i < kLiveTextureSlots; ++i) {
        if (DeviceTexture* texture = ddrawState.LiveTextureList[i]) textureRoutines.create(texture);
    }
}

void ddrawReleaseSurfaces() {
    DDrawState& d = ddrawState;
    // Cleared before the first release, so the flag does not vouch for surfaces that are going.
    d.frameReady = false;
    releaseAndClear(d.viewport);
    releaseAndClear(d.zBuffer3);
    releaseAndClear(d.zBuffer);
    releaseAndClear(d.device);
    releaseAndClear(d.direct3D);
    releaseAndClear(d.drawing);
    releaseAndClear(d.backBuffer);
    releaseAndClear(d.primary3);
    releaseAndClear(d.primary);
}
