// The virtual PC's own contracts, called through int86x as the BIOS would be: drive geometry
// from the image, images in files (write-protect, persistence), the fault rules, the end of
// input, and the clock registers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform.h"
#include "stdio/int13h.h"
#include "vpc.h"

namespace korvane {
namespace {

REGS Call13(uint8_t Function, uint8_t Drive, REGS r = {}, SREGS s = {}) {
  r.h.ah = Function;
  r.h.dl = Drive;
  int86x(0x13, &r, &r, &s);
  return r;
}

// CHS read/write of Count sectors into p. The tests' buffers are 4 KB aligned: as a PC's, the
// virtual drive refuses a transfer across a 64 KB physical boundary, which a buffer placed at
// random on the stack would meet now and then.
REGS Chs(uint8_t Function, uint8_t Drive, uint16_t Cyl, uint8_t Head, uint8_t Sec, uint8_t Count, void* p) {
  REGS r = {};
  SREGS s = {};
  r.h.al = Count;
  r.h.ch = uint8_t(Cyl);
  r.h.cl = uint8_t(((Cyl >> 2) & 0xC0) | Sec);
  r.h.dh = Head;
  r.x.bx = uint16_t(reinterpret_cast<uintptr_t>(p) & 15);
  s.es = reinterpret_cast<uintptr_t>(p) >> 4;
  return Call13(Function, Drive, r, s);
}

class TempFile {
 public:
  explicit TempFile(uint64_t Size) {
    char Name[] = "/tmp/vpc_testXXXXXX";
    int Fd = mkstemp(Name);
    Path = Name;
    EXPECT_EQ(ftruncate(Fd, off_t(Size)), 0);
    close(Fd);
  }
  ~TempFile() { unlink(Path.c_str()); }
  std::string Path;
};

class Vpc : public ::testing::Test {
 protected:
  void SetUp() override { vpc_Reset(); }
  void TearDown() override { vpc_Reset(); }
};

// A floppy image of a standard size is a medium of that format in a drive of its type: function
// 08h reports the drive (the biggest format of the type: a 160K medium sits in a 360K drive),
// and sectors are served by the medium's geometry.
TEST_F(Vpc, FloppyGeometryFollowsTheImageSize) {
  struct {
    uint32_t Size;
    uint16_t Cyl;
    uint8_t Heads, Spt;                  // the medium's
    uint8_t Type, DriveHeads, DriveSpt;  // the drive's, as function 08h reports it
    uint16_t DriveCyl;
  } const kFormats[] = {{163840, 40, 1, 8, 1, 2, 9, 40},    {184320, 40, 1, 9, 1, 2, 9, 40},
                        {327680, 40, 2, 8, 1, 2, 9, 40},    {368640, 40, 2, 9, 1, 2, 9, 40},
                        {737280, 80, 2, 9, 3, 2, 9, 80},    {1228800, 80, 2, 15, 2, 2, 15, 80},
                        {1474560, 80, 2, 18, 4, 2, 18, 80}, {2949120, 80, 2, 36, 6, 2, 36, 80}};
  for (const auto& f : kFormats) {
    std::vector<uint8_t> Image(f.Size);
    ASSERT_EQ(vpc_AttachMemory(0x01, Image.data(), Image.size()), va_OK);
    REGS r = Call13(0x08, 0x01);
    EXPECT_EQ(r.x.cflag, 0);
    EXPECT_EQ(r.h.dh, f.DriveHeads - 1) << f.Size;
    EXPECT_EQ(r.h.cl & 0x3F, f.DriveSpt) << f.Size;
    EXPECT_EQ(r.h.ch | ((r.h.cl & 0xC0) << 2), f.DriveCyl - 1) << f.Size;
    EXPECT_EQ(r.h.bl, f.Type) << f.Size;
    EXPECT_EQ(r.h.dl, 1) << f.Size;  // one floppy drive attached
    EXPECT_TRUE(vpc_IsStandardFloppySize(f.Size));
    // the last sector of the format is there, the one after it is not
    alignas(4096) uint8_t Buf[512];
    EXPECT_EQ(Chs(0x02, 0x01, f.Cyl - 1, f.Heads - 1, f.Spt, 1, Buf).x.cflag, 0) << f.Size;
    REGS Past = Chs(0x02, 0x01, f.Cyl - 1, f.Heads - 1, f.Spt + 1, 1, Buf);
    EXPECT_EQ(Past.x.cflag, 1) << f.Size;
    EXPECT_EQ(Past.h.ah, 0x04) << f.Size;
  }
  EXPECT_FALSE(vpc_IsStandardFloppySize(1474560 + 512));
}

// An image bigger than the standard-format volume of its boot sector (mkfs.fat's volume, then
// the image padded to a bigger drive's size) holds that format's medium in the bigger drive: its
// sectors are served by the format's geometry, and function 08h still reports the drive. A
// volume of no standard format leaves the medium of the image's size.
TEST_F(Vpc, PaddedFloppyImageHoldsTheMediumOfItsVolumesFormat) {
  struct {
    uint32_t ImageSize;
    uint16_t Total, BpbSpt, BpbHeads;
    uint8_t Spt, Heads, DriveSpt;
  } const kCases[] = {
      {1474560, 1440, 9, 2, 9, 2, 18},    // 720K in 1.44M
      {737280, 352, 16, 2, 9, 1, 9},      // mkfs.fat's 180K in 720K
      {2949120, 2880, 18, 2, 18, 2, 36},  // 1.44M in 2.88M
      {1474560, 2000, 16, 2, 18, 2, 18},  // 1000K: no standard format
      {737280, 2880, 18, 2, 9, 2, 9},     // 1.44M cut to 720K: the medium of the image's size
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> Image(c.ImageSize);
    Image[19] = uint8_t(c.Total), Image[20] = uint8_t(c.Total >> 8);
    Image[24] = uint8_t(c.BpbSpt), Image[26] = uint8_t(c.BpbHeads);
    uint32_t Lba = uint32_t(c.Spt) * c.Heads + 1;  // cylinder 1, head 0, sector 2
    for (size_t i = 0; i < 512; i++) Image[Lba * 512 + i] = 0x5A;
    ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
    EXPECT_EQ(Call13(0x08, 0x00).h.cl & 0x3F, c.DriveSpt) << c.ImageSize << " " << c.Total;
    alignas(4096) uint8_t Buf[512] = {};
    EXPECT_EQ(Chs(0x02, 0x00, 1, 0, 2, 1, Buf).x.cflag, 0) << c.ImageSize << " " << c.Total;
    EXPECT_EQ(Buf[0], 0x5A) << c.ImageSize << " " << c.Total;
    EXPECT_EQ(Chs(0x02, 0x00, 0, 0, c.Spt + 1, 1, Buf).x.cflag, 1) << c.ImageSize << " " << c.Total;
    uint16_t Spt = 0, Heads = 0;  // what a test reads of the medium is what the medium serves
    ASSERT_TRUE(vpc_MediumGeometry(0x00, &Spt, &Heads));
    EXPECT_EQ(Spt, c.Spt) << c.ImageSize << " " << c.Total;
    EXPECT_EQ(Heads, c.Heads) << c.ImageSize << " " << c.Total;
  }
  vpc_DetachImage(0x00);
  uint16_t Spt = 0, Heads = 0;
  EXPECT_FALSE(vpc_MediumGeometry(0x00, &Spt, &Heads));
}

TEST_F(Vpc, SmallFloppyImageTakesItsGeometryFromItsBPB) {
  std::vector<uint8_t> Image(64 * 1024);
  Image[24] = 16, Image[26] = 2;  // 16 sectors per track, 2 heads
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
  REGS r = Call13(0x08, 0x00);
  EXPECT_EQ(r.h.cl & 0x3F, 16);
  EXPECT_EQ(r.h.dh, 1);
  EXPECT_EQ(r.h.ch, 3);  // 128 sectors: 4 cylinders

  Image[24] = 0;  // no usable geometry: that of a 1.44M floppy
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
  r = Call13(0x08, 0x00);
  EXPECT_EQ(r.h.cl & 0x3F, 18);
  EXPECT_EQ(r.h.dh, 1);
}

// A standard-size image whose boot sector gives another geometry (mkfs.fat gives 160K, 180K and
// 320K images 16 sectors per track and two heads) is still a medium of that format, as a real
// drive reads it: 40 cylinders, one head, 8 sectors; cylinder 0, head 1 does not exist, and LBA
// 16 is cylinder 2, head 0, sector 1.
TEST_F(Vpc, StandardSizeFloppyKeepsItsFormatsGeometryWhateverItsBPBSays) {
  std::vector<uint8_t> Image(163840);
  Image[24] = 16, Image[26] = 2;
  for (size_t i = 0; i < 512; i++) Image[16 * 512 + i] = 0xA5;
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
  alignas(4096) uint8_t Buf[512] = {};
  EXPECT_EQ(Chs(0x02, 0x00, 39, 0, 8, 1, Buf).x.cflag, 0);
  EXPECT_EQ(Chs(0x02, 0x00, 0, 0, 9, 1, Buf).x.cflag, 1);
  REGS NoHead1 = Chs(0x02, 0x00, 0, 1, 1, 1, Buf);
  EXPECT_EQ(NoHead1.x.cflag, 1);
  EXPECT_EQ(NoHead1.h.ah, 0x04);
  EXPECT_EQ(Chs(0x02, 0x00, 2, 0, 1, 1, Buf).x.cflag, 0);
  EXPECT_EQ(Buf[0], 0xA5);
}

TEST_F(Vpc, HardDiskGeometryAndSize) {
  TempFile Big(uint64_t(1100) * 16 * 63 * 512);  // sparse, more than 1024 cylinders
  ASSERT_EQ(vpc_AttachImage(0x81, Big.Path.c_str()), va_OK);
  REGS r = Call13(0x08, 0x81);
  EXPECT_EQ(r.h.dh, 15);
  EXPECT_EQ(r.h.cl & 0x3F, 63);
  EXPECT_EQ(r.h.ch | ((r.h.cl & 0xC0) << 2), 1023);
  r = Call13(0x15, 0x81);
  EXPECT_EQ(r.h.ah, 3);
  EXPECT_EQ((uint32_t(r.x.cx) << 16) | r.x.dx, 1100u * 16 * 63);
  r.x.bx = 0x55AA;
  r = Call13(0x41, 0x81, r);
  EXPECT_EQ(r.x.cflag, 0);
  EXPECT_EQ(r.x.bx, 0xAA55);
  EXPECT_EQ(r.x.cx & 1, 1);
}

TEST_F(Vpc, AttachRefusals) {
  TempFile Odd(1000);
  EXPECT_EQ(vpc_AttachImage(0x80, "/nonexistent/x.img"), va_CANNOT_OPEN);
  EXPECT_EQ(vpc_AttachImage(0x80, "/tmp"), va_CANNOT_OPEN);
  EXPECT_EQ(vpc_AttachImage(0x80, Odd.Path.c_str()), va_BAD_SIZE);
  EXPECT_EQ(vpc_AttachImage(0x84, Odd.Path.c_str()), va_BAD_DRIVE);
  EXPECT_EQ(vpc_AttachImage(0x02, Odd.Path.c_str()), va_BAD_DRIVE);
  EXPECT_FALSE(vpc_IsAttached(0x80));
  struct {
    const char* Name;
    int Drive;
  } const kNames[] = {{"fd0", 0}, {"FD1", 1}, {"hd0", 0x80}, {"hd3", 0x83}, {"hd4", -1}, {"fd", -1}, {"", -1}};
  for (const auto& n : kNames) EXPECT_EQ(vpc_DriveByName(n.Name), n.Drive) << n.Name;
}

TEST_F(Vpc, FileImageKeepsWritesAndReadOnlyImageRefusesThem) {
  TempFile File(368640);
  ASSERT_EQ(vpc_AttachImage(0x00, File.Path.c_str()), va_OK);
  alignas(4096) uint8_t Buf[1024];
  std::memset(Buf, 0xA5, sizeof Buf);
  ASSERT_EQ(Chs(0x03, 0x00, 1, 1, 8, 2, Buf).x.cflag, 0);  // LBA 34 and 35 (9 sectors, 2 heads)
  vpc_DetachImage(0x00);
  FILE* f = std::fopen(File.Path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> Bytes(368640);
  ASSERT_EQ(std::fread(Bytes.data(), 1, Bytes.size(), f), Bytes.size());
  std::fclose(f);
  EXPECT_EQ(Bytes[34 * 512 - 1], 0);
  EXPECT_EQ(Bytes[34 * 512], 0xA5);
  EXPECT_EQ(Bytes[36 * 512 - 1], 0xA5);
  EXPECT_EQ(Bytes[36 * 512], 0);

  ASSERT_EQ(vpc_AttachImage(0x00, File.Path.c_str(), true), va_OK);
  REGS r = Chs(0x03, 0x00, 0, 0, 1, 1, Buf);
  EXPECT_EQ(r.x.cflag, 1);
  EXPECT_EQ(r.h.ah, 0x03);
  EXPECT_EQ(Chs(0x02, 0x00, 0, 0, 1, 1, Buf).x.cflag, 0);
}

// A file image is the file itself, not a copy of it: while it is attached, a write is in the file
// for any other reader at once, a change another program makes to the file is what the next read
// returns, and sectors read back as last written, by either side.
TEST_F(Vpc, FileImageAndTheFileStayOneWhileAttached) {
  TempFile File(368640);
  ASSERT_EQ(vpc_AttachImage(0x00, File.Path.c_str()), va_OK);
  const int Fd = open(File.Path.c_str(), O_RDWR);
  ASSERT_GE(Fd, 0);
  alignas(4096) uint8_t Buf[1024];
  for (unsigned i = 0; i < sizeof Buf; ++i) Buf[i] = uint8_t(i * 7 + 1);
  // LBA 15 and 16: the second of them opens a new page of the file
  ASSERT_EQ(Chs(0x03, 0x00, 0, 1, 7, 2, Buf).x.cflag, 0);
  alignas(4096) uint8_t Seen[1024] = {};
  ASSERT_EQ(pread(Fd, Seen, sizeof Seen, 15 * 512), ssize_t(sizeof Seen));
  EXPECT_EQ(std::memcmp(Seen, Buf, sizeof Buf), 0) << "the file has the write before any sync";

  // another program rewrites the middle of those two sectors and a sector we have read before
  alignas(4096) uint8_t Back[512];
  ASSERT_EQ(Chs(0x02, 0x00, 0, 0, 1, 1, Back).x.cflag, 0);
  const uint8_t Theirs[600] = {0x5A, 0x5A, 0x5A};
  ASSERT_EQ(pwrite(Fd, Theirs, sizeof Theirs, 15 * 512 + 212), ssize_t(sizeof Theirs));
  ASSERT_EQ(pwrite(Fd, "\xEB\x3C\x90", 3, 0), 3);
  std::vector<uint8_t> Expected(Buf, Buf + sizeof Buf);
  std::memcpy(Expected.data() + 212, Theirs, sizeof Theirs);
  alignas(4096) uint8_t Got[1024] = {};
  ASSERT_EQ(Chs(0x02, 0x00, 0, 1, 7, 2, Got).x.cflag, 0);
  EXPECT_EQ(std::vector<uint8_t>(Got, Got + sizeof Got), Expected);
  ASSERT_EQ(Chs(0x02, 0x00, 0, 0, 1, 1, Back).x.cflag, 0);
  EXPECT_EQ(Back[0], 0xEB);
  EXPECT_EQ(Back[2], 0x90);
  std::vector<uint8_t> Image = vpc_ImageBytes(0x00);
  ASSERT_EQ(Image.size(), 368640u);
  EXPECT_EQ(std::vector<uint8_t>(Image.begin() + 15 * 512, Image.begin() + 17 * 512), Expected);

  // and our next write over theirs wins in the file
  ASSERT_EQ(Chs(0x03, 0x00, 0, 1, 7, 2, Buf).x.cflag, 0);
  ASSERT_EQ(pread(Fd, Seen, sizeof Seen, 15 * 512), ssize_t(sizeof Seen));
  EXPECT_EQ(std::memcmp(Seen, Buf, sizeof Buf), 0);
  close(Fd);
}

// A file cut short while attached (another program, a full disk...) has lost the sectors past its
// new end: reading them fails with 10h and writing them with CCh, the file is not grown back, and
// the sectors it still has keep working.
TEST_F(Vpc, FileCutShortUnderTheDriveFailsTheLostSectors) {
  TempFile File(16 * 63 * 512 * 2);  // hard disk, 2 cylinders
  ASSERT_EQ(vpc_AttachImage(0x80, File.Path.c_str()), va_OK);
  const off_t Cut = 40 * 512;  // a page boundary
  ASSERT_EQ(truncate(File.Path.c_str(), Cut), 0);
  uint8_t Data[512], Scratch[512];
  std::memset(Data, 0x77, sizeof Data);
  struct {
    uint8_t Function;
    uint8_t Cyl, Head, Sec;  // LBA = (Cyl * 16 + Head) * 63 + Sec - 1
    uint8_t Status;          // 0: done
  } const kCalls[] = {
      {0x02, 0, 0, 40, 0x00},  // LBA 39, the last one left
      {0x02, 0, 0, 41, 0x10},  // LBA 40
      {0x02, 1, 0, 1, 0x10},   // LBA 1008
      {0x03, 0, 0, 41, 0xCC}, {0x03, 0, 0, 40, 0x00}, {0x02, 0, 0, 1, 0x00},
  };
  for (const auto& c : kCalls) {
    SCOPED_TRACE(std::to_string(c.Function) + " at " + std::to_string(c.Cyl) + "/" + std::to_string(c.Head) + "/" +
                 std::to_string(c.Sec));
    REGS r = Chs(c.Function, 0x80, c.Cyl, c.Head, c.Sec, 1, c.Function == 0x03 ? Data : Scratch);
    EXPECT_EQ(r.x.cflag, c.Status != 0 ? 1 : 0);
    EXPECT_EQ(r.h.ah, c.Status);
  }
  struct stat St;
  ASSERT_EQ(stat(File.Path.c_str(), &St), 0);
  EXPECT_EQ(St.st_size, Cut);
  // the write at LBA 39 is in the file
  const int Fd = open(File.Path.c_str(), O_RDONLY);
  ASSERT_GE(Fd, 0);
  alignas(4096) uint8_t Last[512] = {};
  EXPECT_EQ(pread(Fd, Last, sizeof Last, 39 * 512), 512);
  close(Fd);
  EXPECT_EQ(Last[0], 0x77);
  EXPECT_EQ(Last[511], 0x77);
}

// The keyboard puts its own SIGBUS handler in place when it first reads a terminal (here a
// pseudo-terminal on standard input, in a child); a lost sector read after that is still the 10h
// failure, not a fatal signal, and no later key read asks for the handler again.
TEST_F(Vpc, LostSectorFailsEvenAfterTheKeyboardTookSigbus) {
  TempFile File(368640);
  pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    int Master, Slave;
    if (openpty(&Master, &Slave, nullptr, nullptr, nullptr) != 0 || dup2(Slave, 0) != 0) _exit(100);
    if (vpc_AttachImage(0x00, File.Path.c_str()) != va_OK) _exit(101);
    if (truncate(File.Path.c_str(), 8 * 4096) != 0) _exit(102);
    vpc_UseStandardInput(true);
    // the key is typed once the terminal is raw: the switch to raw mode drops what came before
    if (fork() == 0) {
      termios t;
      for (int i = 0; i < 1000 && (tcgetattr(Master, &t) != 0 || (t.c_lflag & ICANON)); ++i) usleep(10000);
      _exit(write(Master, "x", 1) == 1 ? 0 : 1);
    }
    REGS k = {};
    SREGS ks = {};
    int86x(0x16, &k, &k, &ks);
    if (k.h.al != 'x') _exit(104);
    struct sigaction Now;
    if (sigaction(SIGBUS, nullptr, &Now) != 0 || (Now.sa_flags & SA_SIGINFO) == 0) _exit(105);
    alignas(4096) uint8_t Buf[512];
    REGS r = Chs(0x02, 0x00, 5, 0, 1, 1, Buf);  // LBA 90, past the cut
    _exit(r.x.cflag == 1 && r.h.ah == 0x10 ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFEXITED(Status)) << "killed by signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
  EXPECT_EQ(WEXITSTATUS(Status), 0);
}

// One image, one writer: an attached image is locked, exclusively when it may be written, so
// another program of ours (a child here, with its own open file) is refused it; two read-only
// users share it.
TEST_F(Vpc, AttachedImageIsLocked) {
  TempFile File(368640);
  auto InChild = [&](bool ReadOnly) {
    pid_t Pid = fork();
    if (Pid == 0) _exit(int(vpc_AttachImage(0x01, File.Path.c_str(), ReadOnly)));
    int Status = 0;
    waitpid(Pid, &Status, 0);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  ASSERT_EQ(vpc_AttachImage(0x00, File.Path.c_str()), va_OK);
  EXPECT_EQ(InChild(false), va_LOCKED);
  EXPECT_EQ(InChild(true), va_LOCKED);
  ASSERT_EQ(vpc_AttachImage(0x00, File.Path.c_str(), true), va_OK);  // the drive's own lock is no obstacle
  EXPECT_EQ(InChild(true), va_OK);
  EXPECT_EQ(InChild(false), va_LOCKED);
  vpc_DetachImage(0x00);
  EXPECT_EQ(InChild(false), va_OK);
}

// The change line of a floppy and of a hard disk reports, once, an image file that another
// program wrote since our last write was stamped at a key wait, even within the same tick of the
// kernel's clock as ours; our own writes are no change.
TEST_F(Vpc, ChangeLineReportsWhatAnotherProgramWrote) {
  struct {
    uint8_t Drive;
    uint64_t Size;
    uint8_t Unchanged;  // AH of function 16h: a hard disk has no change line
  } const aCases[] = {{0x00, 368640, 0x00}, {0x80, 16 * 63 * 512 * 4, 0x01}};
  for (const auto& c : aCases) {
    TempFile File(c.Size);
    ASSERT_EQ(vpc_AttachImage(c.Drive, File.Path.c_str()), va_OK);
    EXPECT_EQ(Call13(0x16, c.Drive).h.ah, c.Unchanged) << "just attached";
    alignas(4096) uint8_t Buf[512];
    std::memset(Buf, 0x5A, sizeof Buf);
    ASSERT_EQ(Chs(0x03, c.Drive, 0, 0, 2, 1, Buf).x.cflag, 0);
    EXPECT_EQ(Call13(0x16, c.Drive).h.ah, c.Unchanged) << "our own write, no key wait since";
    ASSERT_EQ(Chs(0x03, c.Drive, 0, 0, 3, 1, Buf).x.cflag, 0);
    vpc_FeedKeys("x");
    REGS k = {};
    SREGS ks = {};
    int86x(0x16, &k, &k, &ks);
    EXPECT_EQ(Call13(0x16, c.Drive).h.ah, c.Unchanged) << "our own write, then a key wait";
    int Fd = open(File.Path.c_str(), O_RDWR);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(pwrite(Fd, Buf, sizeof Buf, 512 * 5), ssize_t(sizeof Buf));
    close(Fd);
    REGS r = Call13(0x16, c.Drive);
    EXPECT_EQ(r.h.ah, 0x06) << "another program's write";
    EXPECT_EQ(r.x.cflag, 1);
    EXPECT_EQ(Call13(0x16, c.Drive).h.ah, c.Unchanged) << "reported once";
    vpc_DetachImage(c.Drive);
  }
}

// The first write after a key wait finds what another program wrote since and is refused as
// written to a changed medium, before it overwrites anything; the next one is written.
TEST_F(Vpc, FirstWriteAfterAKeyWaitIsRefusedOverAnotherProgramsChange) {
  TempFile File(368640);
  ASSERT_EQ(vpc_AttachImage(0x00, File.Path.c_str()), va_OK);
  vpc_FeedKeys("x");
  REGS k = {};
  SREGS ks = {};
  int86x(0x16, &k, &k, &ks);
  alignas(4096) uint8_t Theirs[512], Ours[512], Now[512];
  std::memset(Theirs, 0xA5, sizeof Theirs);
  std::memset(Ours, 0x5A, sizeof Ours);
  int Fd = open(File.Path.c_str(), O_RDWR);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(pwrite(Fd, Theirs, sizeof Theirs, 512 * 4), ssize_t(sizeof Theirs));
  REGS r = Chs(0x03, 0x00, 0, 0, 5, 1, Ours);
  EXPECT_EQ(r.x.cflag, 1);
  EXPECT_EQ(r.h.ah, 0x06);
  ASSERT_EQ(pread(Fd, Now, sizeof Now, 512 * 4), ssize_t(sizeof Now));
  EXPECT_EQ(std::memcmp(Now, Theirs, sizeof Now), 0) << "their sector was written over";
  EXPECT_EQ(Chs(0x03, 0x00, 0, 0, 5, 1, Ours).x.cflag, 0) << "the change was reported";
  close(Fd);
  vpc_DetachImage(0x00);
}

// Root may write any file, so as root the check runs in a child that has given up root.
TEST_F(Vpc, ImageWithoutWritePermissionIsWriteProtected) {
  TempFile File(368640);
  ASSERT_EQ(chmod(File.Path.c_str(), 0444), 0);
  auto WriteStatus = [&]() -> int {
    if (vpc_AttachImage(0x00, File.Path.c_str()) != va_OK) return -1;
    alignas(4096) uint8_t Buf[512] = {};
    return Chs(0x03, 0x00, 0, 0, 1, 1, Buf).h.ah;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(WriteStatus(), 0x03);
    return;
  }
  pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(WriteStatus() == 0x03 ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Pid, &Status, 0), Pid);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0) << "100: could not give up root; 1: the write was not refused with 03h";
}

TEST_F(Vpc, FaultRulesMatchFunctionSectorSkipAndCount) {
  std::vector<uint8_t> Image(1474560);
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
  alignas(4096) uint8_t Buf[3 * 512];
  tVpcDiskFault WritesOnly;
  WritesOnly.Function = 0x03;
  WritesOnly.Skip = 1;
  WritesOnly.Count = 2;
  WritesOnly.Status = 0x80;
  vpc_AddDiskFault(0x00, WritesOnly);
  tVpcDiskFault Sector5;
  Sector5.LBA = 5;
  Sector5.Count = VPC_FOREVER;
  Sector5.Status = 0x10;
  vpc_AddDiskFault(0x00, Sector5);

  struct {
    uint8_t Function, Sec, Count;
    uint8_t Status;  // 0: success
  } const kCalls[] = {
      {0x02, 1, 1, 0},    {0x03, 1, 1, 0},     // the first write passes (Skip 1)
      {0x03, 1, 1, 0x80}, {0x02, 1, 1, 0},     // reads are not matched
      {0x03, 1, 1, 0x80}, {0x03, 1, 1, 0},     // Count 2 used up
      {0x02, 4, 3, 0x10}, {0x02, 6, 1, 0x10},  // LBA 5 is inside sectors 3..5
      {0x02, 7, 3, 0},    {0x03, 6, 1, 0x10},
  };
  for (const auto& c : kCalls) {
    REGS r = Chs(c.Function, 0x00, 0, 0, c.Sec, c.Count, Buf);
    EXPECT_EQ(r.x.cflag, c.Status != 0) << int(c.Function) << " " << int(c.Sec);
    if (c.Status != 0) {
      EXPECT_EQ(r.h.ah, c.Status);
    }
  }
  vpc_ClearDiskFaults(0x00);
  EXPECT_EQ(Chs(0x02, 0x00, 0, 0, 6, 1, Buf).x.cflag, 0);
}

TEST_F(Vpc, ChangedMediumIsReportedOnceByTransferOrChangeLine) {
  std::vector<uint8_t> Image(1474560);
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
  alignas(4096) uint8_t Buf[512];
  vpc_SignalMediaChange(0x00);
  EXPECT_EQ(Chs(0x02, 0x00, 0, 0, 1, 1, Buf).h.ah, 0x06);
  EXPECT_EQ(Chs(0x02, 0x00, 0, 0, 1, 1, Buf).x.cflag, 0);
  EXPECT_EQ(Call13(0x16, 0x00).h.ah, 0x00);
  vpc_SignalMediaChange(0x00);
  EXPECT_EQ(Call13(0x16, 0x00).h.ah, 0x06);
  EXPECT_EQ(Call13(0x16, 0x00).h.ah, 0x00);
  EXPECT_EQ(Chs(0x02, 0x00, 0, 0, 1, 1, Buf).x.cflag, 0);
}

// An image's descriptor is not handed to programs that a process of ours starts.
TEST_F(Vpc, ImageDescriptorsAreCloseOnExec) {
  TempFile Img(1474560), Other(1474560);  // one image is not attached twice: its lock is taken
  ASSERT_EQ(vpc_AttachImage(0x00, Img.Path.c_str()), va_OK);
  ASSERT_EQ(vpc_AttachImage(0x01, Other.Path.c_str(), true), va_OK);
  int Found = 0;
  for (int Fd = 0; Fd < 1024; ++Fd) {
    char aLink[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), aLink, sizeof aLink - 1);
    if (n <= 0 || (std::string(aLink, size_t(n)) != Img.Path && std::string(aLink, size_t(n)) != Other.Path)) continue;
    ++Found;
    EXPECT_NE(fcntl(Fd, F_GETFD) & FD_CLOEXEC, 0) << Fd;
  }
  EXPECT_EQ(Found, 2);
}

TEST_F(Vpc, AbsentDriveAndMissingExtensions) {
  std::vector<uint8_t> Image(64 * 1024);
  ASSERT_EQ(vpc_AttachMemory(0x80, Image.data(), Image.size()), va_OK);
  vpc_SetExtensionsMissing(0x80, true);
  REGS r = {};
  r.x.bx = 0x55AA;
  EXPECT_EQ(Call13(0x41, 0x80, r).x.cflag, 1);
  vpc_SetExtensionsMissing(0x80, false);
  EXPECT_EQ(Call13(0x41, 0x80, r).x.cflag, 0);

  vpc_SetDriveAbsent(0x80, true);
  r = Call13(0x15, 0x80);
  EXPECT_EQ(r.x.cflag, 0);
  EXPECT_EQ(r.h.ah, 0);
  for (uint8_t f : {0x00, 0x02, 0x08, 0x41}) EXPECT_EQ(Call13(f, 0x80).x.cflag, 1) << int(f);
  EXPECT_EQ(Call13(0x08, 0x83).x.cflag, 1);  // nothing attached
}

// What a real BIOS refuses, the virtual PC refuses too, before anything moves: a CHS call whose
// sectors run past the end of their track (04h), and a transfer whose buffer reaches across a
// 64 KB physical boundary, which DMA cannot cross (09h).
TEST_F(Vpc, RefusesRunsPastTheTrackEndAndBuffersAcrossA64KBBoundary) {
  std::vector<uint8_t> Image(1474560), Disk(16 * 63 * 512 * 2);
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);  // 18 sectors per track
  ASSERT_EQ(vpc_AttachMemory(0x80, Disk.data(), Disk.size()), va_OK);
  std::vector<uint8_t> Area(3 * 0x10000);
  // a boundary with at least 64 KB of the area before it and after it
  uintptr_t Boundary = (reinterpret_cast<uintptr_t>(Area.data()) + 0x1FFFF) & ~uintptr_t(0xFFFF);
  uint8_t* pBeforeBoundary = Area.data() + (Boundary - reinterpret_cast<uintptr_t>(Area.data()));
  struct {
    const char* What;
    bool IsExtended;
    uint8_t Sec, Count;
    long Offset;  // of the buffer from the boundary
    uint8_t Status;
  } const kCases[] = {
      {"a whole track", false, 1, 18, -18 * 512, 0},
      {"to the track's last sector", false, 17, 2, -1024, 0},
      {"one past the track's end", false, 17, 3, -1536, 0x04},
      {"a sector ending at the boundary", false, 1, 1, -512, 0},
      {"a sector across it", false, 1, 1, -256, 0x09},
      {"a run across it", false, 1, 2, -512, 0x09},
      {"by the extensions, up to it", true, 0, 4, -2048, 0},
      {"by the extensions, across it", true, 0, 4, -1024, 0x09},
  };
  for (const auto& c : kCases) {
    vpc_ClearCalls();
    uint8_t* p = pBeforeBoundary + c.Offset;
    std::memset(p, 0xC3, size_t(c.Count) * 512);
    REGS r;
    if (c.IsExtended) {
      tInt13hExtRWPacket Packet{};
      Packet.SizeOfThisPacket = 16;
      Packet.BlocksCount = c.Count;
      Packet.pDataBuffer.Offset = uint16_t(reinterpret_cast<uintptr_t>(p) & 15);
      Packet.pDataBuffer.Segment = reinterpret_cast<uintptr_t>(p) >> 4;
      Packet.LoLBA = 100;
      REGS In = {};
      SREGS Segs = {};
      In.x.si = uint16_t(reinterpret_cast<uintptr_t>(&Packet) & 15);
      Segs.ds = reinterpret_cast<uintptr_t>(&Packet) >> 4;
      r = Call13(0x43, 0x80, In, Segs);
    } else {
      r = Chs(0x03, 0x00, 1, 0, c.Sec, c.Count, p);
    }
    EXPECT_EQ(r.x.cflag, c.Status != 0 ? 1 : 0) << c.What;
    if (c.Status != 0) {
      EXPECT_EQ(r.h.ah, c.Status) << c.What;
    }
    uint32_t Written = vpc_DiskCounters(c.IsExtended ? 0x80 : 0x00).SectorsWritten;
    vpc_Reset();
    ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
    ASSERT_EQ(vpc_AttachMemory(0x80, Disk.data(), Disk.size()), va_OK);
    EXPECT_EQ(Written, c.Status != 0 ? 0u : uint32_t(c.Count)) << c.What;
  }
}

TEST_F(Vpc, CountersCountSectorsMoved) {
  std::vector<uint8_t> Image(1474560);
  ASSERT_EQ(vpc_AttachMemory(0x00, Image.data(), Image.size()), va_OK);
  alignas(4096) uint8_t Buf[3 * 512];
  Chs(0x02, 0x00, 0, 0, 1, 3, Buf);
  Chs(0x03, 0x00, 0, 0, 1, 2, Buf);
  vpc_FailNextTransfers(0x00, 1, 0x20);
  Chs(0x02, 0x00, 0, 0, 1, 3, Buf);
  tVpcDiskCounters c = vpc_DiskCounters(0x00);
  EXPECT_EQ(c.SectorsRead, 3u);
  EXPECT_EQ(c.SectorsWritten, 2u);
  EXPECT_EQ(c.Calls, 3u);
  EXPECT_EQ(c.Transfers, 2u);  // the failed read moved nothing
}

int HookCalls = 0;

TEST_F(Vpc, EndOfInputCallsTheHookAndReturnsAnEmptyKey) {
  HookCalls = 0;
  vpc_SetEndOfInputHook([] { ++HookCalls; });
  vpc_FeedKeys("k");
  REGS r = {};
  SREGS s = {};
  int86x(0x16, &r, &r, &s);
  EXPECT_EQ(r.h.al, 'k');
  EXPECT_EQ(HookCalls, 0);
  r = {};
  int86x(0x16, &r, &r, &s);
  EXPECT_EQ(HookCalls, 1);
  EXPECT_EQ(r.x.ax, 0);
}

TEST_F(Vpc, ClockRegistersInBCDAndTheStepAcrossTheYearEnd) {
  vpc_FreezeClock({2099, 12, 31, 23, 59, 59}, 1);
  REGS r = {};
  SREGS s = {};
  r.h.ah = 0x04;
  int86x(0x1A, &r, &r, &s);
  EXPECT_EQ(r.x.cflag, 0);
  EXPECT_NE(r.x.ax, 0);
  EXPECT_EQ(r.x.cx, 0x2099);
  EXPECT_EQ(r.x.dx, 0x1231);
  r = {};
  r.h.ah = 0x02;
  int86x(0x1A, &r, &r, &s);
  EXPECT_EQ(r.x.cx, 0x0000);
  EXPECT_EQ(r.h.dh, 0x00);
  r = {};
  r.h.ah = 0x04;
  int86x(0x1A, &r, &r, &s);
  EXPECT_EQ(r.x.cx, 0x2100);
  EXPECT_EQ(r.x.dx, 0x0101);
}

TEST_F(Vpc, ClockMomentsThatParse) {
  struct {
    const char* Text;
    bool Ok;
  } const kCases[] = {
      {"2024-02-29 12:34:56", true},   {"2023-02-29 12:00:00", false},
      {"2024-13-01 00:00:00", false},  {"2024-01-01 24:00:00", false},
      {"2024-01-01 00:60:00", false},  {"2024-01-01", false},
      {"2024-01-01 00:00:00x", false}, {"", false},
  };
  for (const auto& c : kCases) {
    tVpcClock m{};
    EXPECT_EQ(vpc_ParseClock(c.Text, &m), c.Ok) << c.Text;
  }
  tVpcClock m{};
  ASSERT_TRUE(vpc_ParseClock("2024-02-29 12:34:56", &m));
  EXPECT_EQ(m.Year, 2024);
  EXPECT_EQ(m.Day, 29);
  EXPECT_EQ(m.Second, 56);
}

TEST_F(Vpc, UnknownServicesFailWithCarry) {
  REGS r = {};
  SREGS s = {};
  r.h.ah = 0x30;
  int86x(0x21, &r, &r, &s);
  EXPECT_EQ(r.x.cflag, 1);
  r = {};
  int86x(0x2F, &r, &r, &s);
  EXPECT_EQ(r.x.cflag, 1);
  EXPECT_EQ(r.x.flags & 1, 1);
}

// Teletype calls answer alike whether they are recorded, left out of a record kept for the disk
// calls only, or not recorded at all: the character reaches the screen, the registers come back
// with only the flags set; the record holds exactly the calls it was asked for.
TEST_F(Vpc, TeletypeAnswersAlikeWhateverTheRecordKeeps) {
  std::vector<uint8_t> Image(360 * 1024);
  ASSERT_EQ(vpc_AttachMemory(0, Image.data(), Image.size()), va_OK);
  const struct {
    bool IsRecording;
    int16_t RecordedIntNo;
    size_t Teletypes, DiskCalls;
  } cases[] = {{true, -1, 2, 1}, {true, 0x13, 0, 1}, {true, 0x10, 2, 0}, {false, -1, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.IsRecording) + " " + std::to_string(c.RecordedIntNo));
    vpc_SetRecording(c.IsRecording);
    vpc_SetRecordedInterrupt(c.RecordedIntNo);
    vpc_ClearCalls();
    vpc_ClearScreenText();
    for (char Ch : {'o', 'k'}) {
      REGS In = {};
      In.h.ah = 0x0E;
      In.h.al = uint8_t(Ch);
      In.x.bx = 0x1234;
      In.x.flags = 0x0001;
      In.x.cflag = 1;
      const uint16_t Ax = In.x.ax;
      // 'o' with separate blocks, 'k' with one block for both, as printch passes it
      REGS Separate = In;
      REGS& Out = Ch == 'o' ? Separate : In;
      SREGS s = {};
      s.ds = 0x55;
      EXPECT_EQ(int86x(0x10, &In, &Out, &s), int16_t(Ax));
      EXPECT_EQ(Out.x.ax, Ax);
      EXPECT_EQ(Out.x.bx, 0x1234);
      EXPECT_EQ(Out.x.flags, 0x0202);
      EXPECT_EQ(Out.x.cflag, 0);
      EXPECT_EQ(s.ds, tSegment(0x55));
    }
    Call13(0x00, 0x00);
    EXPECT_EQ(vpc_ScreenText(), "ok");
    EXPECT_EQ(vpc_CountCalls(0x10), c.Teletypes);
    EXPECT_EQ(vpc_CountCalls(0x13), c.DiskCalls);
  }
  vpc_Reset();
  Call13(0x00, 0x00);
  EXPECT_EQ(vpc_CountCalls(0x13), 1u);  // a reset records every interrupt again
}

// Disk calls answer alike whether the call is recorded or not, and whether the caller passes one
// register block for input and output or two: every register, the flags, the segments, AX as the
// result and the sectors moved.
TEST_F(Vpc, DiskCallsAnswerAlikeWhetherRecordedOrNot) {
  std::vector<uint8_t> Image(16 * 63 * 512);
  for (size_t i = 0; i < Image.size(); ++i) Image[i] = uint8_t(i / 512 + i);
  struct tCall {
    uint8_t Ah, Al, Ch, Cl, Dh, Dl;
    uint16_t Bx;
  };
  const tCall kCalls[] = {
      {0x08, 0, 0, 0, 0, 0x80, 0},      {0x15, 0, 0, 0, 0, 0x80, 0},
      {0x41, 0, 0, 0, 0, 0x80, 0x55AA}, {0x02, 2, 0, 5, 1, 0x80, 0},  // LBA 67 and 68
      {0x02, 1, 0, 64, 0, 0x80, 0},     {0x03, 1, 0, 1, 0, 0x81, 0},  // bad sector, no drive
      {0x77, 0, 0, 0, 0, 0x80, 0},      {0x02, 1, 0, 9, 0, 0x80, 0},  // bad function; a fault
  };
  struct tAnswer {
    int16_t Result;
    REGS r;
    SREGS s;
    std::vector<uint8_t> Data;
  };
  // one buffer per call, at the same address in every run, so that ES:BX compare alike too
  std::vector<std::vector<uint8_t>> Bufs(std::size(kCalls), std::vector<uint8_t>(2 * 512 + 16));
  auto Run = [&](bool IsRecording, bool OneBlock) {
    vpc_Reset();
    EXPECT_EQ(vpc_AttachMemory(0x80, Image.data(), Image.size()), va_OK);
    vpc_SetRecording(IsRecording);
    vpc_AddDiskFault(0x80, tVpcDiskFault{0x02, 8, 0, 1, 0x10});
    std::vector<tAnswer> Answers;
    for (size_t i = 0; i < std::size(kCalls); ++i) {
      const tCall& c = kCalls[i];
      std::vector<uint8_t>& Buf = Bufs[i];
      std::fill(Buf.begin(), Buf.end(), 0xEE);
      uint8_t* p = Buf.data() + 3;
      REGS In = {};
      In.h.ah = c.Ah, In.h.al = c.Al, In.h.ch = c.Ch, In.h.cl = c.Cl, In.h.dh = c.Dh, In.h.dl = c.Dl;
      In.x.bx = c.Bx ? c.Bx : uint16_t(reinterpret_cast<uintptr_t>(p) & 15);
      In.x.si = 0x1357, In.x.di = 0x2468, In.x.flags = 0x0001, In.x.cflag = 1;
      SREGS s = {};
      s.es = reinterpret_cast<uintptr_t>(p) >> 4;
      s.ds = 0x99;
      REGS Out = {};
      REGS* pOut = OneBlock ? &In : &Out;
      int16_t Result = int86x(0x13, &In, pOut, &s);
      Answers.push_back({Result, *pOut, s, Buf});
    }
    EXPECT_EQ(vpc_Calls().size(), IsRecording ? std::size(kCalls) : 0u);
    return Answers;
  };
  const std::vector<tAnswer> Kept = Run(true, false);
  EXPECT_EQ(Kept[3].r.x.cflag, 0);
  EXPECT_EQ(Kept[3].Data[3], Image[67 * 512]);
  EXPECT_EQ(Kept[7].r.h.ah, 0x10);
  for (bool OneBlock : {false, true}) {
    for (bool IsRecording : {false, true}) {
      const std::vector<tAnswer> Got = Run(IsRecording, OneBlock);
      for (size_t i = 0; i < std::size(kCalls); ++i) {
        SCOPED_TRACE("call " + std::to_string(i) + (OneBlock ? " one block" : " two blocks") +
                     (IsRecording ? " recorded" : ""));
        EXPECT_EQ(Got[i].Result, Kept[i].Result);
        EXPECT_EQ(std::memcmp(&Got[i].r, &Kept[i].r, sizeof(REGS)), 0);
        EXPECT_EQ(std::memcmp(&Got[i].s, &Kept[i].s, sizeof(SREGS)), 0);
        EXPECT_EQ(Got[i].Data, Kept[i].Data);
      }
    }
  }
}

// movedata copies forward, lowest address first, as the PC's string move does; over an
// overlapping area the first bytes repeat, on both platforms alike.
TEST(Movedata, CopiesForwardByteByByte) {
  char buf[12] = "abcdefghij";
  movedata(FP_SEG(buf), FP_OFF(buf), FP_SEG(buf + 2), FP_OFF(buf + 2), 6);
  EXPECT_STREQ(buf, "ababababij");
  char dst[4] = "xyz";
  movedata(FP_SEG(buf), FP_OFF(buf), FP_SEG(dst), FP_OFF(dst), 0);
  EXPECT_STREQ(dst, "xyz");
}

}  // namespace
}  // namespace korvane
