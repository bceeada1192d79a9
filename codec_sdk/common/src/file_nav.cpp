// The file writer's DVD navigation tables and the pass at `done` that fills the search and
// sync entries of every navigation pack in place, once the distances to later VOBUs are known.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bufstream.h"
#include "file_stream_state.h"

namespace {

constexpr int32_t kSector = 2048;

struct nav_part {
  int32_t first;     // global index of the part's first VOBU
  int32_t count;     // VOBUs of the part
  int32_t end_time;  // last value of BS_AUX_NAV_END_TIME while the part was current
  int32_t sync_limit;  // sector of the navigation pack the part's last VOBU join removed (0: none)
  char name[BS_FILE_NAME_SIZE];
  nav_part* next;
  nav_part* prev;
};

struct sync_table {
  int32_t count;
  int32_t* values;  // BS_NAV_MAX_VOBUS entries, zeroed
};

}  // namespace

struct bufstream_nav_tables {
  int32_t* sector;
  int32_t* duration;
  uint32_t* flags;
  int32_t entries;
  nav_part* first_part;
  nav_part* current_part;
  sync_table audio[BS_NAV_AUDIO_TABLES];
  int32_t audio_tables;
  sync_table subpic[BS_NAV_SUBPIC_TABLES];
  int32_t subpic_tables;
  int32_t highlight;
  int32_t* cell_start;
  int32_t cell_count;
  bool full_reported;  // one message when a table first refuses an append
};

namespace {

using state_t = bufstream_file_state;
using tables_t = bufstream_nav_tables;

void free_tables(tables_t* t) {
  if (!t) return;
  std::free(t->sector);
  std::free(t->duration);
  std::free(t->flags);
  std::free(t->cell_start);
  for (auto& a : t->audio) std::free(a.values);
  for (auto& s : t->subpic) std::free(s.values);
  for (nav_part* p = t->first_part; p;) {
    nav_part* next = p->next;
    std::free(p);
    p = next;
  }
  std::free(t);
}

nav_part* new_part(const tables_t* t, const char* name) {
  auto* p = static_cast<nav_part*>(std::calloc(1, sizeof(nav_part)));
  if (!p) return nullptr;
  p->first = t->entries;
  std::strcpy(p->name, name);
  return p;
}

tables_t* allocate_tables(const char* name) {
  auto* t = static_cast<tables_t*>(std::calloc(1, sizeof(tables_t)));
  if (!t) return nullptr;
  t->sector = static_cast<int32_t*>(std::calloc(BS_NAV_MAX_VOBUS, sizeof(int32_t)));
  t->duration = static_cast<int32_t*>(std::calloc(BS_NAV_MAX_VOBUS, sizeof(int32_t)));
  t->flags = static_cast<uint32_t*>(std::calloc(BS_NAV_MAX_VOBUS, sizeof(uint32_t)));
  t->cell_start = static_cast<int32_t*>(std::calloc(BS_NAV_MAX_CELLS, sizeof(int32_t)));
  t->first_part = t->current_part = new_part(t, name);
  if (!t->sector || !t->duration || !t->flags || !t->cell_start || !t->first_part) {
    free_tables(t);
    return nullptr;
  }
  return t;
}

void report_full(state_t* st, const char* what) {
  if (st->nav->full_reported) return;
  st->nav->full_reported = true;
  if (st->err) st->err("BUFSTRM:The navigation %s table of %s is full; later entries are dropped", what, st->file_name);
}

int32_t read_i32(const void* ptr, uint32_t index) {
  int32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(ptr) + 4 * index, 4);
  return v;
}

// Creates the next sync table of a kind; its index, or -1.
int32_t create_sync_table(state_t* st, sync_table* tables, int32_t* created, int32_t capacity, const char* what) {
  if (*created >= capacity) {
    if (st->err) st->err("BUFSTRM:No more than %d %s sync tables", static_cast<int>(capacity), what);
    return -1;
  }
  sync_table& s = tables[*created];
  s.values = static_cast<int32_t*>(std::calloc(BS_NAV_MAX_VOBUS, sizeof(int32_t)));
  if (!s.values) {
    if (st->err) st->err("BUFSTRM:Unable to allocate a %s sync table", what);
    return -1;
  }
  s.count = 0;
  return (*created)++;
}

void append_sync(state_t* st, sync_table* tables, int32_t created, const void* ptr, uint32_t size) {
  if (!ptr || size != 8) return;
  const int32_t index = read_i32(ptr, 0);
  if (index < 0 || index >= created) return;
  sync_table& s = tables[index];
  if (s.count >= BS_NAV_MAX_VOBUS) {
    report_full(st, "sync");
    return;
  }
  s.values[s.count++] = read_i32(ptr, 1);
}

// ---- the pass -------------------------------------------------------------------------------

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

bool start_code(const uint8_t* p, uint8_t id) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == id; }

// A navigation pack: pack header, system header, then the PCI and DSI private stream 2 packets.
bool is_nav_pack(const uint8_t* s) {
  return start_code(s, 0xBA) && start_code(s + 14, 0xBB) && start_code(s + 38, 0xBF) && s[44] == 0x00 &&
         start_code(s + 1024, 0xBF) && s[1030] == 0x01;
}

// What the pass needs of the tables for one part.
struct pass_view {
  const tables_t* t;
  int32_t start;  // first VOBU of the cell (within the part)
  int32_t end;    // last VOBU of the cell (within the part)
};

uint32_t flag_bit(const tables_t* t, int32_t j) { return (t->flags[j] & 1) ? 0x80000000u : 0; }

uint32_t distance(const tables_t* t, int32_t i, int32_t j) {
  const int64_t d = j > i ? static_cast<int64_t>(t->sector[j]) - t->sector[i]
                          : static_cast<int64_t>(t->sector[i]) - t->sector[j];
  return static_cast<uint32_t>(d) & 0x3FFFFFFFu;
}

bool flagged_between(const tables_t* t, int32_t lo, int32_t hi) {  // lo < k < hi
  for (int32_t k = lo + 1; k < hi; ++k)
    if (t->flags[k] & 1) return true;
  return false;
}

bool flagged_in(const tables_t* t, int32_t lo, int32_t hi) {  // lo <= k <= hi
  for (int32_t k = lo; k <= hi; ++k)
    if (t->flags[k] & 1) return true;
  return false;
}

// The VOBU reached forwards from i: the first one that starts `ticks` or more after VOBU i
// starts (durations of i, i + 1, ... summed), within the cell; -1 when the cell ends first.
int32_t search_forward(const pass_view& v, int32_t i, int64_t ticks) {
  int64_t sum = 0;
  for (int32_t j = i; j < v.end; ++j) {
    sum += v.t->duration[j];
    if (sum >= ticks) return j + 1;
  }
  return -1;
}

// The VOBU reached backwards from i: the first one that starts `ticks` or more before VOBU i
// starts (durations of i - 1, i - 2, ... summed), within the cell; -1 when the cell starts first.
int32_t search_backward(const pass_view& v, int32_t i, int64_t ticks) {
  int64_t sum = 0;
  for (int32_t j = i - 1; j >= v.start; --j) {
    sum += v.t->duration[j];
    if (sum >= ticks) return j;
  }
  return -1;
}

void fill_search(const pass_view& v, int32_t i, uint8_t* s) {
  const tables_t* t = v.t;
  static constexpr int64_t kLong[4] = {900000, 2700000, 5400000, 10800000};
  // Forwards.
  put_be32(s + 1265, i + 1 <= v.end && (t->flags[i + 1] & 1) ? distance(t, i, i + 1) | 0x80000000u : 0xBFFFFFFFu);
  put_be32(s + 1345, i + 1 <= v.end ? flag_bit(t, i + 1) | distance(t, i, i + 1) : 0x3FFFFFFFu);
  int32_t previous = 0;
  for (int k = 1; k <= 15; ++k) {
    const int32_t j = search_forward(v, i, 45000ll * k);
    put_be32(s + 1345 - 4 * k, j >= 0 ? flag_bit(t, j) | distance(t, i, j) : 0x3FFFFFFFu);
    previous = j >= 0 ? j : 0;
  }
  for (int k = 0; k < 4; ++k) {
    const int32_t j = search_forward(v, i, kLong[k]);
    uint32_t value;
    if (j >= 0)
      value = flag_bit(t, j) | (flagged_between(t, i, j) ? 0x40000000u : 0) | distance(t, i, j);
    else
      value = previous != 0 && flagged_in(t, previous + 1, v.end) ? 0x7FFFFFFFu : 0x3FFFFFFFu;
    put_be32(s + 1281 - 4 * k, value);
    previous = j >= 0 ? j : 0;
  }
  // Backwards.
  uint32_t back_flag = 0xBFFFFFFFu;
  for (int32_t j = i - 1; j >= v.start; --j)
    if (t->flags[j] & 1) {
      back_flag = distance(t, i, j) | 0x80000000u;
      break;
    }
  put_be32(s + 1429, back_flag);
  put_be32(s + 1349, i - 1 >= v.start ? flag_bit(t, i - 1) | distance(t, i, i - 1) : 0x3FFFFFFFu);
  previous = 0;
  for (int k = 1; k <= 15; ++k) {
    const int32_t j = search_backward(v, i, 45000ll * k);
    put_be32(s + 1349 + 4 * k, j >= 0 ? flag_bit(t, j) | distance(t, i, j) : 0x3FFFFFFFu);
    previous = j >= 0 ? j : 0;
  }
  for (int k = 0; k < 4; ++k) {
    const int32_t j = search_backward(v, i, kLong[k]);
    uint32_t value;
    if (j >= 0)
      value = flag_bit(t, j) | (flagged_between(t, j, i) ? 0x40000000u : 0) | distance(t, i, j);
    else
      value = previous != 0 && flagged_in(t, v.start, previous - 1) ? 0x7FFFFFFFu : 0x3FFFFFFFu;
    put_be32(s + 1413 + 4 * k, value);
    previous = j >= 0 ? j : 0;
  }
}

void fill_sync(const tables_t* t, const nav_part* part, int32_t i, uint8_t* s) {
  for (int32_t a = 0; a < t->audio_tables; ++a) {
    int64_t v = t->audio[a].values[i];
    uint8_t direction = 0;
    if (v < 0) {
      direction = 0x80;
      v = -v;
    }
    // The sector a join removed shifts the sectors behind it in its own part only.
    if (part->sync_limit != 0 && direction == 0 && t->sector[i] + v > part->sync_limit) v -= 1;
    if (v > 0x7FFF || v <= 0) v = 0x7FFF;
    s[1433 + 2 * a] = static_cast<uint8_t>(direction | ((v >> 8) & 0x7F));
    s[1434 + 2 * a] = static_cast<uint8_t>(v & 0xFF);
  }
  for (int32_t n = 0; n < t->subpic_tables; ++n) {
    const int32_t value = i < t->subpic[n].count ? t->subpic[n].values[i] : t->sector[i];
    uint32_t out = 0x7FFFFFFFu;
    if (value < t->sector[i]) {
      // The VOBU holding the unit's pack: the nearest one starting at or before it (the part's
      // first when the unit lies before the part).
      int32_t m = i;
      while (m > part->first && t->sector[m] > value) --m;
      out = static_cast<uint32_t>(static_cast<int64_t>(t->sector[i]) - t->sector[m]) | 0x80000000u;
    }
    put_be32(s + 1449 + 4 * n, out);
  }
}

// Cell bounds of VOBU i, kept within the part: other parts' sectors count in other files.
pass_view cell_of(const tables_t* t, const nav_part* part, int32_t i) {
  const int32_t last = part->first + part->count - 1;
  pass_view v{t, part->first, last};
  if (t->cell_count >= 2) {
    int32_t k = 0;
    for (int32_t c = 0; c < t->cell_count; ++c)
      if (t->cell_start[c] <= i) k = c;
    v.start = t->cell_start[k];
    v.end = k + 1 < t->cell_count ? t->cell_start[k + 1] - 1 : last;
  }
  if (v.start < part->first) v.start = part->first;
  if (v.end > last) v.end = last;
  return v;
}

void patch_part(state_t* st, const nav_part* part) {
  const tables_t* t = st->nav;
  if (part->count == 0) return;
  FILE* f = std::fopen(part->name, "r+b");
  if (!f) {
    if (st->err) st->err("BUFSTRM:Unable to open %s for the navigation pass", part->name);
    return;
  }
  uint8_t sector[kSector];
  bool skipped_reported = false;
  for (int32_t i = part->first; i < part->first + part->count; ++i) {
    const off_t at = static_cast<off_t>(t->sector[i]) * kSector;
    if (t->sector[i] < 0 || fseeko(f, at, SEEK_SET) != 0 || std::fread(sector, 1, kSector, f) != kSector ||
        fseeko(f, at, SEEK_SET) != 0) {
      if (st->err) st->err("BUFSTRM:Unable to read sector %d of %s in the navigation pass", static_cast<int>(t->sector[i]), part->name);
      break;
    }
    if (!is_nav_pack(sector)) {
      if (!skipped_reported && st->err)
        st->err("BUFSTRM:Sector %d of %s holds no navigation pack; left as written", static_cast<int>(t->sector[i]), part->name);
      skipped_reported = true;
      continue;
    }
    const pass_view v = cell_of(t, part, i);
    if (t->highlight) {
      put_be32(sector + 147, static_cast<uint32_t>(part->end_time));
      put_be32(sector + 151, static_cast<uint32_t>(part->end_time));
    }
    put_be32(sector + 1079, static_cast<uint32_t>(part->end_time));
    fill_search(v, i, sector);
    fill_sync(t, part, i, sector);
    if (std::fwrite(sector, 1, kSector, f) != kSector) {
      if (st->err) st->err("BUFSTRM:Unable to write sector %d of %s in the navigation pass", static_cast<int>(t->sector[i]), part->name);
      break;
    }
  }
  if (std::fclose(f) != 0 && st->err) st->err("BUFSTRM:Unable to complete the navigation pass of %s", part->name);
}

}  // namespace

bool bufstream_nav_id(uint32_t id) {
  switch (id) {
    case BS_AUX_NAV_HIGHLIGHT:
    case BS_AUX_NAV_CELL_START:
    case BS_AUX_NAV_AUDIO_TABLE:
    case BS_AUX_NAV_AUDIO_SYNC:
    case BS_AUX_NAV_SUBPIC_TABLE:
    case BS_AUX_NAV_SUBPIC_SYNC:
    case BS_AUX_NAV_SYNC_LIMIT:
    case BS_AUX_NAV_ENABLE:
    case BS_AUX_NAV_VOBU:
    case BS_AUX_NAV_END_TIME:
    case BS_AUX_NAV_ABORT:
      return true;
    default:
      return false;
  }
}

int32_t bufstream_nav_auxinfo(state_t* st, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  if (id == BS_AUX_NAV_ABORT) {
    st->nav_pass_off = 1;
    return 0;
  }
  if (id == BS_AUX_NAV_ENABLE) {
    if (!st->nav) {
      st->nav = allocate_tables(st->file_name);
      if (!st->nav && st->err) st->err("BUFSTRM:Unable to allocate the navigation tables; no navigation pass");
    }
    return 0;
  }
  tables_t* t = st->nav;
  if (!t) return 0;
  switch (id) {
    case BS_AUX_NAV_VOBU:
      if (!ptr || size < 12) return 0;
      if (t->entries >= BS_NAV_MAX_VOBUS) {
        report_full(st, "VOBU");
        return 0;
      }
      t->sector[t->entries] = read_i32(ptr, 0);
      t->duration[t->entries] = read_i32(ptr, 1);
      t->flags[t->entries] = static_cast<uint32_t>(read_i32(ptr, 2));
      t->entries += 1;
      t->current_part->count += 1;
      return 0;
    case BS_AUX_NAV_END_TIME:
      if (ptr && size >= 4) t->current_part->end_time = read_i32(ptr, 0);
      return 0;
    case BS_AUX_NAV_HIGHLIGHT:
      t->highlight = 1;
      return 0;
    case BS_AUX_NAV_CELL_START:
      if (t->cell_count >= BS_NAV_MAX_CELLS) {
        report_full(st, "cell");
        return 0;
      }
      t->cell_start[t->cell_count++] = t->entries;
      return 0;
    case BS_AUX_NAV_AUDIO_TABLE:
      return create_sync_table(st, t->audio, &t->audio_tables, BS_NAV_AUDIO_TABLES, "audio");
    case BS_AUX_NAV_AUDIO_SYNC:
      append_sync(st, t->audio, t->audio_tables, ptr, size);
      return 0;
    case BS_AUX_NAV_SUBPIC_TABLE:
      return create_sync_table(st, t->subpic, &t->subpic_tables, BS_NAV_SUBPIC_TABLES, "sub-picture");
    case BS_AUX_NAV_SUBPIC_SYNC:
      append_sync(st, t->subpic, t->subpic_tables, ptr, size);
      return 0;
    case BS_AUX_NAV_SYNC_LIMIT:
      t->current_part->sync_limit = static_cast<int32_t>(offs);
      return 0;
    default:
      return 0;
  }
}

void bufstream_nav_new_part(state_t* st) {
  tables_t* t = st->nav;
  if (!t) return;
  nav_part* p = new_part(t, st->file_name);
  if (!p) {
    // The part's VOBUs would otherwise be patched into the previous part's file.
    if (st->err) st->err("BUFSTRM:Unable to allocate a part record for %s; the navigation tables are dropped", st->file_name);
    free_tables(t);
    st->nav = nullptr;
    return;
  }
  p->prev = t->current_part;
  t->current_part->next = p;
  t->current_part = p;
}

void bufstream_nav_done(state_t* st) {
  tables_t* t = st->nav;
  if (!t) return;
  if (!st->nav_pass_off)
    for (const nav_part* p = t->first_part; p; p = p->next) patch_part(st, p);
  free_tables(t);
  st->nav = nullptr;
}
