// A build button's progress: the highest among the side's producers making
// the type, of the popup's producer classes, with the energy of the one that
// leads, and its "n%" label.
#include "session/panel_popups.h"

#include "command_fixture.h"
#include "world/building_classes.h"
#include "world/object_pool.h"

namespace {

using namespace command_test;

class BuildProgress : public Commands {
protected:
    // A producer of the side making the type, done of total.
    UnitRecord* making(uint32_t producerType, uint32_t owner, uint32_t made, int32_t done, int32_t total,
                       int32_t x, bool unpowered = false) {
        UnitRecord* unit = make(producerType, owner, x, 0);
        if (unit == nullptr) return nullptr;
        ObjectRecord& lead = *unit->lead;
        const bool airfield = producerType == kAirfield;
        objClassWord(lead, airfield ? kAirfieldProducing : kProduceState) = 1;
        objClassWord(lead, kProduceType) = made;
        objClassWord(lead, kProduceProgress) = static_cast<uint32_t>(done);
        objClassWord(lead, kProduceDuration) = static_cast<uint32_t>(total);
        if (unpowered) lead.flags |= kObjUnpowered;
        return unit;
    }
    static std::optional<PopupProgress> production(uint32_t type) {
        return popupBuildProgress(PopupKind::production, playerFindUnitType(type), 1);
    }
    static std::optional<PopupProgress> factory(uint32_t type) {
        return popupBuildProgress(PopupKind::factory, playerFindUnitType(type), 1);
    }
};

TEST_F(BuildProgress, TheHighestOfTheSidesProducersOfThePopupsClassesWithItsEnergy) {
    EXPECT_EQ(production(kFactoryMade), std::nullopt);  // nobody makes it
    // Not started (no total), another side's, a producer of another type,
    // and a finished one opening its door: none counts.
    making(kFactory, 1, kFactoryMade, 5, 0, 0);
    making(kFactory, 2, kFactoryMade, 90, 100, 4000);
    making(kFactory, 1, kTank, 80, 100, 8000);
    UnitRecord* opening = making(kFactory, 1, kFactoryMade, 95, 100, 12000);
    objClassWord(*opening->lead, kProduceState) = 2;
    EXPECT_EQ(production(kFactoryMade), std::nullopt);
    // A factory at 30 % without energy, an airfield at 70 % with it.
    making(kFactory, 1, kFactoryMade, 30, 100, 16000, true);
    EXPECT_EQ(production(kFactoryMade), (PopupProgress{30, true}));
    making(kAirfield, 1, kFactoryMade, 7, 10, 20000);
    EXPECT_EQ(production(kFactoryMade), (PopupProgress{70, false}));
    // The factory list counts construction producers only.
    EXPECT_EQ(factory(kFactoryMade), std::nullopt);
    making(kBuilder, 1, kConstruction, 1, 3, 24000, true);
    EXPECT_EQ(factory(kConstruction), (PopupProgress{33, true}));
    EXPECT_EQ(production(kConstruction), std::nullopt);
    EXPECT_EQ(popupBuildProgress(PopupKind::production, nullptr, 1), std::nullopt);
}

TEST(BuildProgressLabel, IsThePercentWithItsSign) {
    struct Case {
        int32_t percent;
        const char16_t* label;
    };
    for (const Case c : {Case{0, u"0%"}, Case{7, u"7%"}, Case{100, u"100%"}}) {
        char16_t out[16] = {};
        popupProgressLabel(c.percent, out, 16);
        EXPECT_EQ(std::u16string(out), c.label);
    }
}

}  // namespace
