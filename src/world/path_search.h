// Path search on the movement grid: the next way point of a moving unit
// toward its goal.
//
// A wavefront spreads from the goal over the grid with three step costs (3
// on explored free ground, 12 on explored costly ground, 4 on ground the
// unit's owner has not explored, whose obstacles it cannot know); the unit
// then walks down the wave distances from its own cell and takes the
// farthest cell it can still reach in a straight line. The search is
// deterministic: the open list is first in, first out, neighbours are taken
// in a fixed order and every tie has a fixed winner (given at each routine).
//
// The search uses the grid's wave distances, mark bits and open list as its
// scratch; it runs inside one simulation tick and is not re-entrant.
#pragma once

#include <cstdint>

#include "world/path_grid.h"

struct ViewRecord;

// Masks of one search, from the unit's classes and owner.
struct PathSearchMasks {
    uint32_t known = 0;   // the owner's explored bit (none for player 0)
    uint32_t block = 0;   // blocked for the size class | impassable for the terrain class
    uint32_t costly = 0;  // costly for the size class
};
extern PathSearchMasks pathSearchMasks;
void pathSetSearchMasks(uint32_t owner, uint32_t sizeClass, uint32_t terrainClass);

inline constexpr uint32_t kPathPassEntries = 0x10000;  // list entries processed per pass
inline constexpr uint32_t kPathSearchPasses = 6;
inline constexpr int32_t kPathTargetWindow = 16;  // cells around a blocked target searched for a free one
inline constexpr uint32_t kPathStepCost = 3;
inline constexpr uint32_t kPathCostlyStepCost = 12;
inline constexpr uint32_t kPathUnknownStepCost = 4;

// What pathFind needs of the moving unit: its lead object, and the object it
// is docked with (or none), whose footprints are lifted during the search;
// the lead node's position; the lead type's size and terrain class; the
// owner; and whether its producer still holds it.
struct PathMover {
    void* object = nullptr;
    void* docked = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t sizeClass = 0;
    uint32_t terrainClass = 0;
    uint32_t owner = 0;
    bool heldByProducer = false;
};

struct PathStep {
    PathPoint waypoint;  // the next way point, after the local avoidance
    bool failed;         // no free cell near the goal and nowhere to go: the unit stays
};

// The next way point of the unit toward (targetX, targetY), which become the
// goal actually used (the target itself, the free cell nearest a blocked
// one, or the point of the unit's region nearest an unreachable one). The
// way point passes through pathWorldRoutines.pathAvoid. Without a grid the
// unit stays.
PathStep pathFind(int32_t& targetY, int32_t& targetX, const PathMover& mover, ViewRecord* view);

// Every wave distance := not reached, and every mark cleared (the site test
// and the region walks leave marks behind).
void pathResetDistances();

// Spreads wave distances from the target cell (clamped inside the outer
// ring) in passes of kPathPassEntries list entries. Neighbours in the order
// up, up-right, right, left, down-left, down; a cell takes a distance only
// below its own and while the open list has room, and is then appended
// (again if need be). Stops after a pass in which any neighbour of the start
// cell was reached, after `passes` passes (at least one), or when the list
// runs empty.
void pathWavefront(uint32_t passes, uint32_t startCell, int32_t targetRow, int32_t targetColumn);

struct PathTargetFix {
    PathCellPos cell;
    bool found;  // false: no free cell within the window; `cell` is the target itself
};
// The target stays when it or any neighbour is free (neither impassable nor
// blocked by the block mask); otherwise the free cell of the window of
// kPathTargetWindow rows and columns around it with the smallest hex
// distance, the first in row order on a tie.
PathTargetFix pathNearestFree(int32_t row, int32_t column);

// True when every cell of the hex line from the start (excluded) to the end
// (included) is passable, explored by the owner, not blocked and has no bit
// of the extra mask. The line steps to the neighbour one cell nearer the end
// whose centre lies nearest the straight line, the first in neighbour order
// on a tie. The same cell twice: true.
bool pathStraightFree(uint32_t extraMask, int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn);

struct PathDescent {
    PathCellPos cell;
    bool found;  // false: the start has no neighbour of a lower distance
};
// Walks down the wave distances from the start (to the lowest neighbour
// strictly below, the first of up, up-right, left, right, down-left, down on
// a tie; a cell with a bit of the extra mask clears it) while the line from
// the start stays free; the last cell seen from the start, or the first
// step when even that one is not.
PathDescent pathTraceDescent(uint32_t extraMask, int32_t startRow, int32_t startColumn);

// The cell of the start's unreached region nearest the target (hex
// distance; the first in row order on a tie): the region is every cell
// connected to the start that the wavefront did not reach, is not impassable
// and is unexplored or not blocked. Marks the region.
PathCellPos pathNearestReached(int32_t targetRow, int32_t targetColumn, int32_t startRow, int32_t startColumn);
