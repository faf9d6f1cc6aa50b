// Stands in for the file services while a test runs: the FileServices slots
// the film player uses (open, close, read, size, tell, seek) over system
// files named by plain paths, with reads that can be made to fail or to take
// time. Safe from the read-ahead thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/services.h"

class TestFiles {
public:
    TestFiles();
    ~TestFiles();
    TestFiles(const TestFiles&) = delete;
    TestFiles& operator=(const TestFiles&) = delete;

    // Files open now.
    static int openCount();
    // Reads from the n-th on (counted from 1 since the last call) fail.
    static void failReadsFrom(uint32_t n);
    // Every read first sleeps this long.
    static void setReadDelay(uint32_t ms);
    static uint32_t readCount();
    static std::u16string name(const std::string& path);

private:
    FileServices saved_;
};
