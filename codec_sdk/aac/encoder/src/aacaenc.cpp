// The AAC encoder engine over libavcodec's native AAC encoder: settings words, the check,
// PCM staging into 1024-sample frames, ADTS headers and writing through the caller's stream.
#include "aacaenc.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

// Turns interleaved 16-bit PCM into AAC frames and hands them to the caller's bufstream. Creating
// an encoder checks a private copy of the settings, opens a libavcodec context and allocates one
// frame, one packet and a staging buffer that are reused for the encoder's life. An output stream
// has to be attached before PCM is accepted. Input bytes then gather in the staging buffer until
// 1024 samples per channel are there; these become planar floats, go to libavcodec, and the
// packets it returns are written out, behind an ADTS header if the format word is 1.
const int32_t aacaenc_bitrate_kbps[28] = {6,   7,   8,   10,  12,  14,  16,  20,  24,  28,  32,  40,  48,  56,
                                          64,  80,  96,  112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 1024};

namespace {

constexpr int kFrameSamples = 1024;
constexpr int kAdtsBytes = 7;
// The most an AAC frame may carry per channel (bits), so the highest bit rate a sample rate
// and channel count allow is this many bits per channel in every 1024 samples.
constexpr int64_t kMaxFrameBitsPerChannel = 6144;

// Global quality (libavcodec's quantiser scale) of the variable-rate modes 1 to 9.
constexpr double kVbrQuality[9] = {0.25, 0.4, 0.55, 0.7, 0.85, 1.0, 1.3, 1.6, 2.0};

// The sampling-frequency indexes of the ADTS header.
constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// The position found is also the index written into the ADTS header, so the table's order is
// fixed: 44100 gives 4. A result of -1 means the header cannot express the rate.
int RateIndex(int32_t rate) {
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == rate) return i;
  return -1;
}

const AVCodec* Encoder() { return avcodec_find_encoder(AV_CODEC_ID_AAC); }

// A rate must be in the header's table and also in the codec's own zero-terminated list; a codec
// without a list takes whatever the table holds.
bool EncoderTakesRate(int32_t rate) {
  if (RateIndex(rate) < 0) return false;
  const AVCodec* c = Encoder();
  if (!c) return false;
  if (!c->supported_samplerates) return true;
  for (const int* r = c->supported_samplerates; *r; ++r)
    if (*r == rate) return true;
  return false;
}

// The layouts in the order of interleaved WAVE PCM, one per channel count (the channel
// configurations 1 to 6 of the header).
AVChannelLayout LayoutOf(int channels) {
  switch (channels) {
    case 1: return AV_CHANNEL_LAYOUT_MONO;
    case 2: return AV_CHANNEL_LAYOUT_STEREO;
    case 3: return AV_CHANNEL_LAYOUT_SURROUND;
    case 4: return AV_CHANNEL_LAYOUT_4POINT0;
    case 5: return AV_CHANNEL_LAYOUT_5POINT0_BACK;
    // Six channels arrive here, as would a count outside 1 to 6, so callers must have passed the
    // check first.
    default: return AV_CHANNEL_LAYOUT_5POINT1_BACK;
  }
}

int64_t MaxBitRate(int32_t rate, int32_t channels) {
  // The 64-bit constant comes first, so the whole product is computed in 64 bits. Stereo at 48000
  // Hz gives 6144 * 2 * 48000 / 1024 = 576000 bit/s.
  return kMaxFrameBitsPerChannel * channels * rate / kFrameSamples;
}

// Looks up the message function once; with no lookup, or none found, each message is silently
// dropped.
class Printer {
 public:
  explicit Printer(resource_lookup lookup) {
    if (lookup) fn_ = reinterpret_cast<bufstream_printer>(lookup("err_printf"));
  }
  template <class... A>
  void operator()(const char* format, A... args) const {
    if (fn_) fn_(format, args...);
  }

 private:
  bufstream_printer fn_ = nullptr;
};

}  // namespace

// Owns the context, frame and packet. They start as null so that aacOutAudioFree can also release
// an encoder whose construction stopped halfway.
struct aac_audio_encoder {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  // Borrowed from the caller and null until aacOutAudioInit; it is not released with the encoder.
  bufstream* out = nullptr;
  int32_t words[AACAENC_SETTINGS_WORDS] = {};
  int channels = 0;
  int rate_index = 0;
  // Counted in samples, which matches the context's time base of 1 / sample rate.
  int64_t pts = 0;
  // PCM staged until a whole frame (and a split sample's first byte) is there.
  std::vector<uint8_t> staged;
  // The fill level of the staging buffer, whose own size stays at exactly one frame.
  size_t staged_bytes = 0;
  std::vector<uint8_t> header_and_data;
};

extern "C" {

int32_t aacOutAudioDefaults(int32_t* settings, int32_t) {
  if (!settings) return 1;
  std::memset(settings, 0, sizeof(int32_t) * AACAENC_SETTINGS_WORDS);
  settings[AACAENC_CHANNELS] = 2;
  settings[AACAENC_MPEG_ID] = 7;
  settings[AACAENC_OBJECT_TYPE] = 2;
  // Stereo allows 12 bits per sample period, so this rate is within the limit from 16000 Hz
  // (192000 bit/s) up; at 12000 Hz the limit is 144000 and the check refuses it unadjusted.
  settings[AACAENC_BITRATE] = 20;  // 160 kbit/s
  settings[AACAENC_FORMAT] = 1;
  settings[AACAENC_NO_CUTOFF] = 0;
  settings[AACAENC_VBR_MODE] = 0;
  settings[AACAENC_SBR_PS] = 0;
  return 0;
}

// Tests run in a fixed order and the first failing code is the result. Option bit 0 keeps going
// after a failure so that each problem gets its message; without it the first failure returns at
// once.
int32_t aacOutAudioChkSettings(resource_lookup lookup, int32_t* s, int32_t mode, int32_t sample_rate,
                               uint32_t options, int32_t) {
  const Printer print(lookup);
  if (!s) {
    print("AAC encoder: no settings given\n");
    return AACAENC_ERR_NO_SETTINGS;
  }
  const bool all = (options & 1) != 0;
  const bool adjust = (options & AACAENC_CHECK_ADJUST) != 0;
  int32_t first = 0;
  // Records only the first code and returns true when the caller should stop.
  auto fail = [&](int32_t code) {
    if (!first) first = code;
    return !all;
  };
  if (s[AACAENC_CHANNELS] < 1 || s[AACAENC_CHANNELS] > 6) {
    print("AAC encoder: %d channels are not supported (1 to 6)\n", s[AACAENC_CHANNELS]);
    if (fail(AACAENC_ERR_CHANNELS)) return first;
  }
  if (!EncoderTakesRate(sample_rate)) {
    print("AAC encoder: the sample rate %d Hz is not supported\n", sample_rate);
    if (fail(AACAENC_ERR_SAMPLE_RATE)) return first;
  }
  // Under option bit 0 a channel or rate failure may already be recorded, so this returns the code
  // and not plain 0.
  if (mode == AACAENC_MODE_FORMAT_ONLY) return first;
  if (s[AACAENC_MPEG_ID] != 6 && s[AACAENC_MPEG_ID] != 7) {
    print("AAC encoder: MPEG version %d is not 6 (MPEG-2) or 7 (MPEG-4)\n", s[AACAENC_MPEG_ID]);
    if (fail(AACAENC_ERR_MPEG_ID)) return first;
  }
  if (s[AACAENC_OBJECT_TYPE] != 2) {
    print("AAC encoder: object type %d is not supported (2, low complexity)\n", s[AACAENC_OBJECT_TYPE]);
    if (fail(AACAENC_ERR_OBJECT_TYPE)) return first;
  }
  if (s[AACAENC_BITRATE] < 1 || s[AACAENC_BITRATE] > 28) {
    print("AAC encoder: bit rate index %d is out of range (1 to 28)\n", s[AACAENC_BITRATE]);
    // With option bit 0 set, a bad channel count or rate can reach this point, and a limit
    // computed from it would mean nothing.
    if (fail(AACAENC_ERR_BITRATE)) return first;
  } else if (s[AACAENC_CHANNELS] >= 1 && s[AACAENC_CHANNELS] <= 6 && sample_rate > 0) {
    const int64_t limit = MaxBitRate(sample_rate, s[AACAENC_CHANNELS]);
    if (aacaenc_bitrate_kbps[s[AACAENC_BITRATE] - 1] * 1000LL > limit) {
      if (adjust) {
        // Steps down to the highest listed rate within the limit, which relies on the table
        // ascending. Stereo at 8000 Hz allows 96000 bit/s, so word 20 (160 kbit/s) becomes 17 (96
        // kbit/s). No error is recorded for an adjustment.
        int i = s[AACAENC_BITRATE] - 1;
        while (i > 0 && aacaenc_bitrate_kbps[i] * 1000LL > limit) --i;
        s[AACAENC_BITRATE] = i + 1;
      } else {
        print("AAC encoder: %d kbit/s exceed the %lld bit/s that %d channels at %d Hz allow\n",
              aacaenc_bitrate_kbps[s[AACAENC_BITRATE] - 1], static_cast<long long>(limit), s[AACAENC_CHANNELS],
              sample_rate);
        if (fail(AACAENC_ERR_BITRATE)) return first;
      }
    }
  }
  if (s[AACAENC_FORMAT] != 0 && s[AACAENC_FORMAT] != 1) {
    print("AAC encoder: output format %d is not 0 (raw) or 1 (ADTS)\n", s[AACAENC_FORMAT]);
    if (fail(AACAENC_ERR_FORMAT)) return first;
  }
  if (s[AACAENC_NO_CUTOFF] != 0 && s[AACAENC_NO_CUTOFF] != 1) {
    print("AAC encoder: cut-off switch %d is not 0 or 1\n", s[AACAENC_NO_CUTOFF]);
    if (fail(AACAENC_ERR_CUTOFF)) return first;
  }
  if (s[AACAENC_VBR_MODE] < 0 || s[AACAENC_VBR_MODE] > 9) {
    print("AAC encoder: variable bit rate mode %d is out of range (0 to 9)\n", s[AACAENC_VBR_MODE]);
    if (fail(AACAENC_ERR_VBR_MODE)) return first;
  }
  if (s[AACAENC_SBR_PS] != 0) {
    // Spectral band replication and parametric stereo are not coded by this engine.
    if (adjust && (s[AACAENC_SBR_PS] == 1 || s[AACAENC_SBR_PS] == 2)) {
      // Only the two defined modes are cleared; another nonzero value is refused even when
      // adjusting.
      s[AACAENC_SBR_PS] = 0;
    } else {
      print("AAC encoder: SBR/PS mode %d is not available\n", s[AACAENC_SBR_PS]);
      if (fail(AACAENC_ERR_SBR_PS)) return first;
    }
  }
  return first;
}

aac_audio_encoder* aacOutAudioNew(resource_lookup lookup, const int32_t* settings, int32_t, int32_t,
                                  int32_t sample_rate) {
  const Printer print(lookup);
  if (!settings) return nullptr;
  int32_t words[AACAENC_SETTINGS_WORDS];
  std::memcpy(words, settings, sizeof words);
  // Options are 0, so nothing is adjusted: a bit rate above the limit yields null. A caller
  // wanting it lowered must run the check with the adjust option first and pass the changed words.
  if (aacOutAudioChkSettings(lookup, words, 0, sample_rate, 0, 0) != 0) return nullptr;
  const AVCodec* codec = Encoder();
  if (!codec) {
    print("AAC encoder: libavcodec has no AAC encoder\n");
    return nullptr;
  }
  auto* e = new (std::nothrow) aac_audio_encoder;
  if (!e) return nullptr;
  std::memcpy(e->words, words, sizeof words);
  e->channels = words[AACAENC_CHANNELS];
  e->rate_index = RateIndex(sample_rate);
  e->ctx = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!e->ctx || !e->frame || !e->packet) {
    aacOutAudioFree(e);
    return nullptr;
  }
  AVCodecContext* c = e->ctx;
  // The native AAC encoder takes planar float only, hence the conversion in CodeStaged.
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = sample_rate;
  c->time_base = AVRational{1, sample_rate};
  const AVChannelLayout layout = LayoutOf(e->channels);
  av_channel_layout_copy(&c->ch_layout, &layout);
  c->profile = FF_PROFILE_AAC_LOW;
  c->thread_count = 1;
  if (words[AACAENC_VBR_MODE] > 0) {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // FF_QP2LAMBDA is 118, so mode 6 gives 118 and mode 1 gives 29 after truncation. The bit rate
    // word is not used in these modes, though it still has to pass the check.
    c->global_quality = static_cast<int>(kVbrQuality[words[AACAENC_VBR_MODE] - 1] * FF_QP2LAMBDA);
  } else {
    c->bit_rate = aacaenc_bitrate_kbps[words[AACAENC_BITRATE] - 1] * 1000LL;
  }
  // Half the sample rate is the highest frequency the signal can hold; leaving the field at 0 lets
  // the encoder choose its limit.
  if (words[AACAENC_NO_CUTOFF] == 1) c->cutoff = sample_rate / 2;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    print("AAC encoder: the encoder refused %d channels at %d Hz\n", e->channels, sample_rate);
    aacOutAudioFree(e);
    return nullptr;
  }
  // Format, sample count and layout must be set before av_frame_get_buffer, which sizes the planes
  // from them.
  e->frame->format = AV_SAMPLE_FMT_FLTP;
  e->frame->sample_rate = sample_rate;
  e->frame->nb_samples = kFrameSamples;
  av_channel_layout_copy(&e->frame->ch_layout, &layout);
  if (av_frame_get_buffer(e->frame, 0) < 0) {
    aacOutAudioFree(e);
    return nullptr;
  }
  // Two bytes per sample: 4096 bytes for stereo. aacOutAudioPutBytes takes this size as its frame
  // length, so it must not change later.
  e->staged.assign(static_cast<size_t>(kFrameSamples) * e->channels * 2, 0);
  return e;
}

// Keeps only the pointer, so the stream must outlive the calls that write to it. Any partly staged
// frame is discarded.
int32_t aacOutAudioInit(aac_audio_encoder* e, bufstream* output) {
  if (!e || !output) return 1;
  e->out = output;
  e->pts = 0;
  e->staged_bytes = 0;
  return 0;
}

}  // extern "C"

namespace {

// Writes bytes through the stream: request/confirm in pieces of its chunk size, or copy_bytes
// when it hands out no memory.
bool WriteOut(bufstream* bs, const uint8_t* p, uint32_t n) {
  // Without a chunk size, or with one of 0, everything goes in one piece. With 4096, a 5000-byte
  // frame goes as 4096 and then 904.
  uint32_t piece = n;
  if (bs->chunk_size) {
    const uint32_t c = bs->chunk_size(bs);
    if (c > 0 && c < piece) piece = c;
  }
  while (n > 0) {
    const uint32_t k = n < piece ? n : piece;
    uint8_t* dst = bs->request ? bs->request(bs, k) : nullptr;
    if (dst) {
      std::memcpy(dst, p, k);
      if (bs->confirm) bs->confirm(bs, k);
    } else if (!bs->copy_bytes || bs->copy_bytes(bs, const_cast<uint8_t*>(p), k) != k) {
      // Pieces written before the failure are already in the stream, so it may end in a partial
      // frame.
      return false;
    }
    p += k;
    n -= k;
  }
  return true;
}

// The frame length counts these 7 bytes too and is split over three bytes: 507 gives 0 in h[3],
// 0x3F in h[4] and 3 in the top bits of h[5]. Rate index 4 with two channels makes h[2] 0x50 and
// the top bits of h[3] 0x80.
void AdtsHeader(const aac_audio_encoder& e, uint32_t frame_length, uint8_t* h) {
  // The ID bit runs opposite to the word's order: 1 marks MPEG-2, 0 MPEG-4.
  const int id = e.words[AACAENC_MPEG_ID] == 6 ? 1 : 0;
  const int profile = 1;  // low complexity (object type 2) - 1
  const int cc = e.channels;
  h[0] = 0xFF;
  h[1] = static_cast<uint8_t>(0xF0 | (id << 3) | 1);  // layer 0, no CRC
  h[2] = static_cast<uint8_t>((profile << 6) | (e.rate_index << 2) | (cc >> 2));
  h[3] = static_cast<uint8_t>(((cc & 3) << 6) | ((frame_length >> 11) & 3));
  h[4] = static_cast<uint8_t>((frame_length >> 3) & 0xFF);
  h[5] = static_cast<uint8_t>(((frame_length & 7) << 5) | 0x1F);  // buffer fullness 0x7FF: variable
  // The low six bits of the fullness field, then 0 for a single raw data block.
  h[6] = 0xFC;
}

// Takes every packet the encoder has ready and writes it out.
int32_t Drain(aac_audio_encoder* e) {
  for (;;) {
    const int r = avcodec_receive_packet(e->ctx, e->packet);
    // EAGAIN is the normal way out: the encoder wants more input, and its first frames may produce
    // no packet yet.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return 2;
    const bool adts = e->words[AACAENC_FORMAT] == 1;
    const uint32_t size = static_cast<uint32_t>(e->packet->size);
    const uint32_t total = size + (adts ? kAdtsBytes : 0);
    e->header_and_data.resize(total);
    uint8_t* dst = e->header_and_data.data();
    if (adts) {
      AdtsHeader(*e, total, dst);
      dst += kAdtsBytes;
    }
    std::memcpy(dst, e->packet->data, size);
    // Must follow the copy, because unreferencing may free the packet's data.
    av_packet_unref(e->packet);
    if (!WriteOut(e->out, e->header_and_data.data(), total)) return 2;
    // Sent once per frame, after its last piece, not once per piece.
    if (e->out->auxinfo) e->out->auxinfo(e->out, 0, AACAENC_AUX_FRAME_DONE, nullptr, 0);
  }
}

int32_t CodeStaged(aac_audio_encoder* e) {
  // The encoder may still hold a reference to the samples sent last time; this gives the frame its
  // own buffer instead of overwriting them.
  if (av_frame_make_writable(e->frame) < 0) return 2;
  const int ch = e->channels;
  const auto* pcm = reinterpret_cast<const int16_t*>(e->staged.data());
  for (int c = 0; c < ch; ++c) {
    float* dst = reinterpret_cast<float*>(e->frame->extended_data[c]);
    // Splits the interleaved samples into one plane per channel and scales to -1.0 up to just
    // under 1.0: 16384 becomes 0.5. In stereo, sample 3 of channel 1 is pcm[7].
    for (int i = 0; i < kFrameSamples; ++i) dst[i] = static_cast<float>(pcm[i * ch + c]) * (1.0f / 32768.0f);
  }
  e->frame->pts = e->pts;
  e->pts += kFrameSamples;
  if (avcodec_send_frame(e->ctx, e->frame) < 0) return 2;
  return Drain(e);
}

}  // namespace

extern "C" {

// Staging works in bytes, so a call may end inside a sample and the next one completes it. With
// stereo, 5000 bytes code one 4096-byte frame and leave 904 waiting for the next call. A null
// buffer is accepted only with length 0.
int32_t aacOutAudioPutBytes(aac_audio_encoder* e, const uint8_t* buffer, uint32_t length) {
  if (!e || !e->out) return 1;
  if (!buffer && length > 0) return 2;
  const size_t frame_bytes = e->staged.size();
  while (length > 0) {
    const size_t take = std::min<size_t>(length, frame_bytes - e->staged_bytes);
    std::memcpy(e->staged.data() + e->staged_bytes, buffer, take);
    e->staged_bytes += take;
    buffer += take;
    length -= static_cast<uint32_t>(take);
    if (e->staged_bytes == frame_bytes) {
      // Only the count is cleared; CodeStaged still reads the bytes. Clearing it first leaves the
      // staging empty if coding fails.
      e->staged_bytes = 0;
      const int32_t r = CodeStaged(e);
      // The rest of the caller's buffer is left unread after an error.
      if (r != 0) return r;
    }
  }
  return 0;
}

// The libavcodec free functions accept null members, which lets aacOutAudioNew call this at any
// stage of its set-up.
void aacOutAudioFree(aac_audio_encoder* e) {
  if (!e) return;
  avcodec_free_context(&e->ctx);
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  delete e;
}

}  // extern "C"
