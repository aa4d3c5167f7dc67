// Fuzz target: the input is a disk image. It is attached as floppy A: and, as a partitioned
// hard disk, as 80h; the system is brought up on it, the directories are listed to a bounded
// depth and a bounded number of paths in all (an image whose directories all name the root would
// otherwise make the walk itself the time-out), every file found is read and seeked, then files
// and directories are made, written (a file made while its directory is read, a file open twice),
// deleted and removed, and the system is shut down. Any crash, hang or sanitizer report is a
// fault of the system. Built by tests/fuzz/CMakeLists.txt with clang and libFuzzer, and
// replayed over the kept inputs by the robustness tier (KV_FUZZ_REPLAY).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vpc.h"
#include "stdio/dirent.h"
#include "stdio/mystdio.h"
#include "stdio/stat.h"
#include "stdio/stdio.h"
#include "stdio/unistd.h"

// Inside the system's namespace its FILE, fopen, stat... hide the host C library's.
namespace korvane::fuzzimage {

constexpr size_t kFloppy = 1474560;  // inputs up to this size are padded to a 1.44M disk
constexpr size_t kMaxImage = 2 * 1024 * 1024;
constexpr int kMaxDepth = 3;
constexpr int kMaxEntries = 64;           // per directory
constexpr int kMaxPaths = 512;            // per drive, over the whole walk
constexpr uint32_t kMaxRead = 16 * 1024;  // per file

struct Found {
  std::vector<std::string> Files, Dirs;
  int PathsLeft = kMaxPaths;
};

int PathsWalked = 0;  // over every drive of the last input, for the replay's check of the bound

void ReadFile(const std::string& path, uint32_t size) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return;
  char buf[512];
  uint32_t total = 0;
  while (total < kMaxRead) {
    uint16_t n = fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    total += n;
  }
  fseek(f, int32_t(size / 2), 0);
  fgetc(f);
  fseek(f, -1, 2);
  fgetc(f);
  ftell(f);
  fseek(f, 0, 0);
  fgets(buf, sizeof buf, f);
  fclose(f);
}

void Walk(const std::string& dir, int depth, Found* found) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  for (int i = 0; i < kMaxEntries; i++) {
    dirent* e = readdir(d);
    if (!e) break;
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..") && e->d_name[0]) names.push_back(e->d_name);
  }
  closedir(d);
  for (auto& n : names) {
    if (found->PathsLeft <= 0) return;
    found->PathsLeft--;
    PathsWalked++;
    std::string path = dir + (dir.back() == '\\' ? "" : "\\") + n;
    struct stat st;
    std::memset(&st, 0, sizeof st);
    if (stat(path.c_str(), &st) != 0) continue;
    if (st.st_mode & S_IFDIR) {
      found->Dirs.push_back(path);
      if (depth < kMaxDepth) Walk(path, depth + 1, found);
    } else {
      found->Files.push_back(path);
      ReadFile(path, st.st_size);
    }
  }
}

void Change(const std::string& root, const Found& found) {
  static const char kData[] = "The quick brown fox jumps over the lazy dog.\n";
  std::string file = root + "FUZZ.TXT", dir = root + "FUZZDIR", inner = dir + "\\IN.TXT";
  if (FILE* f = fopen(file.c_str(), "wb")) {
    for (int i = 0; i < 40; i++) fwrite(kData, 1, sizeof kData - 1, f);
    fclose(f);
  }
  mkdir(dir.c_str());
  if (FILE* f = fopen(inner.c_str(), "wb")) {
    fputs(kData, f);
    fclose(f);
  }
  if (FILE* f = fopen(file.c_str(), "r+b")) {
    fseek(f, 700, 0);
    fputc('x', f);
    fseek(f, 0, 2);
    fwrite(kData, 1, sizeof kData - 1, f);
    fclose(f);
  }
  // A directory read on to its end while a file is made in it, as DIR lists a directory that a
  // COPY writes into; and one file open twice, one handle growing it while the other seeks and
  // reads past where the file ended when it opened.
  std::string made = root + "MADE.TXT";
  if (DIR* d = opendir(root.c_str())) {
    readdir(d);
    FILE* f = fopen(made.c_str(), "wb");
    for (int i = 0; i < kMaxEntries && readdir(d) != nullptr; i++) {
    }
    if (f) {
      fputs(kData, f);
      fclose(f);
    }
    closedir(d);
  }
  if (FILE* w = fopen(file.c_str(), "ab")) {
    FILE* r = fopen(file.c_str(), "rb");
    for (int i = 0; i < 30; i++) fwrite(kData, 1, sizeof kData - 1, w);
    if (r) {
      fseek(r, 1800, 0);
      fgetc(r);
      fseek(r, 0, 2);
      ftell(r);
      fclose(r);
    }
    fclose(w);
  }
  unlink(made.c_str());
  for (size_t i = 0; i < found.Files.size() && i < 3; i++) {
    chmod(found.Files[i].c_str(), 0x180);
    if (FILE* f = fopen(found.Files[i].c_str(), "ab")) {
      fputs(kData, f);
      fclose(f);
    }
    unlink(found.Files[i].c_str());
  }
  for (size_t i = 0; i < found.Dirs.size() && i < 2; i++) {
    chdir(found.Dirs[i].c_str());
    char cwd[192];
    getcwd(cwd, sizeof cwd);
    chdir(root.c_str());
    rmdir(found.Dirs[i].c_str());
  }
  unlink(inner.c_str());
  rmdir(dir.c_str());
  unlink(file.c_str());
  stdio_FlushFATFS();
}

}  // namespace korvane::fuzzimage

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvane;
  using namespace korvane::fuzzimage;
  if (size < 512 || size > kMaxImage) return 0;
  std::vector<uint8_t> img(size <= kFloppy ? kFloppy : (size + 511) / 512 * 512, 0);
  std::memcpy(img.data(), data, size);
  vpc_Reset();
  vpc_SetRecording(false);
  vpc_SetScreenCapture(false);
  vpc_FreezeClock(tVpcClock{2024, 5, 17, 12, 34, 56});
  vpc_AttachMemory(0x00, img.data(), img.size());
  vpc_AttachMemory(0x80, img.data(), img.size());
  // The binding brings the engine up once per program; each input is a new machine, and
  // FAT_Init starts from an empty context.
  stdio_IsFATFSInit = 0;
  stdio_InitFATFS();
  PathsWalked = 0;
  for (char letter : std::string("ACDE")) {
    std::string root = std::string(1, letter) + ":\\";
    Found found;
    Walk(root, 0, &found);
    Change(root, found);
  }
  stdio_DoneFATFS();
  // The images stay attached until the next input resets the virtual PC, so that a caller
  // can look at the disk counters.
  return 0;
}
