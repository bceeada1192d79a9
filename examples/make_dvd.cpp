// make_dvd: the test clip and its tone coded for DVD and for digital television.
//
//   make_dvd <folder> [--small]
//
// The MPEG-2 video encoder (zandumpgvout, DVD preset, PAL) codes the pictures into
// dvd_video.m2v and the Layer II encoder (zandumpgaout) the tone into dvd_audio.mp2; the MPEG
// multiplexer (zandumpgmux) then puts both into a DVD program stream with navigation packs
// (dvd.vob, which dvdauthor takes as a title) and into an MPEG-2 transport stream (dvd.ts).
// Ten seconds at 720x576; --small makes one second at 352x288 (what the tests run).
//
// The libraries' interfaces are C++ headers (mpegvout.h, mpgaout.h, mpgmux.h), so this is C++,
// written the way a C caller would.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clip.h"
#include "describe.h"
#include "file_stream.h"
#include "layer2.h"
#include "mpegvout.h"
#include "mpgmux.h"
#include "support.h"

static int encode_video(const char* path, int small, int frames) {
  mpeg_v_settings settings;
  mpegOutVideoDefaults(&settings, MPEG_V_PRESET_DVD, 1);  // 1: PAL, 25 frames per second
  if (small) {
    settings.horizontal_size = 352;
    settings.vertical_size = 288;
  }
  const int width = settings.horizontal_size, height = settings.vertical_size;
  venc_encoder* encoder = mpegOutVideoNew(example_lookup, &settings, 0, -1, 0, 0);
  if (!encoder) {
    fprintf(stderr, "the MPEG-2 video encoder refused its settings\n");
    return 1;
  }
  file_stream* out = file_stream_open(path);
  int failed = !out || mpegOutVideoInit(encoder, &out->bs, 0, NULL) != 0;
  uint8_t* picture = (uint8_t*)malloc((size_t)width * height * 3 / 2);
  for (int t = 0; !failed && t < frames; ++t) {
    clip_picture_i420(picture, width, height, t);
    failed = mpegOutVideoPutFrame(encoder, picture, width, width, height, MPEG_V_FOURCC('I', '4', '2', '0'), 0, NULL) != 0;
  }
  failed |= mpegOutVideoDone(encoder, failed) != 0;
  mpegOutVideoFree(encoder);
  free(picture);
  if (out) failed |= file_stream_close(out);
  return failed;
}

// The multiplexer reads both elementary streams by name and writes `path` in the preset's
// layout (0x1010 DVD with navigation packs, 0x10000 transport stream).
static int multiplex(int32_t preset, const char* path, const char* video, const char* audio) {
  mpeg_m_settings settings;
  mpegOutMuxDefaults(&settings, preset);
  mpeg_mux* mux = mpegOutMuxNew(example_lookup, &settings);
  if (!mux) {
    fprintf(stderr, "the multiplexer refused its settings\n");
    return 1;
  }
  stream_settings video_input;
  memset(&video_input, 0, sizeof video_input);
  video_input.flags = MPGMUX_STREAM_VIDEO;
  stream_settings audio_input;
  memset(&audio_input, 0, sizeof audio_input);
  audio_input.flags = MPGMUX_STREAM_AUDIO;
  int failed = mpegOutMuxInitFile(mux, NULL, path) != 0 || mpegOutMuxAddFile(mux, &video_input, video, 0) != 0 ||
               mpegOutMuxAddFile(mux, &audio_input, audio, 0) != 0 || mpegOutMux(mux) != 0;
  failed |= mpegOutMuxDone(mux, failed) != 0;
  mpegOutMuxFree(mux);
  return failed;
}

int main(int argc, char** argv) {
  const int small = example_arguments(argc, argv, "make_dvd");
  if (small < 0) return 2;
  const int frames = small ? 25 : 250;
  char video[4096], audio[4096], vob[4096], ts[4096];
  example_path(video, sizeof video, argv[1], "dvd_video.m2v");
  example_path(audio, sizeof audio, argv[1], "dvd_audio.mp2");
  example_path(vob, sizeof vob, argv[1], "dvd.vob");
  example_path(ts, sizeof ts, argv[1], "dvd.ts");
  if (encode_video(video, small, frames) || encode_tone_layer2(audio, MPEG_TYPE_DVD, (int64_t)frames * 48000 / 25) ||
      multiplex(0x1010, vob, video, audio) || multiplex(0x10000, ts, video, audio)) {
    fprintf(stderr, "make_dvd failed\n");
    return 1;
  }
  int failed = describe_with_reader(video, "MPEG-2 video elementary stream");
  failed |= describe_with_reader(audio, "MPEG-1 Layer II audio");
  failed |= describe_with_reader(vob, "DVD program stream");
  failed |= describe_with_reader(ts, "MPEG-2 transport stream");
  return failed;
}
