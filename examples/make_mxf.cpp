// make_mxf: the test clip and its tone as a camera would record them, in an MXF file.
//
//   make_mxf <folder> [--small]
//
// The MPEG-2 video encoder (zandumpgvout) codes the pictures at 4:2:2 with long GOPs (12
// pictures, two B pictures between anchors, interlaced, top field first, 50 Mbit/s at
// 1920x1080 as XDCAM HD422 cameras record) into mxf_video.m2v; the PCM encoder (zandupcmaout)
// packs each channel of the tone as a mono AES3 stream (mxf_audio1.aes, mxf_audio2.aes); the MXF
// multiplexer (zandumxfmux) with its XDCAM HD preset writes them into camera.mxf (OP1a,
// frame-wrapped). Five seconds at 1920x1080; --small makes half a second at 720x576 (what the
// tests run).
//
// The encoders' interfaces are C++ headers, so this is C++, written the way a C caller would.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clip.h"
#include "describe.h"
#include "file_stream.h"
#include "mpegvout.h"
#include "mxfmux.h"
#include "pcmaout.h"
#include "support.h"

static int encode_video(const char* path, int small, int frames) {
  mpeg_v_settings settings;
  // The XDCAM HD preset gives the camera's GOP, field order, interlaced coding and rate control;
  // the 4:2:2 profile, the full width and the higher rate make it HD422.
  mpegOutVideoDefaults(&settings, MPEG_V_PRESET_XDCAM_1080_CBR_25, 1);
  settings.mpeg_type = MPEG_TYPE_MPEG2;
  settings.profile = 7;  // 4:2:2
  settings.chroma_format = 2;
  settings.level = small ? 8 : 4;  // Main level for 720x576, High level for 1920x1080
  settings.horizontal_size = settings.display_horizontal_size = small ? 720 : 1920;
  settings.vertical_size = settings.display_vertical_size = small ? 576 : 1080;
  settings.bit_rate = settings.max_bit_rate = small ? 30000000.0 : 50000000.0;
  settings.vbv_buffer_size = 0;  // derived from the profile and level
  const int width = settings.horizontal_size, height = settings.vertical_size;
  venc_encoder* encoder = mpegOutVideoNew(example_lookup, &settings, 0, -1, 0, 0);
  if (!encoder) {
    fprintf(stderr, "the MPEG-2 video encoder refused its settings\n");
    return 1;
  }
  file_stream* out = file_stream_open(path);
  int failed = !out || mpegOutVideoInit(encoder, &out->bs, 0, NULL) != 0;
  uint8_t* picture = (uint8_t*)malloc((size_t)width * height * 2);
  for (int t = 0; !failed && t < frames; ++t) {
    clip_picture_yuy2(picture, width, height, t);
    failed = mpegOutVideoPutFrame(encoder, picture, width * 2, width, height, MPEG_V_FOURCC('Y', 'U', 'Y', '2'),
                                  MPEG_V_FRAME_TOP_FIRST, NULL) != 0;
  }
  failed |= mpegOutVideoDone(encoder, failed) != 0;
  mpegOutVideoFree(encoder);
  free(picture);
  if (out) failed |= file_stream_close(out);
  return failed;
}

// One channel of the tone as a mono AES3 stream at 48 kHz, in units of one frame (25 per second).
static int encode_channel(const char* path, int channel, int64_t samples) {
  pcm_a_settings settings;
  memset(&settings, 0, sizeof settings);
  settings.channels = 0;  // mono
  settings.layer = PCM_LAYER_PLANAR;
  settings.quantization = 0;  // 16 bits
  pcm_audio_encoder* encoder = pcmOutAudioNew(example_lookup, &settings, 0, 3, 48000);  // 3: 25 frames per second
  if (!encoder) {
    fprintf(stderr, "the PCM encoder refused its settings\n");
    return 1;
  }
  file_stream* out = file_stream_open(path);
  int failed = !out || pcmOutAudioInit(encoder, &out->bs) != 0;
  enum { kChunk = 1920 };
  uint8_t stereo[kChunk * 4], mono[kChunk * 2];
  for (int64_t at = 0; !failed && at < samples; at += kChunk) {
    const int count = samples - at < kChunk ? (int)(samples - at) : kChunk;
    clip_tone(stereo, 2, 48000, at, count);
    for (int i = 0; i < count; ++i) memcpy(mono + 2 * i, stereo + 4 * i + 2 * channel, 2);
    failed = pcmOutAudioPutBytes(encoder, mono, (uint32_t)count * 2) != 0;
  }
  failed |= pcmOutAudioDone(encoder, failed) != 0;
  pcmOutAudioFree(encoder);
  if (out) failed |= file_stream_close(out);
  return failed;
}

static int multiplex(const char* path, const char* const* inputs, int count) {
  mxf_m_settings settings;
  mxfMuxDefaults(&settings, 32);  // 32: XDCAM HD
  mxf_mux_instance* mux = mxfMuxNew(example_lookup, &settings);
  if (!mux) {
    fprintf(stderr, "the MXF multiplexer refused its settings\n");
    return 1;
  }
  int failed = 0;
  for (int i = 0; i < count && !failed; ++i) failed = mxfMuxAddInputFile(mux, 0, inputs[i]) != 0;
  failed = failed || mxfMuxAddOutputFile(mux, 0, path) != 0 || mxfMux(mux) != 0;
  failed |= mxfMuxDone(mux, failed) != 0;
  mxfMuxFree(mux);
  return failed;
}

int main(int argc, char** argv) {
  const int small = example_arguments(argc, argv, "make_mxf");
  if (small < 0) return 2;
  const int frames = small ? 12 : 125;
  char video[4096], audio1[4096], audio2[4096], mxf[4096];
  example_path(video, sizeof video, argv[1], "mxf_video.m2v");
  example_path(audio1, sizeof audio1, argv[1], "mxf_audio1.aes");
  example_path(audio2, sizeof audio2, argv[1], "mxf_audio2.aes");
  example_path(mxf, sizeof mxf, argv[1], "camera.mxf");
  const int64_t samples = (int64_t)frames * 48000 / 25;
  const char* inputs[] = {video, audio1, audio2};
  if (encode_video(video, small, frames) || encode_channel(audio1, 0, samples) || encode_channel(audio2, 1, samples) ||
      multiplex(mxf, inputs, 3)) {
    fprintf(stderr, "make_mxf failed\n");
    return 1;
  }
  int failed = describe_with_reader(video, "MPEG-2 4:2:2 video elementary stream");
  describe_plain(audio1, "AES3 audio, mono, 16-bit, 48 kHz");
  describe_plain(audio2, "AES3 audio, mono, 16-bit, 48 kHz");
  // The reader opens MXF files through an MXF demultiplexer bound by name beside it
  // (zandumxfdmux), which the toolkit does not include: without one it says so, and the file
  // stands as written.
  describe_with_reader(mxf, "MXF OP1a, XDCAM HD422");
  return failed;
}
