// The sections the transport stream repeats: PAT and PMT for every transport type, the DVB
// network information or the selection information table, SDT and EIT, the time and date
// section, and the ATSC PSIP set (MGT, TVCT, RRT, STT, EIT-0 to EIT-3). Every section travels
// whole in one transport packet behind its pointer field.
#pragma once

#include <cstdint>

#include "mux_object.h"

// The most bytes of a section in one packet: 184 less the pointer field.
enum { PSI_SECTION_MAX = 183, PSI_ATSC_EITS = 4 };

struct psi_section {
  uint8_t bytes[PSI_SECTION_MAX];
  int32_t length;  // 0: not built
};

struct psi_tables {
  psi_section pat, pmt;
  psi_section nit;   // DVB: network information; partial transport streams: selection information
  psi_section sdt, eit;
  psi_section mgt, tvct, rrt, stt, atsc_eit[PSI_ATSC_EITS];
};

// Builds every section of the mux type once the inputs are set up and the mux rate is known;
// 0, or 16 after a message when a section would not fit its packet.
int32_t psi_build_tables(const mpeg_mux* mux, psi_tables* tables);
// The time and date section for a wall-clock time (ms since 1970, UTC); its length (12).
int32_t psi_build_tdt(uint8_t* out, int64_t ms_since_1970);
// The ATSC base PID of MGT, TVCT, RRT and STT, and the PID of EIT-k.
enum { PSI_ATSC_BASE_PID = 0x1FFB, PSI_ATSC_EIT_PID = 0x1D00 };
// The PIDs of the HDV HD2 auxiliary streams.
enum { HD2_AUX_V_PID = 0x811, HD2_AUX_A_PID = 0x815 };
