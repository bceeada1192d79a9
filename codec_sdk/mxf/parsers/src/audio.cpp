// AES3, MPEG audio and ADTS parsers with their headers.
#include "mxf/parsers/audio.h"

#include <new>
#include <vector>

#include "mpga_header_tables.h"
#include "spl/bitstream.h"

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_AES {

// Decodes an MPEG audio frame header and derives the frame's byte length and its duration in 100
// ns units. Four bytes are enough, so a scanner hit can be tested before the rest of the frame has
// arrived.
int AESHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 4 || data[0] != 0xFF || (data[1] & 0xE0) != 0xE0) return 0;
  SPL::BitstreamReader br;
  br.Init(data, 4);
  br.Skip(11);
  version = br.Read(2);
  layer = br.Read(2);
  protection = br.Read(1);
  bitrateIndex = br.Read(4);
  samplingIndex = br.Read(2);
  padding = br.Read(1);
  br.Skip(1);
  mode = br.Read(2);
  modeExtension = br.Read(2);
  copyright = br.Read(1);
  original = br.Read(1);
  emphasis = br.Read(1);
  // These are the reserved or forbidden codes. Refusing them here keeps layerIndex within 0 to 2
  // and the rate lookups below off the reserved entries.
  if (version == 1 || layer == 0 || samplingIndex == 3 || bitrateIndex == 15) return 0;
  const bool mpeg1 = version == 3;
  const uint32_t layerIndex = 3 - layer;  // 0 Layer I, 1 Layer II, 2 Layer III
  sampleRate = mpga_header::kSampleRateHz[version][samplingIndex];
  bitRate = mpga_header::kbps(mpeg1, layerIndex + 1, bitrateIndex) * 1000;
  if (bitRate == 0 || sampleRate == 0) return 0;
  const uint64_t br64 = bitRate;
  if (layerIndex == 0) frameLength = uint32_t((12 * br64 / sampleRate + padding) * 4);
  else if (layerIndex == 1 || mpeg1) frameLength = uint32_t(144 * br64 / sampleRate + padding);
  else frameLength = uint32_t(144 * br64 / sampleRate / 2 + padding);
  if (frameLength == 0) return 0;
  // Layer III carries 576 samples a frame at the lower rates; Layers I and II keep 384 and 1152.
  const uint32_t samples = layerIndex == 0 ? 384 : (layerIndex == 2 && !mpeg1) ? 576 : 1152;
  duration = int64_t(samples) * 10000000 / sampleRate;
  valid = 1;
  return 1;
}

}  // namespace SPL_AES

namespace SPL_AAC {

int AACHdr::Parse(const uint8_t* data, uint32_t size) {
  Reset();
  if (!data || size < 7 || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return 0;
  SPL::BitstreamReader br;
  br.Init(data, 7);
  br.Skip(12);
  id = br.Read(1);
  layer = br.Read(2);
  protectionAbsent = br.Read(1);
  profile = br.Read(2);
  samplingIndex = br.Read(4);
  br.Skip(1);
  channelConfiguration = br.Read(3);
  br.Skip(4);
  frameLength = br.Read(13);
  bufferFullness = br.Read(11);
  rawDataBlocks = br.Read(2);
  static const uint32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
  sampleRate = samplingIndex < 12 ? kRates[samplingIndex] : 0;
  channels = channelConfiguration < 7 ? channelConfiguration : 2;
  // A frame must at least hold its own header.
  if (frameLength < HeaderLength() || sampleRate == 0 || channels == 0) return 0;
  // A raw data block holds 1024 samples and the field stores the number of blocks less one. One
  // block at 48000 Hz lasts 10240000000 / 48000 = 213333 units of 100 ns.
  duration = int64_t(rawDataBlocks + 1) * 10240000000ll / sampleRate;
  valid = 1;
  return 1;
}

}  // namespace SPL_AAC

// Gives the 48 kHz samples that belong to one video frame. At 29970 a frame spans 1601.6 samples,
// so counters 1 to 5 give 1602, 1601, 1602, 1601, 1602, which is exactly 8008. At 59940 four units
// of 801 and one of 800 make 4004. An unlisted rate gives 0, which stops the callers.
uint32_t CStreamParserAES3::SamplesPerUnit(uint32_t rateWord, uint32_t counter) {
  switch (rateWord) {
    case 23970: return 2002;
    case 24000: return 2000;
    case 25000: return 1920;
    case 29970: return (counter & 1) ? 1602 : 1601;
    case 30000: return 1600;
    case 50000: return 960;
    case 59940: return counter == 5 ? 800 : 801;
    case 60000: return 800;
    default: return 0;
  }
}

int32_t CStreamParserAES3::Parse(bool final) {
  for (;;) {
    const uint32_t samples = SamplesPerUnit(rate ? *rate : 0, counter);
    if (samples == 0) return 0;
    const uint8_t* p = shifted.GetReadPtr();
    uint32_t avail = shifted.GetAvailable();
    // The stream header can stand only at a unit boundary, because this test runs at the read
    // position after each cut. With fewer than 8 bytes held the test is skipped and the bytes wait
    // as an incomplete unit.
    if (avail >= 8 && p[0] == 'A' && p[1] == 'E' && p[2] == 'S' && p[3] == '3' && (p[4] == 0x0C || p[4] == 0x0B)) {
      if (p[4] == 0x0B) {
        message = "AES3 stream header with byte 4 = 11 (interleaved channel elements) is not supported";
        return -120;
      }
      const uint8_t code = (p[5] >> 3) & 3;
      if (code != 0 && code != 2) {
        message = "AES3 stream header sample size code " + std::to_string(code) + " is neither 16 nor 24 bits";
        return -120;
      }
      // The size code stays in force for the units that follow, until another stream header
      // replaces it.
      sampleSizeCode = code;
      shifted.Consume(8);
      continue;
    }
    const uint32_t bytesPerSample = sampleSizeCode == 2 ? 3 : 2;
    const uint32_t unit = samples * bytesPerSample;
    if (avail < unit) {
      // At the end of the stream the short remainder goes out as one unit, timed by its whole
      // samples only.
      if (final && avail) {
        const int32_t r = DeliverAccessUnit(p, avail, int64_t(avail / bytesPerSample) * 10000000 / 48000);
        shifted.Consume(avail);
        if (r < 0) return r;
      }
      return 0;
    }
    // The cadence has five steps, numbered 1 to 5. It must move on with each whole unit cut, since
    // the next unit's size depends on it.
    counter = counter == 5 ? 1 : counter + 1;
    const int32_t r = DeliverAccessUnit(p, unit, int64_t(samples) * 10000000 / 48000);
    // The unit is consumed before the result is checked, so a sink error does not make the next
    // call deliver it again.
    shifted.Consume(unit);
    if (r < 0) return r;
  }
}

// Feeds zeros through AddData so that Parse cuts them like real data. The first round only fills
// up a partly held unit: at 25000 with 16-bit samples a unit is 3840 bytes, so 1000 held bytes
// need 2840 zeros. The size is worked out anew each round because Parse advances the counter.
int32_t CStreamParserAES3::AddSilence(uint32_t units) {
  const uint32_t bytesPerSample = sampleSizeCode == 2 ? 3 : 2;
  std::vector<uint8_t> zeros;
  for (uint32_t i = 0; i < units; ++i) {
    // Parse has cut every whole unit: what is held is less than the next one.
    const uint32_t samples = SamplesPerUnit(rate ? *rate : 0, counter);
    const uint32_t unit = samples * bytesPerSample, held = shifted.GetAvailable();
    if (samples == 0 || held >= unit) return 0;
    if (zeros.size() < unit) zeros.resize(unit, 0);
    const int32_t r = AddData(zeros.data(), unit - held, kNoTime, kNoTime);
    if (r < 0) return r;
  }
  return 0;
}

namespace {

inline uint32_t HeaderBytes(const SPL_AES::AESHdr&) { return 0; }
inline uint32_t HeaderBytes(const SPL_AAC::AACHdr& h) { return h.HeaderLength(); }

// The common cut of MPEG audio and ADTS: a frame is delivered only when the header after it
// confirms it, or with everything behind it at the end of the stream. `strip` bytes are
// removed from every unit's start (ADTS framing mode 1).
template <class Scanner, class Header, class Deliver>
void CutFrames(BUFFERS::CShiftedBuffer& shifted, bool final, Deliver deliver, bool stripHeader) {
  for (;;) {
    const uint8_t* base = shifted.GetReadPtr();
    const uint32_t avail = shifted.GetAvailable();
    Scanner scan;
    scan.SetEndOfData(final);
    scan.SetData(base, avail);
    bool delivered = false;
    const uint8_t* s;
    while ((s = scan.FindNext()) != nullptr) {
      Header h;
      const uint32_t r = uint32_t(base + avail - s);
      if (!h.Parse(s, r)) continue;
      const uint32_t strip = stripHeader ? HeaderBytes(h) : 0;
      // There is no room yet to check a following header. Before the end nothing is consumed, so
      // the same candidate is found again once more data is there.
      if (uint64_t(r) <= uint64_t(h.frameLength) + 4) {
        if (final && r > strip) deliver(s, r, strip, h.duration);
        if (final) shifted.Consume(avail);
        return;
      }
      Header next;
      // A sync pattern can also occur inside audio data. A candidate without a valid header right
      // behind its frame is passed over and the scan goes on.
      if (!next.Parse(s + h.frameLength, r - h.frameLength)) continue;
      if (h.frameLength > strip) deliver(s, h.frameLength, strip, h.duration);
      // This also drops the bytes in front of the frame that did not lead to a confirmed header.
      shifted.Consume(uint32_t(s - base) + h.frameLength);
      delivered = true;
      break;
    }
    if (!delivered) {
      if (final) shifted.Consume(avail);
      return;
    }
  }
}

}  // namespace


int32_t CStreamParserMP3::Parse(bool final) {
  CutFrames<SPL_AES::AESParser, SPL_AES::AESHdr>(
      shifted, final, [this](const uint8_t* d, uint32_t n, uint32_t skip, int64_t dur) { DeliverAccessUnit(d, n, dur, skip); }, false);
  return 0;
}

int32_t CStreamParserAAC::Parse(bool final) {
  CutFrames<SPL_AAC::AACParser, SPL_AAC::AACHdr>(
      shifted, final, [this](const uint8_t* d, uint32_t n, uint32_t skip, int64_t dur) { DeliverAccessUnit(d, n, dur, skip); },
      framing == 1);
  return 0;
}

// Outside framing mode 1 a block is already one access unit. It bypasses the shifted buffer and
// keeps the caller's times instead of the running time; an empty block still yields a sample.
int32_t CStreamParserAAC::AddRawBlock(const uint8_t* data, uint32_t size, int64_t start, int64_t stop) {
  if (framing == 1) return AddData(data, size, start, stop);
  if (!data && size) return -30;
  auto sample = NewSample(data, int32_t(size), start, stop);
  if (!sample || (size && !sample->data)) return -29;
  return owner ? owner->AddSample(std::move(sample)) : 0;
}

}  // namespace PARSERS
}  // namespace QRT_COMMON
