// Automatic target choice: a unit left to itself picks the best visible
// candidate around it. Damaging units (positive summed attack values) pick
// units of players that count their owner hostile; repairing units
// (negative values) pick damaged units of players that count their owner a
// friend. The aircraft's bombs score their candidates with the same routine
// (shotRoutines.targetScore, installed by targetInstall).
//
// Main thread only; lockstep simulation: integers only, candidates in the
// order of the view's active node list, the first of equal scores kept.
#pragma once

#include <array>
#include <cstdint>

struct UnitRecord;
struct ViewRecord;

// Score weights: closeness, threat, effect, damage, class.
inline constexpr std::array<int32_t, 5> TargetScoreWeights{0x600, 0x20000, 0x12000, 0x1100, 0x800};

// The sector masks reach this far beyond the weapon range, the range
// circle this far.
inline constexpr int32_t kTargetSectorMargin = 0x4000;
inline constexpr int32_t kTargetRangeMargin = 0x2000;

// Attack mode bits the choice reads and sets.
inline constexpr uint32_t kAttackModeObject = 0x1;
inline constexpr uint32_t kAttackModePoint = 0x2;
inline constexpr uint32_t kAttackModeChoiceHeld = 0x4;
inline constexpr uint32_t kAttackModeAutomatic = 0x8;

// The choice's flag when the chosen target cannot hurt the unit.
inline constexpr uint32_t kTargetHarmless = 2;

struct TargetChoice {
    UnitRecord* target;  // none when nothing qualifies
    int32_t summedAttack;
    uint32_t flag;       // 0, or kTargetHarmless
};

// Chooses again unless the unit holds its choice or its timer still runs
// on an explicit target, and sets its attack order and retarget timer.
void targetUpdate(ViewRecord* view, UnitRecord* unit);
// The best candidate for the unit over the view's active node list.
TargetChoice targetChoose(ViewRecord* view, UnitRecord* unit);
// The candidate's score for the unit (0 = not a target), given the best so
// far, the unit's summed attack and the sector masks around the unit. When
// flag is given it receives kTargetHarmless or 0 once the threat is known.
int32_t targetScore(ViewRecord* view, int32_t best, int32_t summedAttack, uint32_t maskX, uint32_t maskY,
                    UnitRecord* candidate, UnitRecord* unit, uint32_t* flag = nullptr);
// Installs targetScore as shotRoutines.targetScore (for the view of the
// unit table).
void targetInstall();
