// A scratch directory for one test, removed with everything in it when the test ends.
#ifndef KV_TEST_TEMPDIR_H
#define KV_TEST_TEMPDIR_H

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kvtest {

class ScratchDir {
 public:
  explicit ScratchDir(const char* pPrefix = "kv") {
    std::string Templ = (std::filesystem::temp_directory_path() / (std::string(pPrefix) + "-XXXXXX")).string();
    if (mkdtemp(Templ.data()) != nullptr) Path_ = Templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return Path_; }
  std::string File(const std::string& Name) const { return Path_ + "/" + Name; }

 private:
  std::string Path_;
};

}  // namespace kvtest

#endif
