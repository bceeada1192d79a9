/*
 * Plays an H.264 byte stream into a decoder stream object and returns copies of what comes out.
 * Input goes in by chunks, each followed by at most one picture pick-up; then the end of input is
 * signalled and the remaining pictures are drained one by one. A pick-up asks for the side data
 * first, because the sequence size decides the buffers, and then has the picture written into
 * guarded planes. The input streams are made by running ffmpeg with libx264.
 */
#include "stream_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "zandu_test/md5.h"
#include "zandu_test/peers.h"

namespace avcdec_test {
namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// One plane of the caller's frame: rows `pitch` apart with padding and guards around them.
struct GuardedPlane {
  std::vector<uint8_t> buffer;
  int32_t width = 0, rows = 0, pitch = 0;
  bool negative = false;
  // The pitch leaves 16 padding bytes after each row, so a write past the row's width lands on
  // guard values rather than in the next row.
  GuardedPlane(int32_t w, int32_t r, bool neg) : width(w), rows(r), pitch(w + 16), negative(neg) {
    buffer.assign(2 * kGuardBytes + size_t(pitch) * size_t(std::max(r, 1)), kGuard);
  }
  // The address of the top row. With a negative pitch that is the last row in memory: for width 63
  // and 31 rows the pitch is 79, so the top row starts at 64 + 79 * 30 = 2434 and row 30 at 64.
  uint8_t* row0() { return buffer.data() + kGuardBytes + (negative ? size_t(pitch) * size_t(rows - 1) : 0); }
  int32_t signed_pitch() const { return negative ? -pitch : pitch; }
  // Appends the rows top to bottom; fails the test where a byte outside them changed.
  void read(std::vector<uint8_t>& out) {
    for (int32_t r = 0; r < rows; ++r) {
      const uint8_t* row = row0() + int64_t(r) * signed_pitch();
      out.insert(out.end(), row, row + width);
    }
    size_t changed = 0;
    for (size_t i = 0; i < buffer.size(); ++i) {
      // The lower bound is tested first, so the unsigned subtraction below can't wrap for bytes of
      // the leading guard.
      const bool inside = i >= kGuardBytes && i < kGuardBytes + size_t(pitch) * size_t(rows) &&
                          int32_t((i - kGuardBytes) % size_t(pitch)) < width;
      if (!inside && buffer[i] != kGuard) ++changed;
    }
    EXPECT_EQ(changed, 0u) << "bytes written outside the frame's rows";
  }
};

// Side data is copied only when its request answers 0; otherwise the field keeps its default. The
// copies stay usable after drive_stream has freed the stream.
void fetch(h264in_video_stream* bs, const DriveOptions& o, FetchedPicture& pic) {
  avcdec_seq_info* seq = nullptr;
  if (bs->auxinfo(bs, 0, AVCDEC_REQ_SEQ_INFO_FULL, &seq, 0) == 0) pic.seq = *seq;
  avcdec_pic_info* info = nullptr;
  if (bs->auxinfo(bs, 0, AVCDEC_REQ_PIC_INFO_FULL, &info, 0) == 0) pic.info = *info;
  avcdec_caption_list* list = nullptr;
  if (bs->auxinfo(bs, 0, AVCDEC_REQ_CAPTIONS, &list, 0) == 0)
    for (uint32_t i = 0; i < list->count; ++i)
      pic.captions.emplace_back(list->blocks[i].data, list->blocks[i].data + list->blocks[i].bytes);
  const uint8_t* sample = nullptr;
  if (bs->auxinfo(bs, 0, AVCDEC_REQ_GET_SAMPLE_INFO, &sample, 0) == 0) pic.sample_info.assign(sample, sample + 64);
  const int32_t w = o.frame_width ? o.frame_width : pic.seq.width;
  const int32_t h = o.frame_height ? o.frame_height : pic.seq.height;
  // The buffers cover just the part of the picture that fits the frame, while the descriptor gets
  // the full requested size. A frame larger than the picture therefore fails the guard check if
  // anything is written beyond the picture.
  const int32_t vw = std::min(w, pic.seq.width), vh = std::min(h, pic.seq.height);
  const int packed = packed_bytes_per_pixel(o.fourcc);
  std::vector<GuardedPlane> planes;
  if (packed) {
    planes.emplace_back(vw * packed, vh, o.negative_pitch);
  } else {
    planes.emplace_back(vw, vh, o.negative_pitch);
    // Chroma rounds up for odd sizes: a 63x31 frame has 32x16 chroma planes.
    planes.emplace_back((vw + 1) / 2, (vh + 1) / 2, o.negative_pitch);
    planes.emplace_back((vw + 1) / 2, (vh + 1) / 2, o.negative_pitch);
  }
  avcdec_frame_descriptor d{};
  d.width = w;
  d.height = h;
  d.fourcc = o.fourcc ? o.fourcc : fourcc_of("YV12");
  for (size_t i = 0; i < planes.size(); ++i) {
    d.plane[i] = planes[i].row0();
    d.pitch[i] = planes[i].signed_pitch();
  }
  pic.fetch_result = bs->auxinfo(bs, o.fetch_flags, AVCDEC_REQ_GET_FRAME, &d, sizeof d);
  // On failure yuv stays empty and the guards are not examined.
  if (pic.fetch_result == 0)
    for (auto& p : planes) p.read(pic.yuv);
}

}  // namespace

std::vector<FetchedPicture> drive_stream(const std::vector<uint8_t>& stream, const DriveOptions& o) {
  std::vector<FetchedPicture> out;
  h264in_video_stream* bs = open_h264in_Video_stream();
  // ADD_FAILURE doesn't leave the function, and the ASSERT macros can't be used where a value is
  // returned, hence the explicit return.
  if (!bs) {
    ADD_FAILURE() << "open failed";
    return out;
  }
  EXPECT_EQ(bs->auxinfo(bs, 0, AVCDEC_REQ_INIT, nullptr, 0), 0);
  bs->auxinfo(bs, o.stream_flags, AVCDEC_REQ_STREAM_FLAGS, nullptr, 0);
  bs->auxinfo(bs, uint32_t(o.thread_mode), AVCDEC_REQ_THREAD_MODE, nullptr, 0);
  bs->auxinfo(bs, uint32_t(o.workers), AVCDEC_REQ_WORKERS, nullptr, 0);
  bs->auxinfo(bs, uint32_t(o.deblocking), AVCDEC_REQ_DEBLOCKING, nullptr, 0);
  bs->auxinfo(bs, uint32_t(o.skip_mode), AVCDEC_REQ_SETTINGS, nullptr, 0);
  // Takes at most one picture and tells whether there was one. The status is read once and stored
  // with the picture, so the tests see the word that announced it.
  auto collect = [&]() {
    const uint32_t s = uint32_t(bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS_CLEAR, nullptr, 0));
    if (!(s & AVCDEC_STATUS_PICTURE)) return false;
    FetchedPicture p;
    p.status = s;
    fetch(bs, o, p);
    out.push_back(std::move(p));
    return true;
  };
  std::mt19937 rng(o.seed);
  // Counting starts at the second boundary because the first only opens a chunk: {0, 500, 900}
  // gives 0-500, 500-900 and 900 to the end.
  size_t at = 0, boundary = 1;
  int idle = 0;
  while (at < stream.size() && idle < 4) {
    size_t end = stream.size();
    if (!o.boundaries.empty()) {
      while (boundary < o.boundaries.size() && o.boundaries[boundary] <= at) ++boundary;
      if (boundary < o.boundaries.size()) end = o.boundaries[boundary];
    } else {
      // Seed 0 gives fixed chunks of max_chunk bytes, any other seed a repeatable sequence of 1 to
      // max_chunk. max_chunk must not be 0 when a seed is set, as it is the divisor.
      const size_t n = o.seed ? 1 + rng() % o.max_chunk : o.max_chunk;
      end = std::min(stream.size(), at + n);
    }
    // The hook also runs when a chunk was only partly taken, with an offset between boundaries, or
    // again with the same offset if nothing was taken.
    if (o.before_chunk) o.before_chunk(bs, at);
    const uint32_t took = bs->copy_bytes(bs, const_cast<uint8_t*>(stream.data() + at), uint32_t(end - at));
    at += took;
    const bool got = collect();
    // A round that takes no bytes but yields a picture is progress. Four rounds in a row with
    // neither end the loop, and the check below reports the bytes left over.
    idle = took == 0 && !got ? idle + 1 : 0;
  }
  EXPECT_EQ(at, stream.size()) << "the stream stopped taking bytes";
  bs->copy_bytes(bs, nullptr, 0);
  collect();
  uint8_t dummy = 0;
  // These calls pass a real address with length 0, unlike the null pointer that ended the input,
  // and go on until no picture comes. The bound keeps a stream that reports pictures endlessly
  // from hanging the test.
  for (int guard = 0; guard < 100000; ++guard) {
    bs->copy_bytes(bs, &dummy, 0);
    if (!collect()) break;
  }
  bs->done(bs, 0);
  bs->free(bs);
  return out;
}

// The answer 0 means planar, including for fourcc 0 and codes not listed here, and makes fetch set
// up three planes.
int packed_bytes_per_pixel(uint32_t fourcc) {
  if (fourcc == fourcc_of("BGR4")) return 4;
  if (fourcc == fourcc_of("BGR3")) return 3;
  for (uint32_t f : {fourcc_of("YUY2"), fourcc_of("UYVY"), fourcc_of("R565"), fourcc_of("R555")})
    if (fourcc == f) return 2;
  return 0;
}

std::string md5_of(const FetchedPicture& p) { return zandu_test::md5_hex(p.yuv.data(), p.yuv.size()); }

// Returns an empty vector when ffmpeg fails, though *file is already set. A non-empty source
// replaces the test pattern, and size is then unused.
std::vector<uint8_t> libx264_stream(const std::string& dir, const std::string& name, const std::string& size,
                                    int frames, const std::string& params, const std::string& extra,
                                    std::string* file, const std::string& source) {
  *file = dir + "/" + name + ".264";
  std::vector<std::string> args = {"-f", "lavfi", "-i", source.empty() ? "testsrc2=rate=25:size=" + size : source,
                                   "-frames:v",
                                   std::to_string(frames), "-pix_fmt", "yuv420p", "-c:v", "libx264",
                                   "-x264-params", params};
  size_t a = 0;
  // Splits at spaces without any quoting, so one argument can't contain a space; repeated spaces
  // add no empty arguments. "-vf setsar=7/5" becomes two arguments, placed before the output file
  // so that they apply to it.
  while (a < extra.size()) {
    size_t sp = extra.find(' ', a);
    if (sp == std::string::npos) sp = extra.size();
    if (sp > a) args.push_back(extra.substr(a, sp - a));
    a = sp + 1;
  }
  args.push_back(*file);
  if (!zandu_test::ffmpeg(args).ok()) return {};
  return zandu_test::read_file(*file);
}

}  // namespace avcdec_test
