// read_file: what a file holds, a few of its pictures and its sound.
//
//   read_file <file> <folder> [frame ...]
//
// Prints the file's streams, its frame count and duration, then seeks to the frames given (by
// default the first, two in between and the last), writes each as a PPM picture
// (<folder>/<name>_<extension>_frame<N>.ppm) and writes the decoded sound of its first audio
// stream as a WAV file (<folder>/<name>_<extension>.wav).
//
// MPEG files (elementary, system, program and transport streams, DVD VOBs) and MXF files (when
// an MXF demultiplexer is installed beside the reader) are read by the MPEG file reader
// (zandumpegin), which indexes the file, seeks to a frame and decodes it. The reader has no
// MP4 road yet, so MP4 files are read here with the MP4 demultiplexer (zandump4dmux), whose
// AVC video the AVC decoder (zandustdh264dec) decodes in order (the frames asked for are kept
// as they come) and whose MPEG audio the Layer I/II decoder (zandumpgadec) decodes; once the
// reader has its MP4 road, MP4 files go through it like the others and this second road goes
// away.
//
// The audio decoder's interface is a C++ header (mpgadec.h), so this is C++, written the way a
// C caller would.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "avcdec.h"
#include "mp4dmux.h"
#include "mpegin.h"
#include "mpgadec.h"
#include "support.h"

#define FOURCC(a, b, c, d) ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

enum { kMaxFrames = 64 };

// ---- output files ------------------------------------------------------------------------

static int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Studio-range Y'CbCr to RGB, scaled by 256: BT.601 (standard definition) or BT.709 (high
// definition, and what a stream's colour description names with matrix_coefficients 1).
typedef struct rgb_matrix {
  int cr_r, cb_g, cr_g, cb_b;
} rgb_matrix;
static const rgb_matrix kBt601 = {409, 100, 208, 516};
static const rgb_matrix kBt709 = {459, 55, 136, 541};

// A 4:2:0 picture (three planes, chroma at half width and height) as a PPM file.
static int write_ppm(const char* path, int width, int height, const uint8_t* y, int y_pitch, const uint8_t* u,
                     const uint8_t* v, int c_pitch, const rgb_matrix* m) {
  FILE* f = fopen(path, "wb");
  if (!f) return 1;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  uint8_t* row = (uint8_t*)malloc((size_t)width * 3);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const int l = 298 * (y[(size_t)j * y_pitch + i] - 16);
      const int cb = u[(size_t)(j / 2) * c_pitch + i / 2] - 128, cr = v[(size_t)(j / 2) * c_pitch + i / 2] - 128;
      row[3 * i] = (uint8_t)clamp255((l + m->cr_r * cr + 128) >> 8);
      row[3 * i + 1] = (uint8_t)clamp255((l - m->cb_g * cb - m->cr_g * cr + 128) >> 8);
      row[3 * i + 2] = (uint8_t)clamp255((l + m->cb_b * cb + 128) >> 8);
    }
    fwrite(row, 1, (size_t)width * 3, f);
  }
  free(row);
  return fclose(f) != 0;
}

// A WAV file of 16-bit little-endian samples; the sizes in its header are written at the end.
typedef struct wav_file {
  FILE* f;
  uint32_t bytes;
} wav_file;

static void put_le(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static int wav_open(wav_file* w, const char* path, int channels, int rate) {
  w->bytes = 0;
  w->f = fopen(path, "wb");
  if (!w->f) return 1;
  uint8_t h[44];
  memcpy(h, "RIFF\0\0\0\0WAVEfmt ", 16);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);  // PCM
  put_le(h + 22, (uint32_t)channels, 2);
  put_le(h + 24, (uint32_t)rate, 4);
  put_le(h + 28, (uint32_t)(rate * channels * 2), 4);
  put_le(h + 32, (uint32_t)(channels * 2), 2);
  put_le(h + 34, 16, 2);
  memcpy(h + 36, "data\0\0\0\0", 8);
  return fwrite(h, 1, sizeof h, w->f) != sizeof h;
}

static void wav_write(wav_file* w, const void* data, uint32_t bytes) {
  if (w->f && fwrite(data, 1, bytes, w->f) == bytes) w->bytes += bytes;
}

static int wav_close(wav_file* w) {
  if (!w->f) return 1;
  uint8_t size[4];
  put_le(size, w->bytes + 36, 4);
  fseek(w->f, 4, SEEK_SET);
  fwrite(size, 1, 4, w->f);
  put_le(size, w->bytes, 4);
  fseek(w->f, 40, SEEK_SET);
  fwrite(size, 1, 4, w->f);
  return fclose(w->f) != 0;
}

// ---- which frames ------------------------------------------------------------------------

// The frames asked for on the command line, or the first, two in between and the last.
static int pick_frames(int argc, char** argv, long long count, long long* frames) {
  int n = 0;
  for (int i = 3; i < argc && n < kMaxFrames; ++i) frames[n++] = atoll(argv[i]);
  if (n == 0 && count > 0) {
    const long long candidates[4] = {0, count / 3, 2 * count / 3, count - 1};
    for (int i = 0; i < 4; ++i)
      if (n == 0 || candidates[i] != frames[n - 1]) frames[n++] = candidates[i];
  }
  return n;
}

// <folder>/<file name with its dot as '_'><suffix>: dvd.vob and dvd.ts get pictures of their own.
static void output_name(char* out, size_t size, const char* folder, const char* file, const char* suffix) {
  const char* base = strrchr(file, '/');
  base = base ? base + 1 : file;
  char name[1024];
  snprintf(name, sizeof name, "%s", base);
  char* dot = strrchr(name, '.');
  if (dot) *dot = '_';
  snprintf(out, size, "%s/%s%s", folder, name, suffix);
}

// ---- the MPEG file reader ------------------------------------------------------------------

static const char* container_name(uint32_t type) {
  switch (type) {
    case 0: return "elementary stream";
    case 1: return "MPEG-1 system stream";
    case 2: return "MPEG-2 program stream";
    case 3: return "MPEG-2 transport stream";
    case 5:
    case 6: return "MXF";
    default: return "stream";
  }
}

static int read_with_reader(const char* path, const char* folder, int argc, char** argv) {
  mpegInInfo* info = (mpegInInfo*)calloc(1, sizeof(mpegInInfo));  // about 77 KB: not on the stack
  if (!info) return 1;
  mpegInInfoInit(info);
  info->file_name = path;
  info->err_printf = example_print_error;
  info->decode_flags = 1 | 4;                        // decode video and audio
  info->output_fourcc = FOURCC('Y', 'V', '1', '2');  // pictures as Y, V and U planes
  if (mpegInOpenMPEG(info) != 0) {
    free(info);
    return 1;
  }
  printf("%s: %s\n", path, container_name(info->system_stream_type));
  if (info->has_video)
    printf("  video: %s, %ux%u, %s, %.3f frames per second\n  frames: %u, %.2f s\n",
           info->is_h264 ? "AVC/H.264" : info->is_mpeg2 ? "MPEG-2" : "MPEG-1", info->horizontal_size,
           info->vertical_size, info->chroma_format == 2 ? "4:2:2" : "4:2:0", info->frame_rate, info->video_frame_count,
           info->frame_rate > 0 ? info->video_frame_count / info->frame_rate : 0.0);
  if (info->has_audio)
    printf("  audio: %s, %u Hz, %u channels, %llu samples, %.2f s\n",
           info->lpcm_stream_count > 0 || info->aes3_stream_count > 0 ? "PCM"
           : info->mpeg_layer                                        ? "MPEG audio"
                                                                     : "audio",
           info->sample_rate, info->channels ? info->channels : info->stereo ? 2u : 1u,
           (unsigned long long)info->audio_sample_count,
           info->sample_rate ? (double)info->audio_sample_count / info->sample_rate : 0.0);
  if (info->has_audio && info->mpeg_layer) printf("  audio layer %u, %u kbit/s\n", info->mpeg_layer, info->audio_bit_rate);
  printf("  streams: %d video, %d MPEG audio, %d AC-3, %d LPCM, %d AES3\n", info->video_stream_count,
         info->mpeg_audio_stream_count, info->ac3_stream_count, info->lpcm_stream_count, info->aes3_stream_count);

  int failed = 0;
  long long frames[kMaxFrames];
  const int n = info->has_video ? pick_frames(argc, argv, info->video_frame_count, frames) : 0;
  for (int i = 0; i < n; ++i) {
    if (mpegInSeekFrame(info, (int32_t)frames[i]) != 0) {
      fprintf(stderr, "frame %lld was not delivered\n", frames[i]);  // the reader said why
      failed = 1;
      continue;
    }
    char name[4096], suffix[64];
    snprintf(suffix, sizeof suffix, "_frame%lld.ppm", frames[i]);
    output_name(name, sizeof name, folder, path, suffix);
    // YV12: the second plane holds V (Cr), the third U (Cb).
    failed |= write_ppm(name, (int)info->horizontal_size, (int)info->vertical_size, info->output_planes[0],
                        (int)info->luma_pitch, info->output_planes[2], info->output_planes[1], (int)info->chroma_pitch,
                        info->display_extension_seen && info->matrix_coefficients == 1 ? &kBt709 : &kBt601);
    printf("  frame %lld -> %s\n", frames[i], name);
  }

  if (info->has_audio && info->bytes_per_sample_frame > 0) {
    const int channels = (int)(info->bytes_per_sample_frame / 2);
    char name[4096];
    output_name(name, sizeof name, folder, path, ".wav");
    wav_file wav;
    failed |= wav_open(&wav, name, channels, (int)info->sample_rate);
    enum { kChunk = 4800 };
    uint8_t* buffer = (uint8_t*)malloc((size_t)kChunk * info->bytes_per_sample_frame);
    long long total = 0;
    const long long count = (long long)info->audio_sample_count;
    int32_t got = mpegInSeekSample64(info, buffer, 0, count < kChunk ? (int32_t)count : kChunk);
    while (got > 0) {
      wav_write(&wav, buffer, (uint32_t)got * info->bytes_per_sample_frame);
      total += got;
      if (total >= count) break;
      got = mpegInGetNextSample(info, buffer, count - total < kChunk ? (int32_t)(count - total) : kChunk);
    }
    failed |= got < 0;
    free(buffer);
    failed |= wav_close(&wav);
    printf("  audio: %lld samples -> %s\n", total, name);
  }
  mpegInCloseMPEG(info);
  free(info);
  return failed;
}

// ---- MP4: the demultiplexer and the decoders ------------------------------------------------

// A push-mode output of the demultiplexer that keeps every sample's bytes.
typedef struct sample_store {
  bufstream bs;  // first: the demultiplexer calls the stream's slots with this address
  uint8_t* bytes;
  size_t size, capacity;
} sample_store;

static uint32_t store_copy(bufstream* bs, uint8_t* data, uint32_t n) {
  sample_store* s = (sample_store*)bs;
  if (s->size + n > s->capacity) {
    size_t capacity = s->capacity ? s->capacity : 1 << 20;
    while (capacity < s->size + n) capacity *= 2;
    uint8_t* bigger = (uint8_t*)realloc(s->bytes, capacity);
    if (!bigger) return 0;
    s->bytes = bigger;
    s->capacity = capacity;
  }
  memcpy(s->bytes + s->size, data, n);
  s->size += n;
  return n;
}

static int32_t store_auxinfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  (void)bs, (void)offs, (void)id, (void)ptr, (void)size;
  return 0;  // the sample records: nothing to keep, the bytes are what is decoded
}

static void store_init(sample_store* s) {
  memset(s, 0, sizeof *s);
  s->bs.copy_bytes = store_copy;
  s->bs.auxinfo = store_auxinfo;
  s->bs.direction = 1;
}

// The AVC decoder over the whole Annex B stream: pictures come out in display order; those
// asked for are written as PPM files. Answers the number of pictures decoded.
typedef struct avc_pictures {
  const long long* wanted;
  int wanted_count;
  const char* folder;
  const char* path;
  uint8_t* frame;
  size_t frame_size;
  long long decoded;
  int failed;
} avc_pictures;

static void take_picture(h264in_video_stream* bs, avc_pictures* p) {
  const uint32_t status = (uint32_t)bs->auxinfo(bs, 0, AVCDEC_REQ_STATUS_CLEAR, NULL, 0);
  if (!(status & AVCDEC_STATUS_PICTURE)) return;
  avcdec_seq_info* seq = NULL;
  if (bs->auxinfo(bs, 0, AVCDEC_REQ_SEQ_INFO, &seq, 0) != 0 || !seq) return;
  const long long number = p->decoded++;
  int wanted = 0;
  for (int i = 0; i < p->wanted_count; ++i) wanted |= p->wanted[i] == number;
  if (!wanted) return;
  const int w = seq->width, h = seq->height;
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;  // chroma planes hold an odd size's last column and row
  const size_t size = (size_t)w * h + 2 * (size_t)cw * ch;
  if (size > p->frame_size) {
    free(p->frame);
    p->frame = (uint8_t*)malloc(size);
    p->frame_size = size;
  }
  avcdec_frame_descriptor d;
  memset(&d, 0, sizeof d);
  d.width = w;
  d.height = h;
  d.fourcc = FOURCC('Y', 'V', '1', '2');
  d.plane[0] = p->frame;
  d.plane[1] = p->frame + (size_t)w * h;               // U (Cb)
  d.plane[2] = d.plane[1] + (size_t)cw * ch;           // V (Cr)
  d.pitch[0] = w;
  d.pitch[1] = d.pitch[2] = cw;
  if (bs->auxinfo(bs, 0, AVCDEC_REQ_GET_FRAME, &d, sizeof d) != 0) {
    p->failed = 1;
    return;
  }
  char name[4096], suffix[64];
  snprintf(suffix, sizeof suffix, "_frame%lld.ppm", number);
  output_name(name, sizeof name, p->folder, p->path, suffix);
  p->failed |= write_ppm(name, w, h, d.plane[0], w, d.plane[1], d.plane[2], cw, &kBt601);
  printf("  frame %lld -> %s\n", number, name);
}

static long long decode_avc(const uint8_t* stream, size_t size, avc_pictures* p) {
  h264in_video_stream* bs = open_h264in_Video_stream();
  if (!bs) return -1;
  bs->auxinfo(bs, 0, AVCDEC_REQ_INIT, NULL, 0);
  bs->auxinfo(bs, AVCDEC_FLAG_HOLD_OUTPUT, AVCDEC_REQ_STREAM_FLAGS, NULL, 0);  // display order
  bs->auxinfo(bs, 0, AVCDEC_REQ_THREAD_MODE, NULL, 0);  // a settings request switches decoding on
  size_t at = 0;
  while (at < size) {
    const uint32_t n = size - at < 65536 ? (uint32_t)(size - at) : 65536u;
    const uint32_t taken = bs->copy_bytes(bs, (uint8_t*)stream + at, n);
    take_picture(bs, p);
    at += taken;
  }
  bs->copy_bytes(bs, NULL, 0);  // the end of the stream: the held pictures come out
  take_picture(bs, p);
  uint8_t none = 0;
  for (;;) {
    const long long before = p->decoded;
    bs->copy_bytes(bs, &none, 0);
    take_picture(bs, p);
    if (p->decoded == before) break;
  }
  bs->free(bs);
  return p->decoded;
}

// MPEG audio samples (Layer I or II) into the WAV file.
static long long decode_mpeg_audio(uint8_t* stream, size_t size, const char* name) {
  bufstream* decoder = open_MPEGin_Audio_stream();
  if (!decoder) return -1;
  if (init_audio_decoder(decoder, stream, (uint32_t)size) != 0) {
    free_audio_decoder(decoder);
    return -1;
  }
  const mpegin_audio_header* header = get_audio_header(decoder);
  const int channels = header->channels;
  wav_file wav;
  wav_open(&wav, name, channels, header->sample_rate);
  enum { kBytes = 1152 * 2 * 2 * 4 };
  int16_t* pcm = (int16_t*)malloc(kBytes);
  long long samples = 0;
  for (size_t at = 0; at < size;) {
    uint32_t count = kBytes;
    const uint32_t chunk = size - at < 4096 ? (uint32_t)(size - at) : 4096u;
    const uint32_t taken = get_audio_samples(decoder, pcm, &count, stream + at, chunk);
    wav_write(&wav, pcm, count);
    samples += count / (2 * channels);
    at += taken;
    if (taken == 0 && count == 0) break;  // nothing more it can use
  }
  // At the end, feeds of no data deliver what the decoder still holds (they consume nothing
  // and answer 0), until one writes nothing.
  for (;;) {
    uint32_t count = kBytes;
    get_audio_samples(decoder, pcm, &count, NULL, 0);
    wav_write(&wav, pcm, count);
    samples += count / (2 * channels);
    if (count == 0) break;
  }
  free(pcm);
  wav_close(&wav);
  free_audio_decoder(decoder);
  return samples;
}

static const char* mp4_codec_name(int32_t type) {
  switch (type) {
    case MP4DMUX_AVC:
    case MP4DMUX_H264: return "AVC/H.264";
    case MP4DMUX_MPEG4_VIDEO: return "MPEG-4 visual";
    case MP4DMUX_MPEG2_VIDEO: return "MPEG-2 video";
    case MP4DMUX_AAC: return "AAC";
    case MP4DMUX_MPEG_AUDIO: return "MPEG audio";
    case MP4DMUX_PCM_BE: return "PCM";
    default: return "other";
  }
}

static int read_mp4(const char* path, const char* folder, int argc, char** argv) {
  mp4dmux_settings settings;
  memset(&settings, 0, sizeof settings);
  mp4dmux* demux = mp4DemuxNew(example_lookup_ex, NULL, &settings);
  if (!demux || mp4DemuxOpen(demux, 0, path) != 0) {
    mp4DemuxFree(demux);
    return 1;
  }
  file_info_struct file;
  mp4DemuxGetFileInfo(demux, &file);
  printf("%s: MP4, %d tracks, %.2f s\n", path, file.stream_count, file.duration);
  int video = -1, audio = -1;
  long long video_frames = 0;
  for (int i = 0; i < file.stream_count; ++i) {
    stream_info_struct s;
    if (mp4DemuxGetStreamInfo(demux, &s, i) != 0) continue;
    const int is_video = s.stream_type <= MP4DMUX_MPEG2_VIDEO;
    printf("  %s: %s, %lld frames, %.2f s\n", is_video ? "video" : "audio", mp4_codec_name(s.stream_type),
           (long long)s.sample_count, s.duration);
    if (is_video && video < 0 && (s.stream_type == MP4DMUX_AVC || s.stream_type == MP4DMUX_H264)) {
      video = i;
      video_frames = (long long)s.sample_count;
    }
    if (!is_video && audio < 0 && s.stream_type == MP4DMUX_MPEG_AUDIO) audio = i;
    if (!is_video && s.stream_type != MP4DMUX_MPEG_AUDIO)
      printf("  (its %s sound is not decoded here: this road decodes MPEG audio only)\n", mp4_codec_name(s.stream_type));
  }
  // One parser delivers both tracks in file order; the video comes as an Annex B stream.
  mp4dmux_parser_settings parser_settings;
  memset(&parser_settings, 0, sizeof parser_settings);
  parser_settings.annexb_output = 1;
  const int32_t parser = mp4DemuxNewParser(demux, &parser_settings);
  sample_store video_store, audio_store;
  store_init(&video_store);
  store_init(&audio_store);
  mp4dmux_stream_settings video_output = {video, &video_store.bs}, audio_output = {audio, &audio_store.bs};
  int failed = parser == 0;
  if (!failed && video >= 0) failed = mp4DemuxAddStream(demux, parser, &video_output) != 0;
  if (!failed && audio >= 0) failed = mp4DemuxAddStream(demux, parser, &audio_output) != 0;
  int32_t pushed = 1;
  while (!failed && pushed > 0) pushed = mp4DemuxPush(demux, parser);
  failed |= pushed < 0;
  if (parser) mp4DemuxFreeParser(demux, parser);
  mp4DemuxClose(demux);
  mp4DemuxFree(demux);

  if (!failed && video >= 0) {
    long long frames[kMaxFrames];
    avc_pictures pictures;
    memset(&pictures, 0, sizeof pictures);
    pictures.wanted = frames;
    pictures.wanted_count = pick_frames(argc, argv, video_frames, frames);
    pictures.folder = folder;
    pictures.path = path;
    const long long decoded = decode_avc(video_store.bytes, video_store.size, &pictures);
    free(pictures.frame);
    printf("  frames: %lld decoded\n", decoded);
    for (int i = 0; i < pictures.wanted_count; ++i)
      if (frames[i] < 0 || frames[i] >= decoded) {
        fprintf(stderr, "frame %lld: there is no such frame\n", frames[i]);
        failed = 1;
      }
    failed |= pictures.failed || decoded != video_frames;
  }
  if (!failed && audio >= 0) {
    char name[4096];
    output_name(name, sizeof name, folder, path, ".wav");
    const long long samples = decode_mpeg_audio(audio_store.bytes, audio_store.size, name);
    printf("  audio: %lld samples -> %s\n", samples, name);
    failed |= samples < 0;
  }
  free(video_store.bytes);
  free(audio_store.bytes);
  return failed;
}

// ---- which road ----------------------------------------------------------------------------

// MP4 and QuickTime files begin with a box whose type is "ftyp" (or "moov", "mdat", ...).
static int is_mp4(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t head[8];
  const int ok = fread(head, 1, 8, f) == 8;
  fclose(f);
  return ok && (memcmp(head + 4, "ftyp", 4) == 0 || memcmp(head + 4, "moov", 4) == 0);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: read_file <file> <folder> [frame ...]\n");
    return 2;
  }
  const int failed = is_mp4(argv[1]) ? read_mp4(argv[1], argv[2], argc, argv) : read_with_reader(argv[1], argv[2], argc, argv);
  if (failed) fprintf(stderr, "read_file: %s could not be read whole\n", argv[1]);
  return failed;
}
