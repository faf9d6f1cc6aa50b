// A test double of the "GLIDE3X" library: every export the game resolves
// notes its call (and a drawn primitive the bytes of its vertices) and then
// passes it on to the host's Glide, so a test sees what the game sent and in
// which order while the board does its work as in a run.
//
// Installed for the rest of the process (glideRecorderInstall, again after
// a reset of the host's exports); tests clear the notes between steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_glide {

struct Call {
    std::string name;          // undecorated ("grBufferSwap")
    std::vector<double> args;  // the numeric arguments; pointers are left out
};

// A drawn primitive: grDrawPoint, grDrawLine and grDrawTriangle give the
// kinds GR_POINTS, GR_LINES and GR_TRIANGLES; the arrays give their mode.
// Each vertex's bytes run up to the end of the last parameter of the layout.
struct Primitive {
    uint32_t mode;
    bool antialiased;
    std::vector<std::vector<uint8_t>> vertices;
};

// Puts the noting exports into the library table in place of the host's.
void glideRecorderInstall();
std::vector<Call> glideRecorderCalls();
std::vector<Primitive> glideRecorderPrimitives();
void glideRecorderClear();

}  // namespace test_glide
