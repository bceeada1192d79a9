// The record the demultiplexers pass with auxinfo 0xD1000: one per payload piece or sample,
// given to a push-mode output after the bytes were copied, or filled for a pull-mode consumer
// with a pointer to the bytes. Sizes are compared with sizeof, not a byte count.
#pragma once

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#endif

typedef struct demux_packet_info {
  uint8_t* data;               // payload bytes (pull only; null in push)
  uint32_t length;             // payload bytes of this piece
  uint32_t flags;              // the demultiplexer's flag bits
  int64_t packet_start;        // pack / PES / transport or PVA packet / chunk start, -1 unknown
  int64_t payload_position;    // input position of the first payload byte
  int64_t pts;                 // 27 MHz presentation time, -1 none
  uint8_t header[32];          // private header bytes taken from the payload
  uint8_t header_length;
  uint8_t end_of_data;         // pull: 1 in the record that reports the end
  uint32_t pes_length_minus4;  // MPEG: kinds 5 and 9; MP4: the byte count of a PCM sample
  uint8_t zero[4];
} demux_packet_info;
