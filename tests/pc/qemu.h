// A headless PC for the pc tier: qemu-system-i386 booting a floppy image, its screen read and
// its keyboard driven through the serial console (SeaBIOS copies int 10h output to the serial
// line and turns serial input into keys when fw_cfg etc/sercon-port holds 3F8h). Every wait is
// bounded; the machine is killed when the object goes away.
#ifndef KORVANE_TESTS_PC_QEMU_H
#define KORVANE_TESTS_PC_QEMU_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvtest {

// The path of qemu-system-i386, or "" when it is not installed.
std::string FindQemu();

// Removes the terminal escape sequences of the serial console and every carriage return.
std::string StripConsole(const std::string& raw);

class Qemu {
 public:
  ~Qemu();
  // Options of the machine for the next boot (a processor, the memory), beside the defaults.
  void SetMachine(const std::vector<std::string>& options) { machine_ = options; }
  // Boots the floppy image, with a hard disk image as BIOS drive 80h and a second floppy in
  // drive B: if they are given (all written through to their files); the clock starts at
  // rtcBase ("YYYY-MM-DDTHH:MM:SS") if given. "" on success, else the reason.
  std::string Boot(const std::string& image, const std::string& rtcBase = "", const std::string& hardDisk = "",
                   const std::string& floppyB = "");
  // Boots a floppy image from the first hard disk (BIOS drive 80h), with the 1.44 MB floppy's
  // geometry (80 cylinders, 2 heads, 18 sectors) so that its BPB describes the disk.
  std::string BootAsHardDisk(const std::string& image);
  // How a disk made as a hard disk is attached: an IDE disk, or a USB stick (xHCI).
  enum class Attach { kIde, kUsb };
  // Boots a partitioned disk image as BIOS drive 80h, attached as given, with a floppy image in
  // A: if one is given (both written through to their files).
  std::string BootDisk(const std::string& disk, Attach attach, const std::string& floppy = "");
  // Waits until the screen since the boot holds text; false after timeoutMs.
  bool WaitFor(const std::string& text, int timeoutMs);
  // Waits until the screen has been quiet for quietMs (at most timeoutMs).
  bool WaitQuiet(int quietMs, int timeoutMs);
  // Types one key and waits for it to come back as an echo.
  bool TypeEchoed(char key, int timeoutMs);
  // Types one key and waits until the screen has been quiet for quietMs (at most timeoutMs).
  bool TypeThenQuiet(char key, int quietMs, int timeoutMs);
  // Everything the serial console has shown since the boot, as received.
  const std::string& Screen() const { return screen_; }
  // Stops the machine (the image is complete on disk afterwards).
  void Stop();

 private:
  std::string Start(std::vector<std::string> args);
  bool Read(int waitMs);  // false on end of output
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string screen_;
  std::string sercon_;
  std::vector<std::string> machine_;
};

}  // namespace kvtest

#endif
