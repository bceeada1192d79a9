/*
 * Drives the MPEG audio library through its stream object. The order is Create, Search until it
 * finds a header, Start, then Decode with the searched data again, and Flush at the end. Decode
 * and Flush return 0 until Start has run, and Reset goes back to the searching state while keeping
 * the stream object.
 */
#include <algorithm>
#include <cstring>

#include "L2DecZaduDododer.h"

bool L2DecZaduDododer::Create() {
  Release();
  stream_ = open_MPEGin_Audio_stream();
  if (!stream_) return false;
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_RESET, nullptr, 0);
  started_ = false;
  return true;
}

void L2DecZaduDododer::Release() {
  if (stream_ && stream_->free) stream_->free(stream_);
  stream_ = nullptr;
  started_ = false;
}

void L2DecZaduDododer::Reset() {
  if (stream_) stream_->auxinfo(stream_, 0, MPGADEC_CMD_RESET, nullptr, 0);
  started_ = false;
}

bool L2DecZaduDododer::Search(const uint8_t* data, size_t size) {
  if (!stream_ || !data || size == 0) return false;
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_HEADER_SEARCH, nullptr, 0);
  stream_->copy_bytes(stream_, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  if ((stream_->auxinfo(stream_, 0, MPGADEC_CMD_GET_STATE, nullptr, 0) & MPGADEC_STATE_READY) == 0) return false;
  mpegin_audio_header* h = nullptr;
  // The library hands out a pointer to its header record, so the contents are copied into header_.
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_GET_HEADER, &h, sizeof(h));
  if (!h) return false;
  std::memcpy(&header_, h, sizeof(header_));
  return true;
}

void L2DecZaduDododer::Start() {
  if (!stream_) return;
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_START, nullptr, 0);
  started_ = true;
}

uint32_t L2DecZaduDododer::Feed(const uint8_t* data, size_t size, uint8_t* out, size_t cap, size_t* written) {
  request_.buffer = reinterpret_cast<int16_t*>(out + *written);
  // Rounded down to whole 16-bit samples: 4097 free bytes are offered as 4096. The field carries
  // the room in and is read back below as the count written.
  request_.bytes = static_cast<uint32_t>((cap - *written) & ~size_t(1));
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_SET_REQUEST, &request_, sizeof(request_));
  const uint32_t took = stream_->copy_bytes(stream_, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_GET_STATE, nullptr, 0);
  *written += request_.bytes;
  return took;
}

// The library keeps the request record's address: forget it.
void L2DecZaduDododer::ForgetRequest() {
  // The record points into the caller's output buffer, which may be gone after Decode or Flush
  // returns.
  request_ = {};
  stream_->auxinfo(stream_, 0, MPGADEC_CMD_SET_REQUEST, &request_, sizeof(request_));
}

size_t L2DecZaduDododer::Decode(const uint8_t* data, size_t size, uint8_t* out, size_t cap, size_t* consumed) {
  *consumed = 0;
  if (!stream_ || !started_ || !data) return 0;
  size_t written = 0, pos = 0;
  // Feed until the input is used, the output is full, or a call takes and writes nothing.
  do {
    const size_t before = written;
    const uint32_t took = Feed(data + pos, size - pos, out, cap, &written);
    // Clamped so that pos cannot pass size, which would make the next size - pos wrap.
    pos += std::min<size_t>(took, size - pos);
    if (took == 0 && written == before) break;
  } while (pos < size && cap - written >= 2);
  ForgetRequest();
  *consumed = pos;
  return written;
}

size_t L2DecZaduDododer::Flush(uint8_t* out, size_t cap) {
  if (!stream_ || !started_) return 0;
  size_t written = 0;
  // With less than two bytes of room, Feed would offer the library zero bytes.
  while (cap - written >= 2) {
    const size_t before = written;
    Feed(nullptr, 0, out, cap, &written);
    if (written == before) break;
  }
  ForgetRequest();
  return written;
}
