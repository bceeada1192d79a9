// The protected settings file's loader: any bytes as a file. Inputs whose first byte is odd
// get a valid checksum over their plain text (byte 1 on, scrambled), so the fuzzer also
// reaches the XML and the tree behind the checksum.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FileUtilsEx.h"
#include "ZdRegTree.h"
#include "win32/files.h"
#include "win32/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = platform_private_temp_dir() + "fuzz_protected.bin";
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 0 && (data[0] & 1)) {
    const BYTE* plain = data + 1;
    const size_t n = size - 1;
    const uint32_t crc = ZdRegTree::ComputeChecksum(plain, n);
    DWORD keyLength = 0;
    const BYTE* key = GetScrambleKey(keyLength);
    bytes.assign(4 + n, 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(crc >> (8 * i));
    XorBuffer(bytes.data() + 4, plain, static_cast<DWORD>(n), key, keyLength);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ZdRegTree tree;
  try {
    if (tree.LoadFile(platform_utf8_to_utf16(path))) {
      DWORD v = 0;
      std::u16string s;
      (void)tree.GetDwordValue(u"Root\\VideoFormat", u"Width", v);
      (void)tree.GetStringValue(u"Root\\SettingFile", u"Path", s);
      (void)tree.KeyExists(u"root/audioformat");
    }
  } catch (const ZdRegTreeCorrupted&) {
  }
  std::remove(path.c_str());
  return 0;
}
