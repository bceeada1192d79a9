#include "syntax/mb_writer.h"

namespace avcenc {

void avcenc_slice_entropy_start(avcenc_mb_writer_state* s, int32_t slice_qp) {
  s->predicted_qp = slice_qp;
  s->last_qp_delta = 0;
  s->mbs_written = 0;
  s->stats = avcenc_slice_stats{};
  if (s->pps->entropy_coding_mode_flag) {
    avcenc_cabac_init_contexts(s->contexts, s->slice_type, slice_qp);
    avcenc_cabac_start(&s->cabac, s->writer);
  } else {
    s->writer->reserved = 0;
  }
}

uint32_t avcenc_slice_entropy_finish(avcenc_mb_writer_state* s) {
  if (!s->pps->entropy_coding_mode_flag) {
    avcenc_bitwriter_finish(s->writer, 0);
    return 0;
  }
  avcenc_cabac_encode_terminate(&s->cabac, 1);
  avcenc_cabac_flush(&s->cabac);
  avcenc_cabac_stop(&s->cabac, s->writer);
  // cabac_zero_words: the slice data must hold at least (bins - macroblocks + 31) / 32 bytes
  // beyond what the bins need (the standard's bound on bins per coded bit).
  const int64_t bins = s->cabac.bin_count;
  const int64_t need = (bins - s->mbs_written + 31) >> 5;
  return need > 0 ? static_cast<uint32_t>(need) : 0;
}

int32_t avcenc_mb_qp_delta(avcenc_mb_writer_state* s, bool sent) {
  avcenc_mb_record* mb = s->mb;
  if (!sent) {
    mb->qp = static_cast<int8_t>(s->predicted_qp);
    s->last_qp_delta = 0;
    return 0;
  }
  int32_t d = mb->qp - s->predicted_qp;
  if (d < -26) d += 52;
  if (d > 25) d -= 52;
  s->predicted_qp = mb->qp;
  s->last_qp_delta = d;
  return d;
}

void avcenc_mb_stats(avcenc_mb_writer_state* s, int64_t header_bits, int64_t residual_bits) {
  const avcenc_mb_record* mb = s->mb;
  avcenc_slice_stats& st = s->stats;
  if (mb->qp < st.min_qp) st.min_qp = mb->qp;
  if (mb->qp > st.max_qp) st.max_qp = mb->qp;
  st.sum_qp += mb->qp;
  st.header_bits += header_bits;
  st.residual_bits += residual_bits;
  if (mb->flags & AVCENC_MB_INTRA) {
    ++st.intra_mbs;
  } else if (mb->coded_block_pattern) {
    ++st.inter_coded_mbs;
  } else {
    ++st.inter_uncoded_mbs;
  }
}

}  // namespace avcenc
