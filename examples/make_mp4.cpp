// make_mp4: the test clip and its tone in an MP4 file.
//
//   make_mp4 <folder> [--small]
//
// The AVC/H.264 encoder (zanduh264vout, its "high HDV HD1" preset: High profile, 1280x720,
// 25 frames per second, progressive) codes the pictures into mp4_video.h264 and the Layer II
// encoder (zandumpgaout) the tone into mp4_audio.mp2; the MP4 multiplexer (zandump4mux) puts
// both into clip.mp4, and the MP4 demultiplexer (zandump4dmux) reports what the file holds.
// Ten seconds at 1280x720; --small makes one second at 352x288 (what the tests run).
//
// The encoders' interfaces are C++ headers (h264vout.h, mpgaout.h), so this is C++, written
// the way a C caller would.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "clip.h"
#include "describe.h"
#include "file_stream.h"
#include "h264vout.h"
#include "layer2.h"
#include "mp4dmux.h"
#include "mp4mux.h"
#include "support.h"

static int encode_video(const char* path, int small, int frames) {
  avc_v_settings settings;
  h264OutVideoDefaults(&settings, 11, 1);  // 11: High profile 1280x720; 1: PAL, 25 frames per second
  if (small) {
    settings.def_horizontal_size = 352;
    settings.def_vertical_size = 288;
    settings.bit_rate = 2000000;
  }
  // The checker's repairing pass brings the rates and the level in line with the picture size.
  h264OutVideoChkSettings(example_lookup, &settings, AVC_V_CHECK_REPAIR | AVC_V_CHECK_DERIVE_LEVEL, NULL);
  const int width = settings.def_horizontal_size, height = settings.def_vertical_size;
  avcenc_instance* encoder = h264OutVideoNew(example_lookup, &settings);
  if (!encoder || encoder == AVC_V_NEW_REFUSED) {
    fprintf(stderr, "the AVC encoder refused its settings\n");
    return 1;
  }
  file_stream* out = file_stream_open(path);
  int failed = !out || h264OutVideoInit(encoder, &out->bs, 0, NULL) != 0;
  uint8_t* picture = (uint8_t*)malloc((size_t)width * height * 3 / 2);
  for (int t = 0; !failed && t < frames; ++t) {
    clip_picture_i420(picture, width, height, t);
    failed = h264OutVideoPutFrame(encoder, picture, width, width, height, avc_v_fourcc("I420"), 0, NULL) != 0;
  }
  failed |= h264OutVideoDone(encoder, failed) != 0;
  h264OutVideoFree(encoder);
  free(picture);
  if (out) failed |= file_stream_close(out);
  return failed;
}

static int multiplex(const char* path, const char* video, const char* audio) {
  mp4_m_settings settings;
  mp4MuxDefaults(&settings, MP4MUX_PRESET_DEFAULT);
  mp4mux_instance* mux = mp4MuxNew(example_lookup, &settings);
  if (!mux) {
    fprintf(stderr, "the MP4 multiplexer refused its settings\n");
    return 1;
  }
  int failed = mp4MuxInitFile(mux, 0, path) != 0 || mp4MuxAddFile(mux, 0, video) != 0 ||
               mp4MuxAddFile(mux, 0, audio) != 0 || mp4Mux(mux) != 0;
  failed |= mp4MuxDone(mux, failed) != 0;
  mp4MuxFree(mux);
  return failed;
}

// One line about the MP4 file: its size, and the frames and duration of its video track and
// its duration as the demultiplexer reads them from the file's tables.
static int describe(const char* path) {
  mp4dmux_settings settings;
  memset(&settings, 0, sizeof settings);
  mp4dmux* demux = mp4DemuxNew(example_lookup_ex, NULL, &settings);
  if (!demux || mp4DemuxOpen(demux, 0, path) != 0) {
    mp4DemuxFree(demux);
    return 1;
  }
  file_info_struct file;
  mp4DemuxGetFileInfo(demux, &file);
  long long frames = 0;
  for (int i = 0; i < file.stream_count; ++i) {
    stream_info_struct stream;
    if (mp4DemuxGetStreamInfo(demux, &stream, i) == 0 && stream.stream_type <= MP4DMUX_MPEG2_VIDEO && frames == 0)
      frames = (long long)stream.sample_count;
  }
  printf("%-44s %10lld bytes  MP4, %d tracks, %lld frames, %.2f s\n", path, (long long)file.file_size,
         file.stream_count, frames, file.duration);
  mp4DemuxClose(demux);
  mp4DemuxFree(demux);
  return 0;
}

int main(int argc, char** argv) {
  const int small = example_arguments(argc, argv, "make_mp4");
  if (small < 0) return 2;
  const int frames = small ? 25 : 250;
  char video[4096], audio[4096], mp4[4096];
  example_path(video, sizeof video, argv[1], "mp4_video.h264");
  example_path(audio, sizeof audio, argv[1], "mp4_audio.mp2");
  example_path(mp4, sizeof mp4, argv[1], "clip.mp4");
  if (encode_video(video, small, frames) || encode_tone_layer2(audio, 0 /* MPEG-1 */, (int64_t)frames * 48000 / 25) ||
      multiplex(mp4, video, audio)) {
    fprintf(stderr, "make_mp4 failed\n");
    return 1;
  }
  // The reader takes AVC/H.264 video in transport streams; its elementary stream is the
  // multiplexer's input only.
  describe_plain(video, "AVC/H.264 video elementary stream");
  int failed = describe_with_reader(audio, "MPEG-1 Layer II audio");
  failed |= describe(mp4);
  return failed;
}
