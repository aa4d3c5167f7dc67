// The real-time clock through int 1Ah: the date (04h) and the time of day (02h), decoded from
// BCD, and both together read consistently across midnight.
#ifndef KORVANE_TIME_BIOSTIME_H
#define KORVANE_TIME_BIOSTIME_H

#include <cstdint>

namespace korvane {

// Full year (such as 2005), month 1 to 12, day 1 to 31.
void _GetDate(uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay);
void _GetTime(uint16_t* pHour, uint16_t* pMinute, uint16_t* pSecond);
// A date and the time of day that belong together: read again until the date before and after
// the time agree.
void _GetDateAndTime(uint16_t* pYear, uint16_t* pMonth, uint16_t* pDay, uint16_t* pHour, uint16_t* pMinute,
                     uint16_t* pSecond);

}  // namespace korvane

#endif
