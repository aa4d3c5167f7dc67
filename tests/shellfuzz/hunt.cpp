// The shell fuzzer's seeded driver, for finding faults without libFuzzer: runs random inputs from
// a seed for a number of runs, and for every category of finding not seen before keeps the
// smallest input it can cut down to (whole command lines dropped, faults and damage taken away,
// while the same category is still the first finding) as OUT/CATEGORY.bin.
//   shellfuzz_hunt RUNS SEED OUT
//   shellfuzz_hunt show INPUT        prints one input's run: findings, script and screen
//   shellfuzz_hunt cut INPUT OUT     cuts one input (a libFuzzer artifact) down the same way
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "shellfuzz/oracle.h"

namespace {

using Input = std::vector<uint8_t>;

std::string FirstCategory(const Input& b) {
  shellfuzz::RunReport r = shellfuzz::RunInput(b.data(), b.size());
  return r.Findings.empty() ? "" : r.Findings[0].Category;
}

// Drops steps (4 bytes after the 5-byte header) and clears bytes while the category holds.
Input Minimise(Input b, const std::string& Category) {
  for (bool Progress = true; Progress;) {
    Progress = false;
    for (size_t At = 5; At + 4 <= b.size();) {
      Input t = b;
      t.erase(t.begin() + long(At), t.begin() + long(At) + 4);
      if (FirstCategory(t) == Category) {
        b = t;
        Progress = true;
      } else {
        At += 4;
      }
    }
  }
  for (size_t i = 0; i < b.size(); i++) {
    if (b[i] == 0 || i == 0) continue;
    Input t = b;
    t[i] = 0;
    if (FirstCategory(t) == Category) b = t;
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "show") {
    std::ifstream f(argv[2], std::ios::binary);
    Input b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::printf("%s", shellfuzz::Describe(shellfuzz::RunInput(b.data(), b.size())).c_str());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "cut") {
    std::ifstream f(argv[2], std::ios::binary);
    Input b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string Category = FirstCategory(b);
    if (Category.empty()) {
      std::fprintf(stderr, "%s finds nothing\n", argv[2]);
      return 1;
    }
    Input Small = Minimise(b, Category);
    std::ofstream o(argv[3], std::ios::binary);
    o.write(reinterpret_cast<const char*>(Small.data()), std::streamsize(Small.size()));
    std::printf("%s (%zu bytes)\n", Category.c_str(), Small.size());
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: shellfuzz_hunt RUNS SEED OUT\n");
    return 2;
  }
  if (!shellfuzz::BaseImagesProblem().empty()) {
    std::fprintf(stderr, "%s\n", shellfuzz::BaseImagesProblem().c_str());
    return 2;
  }
  long Runs = std::atol(argv[1]);
  std::mt19937 Rng(unsigned(std::atol(argv[2])));
  std::filesystem::path Out = argv[3];
  std::filesystem::create_directories(Out);
  std::map<std::string, Input> Kept;
  for (long i = 0; i < Runs; i++) {
    Input b(5 + 4 * (2 + Rng() % 20));
    for (auto& x : b) x = uint8_t(Rng());
    std::string Category = FirstCategory(b);
    if (Category.empty() || Kept.count(Category)) continue;
    Input Small = Minimise(b, Category);
    Kept[Category] = Small;
    std::string Name = Category;
    for (char& c : Name)
      if (c == ':') c = '.';
    std::ofstream f(Out / (Name + ".bin"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(Small.data()), std::streamsize(Small.size()));
    shellfuzz::RunReport r = shellfuzz::RunInput(Small.data(), Small.size());
    std::printf("run %ld: %s (%zu bytes)\n%s\n", i, Category.c_str(), Small.size(), shellfuzz::Describe(r).c_str());
    std::fflush(stdout);
  }
  std::printf("%zu categories\n", Kept.size());
  return 0;
}
