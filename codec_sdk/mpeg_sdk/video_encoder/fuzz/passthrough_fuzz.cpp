// Fuzz target of the pass-through decoder: damaged coded pictures must never make it read or
// write outside its input, its picture buffers or its tables.
//
// Input: chroma_format (1..3), macroblock columns, macroblock rows (1..16 each), a flags byte
// (bit 0 MPEG-2, bit 1 progressive sequence, bit 2 the plain transform instead of the SIMD
// one), then the coded bytes, decoded picture by picture as a copied frame would be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels.h"
#include "mb_analysis.h"
#include "passthrough_headers.h"
#include "passthrough_slices.h"

namespace {

struct check_context {
  int32_t mb_count;
};

// Every value handed out is read, so the sanitizers see reads of stale or unset records.
volatile int32_t sink;

void check_macroblock(void* context, int32_t address, uint32_t, int32_t skipped, int32_t, int32_t, int32_t, int32_t,
                      int32_t, const int32_t* vectors, const int32_t* selects, const int32_t* dmv,
                      const int16_t* blocks) {
  const auto* c = static_cast<const check_context*>(context);
  if (address < 0 || address >= c->mb_count) std::abort();
  int32_t sum = vectors[0] + vectors[7] + selects[0] + selects[3] + dmv[0] + dmv[1];
  if (!skipped && blocks != nullptr) sum += blocks[0] + blocks[12 * 64 - 1];
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t chroma = 1 + data[0] % 3;
  const int32_t columns = 1 + data[1] % 16, rows = 1 + data[2] % 16;
  const uint8_t flags = data[3];

  raw_decoder d;
  raw_input in;
  raw_decoder_init(&d, &in);
  const bool simd = !(flags & 4) && venc_simd_kernels().common.idct != nullptr;
  d.idct = simd ? venc_simd_kernels().common.idct : venc_plain_kernels().common.idct;
  d.horizontal_size = 16 * columns;
  d.vertical_size = 16 * rows;
  d.mpeg2 = flags & 1;
  d.chroma_format = d.mpeg2 ? chroma : 1;
  d.progressive_sequence = d.mpeg2 ? (flags >> 1) & 1 : 1;
  if (raw_decoder_setup_sequence(&d, &in) != 0) return 0;
  check_context context{d.mb_width * d.mb_height};
  d.mb_callback = check_macroblock;
  d.mb_context = &context;

  // An exact copy, so that any read past the coded bytes is caught.
  std::vector<uint8_t> bytes(data + 4, data + size);
  const uint8_t* p = bytes.data();
  uint32_t count = static_cast<uint32_t>(bytes.size());
  for (int call = 0; call < 64 && count > 0; ++call) {
    raw_decoder_attach_input(&d, &in);
    const uint32_t before = count;
    const int32_t r = raw_decode_picture(&d, &in, &p, &count, 0);
    if (r == RAW_NEED_INPUT || count >= before) break;
  }
  // The records the encoder fills from decoded macroblocks are checked the same way.
  venc_macroblock m{};
  for (size_t i = 0; i + 1 < size && i < 16; i += 2) m.mv[i / 2] = static_cast<int16_t>((data[i] << 8) | data[i + 1]);
  m.type = data[size - 1] & 0x1F;
  m.motion_type = 1 + data[size - 1] % 3;
  raw_clear_outside_vectors(&m, 16 * (data[1] % columns), 16 * (data[2] % rows), 16 * columns, 16 * rows, 1 + flags % 3,
                            1 + (flags >> 4) % 3, flags >> 7);
  raw_decoder_release(&d);
  return 0;
}
