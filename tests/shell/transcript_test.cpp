// korvane as a user meets it: each row makes a small floppy, types a script, and compares the
// whole screen exactly. Rows that write check the image afterwards with fsck.fat -n and mtools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/shell/transcript.h"

namespace {

using kvshell::Crlf;

// The floppy most rows use: a label, three text files (one read-only), a file without an
// extension and a subdirectory with one file.
const char* const kStdFloppy = "put README.TXT 'Read me first.\\n'; put HELLO.TXT 'Hello\\n'; put RO.TXT 'Keep me\\n'; "
                               "mattrib -i a.img +r ::RO.TXT; put NOTES 'n\\n'; mmd -i a.img ::SUB; "
                               "put SUB/INNER.TXT 'inner\\n'";

const std::string kBanner = "Korvane. Type HELP or EXIT...\n";
const std::string kHeading = "Name                Size YYYY-MM-DD HH:MM:SS RWX\n";
const std::string kUnknown = "Unknown command, try HELP.\n";
const std::string kNoFiles = "        0 file(s)        0 bytes\n";
const std::string kTooMany = "Too many arguments, try HELP.\n";

// The stamp comes from mkfs.fat's --invariant option, not from the SOURCE_DATE_EPOCH of the
// fixture prelude, which is why it differs from the other rows. DIR lists the label and counts it
// as a file of 0 bytes, and since it has no extension the pattern *. finds it as well.
const std::string kLabelRow = "TESTVOL                0 2015-03-14 09:26:52 ---\n";
// The 15 bytes are the 14 characters of the sentence and its line feed; a change to the text in
// kStdFloppy changes this size and every total that includes it.
const std::string kReadmeRow = "README.TXT            15 2024-05-01 12:00:00 rw-\n";
const std::string kHelloRow = "HELLO.TXT              6 2024-05-01 12:00:00 rw-\n";
// The missing w is the read-only attribute that the fixture sets with mattrib. Transcripts that
// clear it with ATTRIB -R spell out their own rw- row.
const std::string kRoRow = "RO.TXT                 8 2024-05-01 12:00:00 r--\n";
const std::string kNotesRow = "NOTES                  2 2024-05-01 12:00:00 rw-\n";
// A directory shows no size and adds nothing to the byte total, but it does count in file(s).
const std::string kSubRow = "SUB           <DIR>      2024-05-01 12:00:00 r-x\n";
// This stamp holds only for directories made by mmd in the fixture. One made by the shell's MD
// carries the frozen clock's time, so those transcripts write their own "." row with 2025-01-02
// 03:04:04.
const std::string kDotRow = ".             <DIR>      2024-05-01 12:00:00 r-x\n";
// The parent here is the root, which has no directory entry of its own on FAT12 and so no time to
// show; 1980-01-01 is the earliest date the format can hold. The same row is expected in
// directories made by mmd and by MD.
const std::string kDotDotRow = "..            <DIR>      1980-01-01 00:00:00 r-x\n";
const std::string kInnerRow = "INNER.TXT              6 2024-05-01 12:00:00 rw-\n";

// Rows stand in the order of the directory entries: the label from mkfs.fat, then the files as
// kStdFloppy adds them. The six entries sum to 15 + 6 + 8 + 2 = 31 bytes, the label and SUB giving
// 0. This must stay below the row constants: globals of one file are built in order of definition,
// and the text is copied at that moment.
const std::string kRootListing = kHeading + kLabelRow + kReadmeRow + kHelloRow + kRoRow + kNotesRow + kSubRow +
                                 "        6 file(s)        31 bytes\n";
// The entries "." and ".." count as files, so one file of 6 bytes makes a listing of three.
const std::string kSubListing = kHeading + kDotRow + kDotDotRow + kInnerRow + "        3 file(s)        6 bytes\n";

// The screen's side of the fixtures' seq -f 'line %02g': both ends are included, and the padding
// must match seq's. Each line is 8 bytes with its line feed, which gives the totals in the TYPE
// rows: 46 lines are 368 bytes, 22 are 176 and 24 are 192.
std::string Lines(int From, int To) {
  std::string s;
  for (int i = From; i <= To; ++i) s += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  return s;
}
// One unbroken run of n digits that starts again at 0 after 9, so Digits(12) is 012345678901. A
// lost or doubled character shows up as a break in the sequence.
std::string Digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

struct tTranscript {
  const char* Name;
  std::string Fixture;  // script over a.img (kvshell::kFixturePrelude); empty: no image at all
  std::string Keys;
  std::string Screen;    // \n stands for the CR LF the shell prints
  std::string Check;     // for rows that write: shell commands over a.img run afterwards ...
  std::string CheckOut;  // ... and what they must print
  int Status = 0;        // the session's exit status: 1 when any line reported an error
};

std::vector<tTranscript> Transcripts() {
  const std::string Long = Digits(400);
  return {
      {"BannerAndExit", kStdFloppy, "EXIT\n", kBanner + "EXIT\n", "", ""},
      {"ExitWithArgumentsAndPrefixEndsAtOnce", kStdFloppy, "EXITNOW PLEASE\nDIR\n", kBanner + "EXITNOW PLEASE\n", "",
       ""},
      {"HelpInItsThreeForms", kStdFloppy, "HELP\nhelp copy\nHELP D:\nHELP A:\nHELP EXITNOW\nEXIT\n",
       kBanner +
           "HELP\nAvailable commands:\nDIR\nCOPY\nDEL\nATTRIB\nTYPE\nD:\nCD\nMD\nRD\nPWD\n"
           "TIME\nMEM\nHELP\nEXIT\n"
           "help copy\nCOPY <file(s)> [path] copies one or more files\n"
           "HELP D:\nD: changes the current disk\n"
           "HELP A:\n" +
           kUnknown + "HELP EXITNOW\nEXIT exits the program\nEXIT\n",
       "", "", 1},
      {"UnknownWordsLeadingBlankAndEmptyLines", kStdFloppy, "FOO\n DIR\n\n\t\nE:X\nEXIT\n",
       kBanner + "FOO\n" + kUnknown + " DIR\n" + kUnknown + "\n" + kUnknown + "\t\n" + kUnknown + "E:X\n" + kUnknown +
           "EXIT\n",
       "", "", 1},
      {"PrefixesAndLowerCase", kStdFloppy, "DIRX SUB\ndir a:\\sub\nCDROM SUB\nPWD\nEXIT\n",
       kBanner + "DIRX SUB\n" + kSubListing + "dir a:\\sub\n" + kSubListing + "CDROM SUB\nPWD\nA:\\SUB\n" + "EXIT\n",
       "", ""},
      {"DiskWords", kStdFloppy, "A:\na:\nB:\nD:\\ANY\nD:X\n1:\nPWD\nEXIT\n",
       kBanner + "A:\na:\nB:\nError\nD:\\ANY\nError\nD:X\nError\n1:\nError\nPWD\nA:\\\nEXIT\n", "", "", 1},
      {"BackspaceAndTheLineLimit", kStdFloppy,
       "\bPWX\b\bWD\nHELP" + std::string(73, ' ') + "CDX\nHELP" + std::string(73, ' ') + "CDXY\b\b\bMD\nEXIT\n",
       kBanner + "PWX\b \b\b \bWD\nA:\\\n" + "HELP" + std::string(73, ' ') +
           "CDX\nCD <path> changes the current directory\n" + "HELP" + std::string(73, ' ') +
           "CDXY\b \b\b \b\b \bMD\nMD <path> creates a directory\nEXIT\n",
       "", ""},
      {"TimeUnderAFrozenClock", kStdFloppy, "TIME\nEXIT\n",
       kBanner + "TIME\nYYYY-MM-DD HH:MM:SS\n2025-01-02 03:04:05\nEXIT\n", "", ""},
      {"DirForms", kStdFloppy,
       "DIR\nDIR .\nDIR A:\nDIR *.TXT\nDIR SUB\\*.TXT\nDIR *.\nDIR *.ZZZ\nDIR NOSUCH\\*.*\nCD SUB\nDIR\n"
       "DIR ..\nEXIT\n",
       kBanner + "DIR\n" + kRootListing + "DIR .\n" + kRootListing + "DIR A:\n" + kRootListing + "DIR *.TXT\n" +
           kHeading + kReadmeRow + kHelloRow + kRoRow + "        3 file(s)        29 bytes\n" + "DIR SUB\\*.TXT\n" +
           kHeading + kInnerRow + "        1 file(s)        6 bytes\n" + "DIR *.\n" + kHeading + kLabelRow + kNotesRow +
           kSubRow + "        3 file(s)        2 bytes\n" + "DIR *.ZZZ\n" + kHeading + kNoFiles + "DIR NOSUCH\\*.*\n" +
           kHeading + "Error\n" + kNoFiles + "CD SUB\nDIR\n" + kSubListing + "DIR ..\n" + kRootListing + "EXIT\n",
       "", "", 1},
      {"DirectoryCommandsAndTheirErrors", kStdFloppy,
       "CD\nMD\nRD\nCD NOSUCH\nCD README.TXT\nMD SUB\nRD SUB\nRD README.TXT\nMD NEW\nCD NEW\nPWD\n"
       "CD ..\nDIR N*\nRD NEW\nPWD\nRD NOSUCH\nMD KEPT\nCD SUB\nMD A:\\SUB\\DEEP\nCD DEEP\nPWD\nEXIT\n",
       kBanner + "CD\nPath not specified\nMD\nPath not specified\nRD\nPath not specified\n" +
           "CD NOSUCH\nError\nCD README.TXT\nError\nMD SUB\nError\nRD SUB\nError\n" +
           "RD README.TXT\nError\nMD NEW\nCD NEW\nPWD\nA:\\NEW\nCD ..\nDIR N*\n" + kHeading + kNotesRow +
           "NEW           <DIR>      2025-01-02 03:04:04 r-x\n" + "        2 file(s)        2 bytes\n" +
           "RD NEW\nPWD\nA:\\\nRD NOSUCH\nError\n" +
           "MD KEPT\nCD SUB\nMD A:\\SUB\\DEEP\nCD DEEP\nPWD\nA:\\SUB\\DEEP\nEXIT\n",
       "mdir -b -/ -i a.img ::",
       // KEPT takes the entry that the removed NEW left free.
       "::/README.TXT\n::/HELLO.TXT\n::/RO.TXT\n::/NOTES\n::/SUB/\n::/KEPT/\n::/SUB/INNER.TXT\n"
       "::/SUB/DEEP/\n",
       1},
      {"DelSkipsReadOnlyFiles", kStdFloppy, "DEL\nDEL SUB\nDEL R*.TXT\nDEL NOSUCH.TXT\nDIR\nEXIT\n",
       kBanner + "DEL\nFile(s) not specified\nDEL SUB\nError\n" + kNoFiles +
           "DEL R*.TXT\nREADME.TXT\nRO.TXT Error\n        1 file(s)        15 bytes\n" + "DEL NOSUCH.TXT\n" + kNoFiles +
           "DIR\n" + kHeading + kLabelRow + kHelloRow + kRoRow + kNotesRow + kSubRow +
           "        5 file(s)        16 bytes\n" + "EXIT\n",
       "mdir -b -/ -i a.img ::", "::/HELLO.TXT\n::/RO.TXT\n::/NOTES\n::/SUB/\n::/SUB/INNER.TXT\n", 1},
      {"CopyForms", kStdFloppy,
       "COPY\nCOPY *.TXT SUB\nCOPY *.TXT SUB\\ALL.TXT\nCOPY HELLO.TXT ONE.TXT\nCOPY SUB\\INNER.TXT\n"
       "COPY HELLO.TXT HELLO.TXT\nCOPY .\\HELLO.TXT A:\\HELLO.TXT\nCOPY SUB A:\n"
       "COPY SUB\\INNER.TXT A:\nCOPY HELLO.TXT TWO.TXT NOTADIR\nDIR SUB\nEXIT\n",
       kBanner + "COPY\nFile(s) not specified\n" + "COPY *.TXT SUB\nREADME.TXT\nHELLO.TXT\nRO.TXT\n" +
           "        3 file(s)        29 bytes\n" + "COPY *.TXT SUB\\ALL.TXT\nREADME.TXT\nHELLO.TXT\nRO.TXT\n" +
           "        3 file(s)        29 bytes\n" + "COPY HELLO.TXT ONE.TXT\nHELLO.TXT\n" +
           "        1 file(s)        6 bytes\n" + "COPY SUB\\INNER.TXT\nINNER.TXT\n" +
           "        1 file(s)        6 bytes\n" + "COPY HELLO.TXT HELLO.TXT\nHELLO.TXT Error\n" + kNoFiles +
           "COPY .\\HELLO.TXT A:\\HELLO.TXT\nHELLO.TXT Error\n" + kNoFiles + "COPY SUB A:\nError\n" + kNoFiles +
           "COPY SUB\\INNER.TXT A:\nINNER.TXT\n" + "        1 file(s)        6 bytes\n" +
           "COPY HELLO.TXT TWO.TXT NOTADIR\n" + kTooMany + "DIR SUB\n" + kHeading + kDotRow + kDotDotRow + kInnerRow +
           kReadmeRow + kHelloRow + kRoRow + "ALL.TXT                8 2024-05-01 12:00:00 r--\n" +
           "        7 file(s)        43 bytes\n" + "EXIT\n",
       "mattrib -/ -i a.img ::; for f in SUB/ALL.TXT ONE.TXT HELLO.TXT; do mtype -i a.img ::$f; done; "
       "mdir -i a.img ::SUB | grep TXT",
       "             ::/\n"
       "  A          ::/README.TXT\n  A          ::/HELLO.TXT\n  A    R     ::/RO.TXT\n"
       "  A          ::/NOTES\n             ::/SUB\n  A          ::/SUB/INNER.TXT\n"
       "  A          ::/SUB/README.TXT\n  A          ::/SUB/HELLO.TXT\n"
       "  A    R     ::/SUB/RO.TXT\n  A    R     ::/SUB/ALL.TXT\n  A          ::/ONE.TXT\n"
       "  A          ::/INNER.TXT\n"
       "Keep me\nHello\nHello\n"
       "INNER    TXT         6 2024-05-01  12:00 \nREADME   TXT        15 2024-05-01  12:00 \n"
       "HELLO    TXT         6 2024-05-01  12:00 \nRO       TXT         8 2024-05-01  12:00 \n"
       "ALL      TXT         8 2024-05-01  12:00 \n",
       1},
      {"AttribSetsAndClearsReadOnly", kStdFloppy,
       "ATTRIB\nATTRIB +R\nATTRIB HELLO.TXT\nATTRIB +X HELLO.TXT\nATTRIB +R SUB\n"
       "attrib +r h*.txt\nDIR HELLO.TXT\nDEL HELLO.TXT\nATTRIB -R *.TXT\nDIR *.TXT\nEXIT\n",
       kBanner + "ATTRIB\nAction not specified, must be either +R or -R\n" + "ATTRIB +R\nFile(s) not specified\n" +
           "ATTRIB HELLO.TXT\nWrong action specified, must be either +R or -R\n" +
           "ATTRIB +X HELLO.TXT\nWrong action specified, must be either +R or -R\n" + "ATTRIB +R SUB\nError\n" +
           kNoFiles + "attrib +r h*.txt\nHELLO.TXT\n" + "        1 file(s)        6 bytes\n" + "DIR HELLO.TXT\n" +
           kHeading + "HELLO.TXT              6 2024-05-01 12:00:00 r--\n" + "        1 file(s)        6 bytes\n" +
           "DEL HELLO.TXT\nHELLO.TXT Error\n" + kNoFiles +
           "ATTRIB -R *.TXT\nREADME.TXT\nHELLO.TXT\nRO.TXT\n        3 file(s)        29 bytes\n" + "DIR *.TXT\n" +
           kHeading + kReadmeRow + kHelloRow + "RO.TXT                 8 2024-05-01 12:00:00 rw-\n" +
           "        3 file(s)        29 bytes\n" + "EXIT\n",
       "mattrib -/ -i a.img ::",
       "             ::/\n  A          ::/README.TXT\n  A          ::/HELLO.TXT\n"
       "  A          ::/RO.TXT\n  A          ::/NOTES\n             ::/SUB\n"
       "  A          ::/SUB/INNER.TXT\n",
       1},
      // Keys from a pipe are a script's: TYPE does not pause, and every line of the script runs.
      {"TypeFromAScriptDoesNotPause",
       "put L46.TXT \"$(seq -f 'line %02g' 1 46)\\n\"; put L22.TXT \"$(seq -f 'line %02g' 1 22)\\n\"; "
       "put MIX.TXT \"$(seq -f 'line %02g' 1 20)\\n" +
           Long + "\\nend\\n\"; mmd -i a.img ::SUB",
       "TYPE L46.TXT\nPWD\nTYPE L22.TXT\nTYPE MIX.TXT\nTYPE\nTYPE SUB\nTYPE NOSUCH.TXT\nEXIT\n",
       kBanner + "TYPE L46.TXT\nL46.TXT\n" + Lines(1, 46) + "\n" + "        1 file(s)        368 bytes\n" +
           "PWD\nA:\\\n" + "TYPE L22.TXT\nL22.TXT\n" + Lines(1, 22) + "\n        1 file(s)        176 bytes\n" +
           "TYPE MIX.TXT\nMIX.TXT\n" + Lines(1, 20) + Long + "\n" + "end\n\n        1 file(s)        565 bytes\n" +
           "TYPE\nFile(s) not specified\nTYPE SUB\nError\n" + kNoFiles + "TYPE NOSUCH.TXT\n" + kNoFiles + "EXIT\n",
       "", "", 1},
      // Names another system gave a long form: the shell reaches them by their 8.3 alias and
      // removes them with their long-name parts, so fsck finds nothing wrong.
      {"DelAndRdOfNamesWithALongForm",
       std::string(kStdFloppy) + "; put 'A long file name.txt' 'long\\n'; mmd -i a.img '::Long directory'",
       "DEL ALONGF~1.TXT\nRD LONGDI~1\nEXIT\n",
       kBanner + "DEL ALONGF~1.TXT\nALONGF~1.TXT\n        1 file(s)        5 bytes\n" + "RD LONGDI~1\nEXIT\n",
       "mdir -b -/ -i a.img ::", "::/README.TXT\n::/HELLO.TXT\n::/RO.TXT\n::/NOTES\n::/SUB/\n::/SUB/INNER.TXT\n"},
      {"EndOfInputWritesEverythingBack", kStdFloppy, "MD NEW\nCOPY HELLO.TXT NEW\n",
       kBanner + "MD NEW\nCOPY HELLO.TXT NEW\nHELLO.TXT\n        1 file(s)        6 bytes\n",
       "mtype -i a.img ::NEW/HELLO.TXT", "Hello\n"},
      {"NoVolumeAtAll", "", "DIR\nPWD\nCD X\nMD X\nTYPE A.TXT\nA:\nEXIT\n",
       kBanner + "DIR\n" + kHeading + "Error\n" + kNoFiles + "PWD\n\nPathname is too long\n" +
           "CD X\nError\nMD X\nError\nTYPE A.TXT\nError\n" + kNoFiles + "A:\nError\nEXIT\n",
       "", "", 1},
      // A name stored in lower case by another system is listed as stored with its own status,
      // and is typed, copied (the copy's name in upper case), changed and deleted by its name.
      {"EntryStoredInLowerCase",
       std::string(kStdFloppy) + "; printf 'hello   txt' | dd of=a.img bs=1 seek=2624 conv=notrunc 2>/dev/null",
       "DIR H*\nTYPE H*\nCOPY H* SUB\nDIR SUB\\H*\nATTRIB +R H*\nDEL H*\nATTRIB -R HELLO.TXT\nDEL hello.txt\nDIR H*\nEXIT\n",
       kBanner + "DIR H*\n" + kHeading + "hello.txt              6 2024-05-01 12:00:00 rw-\n" +
           "        1 file(s)        6 bytes\n" + "TYPE H*\nhello.txt\nHello\n\n        1 file(s)        6 bytes\n" +
           "COPY H* SUB\nhello.txt\n        1 file(s)        6 bytes\n" + "DIR SUB\\H*\n" + kHeading +
           "HELLO.TXT              6 2024-05-01 12:00:00 rw-\n        1 file(s)        6 bytes\n" +
           "ATTRIB +R H*\nhello.txt\n        1 file(s)        6 bytes\n" + "DEL H*\nhello.txt Error\n" + kNoFiles +
           "ATTRIB -R HELLO.TXT\nhello.txt\n        1 file(s)        6 bytes\n" +
           "DEL hello.txt\nhello.txt\n        1 file(s)        6 bytes\n" + "DIR H*\n" + kHeading + kNoFiles + "EXIT\n",
       "", "", 1},
      // A damaged entry's name may hold control bytes (here a line feed and an escape): every
      // line that names the file shows each as '?', so no name breaks its line or drives the
      // terminal, and the file is still read and deleted by its stored name.
      {"NameHoldingControlBytes",
       std::string(kStdFloppy) + "; printf '\\012\\033' | dd of=a.img bs=1 seek=2625 conv=notrunc 2>/dev/null",
       "DIR H*\nTYPE H*\nATTRIB +R H*\nATTRIB -R H*\nCOPY H* SUB\nDEL H*\nDIR H*\nEXIT\n",
       kBanner + "DIR H*\n" + kHeading + "H??LO.TXT              6 2024-05-01 12:00:00 rw-\n" +
           "        1 file(s)        6 bytes\n" + "TYPE H*\nH??LO.TXT\nHello\n\n        1 file(s)        6 bytes\n" +
           "ATTRIB +R H*\nH??LO.TXT\n        1 file(s)        6 bytes\n" +
           "ATTRIB -R H*\nH??LO.TXT\n        1 file(s)        6 bytes\n" + "COPY H* SUB\nH??LO.TXT Error\n" +
           "        0 file(s)        0 bytes\n" + "DEL H*\nH??LO.TXT\n        1 file(s)        6 bytes\n" + "DIR H*\n" +
           kHeading + kNoFiles + "EXIT\n",
       "", "", 1},
      // A write date of zero cannot be converted: the copy keeps the moment it was made
      // instead of a date computed from nothing.
      {"CopyOfAFileWithoutADate",
       std::string(kStdFloppy) +
           "; printf '\\000\\000\\000\\000' | dd of=a.img bs=1 seek=2646 conv=notrunc 2>/dev/null",
       "DIR HELLO.TXT\nCOPY HELLO.TXT H2.TXT\nDIR H2.TXT\nEXIT\n",
       kBanner + "DIR HELLO.TXT\n" + kHeading + "HELLO.TXT              6 1900-01-00 00:00:00 rw-\n" +
           "        1 file(s)        6 bytes\n" + "COPY HELLO.TXT H2.TXT\nHELLO.TXT\n" +
           "        1 file(s)        6 bytes\n" + "DIR H2.TXT\n" + kHeading +
           "H2.TXT                 6 2025-01-02 03:04:04 rw-\n" + "        1 file(s)        6 bytes\n" + "EXIT\n",
       "", ""},
      // Dates after 2038 are shown and kept by a copy like any other.
      {"CopyKeepsADateOfTheNextCentury",
       std::string(kStdFloppy) +
           "; printf '\\175\\277\\237\\357' | dd of=a.img bs=1 seek=2646 conv=notrunc 2>/dev/null",
       "DIR HELLO.TXT\nCOPY HELLO.TXT H2.TXT\nDIR H2.TXT\nEXIT\n",
       kBanner + "DIR HELLO.TXT\n" + kHeading + "HELLO.TXT              6 2099-12-31 23:59:58 rw-\n" +
           "        1 file(s)        6 bytes\n" + "COPY HELLO.TXT H2.TXT\nHELLO.TXT\n" +
           "        1 file(s)        6 bytes\n" + "DIR H2.TXT\n" + kHeading +
           "H2.TXT                 6 2099-12-31 23:59:58 rw-\n" + "        1 file(s)        6 bytes\n" + "EXIT\n",
       "", ""},
      // The label TESTVOL is no file: a directory and files of that name can be made.
      {"NamesOfTheLabelAreFree", kStdFloppy, "MD TESTVOL\nCOPY HELLO.TXT TESTVOL\nDIR TESTVOL\nEXIT\n",
       kBanner + "MD TESTVOL\nCOPY HELLO.TXT TESTVOL\nHELLO.TXT\n        1 file(s)        6 bytes\n" + "DIR TESTVOL\n" +
           kHeading + ".             <DIR>      2025-01-02 03:04:04 r-x\n" + kDotDotRow + kHelloRow +
           "        3 file(s)        6 bytes\nEXIT\n",
       "mtype -i a.img ::TESTVOL/HELLO.TXT", "Hello\n"},
      // A copy that cannot fit even in the clusters of the file it would replace fails before
      // that file is touched.
      {"CopyThatCannotFitKeepsTheFileItWouldReplace",
       std::string(kStdFloppy) + "; putn BIG.DAT 200000; put OLD.TXT 'old\\n'",
       "COPY BIG.DAT OLD.TXT\nDIR OLD.TXT\nEXIT\n",
       kBanner + "COPY BIG.DAT OLD.TXT\nBIG.DAT Error\n" + kNoFiles + "DIR OLD.TXT\n" + kHeading +
           "OLD.TXT                4 2024-05-01 12:00:00 rw-\n        1 file(s)        4 bytes\nEXIT\n",
       "mtype -i a.img ::OLD.TXT", "old\n", 1},
      // A copy over a file is written beside it, the old file staying on the disk until the
      // copy is whole there; when it fits only in the old file's clusters, the old file goes
      // first and the copy still succeeds.
      {"CopyThatFitsOnlyInTheClustersOfTheFileItReplaces",
       std::string(kStdFloppy) + "; putn A.DAT 130000; putn OLD.DAT 131000", "COPY A.DAT OLD.DAT\nEXIT\n",
       kBanner + "COPY A.DAT OLD.DAT\nA.DAT\n        1 file(s)        130000 bytes\nEXIT\n",
       "mtype -i a.img ::OLD.DAT | wc -c", "130000\n"},
      // A listing visits each file that was there when it began once, in its place, even when the
      // command replaces entries of the directory it lists: copying every file onto one of them
      // reaches that file too, copied onto itself (Error, as the file is open as the source), after
      // a first copy that fitted only in its clusters and a deleted entry's slot stood free before
      // it.
      {"CopyOfEveryFileOntoOneOfThemReachesThatOneInItsPlace",
       std::string(kStdFloppy) + "; putn SRC.DAT 100000; putn DST.DAT 250000; put LAST.DAT 'last\\n'; "
                                 "mdel -i a.img ::HELLO.TXT",
       "COPY *.DAT DST.DAT\nDIR *.DAT\nEXIT\n",
       kBanner + "COPY *.DAT DST.DAT\nSRC.DAT\nDST.DAT Error\nLAST.DAT\n        2 file(s)        100005 bytes\n" +
           "DIR *.DAT\n" + kHeading + "SRC.DAT           100000 2024-05-01 12:00:00 rw-\n" +
           "DST.DAT                5 2024-05-01 12:00:00 rw-\n" + "LAST.DAT               5 2024-05-01 12:00:00 rw-\n" +
           "        3 file(s)        100010 bytes\nEXIT\n",
       "mattrib -/ -i a.img ::; mtype -i a.img ::DST.DAT",
       "             ::/\n  A          ::/README.TXT\n  A    R     ::/RO.TXT\n  A          ::/NOTES\n"
       "             ::/SUB\n  A          ::/SUB/INNER.TXT\n  A          ::/SRC.DAT\n  A          ::/DST.DAT\n"
       "  A          ::/LAST.DAT\nlast\n",
       1},
      // ... and a file the copy makes in the directory it lists, here in the slot after the last
      // entry, where the listing comes next, was not there when it began: it is not reached.
      {"CopyOfEveryFileOntoANewNameBesideThemLeavesTheNewOneOut",
       std::string(kStdFloppy) + "; put A.DAT 'a\\n'; put B.DAT 'bb\\n'", "COPY *.DAT NEW.DAT\nDIR *.DAT\nEXIT\n",
       kBanner + "COPY *.DAT NEW.DAT\nA.DAT\nB.DAT\n        2 file(s)        5 bytes\n" + "DIR *.DAT\n" + kHeading +
           "A.DAT                  2 2024-05-01 12:00:00 rw-\n" + "B.DAT                  3 2024-05-01 12:00:00 rw-\n" +
           "NEW.DAT                3 2024-05-01 12:00:00 rw-\n" + "        3 file(s)        8 bytes\nEXIT\n",
       "mtype -i a.img ::NEW.DAT", "bb\n"},
      // A word more than the command takes is refused before anything is done: no file is
      // overwritten, deleted, made or removed, and the current directory stays.
      {"ExtraArgumentsAreRefusedBeforeAnythingHappens", kStdFloppy,
       "COPY HELLO.TXT README.TXT NOTADIR\nDEL HELLO.TXT NOTES\nATTRIB +R HELLO.TXT NOTES\nTYPE HELLO.TXT NOTES\n"
       "MD NEW OTHER\nRD SUB OTHER\nCD SUB OTHER\nDIR SUB OTHER\nPWD SUB\nTIME NOW\nMEM ALL\nHELP DIR COPY\n"
       "A: B:\nPWD\nEXIT\n",
       kBanner + "COPY HELLO.TXT README.TXT NOTADIR\n" + kTooMany + "DEL HELLO.TXT NOTES\n" + kTooMany +
           "ATTRIB +R HELLO.TXT NOTES\n" + kTooMany + "TYPE HELLO.TXT NOTES\n" + kTooMany + "MD NEW OTHER\n" +
           kTooMany + "RD SUB OTHER\n" + kTooMany + "CD SUB OTHER\n" + kTooMany + "DIR SUB OTHER\n" + kTooMany +
           "PWD SUB\n" + kTooMany + "TIME NOW\n" + kTooMany + "MEM ALL\n" + kTooMany + "HELP DIR COPY\n" + kTooMany +
           "A: B:\n" + kTooMany + "PWD\nA:\\\nEXIT\n",
       "mattrib -/ -i a.img ::; mtype -i a.img ::README.TXT",
       "             ::/\n  A          ::/README.TXT\n  A          ::/HELLO.TXT\n  A    R     ::/RO.TXT\n"
       "  A          ::/NOTES\n             ::/SUB\n  A          ::/SUB/INNER.TXT\nRead me first.\n",
       1},
      {"DamagedBootSector",
       std::string(kStdFloppy) + "; printf '\\000\\000' | dd of=a.img bs=1 seek=11 conv=notrunc 2>/dev/null",
       "DIR\nTYPE *.TXT\nMD X\nEXIT\n",
       kBanner + "DIR\n" + kHeading + "Error\n" + kNoFiles + "TYPE *.TXT\nError\n" + kNoFiles + "MD X\nError\nEXIT\n",
       "", "", 1},
  };
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name for the parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const tTranscript& t, std::ostream* os) { *os << t.Name; }

// Keeps no state: each row gets its own scratch directory and image, so rows can run alone or in
// any order.
class Transcript : public testing::TestWithParam<tTranscript> {};

TEST_P(Transcript, ScreenIsExactAndTheDiskStaysSound) {
  const tTranscript& t = GetParam();
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  std::string Drives;
  if (!t.Fixture.empty()) {
    ASSERT_EQ(kvshell::MakeFloppy(Dir, t.Fixture), "");
    Drives = "--fd0 a.img";
  }
  kvshell::tShellResult Run = kvshell::RunKorvane(Dir, Drives, t.Keys);
  EXPECT_EQ(Run.Status, t.Status) << kvshell::ReadFile(Dir.File("stderr"));
  EXPECT_EQ(Run.Out, Crlf(t.Screen));
  if (t.Fixture.empty() || t.Fixture.find("dd of=a.img") != std::string::npos) return;
  EXPECT_EQ(kvshell::FsckProblems(Dir), "");
  if (!t.Check.empty()) {
    kvshell::tShellResult Check = kvshell::Sh("cd " + Dir.Path() + " && export MTOOLS_SKIP_CHECK=1 && " + t.Check);
    EXPECT_EQ(Check.Out, t.CheckOut);
  }
}

// The generator gives names such as Shell/Transcript.ScreenIsExactAndTheDiskStaysSound/DirForms,
// so that a single row can be chosen with a filter instead of by its index.
INSTANTIATE_TEST_SUITE_P(Shell, Transcript, testing::ValuesIn(Transcripts()),
                         [](const testing::TestParamInfo<tTranscript>& i) { return i.param.Name; });

// The session's exit status, for scripts: 0 when every line succeeded, 1 when any line reported
// an error, whatever came after it. A file command that finds no file has failed, as a DIR of a
// pattern that matches nothing has.
TEST(Shell, ExitStatusSaysWhetherEveryLineSucceeded) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  const struct {
    const char* Keys;
    int Status;
  } aCases[] = {
      {"PWD\nTIME\nMEM\nHELP\nHELP DIR\nDIR\nDIR SUB\nDIR *.TXT\nCD SUB\nCD ..\nMD NEW\nRD NEW\nA:\nEXIT\n", 0},
      {"COPY HELLO.TXT SUB\nTYPE SUB\\HELLO.TXT\nATTRIB +R SUB\\HELLO.TXT\nATTRIB -R SUB\\HELLO.TXT\n"
       "DEL SUB\\HELLO.TXT\n",
       0},
      {"DEL NOSUCH.TXT\nCD NOSUCH\nFOO\nEXIT\n", 1},
      {"DEL NOSUCH.TXT\nDIR\nEXIT\n", 1},
      {"TYPE NOSUCH.TXT\nDIR\n", 1},
      {"COPY NOSUCH.TXT NEW.TXT\nDIR\n", 1},
      {"ATTRIB +R NOSUCH.TXT\nDIR\n", 1},
      {"DIR *.ZZZ\nDIR\n", 1},
      {"DIR NOSUCH\\*.*\nDIR\n", 1},
      {"CD NOSUCH\nCD SUB\n", 1},
      {"MD SUB\nDIR\n", 1},
      {"DEL SUB\nDIR\n", 1},
      {"DEL RO.TXT\nDIR\n", 1},
      {"B:\nDIR\n", 1},
      {"FOO\nDIR\n", 1},
      {"DEL\nDIR\n", 1},
      {"ATTRIB X HELLO.TXT\nDIR\n", 1},
      {"DEL HELLO.TXT NOTES\nDIR\n", 1},
  };
  for (const auto& c : aCases) {
    SCOPED_TRACE(c.Keys);
    kvshell::TempDir Dir;
    ASSERT_EQ(kvshell::MakeFloppy(Dir, kStdFloppy), "");
    kvshell::tShellResult Run = kvshell::RunKorvane(Dir, "--fd0 a.img", c.Keys);
    EXPECT_EQ(Run.Status, c.Status) << Run.Out;
  }
}

// Two floppies: the disk word changes the current disk, and an argument of a bare disk names its
// current directory.
TEST(Shell, DiskChangeBetweenTwoFloppies) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  // b.img gets a label and no files, so whatever is found on it later was put there by the shell.
  ASSERT_EQ(kvshell::MakeFloppy(
                Dir, std::string(kStdFloppy) + "; mkfs.fat -C -F 12 -n SECOND --invariant b.img 360 >/dev/null"),
            "");
  // COPY A:*.TXT has no destination and must land in the current directory of the current disk,
  // B:. DIR B:DOCS is typed from A:, so the disk in the argument has to win over the current one.
  kvshell::tShellResult Run =
      kvshell::RunKorvane(Dir, "--fd0 a.img --fd1 b.img",
                          "B:\nPWD\nCOPY A:*.TXT\nMD DOCS\nCOPY A:SUB\\INNER.TXT DOCS\nA:\nPWD\nDIR B:DOCS\nEXIT\n");
  EXPECT_EQ(Run.Status, 0);
  // In the last listing only "." carries the frozen clock, as MD made DOCS during the run;
  // INNER.TXT keeps its 2024 date across the disks.
  EXPECT_EQ(Run.Out, Crlf(kBanner + "B:\nPWD\nB:\\\nCOPY A:*.TXT\nREADME.TXT\nHELLO.TXT\nRO.TXT\n" +
                          "        3 file(s)        29 bytes\n" + "MD DOCS\nCOPY A:SUB\\INNER.TXT DOCS\nINNER.TXT\n" +
                          "        1 file(s)        6 bytes\n" + "A:\nPWD\nA:\\\nDIR B:DOCS\n" + kHeading +
                          ".             <DIR>      2025-01-02 03:04:04 r-x\n" + kDotDotRow + kInnerRow +
                          "        3 file(s)        6 bytes\n" + "EXIT\n"));
  // The first mattrib output proves names and attributes; of fsck's report only the last line is
  // kept, which holds the summary.
  kvshell::tShellResult Check = kvshell::Sh("cd " + Dir.Path() +
                                            " && export MTOOLS_SKIP_CHECK=1 && mattrib -/ -i b.img :: "
                                            "&& fsck.fat -n b.img | tail -1");
  // RO.TXT has kept its read-only attribute on the other disk. The five used clusters are the
  // three text files, DOCS and INNER.TXT with one each, so the copies left no stray cluster
  // behind.
  EXPECT_EQ(Check.Out, "             ::/\n  A          ::/README.TXT\n  A          ::/HELLO.TXT\n"
                       "  A    R     ::/RO.TXT\n             ::/DOCS\n  A          ::/DOCS/INNER.TXT\n"
                       "b.img: 6 files, 5/354 clusters\n");
}

// A disk that takes no writes: the refused change is the file's Error and is reported once after
// its line, and the end of input shuts the shell down as EXIT does, with nothing left to report;
// the session has failed.
TEST(Shell, EndOfInputShutsDownAsExitDoesOnARefusingDisk) {
  if (!kvshell::HaveImageTools()) GTEST_SKIP() << "needs dosfstools (mkfs.fat, fsck.fat) and mtools";
  kvshell::TempDir Dir;
  ASSERT_EQ(kvshell::MakeFloppy(Dir, kStdFloppy), "");
  // An image the shell cannot open for writing is a write-protected disk; root opens anything,
  // so the shell then runs as nobody.
  std::string User;
  if (geteuid() == 0) {
    if (!kvshell::HaveTool("setpriv")) GTEST_SKIP() << "needs setpriv (util-linux) when run as root";
    User = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  ASSERT_EQ(chmod(Dir.Path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(Dir.File("a.img").c_str(), 0444), 0);
  const std::string Attrib =
      kBanner + "ATTRIB +R HELLO.TXT\nHELLO.TXT Error\n" + "        0 file(s)        0 bytes\nDisk write error\n";
  for (const char* Keys : {"ATTRIB +R HELLO.TXT\nEXIT\n", "ATTRIB +R HELLO.TXT\n"}) {
    SCOPED_TRACE(Keys);
    kvshell::WriteFile(Dir.File("keys"), Keys);
    kvtest::ProcessResult Run = kvtest::RunShell("cd " + Dir.Path() + " && " + User + "timeout 30 " + KV_BINARY_DIR +
                                                 "/bin/korvane --fd0 a.img < keys > screen 2>&1");
    EXPECT_EQ(Run.ExitCode, 1);
    std::string Exit = std::string(Keys).find("EXIT") != std::string::npos ? "EXIT\n" : "";
    EXPECT_EQ(kvshell::ReadFile(Dir.File("screen")), Crlf(Attrib + Exit));
  }
}

}  // namespace
