// Extended-type boxes, movie/track/media headers, handler, media information header and
// data reference boxes.
#include <cstring>
#include <ctime>

#include "mp4_boxes.h"
#include "win32/system.h"

namespace {
constexpr uint32_t kUnityMatrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
// 66 years with 17 leap days are 24107 days, times 86400 seconds.
constexpr uint64_t kSeconds1904To1970 = 2082844800ull;
const uint8_t kUserTypeTail[12] = {0x21, 0xD2, 0x4F, 0xCE, 0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};

}  // namespace

uint64_t MP4CurrentTime() {
  // Milliseconds are cut to whole seconds. In a zone two hours east of UTC the result is 7200 more
  // than the UTC time would give.
  time_t now = time_t(platform_wall_clock_ms() / 1000);
  struct tm local {};
  localtime_r(&now, &local);
  // Local wall-clock seconds: UTC plus the zone's offset east of UTC (daylight saving included).
  return uint64_t(int64_t(now) + int64_t(local.tm_gmtoff)) + kSeconds1904To1970;
}

void MP4HeaderTimes::SetNow() {
  creationTime64 = MP4CurrentTime();
  // The 32-bit fields hold the low half of the 64-bit ones, so both widths agree until the count
  // since 1904 passes 32 bits. The clock is read separately for creation and modification, so the
  // two may differ slightly.
  creationTime32 = uint32_t(creationTime64);
  modificationTime64 = MP4CurrentTime();
  modificationTime32 = uint32_t(modificationTime64);
}

// --- uuid ---------------------------------------------------------------------------------
void CMP4ExtendedAtom::SetUserType(uint32_t kind) {
  // The kind is stored even when it has no user type here, because CalculateSize and Write choose
  // the payload by it. For such a kind userType_ keeps its earlier value.
  kind_ = kind;
  const char* head = nullptr;
  if (kind == MP4FourCC("mpg4") || kind == MP4FourCC("h264")) head = "PROF";
  if (kind == MP4FourCC("trak") || kind == MP4FourCC("auth")) head = "USMT";
  if (!head) return;
  std::memcpy(userType_, head, 4);
  // The 16-byte user type is the four-letter head followed by the twelve bytes that both heads
  // share.
  std::memcpy(userType_ + 4, kUserTypeTail, 12);
}

void CMP4ExtendedAtom::SetFrameRate(uint32_t a, uint32_t b, uint32_t c) {
  // 16.16 frames per second; a rate past the field's range is held at its largest value.
  const double rate = c ? double(a) / double(c) * 65536.0 : 0.0;
  // The fraction is cut off: a = 30000 with c = 1001 gives 1964115, about 29.97 in 16.16. A zero c
  // gives rate 0 and avoids the division.
  frameRate_ = rate < 4294967295.0 ? uint32_t(rate) : 0xFFFFFFFFu;
  audioSampleRate_ = b;
}

int CMP4ExtendedAtom::SetTitle(const char* text, size_t length) {
  if (!text) return kMP4BadArgument;
  titleText_.assign(text, length);
  // The flag, not the length, tells CalculateSize that a title was given, so an empty title that
  // was set is not replaced by the default.
  titleSet_ = true;
  return 0;
}

int CMP4ExtendedAtom::SetDateText(const char* text, size_t length) {
  if (!text) return kMP4BadArgument;
  dateText_.assign(text, length);
  return 0;
}

// An entry: type, language, encoding 1, the text as UTF-16 big-endian, a zero terminator. The
// scratch buffer is sized for the text, so a long title cannot overrun it.
int CMP4ExtendedAtom::BuildEntry(uint32_t type, uint16_t language, const std::string& text, std::vector<uint8_t>* out) {
  CMP4BaseStream s;
  // Ten bytes cover the type, language, encoding and terminator; each character adds two. The text
  // "NULL" therefore makes an 18-byte entry.
  if (s.InitWriteBuffer(10 + 2 * uint64_t(text.size())) < 0) return kMP4NoMemory;
  s.WriteU32(type);
  s.WriteU16(language);
  s.WriteU16(1);
  // Each byte of the text becomes one 16-bit unit with a zero high byte; multi-byte sequences are
  // not combined.
  for (char c : text) {
    s.WriteU8(0);
    s.WriteU8(uint8_t(c));
  }
  s.WriteU16(0);
  // The bytes are copied out because the scratch stream ends with this method.
  out->assign(s.GetBuffer(), s.GetBuffer() + s.GetWrittenSize());
  return 0;
}

// For the "auth" kind this also builds the three entries that Write sends out, so it has to run
// before Write and again after a change to the title or date.
int CMP4ExtendedAtom::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  if (kind_ == MP4FourCC("mpg4") || kind_ == MP4FourCC("h264")) {
    // Eight bytes of leading words plus the 20, 44 and 52 byte sections that Write produces.
    AddSize(124);
  } else if (kind_ == MP4FourCC("trak")) {
    AddSize(28);
  } else if (kind_ == MP4FourCC("auth")) {
    if (!titleSet_) {
      // The default is stored in the object, so it remains the title until SetTitle replaces it.
      titleText_ = "NULL";
      titleSet_ = true;
    }
    int r;
    if ((r = BuildEntry(4, 0x15C7, kSignature, &signatureEntry_)) ||
        (r = BuildEntry(1, 0x2A0E, titleText_, &titleEntry_)) || (r = BuildEntry(3, 0x55C4, dateText_, &dateEntry_)))
      return r;
    // The fixed 28 bytes are the 10-byte head, the 12-byte first record and a 2-byte length before
    // each of the three entries.
    AddSize(28 + signatureEntry_.size() + titleEntry_.size() + dateEntry_.size());
  }
  return 0;
}

int CMP4ExtendedAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  if (r) return r;
  // Once r is non-zero these helpers do nothing, so the long runs below need no checks and the
  // first error is the one returned.
  auto u32 = [&](uint32_t v) { if (!r) r = WriteU32(s, v); };
  auto u16 = [&](uint16_t v) { if (!r) r = WriteU16(s, v); };
  auto bytes = [&](const std::vector<uint8_t>& b) { if (!r) r = WriteBytes(s, b.data(), b.size()); };
  if (kind_ == MP4FourCC("mpg4") || kind_ == MP4FourCC("h264")) {
    u32(0); u32(3);
    // Each section opens with its own size, which counts the size word itself. Adding or dropping
    // a field means changing that number and the total in CalculateSize.
    u32(20); u32(MP4FourCC("FPRF")); u32(0); u32(0); u32(0);
    u32(44); u32(MP4FourCC("APRF")); u32(0); u32(audioTrackId_); u32(MP4FourCC("mp4a")); u32(527); u32(0);
    u32(audioBitrate_); u32(audioBitrate_); u32(audioSampleRate_); u32(2);
    u32(52); u32(MP4FourCC("VPRF")); u32(0); u32(videoTrackId_);
    if (kind_ == MP4FourCC("mpg4")) {
      u32(MP4FourCC("mp4v")); u32(0x00000100u | mpeg4ProfileLevel_);
    } else {
      u32(MP4FourCC("avc1")); u32(21823509);
    }
    u32(0); u32(videoBitrate_); u32(videoBitrate_); u32(frameRate_); u32(frameRate_);
    u16(videoWidth_); u16(videoHeight_); u16(extraWord1_); u16(extraWord2_);
  } else if (kind_ == MP4FourCC("trak")) {
    // The size covers the whole payload: 10 bytes of head and one 18-byte record.
    u32(28); u32(MP4FourCC("MTDT")); u16(1);
    u16(18); u32(10); u16(0x55C4); u16(0); u32(1); u32(0);
  } else if (kind_ == MP4FourCC("auth")) {
    u32(uint32_t(28 + signatureEntry_.size() + titleEntry_.size() + dateEntry_.size()));
    u32(MP4FourCC("MTDT")); u16(4);
    u16(12); u32(11); u16(0x55C4); u16(0); u16(540);
    // The length in front of an entry includes its own two bytes, so the 18-byte default title is
    // announced as 20.
    u16(uint16_t(signatureEntry_.size() + 2)); bytes(signatureEntry_);
    u16(uint16_t(titleEntry_.size() + 2)); bytes(titleEntry_);
    u16(uint16_t(dateEntry_.size() + 2)); bytes(dateEntry_);
  }
  return r ? r : EndWrite();
}

int CMP4ExtendedAtom::Read(CMP4BaseStream* s) {
  int r = Skip(s, Left());  // the payload is not kept
  return r ? r : EndRead();
}

// --- mvhd / tkhd / mdhd ------------------------------------------------------------------
namespace {
// The integer part of a rate or volume for its fixed-point field, held to what the field can
// carry: a field read as FFFF.FFFF comes back from float as 65536, and a caller may set any
// value (NaN and negative values give 0).
uint32_t WholePart(float v, uint32_t most) {
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends
  // here.
  if (!(v > 0.0f)) return 0;
  // The limit is tested before the cast because converting a float outside the integer's range is
  // undefined. The fraction is dropped: 1.5 gives 1.
  return v >= float(most) ? most : uint32_t(v);
}
}  // namespace

CMP4MovieHeaderAtom::CMP4MovieHeaderAtom(MP4ProfileRef profile) : CMP4FullAtom(MP4FourCC("mvhd"), std::move(profile)) {
  times.SetNow();
  std::memcpy(matrix, kUnityMatrix, sizeof(matrix));
}

int CMP4MovieHeaderAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // Version 1 stores the two times and the duration in eight bytes instead of four, which makes
  // the difference of 12.
  AddSize(version_ == 1 ? 108 : 96);
  return 0;
}

int CMP4MovieHeaderAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  auto u32 = [&](uint32_t v) { if (!r) r = WriteU32(s, v); };
  // Each time is handed over in both widths, and the version decides which of them belongs in the
  // box.
  auto t = [&](uint32_t v32, uint64_t v64) { if (!r) r = WriteVersioned(s, v32, v64); };
  t(times.creationTime32, times.creationTime64);
  t(times.modificationTime32, times.modificationTime64);
  u32(timeScale);
  t(duration32, duration64);
  // A rate of 1.0 becomes 0x00010000. Just the whole part is written, so a fractional rate that
  // was read does not come back unchanged.
  u32(WholePart(rate, 0xFFFF) << 16);
  if (!r) r = WriteU16(s, uint16_t(WholePart(volume, 0xFF) << 8));
  if (!r) r = WriteBytes(s, nullptr, 10);
  for (uint32_t m : matrix) u32(m);
  for (uint32_t p : predefined) u32(p);
  u32(nextTrackId);
  return r ? r : EndWrite();
}

namespace {
// Converts a 16.16 value that the caller has already read and takes nothing from the stream:
// 0x00018000 gives 1.5.
int ReadFixed16(CMP4BaseStream* s, uint32_t raw, float* out) {
  (void)s;
  *out = float(raw >> 16) + float(raw & 0xFFFF) / 65536.0f;
  return 0;
}
}  // namespace

int CMP4MovieHeaderAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  auto u32 = [&](uint32_t* v) { if (!r) r = ReadU32(s, v); };
  auto t = [&](uint32_t* v32, uint64_t* v64) { if (!r) r = ReadVersioned(s, v32, v64); };
  t(&times.creationTime32, &times.creationTime64);
  t(&times.modificationTime32, &times.modificationTime64);
  u32(&timeScale);
  t(&duration32, &duration64);
  uint32_t raw = 0;
  u32(&raw);
  // After a failed read raw is still zero, so the rate becomes 0 and the error in r is what the
  // caller gets.
  ReadFixed16(s, raw, &rate);
  uint16_t v = 0;
  if (!r) r = ReadU16(s, &v);
  // The volume is 8.8 fixed point: 0x0180 gives 1.5.
  volume = float(v >> 8) + float(v & 0xFF) / 256.0f;
  if (!r) r = Skip(s, 10);
  for (uint32_t& m : matrix) u32(&m);
  for (uint32_t& p : predefined) u32(&p);
  u32(&nextTrackId);
  return r ? r : EndRead();
}

CMP4TrackHeaderAtom::CMP4TrackHeaderAtom(MP4ProfileRef profile) : CMP4FullAtom(MP4FourCC("tkhd"), std::move(profile)) {
  times.SetNow();
  std::memcpy(matrix, kUnityMatrix, sizeof(matrix));
  // Bit 0 marks the track as enabled; 7 adds the bits for use in the movie and in the preview.
  flags_ = Profile().branded3gpp ? 1 : 7;
}

// Sets just the field that matches the current version, so the version must be settled first. In
// version 0 the low 32 bits are kept.
void CMP4TrackHeaderAtom::SetDuration(uint64_t d) {
  if (version_ == 1)
    duration64 = d;
  else
    duration32 = uint32_t(d);
}

int CMP4TrackHeaderAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // As in the movie header, version 1 widens three fields by four bytes each.
  AddSize(version_ == 1 ? 92 : 80);
  return 0;
}

int CMP4TrackHeaderAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  auto u32 = [&](uint32_t v) { if (!r) r = WriteU32(s, v); };
  auto u16 = [&](uint16_t v) { if (!r) r = WriteU16(s, v); };
  auto t = [&](uint32_t v32, uint64_t v64) { if (!r) r = WriteVersioned(s, v32, v64); };
  t(times.creationTime32, times.creationTime64);
  t(times.modificationTime32, times.modificationTime64);
  u32(trackId);
  // A reserved word stands between the track id and the duration; Read skips the same four bytes.
  u32(0);
  t(duration32, duration64);
  u32(0); u32(0);
  u16(layer);
  u16(alternateGroup);
  u16(uint16_t(WholePart(volume, 0xFF) << 8));
  u16(0);
  for (uint32_t m : matrix) u32(m);
  // A read size is the raw 16.16 field and goes back as it came.
  u32(rawSize_ ? width : width << 16);
  u32(rawSize_ ? height : height << 16);
  return r ? r : EndWrite();
}

int CMP4TrackHeaderAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  auto u32 = [&](uint32_t* v) { if (!r) r = ReadU32(s, v); };
  auto t = [&](uint32_t* v32, uint64_t* v64) { if (!r) r = ReadVersioned(s, v32, v64); };
  t(&times.creationTime32, &times.creationTime64);
  t(&times.modificationTime32, &times.modificationTime64);
  u32(&trackId);
  if (!r) r = Skip(s, 4);
  t(&duration32, &duration64);
  if (!r) r = Skip(s, 8);
  if (!r) r = ReadU16(s, &layer);
  if (!r) r = ReadU16(s, &alternateGroup);
  uint16_t v = 0;
  if (!r) r = ReadU16(s, &v);
  volume = float(v >> 8) + float(v & 0xFF) / 256.0f;
  if (!r) r = Skip(s, 2);
  for (uint32_t& m : matrix) u32(&m);
  u32(&width);
  u32(&height);
  // From here on width and height hold 16.16 values, not pixels. A width of 640 set by a caller is
  // shifted on writing to 0x02800000; one that was read already has that form and must not be
  // shifted again.
  rawSize_ = true;
  return r ? r : EndRead();
}

CMP4MediaHeaderAtom::CMP4MediaHeaderAtom(MP4ProfileRef profile) : CMP4FullAtom(MP4FourCC("mdhd"), std::move(profile)) {
  times.SetNow();
}

int CMP4MediaHeaderAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // Times, time scale and duration take 28 or 16 bytes; language and quality add two each.
  AddSize(version_ == 1 ? 32 : 20);
  return 0;
}

int CMP4MediaHeaderAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  auto t = [&](uint32_t v32, uint64_t v64) { if (!r) r = WriteVersioned(s, v32, v64); };
  t(times.creationTime32, times.creationTime64);
  t(times.modificationTime32, times.modificationTime64);
  if (!r) r = WriteU32(s, timeScale);
  t(duration32, duration64);
  if (!r) r = WriteU16(s, language);
  if (!r) r = WriteU16(s, quality);
  return r ? r : EndWrite();
}

int CMP4MediaHeaderAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  auto t = [&](uint32_t* v32, uint64_t* v64) { if (!r) r = ReadVersioned(s, v32, v64); };
  t(&times.creationTime32, &times.creationTime64);
  t(&times.modificationTime32, &times.modificationTime64);
  if (!r) r = ReadU32(s, &timeScale);
  t(&duration32, &duration64);
  if (!r) r = ReadU16(s, &language);
  if (!r) r = ReadU16(s, &quality);
  return r ? r : EndRead();
}

// --- hdlr ---------------------------------------------------------------------------------
int CMP4HandlerReferenceAtom::SetHandlerType(uint32_t codec) {
  struct Row {
    const char* codecs;  // FourCCs packed back to back
    const char* handler;
    const char* name;
  };
  static const Row kPlain[] = {
      // PCM and BIFS tracks get their handler in every profile (a track without a handler
      // type is one no reader can place).
      {"aac amr mp3 twos", "soun", "Korvane MP4 Sound Media Handler"},
      {"avc h263h264jp2cmp4 mpg2", "vide", "Korvane MP4 Video Media Handler"},
      {"odsm", "odsm", "Korvane MP4 OD Handler"},
      {"sdsmbifs", "sdsm", "Korvane MP4 BIFS Handler"},
  };
  // The same groups with other names, and one more row: "meta" is known in this table alone.
  static const Row kPsp[] = {
      {"aac amr mp3 twos", "soun", "Sound Media Handler"},
      {"avc h263h264jp2cmp4 mpg2", "vide", "Video Media Handler"},
      {"odsm", "odsm", "OD Media Handler"},
      {"sdsmbifs", "sdsm", "BIFS Media Handler"},
      {"meta", "meta", "NRT Metadata Handler"},
  };
  const bool psp = Profile().psp != 0;
  const Row* rows = psp ? kPsp : kPlain;
  const size_t n = psp ? std::size(kPsp) : std::size(kPlain);
  for (size_t i = 0; i < n; ++i) {
    // The codes are read four characters at a time up to the terminator, so short codes are padded
    // with a space and each string's length must be a multiple of four.
    for (const char* c = rows[i].codecs; *c; c += 4) {
      if (MP4FourCC(c[0], c[1], c[2], c[3]) != codec) continue;
      handlerType_ = MP4FourCC(rows[i].handler[0], rows[i].handler[1], rows[i].handler[2], rows[i].handler[3]);
      // The terminating zero is part of the stored name, so it is counted in the size and written
      // with it.
      name_.assign(rows[i].name, rows[i].name + std::strlen(rows[i].name) + 1);
      return 0;
    }
  }
  return 0;
}

int CMP4HandlerReferenceAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // Twenty bytes are the predefined word, the handler type and twelve reserved bytes.
  AddSize(20 + name_.size());
  return 0;
}

int CMP4HandlerReferenceAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, predefined_);
  if (!r) r = WriteU32(s, handlerType_);
  if (!r) r = WriteBytes(s, nullptr, 12);
  if (!r && !name_.empty()) r = WriteBytes(s, name_.data(), name_.size());
  return r ? r : EndWrite();
}

int CMP4HandlerReferenceAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &predefined_);
  if (!r) r = ReadU32(s, &handlerType_);
  if (!r) r = Skip(s, 12);
  if (r) return r;
  // At least one byte of name is required, which also keeps the call to back() below valid.
  if (Left() == 0) return kMP4Malformed;
  const uint64_t left = Available(s);
  // The stream must hold all the bytes the box claims before memory is set aside for them.
  if (left < Left()) return kMP4ReadMismatch;
  name_.resize(left);
  if ((r = ReadChecked(s, name_.data(), left))) return r;
  // The last byte is overwritten with zero so the name is always terminated, even if the stored
  // one was not; in that case its last character is lost.
  name_.back() = 0;
  return EndRead();
}

// --- vmhd / smhd / nmhd -------------------------------------------------------------------
int CMP4MediaInformationHeaderAtom::SetMediaType(uint32_t handler) {
  if (handler == MP4FourCC("vide")) {
    type_ = MP4FourCC("vmhd");
  } else if (handler == MP4FourCC("soun")) {
    type_ = MP4FourCC("smhd");
    // The flags are cleared for sound; the other branches leave them as they are.
    flags_ = 0;
  } else {
    // A handler other than video or sound is used directly as the box type, which is how "nmhd" is
    // set.
    type_ = handler;
  }
  return 0;
}

// Sizing, writing and reading all take the body length from here, so the three stay in step. Types
// other than the two named have no body.
uint32_t CMP4MediaInformationHeaderAtom::BodySize() const {
  if (type_ == MP4FourCC("vmhd")) return 8;
  if (type_ == MP4FourCC("smhd")) return 4;
  return 0;
}

int CMP4MediaInformationHeaderAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  AddSize(BodySize());
  return 0;
}

int CMP4MediaInformationHeaderAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r && BodySize()) r = WriteBytes(s, nullptr, BodySize());
  return r ? r : EndWrite();
}

int CMP4MediaInformationHeaderAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  // The body is stepped over and its values are not kept.
  if (!r) r = Skip(s, BodySize());
  return r ? r : EndRead();
}

// --- dref / url / urn ---------------------------------------------------------------------
int CMP4DEAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // A "urn " box carries name_ and every other type location_. Write makes the same choice, so the
  // size matches what is written.
  payloadLength_ = uint32_t(type_ == MP4FourCC("urn ") ? name_.size() : location_.size());
  AddSize(payloadLength_);
  return 0;
}

int CMP4DEAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  const std::string& p = type_ == MP4FourCC("urn ") ? name_ : location_;
  if (!r && !p.empty()) r = WriteBytes(s, p.data(), p.size());
  return r ? r : EndWrite();
}

int CMP4DEAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (r) return r;
  const uint64_t left = Left();
  // Checked before the string is allocated, so a size larger than the stream cannot cause a large
  // allocation.
  if (left > Available(s)) return kMP4ReadMismatch;
  std::string payload(left, '\0');
  if (left && (r = ReadChecked(s, payload.data(), left))) return r;
  payloadLength_ = uint32_t(left);
  // The payload goes to the member that Write would take it from; for another type just its length
  // is remembered.
  if (type_ == MP4FourCC("url "))
    location_ = payload;
  else if (type_ == MP4FourCC("urn "))
    name_ = payload;
  return EndRead();
}

CMP4DataReferenceAtom::CMP4DataReferenceAtom(MP4ProfileRef profile) : CMP4FullAtom(MP4FourCC("dref"), std::move(profile)) {
  entryCount_ = 1;
  // One default entry goes with the count of 1. The entry gets profile_ because the parameter was
  // already moved into the base class.
  entries_.push_back(std::make_unique<CMP4DEAtom>(profile_));
}

int CMP4DataReferenceAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  AddSize(4);
  for (auto& e : entries_) {
    // An entry's size has to be worked out before GetSize can be added to this box.
    e->CalculateSize();
    AddSize(e->GetSize());
  }
  return 0;
}

int CMP4DataReferenceAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU32(s, entryCount_);
  for (auto& e : entries_) {
    if (r) break;
    // Entries write themselves to the stream, so their sizes are added here to keep this box's own
    // byte count right.
    if (!(r = e->Write(s))) bytesWritten_ += e->GetSize();
  }
  return r ? r : EndWrite();
}

int CMP4DataReferenceAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (!r) r = ReadU32(s, &entryCount_);
  for (uint32_t i = 0; !r && i < entryCount_; ++i) {
    // The entry's header is read into a plain box first, because its type and size are needed to
    // check it and to build the entry.
    CMP4BaseAtom header(0, profile_);
    r = header.Read(s);
    // The count promised another entry, so running out of data here is an error and not a normal
    // end.
    if (r == kStreamEndOfData) r = kMP4ReadMismatch;
    if (r) break;
    // An entry may not reach past the end of this box.
    if (header.GetSize() > Left()) return kMP4Malformed;
    auto entry = std::make_unique<CMP4DEAtom>(header, 0);
    if ((r = entry->Read(s))) break;
    // The whole entry, header included, counts as read, so Left() is right for the next one.
    bytesRead_ += entry->GetSize();
    entries_.push_back(std::move(entry));
  }
  return r ? r : EndRead();
}
