// libFuzzer target of the shell fuzzer (oracle.h). A run's first finding is a crash for libFuzzer,
// which keeps the input, unless its category is one of the faults already kept as expected
// failures: the names of the files in the folder KV_SHELLFUZZ_KNOWN (tests/shellfuzz/known/, one
// input per fault, named CATEGORY.bin or CATEGORY--WHICH.bin with ':' written as '.'), so that a
// bounded run in CI stops only at a fault nobody has kept yet.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "shellfuzz/oracle.h"

namespace {

const std::set<std::string>& KnownCategories() {
  static const std::set<std::string> Known = [] {
    std::set<std::string> s;
    const char* pDir = std::getenv("KV_SHELLFUZZ_KNOWN");
    std::error_code ec;
    if (pDir == nullptr) return s;
    for (auto& e : std::filesystem::directory_iterator(pDir, ec)) {
      std::string Name = e.path().stem().string();
      Name = Name.substr(0, Name.find("--"));
      for (char& c : Name)
        if (c == '.') c = ':';
      s.insert(Name);
    }
    return s;
  }();
  return Known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size) {
  shellfuzz::RunReport r = shellfuzz::RunInput(pData, Size);
  // The first finding names the fault; the others of its line may follow from it.
  if (r.Findings.empty() || KnownCategories().count(r.Findings[0].Category)) return 0;
  std::fprintf(stderr, "%s", shellfuzz::Describe(r).c_str());
  std::abort();
}
