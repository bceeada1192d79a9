/*
 * Keeps the slice-level state that the CAVLC and CABAC macroblock writers share, and tests whether
 * a record can be expressed in the syntax at all. A slice begins by setting the QP prediction, the
 * counters and, with CABAC, the contexts and coder. Helpers then read the current record and its
 * neighbours through the writer state, and the finish step closes the coder that the start step
 * chose. The check functions change nothing and answer 0 or an error. The QP step does change the
 * state, so it must run in coding order.
 */
#include "syntax/mb_writer.h"

#include "avc_mbaff.h"
#include "syntax/slice_header.h"

namespace avcenc {

// The parameter set, slice type and writer must be in place and the slice header written, since
// the CABAC coder starts at the writer's position. Fresh statistics hold min_qp 51 and max_qp 0,
// so the first macroblock counted sets both.
void avcenc_slice_entropy_start(avcenc_mb_writer_state* s, int32_t slice_qp) {
  s->predicted_qp = slice_qp;
  s->last_qp_delta = 0;
  s->mbs_written = 0;
  s->skip_run = 0;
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
    // A slice ending in skipped macroblocks sends their run last.
    if (s->skip_run) avcenc_write_ue(static_cast<uint32_t>(s->skip_run), s->writer);
    s->skip_run = 0;
    avcenc_bitwriter_finish(s->writer, 0);
    return 0;
  }
  // The terminating bin must be coded before the flush empties the coder, and the writer takes
  // over the output position last.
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
    // A decoder that receives no delta stays at the predicted QP, so the record must hold it too.
    // The zeroed last delta matters to the next macroblock, whose CABAC context for mb_qp_delta
    // depends on it.
    mb->qp = static_cast<int8_t>(s->predicted_qp);
    s->last_qp_delta = 0;
    return 0;
  }
  int32_t d = mb->qp - s->predicted_qp;
  // With both QPs in 0..51 one correction by 52 is enough. QP 50 after 10 gives 40, sent as -12;
  // the decoder adds modulo 52 and gets 10 - 12 + 52 = 50.
  if (d < -26) d += 52;
  if (d > 25) d -= 52;
  s->predicted_qp = mb->qp;
  s->last_qp_delta = d;
  return d;
}

int avcenc_b_mb_type(int partition, int lists0, int lists1) {
  if (lists0 < 1 || lists0 > 3 || lists1 < 1 || lists1 > 3) return -1;
  if (partition == 0) return lists0 == lists1 ? lists0 : -1;
  if (partition != 1 && partition != 2) return -1;
  // Table order of the two-partition types: L0_L0, L1_L1, L0_L1, L1_L0, L0_Bi, L1_Bi, Bi_L0,
  // Bi_L1, Bi_Bi, each as 16x8 then 8x16.
  static constexpr int kPairs[9][2] = {{1, 1}, {2, 2}, {1, 2}, {2, 1}, {1, 3}, {2, 3}, {3, 1}, {3, 2}, {3, 3}};
  for (int i = 0; i < 9; ++i) {
    // Lists 1 and 3 as 8x16 match entry 4 and give 4 + 8 + 1 = 13; the last entry ends at 21, just
    // under B_8x8.
    if (kPairs[i][0] == lists0 && kPairs[i][1] == lists1) return 4 + 2 * i + (partition == 2 ? 1 : 0);
  }
  return -1;
}

namespace {

// Reference indices inside the active lists for every list a block uses; in P slices every
// block uses list 0 only.
bool refs_fit(const avcenc_mb_writer_state* s, int b, bool p_slice) {
  const avcenc_mb_record* mb = s->mb;
  for (int list = 0; list < 2; ++list) {
    const int ref = mb->motion[list][b].ref;
    if (p_slice && list == 1) return true;
    // A P block has no other list to fall back on, so its index starts at 0; a B block may leave a
    // list unused, hence -1.
    if (ref < (p_slice ? 0 : -1) || ref >= avcenc_mb_refs(s, list)) return false;
  }
  return true;
}

}  // namespace

int32_t avcenc_mb_check_inter(const avcenc_mb_writer_state* s) {
  const avcenc_mb_record* mb = s->mb;
  if (s->slice_type != AVCENC_SLICE_P && s->slice_type != AVCENC_SLICE_B) return AVCENC_MB_BAD_RECORD;
  if (mb->flags & AVCENC_MB_SKIP) return 0;
  if ((mb->coded_block_pattern >> 4) > 2) return AVCENC_MB_BAD_RECORD;
  const bool p_slice = s->slice_type == AVCENC_SLICE_P;
  const bool sub = (mb->flags & AVCENC_MB_INTER_8X8) != 0;
  if (mb->flags & AVCENC_MB_DIRECT) {
    // B_Direct_16x16: no motion syntax; the 8x8 transform needs direct_8x8_inference_flag.
    if (p_slice || mb->mb_type != 0 || sub) return AVCENC_MB_BAD_RECORD;
    if ((mb->flags & AVCENC_MB_T8X8) && (!s->pps->transform_8x8_mode_flag || !s->sps->direct_8x8_inference_flag)) {
      return AVCENC_MB_BAD_RECORD;
    }
    return 0;
  }
  if (p_slice) {
    // P_L0_16x16, P_L0_L0_16x8, P_L0_L0_8x16 (1..3 in the record), P_8x8 (4).
    if (sub ? (mb->mb_type != 4 || mb->partition != 3) : (mb->mb_type < 1 || mb->mb_type > 3 || mb->partition != mb->mb_type - 1)) {
      return AVCENC_MB_BAD_RECORD;
    }
  } else if (sub) {
    if (mb->mb_type != 22 || mb->partition != 3) return AVCENC_MB_BAD_RECORD;
    for (int b = 0; b < 4; ++b) {
      // A list mask of 0 would come out as sub_mb_type 0, which is the direct type and not a block
      // with its own motion.
      if (!avcenc_block_lists(mb, b)) return AVCENC_MB_BAD_RECORD;
    }
  } else {
    // The type must say what the partitions' references say.
    int blocks[4];
    const int n = avcenc_partition_blocks(mb->partition, blocks);
    if (mb->partition > 2) return AVCENC_MB_BAD_RECORD;
    const int l0 = avcenc_block_lists(mb, blocks[0]);
    // A 16x16 macroblock has one partition, so its lists are passed twice, as avcenc_b_mb_type
    // expects.
    const int l1 = n > 1 ? avcenc_block_lists(mb, blocks[1]) : l0;
    if (avcenc_b_mb_type(mb->partition, l0, l1) != mb->mb_type) return AVCENC_MB_BAD_RECORD;
  }
  for (int b = 0; b < 4; ++b) {
    if (!refs_fit(s, b, p_slice)) return AVCENC_MB_BAD_RECORD;
  }
  if ((mb->flags & AVCENC_MB_T8X8) && !s->pps->transform_8x8_mode_flag) return AVCENC_MB_BAD_RECORD;
  return 0;
}

int32_t avcenc_mb_check_intra(const avcenc_mb_writer_state* s) {
  const avcenc_mb_record* mb = s->mb;
  const uint32_t kinds = mb->flags & AVCENC_MB_INTRA;
  if (kinds != AVCENC_MB_I_NXN && kinds != AVCENC_MB_I_16X16 && kinds != AVCENC_MB_I_PCM) return AVCENC_MB_BAD_RECORD;
  // Intra types follow the inter ones in P and B slices, so the offset comes off to reach the
  // I-slice number. The arithmetic is unsigned: a type below the offset wraps to a huge value and
  // fails the range tests below.
  const uint32_t type = mb->mb_type - (s->slice_type == 0 ? 1u : 0u) - (s->slice_type == 0 ? 5u : s->slice_type == 1 ? 23u : 0u);
  if (kinds == AVCENC_MB_I_PCM) return type == 25 ? 0 : AVCENC_MB_BAD_RECORD;
  if (mb->intra_chroma_pred_mode > 3 || (mb->coded_block_pattern >> 4) > 2) return AVCENC_MB_BAD_RECORD;
  if (kinds == AVCENC_MB_I_16X16) {
    // The type carries the prediction mode and both patterns.
    if (type < 1 || type > 24) return AVCENC_MB_BAD_RECORD;
    const uint32_t v = type - 1;
    // Types step through four prediction modes, then three chroma patterns, then luma 0 or 15.
    // Type 18 has v 17: 17 / 12 = 1 gives luma 15 and 17 / 4 % 3 = 1 gives chroma 1, so the
    // pattern must be 0x1F.
    const uint32_t cbp = ((v / 12) ? 15u : 0u) | (((v / 4) % 3) << 4);
    return cbp == mb->coded_block_pattern ? 0 : AVCENC_MB_BAD_RECORD;
  }
  if (type != 0) return AVCENC_MB_BAD_RECORD;
  // All sixteen entries are tested, also with the 8x8 transform, so the entries it does not use
  // must hold valid modes too.
  for (const auto& m : mb->intra_modes) {
    if (m[0] > 8 || m[1] > 8) return AVCENC_MB_BAD_RECORD;
  }
  if ((mb->flags & AVCENC_MB_T8X8) && !s->pps->transform_8x8_mode_flag) return AVCENC_MB_BAD_RECORD;
  return 0;
}

const avcenc_mb_record* avcenc_nb_block_mbaff(const avcenc_mb_writer_state* s, bool left, int x, int y, int grid,
                                              int size, int* blk, int field) {
  const int bs = size / grid;
  const bool cur_field = field >= 0 ? field != 0 : (s->mb->flags & AVCENC_MB_FIELD) != 0;
  const bool cur_top = !(s->mb->address & 1);
  auto field_of = [&](int pair) {
    // Both macroblocks of a pair carry the same field flag, so the top one answers for the pair; a
    // missing pair counts as frame.
    const avcenc_mb_record* top = pair == zandu::avc::MBAFF_A ? s->pair_left[0] : s->pair_up[0];
    return top && (top->flags & AVCENC_MB_FIELD) != 0;
  };
  const zandu::avc::mbaff_location loc =
      zandu::avc::mbaff_neighbour(!cur_field, cur_top, left ? -1 : x * bs, left ? y * bs : -1, size, size, field_of);
  const avcenc_mb_record* n = nullptr;
  switch (loc.pair) {
    case zandu::avc::MBAFF_CURRENT: n = loc.bottom ? s->mb : s->pair_top; break;
    case zandu::avc::MBAFF_A: n = s->pair_left[loc.bottom]; break;
    case zandu::avc::MBAFF_B: n = s->pair_up[loc.bottom]; break;
    default: break;
  }
  *blk = (loc.y / bs) * grid + (left ? grid - 1 : x);
  return n;
}

bool avcenc_mbaff_inferred_field(const avcenc_mb_writer_state* s) {
  const avcenc_mb_record* a = s->pair_left[0];
  const avcenc_mb_record* b = s->pair_up[0];
  return zandu::avc::mbaff_inferred_field(a != nullptr, a && (a->flags & AVCENC_MB_FIELD), b != nullptr,
                                          b && (b->flags & AVCENC_MB_FIELD));
}

bool avcenc_mbaff_sends_field(const avcenc_mb_writer_state* s) {
  if (!s->mbaff) return false;
  return !(s->mb->address & 1) || (s->pair_top && (s->pair_top->flags & AVCENC_MB_SKIP));
}

int32_t avcenc_mb_check_pair(const avcenc_mb_writer_state* s) {
  if (!s->mbaff || !(s->mb->address & 1)) return 0;
  const avcenc_mb_record* top = s->pair_top;
  if (!top) return AVCENC_MB_BAD_RECORD;
  const bool field = (s->mb->flags & AVCENC_MB_FIELD) != 0;
  if (field != ((top->flags & AVCENC_MB_FIELD) != 0)) return AVCENC_MB_BAD_RECORD;
  // The flag already equals the top's here, so one comparison covers both. A pair skipped as a
  // whole sends no flag, and the decoder would infer this value.
  if ((top->flags & AVCENC_MB_SKIP) && (s->mb->flags & AVCENC_MB_SKIP) && field != avcenc_mbaff_inferred_field(s)) {
    return AVCENC_MB_BAD_RECORD;
  }
  return 0;
}

int avcenc_partition_blocks(int partition, int blocks[4]) {
  static constexpr int kBlocks[4][4] = {{0}, {0, 2}, {0, 1}, {0, 1, 2, 3}};
  static constexpr int kCount[4] = {1, 2, 2, 4};
  const int p = partition & 3;
  // All four entries are written, so the array must hold four, but those past the count are zero
  // filler: 16x8 gives 0, 2, 0, 0 with count 2.
  for (int i = 0; i < 4; ++i) blocks[i] = kBlocks[p][i];
  return kCount[p];
}

// Call it once the QP is settled, because avcenc_mb_qp_delta may still replace mb->qp. Macroblocks
// that are not intra are sorted by their pattern alone.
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
