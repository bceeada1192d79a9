// The engine over libavcodec's AAC decoder and its ADTS parser.
#include "aacadec.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "spl/aac.h"
#include "spl/mpeg4_dsi.h"

namespace {

struct Engine {
  bufstream bs{};
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  bool expect_config = false;
  bool configured = false;
  bool started = false;
  bool reader = false;             // opened for the MPEG file reader
  int32_t mode = AACADEC_STREAM_ADTS;
  uint32_t flags = 0;
  std::vector<uint8_t> extradata;  // the AudioSpecificConfig in force
  std::vector<uint8_t> padded;     // the caller's bytes with the zero padding libavcodec reads past them
  aacadec_output* output = nullptr;
  std::vector<int16_t> pending;    // PCM of a block that did not fit the caller's buffer
  size_t pending_at = 0;
  aacadec_info info{};
};

Engine* Self(bufstream* bs) { return bs ? static_cast<Engine*>(bs->state) : nullptr; }

void CloseDecoder(Engine* e) {
  avcodec_free_context(&e->ctx);
  if (e->parser) av_parser_close(e->parser);
  e->parser = nullptr;
  e->started = false;
  e->pending.clear();
  e->pending_at = 0;
}

// Opens the decoder with the configuration in force (none for ADTS without one).
bool OpenDecoder(Engine* e) {
  CloseDecoder(e);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  e->ctx = avcodec_alloc_context3(codec);
  if (!e->ctx) return false;
  if (!e->extradata.empty()) {
    e->ctx->extradata = static_cast<uint8_t*>(av_mallocz(e->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!e->ctx->extradata) return false;
    std::memcpy(e->ctx->extradata, e->extradata.data(), e->extradata.size());
    e->ctx->extradata_size = static_cast<int>(e->extradata.size());
  }
  if (avcodec_open2(e->ctx, codec, nullptr) < 0) {
    avcodec_free_context(&e->ctx);
    return false;
  }
  return true;
}

// Takes a configuration: an AudioSpecificConfig, or an ADTS header turned into one.
uint32_t TakeConfig(Engine* e, const uint8_t* p, uint32_t n) {
  e->expect_config = false;
  e->configured = false;
  e->extradata.clear();
  int32_t rate = 0, channel_config = 0, object_type = 0;
  SPL_AAC::AACHdr adts;
  SPL_MPEG4::MPEG4DescriptorDecoderSpecificInfo::MPEG4ConfigAudioSpecific asc;
  if (adts.Parse(p, n)) {
    // Object type = profile + 1, the rate index and the channel configuration in 16 bits.
    object_type = static_cast<int32_t>(adts.profile) + 1;
    rate = static_cast<int32_t>(adts.samplingRate);
    channel_config = adts.channel_configuration;
    const uint32_t bits = (static_cast<uint32_t>(object_type) << 11) |
                          (static_cast<uint32_t>(adts.sampling_frequency_index) << 7) |
                          (static_cast<uint32_t>(channel_config) << 3);
    e->extradata = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
  } else if (asc.Parse(p, n)) {
    object_type = asc.audioObjectType;
    rate = static_cast<int32_t>(asc.samplingFrequency);
    channel_config = asc.channelConfiguration;
    e->extradata.assign(p, p + asc.configLength);
  } else {
    return 0;
  }
  if (rate <= 0 || !OpenDecoder(e)) {
    e->extradata.clear();
    CloseDecoder(e);
    return 0;
  }
  e->configured = true;
  e->info.config_sample_rate = rate;
  e->info.config_channels = channel_config == 7 ? 8 : channel_config;
  e->info.object_type = object_type;
  return n;
}

// Writes as much of the pending PCM as fits; the bytes written.
uint32_t DrainPending(Engine* e) {
  if (!e->output || !e->output->buffer) return 0;
  const size_t left = e->pending.size() - e->pending_at;
  const size_t room = e->output->bytes / sizeof(int16_t);
  const size_t n = left < room ? left : room;
  std::memcpy(e->output->buffer, e->pending.data() + e->pending_at, n * sizeof(int16_t));
  e->pending_at += n;
  if (e->pending_at >= e->pending.size()) {
    e->pending.clear();
    e->pending_at = 0;
  }
  return static_cast<uint32_t>(n * sizeof(int16_t));
}

// One sample as ffmpeg's own conversion to 16 bits makes it: rounded to nearest, clipped.
inline int16_t ToS16(float v) {
  const long r = lrintf(v * 32768.0f);
  return static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// Converts the decoded frame into the pending block (interleaved, the decoder's channel order).
bool TakeFrame(Engine* e) {
  const AVFrame* f = e->frame;
  const int channels = f->ch_layout.nb_channels;
  const int samples = f->nb_samples;
  if (channels <= 0 || channels > AACADEC_MAX_CHANNELS || samples <= 0) return false;
  e->pending.assign(static_cast<size_t>(channels) * samples, 0);
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  for (int c = 0; c < channels; ++c) {
    int16_t* out = e->pending.data() + c;
    switch (fmt) {
      case AV_SAMPLE_FMT_FLTP: {
        const float* in = reinterpret_cast<const float*>(f->extended_data[c]);
        for (int i = 0; i < samples; ++i) out[static_cast<size_t>(i) * channels] = ToS16(in[i]);
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        const float* in = reinterpret_cast<const float*>(f->extended_data[0]) + c;
        for (int i = 0; i < samples; ++i) out[static_cast<size_t>(i) * channels] = ToS16(in[i * channels]);
        break;
      }
      case AV_SAMPLE_FMT_S16P: {
        const int16_t* in = reinterpret_cast<const int16_t*>(f->extended_data[c]);
        for (int i = 0; i < samples; ++i) out[static_cast<size_t>(i) * channels] = in[i];
        break;
      }
      case AV_SAMPLE_FMT_S16: {
        const int16_t* in = reinterpret_cast<const int16_t*>(f->extended_data[0]) + c;
        for (int i = 0; i < samples; ++i) out[static_cast<size_t>(i) * channels] = in[i * channels];
        break;
      }
      default:
        e->pending.clear();
        return false;
    }
  }
  e->pending_at = 0;
  e->info.sample_rate = f->sample_rate;
  e->info.channels = channels;
  e->info.samples = samples;
  e->info.block_bytes = static_cast<int32_t>(e->pending.size() * sizeof(int16_t));
  return true;
}

// Decodes one access unit; true when a block of PCM came out.
// libavcodec's parser and decoder read up to AV_INPUT_BUFFER_PADDING_SIZE bytes past their
// input, which the caller's buffer need not have: they get a copy with zero padding.
const uint8_t* Padded(Engine* e, const uint8_t* p, size_t n) {
  e->padded.resize(n + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(e->padded.data(), p, n);
  std::memset(e->padded.data() + n, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return e->padded.data();
}

bool DecodeUnit(Engine* e, const uint8_t* p, int n) {
  if (!e->ctx || n <= 0) return false;
  e->packet->data = const_cast<uint8_t*>(p);
  e->packet->size = n;
  const int sent = avcodec_send_packet(e->ctx, e->packet);
  av_packet_unref(e->packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  if (avcodec_receive_frame(e->ctx, e->frame) < 0) return false;
  const bool ok = TakeFrame(e);
  av_frame_unref(e->frame);
  return ok;
}

uint32_t Decode(Engine* e, const uint8_t* p, uint32_t n) {
  if (!e->output || !e->output->buffer) return 0;
  // The record's byte count goes from the capacity to what was written.
  auto finish = [e](uint32_t consumed, uint32_t written) {
    e->output->bytes = written;
    return consumed;
  };
  if (!e->pending.empty()) return finish(0, DrainPending(e));
  if (!e->started || !p || n == 0) return finish(0, 0);
  if (e->mode == AACADEC_STREAM_RAW) {
    // One call's bytes are one access unit.
    const int unit = static_cast<int>(n > 0x7FFFFFF0u ? 0x7FFFFFF0u : n);
    if (DecodeUnit(e, Padded(e, p, size_t(unit)), unit)) return finish(n, DrainPending(e));
    return finish(n, 0);
  }
  // ADTS: the parser finds the frames; a partial frame stays in it until the rest comes.
  uint32_t consumed = 0;
  while (consumed < n) {
    uint8_t* unit = nullptr;
    int unit_size = 0;
    const int chunk = static_cast<int>(n - consumed > 0x100000u ? 0x100000u : n - consumed);
    const int used = av_parser_parse2(e->parser, e->ctx, &unit, &unit_size, Padded(e, p + consumed, size_t(chunk)),
                                      chunk, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) return finish(n, 0);
    consumed += static_cast<uint32_t>(used);
    if (unit_size > 0) {
      if (DecodeUnit(e, unit, unit_size)) return finish(consumed, DrainPending(e));
      continue;  // a damaged frame: go on with the next one
    }
    if (used == 0) break;
  }
  return finish(consumed, 0);
}

// Opens a fresh decoder (and, for ADTS, a fresh parser) under the configuration in force, so
// the next frame decodes as the first one after an open does: libavcodec's flush clears the
// overlap but keeps the previous frame's window shape and the noise generator's state.
bool Restart(Engine* e, int32_t mode) {
  if (!OpenDecoder(e)) return false;
  if (mode == AACADEC_STREAM_ADTS) {
    e->parser = av_parser_init(AV_CODEC_ID_AAC);
    if (!e->parser) {
      CloseDecoder(e);
      return false;
    }
  }
  e->mode = mode;
  e->started = true;
  return true;
}

int32_t Start(Engine* e, const void* record, uint32_t size) {
  int32_t mode = AACADEC_STREAM_ADTS;
  if (record && size >= 4) {
    std::memcpy(&mode, record, 4);
  } else if (!e->reader) {
    return -1;
  }
  if (mode != AACADEC_STREAM_ADTS && mode != AACADEC_STREAM_RAW) return -1;
  if (mode == AACADEC_STREAM_RAW && !e->configured) return -1;
  // The configuration in force stays; an ADTS stream without one opens bare.
  return Restart(e, mode) ? 0 : -1;
}

// Forgets the stream so far: the decoder and parser start afresh under the same configuration.
int32_t Reset(Engine* e) {
  if (!e->started || !e->ctx) return 0;
  return Restart(e, e->mode) ? 0 : -1;
}

uint32_t CopyBytes(bufstream* bs, uint8_t* ptr, uint32_t n) {
  Engine* e = Self(bs);
  if (!e) return 0;
  if (e->expect_config) return ptr ? TakeConfig(e, ptr, n) : 0;
  return Decode(e, ptr, n);
}

int32_t AuxInfo(bufstream* bs, uint32_t offs, uint32_t id, void* ptr, uint32_t size) {
  Engine* e = Self(bs);
  if (!e) return -1;
  switch (id) {
    case AACADEC_REQ_MAX_CHANNELS:
      return AACADEC_MAX_CHANNELS;
    case AACADEC_REQ_NEW_CONFIG:
      CloseDecoder(e);
      e->extradata.clear();
      e->configured = false;
      e->expect_config = true;
      e->info = aacadec_info{};
      return 0;
    case AACADEC_REQ_STATUS:
      return e->configured ? AACADEC_STATUS_CONFIGURED : 0;
    case AACADEC_REQ_FLAGS:
      e->flags = offs;
      return 0;
    case AACADEC_REQ_INFO:
      if (!ptr || size < sizeof(void*)) return -1;
      *static_cast<const aacadec_info**>(ptr) = &e->info;
      return 0;
    case AACADEC_REQ_START:
      return Start(e, ptr, size);
    case AACADEC_REQ_RESET:
      return Reset(e);
    case AACADEC_REQ_OUTPUT:
      if (!ptr || size < sizeof(aacadec_output)) {
        e->output = nullptr;
        return -1;
      }
      e->output = static_cast<aacadec_output*>(ptr);
      return 0;
    default:
      return -1;
  }
}

void Done(bufstream* bs, int32_t) {
  Engine* e = Self(bs);
  if (!e) return;
  CloseDecoder(e);
  e->extradata.clear();
  e->configured = false;
  e->expect_config = false;
  e->output = nullptr;
}

void Free(bufstream* bs) {
  Engine* e = Self(bs);
  if (!e) return;
  CloseDecoder(e);
  av_packet_free(&e->packet);
  av_frame_free(&e->frame);
  delete e;
}

Engine* NewEngine() {
  Engine* e = new (std::nothrow) Engine;
  if (!e) return nullptr;
  e->packet = av_packet_alloc();
  e->frame = av_frame_alloc();
  if (!e->packet || !e->frame || !avcodec_find_decoder(AV_CODEC_ID_AAC)) {
    av_packet_free(&e->packet);
    av_frame_free(&e->frame);
    delete e;
    return nullptr;
  }
  e->bs.copy_bytes = CopyBytes;
  e->bs.auxinfo = AuxInfo;
  e->bs.done = Done;
  e->bs.free = Free;
  e->bs.state = e;
  return e;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bufstream* open_AACin_Audio_stream(void) {
  Engine* e = NewEngine();
  return e ? &e->bs : nullptr;
}

extern "C" __attribute__((visibility("default"))) bufstream* open_AACin_Audio_stream_ex(resource_lookup) {
  Engine* e = NewEngine();
  if (!e) return nullptr;
  e->reader = true;
  return &e->bs;
}
