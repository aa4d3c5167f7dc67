// The calendar: known dates both ways, every day of the range against the host's own gmtime,
// the fields mktime refuses, the values read as unsigned up to 2106-02-07 06:28:15, and time()
// over a frozen clock of the virtual PC.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "vpc.h"

#include "time/time.h"

namespace {

// The fields are signed and unchecked, so that the refusal tests can pass values such as month 0
// or hour -1.
struct Date {
  int16_t year, mon, mday, hour, min, sec;  // calendar year, month 1 to 12
};

// Shifts year and month to the offsets of tm and nothing else: 2000-02-29 becomes tm_year 100,
// tm_mon 1, tm_mday 29. Bad values pass through unchanged (month 13 becomes 12), and tm_wday,
// tm_yday and tm_isdst stay zero.
korvane::tm Make(const Date& d) {
  korvane::tm t = {};
  t.tm_year = static_cast<int16_t>(d.year - 1900);
  t.tm_mon = static_cast<int16_t>(d.mon - 1);
  t.tm_mday = d.mday;
  t.tm_hour = d.hour;
  t.tm_min = d.min;
  t.tm_sec = d.sec;
  return t;
}

// Puts all nine fields, as stored, into one string, so a single comparison covers the whole record
// and a failure shows both sides. The start of 1970 reads "70-0-1 0:0:0 w4 y0 d0".
std::string Show(const korvane::tm& t) {
  return std::to_string(t.tm_year) + "-" + std::to_string(t.tm_mon) + "-" + std::to_string(t.tm_mday) + " " +
         std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) + " w" +
         std::to_string(t.tm_wday) + " y" + std::to_string(t.tm_yday) + " d" + std::to_string(t.tm_isdst);
}

TEST(Calendar, KnownDatesBothWays) {
  struct Case {
    Date date;
    korvane::time_t seconds;
    int16_t wday, yday;
  };
  // Weekdays count from Sunday as 0 and days of the year from 0, so December 31 is 364, or 365 in
  // a leap year. 2100 is no leap year: its March 1 is day 59, while that of 2000 is day 60. For
  // 2039-01-01, 25202 days give 2177452800 seconds, which minus 2^32 is the -2117514496 expected.
  const Case cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0, 4, 0},
      {{1970, 12, 31, 23, 59, 59}, 31535999, 4, 364},
      {{1972, 2, 29, 0, 0, 0}, 68169600, 2, 59},
      {{1972, 12, 31, 0, 0, 0}, 94608000, 0, 365},
      {{1999, 12, 31, 23, 59, 59}, 946684799, 5, 364},
      {{2000, 2, 29, 12, 0, 0}, 951825600, 2, 59},
      {{2000, 3, 1, 0, 0, 0}, 951868800, 3, 60},
      {{2001, 1, 1, 0, 0, 0}, 978307200, 1, 0},
      {{2037, 12, 31, 23, 59, 59}, 2145916799, 4, 364},
      {{2038, 1, 1, 0, 0, 0}, 2145916800, 5, 0},
      {{2038, 1, 19, 3, 14, 7}, 2147483647, 2, 18},
      // Past 2038 the signed value is negative; the calendar reads it as unsigned.
      {{2038, 1, 19, 3, 14, 8}, INT32_MIN, 2, 18},
      {{2039, 1, 1, 0, 0, 0}, -2117514496, 6, 0},
      {{2100, 2, 28, 23, 59, 59}, static_cast<korvane::time_t>(4107542399u), 0, 58},
      {{2100, 3, 1, 0, 0, 0}, static_cast<korvane::time_t>(4107542400u), 1, 59},
      {{2106, 2, 7, 6, 28, 14}, -2, 0, 37},
  };
  for (const Case& c : cases) {
    korvane::tm t = Make(c.date);
    // Weekday and day of the year go in already right, so the one string is the expectation both
    // for the record after mktime and for what gmtime computes.
    t.tm_wday = c.wday;
    t.tm_yday = c.yday;
    const std::string in = Show(t);
    SCOPED_TRACE(in);
    EXPECT_EQ(korvane::mktime(&t), c.seconds);
    EXPECT_EQ(Show(t), in);  // mktime leaves the record as it was
    EXPECT_EQ(Show(*korvane::gmtime(&c.seconds)), in);
    // The same fields as from gmtime: no time zone offset is applied.
    EXPECT_EQ(Show(*korvane::localtime(&c.seconds)), in);
  }
}

TEST(Calendar, EveryDayMatchesTheHostCalendar) {
  // One probe per day, at a time of day that moves through the hours, up to the last second
  // before the error value.
  for (int64_t s = 0; s < UINT32_MAX; s += 86400 + 3607) {
    // Keeps the low 32 bits and reads them as signed: 2147483648 becomes INT32_MIN. The host gets
    // the unwrapped count.
    const korvane::time_t value = static_cast<korvane::time_t>(static_cast<uint32_t>(s));
    const std::time_t host = static_cast<std::time_t>(s);
    std::tm ref;
    ASSERT_NE(gmtime_r(&host, &ref), nullptr);
    korvane::tm t = *korvane::gmtime(&value);
    // ASSERT ends the test at the first wrong probe; with more than 47,000 probes, EXPECT could
    // flood the log.
    ASSERT_EQ(t.tm_year, ref.tm_year) << s;
    ASSERT_EQ(t.tm_mon, ref.tm_mon) << s;
    ASSERT_EQ(t.tm_mday, ref.tm_mday) << s;
    ASSERT_EQ(t.tm_hour, ref.tm_hour) << s;
    ASSERT_EQ(t.tm_min, ref.tm_min) << s;
    ASSERT_EQ(t.tm_sec, ref.tm_sec) << s;
    ASSERT_EQ(t.tm_wday, ref.tm_wday) << s;
    ASSERT_EQ(t.tm_yday, ref.tm_yday) << s;
    ASSERT_EQ(t.tm_isdst, 0) << s;
    ASSERT_EQ(korvane::mktime(&t), value) << s;
  }
}

TEST(Calendar, MktimeRefusesFieldsOutOfRange) {
  // 1969-12-31 lies before the epoch. 2106-02-07 06:28:16 is second 2^32, which would wrap to 0
  // and pass for the start of 1970 if it were not refused. Second 61 is refused, but 60 is not, as
  // the leap second test shows.
  const Date refused[] = {
      {2000, 2, 30, 0, 0, 0}, {2001, 2, 29, 0, 0, 0}, {1900 + 69, 12, 31, 23, 59, 59}, {2106, 2, 7, 6, 28, 16},
      {2106, 2, 8, 0, 0, 0},  {2107, 1, 1, 0, 0, 0},  {2100, 2, 29, 0, 0, 0},          {2000, 4, 31, 0, 0, 0},
      {2000, 13, 1, 0, 0, 0}, {2000, 0, 1, 0, 0, 0},  {2000, 1, 0, 0, 0, 0},           {2000, 1, 32, 0, 0, 0},
      {2000, 1, 1, 24, 0, 0}, {2000, 1, 1, 0, 60, 0}, {2000, 1, 1, 0, 0, 61},          {2000, 1, 1, -1, 0, 0},
      {2000, 1, 1, 0, -1, 0}, {2000, 1, 1, 0, 0, -1},
  };
  for (const Date& d : refused) {
    korvane::tm t = Make(d);
    EXPECT_EQ(korvane::mktime(&t), -1) << Show(t);
  }
  // The last day of each month is accepted (31 days where the month has them).
  const int16_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int16_t m = 1; m <= 12; ++m) {
    korvane::tm last = Make({2001, m, lengths[m - 1], 0, 0, 0});
    EXPECT_NE(korvane::mktime(&last), -1) << m;
    // The sum is an int, and braces do not allow narrowing it to int16_t without the cast.
    korvane::tm beyond = Make({2001, m, static_cast<int16_t>(lengths[m - 1] + 1), 0, 0, 0});
    EXPECT_EQ(korvane::mktime(&beyond), -1) << m;
  }
}

TEST(Calendar, LeapSecondAndTheEndOfTheRange) {
  // Second 60 counts as the first second of the next minute, so both records give 946684800.
  korvane::tm leap = Make({1999, 12, 31, 23, 59, 60});
  korvane::tm next = Make({2000, 1, 1, 0, 0, 0});
  EXPECT_EQ(korvane::mktime(&leap), korvane::mktime(&next));
  // The last second the 32 bits hold is the error value itself.
  korvane::tm last = Make({2106, 2, 7, 6, 28, 15});
  EXPECT_EQ(korvane::mktime(&last), -1);
  // Each field is acceptable by itself, but the total is 45 seconds past the last one that fits
  // and would wrap to 44, so the sum has to be checked as well as the fields.
  korvane::tm leapAtTheEnd = Make({2106, 2, 7, 6, 28, 60});
  EXPECT_EQ(korvane::mktime(&leapAtTheEnd), -1);
}

TEST(Calendar, GmtimeOfTheErrorValueIsAllZero) {
  korvane::time_t zero = 0;
  // This call leaves year 70, day 1 and weekday 4 behind, so zeros afterwards can only come from
  // the second call.
  korvane::gmtime(&zero);  // leave something in the record first
  const korvane::time_t error = -1;
  EXPECT_EQ(Show(*korvane::gmtime(&error)), Show(korvane::tm{}));
}

TEST(Calendar, LeapYearsAndTables) {
  struct Case {
    uint16_t year;
    int16_t leap;
  };
  // Century years are leap years only when divisible by 400: 1600, 2000 and 2400 are, 1900 and
  // 2100 are not. The result must be exactly 0 or 1, because the table check below adds it to 365.
  const Case cases[] = {{1996, 1}, {2000, 1}, {1900, 0}, {2100, 0}, {1999, 0},
                        {2400, 1}, {1600, 1}, {2004, 1}, {1970, 0}, {2038, 0}};
  for (const Case& c : cases) EXPECT_EQ(korvane::IsLeapYear(c.year), c.leap) << c.year;

  EXPECT_EQ(korvane::aDaysSinceEpoch[0], 0);
  // Entry i is the number of days from 1970-01-01 to January 1 of year 1970 + i. The zero at the
  // start and the right step to each next entry together fix the whole table.
  for (int i = 0; i + 1 < 138; ++i) {
    EXPECT_EQ(korvane::aDaysSinceEpoch[i + 1] - korvane::aDaysSinceEpoch[i],
              365 + korvane::IsLeapYear(static_cast<uint16_t>(1970 + i)))
        << 1970 + i;
  }
  EXPECT_EQ(korvane::aDaysSinceEpoch[68], 24837);
  EXPECT_EQ(korvane::aDaysSinceEpoch[69], 25202);
  // January 1 of 2107: 137 years of 365 days plus 33 leap days, 2100 having none. That start lies
  // past the 32-bit range, and the entry is too large for a signed 16-bit type.
  EXPECT_EQ(korvane::aDaysSinceEpoch[137], 50038);
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The first index is 0 for a common year and 1 for a leap year, matching IsLeapYear. Each row
  // has 13 entries, the last being the length of the year, 365 or 366.
  for (int leap = 0; leap < 2; ++leap) {
    EXPECT_EQ(korvane::aDaysSinceJan1st[leap][0], 0);
    for (int m = 0; m < 12; ++m) {
      EXPECT_EQ(korvane::aDaysSinceJan1st[leap][m + 1] - korvane::aDaysSinceJan1st[leap][m],
                lengths[m] + (m == 1 ? leap : 0));
    }
  }
}

TEST(Clock, TimeReadsTheRealTimeClock) {
  // The state of the virtual PC outlives a single test, so it is reset here and again at the end.
  korvane::vpc_Reset();
  struct Case {
    korvane::tVpcClock moment;
    korvane::time_t seconds;
  };
  const Case cases[] = {
      {{2000, 2, 29, 12, 0, 0}, 951825600}, {{2038, 1, 19, 3, 14, 7}, 2147483647}, {{1970, 1, 1, 0, 0, 0}, 0},
      {{1969, 12, 31, 23, 59, 59}, -1},     {{2039, 1, 1, 0, 0, 0}, -2117514496},  {{2106, 2, 7, 6, 28, 14}, -2},
      {{2106, 2, 7, 6, 28, 16}, -1},
  };
  for (const Case& c : cases) {
    korvane::vpc_FreezeClock(c.moment);
    // No case expects 12345, so a missing store shows; the error value -1 has to be stored as
    // well.
    korvane::time_t stored = 12345;
    EXPECT_EQ(korvane::time(&stored), c.seconds) << c.moment.Year;
    EXPECT_EQ(stored, c.seconds);
    EXPECT_EQ(korvane::time(nullptr), c.seconds);
  }
  // A clock that does not answer decodes as zeros: no valid date.
  korvane::vpc_FreezeClock({2000, 2, 29, 12, 0, 0});
  // The frozen moment is the one that gave 951825600 above, so the -1 comes from the failed reads
  // and not from the date.
  korvane::vpc_FailClockReads(1000);
  EXPECT_EQ(korvane::time(nullptr), -1);
  korvane::vpc_Reset();
}

}  // namespace
