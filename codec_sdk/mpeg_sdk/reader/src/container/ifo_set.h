// DVD information files: the IFO image, its kind, the title set's number and the titles of the
// disc's title table that belong to it.
#pragma once

#include <vector>

#include "reader_state.h"

enum ifo_kind : uint32_t { IFO_VIDEO_MANAGER = 1, IFO_TITLE_SET_MENU = 2, IFO_TITLE_SET = 3, IFO_RECORDING_MANAGER = 4 };

// Reads the named IFO file into the state and identifies it; outside information opens also
// reads the title table (from the manager itself, or from "video_ts.ifo" beside a title set).
// 0, or 1 with the message printed.
int find_ifo_streams(mpegInInfo* info);
// Frees the IFO image and forgets the titles.
void release_ifo(mpegInInfo* info);

// The cells of the title set's chosen program chain (`title_number`, `angle_number`), timed
// from their first navigation packs: sets `first_cell_position` and `video_start_time`.
// 0, or 1 when the set has no such chain or the demultiplexer cannot serve it.
int build_cell_time_map(mpegInInfo* info);
// The cell holding time `t` (27 MHz on the chain's running time): its index (the last cell for
// later times) and first byte; -1 without a map.
int32_t locate_cell(mpegInInfo* info, int64_t t, int64_t* first_byte);
void release_cell_map(mpegInInfo* info);

// The cells of a title set image's chain for a title and angle, in play order: 0, or 1 when
// there are none or the tables lie outside the image.
struct ifo_cell {
  int64_t first, last, duration;
};
int ifo_chain_cells(const uint8_t* image, uint64_t size, int32_t title_number, int32_t angle_number,
                    std::vector<ifo_cell>* cells);
