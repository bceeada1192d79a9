// The navigation index file beside the media file: a header, then per stream a record and its
// entry records, all little-endian and without padding. Version 1.01 is written and read; the
// shorter 1.00 header is read only. Saves go to a temporary file beside the target that
// replaces it only when complete; both directions refuse anything but a regular file and
// follow no symbolic link at the name.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "SRRegistry.h"

namespace DMX {

static_assert(std::endian::native == std::endian::little, "the index records are stored as laid out in memory");

#pragma pack(push, 1)
struct IDXFileHeader101 {
  uint16_t version;  // 0x0101
  uint16_t streams;
  char16_t name[256];
  char16_t container[4];
};
struct IDXFileHeader100 {
  uint8_t unused[260];
  uint16_t version;  // 0x0100
  uint16_t reserved;
};
struct IDXStreamRecord {
  uint16_t version;  // 0x0100 (0x0101: 4 more bytes follow)
  uint16_t zero0;
  uint8_t format[16];
  uint32_t zero1;
  uint16_t flags;
  uint16_t program;
  uint16_t pid;
  uint16_t streamId;
  uint16_t subStreamId;
  uint16_t zero2;
  uint32_t count;
};
struct IDXStreamRecord101 {
  IDXStreamRecord base;
  uint32_t extra;
};
struct IDXEntryRecord {
  int64_t time;
  uint32_t number;
  char type[4];
  uint64_t position;
};
#pragma pack(pop)
static_assert(sizeof(IDXFileHeader101) == 524);
static_assert(sizeof(IDXFileHeader100) == 264);
static_assert(sizeof(IDXStreamRecord) == 40);
static_assert(sizeof(IDXStreamRecord101) == 44);
static_assert(sizeof(IDXEntryRecord) == 24);

constexpr uint16_t kIDXFlagAlways = 0x0005;
constexpr uint16_t kIDXFlagPID = 0x0002;
constexpr uint16_t kIDXFlagSubStream = 0x0008;

// The entry formats' GUIDs as stored.
extern const uint8_t kIDXVideoFormat[16];  // {E6EC4B79-3952-4BB5-8BE9-826D48A025C8}
extern const uint8_t kIDXAudioFormat[16];  // {E6EC4B9B-3952-4BB5-8BE9-826D48A025C8}

// The container code of a stream type (four characters, "UNK" and a NUL for unknown types).
const char16_t* IDXContainerCode(int32_t streamType);
// 1 "I", 2 "P", 3 "B", 4 "IDR", anything else 0.
int32_t IDXFrameTypeFromText(const char text[4]);

class IDXFileIn;

class IDXIndexReader10X {
 public:
  explicit IDXIndexReader10X(SRRoot* root) : m_pRoot(root) {}
  virtual ~IDXIndexReader10X();
  IDXIndexReader10X(const IDXIndexReader10X&) = delete;
  IDXIndexReader10X& operator=(const IDXIndexReader10X&) = delete;

  HRESULT Save(const WCHAR* mediaName, const WCHAR* indexName);
  HRESULT Load(const WCHAR* indexName);

 private:
  HRESULT LoadVersion101();
  HRESULT LoadVersion100();
  template <class Header>
  HRESULT LoadVersion(uint16_t expected);
  HRESULT ReadStreams();
  HRESULT ReadEntries(const IDXStreamRecord& record, bool video);
  void Close();

  int m_hFile = -1;
  uint64_t m_ullFileSize = 0;
  IDXFileIn* m_pIn = nullptr;
  SRRoot* m_pRoot;
};

}  // namespace DMX
