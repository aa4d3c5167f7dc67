// The session's drives from the engine's own discovery (see sessiondrives.h): the letters the
// engine gave each image are read from its logical disks, so this file decides nothing of how
// letters are given.
#include "sessiondrives.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "startup/startup.h"
#include "stdio/mystdio.h"

namespace korvane {

namespace {

const char* const kOptionNames[kHostDrives] = {"--fd0", "--fd1", "--hd0", "--hd1", "--hd2", "--hd3"};

std::string Letter(int DiskNo) { return std::string(1, char('A' + DiskNo)) + ":"; }

bool IsDrive(int DiskNo) {
  return DiskNo >= 0 && DiskNo < FAT_LOGIC_DISKS_COUNT && stdio_FATFS.aLogicDisks[DiskNo].Exists != 0;
}

// The letters the engine gave the image of host drive Index, in order, blank-separated.
std::string LettersOf(int Index) {
  std::string Letters;
  for (int DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; ++DiskNo) {
    if (!IsDrive(DiskNo)) continue;
    const tLogicDisk& Disk = stdio_FATFS.aLogicDisks[DiskNo];
    bool IsOfImage = Index < 2 ? Disk.IsFloppy && DiskNo == Index
                               : !Disk.IsFloppy && Disk.DiskLocation.BIOSDrive == HostDriveNumber(Index);
    if (IsOfImage) Letters += (Letters.empty() ? "" : " ") + Letter(DiskNo);
  }
  return Letters;
}

std::string AllLetters() {
  std::string Letters;
  for (int DiskNo = 0; DiskNo < FAT_LOGIC_DISKS_COUNT; ++DiskNo)
    if (IsDrive(DiskNo)) Letters += (Letters.empty() ? "" : " ") + Letter(DiskNo);
  return Letters;
}

void TellDrives(const tHostOptions& o) {
  for (int i = 0; i < kHostDrives; ++i) {
    if (o.aDrives[i].empty()) continue;
    const std::string Letters = LettersOf(i);
    const char* pImage = o.aDrives[i].c_str();
    if (Letters.empty())
      std::fprintf(stderr, "korvane: %s (%s) gives no drive: no FAT volume found on it\n", pImage, kOptionNames[i]);
    else
      std::fprintf(stderr, "korvane: %s %s %s (%s)\n", Letters.c_str(), Letters.size() > 2 ? "are" : "is", pImage,
                   kOptionNames[i]);
  }
  const int16_t Current = stdio_FATFS.CurrentLogicDiskNo;
  if (IsDrive(Current))
    std::fprintf(stderr, "korvane: the shell starts on %s\n", Letter(Current).c_str());
  else
    std::fprintf(stderr, "korvane: no drive to start on\n");
}

}  // namespace

bool CheckSessionDrives(const tHostOptions& o) {
  stdio_InitFATFS();
  if (o.BootDiskHint != kBootDiskUnknown && !IsDrive(o.BootDiskHint)) {
    const std::string Letters = AllLetters();
    std::fprintf(stderr, "korvane: option --boot %s names no drive of this session (%s)\n",
                 Letter(o.BootDiskHint).c_str(), Letters.empty() ? "it has none" : ("its drives: " + Letters).c_str());
    return false;
  }
  if (isatty(STDERR_FILENO) == 1) TellDrives(o);
  return true;
}

}  // namespace korvane
