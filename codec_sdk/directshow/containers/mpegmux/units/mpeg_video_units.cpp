// MPEG-1/2 video access units. Bytes that may begin a start code (the last three of a sample)
// are kept back until the next sample, so a start code split between samples is found whole
// and every byte reaches the fifo once, in order. A unit begins at the first sequence header,
// GOP header or picture start code after a picture's data; its headers (the group) must be
// complete before its messages go out, so an incomplete group waits in the hold buffer.
#include "mpeg_video_units.h"

#include <algorithm>
#include <cstring>

#include "mpgmux_video_times.h"
#include "spl/parser_base.h"
#include "spl/ves.h"

namespace muxmpeg {

namespace {

// The next 00 00 01 xx at or after `from` with its code byte inside [0, n); n when none. The
// prefix is found through its 01 byte: zero bytes are common in coded pictures.
size_t next_start_code(const uint8_t* d, size_t n, size_t from) {
  if (n < 4 || from + 3 >= n) return n;
  const uint8_t* k = SPL::FindStartCodePrefix(d + from, n - 3 - from);
  return k ? static_cast<size_t>(k - d) : n;
}

int64_t period_of(int frame_rate_code) {
  static const double kRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  if (frame_rate_code < 1 || frame_rate_code > 8) return 0;
  return static_cast<int64_t>(27000000.0 / kRates[frame_rate_code]);
}

constexpr uint8_t kScanInfo[6] = {0x00, 0x00, 0x01, 0xB2, 0x10, 0x0E};

}  // namespace

struct mpeg_video_units::group {
  bool has_seq = false, has_ext = false, has_gop = false, has_pic = false, has_pce = false;
  size_t seq_off = 0, gop_off = 0, pic_off = 0;
  SPL_VES::VESSeqHdr seq;
  SPL_VES::VESSeqExt ext;
  SPL_VES::VESPictureHdr pic;
  SPL_VES::VESPictureCodingExt pce;
  int32_t scan_offset = 0;
  size_t resume = 0;  // where picture data (or the sequence end) begins
};

bool mpeg_video_units::parse_group(const uint8_t* d, size_t n, group& g) const {
  bool mpeg2 = last_mpeg2_;
  // The picture coding extension: its repeat_first_field while the cadence is still to be chosen,
  // and the place of an SVCD I picture's scan information.
  auto needs_pce = [&] { return (mode_ == 3 && mpeg2) || (options_.svcd_scan_offsets && g.pic.pictureType == 1); };
  for (size_t pos = 0;;) {
    const size_t k = next_start_code(d, n, pos);
    if (k >= n) return false;
    const uint8_t c = d[k + 3];
    const uint32_t avail = static_cast<uint32_t>(std::min<size_t>(n - k, 0x7FFFFFFF));
    pos = k + 3;
    if (c == 0xB7 || (c >= 0x01 && c <= 0xAF)) {
      // The sequence end, or picture data without the headers it needs: the group ends here.
      g.resume = std::max<size_t>(k, 4);
      return true;
    }
    if (c == 0xB3 && !g.has_seq && !g.has_pic) {
      if (g.seq.Parse(d + k, avail, false)) {
        g.has_seq = true;
        g.seq_off = k;
        mpeg2 = false;
      } else if (avail < 12 + 128) {
        return false;
      }
    } else if (c == 0xB5) {
      if (avail < 5) return false;
      const int id = d[k + 4] >> 4;
      if (id == 1 && g.has_seq && !g.has_ext) {
        if (g.ext.Parse(d + k, avail, false)) {
          g.has_ext = true;
          mpeg2 = true;
        } else if (avail < 10) {
          return false;
        }
      } else if (id == 8 && g.has_pic && !g.has_pce) {
        if (!g.pce.Parse(d + k, avail)) {
          if (avail < 11) return false;
          continue;
        }
        g.has_pce = true;
        if (options_.svcd_scan_offsets && g.pic.pictureType == 1) {
          const size_t at = k + 9 + (g.pce.composite_display_flag ? 2 : 0);
          if (at + 6 > n) return false;
          const int32_t offset = static_cast<int32_t>(at - g.seq_off);
          g.scan_offset = std::memcmp(d + at, kScanInfo, 6) == 0 ? offset : -offset;
        }
        g.resume = k + 4;
        return true;
      }
    } else if (c == 0xB8 && !g.has_gop && !g.has_pic) {
      SPL_VES::VESGop gop;
      if (gop.Parse(d + k, avail, false)) {
        g.has_gop = true;
        g.gop_off = k;
      } else if (avail < 8) {
        return false;
      }
    } else if (c == 0x00 && !g.has_pic) {
      if (g.pic.Parse(d + k, avail)) {
        g.has_pic = true;
        g.pic_off = k;
        if (!needs_pce()) {
          g.resume = k + 4;
          return true;
        }
      } else if (avail < 8) {
        return false;
      }
    }
  }
}

void mpeg_video_units::announce(const group& g) {
  au_ = {};
  if (g.has_seq) {
    au_.flags |= MUX_AU_SEQUENCE;
    if (period_ == 0) period_ = period_of(g.seq.frame_rate_code);
    seq_start_info s{2, g.seq.frame_rate_code, 0, static_cast<int32_t>(g.seq.bit_rate_value), 0,
                     g.seq.vbv_buffer_size_value};
    out_.send(MPGMUX_IN_SEQUENCE, &s, sizeof s);
    last_progressive_sequence_ = g.has_ext && g.ext.progressive_sequence;
    last_mpeg2_ = g.has_ext;
  }
  if (g.has_gop) {
    au_.flags |= MUX_AU_GOP;
    g_ = 0;
    out_.send(MPGMUX_IN_GOP);
  }
  if (g.has_pic) {
    const int type = static_cast<int>(g.pic.pictureType);
    const int64_t t = g.pic.temporal_reference, p = period_;
    au_.picture_type = static_cast<uint16_t>(type);
    au_.header_offset = static_cast<uint16_t>(g.pic_off - (g.has_seq ? g.seq_off : g.has_gop ? g.gop_off : 0));
    if (options_.svcd_scan_offsets && type == 1) au_.scan_offset = static_cast<uint16_t>(g.scan_offset);
    const bool i_with_gop = type == 1 && g.has_gop;
    // Timed as the library's scanner times the same stream in file mode: plain, or (mode 3) in
    // the cadence the first repeated field or frame chooses.
    if (mode_ == 3 && g.has_pce && g.pce.repeat_first_field)
      mode_ = mpeg_pulldown_mode(last_progressive_sequence_, g.pce.top_field_first, static_cast<int32_t>(n_),
                                 static_cast<int32_t>(t), static_cast<int32_t>(g_));
    const mpeg_picture_times times = mpeg_video_times(mode_, last_progressive_sequence_, p, static_cast<int32_t>(n_),
                                                      static_cast<int32_t>(t), static_cast<int32_t>(g_));
    au_.pts = times.pts;
    au_.dts = type == 3 ? au_.pts : times.dts;
    if (i_with_gop) au_.temporal_offset = static_cast<uint32_t>(times.reorder_delay);
    picture_info pi{type, static_cast<int32_t>(t), 0, g.pic.vbv_delay, 0, 0};
    out_.send(MPGMUX_IN_PICTURE, &pi, sizeof pi);
  }
  if (g.has_seq) {
    started_ = true;
    if (options_.sync && g.has_pic) options_.sync->set_video_start(sample_time_, g.pic.temporal_reference, period_);
  }
}

void mpeg_video_units::write_unit(const uint8_t* p, size_t n) {
  if (!seen_header_ || n == 0) return;
  out_.write(p, n);
  unit_bytes_ += n;
}

void mpeg_video_units::complete_unit() {
  if (unit_bytes_ == 0) return;
  au_.size = static_cast<uint32_t>(unit_bytes_);
  out_.send(MPGMUX_IN_UNIT_DONE, &au_, sizeof au_);
  total_ += unit_bytes_;
  unit_bytes_ = 0;
  ++n_;
  ++g_;
  au_ = {};
}

void mpeg_video_units::sequence_end(const uint8_t* d, uint64_t at) {
  if (started_) complete_unit();
  if (at < push_at_) {
    // The end code began in the previous sample: it goes into the fifo (outside any unit)
    // and the library drains the input.
    out_.write(d, 4);
    out_.send(MPGMUX_IN_END_DRAIN);
  } else {
    out_.send(MPGMUX_IN_SEQUENCE_END);
  }
  ended_ = true;
  hold_.clear();
  carry_.clear();
}

size_t mpeg_video_units::start_group(const uint8_t* d, size_t n, uint64_t at) {
  group g;
  const size_t limit = std::min(n, kHoldSize);
  if (parse_group(d, limit, g)) {
    announce(g);
    write_unit(d, g.resume);
    return g.resume;
  }
  if (n >= kHoldSize) {
    // A group that is still incomplete at the hold buffer's size (damaged input): its first
    // byte goes out as unit data and the scan goes on behind it.
    write_unit(d, 1);
    return 1;
  }
  hold_.assign(d, d + n);
  hold_at_ = at;
  return n;
}

void mpeg_video_units::scan_body(const uint8_t* d, size_t n, uint64_t at) {
  size_t written = 0, i = 0;
  while (!ended_) {
    const size_t j = next_start_code(d, n, i);
    if (j >= n) {
      const size_t keep = std::max(written, n >= 3 ? n - 3 : size_t{0});
      write_unit(d + written, keep - written);
      carry_.assign(d + keep, d + n);
      carry_at_ = at + keep;
      return;
    }
    const uint8_t c = d[j + 3];
    if (c == 0xB7 && seen_header_) {
      write_unit(d + written, j - written);
      sequence_end(d + j, at + j);
      return;
    }
    if (c == 0xB3 || c == 0xB8 || c == 0x00) {
      write_unit(d + written, j - written);
      if (started_) complete_unit();
      seen_header_ = true;
      const size_t used = start_group(d + j, n - j, at + j);
      if (!hold_.empty()) {
        carry_.clear();
        carry_at_ = at + n;
        return;
      }
      written = i = j + used;
      continue;
    }
    i = j + 3;
  }
}

void mpeg_video_units::push(const uint8_t* data, size_t length, int64_t sample_time) {
  if (ended_ || length == 0) return;
  sample_time_ = sample_time;
  push_at_ = carry_at_ + carry_.size();
  if (!hold_.empty()) {
    const size_t take = std::min(length, kHoldSize - hold_.size());
    hold_.insert(hold_.end(), data, data + take);
    group g;
    size_t resume;
    if (parse_group(hold_.data(), hold_.size(), g)) {
      announce(g);
      write_unit(hold_.data(), g.resume);
      resume = g.resume;
    } else if (hold_.size() >= kHoldSize) {
      write_unit(hold_.data(), 1);
      resume = 1;
    } else {
      carry_at_ = hold_at_ + hold_.size();
      return;
    }
    work_.assign(hold_.begin() + static_cast<std::ptrdiff_t>(resume), hold_.end());
    work_.insert(work_.end(), data + take, data + length);
    const uint64_t at = hold_at_ + resume;
    hold_.clear();
    scan_body(work_.data(), work_.size(), at);
    return;
  }
  work_.assign(carry_.begin(), carry_.end());
  work_.insert(work_.end(), data, data + length);
  const uint64_t at = carry_at_;
  carry_.clear();
  scan_body(work_.data(), work_.size(), at);
}

void mpeg_video_units::end() {
  if (ended_) return;
  write_unit(hold_.data(), hold_.size());
  write_unit(carry_.data(), carry_.size());
  hold_.clear();
  carry_.clear();
  complete_unit();
  ended_ = true;
}

}  // namespace muxmpeg
