// The string tables of the game's data set: every table the program loads,
// in its slot, compiled by the game's own string-table compiler from plain
// texts. Each table holds a text for every index up to its last one, so
// every id of its slot that the program computes finds a text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/data_set.h"

namespace game_data {

struct TextTable {
    std::string file;  // "texte\menue.str"
    uint32_t slot;
    std::map<uint32_t, std::string> texts;  // index -> text in the compiler's source syntax
    std::string filler;                     // the text of the indices in between
};

// "texte\winclass.str", the window system's own texts (the start reads it).
TextTable windowSystemTexts();

// Every table but the error texts (made by errorTextSource,
// support/string_table_files.h).
std::vector<TextTable> gameTextTables();

// The compiler's source of a table: language 44, the texts of indices 0 to
// the last one.
std::string textTableSource(const TextTable& table);

// The compiled tables, "texte\error.str" among them.
std::vector<DataFile> gameTextFiles();

// The id of text `index` of table `slot`: the short form while both fit,
// else the long one.
inline uint32_t textIdOf(uint32_t slot, uint32_t index) {
    return index < 0x100 ? slot << 8 | index : slot << 16 | index;
}

}  // namespace game_data
