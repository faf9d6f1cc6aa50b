// The file layer for a test: the game's own file services, with their open,
// close and read routines wrapped so that a test can count the files open,
// make reads fail from a given one on, or make every read take time. The
// wrappers are safe from the read-ahead thread. The current folder is a
// fresh folder for the test's life.
#pragma once

#include <atomic>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

class TestFiles {
public:
    TestFiles();
    ~TestFiles();
    TestFiles(const TestFiles&) = delete;
    TestFiles& operator=(const TestFiles&) = delete;

    const TempDir& dir() const { return dir_; }

    // Files open now.
    static int openCount();
    // Reads from the n-th on (counted from 1 from this call) fail.
    static void failReadsFrom(uint32_t n);
    // Every read first waits until the counter is above 0 (at most 30 s),
    // so a reader on another thread is surely slower than its consumer; null
    // lets reads go at once.
    static void holdReadsUntil(const std::atomic<int>* counter);

private:
    TempDir dir_;
    std::filesystem::path previous_;
};
