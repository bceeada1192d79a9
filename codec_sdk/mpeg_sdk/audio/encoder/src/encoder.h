// The MPEG audio encoder object: settings, caller services, frame-coding state, filterbank
// and model state, and the bit writer bound to the output stream. Allocated in one block
// through the caller's allocator and cleared, so every member is plain data.
#pragma once

#include <cstdint>

#include "audio_bit_writer.h"
#include "audio_frame_records.h"
#include "audio_services.h"
#include "filterbank.h"
#include "mpga_tables.h"
#include "mpgaout.h"
#include "psy_model.h"

struct mpeg_audio_encoder {
  mpeg_a_settings settings;
  int32_t sample_rate;
  audio_services services;

  // Frame parameters.
  audio_frame_header header;
  int channels;
  int sf_code;
  int kbps;
  int sblimit;
  int jsbound;
  int table_number;  // -1 before the first choice
  const mpga::AllocTable* table;

  // Slot accounting.
  int bits_per_slot;
  int samples_per_frame;
  int whole_slots;
  double fraction;
  double slot_lag;
  int budget;
  int64_t frames;
  double bits_sent;
  int crc_bits;
  int max_frame_bytes;

  // Sample staging.
  int16_t staging[2304];
  int staged;
  int16_t frame_buffer[2][1152];

  // Subband and scale-factor data.
  double sb_sample[2][3][12][32];
  double joint_sample[3][12][32];
  int scf[2][3][32];
  int joint_scf[3][32];
  int scfsi[2][32];
  int alloc[2][32];
  double smr[2][32];
  double scf_max[2][32];
  uint32_t codes[2][3][12][32];
  double inv_scale[63];

  mpga::FilterbankTables filter_tables;
  mpga::FilterbankState filter[2];
  mpga::PsyState psy;

  audio_bit_writer writer;
  int32_t initialised;
};
