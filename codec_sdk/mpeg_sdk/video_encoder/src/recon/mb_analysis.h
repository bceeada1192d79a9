// Macroblock analysis: the macroblock record shared by motion search, rate control and
// coding; the activity and dct_type decision; block extraction for the coder; and the
// intra re-decision of predicted macroblocks.
#pragma once

#include <cstdint>

struct venc_encoder;
struct venc_picture_worker;

// Type flags of a macroblock record (the macroblock_type flags of the syntax).
enum : uint8_t {
  VENC_MB_INTRA = 0x1,
  VENC_MB_PATTERN = 0x2,
  VENC_MB_BACKWARD = 0x4,
  VENC_MB_FORWARD = 0x8,
  VENC_MB_QUANT = 0x10,
};
// Motion types.
enum : uint8_t { VENC_MOTION_FIELD = 1, VENC_MOTION_FRAME = 2, VENC_MOTION_DUAL_PRIME = 3 };
// Quantiser value that marks an emergency macroblock (coded as a plain repeat).
constexpr uint16_t VENC_EMERGENCY_QUANT = 128;

// One record per macroblock, in raster order.
struct venc_macroblock {
  uint16_t coded_bits;   // bits of the macroblock's coded form in a copied picture
  uint8_t skipped;       // 1: skipped in the stream; 2: decided before motion search
  uint8_t type;          // VENC_MB_* flags
  uint8_t motion_type;   // 1 field, 2 frame, 3 dual prime
  uint8_t dct_type;      // 1 field DCT, 0 frame DCT
  uint16_t quantiser;    // quantiser_scale; VENC_EMERGENCY_QUANT marks an emergency macroblock
  uint16_t cbp;          // bit (blocks - 1 - k) set when block k has coefficients
  // Vectors in half samples, frame units: [r][s][t] for first/second, forward/backward,
  // horizontal/vertical, i.e. first forward (x, y), first backward, second forward, second backward.
  int16_t mv[8];
  uint8_t field_select[4];  // same order as the vectors
  int16_t dmv[2];           // dual-prime dmvector (-1, 0, +1)
  uint32_t min_activity;
  uint32_t max_activity;
  uint32_t cost;
  uint32_t luma_activity;
  uint16_t upper_sum;
  uint16_t lower_sum;
  uint8_t brightness;
  uint8_t contrast;
};

inline int16_t& venc_mv(venc_macroblock* m, int r, int s, int t) { return m->mv[(r * 2 + s) * 2 + t]; }
inline int16_t venc_mv(const venc_macroblock* m, int r, int s, int t) { return m->mv[(r * 2 + s) * 2 + t]; }

// Activity and dct_type of the macroblock at luma position (x, y) of the source planes
// {Y, Cb, Cr}; fills the record's dct type, activities, cost and sums. Returns the luma activity.
uint32_t compute_macroblock_activity(venc_encoder* e, venc_macroblock* m, uint8_t* const source[3], int32_t x,
                                     int32_t y);

// Which blocks venc_transform_blocks transforms: the four luma blocks, the chroma blocks.
enum : uint32_t { VENC_LUMA_BLOCKS = 1, VENC_CHROMA_BLOCKS = 2 };

// The forward DCT of the coefficient blocks of macroblock `index` at (x, y): of the source
// samples (intra) or of the source minus the macroblock's prediction store, in frame or field
// order by the record's dct_type.
void venc_transform_blocks(venc_picture_worker* w, int16_t* const* blocks, uint8_t* const source[3],
                           const venc_macroblock* m, int32_t x, int32_t y, int32_t index, bool intra, uint32_t parts);

// Asks the processor to bring in what venc_transform_blocks will read of macroblock `index`
// at (x, y): its source samples and its prediction store, ahead of their use.
void venc_prefetch_macroblock(const venc_picture_worker* w, uint8_t* const source[3], int32_t x, int32_t y,
                              int32_t index);

// Intra re-decision of a predicted macroblock whose blocks are already quantised: builds the
// intra alternative into `intra_blocks` and, when it is cheaper, turns the record intra and
// returns true (the caller then codes `intra_blocks`).
bool venc_intra_redecision(venc_picture_worker* w, venc_macroblock* m, int16_t* const* blocks,
                           int16_t* const* intra_blocks, uint8_t* const source[3], int32_t x, int32_t y);
