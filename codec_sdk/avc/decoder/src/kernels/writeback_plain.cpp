// Macroblock write-back with picture-edge margins, plain forms.
#include <cstring>

#include "avcdec_internal.h"
#include "avcdec_writeback_rows.h"

namespace zandu::avcdec {

namespace {
struct plain_rows {
  // The ranges must not overlap, as memcpy requires, and n must not be negative, since the cast
  // would turn it into a huge size.
  static void copy(uint8_t* d, const uint8_t* s, int n) { std::memcpy(d, s, static_cast<size_t>(n)); }
  static void fill(uint8_t* d, uint8_t v, int n) { std::memset(d, v, static_cast<size_t>(n)); }
};
using detail::writeback_chroma;
using detail::writeback_chroma_border;
using detail::writeback_luma;
using detail::writeback_luma_border;
}  // namespace

const avcdec_writeback_kernels& avcdec_writeback_plain() {
  using P = plain_rows;
  // Built on the first call and shared by reference afterwards. The second template argument
  // equals the position in each group, and writeback_sse2 takes position 3 of all four groups from
  // here, so reordering entries would change that tier too.
  static const avcdec_writeback_kernels k = {
      {writeback_luma<P, 0>, writeback_luma<P, 1>, writeback_luma<P, 2>, writeback_luma<P, 3>},
      {writeback_chroma<P, 0>, writeback_chroma<P, 1>, writeback_chroma<P, 2>, writeback_chroma<P, 3>},
      {writeback_luma_border<P, 0>, writeback_luma_border<P, 1>, writeback_luma_border<P, 2>,
       writeback_luma_border<P, 3>},
      {writeback_chroma_border<P, 0>, writeback_chroma_border<P, 1>, writeback_chroma_border<P, 2>,
       writeback_chroma_border<P, 3>},
  };
  return k;
}

}  // namespace zandu::avcdec
