// Setting and reading the camera of a 3D view: placing the eye, setting the
// angles, orbiting a target, keeping and restoring a saved camera, and
// finding the ground point the camera looks at.
//
// The eye sits at target + vecFromAngles(-pitch, yaw ^ 0x8000, distance),
// the same point as target - vecFromAngles(pitch, yaw, distance); a negative
// pitch looks down. Every routine that changes the camera ends with
// camChanged, so the next paint recomputes the visible terrain.
//
// The view's camera belongs to the main thread: the steering, the game, the
// level loader and the menu room's flights all run there.
#pragma once

#include <cstdint>
#include <optional>

#include "engine3d/fixed_types.h"
#include "engine3d/view_window.h"
#include "platform/map_record.h"
#include "platform/slot.h"

// The water cast of the terrain tracing as the camera calls it (the ground
// cast is modelWorldRoutines.mapTraceRayGround): the distance from (x, y, z)
// along heading and elevation to the first crossing of the water surface
// (ground plus surface offset) within length, or nothing: the map's own
// cast (mapTraceRaySurfaceDistance, engine3d/ray_trace.h) from the start.
struct ViewCameraRoutines {
    Slot<std::optional<int32_t>(const MapRecord* map, int32_t x, int32_t y, int32_t z, int32_t length, Angle16 heading,
                                Angle16 elevation)>
        mapTraceRaySurface;
};
extern ViewCameraRoutines viewCameraRoutines;

// The pitch range every camera stays in, whatever its limits.
inline constexpr int32_t kCamPitchLowest = -0x4000;
inline constexpr int32_t kCamPitchHighest = 0x4000;
// The smallest focal factor and eye distance.
inline constexpr int32_t kCamFocalMin = 0x400;
inline constexpr int32_t kCamDistanceLeast = 0x400;

// Eye := (x, y, z); distance := wanted distance := |eye - target|. The
// target and the angles stay.
void camSetEye(ViewRecord* view, int32_t x, int32_t y, int32_t z);
// Focal factor := at least 0x400; yaw masked to 0xffff; pitch clamped to the
// record's limits (unless the view's limits are off) and always to
// -0x4000..0x4000; zoom shift as given. The eye and the target stay.
void camSetAngles(ViewRecord* view, int32_t focalFactor, Angle16 yaw, int32_t pitch, int32_t zoomShift);
// Target, yaw and pitch as given (no clamping or masking); distance :=
// wanted distance := distance; the eye on the orbit around the target.
void camSetOrbit(ViewRecord* view, int32_t targetX, int32_t targetY, int32_t targetZ, int32_t distance, Angle16 yaw,
                 int32_t pitch);
// Saved camera := eye, focal factor, yaw, pitch, wanted distance.
void camSave(ViewRecord* view);
// The saved camera back (distance := wanted distance := the saved one), then
// camRetarget.
void camRestore(ViewRecord* view);
// New target and distance from what the camera looks at: the ground hit
// along the view (or the water surface when that is nearer), else the point
// where the view line meets height 0. The wanted distance is kept.
void camRetarget(ViewRecord* view);
// Wanted distance := distance.
void camKeepDistance(ViewRecord* view);

// Eye := target + vecFromAngles(-pitch, yaw ^ 0x8000, distance).
void camPlaceEyeOnOrbit(ViewRecord* view);

struct CamEye {
    int32_t x, y, z;
};
struct CamAngles {
    int32_t focalFactor;
    Angle16 yaw;
    int32_t pitch;
};
CamEye camGetEye(const ViewRecord* view);
CamAngles camGetAngles(const ViewRecord* view);
