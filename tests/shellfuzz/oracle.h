// The shell fuzzer: an input of a few bytes picks an image (FAT12, FAT16 and FAT32 volumes made
// by mkfs.fat and filled by mtools, on floppies and in partitions of a hard disk), a damage of
// the kinds the robustness tier plants, a clock, and a script of command lines, each with a disk
// fault that starts before it (writes refused for a while or for good, reads failing, a bad
// sector, a changed medium). The shell runs the script inside this process over the virtual PC.
// After every command line an independent reader (fatreader.h) reads the image as it stands and
// the line's output is checked against it: what DIR listed, what TYPE showed, what COPY, DEL,
// ATTRIB, MD, RD and CD reported done or failed; a line that changes nothing leaves the disk as
// it was and reports no write error, and a floppy whose volume's geometry is not its medium's
// is never written. At the end: nothing outside the volume changed, EXIT wrote
// nothing the last line had not, and fsck.fat finds nothing but lost clusters on an image that was
// sound. The same bytes give the same run, so a kept input replays its finding.
#ifndef KV_TESTS_SHELLFUZZ_ORACLE_H
#define KV_TESTS_SHELLFUZZ_ORACLE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shellfuzz {

struct Finding {
  std::string Category;  // what kind of fault, e.g. "COPY:failed-copy-on-disk"
  std::string Detail;    // the line, what it printed and what the disk holds
};

struct RunReport {
  bool Ran = false;                 // the input was long enough to make a run
  std::string Setup;                // the image, its damage and the clock
  std::vector<std::string> Script;  // the command lines typed (EXIT included), each after the
                                    // fault that starts before it
  std::string Screen;               // the whole screen, carriage returns removed
  std::vector<Finding> Findings;    // the first line with findings ends the checks
};

struct Options {
  bool RunFsck = true;  // fsck.fat at the end (when the image was sound)
};

// Runs one input. The base images are made on the first call (mkfs.fat and mtools, fixed
// serials and times) and kept for the life of the process; without them nothing runs.
RunReport RunInput(const uint8_t* pData, size_t Size, const Options& Opt = Options());
// Empty when the base images can be made, else why not (a missing tool).
std::string BaseImagesProblem();

// A text of the run for a person: the script, the findings, the screen.
std::string Describe(const RunReport& Report);

}  // namespace shellfuzz

#endif
