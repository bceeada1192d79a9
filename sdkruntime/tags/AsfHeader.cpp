/*
 * Reads the header of an ASF (Windows Media) file into attributes, streams, duration and a
 * protection flag. Open maps the file and passes the bytes to Parse, which checks the outer object
 * and lets ParseObjects walk the objects inside, handing each known kind to its own parser. Every
 * parser checks a length against the bytes left before using it and stops quietly at the first
 * that does not fit, keeping what was read so far. Values are copied out, so the result outlives
 * the mapping. The two functions at the end answer protection questions from this result.
 */
#include "AsfHeader.h"

#include <cstring>

#include "com/bstr.h"
#include "dshow/types.h"
#include "win32/filemap.h"
#include "win32/text.h"

namespace {

using Guid = uint8_t[16];
// Object ids as they lie in the file (the GUID's first three fields little-endian).
constexpr Guid kHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                              0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr Guid kHeaderExtension = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kMetadata = {0xEA, 0xCB, 0xF8, 0xC5, 0xAF, 0x5B, 0x77, 0x48, 0x84, 0x67, 0xAA, 0x8C, 0x44, 0xFA, 0x4C, 0xCA};
constexpr Guid kMetadataLibrary = {0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49,
                                   0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};
constexpr Guid kStreamProperties = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                    0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kAudioMedia = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kVideoMedia = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11, 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
constexpr Guid kContentEncryption = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                     0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
constexpr Guid kExtendedContentEncryption = {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                             0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);  // HRESULT_FROM_WIN32(2)

// Assembles the value byte by byte, so p needs no alignment: 0x34 0x12 gives 0x1234. The caller
// must have checked that the bytes exist.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (uint32_t(Le16(p + 2)) << 16); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t(Le32(p + 4)) << 32); }
bool Is(const uint8_t* p, const Guid& g) { return std::memcmp(p, g, 16) == 0; }

std::u16string Utf16Le(const uint8_t* p, size_t n) {
  std::u16string s;
  // Stops at the first zero unit or the end, whichever comes first, and ignores an odd last byte:
  // five bytes give at most two characters.
  for (size_t i = 0; i + 1 < n; i += 2) {
    const char16_t c = Le16(p + i);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// The file's value types (0 string, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD, 6 GUID) as
// the runtime numbers them.
WMT_ATTR_DATATYPE FromFileType(uint16_t t) {
  static constexpr WMT_ATTR_DATATYPE kMap[7] = {WMT_TYPE_STRING, WMT_TYPE_BINARY, WMT_TYPE_BOOL, WMT_TYPE_DWORD,
                                                 WMT_TYPE_QWORD,  WMT_TYPE_WORD,   WMT_TYPE_GUID};
  // Type numbers from 7 up are kept as raw bytes, so an attribute of unknown type is not lost.
  return t < 7 ? kMap[t] : WMT_TYPE_BINARY;
}

void Add(AsfHeaderInfo& info, uint16_t stream, std::u16string name, WMT_ATTR_DATATYPE type, const uint8_t* p, size_t n) {
  info.attributes.push_back(AsfAttribute{stream, std::move(name), type, std::vector<uint8_t>(p, p + n)});
}

// Five 16-bit lengths come first, then the five texts back to back in the same order, which is why
// the texts start at 10.
void ParseContentDescription(AsfHeaderInfo& info, const uint8_t* p, uint64_t n) {
  static const char16_t* const kNames[5] = {u"Title", u"Author", u"Copyright", u"Description", u"Rating"};
  if (n < 10) return;
  uint64_t at = 10;
  for (int i = 0; i < 5; ++i) {
    const uint16_t len = Le16(p + 2 * i);
    // at never exceeds n, so the subtraction cannot wrap. An empty field adds no attribute, but
    // the remaining ones keep their names.
    if (len > n - at) return;
    if (len) Add(info, 0, kNames[i], WMT_TYPE_STRING, p + at, len);
    at += len;
  }
}

void ParseExtendedContentDescription(AsfHeaderInfo& info, const uint8_t* p, uint64_t n) {
  if (n < 2) return;
  const uint16_t count = Le16(p);
  uint64_t at = 2;
  for (uint16_t i = 0; i < count; ++i) {
    if (n - at < 2) return;
    const uint16_t nameLen = Le16(p + at);
    // The 4 covers the type and value length after the name. With a 10-byte name and a 4-byte
    // value, the first entry's value starts at 2 + 2 + 10 + 4 = 18 and the next entry at 22.
    if (n - at - 2 < uint64_t(nameLen) + 4) return;
    const uint8_t* name = p + at + 2;
    const uint16_t type = Le16(name + nameLen);
    const uint16_t valueLen = Le16(name + nameLen + 2);
    at += 2 + nameLen + 4;
    if (valueLen > n - at) return;
    Add(info, 0, Utf16Le(name, nameLen), FromFileType(type), p + at, valueLen);
    at += valueLen;
  }
}

// Metadata and metadata-library records: their 16-bit first field (reserved or language),
// stream, name length, type, 32-bit data length, name, data.
void ParseMetadataRecords(AsfHeaderInfo& info, const uint8_t* p, uint64_t n) {
  if (n < 2) return;
  const uint16_t count = Le16(p);
  uint64_t at = 2;
  for (uint16_t i = 0; i < count; ++i) {
    if (n - at < 12) return;
    const uint8_t* r = p + at;
    const uint16_t stream = Le16(r + 2), nameLen = Le16(r + 4), type = Le16(r + 6);
    const uint32_t dataLen = Le32(r + 8);
    at += 12;
    // Added in 64 bits, because a data length near 4 GB plus the name length would wrap in 32 and
    // pass the check.
    if (uint64_t(nameLen) + dataLen > n - at) return;
    Add(info, stream, Utf16Le(p + at, nameLen), FromFileType(type), p + at + nameLen, dataLen);
    at += uint64_t(nameLen) + dataLen;
  }
}

// Stream type, error-correction type, time offset, type-specific and error-correction data
// lengths, flags (the stream number in the low 7 bits), reserved, then the type-specific data:
// a WAVEFORMATEX for audio; for video the encoded size, a flag byte, the format data's length
// and the format data (a BITMAPINFOHEADER).
void ParseStreamProperties(AsfHeaderInfo& info, const uint8_t* p, uint64_t n) {
  if (n < 54) return;
  AsfStream stream;
  stream.audio = Is(p, kAudioMedia);
  stream.video = Is(p, kVideoMedia);
  if (!stream.audio && !stream.video) return;
  stream.number = Le16(p + 48) & 0x7F;
  const uint32_t typeLen = Le32(p + 40);
  // If the type-specific data does not fit or fails the checks below, the stream is still listed,
  // with an empty format.
  if (typeLen <= n - 54) {
    const uint8_t* t = p + 54;
    // The 16-bit field at 16 counts the extra bytes after the 18-byte structure: a count of 10
    // needs 28 bytes. Anything beyond that is not copied.
    if (stream.audio && typeLen >= 18 && uint64_t(18) + Le16(t + 16) <= typeLen) {
      stream.format.assign(t, t + 18 + Le16(t + 16));
    } else if (stream.video && typeLen >= 11) {
      const uint16_t formatLen = Le16(t + 9);
      // The order matters: the header's own size at t + 11 may be read only once the format data
      // is known to fit.
      if (formatLen >= 40 && formatLen <= typeLen - 11 && Le32(t + 11) >= 40 && Le32(t + 11) <= formatLen)
        stream.format.assign(t + 11, t + 11 + formatLen);
    }
  }
  info.streams.push_back(std::move(stream));
}

// Each object is a 16-byte id, a 64-bit size that includes this 24-byte prefix, and a body. The
// extension flag selects which ids are recognised; as the header extension counts only at the
// outer level, the recursion goes one level deep.
void ParseObjects(AsfHeaderInfo& info, const uint8_t* p, uint64_t n, bool extension) {
  for (uint64_t at = 0; n - at >= 24;) {
    const uint8_t* o = p + at;
    const uint64_t size = Le64(o + 16);
    // A size below 24 would stall the loop or make the body size wrap, so the walk ends there.
    if (size < 24 || size > n - at) return;
    const uint8_t* body = o + 24;
    const uint64_t bodySize = size - 24;
    if (!extension && Is(o, kContentDescription)) {
      ParseContentDescription(info, body, bodySize);
    } else if (!extension && Is(o, kExtendedContentDescription)) {
      ParseExtendedContentDescription(info, body, bodySize);
    } else if (!extension && Is(o, kStreamProperties)) {
      // Set apart from ParseStreamProperties, which wants 54 bytes, so a shorter object still
      // counts as audio or video.
      if (bodySize >= 16 && Is(body, kAudioMedia)) info.hasAudio = true;
      if (bodySize >= 16 && Is(body, kVideoMedia)) info.hasVideo = true;
      ParseStreamProperties(info, body, bodySize);
    } else if (!extension && Is(o, kFileProperties)) {
      // Play duration (100 ns) at 40, preroll (ms) at 56.
      if (bodySize >= 64) {
        const uint64_t play = Le64(body + 40), preroll = Le64(body + 56);
        // Preroll times 10000 converts milliseconds to 100 ns units, and the limits keep the
        // product and the result in range. A play time of 50000000 with a preroll of 3000 gives
        // 20000000, two seconds.
        if (play < (uint64_t(1) << 62) && preroll < (uint64_t(1) << 40) && play >= preroll * 10000)
          info.duration = int64_t(play - preroll * 10000);
      }
    } else if (!extension && (Is(o, kContentEncryption) || Is(o, kExtendedContentEncryption))) {
      info.isProtected = true;
    } else if (!extension && Is(o, kHeaderExtension)) {
      if (bodySize >= 22) {
        const uint64_t inner = Le32(body + 18);
        if (inner <= bodySize - 22) ParseObjects(info, body + 22, inner, true);
      }
    } else if (extension && (Is(o, kMetadata) || Is(o, kMetadataLibrary))) {
      ParseMetadataRecords(info, body, bodySize);
    }
    at += size;
  }
}

// Folds ASCII letters only; other characters must match exactly even when case is ignored.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

std::u16string AsfAttribute::Text() const { return Utf16Le(value.data(), value.size()); }

HRESULT AsfHeaderInfo::Parse(const uint8_t* data, uint64_t size) {
  *this = AsfHeaderInfo();
  // The 30 bytes are the 24-byte prefix, a 32-bit object count and two reserved bytes. The count
  // is not used; the walk relies on the object sizes.
  if (!data || size < 30 || !Is(data, kHeader)) return NS_E_INVALID_INPUT_FORMAT;
  const uint64_t total = Le64(data + 16);
  if (total < 30) return NS_E_INVALID_INPUT_FORMAT;
  // A header cut short by the end of the file is read as far as it goes.
  const uint64_t n = (total < size ? total : size) - 30;
  ParseObjects(*this, data + 30, n, false);
  return S_OK;
}

HRESULT AsfHeaderInfo::Open(const std::u16string& path) {
  PlatformFileView view;
  if (view.Open(platform_utf16_to_utf8(path)) != 0) {
    *this = AsfHeaderInfo();
    return kFileNotFound;
  }
  return Parse(view.data(), view.size());
}

// Returns the first match in file order, or null. Stream 0xFFFF and a negative type match
// anything. The pointer refers into attributes, so it lasts only until that list changes.
const AsfAttribute* AsfHeaderInfo::Find(uint16_t stream, const std::u16string& name, bool ignoreCase, int type) const {
  for (const AsfAttribute& a : attributes) {
    if ((stream != 0xFFFF && a.stream != stream) || (type >= 0 && a.type != type)) continue;
    if (a.name.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < name.size(); ++i)
      same = ignoreCase ? Lower(a.name[i]) == Lower(name[i]) : a.name[i] == name[i];
    if (same) return &a;
  }
  return nullptr;
}

HRESULT ReadWindowsMediaInfo(BSTR file, bool* pbProtectedVideo, bool* pbProtectedAudio) {
  // Takes ownership of the string: the path is copied by its stored length, then the string is
  // freed on every route. A null string becomes an empty path.
  const std::u16string path(file ? file : u"", SysStringLen(file));
  SysFreeString(file);
  AsfHeaderInfo info;
  const HRESULT hr = info.Open(path);
  if (FAILED(hr)) return hr;
  // Asking for neither flag gives S_FALSE for a readable file, protected or not. An unprotected
  // file gives E_FAIL and leaves the flags unwritten.
  if (!pbProtectedVideo && !pbProtectedAudio) return S_FALSE;
  if (!info.isProtected) return E_FAIL;
  if (pbProtectedVideo) *pbProtectedVideo = info.hasVideo;
  if (pbProtectedAudio) *pbProtectedAudio = info.hasAudio;
  return S_OK;
}

HRESULT CheckWindowsMediaReadable(const std::u16string& path) {
  AsfHeaderInfo info;
  const HRESULT hr = info.Open(path);
  if (FAILED(hr)) return hr;
  return info.isProtected ? VFW_E_UNSUPPORTED_STREAM : S_OK;
}
