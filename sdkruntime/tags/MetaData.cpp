#include "MetaData.h"

#include <cstring>

#include "AsfHeader.h"
#include "win32/filemap.h"
#include "win32/text.h"

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// One box inside [p, p + n): its type, payload and total size; false when no whole box
// header fits or the size runs past the parent.
struct Box {
  char type[4];
  const uint8_t* payload;
  uint64_t payloadSize;
  uint64_t size;
};
bool NextBox(const uint8_t* p, uint64_t n, Box* box) {
  if (n < 8) return false;
  uint64_t size = Be32(p);
  uint64_t header = 8;
  if (size == 1) {
    if (n < 16) return false;
    size = (uint64_t(Be32(p + 8)) << 32) | Be32(p + 12);
    header = 16;
  } else if (size == 0) {
    size = n;  // to the end of the parent
  }
  if (size < header || size > n) return false;
  std::memcpy(box->type, p + 4, 4);
  box->payload = p + header;
  box->payloadSize = size - header;
  box->size = size;
  return true;
}

// The payload of the first child of type `type` in [p, p + n).
bool FindChild(const uint8_t* p, uint64_t n, const char* type, Box* found) {
  Box b;
  for (uint64_t at = 0; NextBox(p + at, n - at, &b); at += b.size)
    if (std::memcmp(b.type, type, 4) == 0) {
      *found = b;
      return true;
    }
  return false;
}

// The first "data" box of an item: its type (the flags' 24 bits) and value.
bool ItemValue(const uint8_t* ilst, uint64_t n, const char* key, uint32_t* type, const uint8_t** value, uint64_t* size) {
  Box item, data;
  if (!FindChild(ilst, n, key, &item) || !FindChild(item.payload, item.payloadSize, "data", &data)) return false;
  if (data.payloadSize < 8) return false;
  *type = Be32(data.payload) & 0xFFFFFF;
  *value = data.payload + 8;  // past version, flags and locale
  *size = data.payloadSize - 8;
  return true;
}

void ReadText(const uint8_t* ilst, uint64_t n, const char* key, std::u16string* out) {
  uint32_t type = 0;
  const uint8_t* v = nullptr;
  uint64_t size = 0;
  if (!ItemValue(ilst, n, key, &type, &v, &size)) return;
  const void* z = std::memchr(v, 0, size);
  const std::string_view bytes(reinterpret_cast<const char*>(v),
                               type == 2 ? size : (z ? static_cast<const uint8_t*>(z) - v : size));
  switch (type) {
    case 1: *out = platform_utf8_to_utf16(bytes); break;
    case 3: *out = platform_macroman_to_utf16(bytes); break;
    case 2:  // UTF-16 big-endian, as stored
      out->clear();
      for (uint64_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = static_cast<char16_t>((v[i] << 8) | v[i + 1]);
        if (c == 0) break;
        out->push_back(c);
      }
      break;
    default: break;
  }
}

}  // namespace

void CMetaDataBase::Clear() {
  m_strTitle.clear();
  m_strArtist.clear();
  m_strAlbum.clear();
  m_pbArtwork.clear();
  m_cbArtwork = 0;
}

void CMetaDataBase::SetArtwork(const uint8_t* p, size_t n) {
  if (n > UINT32_MAX) return;
  m_pbArtwork.assign(p, p + n);
  m_cbArtwork = static_cast<uint32_t>(n);
}

int CM4aMetaData::Read(const std::u16string& path) {
  Clear();
  PlatformFileView view;
  if (view.Open(platform_utf16_to_utf8(path)) != 0) return -1;
  return ReadData(view.data(), view.size());
}

int CM4aMetaData::ReadData(const uint8_t* data, uint64_t size) {
  Clear();
  Box moov, udta, meta, ilst;
  if (!data || !FindChild(data, size, "moov", &moov)) return -1;  // not a movie
  if (!FindChild(moov.payload, moov.payloadSize, "udta", &udta) ||
      !FindChild(udta.payload, udta.payloadSize, "meta", &meta))
    return 0;
  // The iTunes "meta" is a full box (version and flags first); the QuickTime one is not.
  const uint8_t* children = meta.payload;
  uint64_t childrenSize = meta.payloadSize;
  if (childrenSize >= 12 && std::memcmp(children + 4, "hdlr", 4) != 0) {
    children += 4;
    childrenSize -= 4;
  }
  if (!FindChild(children, childrenSize, "ilst", &ilst)) return 0;
  ReadText(ilst.payload, ilst.payloadSize, "\xA9nam", &m_strTitle);
  ReadText(ilst.payload, ilst.payloadSize, "\xA9" "ART", &m_strArtist);
  ReadText(ilst.payload, ilst.payloadSize, "\xA9" "alb", &m_strAlbum);
  uint32_t type = 0;
  const uint8_t* v = nullptr;
  uint64_t n = 0;
  if (ItemValue(ilst.payload, ilst.payloadSize, "covr", &type, &v, &n) && n > 0) SetArtwork(v, static_cast<size_t>(n));
  return 0;
}

int CWmaMetaData::Read(const std::u16string& path) {
  Clear();
  PlatformFileView view;
  if (view.Open(platform_utf16_to_utf8(path)) != 0) return -1;
  return ReadData(view.data(), view.size());
}

int CWmaMetaData::ReadData(const uint8_t* data, uint64_t size) {
  Clear();
  AsfHeaderInfo info;
  if (FAILED(info.Parse(data, size))) return -1;
  auto text = [&](const char16_t* name, std::u16string* out) {
    const AsfAttribute* a = info.Find(0, name, false);
    if (a && a->type == WMT_TYPE_STRING) *out = a->Text();
  };
  text(u"Title", &m_strTitle);
  text(u"Author", &m_strArtist);
  text(u"WM/AlbumArtist", &m_strAlbum);
  // WM/Picture: picture type, 32-bit data length, MIME type and description (terminated
  // UTF-16LE), then the picture's bytes, which are what is handed on.
  if (const AsfAttribute* a = info.Find(0xFFFF, u"WM/Picture", true, WMT_TYPE_BINARY); a && a->value.size() >= 5) {
    const std::vector<uint8_t>& v = a->value;
    const uint32_t length = v[1] | (uint32_t(v[2]) << 8) | (uint32_t(v[3]) << 16) | (uint32_t(v[4]) << 24);
    size_t at = 5;
    for (int s = 0; s < 2; ++s) {
      while (at + 1 < v.size() && (v[at] | v[at + 1])) at += 2;
      at += 2;
    }
    if (at <= v.size() && length <= v.size() - at && length > 0) SetArtwork(v.data() + at, length);
  }
  return 0;
}
