// One slot of a service table: a replaceable routine reference.
//
// A slot is one aligned pointer, read and replaced with single atomic
// operations, so a caller on the timer thread sees either the old or the new
// routine, never a torn one. Slots are constant-initialised, so every table
// holds its defaults before the first line of the program runs.
#pragma once

#include <atomic>
#include <utility>

template <class Signature>
class Slot;

template <class R, class... Args>
class Slot<R(Args...)> {
public:
    using Routine = R (*)(Args...);

    constexpr Slot() noexcept : routine_(nullptr) {}
    constexpr Slot(Routine routine) noexcept : routine_(routine) {}  // NOLINT: tables read as lists
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Calls the routine in the slot. Calling an empty slot is a programming
    // error: the start-up order guarantees that no empty slot is reached.
    R operator()(Args... args) const { return get()(std::forward<Args>(args)...); }

    [[nodiscard]] Routine get() const noexcept { return routine_.load(std::memory_order_acquire); }
    void set(Routine routine) noexcept { routine_.store(routine, std::memory_order_release); }

    // Installs a hook and gives back the routine it replaces, which the hook
    // keeps and calls from its own routine.
    Routine hook(Routine routine) noexcept { return routine_.exchange(routine, std::memory_order_acq_rel); }

    // As hook, for an installer that may run more than once: the routine it
    // replaces goes to before only the first time, so the hook never keeps
    // itself as what it calls on.
    void hookOnce(Routine routine, Routine& before) noexcept {
        if (!holds(routine)) before = hook(routine);
    }

    [[nodiscard]] bool holds(Routine routine) const noexcept { return get() == routine; }
    [[nodiscard]] bool empty() const noexcept { return get() == nullptr; }

private:
    std::atomic<Routine> routine_;
};
