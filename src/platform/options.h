// The command line's switches.
//
// A switch is a word that begins with "/" or "-", optionally carrying a value
// in double quotes: /SOUND, -nointro, /NAME="Ann Lee". The switches are
// collected once at start into OptionList and looked up by name with optFind,
// through OptionServices or directly.
#pragma once

#include <cstdint>

// The switches one after another, each without its "/" or "-" and ended by a
// zero byte; an empty entry ends the list. Outside double quotes a switch is
// stored in upper case, inside them as typed, the quotes included. A caller
// that has acted on a switch may overwrite its first byte so that it no
// longer matches.
inline constexpr uint32_t kOptionListSize = 256;
extern char OptionList[kOptionListSize];

// Puts optFind into OptionServices, then parses the process's command line
// (host::commandLine) into OptionList. Switches that do not fit whole into
// OptionList are dropped, with every switch after them.
void optParseCommandLine();

// Parses one command line into OptionList (optParseCommandLine's work).
void optParseLine(const char* line);

// The first stored switch whose first count bytes equal text's, or null.
// A whole switch is looked up with its length plus one ("SOUND", 6), so the
// terminating zero must match too; a switch with a value by its prefix
// ("IP=", 3), the value following. Text is upper case.
char* optFind(const char* text, uint32_t count);
