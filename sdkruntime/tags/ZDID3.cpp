#include "ZDID3.h"

#include <algorithm>
#include <cstring>

#include "ZDDebugLog.h"
#include "win32/filemap.h"
#include "win32/text.h"

namespace {

constexpr int kItems = 5;  // _SIZEOF_FRMTAGS_
const char* const kFrmTags22[kItems] = {"", "TT2", "TP1", "TAL", "TRK"};
const char* const kFrmTags23[kItems] = {"", "TIT2", "TPE1", "TALB", "TRCK"};

enum : uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3 };

uint32_t Synchsafe(const uint8_t* p) {
  return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) | (p[3] & 0x7F);
}
uint32_t BigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Undoes unsynchronisation: every 0xFF 0x00 pair loses its 0x00.
void Resync(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
  }
}

bool IsWide(uint8_t encoding) { return encoding == kUtf16Bom || encoding == kUtf16Be; }

// Length of a terminated string of the encoding at the start of `p` (terminator excluded),
// and the bytes it takes with its terminator; false when no terminator comes before `n`.
bool TerminatedLength(uint8_t encoding, const uint8_t* p, size_t n, size_t* length, size_t* consumed) {
  if (IsWide(encoding)) {
    for (size_t i = 0; i + 1 < n; i += 2)
      if (p[i] == 0 && p[i + 1] == 0) {
        *length = i;
        *consumed = i + 2;
        return true;
      }
    return false;
  }
  const void* z = std::memchr(p, 0, n);
  if (!z) return false;
  *length = static_cast<size_t>(static_cast<const uint8_t*>(z) - p);
  *consumed = *length + 1;
  return true;
}

// A text of the encoding up to its first terminator (or the end); false for an unknown
// encoding.
bool DecodeText(uint8_t encoding, const uint8_t* p, size_t n, std::u16string* out) {
  size_t length = n, consumed = 0;
  if (encoding > kUtf8) return false;
  if (!TerminatedLength(encoding, p, n, &length, &consumed)) length = IsWide(encoding) ? n & ~size_t(1) : n;
  const std::string_view bytes(reinterpret_cast<const char*>(p), length);
  switch (encoding) {
    case kLatin1: *out = platform_latin1_to_utf16(bytes); return true;
    case kUtf8: *out = platform_utf8_to_utf16(bytes); return true;
    default: break;
  }
  bool big = encoding == kUtf16Be;
  size_t i = 0;
  if (encoding == kUtf16Bom && length >= 2) {
    // The byte-order mark picks the order and is not part of the text; without one the
    // units are read little-endian, as this reader always did.
    if (p[0] == 0xFE && p[1] == 0xFF) {
      big = true;
      i = 2;
    } else if (p[0] == 0xFF && p[1] == 0xFE) {
      i = 2;
    }
  }
  out->clear();
  for (; i + 1 < length; i += 2)
    out->push_back(static_cast<char16_t>(big ? (p[i] << 8) | p[i + 1] : (p[i + 1] << 8) | p[i]));
  return true;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsUtf8(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n;) {
    const uint8_t c = p[i];
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || i + extra >= n) return false;
    uint32_t v = extra == 0 ? c : c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      v = (v << 6) | (p[i + k] & 0x3F);
    }
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

void StorePicture(ZDID3Data& dat, const uint8_t* p, size_t n) {
  if (n == 0) return;  // a frame without picture bytes leaves an earlier picture in place
  dat.picture.assign(p, p + n);
}

}  // namespace

size_t RdFrmTextInfo::Read(const ID3Bytes& body) {
  ZDASSERT(m_pDat.get());
  if (!m_pDat || body.size < 1) return body.size;
  std::u16string text;
  if (DecodeText(body.data[0], body.data + 1, body.size - 1, &text)) m_pDat->texts.emplace(m_id, std::move(text));
  return body.size;  // a second frame of one id leaves the first text in place
}

size_t RdFrmPIC::Read(const ID3Bytes& body) {
  // Encoding, three-letter image format and picture type; then the description, read up to
  // its terminator but no further than 72 bytes of the frame.
  if (!m_pDat || body.size < 5) return body.size;
  const uint8_t encoding = body.data[0];
  const size_t limit = std::min<size_t>(body.size, 72);
  size_t length = 0, consumed = 0;
  size_t at = 5;
  if (TerminatedLength(encoding, body.data + at, limit - at, &length, &consumed))
    at += consumed;
  else
    at = limit;
  StorePicture(*m_pDat, body.data + at, body.size - at);
  return body.size;
}

size_t RdFrmAPIC::Read(const ID3Bytes& body) {
  // Encoding, MIME type (ending within 65 bytes of the frame), picture type, description.
  if (!m_pDat || body.size < 2) return body.size;
  const uint8_t encoding = body.data[0];
  size_t at = 1;
  const size_t mimeLimit = std::min<size_t>(body.size, 65);
  const void* z = std::memchr(body.data + at, 0, mimeLimit - at);
  at = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - body.data) + 1 : mimeLimit;
  if (at >= body.size) return body.size;
  ++at;  // picture type
  size_t length = 0, consumed = 0;
  if (!TerminatedLength(encoding, body.data + at, body.size - at, &length, &consumed)) return body.size;
  at += consumed;
  StorePicture(*m_pDat, body.data + at, body.size - at);
  return body.size;
}

FrmsParser::FrmsParser(int version, bool unsyncAll) : m_version(version), m_unsyncAll(unsyncAll) {
  const char* const* table = version == 2 ? kFrmTags22 : kFrmTags23;
  for (int i = 0; i < kItems; ++i) m_tags[i] = table[i];
}

std::string FrmsParser::GetTagId(int item) const {
  ZDASSERT_AS(m_tags.size() == kItems, "_SIZEOF_FRMTAGS_ == m_tags.size()");
  auto it = m_tags.find(item);
  return it == m_tags.end() ? std::string() : it->second;
}

size_t FrmsParser::Parse(const ID3Bytes& tag, const std::shared_ptr<ZDID3Data>& data) {
  m_TagSize = tag.size;
  m_bytesRead = 0;
  ID3Bytes cursor = tag;
  while (ReadFrame(cursor, data)) {
  }
  return m_bytesRead;
}

bool FrmsParser::ReadFrame(ID3Bytes& tag, const std::shared_ptr<ZDID3Data>& data) {
  const size_t idLength = m_version == 2 ? 3 : 4;
  const size_t headerLength = m_version == 2 ? 6 : 10;
  if (tag.left() < headerLength) return false;
  const uint8_t* h = tag.data + tag.pos;
  if (h[0] == 0) return false;  // padding
  const std::string id(reinterpret_cast<const char*>(h), idLength);
  const uint32_t size = m_version == 2 ? BigEndian(h + 3, 3) : m_version == 3 ? BigEndian(h + 4, 4) : Synchsafe(h + 4);
  const uint8_t flags = m_version == 2 ? 0 : h[9];
  if (size == 0) return false;
  tag.pos += headerLength;
  m_bytesRead += headerLength;
  if (size > tag.left()) {
    // A frame running past the tag (or the file) is not read.
    ZDASSERT_AS(false, "m_bytesRead==m_TagSize");
    return false;
  }
  ID3Bytes body{tag.data + tag.pos, size, 0};
  tag.pos += size;
  m_bytesRead += size;

  // Frame flags: compressed or encrypted frames are passed over; a group byte, an encryption
  // method and a data-length indicator come before the body.
  size_t skip = 0;
  bool unsync = false;
  if (m_version == 3) {
    if (flags & 0xC0) return tag.left() > 0;
    if (flags & 0x20) skip = 1;
  } else if (m_version == 4) {
    if (flags & 0x0C) return tag.left() > 0;
    skip = ((flags & 0x40) ? 1 : 0) + ((flags & 0x01) ? 4 : 0);
    unsync = (flags & 0x02) || m_unsyncAll;
  }
  if (skip > body.size) return tag.left() > 0;
  body.data += skip;
  body.size -= skip;
  if (unsync) {
    Resync(body.data, body.size, m_frame);
    body = ID3Bytes{m_frame.data(), m_frame.size(), 0};
  }

  if (!ReadTextFrame(id, body, data)) {
    if (id == (m_version == 2 ? "PIC" : "APIC")) {
      if (m_version == 2)
        m_pReader = std::make_shared<RdFrmPIC>(id, data);
      else
        m_pReader = std::make_shared<RdFrmAPIC>(id, data);
    } else {
      m_pReader = std::make_shared<RdFrm_null>(id);
    }
    m_pReader->Read(body);
  }
  return tag.left() > 0;
}

bool FrmsParser::ReadTextFrame(const std::string& id, const ID3Bytes& body, const std::shared_ptr<ZDID3Data>& data) {
  for (int item = 1; item < kItems; ++item) {
    if (id != GetTagId(item)) continue;
    m_pReader = std::make_shared<RdFrmTextInfo>(id, data);
    m_pReader->Read(body);
    return true;
  }
  return false;
}

ZDID3::ZDID3() : m_pDat(std::make_shared<ZDID3Data>()) {}

int ZDID3::Open(const std::u16string& path) {
  m_pDat = std::make_shared<ZDID3Data>();
  m_pParser.reset();
  m_bOpen = false;
  PlatformFileView view;
  if (view.Open(platform_utf16_to_utf8(path)) != 0) return -1;
  const int result = ParseTag(view.data(), view.size());
  m_bOpen = true;
  return result;
}

int ZDID3::OpenBytes(const uint8_t* file, uint64_t size) {
  m_pDat = std::make_shared<ZDID3Data>();
  m_pParser.reset();
  m_bOpen = false;
  const int result = ParseTag(file, file ? size : 0);
  m_bOpen = true;
  return result;
}

int ZDID3::ParseTag(const uint8_t* file, uint64_t size) {
  m_byVersion = m_byRevision = m_byFlags = 0;
  m_ulTagSize = 0;
  if (size < 10 || std::memcmp(file, "ID3", 3) != 0) return ParseId3v1(file, size) ? 0 : 1;
  m_byVersion = file[3];
  m_byRevision = file[4];
  m_byFlags = file[5];
  m_ulTagSize = Synchsafe(file + 6);
  if (m_byVersion < 2) return 2;
  if (m_byVersion > 4) {
    ZDASSERT_AS(false, "unsupported version");
    return 2;
  }
  // The tag is bounded by the file.
  const size_t body = static_cast<size_t>(std::min<uint64_t>(m_ulTagSize, size - 10));
  const uint8_t* p = file + 10;
  ID3Bytes tag{p, body, 0};
  if ((m_byFlags & 0x80) && m_byVersion < 4) {
    Resync(p, body, m_tag);
    tag = ID3Bytes{m_tag.data(), m_tag.size(), 0};
  }
  if (m_byVersion == 2) {
    if (m_byFlags & 0x40) return 0;  // a compressed 2.2 tag: no scheme exists, nothing is read
    m_pParser = std::make_shared<FrmsParser2>();
  } else {
    if (m_byFlags & 0x40) {
      if (tag.size < 4) return 0;
      const uint32_t ext = m_byVersion == 3 ? BigEndian(tag.data, 4) + 4 : Synchsafe(tag.data);
      if (ext > tag.size) return 0;
      tag.data += ext;
      tag.size -= ext;
    }
    if (m_byVersion == 3)
      m_pParser = std::make_shared<FrmsParser3>();
    else
      m_pParser = std::make_shared<FrmsParser4>((m_byFlags & 0x80) != 0);
  }
  ZDASSERT(m_pParser.get());
  m_pParser->Parse(tag, m_pDat);
  return 0;
}

bool ZDID3::ParseId3v1(const uint8_t* file, uint64_t size) {
  if (size < 128) return false;
  const uint8_t* t = file + size - 128;
  if (std::memcmp(t, "TAG", 3) != 0) return false;
  m_pParser = std::make_shared<FrmsParser3>();
  auto field = [&](int item, size_t at, size_t n) {
    const void* z = std::memchr(t + at, 0, n);
    const size_t len = z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - (t + at)) : n;
    // Latin-1 as the format has it, unless the bytes are well-formed UTF-8 (what ffmpeg and
    // many taggers write there, and read back as such).
    const std::string_view bytes(reinterpret_cast<const char*>(t + at), len);
    if (len)
      m_pDat->texts.emplace(m_pParser->GetTagId(item), IsUtf8(t + at, len) ? platform_utf8_to_utf16(bytes)
                                                                          : platform_latin1_to_utf16(bytes));
  };
  field(1, 3, 30);
  field(2, 33, 30);
  field(3, 63, 30);
  if (t[125] == 0 && t[126] != 0) {
    const std::string track = std::to_string(t[126]);
    m_pDat->texts.emplace(m_pParser->GetTagId(4), platform_latin1_to_utf16(track));
  }
  return true;
}

std::u16string ZDID3::GetText(int item) const {
  ZDASSERT(m_pDat.get());
  if (!m_pDat || !m_pParser) return {};
  auto it = m_pDat->texts.find(m_pParser->GetTagId(item));
  return it == m_pDat->texts.end() ? std::u16string() : it->second;
}

uint32_t ZDID3::GetPicture(const uint8_t** out) const {
  ZDASSERT(m_pDat.get());
  if (!m_pDat || m_pDat->picture.empty()) return 0;
  if (out) *out = m_pDat->picture.data();
  return static_cast<uint32_t>(m_pDat->picture.size());
}
