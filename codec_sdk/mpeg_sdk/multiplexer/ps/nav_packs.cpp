// DVD navigation and DVD-VR real-time data information packs.
#include "nav_packs.h"

#include <cstring>

#include "pack_writer.h"
#include "stamp_fields.h"

namespace {

// Turns the multiplexer's state into complete 2048-byte sectors and sends them out. Each write
// function checks the sector size, builds on the stack and hands over to write_sector, which does
// the output and the bookkeeping in m->ps. Both builders start with the same header bytes, then
// lay down private stream 2 data or, with that setting off, a single padding packet.
constexpr int32_t kSector = 2048;

bool dvd_vr(const mpeg_mux* m) {
  const int32_t type = m->shared.settings.programStreamType;
  return type == 14 || type == 15;
}

// Pack header, system header and the start code prefix of the first packet: bytes 0 to 40.
void put_opening(const mpeg_mux* m, int64_t pack_scr, uint8_t* p) {
  // The mask keeps 22 bits, which the two headers split differently: 8+8+6 bits in the pack
  // header, 7+8+7 in the system header, with marker bits around them.
  const uint32_t rate = static_cast<uint32_t>(m->plan.mux_rate) & 0x3FFFFF;
  p[0] = 0, p[1] = 0, p[2] = 1, p[3] = 0xBA;
  write_scr_field(p + 4, pack_scr);
  p[10] = static_cast<uint8_t>(rate >> 14);
  p[11] = static_cast<uint8_t>(rate >> 6);
  p[12] = static_cast<uint8_t>((rate << 2) | 3);
  p[13] = 0xF8;
  // Length 0x12 is 18: bytes 20 to 37, six of fixed fields and four 3-byte bounds.
  static constexpr uint8_t kSystem[6] = {0, 0, 1, 0xBB, 0x00, 0x12};
  std::memcpy(p + 14, kSystem, 6);
  p[20] = static_cast<uint8_t>(0x80 | (rate >> 15));
  p[21] = static_cast<uint8_t>(rate >> 7);
  p[22] = static_cast<uint8_t>((rate << 1) | 1);
  p[23] = static_cast<uint8_t>(m->audio_count << 2);
  p[24] = 0xE1;
  p[25] = 0x7F;
  // Buffer bounds: all video 232 KB, all MPEG audio 32 x 128 bytes, private 1 58 KB, private 2 2 KB.
  static constexpr uint8_t kBounds[12] = {0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
  std::memcpy(p + 26, kBounds, 12);
  p[38] = 0, p[39] = 0, p[40] = 1;
}

// Without private stream 2 the sector still opens the VOBU: a padding packet fills it.
void put_padding_rest(uint8_t* p) {
  p[41] = 0xBE;
  // 0x07D4 is 2004, so the payload from byte 44 ends exactly at 2048.
  p[42] = 0x07;
  p[43] = 0xD4;
  std::memset(p + 44, 0xFF, kSector - 44);
}

uint32_t logical_block(const mpeg_mux* m) {
  // Counts one sector per pack: pack 10 of a VOB starting at sector 500 gives 510.
  return m->ps.pack_number + static_cast<uint32_t>(m->vob_start_sector);
}

int32_t write_sector(mpeg_mux* m, const uint8_t* sector) {
  // This sector carries a system header itself, so none is due any more.
  m->ps.system_due = 0;
  if (m->shared.settings.usePrivateStream2) {
    m->ps.prev_nav_pack = m->ps.last_nav_pack;
    m->ps.last_nav_pack = m->ps.pack_number;
  }
  // Raised only around the output call, and lowered before the result is tested so that a failure
  // cannot leave it set.
  m->ps.nav_writing = m->shared.settings.usePrivateStream2 ? 1 : 0;
  const bool ok = ps_output(m, sector, kSector);
  m->ps.nav_writing = 0;
  if (!ok) {
    m->shared.cb.err("M031:Unable to write a DVD nav pack to program file");
    return 16;
  }
  // Counted only after a successful write; part_switch_wished compares part_bytes with the split
  // threshold.
  m->ps.total_bytes += kSector;
  m->ps.part_bytes += kSector;
  return 0;
}

bool sector_size_ok(mpeg_mux* m) {
  if (m->shared.settings.sectorSize == kSector) return true;
  m->shared.cb.err("M030:DVD pack size must be 2048 bytes.");
  return false;
}

}  // namespace

void ps_build_dvd_nav_pack(const mpeg_mux* m, int64_t pack_scr, uint8_t* p) {
  std::memset(p, 0, kSector);
  put_opening(m, pack_scr, p);
  if (!m->shared.settings.usePrivateStream2) {
    put_padding_rest(p);
    return;
  }
  const uint32_t block = logical_block(m);
  p[41] = 0xBF;  // PCI
  // 0x03D4 is 980, taking this packet from byte 44 to 1023; the next one's 0x03FA (1018) runs from
  // 1030 to the sector end.
  p[42] = 0x03;
  p[43] = 0xD4;
  p[44] = 0x00;
  nav_put_be32(p + 45, block);
  p[1024] = 0, p[1025] = 0, p[1026] = 1, p[1027] = 0xBF;  // DSI
  p[1028] = 0x03;
  p[1029] = 0xFA;
  p[1030] = 0x01;
  // 27 MHz ticks become 90 kHz units: 27000000 gives 90000.
  nav_put_be32(p + 1031, static_cast<uint32_t>(pack_scr / 300));
  nav_put_be32(p + 1035, block);
}

void ps_build_dvdvr_rdi_pack(const mpeg_mux* m, uint8_t* p) {
  std::memset(p, 0, kSector);
  put_opening(m, m->ps.pack_scr, p);
  if (!m->shared.settings.usePrivateStream2) {
    put_padding_rest(p);
    return;
  }
  p[41] = 0xBF;
  p[42] = 0x07;
  p[43] = 0xD4;
  p[44] = 0x50;
  int64_t v = 0;
  if (m->video_count > 0) v = m->video[0]->in.au_pts + m->video[0]->in.time_base - m->video[0]->in.au_reorder;
  if (v < 0) v = 0;
  nav_put_be32(p + 47, static_cast<uint32_t>(v / 300));
  // The remainder reaches 299 and needs two bytes: 299 is stored as 1 and 43.
  const uint32_t rest = static_cast<uint32_t>(v % 300);
  p[51] = static_cast<uint8_t>(rest >> 8);
  p[52] = static_cast<uint8_t>(rest);
  std::memset(p + 56, 0xFF, 5);
  const uint8_t* block = m->dvd_vr_block;
  std::memcpy(p + 66, block, 3);
  std::memcpy(p + 72, block + 3, 32);
  std::memcpy(p + 104, block + 35, MUX_DVD_VR_BLOCK - 35);
}

int32_t ps_write_dvd_nav_pack(mpeg_mux* m, int64_t pack_scr) {
  if (dvd_vr(m)) return ps_write_dvdvr_rdi_pack(m, pack_scr);
  if (!sector_size_ok(m)) return 16;
  uint8_t sector[kSector];
  ps_build_dvd_nav_pack(m, pack_scr, sector);
  return write_sector(m, sector);
}

int32_t ps_write_dvdvr_rdi_pack(mpeg_mux* m, int64_t pack_scr) {
  if (!sector_size_ok(m)) return 16;
  uint8_t sector[kSector];
  // The RDI builder takes its SCR from here, not from a parameter, so this must precede the call.
  m->ps.pack_scr = pack_scr;
  ps_build_dvdvr_rdi_pack(m, sector);
  if (m->shared.settings.usePrivateStream2) {
    // Makes put_pes write the STD buffer fields in a packet of each input while the flag stays
    // set.
    for (int32_t k = 0; k < m->video_count; ++k) m->video[k]->in.std_due = 1;
    for (int32_t k = 0; k < m->audio_count; ++k) m->audio[k]->in.std_due = 1;
    for (int32_t k = 0; k < m->other_count; ++k) m->other[k]->in.std_due = 1;
  }
  return write_sector(m, sector);
}
