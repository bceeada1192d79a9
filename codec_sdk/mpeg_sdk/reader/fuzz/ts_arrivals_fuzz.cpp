// Index arrivals of a growing transport stream: media of any bytes, and a script of arrivals
// pushed through the two index fifos in chunks (the input after the media: a selector byte, a
// length byte and, without bit 4 of the first byte, that many bytes). The selector names the
// identifier (low two bits), sends it on the other kind's stream (bit 2) and brings the reader
// up after it (bit 3). With bit 4 of the first byte the pushed bytes are the reader's own index,
// saved from a full open of the media, in the script's chunk sizes; with bit 5 the ready reader
// seeks frames and samples. A handler never leaves a whole record in its stream.
#include <stdio.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bufstream.h"
#include "split_read_input.h"
#include "zandu_test/fuzz_scratch.h"

namespace {

std::string scratch(const char* name) {
  return zandu_test::fuzz_scratch_dir("mpegin_ts_arrivals_fuzz") + "/" + name;
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(f);
  return bytes;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t kIds[4] = {0xF0100, 0xF0200, 0xF0400, 0xF0800};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  fuzz_input::keep_decoders_loaded();
  static auto info = std::make_unique<mpegInInfo>();
  static int16_t samples[2 * 1024 * 8];
  const size_t rest = size - 5;
  const size_t media = le32(data + 1) % (rest + 1);
  const uint8_t* m = data + 5;
  const uint8_t* script = m + media;
  const size_t script_size = rest - media;
  const bool own = (data[0] & 0x10) != 0, decode = (data[0] & 0x20) != 0;
  std::vector<uint8_t> own_index[2];  // 0 video, 1 audio
  if (own) {
    fuzz_input::serve(info.get(), m, media);
    info->quick_open = 0;
    info->decode_flags = 1 | 4;
    info->index_prompt_mode = 1;
    const std::string vdx = scratch("own.vdx"), adx = scratch("own.adx");
    unlink(vdx.c_str());
    unlink(adx.c_str());
    if (mpegInOpenMPEG(info.get()) == 0) mpegInSaveIdx(info.get(), adx.c_str(), vdx.c_str());
    mpegInCloseMPEG(info.get());
    own_index[0] = read_all(vdx);
    own_index[1] = read_all(adx);
  }
  fifo_bufstream* fifos[2] = {open_bufstream_fifo(1 << 16, 1024), open_bufstream_fifo(1 << 16, 1024)};
  if (!fifos[0] || !fifos[1]) {
    for (fifo_bufstream* f : fifos)
      if (f) close_bufstream_fifo(f);
    return 0;
  }
  fuzz_input::serve(info.get(), m, media);
  if (decode) info->output_fourcc = 0x32315659u;  // YV12
  info->decode_flags = 1 | 4;
  bufstream* audio = (data[0] & 8) ? nullptr : &fifos[1]->read_end;
  bufstream* video = (data[0] & 4) ? nullptr : &fifos[0]->read_end;
  if (mpegInOpenTSStream(info.get(), audio, video) == 0) {
    size_t taken[2] = {0, 0};
    int32_t rc = 1;
    for (size_t at = 0; at + 2 <= script_size;) {
      const uint8_t selector = script[at], length = script[at + 1];
      at += 2;
      const int id = selector & 3;
      const int kind = (id < 2 ? 0 : 1) ^ ((selector >> 2) & 1);
      bufstream* w = &fifos[kind]->write_end;
      const uint8_t* bytes = nullptr;
      size_t n = 0;
      if (own) {
        const std::vector<uint8_t>& index = own_index[kind];
        n = length < index.size() - taken[kind] ? length : index.size() - taken[kind];
        bytes = index.data() + taken[kind];
        taken[kind] += n;
      } else {
        n = length < script_size - at ? length : script_size - at;
        bytes = script + at;
        at += n;
      }
      if (n) w->copy_bytes(w, const_cast<uint8_t*>(bytes), uint32_t(n));
      w->auxinfo(w, 0, kIds[id], nullptr, 0);
      // The handler of the stream given for this kind took every whole record.
      bufstream* r = &fifos[kind]->read_end;
      if ((kind == 0 ? video : audio) && (id == 1 || id == 3) && (id == 1) == (kind == 0)) {
        const uint32_t record = kind == 0 ? 32 : 20;
        if (r->bytes_available(r) >= record) __builtin_trap();
      }
      if (selector & 8) rc = mpegInInitTS(info.get());
    }
    rc = mpegInInitTS(info.get());
    const bool small = uint64_t(info->horizontal_size) * info->vertical_size <= 352 * 288;
    if (rc == 0 && decode && info->has_video && info->video_frame_count && small) {
      mpegInSeekFrameTS(info.get(), int32_t((uint32_t(data[0]) * 7919u) % info->video_frame_count));
      mpegInGetNextFrameTS(info.get());
    }
    if (rc == 0 && decode && info->has_audio && info->audio_sample_count && info->bytes_per_sample_frame <= 16) {
      int32_t got = 0;
      mpegInSeekSample64TS(info.get(), samples, int64_t((uint64_t(data[0]) * 104729u) % info->audio_sample_count),
                           512, &got);
      mpegInGetNextSampleTS(info.get(), samples, 256, &got);
    }
  }
  mpegInCloseMPEG(info.get());
  // Closing gave the streams their own handler back: these reach the fifo, not the reader.
  for (fifo_bufstream* f : fifos) f->write_end.auxinfo(&f->write_end, 0, 0xF0200, nullptr, 0);
  close_bufstream_fifo(fifos[0]);
  close_bufstream_fifo(fifos[1]);
  return 0;
}
