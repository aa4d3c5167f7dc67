// The virtual PC's real-time clock (int 1Ah, functions 02h time and 04h date, in BCD): the host's
// local time, or a frozen moment that may move on by a step at every reading.
#include <cstdio>
#include <ctime>

#include "vpcint.h"

namespace korvane {

namespace {

bool IsFrozen = false;
tVpcClock Frozen{};
uint16_t StepSeconds = 0;
// Counts down by one for each 02h or 04h call; a call with any other function is refused earlier
// and uses up none.
uint16_t FailuresLeft = 0;

// Tens go in the high nibble and units in the low one, so 59 becomes 0x59. Hundreds are dropped,
// which is why the year is passed in two halves.
uint8_t Bcd(unsigned v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

bool IsValidMoment(const tVpcClock& m) {
  // February's entry is not read: the leap-year test below picks 28 or 29 itself.
  static const uint8_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m.Year < 1 || m.Year > 9999 || m.Month < 1 || m.Month > 12 || m.Day < 1) return false;
  bool Leap = (m.Year % 4 == 0 && m.Year % 100 != 0) || m.Year % 400 == 0;
  unsigned Days = m.Month == 2 ? (Leap ? 29u : 28u) : kDays[m.Month - 1];
  return m.Day <= Days && m.Hour < 24 && m.Minute < 60 && m.Second < 60;
}

tVpcClock HostNow() {
  time_t t = time(nullptr);
  struct tm Local;
  localtime_r(&t, &Local);
  return tVpcClock{uint16_t(Local.tm_year + 1900), uint16_t(Local.tm_mon + 1), uint16_t(Local.tm_mday),
                   uint16_t(Local.tm_hour),        uint16_t(Local.tm_min),     uint16_t(Local.tm_sec)};
}

// Moves the frozen moment on by Seconds, through midnight, month and year ends.
void Advance(tVpcClock& m, unsigned Seconds) {
  struct tm t = {};
  t.tm_year = m.Year - 1900;
  t.tm_mon = m.Month - 1;
  t.tm_mday = m.Day;
  t.tm_hour = m.Hour;
  t.tm_min = m.Minute;
  // May exceed 59; timegm carries the excess upwards, so 23:59:59 plus 2 gives 00:00:01 on the
  // next day. Working in UTC both ways keeps daylight-saving jumps out of the sum.
  t.tm_sec = m.Second + int(Seconds);
  time_t u = timegm(&t);
  struct tm n;
  gmtime_r(&u, &n);
  m = tVpcClock{uint16_t(n.tm_year + 1900), uint16_t(n.tm_mon + 1), uint16_t(n.tm_mday),
                uint16_t(n.tm_hour),        uint16_t(n.tm_min),     uint16_t(n.tm_sec)};
}

}  // namespace

void vpc_Int1A(REGS& r) {
  if (r.h.ah != 0x02 && r.h.ah != 0x04) return vpc_FailWith(r, 0x01);
  if (FailuresLeft > 0) {
    --FailuresLeft;
    r.x.ax = r.x.cx = r.x.dx = 0;
    return vpc_SetCarry(r, true);
  }
  // Copied before the step, so the first reading returns the frozen moment itself. Time and date
  // calls each count as a reading: frozen at 23:59:59 with step 1, a 02h call followed by 04h
  // reports the next day's date.
  tVpcClock Now = IsFrozen ? Frozen : HostNow();
  if (IsFrozen && StepSeconds != 0) Advance(Frozen, StepSeconds);
  if (r.h.ah == 0x02) {
    r.h.ch = Bcd(Now.Hour);
    r.h.cl = Bcd(Now.Minute);
    r.h.dh = Bcd(Now.Second);
    r.h.dl = 0;  // no daylight saving
  } else {
    r.h.ch = Bcd(Now.Year / 100);
    r.h.cl = Bcd(Now.Year % 100);
    r.h.dh = Bcd(Now.Month);
    r.h.dl = Bcd(Now.Day);
  }
}

void vpc_FreezeClock(const tVpcClock& Moment, uint16_t Step) {
  IsFrozen = true;
  Frozen = Moment;
  StepSeconds = Step;
}

bool vpc_ParseClock(const char* pText, tVpcClock* pMoment) {
  unsigned y, mo, d, h, mi, s;
  int End = 0;
  // %n adds nothing to the result, hence 6. End is looked at only after all six fields matched,
  // and must then sit on the terminator, so trailing text is refused.
  if (std::sscanf(pText, "%4u-%2u-%2u %2u:%2u:%2u%n", &y, &mo, &d, &h, &mi, &s, &End) != 6 || pText[End] != 0)
    return false;
  tVpcClock m{uint16_t(y), uint16_t(mo), uint16_t(d), uint16_t(h), uint16_t(mi), uint16_t(s)};
  // On failure the caller's moment stays untouched.
  if (!IsValidMoment(m)) return false;
  *pMoment = m;
  return true;
}

// The moment and step may stay, since they are consulted only while frozen.
void vpc_UnfreezeClock() { IsFrozen = false; }

void vpc_FailClockReads(uint16_t Count) { FailuresLeft = Count; }

void vpc_ResetClock() {
  IsFrozen = false;
  StepSeconds = 0;
  FailuresLeft = 0;
}

}  // namespace korvane
