// A small reader of program streams for tests: it walks the packs, system headers, program
// stream map, PES and padding packets of a file, and an STD model fed by it checks the
// buffers against the system header's bounds and each unit's decoding time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zandu_test {

// One PES packet as the reader found it.
struct pes_packet {
  int key;              // stream id, or 0xBD00 | sub-stream id for private stream 1
  size_t end;           // file offset behind the packet
  bool pts = false, dts = false;
  int64_t pts_90k = 0, dts_90k = 0;
  int first_picture = 0;  // video: coding type of the first picture that starts in it, 0 none
  std::vector<uint8_t> sub_header;  // private stream 1: the sub-stream header
  size_t payload = 0;
  size_t header_bytes = 0;  // behind the length field, before the payload
  bool std_fields = false;  // the STD buffer fields are present
  int flags = 0;            // MPEG-2: the first flags byte
};

// What our reader finds in a program stream.
struct ps_walk {
  bool ok = true;
  std::string fault;
  int packs = 0, system_headers = 0, padding = 0, maps = 0, zero_runs = 0;
  bool mpeg2 = false;
  std::vector<uint8_t> first_map;  // the first program stream map, whole
  std::map<int, int64_t> bounds;   // STD buffer bound in bytes per stream id, from the system headers
  std::vector<int64_t> scr;        // 90 kHz base × 300 + extension (MPEG-1: base × 300)
  std::vector<size_t> pack_sizes;
  std::map<int, int64_t> pes_bytes;
  bool end_code = false;
  // Video packets: whether each carries a PTS and the coding type of the first picture that
  // starts in it (0 when none starts).
  std::vector<std::pair<bool, int>> video_packets;
  std::vector<pes_packet> packets;
  // Per stream key: the payload in order and, per packet, the offset in the file of its last
  // byte with the payload bytes so far.
  std::map<int, std::vector<uint8_t>> payload;
  std::map<int, std::vector<std::pair<size_t, size_t>>> arrivals;
  std::vector<size_t> pack_offsets;
  std::vector<size_t> private2;  // offsets of the private stream 2 packets (DVD navigation)
};

inline int64_t read_stamp(const uint8_t* p) {
  return (int64_t((p[0] >> 1) & 7) << 30) | (int64_t(p[1]) << 22) | (int64_t(p[2] >> 1) << 15) | (int64_t(p[3]) << 7) |
         (p[4] >> 1);
}

// Reads the header of a PES packet body (behind the length field): the header bytes before the
// payload, its time stamps; 0 when malformed.
inline size_t pes_header(const uint8_t* p, size_t len, pes_packet* out) {
  if (len >= 3 && (p[0] >> 6) == 2) {  // MPEG-2
    const size_t h = 3 + size_t(p[2]);
    if (h > len) return 0;
    out->flags = p[0];
    const size_t ext = 3 + ((p[1] >> 6) == 3 ? 10 : (p[1] >> 6) == 2 ? 5 : 0);
    if ((p[1] & 1) && ext < h && (p[ext] & 0x10)) out->std_fields = true;
    const int flags = p[1] >> 6;
    if (flags >= 2 && h >= 8) out->pts = true, out->pts_90k = read_stamp(p + 3);
    if (flags == 3 && h >= 13) out->dts = true, out->dts_90k = read_stamp(p + 8);
    return h;
  }
  size_t k = 0;
  while (k < len && p[k] == 0xFF) ++k;
  if (k < len && (p[k] & 0xC0) == 0x40) k += 2, out->std_fields = true;
  if (k >= len) return 0;
  if ((p[k] >> 4) == 2) {
    out->pts = true, out->pts_90k = read_stamp(p + k);
    return k + 5;
  }
  if ((p[k] >> 4) == 3) {
    out->pts = out->dts = true, out->pts_90k = read_stamp(p + k), out->dts_90k = read_stamp(p + k + 5);
    return k + 10;
  }
  return p[k] == 0x0F ? k + 1 : 0;
}

inline ps_walk walk(const std::vector<uint8_t>& b) {
  ps_walk w;
  size_t i = 0, pack_start = 0;
  auto fail = [&](const std::string& why) {
    w.ok = false;
    w.fault = why + " at " + std::to_string(i);
  };
  while (i + 4 <= b.size() && w.ok) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) {
      // VCD audio sectors end with 20 zero bytes before the next pack.
      size_t z = i;
      while (z < b.size() && b[z] == 0) ++z;
      if (z - i == 22 && z + 1 < b.size() && b[z] == 1 && b[z + 1] == 0xBA) {
        ++w.zero_runs;
        i = z - 2;
        continue;
      }
      return fail("no start code"), w;
    }
    const int code = b[i + 3];
    if (code == 0xB9) {
      w.end_code = true;
      if (w.packs) w.pack_sizes.push_back(i - pack_start);
      i += 4;
      if (i != b.size()) fail("bytes after the end code");
      break;
    }
    if (code == 0xBA) {
      if (w.packs) w.pack_sizes.push_back(i - pack_start);
      pack_start = i;
      w.pack_offsets.push_back(i);
      ++w.packs;
      if (i + 14 > b.size()) return fail("truncated pack header"), w;
      const uint8_t* p = &b[i + 4];
      if ((p[0] >> 4) == 2) {  // MPEG-1
        if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1) || !(p[5] & 0x80) || !(p[7] & 1)) return fail("pack markers"), w;
        w.scr.push_back(read_stamp(p) * 300);
        i += 12;
      } else if ((p[0] >> 6) == 1) {
        if (!(p[0] & 4) || !(p[2] & 4) || !(p[4] & 4) || !(p[5] & 1) || (p[8] & 3) != 3) return fail("pack markers"), w;
        w.mpeg2 = true;
        const int64_t base = (int64_t((p[0] >> 3) & 7) << 30) | (int64_t(p[0] & 3) << 28) | (int64_t(p[1]) << 20) |
                             (int64_t(p[2] >> 3) << 15) | (int64_t(p[2] & 3) << 13) | (int64_t(p[3]) << 5) | (p[4] >> 3);
        const int64_t ext = ((p[4] & 3) << 7) | (p[5] >> 1);
        w.scr.push_back(base * 300 + ext);
        i += 14 + (p[9] & 7);
      } else {
        return fail("pack header"), w;
      }
      continue;
    }
    if (i + 6 > b.size()) return fail("truncated packet"), w;
    const size_t len = (size_t(b[i + 4]) << 8) | b[i + 5];
    if (i + 6 + len > b.size()) return fail("packet beyond the end"), w;
    const uint8_t* body = &b[i + 6];
    if (code == 0xBB) {
      ++w.system_headers;
      for (size_t k = 6; k + 2 < len; k += 3)
        w.bounds[body[k]] = int64_t(((body[k + 1] & 0x1F) << 8) | body[k + 2]) * ((body[k + 1] & 0x20) ? 1024 : 128);
    } else if (code == 0xBE) {
      ++w.padding;
    } else if (code == 0xBF) {
      w.private2.push_back(i);
    } else if (code == 0xBC) {
      if (w.maps++ == 0) w.first_map.assign(b.begin() + i, b.begin() + i + 6 + len);
    } else if (code >= 0xBD) {
      w.pes_bytes[code] += int64_t(len);
      pes_packet pk;
      pk.key = code;
      pk.end = i + 6 + len;
      size_t h = pes_header(body, len, &pk);
      if (h == 0) return fail("PES header"), w;
      if (code == 0xBD && h < len) {
        const int sub = body[h];
        const size_t sub_length = (sub & 0xF8) == 0x80 ? 4 : (sub & 0xF8) == 0xA0 ? 7 : 1;
        if (h + sub_length > len) return fail("sub-stream header"), w;
        pk.key = 0xBD00 | sub;
        pk.sub_header.assign(body + h, body + h + sub_length);
        h += sub_length;
      }
      pk.header_bytes = h;
      pk.payload = len - h;
      if (code >= 0xE0 && code <= 0xEF) {
        for (size_t j = h; j + 5 < len && !pk.first_picture; ++j)
          if (body[j] == 0 && body[j + 1] == 0 && body[j + 2] == 1 && body[j + 3] == 0) pk.first_picture = (body[j + 5] >> 3) & 7;
        if (code == 0xE0) w.video_packets.push_back({pk.pts, pk.first_picture});
      }
      std::vector<uint8_t>& es = w.payload[pk.key];
      es.insert(es.end(), body + h, body + len);
      w.arrivals[pk.key].push_back({pk.end - 1, es.size()});
      w.packets.push_back(std::move(pk));
    } else {
      return fail("unknown start code"), w;
    }
    i += 6 + len;
  }
  return w;
}



// Access-unit ends of a video payload: at each picture start code after the first, and the end.
inline std::vector<size_t> picture_ends(const std::vector<uint8_t>& video) {
  std::vector<size_t> ends;
  bool first_picture = true;
  for (size_t k = 0; k + 4 <= video.size(); ++k)
    if (video[k] == 0 && video[k + 1] == 0 && video[k + 2] == 1 && video[k + 3] == 0) {
      if (!first_picture) ends.push_back(k);
      first_picture = false;
    }
  ends.push_back(video.size());
  return ends;
}

// Access-unit ends of a stream of equal frames.
inline std::vector<size_t> frame_ends(size_t size, size_t frame) {
  std::vector<size_t> ends;
  for (size_t e = frame; e <= size; e += frame) ends.push_back(e);
  return ends;
}

// One stream of the STD model: its payload key, the ends of its access units in the payload,
// the removal time of the first unit and the period of the others (ticks).
struct std_stream {
  int key;
  std::vector<size_t> ends;
  int64_t first, period;
};

// An STD model fed by our reader: bytes arrive at the mux rate from their pack's SCR, each
// access unit leaves its buffer at its decoding time. No buffer overflows the bound of its
// system header entry and no unit is due before its last byte arrived.
inline void check_std(const std::vector<uint8_t>& bytes, const ps_walk& w, const std::vector<std_stream>& streams) {
  ASSERT_FALSE(w.pack_offsets.empty());
  const uint8_t* p = &bytes[4];
  const bool mpeg2 = (p[0] >> 6) == 1;
  const int64_t rate = mpeg2 ? ((int64_t(p[6]) << 14) | (p[7] << 6) | (p[8] >> 2)) * 50
                             : (((p[5] & 0x7F) << 15) | (p[6] << 7) | (p[7] >> 1)) * 50;
  const std::map<int, int64_t>& bound = w.bounds;
  auto arrival = [&](size_t offset) {
    const size_t pack = size_t(std::upper_bound(w.pack_offsets.begin(), w.pack_offsets.end(), offset) - w.pack_offsets.begin()) - 1;
    return double(w.scr[pack]) + double(offset - w.pack_offsets[pack]) * 27000000.0 / double(rate);
  };
  for (const std_stream& st : streams) {
    const int id = st.key > 0xFF ? st.key >> 8 : st.key;
    ASSERT_TRUE(bound.count(id)) << std::hex << id;
    ASSERT_TRUE(w.arrivals.count(st.key)) << std::hex << st.key;
    const auto& arr = w.arrivals.at(st.key);
    size_t a = 0;
    for (size_t u = 0; u < st.ends.size(); ++u) {
      while (a < arr.size() && arr[a].second < st.ends[u]) ++a;
      ASSERT_LT(a, arr.size());
      const double removal = double(st.first + int64_t(u) * st.period);
      EXPECT_LE(arrival(arr[a].first), removal) << "stream " << std::hex << st.key << std::dec << " unit " << u;
    }
    for (const auto& [offset, total] : arr) {
      const double t = arrival(offset);
      size_t removed = 0;
      for (size_t u = 0; u < st.ends.size() && double(st.first + int64_t(u) * st.period) <= t; ++u) removed = st.ends[u];
      EXPECT_LE(int64_t(total - removed), bound.at(id)) << "stream " << std::hex << st.key << std::dec << " at " << offset;
    }
  }
}

}  // namespace zandu_test
