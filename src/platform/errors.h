// Error numbers, the four argument lines of every error text, and the fatal
// check that ends the program with a numbered message.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"

// Four lines bound to the placeholders 0 to 3 of every error text. A failing
// operation writes the lines its text needs before it reports the failure;
// nothing clears them, so a line keeps its last content.
struct ErrorArgLines {
    static constexpr uint32_t kLineChars = 256;
    char16_t line[4][kLineChars];
};
extern ErrorArgLines errorArgLines;

// Copies a text into argument line n, cut to fit; units that are not
// characters (bit 15 set) are left out, since the line is inserted as text.
void errSetArgLine(uint32_t n, const char* text);
void errSetArgLine(uint32_t n, const char16_t* text);

// Error numbers of 256 and more name ready texts. They keep their 32-bit
// width: the number is a handle into a small table of texts, not a pointer.
inline constexpr ErrorNumber kFirstReadyText = 0x100;
inline constexpr uint32_t kReadyTextCapacity = 64;

// Built-in texts, used before the error texts are loaded.
inline constexpr ErrorNumber kErrTextIoInit = 0x100;  // "error: IO: initialization failed!"
inline constexpr ErrorNumber kErrTextHeap = 0x101;    // "error: HEAP: cannot allocate heap memory! ..."

// The handle of a ready text that lives for the whole run; the same text
// gives the same handle. When the table is full the handle of a generic text
// is returned, so the message still appears. Like every error text, a ready
// text has its placeholders 0 to 3 bound to the argument lines when shown,
// so it is writable.
ErrorNumber errReadyText(char16_t* text);
// The text behind a handle, or null when the number names none.
char16_t* errReadyTextOf(ErrorNumber error);

// Numbers raised by the platform itself.
inline constexpr ErrorNumber kErrNoMmx = 0x51;

// The error texts: string-table slot 0.
inline constexpr char16_t kErrorTextFile[] = u"texte\\error.str";

// Puts errCheckFatal into the three ErrorServices slots and loads the error
// texts. Returns, or ends the program with the built-in text.
void errInit();

// The process's exit code after a fatal error, so that whatever started the
// program sees the failure; an orderly end exits with 0.
inline constexpr int kFatalExitCode = 1;

// Returns at once on success. On failure builds the message, runs the orderly
// shutdown, destroys the main window, shows the message and ends the process
// with kFatalExitCode.
void errCheckFatal(bool ok, ErrorNumber error);

// The markup text of an error number with its placeholders 0 to 3 bound to
// the argument lines: the error text of a number below 256, the ready text
// of a larger one, or a plain text naming a number that has none.
char16_t* errMessageText(ErrorNumber error);

// Builds the 8-bit message of an error number (at most capacity bytes with
// the terminator, a longer one cut): its text with placeholders 0 to 3 bound
// to the argument lines. Used by the fatal check; exposed for the error window.
void errFormatMessage(ErrorNumber error, char* out, uint32_t capacity);

// The checks as callers use them, right after an operation.
template <class T>
bool errCheck(const Result<T>& outcome) {
    errorServices.errCheck(outcome.has_value(), outcome.has_value() ? 0 : outcome.error());
    return outcome.has_value();
}

template <class T>
bool errCheckShow(const Result<T>& outcome) {
    errorServices.errCheckShow(outcome.has_value(), outcome.has_value() ? 0 : outcome.error());
    return outcome.has_value();
}
