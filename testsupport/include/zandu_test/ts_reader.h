// Transport stream tests: our own reader of the packets (sync, continuity, adaptation fields,
// PCRs), the sections (CRC-32 computed bit by bit here, apart from the library's table), the
// PES packets of every PID, and a transport buffer model (TB, MB, EB) over the output.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zandu_test {

// CRC-32 of MPEG-2 sections, one bit at a time.
inline uint32_t section_crc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) {
      const bool bit = ((crc >> 31) ^ (p[i] >> b)) & 1;
      crc = (crc << 1) ^ (bit ? 0x04C11DB7u : 0u);
    }
  return crc;
}

struct ts_pes {
  int pid;
  size_t first_packet, last_packet;
  int length;                 // PES_packet_length
  bool pts = false, dts = false;
  int64_t pts_90k = 0, dts_90k = 0;
  std::vector<uint8_t> payload;
  int header_bytes = 0;       // from the start code to the payload
  bool random_access = false;
};

struct ts_packet_info {
  int pid;
  bool pusi;
  int header_bytes;           // transport header and adaptation field
  int payload;
  bool pcr;
  int af_flags;
  int private_length;         // transport private data bytes, -1 none
  std::vector<uint8_t> private_data;
};

struct ts_walk {
  bool ok = true;
  std::string fault;
  size_t packet_size = 188;
  std::vector<ts_packet_info> packets;
  std::vector<uint32_t> stamps;                   // 192-byte packets: the 4-byte arrival stamps
  std::vector<std::pair<size_t, int64_t>> pcrs;   // packet index, PCR in ticks
  std::map<int, std::vector<std::vector<uint8_t>>> sections;  // per PID, every section sent
  std::map<int, std::vector<ts_pes>> pes;         // per PID
  std::map<int, int> continuity_errors;
  std::map<int, int> count;
};

inline ts_walk walk_ts(const std::vector<uint8_t>& b, size_t packet_size = 188) {
  ts_walk w;
  w.packet_size = packet_size;
  const size_t skip = packet_size - 188;
  std::map<int, int> last_cc;
  std::map<int, ts_pes> open;
  if (b.size() % packet_size != 0) {
    w.ok = false;
    w.fault = "not whole packets";
  }
  for (size_t at = 0; at + packet_size <= b.size() && w.ok; at += packet_size) {
    const size_t index = w.packets.size();
    if (skip) w.stamps.push_back(uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    const uint8_t* p = &b[at + skip];
    if (p[0] != 0x47) {
      w.ok = false;
      w.fault = "lost sync at packet " + std::to_string(index);
      break;
    }
    ts_packet_info info{};
    info.pid = ((p[1] & 0x1F) << 8) | p[2];
    info.pusi = (p[1] & 0x40) != 0;
    info.private_length = -1;
    const int control = (p[3] >> 4) & 3;
    const int cc = p[3] & 15;
    int h = 4;
    if (control & 2) {
      const int len = p[4];
      h = 5 + len;
      if (h > 188) {
        w.ok = false;
        w.fault = "adaptation field too long";
        break;
      }
      if (len > 0) {
        info.af_flags = p[5];
        int k = 6;
        if (p[5] & 0x10) {
          const int64_t base = (int64_t(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
          const int64_t ext = ((p[10] & 1) << 8) | p[11];
          info.pcr = true;
          w.pcrs.push_back({index, base * 300 + ext});
          k += 6;
        }
        if (p[5] & 0x08) k += 6;
        if (p[5] & 0x04) k += 1;
        if (p[5] & 0x02) {
          info.private_length = p[k];
          info.private_data.assign(p + k + 1, p + k + 1 + p[k]);
        }
      }
    }
    info.header_bytes = h;
    info.payload = (control & 1) ? 188 - h : 0;
    ++w.count[info.pid];
    // A packet with payload steps its PID's counter, one without repeats it.
    if (info.pid != 0x1FFF) {
      auto it = last_cc.find(info.pid);
      const int expected = it == last_cc.end() ? cc : (control & 1) ? ((it->second + 1) & 15) : it->second;
      if (expected != cc) ++w.continuity_errors[info.pid];
      last_cc[info.pid] = cc;
    }
    const uint8_t* pay = p + h;
    const int n = info.payload;
    const bool section_pid = info.pid == 0 || (n > 0 && info.pusi && pay[0] == 0 && !(pay[1] == 0 && pay[2] == 1));
    if (info.pusi && n > 0 && section_pid) {
      const int pointer = pay[0];
      const uint8_t* s = pay + 1 + pointer;
      const int length = 3 + (((s[1] & 0x0F) << 8) | s[2]);
      if (1 + pointer + length <= n) w.sections[info.pid].push_back(std::vector<uint8_t>(s, s + length));
    } else if (n > 0) {
      if (info.pusi) {
        if (open.count(info.pid)) w.pes[info.pid].push_back(open[info.pid]);
        ts_pes e{};
        e.pid = info.pid;
        e.first_packet = index;
        e.random_access = (info.af_flags & 0x40) != 0;
        if (n < 9 || pay[0] != 0 || pay[1] != 0 || pay[2] != 1) {
          w.ok = false;
          w.fault = "PES start expected at packet " + std::to_string(index);
          break;
        }
        e.length = (pay[4] << 8) | pay[5];
        // Private stream 2 and padding carry no optional header.
        const bool plain = pay[3] == 0xBF || pay[3] == 0xBE;
        const int flags = plain ? 0 : pay[7] >> 6;
        e.header_bytes = plain ? 6 : 9 + pay[8];
        if (e.header_bytes > n) {
          w.ok = false;
          w.fault = "PES header beyond its packet at packet " + std::to_string(index);
          break;
        }
        auto stamp = [](const uint8_t* q) {
          return (int64_t((q[0] >> 1) & 7) << 30) | (int64_t(q[1]) << 22) | (int64_t(q[2] >> 1) << 15) | (int64_t(q[3]) << 7) |
                 (q[4] >> 1);
        };
        if (flags >= 2) e.pts = true, e.pts_90k = stamp(pay + 9);
        if (flags == 3) e.dts = true, e.dts_90k = stamp(pay + 14);
        e.payload.assign(pay + e.header_bytes, pay + n);
        e.last_packet = index;
        open[info.pid] = e;
      } else if (open.count(info.pid)) {
        ts_pes& e = open[info.pid];
        e.payload.insert(e.payload.end(), pay, pay + n);
        e.last_packet = index;
      }
    }
    w.packets.push_back(info);
  }
  for (auto& [pid, e] : open) w.pes[pid].push_back(e);
  return w;
}

// The elementary stream of a PID: its PES payloads in order.
inline std::vector<uint8_t> es_of(const ts_walk& w, int pid) {
  std::vector<uint8_t> out;
  auto it = w.pes.find(pid);
  if (it == w.pes.end()) return out;
  for (const ts_pes& e : it->second) out.insert(out.end(), e.payload.begin(), e.payload.end());
  return out;
}

// Arrival time (ticks) of every packet, linear between the PCRs around it.
inline std::vector<double> packet_times(const ts_walk& w) {
  std::vector<double> t(w.packets.size(), 0.0);
  if (w.pcrs.size() < 2) return t;
  for (size_t k = 0; k < t.size(); ++k) {
    size_t j = 0;
    while (j + 2 < w.pcrs.size() && w.pcrs[j + 1].first <= k) ++j;
    const auto [k0, p0] = w.pcrs[j];
    const auto [k1, p1] = w.pcrs[j + 1];
    t[k] = double(p0) + (double(k) - double(k0)) * double(p1 - p0) / double(k1 - k0);
  }
  return t;
}

// The buffers of one elementary stream in the transport target decoder.
struct tstd_stream {
  int pid;
  bool video;
  double rx, rbx;   // bytes per second (rbx: video MB to EB)
  double mb, eb;    // sizes in bytes (mb unused for audio)
};

struct tstd_result {
  int tb_overflows = 0, mb_overflows = 0, eb_overflows = 0, underflows = 0;
  int held_back = 0;  // video packets that arrived while MB held payload back behind a full EB
  double tb_peak = 0, mb_peak = 0, eb_peak = 0;
  std::string first;
};

// Runs the model over the walk: every packet's bytes enter TB on arrival, TB leaks to MB (or EB)
// at Rx without the transport headers, MB to EB at Rbx without the PES headers while EB has
// room (the leak method), and a PES packet's payload leaves EB at its DTS (else PTS).
inline tstd_result check_tstd(const ts_walk& w, const tstd_stream& s) {
  tstd_result r;
  const std::vector<double> when = packet_times(w);
  struct unit {
    double removal;
    double bytes;
  };
  // Per packet of the PID: the PES it belongs to.
  std::map<size_t, size_t> pes_of_packet;
  const auto& list = w.pes.at(s.pid);
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t k = list[i].first_packet; k <= list[i].last_packet; ++k) pes_of_packet[k] = i;
  std::vector<double> in_eb(list.size(), 0.0), in_mb(list.size(), 0.0), hdr_mb(list.size(), 0.0);
  std::vector<double> total(list.size(), 0.0);
  for (size_t i = 0; i < list.size(); ++i) total[i] = double(list[i].payload.size());
  struct tb_item {
    size_t pes;
    double header, pes_header, payload;
  };
  std::vector<tb_item> tb;
  double tb_full = 0, mb_full = 0, eb_full = 0;
  bool held = false;  // since the last packet of the stream
  size_t next_removal = 0;
  double last = when.empty() ? 0 : when[0];
  auto advance = [&](double to) {
    double dt = (to - last) / 27000000.0;
    if (dt <= 0) return;
    // TB out at Rx.
    double n = s.rx * dt;
    while (n > 0 && !tb.empty()) {
      tb_item& e = tb.front();
      double take = std::min(n, e.header);
      e.header -= take, n -= take, tb_full -= take;
      take = std::min(n, e.pes_header);
      e.pes_header -= take, n -= take, tb_full -= take;
      if (s.video) hdr_mb[e.pes] += take, mb_full += take;
      else eb_full += 0;  // audio PES headers vanish at EB's input in this reading
      take = std::min(n, e.payload);
      e.payload -= take, n -= take, tb_full -= take;
      if (s.video) in_mb[e.pes] += take, mb_full += take;
      else in_eb[e.pes] += take, eb_full += take;
      if (e.header <= 1e-9 && e.pes_header <= 1e-9 && e.payload <= 1e-9) tb.erase(tb.begin());
      else break;
    }
    if (s.video) {
      // The leak method: payload leaves MB only while EB has room for it.
      double m = s.rbx * dt;
      for (size_t i = 0; i < list.size() && m > 0; ++i) {
        double take = std::min(m, hdr_mb[i]);
        hdr_mb[i] -= take, mb_full -= take, m -= take;
        take = std::min({m, in_mb[i], std::max(0.0, s.eb - eb_full)});
        in_mb[i] -= take, mb_full -= take, m -= take, in_eb[i] += take, eb_full += take;
        if (in_mb[i] > 1e-9) {
          if (m > 1e-9) held = true;  // EB is full
          break;
        }
      }
    }
    last = to;
  };
  auto note = [&](const std::string& what) {
    if (r.first.empty()) r.first = what;
  };
  for (size_t k = 0; k < w.packets.size(); ++k) {
    // Removals due before this packet arrives.
    while (next_removal < list.size()) {
      const ts_pes& p = list[next_removal];
      const double at = double(p.dts ? p.dts_90k : p.pts_90k) * 300.0;
      if (at > when[k]) break;
      advance(at);
      if (p.last_packet >= k || in_eb[next_removal] + 0.5 < total[next_removal]) {
        ++r.underflows;
        note("underflow of PES " + std::to_string(next_removal));
      }
      eb_full -= in_eb[next_removal];
      in_eb[next_removal] = 0;
      ++next_removal;
    }
    advance(when[k]);
    const ts_packet_info& info = w.packets[k];
    if (info.pid != s.pid) continue;
    auto it = pes_of_packet.find(k);
    const size_t i = it == pes_of_packet.end() ? (list.empty() ? 0 : list.size() - 1) : it->second;
    int pes_header = 0;
    if (info.pusi) pes_header = list[i].header_bytes;
    tb.push_back({i, double(info.header_bytes), double(pes_header), double(info.payload - pes_header)});
    tb_full += 188;
    r.tb_peak = std::max(r.tb_peak, tb_full), r.mb_peak = std::max(r.mb_peak, mb_full), r.eb_peak = std::max(r.eb_peak, eb_full);
    if (tb_full > 512.5) ++r.tb_overflows, note("TB overflow at packet " + std::to_string(k));
    if (s.video && mb_full > s.mb + 0.5) ++r.mb_overflows, note("MB overflow at packet " + std::to_string(k));
    if (held) ++r.held_back, held = false;
    if (eb_full > s.eb + 0.5) ++r.eb_overflows, note("EB overflow at packet " + std::to_string(k));
  }
  return r;
}

}  // namespace zandu_test
