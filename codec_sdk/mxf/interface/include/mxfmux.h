// MXF multiplexer library zandumxfmux: writes XDCAM HD (OP1a, MPEG-2 video with AES3 sound,
// frame-wrapped) and P2 DVCPRO (OP-Atom, one clip-wrapped DV or AES3 stream per file) from
// input files, caller-owned bufstreams or streams pushed by producers.
//
// Call order, file mode: mxfMuxDefaults, mxfMuxNew, the input and output adders, mxfMux,
// mxfMuxDone, mxfMuxFree. Stream mode: mxfMuxNew, mxfMuxAddOutputStream, mxfMuxAddInputStream
// per producer; the producers write into their streams and announce completed data with
// auxinfo 0xF0001 (a video access unit) or 0xF0002 (audio; an announcement of exactly 8 bytes
// is the "AES3" stream header and comes first), the first 32-bit word of the record holding
// the byte count; then mxfMuxDone once every producer has stopped, and mxfMuxFree.
//
// Output samples that land before the end of the output are patches: the library gives them
// with auxinfo 0xC0011 (BS_AUX_PATCH, a mux_patch, size sizeof(mux_patch)). Outputs opened by
// name get a seekable layer (bseek_init_file_buf) that applies them; a caller-owned output
// (mxfMuxAddOutputFileBS) or a pushed output (mxfMuxAddOutputStream) must take 0xC0011 itself.
#pragma once

#include <stdint.h>

#include "bufstream.h"
#include "resource_lookup.h"

#ifdef __cplusplus
extern "C" {
#endif

// The settings record: the MPEG multiplexer's 108-byte layout for words 0 to 23; then, at
// native pointer width, the two P2 pointers and the clip number. Only the P2 profile reads
// past word 23 and only a P2 preset writes past it, so a caller's 108-byte record of the
// XDCAM family or the default profile is never touched past its end.
typedef struct mxf_m_settings {
  int32_t format_type;             // word 0: 0 XDCAM family and default, 3 P2 family
  int32_t reserved_1;              // word 1: 10 (XDCAM presets) or 1 (P2 presets)
  int32_t reserved_2[9];           // words 2..10: not read
  int32_t mplex_type;              // word 11: 32 XDCAM HD, 28 IMX, 99 XDCAM DV, 100 P2 DVCPRO, 101 P2 AVC-I
  int32_t reserved_12[8];          // words 12..19: not read
  int32_t start_timecode;          // word 20: frames
  int32_t picture_filler_length;   // word 21: edit units; > 0 in P2 selects the other OP-Atom label
  uint32_t sound_filler_length_lo; // word 22
  uint32_t sound_filler_length_hi; // word 23
  const uint8_t* material_umid;    // P2: 32 bytes of the material package UMID; null: generate
  const char* clip_name;           // P2: at most 6 characters used; null or empty: derive
  uint16_t file_number;            // P2 clip number, four digits in a derived clip name
} mxf_m_settings;

// Bytes of the record that the XDCAM and default presets clear and every profile reads.
#define MXF_M_SETTINGS_COMMON_BYTES 96

typedef struct mxf_mux_instance mxf_mux_instance;

// Fills the record for a preset or flavour number; the preset's name, or null for a null record.
const char* mxfMuxDefaults(mxf_m_settings* settings, int32_t preset);
// 0 acceptable, 1 not (after its M426, M428 or M433 message through "err_printf").
int32_t mxfMuxChkSettings(resource_lookup lookup, const mxf_m_settings* settings, int32_t reserved1,
                          int32_t reserved2);
// Null on any failure (checker, allocation, muxer set-up).
mxf_mux_instance* mxfMuxNew(resource_lookup lookup, const mxf_m_settings* settings);
// Adders: 0 added, 1 not. The second argument is ignored (pass 0).
int32_t mxfMuxAddInputFile(mxf_mux_instance* instance, int32_t reserved, const char* file_name);
int32_t mxfMuxAddInputFileBS(mxf_mux_instance* instance, int32_t reserved, bufstream* stream);
int32_t mxfMuxAddOutputFile(mxf_mux_instance* instance, int32_t reserved, const char* file_name);
int32_t mxfMuxAddOutputFileBS(mxf_mux_instance* instance, int32_t reserved, bufstream* stream);
int32_t mxfMuxAddInputStream(mxf_mux_instance* instance, int32_t reserved, bufstream* stream);
int32_t mxfMuxAddOutputStream(mxf_mux_instance* instance, int32_t reserved, bufstream* stream);
// File mode: 0 finished, 1 failed, stopped, or an output sample was not written.
int32_t mxfMux(mxf_mux_instance* instance);
// Ends the job: drains pushed streams, closes what the library opened, restores every pushed
// input's auxinfo slot and aux context. 0; 1 for a null instance or when an output sample was
// not written or the drain or finishing failed.
int32_t mxfMuxDone(mxf_mux_instance* instance, int32_t abort);
// Releases the instance (null is ignored); a job not ended by mxfMuxDone is ended first, aborting.
void mxfMuxFree(mxf_mux_instance* instance);

#ifdef __cplusplus
}
static_assert(__builtin_offsetof(mxf_m_settings, mplex_type) == 44, "mplex_type is word 11");
static_assert(__builtin_offsetof(mxf_m_settings, sound_filler_length_hi) == 92, "word 23");
static_assert(__builtin_offsetof(mxf_m_settings, material_umid) == MXF_M_SETTINGS_COMMON_BYTES, "pointers after word 23");
#endif
