/*
 * Builds random but legal H.264 macroblock records with their coefficient levels and runs them
 * through the encoder's syntax writers to get a byte stream. make_picture draws the macroblocks
 * from one seeded generator in address order, since intra modes depend on neighbours already
 * drawn, and reworks them afterwards when the recipe asks for MBAFF. write_stream then writes the
 * parameter sets and codes the slices from a copy of each picture, because the writers update the
 * records. The slice map decides in both steps which neighbours exist. For pictures made of PCM
 * macroblocks, pcm_frame rebuilds the samples a decoder should return.
 */
#include "mb_harness.h"

#include <algorithm>
#include <iterator>

#include "avc_mbaff.h"
#include "avc_tables.h"

namespace avcenc::harness {

namespace {

// A null pointer means outside the picture or in another slice. The upper-left macroblock is only
// a flag, as its availability matters but its contents are not read. The pointers lead into the
// picture's macroblock vector and hold while that is neither resized nor destroyed.
struct Neighbours {
  const HarnessMb* left = nullptr;
  const HarnessMb* up = nullptr;
  bool up_left = false;
};

// Addresses are taken in raster order: in a picture four wide, macroblock 5 has 4 to its left, 1
// above and 0 at the upper left. MBAFF pairs are numbered differently, so write_stream looks those
// up itself.
Neighbours neighbours_of(const Picture& pic, int index) {
  const int w = pic.recipe.width_mbs;
  const int x = index % w, y = index / w;
  Neighbours n;
  if (x > 0 && pic.slice_of[index - 1] == pic.slice_of[index]) n.left = &pic.mbs[index - 1];
  if (y > 0 && pic.slice_of[index - w] == pic.slice_of[index]) n.up = &pic.mbs[index - w];
  n.up_left = x > 0 && y > 0 && pic.slice_of[index - w - 1] == pic.slice_of[index];
  return n;
}

// A list of `count` levels with about `nonzero` of them set; magnitudes mostly small.
std::vector<int16_t> random_block(std::mt19937& rng, int count, const PictureRecipe& recipe, int* block_counter) {
  std::vector<int16_t> v(count, 0);
  // This is the number of draws, not of non-zero levels. Positions can repeat, and zero draws
  // leave the block empty, so callers count the result.
  const int nonzero = static_cast<int>(rng() % (count + 1));
  for (int i = 0; i < nonzero; ++i) {
    const int pos = static_cast<int>(rng() % count);
    // Three draws in four give a magnitude of 1 to 3, the rest 1 to max_level. max_level must be
    // at least 1, because it is a divisor here.
    int mag = rng() % 4 ? 1 + static_cast<int>(rng() % 3) : 1 + static_cast<int>(rng() % recipe.max_level);
    v[pos] = static_cast<int16_t>(rng() & 1 ? -mag : mag);
  }
  // The counter runs through the whole picture. With largest_every at 10, blocks 10, 20 and so on
  // get one level of full magnitude; zero turns this off.
  if (recipe.largest_every && ++*block_counter % recipe.largest_every == 0) {
    v[rng() % count] = static_cast<int16_t>(rng() & 1 ? -recipe.max_level : recipe.max_level);
  }
  return v;
}

int count_nonzero(const std::vector<int16_t>& v) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }));
}

// Appends the levels up to the last non-zero one.
void append_trimmed(std::vector<int16_t>* out, const std::vector<int16_t>& v) {
  // The list 3, 0, -1, 0 appends 3, 0, -1. An all-zero block leaves last at -1 and appends
  // nothing, so the level lists hold no mark where a block was empty.
  int last = static_cast<int>(v.size()) - 1;
  while (last >= 0 && v[last] == 0) --last;
  out->insert(out->end(), v.begin(), v.begin() + (last + 1));
}

// Serves the blocks whose list is the same for both entropy coders; the 8x8 transform is the case
// where they differ.
void append_both(HarnessMb* mb, const std::vector<int16_t>& v) {
  append_trimmed(&mb->cavlc_levels, v);
  append_trimmed(&mb->cabac_levels, v);
}

// The luma blocks of the coded 8x8 quarters: four 4x4 blocks each, or one 8x8 block carried
// as four interleaved lists for CAVLC and as one list of 64 for CABAC.
void append_luma(std::mt19937& rng, const PictureRecipe& recipe, int* block_counter, HarnessMb* mb, int luma_cbp,
                 bool t8) {
  avcenc_mb_record& r = mb->rec;
  for (int b8 = 0; b8 < 4; ++b8) {
    // An uncoded quarter adds no levels and leaves its coefficient counts untouched.
    if (!(luma_cbp & (1 << b8))) continue;
    if (t8) {
      // A coded 8x8 block carries at least one level: CABAC has no flag for an empty one.
      auto v = random_block(rng, 64, recipe, block_counter);
      if (count_nonzero(v) == 0) v[rng() % 64] = 1;
      append_trimmed(&mb->cabac_levels, v);
      for (int k = 0; k < 4; ++k) {
        std::vector<int16_t> part(16);
        // List k takes every fourth level starting at k, so the level at position 9 of the 8x8
        // block becomes position 2 of list 1.
        for (int j = 0; j < 16; ++j) part[j] = v[4 * j + k];
        // Counts are stored by raster position while blocks are visited in coding order; coding
        // block 2, for instance, is raster block 4. Each of the four lists gets its own count.
        r.total_coeff[avcenc_luma_raster(b8 * 4 + k)] = static_cast<uint8_t>(count_nonzero(part));
        append_trimmed(&mb->cavlc_levels, part);
      }
    } else {
      for (int k = 0; k < 4; ++k) {
        auto v = random_block(rng, 16, recipe, block_counter);
        r.total_coeff[avcenc_luma_raster(b8 * 4 + k)] = static_cast<uint8_t>(count_nonzero(v));
        append_both(mb, v);
      }
    }
  }
}

// Chroma DC blocks for a chroma pattern of 1 or 2, and the AC blocks for 2.
void append_chroma(std::mt19937& rng, const PictureRecipe& recipe, int* block_counter, HarnessMb* mb, int chroma_cbp) {
  avcenc_mb_record& r = mb->rec;
  // Levels are appended in the order the syntax sends them: DC of Cb and Cr, then AC of Cb and Cr.
  // AC lists have 15 levels because the DC level is sent separately.
  if (chroma_cbp >= 1) {
    for (int c = 0; c < 2; ++c) {
      auto v = random_block(rng, 4, recipe, block_counter);
      r.total_coeff[AVCENC_BLK_CB_DC + c] = static_cast<uint8_t>(count_nonzero(v));
      append_both(mb, v);
    }
  }
  if (chroma_cbp == 2) {
    for (int c = 0; c < 2; ++c) {
      for (int b = 0; b < 4; ++b) {
        auto v = random_block(rng, 15, recipe, block_counter);
        r.total_coeff[(c ? AVCENC_BLK_CR_AC : AVCENC_BLK_CB_AC) + b] = static_cast<uint8_t>(count_nonzero(v));
        append_both(mb, v);
      }
    }
  }
}

// The list must not be empty, as its size is the divisor; callers start it with the DC mode, which
// is legal everywhere.
int pick(std::mt19937& rng, const std::vector<int>& options) { return options[rng() % options.size()]; }

// The predicted 4x4/8x8 mode from the neighbouring modes (2 where a neighbour is missing or
// not I_NxN).
int predicted_mode(int a, int b) { return std::min(a, b); }

}  // namespace

// Gives every macroblock pair its frame or field coding and makes the drawn records legal for it.
// The modes were drawn with raster neighbours, but in MBAFF order macroblocks 2p and 2p + 1 form
// pair p, so neighbour-dependent choices are replaced by DC. The height in macroblocks must be
// even.
void mbaff_fixup(Picture* pic) {
  const PictureRecipe& recipe = pic->recipe;
  const int w = recipe.width_mbs, pairs = w * recipe.height_mbs / 2;
  std::mt19937 rng(recipe.seed * 31u + 5u);
  std::vector<bool> field(static_cast<size_t>(pairs));
  for (int p = 0; p < pairs; ++p) {
    // Pairs beyond the recipe's list get a random choice from a generator with its own seed, so
    // the same recipe gives the same pairs.
    field[p] = p < static_cast<int>(recipe.pair_fields.size()) ? recipe.pair_fields[p] != 0 : (rng() & 1) != 0;
    const HarnessMb& top = pic->mbs[2 * p];
    const HarnessMb& bottom = pic->mbs[2 * p + 1];
    // A pair with both macroblocks skipped sends no field flag, so the decoder infers it from the
    // left or upper pair of the same slice. The record must agree, even against the recipe's list.
    // Pairs are visited in order, so both neighbours are already settled.
    if ((top.rec.flags & AVCENC_MB_SKIP) && (bottom.rec.flags & AVCENC_MB_SKIP)) {
      const bool left = p % w > 0 && pic->slice_of[2 * (p - 1)] == pic->slice_of[2 * p];
      const bool up = p >= w && pic->slice_of[2 * (p - w)] == pic->slice_of[2 * p];
      field[p] = zandu::avc::mbaff_inferred_field(left, left && field[p - 1], up, up && field[p - w]);
    }
    const int p_offset = recipe.slice_type == 0 ? 6 : recipe.slice_type == 1 ? 23 : 0;
    for (int k = 0; k < 2; ++k) {
      HarnessMb& mb = pic->mbs[2 * p + k];
      avcenc_mb_record& r = mb.rec;
      const bool was_field = (r.flags & AVCENC_MB_FIELD) != 0;
      r.flags = (r.flags & ~uint32_t{AVCENC_MB_FIELD}) | (field[p] ? uint32_t{AVCENC_MB_FIELD} : 0u);
      // Applies when the flag turns on here: frame reference 1 becomes 2 in the top and 3 in the
      // bottom macroblock. A record that was already field coded would otherwise be doubled twice.
      // Skipped and direct macroblocks carry neither flag and keep their references.
      if ((r.flags & (AVCENC_MB_INTER | AVCENC_MB_INTER_8X8)) && field[p] && !was_field) {
        // Field macroblocks index fields: the bottom one takes the second field of each frame.
        for (auto& list : r.motion)
          for (auto& m : list)
            if (m.ref >= 0) m.ref = static_cast<int8_t>(2 * m.ref + k);
      }
      if (!(r.flags & (AVCENC_MB_I_NXN | AVCENC_MB_I_16X16))) continue;
      // DC is the chroma mode that needs no neighbour, so it stays legal whichever pairs surround
      // this one.
      r.intra_chroma_pred_mode = 0;
      if (r.flags & AVCENC_MB_I_16X16) {
        // Takes the type apart into prediction mode, chroma pattern and AC flag, and puts it back
        // with mode 2. In a P slice, type 28 gives v = 21, chroma pattern 2 with AC, and becomes 6
        // + 1 + 2 + 8 + 12 = 29.
        const int v = r.mb_type - p_offset - 1;
        r.mb_type = static_cast<uint8_t>(p_offset + 1 + 2 + 4 * ((v / 4) % 3) + 12 * (v / 12));
      } else {
        // Chosen and predicted mode are both set to DC. With all I_NxN macroblocks at mode 2 the
        // prediction is 2 for any neighbour, present or missing.
        for (auto& m : r.intra_modes) m[0] = m[1] = 2;
        std::fill(std::begin(mb.modes4), std::end(mb.modes4), uint8_t{2});
      }
    }
  }
}

// All random values come from one generator in a fixed order, so a seed reproduces the picture.
// Adding or moving a draw changes everything drawn after it for the same seed.
Picture make_picture(const PictureRecipe& recipe) {
  Picture pic;
  pic.recipe = recipe;
  const int total = recipe.width_mbs * recipe.height_mbs;
  pic.mbs.resize(total);
  pic.slice_of.assign(total, 0);
  for (int i = 0; i < total; ++i) {
    int s = 0;
    for (size_t k = 0; k < recipe.slice_starts.size(); ++k) {
      // The last start not above the address wins, so the starts must ascend. With starts 0 and 6,
      // macroblock 5 is in slice 0 and macroblock 6 in slice 1.
      if (i >= recipe.slice_starts[k]) s = static_cast<int>(k);
    }
    pic.slice_of[i] = s;
  }
  std::mt19937 rng(recipe.seed);
  int block_counter = 0;
  for (int i = 0; i < total; ++i) {
    HarnessMb& mb = pic.mbs[i];
    avcenc_mb_record& r = mb.rec;
    const Neighbours n = neighbours_of(pic, i);
    // An explicit list needs one kind for each macroblock. Otherwise P slices draw from the first
    // nine kinds and other slices from the first four; for B slices that draw is made and then
    // replaced below.
    MbKind kind =
        recipe.kinds.empty() ? static_cast<MbKind>(rng() % (recipe.slice_type == 0 ? 9 : 4)) : recipe.kinds[i];
    if (recipe.kinds.empty() && recipe.slice_type == 1) {
      // B pictures: intra kinds, skips and every B kind.
      static constexpr MbKind kB[] = {MbKind::pcm, MbKind::i16, MbKind::i4, MbKind::i8, MbKind::skip,
                                      MbKind::b_direct, MbKind::b16x16, MbKind::b16x8, MbKind::b8x16, MbKind::b8x8};
      kind = kB[rng() % std::size(kB)];
    }
    // The 8x8 transform needs the High profile, so without it the macroblock falls back to 4x4
    // prediction.
    if (kind == MbKind::i8 && !recipe.high) kind = MbKind::i4;
    // Intra types of P and B slices follow the inter ones (P: and the skip's 1).
    const int p_offset = recipe.slice_type == 0 ? 6 : recipe.slice_type == 1 ? 23 : 0;
    r.address = i;
    // The slice number sits in the upper 16 bits of the flags, above the macroblock flags.
    r.flags = (static_cast<uint32_t>(pic.slice_of[i]) << 16) | (recipe.field ? uint32_t{AVCENC_MB_FIELD} : 0u);
    // With qp_steps the QP jumps between 51 and 0 from one macroblock to the next, the two ends of
    // the 8-bit range.
    r.qp = static_cast<int8_t>(recipe.qp_steps ? (i % 2 ? 0 : 51) : recipe.qp);
    // Mode 2 is what a neighbour must read from a macroblock that is not I_NxN; only the I_NxN
    // branch overwrites it.
    std::fill(std::begin(mb.modes4), std::end(mb.modes4), 2);
    for (auto& list : r.motion) {
      // Reference -1 marks a list that is not used; the branches below fill in the lists they
      // predict from.
      for (auto& m : list) m = {0, 0, -1, 0};
    }
    // A skipped macroblock refers to entry 0 of list 0 with a zero vector and adds no levels.
    if (kind == MbKind::skip) {
      r.flags |= AVCENC_MB_SKIP;
      for (auto& m : r.motion[0]) m.ref = 0;
      continue;
    }
    // Depends on the order of MbKind: intra kinds and skip come before p16x16, and the B kinds
    // follow the P ones from b_direct on. The distance from the first shape is then 0 for 16x16, 1
    // for 16x8, 2 for 8x16 and 3 for 8x8. For b_direct the shape is not used.
    if (kind >= MbKind::p16x16) {
      const bool b_kind = kind >= MbKind::b_direct;
      const int shape = b_kind ? static_cast<int>(kind) - static_cast<int>(MbKind::b16x16)
                               : static_cast<int>(kind) - static_cast<int>(MbKind::p16x16);
      if (kind == MbKind::b_direct) {
        r.flags |= AVCENC_MB_DIRECT;
        r.mb_type = 0;
      } else {
        r.flags |= shape == 3 ? AVCENC_MB_INTER_8X8 : AVCENC_MB_INTER;
        r.partition = static_cast<uint8_t>(shape);
        // Each partition's reference and difference on all of its 8x8 blocks; B partitions
        // predict from list 0, list 1 or both.
        int blocks[4];
        const int n = avcenc_partition_blocks(shape, blocks);
        // A bit mask: 1 is list 0, 2 is list 1 and 3 is both. P partitions stay at 1.
        int lists[4] = {1, 1, 1, 1};
        for (int k = 0; k < n; ++k) {
          if (b_kind) lists[k] = 1 + static_cast<int>(rng() % 3);
          for (int list = 0; list < 2; ++list) {
            if (!(lists[k] & (1 << list))) continue;
            const int8_t ref = static_cast<int8_t>(rng() % (list ? recipe.refs1 : recipe.refs));
            int16_t d[2];
            for (auto& c : d) {
              // Four differences in five are at most 5 in magnitude; the rest reach up to max_mvd.
              const int mag = rng() % 5 ? static_cast<int>(rng() % 6) : static_cast<int>(rng() % (recipe.max_mvd + 1));
              c = static_cast<int16_t>(rng() & 1 ? -mag : mag);
            }
            for (int b = 0; b < 4; ++b) {
              // Spreads the partition's values over its 8x8 blocks. A 16x8 partition matches by
              // row and an 8x16 one by column, so the right-hand 8x16 partition fills blocks 1 and
              // 3.
              const bool in = shape == 0 || (shape == 1 && (b >> 1) == (blocks[k] >> 1)) ||
                              (shape == 2 && (b & 1) == (blocks[k] & 1)) || (shape == 3 && b == blocks[k]);
              if (!in) continue;
              r.motion[list][b].ref = ref;
              r.mvd[list][b][0] = d[0];
              r.mvd[list][b][1] = d[1];
            }
          }
        }
        // The record numbers P types from 1, since 0 is left to the skip. B 8x8 is type 22; the
        // other B types depend on the lists of both partitions, and a single partition passes its
        // own twice.
        r.mb_type = static_cast<uint8_t>(!b_kind ? shape + 1
                                         : shape == 3 ? 22
                                                      : avcenc_b_mb_type(shape, lists[0], n > 1 ? lists[1] : lists[0]));
      }
      // Drawn even when the recipe fixes the pattern, so that this choice alone does not shift the
      // draws that follow.
      const int drawn_cbp = static_cast<int>(rng() % 16);
      const int luma_cbp = recipe.inter_luma_cbp >= 0 ? recipe.inter_luma_cbp : drawn_cbp, chroma_cbp = static_cast<int>(rng() % 3);
      r.coded_block_pattern = static_cast<uint8_t>(luma_cbp | (chroma_cbp << 4));
      // The transform flag is sent only when luma is coded, so an empty luma pattern must not set
      // it.
      const bool t8 = recipe.high && luma_cbp && (rng() & 1);
      if (t8) r.flags |= AVCENC_MB_T8X8;
      append_luma(rng, recipe, &block_counter, &mb, luma_cbp, t8);
      append_chroma(rng, recipe, &block_counter, &mb, chroma_cbp);
      continue;
    }
    if (kind == MbKind::pcm) {
      r.flags |= AVCENC_MB_I_PCM;
      r.mb_type = static_cast<uint8_t>(25 + p_offset);
      // These are samples rather than coefficients: 256 luma, 64 Cb and 64 Cr, in the order
      // pcm_frame reads them. They are stored untrimmed, so zero samples at the end are kept.
      for (int k = 0; k < 384; ++k) mb.cavlc_levels.push_back(static_cast<int16_t>(rng() & 255));
      mb.cabac_levels = mb.cavlc_levels;
      continue;
    }
    // Chroma prediction: DC always, horizontal with a left neighbour, vertical with an upper one.
    std::vector<int> chroma_modes{0};
    if (n.left) chroma_modes.push_back(1);
    if (n.up) chroma_modes.push_back(2);
    // Plane prediction reads the corner sample too, so all three neighbours must be present.
    if (n.left && n.up && n.up_left) chroma_modes.push_back(3);
    r.intra_chroma_pred_mode = static_cast<uint8_t>(pick(rng, chroma_modes));
    const int chroma_cbp = static_cast<int>(rng() % 3);

    if (kind == MbKind::i16) {
      // Luma 16x16 numbers its modes differently from chroma: 0 is vertical, 1 horizontal, 2 DC
      // and 3 plane.
      std::vector<int> modes{2};
      if (n.up) modes.push_back(0);
      if (n.left) modes.push_back(1);
      if (n.left && n.up && n.up_left) modes.push_back(3);
      const int pred = pick(rng, modes);
      const bool ac = rng() & 1;
      r.flags |= AVCENC_MB_I_16X16;
      r.mb_type = static_cast<uint8_t>(1 + pred + 4 * chroma_cbp + (ac ? 12 : 0) + p_offset);
      // The luma pattern can only be all or nothing here, because the type has a single AC flag
      // for the whole macroblock.
      r.coded_block_pattern = static_cast<uint8_t>((ac ? 15 : 0) | (chroma_cbp << 4));
      // The DC block is drawn whether or not AC levels follow, and must come first in the lists.
      auto dc = random_block(rng, 16, recipe, &block_counter);
      r.total_coeff[AVCENC_BLK_LUMA_DC] = static_cast<uint8_t>(count_nonzero(dc));
      append_both(&mb, dc);
      if (ac) {
        for (int b = 0; b < 16; ++b) {
          auto v = random_block(rng, 15, recipe, &block_counter);
          r.total_coeff[avcenc_luma_raster(b)] = static_cast<uint8_t>(count_nonzero(v));
          append_both(&mb, v);
        }
      }
    } else {
      const bool t8 = kind == MbKind::i8;
      r.flags |= AVCENC_MB_I_NXN | (t8 ? uint32_t{AVCENC_MB_T8X8} : 0u);
      r.mb_type = static_cast<uint8_t>(p_offset);
      int luma_cbp = static_cast<int>(rng() % 16);
      // Modes block by block, each legal for what is above and to the left of it.
      auto mode_at = [&](int x4, int y4) -> int {  // -1 when not available
        if (x4 >= 0 && y4 >= 0) return mb.modes4[y4 * 4 + x4];
        if (x4 < 0) return n.left ? n.left->modes4[y4 * 4 + 3] : -1;
        return n.up ? n.up->modes4[12 + x4] : -1;
      };
      for (int b = 0; b < 16; b += t8 ? 4 : 1) {
        const int raster = avcenc_luma_raster(b);
        const int x4 = raster & 3, y4 = raster >> 2;
        // The neighbouring modes: the 4x4 blocks left of and above the block's first one
        // (for an 8x8 block those are blocks 1 and 2 of the neighbouring 8x8 blocks).
        const int ma = mode_at(x4 - 1, y4);
        const int mb_ = mode_at(x4, y4 - 1);
        const bool has_up = y4 > 0 || n.up;
        const bool has_left = x4 > 0 || n.left;
        const bool a_ok = ma >= 0, b_ok = mb_ >= 0;
        // The prediction is the smaller of the two modes, so 8 on the left and 1 above give 1. If
        // either neighbour is missing it is DC, whatever the other one holds.
        const int pred = (a_ok && b_ok) ? predicted_mode(ma, mb_) : 2;
        std::vector<int> options{2};
        // Modes 0, 3 and 7 read samples above the block, and 1 and 8 those to the left. Modes 4, 5
        // and 6 also need the corner sample and are not drawn.
        if (has_up) options.insert(options.end(), {0, 3, 7});
        if (has_left) options.insert(options.end(), {1, 8});
        const int mode = pick(rng, options);
        r.intra_modes[b][0] = static_cast<uint8_t>(mode);
        r.intra_modes[b][1] = static_cast<uint8_t>(pred);
        // Must be stored before the next block, whose prediction reads it. An 8x8 block fills all
        // four of its 4x4 positions.
        for (int k = 0; k < (t8 ? 4 : 1); ++k) mb.modes4[avcenc_luma_raster(b + k)] = static_cast<uint8_t>(mode);
      }
      r.coded_block_pattern = static_cast<uint8_t>(luma_cbp | (chroma_cbp << 4));
      append_luma(rng, recipe, &block_counter, &mb, luma_cbp, t8);
    }
    append_chroma(rng, recipe, &block_counter, &mb, chroma_cbp);
  }
  // Runs after the last macroblock, since it works on whole pairs and rewrites modes and
  // references drawn above.
  if (recipe.mbaff) mbaff_fixup(&pic);
  return pic;
}

void make_sets(const Picture& pic, const StreamOptions& opt, avcenc_sps* sps, avcenc_pps* pps) {
  *sps = avcenc_sps{};
  *pps = avcenc_pps{};
  // The 8x8 transform requires High and CABAC at least Main; everything else uses Baseline.
  sps->profile_idc = pic.recipe.high ? 100 : (opt.cabac ? 77 : 66);
  sps->constraint_set0_flag = sps->profile_idc == 66;
  sps->level_idc = 40;
  sps->chroma_format_idc = 1;
  // frame_num gets 4 bits, 0 to 15, and the picture order count below gets 6 bits, 0 to 63.
  // write_stream puts its picture counters in without reducing them, so long sequences need wider
  // fields through adjust_sets.
  sps->log2_max_frame_num_minus4 = 0;
  sps->log2_max_pic_order_cnt_lsb_minus4 = 2;
  sps->num_ref_frames = 1;
  sps->pic_width_in_mbs_minus1 = pic.recipe.width_mbs - 1;
  sps->pic_height_in_map_units_minus1 = pic.recipe.height_mbs - 1;
  sps->frame_mbs_only_flag = opt.fields || opt.field_pairs || pic.recipe.mbaff ? 0 : 1;
  if (pic.recipe.mbaff) {
    sps->mb_adaptive_frame_field_flag = 1;
    // When frame_mbs_only_flag is 0 a map unit is two macroblock rows, so an MBAFF picture of four
    // rows is written as 1. Field recipes already give the height of one field and need no
    // halving.
    sps->pic_height_in_map_units_minus1 = pic.recipe.height_mbs / 2 - 1;
  }
  // The standard requires this flag as soon as frame_mbs_only_flag is 0.
  sps->direct_8x8_inference_flag = 1;
  pps->entropy_coding_mode_flag = opt.cabac ? 1 : 0;
  pps->pic_init_qp_minus26 = 0;
  pps->deblocking_filter_control_present_flag = 1;
  pps->transform_8x8_mode_flag = pic.recipe.high ? 1 : 0;
  pps->weighted_pred_flag = opt.weights ? 1 : 0;
}

Stream write_stream(Picture pic, const StreamOptions& opt) { return write_stream(std::vector<Picture>{pic}, opt); }

Stream write_stream(const std::vector<Picture>& pics, const StreamOptions& opt) {
  // The first picture provides the size, the profile and the buffer space for the whole stream, so
  // the list must not be empty and all its pictures must match the first.
  const Picture& pic = pics.front();
  Stream result;
  avcenc_sps sps;
  avcenc_pps pps;
  make_sets(pic, opt, &sps, &pps);
  for (const Picture& p : pics) {
    // The reference count must cover the largest picture. B pictures add up both lists, so two and
    // one need three frames.
    sps.num_ref_frames = std::max(
        sps.num_ref_frames, p.recipe.slice_type == AVCENC_SLICE_B ? p.recipe.refs + p.recipe.refs1 : p.recipe.refs);
  }
  if (opt.adjust_sets) opt.adjust_sets(&sps, &pps);
  const size_t mbs = pic.mbs.size();
  // Room for the largest levels: under 3200 bytes a macroblock even then (a slice that does not
  // fit is reported, never written past its buffer).
  std::vector<uint8_t> rbsp_buf(4096 + mbs * 3200), out_buf(2 * rbsp_buf.size() * (opt.fields ? 2 : pics.size()) + 4096);
  // rbsp collects the payload of one NAL unit, and avcenc_nal_write carries it over to out; rbsp
  // then serves for the next unit.
  avcenc_bitwriter rbsp, out;
  avcenc_bitwriter_attach(&out, out_buf.data(), out_buf.size());
  avcenc_bitwriter_attach(&rbsp, rbsp_buf.data(), rbsp_buf.size());
  avcenc_sps_write(&rbsp, &sps);
  avcenc_nal_write(&rbsp, &out, AVCENC_NAL_SPS, 3, 0, 1);
  avcenc_pps_write(&rbsp, &sps, &pps);
  avcenc_nal_write(&rbsp, &out, AVCENC_NAL_PPS, 3, 0, 1);
  if (opt.before_slices) {
    for (uint8_t b : opt.before_slices(sps, pps)) avcenc_put_bits(8, &out, b);
  }

  // Coded pictures: the two fields of the first picture, or every picture as a frame.
  const int pictures = opt.fields ? 2 : static_cast<int>(pics.size());
  for (int k = 0; k < pictures; ++k) {
    const Picture& pic = pics[opt.fields ? 0 : k];
    const bool field = opt.fields || opt.field_pairs;
    const int f = opt.fields ? k : opt.field_pairs ? k & 1 : 0;
    Picture work = pic;  // the writers update records (QPs, counts); each picture starts afresh
    // Only the first coded picture is an IDR. In field coding the second field therefore goes out
    // as an ordinary slice.
    const uint32_t nal_type = k == 0 ? AVCENC_NAL_IDR : AVCENC_NAL_SLICE;
    const int32_t slice_type = pic.recipe.slice_type;
    const int refs = slice_type == AVCENC_SLICE_I ? 1 : pic.recipe.refs;
    const int refs1 = slice_type == AVCENC_SLICE_B ? pic.recipe.refs1 : 1;
    if (opt.before_picture) {
      for (uint8_t b : opt.before_picture(k, sps)) avcenc_put_bits(8, &out, b);
    }
    for (size_t slice = 0; slice < pic.recipe.slice_starts.size(); ++slice) {
      const int first = pic.recipe.slice_starts[slice];
      const int last =
          slice + 1 < pic.recipe.slice_starts.size() ? pic.recipe.slice_starts[slice + 1] : static_cast<int>(mbs);
      avcenc_slice_header sh{};
      sh.sps = &sps;
      sh.pps = &pps;
      // In MBAFF the header counts pairs, so slice starts must be even there.
      sh.first_mb_in_slice = pic.recipe.mbaff ? first / 2 : first;
      sh.slice_type = slice_type;
      // Two fields of one frame share a frame number. For k = 3 a frame stream writes number 3,
      // while field pairs write 1, the second frame.
      sh.frame_num = opt.fields ? 0 : opt.field_pairs ? k / 2 : k;
      sh.field_pic_flag = field ? 1 : 0;
      sh.bottom_field_flag = f;
      // Frames step by 2 and fields by 1, so k = 3 gives 6 for a frame and 3 in a field pair. A
      // recipe value of zero or more replaces both, except when one picture is written as two
      // fields.
      sh.pic_order_cnt_lsb = opt.fields ? f : pic.recipe.poc >= 0 ? pic.recipe.poc : opt.field_pairs ? k : 2 * k;
      sh.num_ref_idx_active_override_flag = refs > 1 || refs1 > 1;
      sh.num_ref_idx_l0_active_minus1 = refs - 1;
      sh.num_ref_idx_l1_active_minus1 = refs1 - 1;
      sh.direct_spatial_mv_pred_flag = 1;
      if (slice_type == AVCENC_SLICE_P && opt.reorder) {
        // Entry i is frame_num k - 1 - i; each predicts from the one before, starting at k.
        sh.ref_pic_list_reordering_flag_l0 = 1;
        for (int i = 0; i < refs; ++i) {
          sh.reordering_of_pic_nums_idc_l0[i] = 0;
          sh.abs_diff_pic_num_minus1_l0[i] = 0;
        }
      }
      if (slice_type == AVCENC_SLICE_P && opt.weights) {
        sh.luma_log2_weight_denom = 5;
        sh.chroma_log2_weight_denom = 0;
        for (int i = 0; i < refs; ++i) {
          sh.luma_weight_flag[0][i] = 1;
          // With a denominator exponent of 5 the neutral weight is 32, so the entries get 28, 31,
          // 34 and so on. Chroma uses exponent 0, where weight 1 is neutral and only the offsets
          // act.
          sh.luma_weight[0][i] = 28 + 3 * i;
          sh.luma_offset[0][i] = 2 - i;
          sh.chroma_weight_flag[0][i] = i & 1;
          sh.cb_weight[0][i] = 1;
          sh.cr_weight[0][i] = 1;
          sh.cb_offset[0][i] = -3;
          sh.cr_offset[0][i] = 4;
        }
      }
      // Relative to 26, because the picture set leaves pic_init_qp_minus26 at zero.
      sh.slice_qp_delta = pic.recipe.qp - 26;
      sh.disable_deblocking_filter_idc = opt.deblocking_idc;
      sh.slice_alpha_c0_offset_div2 = opt.alpha_div2;
      sh.slice_beta_offset_div2 = opt.beta_div2;
      // Called after every field is filled in, so a test can override any of them before the
      // header is written.
      if (opt.adjust_header) opt.adjust_header(k, &sh);
      avcenc_slice_header_write(&rbsp, &sh, nal_type, 3);
      avcenc_mb_writer_state st;
      st.sps = &sps;
      st.pps = &pps;
      st.slice_type = slice_type;
      st.num_ref_idx_active[0] = refs;
      st.num_ref_idx_active[1] = refs1;
      st.writer = &rbsp;
      // Must follow the slice header, because the macroblock data continues in the same payload.
      // The starting QP is the one the header announced.
      avcenc_slice_entropy_start(&st, pic.recipe.qp);
      for (int i = first; i < last; ++i) {
        HarnessMb& mb = work.mbs[i];
        st.mb = &mb.rec;
        if (pic.recipe.mbaff) {
          // The pairs beside and above, in the same slice.
          const int w = pic.recipe.width_mbs, p = i / 2;
          // Yields both macroblocks of a pair or two nulls. The callers pass -1 at the picture
          // edge, and pairs of another slice count as missing.
          auto pair = [&](int q, const avcenc_mb_record** out) {
            const bool ok = q >= 0 && work.slice_of[2 * q] == work.slice_of[i];
            out[0] = ok ? &work.mbs[2 * q].rec : nullptr;
            out[1] = ok ? &work.mbs[2 * q + 1].rec : nullptr;
          };
          st.mbaff = true;
          pair(p % w > 0 ? p - 1 : -1, st.pair_left);
          pair(p >= w ? p - w : -1, st.pair_up);
          st.pair_top = (i & 1) ? &work.mbs[i - 1].rec : nullptr;
        } else {
          const Neighbours n = neighbours_of(work, i);
          // Neighbours come from the working copy, so the writers see the QPs and counts they
          // updated in earlier macroblocks.
          st.left = n.left ? &n.left->rec : nullptr;
          st.up = n.up ? &n.up->rec : nullptr;
        }
        const auto& levels = opt.cabac ? mb.cabac_levels : mb.cavlc_levels;
        st.levels = levels.data();
        st.levels_end = levels.data() + levels.size();
        if (opt.before_mb) opt.before_mb(&st);
        const int32_t bits = opt.cabac ? avcenc_cabac_mb_write(&st) : avcenc_cavlc_mb_write(&st);
        if (opt.after_mb) opt.after_mb(&st, bits);
        // The first error is kept and writing goes on, so a later failure cannot hide the cause.
        if (bits < 0 && result.result == 0) result.result = bits;
        // A macroblock must use up exactly its own levels; anything left over means that the
        // record and its level list disagree.
        if (st.levels != st.levels_end && result.result == 0) result.result = AVCENC_MB_BAD_LEVELS;
      }
      const uint32_t min_payload = avcenc_slice_entropy_finish(&st);
      // Reported as -100 when no earlier error was noted.
      if (avcenc_nal_write(&rbsp, &out, nal_type, 3, min_payload, 1) != AVCENC_BITS_OK && result.result == 0) {
        result.result = -100;
      }
    }
    // Cleared for every picture, so the caller receives the records of the last one, as the
    // writers left them.
    result.records.clear();
    for (const HarnessMb& mb : work.mbs) result.records.push_back(mb.rec);
  }
  result.bytes.assign(out.begin, out.cur);

  return result;
}

// Reads 384 samples from every macroblock, so the picture must be all PCM; other kinds have
// shorter lists. The result is planar 4:2:0: luma, then Cb and Cr at a quarter of its size each.
// With fields the same picture fills both, which doubles the height.
std::vector<uint8_t> pcm_frame(const Picture& pic, bool fields) {
  const int w = pic.recipe.width_mbs * 16;
  const int h = pic.recipe.height_mbs * 16 * (fields ? 2 : 1);
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3 / 2);
  for (int f = 0; f < (fields ? 2 : 1); ++f) {
    for (size_t i = 0; i < pic.mbs.size(); ++i) {
      const auto& s = pic.mbs[i].cavlc_levels;
      int mx = static_cast<int>(i) % pic.recipe.width_mbs, my = static_cast<int>(i) / pic.recipe.width_mbs;
      auto row_of = [&](int y) { return fields ? 2 * y + f : y; };
      if (pic.recipe.mbaff) {
        // Pair order: a frame pair's macroblocks one above the other, a field pair's lines
        // interleaved.
        const int p = static_cast<int>(i) / 2, bottom = static_cast<int>(i) & 1;
        const bool field = (pic.mbs[i].rec.flags & AVCENC_MB_FIELD) != 0;
        mx = p % pic.recipe.width_mbs;
        const int py = p / pic.recipe.width_mbs;
        for (int y = 0; y < 16; ++y) {
          const int row = 32 * py + (field ? 2 * y + bottom : 16 * bottom + y);
          for (int x = 0; x < 16; ++x) frame[static_cast<size_t>(row) * w + mx * 16 + x] = static_cast<uint8_t>(s[y * 16 + x]);
        }
        for (int c = 0; c < 2; ++c) {
          uint8_t* plane = frame.data() + static_cast<size_t>(w) * h + static_cast<size_t>(c) * (w / 2) * (h / 2);
          for (int y = 0; y < 8; ++y) {
            // The same rule at half height: a pair covers 16 chroma rows.
            const int row = 16 * py + (field ? 2 * y + bottom : 8 * bottom + y);
            for (int x = 0; x < 8; ++x) plane[static_cast<size_t>(row) * (w / 2) + mx * 8 + x] = static_cast<uint8_t>(s[256 + c * 64 + y * 8 + x]);
          }
        }
        continue;
      }
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) frame[static_cast<size_t>(row_of(my * 16 + y)) * w + mx * 16 + x] = static_cast<uint8_t>(s[y * 16 + x]);
      }
      for (int c = 0; c < 2; ++c) {
        uint8_t* plane = frame.data() + static_cast<size_t>(w) * h + static_cast<size_t>(c) * (w / 2) * (h / 2);
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            // Cb samples start at index 256 of the list and Cr samples at 320.
            plane[static_cast<size_t>(row_of(my * 8 + y)) * (w / 2) + mx * 8 + x] = static_cast<uint8_t>(s[256 + c * 64 + y * 8 + x]);
          }
        }
      }
    }
  }
  return frame;
}

}  // namespace avcenc::harness
