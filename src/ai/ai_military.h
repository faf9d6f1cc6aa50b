// The computer player's military step: every own unit that is free to act
// gets a task (builders drive toward deposits the base cannot reach yet;
// combat units guard a site on the edge of the explored area, defend against
// a current attack or join the attack group), then the attack group is sent
// against the most valuable hostile target once it is strong enough. Orders
// go straight to the unit order routines.
//
// The attack group lives for one step only. Its 64 entries are unit offsets
// (unitOffset), so the 0x100-byte block holds the same 64 units on every
// build.
#pragma once

#include <cstdint>
#include <span>

struct ObjectType;
struct UnitRecord;
struct ViewRecord;

inline constexpr uint32_t kAiAttackGroupUnits = 64;
inline constexpr uint32_t kAiSentWithGroup = 0x1;  // UnitRecord aiGroupFlags
inline constexpr int32_t kAiTaskSteps = 8;

void aiControlUnits(uint32_t player, ViewRecord* view);
void aiSendAttackGroup();
void aiControlBuilder(const ObjectType* type, UnitRecord* unit, uint32_t player, ViewRecord* view);
void aiControlCombatUnit(const ObjectType* type, UnitRecord* unit, uint32_t player, ViewRecord* view);

// The units of the current group.
uint32_t aiAttackGroupCount();
UnitRecord* aiAttackGroupUnit(uint32_t i);
