// Builder of the code lookup tables of MPEG-1/2 video decoding, from the codes that
// video_common shares with the encoder.
#include "tables.h"

#include <memory>
#include <vector>

#include "mpeg_video_vlc.h"

namespace zandu::mpgvdec {

namespace {

// One coefficient code: the code right-aligned with its length (without the sign bit).
struct DctCode {
  uint32_t code;
  int length;
  int run1;  // run + 1, or kDctEndOfBlock / kDctEscape
  int level;
};

// Fills every index of a `width`-bit table that begins with a code: from the shared codes
// indexed by value, from value `first` on (an entry without a length has no code) ...
template <size_t N, size_t M>
void fill_by_value(mpeg_vlc_entry (&table)[N], int width, const mpgv::vlc_code (&codes)[M], int first) {
  for (int v = first; v < int(M); ++v) {
    const int n = codes[v].len;
    if (n == 0) continue;
    const uint32_t start = uint32_t(codes[v].code) << (width - n);
    const uint32_t span = 1u << (width - n);
    for (uint32_t j = 0; j < span && start + j < N; ++j) table[start + j] = {int16_t(v), uint8_t(n), 0};
  }
}

// ... or from the shared macroblock_type codes, whose value is their flags.
template <size_t N, size_t M>
void fill_types(mpeg_vlc_entry (&table)[N], int width, const mpgv::mb_type_code (&types)[M]) {
  for (const mpgv::mb_type_code& t : types) {
    const int n = t.code.len;
    const uint32_t first = uint32_t(t.code.code) << (width - n);
    const uint32_t span = 1u << (width - n);
    for (uint32_t j = 0; j < span && first + j < N; ++j) table[first + j] = {int16_t(t.flags), uint8_t(n), 0};
  }
}

// A coefficient table's codes: its own short codes, the long codes both tables share, its
// end_of_block and the escape (the first-coefficient form "1s" is handled by the block decoder).
template <size_t N>
std::vector<DctCode> coefficient_codes(const mpgv::run_level_code (&own)[N], mpgv::vlc_code end_of_block) {
  std::vector<DctCode> codes;
  for (const mpgv::run_level_code& c : own) codes.push_back({c.code, c.len, c.run + 1, c.level});
  for (const mpgv::run_level_code& c : mpgv::coefficient_codes_long) codes.push_back({c.code, c.len, c.run + 1, c.level});
  codes.push_back({end_of_block.code, end_of_block.len, kDctEndOfBlock, 0});
  codes.push_back({mpgv::coefficient_escape_code.code, mpgv::coefficient_escape_code.len, kDctEscape, 0});
  return codes;
}

// Storage of the coefficient sub-tables, owned by the tables object.
struct DctStorage {
  std::vector<mpeg_dct_entry> sub[12];
};

void build_dct(mpeg_dct_table& table, DctStorage& storage, const std::vector<DctCode>& codes) {
  int max_len[12] = {};
  for (const DctCode& c : codes) {
    const int n = c.length;
    const int z = n - 32 + __builtin_clz(c.code);  // leading zeros of the n-bit code
    if (n > max_len[z]) max_len[z] = n;
  }
  for (int z = 0; z < 12; ++z) {
    const int k = max_len[z] > z + 1 ? max_len[z] - z - 1 : 0;
    storage.sub[z].assign(size_t(1) << k, mpeg_dct_entry{0, 0, 0, 0});
    table.index_bits[z] = uint8_t(k);
  }
  for (const DctCode& c : codes) {
    const int n = c.length;
    const int z = n - 32 + __builtin_clz(c.code);
    const int k = table.index_bits[z];
    const int rest = n - z - 1;  // bits after the first 1
    const uint32_t tail = c.code & ((1u << rest) - 1);
    const uint32_t first = tail << (k - rest);
    for (uint32_t j = 0; j < (1u << (k - rest)); ++j)
      storage.sub[z][first + j] = {uint8_t(c.run1), uint8_t(c.level), uint8_t(n), 0};
  }
  for (int z = 0; z < 12; ++z) table.sub[z] = storage.sub[z].data();
  // The whole-code lookup: every prefix whose code (with the sign bit of a run/level code)
  // ends within the prefix takes the code's entry; the rest go to the sub-tables.
  for (uint32_t prefix = 0; prefix < (1u << kDctFastBits); ++prefix) {
    const mpeg_dct_entry& e = table.lookup(prefix << (16 - kDctFastBits));
    mpeg_dct_entry f{0, 0, 0, 0};
    if (e.run1 == kDctEndOfBlock || e.run1 == kDctEscape) {
      if (e.length <= kDctFastBits) f = e;
    } else if (e.run1 != 0 && e.length + 1 <= kDctFastBits) {
      const uint8_t negative = uint8_t((prefix >> (kDctFastBits - e.length - 1)) & 1);
      f = {e.run1, e.level, uint8_t(e.length + 1), negative};
    }
    table.fast[prefix] = f;
  }
}

struct Built {
  mpeg_vlc_tables tables{};
  DctStorage b14, b15;

  Built() {
    mpeg_vlc_tables& t = tables;
    fill_by_value(t.mb_increment, 11, mpgv::address_increment_codes, 1);
    for (auto& e : t.mb_increment)
      if (e.length) e.value = int16_t(e.value - 1);
    t.mb_increment[mpgv::address_escape_code.code] = {kMbIncrementEscape, 11, 0};
    t.mb_increment[mpgv::address_stuffing_code.code] = {kMbIncrementStuffing, 11, 0};
    fill_types(t.mb_type_p, 6, mpgv::mb_type_p_codes);
    fill_types(t.mb_type_b, 6, mpgv::mb_type_b_codes);
    fill_by_value(t.coded_block_pattern, 9, mpgv::coded_block_pattern_codes, 0);
    fill_by_value(t.dc_size_luma, 9, mpgv::dc_size_luma_codes, 0);
    fill_by_value(t.dc_size_chroma, 10, mpgv::dc_size_chroma_codes, 0);
    // Magnitude 0 ("1") is read before the table; the others are followed by their sign bit.
    fill_by_value(t.motion_code, 10, mpgv::motion_code_codes, 1);
    // Prefixes that Table B.10 does not define read as magnitude 1 over ten bits.
    for (int i = 0; i < 12; ++i) t.motion_code[i] = {1, 10, 0};
    build_dct(t.dct_b14, b14, coefficient_codes(mpgv::coefficient_codes_zero, mpgv::end_of_block_zero_code));
    build_dct(t.dct_b15, b15, coefficient_codes(mpgv::coefficient_codes_one, mpgv::end_of_block_one_code));
  }
};

}  // namespace

const mpeg_vlc_tables& mpeg_vlc() {
  static const Built built;
  return built.tables;
}

}  // namespace zandu::mpgvdec
