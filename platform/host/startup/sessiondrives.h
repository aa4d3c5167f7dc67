// The drives of a korvane session as the engine finds them, checked and told before the shell
// starts: --boot must name one of them, and a user at a terminal learns on standard error (never
// on the screen, whose text is the shell's) which image became which drive and which drive the
// shell starts on.
#ifndef KORVANE_SESSIONDRIVES_H
#define KORVANE_SESSIONDRIVES_H

#include "hoststart.h"

namespace korvane {

// Brings the engine up, as the shell's first step would (which then finds it up), with the start
// drive hint already set. False, with the reason on standard error, when --boot names a drive the
// session does not have.
bool CheckSessionDrives(const tHostOptions& o);

}  // namespace korvane

#endif
