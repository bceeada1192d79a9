// Index files of any bytes beside a media file of any bytes: the input holds the media, the
// video index file and the audio index file (their lengths in its first nine bytes); the
// reader opens the media from the index files (entries loaded or read in place), seeks a few
// frames and samples (with bit 5 of the first byte), and saves the index again. With bit 4 of the first byte the index files
// are the reader's own, saved from a full open of the media first.
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "split_read_input.h"
#include "zandu_test/fuzz_scratch.h"

namespace {

std::string scratch(const char* name) {
  return zandu_test::fuzz_scratch_dir("mpegin_index_fuzz") + "/" + name;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  fuzz_input::keep_decoders_loaded();
  static auto info = std::make_unique<mpegInInfo>();
  static int16_t samples[2 * 1024 * 8];
  const size_t rest = size - 9;
  const size_t media = le32(data + 1) % (rest + 1);
  const size_t video = le32(data + 5) % (rest - media + 1);
  const uint8_t* m = data + 9;
  const std::string vdx = scratch("in.vdx"), adx = scratch("in.adx");
  write_file(vdx, m + media, video);
  write_file(adx, m + media + video, rest - media - video);
  auto serve = [&]() {
    fuzz_input::serve(info.get(), m, media);
    info->file_name = (data[0] & 1) ? "fuzz.vob" : "fuzz.mpg";
    info->index_prompt_mode = 1;
  };
  if (data[0] & 0x10) {
    serve();
    info->quick_open = 0;
    info->decode_flags = 1 | 4;  // no output format: the index without a video decoder
    if (mpegInOpenMPEG(info.get()) == 0) mpegInSaveIdx(info.get(), adx.c_str(), vdx.c_str());
    mpegInCloseMPEG(info.get());
  }
  serve();
  // Decoding (bit 5) is what costs most; without it the open, the index and saving run.
  const bool decode = (data[0] & 0x20) != 0;
  if (decode) info->output_fourcc = 0x32315659u;  // YV12
  info->decode_flags = 1 | 4;
  const bool named_video = (data[0] & 4) == 0, named_audio = (data[0] & 8) == 0;
  if (mpegInOpenMPEGIdx(info.get(), named_audio ? adx.c_str() : nullptr, named_video ? vdx.c_str() : nullptr,
                        (data[0] >> 1) & 1) == 0) {
    // Small pictures only: a damaged header's large picture costs the decoder, not the reader.
    const bool small = uint64_t(info->horizontal_size) * info->vertical_size <= 352 * 288;
    if (decode && info->has_video && info->video_frame_count && small) {
      mpegInSeekFrame(info.get(), int32_t((uint32_t(data[0]) * 7919u) % info->video_frame_count));
      mpegInSeekFrame(info.get(), int32_t(info->video_frame_count - 1));
    }
    if (decode && info->has_audio && info->audio_sample_count && info->bytes_per_sample_frame <= 16) {
      mpegInSeekSample64(info.get(), samples, int64_t((uint64_t(data[0]) * 104729u) % info->audio_sample_count), 512);
    }
    mpegInSaveIdx(info.get(), scratch("out.adx").c_str(), scratch("out.vdx").c_str());
  }
  mpegInCloseMPEG(info.get());
  return 0;
}
