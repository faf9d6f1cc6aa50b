#include <gtest/gtest.h>

#include <string>

#include "markup_builder.h"
#include "platform/errors.h"

namespace {

char16_t dash[] = u"-";

std::string message(ErrorNumber error, uint32_t capacity = 1024) {
    std::string out(capacity, '#');
    errFormatMessage(error, out.data(), capacity);
    return std::string(out.c_str());
}

TEST(ErrFormatMessage, ShowsTheArgumentLinesInThePlaceholders) {
    MarkupBuilder builder;
    builder.chars(u"cannot open ").insert(dash, 0).chars(u" in ").insert(dash, 1).chars(u" (").insert(dash, 5)
        .chars(u")");
    const ErrorNumber error = errReadyText(builder.text());

    errSetArgLine(0, "map.fld");
    errSetArgLine(1, u"level.pck");
    EXPECT_EQ(message(error), "cannot open map.fld in level.pck (-)");
    // Only line 0 is written again: line 1 keeps what it last held.
    errSetArgLine(0, "other.fld");
    EXPECT_EQ(message(error), "cannot open other.fld in level.pck (-)");
    // A message longer than the buffer is cut like any narrowed text.
    EXPECT_EQ(message(error, 10), "cannot o");
}

TEST(ErrFormatMessage, BuiltInTextsAndNumbersWithoutAText) {
    const struct {
        ErrorNumber error;
        std::string expected;
    } cases[] = {
        {kErrTextIoInit, "error: IO: initialization failed!"},
        {kErrTextHeap, "error: HEAP: cannot allocate heap memory! Please check your swap-file."},
        {kErrNoMmx, "error: number 0x51 (no text for it)"},
        {0x5, "error: number 0x05 (no text for it)"},
        {kFirstReadyText + kReadyTextCapacity, "error: number 0x0140 (no text for it)"},
        {0xFFFFFFFFu, "error: number 0xFFFFFFFF (no text for it)"},
    };
    for (const auto& c : cases) EXPECT_EQ(message(c.error), c.expected) << c.error;
}

TEST(ErrSetArgLine, KeepsOnlyCharactersAndCutsToTheLine) {
    const char16_t withItems[] = {u'a', static_cast<char16_t>(0x8000 | kMarkupInsert), u'b', 0x9234, u'c', 0};
    errSetArgLine(2, withItems);
    EXPECT_EQ(std::u16string(errorArgLines.line[2]), u"abc");
    errSetArgLine(3, std::string(400, 'z').c_str());
    EXPECT_EQ(std::u16string(errorArgLines.line[3]), std::u16string(ErrorArgLines::kLineChars - 1, u'z'));
}

}  // namespace
