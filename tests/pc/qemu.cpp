/*
 * Runs QEMU as a child process and talks to it over two pipes joined to its serial line. The boot
 * methods differ only in the drive options they pass to Start, which forks the emulator. Read is
 * the single place where output enters screen_, so the screen grows only while a wait or Stop is
 * running. The waits poll in short steps against a steady clock, and Stop ends the child, then
 * collects what is left in the pipe.
 */
#include "pc/qemu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kvtest {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

}  // namespace

std::string FindQemu() {
  // Tries each PATH folder in order: for "/a:/b" the first pass takes characters 0 to 1, the next
  // starts at 3, and start = 6 then ends the loop.
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string cand = p.substr(start, end - start) + "/qemu-system-i386";
    if (access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return "";
}

std::string StripConsole(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\x1b') {
      if (i + 1 < raw.size() && raw[i + 1] == '[') {
        // Leaves i on the sequence's final byte, which the for loop's ++i steps over. In ESC [ 2 J
        // the "2" (0x32) is below 0x40 and skipped, and "J" (0x4A) ends it.
        i += 2;
        while (i < raw.size() && !(raw[i] >= 0x40 && raw[i] <= 0x7e)) ++i;
      } else {
        ++i;  // a two-byte sequence such as ESC c
      }
      continue;
    }
    if (c == '\r') continue;
    out += c;
  }
  return out;
}

Qemu::~Qemu() { Stop(); }

std::string Qemu::Boot(const std::string& image, const std::string& rtcBase, const std::string& hardDisk,
                       const std::string& floppyB) {
  std::vector<std::string> args = {"-boot", "a", "-drive",
                                   "file=" + image + ",format=raw,if=floppy,index=0,cache=writethrough"};
  if (!floppyB.empty()) {
    args.push_back("-drive");
    args.push_back("file=" + floppyB + ",format=raw,if=floppy,index=1,cache=writethrough");
  }
  if (!hardDisk.empty()) {
    args.push_back("-drive");
    args.push_back("file=" + hardDisk + ",format=raw,if=ide,index=0,cache=writethrough");
  }
  if (!rtcBase.empty()) {
    args.push_back("-rtc");
    args.push_back("base=" + rtcBase);
  }
  return Start(args);
}

std::string Qemu::BootAsHardDisk(const std::string& image) {
  return Start({"-boot", "c", "-drive", "file=" + image + ",format=raw,if=none,id=hd,cache=writethrough", "-device",
                "ide-hd,drive=hd,cyls=80,heads=2,secs=18,bios-chs-trans=none"});
}

std::string Qemu::BootDisk(const std::string& disk, Attach attach, const std::string& floppy) {
  std::vector<std::string> args = {"-drive", "file=" + disk + ",format=raw,if=none,id=disk,cache=writethrough"};
  if (attach == Attach::kUsb) {
    // The controller comes before the stick because usb-storage needs a USB bus to attach to.
    args.insert(args.end(), {"-device", "qemu-xhci", "-device", "usb-storage,drive=disk,bootindex=0"});
  } else {
    args.insert(args.end(), {"-device", "ide-hd,drive=disk,bootindex=0"});
  }
  if (!floppy.empty()) {
    args.push_back("-drive");
    args.push_back("file=" + floppy + ",format=raw,if=floppy,index=0,cache=writethrough");
  }
  return Start(args);
}

std::string Qemu::Start(std::vector<std::string> extra) {
  std::string qemu = FindQemu();
  if (qemu.empty()) return "qemu-system-i386 is not installed";
  char tmpl[] = "/tmp/kv_sercon_XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return "cannot create the sercon-port file";
  // Remembered before the write so that Stop also removes the file when Start fails later.
  sercon_ = tmpl;
  // The port number 3F8h, low byte first.
  const unsigned char port[2] = {0xF8, 0x03};
  bool wrote = write(fd, port, 2) == 2;
  close(fd);
  if (!wrote) return "cannot write the sercon-port file";

  std::vector<std::string> args = {
      qemu, "-display", "none",     "-vga", "none",    "-nic",  "none",    "-no-reboot",
      "-m", "16",       "-monitor", "none", "-serial", "stdio", "-fw_cfg", "name=etc/sercon-port,file=" + sercon_};
  args.insert(args.end(), machine_.begin(), machine_.end());
  args.insert(args.end(), extra.begin(), extra.end());
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return "pipe failed";
  if (pipe(fromChild) != 0) return "pipe failed";
  pid_ = fork();
  if (pid_ < 0) return "fork failed";
  if (pid_ == 0) {
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    close(toChild[1]);
    close(fromChild[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the test process.
    _exit(127);
  }
  close(toChild[0]);
  // While the parent held this write end, Read would never see end of output after QEMU exits.
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  // Typing to a machine that has exited must make write fail, not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  return "";
}

bool Qemu::Read(int waitMs) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  // A timeout counts as success: false is kept for a closed pipe, and callers check their own
  // deadline.
  if (poll(&p, 1, waitMs) <= 0) return true;
  char buf[4096];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n <= 0) {
    close(out_);
    out_ = -1;
    return false;
  }
  screen_.append(buf, static_cast<size_t>(n));
  return true;
}

bool Qemu::WaitFor(const std::string& text, int timeoutMs) {
  auto start = Clock::now();
  // Searches everything received so far, so text shown before the call matches at once.
  while (screen_.find(text) == std::string::npos) {
    if (MsSince(start) > timeoutMs || !Read(50)) return screen_.find(text) != std::string::npos;
  }
  return true;
}

bool Qemu::TypeEchoed(char key, int timeoutMs) {
  // Marked before the key is sent, so that an earlier copy of the character is not taken for the
  // echo.
  size_t mark = screen_.size();
  if (write(in_, &key, 1) != 1) return false;
  auto start = Clock::now();
  while (screen_.find(key, mark) == std::string::npos) {
    if (MsSince(start) > timeoutMs || !Read(20)) return false;
  }
  return true;
}

bool Qemu::TypeThenQuiet(char key, int quietMs, int timeoutMs) {
  if (write(in_, &key, 1) != 1) return false;
  return WaitQuiet(quietMs, timeoutMs);
}

bool Qemu::WaitQuiet(int quietMs, int timeoutMs) {
  auto start = Clock::now();
  auto last = Clock::now();
  size_t seen = screen_.size();
  // New output restarts the window: with quietMs 500 and output last seen at 300 ms, this succeeds
  // at about 800 ms.
  while (MsSince(last) < quietMs) {
    if (MsSince(start) > timeoutMs || !Read(20)) return false;
    if (screen_.size() != seen) {
      seen = screen_.size();
      last = Clock::now();
    }
  }
  return true;
}

void Qemu::Stop() {
  if (in_ >= 0) close(in_);
  in_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    auto start = Clock::now();
    // Zero means still running; after five seconds SIGKILL follows, and the blocking waitpid reaps
    // the child.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (MsSince(start) > 5000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(10000);
    }
    pid_ = -1;
  }
  // Output written before the exit may still be in the pipe; the bound is 1000 reads of up to 4096
  // bytes.
  for (int i = 0; i < 1000 && out_ >= 0 && Read(0); ++i) {
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
  if (!sercon_.empty()) unlink(sercon_.c_str());
  sercon_.clear();
}

}  // namespace kvtest
