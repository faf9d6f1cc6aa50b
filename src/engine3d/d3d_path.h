// The Direct3D routines of the 3D device table, and the device-kind dispatch
// of every hardware slot: each routine looks at the kind of the current
// display driver and runs the software routine (plain DirectDraw), the Glide
// path (a 3dfx board) or its own Direct3D work.
//
// The Direct3D path draws the sorted triangle queue one triangle fan per
// triangle, with the blend render states cached by the triangle's mode, and
// keeps every texture twice (device_texture.h): the system copy is made with
// the set, the device copy when a triangle first needs it; when video memory
// runs out the least recently drawn device copy goes.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "display/ddraw_state.h"
#include "engine3d/device_texture.h"
#include "platform/result.h"

struct TextureSet;
struct TriangleQueue;

// The kind of the current driver; software while none is current.
DeviceKind currentDeviceKind();

// The slots' routines (device3d_services.h gives their contracts).
void d3dBeginFrame(ClipRect rect);
void d3dDrawTriangles(TriangleQueue* queue, ClipRect clip);
Result<> d3dBeginScene();
void d3dEndScene();
void d3dRebuildTextures();
Result<TextureSet*> d3dCreateTextureSet(SpriteSet* picture);
SpriteSet* d3dFreeTextureSet(TextureSet* set);
void d3dUpdateTexture(TextureSet* set, uint32_t image);
void d3dUpdateAlphaTexture(TextureSet* set, uint32_t image);

// Puts the routines above into slots 1 to 5 and 8 to 11 and registers the
// texture routines of the mode sets with the display back ends.
void dev3dInstallHardwarePaths();

// One render-state group of D3DBlendPresets, and the D3DModeTable entry of
// each (TriangleFlags & 0x3f000) >> 12: the group, whether the triangle is
// textured, and whether only ZWRITEENABLE and ALPHABLENDENABLE are sent.
// Modes 3, 5 and 7 have no entry (group -1): such a triangle is not drawn.
struct D3DBlendPreset {
    uint32_t sourceBlend;
    uint32_t destinationBlend;
    uint32_t alphaBlend;
    uint32_t zWrite;
};
inline constexpr D3DBlendPreset D3DBlendPresets[5] = {
    {2, 1, 0, 1}, {5, 6, 1, 1}, {5, 6, 1, 0}, {5, 6, 1, 1}, {2, 2, 1, 0},
};
struct D3DModeEntry {
    int32_t group;
    bool textured;
    bool depthAndBlendOnly;
};
namespace d3d_modes {
inline constexpr D3DModeEntry X{-1, false, false};   // no routine
inline constexpr D3DModeEntry P{0, false, true};     // plain
inline constexpr D3DModeEntry PB{2, false, false};   // plain blend
inline constexpr D3DModeEntry PA{4, false, false};   // plain add
inline constexpr D3DModeEntry PD{3, false, false};   // plain blend-depth
inline constexpr D3DModeEntry T0{0, true, false};    // textured opaque
inline constexpr D3DModeEntry TB{2, true, false};    // textured blend
inline constexpr D3DModeEntry TA{4, true, false};    // textured add
inline constexpr D3DModeEntry T4{1, true, false};    // textured mode 4
inline constexpr D3DModeEntry TD{3, true, false};    // textured blend-depth
}  // namespace d3d_modes
// Rows of eight by modes 0 to 7.
inline constexpr D3DModeEntry D3DModeTable[64] = {
    // untextured gouraud, untextured flat
    d3d_modes::P, d3d_modes::PB, d3d_modes::PA, d3d_modes::X, d3d_modes::P, d3d_modes::X, d3d_modes::PD, d3d_modes::X,
    d3d_modes::P, d3d_modes::PB, d3d_modes::PA, d3d_modes::X, d3d_modes::P, d3d_modes::X, d3d_modes::PD, d3d_modes::X,
    // textured gouraud, textured flat
    d3d_modes::T0, d3d_modes::TB, d3d_modes::TA, d3d_modes::X, d3d_modes::T4, d3d_modes::X, d3d_modes::TD, d3d_modes::X,
    d3d_modes::T0, d3d_modes::TB, d3d_modes::TA, d3d_modes::X, d3d_modes::T4, d3d_modes::X, d3d_modes::TD, d3d_modes::X,
    // untextured with the remap bit
    d3d_modes::PB, d3d_modes::PB, d3d_modes::PA, d3d_modes::X, d3d_modes::PB, d3d_modes::X, d3d_modes::PB, d3d_modes::X,
    d3d_modes::PB, d3d_modes::PB, d3d_modes::PA, d3d_modes::X, d3d_modes::PB, d3d_modes::X, d3d_modes::PB, d3d_modes::X,
    // textured with the remap bit
    d3d_modes::TB, d3d_modes::TB, d3d_modes::TA, d3d_modes::X, d3d_modes::TB, d3d_modes::X, d3d_modes::TB, d3d_modes::X,
    d3d_modes::TB, d3d_modes::TB, d3d_modes::TA, d3d_modes::X, d3d_modes::TB, d3d_modes::X, d3d_modes::TB, d3d_modes::X,
};

// The texture records' steps.
// The system copy at the texture's detail shift (raised until the side is
// at least 16 where the shift allows), converted; empty on any failure.
void d3dCreateTexture(DeviceTexture* texture);
// The device copy loaded from the system copy, with its handle; evicts and
// tries again while video memory runs out. False: no device copy.
bool d3dCreateDeviceTexture(DeviceTexture* texture);
// The device copy of the least recently drawn live texture other than
// `keep`; false when none has one.
bool d3dEvictTexture(const DeviceTexture* keep);
// All six interfaces, handle 0 (the mode sets run this before a mode
// change; the system copy is made again after it).
void d3dReleaseTexture(DeviceTexture* texture);

struct D3DPathState {
    uint32_t useCounter = 0;
    ClipRect clearRect{};
};
extern D3DPathState d3dPathState;
