// The sectors that open a DVD VOBU: the navigation pack (PCI and DSI placeholders for the file
// writer's navigation pass) and the DVD-VR real-time data information pack.
#pragma once

#include <cstdint>

#include "mux_object.h"

// A 32-bit field of the navigation packs, most significant byte first.
inline void nav_put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Builds the navigation (types 4, 13) or DVD-VR data (14, 15) sector into `out` (2048 bytes).
void ps_build_dvd_nav_pack(const mpeg_mux* m, int64_t pack_scr, uint8_t* out);
void ps_build_dvdvr_rdi_pack(const mpeg_mux* m, uint8_t* out);
// Write the sector at the current pack number; 0, or 16 after a message. The DVD-VR types
// pass on to ps_write_dvdvr_rdi_pack.
int32_t ps_write_dvd_nav_pack(mpeg_mux* m, int64_t pack_scr);
int32_t ps_write_dvdvr_rdi_pack(mpeg_mux* m, int64_t pack_scr);
