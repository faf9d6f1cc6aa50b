// Finding the files of a folder on disk that match a pattern, one name per
// call: fileFindFirst starts a search and gives the first name,
// fileFindNext each following one.
//
// The names come in the order of fileList (without regard to case, and by
// character code among names that differ only in case), whatever order the
// system lists them in. A search keeps only the pattern and the last name it
// gave, in the caller's record, so it holds nothing open: files made or
// removed between two calls are seen or missed as their names fall before or
// after the last one given. Archives are not searched. Main thread only.
#pragma once

#include <cstdint>

#include "platform/file_services.h"
#include "platform/result.h"

struct FileSearch {
    char16_t pattern[kPathChars];  // a folder and a name with wildcards
    char16_t last[kPathChars];     // the name given last; empty before the first
};

// Starts the search for files (not folders) matching the pattern and writes
// the first name (without its folder, at most kPathChars characters with its
// end) into name. Failure 1 with the pattern in error line 0 when nothing
// matches.
Result<> fileFindFirst(FileSearch& search, const char16_t* pattern, char16_t* name);
// The next name of the search into name; false when there is none.
bool fileFindNext(FileSearch& search, char16_t* name);
