#include "platform/errors.h"

#include <array>
#include <string>
#include <type_traits>

#include "host/process.h"
#include "host/trace.h"
#include "platform/app_state.h"
#include "platform/markup_text.h"
#include "platform/number_format.h"
#include "platform/string_table.h"

ErrorArgLines errorArgLines{};

namespace {

constexpr uint32_t kMessageBytes = 1024;
char messageBuffer[kMessageBytes];
bool fatalInProgress = false;

// Ready texts are bound like every error text when shown, so they live in
// writable storage.
char16_t textIoInit[] = u"error: IO: initialization failed!";
char16_t textHeap[] = u"error: HEAP: cannot allocate heap memory! Please check your swap-file.";
char16_t textTableFull[] = u"error: too many error texts";

std::array<char16_t*, kReadyTextCapacity> readyTexts{textIoInit, textHeap, textTableFull};
constexpr ErrorNumber kErrTextTableFull = 0x102;

// A line is plain text inserted into markup texts, so units with bit 15 set
// (which would read as control items with payloads) are left out.
template <class Char>
void copyLine(uint32_t n, const Char* text) {
    if (n >= 4) return;
    char16_t* line = errorArgLines.line[n];
    uint32_t at = 0;
    for (; text != nullptr && *text != 0 && at + 1 < ErrorArgLines::kLineChars; ++text) {
        const auto unit = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(*text));
        if (!markupIsItem(unit)) line[at++] = unit;
    }
    line[at] = u'\0';
}

// The message of a number that has no text: "error: number 0x51 (no text for it)".
char16_t* fallbackText(ErrorNumber error) {
    static char16_t text[64];
    constexpr char16_t kBefore[] = u"error: number ";
    constexpr char16_t kAfter[] = u" (no text for it)";
    uint32_t n = 0;
    for (const char16_t* c = kBefore; *c != u'\0'; ++c) text[n++] = *c;
    n += numFormat(text + n, error, 1, 10, 0, kNumHex) / 2;
    for (const char16_t* c = kAfter; *c != u'\0'; ++c) text[n++] = *c;
    text[n] = u'\0';
    return text;
}

// The message of a number whose text lies out of its place in the table:
// "error: number 0x19 (its text in texte\error.str is damaged)".
char16_t* damagedText(ErrorNumber error) {
    static char16_t text[96];
    constexpr char16_t kBefore[] = u"error: number ";
    constexpr char16_t kAfter[] = u" (its text in ";
    constexpr char16_t kEnd[] = u" is damaged)";
    uint32_t n = 0;
    for (const char16_t* c = kBefore; *c != u'\0'; ++c) text[n++] = *c;
    n += numFormat(text + n, error, 1, 10, 0, kNumHex) / 2;
    for (const char16_t* c = kAfter; *c != u'\0'; ++c) text[n++] = *c;
    for (const char16_t* c = kErrorTextFile; *c != u'\0'; ++c) text[n++] = *c;
    for (const char16_t* c = kEnd; *c != u'\0'; ++c) text[n++] = *c;
    text[n] = u'\0';
    return text;
}

}  // namespace

void errSetArgLine(uint32_t n, const char* text) { copyLine(n, text); }
void errSetArgLine(uint32_t n, const char16_t* text) { copyLine(n, text); }

ErrorNumber errReadyText(char16_t* text) {
    for (uint32_t i = 0; i < kReadyTextCapacity; ++i) {
        if (readyTexts[i] == text) return kFirstReadyText + i;
        if (readyTexts[i] == nullptr) {
            readyTexts[i] = text;
            return kFirstReadyText + i;
        }
    }
    return kErrTextTableFull;
}

char16_t* errReadyTextOf(ErrorNumber error) {
    if (error < kFirstReadyText || error - kFirstReadyText >= kReadyTextCapacity) return nullptr;
    return readyTexts[error - kFirstReadyText];
}

char16_t* errMessageText(ErrorNumber error) {
    // Numbers below 256 name texts of the error text table; a number without
    // a text (none loaded yet, or a table that lacks it) still gets a message.
    char16_t* text = nullptr;
    if (error >= kFirstReadyText) {
        text = errReadyTextOf(error);
    } else if (const auto found = textById(error)) {
        // A text out of its place in a damaged table would show a fragment
        // of another: the number and the table's file are shown instead.
        text = textInPlace(error) ? *found : damagedText(error);
    }
    if (text == nullptr) text = fallbackText(error);
    // Placeholder n shows whatever line n holds now.
    for (uint32_t n = 0; n < 4; ++n) textBindParam(text, errorArgLines.line[n], n);
    return text;
}

void errFormatMessage(ErrorNumber error, char* out, uint32_t capacity) {
    if (out == nullptr || capacity == 0) return;
    // A message longer than the buffer is cut; the cut text is still shown.
    (void)textNarrowForMessage(errMessageText(error), out, capacity);
}

void errInit() {
    errorServices.errCheck.set(errCheckFatal);
    errorServices.errCheckShow.set(errCheckFatal);
    errorServices.errCheckSpare.set(errCheckFatal);
    // Until this table is in, only the built-in texts can be shown.
    if (!textLoadTable(kErrorTextFile, kTextSlotErrors)) errCheckFatal(false, kErrTextIoInit);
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
    host::exitProcess(kFatalExitCode);
}
