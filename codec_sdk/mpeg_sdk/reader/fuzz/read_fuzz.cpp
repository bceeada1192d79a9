// Any bytes opened for decoding (quick or full, direct or GOP mode by the first byte), then frame and sample seeks
// and reads steered by the input's last bytes (sub-pictures drawn into the frames or not),
// coded pictures handed out, and a secondary input's frames located or decoded.
#include <memory>

#include "split_read_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::keep_decoders_loaded();
  fuzz_input::prime_handle_slots();
  static auto info = std::make_unique<mpegInInfo>();
  static int16_t samples[2 * 4096 * 8];
  fuzz_input::serve(info.get(), data, size);
  info->quick_open = size && (data[0] & 2) ? 1 : 0;
  // GOP mode (frames decoded from GOP records, audio with its silence lead) on some inputs.
  info->use_all_frames = size && (data[0] & 4) ? 1 : 0;
  info->index_prompt_mode = 1;
  info->output_fourcc = 0x32315659u;  // YV12
  if (mpegInOpenMPEG(info.get()) == 0) {
    // The H.264 decoder decodes on the caller's thread: a worker pool per input would cost more
    // than the reader's work.
    if (info->is_h264) mpegInVideoAuxinfo(info.get(), 0, 0x10083, nullptr, 0);
    // Steering bytes from the end of the input.
    auto steer = [&](size_t k) -> uint32_t { return size > k ? data[size - 1 - k] : uint32_t(k * 37); };
    // Small pictures only: a damaged header's 4095 x 4095 picture costs the decoder its frames'
    // memory at every picture, which says nothing about the reader.
    const bool small = uint64_t(info->horizontal_size) * info->vertical_size <= 352 * 288;
    if (info->has_video && info->video_frame_count && small) {
      // The sub-picture overlay draws into the frames on every second input.
      info->subpicture_display = steer(5) & 1;
      info->palette_changed = steer(5) & 2 ? 1 : 0;
      mpegInSeekFrame(info.get(), int32_t(steer(0) * 7919u % info->video_frame_count));
      if (steer(3) & 1) mpegInGetNextFrame(info.get());
      if (steer(4) & 1) mpegInSeekFrame(info.get(), int32_t(steer(1) * 7919u % info->video_frame_count));
      if ((steer(6) & 7) == 0) {
        for (int n = 0; n < 4 && mpegInGetNextCodedFrame(info.get()) == 0; ++n) {
        }
      }
      // A secondary input on a quarter of the inputs (its open costs a demultiplexer and a
      // decoder): frames located without decoding or decoded.
      if (size && (data[0] & 0x18) == 0x18) {
        static auto second = std::make_unique<mpegInInfo>();
        mpegInInfoInit(second.get());
        second->output_fourcc = 0x32315659u;
        if (mpegInOpenSecondary(second.get(), info.get()) == 0) {
          second->decode_flags = steer(10) & 1 ? second->decode_flags | 1 : second->decode_flags & ~1u;
          mpegInSeekFrame(second.get(), int32_t(steer(11) * 7919u % info->video_frame_count));
          for (int n = 0; n < int(steer(12) & 3) && mpegInGetNextFrame(second.get()) == 0; ++n) {
          }
          second->decode_flags |= 1;
          if (steer(12) & 4) mpegInSeekFrame(second.get(), int32_t(steer(13) * 7919u % info->video_frame_count));
          mpegInCloseSecondary(second.get());
        }
      }
    }
    if (info->has_audio && info->audio_sample_count && info->bytes_per_sample_frame <= 16) {
      for (size_t k = 0; k < 1; ++k) {
        const int64_t s = int64_t((uint64_t(steer(k + 7)) * 104729u) % info->audio_sample_count);
        mpegInSeekSample64(info.get(), samples, s, 1024);
        mpegInGetNextSample(info.get(), samples, int32_t(steer(k + 9) * 8));
      }
    }
  }
  mpegInCloseMPEG(info.get());
  return 0;
}
