// Box base classes of the MP4 box library: the header rules, the full box, boxes with an
// opaque body, skipped unknown boxes and the generic container. Every box reads, sizes and
// writes itself through a CMP4BaseStream; sizes are computed before writing and the written
// byte count is checked against them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "base_stream.h"

// Result codes of the box library beyond the stream's.
constexpr int kMP4SizeMismatchStsc = -25;
constexpr int kMP4UnknownChild = -26;
constexpr int kMP4NotFound = -27;
constexpr int kMP4Malformed = -28;
constexpr int kMP4NoMemory = -29;
constexpr int kMP4BadArgument = -30;
constexpr int kMP4WriteMismatch = -59;
constexpr int kMP4ReadMismatch = -60;

constexpr uint32_t MP4FourCC(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}
constexpr uint32_t MP4FourCC(const char (&t)[5]) { return MP4FourCC(t[0], t[1], t[2], t[3]); }

// Switches of box layouts and defaults. One record belongs to one box tree: the boxes of a
// tree share it, so engines on parallel threads with their own trees never see each other's.
struct MP4BoxProfile {
  uint32_t enabled = 0;
  uint32_t readAvc1 = 0;
  uint32_t mpeg4Systems = 0;
  uint32_t psp = 0;
  uint32_t ipod = 0;
  uint32_t plain = 0;
  uint32_t reserved6 = 0;
  uint32_t branded3gpp = 0;
  uint32_t reserved8 = 0;
  uint32_t parserOption = 0;
  uint32_t engineWord10 = 0;
  uint32_t umid[8] = {};
};
static_assert(sizeof(MP4BoxProfile) == 19 * 4);

using MP4ProfileRef = std::shared_ptr<MP4BoxProfile>;

class CMP4BaseAtom {
 public:
  // profile null: the box starts a tree of its own with a zeroed profile.
  explicit CMP4BaseAtom(uint32_t type = 0, MP4ProfileRef profile = nullptr);
  // From an already read header: copies type, extended type, sizes, counters and offset.
  explicit CMP4BaseAtom(const CMP4BaseAtom& header, int);
  virtual ~CMP4BaseAtom() = default;
  CMP4BaseAtom(const CMP4BaseAtom&) = delete;
  CMP4BaseAtom& operator=(const CMP4BaseAtom&) = delete;

  virtual int Read(CMP4BaseStream* stream);
  virtual int Write(CMP4BaseStream* stream);
  virtual int TypeToText(uint32_t type, char text[5]) const;
  virtual int TextToType(const char* text, uint32_t* type) const;
  virtual uint32_t GetType() const { return type_; }
  virtual void SetType(uint32_t type) { type_ = type; }
  virtual const uint8_t* GetUserType() const { return userType_; }
  virtual uint64_t GetSize() const { return size64_ ? size64_ : size32_; }
  virtual uint32_t GetHeaderSize() const { return size32_ ? 16 : 8; }
  virtual uint64_t GetSize64() const { return size64_; }
  virtual void SetLargeSize() { size32_ = 1; size64_ = 0; }
  virtual uint64_t GetBytesRead() const { return bytesRead_; }
  virtual uint64_t GetBytesWritten() const { return bytesWritten_; }
  virtual int CalculateSize();
  virtual int Initialize() { return 0; }
  virtual uint64_t GetFileOffset() const { return fileOffset_; }
  virtual void SetFileOffset(uint64_t offset) { fileOffset_ = offset; }
  // Replaces the profile of the tree this box belongs to.
  virtual void SetProfile(MP4BoxProfile profile) { *profile_ = profile; }

  const MP4BoxProfile& Profile() const { return *profile_; }
  const MP4ProfileRef& ProfileRef() const { return profile_; }
  // Joins the tree of another box (containers do this for their children).
  void ShareProfile(const MP4ProfileRef& profile) { if (profile) profile_ = profile; }
  void SetUserTypeBytes(const uint8_t bytes[16]);
  uint32_t Size32() const { return size32_; }
  // One byte read or written and counted by this box (descriptor lengths of nested records).
  int ReadCountedU8(CMP4BaseStream* s, uint8_t* v) { return ReadU8(s, v); }
  int WriteCountedU8(CMP4BaseStream* s, uint8_t v) { return WriteU8(s, v); }

 protected:
  // Adds n bytes to whichever size form is in use.
  void AddSize(uint64_t n);
  // The whole size as the body checks compare it.
  uint64_t DeclaredSize() const { return GetSize(); }
  int ReadChecked(CMP4BaseStream* s, void* dst, uint64_t n);
  int ReadU8(CMP4BaseStream* s, uint8_t* v);
  int ReadU16(CMP4BaseStream* s, uint16_t* v);
  int ReadU24(CMP4BaseStream* s, uint32_t* v);
  int ReadU32(CMP4BaseStream* s, uint32_t* v);
  int ReadU64(CMP4BaseStream* s, uint64_t* v);
  int Skip(CMP4BaseStream* s, uint64_t n) { return ReadChecked(s, nullptr, n); }
  int WriteU8(CMP4BaseStream* s, uint8_t v);
  int WriteU16(CMP4BaseStream* s, uint16_t v);
  int WriteU24(CMP4BaseStream* s, uint32_t v);
  int WriteU32(CMP4BaseStream* s, uint32_t v);
  int WriteU64(CMP4BaseStream* s, uint64_t v);
  int WriteBytes(CMP4BaseStream* s, const void* data, uint64_t n);
  // Bytes of the body not yet read.
  uint64_t Left() const { uint64_t d = DeclaredSize(); return d > bytesRead_ ? d - bytesRead_ : 0; }
  // The body bytes that can still be read: never more than the stream holds, so nothing is
  // allocated for a size the data cannot back.
  uint64_t Available(CMP4BaseStream* s) const { return std::min(Left(), s->GetRemaining()); }
  int EndRead() const { return bytesRead_ == DeclaredSize() ? 0 : kMP4ReadMismatch; }
  // The rest of the body into `out`; -60 (nothing allocated) when the data cannot hold it.
  int ReadRest(CMP4BaseStream* s, std::vector<uint8_t>* out) {
    if (Left() > Available(s)) return kMP4ReadMismatch;
    out->assign(Left(), 0);
    return out->empty() ? 0 : ReadChecked(s, out->data(), out->size());
  }
  int EndWrite() const { return bytesWritten_ == DeclaredSize() ? 0 : kMP4WriteMismatch; }

  uint32_t type_ = 0;
  uint8_t userType_[16] = {};
  uint32_t size32_ = 0;
  uint64_t size64_ = 0;
  uint64_t bytesRead_ = 0;
  uint64_t bytesWritten_ = 0;
  uint64_t fileOffset_ = 0;
  MP4ProfileRef profile_;
};

class CMP4FullAtom : public CMP4BaseAtom {
 public:
  explicit CMP4FullAtom(uint32_t type = 0, MP4ProfileRef profile = nullptr) : CMP4BaseAtom(type, std::move(profile)) {}
  CMP4FullAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  virtual uint8_t GetVersion() const { return version_; }
  virtual uint32_t GetFlags() const { return flags_; }
  void SetVersion(uint8_t v) { version_ = v; }
  void SetFlags(uint32_t f) { flags_ = f & 0xFFFFFF; }

 protected:
  // A time or duration field in the width of the box's version (8 bytes in version 1).
  int WriteVersioned(CMP4BaseStream* s, uint32_t v32, uint64_t v64) {
    return version_ == 1 ? WriteU64(s, v64) : WriteU32(s, v32);
  }
  int ReadVersioned(CMP4BaseStream* s, uint32_t* v32, uint64_t* v64) {
    return version_ == 1 ? ReadU64(s, v64) : ReadU32(s, v32);
  }

  uint8_t version_ = 0;
  uint32_t flags_ = 0;
};

// A box whose body is an opaque byte run; its Write writes the header only.
class CMP4AtomWithData : public CMP4BaseAtom {
 public:
  explicit CMP4AtomWithData(uint32_t type = 0, MP4ProfileRef profile = nullptr) : CMP4BaseAtom(type, std::move(profile)) {}
  CMP4AtomWithData(const CMP4BaseAtom& header, int);
  int Read(CMP4BaseStream* stream) override { (void)stream; return 0; }
  int Write(CMP4BaseStream* stream) override { return CMP4BaseAtom::Write(stream); }
  int CalculateSize() override;
  virtual uint32_t GetDataSize() const { return uint32_t(dataSize_); }
  uint64_t DataSize() const { return dataSize_; }
  void SetSize(uint64_t size, bool large);

 protected:
  std::vector<uint8_t> data_;
  uint64_t dataSize_ = 0;
};

// A child of unknown type met while reading: skipped, neither kept nor written.
class CMP4UnknownAtom : public CMP4AtomWithData {
 public:
  CMP4UnknownAtom(const CMP4BaseAtom& header, int) : CMP4AtomWithData(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream*) override { return 0; }
};

class CMP4ContainerAtom : public CMP4BaseAtom {
 public:
  explicit CMP4ContainerAtom(uint32_t type = 0, MP4ProfileRef profile = nullptr) : CMP4BaseAtom(type, std::move(profile)) {}
  CMP4ContainerAtom(const CMP4BaseAtom& header, int) : CMP4BaseAtom(header, 0) {}
  int Read(CMP4BaseStream* stream) override;
  int Write(CMP4BaseStream* stream) override;
  int CalculateSize() override;
  int Initialize() override;
  // Creates (or, while reading, reads) the child of the given type; -26 for an unknown one.
  virtual int CreateChild(uint32_t type) = 0;
  virtual CMP4BaseAtom* FindChild(uint32_t type) const;
  virtual void AddRequiredType(uint32_t type) { requiredTypes_.push_back(type); }
  virtual int SkipUnknownChild();
  virtual void RegisterRequiredTypes() = 0;
  virtual int CreateRequiredChildren();

  const std::vector<std::unique_ptr<CMP4BaseAtom>>& Children() const { return children_; }
  // Appends a child, or replaces an earlier child of the same type; the child joins the tree.
  CMP4BaseAtom* AdoptChild(std::unique_ptr<CMP4BaseAtom> child, bool replace = true);
  // A child of class T: built from the current header and read while reading, else new.
  template <class T>
  int MakeChild(T** out = nullptr);

 protected:
  CMP4BaseStream* readStream_ = nullptr;
  CMP4BaseAtom* currentHeader_ = nullptr;
  std::vector<std::unique_ptr<CMP4BaseAtom>> children_;
  std::vector<uint32_t> requiredTypes_;
};

template <class T>
int CMP4ContainerAtom::MakeChild(T** out) {
  std::unique_ptr<T> child;
  int r = 0;
  if (currentHeader_) {
    child = std::make_unique<T>(*currentHeader_, 0);
    child->ShareProfile(profile_);
    r = child->Read(readStream_);
  } else {
    child = std::make_unique<T>(profile_);
    r = child->Initialize();
  }
  if (r < 0) return r;
  T* raw = child.get();
  AdoptChild(std::move(child));
  if (out) *out = raw;
  return r;
}
