// Audio frames. The bytes at the end of a sample that could begin a header are kept back
// until the next sample, so a header split between samples is read whole. Once in step, a
// header is looked for only where the current frame ends; bytes before the next header found
// belong to the frame before it.
#include "audio_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "spl/aac.h"
#include "spl/ac3.h"
#include "spl/aes.h"

namespace muxmpeg {

long audio_framer::header(const uint8_t* p, size_t n) {
  switch (kind_) {
    case audio_kind::mpeg: {
      if (p[0] != 0xFF) return 0;
      if (n < 2) return -1;
      if ((p[1] & 0xF8) != 0xF8) return 0;  // MPEG-1 only
      if (n < 4) return -1;
      SPL_AES::AESHdr h;
      if (!h.Parse(p, 4)) return 0;
      if (rate_ && h.samplingRate != rate_) return 0;
      candidate_rate_ = h.samplingRate;
      candidate_duration_ = 27000000.0 * (h.layer == 3 ? 384 : 1152) / h.samplingRate;
      return static_cast<long>(h.frameLength);
    }
    case audio_kind::ac3: {
      const bool plain = p[0] == 0x0B, swapped = p[0] == 0x77;
      if (!plain && !swapped) return 0;
      if (n < 2) return -1;
      if (!(plain && p[1] == 0x77) && !(swapped && p[1] == 0x0B)) return 0;
      if (swapped_ >= 0 && swapped_ != (swapped ? 1 : 0)) return 0;
      if (n < 8) return -1;
      uint8_t b[16];
      const size_t m = std::min<size_t>(n, sizeof b) & ~size_t{1};
      std::memcpy(b, p, m);
      if (swapped)
        for (size_t k = 0; k + 1 < m; k += 2) std::swap(b[k], b[k + 1]);
      SPL_AC3::AC3Hdr h;
      if (!h.ParseAny(b, static_cast<uint32_t>(m))) return m < sizeof b && n < sizeof b ? -1 : 0;
      if (rate_ && h.samplingRate != rate_) return 0;
      candidate_rate_ = h.samplingRate;
      candidate_duration_ = 27000000.0 * 256 * h.blocks / h.samplingRate;
      candidate_swapped_ = swapped;
      return h.frameSize;
    }
    case audio_kind::aac: {
      if (p[0] != 0xFF) return 0;
      if (n < 2) return -1;
      if ((p[1] & 0xF6) != 0xF0) return 0;
      if (n < 7) return -1;
      SPL_AAC::AACHdr h;
      if (!h.Parse(p, 7) || h.aac_frame_length < 7) return 0;
      if (rate_ && h.samplingRate != rate_) return 0;
      candidate_rate_ = h.samplingRate;
      candidate_duration_ = 27000000.0 * 1024 / h.samplingRate;
      return h.aac_frame_length;
    }
  }
  return 0;
}

void audio_framer::write_frame(const uint8_t* p, size_t n) {
  if (holding_frame_ && n > 0) {
    held_.insert(held_.end(), p, p + n);
    trim_held();
    return;
  }
  if (!gate_.open || !in_frame_ || n == 0) return;
  out_.write(p, n);
  frame_bytes_ += n;
}

void audio_framer::announce() {
  if (!gate_.open || announced_ || frame_bytes_ == 0) return;
  audio_frame_record r{static_cast<uint32_t>(frame_bytes_), 0, static_cast<int64_t>(std::ceil(duration_ * k_))};
  out_.send(MPGMUX_IN_AUDIO_FRAME, &r, sizeof r);
  ++k_;
  announced_ = true;
  frame_bytes_ = 0;
}

// Frame k (counted from the first) begins at or after the video's start.
bool audio_framer::reaches_start(int64_t k) const {
  const int64_t t = gate_.first_time + static_cast<int64_t>(std::ceil(duration_ * static_cast<double>(k) * 10000 / 27000));
  return t >= gate_.sync->video_start.load();
}

void audio_framer::gate_check() {
  if (gate_.open || !gate_.sync || !gate_.sync->known.load()) return;
  if (reaches_start(k_)) {
    gate_.open = true;
    k_ = 0;
  }
}

// A frame that goes out (the gate is open): AAC's stream description comes first.
void audio_framer::start_frame_out() {
  if (kind_ == audio_kind::aac && has_info_ && !info_sent_) {
    out_.send(MPGMUX_IN_AUDIO_STREAM, &info_, sizeof info_);
    info_sent_ = true;
  }
  in_frame_ = true;
  announced_ = false;
  frame_bytes_ = 0;
}

// ---- frames held until the video's start is known ----------------------------------------

void audio_framer::hold_frame() {
  if (held_starts_.empty()) {
    held_.clear();
    held_k0_ = k_;
  }
  held_starts_.push_back(held_.size());
  holding_frame_ = true;
  trim_held();
}

// The oldest frames go (counted, as the closed gate counts them) while the hold is over its
// limit; a current frame over it alone is dropped from then on.
void audio_framer::trim_held() {
  while (held_bytes() > gate_.hold_limit && held_starts_.size() > 1) {
    held_starts_.pop_front();
    ++held_k0_;
  }
  if (held_starts_.size() == 1 && held_bytes() > gate_.hold_limit) {
    drop_held();
    return;
  }
  const size_t head = held_starts_.empty() ? held_.size() : held_starts_.front();
  if (head > 0 && head * 2 >= held_.size()) {
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(head));
    for (size_t& at : held_starts_) at -= head;
  }
}

void audio_framer::drop_held() {
  held_.clear();
  held_starts_.clear();
  holding_frame_ = false;
}

// The video's start is known now, or never will be: each held frame is decided as it would
// have been on arrival.
void audio_framer::release_held() {
  if (held_starts_.empty()) return;
  const bool last_open = holding_frame_;
  for (size_t i = 0; i < held_starts_.size(); ++i) {
    const int64_t k = held_k0_ + static_cast<int64_t>(i);
    if (!gate_.open && gate_.sync->known.load() && reaches_start(k)) {
      // Frames from the start on that the hold could not keep still count, so the first one
      // written keeps its time after the video's start.
      int64_t first = k;
      while (first > 0 && reaches_start(first - 1)) --first;
      gate_.open = true;
      k_ = k - first;
    }
    if (!gate_.open) continue;
    const size_t from = held_starts_[i], to = i + 1 < held_starts_.size() ? held_starts_[i + 1] : held_.size();
    start_frame_out();
    if (to > from) out_.write(held_.data() + from, to - from);
    frame_bytes_ += to - from;
    const bool current = last_open && i + 1 == held_starts_.size();
    if (!current) announce();
  }
  const bool opened = gate_.open;
  drop_held();
  // The frame still receiving bytes goes on as a written one, or its rest is dropped.
  if (last_open && !opened) in_frame_ = false;
}

// A header at i of length `len` begins a frame: the one before it is complete.
void audio_framer::begin_frame(size_t len) {
  announce();
  if (rate_ == 0) {
    // The first frame fixes the stream's rate, frame duration and byte order.
    rate_ = candidate_rate_;
    duration_ = candidate_duration_;
    swapped_ = candidate_swapped_ ? 1 : 0;
  }
  synced_ = true;
  holding_frame_ = false;
  // Read once: a start that becomes known meanwhile is seen at the next frame, after the held
  // ones, so the frames stay in order.
  const bool pending = !gate_.open && gate_.sync && gate_.sync->pending();
  if (!gate_.open && !pending) {
    release_held();
    gate_check();
  }
  if (gate_.open) {
    start_frame_out();
  } else {
    in_frame_ = false;
    if (pending) hold_frame();
    ++k_;
  }
  to_next_ = len;
}

audio_framer::result audio_framer::push(const uint8_t* data, size_t length) {
  if (refused_) return result::no_sync;
  if (length == 0) return result::ok;
  if (!held_starts_.empty() && !gate_.sync->pending()) release_held();
  work_.assign(carry_.begin(), carry_.end());
  work_.insert(work_.end(), data, data + length);
  carry_.clear();
  const uint8_t* d = work_.data();
  const size_t n = work_.size();
  size_t pos = 0;
  bool found = false;
  while (pos < n) {
    if (synced_ && to_next_ > 0) {
      const size_t take = std::min(to_next_, n - pos);
      write_frame(d + pos, take);
      pos += take;
      to_next_ -= take;
      continue;
    }
    // Looking for a header: at the expected place first, then onwards.
    size_t i = pos;
    long len = 0;
    for (; i < n; ++i) {
      len = header(d + i, n - i);
      if (len != 0) break;
    }
    if (len < 0) found = true;  // a header may begin here
    if (i >= n || len < 0) {
      // Nothing more here: in step, the bytes belong to the frame; a header's beginning waits.
      const size_t keep_from = i < n ? i : std::max(pos, n >= header_size() ? n - (header_size() - 1) : pos);
      if (synced_) write_frame(d + pos, keep_from - pos);
      carry_.assign(d + keep_from, d + n);
      break;
    }
    found = true;
    if (synced_) write_frame(d + pos, i - pos);
    begin_frame(static_cast<size_t>(len));
    pos = i;
  }
  if (!searched_) {
    searched_ = true;
    if (kind_ == audio_kind::aac && !found && !synced_) {
      refused_ = true;
      carry_.clear();
      return result::no_sync;
    }
  }
  return result::ok;
}

void audio_framer::resync() {
  announce();
  synced_ = false;
  in_frame_ = false;
  holding_frame_ = false;
  to_next_ = 0;
  carry_.clear();
}

void audio_framer::end() {
  if (synced_) write_frame(carry_.data(), carry_.size());
  carry_.clear();
  // Held frames still waiting for a start (the caller did not wait for it) are dropped.
  holding_frame_ = false;
  if (!held_starts_.empty()) {
    if (gate_.sync->pending())
      drop_held();
    else
      release_held();
  }
  announce();
  in_frame_ = false;
}

// ---- LPCM ------------------------------------------------------------------------------

void lpcm_framer::announce(uint32_t size) {
  audio_frame_record r{size, 0, static_cast<int64_t>(std::ceil(45000.0 * static_cast<double>(k_)))};
  out_.send(MPGMUX_IN_AUDIO_FRAME, &r, sizeof r);
  ++k_;
}

void lpcm_framer::write(const uint8_t* p, size_t n) {
  const uint32_t block = block_size();
  while (n > 0) {
    const size_t take = std::min<size_t>(n, block - pending_);
    out_.write(p, take);
    pending_ += static_cast<uint32_t>(take);
    p += take;
    n -= take;
    if (pending_ == block) {
      announce(block);
      pending_ = 0;
    }
  }
}

void lpcm_framer::push(const uint8_t* data, size_t length) {
  if (length >= 9 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xBD) {
    const size_t skip = 16 + size_t{data[8]};
    if (skip >= length) return;
    data += skip;
    length -= skip;
  }
  if (length == 0) return;
  if (!header_done_) {
    header_done_ = true;
    if (length >= 4 && std::memcmp(data, "LPCM", 4) == 0 && length >= 8) {
      out_.write(data, 8);
      data += 8;
      length -= 8;
    } else {
      const uint8_t h[8] = {'L', 'P', 'C', 'M', static_cast<uint8_t>((((channels_ - 1) & 7) << 2) | (rate_ != 48000 ? 1 : 0)),
                            0x80, 0, 0};
      out_.write(h, sizeof h);
    }
    audio_frame_record r{8, 0, -1};
    out_.send(MPGMUX_IN_AUDIO_FRAME, &r, sizeof r);
  }
  if (!pcm_) {
    write(data, length);
    return;
  }
  // Little-endian words become big-endian; a word cut by the sample's end is completed by the
  // next one.
  swap_.clear();
  size_t k = 0;
  if (odd_ >= 0 && length > 0) {
    swap_.push_back(data[0]);
    swap_.push_back(static_cast<uint8_t>(odd_));
    odd_ = -1;
    k = 1;
  }
  for (; k + 1 < length; k += 2) {
    swap_.push_back(data[k + 1]);
    swap_.push_back(data[k]);
  }
  if (k < length) odd_ = data[k];
  write(swap_.data(), swap_.size());
}

void lpcm_framer::resync() {
  if (pending_ > 0) announce(pending_);
  pending_ = 0;
}

void lpcm_framer::end() {
  if (odd_ >= 0) {
    const uint8_t w[2] = {0, static_cast<uint8_t>(odd_)};
    odd_ = -1;
    write(w, 2);
  }
  if (pending_ > 0) {
    std::vector<uint8_t> zeros(block_size() - pending_, 0);
    write(zeros.data(), zeros.size());
  }
}

}  // namespace muxmpeg
