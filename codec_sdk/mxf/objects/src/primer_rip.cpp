/*
 * Writes the two lookup tables of the file: the primer pack, which maps 2-byte local tags to full
 * labels, and the random index pack, which lists partition offsets.
 */
#include "mxf/primer_rip.h"

#include "tables.h"

namespace QRT_MXF {

CPrimerPack::CPrimerPack(CKLVObject* parent) : CKLVObject(labelForName("PrimerPack"), parent) {}

void CPrimerPack::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
}

int CPrimerPack::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  // The entry size of 18 is a 2-byte tag plus a 16-byte label.
  if ((r = s.writeUInt32(kPrimerEntryCount)) < 0 || (r = s.writeUInt32(18)) < 0) return r;
  for (const auto& e : kPrimerEntries) {
    if ((r = s.writeUInt16(e.tag)) < 0) return r;
    if ((r = s.writeBytes(e.label, 16)) < 0) return r;
  }
  return r;
}

const uint8_t* CPrimerPack::labelForTag(uint16_t tag) {
  for (const auto& e : kPrimerEntries) {
    if (e.tag == tag) return e.label;
  }
  return nullptr;
}

CRandomIndexPack::CRandomIndexPack(CKLVObject* parent) : CKLVObject(labelForName("RandomIndexPack"), parent) {}

void CRandomIndexPack::updateSize(int) {
  updateValueLength();
  total_size_ = headerSize() + value_length_;
  // Fixed here, so updateSize() must run after the last entry is added and before write(). Two
  // entries give 20 + 2 * 12 + 4 = 48 with a 20-byte header.
  overall_length_ = static_cast<uint32_t>(total_size_);
}

int CRandomIndexPack::write(Stream& s) {
  int r = CKLVObject::write(s);
  if (r < 0) return r;
  for (const auto& e : entries_) {
    if ((r = s.writeUInt32(e.body_sid)) < 0) return r;
    if ((r = s.writeUInt64(e.offset)) < 0) return r;
  }
  // Comes last so that a reader can step back from the end of the file to the start of the pack.
  return s.writeUInt32(overall_length_);
}

}  // namespace QRT_MXF
