// Typed stream access, registry values and the in-memory storage that the parameter
// persistence works with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/stream.h"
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
  HRESULT WriteError() const { return write_error_; }

  bool Read(void* data, ULONG size);
  bool Read8(uint8_t* v) { return Read(v, 1); }
  bool Read16(uint16_t* v);
  bool Read32(uint32_t* v);
  bool ReadGuid(GUID* g);
  bool ReadFlag(bool* v);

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

 private:
  ILockBytes* bytes_ = nullptr;
  IStorage* storage_ = nullptr;
};
