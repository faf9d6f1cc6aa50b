// A fresh folder that is removed with everything in it when the test ends.
#pragma once

#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fresh folder that is the current folder while this lives; the folder
// that was current before comes back at the end.
class InTempDir {
public:
    InTempDir();
    ~InTempDir();
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;

    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    std::string previous_;
};

// Writes a file under the current folder, making its folders first.
void writeTextFile(const std::string& path, const std::string& content);

// The whole content of a file, or an empty string when it cannot be read.
std::string readFile(const std::string& path);
