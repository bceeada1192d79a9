// Linked into every fuzz target, the libFuzzer build and the corpus replay alike.
#include "zandu_test/fuzz_scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace zandu_test {

const std::string& fuzz_scratch_dir(const char* name) {
  static const pid_t maker = ::getpid();
  // Never destroyed: the removal at exit reads it after the static objects are gone.
  static const std::string* dir = [name] {
    const char* base = std::getenv("TMPDIR");
    const std::string area = base && *base ? base : "/tmp";
    std::string pattern = area + "/" + (name && *name ? name : "zandu_fuzz") + "_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
      std::fprintf(stderr, "cannot make a scratch folder in %s\n", area.c_str());
      std::abort();
    }
    auto* made = new std::string(buf.data());
    // libFuzzer ends a bounded run through exit(), so this runs at the end of every run; a
    // forked child leaves the folder to the process that made it.
    std::atexit([] {
      if (::getpid() != maker) return;
      std::error_code ec;
      std::filesystem::remove_all(*dir, ec);
    });
    return made;
  }();
  return *dir;
}

}  // namespace zandu_test
