/*
 * Turns index entries and header facts into the file's bytes and moves whole buffers to and from a
 * descriptor. InitialBlocks makes the first 304 bytes with the name and version words;
 * ApplyHeaderUpdate later patches such bytes in place from offset 256 on, so the name survives.
 * EncodeEntry and DecodeEntry mirror each other field by field. No state is kept between calls:
 * offsets and order are the caller's business.
 */
#include "sink_index_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sinkidx {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
// Shifting byte by byte fixes the file's order whatever the host's own byte order is.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// {E6EC4B79-3952-4BB5-8BE9-826D48A025C8} in the GUID byte layout.
constexpr uint8_t kFormatId[16] = {0x79, 0x4B, 0xEC, 0xE6, 0x52, 0x39, 0xB5, 0x4B,
                                   0x8B, 0xE9, 0x82, 0x6D, 0x48, 0xA0, 0x25, 0xC8};

}  // namespace

void EncodeEntry(const IndexEntry& e, uint8_t out[kEntrySize]) {
  Put64(out, uint64_t(e.time));
  Put32(out + 8, e.frame);
  std::memcpy(out + 12, e.type, 4);
  Put64(out + 16, uint64_t(e.position));
}

IndexEntry DecodeEntry(const uint8_t in[kEntrySize]) {
  IndexEntry e;
  e.time = int64_t(Get64(in));
  e.frame = Get32(in + 8);
  std::memcpy(e.type, in + 12, 4);
  e.position = int64_t(Get64(in + 16));
  return e;
}

std::vector<uint8_t> InitialBlocks(const std::string& media_name) {
  std::vector<uint8_t> b(kEntriesOffset, 0);
  const size_t cut = media_name.find_last_of("\\/");
  std::string field = ".\\" + (cut == std::string::npos ? media_name : media_name.substr(cut + 1));
  // The limit counts the ".\" prefix, so 253 bytes of the name remain at most, and byte 255 stays
  // zero as the terminator.
  if (field.size() > 255) field.resize(255);
  std::memcpy(b.data(), field.data(), field.size());
  Put16(&b[260], 0x0100);
  Put16(&b[264], 0x0100);
  return b;
}

void ApplyHeaderUpdate(uint8_t b[kEntriesOffset], const HeaderUpdate& u) {
  static const char* const kCodes[3] = {"MVOS", "M2PR", "M2TR"};
  // A type outside 0 to 2 leaves the four code bytes as they were.
  if (u.stream_type >= 0 && u.stream_type <= 2) std::memcpy(b + 256, kCodes[u.stream_type], 4);
  Put16(b + 262, 1);
  Put16(b + 264, 0x0100);
  std::memcpy(b + 268, kFormatId, 16);
  if (u.i_seen) {
    const char* set = u.p_seen ? (u.b_seen ? "IPB" : "IP") : "I";
    std::memcpy(b + 284, set, std::strlen(set) + 1);
  }
  Put16(b + 288, u.stream_tag != 0 ? 4 : 0);
  Put16(b + 290, 0);
  Put16(b + 292, 0);
  Put16(b + 294, uint16_t(u.stream_tag));
  Put16(b + 296, 0);
  Put32(b + 300, u.entries);
}

bool WriteAt(int fd, const void* data, size_t size, int64_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // A count of 0 also ends the loop, which could otherwise spin without progress.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

bool ReadAt(int fd, void* data, size_t size, int64_t offset) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    // End of file reads as 0, so a file shorter than asked is a failure, with the buffer perhaps
    // partly filled.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

}  // namespace sinkidx
