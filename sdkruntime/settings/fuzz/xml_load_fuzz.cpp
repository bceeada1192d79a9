// The XML property tree's file loading: any bytes as a user file. Inputs of even size are
// written as they come (plain or, by the form detection, enciphered); inputs of odd size are
// scrambled first, so the fuzzer drives the enciphered path's plain text directly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FileUtilsEx.h"
#include "XMLUtils2.h"
#include "win32/files.h"
#include "win32/text.h"

namespace {

const std::string& file_path() {
  static std::string path = platform_private_temp_dir() + "fuzz_user.xml";
  return path;
}

void read_back(const std::string& path, bool whole_document) {
  if (whole_document) {
    XMLProperty2 whole(platform_utf8_to_utf16(path), u"");
    (void)whole.AsString(u"");
    (void)whole.Document()->xml();
    return;
  }
  XMLProperty2 doc(platform_utf8_to_utf16(path), u"usrDscrp");
  (void)doc[u"video/@start"].AsFloat(0);
  (void)doc[u"image/captions/caption"].AsString(u"");
  (void)doc[u"@color"].AsLong(0);
  long n = doc.ElementCount();
  for (long i = 0; i < n && i < 8; ++i) (void)doc[static_cast<int>(i)].AsDouble(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = file_path();
  {
    std::vector<uint8_t> bytes(data, data + size);
    if (size % 2 == 1) {
      DWORD keyLength = 0;
      const BYTE* key = GetScrambleKey(keyLength);
      XorBuffer(bytes.data(), bytes.data(), static_cast<DWORD>(bytes.size()), key, keyLength);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    read_back(path, size > 0 && (data[size - 1] & 1));
  }
  std::remove(path.c_str());
  return 0;
}
