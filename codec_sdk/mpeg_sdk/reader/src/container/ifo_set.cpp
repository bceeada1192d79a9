#include "ifo_set.h"

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

constexpr uint32_t kSector = 2048;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// The UTF-16 name as UTF-8, for the file system.
std::string narrow_name(const mpegin_reader_state* s) {
  if (!s->wide_name) return s->file_name;
  std::string out;
  for (size_t i = 0; s->wide_file_name[i]; ++i) {
    uint32_t c = s->wide_file_name[i];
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
  for (uint32_t t = 0; t < count && 8 + 12 * (t + 1) <= size; ++t) {
    const uint8_t* e = table + 8 + 12 * t;
    if (s->ifo_kind != IFO_VIDEO_MANAGER && (e[6] & 0x7F) != s->ifo_title_set) continue;
    if (s->ifo_title_count >= sizeof s->ifo_titles / sizeof s->ifo_titles[0]) break;
    mpegin_ifo_title& title = s->ifo_titles[s->ifo_title_count++];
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
  FILE* f = fopen((folder + "video_ts.ifo").c_str(), "rb");
  if (!f) f = fopen((folder + "VIDEO_TS.IFO").c_str(), "rb");
  if (!f) return;
  uint8_t sector[kSector];
  if (fread(sector, 1, kSector, f) == kSector && memcmp(sector, "DVDVIDEO-VMG", 12) == 0) {
    const uint32_t table = be32(sector + 0xC4) & 0x1FFFFF;
    if (fseek(f, long(table) * long(kSector), SEEK_SET) == 0) {
      const size_t got = fread(sector, 1, kSector, f);
      take_titles(s, sector, uint32_t(got));
    }
  }
  fclose(f);
}

}  // namespace

int find_ifo_streams(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  release_ifo(info);
  const std::string name = narrow_name(s);
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) {
    reader_error(info, "FindStreams_IFO: IFO file not found");
    return 1;
  }
  int result = 1;
  long size = -1;
  if (fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0) {
    reader_error(info, "FindStreams_IFO: Unable to seek to the end of IFO file");
  } else if (size < long(kSector)) {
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
    if (info->use_vts_menu) s->ifo_kind = IFO_TITLE_SET_MENU;
  }
  if (s->info_only || s->ifo_kind == IFO_RECORDING_MANAGER) return 0;
  if (s->ifo_kind == IFO_VIDEO_MANAGER) {
    const uint64_t table = uint64_t(be32(image + 0xC4) & 0x1FFFFF) * kSector;
    if (table < s->ifo_size) take_titles(s, image + table, uint32_t(s->ifo_size - table < kSector ? s->ifo_size - table : kSector));
  } else {
    read_manager_titles(s, name);
  }
  return 0;
}

void release_ifo(mpegInInfo* info) {
  mpegin_reader_state* s = reader_state(info);
  if (s->ifo_image) s->free_fn(s->ifo_image);
  s->ifo_image = nullptr;
  s->ifo_size = s->ifo_kind = s->ifo_title_set = s->ifo_title_count = 0;
}
