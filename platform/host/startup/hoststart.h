// The host start-up of korvane: the command line and the environment give the drives, the boot
// drive hint and the clock; then the system runs as after a hosted start.
//   korvane [--fd0 IMAGE] [--fd1 IMAGE] [--hd0 IMAGE] ... [--hd3 IMAGE]
//           [--boot X:] [--clock "YYYY-MM-DD HH:MM:SS"] [IMAGE ...]
//   korvane --help | --version
#ifndef KORVANE_HOSTSTART_H
#define KORVANE_HOSTSTART_H

#include <string>

#include "vpc.h"

namespace korvane {

// Index of a drive in tHostOptions::aDrives: 0 fd0, 1 fd1, 2..5 hd0..hd3.
const int kHostDrives = 6;

struct tHostOptions {
  std::string aDrives[kHostDrives];  // empty: not named
  bool IsHelp = false;
  bool HasClock = false;
  tVpcClock Clock{};
  uint16_t BootDiskHint = 0xFFFF;  // unknown
};

uint8_t HostDriveNumber(int Index);

// Parses the arguments and gives every positional image a drive: one of a standard floppy size
// goes to the next floppy drive that no option names, any other to the next such hard disk.
// Drives that nothing on the command line names are then taken from KORVANE_FD0 ... KORVANE_HD3.
// On failure returns false with a message that names the culprit.
bool ParseHostOptions(int argc, char** argv, tHostOptions* pOptions, std::string* pError);

// The usage text (--help).
const char* HostUsage();

// A check of the session's drives after the attach and before the shell; false (with the reason
// on standard error) refuses the session.
typedef bool (*tSessionCheckFxn)(const tHostOptions& o);

// Everything korvane's ::main does: parse, attach (warning of an image given as the wrong kind of
// drive), set the start-up data, run the check, run korvane::main, run the exit handlers and exit
// with the session's status (0: every line succeeded, 1: one failed). Returns only with exit
// status 2 (bad option or image, or a refused check) or 0 (--help), after printing the message.
int RunHost(int argc, char** argv, tSessionCheckFxn pCheckSession = nullptr);

// What every hosted session sets just before the shell starts: the screen echoed to standard
// output (not captured), keys from standard input and their end shutting down as HostShutdown
// does, and the start-up data of a start from a command line (not by a boot sector) with the
// options' boot disk hint.
void SetUpHostSession(const tHostOptions& o);

// The shutdown used at the end of input: every change written, exit handlers, exit with the
// session's status.
[[noreturn]] void HostShutdown();

}  // namespace korvane

#endif
