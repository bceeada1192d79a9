// H.264 access units. Bytes are taken into a working buffer; everything before `head_` has been
// written (or dropped before the first unit). A run of parameter sets, delimiters and SEI is
// held unwritten until the next slice tells whether it begins a new unit; slice data is written
// as it arrives. A start code is four bytes (00 00 00 01) followed by a NAL header of one of the
// types the search knows; the last four bytes of a push are kept for the next.
#include "h264_units.h"

#include <algorithm>
#include <cstring>

#include "avc_profiles.h"
#include "spl/bitstream.h"
#include "spl/h264.h"

namespace muxmpeg {

namespace {

// Times of a damaged stream (an order count near its limit, a huge frame period) run past 64
// bits: they saturate rather than wrap.
int64_t SatMul(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}
int64_t SatAdd(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b < 0 ? INT64_MIN : INT64_MAX;
}

constexpr size_t npos = static_cast<size_t>(-1);

bool searched_type(uint8_t header) {
  if (header & 0x80) return false;
  const uint8_t t = header & 31;
  return t == 1 || t == 2 || (t >= 5 && t <= 10) || (t >= 13 && t <= 18);
}

// The next start code with a searched NAL header at or after `from` (its header byte inside
// [0, n)): 00 00 00 01, and once `short_codes`, also 00 00 01. *length gets 4 or 3.
size_t find_nal(const uint8_t* d, size_t n, size_t from, bool short_codes, size_t* length) {
  for (size_t k = from + 2; k + 1 < n;) {
    const void* one = std::memchr(d + k, 1, n - 1 - k);
    if (!one) return npos;
    const size_t o = static_cast<size_t>(static_cast<const uint8_t*>(one) - d);
    if (d[o - 1] == 0 && d[o - 2] == 0 && searched_type(d[o + 1])) {
      if (o >= 3 + from && d[o - 3] == 0) {
        *length = 4;
        return o - 3;
      }
      if (short_codes) {
        *length = 3;
        return o - 2;
      }
    }
    k = o + 1;
  }
  return npos;
}

// The end of the NAL unit at j: the next 00 00 00 or 00 00 01 behind its header.
size_t nal_end(const uint8_t* d, size_t n, size_t body) {
  for (size_t k = body; k + 2 < n; ++k)
    if (d[k] == 0 && d[k + 1] == 0 && d[k + 2] <= 1) return k;
  return npos;
}

int frame_rate_code_of(double rate) {
  if (rate > 23.5 && rate < 24) return 1;
  if (rate >= 24 && rate <= 24.1) return 2;
  if (rate >= 25 && rate <= 25.1) return 3;
  if (rate >= 29 && rate < 30) return 4;
  if (rate >= 30 && rate <= 31) return 5;
  if (rate >= 50 && rate <= 50.1) return 6;
  if (rate >= 59 && rate < 60) return 7;
  return 0;
}

bool pal_height(uint32_t h, bool any) {
  return h == 288 || h == 576 || (any && (h == 1152 || h == 1536 || h == 2304));
}

}  // namespace

struct h264_units::context {
  std::vector<std::unique_ptr<SPL_H264::H264HdrSeqParSet>> sps = std::vector<std::unique_ptr<SPL_H264::H264HdrSeqParSet>>(32);
  std::vector<std::unique_ptr<SPL_H264::H264HdrPictParSet>> pps = std::vector<std::unique_ptr<SPL_H264::H264HdrPictParSet>>(256);
  SPL_H264::H264HdrSlice slice, previous;
  SPL_H264::H264StateSlices order;
  bool have_previous = false;
  bool warned_no_vui = false;
};

h264_units::h264_units(unit_output& out, start_sync* sync) : out_(out), sync_(sync), ctx_(std::make_unique<context>()) {}
h264_units::~h264_units() = default;

void h264_units::emit(const uint8_t* p, size_t n) {
  if (!started_ || n == 0) return;
  out_.write(p, n);
  unit_bytes_ += n;
}

void h264_units::complete_unit(bool count_picture) {
  if (unit_bytes_ > 0) {
    au_.size = static_cast<uint32_t>(unit_bytes_);
    out_.send(MPGMUX_IN_UNIT_DONE, &au_, sizeof au_);
    total_ += unit_bytes_;
  }
  unit_bytes_ = 0;
  au_ = {};
  if (count_picture) {
    ++n_;
    ++g_;
  }
}

// Pictures a decoder holds back before presenting (the bitstream restriction's count, else what
// the level's picture buffer holds), as the multiplexer's own H.264 scanner counts them.
int64_t reorder_frames(const SPL_H264::H264HdrSeqParSet& sps) {
  if (sps.vui_parameters_present_flag && sps.vui.bitstream_restriction_flag) return sps.vui.num_reorder_frames;
  const bool set3 = sps.constraint_set3_flag != 0;
  switch (sps.profile_idc) {
    case 44: case 86: case 100: case 110: case 122: case 244:
      if (set3) return 0;
      break;
    default:
      break;
  }
  const int64_t dpb = zandu::avc::level_max_dpb_mbs(sps.level_idc, sps.profile_idc, set3);
  const int64_t frame = int64_t{sps.pic_width_in_mbs_minus1 + 1} * (sps.pic_height_in_map_units_minus1 + 1) *
                        (2 - (sps.frame_mbs_only_flag ? 1 : 0));
  if (dpb <= 0 || frame <= 0) return 16;
  return std::min<int64_t>(dpb / frame, 16);
}

void h264_units::derive(const void* p) {
  const auto& sps = *static_cast<const SPL_H264::H264HdrSeqParSet*>(p);
  h264_stream_values& v = values_;
  v.reorder = std::max(v.reorder, reorder_frames(sps));
  v.width = (sps.pic_width_in_mbs_minus1 + 1) * 16;
  v.height = (sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag) * 16;
  v.vui = sps.vui_parameters_present_flag != 0;
  if (!v.vui) {
    if (v.frame_rate == 0) {
      if (!ctx_->warned_no_vui)
        units_message("Warning: VUI Parameters not present, using default timing and bitrate for seq_start_info! \n");
      ctx_->warned_no_vui = true;
      const bool pal = pal_height(v.height, true);
      v.frame_rate = pal ? 25 : 30000.0 / 1001;
      v.period = pal ? 1080000 : 900900;
      v.frame_rate_code = pal ? 3 : 4;
      v.bit_rate = 3000000;
    }
    return;
  }
  const auto& vui = sps.vui;
  if (vui.timing_info_present_flag && vui.num_units_in_tick && vui.time_scale) {
    v.frame_rate = static_cast<double>(vui.time_scale) / vui.num_units_in_tick * 0.5;
    v.period = static_cast<int64_t>(27000000.0 / v.frame_rate);
    v.frame_rate_code = frame_rate_code_of(v.frame_rate);
  } else {
    units_message("Error: VUI Parameters timing info not present, using default timing! \n");
    const bool pal = vui.video_signal_type_present_flag ? (vui.video_format == 1 || vui.video_format == 3)
                                                        : pal_height(v.height, false);
    v.frame_rate = pal ? 25 : 30000.0 / 1001;
    v.period = pal ? 1080000 : 900900;
    v.frame_rate_code = pal ? 3 : 4;
  }
  v.half_period = v.period / 2;
  auto hrd = [&](const SPL_H264::H264HRDParameters& h) {
    v.bit_rate = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h.bit_rate_value_minus1[0] + 1ull} << (6 + h.bit_rate_scale), 0xFFFFFFFFu));
    v.buffer_size = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{h.cpb_size_value_minus1[0] + 1ull} << (4 + h.cpb_size_scale)) >> 14, 0xFFFFFFFFu));
  };
  if (vui.nal_hrd_parameters_present_flag) hrd(vui.nal_hrd);
  if (vui.vcl_hrd_parameters_present_flag) hrd(vui.vcl_hrd);
  // Without HRD parameters the stream states no rate: 0 tells the library, which measures the
  // rate over the first units (a fixed default ran the output below the video's own rate, and
  // its packets arrived after their decoding times).
}

void h264_units::announce(size_t first_vcl, int64_t poc, bool first_field, bool second_field, int type) {
  au_ = {};
  const int64_t half = poc / 2;
  if (run_sps_) {
    au_.flags |= MUX_AU_SEQUENCE;
    seq_start_info s{0, values_.frame_rate_code, 0, static_cast<int32_t>(values_.bit_rate), 0,
                     static_cast<int32_t>(values_.buffer_size)};
    out_.send(MPGMUX_IN_SEQUENCE, &s, sizeof s);
  }
  if (first_field && half == 0) {
    g_ = 0;
    out_.send(MPGMUX_IN_GOP);
  }
  if (run_aud_) au_.flags |= MUX_AU_DELIMITER;
  const int64_t p = values_.period;
  au_.picture_type = static_cast<uint16_t>(type);
  au_.header_offset = static_cast<uint16_t>(std::min<size_t>(first_vcl, 0xFFFF));
  au_.pts = SatAdd(SatMul(SatAdd(SatAdd(n_ - g_, half), values_.reorder), p), second_field ? values_.half_period : 0);
  au_.dts = SatMul(n_, p);
  au_.temporal_offset = g_ == 0 ? static_cast<uint32_t>(SatMul(p, half)) : 0;
  if (run_sps_ && sync_) sync_->set_video_start(sample_time_, half, p);
  picture_info pi{type, static_cast<int32_t>(half), 0, 0, 0, 0};
  out_.send(MPGMUX_IN_PICTURE, &pi, sizeof pi);
}

void h264_units::process(bool at_end) {
  context& c = *ctx_;
  auto begin_run = [this] {
    if (run_) return;
    run_ = true;
    run_sps_ = run_aud_ = false;
  };
  while (!ended_) {
    const uint8_t* d = buf_.data();
    const size_t n = buf_.size();
    size_t sc = 4;
    // Three-byte start codes are taken only in a stream that has shown four-byte ones
    // (encoders write the short form behind a unit's first NAL units).
    const size_t j = find_nal(d, n, scan_, long_codes_, &sc);
    if (j == npos) {
      if (at_end) {
        emit(d + head_, n - head_);
        head_ = n;
        return;
      }
      if (!run_) {
        const size_t keep = std::max(head_, n >= 4 ? n - 4 : size_t{0});
        emit(d + head_, keep - head_);
        head_ = keep;
      }
      scan_ = std::max(scan_, n >= 4 ? n - 4 : size_t{0});
      return;
    }
    if (!run_) {
      emit(d + head_, j - head_);
      head_ = j;
    }
    if (sc == 4) long_codes_ = true;
    const uint8_t type = d[j + sc] & 31;
    if (type == 10) {
      // End of sequence: the held bytes and the five bytes of the unit end the current unit.
      // The input then ends as a plain end: the end code is in the unit already, and the
      // sequence-end message would make the library write a second one behind it.
      emit(d + head_, j + sc + 1 - head_);
      head_ = j + sc + 1;
      if (started_) {
        complete_unit(true);
        out_.send(MPGMUX_IN_END);
      }
      ended_ = true;
      return;
    }
    if (type != 1 && type != 2 && type != 5) {
      if (type == 7 || type == 8) {
        const size_t e = nal_end(d, n, j + sc + 1);
        if (e == npos && n - j < 4096 && !at_end) {
          begin_run();
          scan_ = j;
          return;
        }
        const uint32_t len = static_cast<uint32_t>(std::min<size_t>(e == npos ? n - j : e - j, 4096));
        if (type == 7) {
          auto sps = std::make_unique<SPL_H264::H264HdrSeqParSet>();
          // Ids and cycles beyond the standard's ranges refuse the set.
          if (sps->Parse(d + j, len) && sps->seq_parameter_set_id < 32 &&
              sps->num_ref_frames_in_pic_order_cnt_cycle <= 255) {
            const uint32_t id = sps->seq_parameter_set_id;
            c.sps[id] = std::move(sps);
            begin_run();
            run_sps_ = true;
          }
        } else {
          auto pps = std::make_unique<SPL_H264::H264HdrPictParSet>();
          if (pps->Parse(d + j, len) && pps->pic_parameter_set_id < 256 && pps->seq_parameter_set_id < 32) {
            const uint32_t id = pps->pic_parameter_set_id;
            c.pps[id] = std::move(pps);
          }
        }
      }
      begin_run();
      if (type == 9) run_aud_ = true;
      scan_ = j + sc + 1;
      if (j + sc + 1 - head_ > kRunLimit) {
        // An oversized run of headers goes out as data of the current unit.
        emit(d + head_, j - head_);
        head_ = j;
        run_ = false;
      }
      continue;
    }
    // A slice: read its header from at most kHeaderLook bytes.
    const size_t e = nal_end(d, n, j + sc + 1);
    const size_t avail = e == npos ? n - j : e - j;
    if (avail < kHeaderLook && e == npos && !at_end) {
      scan_ = j;
      begin_run();
      return;
    }
    bool parsed = false;
    const SPL_H264::H264HdrSeqParSet* sps = nullptr;
    if (type != 2) {
      SPL::BitstreamReader br(1);
      br.Init(d + j + sc + 1, static_cast<uint32_t>(std::min<size_t>(avail - sc - 1, 16)));
      br.ReadUE();
      br.ReadUE();
      const uint32_t pps_id = br.ReadUE();
      const SPL_H264::H264HdrPictParSet* pps = !br.HasRunOut() && pps_id < 256 ? c.pps[pps_id].get() : nullptr;
      sps = pps ? c.sps[pps->seq_parameter_set_id].get() : nullptr;
      if (sps && pps)
        parsed = c.slice.ParseWithParamSets(d + j, static_cast<uint32_t>(std::min<size_t>(avail, kHeaderLook)), *sps, *pps);
    }
    bool new_picture = false;
    if (parsed) {
      new_picture = !c.have_previous || SPL_H264::H264StateSlices::IsFirstSliceOfNewPicture(c.previous, c.slice, *sps);
      // Until the input starts, each picture may be its first: the input may begin anywhere,
      // and a type-0 order count then starts from the picture's own lsb.
      if (!started_) c.order.MarkFirstPicture();
      c.order.ProcessSlice(c.slice, *sps);
      c.previous.Assign(c.slice);
      c.have_previous = true;
    } else if (started_ && ++unparsable_ <= 8) {
      units_message("H.264 input: a slice header could not be read in %u bytes; its bytes go on with the current unit\n",
                    static_cast<unsigned>(kHeaderLook));
    }
    if (new_picture && (started_ || sps->vui_parameters_present_flag)) {
      const size_t unit_start = run_ ? head_ : j;
      const bool field = c.slice.field_pic_flag != 0;
      const bool first_field = !field || c.order.IsNewPicture();
      if (started_) complete_unit(first_field);
      started_ = true;
      derive(sps);
      const int st = c.slice.slice_type % 5;
      const int pic_type = (st == 2 || st == 4) ? 1 : (st == 1 ? 3 : 2);
      announce(j - unit_start, c.order.GetPicOrderCnt(), first_field, field && !first_field, pic_type);
      emit(d + unit_start, j - unit_start);
      head_ = j;
    } else if (!started_) {
      head_ = j;  // nothing is written before the first unit
    } else {
      emit(d + head_, j - head_);
      head_ = j;
    }
    run_ = false;
    run_sps_ = run_aud_ = false;
    scan_ = j + sc + 1;
  }
}

void h264_units::push(const uint8_t* data, size_t length, int64_t sample_time) {
  if (ended_ || length == 0) return;
  sample_time_ = sample_time;
  if (head_ > 0 && head_ * 2 >= buf_.size()) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(head_));
    scan_ -= std::min(scan_, head_);
    head_ = 0;
  }
  buf_.insert(buf_.end(), data, data + length);
  process(false);
}

void h264_units::end() {
  if (ended_) return;
  process(true);
  if (!ended_) {
    emit(buf_.data() + head_, buf_.size() - head_);
    if (started_) complete_unit(true);
  }
  buf_.clear();
  head_ = scan_ = 0;
  ended_ = true;
}

}  // namespace muxmpeg
