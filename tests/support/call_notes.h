// What a noting test double keeps: the calls it passed on and the
// primitives drawn, under one lock (the program may call from its timer and
// film threads); read as copies.
#pragma once

#include <mutex>
#include <vector>

template <class Call, class Primitive>
class CallNotes {
public:
    template <class... A>
    void call(A&&... a) {
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{std::forward<A>(a)...});
    }
    void primitive(Primitive p) {
        std::lock_guard lock(mutex_);
        primitives_.push_back(std::move(p));
    }
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<Primitive> primitives() {
        std::lock_guard lock(mutex_);
        return primitives_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
        primitives_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Primitive> primitives_;
};
