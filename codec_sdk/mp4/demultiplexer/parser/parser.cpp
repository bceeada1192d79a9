/*
 * Moves file bytes into the demultiplexing engine and hands its samples on to the caller.
 * DmuxRefill loads a DmuxFileBuffer from a plain file, file callbacks or a source. The buffer may
 * be shared, so a parser keeps its own absolute position and works out its cursor from that.
 * DmuxPushStep offers a growing window to PushBlock, and samples come back through Deliver, which
 * writes to an output bufstream or, in pull mode, to two rings that DmuxPullAuxinfo empties.
 * Outside source mode, DmuxOpenFile must succeed before a read returns bytes.
 */
#include "parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The first amount offered to the engine in a push, the step by which that offer widens, and the
// slack Grow adds beyond the bytes needed.
constexpr uint32_t kWindow = 16384;

std::string NarrowName(const mp4dmux* d) {
  if (!d->wideName) return d->name.narrow;
  // UTF-16 to UTF-8.
  std::string out;
  const char16_t* w = d->name.wide;
  for (size_t i = 0; w[i]; ++i) {
    uint32_t c = w[i];
    // Looking at w[i + 1] stays inside the string because w[i] is not the terminator. The pair
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. An unpaired
    // surrogate fails this test and is encoded as three bytes like any other unit.
    if (c >= 0xD800 && c < 0xDC00 && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(w[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Reads up to n bytes at pos through the instance's mode; a negative count counts as 0.
uint32_t ReadBytes(DmuxParser* p, uint64_t pos, uint8_t* dst, uint32_t n, bool forceSeek, bool* seekFailed) {
  mp4dmux* d = p->instance;
  *seekFailed = false;
  if (DmuxSourceMode(d)) {
    // The source's position lives in the instance because all its parsers read through the one
    // source. When another parser has moved it, the comparison fails and a seek follows.
    if (forceSeek || !d->sourcePosKnown || d->sourcePos != pos) {
      // Cleared before the seek, so that after a failed one the next read seeks again instead of
      // relying on a stale position.
      d->sourcePosKnown = false;
      if (!d->settings.source_seek ||
          d->settings.source_seek(d->settings.source_context, uint32_t(pos), uint32_t(pos >> 32)) != 0) {
        *seekFailed = true;
        return 0;
      }
    }
    const int32_t got = d->settings.source_read ? d->settings.source_read(d->settings.source_context, dst, n) : 0;
    // A negative count becomes 0 and a count above n is cut to n, which keeps the tracked position
    // and the caller's fill level inside the buffer.
    const uint32_t g = got > 0 ? std::min(uint32_t(got), n) : 0;
    d->sourcePos = pos + g;
    d->sourcePosKnown = true;
    return g;
  }
  if (!p->hasHandle) return 0;
  if (DmuxCallbackMode(d)) {
    if (forceSeek || !p->handlePosKnown || p->handlePos != pos) {
      p->handlePosKnown = false;
      if (!d->settings.file_seek ||
          d->settings.file_seek(d->settings.file_context, p->handle, uint32_t(pos), uint32_t(pos >> 32)) != 0) {
        *seekFailed = true;
        return 0;
      }
    }
    const int32_t got = d->settings.file_read ? d->settings.file_read(d->settings.file_context, p->handle, dst, n) : 0;
    const uint32_t g = got > 0 ? std::min(uint32_t(got), n) : 0;
    p->handlePos = pos + g;
    p->handlePosKnown = true;
    return g;
  }
  uint32_t total = 0;
  while (total < n) {
    // The handle is the descriptor plus one, hence the subtraction. pread takes an explicit
    // offset, so plain files need no position tracking. Short reads are continued until n bytes,
    // the end of the file or an error.
    const ssize_t got = pread(int(p->handle - 1), dst + total, n - total, off_t(pos + total));
    if (got <= 0) break;
    total += uint32_t(got);
  }
  return total;
}

// A shared buffer may have been refilled by another parser: reload when it does not hold the
// parser's position.
void EnsureWindow(DmuxParser* p) {
  DmuxFileBuffer* b = p->buffer;
  // A position exactly at the end of the buffered bytes is accepted too: the cursor then equals
  // filled and DmuxPushStep does the refill. An invalidated buffer has a negative filePos and
  // fails the first test.
  if (b->filePos >= 0 && p->position >= uint64_t(b->filePos) && p->position - uint64_t(b->filePos) <= b->filled) {
    p->cursor = uint32_t(p->position - uint64_t(b->filePos));
    return;
  }
  b->filled = 0;
  p->cursor = 0;
  DmuxRefill(p, 0);
}

// Grows the parser's own buffer so that `need` bytes from the cursor fit.
bool Grow(DmuxParser* p, uint64_t need) {
  DmuxFileBuffer* b = p->buffer;
  mp4dmux* d = p->instance;
  // Doubling keeps repeated growth rare, and need + kWindow covers a sample longer than that. With
  // a 1048576-byte buffer and a need of 3000000, the new size is 3016384 rather than 2097152.
  uint64_t size = std::max<uint64_t>(uint64_t(b->size) * 2, need + kWindow);
  size = std::min<uint64_t>(size, UINT32_MAX - 1);
  if (size <= b->size) return false;
  auto* data = static_cast<uint8_t*>(d->malloc_ex(d->context, size_t(size)));
  if (!data) return false;
  // Only the unread bytes move, to the front of the new block. filePos then advances by the old
  // cursor, so filePos + cursor still names the same file byte. A failed allocation returns
  // earlier and leaves the old buffer untouched.
  std::memcpy(data, b->data + p->cursor, b->filled - p->cursor);
  d->free_ex(d->context, b->data);
  b->filePos += p->cursor;
  b->filled -= p->cursor;
  p->cursor = 0;
  b->data = data;
  b->size = uint32_t(size);
  return true;
}

}  // namespace

// The source flag wins when both flags are set, and a plain file is used when neither is. The
// open, read and close paths all rely on this order.
bool DmuxSourceMode(const mp4dmux* d) { return d->settings.source_callbacks != 0; }
bool DmuxCallbackMode(const mp4dmux* d) { return !d->settings.source_callbacks && d->settings.file_callbacks; }

bool DmuxFileSize(const mp4dmux* d, uint64_t* size) {
  // Asks by name, so no handle has to be open. On failure *size is left as it was.
  struct stat st {};
  if (stat(NarrowName(d).c_str(), &st) != 0) return false;
  *size = uint64_t(st.st_size);
  return true;
}

int DmuxOpenFile(DmuxParser* p) {
  mp4dmux* d = p->instance;
  // A source has nothing to open. hasHandle stays false, which also makes DmuxCloseFile do nothing
  // in this mode.
  if (DmuxSourceMode(d)) return 0;
  if (DmuxCallbackMode(d)) {
    const mp4dmux_handle h = d->settings.file_open ? d->settings.file_open(d->settings.file_context, &d->name) : -1;
    if (h == -1) {
      DMUX_ERROR(d, "Unable to open input file");
      return 1;
    }
    p->handle = h;
    p->handlePosKnown = false;
  } else {
    const std::string name = NarrowName(d);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      DMUX_ERROR(d, "Unable to open file %s", name.c_str());
      return 1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    p->handle = fd + 1;
  }
  p->hasHandle = true;
  // Bytes buffered before the open may belong to other content, so they must not satisfy a
  // position test.
  DmuxInvalidate(p->buffer);
  return 0;
}

void DmuxCloseFile(DmuxParser* p) {
  if (!p->hasHandle) return;
  mp4dmux* d = p->instance;
  if (DmuxCallbackMode(d)) {
    if (d->settings.file_close) d->settings.file_close(d->settings.file_context, p->handle);
  } else {
    ::close(int(p->handle - 1));
  }
  p->hasHandle = false;
  p->handle = 0;
}

DmuxFileBuffer* DmuxNewBuffer(mp4dmux* d, uint32_t size) {
  auto* b = static_cast<DmuxFileBuffer*>(d->malloc_ex(d->context, sizeof(DmuxFileBuffer)));
  if (!b) {
    DMUX_ERROR(d, "Unable to allocate %d bytes for parser buffer", int(sizeof(DmuxFileBuffer)));
    return nullptr;
  }
  // The caller's allocator returns raw memory, so placement new is needed to run the member
  // initializers. Size has to be set before DmuxInvalidate, which computes from it.
  new (b) DmuxFileBuffer();
  b->size = size;
  b->data = static_cast<uint8_t*>(d->malloc_ex(d->context, size));
  if (!b->data) {
    DMUX_ERROR(d, "Unable to allocate %u bytes for file buffer", size);
    d->free_ex(d->context, b);
    return nullptr;
  }
  DmuxInvalidate(b);
  return b;
}

void DmuxFreeBuffer(mp4dmux* d, DmuxFileBuffer* b) {
  if (!b) return;
  if (b->data) d->free_ex(d->context, b->data);
  d->free_ex(d->context, b);
}

void DmuxInvalidate(DmuxFileBuffer* b) {
  // For a 1048576-byte buffer this gives -1048577. The negative value makes EnsureWindow and
  // DmuxReposition reload instead of using the contents.
  b->filePos = -1 - int64_t(b->size);
  b->filled = 0;
}

// Makes the buffer start at the parser's position, keeping up to `keep` unread bytes and reading
// the rest after them. The kept bytes must already be those at p->position, because filePos is set
// to it.
int DmuxRefill(DmuxParser* p, int64_t keep) {
  DmuxFileBuffer* b = p->buffer;
  mp4dmux* d = p->instance;
  uint32_t k = keep < 0 ? 0 : uint32_t(std::min<int64_t>(keep, int64_t(b->filled) - p->cursor));
  if (b->filled < p->cursor) k = 0;
  if (k) std::memmove(b->data, b->data + p->cursor, k);
  b->filePos = int64_t(p->position);
  p->cursor = 0;
  b->filled = k;
  uint64_t room = b->size - k;
  // Reads stop at readSize. With a 1048576-byte buffer at position 1000000, nothing kept and a
  // readSize of 1500000, room is 500000. At or past the limit room is 0, which is not an error.
  if (p->position + b->size > d->readSize)
    room = d->readSize > p->position + k ? d->readSize - (p->position + k) : 0;
  if (room > 0) {
    // firstSplit forces one seek even when the tracked position already matches, and is used up by
    // the first read that has room.
    const bool force = b->firstSplit;
    b->firstSplit = false;
    bool seekFailed = false;
    const uint32_t got = ReadBytes(p, p->position + k, b->data + k, uint32_t(room), force, &seekFailed);
    if (seekFailed) {
      p->error = true;
      return 1;
    }
    // An empty read below readSize sets the error flag but still returns 0, so the caller can use
    // the kept bytes. Only a failed seek returns 1.
    if (got == 0) p->error = true;
    b->filled = k + got;
  }
  return 0;
}

int DmuxReposition(DmuxParser* p, uint64_t position) {
  DmuxFileBuffer* b = p->buffer;
  p->position = position;
  p->error = p->end = false;
  // The buffer is reused only if at least 4 bytes remain at the position: with filePos 1000 and
  // filled 100, positions 1000 to 1096 qualify. Testing filled >= 4 first keeps the unsigned
  // subtraction from wrapping.
  if (b->filePos >= 0 && position >= uint64_t(b->filePos) && b->filled >= 4 &&
      position <= uint64_t(b->filePos) + b->filled - 4) {
    p->cursor = uint32_t(position - uint64_t(b->filePos));
    return 0;
  }
  b->filled = 0;
  p->cursor = 0;
  return DmuxRefill(p, 0);
}

// Offers one window to the engine and widens it until something is consumed or nothing more can
// complete. A failed seek also returns 0, so callers look at p->error to tell it from the end.
int32_t DmuxPushStep(DmuxParser* p) {
  mp4dmux* d = p->instance;
  DmuxFileBuffer* b = p->buffer;
  if (p->error || p->end) return 0;
  EnsureWindow(p);
  uint64_t w = kWindow;
  for (;;) {
    if (p->error || p->end) return 0;
    uint32_t avail = b->filled - p->cursor;
    // Refill only when the window reaches the end of the buffered bytes, the file has more, and
    // there is room to gain, either by dropping bytes before the cursor or because the buffer is
    // not full.
    if (p->cursor + w >= b->filled && p->position + avail < d->readSize && (p->cursor != 0 || b->filled < b->size)) {
      if (DmuxRefill(p, int64_t(avail))) return 0;
      avail = b->filled - p->cursor;
    }
    if (p->cursor + w >= b->filled) w = avail;
    if (w == 0) {
      p->end = true;
      return 0;
    }
    uint32_t consumed = 0;
    if (p->engine->PushBlock(p->position, b->data + p->cursor, uint32_t(w), &consumed) != 0) return -1;
    if (consumed > 0) {
      // Cursor and position must advance together, otherwise filePos + cursor no longer equals
      // position.
      p->cursor += consumed;
      p->position += consumed;
      return int32_t(std::min<uint32_t>(consumed, INT32_MAX));
    }
    // Nothing complete in the window: widen it to the current sample's end, growing the
    // buffer when the sample is longer than it, while the file has the bytes.
    const DmuxRecord* s = p->engine->Index().Current();
    // Bytes from the position to the end of the engine's current sample. It is 0 without a current
    // sample or when that sample ends at or before the position, and the next test then ends the
    // parse.
    const uint64_t need = s && s->offset + s->size > p->position ? s->offset + s->size - p->position : 0;
    if (w >= need || p->error) {
      p->end = true;  // a stop sample, or nothing left that can complete
      return 0;
    }
    if (w == avail) {
      if (p->position + avail >= d->readSize) {
        p->end = true;  // the sample runs past the end of the file
        return 0;
      }
      if (avail == b->size && !Grow(p, std::min<uint64_t>(need, d->readSize - p->position))) {
        p->error = true;
        DMUX_ERROR(d, "Unable to allocate %u bytes for file buffer", uint32_t(std::min<uint64_t>(need, UINT32_MAX)));
        return -1;
      }
    }
    // Widens by at least one step, or to the need rounded up to whole windows: a need of 40000
    // gives 49152. The next pass refills if necessary and cuts the window to what is buffered.
    w = std::max<uint64_t>(w + kWindow, (need + kWindow - 1) / kWindow * kWindow);
  }
}

// --- the engine's reader ----------------------------------------------------------------------
uint64_t DmuxParserReader::GetSize() { return parser_ ? parser_->instance->readSize : 0; }

int DmuxParserReader::SeekTo(uint64_t position) {
  if (!parser_) return kMP4BadArgument;
  return DmuxReposition(parser_, position) ? kMP4BadArgument : 0;
}

// Works on the parser's own buffer and position, so a successful read leaves the parser at offset
// + count, not where it stood before.
int DmuxParserReader::ReadAt(void* destination, uint32_t count, uint64_t offset, uint32_t*) {
  DmuxParser* p = parser_;
  if (!p || count == 0 || !destination) return kMP4BadArgument;
  if (DmuxReposition(p, offset)) return kMP4BadArgument;
  auto* dst = static_cast<uint8_t*>(destination);
  uint32_t copied = 0;
  while (copied < count) {
    if (p->cursor >= p->buffer->filled) {
      // An empty buffer after a refill means the end or a failed read. Stopping here prevents an
      // endless loop, and the short count then turns into an error.
      if (DmuxRefill(p, 0) || p->buffer->filled == 0) break;
    }
    const uint32_t n = std::min(count - copied, p->buffer->filled - p->cursor);
    std::memcpy(dst + copied, p->buffer->data + p->cursor, n);
    p->cursor += n;
    p->position += n;
    copied += n;
  }
  // The box reader needs every byte it asked for.
  return copied == count ? 0 : kMP4BadArgument;
}

// --- deliverers -----------------------------------------------------------------------------
int DmuxSlotDeliverer::Deliver(const uint8_t* data, uint32_t n, int64_t start, int64_t, double, int flag,
                               uint64_t position) {
  if (!parser_ || slot_ < 0 || slot_ >= kDmuxMaxSlots || !data) return kMP4BadArgument;
  DmuxParser* p = parser_;
  DmuxSlot& slot = p->slots[slot_];
  // A sample for an inactive slot or one without output is dropped and reported as success, so it
  // does not count as a delivery error.
  if (!active_ || !slot.output) return 0;
  mp4dmux* d = p->instance;
  demux_packet_info rec{};
  rec.length = n;
  // Scales by 2.7 and cuts off the fraction before adding the slot's offset: a start of 10000000
  // becomes 27000000.
  rec.pts = int64_t(double(start) * 2.7) + slot.timeOffset;
  // The packet start is where the parser read from (shared by the samples of one read); the
  // payload position is the sample's own offset in the file.
  rec.packet_start = int64_t(p->position);
  rec.payload_position = int64_t(position);
  if (slot.streamType == MP4DMUX_PCM_BE) {
    rec.flags = MP4DMUX_SAMPLE_PCM_BE;
    rec.pes_length_minus4 = n;
  }
  // The decoder configuration due after a seek to sample 0, in the form of the samples: the
  // parameter sets of length-prefixed AVC as length-prefixed units. A configuration unit the
  // engine delivers itself (flag 1: the Annex B parameter sets or the MPEG-4 visual headers
  // before a sync sample) already leads, and one copy is enough.
  const uint8_t* config = nullptr;
  uint32_t configLength = 0;
  if (slot.sendConfig && !flag && (slot.streamType == MP4DMUX_MPEG4_VIDEO || slot.streamType == MP4DMUX_AVC)) {
    const DmuxStreamEntry& e = d->streams[slot.streamNumber];
    const bool prefixed = slot.streamType == MP4DMUX_AVC && !p->settings.annexb_output;
    config = prefixed ? e.prefixedConfig : e.config;
    configLength = config ? (prefixed ? e.prefixedConfigLength : e.configLength) : 0;
  }
  if (p->settings.pull_mode) {
    // An empty ring too small for the unit is replaced by one that holds it.
    const uint64_t total = uint64_t(n) + configLength;
    fifo_ring* ring = p->streamRing->ring;
    // Only an empty ring is replaced, so no queued bytes are lost. Capacity is rounded up to whole
    // kDmuxDefaultBuffer units: a total of 1500000 gives 2097152. If the larger ring cannot be
    // opened, the old one stays in use.
    if (fifo_ring_free_space(ring) < total && fifo_ring_stored(ring) == 0 && total < (1u << 31)) {
      const uint32_t capacity = uint32_t((total + kDmuxDefaultBuffer - 1) / kDmuxDefaultBuffer * kDmuxDefaultBuffer);
      if (fifo_bufstream* bigger = open_bufstream_fifo(capacity, kDmuxPullPiece)) {
        close_bufstream_fifo(p->streamRing);
        p->streamRing = bigger;
      }
    }
  }
  bufstream* target = p->settings.pull_mode ? &p->streamRing->write_end : slot.output;
  // Cleared whether or not a configuration was found, so it is considered for one sample only.
  slot.sendConfig = 0;
  if (configLength) {
    rec.length = n + configLength;
    if (target->copy_bytes(target, const_cast<uint8_t*>(config), configLength) != configLength) {
      p->error = true;
      DMUX_ERROR(d, "Unable to copy %d bytes to stream bufstream", int(configLength));
      return 10;
    }
  }
  if (n && target->copy_bytes(target, const_cast<uint8_t*>(data), n) != n) {
    p->error = true;
    DMUX_ERROR(d, "Unable to copy %u bytes to stream bufstream", n);
    return 10;
  }
  if (p->settings.pull_mode) {
    // The record is queued after its bytes, so a reader that finds a record also finds the data it
    // describes.
    bufstream* units = &p->unitsRing->write_end;
    if (units->copy_bytes(units, reinterpret_cast<uint8_t*>(&rec), sizeof rec) != sizeof rec) {
      p->error = true;
      DMUX_ERROR(d, "Unable to copy %d bytes to units bufstream", int(sizeof rec));
      return 10;
    }
  } else if (slot.output->auxinfo) {
    slot.output->auxinfo(slot.output, 0, MP4DMUX_AUX_SAMPLE, &rec, sizeof rec);
  }
  return 0;
}

// --- pull mode ------------------------------------------------------------------------------
namespace {

void EndRecord(void* ptr) {
  demux_packet_info rec{};
  rec.end_of_data = 1;
  std::memcpy(ptr, &rec, sizeof rec);
}
}  // namespace

void DmuxDropPulled(DmuxParser* p) {
  if (!p->streamRing || !p->unitsRing) return;
  bufstream* bytes = &p->streamRing->read_end;
  bufstream* units = &p->unitsRing->read_end;
  // The piece last handed out is released first, then whatever remains. Both rings are emptied
  // together, since a leftover record would describe bytes that are gone.
  if (p->pending) bytes->confirm(bytes, p->pending);
  p->pending = 0;
  bytes->confirm(bytes, bytes->bytes_available(bytes));
  units->confirm(units, units->bytes_available(units));
}

// Hands out one record per call. Its data points into the stream ring and holds only until the
// next call, which releases that piece.
int32_t DmuxPullAuxinfo(bufstream* bs, uint32_t, uint32_t id, void* ptr, uint32_t size) {
  if (id != MP4DMUX_AUX_SAMPLE || !ptr || size != sizeof(demux_packet_info) || !bs || !bs->aux_context) return -1;
  auto* p = static_cast<DmuxParser*>(bs->aux_context);
  if (!p->streamRing || !p->unitsRing) return -1;
  bufstream* units = &p->unitsRing->read_end;
  if (p->pending) {
    p->streamRing->read_end.confirm(&p->streamRing->read_end, p->pending);
    p->pending = 0;
  }
  if (p->end) {
    EndRecord(ptr);
    return 0;
  }
  uint8_t* queued = units->request(units, sizeof(demux_packet_info));
  // Pushes only while no complete record is queued, one step at a time, because a step may consume
  // bytes without finishing a sample.
  while (!queued) {
    if (p->error || p->end) break;
    if (DmuxPushStep(p) < 0) return -1;
    queued = units->request(units, sizeof(demux_packet_info));
  }
  if (!queued) {
    if (p->end) {
      EndRecord(ptr);
      return 0;
    }
    return -1;
  }
  bufstream* bytes = &p->streamRing->read_end;  // a push may have given the parser a larger ring
  demux_packet_info rec;
  std::memcpy(&rec, queued, sizeof rec);
  if (rec.length <= kDmuxPullPiece) {
    units->confirm(units, sizeof rec);
    uint8_t* data = bytes->request(bytes, rec.length);
    if (!data) return -1;
    rec.data = data;
    p->pending = rec.length;
    std::memcpy(ptr, &rec, sizeof rec);
    return 0;
  }
  // A long sample goes out in pieces and stays queued for the rest; each piece names the
  // position of its own first byte.
  uint8_t* data = bytes->request(bytes, kDmuxPullPiece);
  if (!data) return -1;
  // The remainder keeps the other fields, so every piece carries the same pts and flags. A
  // 150000-byte sample goes out as 65537, 65537 and 18926 bytes.
  demux_packet_info rest = rec;
  rest.length -= kDmuxPullPiece;
  rest.payload_position += kDmuxPullPiece;
  std::memcpy(queued, &rest, sizeof rest);
  p->pending = kDmuxPullPiece;
  rec.data = data;
  rec.length = kDmuxPullPiece;
  std::memcpy(ptr, &rec, sizeof rec);
  return 0;
}
