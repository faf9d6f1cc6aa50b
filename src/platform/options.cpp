#include "platform/options.h"

#include <cstring>

#include "host/process.h"
#include "platform/services.h"

char OptionList[kOptionListSize] = {};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char toUpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

// An entry's bytes go below the last two bytes of the area: its own zero then
// lies at most at the second last, and the last stays zero, so the list always
// ends inside the area.
constexpr uint32_t kEntryLimit = kOptionListSize - 2;

// Skips a word that begins with a double quote: it runs to the next one.
// Null when no closing quote follows.
const char* afterQuoted(const char* p) {
    const char* close = std::strchr(p + 1, '"');
    return close != nullptr ? close + 1 : nullptr;
}

}  // namespace

void optParseLine(const char* line) {
    std::memset(OptionList, 0, sizeof(OptionList));
    if (line == nullptr) return;
    const char* p = line;

    // The program path comes first.
    if (*p == '"') {
        p = afterQuoted(p);
        if (p == nullptr) return;
    } else {
        while (*p != '\0' && !isBlank(*p)) ++p;
    }

    uint32_t end = 0;  // where the next entry begins
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') return;

        if (*p == '/' || *p == '-') {
            ++p;
            const uint32_t start = end;
            if (start > kEntryLimit) return;  // not even an empty entry fits
            uint32_t w = start;
            bool fits = true;
            auto put = [&](char c) {
                if (w < kEntryLimit) {
                    OptionList[w++] = c;
                } else {
                    fits = false;
                }
            };
            while (*p != '\0' && !isBlank(*p)) {
                if (*p == '"') {
                    // A quoted part keeps its case and its blanks, quotes included.
                    put(*p++);
                    while (*p != '\0' && *p != '"') put(*p++);
                    if (*p == '"') put(*p++);
                } else {
                    put(toUpperAscii(*p++));
                }
            }
            if (!fits) {
                // A switch cut short could name another value: it is dropped
                // whole, and so is everything after it.
                std::memset(OptionList + start, 0, w - start);
                return;
            }
            end = w + 1;  // the zero is already there
        } else if (*p == '"') {
            p = afterQuoted(p);
            if (p == nullptr) return;
        } else {
            while (*p != '\0' && !isBlank(*p)) ++p;
        }
    }
}

void optParseCommandLine() {
    optionServices.optFind.set(optFind);
    optParseLine(host::commandLine().c_str());
}

char* optFind(const char* text, uint32_t count) {
    if (text == nullptr) return nullptr;
    uint32_t pos = 0;
    while (pos < kOptionListSize && OptionList[pos] != '\0') {
        // Byte for byte, stopping after a zero both share: nothing past the
        // end of the caller's text or of the entry is read.
        bool match = true;
        for (uint32_t i = 0; i < count; ++i) {
            const char stored = pos + i < kOptionListSize ? OptionList[pos + i] : '\0';
            if (stored != text[i]) {
                match = false;
                break;
            }
            if (stored == '\0') break;
        }
        if (match) return OptionList + pos;
        pos += static_cast<uint32_t>(strnlen(OptionList + pos, kOptionListSize - pos)) + 1;
    }
    return nullptr;
}
