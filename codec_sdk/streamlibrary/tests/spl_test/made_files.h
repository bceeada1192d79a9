// Files ffmpeg makes for the peer tests, each made once per run (in a folder of the run) and
// kept with its bytes; an empty path and no bytes when ffmpeg failed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "zandu_test/peers.h"

namespace spl_test {

struct MadeFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// ffmpeg with `args` and then the file's path.
inline const MadeFile& MakeOnce(const std::string& name, const std::vector<std::string>& args) {
  static zandu_test::TempDir dir;
  static std::map<std::string, MadeFile> made;
  auto it = made.find(name);
  if (it != made.end()) return it->second;
  MadeFile m;
  std::vector<std::string> all = args;
  all.push_back(dir.file(name));
  if (zandu_test::ffmpeg(all).ok()) {
    m.path = dir.file(name);
    m.bytes = zandu_test::read_file(m.path);
  }
  return made[name] = m;
}

}  // namespace spl_test
