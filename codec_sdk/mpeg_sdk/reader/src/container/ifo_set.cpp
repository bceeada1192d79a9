/*
 * Loads a DVD information file into memory, classifies it by its leading signature and gathers
 * title entries; for a title set it can also lay the cells of one program chain on a running
 * clock. The image and its kind sit in the reader state, so find_ifo_streams has to succeed before
 * build_cell_time_map, which also needs an open demultiplexer handle. ifo_chain_cells turns a bare
 * image into byte ranges, and the map builder times them by reading navigation packs through a
 * temporary parser whose callback leaves its result in the state. locate_cell searches the
 * finished map, and release_ifo drops map and image together.
 */
#include "ifo_set.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kSector = 2048;

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The UTF-16 name as UTF-8, for the file system.
std::string narrow_name(const mpegin_reader_state* s) {
  if (!s->wide_name) return s->file_name;
  std::string out;
  for (size_t i = 0; s->wide_file_name[i]; ++i) {
    uint32_t c = s->wide_file_name[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600, written below as four bytes. Looking one unit ahead stays inside the string because
    // the unit at `i` is not the terminator.
    if (c >= 0xD800 && c < 0xDC00 && s->wide_file_name[i + 1] >= 0xDC00 && s->wide_file_name[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s->wide_file_name[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | ((c >> 6) & 63)), out += char(0x80 | (c & 63));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | ((c >> 12) & 63)), out += char(0x80 | ((c >> 6) & 63));
      out += char(0x80 | (c & 63));
    }
  }
  return out;
}

// Takes the entries of a title search pointer table (one sector at `table`) that belong to
// the title set; the manager's own image serves when it is the file opened.
void take_titles(mpegin_reader_state* s, const uint8_t* table, uint32_t size) {
  s->ifo_title_count = 0;
  if (size < 8) return;
  const uint32_t count = be16(table);
  // The count comes from the disc, so the bytes at hand bound the loop as well: a full sector
  // holds (2048 - 8) / 12 = 170 entries.
  for (uint32_t t = 0; t < count && 8 + 12 * (t + 1) <= size; ++t) {
    const uint8_t* e = table + 8 + 12 * t;
    if (s->ifo_kind != IFO_VIDEO_MANAGER && (e[6] & 0x7F) != s->ifo_title_set) continue;
    if (s->ifo_title_count >= sizeof s->ifo_titles / sizeof s->ifo_titles[0]) break;
    mpegin_ifo_title& title = s->ifo_titles[s->ifo_title_count++];
    // Numbered by position in the whole table, skipped entries included: if only the third entry
    // belongs to the set, it is stored first but keeps title number 3.
    title.title_number = t + 1;
    title.vts_title = e[7];
    title.angles = e[1];
    title.chapters = be16(e + 2);
    title.start_sector = be32(e + 8);
  }
}

// A title set's titles from "video_ts.ifo" in the same folder; quietly none without it.
void read_manager_titles(mpegin_reader_state* s, const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  // Both spellings are tried because a file system may distinguish upper and lower case.
  FILE* f = fopen((folder + "video_ts.ifo").c_str(), "rb");
  if (!f) f = fopen((folder + "VIDEO_TS.IFO").c_str(), "rb");
  if (!f) return;
  uint8_t sector[kSector];
  if (fread(sector, 1, kSector, f) == kSector && memcmp(sector, "DVDVIDEO-VMG", 12) == 0) {
    const uint32_t table = be32(sector + 0xC4) & 0x1FFFFF;
    if (fseek(f, long(table) * long(kSector), SEEK_SET) == 0) {
      // The same buffer is reused for the table, which works because its sector number was already
      // taken out. A short read is passed on with its real size, and take_titles stops there.
      const size_t got = fread(sector, 1, kSector, f);
      take_titles(s, sector, uint32_t(got));
    }
  }
  fclose(f);
}

}  // namespace

int find_ifo_streams(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  // Drops the image and map of an earlier call and zeroes the kind, set number and title count
  // that the code below relies on.
  release_ifo(info);
  const std::string name = narrow_name(s);
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) {
    reader_error(info, "FindStreams_IFO: IFO file not found");
    return 1;
  }
  // Each branch of the chain runs only when the steps before it succeeded, so the result turns 0
  // solely after the full image has been read.
  int result = 1;
  long size = -1;
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0) {
    reader_error(info, "FindStreams_IFO: Unable to seek to the end of IFO file");
  } else if (size < long(kSector)) {
    // The one-sector minimum lets the signature comparisons and the pointer at 0xC4 be read later
    // without bounds checks of their own.
    reader_error(info, "FindStreams_IFO: IFO file is too small");
  } else if (size > 0x7FFFFFFFL || fseek(f, 0, SEEK_SET) != 0) {
    reader_error(info, "FindStreams_IFO: Unable to seek to the start of the IFO file");
  } else if (!(s->ifo_image = static_cast<uint8_t*>(s->malloc_fn(size_t(size))))) {
    reader_error(info, "FindStreams_IFO: Unable to allocate memory for the IFO file");
  } else if (fread(s->ifo_image, 1, size_t(size), f) != size_t(size)) {
    reader_error(info, "FindStreams_IFO: Unable to read from the IFO file");
  } else {
    s->ifo_size = uint32_t(size);
    result = 0;
  }
  fclose(f);
  // The image may already be allocated when the read fails, so the failure path has to release it
  // too.
  if (result) {
    release_ifo(info);
    return 1;
  }
  const uint8_t* image = s->ifo_image;
  if (memcmp(image, "DVDVIDEO-VMG", 12) == 0) {
    s->ifo_kind = IFO_VIDEO_MANAGER;
  } else if (memcmp(image, "DVDVIDEO-VTS", 12) == 0) {
    s->ifo_kind = IFO_TITLE_SET;
  } else if (memcmp(image, "DVD_RTR_VMG", 11) == 0) {
    s->ifo_kind = IFO_RECORDING_MANAGER;
  } else {
    reader_error(info, "FindStreams_IFO: Unknown IFO file");
    release_ifo(info);
    return 1;
  }
  if (s->ifo_kind == IFO_TITLE_SET) {
    // "VTS_03_0.IFO": the digits after "VTS_" number the set.
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.size() >= 6 && base[4] >= '0' && base[4] <= '9' && base[5] >= '0' && base[5] <= '9')
      s->ifo_title_set = uint32_t(base[4] - '0') * 10 + uint32_t(base[5] - '0');
    // The menu kind is set only after the set number is known. Titles are still gathered for it,
    // but build_cell_time_map refuses it.
    if (info->use_vts_menu) s->ifo_kind = IFO_TITLE_SET_MENU;
  }
  if (s->info_only || s->ifo_kind == IFO_RECORDING_MANAGER) return 0;
  if (s->ifo_kind == IFO_VIDEO_MANAGER) {
    // The mask keeps the sector number within 21 bits, so the largest offset is 0x1FFFFF * 2048 =
    // 4294965248, just under 2^32. The slice handed on ends at one sector or at the end of the
    // image, whichever comes first.
    const uint64_t table = uint64_t(be32(image + 0xC4) & 0x1FFFFF) * kSector;
    if (table < s->ifo_size) take_titles(s, image + table, uint32_t(s->ifo_size - table < kSector ? s->ifo_size - table : kSector));
  } else {
    read_manager_titles(s, name);
  }
  return 0;
}

// Can be called repeatedly, since pointer and counts are reset. The cell map goes as well because
// it was derived from this image.
void release_ifo(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  release_cell_map(info);
  if (s->ifo_image) s->free_fn(s->ifo_image);
  s->ifo_image = nullptr;
  s->ifo_size = s->ifo_kind = s->ifo_title_set = s->ifo_title_count = 0;
}

namespace {

// Two decimal digits packed in one byte: 0x59 gives 5 * 10 + 9 = 59.
uint32_t bcd(uint8_t v) { return uint32_t(v >> 4) * 10 + (v & 15); }

// A cell's playback time (BCD hours, minutes, seconds, frames with the rate in the top bits).
int64_t cell_duration(const uint8_t* t) {
  // Counts frames, then scales them to 27 MHz. Bytes 00 01 10 52 (hex) mean 70 seconds and 12
  // frames at code 1: (70 * 25 + 12) * 1080000 = 1902960000 ticks, or 70.48 s. With code 3 thirty
  // frames last 27027000 ticks, slightly over a second. The other codes give a duration of 0.
  const uint32_t code = t[3] >> 6;
  const int64_t rate = code == 1 ? 25 : code == 3 ? 30 : 0, ticks = code == 1 ? 1080000 : code == 3 ? 900900 : 0;
  const int64_t seconds = (int64_t(bcd(t[0])) * 60 + bcd(t[1])) * 60 + bcd(t[2]);
  return (seconds * rate + bcd(t[3] & 0x3F)) * ticks;
}

void capture_dsi(void* context, const uint8_t* bytes, uint32_t size) {
  auto* s = static_cast<mpegin_reader_state*>(context);
  // Only the first pack after the flag was cleared is kept; later ones from the same pushes must
  // not replace it.
  if (s->nav_dsi_seen) return;
  const uint32_t n = size < sizeof s->nav_dsi ? size : uint32_t(sizeof s->nav_dsi);
  // Zero filling keeps a short pack from exposing bytes of the previous one to the fixed-offset
  // reads in build_cell_time_map.
  memset(s->nav_dsi, 0, sizeof s->nav_dsi);
  memcpy(s->nav_dsi, bytes, n);
  s->nav_dsi_seen = 1;
}

// The search information of the first navigation pack at or after `position` (before `end`).
bool read_nav_pack(mpegin_reader_state* s, int32_t parser, int64_t position) {
  // The flag has to be cleared before pushing, or the pack of an earlier search would pass for the
  // new one. The loop gives up after 64 pushes, or sooner when the data ends.
  s->nav_dsi_seen = 0;
  if (s->mpgdmux_fn.Seek(s->mpgdmux_handle, parser, uint32_t(uint64_t(position)), uint32_t(uint64_t(position) >> 32)))
    return false;
  for (int i = 0; i < 64 && !s->nav_dsi_seen; ++i)
    if (s->mpgdmux_fn.Push(s->mpgdmux_handle, parser) <= 0) break;
  return s->nav_dsi_seen != 0;
}

}  // namespace

int ifo_chain_cells(const uint8_t* im, uint64_t size, int32_t title_number, int32_t angle_number,
                    std::vector<ifo_cell>* cells) {
  cells->clear();
  if (!im || size < 0xD0) return 1;
  // Offsets are held in 64 bits, so adding a length to a 32-bit value from the image cannot wrap
  // round and pass the check.
  auto has = [&](uint64_t at, uint64_t n) { return at + n <= size; };
  // The title's program chains in the title set's program chain table.
  const uint64_t pgcit = uint64_t(be32(im + 0xCC)) * kSector;
  if (!pgcit || !has(pgcit, 8)) return 1;
  const uint32_t chains = be16(im + pgcit);
  // Title and angle numbers below 1 select the first.
  const int32_t title = title_number >= 1 ? title_number : 1;
  const int32_t angle = angle_number >= 1 ? angle_number : 1;
  for (uint32_t i = 0; i < chains && has(pgcit + 8 + 8 * uint64_t(i), 8); ++i) {
    const uint8_t* srp = im + pgcit + 8 + 8 * uint64_t(i);
    if ((srp[0] & 0x7F) != title || (srp[1] & 0x80)) continue;
    const uint64_t pgc = pgcit + be32(srp + 4);
    if (!has(pgc, 0xEC)) return 1;
    const uint32_t count = im[pgc + 3];
    // A zero offset leads back to the chain's own start, meaning it has no cell table; the search
    // then goes on with the next entry.
    const uint64_t playback = pgc + be16(im + pgc + 0xE8);
    if (playback == pgc || !has(playback, 24 * uint64_t(count))) continue;
    int32_t block_angle = 0;
    for (uint32_t c = 0; c < count; ++c) {
      const uint8_t* e = im + playback + 24 * uint64_t(c);
      // Angle blocks: a cell of the block plays only for its own angle.
      const uint32_t mode = e[0] >> 6;
      bool selected = true;
      // The first cell of a block restarts the count and each later one raises it: with modes 1,
      // 2, 3 and angle 2, only the second cell is kept. Cells of mode 0 play for every angle.
      if (mode == 1) block_angle = 1, selected = angle == 1;
      else if (mode > 1) selected = angle == ++block_angle;
      if (!selected) continue;
      // The last sector is inclusive, so the range ends on its final byte: sectors 100 to 149 give
      // bytes 204800 to 307199.
      const int64_t first = int64_t(be32(e + 8)) * kSector, last = int64_t(be32(e + 20)) * kSector + kSector - 1;
      if (last < first) return 1;
      cells->push_back({first, last, cell_duration(e + 4)});
    }
    if (!cells->empty()) break;  // the title's chain
  }
  return cells->empty() ? 1 : 0;
}

void release_cell_map(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->cells) s->free_fn(s->cells);
  s->cells = nullptr;
  s->cell_count = 0;
}

int build_cell_time_map(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  const uint8_t* im = s->ifo_image;
  const uint64_t size = s->ifo_size;
  if (!im || s->ifo_kind != IFO_TITLE_SET || !s->mpgdmux_handle) return 1;
  std::vector<ifo_cell> cells;
  if (ifo_chain_cells(im, size, info->title_number, info->angle_number, &cells) != 0) return 1;
  if (cells.empty()) return 1;
  // Every cell of the chain has its record.
  auto* table = static_cast<mpegin_cell*>(s->malloc_fn(cells.size() * sizeof(mpegin_cell)));
  if (!table) return 1;
  mpgdmux_parser_settings ps{};
  ps.buffer_size = s->read_chunk;
  ps.dsi_cb = &capture_dsi;
  ps.nav_context = s;
  const int32_t parser = s->mpgdmux_fn.NewParser(s->mpgdmux_handle, &ps);
  if (!parser) {
    s->free_fn(table);
    return 1;
  }
  int64_t running = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    mpegin_cell& cell = table[c];
    cell = mpegin_cell{cells[c].first, cells[c].last, cells[c].duration, 0, cells[c].first, -1, 0};
    // When no pack is found the cell still keeps its record with the defaults above, so the table
    // stays parallel to the chain.
    if (read_nav_pack(s, parser, cell.first_byte)) {
      const uint8_t* dsi = s->nav_dsi;
      bool angles = false;
      for (int a = 0; a < 8; ++a) angles = angles || be32(dsi + 0xB4 + 6 * a) != 0;
      const int64_t pack = int64_t(be32(dsi + 4)) * kSector;
      if (angles || pack < cell.first_byte || pack > cell.last_byte) {
        // The cell's real first pack: the next VOBU of the one found (0x3FFFFFFF: the last).
        const uint32_t next = be32(dsi + 0x13A) & 0x3FFFFFFF;
        if (next != 0x3FFFFFFF && next != 0) {
          cell.first_vobu = pack + int64_t(next) * kSector;
          // This second search overwrites the stored pack, which is why `pack` and `next` were
          // taken from it beforehand.
          if (read_nav_pack(s, parser, cell.first_vobu)) cell.clock = int64_t(be32(s->nav_dsi)) * 300;
        }
      } else {
        // Times 300 turns 90 kHz into 27 MHz units: 90000 becomes 27000000, one second.
        cell.clock = int64_t(be32(dsi)) * 300;
      }
    }
    // The first cell's clock anchors the running time, with 0 standing in for a negative one.
    // Later cells start at the sum of the durations before them, whatever their own clocks say.
    if (c == 0) {
      info->first_cell_position[0] = uint32_t(uint64_t(cell.first_byte));
      info->first_cell_position[1] = uint32_t(uint64_t(cell.first_byte) >> 32);
      running = cell.clock >= 0 ? cell.clock : 0;
      info->video_start_time = running;
    }
    cell.start_time = running;
    running += cell.duration;
  }
  s->mpgdmux_fn.FreeParser(s->mpgdmux_handle, parser);
  // The former map is released only once the new one is complete, so a failed rebuild leaves it in
  // place. The state owns the table from here on.
  release_cell_map(info);
  s->cells = table;
  s->cell_count = uint32_t(cells.size());
  return 0;
}

int32_t locate_cell(mpegInInfo* info, int64_t t, int64_t* first_byte) {
  mpegin_reader_state* s = reader_state(info);
  if (!s->cells || !s->cell_count) return -1;
  // A cell's end is exclusive: with cells of 100 ticks starting at 0, time 99 falls in cell 0 and
  // time 100 in cell 1. A time before the first cell also gives cell 0.
  uint32_t c = 0;
  while (c + 1 < s->cell_count && s->cells[c].start_time + s->cells[c].duration <= t) ++c;
  if (first_byte) *first_byte = s->cells[c].first_byte;
  return int32_t(c);
}
