// DV frame header analysis and the frame parser.
#include "mxf/parsers/dv.h"

#include <new>

namespace QRT_COMMON {
namespace PARSERS {
namespace SPL_DV {
namespace {

// Converts packed decimal digits. tensBits masks off flag bits that share the byte with the tens
// digit: 0x69 with two tens bits gives 29, not 69.
uint32_t Bcd(uint32_t b, uint32_t tensBits) { return ((b >> 4) & ((1u << tensBits) - 1)) * 10 + (b & 15); }

}  // namespace

// Reads the packs at fixed positions in the first DIF sequence, then fills the video, audio and
// time code results.
int DVStreamDescriptor::Detect(const uint8_t* d, uint32_t size) {
  resume = size > 100 ? d + size - 100 : d;
  // Results are cleared first, and the last refusal comes before the first write to video, so a
  // refused block leaves both arrays zero.
  for (uint32_t& w : video) w = 0;
  for (uint32_t& w : audio) w = 0;
  timecodeFound = dropFrame = false;
  startTimecode = 0;
  // 480 bytes cover the fixed reads, up to index 472, and the time code search. The audio search
  // reaches further and checks its own bounds.
  if (!d || size < 480) return 0;
  if ((d[0] & 0x70) != 0x10 || (d[6] & 0x80)) return 0;
  const bool dsf50 = (d[3] & 0x80) != 0;
  audioPresent = (d[5] & 0x80) == 0;
  uint32_t layout = 2, format = 1, pulldown = 0, phase = 0, channels = 1;
  const bool dvBased = (d[4] & 7) == 7 && (d[5] & 7) == 7 && (d[6] & 7) == 7 && (d[7] & 7) == 7;
  if (d[448] != 0x60 || d[453] != 0x61) return 0;
  const bool hz50 = (d[451] & 0x20) != 0;
  const uint32_t stype = d[451] & 0x1F;
  // The 50 Hz flag is stored both in the header and in the source pack; a block where they
  // disagree is refused.
  if (hz50 != dsf50) return 0;
  const uint32_t displayMode = d[455] & 7, aspectField = d[457] & 3;
  bool wide = false;
  uint32_t base, num, den, width, height;
  // Bit 4 set with bit 1 clear marks the high definition types, of which 20, 21 and 24 are
  // accepted below.
  if ((d[451] & 0x12) != 0x10) {
    if (dvBased || stype == 4) {
      if (stype == 0) format = 2, channels = 1;
      else if (stype == 4) format = 3, channels = 2;
      else return 0;
      if (dvBased && displayMode == 2) wide = true;
    } else {
      wide = (displayMode == 7 && aspectField == 1) || (displayMode == 2 && aspectField == 0) ||
             (displayMode == 6 && aspectField == 1);
    }
    base = hz50 ? 0x25 : 0x30;
    num = hz50 ? 25 : 30000;
    den = hz50 ? 1 : 1001;
    width = 720;
    height = hz50 ? 576 : 480;
  } else {
    wide = true;
    if (stype == 20 || stype == 21) {
      format = 5, width = 1920, height = 1080, layout = 3, channels = 4;
      base = hz50 ? 0x25 : 0x30;
      num = hz50 ? 25 : 30000;
      den = hz50 ? 1 : 1001;
    } else if (stype == 24) {
      format = 4, width = 1280, height = 720, layout = 1, channels = 2;
      base = hz50 ? 0x50 : 0x60;
      num = hz50 ? 50 : 60000;
      den = hz50 ? 1 : 1001;
    } else {
      return 0;
    }
  }
  // A DIF sequence is 12000 bytes, with 12 of them per channel at 50 Hz and 10 otherwise. Four
  // channels at 50 Hz therefore give a frame of 576000 bytes in video[13].
  const uint32_t channelBytes = hz50 ? 144000 : 120000;
  uint32_t rateByte = base, rateFlag = 0;
  // The optional rate pack counts only when its check byte fits: bytes 0x20, 0x24 and 0x00 add up
  // to 0x44, and 0x44 ^ 0x55 requires 0x11. Otherwise the defaults chosen from the source type
  // stand.
  if (d[468] == 0x64 && (((d[469] + d[470] + d[471]) & 0xFF) ^ 0x55) == d[472]) {
    den = (d[469] & 0x20) ? 1 : 1001;
    rateFlag = (d[469] >> 4) & 1;
    rateByte = d[470];
    if (format != 4) {
      if (d[470] == 0x60 || d[470] == 0x50) rateByte = hz50 ? 0x25 : 0x30;
      else if (d[470] == 0x24) {
        phase = d[471] & 15;
        pulldown = (d[469] & 0x40) ? 2 : 1;
      }
    } else {
      if ((d[470] == 0x25 || d[470] == 0x30) && (d[469] & 3) < 3) pulldown = 3;
      else if (d[470] == 0x24) {
        if ((d[471] & 15) < 15) {
          phase = d[471] & 15;
          pulldown = (d[469] & 0x40) ? 2 : 1;
        } else {
          pulldown = 0;
        }
      }
      if (rateByte != 0x50 && rateByte != 0x60 && pulldown == 0) audioPresent = false;
    }
    if (d[469] & 0x80) layout = 1;
    if (rateFlag) {
      den = 1;
      audioPresent = false;
    }
  }
  // This has to follow the last change of den: rate byte 0x24 gives 24000 with den 1001, but 24
  // with den 1.
  const uint32_t rateValue = Bcd(rateByte, 4) * (den != 1 ? 1000 : 1);
  video[0] = width;
  video[1] = height;
  video[2] = wide ? 16 : 4;
  video[3] = wide ? 9 : 3;
  video[4] = rateByte;
  video[5] = rateValue;
  video[6] = base;
  video[7] = num;
  video[8] = den;
  video[9] = pulldown;
  video[10] = phase;
  video[11] = rateFlag;
  video[12] = layout;
  video[13] = channels * channelBytes;
  video[19] = format;
  // Without pulldown a 720-line stream runs at its own rate, so the system rate is replaced: 0x24
  // with den 1001 becomes 24000/1001.
  if (format == 4 && (rateByte == 0x25 || rateByte == 0x30 || rateByte == 0x24) && pulldown == 0) {
    video[7] = rateValue;
    video[6] = rateByte;
  }
  // Audio source packs, two channels per DIF channel pair that carries one.
  uint32_t audioChannels = 0, rate = 0;
  if (audioPresent) {
    const uint32_t sequences = hz50 ? 12 : 10;
    for (uint32_t c = 0; c < channels; c += 2) {
      const uint64_t start = uint64_t(c / 2) * channelBytes;
      if (start + 6 > size || (d[start + 5] & 0x80)) break;
      int64_t found = -1;
      for (uint32_t s = 0; s < sequences && found < 0; ++s)
        for (uint32_t k = 0; k < 9; ++k) {
          // Audio blocks start after six 80-byte blocks and recur every 16 blocks; the extra 3
          // bytes skip the block id. A block cut short before the first pack reports no audio.
          const uint64_t p = start + uint64_t(s) * 12000 + 483 + uint64_t(k) * 1280;
          if (p + 5 > size) break;
          if (d[p] == 0x50) {
            found = int64_t(p);
            break;
          }
        }
      if (found < 0) break;
      const uint32_t smp = (d[found + 4] >> 3) & 7;
      if (smp > 2) break;
      static const uint32_t kRates[3] = {48000, 44100, 32000};
      rate = kRates[smp];
      audioChannels += 2;
    }
  }
  // The flag from the header was only a hint. The final answer depends on source packs actually
  // found.
  audioPresent = audioChannels > 0;
  if (audioPresent) {
    audio[0] = 4;
    audio[4] = rate;
    audio[5] = 16;
    audio[6] = audioChannels;
    audio[9] = (audioChannels * 16 + 7) / 8;
  }
  // Time code pack in the subcode sync blocks.
  for (uint32_t half = 0; half < 2 && !timecodeFound; ++half)
    for (uint32_t b = 0; b < 6; ++b) {
      const uint32_t p = (half ? 163 : 83) + b * 8 + 3;
      if (d[p] != 0x13) continue;
      const uint32_t frames = Bcd(d[p + 1], 2), seconds = Bcd(d[p + 2], 3), minutes = Bcd(d[p + 3], 3),
                     hours = Bcd(d[p + 4], 2);
      dropFrame = (d[p + 1] & 0x40) != 0;
      const uint32_t totalMinutes = hours * 60 + minutes, totalSeconds = totalMinutes * 60 + seconds;
      // Drop-frame counting skips two frame numbers each minute except every tenth. 00:01:00:02
      // gives 1800 + 2 - 2 = 1800, and 00:10:00:00 gives 18000 - 18 = 17982.
      if (dropFrame) startTimecode = 30 * totalSeconds + frames - 2 * (totalMinutes - totalMinutes / 10);
      else startTimecode = totalSeconds * ((video[6] == 0x25 || video[6] == 0x50) ? 25 : 30) + frames;
      timecodeFound = true;
      break;
    }
  SetDetectedFlag();
  return 1;
}

}  // namespace SPL_DV

// Cuts by size alone, without looking for a sync pattern. A remainder shorter than a frame stays
// in the buffer, even on the final call.
int32_t CStreamParserDV::Parse(bool) {
  const uint32_t frame = frameSize ? *frameSize : 0;
  if (frame == 0) return 0;
  // The sample size is a signed 32-bit value, so a larger frame could not be represented.
  if (frame > 0x7FFFFFFFu) return -30;
  while (shifted.GetAvailable() >= frame) {
    const uint8_t* p = shifted.GetReadPtr();
    int64_t start, stop;
    shifted.CollectTimes(p, p + frame, &start, &stop);
    auto sample = NewSample(p, int32_t(frame), start, stop);
    if (!sample || !sample->data) return -29;
    sample->kind = 1;
    const int32_t r = owner ? owner->AddSample(std::move(sample)) : 0;
    // Consuming comes after the times are collected, since it discards the marks of the bytes it
    // passes.
    shifted.Consume(frame);
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace PARSERS
}  // namespace QRT_COMMON
