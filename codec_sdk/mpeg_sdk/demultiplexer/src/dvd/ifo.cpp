// DVD title sets: the IFO file read whole, the streams of the chosen domain, the VOB files of
// the same folder (found case-insensitively) and the cell list of the chosen title or menu,
// language unit and angle, with PTS offsets that make the cells one timeline. Every sector
// number, count and offset taken from the IFO is checked against the image (or the VOB
// range) before use.
#include <dirent.h>
#include <strings.h>

#include <cstdio>

#include "dvd.h"

namespace mpgdmux_impl {
namespace {

constexpr uint32_t kSector = 2048;

// A bounds-checked view of the IFO bytes. It refers to the vector and does not own it. Reads
// outside give 0, which callers often treat as absent, and has() subtracts instead of adding so
// that a huge offset cannot wrap.
struct Image {
  const std::vector<uint8_t>& b;
  bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint32_t u8(size_t at) const { return has(at, 1) ? b[at] : 0; }
  uint32_t u16(size_t at) const { return has(at, 2) ? uint32_t(b[at]) << 8 | b[at + 1] : 0; }
  uint32_t u32(size_t at) const { return has(at, 4) ? be32(&b[at]) : 0; }
};

// A program chain search table (menu language unit or VTS_PGCIT): its byte offset and count.
struct PgcTable {
  size_t at = 0;
  uint32_t count = 0;
};

// Byte offset of PGC `i` of a table, or 0 when it lies outside the image.
size_t pgc_at(const Image& im, const PgcTable& t, uint32_t i) {
  // Entries of 8 bytes follow an 8-byte header, and the last 4 bytes of each hold an offset from
  // the table's start. For a table at 4096, entry 2 is at 4096 + 8 + 16 = 4120 and its offset at
  // 4124.
  size_t srp = t.at + 8 + size_t(i) * 8;
  if (!im.has(srp, 8)) return 0;
  size_t pgc = t.at + im.u32(srp + 4);
  // Requiring 0xF0 bytes covers the fixed fields read later, up to the table offsets at 0xE8 and
  // 0xEA.
  return im.has(pgc, 0xF0) ? pgc : 0;
}

// The language unit's PGC table of a menu unit table at `ut`.
bool menu_table(const Image& im, size_t ut, uint32_t unit, PgcTable* out) {
  uint32_t units = im.u16(ut);
  if (!units || !im.has(ut, 8 + size_t(units) * 8)) return false;
  // A unit number past the last falls back to the first language unit.
  if (unit >= units) unit = 0;
  size_t lu = ut + im.u32(ut + 8 + size_t(unit) * 8 + 4);
  if (!im.has(lu, 8)) return false;
  out->at = lu;
  out->count = im.u16(lu);
  return out->count && im.has(lu + 8, size_t(out->count) * 8);
}

std::string folder_of(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The file of that name in `folder`, whatever its letter case; empty when there is none.
std::string find_case_insensitive(const std::string& folder, const std::string& name) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* e = readdir(dir))
    if (!strcasecmp(e->d_name, name.c_str())) {
      found = folder + e->d_name;
      break;
    }
  closedir(dir);
  return found;
}

// Finds the next PCI packet from the reader and keeps its 979 bytes; false when none.
bool read_nav_pci(Parser& p, uint64_t limit) {
  uint32_t code;
  while (p.position < limit && next_start_code(p, &code)) {
    if (code != 0x1BF) continue;
    if (!need_bytes(p, 3)) return false;
    uint32_t len = uint32_t(p.cur[0]) << 8 | p.cur[1];
    // The length 980 and a substream byte of 0 identify the PCI; other packets with this code are
    // passed over. 982 is the 2 length bytes plus the 980 they announce, of which the substream
    // byte is not kept.
    if (len == 980 && p.cur[2] == 0 && need_bytes(p, 982)) {
      memcpy(p.pci, p.cur + 3, 979);
      return true;
    }
  }
  return false;
}

// 1 when the first video PES is scrambled, or when there is none.
int check_scrambled_video(Parser& p, uint64_t limit) {
  reposition(p, 0);
  uint32_t code;
  while (p.position < limit && next_start_code(p, &code)) {
    if (code >= 0x1E0 && code <= 0x1EF) {
      if (!need_bytes(p, 3)) return 1;
      // Two length bytes come first, then the byte whose bits 4 and 5 are the PES scrambling
      // control.
      return (p.cur[2] & 0x30) ? 1 : 0;
    }
  }
  return 1;
}

const char* domain_message(int domain) {
  return domain == 1 ? "No VMGM present in the IFO file" : domain == 2 ? "No VTSM present in the IFO file"
                                                          : "No VTS present in the IFO file";
}

// Two packed decimal digits to a number: 0x59 gives 5 * 10 + 9 = 59.
uint32_t bcd(uint32_t v) { return (v >> 4) * 10 + (v & 15); }

// Works in two passes: the first gathers the byte ranges and durations of the selected cells, the
// second reads each cell's first PCI to work out its PTS offset. Returns 1 on a bad table or when
// no cell is left.
int build_cell_list(Demux& d, Parser& p, const Image& im, const PgcTable& table, bool menu) {
  auto& s = d.settings;
  if (s.title_number < 1 || uint32_t(s.title_number) > d.file_info.titles) s.title_number = 1;
  const int angle = s.angle_number < 1 ? 1 : s.angle_number;
  struct Pending {
    uint64_t start, end;
    int64_t duration;
  };
  std::vector<Pending> cells;
  bool first_block_done = false, in_first_block = false;
  d.file_info.angles = 1;
  for (uint32_t i = 0; i < table.count; ++i) {
    size_t srp = table.at + 8 + size_t(i) * 8;
    uint32_t cat0 = im.u8(srp), cat1 = im.u8(srp + 1);
    // A menu takes its program chains whatever their number; a title takes those whose low 7 bits
    // match the chosen title.
    if (!menu && int(cat0 & 0x7F) != s.title_number) continue;
    if (cat1 & 0x80) continue;
    size_t pgc = pgc_at(im, table, i);
    if (!pgc) return 1;
    uint32_t ncells = im.u8(pgc + 3);
    // The program chain gives its cell playback and cell position tables at 0xE8 and 0xEA.
    uint32_t playback = im.u16(pgc + 0xE8), position = im.u16(pgc + 0xEA);
    if (!playback) continue;
    if (!position) return 1;
    // Both tables must lie in the image for all cells, although only the playback table is read
    // below.
    if (!im.has(pgc + playback, size_t(ncells) * 24) || !im.has(pgc + position, size_t(ncells) * 4)) return 1;
    int block_angle = 0;
    for (uint32_t c = 0; c < ncells; ++c) {
      size_t e = pgc + playback + size_t(c) * 24;
      // The top two bits place the cell in an angle block: 0 is outside one, 1 the first angle, 2
      // a middle one, 3 the last. Cells outside blocks play for each angle.
      uint32_t mode = im.u8(e) >> 6;
      bool selected;
      if (mode == 0) {
        selected = true;
        if (in_first_block) { in_first_block = false; first_block_done = true; }
      } else if (mode == 1) {
        block_angle = 1;
        selected = angle == 1;
        if (!first_block_done) in_first_block = true;
      } else {
        ++block_angle;
        selected = angle == block_angle;
        // Angles are counted in the first block alone: modes 1, 2, 3 raise the initial 1 to 3. The
        // count comes before the still-cell test, so unselected cells count too.
        if (in_first_block) ++d.file_info.angles;
        if (mode == 3 && in_first_block) { in_first_block = false; first_block_done = true; }
      }
      if (im.u8(e + 2)) selected = false;  // still cell
      if (!selected) continue;
      uint32_t frames = im.u8(e + 7);
      uint32_t code = frames >> 6;
      // Ticks are of 27 MHz: one frame is 1080000 at 25 per second and 900900 at 30000/1001. Any
      // other rate code gives a duration of 0.
      int64_t rate = code == 1 ? 25 : code == 3 ? 30 : 0, ticks = code == 1 ? 1080000 : code == 3 ? 900900 : 0;
      int64_t secs = (int64_t(bcd(im.u8(e + 4))) * 60 + bcd(im.u8(e + 5))) * 60 + bcd(im.u8(e + 6));
      // For 1 minute 10 seconds and a frame byte of 0x52, the code is 1 and the frames are 12, so
      // (70 * 25 + 12) * 1080000 = 1902960000.
      int64_t duration = (secs * rate + bcd(frames & 0x3F)) * ticks;
      // Both sectors are inclusive, so the end is the last byte of the last sector: sectors 10 to
      // 19 give bytes 20480 to 40959.
      uint64_t first = uint64_t(im.u32(e + 8)) * kSector, last = uint64_t(im.u32(e + 20)) * kSector + kSector - 1;
      if (last < first || last >= d.total_size) {
        print_error(d, "%s", domain_message(d.ifo_domain));
        return 1;
      }
      cells.push_back({first, last, duration});
    }
  }
  if (cells.empty()) return 1;
  int64_t running = 0;
  for (size_t c = 0; c < cells.size(); ++c) {
    move_to(p, cells[c].start);
    int64_t start = 0;
    // The PCI start time is in 90 kHz units, and 300 brings it to the 27 MHz of the durations.
    // Without a PCI the start counts as 0.
    if (read_nav_pci(p, cells[c].end + 1)) start = int64_t(be32(p.pci + 12)) * 300;
    if (c == 0) running = start;
    // The offset moves the cell's own start to where the timeline has got to. If the first cell
    // starts at 27000000 and lasts 54000000, a second one starting at 0 gets the offset 81000000.
    d.cells.push_back({cells[c].start, cells[c].end, running - start});
    running += cells[c].duration;
  }
  return 0;
}

void add(ProgramRecord& prog, uint32_t kind, uint8_t id, uint8_t sub) {
  if (StreamRecord* r = add_stream(prog)) {
    r->info.kind = kind;
    r->info.stream_id = id;
    r->info.sub_stream_id = sub;
    if (kind == 1) r->info.stream_type = 2;
  }
}

int open_ifo_image(Demux& d) {
  const std::string name = d.wide ? narrow_of(d.wname) : d.name;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) {
    print_error(d, "IFO file not found");
    return 1;
  }
  int r = 0;
  long size = -1;
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0) {
    print_error(d, "Unable to seek to the end of IFO file");
    r = 1;
  } else if (size <= 2047) {
    print_error(d, "IFO file is too small");
    r = 1;
  } else if (fseek(f, 0, SEEK_SET) != 0) {
    print_error(d, "Unable to seek to the start of the IFO file");
    r = 1;
  } else {
    try {
      d.ifo_image.resize(size_t(size));
    } catch (...) {
      print_error(d, "Unable to allocate memory for the IFO file");
      r = 1;
    }
    if (!r && fread(d.ifo_image.data(), 1, size_t(size), f) != size_t(size)) {
      print_error(d, "Unable to read from the IFO file");
      r = 1;
    }
  }
  fclose(f);
  return r;
}

}  // namespace

// Order matters here: the image fixes the domain, the domain fixes which offsets are read, and the
// VOB files must be listed before the parser opens them and the cells are checked against their
// total size. Returns 0 on success and 1 on failure.
int open_ifo(Demux& d) {
  if (open_ifo_image(d)) return 1;
  const Image im{d.ifo_image};
  const std::string name = d.wide ? narrow_of(d.wname) : d.name;
  const std::string folder = folder_of(name);
  const std::string base = name.substr(folder.size());
  if (!memcmp(im.b.data(), "DVDVIDEO-VMG", 12)) d.ifo_domain = 1;
  else if (!memcmp(im.b.data(), "DVDVIDEO-VTS", 12)) d.ifo_domain = 3;
  else if (!memcmp(im.b.data(), "DVD_RTR_VMG", 11) && im.b[11] >= '0' && im.b[11] <= '9') d.ifo_domain = 4;
  else {
    print_error(d, "Unknown IFO file");
    return 1;
  }
  int vts = 0;
  if (d.ifo_domain == 3) {
    // The title set number is taken from characters 4 and 5 of the file name, so VTS_05_0.IFO
    // gives 5. A name that yields nothing from 1 to 99 counts as set 1.
    if (base.size() >= 6) vts = (base[4] - '0') * 10 + (base[5] - '0');
    if (vts < 1 || vts > 99) vts = 1;
    if (d.settings.use_vts_menu) d.ifo_domain = 2;
  }
  if (d.ifo_domain == 4) {
    print_error(d, "VRO not yet implemented");
    return 1;
  }
  clear_tables(d);
  ProgramRecord* prog = add_program(d);
  if (!prog) return 1;
  d.file_info.titles = 1;
  d.file_info.angles = 1;
  d.file_info.system_stream_type = 2;
  const int domain = d.ifo_domain;
  const bool menu = domain != 3;
  PgcTable table;
  size_t audio_count_at, audio_at, sub_count_at;
  uint32_t expected_sectors = 0;
  if (menu) {
    const char* missing = domain == 1 ? "No VMGM present in the IFO file" : "No VTSM present in the IFO file";
    // Table positions in the IFO header are sector numbers, hence the multiplication; 0 means the
    // table is absent.
    size_t ut = size_t(im.u32(domain == 1 ? 200 : 208)) * kSector;
    uint32_t vobs = im.u32(192);
    if (!ut || !vobs || !im.has(ut, 8) ||
        !menu_table(im, ut, d.settings.menu_language_unit > 0 ? uint32_t(d.settings.menu_language_unit) : 0, &table)) {
      print_error(d, "%s", missing);
      return 1;
    }
    audio_count_at = 259, audio_at = 260, sub_count_at = 341;
  } else {
    size_t ptt = size_t(im.u32(200)) * kSector;
    if (ptt) {
      if (!im.has(ptt, 2)) {
        print_error(d, "No VTS's present in the IFO file");
        return 1;
      }
      // The chosen title number is checked against this count in build_cell_list; without the
      // table it stays 1.
      d.file_info.titles = im.u16(ptt);
    }
    size_t pgcit = size_t(im.u32(204)) * kSector;
    if (!pgcit || !im.u32(196) || !im.has(pgcit, 8)) {
      print_error(d, "No VTS's present in the IFO file");
      return 1;
    }
    table.at = pgcit;
    table.count = im.u16(pgcit);
    if (!table.count || !im.has(pgcit + 8, size_t(table.count) * 8) || !pgc_at(im, table, 0)) {
      print_error(d, "No VTS present in the IFO file");
      return 1;
    }
    size_t admap = size_t(im.u32(228)) * kSector;
    if (admap && im.has(admap, 8)) {
      uint32_t last_byte = im.u32(admap);
      // The table's end byte leads to its last 4-byte entry, the start sector of the last unit. An
      // end of 4099 gives (4100 - 4) = 4096 from the table's start; the first entry is at 4, so
      // nothing smaller is used.
      size_t last = admap + (last_byte >= 7 ? (last_byte + 1 - 4) & ~size_t(3) : 4);
      if (!im.has(last, 4)) {
        print_error(d, "No VTS's present in the IFO file");
        return 1;
      }
      expected_sectors = im.u32(last);
    }
    audio_count_at = 515, audio_at = 516, sub_count_at = 597;
  }
  // The stream numbers come from the first program chain, whichever title is chosen.
  const size_t pgc = pgc_at(im, table, 0);
  if (!pgc) {
    print_error(d, "%s", domain_message(domain));
    return 1;
  }
  add(*prog, 1, 0xE0, 0);
  const uint32_t audio = im.u8(audio_count_at) & 15;
  for (uint32_t i = 0; i < audio && i < 8; ++i) {
    uint32_t mode = im.u8(audio_at + i * 8) >> 5;
    // The low 3 bits of the chain's audio control give the stream number, which is added to the
    // base id of the coding. Mode 0 with number 1 becomes substream 0x81 in private stream 0xBD.
    uint8_t n = uint8_t(im.u8(pgc + 0x0C + i * 2) & 7);
    switch (mode) {
      case 0: add(*prog, 3, 0xBD, uint8_t(0x80 + n)); break;
      case 4: add(*prog, 4, 0xBD, uint8_t(0xA0 + n)); break;
      case 6: add(*prog, 6, 0xBD, uint8_t(0x88 + n)); break;
      case 7: add(*prog, 7, 0xBD, uint8_t(0x90 + n)); break;
      case 2: case 3: add(*prog, 2, uint8_t(0xC0 + n), 0); break;
      default: break;
    }
  }
  const uint32_t subs = im.u8(sub_count_at) & 31;
  for (uint32_t i = 0; i < subs; ++i) {
    uint8_t n = 0;
    // Four bytes per subtitle stream hold numbers for different display modes; the first one that
    // is not 0 is used. Bytes 80 01 02 00 give 1, so substream 0x21.
    for (int k = 0; k < 4 && !n; ++k) n = uint8_t(im.u8(pgc + 0x1C + i * 4 + k) & 31);
    add(*prog, 8, 0xBD, uint8_t(0x20 + n));
  }
  // The VOB files.
  char vob[64];
  if (domain == 1) snprintf(vob, sizeof vob, "video_ts.vob");
  else snprintf(vob, sizeof vob, "vts_%02d_%d.vob", vts, domain == 2 ? 0 : 1);
  std::string path = find_case_insensitive(folder, vob);
  if (path.empty() || add_file_to_list(d, path, wide_of(path), d.wide, domain != 3)) {
    if (domain == 3) print_error(d, "Not all VTS_%02d_*.VOB files were found", vts);
    else if (path.empty()) print_error(d, "Unable to get the file size of file %s", (folder + vob).c_str());
    return 1;
  }
  if (domain == 3) {
    // Parts are joined in number order and the list ends at the first one that cannot be added.
    for (int part = 2; part <= 9; ++part) {
      snprintf(vob, sizeof vob, "vts_%02d_%d.vob", vts, part);
      std::string more = find_case_insensitive(folder, vob);
      if (more.empty() || add_file_to_list(d, more, wide_of(more), d.wide, false)) break;
    }
    // The last unit's start sector from the address map shows whether the parts found reach far
    // enough. The added 1 allows for a last sector that is incomplete.
    if (expected_sectors && d.total_size / kSector + 1 < expected_sectors) {
      print_error(d, "Not all VTS_%02d_*.VOB files were found", vts);
      return 1;
    }
  }
  d.dvd = true;
  Parser p;
  mpgdmux_parser_settings ps{};
  if (init_parser(d, p, &ps)) {
    if (domain == 3) print_error(d, "Unable to open first VTS file");
    return 1;
  }
  p.cell = -1;  // read the VOB range whole while the cells are built
  int r = 0;
  const uint64_t probe = d.settings.probe_size_mb > 0 ? uint64_t(d.settings.probe_size_mb) << 20 : 4194304;
  // Done before the cells are built, over the first 4 MiB unless a probe size is set; a range
  // without a video packet is refused as well.
  if (check_scrambled_video(p, probe)) {
    print_error(d, "Encrypted files are not supported");
    r = 1;
  }
  if (!r) r = build_cell_list(d, p, im, table, menu);
  release_parser_input(p);
  // A failure partway through leaves no partial cell list behind.
  if (r) d.cells.clear();
  return r;
}

}  // namespace mpgdmux_impl
