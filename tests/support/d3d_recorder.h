// A test double around the host's Direct3D: every Direct3D, device,
// viewport and texture interface the host hands out is wrapped in one that
// notes each call (and a drawn fan its vertices) and then passes it on, so a
// test sees what the game sent and in which order while the device does its
// work as in a run.
//
// Installed for the rest of the process (d3dRecorderInstall); tests clear
// the notes between steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/d3d.h"

namespace test_d3d {

struct Call {
    std::string name;          // "SetRenderState", "DrawPrimitive", ...
    std::vector<double> args;  // the numeric arguments; pointers are left out
};

// A fan the device accepted.
struct Primitive {
    uint32_t primitive;
    uint32_t vertexType;
    uint32_t flags;
    uint32_t textureHandle;  // the TEXTUREHANDLE state at the time of drawing
    std::vector<host::D3dTlVertex> vertices;
};

// Wraps the interfaces the host hands out from now on, and clears the notes.
void d3dRecorderInstall();
std::vector<Call> d3dRecorderCalls();
std::vector<Primitive> d3dRecorderPrimitives();
void d3dRecorderClear();

}  // namespace test_d3d
