// The calendar: seconds since 1970-01-01 00:00:00 (time_t) and broken-down dates (struct tm),
// from 1970-01-01 00:00:00 to 2106-02-07 06:28:15 (the 32 bits of a time value read as
// unsigned), with no time zones and no daylight saving: the real-time clock's local time is taken
// as universal time, and localtime is gmtime. gmtime and localtime return one static record that
// every call overwrites.
#ifndef KORVANE_TIME_H
#define KORVANE_TIME_H

#include <cstdint>

namespace korvane {

// Signed as in every C library, but every value except -1 (the error value) is read as the
// unsigned count of seconds, so times after 2038-01-19 03:14:07 are negative here.
typedef int32_t time_t;

struct tm {
  int16_t tm_sec;    // 0 to 60
  int16_t tm_min;    // 0 to 59
  int16_t tm_hour;   // 0 to 23
  int16_t tm_mday;   // 1 to 31
  int16_t tm_mon;    // 0 to 11
  int16_t tm_year;   // years since 1900
  int16_t tm_wday;   // 0 = Sunday
  int16_t tm_yday;   // 0 to 365
  int16_t tm_isdst;  // always 0
};

// The two calendar tables; on the PC they lie in the first code segment, where only time.cpp
// reads them (platform_CopyCodeText).
// Days from 1970-01-01 to January 1st of 1970 + i.
extern const uint16_t aDaysSinceEpoch[138];
// Per row (common year, leap year): days before the first of month m; entry 12 is the year.
extern const uint16_t aDaysSinceJan1st[2][13];

int16_t IsLeapYear(uint16_t year);
// The clock's reading in seconds (also stored through pTime unless null); -1 when the clock does
// not hold a valid moment of the range.
time_t time(time_t* pTime);
// Seconds for a broken-down time, or -1 for a field out of range or a moment past the range;
// reads only the first six fields and changes nothing.
time_t mktime(struct tm* pBrokenDownTime);
// The broken-down time; all fields 0 for -1.
struct tm* gmtime(const time_t* pTime);
struct tm* localtime(const time_t* pTime);

}  // namespace korvane

#endif
