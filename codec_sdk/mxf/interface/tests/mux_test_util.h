// Helpers of the multiplexer tests: a job through the exported interface, ffmpeg-made inputs,
// and an independent reading of the partitions, index entries and random index pack.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "mxfmux.h"
#include "zandu_test/klv_walk.h"
#include "zandu_test/peers.h"

namespace mux_test {

// Runs whole jobs through the exported interface and turns the bytes they write into a Layout that
// tests can query. The muxer gets its callbacks from lookup; the error callback appends to this
// list, and last_message reads its end. The list and the yield hook are statics shared by the
// whole program, so text from an earlier job stays until a test clears it. On the reading side,
// read_layout sorts the items of one KLV walk by key, and expect_references_resolve works on the
// package identifiers it gathered.
inline std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}
// Text beyond 1,023 characters is cut; vsnprintf still ends the line with a zero.
inline void keep(const char* f, ...) {
  char line[1024];
  va_list a;
  va_start(a, f);
  std::vsnprintf(line, sizeof line, f, a);
  va_end(a);
  messages().push_back(line);
}
inline void keep_progress(int32_t, const char*, ...) {}
// Returns a reference to the stored function pointer, so a test installs a hook by assigning to
// the call's result. While it is null, lookup answers "yield" as it does an unknown name.
inline int32_t (*&yield_hook())() {
  static int32_t (*y)() = nullptr;
  return y;
}
inline void* lookup(const char* name) {
  const std::string n = name;
  if (n == "err_printf") return reinterpret_cast<void*>(keep);
  if (n == "prg_printf") return reinterpret_cast<void*>(keep_progress);
  if (n == "yield") return reinterpret_cast<void*>(yield_hook());
  return nullptr;
}
inline std::string last_message() { return messages().empty() ? std::string() : messages().back(); }

// Samples of frame f at a video rate as the AES3 cadence cuts them, and of n frames.
inline size_t aes3_unit_samples(const std::string& rate, int f) {
  if (rate == "25") return 1920;
  // 48,000 x 1001 / 30,000 is 1,601.6 samples a frame, so five frames take 1602, 1601, 1602, 1601,
  // 1602: 8,008 in all.
  if (rate == "30000/1001") return f % 5 % 2 ? 1601 : 1602;
  // Any other rate string lands here: four frames of 801 and one of 800 make 4,004 per five.
  return f % 5 == 4 ? 800 : 801;
}
// Summed frame by frame because the cadence is uneven: seven frames at 30000/1001 give 8,008 +
// 1,602 + 1,601 = 11,211.
inline size_t aes3_samples_for(const std::string& rate, int frames) {
  size_t total = 0;
  for (int f = 0; f < frames; ++f) total += aes3_unit_samples(rate, f);
  return total;
}

// A file-mode job: the inputs by name into the outputs by name; 0 on success.
inline int run_job(const mxf_m_settings& s, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs) {
  mxf_mux_instance* m = mxfMuxNew(lookup, &s);
  if (!m) return -1;
  int r = 0;
  // Results are OR-ed, so a failure is not lost, though several codes may blend into one value.
  // The job then doesn't run, but Done and Free still do.
  for (const auto& i : inputs) r |= mxfMuxAddInputFile(m, 0, i.c_str());
  for (const auto& o : outputs) r |= mxfMuxAddOutputFile(m, 0, o.c_str());
  if (!r) r = mxfMux(m);
  r |= mxfMuxDone(m, 0);
  mxfMuxFree(m);
  return r;
}

// Reads n bytes, at most 8, most significant first: 01 02 gives 258.
inline uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// at is where the walk found the pack, this_partition what the pack says of itself.
struct Partition {
  uint64_t at, this_partition, previous, footer, body_offset;
  uint32_t index_sid, body_sid;
  uint8_t kind;  // 2 header, 3 body, 4 footer
};
struct Index {
  int8_t temporal, key;
  uint8_t flags;
  uint64_t offset;
};
// segments and segment_starts run in parallel: entry i of both describes the same index segment.
struct Layout {
  std::vector<Partition> partitions;
  std::vector<std::vector<Index>> segments;  // in file order
  std::vector<uint64_t> segment_starts;      // IndexStartPosition
  std::vector<std::pair<uint32_t, uint64_t>> rip;
  uint64_t edit_units = 0;                    // system items
  std::vector<std::vector<uint8_t>> package_ids, source_ids;  // PackageUID, SourcePackageID of the sets
  zandu_test::KlvWalk walk;
};

// Reads the file's structure from its KLV items alone.
// Every non-zero SourcePackageID names a package of the file.
inline void expect_references_resolve(const Layout& l, size_t packages = 2) {
  // Repeated identifiers count here, so a caller joining several files must remove duplicates
  // first.
  EXPECT_EQ(l.package_ids.size(), packages);
  for (const auto& id : l.source_ids) {
    if (std::all_of(id.begin(), id.end(), [](uint8_t b) { return b == 0; })) continue;
    EXPECT_NE(std::find(l.package_ids.begin(), l.package_ids.end(), id), l.package_ids.end());
  }
}

inline Layout read_layout(const std::vector<uint8_t>& f, uint32_t kag) {
  Layout l;
  l.walk = zandu_test::walk_mxf(f, kag);
  for (const auto& it : l.walk.items) {
    const uint8_t* k = it.key.data();
    const uint8_t* v = f.data() + it.value_offset;
    static const uint8_t pp[13] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
    static const uint8_t seg[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    if (std::memcmp(k, pp, 13) == 0 && k[13] >= 2 && k[13] <= 4) {
      // Values follow the order of Partition's fields, not of the pack, which is why offset 52 is
      // read before 48.
      l.partitions.push_back({it.offset, be(v + 8, 8), be(v + 16, 8), be(v + 24, 8), be(v + 52, 8),
                              uint32_t(be(v + 48, 4)), uint32_t(be(v + 60, 4)), k[13]});
    } else if (std::memcmp(k, seg, 16) == 0) {
      // This branch has to precede the general 0x53 one below, whose test an index segment's key
      // passes too.
      std::vector<Index> entries;
      uint64_t start = 0;
      for (uint64_t at = 0; at + 4 <= it.length;) {
        const uint32_t tag = uint32_t(be(v + at, 2)), len = uint32_t(be(v + at + 2, 2));
        const uint8_t* x = v + at + 4;
        if (tag == 0x3F0C) start = be(x, 8);
        if (tag == 0x3F0A) {
          const uint32_t n = uint32_t(be(x, 4)), size = uint32_t(be(x + 4, 4));
          for (uint32_t e = 0; e < n; ++e) {
            // Stepping by the stated size keeps entries aligned when they are longer than the 11
            // bytes read: with size 15, entry 2 starts at 8 + 30 = 38.
            const uint8_t* y = x + 8 + uint64_t(e) * size;
            entries.push_back({int8_t(y[0]), int8_t(y[1]), y[2], be(y + 3, 8)});
          }
        }
        at += 4 + len;
      }
      l.segments.push_back(entries);
      l.segment_starts.push_back(start);
    } else if (k[4] == 0x02 && k[5] == 0x05 && k[12] == 0x01 && k[13] == 0x11) {
      // The last 4 bytes are not an entry: a length of 40 gives (40 - 4) / 12 = 3.
      const uint64_t n = (it.length - 4) / 12;
      for (uint64_t e = 0; e < n; ++e) l.rip.push_back({uint32_t(be(v + 12 * e, 4)), be(v + 12 * e + 4, 8)});
    } else if (k[4] == 0x02 && k[5] == 0x05 && k[12] == 0x04 && k[13] == 0x01) {
      ++l.edit_units;
    } else if (k[4] == 0x02 && k[5] == 0x53) {
      for (uint64_t at = 0; at + 4 <= it.length;) {
        const uint32_t tag = uint32_t(be(v + at, 2)), len = uint32_t(be(v + at + 2, 2));
        // The length test guards the fixed 32-byte copy that follows.
        if ((tag == 0x4401 || tag == 0x1101) && len == 32)
          (tag == 0x4401 ? l.package_ids : l.source_ids).emplace_back(v + at + 4, v + at + 36);
        at += 4 + len;
      }
    }
  }
  return l;
}

}  // namespace mux_test
