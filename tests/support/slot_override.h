// Puts a routine into a service slot for the life of the object, then puts
// the previous one back, so a test can stand in for a service its unit uses.
#pragma once

template <class SlotType>
class SlotOverride {
public:
    SlotOverride(SlotType& slot, typename SlotType::Routine routine) : slot_(slot), previous_(slot.hook(routine)) {}
    ~SlotOverride() { slot_.set(previous_); }
    SlotOverride(const SlotOverride&) = delete;
    SlotOverride& operator=(const SlotOverride&) = delete;

private:
    SlotType& slot_;
    typename SlotType::Routine previous_;
};
