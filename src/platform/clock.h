// Locale, date and time: the routines of LocaleServices.
//
// clockInit reads the user's locale once, at start, and fills slots 1 to 7,
// 9 and 10; clockCountryLetters and textCompareNoCase stand in their slots
// from the start. Date and time texts follow the user's order, separators
// and clock; their numbers are plain decimal from numFormat.
#pragma once

#include <cstdint>

#include "platform/services.h"

// The computer's name: 32 16-bit characters with the terminator, "Computer"
// until the system's name is read. Copied into the name fields of every file
// header.
extern char16_t ComputerName[32];

// Locale texts are cut to this many characters.
inline constexpr uint32_t kLocaleTextChars = 7;

// Room a date or time text needs in characters, its terminator included,
// whatever numbers it is given.
inline constexpr uint32_t kClockTextUnits = 48;

// Runs the processor check (appCpuFeatures), fills the locale slots, reads
// the user's date and time settings and the computer's name. Cannot fail.
void clockInit();

// Date in the user's order, separated by the user's date separator.
uint32_t clockFormatDate(char16_t* dest, uint32_t day, uint32_t month, uint32_t year);
uint32_t clockFormatToday(char16_t* dest);
// year << 16 | month << 8 | day, and hour << 16 | minute << 8 | second: the
// stamps of every file header.
uint32_t clockDateStamp();
uint32_t clockTimeStamp();
// Hour and minute on the user's clock: 24-hour as "09:05"; 12-hour as the
// hour reduced below 12 without a leading zero, the minute and the morning or
// afternoon designator right behind it ("1:05PM", "0:30AM").
uint32_t clockFormatTime(char16_t* dest, uint32_t minute, uint32_t hour);
uint32_t clockFormatNow(char16_t* dest);
// The dialling code of the user's language (44, 49, 33, 39, 34, 7), or 0.
uint32_t clockCountryCode();
// Up to three vehicle registration letters of a dialling code, the first in
// the lowest byte ("-" for codes it does not know).
uint32_t clockCountryLetters(uint32_t diallingCode);
// Copies the 64 bytes of ComputerName.
void appComputerName(char16_t* dest);

// Order of two 16-bit texts, ASCII letters compared without regard to case:
// at the first differing pair, a capital facing a small letter counts as
// that small letter. This is not a strict weak order ("B" equals "b", yet
// "B" < "_" < "b"), so it must never be handed to std::sort; its users keep
// their own sorts. A null text is empty.
Order textCompareNoCase(const char16_t* first, const char16_t* second);

// Copies a 16-bit text with its terminator; gives the bytes copied without it.
uint32_t clockCopyText(char16_t* dest, const char16_t* source);
