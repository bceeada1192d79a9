// MD5 of byte ranges as a lower-case hex string, for golden-output tests: a refactor that
// must not change output compares these with committed values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zandu_test {

class Md5 {
 public:
  Md5();
  void add(const void* data, size_t size);
  void add(const std::vector<uint8_t>& bytes) { add(bytes.data(), bytes.size()); }
  std::string hex();  // finishes the hash; add() afterwards starts nothing new

 private:
  void block(const uint8_t* p);
  uint32_t h_[4];
  uint8_t buffer_[64];
  uint64_t length_ = 0;
  bool done_ = false;
  std::string hex_;
};

std::string md5_hex(const void* data, size_t size);
inline std::string md5_hex(const std::vector<uint8_t>& bytes) { return md5_hex(bytes.data(), bytes.size()); }

}  // namespace zandu_test
