// SVCD scan offsets: the packs are held back until each I picture's scan information can name
// the sectors of the previous and next I pictures and of those about 5 seconds away.
#pragma once

#include <cstdint>

#include "mux_object.h"

// Sector address of a pack number: BCD minutes, seconds and sectors at 75 sectors a second.
void svcd_sector_address(uint32_t pack, uint8_t out[3]);

// Created at the start of a job when muxSVCDScanOffsets is set; 16 after M032.
int32_t svcd_scan_open(mpeg_mux* m);
// A pack whose bytes at `field` (>= 0) hold an I picture's four scan fields: the entry's
// pack number, group display index, display index and time (ticks). Set before write_pack.
void svcd_scan_mark(mpeg_mux* m, int32_t field, uint32_t pack, uint32_t gop_index, uint32_t display_index,
                    int64_t time);
// Takes the bytes of a pack (write_pack routes them here); false when they could not be passed on.
bool svcd_scan_write(mpeg_mux* m, const uint8_t* bytes, uint32_t n);
// Completes every held entry and passes all bytes on (end of a part or of the job); 0 or 16.
int32_t svcd_scan_flush(mpeg_mux* m);
void svcd_scan_close(mpeg_mux* m);
