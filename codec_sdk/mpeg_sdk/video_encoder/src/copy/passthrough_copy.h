// Copied pictures: a frame handed in already coded is decoded by the pass-through decoder
// into its queued planes (so that later pictures can predict from it), then either copied
// into the output behind a rewritten picture header or, when it cannot be copied, coded
// again from the decoded planes.
#pragma once

#include <cstdint>

#include "passthrough_headers.h"

struct venc_encoder;
struct src_buffer;

// The decoder inside the encoder: set up at the first copied frame, released with the object.
struct venc_passthrough {
  raw_decoder decoder;
  raw_input input;
  int32_t ready;    // set up for the stream
  int32_t failed;   // set-up failed; copied frames are then not decoded
  ~venc_passthrough() {
    if (ready) raw_decoder_release(&decoder);
  }
};

// Decodes the coded picture of frame b into b's planes (and the macroblock records). A frame
// whose bytes are missing takes the forward reference's picture instead, so that coding it
// again repeats that picture.
void venc_passthrough_decode(venc_encoder* e, src_buffer* b);

// Writes frame b's picture: copied behind a rewritten picture header in copy mode, or coded
// again from its decoded planes (without copy mode, when marked for it, or when it cannot be
// copied). Then the frame's bytes leave their fifo.
// 1 on success, 0 after a reported failure.
// `code_picture` codes the frame of a ring slot from its planes (1 on success).
using venc_code_picture_fn = int32_t (*)(venc_encoder* e, uint32_t ring_index);
int32_t venc_write_copied_picture(venc_encoder* e, src_buffer* b, uint32_t ring_index,
                                  venc_code_picture_fn code_picture);

// Copies the picture whose bytes h[0..s) start at its picture start code, with the encoder's
// temporal_reference, picture_coding_type and vbv_delay. 0, or 2 after a reported failure.
int32_t put_raw_hdr(venc_encoder* e, uint8_t* h, uint32_t s);

// Per-macroblock callback of the decoder: fills macroblock record i.
void venc_raw_mb_callback(venc_encoder* e, int32_t i, uint32_t bits, int32_t skipped, int32_t type,
                          int32_t motion_type, int32_t dct_type, int32_t quantiser, int32_t cbp,
                          const int32_t* vectors, const int32_t* field_select, const int32_t* dmv,
                          const int16_t* blocks);
