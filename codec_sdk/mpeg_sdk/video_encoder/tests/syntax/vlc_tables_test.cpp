// The one set of variable-length codes the slice coder writes and the pass-through decoder
// reads: every table is a prefix code in the decoder's lookups, no (run, level) pair has two
// codes in a coefficient table, and the decoder reads the address increments the table gives.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "passthrough_slices.h"
#include "vlc_tables.h"

namespace {

TEST(VlcTables, EveryDecoderLookupIsAPrefixCode) {
  EXPECT_EQ(raw_vlc_table_conflicts(), 0);
  EXPECT_EQ(raw_coefficient_table_conflicts(), 0);
}

template <size_t N>
void expect_one_code_per_pair(const venc_vlc_run_level (&table)[N], const char* name) {
  std::set<std::pair<int, int>> seen;
  for (const venc_vlc_run_level& e : venc_vlc_coefficients_long) seen.insert({e.run, e.level});
  ASSERT_EQ(seen.size(), sizeof venc_vlc_coefficients_long / sizeof venc_vlc_coefficients_long[0]);
  for (const venc_vlc_run_level& e : table) {
    EXPECT_TRUE(seen.insert({e.run, e.level}).second) << name << ": (" << int(e.run) << ", " << int(e.level) << ")";
    EXPECT_GE(e.len, 2) << name;
    EXPECT_LT(e.code, 1u << e.len) << name;
  }
}

TEST(VlcTables, EachRunLevelPairHasOneCode) {
  expect_one_code_per_pair(venc_vlc_coefficients_zero, "table zero");
  expect_one_code_per_pair(venc_vlc_coefficients_one, "table one");
}

// Bits written most significant first into bytes.
struct bit_sink {
  std::vector<uint8_t> bytes;
  int32_t used = 0;
  void put(uint32_t code, int32_t len) {
    for (int32_t i = len - 1; i >= 0; --i) {
      if (used % 8 == 0) bytes.push_back(0);
      if ((code >> i) & 1) bytes.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
      ++used;
    }
  }
};

TEST(VlcTables, DecoderReadsTheAddressIncrementsTheTableGives) {
  for (int32_t increment : {1, 2, 7, 8, 15, 16, 21, 22, 33, 34, 66, 67, 100}) {
    SCOPED_TRACE(increment);
    bit_sink s;
    s.put(venc_vlc_address_stuffing.code, venc_vlc_address_stuffing.len);
    int32_t rest = increment;
    for (; rest > 33; rest -= 33) s.put(venc_vlc_address_escape.code, venc_vlc_address_escape.len);
    s.put(venc_vlc_address_increment[rest].code, venc_vlc_address_increment[rest].len);
    s.put(1, 1);  // a following code, so no start code is seen
    zandu::mpgv::mpeg_bit_reader r;
    r.init(s.bytes.data(), s.bytes.size());
    EXPECT_EQ(raw_read_address_increment(&r, 1000), increment);
  }
}

}  // namespace
