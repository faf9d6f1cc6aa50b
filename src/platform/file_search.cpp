/*
 * Steps through the files that match a pattern in sorted order, holding neither a directory handle
 * nor a list between calls. Each fileFindNext lists the folder again and picks the smallest name
 * that comes after the last one given, so the caller's FileSearch record carries the whole state.
 * fileFindFirst has to fill that record before fileFindNext can be used.
 */
#include "platform/file_search.h"

#include <cstring>

#include "host/files.h"
#include "platform/markup_text.h"
#include "platform/services.h"

namespace {

constexpr ErrorNumber kErrNotFound = 1;
constexpr uint32_t kNameBytes = kPathChars * 2;

// The order of the search: without regard to case, then by character code.
Order compareNames(const char16_t* a, const char16_t* b) {
    const Order blind = localeServices.textCompareNoCase(a, b);
    if (blind != Order::equal) return blind;
    // Names that differ only in case, such as a.txt and A.txt, are told apart here. If they
    // compared equal, fileFindNext would skip the second one as already given.
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? Order::less : Order::greater;
        if (*a == 0) return Order::equal;
    }
}

}  // namespace

Result<> fileFindFirst(FileSearch& search, const char16_t* pattern, char16_t* name) {
    uint32_t n = 0;
    for (; n + 1 < kPathChars && pattern[n] != 0; ++n) search.pattern[n] = pattern[n];
    search.pattern[n] = 0;
    search.last[0] = 0;
    if (!fileFindNext(search, name)) {
        errSetFileName(search.pattern);
        return failWith(kErrNotFound);
    }
    return {};
}

bool fileFindNext(FileSearch& search, char16_t* name) {
    char narrowed[kPathChars];
    (void)textNarrow(search.pattern, narrowed, sizeof narrowed);
    const bool started = search.last[0] != 0;
    char16_t best[kPathChars] = {};
    bool found = false;
    char16_t candidate[kPathChars];
    for (const host::FoundFile& file : host::findFiles(narrowed)) {
        if (file.folder) continue;
        (void)textWiden(file.name.c_str(), candidate, kNameBytes);
        if (started && compareNames(candidate, search.last) != Order::greater) continue;
        if (found && compareNames(candidate, best) != Order::less) continue;
        std::memcpy(best, candidate, sizeof best);
        found = true;
    }
    if (!found) return false;
    std::memcpy(search.last, best, sizeof best);
    std::memcpy(name, best, sizeof best);
    return true;
}
