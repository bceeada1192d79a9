// The sample description box: entries written and parsed, the entry and codec box chosen for
// a codec, and the track values the codec box gives (time scale, configuration bytes).
#include <cstring>
#include <numeric>

#include "mp4_sample_description.h"

namespace {
// The array reference takes only a literal of exactly four characters plus its terminator, so a
// code of the wrong length does not compile. Being constexpr, it can serve as a case label.
constexpr uint32_t T(const char (&t)[5]) { return MP4FourCC(t); }

uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Each byte is widened before its shift: an unwidened byte of 0x80 or more shifted by 24 would run
// into the sign bit of int.
uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// 16.16 fixed point to float: 0xAC440000 gives 44100.0 and 0x00018000 gives 1.5.
float Fixed16(uint32_t v) { return float(v >> 16) + float(v & 0xFFFF) / 65536.0f; }

// The pixel aspect box's spacings (32-bit) as the entry's 16-bit ones, reduced; a ratio that
// does not fit or has a zero term leaves the entry's values.
void PixelSpacing(uint32_t h, uint32_t v, MP4SampleEntry* e) {
  // This test comes before the divisions: with both terms zero the gcd is zero as well.
  if (!h || !v) return;
  // Reducing first lets large equivalent terms fit: 80000 and 60000 share 20000 and become 4 and
  // 3.
  const uint32_t g = std::gcd(h, v);
  h /= g;
  v /= g;
  // Both terms are tested before either is stored, so the entry never holds half of a new ratio.
  // 65537 to 65536 cannot be reduced and is dropped.
  if (h > 0xFFFF || v > 0xFFFF) return;
  e->aspectX = uint16_t(h);
  e->aspectY = uint16_t(v);
}

// The ISO iPod extension written after an avcC box in the iPod profile.
constexpr uint32_t kIpodUuid[4] = {0x6B6840F2, 0x5F244FC5, 0xBA39A51B, 0xCF0323F3};

// Used for entries built from a codec. For a parsed entry, ParseCodecBox takes the stream type
// from the esds box itself.
uint32_t StreamTypeOf(uint32_t mediaType) {
  switch (mediaType) {
    case T("vide"): return 4;
    case T("soun"): return 5;
    case T("odsm"): return 1;
    case T("sdsm"): return 3;
    default: return 0;
  }
}
}  // namespace

// CalculateSize and Write both choose the box here, so the size announced and the bytes written
// agree. The pointer is borrowed: the member keeps ownership, and SetEntry may replace or drop the
// box. Null is a normal answer, as for an AVd1 entry.
CMP4BaseAtom* CMP4SampleDescriptionAtom::CodecBox() const {
  // A PCM entry carries no descriptor box: its 0x40 object type would name MPEG-4 audio and
  // readers would decode the samples as AAC. The box still gives the entry its values.
  if (esds && entryType == T("twos")) return nullptr;
  // The order matters only after parsing, when boxes of several kinds can be set; SetEntry drops
  // the kinds that do not fit its entry type.
  if (esds) return esds.get();
  if (avcC) return avcC.get();
  if (d263) return d263.get();
  if (damr) return damr.get();
  if (jp2h) return jp2h.get();
  return nullptr;
}

int CMP4SampleDescriptionAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  if (!body_.empty()) {  // a box read from a file writes back as read
    AddSize(body_.size());
    return 0;
  }
  // The 32-bit entry count that precedes the entries.
  AddSize(4);
  // 16 bytes are common to every entry: size, format, six zero bytes and the data reference index.
  // Visual fields add 70 and sound fields 20, giving the 86 and 36 bytes that ParseEntry expects
  // before any child box.
  for (size_t i = 0; i < entries_.size(); ++i) AddSize(16 + (mediaType == T("vide") ? 70 : mediaType == T("soun") ? 20 : 0));
  // One codec box is counted for the whole description, not one for each entry. That fits the
  // single entry SetEntry leaves, and Write emits the box once, after the entry loop.
  if (CMP4BaseAtom* box = CodecBox()) {
    int r = box->CalculateSize();
    if (r < 0) return r;
    AddSize(box->GetSize());
    // 28 bytes: size word, type word, four identifier words and one last word. Write emits exactly
    // these under the same condition, so the two must change together.
    if (box == avcC.get() && Profile().ipod) AddSize(28);
  }
  return 0;
}

// CalculateSize has to have run since the last change, because the codec box's stored size is used
// below. BuildEntry ends with that call.
int CMP4SampleDescriptionAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (r) return r;
  if (!body_.empty()) {
    r = WriteBytes(s, body_.data(), body_.size());
    return r ? r : EndWrite();
  }
  if ((r = WriteU32(s, entryCount_))) return r;
  // 16.16 fixed point of a whole value; a value no 32-bit word holds (negative, NaN, from a
  // damaged format block) is written as 0.
  auto fixed = [](float v) { return v >= 0.0f && v < 4294967296.0f ? uint32_t(v) << 16 : 0u; };
  for (const MP4SampleEntry& e : entries_) {
    static const uint8_t kZero[6] = {};
    // entrySize also covers the codec box written after the loop, not just the fields written
    // here.
    if ((r = WriteU32(s, e.entrySize)) || (r = WriteU32(s, e.format)) || (r = WriteBytes(s, kZero, 6)) ||
        (r = WriteU16(s, e.dataReferenceIndex)))
      return r;
    // The field order and widths mirror ParseEntry. The resolutions go out as 16.16, so 72.0
    // becomes 0x00480000.
    if (mediaType == T("vide")) {
      if ((r = WriteU16(s, e.preDefined1)) || (r = WriteU16(s, e.reserved1)) || (r = WriteU32(s, e.preDefined2)) ||
          (r = WriteU32(s, e.preDefined3)) || (r = WriteU32(s, e.preDefined4)) || (r = WriteU16(s, e.width)) ||
          (r = WriteU16(s, e.height)) || (r = WriteU32(s, fixed(e.horizResolution))) ||
          (r = WriteU32(s, fixed(e.vertResolution))) || (r = WriteU32(s, e.reserved2)) ||
          (r = WriteU16(s, e.frameCount)) || (r = WriteBytes(s, e.compressorName, 32)) || (r = WriteU16(s, e.depth)) ||
          (r = WriteU16(s, e.preDefined5)))
        return r;
    } else if (mediaType == T("soun")) {
      if ((r = WriteU16(s, e.preDefined1)) || (r = WriteU16(s, e.reserved1)) || (r = WriteU32(s, e.preDefined2)) ||
          (r = WriteU16(s, e.channelCount)) || (r = WriteU16(s, e.sampleSize)) || (r = WriteU16(s, e.preDefined6)) ||
          (r = WriteU16(s, e.reserved3)) || (r = WriteU32(s, fixed(e.rate))))
        return r;
    }
  }
  // The box lands directly behind the last entry's fields and so becomes that entry's child.
  if (CMP4BaseAtom* box = CodecBox()) {
    if ((r = box->Write(s)) < 0) return r;
    // The codec box writes itself to the stream, so its size is added here to this box's own byte
    // count.
    bytesWritten_ += box->GetSize();
    if (box == avcC.get() && Profile().ipod) {
      if ((r = WriteU32(s, 28)) || (r = WriteU32(s, T("uuid")))) return r;
      for (uint32_t w : kIpodUuid)
        if ((r = WriteU32(s, w))) return r;
      if ((r = WriteU32(s, 1))) return r;
    }
  }
  return EndWrite();
}

int CMP4SampleDescriptionAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (r) return r;
  // The payload is kept raw because the layout of an entry depends on the media type, which is not
  // known here. ParseEntries is given that type later.
  if ((r = ReadRest(s, &body_))) return r;
  return 0;
}

MP4SampleEntry* CMP4SampleDescriptionAtom::GetEntry(uint32_t n) {
  // Entries are numbered from 1, as sample description indexes are in MP4: with one entry, 1
  // returns it and 0 or 2 returns null. The pointer is lost when SetEntry or ParseEntries clears
  // the list.
  if (n == 0 || n > entries_.size()) return nullptr;
  return &entries_[n - 1];
}

// The codec box is preferred to the entry. An esds without a sample rate falls back to the first
// entry's rate, cut to a whole number; with no codec box at all the result is 0.
uint32_t CMP4SampleDescriptionAtom::GetTimeScale() const {
  if (avcC) return avcC->timeScale;
  if (esds) {
    if (esds->sampleRate) return esds->sampleRate;
    return entries_.empty() ? 0 : uint32_t(entries_[0].rate);
  }
  if (damr) return damr->timeScale;
  if (jp2h) return 25000;
  if (d263) return d263->timeScale;
  return 0;
}

// Changes only the first entry and does nothing without one. The field widths are fixed, so no new
// size calculation is needed. While body_ holds a read payload, Write emits that payload and not
// these values.
void CMP4SampleDescriptionAtom::SetRates(uint32_t rate, uint32_t secondRate) {
  if (entries_.empty()) return;
  entries_[0].rate = float(rate);
  if (Profile().psp) entries_[0].secondRate = float(secondRate);
}

// The way to give dimensions to entries for which BuildEntry has no source, such as mjp2 and AVd1.
void CMP4SampleDescriptionAtom::SetDimensions(uint16_t width, uint16_t height) {
  if (entries_.empty()) return;
  entries_[0].width = width;
  entries_[0].height = height;
}

// Asks the boxes directly and not through CodecBox, so a twos entry still yields the configuration
// of its unwritten esds. When none of these four boxes is set the result is 0 and *out is left
// untouched, so check the size before using the pointer.
uint32_t CMP4SampleDescriptionAtom::GetDecoderConfig(const uint8_t** out) const {
  if (esds) return esds->GetDecoderConfig(out);
  if (d263) return d263->GetDecoderConfig(out);
  if (damr) return damr->GetDecoderConfig(out);
  if (avcC) return avcC->GetDecoderConfig(out);
  return 0;
}

// --- entries for a codec --------------------------------------------------------------------
int CMP4SampleDescriptionAtom::SetEntry(uint32_t codec, const uint8_t* config, uint32_t configSize, uint32_t mode) {
  // The box is built and configured in a local and moved into the members only on success, so a
  // refused configuration leaves the current description as it was. The other cases that take a
  // configuration follow the same pattern.
  auto makeEsds = [&](uint32_t media, uint32_t entry, uint8_t oti, uint32_t audioKind) {
    auto box = std::make_unique<CMP4ESDAtom>(profile_);
    int r = box->SetConfig(config, configSize, media, oti, audioKind, 0);
    if (r < 0) return r;
    mediaType = media;
    entryType = entry;
    esds = std::move(box);
    return r;
  };
  int r = 0;
  switch (codec) {
    case T("mp4 "): r = makeEsds(T("vide"), T("mp4v"), 0x20, 0); break;
    case T("mpg2"): r = makeEsds(T("vide"), T("mp4v"), 0x61, 0); break;
    case T("aac "): r = makeEsds(T("soun"), T("mp4a"), 0x40, T("aac ")); break;
    case T("mp3 "): r = makeEsds(T("soun"), T("mp4a"), 0x6B, 0); break;
    // The esds is made here only as a source of values: BuildEntry takes channels, sample size and
    // rate from it, and CodecBox keeps it out of the file.
    case T("twos"): r = makeEsds(T("soun"), T("twos"), 0x40, mode == 1 ? T("lpcm") : 0); break;
    case T("odsm"): r = makeEsds(T("odsm"), T("mp4s"), 1, 0); break;
    case T("sdsm"):
    case T("bifs"): r = makeEsds(T("sdsm"), T("mp4s"), 2, 0); break;
    case T("h263"): {
      auto box = std::make_unique<CH263SpecificBoxAtom>(profile_);
      // A mode not listed keeps the time scale the box was constructed with. BuildEntry copies the
      // result into the entry's rate.
      switch (mode) {
        case 10: case 45: box->timeScale = 14985; break;
        case 20: case 30: case 40: box->timeScale = 29970; break;
        case 50: case 60: case 70: box->timeScale = 59940; break;
        default: break;
      }
      if ((r = box->SetConfig(config, configSize)) < 0) return r;
      mediaType = T("vide");
      entryType = T("s263");
      d263 = std::move(box);
      break;
    }
    case T("amr "): {
      auto box = std::make_unique<CAMRSpecificBoxAtom>(profile_);
      if ((r = box->SetConfig(config, configSize)) < 0) return r;
      // Mode 2 is wideband: 16000 with sawb. Any other mode gives 8000 with samr. Time scale and
      // entry type must stay paired, since BuildEntry takes the entry's rate from this value.
      box->timeScale = mode == 2 ? 16000 : 8000;
      mediaType = T("soun");
      entryType = mode == 2 ? T("sawb") : T("samr");
      damr = std::move(box);
      break;
    }
    case T("avc "):
    case T("h264"): {
      auto box = std::make_unique<CH264SpecificBoxAtom>(profile_);
      if ((r = box->SetConfig(codec, config, configSize)) < 0) return r;
      mediaType = T("vide");
      entryType = T("avc1");
      avcC = std::move(box);
      break;
    }
    case T("jp2c"):
      // Neither the configuration nor the mode is used for this codec.
      jp2h = std::make_unique<CMJ2SpecificBoxAtom>(profile_);
      mediaType = T("vide");
      entryType = T("mjp2");  // the Motion JPEG 2000 visual sample entry
      break;
    case T("AVd1"):
      // DV frames: a visual entry of that type without a codec box of its own.
      mediaType = T("vide");
      entryType = T("AVd1");
      break;
    default: break;
  }
  // On failure nothing below runs, so the earlier entries and any read payload survive.
  if (r < 0) return r;
  // The new codec box is the only one.
  if (esds && entryType != T("mp4v") && entryType != T("mp4a") && entryType != T("twos") && entryType != T("mp4s")) esds.reset();
  // A leftover box would do harm, because CodecBox and BuildEntry pick by presence. Going from AMR
  // to H.263, for instance, a damr left behind would supply the time scale in GetTimeScale.
  if (d263 && entryType != T("s263")) d263.reset();
  if (damr && entryType != T("samr") && entryType != T("sawb")) damr.reset();
  if (avcC && entryType != T("avc1")) avcC.reset();
  if (jp2h && entryType != T("mjp2")) jp2h.reset();
  // The read payload must go before BuildEntry runs: while it is there, CalculateSize counts it
  // and Write emits it in place of the new entry.
  body_.clear();
  entries_.clear();
  entryCount_ = 0;
  int b = BuildEntry();
  // A value above zero from the box's SetConfig is passed on to the caller; an error from
  // BuildEntry takes precedence.
  return b < 0 ? b : r;
}

// Appends one entry drawn from the codec box. It relies on SetEntry having set the types, dropped
// unfitting boxes and emptied the list.
int CMP4SampleDescriptionAtom::BuildEntry() {
  MP4SampleEntry e;
  e.format = entryType;
  e.dataReferenceIndex = 1;
  const bool psp = Profile().psp != 0;
  if (mediaType == T("vide")) {
    if (avcC) {
      // Right and bottom are exclusive edges, so the difference is the size: 0 and 1920 give 1920.
      // Subtracting in 64 bits keeps extreme 32-bit edges from overflowing.
      e.width = uint16_t(int64_t(avcC->cropRight) - avcC->cropLeft);
      e.height = uint16_t(int64_t(avcC->cropBottom) - avcC->cropTop);
      e.profile = avcC->profile;
      e.level = avcC->level;
      e.aspectX = avcC->aspectX;
      e.aspectY = avcC->aspectY;
      avcC->GetCropRect(e.rect);
    } else if (esds) {
      e.width = uint16_t(esds->width);
      e.height = uint16_t(esds->height);
      e.profile = esds->profileCode;
      e.level = esds->levelCode;
      e.aspectX = esds->aspectX;
      e.aspectY = esds->aspectY;
      esds->GetRect(e.rect);
    } else if (d263) {
      e.width = uint16_t(d263->width);
      e.height = uint16_t(d263->height);
      e.aspectX = e.aspectY = 1;
    }
    e.horizResolution = 72.0f;
    e.vertResolution = psp && avcC ? 96.0f : 72.0f;
    e.frameCount = 1;
    e.depth = 24;
    // The 16-bit form of -1, which the ISO format prescribes for this field.
    e.preDefined5 = 0xFFFF;
    if (avcC) {
      e.rate = psp ? 30000.0f : float(avcC->timeScale);
      static const char kName[] = "AVC Coding";
      // The name field is a length byte followed by the characters: here 10, then "AVC Coding".
      // The field has 32 bytes, so a name can have at most 31.
      e.compressorName[0] = uint8_t(sizeof kName - 1);
      std::memcpy(e.compressorName + 1, kName, sizeof kName - 1);
    } else if (esds) {
      e.rate = float(esds->sampleRate);
    } else if (d263) {
      e.rate = float(d263->timeScale);
    }
  } else if (mediaType == T("soun")) {
    if (entryType == T("twos") && esds) {
      e.channelCount = uint16_t(esds->channelCount);
      e.sampleSize = uint16_t(esds->bitsPerSample);
      e.rate = float(esds->sampleRate);
    } else {
      // Apart from AMR, the fields hold the format's customary 2 channels of 16 bits whatever the
      // stream has. A mono AAC track also says 2 here; the descriptor carries the real count,
      // which ParseCodecBox prefers when reading.
      e.channelCount = damr ? 1 : 2;
      e.sampleSize = 16;
      e.rate = damr ? float(damr->timeScale) : esds ? float(esds->sampleRate) : 0.0f;
    }
  }
  if (esds) {
    e.objectTypeIndication = esds->objectTypeIndication;
    e.streamType = StreamTypeOf(mediaType);
  }
  entries_.push_back(e);
  ++entryCount_;
  // The size can be calculated only after the entry is in the list. Taking off 16 bytes (8 of box
  // header, 4 of version and flags, 4 of entry count) leaves the entry with its codec box: a twos
  // description of 52 bytes has an entry of 36. This holds only for a single entry.
  int r = CalculateSize();
  entries_.back().entrySize = uint32_t(GetSize() - 16);
  return r;
}

// --- entries of a read box --------------------------------------------------------------------
int CMP4SampleDescriptionAtom::ParseEntries(uint32_t media) {
  // Set first, because ParseEntry and ParseCodecBox choose the layout by it.
  mediaType = media;
  entries_.clear();
  entryCount_ = 0;
  const uint8_t* b = body_.data();
  const uint64_t n = body_.size();
  if (n < 4) return kMP4ReadMismatch;
  const uint32_t count = BE32(b);
  uint64_t pos = 4;
  // Every entry takes at least its 16-byte header: a count the body cannot hold is refused.
  if (uint64_t(count) * 16 > n - pos) return kMP4ReadMismatch;
  for (uint32_t i = 0; i < count; ++i) {
    // The count check above assumed minimal entries; larger ones may use up the body early, so the
    // rest is tested each time. pos never passes n, so the subtraction cannot wrap.
    if (n - pos < 16) return kMP4ReadMismatch;
    const uint32_t size = BE32(b + pos);
    // The size must cover the header and stay within the body, since ParseEntry reads up to size
    // without knowing where the body ends.
    if (size < 16 || size > n - pos) return kMP4Malformed;
    MP4SampleEntry e;
    int r = ParseEntry(b + pos, size, uint32_t(pos), &e);
    if (r < 0) return r;
    entries_.push_back(e);
    ++entryCount_;
    pos += size;
  }
  // An empty list leaves entryType as it was.
  if (!entries_.empty()) entryType = entries_[0].format;
  return 0;
}

int CMP4SampleDescriptionAtom::ParseEntry(const uint8_t* p, uint32_t size, uint32_t base, MP4SampleEntry* e) {
  e->entrySize = size;
  e->format = BE32(p + 4);
  e->dataReferenceIndex = BE16(p + 14);
  // Where the search for child boxes starts; it moves past the media fields read below. Other
  // media types have only the 16-byte header.
  uint32_t at = 16;
  if (mediaType == T("vide")) {
    if (size < 86) return kMP4Malformed;
    const uint8_t* v = p + 16;
    e->preDefined1 = BE16(v);
    e->reserved1 = BE16(v + 2);
    e->preDefined2 = BE32(v + 4);
    e->preDefined3 = BE32(v + 8);
    e->preDefined4 = BE32(v + 12);
    e->width = BE16(v + 16);
    e->height = BE16(v + 18);
    e->horizResolution = Fixed16(BE32(v + 20));
    e->vertResolution = Fixed16(BE32(v + 24));
    e->reserved2 = BE32(v + 28);
    e->frameCount = BE16(v + 32);
    std::memcpy(e->compressorName, v + 34, 32);
    e->depth = BE16(v + 66);
    e->preDefined5 = BE16(v + 68);
    at = 86;
  } else if (mediaType == T("soun")) {
    if (size < 36) return kMP4Malformed;
    const uint8_t* a = p + 16;
    // QuickTime keeps its sound version in the word stored here as preDefined1. It decides how
    // many extra fields precede the child boxes.
    e->soundVersion = e->preDefined1 = BE16(a);
    e->reserved1 = BE16(a + 2);
    e->preDefined2 = BE32(a + 4);
    e->channelCount = BE16(a + 8);
    e->sampleSize = BE16(a + 10);
    e->preDefined6 = BE16(a + 12);
    e->reserved3 = BE16(a + 14);
    e->rate = Fixed16(BE32(a + 16));
    at = 36;
    // Versions 1 and 2 count only if the entry is long enough for their fields; otherwise the
    // search starts at 36, as for version 0.
    if (e->soundVersion == 1 && size >= 52) {
      at = 52;  // four words of frame and byte counts
    } else if (e->soundVersion == 2 && size >= 72) {
      // QuickTime's version 2: the rate as a 64-bit float and the channel count follow.
      uint64_t bits = uint64_t(BE32(a + 24)) << 32 | BE32(a + 28);
      double rate = 0;
      // Copies the bit pattern into the double; a numeric conversion would give a different value.
      std::memcpy(&rate, &bits, sizeof rate);
      // NaN, zero, negative and huge rates fail this test, and the 16.16 rate read above stays.
      if (rate > 0 && rate < 1e7) e->rate = float(rate);
      e->channelCount = uint16_t(BE32(a + 32));
      e->sampleSize = uint16_t(BE32(a + 40));
      at = 72;
    }
  }
  e->rate = e->rate < 0 ? 0 : e->rate;
  // The codec box: scanned for by its type, as QuickTime entries nest it (wave).
  for (uint32_t q = at; q + 8 <= size;) {
    const uint32_t type = BE32(p + q + 4);
    const uint32_t boxSize = BE32(p + q);
    const bool known = type == T("esds") || type == T("avcC") || type == T("d263") || type == T("damr") ||
                       type == T("jp2h") || type == T("pasp") || type == T("chan");
    // Moving on by a single byte finds a box at any depth without parsing its parents: a wave box
    // is not in the list, so the search walks through its header to the esds inside. The size test
    // rejects chance matches that would leave the entry.
    if (!known || boxSize < 8 || boxSize > size - q) {
      ++q;
      continue;
    }
    if (type == T("pasp")) {
      // 16 bytes are the header and the two spacings. ParseCodecBox sets the same fields for esds
      // and avcC, so the box that comes later in the entry decides.
      if (boxSize >= 16) PixelSpacing(BE32(p + q + 8), BE32(p + q + 12), e);
    } else if (type != T("chan")) {
      int r = ParseCodecBox(p + q, boxSize, base + q, e);
      if (r < 0) return r;
    }
    // Skipping the whole box keeps its payload from being searched for types; for chan this is the
    // only effect. At least 8 bytes are passed, so the loop ends.
    q += boxSize;
  }
  return 0;
}

int CMP4SampleDescriptionAtom::ParseCodecBox(const uint8_t* p, uint32_t size, uint32_t base, MP4SampleEntry* e) {
  CMP4BaseStream s;
  s.AttachMemory(p, size);
  CMP4BaseAtom header(0, profile_);
  int r = header.Read(&s);
  if (r) return r < 0 ? r : kMP4ReadMismatch;
  // The offset counts from the start of body_. For the first entry at 4 and a 51-byte box at 36
  // within it, base is 40; an 8-byte header gives offset 48 and size 43.
  e->configOffset = base + uint32_t(header.GetBytesRead());
  e->configSize = size - uint32_t(header.GetBytesRead());
  switch (header.GetType()) {
    case T("esds"): {
      // The box takes over the header already read, and its Read continues from the same stream
      // position.
      auto box = std::make_unique<CMP4ESDAtom>(header, 0);
      box->mediaType = mediaType;
      if ((r = box->Read(&s)) < 0) return r;
      e->objectTypeIndication = box->objectTypeIndication;
      e->streamType = box->streamType;
      // Object type 0x61, the one SetEntry uses for mpg2, keeps the entry's own dimensions.
      if (e->format == T("mp4v") && box->objectTypeIndication != 0x61 && box->width && box->height) {
        e->width = uint16_t(box->width);
        e->height = uint16_t(box->height);
      }
      if (mediaType == T("soun")) {
        // The descriptor can only raise the rate: 48000 replaces an entry's 24000, but 24000 does
        // not replace 48000.
        if (box->sampleRate && float(box->sampleRate) >= e->rate) e->rate = float(box->sampleRate);
        if (box->channelCount) e->channelCount = uint16_t(box->channelCount);
      }
      e->aspectX = box->aspectX;
      e->aspectY = box->aspectY;
      // The first box of each kind is kept for the whole description, while every entry takes its
      // values from its own box.
      if (!esds) esds = std::move(box);
      break;
    }
    case T("avcC"): {
      auto box = std::make_unique<CH264SpecificBoxAtom>(header, 0);
      if ((r = box->Read(&s)) < 0) return r;
      e->profile = box->profile;
      e->compatibility = box->compatibility;
      e->level = box->level;
      const int64_t w = int64_t(box->cropRight) - box->cropLeft, h = int64_t(box->cropBottom) - box->cropTop;
      // The crop is accepted only if it is positive and no larger than the coded size: 1920x1080
      // replaces 1920x1088, and anything else leaves the entry's dimensions and rect.
      if (w > 0 && h > 0 && w <= e->width && h <= e->height) {
        e->width = uint16_t(w);
        e->height = uint16_t(h);
        box->GetCropRect(e->rect);
      }
      e->aspectX = box->aspectX;
      e->aspectY = box->aspectY;
      if (box->timeScale) e->rate = float(box->timeScale);
      // With this profile flag any entry holding an avcC is reported as avc1; ParseEntries then
      // copies that into entryType.
      if (Profile().readAvc1) e->format = T("avc1");
      if (!avcC) avcC = std::move(box);
      break;
    }
    case T("d263"): {
      // H.263, AMR and JPEG 2000 boxes change only the entry's configuration offset and size;
      // their other values are read from the kept box, as in GetTimeScale.
      auto box = std::make_unique<CH263SpecificBoxAtom>(header, 0);
      if ((r = box->Read(&s)) < 0) return r;
      if (!d263) d263 = std::move(box);
      break;
    }
    case T("damr"): {
      auto box = std::make_unique<CAMRSpecificBoxAtom>(header, 0);
      if ((r = box->Read(&s)) < 0) return r;
      if (!damr) damr = std::move(box);
      break;
    }
    case T("jp2h"): {
      auto box = std::make_unique<CMJ2SpecificBoxAtom>(header, 0);
      if ((r = box->Read(&s)) < 0) return r;
      if (!jp2h) jp2h = std::move(box);
      break;
    }
    default: break;
  }
  return 0;
}
