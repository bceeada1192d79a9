// QPL file lists: the parts of one recording read into the file list, and a PTS offset per
// part that joins their timelines (measured on the first video stream).
#include "qpl.h"

#include <cstdio>

namespace mpgdmux_impl {
namespace {

// Keeps the trailing separator so that a part name can be appended directly: "a/b/list.qpl" gives
// "a/b/", and a bare name gives an empty folder.
std::string folder_of(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// A part name must stay inside the list's folder: no absolute path, no ".." component.
bool safe_part_name(const std::string& n) {
  // A colon in second place is a drive letter, as in "C:part".
  if (n.empty() || n[0] == '/' || n[0] == '\\' || (n.size() > 1 && n[1] == ':')) return false;
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find_first_of("/\\", start);
    if (end == std::string::npos) end = n.size();
    // Whole components are compared, so "a/../b" is refused while "a..b" passes.
    if (n.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

bool read_line(FILE* f, std::string* line) {
  line->clear();
  char buf[2048];
  if (!fgets(buf, sizeof buf, f)) return false;
  *line = buf;
  // A longer line is read as the next ones, as a 2,047-character reader sees it.
  return true;
}

// Runs the routine from `from` to the end (or `stop`), collecting PES time stamps.
template <class F>
bool scan_pts(Parser& p, uint64_t from, uint64_t stop, F on_pts) {
  // Repositioning clears the state of the previous scan, so one parser can serve several scans.
  // The callback ends a scan early by returning false, which still counts as success.
  reposition(p, from);
  p.pts = kNone;
  // The stop is tested only between packets, so a packet that begins before it is still processed
  // whole.
  while (!p.failed && !p.at_end && (!stop || p.position < stop)) {
    int r = run_next_packet(p, nullptr, nullptr);
    if (p.pts >= 0) {
      if (!on_pts(p.pts)) return true;
      p.pts = kNone;
    }
    if (r == kFailed) return false;
    if (r == kEnd) break;
  }
  return !p.failed;
}

int find_first_last_pts(Demux& d, Parser& p, int64_t* first, int64_t* last) {
  int64_t low = -1;
  int seen = 0;
  scan_pts(p, 0, 0, [&](int64_t t) {
    // Video packets may arrive in decoding order, where the first stamp need not be the earliest,
    // so the lowest of the first ten is taken.
    if (low < 0 || t < low) low = t;
    return ++seen < 10;
  });
  if (low < 0) {
    print_error(d, "First PTS not found in QPL file");
    return 1;
  }
  const uint64_t size = d.total_size, window = p.buffer.size;
  // The last stamp is sought in one buffer's length at the end, then in earlier stretches of a
  // quarter of that. With size 1,000,000 and window 65,536 the scans start at 934,464, then
  // 918,080, and so on down to 0.
  uint64_t start = size > window ? size - window : 0, stop = 0;
  int64_t high = -1;
  for (;;) {
    scan_pts(p, start, stop, [&](int64_t t) {
      if (t > high) high = t;
      return true;
    });
    if (high >= 0 || start == 0) break;
    stop = start;
    start = start > window / 4 ? start - window / 4 : 0;
  }
  if (high <= 0) return 1;
  *first = low;
  *last = high;
  return 0;
}

}  // namespace

int read_file_list(Demux& d) {
  const std::string name = d.wide ? narrow_of(d.wname) : d.name;
  FILE* f = fopen(name.c_str(), "r");
  if (!f) {
    print_error(d, "QPL file not found");
    return 1;
  }
  const std::string folder = folder_of(name);
  std::string line;
  std::vector<std::string> parts;
  bool ok = read_line(f, &line) && line.compare(0, 4, "QPLF") == 0;
  bool second = false;
  while (ok && read_line(f, &line)) {
    second = true;
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    if (bare.empty()) continue;
    // Only the last ';' separates, so a name may itself contain one.
    size_t semi = bare.rfind(';');
    // A line without ';' names the file with its line end removed.
    parts.push_back(semi == std::string::npos ? bare : bare.substr(0, semi));
  }
  fclose(f);
  if (!ok || !second || parts.empty()) {
    print_error(d, "Invalid QPL file");
    return 1;
  }
  // Each name is checked before the first is added, so a refused list leaves the file list
  // untouched.
  for (auto& part : parts)
    if (!safe_part_name(part)) {
      print_error(d, "Invalid QPL file");
      return 1;
    }
  d.files.reserve(parts.size());
  for (auto& part : parts) {
    std::string path = folder + part;
    if (d.wide ? add_file_to_list(d, {}, wide_of(path), true, true) : add_file_to_list(d, path, {}, false, true)) {
      // The list is taken whole or not at all: one part that cannot be added empties it.
      d.files.clear();
      d.total_size = 0;
      return 1;
    }
  }
  return d.files.empty() ? 1 : 0;
}

int join_list_timelines(Demux& d) {
  const StreamRecord* video = nullptr;
  for (auto& prog : d.programs) {
    for (auto& s : prog->streams)
      if (s->info.kind == 1 && s->info.stream_id) {
        video = s.get();
        break;
      }
    if (video) break;
  }
  if (!video) {
    print_error(d, "Unable to find a video stream in QPL file");
    return 1;
  }
  // Each part is measured as if it were the only file, so d's list fields are replaced for the
  // time being. Every return after this point must call restore first.
  std::vector<FileEntry> all = d.files;
  const uint64_t total = d.total_size;
  const bool list_mode = d.list_mode;
  auto restore = [&] {
    d.files = all;
    d.total_size = total;
    d.list_mode = list_mode;
  };
  int64_t running = 0;
  for (size_t k = 0; k < all.size(); ++k) {
    FileEntry part = all[k];
    part.start = 0;
    part.end = part.size - 1;
    part.pts_offset = 0;
    d.files.assign(1, part);
    d.total_size = part.size;
    d.list_mode = false;
    Parser p;
    mpgdmux_parser_settings ps{};
    int64_t first = 0, last = 0;
    // The || skips the routine selection when the parser could not be set up, and makes r 0 or 1.
    int r = init_parser(d, p, &ps) || select_packet_routines(d, p);
    if (!r) {
      Route route{true, 0, 0};
      // The video route is keyed by PID for type 3, by the fixed key 1 for type 4 and by stream id
      // otherwise.
      if (d.file_info.system_stream_type == 3) p.pids.own(video->info.pid).route = route;
      else if (d.file_info.system_stream_type == 4) p.pids.own(1).route = route;
      else p.stream_ids[video->info.stream_id] = route;
      r = find_first_last_pts(d, p, &first, &last);
    }
    // Runs on success and failure alike, before the list is restored, so each part's file and
    // buffer are gone before the next is opened.
    release_parser_input(p);
    if (r) {
      restore();
      return 1;
    }
    // Shifts the part so that its first stamp lands where the previous one ended. With stamps
    // 1000..5000 and then 200..3200 the offsets are -1000 and 3800, so 5000 and 200 both map to
    // 4000.
    all[k].pts_offset = running - first;
    running += last - first;
  }
  // Puts back the full list, now with the new offsets, because restore copies from all.
  restore();
  return 0;
}

}  // namespace mpgdmux_impl
