// Slice and macroblock coding: slice headers, macroblock headers, motion vectors and the
// block coders, the band coder of the picture-coding workers (with reconstruction of
// reference pictures), and the writers of repeated pictures and emergency macroblocks.
#pragma once

#include <cstdint>

#include "bitwriter.h"

struct venc_encoder;
struct venc_picture_worker;
struct venc_macroblock;

// Chooses the scan and the block coders for the picture about to be coded.
void venc_select_block_coders(venc_encoder* e);

// Block coders (write straight into the direct writer).
void venc_code_intra_block_mpeg1(const venc_encoder* e, const int16_t* block, venc_direct_writer* w,
                                 int32_t dc_difference, int32_t component);
void venc_code_intra_block(const venc_encoder* e, const int16_t* block, venc_direct_writer* w, int32_t dc_difference,
                           int32_t component);
void venc_code_intra_block_b15(const venc_encoder* e, const int16_t* block, venc_direct_writer* w,
                               int32_t dc_difference, int32_t component);
void venc_code_nonintra_block_mpeg1(const venc_encoder* e, const int16_t* block, venc_direct_writer* w);
void venc_code_nonintra_block(const venc_encoder* e, const int16_t* block, venc_direct_writer* w);

// Macroblock header with its vectors; returns the bits written.
uint32_t venc_write_macroblock_header(venc_picture_worker* c, venc_direct_writer* w, uint32_t flags, int32_t quantiser,
                                      uint32_t pattern, const venc_macroblock* m);
// Vectors of one direction (0 forward, 1 backward) of a frame-picture macroblock.
void venc_code_motion_vectors(venc_picture_worker* c, venc_direct_writer* w, const venc_macroblock* m,
                              int32_t direction, int32_t h_f_code, int32_t v_f_code);

// Codes the rows of the worker's band from the context's slice state (its row quantiser and
// current quantiser set by the caller: 128 and 0 at a band's start); 0 (after printing V007
// when the output had no room).
int32_t venc_code_band(venc_picture_worker* c);
// A picture that repeats its reference; 1, or 0 after V008/V009.
int32_t venc_write_skipped_picture(venc_encoder* e);
// One macroblock of a picture coded as a repeat (quantiser 128); 1, or 0 after V009.
int32_t venc_code_emergency_macroblock(venc_encoder* e, venc_picture_worker* c, int32_t column, int32_t row,
                                       venc_macroblock* m);

// Quantiser code of the slice and macroblock syntax, and the legal value not above q.
int32_t venc_quantiser_code(int32_t q_scale_type, int32_t q);
int32_t venc_legal_quantiser_below(int32_t q_scale_type, int32_t q);
// Largest level magnitude the escape syntax carries: 255 (MPEG-1) or 2047 (MPEG-2).
inline int32_t venc_level_limit(bool mpeg2) { return mpeg2 ? 2047 : 255; }
