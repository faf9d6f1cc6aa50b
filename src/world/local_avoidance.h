// Local avoidance: the last step of a path request. Before a unit takes its
// next way point, the movable objects around the stretch it is about to
// drive are ordered by priority and re-planned one after the other on a
// copy of the movement grid. Each re-planned object reserves the straight
// stretch to its goal with blocked discs, so those planned after it see the
// stretch taken; an object boxed in on its spot moves to the nearest free
// cell. The real grid is left as it was.
//
// Priorities: 0 a unit its producer still holds (re-planned first), 1 a
// unit of another owner (never moved, only blocks), 2 an own moving unit,
// 2 + top speed an own unit at rest. The list is heap-sorted in ascending
// order; equal priorities keep no particular order.
//
// Main thread only, inside one simulation tick; the list is a single static
// table, so pathAvoid is not re-entrant.
#pragma once

#include <array>
#include <cstdint>

#include "world/path_grid.h"

struct ObjectRecord;
struct ViewRecord;

inline constexpr uint32_t kAvoidListEntries = 32;
// A reserved stretch is cut into pieces of at most this span per axis, and
// into no more than kAvoidMaxPieces pieces.
inline constexpr int32_t kAvoidPieceSpan = 0x240;
inline constexpr uint32_t kAvoidMaxPieces = 64;

inline constexpr int32_t kAvoidHeld = 0;
inline constexpr int32_t kAvoidForeign = 1;
inline constexpr int32_t kAvoidOwn = 2;

struct AvoidEntry {
    ObjectRecord* object;
    int32_t priority;
};

struct AvoidList {
    std::array<AvoidEntry, kAvoidListEntries> entries{};
    uint32_t count = 0;
};
// The list of the last pathAvoid, in the order it was planned.
extern AvoidList avoidList;

// Sifts entry n (counted from 1) up while its priority is greater than its
// parent's; an equal priority stops it.
void pathHeapUp(uint32_t n, AvoidEntry* list);
// Sifts entry 0 down within the first n entries: the larger child (the left
// one on a tie) changes places with it while its priority is greater.
void pathHeapDown(uint32_t n, AvoidEntry* list);
// Builds the heap and takes it apart: the list in ascending priority.
void pathHeapSort(uint32_t n, AvoidEntry* list);

// The way point (x, y) the object's unit should drive to instead of (wx, wy)
// on the grid of the view's active list.
PathPoint pathAvoid(int32_t wy, int32_t wx, ObjectRecord* object, ViewRecord* view);
// Re-plans one candidate on the current grid (the copy while pathAvoid runs):
// the candidate's own way point is reserved and, for a candidate that is not
// the unit object, set when it changed; for the unit object the way point to
// use toward (x, y) is returned.
PathPoint pathReplan(int32_t y, int32_t x, ObjectRecord* unitObject, ObjectRecord* candidate);
// Marks blocked discs of the radius along the stretch, from the goal back
// toward the start: the goal and every halving point, never the start.
void pathReserveStretch(int32_t radius, PathPoint from, PathPoint to);

// pathWorldRoutines.pathAvoid := pathAvoid.
void pathInstallAvoidance();
