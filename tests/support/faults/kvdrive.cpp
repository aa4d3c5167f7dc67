// kv_drive: korvane with the virtual PC's test controls on its command line, for the fault
// sweeps and the benchmarks. It runs the same shell as korvane, with the same drive and clock
// options, and adds:
//   --ro DRIVE                      attach that drive's image write-protected
//   --fault DRIVE:FN:SKIP:COUNT:ST  int 13h calls of function FN (hex; ff any transfer) on the
//                                   drive: the first SKIP pass, the next COUNT fail with status ST
//   --counts FILE                   at exit, write per drive: reads, writes (transfer calls),
//                                   sectors read, sectors written, int 13h calls
//   --log FILE                      at exit, write every int 13h call: drive, function, first
//                                   sector, sector count, status
//   --noext DRIVE                   the hard disk lacks the LBA extensions (41h says no)
//   --lack FN                       the BIOS lacks int 13h function FN (hex) on every drive
//   --kill-at N                     the Nth write call (int 13h 03h or 43h, any drive) kills the
//                                   program (SIGKILL) before it is served: the image holds the
//                                   writes before it, as after a power cut or kill -9 there
// DRIVE is fd0, fd1, hd0..hd3. Keys come from standard input; at its end the shell shuts down
// as after EXIT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hoststart.h"
#include "stdlib/stdlib.h"
#include "startup/startup.h"
#include "vpc.h"

using namespace korvane;

namespace {

std::string gCountsPath, gLogPath;

void WriteLog() {
  if (gLogPath.empty()) return;
  std::FILE* f = std::fopen(gLogPath.c_str(), "w");
  if (!f) return;
  for (const tVpcCall& c : vpc_Calls()) {
    if (c.IntNo != 0x13) continue;
    std::fprintf(f, "drive %02x fn %02x lba %u count %u status %02x\n", c.In.h.dl, c.In.h.ah, c.LBA, c.In.h.al,
                 c.Out.x.cflag ? c.Out.h.ah : 0);
  }
  std::fclose(f);
}

void WriteCounts() {
  if (gCountsPath.empty()) return;
  std::FILE* f = std::fopen(gCountsPath.c_str(), "w");
  if (!f) return;
  static const char* kNames[] = {"fd0", "fd1", "hd0", "hd1", "hd2", "hd3"};
  for (int i = 0; i < kHostDrives; i++) {
    uint8_t drive = HostDriveNumber(i);
    if (!vpc_IsAttached(drive)) continue;
    uint32_t reads = 0, writes = 0;
    for (const tVpcCall& c : vpc_Calls()) {
      if (c.IntNo != 0x13 || c.In.h.dl != drive) continue;
      uint8_t fn = c.In.h.ah;
      if (fn == 0x02 || fn == 0x42) reads++;
      if (fn == 0x03 || fn == 0x43) writes++;
    }
    tVpcDiskCounters k = vpc_DiskCounters(drive);
    std::fprintf(f, "%s reads %u writes %u sectors_read %u sectors_written %u calls %u\n", kNames[i], reads, writes,
                 k.SectorsRead, k.SectorsWritten, k.Calls);
  }
  std::fclose(f);
}

bool ParseFault(const char* text, uint8_t* drive, tVpcDiskFault* fault) {
  char name[8];
  unsigned fn, skip, count, status;
  if (std::sscanf(text, "%7[^:]:%x:%u:%u:%x", name, &fn, &skip, &count, &status) != 5) return false;
  int d = vpc_DriveByName(name);
  if (d < 0 || fn > 0xFF || status > 0xFF || skip > 0xFFFF || count > 0xFFFF) return false;
  *drive = uint8_t(d);
  fault->Function = uint8_t(fn);
  fault->Skip = uint16_t(skip);
  fault->Count = uint16_t(count);
  fault->Status = uint8_t(status);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vpc_OpenClosedStandardStreams()) return 2;
  std::vector<char*> rest{argv[0]};
  std::vector<std::pair<uint8_t, tVpcDiskFault>> faults;
  std::vector<int> readOnly, noExt;
  unsigned killAt = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if ((a == "--ro" || a == "--fault" || a == "--counts" || a == "--log" || a == "--noext" || a == "--lack" ||
         a == "--kill-at") &&
        i + 1 >= argc) {
      std::fprintf(stderr, "kv_drive: %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--ro") {
      int d = vpc_DriveByName(argv[++i]);
      if (d < 0) {
        std::fprintf(stderr, "kv_drive: bad drive %s\n", argv[i]);
        return 2;
      }
      readOnly.push_back(d);
    } else if (a == "--fault") {
      uint8_t d;
      tVpcDiskFault f;
      if (!ParseFault(argv[++i], &d, &f)) {
        std::fprintf(stderr, "kv_drive: bad fault %s\n", argv[i]);
        return 2;
      }
      faults.push_back({d, f});
    } else if (a == "--noext") {
      int d = vpc_DriveByName(argv[++i]);
      if (d < 0) {
        std::fprintf(stderr, "kv_drive: bad drive %s\n", argv[i]);
        return 2;
      }
      noExt.push_back(d);
    } else if (a == "--lack") {
      unsigned fn;
      if (std::sscanf(argv[++i], "%x", &fn) != 1 || fn > 0xFF) {
        std::fprintf(stderr, "kv_drive: bad function %s\n", argv[i]);
        return 2;
      }
      vpc_SetFunctionMissing(uint8_t(fn), true);
    } else if (a == "--kill-at") {
      unsigned n;
      if (std::sscanf(argv[++i], "%u", &n) != 1 || n == 0) {
        std::fprintf(stderr, "kv_drive: bad write number %s\n", argv[i]);
        return 2;
      }
      killAt = n;
    } else if (a == "--counts") {
      gCountsPath = argv[++i];
    } else if (a == "--log") {
      gLogPath = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  tHostOptions o;
  std::string error;
  if (!ParseHostOptions(int(rest.size()), rest.data(), &o, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  for (int i = 0; i < kHostDrives; ++i) {
    if (o.aDrives[i].empty()) continue;
    uint8_t drive = HostDriveNumber(i);
    bool ro = false;
    for (int d : readOnly) ro = ro || d == drive;
    if (vpc_AttachImage(drive, o.aDrives[i].c_str(), ro) != va_OK) {
      std::fprintf(stderr, "kv_drive: cannot open image %s\n", o.aDrives[i].c_str());
      return 2;
    }
  }
  for (auto& [d, f] : faults) vpc_AddDiskFault(d, f);
  for (int d : noExt) vpc_SetExtensionsMissing(uint8_t(d), true);
  if (killAt != 0) {
    vpc_SetInterceptor([killAt, writes = 0u](int16_t IntNo, REGS& r, SREGS&) mutable {
      if (IntNo == 0x13 && (r.h.ah == 0x03 || r.h.ah == 0x43) && ++writes == killAt) std::raise(SIGKILL);
      return false;
    });
  }
  if (o.HasClock) vpc_FreezeClock(o.Clock);
  vpc_SetRecording(true);
  vpc_SetRecordedInterrupt(0x13);  // the counts and the log read only the disk calls
  vpc_Calls();                     // the record exists before the exit handler below is registered
  std::atexit(WriteCounts);
  std::atexit(WriteLog);
  SetUpHostSession(o);
  // after EXIT, as at the end of input: the exit handlers, then the session's status
  const int16_t Status = korvane::main();
  _atexitIterator();
  vpc_Shutdown();
  std::exit(Status & 0xFF);
}
