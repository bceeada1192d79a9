// Syntax above the slice layer: sequence header with its extensions and user data, GOP
// header and time codes, picture header with its extensions, and user data blocks.
#pragma once

#include <cstdint>

#include "mpeg_video_tables.h"

struct venc_encoder;

// Header flags of an access unit.
enum : uint32_t {
  VENC_HDR_SEQUENCE = 0x1,
  VENC_HDR_GOP = 0x2,
  VENC_HDR_SVCD_SCAN = 0x4,
  VENC_HDR_SEQUENCE_USER_DATA = 0x8,
  VENC_HDR_FRAME_USER_DATA = 0x10,
};

// Scan orders: scan position -> raster index.
inline constexpr const uint8_t (&venc_scan_zigzag)[64] = zandu::mpgv::zigzag_scan;
inline constexpr const uint8_t (&venc_scan_alternate)[64] = zandu::mpgv::alternate_scan;

void venc_write_sequence_header(venc_encoder* e);
void venc_write_gop_header(venc_encoder* e, int32_t frame_number, int32_t closed_gop);
void venc_write_picture_header(venc_encoder* e);
void venc_write_user_data(venc_encoder* e, const uint8_t* bytes, uint32_t length);
void venc_write_timecode_user_data(venc_encoder* e);
// SuperVCD scan-information user data before the slices of an I picture.
void venc_write_svcd_scan_info(venc_encoder* e);

// 25-bit time codes of a frame number.
uint32_t venc_timecode_drop_frame(const venc_encoder* e, int32_t frame_number);
uint32_t venc_timecode_non_drop(const venc_encoder* e, int32_t frame_number);
// The form the GOP header uses (drop-frame at 29.97 Hz when asked).
bool venc_uses_drop_frame(const venc_encoder* e);

// Bit rate field of the sequence header (18 bits plus the extension bits above).
uint32_t venc_sequence_bit_rate_value(const venc_encoder* e);
// Byte position of a writer's bit count.
inline uint64_t venc_byte_position(uint64_t bits) { return bits >> 3; }
