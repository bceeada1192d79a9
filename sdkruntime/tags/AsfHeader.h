// The header object of an ASF (Windows Media) file: its attributes as the Windows Media
// Format runtime lists them (content description, extended content description, metadata
// and metadata library of the header extension), the kinds of its streams and whether its
// content is encrypted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/types.h"

// Attribute value types as the Windows Media Format runtime numbers them.
enum WMT_ATTR_DATATYPE : uint16_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

// What the Windows Media editor's Open answers for a file that is not ASF.
constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = static_cast<HRESULT>(0xC00D0BBBu);

struct AsfAttribute {
  uint16_t stream = 0;  // 0: the file's own
  std::u16string name;
  WMT_ATTR_DATATYPE type = WMT_TYPE_BINARY;
  std::vector<uint8_t> value;  // as stored; strings are UTF-16LE
  std::u16string Text() const;  // a string value up to its terminator
};

// One stream of the header's stream-properties objects.
struct AsfStream {
  uint16_t number = 0;  // 1 to 127
  bool audio = false, video = false;
  // Audio: the WAVEFORMATEX as stored (18 bytes and its extra bytes). Video: the
  // BITMAPINFOHEADER of the format data. Empty when the object holds none whole.
  std::vector<uint8_t> format;
};

struct AsfHeaderInfo {
  std::vector<AsfAttribute> attributes;  // in the order of the header
  std::vector<AsfStream> streams;        // audio and video, in the order of the header
  bool hasAudio = false, hasVideo = false;
  bool isProtected = false;  // a content-encryption object is present
  // From the file-properties object: the play duration less the preroll (100 ns); -1 unknown.
  int64_t duration = -1;

  // S_OK; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a missing file;
  // NS_E_INVALID_INPUT_FORMAT for bytes without an ASF header object.
  HRESULT Open(const std::u16string& path);
  HRESULT Parse(const uint8_t* data, uint64_t size);

  // The first attribute of `stream` (0xFFFF: any) named `name`, exactly or without case, of
  // the type `type` (-1: any).
  const AsfAttribute* Find(uint16_t stream, const std::u16string& name, bool ignoreCase, int type = -1) const;
};

// Protection of a Windows Media file (the BSTR is taken over and freed): the editor's error
// for a file that is not one, S_FALSE when neither output is asked for, E_FAIL for an
// unprotected file (outputs unchanged), else S_OK with the outputs set from its streams.
HRESULT ReadWindowsMediaInfo(BSTR file, bool* pbProtectedVideo, bool* pbProtectedAudio);

// Whether the synchronous reader could read the file: the open's error, S_OK, or
// VFW_E_UNSUPPORTED_STREAM for protected content (no rights are held).
HRESULT CheckWindowsMediaReadable(const std::u16string& path);
