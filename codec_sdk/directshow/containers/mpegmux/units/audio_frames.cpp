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

void audio_framer::gate_check() {
  if (gate_.open || !gate_.sync || !gate_.sync->known.load()) return;
  const int64_t t = gate_.first_time + static_cast<int64_t>(std::ceil(duration_ * static_cast<double>(k_) * 10000 / 27000));
  if (t >= gate_.sync->video_start.load()) {
    gate_.open = true;
    k_ = 0;
  }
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
  gate_check();
  if (gate_.open) {
    if (kind_ == audio_kind::aac && has_info_ && !info_sent_) {
      out_.send(MPGMUX_IN_AUDIO_STREAM, &info_, sizeof info_);
      info_sent_ = true;
    }
    in_frame_ = true;
    announced_ = false;
    frame_bytes_ = 0;
  } else {
    in_frame_ = false;
    ++k_;
  }
  to_next_ = len;
}

audio_framer::result audio_framer::push(const uint8_t* data, size_t length) {
  if (refused_) return result::no_sync;
  if (length == 0) return result::ok;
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
  to_next_ = 0;
  carry_.clear();
}

void audio_framer::end() {
  if (synced_) write_frame(carry_.data(), carry_.size());
  carry_.clear();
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
