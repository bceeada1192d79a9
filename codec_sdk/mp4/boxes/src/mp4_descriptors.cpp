// The initial object descriptor box, object descriptor updates with file-format object
// descriptors, and the XML box.
#include "mp4_descriptors.h"

#include <algorithm>

#include "mp4_sample_description.h"

namespace {
// The length of a descriptor: one byte below 128, else the expandable form.
std::vector<uint8_t> LengthBytes(uint32_t n) {
  // The short form is one byte with the top bit clear, so 127 goes out as 7F.
  if (n < 128) return {uint8_t(n)};
  // The long form is always four bytes of seven bits each, highest first, with the top bit set on
  // all but the last: 200 becomes 80 80 81 48. It has room for 28 bits of length.
  return {uint8_t(0x80 | ((n >> 21) & 0x7F)), uint8_t(0x80 | ((n >> 14) & 0x7F)), uint8_t(0x80 | ((n >> 7) & 0x7F)),
          uint8_t(n & 0x7F)};
}
}  // namespace

// --- iods ---------------------------------------------------------------------------------
bool CMP4ObjectDescriptorAtom::AddTrackId(uint32_t id) {
  // A full list refuses the id and stays as it was.
  if (trackIds.size() >= kMaxTracks) return false;
  trackIds.push_back(id);
  return true;
}

int CMP4ObjectDescriptorAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  // Seven bytes are the 16-bit id word and the profile levels; each track adds six: tag, length
  // and a 32-bit id. Two tracks give a body of 19 and, with the tag and one length byte, 21 bytes
  // in all. Write repeats this formula, so the two must change together.
  const uint32_t body = 7 + 6 * uint32_t(trackIds.size());
  AddSize(1 + LengthBytes(body).size() + body);
  return 0;
}

int CMP4ObjectDescriptorAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r) r = WriteU8(s, 0x10);
  for (uint8_t b : LengthBytes(7 + 6 * uint32_t(trackIds.size())))
    if (!r) r = WriteU8(s, b);
  if (!r) r = WriteU16(s, 0x004F);
  for (uint8_t level : profileLevels)
    if (!r) r = WriteU8(s, level);
  // A copy is sorted so the ids go out in ascending order while trackIds keeps the order in which
  // they were added.
  std::vector<uint32_t> sorted = trackIds;
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t id : sorted) {
    if (!r) r = WriteU8(s, 0x0E);
    if (!r) r = WriteU8(s, 0x04);
    if (!r) r = WriteU32(s, id);
  }
  return r ? r : EndWrite();
}

// Keeps just two of the profile levels. The track entries after them are skipped, so reading does
// not fill trackIds.
int CMP4ObjectDescriptorAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  uint32_t length = 0;
  if (!r && Left() < 1) return kMP4ReadMismatch;
  if (!r) r = Skip(s, 1);
  if (!r) r = CMP4ESDAtom::ReadExpandableLength(this, s, &length);
  // Six bytes are needed: the id word and the first two levels, skipped together as four, then the
  // two levels that are kept.
  if (!r && Left() < 6) return kMP4ReadMismatch;
  if (!r) r = Skip(s, 4);
  if (!r) r = ReadU8(s, &profileLevels[2]);
  if (!r) r = ReadU8(s, &profileLevels[3]);
  if (!r) r = Skip(s, Left());
  return r ? r : EndRead();
}

// --- object descriptors ---------------------------------------------------------------------
namespace mp4::descriptor {

bool WriteSized(SPL::BitstreamWriter& w, uint8_t tag, const std::vector<uint8_t>& body) {
  // Results are OR-ed together, so a failed put does not stop the later ones but still makes the
  // method return false.
  int r = w.PutByte(tag);
  for (uint8_t b : LengthBytes(uint32_t(body.size()))) r |= w.PutByte(b);
  if (!body.empty()) r |= w.PutBytes(body.data(), uint32_t(body.size()));
  return r == 0;
}

bool FileFormatOD::AddESIDRef(std::unique_ptr<ESIDRef> ref) {
  if (!ref) return false;
  refs.push_back(std::move(ref));
  return true;
}

bool FileFormatOD::Write(SPL::BitstreamWriter& w) const {
  // The id takes the top ten bits, the URL flag bit 5, and the low five bits are set. Id 1 without
  // a URL gives 0x005F.
  const uint16_t head = uint16_t((objectDescriptorId & 0x3FF) << 6 | (urlFlag & 1) << 5 | 0x1F);
  std::vector<uint8_t> body = {uint8_t(head >> 8), uint8_t(head)};
  for (auto& ref : refs) body.insert(body.end(), {0x0F, 0x02, uint8_t(ref->referenceIndex >> 8), uint8_t(ref->referenceIndex)});
  return WriteSized(w, 0x11, body);
}

bool ObjectDescriptorUpdate::Parse(const uint8_t* d, uint32_t size, uint32_t* consumed) {
  if (!d || size < 4 || d[0] != tag) return false;
  // The length is held to the bytes that are present, so the loop below cannot run past the
  // buffer. The consumed count still reports the declared length.
  const uint32_t length = std::min<uint32_t>(d[1], size - 2);
  *consumed = uint32_t(d[1]) + 2;
  const uint8_t* p = d + 2;
  uint32_t left = length;
  while (left >= 2) {
    SPL_MPEG4::MPEG4DescriptorOD od;
    uint32_t taken = 0;
    // A descriptor that does not parse is passed over by its own length byte.
    uint32_t step = uint32_t(p[1]) + 2;
    if (od.Parse(p, left, &taken)) {
      descriptors.push_back(std::make_unique<SPL_MPEG4::MPEG4DescriptorOD>(od));
      step = taken;
    }
    // At least one byte is taken so the loop always advances, and at most what is left so the
    // subtraction cannot wrap. With 5 bytes left and a length byte of 9, the step of 11 becomes 5
    // and the loop ends.
    step = std::max<uint32_t>(1, std::min(step, left));
    p += step;
    left -= step;
  }
  parsed = true;
  return true;
}

bool ObjectDescriptorUpdate::Write(SPL::BitstreamWriter& w) const {
  // The descriptors go into a scratch writer first, so the length is known before them.
  std::vector<uint8_t> body(4096);
  for (;;) {
    SPL::BitstreamWriter inner;
    inner.Init(body.data(), uint32_t(body.size()));
    bool ok = true;
    for (auto& d : descriptors) {
      // File-format descriptors are picked out by their run-time type so that their own Write is
      // the one called.
      if (auto* ff = dynamic_cast<const FileFormatOD*>(d.get())) ok &= ff->Write(inner);
      else ok &= d->Write(inner);
    }
    if (inner.GetPosition() <= body.size()) {
      body.resize(inner.GetPosition());
      return WriteSized(w, tag, body) && ok;
    }
    // A position past the end of the buffer means the descriptors did not fit; the buffer grows to
    // that position and they are all written again.
    body.resize(inner.GetPosition());
  }
}

bool ObjectDescriptorUpdate::AddDescriptor(std::unique_ptr<SPL_MPEG4::MPEG4DescriptorOD> d) {
  if (!d) return false;
  descriptors.push_back(std::move(d));
  return true;
}

}  // namespace mp4::descriptor

// --- xml ----------------------------------------------------------------------------------
int CMP4XMLAtom::CalculateSize() {
  CMP4FullAtom::CalculateSize();
  AddSize(text.size());
  return 0;
}

int CMP4XMLAtom::Write(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Write(s);
  if (!r && !text.empty()) r = WriteBytes(s, text.data(), text.size());
  return r ? r : EndWrite();
}

int CMP4XMLAtom::Read(CMP4BaseStream* s) {
  int r = CMP4FullAtom::Read(s);
  if (r) return r;
  // The document runs to the end of the box: it is text, not child boxes.
  if ((r = ReadRest(s, &text))) return r;
  return EndRead();
}
