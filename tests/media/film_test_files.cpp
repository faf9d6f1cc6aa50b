/*
 * Puts counting, delaying and failing wrappers in front of the open, close and read routines held
 * in fileServices. The constructor keeps the replaced routines in the three real pointers, the
 * wrappers call on through them, and the destructor sets them back. Counters and switches are
 * globals of this file, so a second TestFiles alive at the same time would reset the counts of the
 * first.
 */
#include "media/film_test_files.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/file_services.h"
#include "platform/services.h"

namespace {

std::atomic<int> opened{0};
std::atomic<uint32_t> reads{0};
std::atomic<uint32_t> failFrom{0};
std::atomic<const std::atomic<int>*> holdUntil{nullptr};

Slot<Result<FileHandle>(const char16_t*, uint32_t)>::Routine realOpen = nullptr;
Slot<void(FileHandle)>::Routine realClose = nullptr;
Slot<Result<uint32_t>(FileHandle, void*, uint32_t)>::Routine realRead = nullptr;

Result<FileHandle> countedOpen(const char16_t* name, uint32_t mode) {
    Result<FileHandle> file = realOpen(name, mode);
    if (file) ++opened;
    return file;
}

void countedClose(FileHandle file) {
    --opened;
    realClose(file);
}

Result<uint32_t> troubledRead(FileHandle file, void* buffer, uint32_t length) {
    // The number is taken before any waiting, so reads are numbered as they begin. After
    // failReadsFrom(3), reads 1 and 2 reach the real routine and the third gives error 6.
    const uint32_t n = ++reads;
    if (const std::atomic<int>* counter = holdUntil.load()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (counter->load() <= 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (failFrom.load() != 0 && n >= failFrom.load()) return failWith(6);
    return realRead(file, buffer, length);
}

}  // namespace

TestFiles::TestFiles() : previous_(std::filesystem::current_path()) {
    fileInstallServices();
    realOpen = fileServices.fileOpen.hook(countedOpen);
    realClose = fileServices.fileClose.hook(countedClose);
    realRead = fileServices.fileRead.hook(troubledRead);
    opened = 0;
    failFrom = 0;
    holdUntil = nullptr;
    reads = 0;
    std::filesystem::current_path(dir_.path());
}

TestFiles::~TestFiles() {
    // Members are destroyed after this body, so the program has left the folder before dir_ goes.
    std::filesystem::current_path(previous_);
    fileServices.fileOpen.set(realOpen);
    fileServices.fileClose.set(realClose);
    fileServices.fileRead.set(realRead);
}

int TestFiles::openCount() { return opened.load(); }

void TestFiles::failReadsFrom(uint32_t n) {
    reads = 0;
    failFrom = n;
}

void TestFiles::holdReadsUntil(const std::atomic<int>* counter) { holdUntil = counter; }
