// The engine's entry points and the decoding loop: NAL dispatch, picture boundaries,
// parameter-set activation and the start of each picture.
#include "engine.h"
#include "units.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "win32/system.h"

namespace zandu::avcdec {

avcdec_engine::avcdec_engine(int64_t max_picture_mbs) : max_picture_mbs_(max_picture_mbs) {}

avcdec_engine::~avcdec_engine() { stop_workers(); }

int avcdec_engine::init() {
  cpu_ = avcdec_cpu_features();
  current_pps_ = -1;
  return 1;
}

int avcdec_engine::reset() {
  stop_workers();
  for (avcdec_picture* p : out_) release(p);
  out_.clear();
  for (avcdec_picture* p : dpb_) release(p);
  dpb_.clear();
  if (cur_) release(cur_);
  cur_ = nullptr;
  pool_.clear();
  gap_pictures_.clear();
  last_store_ = nullptr;
  nal_.reset();
  // The parameter-set store is cleared in place (it is large; a new one per reset costs more
  // than the clearing).
  for (auto& m : sets_->slice_group_maps) m.reset();
  std::memset(static_cast<void*>(sets_->sps), 0, sizeof sets_->sps);
  std::memset(static_cast<void*>(sets_->pps), 0, sizeof sets_->pps);
  for (auto& cycle : sets_->offset_for_ref_frame) cycle.fill(0);
  sets_->last_sps = sets_->last_pps = -1;
  sei_ = avcdec_sei_state{};
  prev_valid_ = false;
  current_pps_ = -1;
  sps_ = nullptr;
  pps_ = nullptr;
  width_mbs_ = height_mbs_ = 0;
  poc_state_ = {};
  accepted_ = false;
  undecodable_noted_ = false;
  output_opened_ = undecoded_noted_ = false;
  status_ = 0;
  coded_count_ = 0;
  opt_decode_ = opt_deblock_ = opt_skip_ = opt_at_once_ = opt_thread_ = opt_workers_ = opt_8bit_ = 0;
  effective_skip_ = 0;
  sample_in_bytes_ = sample_pending_bytes_ = 0;
  sample_in_set_ = sample_pending_set_ = false;
  return 1;
}

int avcdec_engine::sync_workers() {
  if (active_mode_ == 2) reap_units(true);
  workers_.sync();
  return 1;
}

void avcdec_engine::release(avcdec_picture* p) {
  if (p && p->refcount > 0) --p->refcount;
}

int avcdec_engine::feed(const uint8_t* bytes, size_t n, size_t* taken) {
  size_t t = 0;
  const bool done = nal_.feed(bytes, n, &t);
  if (taken) *taken = t;
  return done ? 1 : 0;
}

int avcdec_engine::flush() {
  if (nal_.flush()) decode();
  finish_picture();
  // Units still in flight stay there: taking a picture waits for its own unit, so the caller
  // fetches the first pictures in output order while the last ones decode (waiting for all
  // first left the caller's fetches of the whole held output after the last unit's end).
  if (active_mode_ == 2) reap_units(false);
  output_unpaired_field();
  bump_all();
  current_pps_ = -1;
  prev_valid_ = false;
  return 1;
}

void avcdec_engine::drop_undecoded_output() {
  while (!output_opened_ && !out_.empty()) {
    avcdec_picture* p = out_.front();
    if (p->flags & kPicSkipped) return;  // skip modes deliver theirs flagged, never decoded
    constexpr uint32_t both = kPicTopStored | kPicBottomStored;
    if (p->field_coded && p == last_store_ && (p->flags & both) != both) return;  // its second field may come
    wait_for_picture(p);                 // a picture worker may still be decoding it
    if (p->decoded_slices.load(std::memory_order_relaxed)) {
      output_opened_ = true;
      return;
    }
    out_.pop_front();
    release(p);
    if (!undecoded_noted_) {
      undecoded_noted_ = true;
      status_ |= kStatusUndecodable;
      OutputDebugStringA(
          "AVC decoder: no slice of the pictures so far decoded, and they are not shown (the data may hold no AVC "
          "video)\n");
    }
  }
}

uint32_t avcdec_engine::status() {
  if (out_.empty()) return status_;
  // A picture is reported when the pool ran out, when no picture is in progress, or at once
  // (a field-coded picture once another follows it).
  auto due = [this] {
    bool free_picture = false;
    for (auto& p : pool_)
      if (p->refcount == 0) free_picture = true;
    return !free_picture || current_pps_ < 0 || (opt_at_once_ && (!out_.front()->field_coded || out_.size() > 1));
  };
  // The pictures before the first one with a decoded slice are dropped once one is due, not
  // before: learning whether the front one decoded waits for its picture worker, and with
  // output held the stream's first picture, an intra picture on one worker, held the engine up
  // while every picture after the first few waited to be handed out.
  if (!due()) return status_;
  drop_undecoded_output();
  if (out_.empty() || !due()) return status_;
  uint32_t s = status_ | kStatusPicture;
  if (out_.front()->caption_count > 0) s |= kStatusCaption;
  return s;
}

uint32_t avcdec_engine::status_and_clear() {
  const uint32_t s = status();
  status_ = 0;
  return s;
}

int avcdec_engine::set_option(const void* value, int id) {
  if (!value) return 0;
  const int32_t v = *static_cast<const int32_t*>(value);
  switch (id) {
    case kOptThreadMode: opt_thread_ = v; return 1;
    case kOptWorkers: opt_workers_ = v; return 1;
    case kOptDecodePictures: opt_decode_ = v; return 1;
    case kOptSampleInfo: {
      const auto* arg = static_cast<const avcdec_sample_info_arg*>(value);
      const int32_t n = arg->data ? std::clamp(arg->length, 0, 64) : 0;
      if (n > 0) std::memcpy(sample_in_, arg->data, size_t(n));
      sample_in_bytes_ = n;
      sample_in_set_ = true;
      return 1;
    }
    case kOptDeblocking: opt_deblock_ = v; return 1;
    case kOptSkipMode: opt_skip_ = v; return 1;
    case kOpt8BitOutput: opt_8bit_ = v; return 1;
    case kOptOutputAtOnce: opt_at_once_ = v; return 1;
    default: return 0;
  }
}

int32_t avcdec_engine::option(int id) const {
  switch (id) {
    case kOptThreadMode: return opt_thread_;
    case kOptWorkers: return opt_workers_;
    case kOptDecodePictures: return opt_decode_;
    case kOptDeblocking: return opt_deblock_;
    case kOptSkipMode: return opt_skip_;
    case kOpt8BitOutput: return opt_8bit_;
    case kOptOutputAtOnce: return opt_at_once_;
    default: return 0;
  }
}

int avcdec_engine::get_info(void* out, int id) {
  if (!out) return 0;
  switch (id) {
    case kInfoSps:
      if (sets_->last_sps < 0) return 0;
      *static_cast<const avcdec_sps**>(out) = &sets_->sps[sets_->last_sps];
      return 1;
    case kInfoPps:
      if (sets_->last_pps < 0) return 0;
      *static_cast<const avcdec_pps**>(out) = &sets_->pps[sets_->last_pps];
      return 1;
    case kInfoSliceHeader:
      *static_cast<const avcdec_slice_header**>(out) = sh_.get();
      return 1;
    case kInfoTakePicture:
      drop_undecoded_output();
      if (out_.empty()) return 0;
      wait_for_picture(out_.front());  // a picture worker may still be decoding it
      *static_cast<avcdec_picture**>(out) = out_.front();
      out_.pop_front();
      return 1;
    case kInfoDecodePictures: *static_cast<int32_t*>(out) = opt_decode_; return 1;
    case kInfoSkipMode: *static_cast<int32_t*>(out) = opt_skip_; return 1;
    default: return 0;
  }
}

int avcdec_engine::decode() {
  const uint8_t* unit = nal_.unit();
  const size_t size = nal_.unit_size();
  if (size >= 2) {
    const avcdec_nal_header h = avcdec_nal_assembler::header(unit[0]);
    avcdec_bitreader br(unit + 1, size - 1);
    switch (h.nal_unit_type) {
      case 1:
      case 5:
        if (opt_decode_) handle_slice(h);
        break;
      case 2:
        if (opt_decode_) note_undecodable("slice data partitions (Extended profile) are not decoded");
        break;
      case 6: {
        const avcdec_sps* active = sps_ ? sps_ : (sets_->last_sps >= 0 ? &sets_->sps[sets_->last_sps] : nullptr);
        while (br.bits_left() > 16 && avcdec_parse_sei_message(sei_, br, *sets_, active)) {
        }
        break;
      }
      case 7:
        if (avcdec_parse_sps(*sets_, br)) status_ |= kStatusSps;
        break;
      case 8:
        if (avcdec_parse_pps(*sets_, br)) status_ |= kStatusPps;
        break;
      default:
        break;
    }
  }
  nal_.unit_done();
  // Sample information given since the previous unit waits for the next picture to start.
  if (sample_in_set_) {
    std::memcpy(sample_pending_, sample_in_, sizeof sample_in_);
    sample_pending_bytes_ = sample_in_bytes_;
    sample_pending_set_ = true;
    sample_in_set_ = false;
    sample_in_bytes_ = 0;
  }
  return 1;
}

bool avcdec_engine::new_picture(const avcdec_slice_header& s, const avcdec_nal_header& h) const {
  (void)h;
  if (!prev_valid_ || !cur_) return true;
  const avcdec_slice_header& p = *prev_sh_;
  if (s.pic_parameter_set_id != p.pic_parameter_set_id || s.frame_num != p.frame_num ||
      s.field_pic_flag != p.field_pic_flag)
    return true;
  if (s.field_pic_flag && s.bottom_field_flag != p.bottom_field_flag) return true;
  if (s.idr_pic_flag != p.idr_pic_flag) return true;
  if (s.idr_pic_flag && s.idr_pic_id != p.idr_pic_id) return true;
  const avcdec_sps& sps = sets_->sps[sets_->pps[s.pic_parameter_set_id].seq_parameter_set_id];
  if (sps.pic_order_cnt_type == 0 &&
      (s.pic_order_cnt_lsb != p.pic_order_cnt_lsb || s.delta_pic_order_cnt_bottom != p.delta_pic_order_cnt_bottom))
    return true;
  if (sps.pic_order_cnt_type == 1 &&
      (s.delta_pic_order_cnt[0] != p.delta_pic_order_cnt[0] || s.delta_pic_order_cnt[1] != p.delta_pic_order_cnt[1]))
    return true;
  return false;
}

bool avcdec_engine::activate(const avcdec_slice_header& s) {
  const avcdec_pps& pps = sets_->pps[s.pic_parameter_set_id];
  if (!pps.valid) return false;
  const avcdec_sps& sps = sets_->sps[pps.seq_parameter_set_id];
  if (!sps.valid || !avcdec_sps_decodable(sps)) return false;
  const int w = sps.pic_width_in_mbs_minus1 + 1;
  const int h = (sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag);
  if (w > 1024 || h > 1024 || int64_t(w) * h > max_picture_mbs_) return false;
  if (sps_ && (w != width_mbs_ || h != height_mbs_) && cur_) return false;  // a new size only between pictures
  if (w != width_mbs_ || h != height_mbs_) {
    // Workers still read pictures (and the grey stand-in) of the old size.
    if (active_mode_ == 2) reap_units(true);
    workers_.sync();
  }
  sps_ = &sps;
  pps_ = &pps;
  width_mbs_ = w;
  height_mbs_ = h;
  max_frame_num_ = int64_t{1} << (sps.log2_max_frame_num_minus4 + 4);
  dpb_frames_ = avcdec_dpb_frames(sps);
  if (!ctx_) {
    ctx_ = std::make_unique<avcdec_slice_ctx>();
    avcdec_set_kernels(&ctx_->kernels, cpu_);
    avcdec_set_transform_kernels(&ctx_->kernels, cpu_);
  }
  if (!workers_tried_) {
    // Workers start with the first picture and live until reset; when they cannot be made
    // the caller's thread decodes.
    workers_tried_ = true;
    active_mode_ = opt_thread_ == 1 || opt_thread_ == 2 ? opt_thread_ : 0;
    if (active_mode_ && !start_workers()) active_mode_ = 0;
  }
  return true;
}

void avcdec_engine::note_undecodable(const std::string& what) {
  if (undecodable_noted_) return;
  undecodable_noted_ = true;
  status_ |= kStatusUndecodable;
  OutputDebugStringA(("AVC decoder: " + what + "\n").c_str());
}

bool avcdec_engine::handle_slice(const avcdec_nal_header& h) {
  std::swap(prev_sh_, sh_);
  avcdec_bitreader br(nal_.unit() + 1, nal_.unit_size() - 1);
  avcdec_slice_header& s = *sh_;
  const bool prev_valid = prev_valid_;
  auto drop = [&]() {
    std::swap(prev_sh_, sh_);  // the previous header stays the one to compare with
    prev_valid_ = prev_valid;
    return false;
  };
  if (!avcdec_parse_slice_header_1(&s, br, h.nal_unit_type, h.nal_ref_idc)) return drop();
  if (s.slice_type == kSliceSP || s.slice_type == kSliceSI)
    note_undecodable("SP and SI slices (Extended profile) are not decoded");
  if (!accepted_ && s.slice_type != kSliceI) return drop();
  const avcdec_pps& pps = sets_->pps[s.pic_parameter_set_id];
  if (!pps.valid || !sets_->sps[pps.seq_parameter_set_id].valid) return drop();
  // Activation drops the slices of a sequence the later stages cannot decode; the caller hears
  // of it here.
  if (!avcdec_sps_decodable(sets_->sps[pps.seq_parameter_set_id]))
    note_undecodable("the pictures of sequence parameter set " + std::to_string(pps.seq_parameter_set_id) +
                     " are not decoded, " + avcdec_undecodable_reason(sets_->sps[pps.seq_parameter_set_id]) +
                     " (decoded are 8-bit 4:2:0 and 4:0:0 without transform bypass)");
  if (!avcdec_parse_slice_header_2(&s, br, sets_->sps[pps.seq_parameter_set_id], pps)) return drop();
  if (s.slice_type != kSliceP && s.slice_type != kSliceB && s.slice_type != kSliceI) return drop();
  if (s.redundant_pic_cnt != 0) return drop();
  const avcdec_sps& sps = sets_->sps[pps.seq_parameter_set_id];
  // Macroblock-adaptive frames with slice groups (whose map units would be pairs) are not decoded.
  if (!sps.frame_mbs_only_flag && !s.field_pic_flag && sps.mb_adaptive_frame_field_flag &&
      pps.num_slice_groups_minus1 > 0) {
    note_undecodable("macroblock-adaptive frames with slice groups (Extended profile) are not decoded");
    return drop();
  }
  const bool starts = new_picture(s, h);
  if (starts) {
    const bool prev_field = prev_valid && prev_sh_->field_pic_flag;
    finish_picture();
    if (!activate(s)) return drop();
    if (!start_picture(s, h, prev_field)) return drop();
  } else if (!cur_) {
    return drop();
  } else if (sps.pic_width_in_mbs_minus1 + 1 != width_mbs_ ||
             (sps.pic_height_in_map_units_minus1 + 1) * (2 - sps.frame_mbs_only_flag) != height_mbs_ ||
             !avcdec_sps_decodable(sps) || &sps != sps_) {
    // The parameter sets were re-sent with another picture size in the middle of a picture.
    cur_->mark_damaged();
    return drop();
  }
  prev_valid_ = true;
  s.header_bits = br.position();
  if (!(cur_->flags & kPicSkipped)) dispatch_slice(s);
  status_ |= kStatusSlice;
  return true;
}

avcdec_picture* avcdec_engine::take_free_picture() {
  // Pictures the caller has not fetched give way when the pool runs out.
  // With picture workers the pool also holds the pictures in flight.
  const size_t want = size_t(dpb_frames_) + 2 + (active_mode_ == 2 ? size_t(workers_.count()) : 0);
  while (pool_.size() < want) {
    pool_.push_back(std::make_unique<avcdec_picture>());
    pool_.back()->index = int(pool_.size() - 1);
  }
  if (active_mode_ == 2) reap_units(false);
  for (;;) {
    for (auto& p : pool_)
      if (p->refcount == 0) {
        p->refcount = 1;
        return p.get();
      }
    if (!in_flight_.empty()) {
      WaitForSingleObject(in_flight_.front()->done, INFINITE);
      reap_units(false);
      continue;
    }
    if (out_.empty()) return nullptr;
    release(out_.front());
    out_.pop_front();
  }
}

bool avcdec_engine::prepare(avcdec_picture* p, bool reset, bool defer) {
  if (p->width_mbs != width_mbs_ || p->height_mbs != height_mbs_ || !p->samples) {
    const int32_t sy = 16 * width_mbs_ + 64, sc = 8 * width_mbs_ + 32;
    const int64_t rows_y = 16 * int64_t(height_mbs_) + 80, rows_c = 8 * int64_t(height_mbs_) + 48;
    const int64_t bytes = sy * rows_y + 2 * sc * rows_c;
    p->samples.reset(static_cast<uint8_t*>(avcdec_picture_alloc(size_t(bytes))));
    if (!p->samples) return false;
    p->sample_bytes = size_t(bytes);
    p->planes.stride_y = sy;
    p->planes.stride_c = sc;
    p->planes.y = p->samples.get() + 40 * sy + 32;
    p->planes.cb = p->samples.get() + sy * rows_y + 24 * sc + 16;
    p->planes.cr = p->planes.cb + sc * rows_c;
    p->planes.width = 16 * width_mbs_;
    p->planes.height = 16 * height_mbs_;
    p->width_mbs = width_mbs_;
    p->height_mbs = height_mbs_;
    // Not yet written: the memory is first touched where the picture is initialised.
    p->mbs.clear();
    p->mbs.resize(size_t(width_mbs_) * height_mbs_);
    p->pending = kPictureClear;
    for (int f = 0; f < 2; ++f) {
      avcdec_planes& fp = p->field_planes[f];
      fp = p->planes;
      fp.y += f * p->planes.stride_y;
      fp.cb += f * p->planes.stride_c;
      fp.cr += f * p->planes.stride_c;
      fp.stride_y *= 2;
      fp.stride_c *= 2;
      fp.height /= 2;
    }
  }
  // Records no slice decodes read as frame macroblocks of no slice, whatever the pool
  // picture held before.
  if (reset) p->pending |= kPictureResetRecords;
  if (!defer) {
    avcdec_initialise_picture(*p, p->pending);
    p->pending = 0;
  }
  return true;
}

void avcdec_initialise_picture(avcdec_picture& p, uint8_t what) {
  if (what & kPictureClear) {
    std::memset(p.samples.get(), 128, p.sample_bytes);
    std::memset(static_cast<void*>(p.mbs.data()), 0, p.mbs.size() * sizeof(avcdec_mb_info));
  }
  if (what & kPictureResetRecords)
    for (auto& m : p.mbs) {
      m.slice = -1;
      m.field = 0;
    }
}

void avcdec_engine::reset_records(avcdec_picture* p, int structure, int64_t from) {
  const int64_t w = p->width_mbs, h = structure ? p->height_mbs / 2 : p->height_mbs;
  avcdec_mb_info* mbs = p->mbs.data() + (structure == 2 ? p->mbs.size() / 2 : 0);
  const bool mbaff = structure == 0 && p->mbaff;
  for (int64_t a = std::max<int64_t>(from, 0); a < w * h; ++a) {
    // MBAFF frames count macroblocks in pairs (top, bottom); records stay in raster order.
    const int64_t r = mbaff ? (2 * ((a >> 1) / w) + (a & 1)) * w + (a >> 1) % w : a;
    mbs[r].slice = -1;
    mbs[r].field = 0;
  }
}

bool avcdec_engine::start_picture(const avcdec_slice_header& s, const avcdec_nal_header& h, bool prev_field) {
  const int structure = s.field_pic_flag ? 1 + s.bottom_field_flag : 0;
  // The second field of a frame store: opposite parity, same frame_num, not IDR.
  avcdec_picture* last = last_store_;
  const bool second = structure != 0 && prev_field && last && last->refcount > 0 && last->field_coded &&
                      last->frame_num == s.frame_num && !s.idr_pic_flag && last->width_mbs == width_mbs_ &&
                      last->height_mbs == height_mbs_ &&
                      (last->flags & (kPicTopStored | kPicBottomStored)) ==
                          (structure == 1 ? kPicBottomStored : kPicTopStored);
  if (!second && accepted_ && !s.idr_pic_flag && s.frame_num != poc_state_.prev_frame_num &&
      s.frame_num != (poc_state_.prev_frame_num + 1) % max_frame_num_)
    fill_frame_num_gap(s);
  if (!second) output_unpaired_field();
  avcdec_picture* p = nullptr;
  if (second) {
    p = last;
    ++p->refcount;
    if (active_mode_ != 0) reset_records(p, structure, 0);
  } else {
    p = take_free_picture();
    if (!p) return false;
    // A frame for picture workers is cleared and reset when its unit (the only one it has) is
    // handed over.
    if (!prepare(p, active_mode_ != 0, active_mode_ == 2 && structure == 0)) {
      release(p);
      return false;
    }
    // The other field's records are reset at once: its field may never come.
    if (active_mode_ == 0 && structure != 0) reset_records(p, 3 - structure, 0);
  }
  const avcdec_poc poc = avcdec_picture_order_count(poc_state_, *sps_, sets_->offset_for_ref_frame[pps_->seq_parameter_set_id], s);
  if (!second) {
    // Skip mode: the picture is stored and delivered flagged, its slices not decoded. Level 1
    // skips the B pictures nothing predicts from; a reference B picture is decoded for the
    // pictures that follow and delivered flagged all the same.
    if (opt_skip_ > effective_skip_ || s.slice_type == kSliceI) effective_skip_ = opt_skip_;
    const bool b_level = effective_skip_ == 1 && s.slice_type == kSliceB;
    const bool skip = effective_skip_ == 3 || (b_level && h.nal_ref_idc == 0) ||
                      (effective_skip_ == 2 && s.slice_type != kSliceI);
    p->flags = skip ? uint32_t(kPicSkipped) : b_level ? uint32_t(kPicHidden) : 0;
    p->damage.store(false, std::memory_order_relaxed);
    p->decoded_slices.store(0, std::memory_order_relaxed);
    p->stored = false;
    p->field_coded = structure != 0;
    p->top_poc = poc.top;
    p->bottom_poc = poc.bottom;
    p->frame_num = s.frame_num;
    p->long_term_frame_idx = -1;
    p->coded_number = coded_count_++;
    p->slice_type = s.slice_type;
    p->idr = s.idr_pic_flag != 0;
    p->sps = *sps_;
  } else {
    p->idr = false;
  }
  if (structure == 1) p->top_poc = poc.top;
  if (structure == 2) p->bottom_poc = poc.bottom;
  p->output_value = structure == 0 || !second ? poc.value() : std::min(p->top_poc, p->bottom_poc);
  attach_side_data(p, !second, structure);
  cur_ = p;
  current_pps_ = s.pic_parameter_set_id;
  cur_structure_ = structure;
  last_store_ = p;
  *pic_sh_ = s;
  accepted_ = true;
  slice_count_ = 0;
  covered_to_ = 0;
  p->failed[structure].clear();
  avcdec_scaling scaling;
  avcdec_resolve_scaling(*sps_, *pps_, &scaling);
  // The picture's own copies of its parameter sets and scales: workers read them while the
  // next parameter sets may already be stored.
  if (!params_ || params_.use_count() > 1) params_ = std::make_shared<avcdec_picture_params>();
  params_->sps = *sps_;
  params_->pps = *pps_;
  avcdec_build_dequant(scaling, &params_->dequant);
  return true;
}

void avcdec_engine::attach_side_data(avcdec_picture* p, bool new_store, int structure) {
  if (new_store) {
    p->pic_struct = sei_.pic_struct_valid ? sei_.pic_struct : structure;  // a field: bottom_field_flag + 1
    p->mbaff = structure == 0 && sps_->mb_adaptive_frame_field_flag != 0;
    p->caption_count = 0;
    p->sample_info_bytes = 0;
    if (sample_pending_set_) {
      std::memcpy(p->sample_info, sample_pending_, sizeof sample_pending_);
      p->sample_info_bytes = sample_pending_bytes_;
      sample_pending_set_ = false;
      sample_pending_bytes_ = 0;
    }
  } else {
    p->pic_struct = p->bottom_poc < p->top_poc ? 4 : 3;  // the second field: a field pair
  }
  // User data collected since the previous picture, up to 32 blocks a picture.
  for (int i = 0; i < sei_.caption_count; ++i) {
    if (sei_.caption_bytes[i] <= 0 || p->caption_count >= 32) continue;
    std::memcpy(p->captions[p->caption_count], sei_.captions[i], size_t(sei_.caption_bytes[i]));
    p->caption_bytes[p->caption_count++] = sei_.caption_bytes[i];
  }
  sei_.caption_count = 0;
}

}  // namespace zandu::avcdec
