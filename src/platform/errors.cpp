#include "platform/errors.h"

#include <array>
#include <cstdio>
#include <string>
#include <type_traits>

#include "host/process.h"
#include "host/trace.h"
#include "platform/app_state.h"

ErrorArgLines errorArgLines{};

namespace {

constexpr uint32_t kMessageBytes = 1024;
char messageBuffer[kMessageBytes];
bool fatalInProgress = false;

constexpr char16_t kTextIoInit[] = u"error: IO: initialization failed!";
constexpr char16_t kTextHeap[] = u"error: HEAP: cannot allocate heap memory! Please check your swap-file.";
constexpr char16_t kTextTableFull[] = u"error: too many error texts";

std::array<const char16_t*, kReadyTextCapacity> readyTexts{kTextIoInit, kTextHeap, kTextTableFull};
constexpr ErrorNumber kErrTextTableFull = 0x102;

template <class Char>
void copyLine(uint32_t n, const Char* text) {
    if (n >= 4) return;
    char16_t* line = errorArgLines.line[n];
    uint32_t i = 0;
    if (text != nullptr) {
        for (; i + 1 < ErrorArgLines::kLineChars && text[i] != 0; ++i) {
            line[i] = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
        }
    }
    line[i] = u'\0';
}

// Appends a 16-bit text as 8-bit text; characters outside 8 bits become '?'.
uint32_t appendNarrow(char* out, uint32_t at, uint32_t capacity, const char16_t* text) {
    for (; text != nullptr && *text != u'\0' && at + 1 < capacity; ++text) {
        out[at++] = *text < 0x100 ? static_cast<char>(*text) : '?';
    }
    return at;
}

uint32_t appendNarrow(char* out, uint32_t at, uint32_t capacity, const char* text) {
    for (; text != nullptr && *text != '\0' && at + 1 < capacity; ++text) out[at++] = *text;
    return at;
}

}  // namespace

void errSetArgLine(uint32_t n, const char* text) { copyLine(n, text); }
void errSetArgLine(uint32_t n, const char16_t* text) { copyLine(n, text); }

ErrorNumber errReadyText(const char16_t* text) {
    for (uint32_t i = 0; i < kReadyTextCapacity; ++i) {
        if (readyTexts[i] == text) return kFirstReadyText + i;
        if (readyTexts[i] == nullptr) {
            readyTexts[i] = text;
            return kFirstReadyText + i;
        }
    }
    return kErrTextTableFull;
}

const char16_t* errReadyTextOf(ErrorNumber error) {
    if (error < kFirstReadyText || error - kFirstReadyText >= kReadyTextCapacity) return nullptr;
    return readyTexts[error - kFirstReadyText];
}

void errFormatMessage(ErrorNumber error, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return;
    uint32_t at = 0;
    const char16_t* text = error >= kFirstReadyText ? errReadyTextOf(error) : nullptr;
    if (text != nullptr) {
        at = appendNarrow(out, at, capacity, text);
    } else {
        // A number whose text is not loaded still gets a message.
        char number[48];
        std::snprintf(number, sizeof number, "error: number 0x%x (no text for it)", error);
        at = appendNarrow(out, at, capacity, number);
    }
    out[at] = '\0';
}

void errInit() {
    errorServices.errCheck.set(errCheckFatal);
    errorServices.errCheckShow.set(errCheckFatal);
    errorServices.errCheckSpare.set(errCheckFatal);
}

void errCheckFatal(bool ok, ErrorNumber error) {
    if (ok) return;
    host::trace("fatal:" + std::to_string(error));
    // A failure raised by a stop routine of the shutdown that an earlier
    // fatal error started keeps the earlier message: that is the cause.
    if (!fatalInProgress) {
        fatalInProgress = true;
        // The message is complete before the shutdown, which releases the
        // heap holding the error texts.
        errFormatMessage(error, messageBuffer, kMessageBytes);
        appRunShutdown();
    }
    host::destroyWindow(MainWindow);
    MainWindow = 0;
    host::messageBox(messageBuffer);
    host::exitProcess(0);
}
