// The bootable program on the host: BIOS drives 00h and 01h of the virtual PC hold the images
// (or devices) named by KORVANE_FD0 and KORVANE_FD1.
#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "vpc.h"
#include "bootable.h"
#include "version.h"

namespace {

void SayOnStandardError(const std::string& Text) {
  [[maybe_unused]] const ssize_t Ignored = write(STDERR_FILENO, Text.data(), Text.size());
}

// Only the target drive is attached, so that a variable for the other drive cannot get in the
// way. A drive left empty answers every call with "not ready", which bootable reports on its
// screen as a BIOS would; standard error tells the user which variable was missing.
void AttachTarget(uint8_t Drive) {
  const char* pVariable = (Drive == 0) ? "KORVANE_FD0" : "KORVANE_FD1";
  const char* pPath = std::getenv(pVariable);
  if (pPath == nullptr || *pPath == '\0') {
    SayOnStandardError(std::string("bootable: no image for ") + char('A' + Drive) + ": (set " + pVariable +
                       " to a floppy image or device)\n");
    return;
  }
  if (korvane::vpc_AttachImage(Drive, pPath) != korvane::va_OK) {
    SayOnStandardError(std::string("bootable: cannot use ") + pVariable + "=" + pPath + "\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (korvane::AnswerVersion(argc, argv, "bootable")) return 0;
  // A closed standard output is an input/output error of its own, reported with its number: its
  // descriptor is held by /dev/null, so that the image cannot take it, and the lines go to no
  // descriptor at all, which fails as a closed one does.
  unsigned WasClosed = 0;
  if (!korvane::vpc_OpenClosedStandardStreams(&WasClosed)) return 2;
  const int OutFd = (WasClosed & (1u << STDOUT_FILENO)) != 0 ? -1 : STDOUT_FILENO;
  std::signal(SIGPIPE, SIG_IGN);
  korvane::vpc_SetRecording(false);
  const int ExitCode = korvane::bootable_Main(argc, argv, OutFd, AttachTarget);
  korvane::vpc_Shutdown();
  return ExitCode;
}
