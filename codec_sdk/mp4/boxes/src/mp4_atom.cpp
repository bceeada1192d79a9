/*
 * Reads, sizes and writes the boxes of an MP4 tree. On reading, a plain box object takes in a
 * header, a more specific box is built from it with the byte counts carried over, and that box's
 * Read goes on with the body; a container repeats this until its own size is used up. On writing,
 * the size is calculated first, through the overrides, so that the header holds the total before
 * the body follows. A size32_ of 1 marks the large form, whose size is kept in size64_.
 */
#include "mp4_atom.h"

#include <cstring>

// Without a given profile the box makes its own default one, so profile_ is set either way.
CMP4BaseAtom::CMP4BaseAtom(uint32_t type, MP4ProfileRef profile)
    : type_(type), profile_(profile ? std::move(profile) : std::make_shared<MP4BoxProfile>()) {}

CMP4BaseAtom::CMP4BaseAtom(const CMP4BaseAtom& header, int)
    : type_(header.GetType()),
      // The whole size arrives in the 32-bit field, also for a header in the large form.
      size32_(uint32_t(header.GetSize())),
      size64_(header.GetSize64()),
      bytesRead_(header.GetBytesRead()),
      bytesWritten_(header.GetBytesWritten()),
      fileOffset_(header.GetFileOffset()),
      profile_(header.ProfileRef()) {
  std::memcpy(userType_, header.GetUserType(), 16);
}

void CMP4BaseAtom::SetUserTypeBytes(const uint8_t bytes[16]) { std::memcpy(userType_, bytes, 16); }

// Adds to whichever field holds the size, so CalculateSize overrides need not know which form the
// box uses.
void CMP4BaseAtom::AddSize(uint64_t n) {
  if (size32_ == 1)
    size64_ += n;
  else
    size32_ += uint32_t(n);
}

// A positive stream result, such as the end of data, becomes an error here because the bytes were
// promised by a box. The count moves only after a complete read.
int CMP4BaseAtom::ReadChecked(CMP4BaseStream* s, void* dst, uint64_t n) {
  int r = s->Read(dst, n, 0);
  if (r != 0) return r < 0 ? r : kMP4ReadMismatch;
  bytesRead_ += n;
  return 0;
}

int CMP4BaseAtom::ReadU8(CMP4BaseStream* s, uint8_t* v) {
  uint8_t b[1];
  int r = ReadChecked(s, b, 1);
  *v = r ? 0 : b[0];
  return r;
}
int CMP4BaseAtom::ReadU16(CMP4BaseStream* s, uint16_t* v) {
  uint8_t b[2];
  int r = ReadChecked(s, b, 2);
  *v = r ? 0 : uint16_t(b[0] << 8 | b[1]);
  return r;
}
int CMP4BaseAtom::ReadU24(CMP4BaseStream* s, uint32_t* v) {
  uint8_t b[3];
  int r = ReadChecked(s, b, 3);
  *v = r ? 0 : uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
  return r;
}
int CMP4BaseAtom::ReadU32(CMP4BaseStream* s, uint32_t* v) {
  uint8_t b[4];
  int r = ReadChecked(s, b, 4);
  *v = r ? 0 : uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  return r;
}
// The high half comes first. If only the low half fails, v still holds the high half, so callers
// must check the result.
int CMP4BaseAtom::ReadU64(CMP4BaseStream* s, uint64_t* v) {
  uint32_t hi = 0, lo = 0;
  int r = ReadU32(s, &hi);
  if (!r) r = ReadU32(s, &lo);
  *v = uint64_t(hi) << 32 | lo;
  return r;
}
int CMP4BaseAtom::WriteBytes(CMP4BaseStream* s, const void* data, uint64_t n) {
  int r = s->Write(data, n);
  if (r == 0) bytesWritten_ += n;
  return r;
}
int CMP4BaseAtom::WriteU8(CMP4BaseStream* s, uint8_t v) { return WriteBytes(s, &v, 1); }
int CMP4BaseAtom::WriteU16(CMP4BaseStream* s, uint16_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return WriteBytes(s, b, 2);
}
int CMP4BaseAtom::WriteU24(CMP4BaseStream* s, uint32_t v) {
  uint8_t b[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return WriteBytes(s, b, 3);
}
int CMP4BaseAtom::WriteU32(CMP4BaseStream* s, uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return WriteBytes(s, b, 4);
}
int CMP4BaseAtom::WriteU64(CMP4BaseStream* s, uint64_t v) {
  int r = WriteU32(s, uint32_t(v >> 32));
  return r ? r : WriteU32(s, uint32_t(v));
}

int CMP4BaseAtom::Read(CMP4BaseStream* s) {
  if (!s) return kMP4BadArgument;
  uint32_t size = 0;
  int r = s->ReadU32(&size);
  if (r < 0) return r;
  // The end of data is passed on as it is, not as an error: between top-level boxes it is a normal
  // end, while a container turns it into a mismatch.
  if (r == kStreamEndOfData) return kStreamEndOfData;
  if (size == 0) return kMP4Malformed;  // a box reaching to the end of the file is refused
  size32_ = size;
  bytesRead_ += 4;
  uint32_t type = 0;
  r = s->ReadU32(&type);
  if (r < 0) return r;
  if (r == kStreamEndOfData) return kStreamEndOfData;
  if (type == 0) return kMP4Malformed;
  type_ = type;
  bytesRead_ += 4;
  if (type_ == MP4FourCC("uuid")) {
    r = s->Read(userType_, 16, 0);
    if (r) return r;
    bytesRead_ += 16;
  }
  if (size32_ == 1) {
    r = s->ReadU64(&size64_);
    if (r) return r;
    if (size64_ == 0) return kMP4Malformed;
    bytesRead_ += 8;
  }
  // A size smaller than its own header cannot hold the box.
  if (GetSize() < bytesRead_) return kMP4Malformed;
  return 0;
}

int CMP4BaseAtom::Write(CMP4BaseStream* s) {
  if (!s) return kMP4BadArgument;
  bytesWritten_ = 0;
  // This is a virtual call: the most derived override supplies the total, so overrides must count
  // exactly the bytes their Write produces.
  int r = CalculateSize();
  if (r < 0) return r;
  if ((r = WriteU32(s, size32_)) || (r = WriteU32(s, type_))) return r;
  if (type_ == MP4FourCC("uuid") && (r = WriteBytes(s, userType_, 16))) return r;
  if (size32_ == 1 && (r = WriteU64(s, size64_))) return r;
  return 0;
}

// Bytes outside printable ASCII become '.', so 0x00 'a' 'b' 'c' gives ".abc".
int CMP4BaseAtom::TypeToText(uint32_t type, char text[5]) const {
  for (int i = 0; i < 4; ++i) {
    uint8_t c = uint8_t(type >> (24 - 8 * i));
    text[i] = (c >= 0x20 && c < 0x7F) ? char(c) : '.';
  }
  text[4] = 0;
  return 0;
}

int CMP4BaseAtom::TextToType(const char* text, uint32_t* type) const {
  *type = MP4FourCC(text[0], text[1], text[2], text[3]);
  return 0;
}

int CMP4BaseAtom::CalculateSize() {
  // A 1 is kept because it selects the large form; any other value is an old total and is cleared.
  // The bare header then comes to 8 bytes, or 16 in the large form, and a user type adds 16.
  if (size32_ != 1) size32_ = 0;
  size64_ = 0;
  AddSize(8);
  if (type_ == MP4FourCC("uuid")) AddSize(16);
  if (size32_ == 1) AddSize(8);
  return 0;
}

// Expects the header to have been read already; the stream stands at the version byte.
int CMP4FullAtom::Read(CMP4BaseStream* s) {
  int r = ReadU8(s, &version_);
  return r ? r : ReadU24(s, &flags_);
}

int CMP4FullAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  if (r) return r;
  r = WriteU8(s, version_);
  return r ? r : WriteU24(s, flags_);
}

int CMP4FullAtom::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  AddSize(4);
  return 0;
}

CMP4AtomWithData::CMP4AtomWithData(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {
  // What the header leaves over is the body: a size of 108 with 8 bytes read gives 100. A header
  // accepted by Read cannot make this wrap, as its size is at least the bytes read.
  dataSize_ = header.GetSize() - header.GetBytesRead();
}

int CMP4AtomWithData::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  AddSize(dataSize_);
  return 0;
}

// Takes the size of the body alone. The size fields hold it only until CalculateSize rebuilds them
// with the header added: 100 becomes 108 in the short form.
void CMP4AtomWithData::SetSize(uint64_t size, bool large) {
  if (large) {
    SetLargeSize();
    size64_ = size;
  } else {
    size32_ = uint32_t(size);
  }
  dataSize_ = size;
}

int CMP4UnknownAtom::Read(CMP4BaseStream* s) {
  int r = s->Read(nullptr, dataSize_, 0);
  if (r) return r < 0 ? r : kMP4ReadMismatch;
  bytesRead_ += dataSize_;
  return 0;
}

CMP4BaseAtom* CMP4ContainerAtom::AdoptChild(std::unique_ptr<CMP4BaseAtom> child, bool replace) {
  child->ShareProfile(profile_);
  CMP4BaseAtom* raw = child.get();
  // The new child takes the place of the first one of its type, which keeps the order of the boxes
  // but destroys the old child, so pointers to it become invalid. Without replace, duplicates are
  // kept and FindChild returns the first.
  if (replace) {
    for (auto& c : children_)
      if (c->GetType() == raw->GetType()) {
        c = std::move(child);
        return raw;
      }
  }
  children_.push_back(std::move(child));
  return raw;
}

int CMP4ContainerAtom::Read(CMP4BaseStream* s) {
  if (!s) return kMP4BadArgument;
  readStream_ = s;
  int r = 0;
  const uint64_t size = GetSize();
  // bytesRead_ already includes the container's own header, so a 100-byte container with an 8-byte
  // header has room for 92 bytes of children.
  while (bytesRead_ < size) {
    CMP4BaseAtom header(0, profile_);
    r = header.Read(s);
    if (r == kStreamEndOfData) r = kMP4ReadMismatch;  // the container promised more bytes
    if (r < 0) break;
    if (header.GetSize() > size - bytesRead_) {
      r = kMP4Malformed;  // a child reaching past its container
      break;
    }
    currentHeader_ = &header;
    r = CreateChild(header.GetType());
    if (r == kMP4UnknownChild) r = SkipUnknownChild();
    // The header is local to this pass, so the pointer must not outlive it.
    currentHeader_ = nullptr;
    if (r < 0) break;
    // Counts the child's declared size, not what its Read consumed; a child that stops early would
    // leave its remaining bytes to be taken for the next header.
    bytesRead_ += header.GetSize();
  }
  readStream_ = nullptr;
  return r < 0 ? r : 0;
}

int CMP4ContainerAtom::SkipUnknownChild() {
  // Skipping works only during Read, while both the header and the stream are set.
  if (!currentHeader_ || !readStream_) return kMP4Malformed;
  CMP4UnknownAtom unknown(*currentHeader_, 0);
  return unknown.Read(readStream_);
}

CMP4BaseAtom* CMP4ContainerAtom::FindChild(uint32_t type) const {
  for (auto& c : children_)
    if (c->GetType() == type) return c.get();
  return nullptr;
}

int CMP4ContainerAtom::CalculateSize() {
  CMP4BaseAtom::CalculateSize();
  for (auto& c : children_) {
    int r = c->CalculateSize();
    if (r < 0) return r;
    AddSize(c->GetSize());
  }
  return 0;
}

int CMP4ContainerAtom::Write(CMP4BaseStream* s) {
  int r = CMP4BaseAtom::Write(s);
  if (r) return r;
  for (auto& c : children_) {
    if ((r = c->Write(s)) < 0) return r;
    bytesWritten_ += c->GetSize();
  }
  return EndWrite();
}

int CMP4ContainerAtom::Initialize() {
  // The list must be filled before the children are created from it. No header is current at this
  // point, unlike when CreateChild is called from Read.
  RegisterRequiredTypes();
  return CreateRequiredChildren();
}

int CMP4ContainerAtom::CreateRequiredChildren() {
  for (uint32_t t : requiredTypes_) {
    int r = CreateChild(t);
    if (r < 0) return r;
  }
  return 0;
}
