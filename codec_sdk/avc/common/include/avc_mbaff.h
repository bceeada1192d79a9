// Neighbouring locations in macroblock-adaptive frames: for a location (xN, yN) relative to
// the upper-left sample of the current macroblock, which macroblock pair holds it, which
// member of that pair (top or bottom), and the row yM inside that member. Pure table logic,
// shared by the decoder and the encoder.
#pragma once

namespace zandu::avc {

// The pair a location falls in, relative to the current pair.
enum mbaff_pair : int {
  MBAFF_CURRENT = 0,  // the current macroblock itself (or the top one of its pair, see below)
  MBAFF_A,            // left pair
  MBAFF_B,            // above pair
  MBAFF_C,            // above-right pair
  MBAFF_D,            // above-left pair
  MBAFF_NONE,         // not available
};

struct mbaff_location {
  int pair;    // mbaff_pair
  int bottom;  // 1: the bottom member of the pair (for MBAFF_CURRENT: the top macroblock of
               // the current pair when 0 and the current one is the bottom macroblock)
  int y;       // row yM in that macroblock, 0..max_h - 1
};

// The position of neighbour pair `pair` (A, B, C or D) relative to the current pair, in pairs;
// (0, 0) for the current pair and for none.
struct mbaff_pair_step {
  int dx, dy;
};
constexpr mbaff_pair_step mbaff_pair_offset(int pair) {
  switch (pair) {
    case MBAFF_A: return {-1, 0};
    case MBAFF_B: return {0, -1};
    case MBAFF_C: return {1, -1};
    case MBAFF_D: return {-1, -1};
    default: return {0, 0};
  }
}

// cur_frame: the current macroblock is a frame macroblock; cur_top: it is the top one of its
// pair; xN in -1..max_w, yN in -1..max_h - 1; nb_field(pair) tells whether that pair is a field
// pair (asked only for the pair the location falls in). max_h is 16 for luma, 8 for 4:2:0
// chroma.
template <class FieldOf>
constexpr mbaff_location mbaff_neighbour(bool cur_frame, bool cur_top, int xN, int yN, int max_w, int max_h,
                                         FieldOf nb_field) {
  mbaff_location out{MBAFF_NONE, 0, 0};
  int ym = yN;
  if (yN > max_h - 1) return out;
  if (xN >= 0 && xN < max_w && yN >= 0) return {MBAFF_CURRENT, cur_top ? 0 : 1, yN};
  if (xN > max_w - 1 && yN >= 0) return out;
  if (xN < 0 && yN >= 0) {  // left pair
    const bool f = nb_field(MBAFF_A);
    out.pair = MBAFF_A;
    if (cur_frame) {
      if (cur_top) {
        if (!f) { out.bottom = 0; ym = yN; }
        else { out.bottom = yN & 1; ym = yN >> 1; }
      } else {
        if (!f) { out.bottom = 1; ym = yN; }
        else { out.bottom = yN & 1; ym = (yN + max_h) >> 1; }
      }
    } else {
      if (cur_top) {
        if (!f) {
          if (yN < max_h / 2) { out.bottom = 0; ym = yN << 1; }
          else { out.bottom = 1; ym = (yN << 1) - max_h; }
        } else { out.bottom = 0; ym = yN; }
      } else {
        if (!f) {
          if (yN < max_h / 2) { out.bottom = 0; ym = (yN << 1) + 1; }
          else { out.bottom = 1; ym = (yN << 1) + 1 - max_h; }
        } else { out.bottom = 1; ym = yN; }
      }
    }
    out.y = ym;
    return out;
  }
  // yN < 0
  if (xN < 0) {  // above-left
    if (cur_frame) {
      if (cur_top) { out = {MBAFF_D, 1, yN}; }
      else {
        // A field pair: the row beside the corner, in its bottom field.
        const bool f = nb_field(MBAFF_A);
        out = f ? mbaff_location{MBAFF_A, 1, (yN + max_h) >> 1} : mbaff_location{MBAFF_A, 0, yN};
      }
    } else {
      if (cur_top) {
        const bool f = nb_field(MBAFF_D);
        out = f ? mbaff_location{MBAFF_D, 0, yN} : mbaff_location{MBAFF_D, 1, 2 * yN};
      } else {
        out = {MBAFF_D, 1, yN};
      }
    }
  } else if (xN < max_w) {  // above
    if (cur_frame) {
      out = cur_top ? mbaff_location{MBAFF_B, 1, yN} : mbaff_location{MBAFF_CURRENT, 0, yN};
    } else if (cur_top) {
      const bool f = nb_field(MBAFF_B);
      out = f ? mbaff_location{MBAFF_B, 0, yN} : mbaff_location{MBAFF_B, 1, 2 * yN};
    } else {
      out = {MBAFF_B, 1, yN};
    }
  } else {  // above-right
    if (cur_frame) {
      if (!cur_top) return out;
      out = {MBAFF_C, 1, yN};
    } else if (cur_top) {
      const bool f = nb_field(MBAFF_C);
      out = f ? mbaff_location{MBAFF_C, 0, yN} : mbaff_location{MBAFF_C, 1, 2 * yN};
    } else {
      out = {MBAFF_C, 1, yN};
    }
  }
  out.y = (out.y + max_h) % max_h;
  return out;
}

// The field decoding flag of a pair whose two macroblocks are skipped: the left pair's when
// it is available, else the above pair's, else frame.
constexpr bool mbaff_inferred_field(bool left_available, bool left_field, bool above_available, bool above_field) {
  return left_available ? left_field : above_available ? above_field : false;
}

}  // namespace zandu::avc
