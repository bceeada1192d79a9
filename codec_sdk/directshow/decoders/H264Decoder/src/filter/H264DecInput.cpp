// Input type analysis and the NAL rewriting.
#include <cstdint>
#include <cstring>

#include "H264DecStages.h"

namespace {

constexpr GUID kLowerAvc1 = FourCCGuid(MakeFourCC('a', 'v', 'c', '1'));
constexpr GUID kVssh = FourCCGuid(MakeFourCC('V', 'S', 'S', 'H'));
constexpr GUID kX264 = FourCCGuid(MakeFourCC('X', '2', '6', '4'));
constexpr GUID kLowerX264 = FourCCGuid(MakeFourCC('x', '2', '6', '4'));
}  // namespace

// The duplicates are entries 3 and 10, 6 and 8, and 7 and 9. H264DecInputRows walks the whole
// table, so a VSSH type counts 2 and an AVC1 type 1; only zero means refusal.
const GUID* const kH264DecInputSubtypes[11] = {&MEDIASUBTYPE_H264_8D2D, &MEDIASUBTYPE_AVC1, &kLowerAvc1, &kVssh,
                               &MEDIASUBTYPE_H264_F038, &MEDIASUBTYPE_H264, &kX264,      &kLowerX264,
                               &kX264,                  &kLowerX264,        &kVssh};

namespace {

template <class T>
T Read(const BYTE* p, size_t at) {
  // memcpy reads the value at any alignment. Nothing is checked here: the caller must know that at
  // + sizeof(T) lies within the block.
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

}  // namespace

int H264DecInputRows(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Video) return 0;
  int rows = 0;
  for (const GUID* g : kH264DecInputSubtypes) rows += (mt.subtype == *g) ? 1 : 0;
  return rows;
}

// The format type picks the byte offsets, the block's length is checked against them, and then the
// fields are read. The output is cleared first but may be partly filled on a refusal, so it is
// only meaningful after S_OK.
HRESULT H264DecAnalyseInput(const AM_MEDIA_TYPE& mt, H264DecInputFormat* out) {
  *out = H264DecInputFormat{};
  const BYTE* f = mt.pbFormat;
  const size_t n = f ? mt.cbFormat : 0;
  size_t bitmap = 0, seq_length_at = 0, seq_at = 0;
  bool aspect = false;
  if (mt.formattype == FORMAT_MPEGVideo) {
    // Offsets into MPEG1VIDEOINFO: the bitmap header at 48 takes 40 bytes, up to 88; then come the
    // 4-byte start time code, the parameter-set length at 92 and the bytes at 96. seq_at stays 0
    // for the formats without such bytes.
    bitmap = 48, seq_length_at = 92, seq_at = 96;
  } else if (mt.formattype == FORMAT_MPEG2Video) {
    bitmap = 72, seq_length_at = 116, seq_at = 132, aspect = true;
  } else if (mt.formattype == FORMAT_VideoInfo) {
    bitmap = 48;
  } else if (mt.formattype == FORMAT_VideoInfo2) {
    bitmap = 72, aspect = true;
  } else {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The block must hold its header (and, with parameter sets, their length and bytes).
  if (n < bitmap + sizeof(BITMAPINFOHEADER) || (seq_at && n < seq_at)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Two rectangles and two DWORDs come first in all four formats, 16 + 16 + 4 + 4 = 40, so one
  // offset serves them all.
  out->frame_duration = Read<int64_t>(f, 40);
  out->length_prefixed = mt.subtype == MEDIASUBTYPE_AVC1;
  const BITMAPINFOHEADER bmi = Read<BITMAPINFOHEADER>(f, bitmap);
  // A height has a magnitude (the most negative value has none).
  if (bmi.biHeight == INT32_MIN) return VFW_E_TYPE_NOT_ACCEPTED;
  out->width = bmi.biWidth;
  out->height = bmi.biHeight;
  out->ppm_x = bmi.biXPelsPerMeter;
  out->ppm_y = bmi.biYPelsPerMeter;
  if (aspect) {
    out->aspect_x = Read<int32_t>(f, 56);
    out->aspect_y = Read<int32_t>(f, 60);
  } else {
    out->aspect_x = out->width;
    out->aspect_y = out->height;
  }
  if (seq_at) {
    const uint32_t length = Read<uint32_t>(f, seq_length_at);
    // n is at least seq_at here, so the subtraction cannot wrap. A 150-byte MPEG-2 block has 18
    // bytes after its header: a length of 18 passes, 19 is refused.
    if (length > n - seq_at) return VFW_E_TYPE_NOT_ACCEPTED;
    out->has_sequence_block = true;
    out->parameter_sets.assign(f + seq_at, f + seq_at + length);
    if (mt.formattype == FORMAT_MPEG2Video) {
      const uint32_t flags = Read<uint32_t>(f, 128);
      if (flags >= 1 && flags <= 4) out->nal_length_size = static_cast<int32_t>(flags);
    }
  }
  return S_OK;
}

void H264DecNalRewriter::Reset(bool length_prefixed, int length_size) {
  prefixed_ = length_prefixed;
  length_size_ = length_size >= 1 && length_size <= 4 ? length_size : 4;
  length_left_ = length_size_;
  length_ = 0;
  remaining_ = 0;
  fed_ = 0;
  start_fed_ = false;
}

// A decoder that takes nothing but had output ready is offered the same bytes again after the
// drain. The count taken is capped at what was offered, so done cannot pass n.
uint32_t H264DecNalRewriter::FeedAll(const uint8_t* data, uint32_t n, const Copy& copy, const Drain& drain) {
  uint32_t done = 0;
  while (done < n) {
    const uint32_t took = copy(data + done, n - done);
    done += took < n - done ? took : n - done;
    const bool ready = drain();
    // A decoder that takes nothing and makes nothing ready would never move on.
    if (took == 0 && !ready) break;
  }
  return done;
}

// With 4-byte lengths, a block ending in 00 00 leaves length_left_ at 2. If the next block is 00
// 05 and three more bytes, it completes the length 5, sends the start code and the three bytes,
// and leaves remaining_ at 2.
void H264DecNalRewriter::Feed(const uint8_t* data, uint32_t n, const Copy& copy, const Drain& drain) {
  if (!prefixed_) {
    FeedAll(data, n, copy, drain);
    return;
  }
  static const uint8_t kStartCode[4] = {0, 0, 0, 1};
  while (n > 0) {
    if (remaining_ == 0) {
      while (length_left_ > 0 && n > 0) {
        // Most significant byte first: with two-byte lengths, 01 02 gives 0x102, or 258.
        length_ = (length_ << 8) | *data++;
        --n;
        --length_left_;
      }
      if (length_left_ > 0) return;  // the rest of the length comes with the next block
      remaining_ = length_;
      fed_ = 0;
      start_fed_ = false;
      // The length reader is rearmed before the test for an empty unit, so a zero length also
      // leaves it ready for the next one.
      length_ = 0;
      length_left_ = length_size_;
      if (remaining_ == 0) continue;  // an empty unit: read the next length
    }
    // The flag outlives the call, so a unit split over blocks gets its start code once, even when
    // a block ends right after the length.
    if (!start_fed_) {
      FeedAll(kStartCode, 4, copy, drain);
      start_fed_ = true;
    }
    const uint32_t take = remaining_ < n ? remaining_ : n;
    // Bytes the decoder would not take are dropped with their unit, so the lengths stay in step.
    fed_ += FeedAll(data, take, copy, drain);
    data += take;
    n -= take;
    remaining_ -= take;
  }
}
