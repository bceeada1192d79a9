// Constant tables of MPEG-1/2 video decoding and the builder of the code lookup tables (the
// codes indexed by value come from video_common, shared with the encoder).
#include "tables.h"

#include <memory>
#include <vector>

#include "mpeg_video_vlc.h"

namespace zandu::mpgvdec {

namespace {

struct Code {
  const char* bits;  // '0' and '1', spaces ignored
  int value;
};

struct DctCode {
  const char* bits;  // without the sign bit
  int run1;          // run + 1, or kDctEndOfBlock / kDctEscape
  int level;
};

int code_length(const char* bits, uint32_t* code) {
  int n = 0;
  uint32_t v = 0;
  for (const char* p = bits; *p; ++p) {
    if (*p == ' ') continue;
    v = (v << 1) | uint32_t(*p == '1');
    ++n;
  }
  *code = v;
  return n;
}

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

// ... or from a list of codes written as bits.
template <size_t N>
void fill(mpeg_vlc_entry (&table)[N], int width, const Code* codes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t code;
    const int n = code_length(codes[i].bits, &code);
    const uint32_t first = code << (width - n);
    const uint32_t span = 1u << (width - n);
    for (uint32_t j = 0; j < span && first + j < N; ++j) table[first + j] = {int16_t(codes[i].value), uint8_t(n), 0};
  }
}

// Tables B.3 and B.4: macroblock_type of P and B pictures.
const Code kTypeP[] = {
    {"1", kMbForward | kMbPattern},
    {"01", kMbPattern},
    {"001", kMbForward},
    {"0001 1", kMbIntra},
    {"0001 0", kMbForward | kMbPattern | kMbQuant},
    {"0000 1", kMbPattern | kMbQuant},
    {"0000 01", kMbIntra | kMbQuant},
};
const Code kTypeB[] = {
    {"10", kMbForward | kMbBackward},
    {"11", kMbForward | kMbBackward | kMbPattern},
    {"010", kMbBackward},
    {"011", kMbBackward | kMbPattern},
    {"0010", kMbForward},
    {"0011", kMbForward | kMbPattern},
    {"0001 1", kMbIntra},
    {"0001 0", kMbForward | kMbBackward | kMbPattern | kMbQuant},
    {"0000 11", kMbForward | kMbPattern | kMbQuant},
    {"0000 10", kMbBackward | kMbPattern | kMbQuant},
    {"0000 01", kMbIntra | kMbQuant},
};

// Table B.9: coded_block_pattern.
// Table B.14 without the first-coefficient form "1s" (handled by the block decoder).
const DctCode kB14[] = {
    {"10", kDctEndOfBlock, 0},
    {"11", 1, 1},
    {"011", 2, 1},
    {"0100", 1, 2},
    {"0101", 3, 1},
    {"0010 1", 1, 3},
    {"0011 1", 4, 1},
    {"0011 0", 5, 1},
    {"0001 10", 2, 2},
    {"0001 11", 6, 1},
    {"0001 01", 7, 1},
    {"0001 00", 8, 1},
    {"0000 110", 1, 4},
    {"0000 100", 3, 2},
    {"0000 111", 9, 1},
    {"0000 101", 10, 1},
    {"0000 01", kDctEscape, 0},
    {"0010 0110", 1, 5},
    {"0010 0001", 1, 6},
    {"0010 0101", 2, 3},
    {"0010 0100", 4, 2},
    {"0010 0111", 11, 1},
    {"0010 0011", 12, 1},
    {"0010 0010", 13, 1},
    {"0010 0000", 14, 1},
    {"0000 0010 10", 1, 7},
    {"0000 0011 00", 2, 4},
    {"0000 0010 11", 3, 3},
    {"0000 0011 11", 5, 2},
    {"0000 0010 01", 6, 2},
    {"0000 0011 10", 15, 1},
    {"0000 0011 01", 16, 1},
    {"0000 0010 00", 17, 1},
    {"0000 0001 1101", 1, 8},
    {"0000 0001 1000", 1, 9},
    {"0000 0001 0011", 1, 10},
    {"0000 0001 0000", 1, 11},
    {"0000 0001 1011", 2, 5},
    {"0000 0001 0100", 3, 4},
    {"0000 0001 1100", 4, 3},
    {"0000 0001 0010", 5, 3},
    {"0000 0001 1110", 7, 2},
    {"0000 0001 0101", 8, 2},
    {"0000 0001 0001", 9, 2},
    {"0000 0001 1111", 18, 1},
    {"0000 0001 1010", 19, 1},
    {"0000 0001 1001", 20, 1},
    {"0000 0001 0111", 21, 1},
    {"0000 0001 0110", 22, 1},
    {"0000 0000 1101 0", 1, 12},
    {"0000 0000 1100 1", 1, 13},
    {"0000 0000 1100 0", 1, 14},
    {"0000 0000 1011 1", 1, 15},
    {"0000 0000 1011 0", 2, 6},
    {"0000 0000 1010 1", 2, 7},
    {"0000 0000 1010 0", 3, 5},
    {"0000 0000 1001 1", 4, 4},
    {"0000 0000 1001 0", 6, 3},
    {"0000 0000 1000 1", 10, 2},
    {"0000 0000 1000 0", 11, 2},
    {"0000 0000 1111 1", 23, 1},
    {"0000 0000 1111 0", 24, 1},
    {"0000 0000 1110 1", 25, 1},
    {"0000 0000 1110 0", 26, 1},
    {"0000 0000 1101 1", 27, 1},
};

// The codes with eight or more leading zeros, shared by Tables B.14 and B.15.
const DctCode kLong[] = {
    {"0000 0000 0111 11", 1, 16},
    {"0000 0000 0111 10", 1, 17},
    {"0000 0000 0111 01", 1, 18},
    {"0000 0000 0111 00", 1, 19},
    {"0000 0000 0110 11", 1, 20},
    {"0000 0000 0110 10", 1, 21},
    {"0000 0000 0110 01", 1, 22},
    {"0000 0000 0110 00", 1, 23},
    {"0000 0000 0101 11", 1, 24},
    {"0000 0000 0101 10", 1, 25},
    {"0000 0000 0101 01", 1, 26},
    {"0000 0000 0101 00", 1, 27},
    {"0000 0000 0100 11", 1, 28},
    {"0000 0000 0100 10", 1, 29},
    {"0000 0000 0100 01", 1, 30},
    {"0000 0000 0100 00", 1, 31},
    {"0000 0000 0011 000", 1, 32},
    {"0000 0000 0010 111", 1, 33},
    {"0000 0000 0010 110", 1, 34},
    {"0000 0000 0010 101", 1, 35},
    {"0000 0000 0010 100", 1, 36},
    {"0000 0000 0010 011", 1, 37},
    {"0000 0000 0010 010", 1, 38},
    {"0000 0000 0010 001", 1, 39},
    {"0000 0000 0010 000", 1, 40},
    {"0000 0000 0011 111", 2, 8},
    {"0000 0000 0011 110", 2, 9},
    {"0000 0000 0011 101", 2, 10},
    {"0000 0000 0011 100", 2, 11},
    {"0000 0000 0011 011", 2, 12},
    {"0000 0000 0011 010", 2, 13},
    {"0000 0000 0011 001", 2, 14},
    {"0000 0000 0001 0011", 2, 15},
    {"0000 0000 0001 0010", 2, 16},
    {"0000 0000 0001 0001", 2, 17},
    {"0000 0000 0001 0000", 2, 18},
    {"0000 0000 0001 0100", 7, 3},
    {"0000 0000 0001 1010", 12, 2},
    {"0000 0000 0001 1001", 13, 2},
    {"0000 0000 0001 1000", 14, 2},
    {"0000 0000 0001 0111", 15, 2},
    {"0000 0000 0001 0110", 16, 2},
    {"0000 0000 0001 0101", 17, 2},
    {"0000 0000 0001 1111", 28, 1},
    {"0000 0000 0001 1110", 29, 1},
    {"0000 0000 0001 1101", 30, 1},
    {"0000 0000 0001 1100", 31, 1},
    {"0000 0000 0001 1011", 32, 1},
};

// Table B.15 codes with fewer than eight leading zeros (the longer ones are kLong; codes of
// B.14 that B.15 does not define stay invalid).
const DctCode kB15[] = {
    {"0110", kDctEndOfBlock, 0},
    {"10", 1, 1},
    {"010", 2, 1},
    {"110", 1, 2},
    {"0010 1", 3, 1},
    {"0111", 1, 3},
    {"0011 1", 4, 1},
    {"0001 10", 5, 1},
    {"0011 0", 2, 2},
    {"0001 11", 6, 1},
    {"0000 110", 7, 1},
    {"0000 100", 8, 1},
    {"1110 0", 1, 4},
    {"0000 111", 3, 2},
    {"0000 101", 9, 1},
    {"1111 000", 10, 1},
    {"0000 01", kDctEscape, 0},
    {"1110 1", 1, 5},
    {"0001 01", 1, 6},
    {"1111 001", 2, 3},
    {"0010 0110", 4, 2},
    {"1111 010", 11, 1},
    {"0010 0001", 12, 1},
    {"0010 0101", 13, 1},
    {"0010 0100", 14, 1},
    {"0001 00", 1, 7},
    {"0010 0111", 2, 4},
    {"1111 1100", 3, 3},
    {"1111 1101", 5, 2},
    {"0000 0010 0", 6, 2},
    {"0000 0010 1", 15, 1},
    {"0000 0011 1", 16, 1},
    {"0000 0011 01", 17, 1},
    {"1111 011", 1, 8},
    {"1111 100", 1, 9},
    {"0010 0011", 1, 10},
    {"0010 0010", 1, 11},
    {"0010 0000", 2, 5},
    {"0000 0011 00", 3, 4},
    {"0000 0001 1100", 4, 3},
    {"0000 0001 0010", 5, 3},
    {"0000 0001 1110", 7, 2},
    {"0000 0001 0101", 8, 2},
    {"0000 0001 0001", 9, 2},
    {"0000 0001 1111", 18, 1},
    {"0000 0001 1010", 19, 1},
    {"0000 0001 1001", 20, 1},
    {"0000 0001 0111", 21, 1},
    {"0000 0001 0110", 22, 1},
    {"1111 1010", 1, 12},
    {"1111 1011", 1, 13},
    {"1111 1110", 1, 14},
    {"1111 1111", 1, 15},
    {"0000 0000 1011 0", 2, 6},
    {"0000 0000 1010 1", 2, 7},
    {"0000 0000 1010 0", 3, 5},
    {"0000 0000 1001 1", 4, 4},
    {"0000 0000 1001 0", 6, 3},
    {"0000 0000 1000 1", 10, 2},
    {"0000 0000 1000 0", 11, 2},
    {"0000 0000 1111 1", 23, 1},
    {"0000 0000 1111 0", 24, 1},
    {"0000 0000 1110 1", 25, 1},
    {"0000 0000 1110 0", 26, 1},
    {"0000 0000 1101 1", 27, 1},
};

// Storage of the coefficient sub-tables, owned by the tables object.
struct DctStorage {
  std::vector<mpeg_dct_entry> sub[12];
};

void build_dct(mpeg_dct_table& table, DctStorage& storage, const std::vector<DctCode>& codes) {
  int max_len[12] = {};
  uint32_t code;
  for (const DctCode& c : codes) {
    const int n = code_length(c.bits, &code);
    const int z = n - 32 + __builtin_clz(code);  // leading zeros of the n-bit code
    if (n > max_len[z]) max_len[z] = n;
  }
  for (int z = 0; z < 12; ++z) {
    const int k = max_len[z] > z + 1 ? max_len[z] - z - 1 : 0;
    storage.sub[z].assign(size_t(1) << k, mpeg_dct_entry{0, 0, 0, 0});
    table.index_bits[z] = uint8_t(k);
  }
  for (const DctCode& c : codes) {
    const int n = code_length(c.bits, &code);
    const int z = n - 32 + __builtin_clz(code);
    const int k = table.index_bits[z];
    const int rest = n - z - 1;  // bits after the first 1
    const uint32_t tail = code & ((1u << rest) - 1);
    const uint32_t first = tail << (k - rest);
    for (uint32_t j = 0; j < (1u << (k - rest)); ++j)
      storage.sub[z][first + j] = {uint8_t(c.run1), uint8_t(c.level), uint8_t(n), 0};
  }
  for (int z = 0; z < 12; ++z) table.sub[z] = storage.sub[z].data();
}

struct Built {
  mpeg_vlc_tables tables{};
  DctStorage b14, b15;

  Built() {
    mpeg_vlc_tables& t = tables;
    fill_by_value(t.mb_increment, 11, mpgv::address_increment_codes, 1);
    for (auto& e : t.mb_increment)
      if (e.length) e.value = int16_t(e.value - 1);
    t.mb_increment[0x008] = {kMbIncrementEscape, 11, 0};
    t.mb_increment[0x00F] = {kMbIncrementStuffing, 11, 0};
    fill(t.mb_type_p, 6, kTypeP, std::size(kTypeP));
    fill(t.mb_type_b, 6, kTypeB, std::size(kTypeB));
    fill_by_value(t.coded_block_pattern, 9, mpgv::coded_block_pattern_codes, 0);
    fill_by_value(t.dc_size_luma, 9, mpgv::dc_size_luma_codes, 0);
    fill_by_value(t.dc_size_chroma, 10, mpgv::dc_size_chroma_codes, 0);
    // Magnitude 0 ("1") is read before the table; the others are followed by their sign bit.
    fill_by_value(t.motion_code, 10, mpgv::motion_code_codes, 1);
    // Prefixes that Table B.10 does not define read as magnitude 1 over ten bits.
    for (int i = 0; i < 12; ++i) t.motion_code[i] = {1, 10, 0};
    std::vector<DctCode> c14(std::begin(kB14), std::end(kB14));
    c14.insert(c14.end(), std::begin(kLong), std::end(kLong));
    build_dct(t.dct_b14, b14, c14);
    std::vector<DctCode> c15(std::begin(kB15), std::end(kB15));
    c15.insert(c15.end(), std::begin(kLong), std::end(kLong));
    build_dct(t.dct_b15, b15, c15);
  }
};

}  // namespace

const mpeg_vlc_tables& mpeg_vlc() {
  static const Built built;
  return built.tables;
}

}  // namespace zandu::mpgvdec
