#include "media/film_test_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

std::mutex tableMutex;
std::map<FileHandle, int> table;
FileHandle nextHandle = 1;
std::atomic<uint32_t> reads{0};
std::atomic<uint32_t> failFrom{0};
std::atomic<uint32_t> delayMs{0};

int descriptor(FileHandle file) {
    const std::lock_guard lock(tableMutex);
    const auto it = table.find(file);
    return it == table.end() ? -1 : it->second;
}

Result<FileHandle> open16(const char16_t* name, uint32_t) {
    std::string path;
    for (const char16_t* c = name; *c != u'\0'; ++c) path += *c == u'\\' ? '/' : static_cast<char>(*c);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return failWith(1);
    const std::lock_guard lock(tableMutex);
    table[nextHandle] = fd;
    return nextHandle++;
}

void close16(FileHandle file) {
    const std::lock_guard lock(tableMutex);
    const auto it = table.find(file);
    if (it == table.end()) return;
    ::close(it->second);
    table.erase(it);
}

Result<uint32_t> read16(FileHandle file, void* buffer, uint32_t length) {
    const uint32_t n = ++reads;
    if (delayMs.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    if (failFrom.load() != 0 && n >= failFrom.load()) return failWith(6);
    const int fd = descriptor(file);
    if (fd < 0) return failWith(6);
    uint32_t got = 0;
    while (got < length) {
        const ssize_t r = ::read(fd, static_cast<char*>(buffer) + got, length - got);
        if (r < 0) return failWith(6);
        if (r == 0) break;
        got += static_cast<uint32_t>(r);
    }
    return got;
}

Result<uint32_t> size16(FileHandle file) {
    struct stat st{};
    if (::fstat(descriptor(file), &st) != 0) return failWith(0);
    return static_cast<uint32_t>(st.st_size);
}

Result<uint32_t> tell16(FileHandle file) {
    const off_t at = ::lseek(descriptor(file), 0, SEEK_CUR);
    if (at < 0) return failWith(0);
    return static_cast<uint32_t>(at);
}

Result<> seek16(FileHandle file, int32_t position, uint32_t origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    if (::lseek(descriptor(file), position, whence) < 0) return failWith(9);
    return {};
}

}  // namespace

TestFiles::TestFiles() {
    saved_.fileOpen.set(fileServices.fileOpen.hook(open16));
    saved_.fileClose.set(fileServices.fileClose.hook(close16));
    saved_.fileRead.set(fileServices.fileRead.hook(read16));
    saved_.fileSize.set(fileServices.fileSize.hook(size16));
    saved_.fileTell.set(fileServices.fileTell.hook(tell16));
    saved_.fileSeek.set(fileServices.fileSeek.hook(seek16));
    failFrom = 0;
    delayMs = 0;
    reads = 0;
}

TestFiles::~TestFiles() {
    fileServices.fileOpen.set(saved_.fileOpen.get());
    fileServices.fileClose.set(saved_.fileClose.get());
    fileServices.fileRead.set(saved_.fileRead.get());
    fileServices.fileSize.set(saved_.fileSize.get());
    fileServices.fileTell.set(saved_.fileTell.get());
    fileServices.fileSeek.set(saved_.fileSeek.get());
}

int TestFiles::openCount() {
    const std::lock_guard lock(tableMutex);
    return static_cast<int>(table.size());
}

void TestFiles::failReadsFrom(uint32_t n) {
    reads = 0;
    failFrom = n;
}

void TestFiles::setReadDelay(uint32_t ms) { delayMs = ms; }
uint32_t TestFiles::readCount() { return reads.load(); }

std::u16string TestFiles::name(const std::string& path) { return std::u16string(path.begin(), path.end()); }
