// Where the computer player puts up the buildings it bought: its pending
// constructions wait until a site of the lists qualifies, by a rule that
// depends on the type, and are then created at once. Also the store-chain
// probe: could a short chain of new type-333 stores extend the build area to
// a deposit that lies outside it? The probe builds the chain for real and
// takes it down again; the world is byte for byte as before afterwards.
//
// Main thread only, inside the simulation tick; lockstep simulation.
#pragma once

#include <cstdint>
#include <optional>

#include "ai/ai_lists.h"

struct UnitRecord;
struct ViewRecord;

// Placement test flags of the building classes.
inline constexpr uint32_t kAiPlaceNoBuilders = 0x1;
inline constexpr uint32_t kAiPlaceReportGap = 0x2;
inline constexpr uint32_t kAiPlaceOnlyBuildings = 0x4;

// May a new unit of the type be placed at (x, y)? The class test's value (0,
// or the part of the margin used) when it may, none when refused or the type
// or its lead object type is unknown.
std::optional<int32_t> aiCheckPlacement(ViewRecord* view, uint32_t player, uint32_t typeId, int32_t x, int32_t y,
                                        int32_t heading, int32_t margin, uint32_t flags);

// True when a building was placed in this call.
bool aiPlaceBuildings(uint32_t player, ViewRecord* view);
void aiPlaceOnDeposit(uint32_t typeId, uint32_t player, ViewRecord* view);
void aiPlaceBuilding(uint32_t typeId, uint32_t player, ViewRecord* view);
void aiPlaceFactory(uint32_t typeId, uint32_t player, ViewRecord* view);
void aiPlaceStoreType(uint32_t typeId, uint32_t player, ViewRecord* view);
// The compact site nearest to (x, y) where the type may stand.
std::optional<AiPoint> aiSiteAllowedFor(int32_t y, int32_t x, uint32_t typeId, uint32_t player, ViewRecord* view);
// True when a chain of type-333 stores can reach the deposit cell.
bool aiTryBuildNear(uint32_t typeId, uint32_t cell, uint32_t player, ViewRecord* view);
bool aiBuildAtSite(uint32_t typeId, uint32_t cell, uint32_t player, ViewRecord* view);
void aiRemovePending(uint32_t typeId, uint32_t player);
// Buildings placed by the current aiPlaceBuildings call.
uint32_t aiPlacedCount();
