// Calendar conversions by table: the days before each year from 1970 to 2107 and before each
// month, both found by binary search on the way back from seconds. A time value is read as
// unsigned, so the 32 bits reach from 1970 to 2106-02-07 06:28:15; all bits set (-1) is the
// error value of time and mktime and stands for no time at all. The PC build keeps both tables
// in its first code segment (KV_CODE_TEXT), out of the data segment the heap shares: every entry
// is read through Entry.
#include "time/time.h"

#include "platform.h"
#include "time/biostime.h"

namespace korvane {

KV_CODE_TEXT const uint16_t aDaysSinceEpoch[138] = {
    0,     365,   730,   1096,  1461,  1826,  2191,  2557,  2922,  3287,  3652,  4018,  4383,  4748,  5113,  5479,
    5844,  6209,  6574,  6940,  7305,  7670,  8035,  8401,  8766,  9131,  9496,  9862,  10227, 10592, 10957, 11323,
    11688, 12053, 12418, 12784, 13149, 13514, 13879, 14245, 14610, 14975, 15340, 15706, 16071, 16436, 16801, 17167,
    17532, 17897, 18262, 18628, 18993, 19358, 19723, 20089, 20454, 20819, 21184, 21550, 21915, 22280, 22645, 23011,
    23376, 23741, 24106, 24472, 24837, 25202, 25567, 25933, 26298, 26663, 27028, 27394, 27759, 28124, 28489, 28855,
    29220, 29585, 29950, 30316, 30681, 31046, 31411, 31777, 32142, 32507, 32872, 33238, 33603, 33968, 34333, 34699,
    35064, 35429, 35794, 36160, 36525, 36890, 37255, 37621, 37986, 38351, 38716, 39082, 39447, 39812, 40177, 40543,
    40908, 41273, 41638, 42004, 42369, 42734, 43099, 43465, 43830, 44195, 44560, 44926, 45291, 45656, 46021, 46387,
    46752, 47117, 47482, 47847, 48212, 48577, 48942, 49308, 49673, 50038,
};

KV_CODE_TEXT const uint16_t aDaysSinceJan1st[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

namespace {

struct tm BrokenDownTime;

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint16_t kFirstYear = 1970;
// The last representable second: day 49710 (2106-02-07) at 06:28:15.
constexpr uint32_t kLastDay = 49710;
constexpr uint32_t kLastSecondOfLastDay = 23295;
// Bit m set: month m (0 = January) has 31 days; February is handled apart.
constexpr uint16_t kLongMonths = 0xAD5;

void Clear(struct tm* p) { *p = {}; }

// An entry of one of the tables above.
uint16_t Entry(const uint16_t* p) {
  uint16_t Value;
  platform_CopyCodeText(&Value, p, sizeof Value);
  return Value;
}

// The index i with aTable[i] <= value < aTable[i + 1], searched between low and high; the caller
// guarantees aTable[low] <= value < aTable[high].
uint16_t FindInterval(const uint16_t* aTable, uint16_t low, uint16_t high, uint16_t value) {
  for (;;) {
    const uint16_t i = static_cast<uint16_t>((low + high) / 2);
    if (Entry(&aTable[i]) > value)
      high = i;
    else if (Entry(&aTable[i + 1]) > value)
      return i;
    else
      low = i;
  }
}

}  // namespace

int16_t IsLeapYear(uint16_t year) {
  if (year % 4) return 0;
  const uint16_t r = year % 400;
  if (r == 100 || r == 200 || r == 300) return 0;
  return 1;
}

time_t mktime(struct tm* pBrokenDownTime) {
  const struct tm& t = *pBrokenDownTime;
  if (t.tm_sec < 0 || t.tm_sec > 60 || t.tm_min < 0 || t.tm_min > 59 || t.tm_hour < 0 || t.tm_hour > 23 ||
      t.tm_mday < 1 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_year < 70 || t.tm_year > 206)
    return -1;
  const int16_t leap = IsLeapYear(static_cast<uint16_t>(t.tm_year + 1900));
  const int16_t monthLength =
      t.tm_mon == 1 ? static_cast<int16_t>(28 + leap) : static_cast<int16_t>(30 + ((kLongMonths >> t.tm_mon) & 1));
  if (t.tm_mday > monthLength) return -1;

  const uint32_t yday = Entry(&aDaysSinceJan1st[leap][t.tm_mon]) + uint32_t(t.tm_mday) - 1;
  const uint32_t year = static_cast<uint32_t>(t.tm_year);
  // The POSIX expression for seconds since the epoch, its days counted apart so that a moment
  // past the last one the 32 bits hold is refused rather than wrapped.
  const uint32_t days = yday + (year - 70) * 365 + (year - 69) / 4 - (year - 1) / 100 + (year + 299) / 400;
  const uint32_t secondOfDay = uint32_t(t.tm_sec) + uint32_t(t.tm_min) * 60 + uint32_t(t.tm_hour) * 3600;
  if (days > kLastDay || (days == kLastDay && secondOfDay > kLastSecondOfLastDay)) return -1;
  return static_cast<time_t>(days * kSecondsPerDay + secondOfDay);
}

struct tm* gmtime(const time_t* pTime) {
  struct tm* p = &BrokenDownTime;
  if (*pTime == -1) {
    Clear(p);
    return p;
  }
  const uint32_t value = static_cast<uint32_t>(*pTime);
  const uint32_t days = value / kSecondsPerDay;
  const uint32_t rest = value % kSecondsPerDay;
  p->tm_wday = static_cast<int16_t>((days + 4) % 7);  // 1970-01-01 was a Thursday
  p->tm_hour = static_cast<int16_t>(rest / 3600);
  p->tm_min = static_cast<int16_t>(rest % 3600 / 60);
  p->tm_sec = static_cast<int16_t>(rest % 60);
  const uint16_t d = static_cast<uint16_t>(days);
  const uint16_t i = FindInterval(aDaysSinceEpoch, 0, 137, d);
  p->tm_year = static_cast<int16_t>(i + 70);
  const uint16_t yday = static_cast<uint16_t>(d - Entry(&aDaysSinceEpoch[i]));
  p->tm_yday = static_cast<int16_t>(yday);
  const uint16_t* aMonths = aDaysSinceJan1st[IsLeapYear(static_cast<uint16_t>(i + kFirstYear))];
  const uint16_t m = FindInterval(aMonths, 0, 12, yday);
  p->tm_mon = static_cast<int16_t>(m);
  p->tm_mday = static_cast<int16_t>(yday - Entry(&aMonths[m]) + 1);
  p->tm_isdst = 0;
  return p;
}

struct tm* localtime(const time_t* pTime) {
  return gmtime(pTime);
}

time_t time(time_t* pTime) {
  uint16_t year, month, day, hour, minute, second;
  _GetDateAndTime(&year, &month, &day, &hour, &minute, &second);
  struct tm t = {};
  t.tm_year = static_cast<int16_t>(year - 1900);
  t.tm_mon = static_cast<int16_t>(month - 1);
  t.tm_mday = static_cast<int16_t>(day);
  t.tm_hour = static_cast<int16_t>(hour);
  t.tm_min = static_cast<int16_t>(minute);
  t.tm_sec = static_cast<int16_t>(second);
  t.tm_isdst = 0;
  const time_t result = mktime(&t);
  if (pTime) *pTime = result;
  return result;
}

}  // namespace korvane
