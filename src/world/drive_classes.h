// Drive classes: the per-tick movement (clsThink), per-frame sound
// (clsUpdateSound) and set-up (clsOnAdded) of the classes whose lead object
// moves a unit: 1 wheeled drive, 2 tracked drive, 3 two-legged walker, 17
// craft with rotors, 18 builder, 19 water drive. clsInstallMethods
// (class_methods.h) puts them into objectClassMethods.
//
// Every drive turns toward the way point orderNextWaypoint gives, within its
// heading tolerance advances by its speed times the game speed, stops at
// whatever it would run into and keeps its node fitted to the ground. The
// walker moves its body between two feet that step in turn; its pose is
// solved by clsArticulatedSolve, which clsInstallMethods also puts into
// modelWorldRoutines with clsArticulatedReset.
//
// The object's class words are named by record offset (objClassWord).
// Main thread only; lockstep simulation: integer arithmetic only.
#pragma once

#include <cstdint>

#include "engine3d/fixed_types.h"

struct ObjectRecord;
struct ObjectType;
struct SceneNode;
struct ViewRecord;

// Class words of the drives (record offsets).
namespace drive_word {
inline constexpr uint32_t kSpeed = 0x10;
inline constexpr uint32_t kTurnRate = 0x14;
inline constexpr uint32_t kTiltElevation = 0x60;   // class 17
inline constexpr uint32_t kTiltDirection = 0x64;   // class 17
inline constexpr uint32_t kLastWaypointX = 0x68;   // class 17
inline constexpr uint32_t kLastWaypointY = 0x6c;   // class 17
inline constexpr uint32_t kRotorCountdown = 0x70;  // class 17
inline constexpr uint32_t kRotorState = 0xb8;      // class 17
}  // namespace drive_word

// Class 17 rotor state bits.
inline constexpr uint32_t kRotorsSpinning = 0x1;
inline constexpr uint32_t kRotorEmitterOff = 0x2;
inline constexpr uint32_t kRotorStartPending = 0x4;
inline constexpr int32_t kRotorRunDown = 0x18;
inline constexpr int32_t kRotorTurn = 0x2aa;

// Walker class words (record offsets); A and B are the two feet.
namespace walker_word {
inline constexpr uint32_t kStepSpeed = 0x10;
inline constexpr uint32_t kBodyHeadingFrom = 0x60;
inline constexpr uint32_t kBodyHeadingTo = 0x64;
inline constexpr uint32_t kNormalA = 0x68;        // packed: elevation << 16 | heading
inline constexpr uint32_t kNormalB = 0x6c;
inline constexpr uint32_t kTargetNormalA = 0x70;
inline constexpr uint32_t kTargetNormalB = 0x74;
inline constexpr uint32_t kFootXA = 0x78;
inline constexpr uint32_t kFootXB = 0x7c;
inline constexpr uint32_t kFootYA = 0x80;
inline constexpr uint32_t kFootYB = 0x84;
inline constexpr uint32_t kFootZA = 0x88;
inline constexpr uint32_t kFootZB = 0x8c;
inline constexpr uint32_t kTargetXA = 0x90;
inline constexpr uint32_t kTargetXB = 0x94;
inline constexpr uint32_t kTargetYA = 0x98;
inline constexpr uint32_t kTargetYB = 0x9c;
inline constexpr uint32_t kTargetZA = 0xa0;
inline constexpr uint32_t kTargetZB = 0xa4;
inline constexpr uint32_t kProgressA = 0xa8;
inline constexpr uint32_t kProgressB = 0xac;
inline constexpr uint32_t kHalfSpacing = 0xb0;
inline constexpr uint32_t kLegSide = 0xb4;
inline constexpr uint32_t kStepState = 0xb8;
inline constexpr uint32_t kStepRate = 0xbc;
inline constexpr uint32_t kHeadingA = 0xc0;
inline constexpr uint32_t kHeadingB = 0xc4;
inline constexpr uint32_t kTargetHeadingA = 0xc8;
inline constexpr uint32_t kTargetHeadingB = 0xcc;
inline constexpr uint32_t kRestingSpeed = 0xd0;
}  // namespace walker_word

// Walker step state bits; the upper 16 bits hold half the last turning
// step's turn, shifted left by 15.
inline constexpr uint32_t kStepSwingA = 0x1;
inline constexpr uint32_t kStepSwingB = 0x2;
inline constexpr uint32_t kStepLastA = 0x4;
inline constexpr uint32_t kStepLastB = 0x8;
inline constexpr uint32_t kStepTurning = 0x10;
inline constexpr uint32_t kStepWalking = 0x20;
inline constexpr uint32_t kStepFitting = 0x40;
inline constexpr uint32_t kStepFellBack = 0x80;
inline constexpr int32_t kStepFull = 0x1000;
inline constexpr int32_t kStepRateDefault = 0x2000;

// ---- Think ---------------------------------------------------------------------------

// The shared drive step (class 1, and 18 on land).
void cls01Think(ObjectRecord* object, ViewRecord* view);
// Class 1's step, then the tracks scroll by the distance each side moved.
void cls02Think(ObjectRecord* object, ViewRecord* view);
void cls03Think(ObjectRecord* object, ViewRecord* view);
// The craft: no heading tolerance, rotors, tilt, stops at each new way point.
void cls17Think(ObjectRecord* object, ViewRecord* view);
// The builder: the computer player's control first, then the water or land
// step by its site rule.
void cls18Think(ObjectRecord* object, ViewRecord* view);
// Class 1's step without water damage; a collision only stops it.
void cls19Think(ObjectRecord* object, ViewRecord* view);

// ---- Sound ---------------------------------------------------------------------------

// While moving the running sample, while turning the turning sample, where
// the local player knows the spot.
void cls01Sound(ObjectRecord* object, ViewRecord* view);
void cls02Sound(ObjectRecord* object, ViewRecord* view);
void cls17Sound(ObjectRecord* object, ViewRecord* view);
void cls19Sound(ObjectRecord* object, ViewRecord* view);
void cls18Sound(ObjectRecord* object, ViewRecord* view);
// The walker's sound is its step sample, played by the steps.
void cls03Sound(ObjectRecord* object, ViewRecord* view);

// ---- Set-up -----------------------------------------------------------------------

void cls02OnAdded(ObjectRecord* object, const ObjectType* type);
void cls03OnAdded(ObjectRecord* object, const ObjectType* type);
void cls17OnAdded(ObjectRecord* object, const ObjectType* type);

// ---- The walker's parts ------------------------------------------------------------

void cls03MoveContactA(Angle16 want, int32_t dist, ObjectRecord* object, ViewRecord* view);
void cls03MoveContactB(Angle16 want, int32_t dist, ObjectRecord* object, ViewRecord* view);
void cls03FitContactA(Angle16 f, ObjectRecord* object, ViewRecord* view);
void cls03FitContactB(Angle16 f, ObjectRecord* object, ViewRecord* view);
void cls03FitBody(uint32_t e, ObjectRecord* object, ViewRecord* view);
void cls03StepEvent(SceneNode* hip, ViewRecord* view, ObjectRecord* object);

// The angles of the triangle of the lower bone a, the upper bone b and the
// distance d: the upper joint's angle and the sum with the lower one's.
struct JointAngles {
    Angle16 alpha;
    Angle16 sigma;
};
JointAngles cls03JointAngle(int32_t a, int32_t b, int32_t d);

// The body between the feet, the hips, legs and feet posed.
void clsArticulatedSolve(SceneNode* node, ViewRecord* view);
// Both feet under the body on the ground, across its heading.
void clsArticulatedReset(SceneNode* node, ViewRecord* view);
