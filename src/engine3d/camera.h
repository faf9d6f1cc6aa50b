// The camera of the 3D view: one shared record that the view loads before
// every paint, the perspective projection of view-space points, the view
// frustum's side planes, and the point-in-triangle test of terrain picking.
//
// Everything that transforms, culls, projects or lights during a paint
// (models, terrain, shadows, picking) reads cameraState. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "display/display_services.h"
#include "engine3d/fixed_math.h"
#include "engine3d/fixed_types.h"

struct TriangleQueue;

struct CameraState {
    // Raised once per paint by the 3D view; read and reset by the statistics.
    uint32_t frameCounter;
    // Raised once per triangle handed to a drawing routine.
    uint32_t triangleCounter;
    // Raised by the hardware paths only.
    uint32_t stateChangeCounter;
    uint32_t uploadCounter;

    Vec3 eye;  // world units
    // At least 0x400 as the view keeps it. Besides entering the projection it
    // is the near distance against which view-space depth is tested.
    int32_t focalFactor;
    Angle16 yaw;
    Angle16 pitch;      // -0x4000..0x4000, kept so by the view
    int32_t zoomShift;  // signed power-of-two exponent of the projection

    int32_t focalLength;          // viewport width * focal factor * 2^(zoom shift - 1)
    int64_t projectionNumerator;  // F = focal length * 4096
    Fix12 screenCentreX;
    Fix12 screenCentreY;

    TriangleQueue* currentQueue;  // where model drawing emits

    ClipRect clipRect;  // in Fix12, for the emitters' screen-bounds rejects

    Mat3x4 viewMatrix;  // world to view space: rotation * (p - eye)
    Mat3x4 cameraRotation;
    Mat3x4 cameraTranslation;

    Vec3 sunDirection;   // Fix28 unit vector in world space
    Mat3x4 lightMatrix;  // rotation of the sun, zero translation
    // The angles the sun direction was made from, for the shadow pass, which
    // traces along them.
    Angle16 sunHeading;
    Angle16 sunElevation;

    // Fix28 unit normals through the eye, pointing out of the view volume: a
    // sphere with centre c and radius r is wholly outside when
    // vecDot28(plane, c - eye) > r for some plane.
    Vec3 frustumPlanes[4];
    // The side vectors the planes were built from: left, right, up, down.
    Vec3 frustumWork[4];

    // In the view's order; the last four are the sun, ambient, gradient and
    // gradient ambient colours of the model vertex shading.
    std::array<uint32_t, 8> modelLighting;

    // Models farther than this from the eye are drawn at a coarser level.
    int32_t lodDistance;
};

inline constexpr int32_t kCameraInitialLodDistance = 0x10000;

extern CameraState cameraState;

// The clip rectangle := each value * 4096.
void camSetClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Stores the camera and builds the view matrix; camSetViewport must follow.
void camSetView(int32_t eyeX, int32_t eyeY, int32_t eyeZ, int32_t focalFactor, Angle16 yaw, Angle16 pitch,
                int32_t zoomShift);
// The screen centre and perspective constants of a viewport, from the focal
// factor and zoom shift of the last camSetView.
void camSetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom);
void camSetSunDirection(Angle16 heading, Angle16 elevation);
void camSetModelLighting(const std::array<uint32_t, 8>& values);
// The four side planes from yaw, pitch, focal factor and zoom shift.
void camUpdateFrustum();

// The screen position in Fix12 of a view-space point; (0, 0) when the point is
// not in front of the near guard.
Vec2 camProject(const Vec3& point);

// Makes the queue current for model drawing and returns it.
TriangleQueue* triQueueSetCurrent(TriangleQueue* queue);

struct PickWeights {
    Fix12 weightB;  // 0..0x1000
    Fix12 weightC;  // 0..0x1000
};

// Whether the point lies in the screen triangle A, B, C (all Fix12). Inside,
// the point is A + weightB * (B - A) + weightC * (C - A) within the rounding;
// outside, or for a degenerate triangle, nothing.
std::optional<PickWeights> pickPointInTriangle(Fix12 pointX, Fix12 pointY, Fix12 ax, Fix12 ay, Fix12 bx, Fix12 by,
                                               Fix12 cx, Fix12 cy);
