// The codec boxes of the sample entries: esds with the stream properties it derives from the
// configuration, d263, damr, avcC and the Motion JPEG 2000 boxes.
#include <algorithm>
#include <climits>
#include <cstring>

#include "mp4_sample_description.h"
#include "spl/aac.h"
#include "spl/bitstream.h"
#include "spl/h264.h"
#include "spl/mpeg4.h"
#include "spl/ves.h"

namespace {
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }

// Indexed by the four-bit sampling frequency index of an AAC configuration, so index 4 gives
// 44100. Indexes 12 to 15 have no rate here and give 0.
constexpr uint32_t kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                    16000, 12000, 11025, 8000,  0,     0,     0,     0};

// The given bytes followed by one to four zero bytes.
std::vector<uint8_t> Padded(const uint8_t* data, uint32_t size) {
  // A size that is already a multiple of four still gains four bytes: 5 becomes 8, 8 becomes 12
  // and 0 becomes 4. The result is therefore never empty. The sum is done in 64 bits so that a
  // size near the 32-bit limit can't wrap to a small allocation.
  std::vector<uint8_t> v(uint64_t(size) + 4 - size % 4, 0);
  if (size) std::memcpy(v.data(), data, size);
  return v;
}

// Reads the i-th 32-bit little-endian word, counting in words and not bytes. When the data ends
// before that word is complete the fallback is returned, so word 3 needs at least 16 bytes.
uint32_t WordLE(const std::vector<uint8_t>& d, uint32_t i, uint32_t fallback) {
  if (d.size() < 4 * uint64_t(i) + 4) return fallback;
  const uint8_t* p = d.data() + 4 * i;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Big-endian counterpart without a bounds check: the caller must first make sure that d holds at
// least 4 * i + 4 bytes.
uint32_t WordBE(const std::vector<uint8_t>& d, uint32_t i) {
  const uint8_t* p = d.data() + 4 * i;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
}  // namespace

// --- esds ---------------------------------------------------------------------------------
int CMP4ESDAtom::ReadExpandableLength(CMP4BaseAtom* box, CMP4BaseStream* s, uint32_t* length) {
  *length = 0;
  // Each byte carries seven bits of the length, high bits first, and its top bit says that another
  // byte follows: 0x81 0x05 gives 1 << 7 | 5 = 133. Four bytes are the limit, so a fourth byte
  // ends the length even if its top bit is set.
  for (int i = 0; i < 4; ++i) {
    uint8_t b = 0;
    int r = box->ReadCountedU8(s, &b);
    if (r) return r;
    *length = *length << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  return 0;
}

// Uses the four-byte form even for small lengths, so 5 is written as 80 80 80 05. This keeps the
// descriptor overhead constant, which CalculateSize and the nested lengths in Write rely on. The
// length must fit in 28 bits.
int CMP4ESDAtom::WriteExpandableLength(CMP4BaseAtom* box, CMP4BaseStream* s, uint32_t length) {
  const uint8_t b[4] = {uint8_t(0x80 | ((length >> 21) & 0x7F)), uint8_t(0x80 | ((length >> 14) & 0x7F)),
                        uint8_t(0x80 | ((length >> 7) & 0x7F)), uint8_t(length & 0x7F)};
  for (uint8_t v : b) {
    int r = box->WriteCountedU8(s, v);
    if (r) return r;
  }
  return 0;
}

int CMP4ESDAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // The 34 bytes are everything except the configuration: 8 for the ES descriptor up to its flags,
  // 18 for the decoder configuration, 5 for the tag and length of the specific info and 3 for the
  // sync layer descriptor. A change to the layout in Write must be matched here.
  AddSize(34 + dsi.size());
  return 0;
}

int CMP4ESDAtom::Write(CMP4BaseStream* s) {
  const MP4BoxProfile& p = Profile();
  const uint32_t n = uint32_t(dsi.size());
  uint16_t id = 0;
  uint32_t type = 0, buffer = 0;
  // Stream ID, stream type and buffer size follow from the media type alone. The stored
  // bufferSizeDB is written only for "odsm", and an unlisted media type leaves all three at zero.
  switch (mediaType) {
    case T("vide"): id = 32; type = 4; buffer = 81920; break;
    case T("soun"): id = 64; type = 5; buffer = 1536; break;
    case T("odsm"): id = 2; type = 1; buffer = bufferSizeDB; break;
    case T("sdsm"): id = 1; type = 3; buffer = 3; break;
    default: break;
  }
  const bool av = mediaType == T("vide") || mediaType == T("soun");
  if (p.psp && av) id = 0;
  if (av) {
    const uint32_t fallback = mediaType == T("vide") ? 192000 : 128000;
    // The defaults go into the fields themselves, so after a write the object reports these rates
    // too. A rate that is already nonzero is kept.
    if (!maxBitrate) maxBitrate = fallback;
    if (!avgBitrate) avgBitrate = fallback;
  }
  // From here on each step runs only while r is still 0, so the first failure skips the remaining
  // writes and is what the caller gets.
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU8(s, 0x03);
  // Counts all that follows inside the ES descriptor: 3 bytes of ID and flags, 5 + 13 for the
  // decoder configuration, 5 + n for the specific info and 3 for the sync layer. The inner length,
  // n + 18, is the 13 fixed bytes plus 5 + n.
  if (!r) r = WriteExpandableLength(this, s, n + 29);
  if (!r) r = WriteU16(s, id);
  if (!r) r = WriteU8(s, p.psp ? 0 : 0x10);
  if (!r) r = WriteU8(s, 0x04);
  if (!r) r = WriteExpandableLength(this, s, n + 18);
  if (!r) r = WriteU8(s, objectTypeIndication);
  // The stream type fills the upper six bits, then comes the upstream bit, left 0, and a reserved
  // bit that is 1. Video gives 4 << 2 | 1 = 0x11 and audio 0x15. Read takes the byte apart the
  // same way.
  if (!r) r = WriteU8(s, uint8_t(type << 2 | 1));
  if (!r) r = WriteU24(s, buffer);
  if (!r) r = WriteU32(s, maxBitrate);
  if (!r) r = WriteU32(s, avgBitrate);
  if (!r) r = WriteU8(s, 0x05);
  if (!r) r = WriteExpandableLength(this, s, n);
  if (!r && n) r = WriteBytes(s, dsi.data(), n);
  if (!r) r = WriteU8(s, 0x06);
  if (!r) r = WriteU8(s, 0x01);
  if (!r) r = WriteU8(s, 0x02);
  return r ? r : EndWrite();
}

// Walks the nested descriptors in stream order, keeps the decoder configuration in dsi and then
// derives the stream properties from it. In the chained conditions the first nonzero r stops the
// chain and is returned, so need() must stand before the read that it guards.
int CMP4ESDAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (r) return r;
  // Every field is read from within the box: a descriptor promising more is malformed.
  auto need = [&](uint64_t n) { return Left() >= n ? 0 : kMP4ReadMismatch; };
  uint8_t tag = 0;
  if ((r = need(1)) || (r = ReadU8(s, &tag))) return r;
  if (tag != 0x03) {
    // Without an ES descriptor only two bytes are skipped, and the decoder configuration is
    // expected right behind them. The ES fields then keep their earlier values.
    if ((r = need(2)) || (r = Skip(s, 2))) return r;
  } else {
    uint32_t length = 0;
    if ((r = ReadExpandableLength(this, s, &length))) return r;
    if (length < 20) return kMP4ReadMismatch;
    uint8_t flags = 0;
    if ((r = need(3)) || (r = ReadU16(s, &esId)) || (r = ReadU8(s, &flags))) return r;
    streamPriority = flags & 0x1F;
    // The optional fields have a fixed order: the dependency ID (0x80), the URL (0x40), then the
    // clock reference ID (0x20). Testing the flags in another order would misread the bytes when
    // several are set.
    if ((flags & 0x80) && ((r = need(2)) || (r = ReadU16(s, &dependsOnEsId)))) return r;
    if (flags & 0x40) {
      uint8_t urlLength = 0;
      if ((r = need(1)) || (r = ReadU8(s, &urlLength)) || (r = need(urlLength)) || (r = Skip(s, urlLength))) return r;
    }
    if ((flags & 0x20) && ((r = need(2)) || (r = ReadU16(s, &ocrEsId)))) return r;
  }
  uint32_t length = 0, word = 0;
  uint8_t kind = 0;
  if ((r = need(1)) || (r = ReadU8(s, &tag)) || (r = ReadExpandableLength(this, s, &length))) return r;
  if ((r = need(13)) || (r = ReadU8(s, &objectTypeIndication)) || (r = ReadU8(s, &kind)) || (r = ReadU24(s, &bufferSizeDB)) ||
      (r = ReadU32(s, &maxBitrate)) || (r = ReadU32(s, &avgBitrate)))
    return r;
  streamType = kind >> 2;
  upStream = (kind >> 1) & 1;
  // Clearing first means that a box without specific info ends up with an empty configuration and
  // not the one from an earlier read or SetConfig.
  dsi.clear();
  // Only a DecoderSpecificInfo (tag 5) inside the decoder configuration is the configuration:
  // without one, the next descriptor is the sync layer's.
  if (length > 13 && Left() > 0) {
    if ((r = ReadU8(s, &tag)) || (r = ReadExpandableLength(this, s, &word))) return r;
    if (tag == 0x05) {
      if ((r = need(word))) return r;
      dsi.assign(word, 0);
      if (word && (r = ReadChecked(s, dsi.data(), word))) return r;
    }
  }
  // The sync layer descriptor and any further ones are not interpreted. They are skipped so that
  // the stream stands at the end of the box before the configuration is parsed.
  if ((r = Skip(s, Left()))) return r;
  switch (objectTypeIndication) {
    case 0x20:
      // A configuration that opens with the start code 00 00 00 01 is kept as it is and not given
      // to ParseVisual, which would fail the whole read if it found no header it knows.
      if (dsi.size() >= 4 && dsi[0] == 0 && dsi[1] == 0 && dsi[2] == 0 && dsi[3] == 1) return 0;
      return ParseVisual();
    case 0x40: case 0x66: case 0x67: case 0x68:
      // ParseAudioSpecific needs 5 + 4 + 4 = 13 bits, so a configuration of fewer than two bytes
      // is accepted without deriving a rate or channel count.
      return dsi.size() > 1 ? ParseAudioSpecific() : 0;
    default: return 0;
  }
}

// Write-side counterpart of Read: stores the padded configuration, then picks a parser by object
// type and, for sound, by audioKind. A null config leaves dsi as it was, and the parsers then work
// on that. Object types 0x20 and 0x61 are tested before the media type, so they are parsed for any
// media.
int CMP4ESDAtom::SetConfig(const uint8_t* config, uint32_t size, uint32_t media, uint8_t oti, uint32_t audioKind,
                           uint32_t) {
  mediaType = media;
  objectTypeIndication = oti;
  if (config) dsi = Padded(config, size);
  if (oti == 0x20) {
    if (dsi.size() >= 4 && WordBE(dsi, 0) == 0x01000000) return 0;
    return ParseVisual();
  }
  if (oti == 0x61) return ParseMpeg2Video();
  if (media != T("soun")) return 0;
  // Object type 0x40 covers two cases here: with audioKind "aac " it falls through to ParseAac,
  // with any other kind the configuration is read as a block of words by ParsePcm.
  if (oti == 0x40 && audioKind != T("aac ")) {
    ParsePcm(audioKind);
    return 0;
  }
  if (oti == 0x69 || oti == 0x6B) {
    ParseMpegAudio();
    return 0;
  }
  return ParseAac();
}

// Hands out a pointer into dsi, not a copy: it holds only until dsi is next changed. With no
// configuration the result is 0 and *out is not touched.
uint32_t CMP4ESDAtom::GetDecoderConfig(const uint8_t** out) const {
  if (dsi.empty()) return 0;
  *out = dsi.data();
  return uint32_t(dsi.size());
}

int CMP4ESDAtom::ParseVisual() {
  // Only the first 128 bytes are examined. The zeroed block gives the parser a fixed length
  // whatever the size of dsi, with eight more zero bytes behind the range it is told about.
  uint8_t block[128 + 8] = {};
  if (!dsi.empty()) std::memcpy(block, dsi.data(), std::min<size_t>(dsi.size(), 128));
  SPL_MPEG4::MPEG4Parser parser(4, 8);
  parser.SetData(block, 128);
  bool found = false;
  // Tries each unit the parser finds first as a sequence start, then as an object layer. If
  // several match, the last one wins, and if none does the configuration is rejected.
  while (const uint8_t* p = parser.FindNext()) {
    const uint32_t left = uint32_t(block + 128 - p);
    SPL_MPEG4::MPEG4HdrVisObjSeqStart vos;
    SPL_MPEG4::MPEG4HdrVidObjLayer vol;
    if (vos.Parse(p, left)) {
      profileCode = vos.profile_and_level_indication;
      found = true;
    } else if (vol.Parse(p, left)) {
      found = true;
      width = vol.video_object_layer_width;
      height = vol.video_object_layer_height;
      switch (vol.aspect_ratio_info) {
        case 2: aspectX = 12; aspectY = 11; break;
        case 3: aspectX = 10; aspectY = 11; break;
        case 4: aspectX = 16; aspectY = 11; break;
        case 5: aspectX = 40; aspectY = 33; break;
        case 15: aspectX = vol.par_width; aspectY = vol.par_height; break;
        default: aspectX = aspectY = 1; break;
      }
      interlaced = vol.interlaced;
      const uint32_t res = vol.vop_time_increment_resolution;
      if (vol.fixed_vop_rate && vol.fixed_vop_time_increment) {
        // For video, sampleRate holds the frame rate in thousandths: a resolution of 30000 with a
        // fixed increment of 1001 gives 29970.
        sampleRate = uint32_t(double(res) / vol.fixed_vop_time_increment * 1000.0);
      } else {
        // Without a fixed increment the clock resolution itself is taken as the frame rate. The
        // values near 30 and 60 are mapped to the NTSC rates, and others are scaled, so 24 gives
        // 24000.
        switch (res) {
          case 15: sampleRate = 15000; break;
          case 25: sampleRate = 25000; break;
          case 30: case 2997: case 3000: case 30000: sampleRate = 29970; break;
          case 60000: sampleRate = 59940; break;
          default: sampleRate = res * 1000; break;
        }
      }
    }
  }
  return found ? 0 : kMP4ReadMismatch;
}

int CMP4ESDAtom::ParseMpeg2Video() {
  SPL_VES::VESSeqHdr seq;
  SPL_VES::VESSeqExt ext;
  SPL_VES::VESPictureHdr pic;
  uint32_t buffers = 0;
  const uint32_t n = uint32_t(dsi.size());
  // Tries the parsers at every byte offset, as the headers may start anywhere. IsValid() makes the
  // first header of each kind count and the later ones be ignored. As i rises by one and the loop
  // ends with four bytes left, n - i can't wrap.
  for (uint32_t i = 0; n - i > 4; ++i) {
    const uint8_t* p = dsi.data() + i;
    if (!seq.IsValid() && seq.Parse(p, n - i, true)) {
      width = seq.horizontal_size_value;
      height = seq.vertical_size_value;
      switch (seq.aspect_ratio_information) {
        case 2: aspectX = 3; aspectY = 4; break;
        case 3: aspectX = 9; aspectY = 16; break;
        case 4: aspectX = 1; aspectY = 2; break;
        default: aspectX = aspectY = 1; break;
      }
      sampleRate = uint32_t(seq.frameRate * 1000.0);
      buffers += seq.vbv_buffer_size_value;
    }
    if (!ext.IsValid() && ext.Parse(p, n - i, true)) {
      profileCode = uint8_t(ext.profile);
      levelCode = uint8_t(ext.level);
      // The extension holds the bits above the ten of the sequence header, hence the factor 1024.
      // The sum is in units of 2048 bytes, so a header value of 112 without an extension gives a
      // bufferSizeDB of 229376.
      buffers += uint32_t(ext.vbv_buffer_size_extension) * 1024;
    }
    if (!pic.IsValid()) pic.Parse(p, n - i);
  }
  const uint32_t vbvDelay = pic.IsValid() ? pic.vbv_delay : 0;
  maxBitrate = seq.IsValid() ? seq.bit_rate_value * 400 : 0;
  // A delay of 65535 marks a variable rate, for which the average is left at 0. Without a picture
  // header the delay counts as 0, so the average equals the maximum.
  avgBitrate = vbvDelay < 65535 ? maxBitrate : 0;
  bufferSizeDB = buffers * 2048;
  return seq.IsValid() || ext.IsValid() ? 0 : kMP4NotFound;
}

void CMP4ESDAtom::ParsePcm(uint32_t audioKind) {
  if (dsi.empty()) {
    channelCount = 2;
    sampleRate = 48000;
    bitsPerSample = 16;
    return;
  }
  const bool lpcm = audioKind == T("lpcm");
  // The configuration is a row of little-endian words whose layout depends on the kind: the
  // channel count is word 7 for "lpcm" and word 2 otherwise, the sample size word 6 or 4. The rate
  // is word 3 in both.
  channelCount = WordLE(dsi, lpcm ? 7 : 2, 2);
  sampleRate = WordLE(dsi, 3, 48000);
  bitsPerSample = WordLE(dsi, lpcm ? 6 : 4, 16);
}

void CMP4ESDAtom::ParseMpegAudio() {
  // Covers words 1 and 2, which WordBE reads unchecked. A shorter configuration leaves the rate
  // and channel count unchanged.
  if (dsi.size() < 12) return;
  const uint32_t mode = WordBE(dsi, 1);
  sampleRate = WordBE(dsi, 2);
  if (mode <= 2) channelCount = 2;
  else if (mode == 3) channelCount = 1;
}

int CMP4ESDAtom::ParseAac() {
  SPL_AAC::AACHdr adts;
  if (adts.Parse(dsi.data(), uint32_t(dsi.size()))) {
    const uint32_t channels = adts.channel_configuration < 7 ? adts.channel_configuration : 2;
    const uint32_t aot = adts.profile + 1;
    // Replaces an ADTS header by the two-byte configuration that ParseAudioSpecific and the file
    // need: five bits of object type, four of rate index, four of channels. Profile 1, index 4 and
    // two channels give 0x12 0x10. Data that doesn't parse as ADTS is taken to be in that form
    // already.
    dsi = {uint8_t(aot << 3 | adts.sampling_frequency_index >> 1),
           uint8_t((adts.sampling_frequency_index & 1) << 7 | channels << 3)};
  }
  return ParseAudioSpecific();
}

int CMP4ESDAtom::ParseAudioSpecific() {
  SPL::BitstreamReader br(0);
  br.Init(dsi.data(), uint32_t(dsi.size()));
  br.Read(5);
  sampleRate = kAacRates[br.Read(4)];
  channelCount = br.Read(4);
  return 0;
}

// --- d263, damr ---------------------------------------------------------------------------
int CMP4PayloadAtom::StorePadded(const uint8_t* config, uint32_t size) {
  if (!config) return kMP4NoMemory;
  payload = Padded(config, size);
  return 0;
}

uint32_t CMP4PayloadAtom::GetDecoderConfig(const uint8_t** out) const {
  if (payload.empty()) return 0;
  *out = payload.data();
  return uint32_t(payload.size());
}

// Takes the length from Body(), as Write does, so that the declared size and the bytes written
// agree.
int CMP4PayloadAtom::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  AddSize(Body().size());
  return 0;
}

int CMP4PayloadAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  if (!r && !Body().empty()) r = WriteBytes(s, Body().data(), Body().size());
  return r ? r : EndWrite();
}

int CMP4PayloadAtom::Read(CMP4BaseStream* s) {
  int r = ReadRest(s, &payload);
  return r ? r : EndRead();
}

int CH263SpecificBoxAtom::SetConfig(const uint8_t* config, uint32_t size) {
  int r = StorePadded(config, size);
  if (r) return r;
  SPL::BitstreamReader br(0);
  br.Init(payload.data(), size);
  br.Read(32);
  level = br.Read(32);
  br.Read(32);
  width = br.Read(32);
  height = br.Read(32);
  // As for video in esds, timeScale is a frame rate in thousandths, here chosen by level: 14.985,
  // 59.94 or by default 29.97 frames per second.
  switch (level) {
    case 10: case 45: timeScale = 14985; break;
    case 50: case 60: case 70: timeScale = 59940; break;
    default: timeScale = 29970; break;
  }
  return 0;
}

// --- avcC ---------------------------------------------------------------------------------
int CH264SpecificBoxAtom::ParseSps(const uint8_t* annexB, uint32_t size) {
  SPL_H264::H264HdrSeqParSet sps;
  sps.Parse(annexB, size);  // an unparsable set leaves the fields of an empty one
  profile = sps.profile_idc;
  constraintFlags[0] = sps.constraint_set0_flag;
  constraintFlags[1] = sps.constraint_set1_flag;
  constraintFlags[2] = sps.constraint_set2_flag;
  level = sps.level_idc;
  // Products in 64 bits: the set's fields come from the data and may be anything.
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const int64_t w = (int64_t(sps.pic_width_in_mbs_minus1) + 1) * 16;
  // Without frame_mbs_only_flag a map unit spans two macroblock rows, so 34 units of 32 lines and
  // 68 units of 16 both give 1088. The vertical crop unit doubles likewise, from 2 to 4 lines.
  const int64_t h = (int64_t(sps.pic_height_in_map_units_minus1) + 1) * (sps.frame_mbs_only_flag ? 16 : 32);
  const int64_t c = sps.frame_mbs_only_flag ? 2 : 4;
  if (sps.frame_cropping_flag) {
    cropLeft = clamp(2 * int64_t(sps.frame_crop_left_offset));
    cropRight = clamp(w - 2 * int64_t(sps.frame_crop_right_offset));
    cropTop = clamp(c * int64_t(sps.frame_crop_top_offset));
    // Right and bottom are stored as edge positions, not as amounts cut off: a height of 1088 with
    // an offset of 4 in units of 2 gives 1080.
    cropBottom = clamp(h - c * int64_t(sps.frame_crop_bottom_offset));
  } else {
    cropLeft = cropTop = 0;
    cropRight = clamp(w);
    cropBottom = clamp(h);
  }
  aspectX = uint16_t(sps.vui.sar_width);
  aspectY = uint16_t(sps.vui.sar_height);
  const uint32_t d = sps.GetFrameDuration();
  const double ticks = d ? 10000000.0 / d * 1000.0 : 0.0;
  // Converting a double that is too large for uint32_t is undefined, so such a rate becomes 0. A
  // duration of 400000 gives 25000, which the next line halves to 12500 unless the profile is
  // enabled.
  timeScale = ticks < 4294967295.0 ? uint32_t(ticks) : 0;
  if (!Profile().enabled) timeScale >>= 1;
  return 0;
}

// Accepts the parameter sets in two forms, Annex B with four-byte start codes for "h264" and
// 16-bit length prefixes for other codecs. Both are reduced to one sequence and one picture set,
// from which the avcC record is built.
int CH264SpecificBoxAtom::SetConfig(uint32_t codec, const uint8_t* config, uint32_t size) {
  if (!config) return kMP4NoMemory;
  const uint8_t* sps = nullptr;
  const uint8_t* pps = nullptr;
  uint32_t spsLength = 0, ppsLength = 0;
  if (codec == T("h264")) {
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    if (size < 8 || std::memcmp(config, kStart, 4) != 0) return kMP4Malformed;
    uint32_t end = 4;
    while (end + 4 <= size && std::memcmp(config + end, kStart, 4) != 0) ++end;
    if (end + 4 > size) return kMP4Malformed;  // no second start code: no picture set
    sps = config + 4;
    spsLength = end - 4;
    pps = config + end + 4;
    ppsLength = size - end - 4;
  } else {
    if (size < 2) return kMP4Malformed;
    spsLength = uint32_t(config[0]) << 8 | config[1];
    // Must pass before the picture set's length is read, since that length lies directly behind
    // the sequence set.
    if (uint64_t(spsLength) + 4 > size) return kMP4Malformed;
    ppsLength = uint32_t(config[2 + spsLength]) << 8 | config[3 + spsLength];
    if (uint64_t(spsLength) + 4 + ppsLength > size) return kMP4Malformed;
    sps = config + 2;
    pps = config + 4 + spsLength;
  }
  if (spsLength > 0xFFFF || ppsLength > 0xFFFF) return kMP4Malformed;
  std::vector<uint8_t> annexB = {0, 0, 0, 1};
  annexB.insert(annexB.end(), sps, sps + spsLength);
  // Has to run before the record is built, because it sets the profile and level that go into its
  // header.
  ParseSps(annexB.data(), uint32_t(annexB.size()));
  std::vector<uint8_t> rec;
  rec.reserve(11 + spsLength + ppsLength);
  // 0xFF is six reserved one bits with a length size of 3 + 1 = 4 bytes, and 0xE1 is three
  // reserved one bits with a count of one sequence set.
  rec = {1, profile, 0, level, 0xFF, 0xE1, uint8_t(spsLength >> 8), uint8_t(spsLength)};
  rec.insert(rec.end(), sps, sps + spsLength);
  rec.push_back(1);
  rec.push_back(uint8_t(ppsLength >> 8));
  rec.push_back(uint8_t(ppsLength));
  rec.insert(rec.end(), pps, pps + ppsLength);
  configurationVersion = 1;
  lengthSizeMinusOne = 3;
  payload = rec;
  record_ = std::move(rec);
  return 0;
}

int CH264SpecificBoxAtom::Read(CMP4BaseStream* s) {
  int r = ReadRest(s, &record_);
  if (r) return r;
  const std::vector<uint8_t>& b = record_;
  if (b.size() < 8) return kMP4Malformed;
  configurationVersion = b[0];
  profile = b[1];
  compatibility = b[2];
  level = b[3];
  lengthSizeMinusOne = b[4] & 3;
  const uint32_t spsLength = uint32_t(b[6]) << 8 | b[7];
  // The extra 3 bytes are the count and length of the picture set, read just below. Only the first
  // set of each kind is used.
  if (8 + uint64_t(spsLength) + 3 > b.size()) return kMP4Malformed;
  const uint32_t ppsLength = uint32_t(b[9 + spsLength]) << 8 | b[10 + spsLength];
  if (11 + uint64_t(spsLength) + ppsLength > b.size()) return kMP4Malformed;
  const uint8_t* sps = b.data() + 8;
  const uint8_t* pps = b.data() + 11 + spsLength;
  std::vector<uint8_t> annexB = {0, 0, 0, 1};
  annexB.insert(annexB.end(), sps, sps + spsLength);
  annexB.insert(annexB.end(), {0, 0, 0, 1});
  annexB.insert(annexB.end(), pps, pps + ppsLength);
  // The caller gets the sets either with start codes or with 16-bit length prefixes, the latter
  // being the form SetConfig takes for codecs other than "h264". The record as read stays in
  // record_.
  if (Profile().readAvc1) {
    payload = annexB;
  } else {
    payload = {uint8_t(spsLength >> 8), uint8_t(spsLength)};
    payload.insert(payload.end(), sps, sps + spsLength);
    payload.push_back(uint8_t(ppsLength >> 8));
    payload.push_back(uint8_t(ppsLength));
    payload.insert(payload.end(), pps, pps + ppsLength);
  }
  // ParseSps overwrites both fields, so the values from the record's header are saved and put
  // back: they take precedence over those in the sequence set.
  const uint8_t keepProfile = profile, keepLevel = level;
  ParseSps(annexB.data(), uint32_t(annexB.size()));
  profile = keepProfile;
  level = keepLevel;
  return 0;
}

// --- Motion JPEG 2000 ---------------------------------------------------------------------
int CMJ2ImageHeaderAtom::Read(CMP4BaseStream* s) {
  int r = 0;
  // The fields are read in three groups by width. After a failure the loops run on without
  // reading, and the first error is returned.
  for (auto& v : value16)
    if (!r) r = ReadU16(s, &v);
  for (auto& v : value32)
    if (!r) r = ReadU32(s, &v);
  for (auto& v : value8)
    if (!r) r = ReadU8(s, &v);
  if (r) return r;
  return Skip(s, Left());
}

int CMJ2SpecificBoxAtom::Read(CMP4BaseStream* s) {
  while (bytesRead_ < DeclaredSize()) {
    CMP4BaseAtom header(0, profile_);
    int r = header.Read(s);
    // Running out of data is an error here, since the declared size promised another child box.
    if (r == kStreamEndOfData) return kMP4ReadMismatch;
    if (r < 0) return r;
    if (header.GetSize() > DeclaredSize() - bytesRead_) return kMP4Malformed;
    if (header.GetType() == T("ihdr")) {
      auto ihdr = std::make_unique<CMJ2ImageHeaderAtom>(header, 0);
      if (ihdr->GetSize() < 22) return kMP4Malformed;
      if ((r = ihdr->Read(s)) < 0) return r;
      imageHeader = std::move(ihdr);
      // The child counted its bytes on its own, so the parent has to add them, or the loop would
      // run past the end of this box. In the other branch only the header is added, because
      // Skip(s, Left()) consumes the remainder itself.
      bytesRead_ += header.GetSize();
    } else {
      // The image header comes first; whatever follows ends the parse.
      bytesRead_ += header.GetBytesRead();
      if ((r = Skip(s, Left()))) return r;
    }
  }
  return EndRead();
}
