/*
 * Expands the shared code tables into code lists and builds a prefix lookup from each list. The
 * first call of an accessor that needs them constructs one static object holding both, and later
 * calls only read it. The lookups serve the bit readers, while the lists let a caller derive its
 * own short-code tables. The coded_block_pattern mapping stands apart and indexes the shared
 * tables directly.
 */
#include "cavlc_tables.h"

#include <vector>

#include "avc_cavlc_tables.h"

namespace zandu::avcdec {

namespace {

// The lookups are built once from the shared code tables.
struct tables {
  // Kept after the lookups are built, because the list accessors return pointers into these
  // vectors. Index 0 of tz, tzdc and run stands for a count of 1.
  std::vector<avcdec_vlc::code> token_codes[5], tz_codes[15], tzdc_codes[3], run_codes[7];
  avcdec_vlc token[5], tz[15], tzdc[3], run[7];
  tables() {
    for (int c = 0; c < 5; ++c) {
      const int max_tc = c == 4 ? 4 : 16;
      for (int tc = 0; tc <= max_tc; ++tc)
        for (int t1 = 0; t1 <= 3 && t1 <= tc; ++t1) {
          const uint16_t value = uint16_t(tc << 2 | t1);
          if (c == 3)
            token_codes[c].push_back({6, uint16_t(avc::coeff_token_flc(tc, t1)), value});
          else if (c == 4)
            token_codes[c].push_back(
                {avc::chroma_dc_coeff_token_len[tc][t1], avc::chroma_dc_coeff_token_code[tc][t1], value});
          else
            token_codes[c].push_back({avc::coeff_token_len[c][tc][t1], avc::coeff_token_code[c][tc][t1], value});
        }
      token[c].build(token_codes[c].data(), int(token_codes[c].size()));
    }
    for (int t = 0; t < 15; ++t) {
      // TotalCoeff is t + 1, which leaves at most 15 - t zeros among 16 positions.
      for (int z = 0; z <= 15 - t; ++z)
        tz_codes[t].push_back({avc::total_zeros_len[t][z], avc::total_zeros_code[t][z], uint16_t(z)});
      tz[t].build(tz_codes[t].data(), int(tz_codes[t].size()));
    }
    for (int t = 0; t < 3; ++t) {
      for (int z = 0; z <= 3 - t; ++z)
        tzdc_codes[t].push_back(
            {avc::chroma_dc_total_zeros_len[t][z], avc::chroma_dc_total_zeros_code[t][z], uint16_t(z)});
      tzdc[t].build(tzdc_codes[t].data(), int(tzdc_codes[t].size()));
    }
    for (int r = 0; r < 7; ++r) {
      // Row r serves zerosLeft r + 1 with runs 0..r + 1. The last row serves 7 and more with runs
      // 0..14, so its reader must check the run against the zeros left.
      const int runs = r < 6 ? r + 2 : 15;
      for (int v = 0; v < runs; ++v)
        run_codes[r].push_back({avc::run_before_len[r][v], avc::run_before_code[r][v], uint16_t(v)});
      run[r].build(run_codes[r].data(), int(run_codes[r].size()));
    }
  }
};

const tables& the_tables() {
  static const tables t;
  return t;
}

}  // namespace

bool avcdec_vlc::build(const code* codes, int n) {
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    const code& c = codes[i];
    if (c.length == 0 || c.length > 16) continue;
    int lz = 0;
    while (lz < c.length && !((c.bits >> (c.length - 1 - lz)) & 1)) ++lz;
    // With no 1 to index by, this code is kept outside the table, and read() tests for it first.
    if (lz == c.length) {
      if (zero_length_) ok = false;
      zero_length_ = c.length;
      zero_value_ = c.value;
      continue;
    }
    const int rest = c.length - lz - (lz < c.length ? 1 : 0);
    if (rest > 4) {
      ok = false;
      continue;
    }
    const uint32_t tail = c.bits & ((1u << rest) - 1);
    // A short tail fills every entry it starts: 00101 has lz 2, tail 01 and fill 2, so it takes
    // entries 36..39.
    const int fill = 4 - rest;
    for (uint32_t k = 0; k < (1u << fill); ++k) {
      uint16_t& e = entry_[lz * 16 + ((tail << fill) | k)];
      if (e) ok = false;
      // The length is never 0 here, so a filled entry differs from an empty one even for value 0.
      e = uint16_t(c.value << 5 | c.length);
    }
  }
  return ok;
}

const avcdec_vlc& avcdec_coeff_token_vlc(int nc_class) { return the_tables().token[nc_class]; }
const avcdec_vlc& avcdec_total_zeros_vlc(int total_coeff) { return the_tables().tz[total_coeff - 1]; }
const avcdec_vlc& avcdec_total_zeros_chroma_dc_vlc(int total_coeff) { return the_tables().tzdc[total_coeff - 1]; }
// zeros_left must be at least 1.
const avcdec_vlc& avcdec_run_before_vlc(int zeros_left) { return the_tables().run[(zeros_left > 7 ? 7 : zeros_left) - 1]; }

int avcdec_cbp_from_code(uint32_t code, bool intra, bool monochrome) {
  if (monochrome) return code < 16 ? (intra ? avc::cbp_of_code_intra_mono : avc::cbp_of_code_inter_mono)[code] : -1;
  return code < 48 ? (intra ? avc::cbp_of_code_intra : avc::cbp_of_code_inter)[code] : -1;
}

avcdec_vlc_list avcdec_coeff_token_codes(int c) {
  return {the_tables().token_codes[c].data(), int(the_tables().token_codes[c].size())};
}
// Negative t selects chroma DC: -2 is TotalCoeff 2, at index 1. Zero is not a valid argument.
avcdec_vlc_list avcdec_total_zeros_codes(int t) {
  if (t < 0) return {the_tables().tzdc_codes[-t - 1].data(), int(the_tables().tzdc_codes[-t - 1].size())};
  return {the_tables().tz_codes[t - 1].data(), int(the_tables().tz_codes[t - 1].size())};
}
avcdec_vlc_list avcdec_run_before_codes(int z) {
  return {the_tables().run_codes[z - 1].data(), int(the_tables().run_codes[z - 1].size())};
}

}  // namespace zandu::avcdec
