// The PCM encoder object and its packet stages: packet sizes per format and cadence slot,
// the stream info block, the per-format conversion and packet headers.
#pragma once

#include <cstdint>

#include "audio_bit_writer.h"
#include "audio_services.h"
#include "pcmaout.h"

namespace pcmaout {

constexpr int kCadence = 5;

struct PacketSizes {
  int32_t samples[kCadence];        // sample periods per packet, per cadence slot
  double duration[kCadence];        // 27 MHz ticks per packet
  int32_t in_bytes_per_period;
  int32_t out_bytes_per_period;
  int32_t header_bytes;             // 4 for 302M, 331M and HDMV
  int32_t in_packet[kCadence];      // input bytes per packet
  int32_t out_packet[kCadence];     // output bytes per packet, header included
};

// Sizes for the settings, frame rate code and sample rate (set at Init).
PacketSizes packet_sizes(const pcm_a_settings& s, int32_t frame_rate_code, int32_t sample_rate);

// The 8-byte stream info block.
void info_block(const pcm_a_settings& s, int32_t frame_rate_code, int32_t sample_rate, uint8_t out[8]);

// Converts one packet of input (`periods` sample periods) into `out`, header included for the
// formats that have one in front of the payload (302M, 331M); `cadence` is the slot.
void convert_packet(const pcm_a_settings& s, int32_t input_flags, int32_t frame_rate_code, int cadence,
                    const PacketSizes& z, const uint8_t* in, int32_t periods, uint8_t* out);

// The HDMV packet header for a payload of `payload` bytes.
void hdmv_header(const pcm_a_settings& s, int32_t sample_rate, int32_t payload, uint8_t out[4]);

}  // namespace pcmaout

struct pcm_audio_encoder {
  pcm_a_settings settings;
  int32_t input_flags;
  int32_t frame_rate_code;
  int32_t sample_rate;
  pcmaout::PacketSizes sizes;
  int64_t packet_count;
  int32_t cadence;
  double running_time;
  bool info_written;
  uint8_t* out_buffer;
  uint8_t* in_buffer;      // 302M, 331M and planar: input gathered here
  int32_t pending;
  audio_bit_writer writer;
  audio_services services;
};

// The checker with a chosen printer.
int32_t pcm_check_settings(audio_printer print, const pcm_a_settings* s, int32_t type, int32_t rate, uint32_t flags);
