// Which host back end runs: the real one (SDL window, sound, input) or the
// headless one (queues and memory that tests fill and read). Decided once, at
// the first question, from the environment: VELMORA_HEADLESS set to anything
// but "0" or empty chooses headless.
#pragma once

namespace host {

enum class Backend { real, headless };

Backend backend();
inline bool headless() { return backend() == Backend::headless; }

// Tests may fix the choice before anything else asks.
void setBackend(Backend chosen);

}  // namespace host
