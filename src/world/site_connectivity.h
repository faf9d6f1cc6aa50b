// The computer opponent's test of a building site: would the building cut
// the passable ground around it into separate pieces?
//
// The test fills the passable ground within a ring of three times the
// building's radius around the site, takes the building's own disc out of
// the filled area and counts the parts of it that touch the ring's rim: a
// site with two or more such parts is refused.
//
// It uses the grid's mark bits and wave distances as scratch (the distance
// word counts how many disc walks covered a cell; 0 = outside every disc)
// and leaves every mark set outside the large disc; a path search resets
// both before it uses them. Simulation code: integer only.
#pragma once

#include <cstdint>

// Ground a site fill cannot spread over: marked, blocked for size classes
// 0-6, impassable for terrain classes 4-6 or for every class.
inline constexpr uint32_t kPathSiteFillStop = 0xf0007f01;
// Footprint ring radius of size class 6, added to every site disc.
inline constexpr int32_t kPathSiteRing = 2600;

// True when the building of the radius may stand at (x, y) without cutting
// the ground around it apart; false also for a site outside the grid.
bool pathCheckSite(int32_t radius, int32_t y, int32_t x);

// Clears the mark of every cell within radius + 2600 + 499 of the point and
// counts the visit in its distance word (the walk of the footprint discs).
void pathUnmarkSiteDisc(int32_t radius, int32_t y, int32_t x);

// Marks the cell unconditionally and every cell connected to it with none of
// the bits of kPathSiteFillStop.
void pathSiteFill(uint32_t cell);
// Clears the mark of the cell and of every cell connected to it that is
// marked and has a distance word other than 0, when the cell itself is so.
void pathSiteFillStep(uint32_t cell);
