// Error numbers, argument lines and the fatal check.
#include <gtest/gtest.h>

#include <string>

#include "host/trace.h"
#include "platform/app_state.h"
#include "platform/errors.h"

namespace {

std::string message(ErrorNumber error) {
    char out[1024];
    errFormatMessage(error, out, sizeof out);
    return out;
}

TEST(ErrorNumbers, BuiltInTextsShowVerbatim) {
    EXPECT_EQ(message(kErrTextIoInit), "error: IO: initialization failed!");
    EXPECT_EQ(message(kErrTextHeap), "error: HEAP: cannot allocate heap memory! Please check your swap-file.");
}

TEST(ErrorNumbers, NumberWithoutTextStillGivesMessage) {
    EXPECT_EQ(message(0x51), "error: number 0x51 (no text for it)");
    EXPECT_EQ(message(0x3ff), "error: number 0x3ff (no text for it)");  // a handle naming no text
}

TEST(ErrorNumbers, ReadyTextsAreStableHandlesAboveTheTable) {
    static constexpr char16_t text[] = u"error: something ready";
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
    char out[1024];
    errFormatMessage(errReadyText(longText), out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 1023u);
}

TEST(ErrorNumbers, ArgumentLinesKeepTheirLastContentAndAreCut) {
    errSetArgLine(1, "first");
    errSetArgLine(0, "name.dat");
    EXPECT_EQ(std::u16string(errorArgLines.line[1]), u"first");
    EXPECT_EQ(std::u16string(errorArgLines.line[0]), u"name.dat");
    const std::string longLine(400, 'a');
    errSetArgLine(2, longLine.c_str());
    EXPECT_EQ(std::u16string(errorArgLines.line[2]).size(), ErrorArgLines::kLineChars - 1);
    errSetArgLine(7, "ignored");  // no such line
}

TEST(ErrorChecks, InitPutsTheFatalCheckIntoEverySlot) {
    errInit();
    EXPECT_TRUE(errorServices.errCheck.holds(errCheckFatal));
    EXPECT_TRUE(errorServices.errCheckShow.holds(errCheckFatal));
    EXPECT_TRUE(errorServices.errCheckSpare.holds(errCheckFatal));
    // Success returns at once and changes nothing.
    EXPECT_TRUE(errCheck(Result<int>(5)));
}

int shutdownRuns = 0;

void shutdownThatFailsToo() {
    ++shutdownRuns;
    // A fatal error inside the shutdown must not run the shutdown again.
    errCheckFatal(false, 0x13);
}

TEST(ErrorChecksDeathTest, FatalRunsShutdownOnceThenShowsTheFirstMessageAndExitsZero) {
    EXPECT_EXIT(
        {
            errInit();
            appSetShutdownRoutine(shutdownThatFailsToo);
            errCheck(Result<int>(failWith(0x51)));
        },
        testing::ExitedWithCode(0), "error: number 0x51");
}

TEST(ErrorChecksDeathTest, FailureEndsTheProgramWithItsMessage) {
    EXPECT_EXIT(
        {
            errInit();
            errCheck(Result<>(failWith(kErrTextIoInit)));
        },
        testing::ExitedWithCode(0), "error: IO: initialization failed!");
}

}  // namespace
