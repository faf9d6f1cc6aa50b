// A plain transcription of the path search, for differential tests of the
// fast one: every wavefront starts from a grid reset cell by cell, runs its
// first-in-first-out list entry by entry with a growing vector, and the
// nearest cell of an unreachable goal's region is found by a stack fill.
// The target fix-up, the straight line and the descent are the search's own.
// It works on the grid in place and leaves it as the search must.
#pragma once

#include <cstdint>
#include <vector>

#include "world/path_search.h"

namespace path_ref {

struct Found {
    PathStep step;
    PathPoint goal;  // the goal actually used
};

// Every mark cleared, every wave distance not reached.
void resetAll();

// The wavefront from the target with the search's pass rules.
void plainWavefront(PathCellPos start, PathCellPos target);

// The start's unreached region (see pathNearestReached) by a stack fill: one
// flag per cell, and its cell nearest the target, the lowest index on a tie.
struct Region {
    std::vector<bool> cells;
    PathCellPos nearest;
};
Region plainRegionWalk(PathCellPos start, PathCellPos target);

// The whole search for the mover toward the target point; footprints are
// not lifted and the way point does not pass through the local avoidance.
Found plainSearch(const PathMover& mover, PathPoint target);

}  // namespace path_ref
