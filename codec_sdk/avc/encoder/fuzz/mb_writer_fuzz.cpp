// Fuzz target of the macroblock writers: whatever records and level streams they are handed,
// the CAVLC and CABAC writers answer bits or a refusal, never store past their slice buffer,
// and the CAVLC count equals the bits written while the buffer holds them.
//
// Input: byte 0 picks the profile (bit 0: High), the slice type (bit 1: P) and the active
// references (bits 2-3), bit 5 an MBAFF frame (records in pair order, field flags from their
// bytes), byte 1 the slice buffer size (x 8 bytes, so small buffers overflow),
// then macroblocks of 24 bytes each (the record's fields) followed by up to 64 levels (2 bytes
// each, little-endian), until the input ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "syntax/mb_writer.h"
#include "syntax/slice_header.h"

namespace {

using namespace avcenc;

constexpr uint32_t kKinds[8] = {AVCENC_MB_I_PCM, AVCENC_MB_I_16X16, AVCENC_MB_I_NXN,
                                AVCENC_MB_I_NXN | AVCENC_MB_T8X8, AVCENC_MB_SKIP, AVCENC_MB_INTER,
                                AVCENC_MB_INTER_8X8, AVCENC_MB_INTER | AVCENC_MB_T8X8};
// In B slices the skip kind stands for B_Direct_16x16 when the partition bits are set.

struct Mb {
  avcenc_mb_record rec{};
  std::vector<int16_t> levels;
};

void run(bool cabac, bool high, bool mbaff, int slice_type, int refs, size_t buffer_size, std::vector<Mb> mbs) {
  avcenc_sps sps{};
  sps.profile_idc = high ? 100 : 77;
  sps.chroma_format_idc = 1;
  sps.direct_8x8_inference_flag = 1;
  avcenc_pps pps{};
  pps.entropy_coding_mode_flag = cabac;
  pps.transform_8x8_mode_flag = high;
  std::vector<uint8_t> buffer(buffer_size);  // exact size: a store past it is an ASan error
  avcenc_bitwriter w;
  avcenc_bitwriter_attach(&w, buffer.data(), buffer.size());
  avcenc_mb_writer_state st;
  st.sps = &sps;
  st.pps = &pps;
  st.writer = &w;
  st.slice_type = slice_type;
  st.num_ref_idx_active[0] = refs;
  st.num_ref_idx_active[1] = 1 + (refs & 1);
  avcenc_slice_entropy_start(&st, 26);
  const avcenc_mb_record* up = nullptr;
  const avcenc_mb_record* left = nullptr;
  st.mbaff = mbaff;
  for (size_t i = 0; i < mbs.size(); ++i) {
    Mb& mb = mbs[i];
    st.mb = &mb.rec;
    st.left = left;
    st.up = up;
    if (mbaff) {
      // Pairs two macroblocks wide: the left pair, and the pair above two pairs back.
      mb.rec.address = static_cast<int32_t>(i);
      const size_t p = i / 2;
      auto pair = [&](size_t q, bool ok, const avcenc_mb_record** out) {
        out[0] = ok ? &mbs[2 * q].rec : nullptr;
        out[1] = ok ? &mbs[2 * q + 1].rec : nullptr;
      };
      pair(p - 1, p % 2 == 1, st.pair_left);
      pair(p - 2, p >= 2, st.pair_up);
      st.pair_top = (i & 1) ? &mbs[i - 1].rec : nullptr;
    }
    st.levels = mb.levels.data();
    st.levels_end = mb.levels.data() + mb.levels.size();
    const int32_t count = cabac ? avcenc_cabac_mb_bits(&st) : avcenc_cavlc_mb_bits(&st);
    const int32_t bits = cabac ? avcenc_cabac_mb_write(&st) : avcenc_cavlc_mb_write(&st);
    if (bits < 0) return;  // refused: the slice is abandoned
    if (!cabac && !w.overflow && count != bits) std::abort();
    if (cabac && count < 0) std::abort();
    up = left;
    left = &mb.rec;
  }
  avcenc_slice_entropy_finish(&st);
  if (w.cur > w.end) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool high = data[0] & 1;
  const bool mbaff_frame = (data[0] & 0x20) != 0;
  // I, P or B slices (P twice as often as B).
  const int slice_type = (data[0] & 2) ? ((data[0] & 0x40) ? 1 : 0) : 2;
  const int refs = 1 + ((data[0] >> 2) & 3);
  const size_t buffer_size = 8 + 8 * static_cast<size_t>(data[1]);
  data += 2;
  size -= 2;
  std::vector<Mb> mbs;
  while (size >= 24 && mbs.size() < 16) {
    Mb mb;
    avcenc_mb_record& r = mb.rec;
    r.flags = kKinds[data[0] & 7] | ((data[0] & 0x40) ? uint32_t{AVCENC_MB_FIELD} : 0u);
    r.partition = static_cast<uint8_t>((data[0] >> 3) & 3);
    if (slice_type == 1 && r.flags == AVCENC_MB_SKIP && r.partition) r.flags = AVCENC_MB_DIRECT;
    for (int b = 0; b < 4; ++b) {
      r.motion[0][b] = {0, 0, static_cast<int8_t>((data[5 + b] >> 6) - 1), 0};
      r.mvd[0][b][0] = static_cast<int16_t>(static_cast<int8_t>(data[9 + b]) * ((data[0] & 0x80) ? 40 : 1));
      r.mvd[0][b][1] = static_cast<int16_t>(static_cast<int8_t>(data[13 + b]));
      // List 1 in B slices: unused, index 0 or index 1.
      r.motion[1][b] = {0, 0, static_cast<int8_t>(slice_type == 1 ? ((data[13 + b] >> 6) % 3) - 1 : -1), 0};
      r.mvd[1][b][0] = static_cast<int16_t>(static_cast<int8_t>(data[17 + b]));
      r.mvd[1][b][1] = static_cast<int16_t>(static_cast<int8_t>(data[9 + b]) >> 2);
    }
    r.mb_type = data[1];
    r.coded_block_pattern = data[2];
    r.intra_chroma_pred_mode = data[3];
    r.qp = static_cast<int8_t>(data[4] % 52);
    for (int i = 0; i < 16; ++i) {
      r.intra_modes[i][0] = data[5 + (i & 7)] & 15;
      r.intra_modes[i][1] = data[5 + ((i + 3) & 7)] >> 4;
    }
    for (int i = 0; i < AVCENC_BLOCK_SLOTS; ++i) r.total_coeff[i] = static_cast<uint8_t>(data[13 + i % 11] % 18);
    const size_t level_count = (r.flags & AVCENC_MB_I_PCM) ? 384 : data[23] % 65;
    data += 24;
    size -= 24;
    for (size_t i = 0; i < level_count; ++i) {
      if (size >= 2) {
        mb.levels.push_back(static_cast<int16_t>(data[0] | (data[1] << 8)));
        data += 2;
        size -= 2;
      } else {
        mb.levels.push_back(static_cast<int16_t>(i * 37));
      }
    }
    mbs.push_back(std::move(mb));
  }
  const bool mbaff = mbaff_frame && mbs.size() % 2 == 0;
  run(false, high, mbaff, slice_type, refs, buffer_size, mbs);
  run(true, high, mbaff, slice_type, refs, buffer_size, mbs);
  return 0;
}
