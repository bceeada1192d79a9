/*
 * Runs a byte stream through a new engine and hands back what it delivers, as hashes or through a
 * callback. Both paths share one cycle: feed bytes, decode when feed returns true, advance by the
 * bytes taken, then take and release pictures until none is ready. A flush and a last round of
 * taking collect the pictures still held, and reset comes after that. Hashes are made from the
 * cropped copy, so stride padding never reaches them.
 */
#include "harness.h"

#include <cstdio>
#include <cstdlib>

#include "zandu_test/md5.h"

namespace avcdec_test {

using namespace zandu::avcdec;

std::vector<uint8_t> cropped_yuv420(const avcdec_picture& p) {
  const avcdec_sps& s = p.sps;
  const int mono = s.chroma_format_idc == 0;
  // Crop offsets count chroma samples, and twice as many lines when frame_mbs_only_flag is 0. In
  // 4:2:0 with that flag 0, cy is 2 * 2 = 4, so a bottom offset of 2 removes 8 luma lines.
  const int cx = mono ? 1 : 2, cy = (mono ? 1 : 2) * (2 - s.frame_mbs_only_flag);
  int left = 0, right = 0, top = 0, bottom = 0;
  if (s.frame_cropping_flag) {
    left = s.frame_crop_left_offset * cx;
    right = s.frame_crop_right_offset * cx;
    top = s.frame_crop_top_offset * cy;
    bottom = s.frame_crop_bottom_offset * cy;
  }
  const int w = p.planes.width - left - right, h = p.planes.height - top - bottom;
  std::vector<uint8_t> out;
  out.reserve(size_t(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = p.planes.y + int64_t(y + top) * p.planes.stride_y + left;
    out.insert(out.end(), row, row + w);
  }
  for (const uint8_t* plane : {p.planes.cb, p.planes.cr})
    for (int y = 0; y < (h + 1) / 2; ++y) {
      // In 4:2:0 the crops are even, so halving them is exact.
      const uint8_t* row = plane + int64_t(y + top / 2) * p.planes.stride_c + left / 2;
      if (mono) out.insert(out.end(), size_t((w + 1) / 2), uint8_t(128));
      else out.insert(out.end(), row, row + (w + 1) / 2);
    }
  return out;
}

std::vector<DecodedPicture> decode_stream(const std::vector<uint8_t>& stream, const HarnessOptions& o) {
  avcdec_engine e;
  e.init();
  const int32_t one = 1;
  e.set_option(&one, kOptDecodePictures);
  e.set_option(&o.deblocking, kOptDeblocking);
  e.set_option(&o.output_at_once, kOptOutputAtOnce);
  e.set_option(&o.skip_mode, kOptSkipMode);
  std::vector<DecodedPicture> out;
  auto drain = [&]() {
    avcdec_picture* p = nullptr;
    while (e.get_info(&p, kInfoTakePicture)) {
      const auto bytes = cropped_yuv420(*p);
      // ZANDU_AVCDEC_DUMP names a file that receives every delivered picture (for diagnosis).
      if (const char* dump = std::getenv("ZANDU_AVCDEC_DUMP")) {
        if (FILE* f = std::fopen(dump, "ab")) {
          std::fwrite(bytes.data(), 1, bytes.size(), f);
          std::fclose(f);
        }
      }
      // Monochrome pictures hash their luma only (ffmpeg's gray output).
      const size_t luma = p->sps.chroma_format_idc == 0 ? bytes.size() * 2 / 3 : bytes.size();
      // For a 176x144 gray picture bytes holds 38016 and luma is 25344, which leaves out the 128
      // filling.
      out.push_back({zandu_test::md5_hex(bytes.data(), luma), p->coded_number, p->damaged(),
                     (p->flags & kPicSkipped) != 0});
      // The picture is released only after its bytes, number and flags have been copied out.
      avcdec_engine::release(p);
    }
  };
  size_t at = 0;
  while (at < stream.size()) {
    const size_t n = std::min(o.piece, stream.size() - at);
    size_t taken = 0;
    if (e.feed(stream.data() + at, n, &taken)) e.decode();
    // Bytes that feed did not take are offered again on the next turn.
    at += taken;
    drain();
  }
  e.flush();
  drain();
  e.reset();
  return out;
}

void for_each_picture(const std::vector<uint8_t>& stream, const std::function<void(const avcdec_picture&)>& check) {
  avcdec_engine e;
  e.init();
  const int32_t one = 1;
  e.set_option(&one, kOptDecodePictures);
  avcdec_picture* p = nullptr;
  size_t at = 0;
  while (at < stream.size()) {
    size_t taken = 0;
    if (e.feed(stream.data() + at, stream.size() - at, &taken)) e.decode();
    at += taken;
    while (e.get_info(&p, kInfoTakePicture)) {
      check(*p);
      avcdec_engine::release(p);
    }
  }
  e.flush();
  while (e.get_info(&p, kInfoTakePicture)) {
    check(*p);
    avcdec_engine::release(p);
  }
  e.reset();
}

}  // namespace avcdec_test
