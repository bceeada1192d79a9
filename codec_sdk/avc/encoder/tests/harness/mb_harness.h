// Test pictures made of macroblock records: I_PCM, Intra 16x16, Intra 4x4 and 8x8 macroblocks
// with random prediction modes legal for their neighbours, random and largest levels and QP
// steps, split into slices; and the writing of such a picture as an elementary stream (SPS,
// PPS, slices) through the encoder's own writers, with CAVLC or CABAC.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "syntax/mb_writer.h"
#include "syntax/parameter_sets.h"
#include "syntax/slice_header.h"

namespace avcenc::harness {

enum class MbKind { pcm, i16, i4, i8, skip, p16x16, p16x8, p8x16, p8x8, b_direct, b16x16, b16x8, b8x16, b8x8 };

struct HarnessMb {
  avcenc_mb_record rec{};
  std::vector<int16_t> cavlc_levels;  // the level stream of the CAVLC writer
  std::vector<int16_t> cabac_levels;  // the same levels, 8x8 blocks as one list
  uint8_t modes4[16] = {};            // luma prediction mode of each 4x4 block by raster index (2 when not I_NxN)
};

struct PictureRecipe {
  int width_mbs = 4;
  int height_mbs = 3;                  // of the picture (a field's height when fields)
  std::vector<MbKind> kinds;           // per macroblock; empty: random kinds
  std::vector<int> slice_starts{0};    // first macroblock of each slice
  int max_level = 40;                  // largest level magnitude drawn
  int largest_every = 0;               // every n-th block carries a level of max_level (0: none)
  int qp = 26;
  bool qp_steps = false;               // QPs jump between 0 and 51 from one macroblock to the next
  bool field = false;                  // macroblocks of a field picture
  // An MBAFF frame: records in pair order (address 2·pair for the top macroblock, + 1 for the
  // bottom one; `height_mbs` even, slices start at pairs), each pair a frame or a field pair
  // (`pair_fields`, or drawn); intra macroblocks take DC prediction (legal whatever the pair
  // neighbours), and a pair of two skipped macroblocks the inferred field flag.
  bool mbaff = false;
  std::vector<int> pair_fields;
  bool high = true;                    // High profile (8x8 transform allowed)
  int slice_type = 2;                  // 2 I, 0 P, 1 B (random kinds then include inter and skip)
  int refs = 1;                        // active list-0 references of a P or B picture
  int refs1 = 1;                       // active list-1 references of a B picture
  int poc = -1;                        // pic_order_cnt_lsb of a frame (-1: twice its position)
  int max_mvd = 40;                    // largest vector difference component drawn
  int inter_luma_cbp = -1;             // luma coded_block_pattern of inter macroblocks (-1: random)
  uint32_t seed = 1;
};

struct Picture {
  PictureRecipe recipe;
  std::vector<HarnessMb> mbs;
  std::vector<int> slice_of;  // slice number of each macroblock
};

Picture make_picture(const PictureRecipe& recipe);
// The MBAFF form of a picture's records (make_picture applies it; call it again after records
// change): field flags by pair, DC intra prediction, the inferred flag on skipped pairs.
void mbaff_fixup(Picture* pic);

struct StreamOptions {
  bool cabac = false;
  int deblocking_idc = 1;
  int alpha_div2 = 0;
  int beta_div2 = 0;
  bool fields = false;  // two field pictures (top, bottom) of the same records, else one frame
  // Pictures in pairs as the top and bottom fields of one frame each (their recipes' `field`
  // set, `poc` each field's own count); the first field of the first pair an IDR picture.
  bool field_pairs = false;
  bool weights = false;  // P slices carry explicit weights (weighted_pred_flag 1)
  bool reorder = false;  // P slices restate list 0 (descending frame_num) as modifications
  // Changes to the parameter sets before they are written.
  std::function<void(avcenc_sps*, avcenc_pps*)> adjust_sets;
  // Units (with start codes) written between the PPS and the first slice, given the sets.
  std::function<std::vector<uint8_t>(const avcenc_sps&, const avcenc_pps&)> before_slices;
  // Units (with start codes) written before the slices of coded picture k (after
  // `before_slices` for the first), given the sets.
  std::function<std::vector<uint8_t>(int k, const avcenc_sps&)> before_picture;
  // Changes to each slice header of coded picture k before it is written.
  std::function<void(int k, avcenc_slice_header*)> adjust_header;
  // Called with the writer state set up for each macroblock, before it is written.
  std::function<void(avcenc_mb_writer_state*)> before_mb;
  // Called after each macroblock with what the writer answered.
  std::function<void(avcenc_mb_writer_state*, int32_t)> after_mb;
};

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<avcenc_mb_record> records;  // as the writers left them (QPs, block counts)
  int32_t result = 0;  // the first negative macroblock result, else 0
};

// SPS and PPS for the picture (frame size, fields, profile, entropy mode).
void make_sets(const Picture& pic, const StreamOptions& opt, avcenc_sps* sps, avcenc_pps* pps);
// The whole stream: SPS, PPS and every slice of one frame or two fields.
Stream write_stream(Picture pic, const StreamOptions& opt);
// SPS, PPS and the pictures in order as frames: the first an IDR picture, every later one a
// reference picture (P pictures predict from the ones before).
Stream write_stream(const std::vector<Picture>& pics, const StreamOptions& opt);

// The luma and chroma samples of an all-I_PCM picture as a yuv420p frame.
std::vector<uint8_t> pcm_frame(const Picture& pic, bool fields);

}  // namespace avcenc::harness
