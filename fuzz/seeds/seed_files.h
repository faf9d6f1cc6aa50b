// What the seed maker's parts share: the folder seeds go to and the writers
// of a seed, a dictionary and the common byte forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace seeds {

using Seed = std::vector<uint8_t>;

extern std::filesystem::path root;

// <root>/<target>/<name> holds the bytes.
void seed(const std::string& target, const std::string& name, const Seed& bytes);
// <root>/<target>.dict holds the words.
void dictionary(const std::string& target, const std::vector<std::string>& words);
// The same bytes behind the target's choosing prefix.
Seed prefixed(std::initializer_list<uint8_t> prefix, const Seed& bytes);
Seed bytesOf(const std::string& text);
// A magic word as it stands in a file header: three letters and a zero.
std::string magic(const char* letters);
// A file of the game's small data set, by its name.
Seed dataFile(const std::string& name);
void putLe16(Seed& bytes, uint16_t value);
void putLe32(Seed& bytes, uint32_t value);

// The seeds of the network, saved-section, media and decoder targets and of
// the saved games, catalogues, level packs and marker layouts.
void streamSeeds();

}  // namespace seeds
