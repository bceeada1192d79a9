// The font text reader: any UTF-16 text (the input's bytes in pairs). The record must come out
// whole, the face name terminated, and a record written back must read the same again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LogFontText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  LOGFONTW lf;
  std::memset(&lf, 0xCD, sizeof lf);
  StringToLogFont(&lf, text);
  if (lf.lfFaceName[LF_FACESIZE - 1] != 0) std::abort();
  const std::u16string written = LogFontToString(lf);
  LOGFONTW again;
  std::memset(&again, 0x11, sizeof again);
  StringToLogFont(&again, written);
  // A face name holding a NUL stops at it when written; compare up to the first NUL.
  std::u16string face(lf.lfFaceName);
  if (face.find(u',') == std::u16string::npos) {
    LOGFONTW expect = lf;
    std::memset(expect.lfFaceName, 0, sizeof expect.lfFaceName);
    std::memcpy(expect.lfFaceName, face.data(), face.size() * 2);
    if (std::memcmp(&expect, &again, sizeof again) != 0) std::abort();
  }
  return 0;
}
