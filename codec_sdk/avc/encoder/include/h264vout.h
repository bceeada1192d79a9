// AVC/H.264 video encoder library zanduh264vout: exported interface and the records that
// travel with frames (time record, user-data records, chapter list, preview destination).
// The settings record, presets and checker are in avc_v_settings.h.
//
// The records below hold pointers, so they keep their field order at native pointer width;
// their plain-number words are 32-bit. The time record holds no pointer and keeps its exact
// 24-byte layout.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avc_v_settings.h"

// A FOURCC as a 32-bit number whose bytes in memory are its four characters.
constexpr uint32_t avc_v_fourcc(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// Time record: given with PutFrame option AVC_V_OPT_TIME, kept until replaced; the engine
// copies it with every frame and gives the copy back with the frame's coded picture.
struct avc_v_time_record {
  int64_t start;
  int64_t stop;
  int32_t flags;
  int32_t units;  // non-zero: times in 27 MHz ticks; zero: in 100 ns units
};
static_assert(sizeof(avc_v_time_record) == 24, "the time record is 24 bytes");
static_assert(offsetof(avc_v_time_record, stop) == 8 && offsetof(avc_v_time_record, flags) == 16 &&
                  offsetof(avc_v_time_record, units) == 20,
              "time record layout");

// Kinds of user data, written as the SEI payloads of the same names.
enum avc_v_user_data_kind : int32_t {
  AVC_V_USER_DATA_REGISTERED = 1,
  AVC_V_USER_DATA_UNREGISTERED = 2,
};

// Per-frame user data (PutFrame option AVC_V_OPT_FRAME_USER_DATA): copied when the frame is
// loaded, for kind 1 or 2 with a non-zero size and data pointer.
struct avc_v_user_data {
  int32_t kind;  // avc_v_user_data_kind
  int32_t size;  // bytes
  const void* data;
};

// Sequence user data (PutFrame option AVC_V_OPT_SEQ_USER_DATA): taken by the engine when
// its size and data pointer are non-zero; `state` becomes 1 when taken and is advanced by
// the SEI writer.
struct avc_v_seq_user_data {
  int32_t kind;  // avc_v_user_data_kind
  int32_t size;  // bytes
  const void* data;
  int32_t state;
};

// Chapter list entry (Init option AVC_V_INIT_CHAPTERS): a frame number and a zero word; an
// entry with frame -1 ends the list.
struct avc_v_chapter {
  int32_t frame;
  int32_t reserved;
};
static_assert(sizeof(avc_v_chapter) == 8, "chapter entries are 8 bytes");

// Flags of a preview destination: set when a preview picture was written, cleared when none
// was available.
constexpr int32_t AVC_V_PREVIEW_WRITTEN = 0x120;

// Preview destination (PutFrame option AVC_V_OPT_PREVIEW), kept until replaced; every frame
// carries the descriptor current when it was put and is previewed there.
struct avc_v_preview {
  int32_t width;
  int32_t height;
  uint32_t fourcc;  // "BGR4"/"BGRA", "BGR3", "YUY2"/"YUYV" or "UYVY"
  int32_t flags;    // AVC_V_PREVIEW_WRITTEN
  void* planes[3];
  int32_t reserved;
  int32_t pitch;    // bytes per line of the first plane
};

// PutFrame options whose pointers stand in the option list.
enum avc_v_put_option : uint32_t {
  AVC_V_OPT_PREVIEW = 0x2000,
  AVC_V_OPT_SEQ_USER_DATA = 0x10000,
  AVC_V_OPT_FRAME_USER_DATA = 0x20000,
  AVC_V_OPT_TIME = 0x10000000,
};

// Init option taking the chapter list.
constexpr uint32_t AVC_V_INIT_CHAPTERS = 0x1000;

extern "C" {

// Progress printer of an instance without one of its own: does nothing.
__attribute__((visibility("default"))) void h264OutVideoPerformance(const char* format, ...);

// The most bytes h264OutVideoGetParSets writes: two units of at most 1000 RBSP bytes each,
// with emulation prevention, header and start code.
constexpr int32_t AVC_V_PARSETS_MAX_BYTES = 2 * (1000 * 3 / 2 + 5);

// SPS and PPS NAL units (start codes, nal_ref_idc 3) of the settings into `buffer`, which must
// hold AVC_V_PARSETS_MAX_BYTES, and their total size into *size. The record's timing is
// normalised in place. Answers 0, or 1 for a null settings record, buffer or size pointer.
__attribute__((visibility("default"))) int32_t h264OutVideoGetParSets(void* reserved, avc_v_settings* settings,
                                                                     uint8_t* buffer, int32_t* size);

// Kept for callers of the family's interface: take no used argument and answer 0. One
// routine under both names.
__attribute__((visibility("default"))) int32_t h264OutVideoGetMaxBitrate(void* unused);
__attribute__((visibility("default"))) int32_t h264OutVideoUpdateSettings(void* unused);
}
