// Puts a piece of process-wide state in place for the life of the object and
// puts back what was there before, so that a test binary run as one process
// hands every later case the state it found: the host's back end, an
// environment variable.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "host/backend.h"

class BackendOverride {
public:
    explicit BackendOverride(host::Backend chosen) : previous_(host::backend()) { host::setBackend(chosen); }
    ~BackendOverride() { host::setBackend(previous_); }
    BackendOverride(const BackendOverride&) = delete;
    BackendOverride& operator=(const BackendOverride&) = delete;

private:
    host::Backend previous_;
};

// A null value removes the variable while the object lives.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    EnvOverride(const char* name, const std::string& value) : EnvOverride(name, value.c_str()) {}
    ~EnvOverride() {
        if (previous_) {
            setenv(name_.c_str(), previous_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};
