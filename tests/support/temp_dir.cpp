/*
 * Makes and removes scratch folders, and reads and writes whole files in binary mode.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so pattern holds the real path only
    // once this has succeeded.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Only the process that made the folder removes it.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

InTempDir::InTempDir() : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(dir_.path());
}

InTempDir::~InTempDir() {
    std::error_code ignored;
    // This body runs before dir_ is destroyed, so the process moves out of the folder before its
    // removal. The error code keeps a failure from throwing out of the destructor.
    std::filesystem::current_path(previous_, ignored);
}

void writeTextFile(const std::string& path, const std::string& content) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
