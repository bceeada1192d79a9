// Typed stream access, registry values and the in-memory storage that the parameter
// persistence works with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/stream.h"
#include "dshow/types.h"
#include "com/variant.h"
#include "registry/registry.h"

// The signature that opens a persisted parameter stream.
inline constexpr GUID KV_STREAM_SIGNATURE = {0x4303A293, 0xA3D4, 0x4007, {0xBD, 0x8C, 0xDD, 0x0E, 0x09, 0x0E, 0x97, 0x1B}};

inline HRESULT KVHresultFromStatus(LSTATUS status) {
  return status == 0 ? S_OK : static_cast<HRESULT>((static_cast<ULONG>(status) & 0xFFFFu) | 0x80070000u);
}

// One IStream (one reference held). Writes remember the first failure; reads answer whether
// every byte asked for arrived.
class KVStream {
 public:
  explicit KVStream(IStream* stream);
  ~KVStream();
  KVStream(const KVStream&) = delete;
  KVStream& operator=(const KVStream&) = delete;

  void Write8(uint8_t v) { WriteBytes(&v, 1); }
  void Write16(uint16_t v);
  void Write32(uint32_t v);
  void WriteGuid(const GUID& g);
  void WriteFlag(bool v);
  // VARTYPE, then the fixed-size data or the text (L bytes of UTF-16 with the terminator).
  void WriteValue(const VARIANT& v);
  void WriteAnsi(const char* text);
  // A media type as its 72-byte record (the 32-bit layout stored files hold: the interface and
  // format pointers are written as 0), then cbFormat bytes of its format block (cbFormat 0 when
  // the type has no block).
  void WriteMediaType(const AM_MEDIA_TYPE& mt);
  HRESULT WriteError() const { return write_error_; }

  bool Read(void* data, ULONG size);
  bool Read8(uint8_t* v) { return Read(v, 1); }
  bool Read16(uint16_t* v);
  bool Read32(uint32_t* v);
  bool ReadGuid(GUID* g);
  bool ReadFlag(bool* v);
  // One value record, whole (a text becomes a VT_BSTR); false for a short or malformed record.
  // With `null_texts` a text length of 0 reads as a null text.
  bool ReadValue(VARIANT* out, bool null_texts = false);
  // A value record holding text, as UTF-8 into the caller's buffer of `capacity` bytes with the
  // terminator; a text that does not fit, another type or a bad record reads false and leaves
  // an empty text.
  bool ReadAnsi(char* buffer, size_t capacity);
  // A media type written by WriteMediaType, in task memory (free it with DeleteMediaType); a
  // format block longer than the stream's remaining bytes is refused before it is allocated.
  HRESULT ReadMediaType(AM_MEDIA_TYPE** out);

  HRESULT Rewind();
  HRESULT SetSize(uint64_t size);
  // Bytes from the current position to the end; false when the stream cannot tell.
  bool Remaining(uint64_t* bytes);
  uint64_t Size();

 private:
  void WriteBytes(const void* data, ULONG size);
  IStream* stream_;
  HRESULT write_error_ = S_OK;
};

// A registry value under an open key: {last status, key, value name}. Names are UTF-8.
class KVRegValue {
 public:
  KVRegValue() = default;
  ~KVRegValue() { Close(); }
  KVRegValue(const KVRegValue&) = delete;
  KVRegValue& operator=(const KVRegValue&) = delete;

  // Creates or opens the key with KEY_ALL_ACCESS; on failure the key stays null.
  bool Create(HKEY root, const char* path, DWORD* disposition = nullptr);
  // Opens an existing key with `access`; on failure the key stays null.
  bool Open(HKEY root, const char* path, REGSAM access);
  void Close();
  void SetName(const char* name) { name_ = name ? name : ""; }
  void Write8(uint8_t v) { Write32(v); }
  void Write16(uint16_t v) { Write32(v); }
  void Write32(uint32_t v);
  void Write64(uint64_t v);
  void WriteSz(const char* text);
  bool Read32(void* four_bytes);
  bool Read64(void* eight_bytes);
  // Up to 260 bytes with the terminator; another registry type reads as an empty text.
  bool ReadSz(std::string* text);
  bool Ok() const { return key_ && status_ == 0; }
  LSTATUS Status() const { return status_; }
  HKEY Key() const { return key_; }

 private:
  bool ReadRaw(void* data, DWORD size, DWORD* type, DWORD* got);
  LSTATUS status_ = 0;
  HKEY key_ = nullptr;
  std::string name_;
};

// A storage of named streams in a growable memory block.
class KVRegStorage {
 public:
  KVRegStorage();
  ~KVRegStorage();
  KVRegStorage(const KVRegStorage&) = delete;
  KVRegStorage& operator=(const KVRegStorage&) = delete;
  bool Valid() const { return storage_ != nullptr; }
  HRESULT CreateStream(const char16_t* name, IStream** stream);
  HRESULT OpenStream(const char16_t* name, IStream** stream);
  // Names and contents of every stream, in creation order.
  HRESULT Elements(std::vector<std::pair<std::u16string, std::vector<uint8_t>>>* out);
  // Copies every stream into a new compound file named `name` (replacing a file of that name).
  HRESULT CopyToFile(const WCHAR* name);

 private:
  ILockBytes* bytes_ = nullptr;
  IStorage* storage_ = nullptr;
};
