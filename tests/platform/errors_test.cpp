// Error numbers, argument lines and the fatal check.
#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <string>

#include "markup_builder.h"
#include "platform/app_state.h"
#include "platform/errors.h"
#include "platform/file_services.h"
#include "platform/memory.h"
#include "support/string_table_files.h"
#include "support/temp_dir.h"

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

TEST(ErrorNumbers, ReadyTextsAreStableHandlesAboveTheTable) {
    static char16_t text[] = u"error: something ready";
    const ErrorNumber handle = errReadyText(text);
    EXPECT_GE(handle, 256u);
    EXPECT_EQ(errReadyText(text), handle);
    EXPECT_EQ(errReadyTextOf(handle), text);
    EXPECT_EQ(message(handle), "error: something ready");
    EXPECT_EQ(errReadyTextOf(0x12), nullptr);
}

TEST(ErrorNumbers, LongMessagesAreCut) {
    static char16_t longText[3000];
    for (char16_t& c : longText) c = u'x';
    longText[2999] = u'\0';
    EXPECT_EQ(message(errReadyText(longText)).size(), 1022u);  // cut, the last unit giving way to the end
}

// The error texts come from a table in the current folder, as the program
// finds them.
class ErrorTexts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        memInit();
        fileInstallServices();
    }
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(old_); }
    TempDir dir_;
    std::filesystem::path old_;
};

TEST_F(ErrorTexts, InitPutsTheFatalCheckIntoEverySlotAndTheTableTextsIntoMessages) {
    writeErrorTexts(dir_.path());
    errInit();
    EXPECT_TRUE(errorServices.errCheck.holds(errCheckFatal));
    EXPECT_TRUE(errorServices.errCheckShow.holds(errCheckFatal));
    EXPECT_TRUE(errorServices.errCheckSpare.holds(errCheckFatal));
    // Success returns at once and changes nothing.
    EXPECT_TRUE(errCheck(Result<int>(5)));

    errSetArgLine(0, "level\\map.fld");
    errSetArgLine(1, "1234");
    EXPECT_EQ(message(0x01), "error: IO: cannot open level\\map.fld");
    EXPECT_EQ(message(0x05), "error: IO: level\\map.fld is too large to load (1234 bytes)");
    EXPECT_EQ(message(0x51), "error: CPU: this processor has no MMX");
    // A number the table does not reach still gives a message.
    const unsigned beyond = errorTexts().rbegin()->first + 1;
    char expected[64];
    std::snprintf(expected, sizeof expected, "error: number 0x%x (no text for it)", beyond);
    EXPECT_EQ(message(static_cast<ErrorNumber>(beyond)), expected);
    EXPECT_EQ(message(kErrTextIoInit), "error: IO: initialization failed!");
}

// A table whose offsets still climb but no longer lead to the starts of
// the texts (a text begins inside the one it names, or inside the one
// before): such a text is not shown as a fragment, the number and the
// table's file are.
TEST_F(ErrorTexts, ATextOutOfItsPlaceInTheTableGivesTheNumberAndTheFile) {
    std::string image = compileStringTable(errorTextSource());
    const auto word = [&image](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(image[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(image[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(image[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(image[at + 3])) << 24;
    };
    const auto setWord = [&image](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) image[at + k] = static_cast<char>(value >> (8 * k));
    };
    // Text 0x19 ("... the display device") now begins 0x54 bytes in: "evice".
    constexpr size_t kOffsets = 0x200 + 16;
    setWord(kOffsets + 4 * 0x19, word(kOffsets + 4 * 0x19) + 0x54);
    writeBytes(dir_.path() + "/texte/error.str", image);
    errInit();
    errSetArgLine(0, "level\\map.fld");
    EXPECT_EQ(message(0x19), "error: number 0x19 (its text in texte\\error.str is damaged)");
    // The texts around it are where they belong.
    EXPECT_EQ(message(0x18), "error: DISPLAY: no display mode fits");
    EXPECT_EQ(message(0x1a), "error: DISPLAY: cannot set the display mode");
    // The first text begins inside itself too.
    setWord(kOffsets, word(kOffsets) + 8);
    writeBytes(dir_.path() + "/texte/error.str", image);
    errInit();
    errSetArgLine(0, "level\\map.fld");
    EXPECT_EQ(message(0x00), "error: number 0x00 (its text in texte\\error.str is damaged)");
    EXPECT_EQ(message(0x01), "error: IO: cannot open level\\map.fld");
}

class ErrorTextsDeathTest : public ErrorTexts {};

void shutdownThatFailsToo() {
    // A fatal error inside the shutdown must not run the shutdown again.
    errCheckFatal(false, 0x13);
}

TEST_F(ErrorTextsDeathTest, FatalRunsShutdownOnceAndKeepsTheFirstMessage) {
    writeErrorTexts(dir_.path());
    EXPECT_EXIT(
        {
            errInit();
            appSetShutdownRoutine(shutdownThatFailsToo);
            errCheck(Result<int>(failWith(0x51)));
        },
        testing::ExitedWithCode(kFatalExitCode), "error: CPU: this processor has no MMX");
}

TEST_F(ErrorTextsDeathTest, FailureEndsTheProgramWithItsMessage) {
    writeErrorTexts(dir_.path());
    EXPECT_EXIT(
        {
            errInit();
            errSetArgLine(0, "KERNEL32");
            errCheck(Result<>(failWith(0x11)));
        },
        testing::ExitedWithCode(kFatalExitCode), "error: LIB: cannot load KERNEL32");
}

TEST_F(ErrorTextsDeathTest, InitWithoutItsTableEndsWithTheBuiltInText) {
    EXPECT_EXIT(errInit(), testing::ExitedWithCode(kFatalExitCode), "error: IO: initialization failed!");
}

}  // namespace
