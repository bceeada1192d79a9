// Compressed audio access units: ADTS AAC (samples without their ADTS headers), MPEG audio
// Layers I to III and AMR / AMR-WB storage files, one frame per sample; and the parser factory.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "avc_units.h"
#include "mp4mux.h"
#include "video_units.h"
#include "spl/aac.h"
#include "spl/aes.h"
#include "spl/pcm.h"

namespace mp4mux {

namespace {

constexpr uint8_t kAmrMagic[] = {'#', '!', 'A', 'M', 'R', '\n'};
constexpr uint8_t kAmrWbMagic[] = {'#', '!', 'A', 'M', 'R', '-', 'W', 'B', '\n'};
constexpr uint8_t kAmrSizes[2][8] = {{13, 14, 16, 18, 20, 21, 27, 32}, {18, 24, 33, 37, 41, 47, 51, 59}};
constexpr int64_t kAmrFrameDuration = 200000;

// The magic at the start of the data: its length and the wideband flag; 0 without one.
uint32_t AmrMagic(const uint8_t* data, uint32_t size, bool* wideband) {
  if (size >= sizeof kAmrWbMagic && !std::memcmp(data, kAmrWbMagic, sizeof kAmrWbMagic)) {
    *wideband = true;
    return sizeof kAmrWbMagic;
  }
  if (size >= sizeof kAmrMagic && !std::memcmp(data, kAmrMagic, sizeof kAmrMagic)) {
    *wideband = false;
    return sizeof kAmrMagic;
  }
  return 0;
}

uint32_t AmrFrameType(uint8_t header) { return (header >> 3) & 15; }

// ADTS frames. The samples are raw AAC frames, as MP4 carries them: the ADTS header is
// dropped from every frame whatever the header's ID bit says.
class CMP4StreamParserAAC : public CMP4StreamParserAudio {
 public:
  int Parse(bool flush) override {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    uint32_t p = 0;
    uint32_t consumed = 0;
    while (p + 7 <= size) {
      if (data[p] != 0xFF || (data[p + 1] & 0xF0) != 0xF0) {
        ++p;
        continue;
      }
      SPL_AAC::AACHdr h;
      if (!h.Parse(data + p, size - p)) {
        ++p;
        continue;
      }
      const uint32_t length = h.aac_frame_length;
      const uint32_t header = h.protection_absent ? 7 : 9;
      if (length <= header) {
        ++p;
        continue;
      }
      const uint32_t left = size - p;
      if (left <= length + header) {
        // The last frame that can be judged: only at the end of the stream, and only its own bytes.
        if (flush && left >= length) {
          if (const int d = DeliverAccessUnit(data + p + header, length - header, h.frameDuration, data + p); d < 0) return d;
          consumed = p + length;
        }
        break;
      }
      SPL_AAC::AACHdr next;
      if (!next.Parse(data + p + length, left - length)) {
        ++p;
        continue;
      }
      // A frame without memory for its sample fails the stream (its bytes stay in the input).
      if (const int d = DeliverAccessUnit(data + p + header, length - header, h.frameDuration, data + p); d < 0) return d;
      p += length;
      consumed = p;
    }
    input.Consume(flush ? size : consumed);
    return 0;
  }
};

class CMP4StreamParserAMP3 : public CMP4StreamParserAudio {
 public:
  int Parse(bool flush) override {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    uint32_t p = 0;
    uint32_t consumed = 0;
    while (p + 4 <= size) {
      if (data[p] != 0xFF || (data[p + 1] & 0xE0) != 0xE0) {
        ++p;
        continue;
      }
      SPL_AES::AESHdr h;
      if (!h.Parse(data + p, size - p) || !h.frameLength) {
        ++p;
        continue;
      }
      const uint32_t length = h.frameLength;
      const uint32_t left = size - p;
      if (left <= length) {
        if (flush) {
          if (const int d = DeliverAccessUnit(data + p, left, h.frameDuration); d < 0) return d;
          consumed = size;
        }
        break;
      }
      SPL_AES::AESHdr next;
      if (next.Parse(data + p + length, left - length)) {
        if (const int d = DeliverAccessUnit(data + p, length, h.frameDuration); d < 0) return d;
        p += length;
        consumed = p;
      } else {
        p += 2;
      }
    }
    input.Consume(flush ? size : consumed);
    return 0;
  }
};

class CMP4StreamParserAAMR : public CMP4StreamParserAudio {
 public:
  int Parse(bool) override {
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    if (!configured_) {
      if (!size) return 0;  // nothing yet (a registered stream before its first sample)
      bool wideband = false;
      const uint32_t magic = AmrMagic(data, size, &wideband);
      if (magic && magic < size) {
        frameType_ = AmrFrameType(data[magic]);
        frameSize_ = AmrFrameSize(frameType_, wideband);
        configured_ = frameSize_ != 0;
        magic_ = magic;
      } else if (!magic && size < sizeof kAmrWbMagic &&
                 (!std::memcmp(data, kAmrWbMagic, size) || !std::memcmp(data, kAmrMagic, std::min<size_t>(size, sizeof kAmrMagic)))) {
        return 0;  // the magic (or its first frame header) is still arriving
      } else if (magic) {
        return 0;
      }
    }
    if (!configured_) return kBadArgument;
    // The magic is no frame: it is passed over and consumed with the first frame.
    uint32_t p = magic_;
    uint32_t consumed = 0;
    while (size - p >= frameSize_) {
      // Frames of other types (comfort noise, no data) are passed over.
      while (p < size && AmrFrameType(data[p]) != frameType_) ++p;
      if (size - p < frameSize_) break;
      if (const int d = DeliverAccessUnit(data + p, frameSize_, kAmrFrameDuration); d < 0) return d;
      p += frameSize_;
      consumed = p;
      magic_ = 0;
    }
    input.Consume(consumed);
    return 0;
  }

 private:
  bool configured_ = false;
  uint32_t frameType_ = ~0u;
  uint32_t frameSize_ = 0;
  uint32_t magic_ = 0;  // magic bytes still at the start of the input
};

}  // namespace

uint32_t AmrFrameSize(uint32_t frameType, bool wideband) {
  return frameType < 8 ? kAmrSizes[wideband ? 1 : 0][frameType] : 0;
}

bool AmrStreamInfo::Detect(const uint8_t* data, uint32_t size) {
  bool wideband = false;
  const uint32_t magic = data ? AmrMagic(data, size, &wideband) : 0;
  if (!magic || magic >= size) return false;
  const uint32_t type = AmrFrameType(data[magic]);
  const uint32_t s = AmrFrameSize(type, wideband);
  if (!s || uint64_t(size) < uint64_t(magic) + 5ull * s + 1) return false;
  for (uint32_t i = 1; i <= 5; ++i)
    if (AmrFrameType(data[magic + i * s]) != type) return false;
  samplingRate = wideband ? 16000 : 8000;
  return true;
}

// WAV files as "twos": the 44-byte header is read once and dropped; every PCM frame (one
// 16-bit value per channel, the header's block align) becomes one big-endian sample lasting
// 10,000,000 / rate + 0.5 units, timed by the parser's own running time.
class CMP4StreamParserATWOS : public CMP4StreamParserAudio {
 public:
  int Parse(bool flush) override {
    if (!flush && input.GetSize() <= 10) return 0;
    if (!header_.IsValid()) {
      if (input.GetSize() < WAVHdr::kSize) return 0;
      if (!header_.Parse(input.GetData(), input.GetSize()) || !WavAccepted(header_)) return kBadArgument;
      input.Consume(WAVHdr::kSize);
      blockAlign_ = uint32_t(header_.channels) * 2;
      duration_ = int64_t(10000000.0 / header_.samplingRate + 0.5);
    }
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    uint32_t pos = 0;
    int r = 0;
    for (; pos + blockAlign_ <= size; pos += blockAlign_)
      if ((r = DeliverFrame(data + pos, blockAlign_)) < 0) break;
    input.Consume(pos);
    // At the end of the stream a part frame is no sample.
    if (flush) input.Consume(input.GetSize());
    return r;
  }
  int32_t GetFrameSamples() const override { return -1; }
  // The header stays and its running time goes on over a reset.
  void Reset() override { CMP4StreamParserBase::Reset(); }

 private:
  int DeliverFrame(const uint8_t* data, uint32_t size) {
    auto sample = CMP4BufferedSample::Create(data, int32_t(size), time_, time_ + duration_);
    if (!sample) return kNoMemory;
    for (uint32_t i = 0; i + 1 < size; i += 2) std::swap(sample->data[i], sample->data[i + 1]);
    time_ += duration_;
    return owner ? owner->AddSample(std::move(sample)) : 0;
  }

  WAVHdr header_;
  uint32_t blockAlign_ = 4;
  int64_t duration_ = 208;
  int64_t time_ = 0;
};

// LPCM elementary streams as "lpcm" (the engine has dropped the 8-byte stream header): every
// PCM frame (one sample of each channel, bits per sample / 8 x channels bytes) becomes one
// sample as it stands, lasting 10,000,000 / rate + 0.5 units, timed by the input's time stamps
// or the running time. The format comes from the stream's description when the parser is made.
class CMP4StreamParserALPCM : public CMP4StreamParserAudio {
 public:
  explicit CMP4StreamParserALPCM(const mux_stream_info* format) {
    if (format) {
      const double rate = format->rate;
      samplingRate_ = std::isfinite(rate) && rate >= 1 && rate < 4294967296.0 ? uint32_t(rate) : 48000;
      bitsPerSample_ = format->sample_bits;
      channels_ = format->channels;
    }
    blockAlign_ = bitsPerSample_ / 8 * channels_;
    frameDuration_ = 10000000.0 / samplingRate_;
    duration_ = int64_t(frameDuration_ + 0.5);
  }
  int Parse(bool flush) override {
    // Few bytes wait for more, except at the end of the stream: its last whole frames are
    // delivered however few bytes remain.
    if (!flush && input.GetSize() <= 10) return 0;
    if (blockAlign_ == 0) return kBadArgument;
    const uint8_t* data = input.GetData();
    const uint32_t size = input.GetSize();
    uint32_t pos = 0;
    int r = 0;
    for (; pos + blockAlign_ <= size; pos += blockAlign_) {
      r = DeliverAccessUnit(data + pos, blockAlign_, duration_);
      if (r < 0) {
        pos += blockAlign_;  // the frame is consumed without a sample
        break;
      }
    }
    input.Consume(pos);
    if (flush) input.Consume(input.GetSize());
    return r;
  }
  int32_t GetFrameSamples() const override { return -1; }

 private:
  uint32_t samplingRate_ = 48000;
  uint32_t bitsPerSample_ = 16;
  uint32_t channels_ = 2;
  uint32_t blockAlign_ = 4;
  double frameDuration_ = 0;
  int64_t duration_ = 208;
};

// Scene-description (BIFS) access units, one per block as the host hands them over, each
// starting at its block's start (else where the previous one ended) and lasting the stream's
// unit duration (in live mode its block's length). The audio parser's running time and block
// times serve it.
class CMP4StreamParserScene : public CMP4StreamParserAudio {
 public:
  explicit CMP4StreamParserScene(int64_t unit) : unit_(unit) {}
  int Parse(bool) override {
    const uint32_t size = input.GetSize();
    if (!size) return 0;
    const int r = DeliverAccessUnit(input.GetData(), size, unit_);
    if (r >= 0) input.Consume(size);
    return r;
  }

 private:
  int64_t unit_;
};

bool LpcmAccepted(const SPL_LPCM::LPCMHdr& h) {
  // 16-bit samples only: DVD packs 20- and 24-bit samples in groups that no PCM sample entry
  // describes.
  return h.IsValid() && h.bitsPerSample == 16 && h.channels >= 1 && h.channels <= 8 &&
         h.samplingRate <= kPcmEntryMaxRate;
}

bool WavAccepted(const WAVHdr& h) {
  // The parser turns 16-bit values around: other sample sizes are refused.
  return h.IsValid() && h.bitsPerSample == 16 && h.channels >= 1 && h.channels <= 8 && h.samplingRate >= 1000 &&
         h.samplingRate <= kPcmEntryMaxRate;
}

std::unique_ptr<CMP4StreamParserBase> CreateStreamParser(uint32_t codec, uint32_t, MP4SampleSink* owner,
                                                         const void* formatRecord) {
  std::unique_ptr<CMP4StreamParserBase> p;
  if (codec == FourCC("h264") || codec == FourCC("avc ")) {
    auto* v = new (std::nothrow) CMP4StreamParserVH264;
    if (v) v->SetSequenceOwner(owner);
    p.reset(v);
  } else if (codec == FourCC("mp4 ")) {
    auto* v = new (std::nothrow) CMP4StreamParserVMPEG4;
    if (v) v->SetSequenceOwner(owner);
    p.reset(v);
  } else if (codec == FourCC("h263")) {
    double unit = 0;
    if (formatRecord) std::memcpy(&unit, static_cast<const uint8_t*>(formatRecord) + 24, sizeof unit);
    const double ticks = unit * 10000000.0;
    p.reset(new (std::nothrow) CMP4StreamParserVH263(std::isfinite(ticks) && ticks > 0 && ticks < 9e18 ? int64_t(ticks) : 0));
  } else if (codec == FourCC("jp2c")) {
    // The set-up's 25 frames per second.
    auto* v = new (std::nothrow) CMP4StreamParserJPEG2000(400000);
    if (v) v->SetSequenceOwner(owner);
    p.reset(v);
  } else if (codec == FourCC("AVd1")) {
    const double unit = formatRecord ? static_cast<const mux_stream_info*>(formatRecord)->unit_duration * 10000000.0 : 0;
    p.reset(new (std::nothrow) CMP4StreamParserDV(std::isfinite(unit) && unit > 0 && unit < 9e18 ? int64_t(unit) : 0));
  } else if (codec == FourCC("mpg2")) {
    auto* v = new (std::nothrow) CMP4StreamParserVMPEG2;
    if (v) v->SetSequenceOwner(owner);
    p.reset(v);
  } else if (codec == FourCC("aac ")) {
    p.reset(new (std::nothrow) CMP4StreamParserAAC);
  } else if (codec == FourCC("mp3 ")) {
    p.reset(new (std::nothrow) CMP4StreamParserAMP3);
  } else if (codec == FourCC("amr ")) {
    p.reset(new (std::nothrow) CMP4StreamParserAAMR);
  } else if (codec == FourCC("twos")) {
    p.reset(new (std::nothrow) CMP4StreamParserATWOS);
  } else if (codec == FourCC("bifs")) {
    const double unit = formatRecord ? static_cast<const mux_stream_info*>(formatRecord)->unit_duration * 10000000.0 : 0;
    p.reset(new (std::nothrow) CMP4StreamParserScene(std::isfinite(unit) && unit > 0 && unit < 9e18 ? int64_t(unit) : 0));
  } else if (codec == FourCC("lpcm")) {
    p.reset(new (std::nothrow) CMP4StreamParserALPCM(static_cast<const mux_stream_info*>(formatRecord)));
  }
  if (p) p->SetOwner(owner);
  return p;
}

}  // namespace mp4mux
