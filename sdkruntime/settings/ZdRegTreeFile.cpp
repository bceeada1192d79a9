// The protected settings file: a 4-byte little-endian CRC-32 and the scrambled XML text.
#include <cstring>
#include <vector>

#include "FileUtilsEx.h"
#include "PathUtil.h"
#include "ZdBinaryFile.h"
#include "ZdRegTree.h"
#include "com/stream.h"
#include "win32/files.h"

namespace {

// The fixed string every program that reads or writes these files shares. Committed data: it
// keeps a compatibility format checkable and protects nothing.
const char k_checksumString[9] = "VmUCLD6N";

// Entry n is the CRC of the single byte n, in the form that shifts right, lowest bit first. For n
// = 128 seven steps only shift and leave 1, and the eighth gives 0xEDB88320.
struct CrcTable {
  uint32_t entries[256];
  CrcTable() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
  }
};

// Takes and returns the raw register, without the inversion at start and end, so calls can be
// chained over several pieces. The table is built once, on the first call.
uint32_t crc_update(uint32_t crc, const BYTE* data, size_t size) {
  static const CrcTable table;
  for (size_t i = 0; i < size; ++i) crc = table.entries[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Releases an IStream when it goes.
struct StreamRef {
  // Owns one reference, so the struct must not be copied. It stays null when creation fails, and
  // nothing is released then.
  IStream* p = nullptr;
  ~StreamRef() {
    if (p) p->Release();
  }
};

void rewind(IStream* stream) {
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

}  // namespace

const char* ZdRegTree::ChecksumString() { return k_checksumString; }

// Equals one CRC-32 over the 16 fixed bytes and the body joined together. The body must be the
// plain text, before scrambling; size 0 is valid and data is then not read.
uint32_t ZdRegTree::ComputeChecksum(const BYTE* body, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  const BYTE* fixed = reinterpret_cast<const BYTE*>(k_checksumString);
  crc = crc_update(crc, fixed, 8);
  crc = crc_update(crc, fixed, 8);
  crc = crc_update(crc, body, size);
  return crc ^ 0xFFFFFFFFu;
}

// XOR with the same key undoes itself, so loading and saving both use this, and the length does
// not change.
std::vector<BYTE> ZdRegTree::ScrambleBuffer(const BYTE* plain, size_t size) {
  DWORD keyLength = 0;
  const BYTE* key = GetScrambleKey(keyLength);
  std::vector<BYTE> out(size, 0);
  XorBuffer(out.data(), plain, static_cast<DWORD>(size), key, keyLength);
  return out;
}

// Failures to open or read return silently with the stream still empty; LoadDocument notices them
// when the load fails. Only a wrong checksum throws.
void ZdRegTree::ReadProtectedFile(const std::u16string& path, IStream* stream) {
  ZdBinaryFile file;
  if (!file.Open(path, u"rb")) return;
  BYTE* raw = nullptr;
  DWORD size = 0;
  if (!file.ReadAll(&raw, &size)) return;
  // Shorter than the checksum: nothing to check; the empty stream fails to load.
  if (size < 4) {
    FreeFileBuffer(raw);
    return;
  }
  const DWORD bodySize = size - 4;
  std::vector<BYTE> plain = ScrambleBuffer(raw + 4, bodySize);
  // Lowest byte first: 78 56 34 12 gives 0x12345678. The casts keep the shift by 24 out of signed
  // int.
  const uint32_t stored = uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24;
  // Freed before the comparison, since the throw would skip a later release.
  FreeFileBuffer(raw);
  if (stored != ComputeChecksum(plain.data(), plain.size())) throw ZdRegTreeCorrupted{u"File corrupted"};
  rewind(stream);
  ULONG written = 0;
  if (!plain.empty()) stream->Write(plain.data(), bodySize, &written);
  // Write leaves the position at the end, and the load has to start at the first byte.
  rewind(stream);
}

bool ZdRegTree::LoadDocument(zxml::Document* doc, const std::u16string& path) {
  StreamRef stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p))) return false;
  ReadProtectedFile(path, stream.p);
  // Compared with S_OK itself, so a success code such as S_FALSE also counts as a failed load.
  return doc->load(stream.p) == S_OK;
}

// The tree is replaced only in ParseDocument, the last step, so a failed load or a
// ZdRegTreeCorrupted passing through leaves the old content.
bool ZdRegTree::LoadFile(const std::u16string& path) {
  std::shared_ptr<zxml::Document> doc;
  if (FAILED(zxml::Document::Create(&doc))) {
    errorText_ += u"pDomDoc->CoCreateInstance failed!\n";
    return false;
  }
  doc->put_preserveWhiteSpace(true);
  if (!LoadDocument(doc.get(), path)) {
    errorText_ += u"Load failed!!\n";
    return false;
  }
  return ParseDocument(doc.get());
}

bool ZdRegTree::SaveDocument(zxml::Document* doc, IStream* stream) const {
  if (!BuildDocument(doc)) return false;
  return SUCCEEDED(doc->save(stream));
}

bool ZdRegTree::WriteProtectedFile(const std::u16string& path, IStream* stream) const {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  const DWORD size = static_cast<DWORD>(stat.cbSize.QuadPart & 0xFFFFFFFFu);
  std::vector<BYTE> plain(size, 0);
  rewind(stream);
  ULONG read = 0;
  HRESULT hr = size ? stream->Read(plain.data(), size, &read) : S_OK;
  if (FAILED(hr) && read < size) return false;
  // Taken before scrambling, because ReadProtectedFile checks the text after unscrambling it.
  const uint32_t crc = ComputeChecksum(plain.data(), plain.size());
  std::vector<BYTE> scrambled = ScrambleBuffer(plain.data(), plain.size());
  std::vector<BYTE> file(4 + scrambled.size());
  for (int i = 0; i < 4; ++i) file[i] = static_cast<BYTE>(crc >> (8 * i));
  if (!scrambled.empty()) std::memcpy(file.data() + 4, scrambled.data(), scrambled.size());
  // A temporary sibling, flushed and renamed over the file: the old file stays whole until
  // the new one is.
  return platform_replace_file(zdpath::Narrow(path), file.data(), file.size());
}

// The file is touched only in the last step, so a failure while building or serialising the
// document leaves the old one as it was.
bool ZdRegTree::SaveFile(const std::u16string& path) {
  std::shared_ptr<zxml::Document> doc;
  if (FAILED(zxml::Document::Create(&doc))) {
    errorText_ += u"pDomDoc->CoCreateInstance failed!\n";
    return false;
  }
  doc->put_preserveWhiteSpace(true);
  doc->node().append_child(doc->create_processing_instruction(u"xml", u"version=\"1.0\" encoding=\"utf-8\""));
  StreamRef stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p))) return false;
  if (!SaveDocument(doc.get(), stream.p)) return false;
  return WriteProtectedFile(path, stream.p);
}
