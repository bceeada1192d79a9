// Arbitrary bytes as a navigation index file, loaded into a registry of a transport-stream
// video stream, a private-stream audio stream and an MPEG audio stream. Every input must give
// an answer without a fault or an allocation the file cannot back.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "IDXIndexFile.h"
#include "win32/text.h"

namespace {

struct Scratch {
  Scratch() {
    char name[] = "/tmp/zandu_inx_fuzz_XXXXXX";
    fd = mkstemp(name);
    path = name;
    wide = platform_utf8_to_utf16(path);
  }
  ~Scratch() {
    if (fd >= 0) ::close(fd);
    ::unlink(path.c_str());
  }
  int fd = -1;
  std::string path;
  std::u16string wide;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (scratch.fd < 0) return 0;
  if (::ftruncate(scratch.fd, 0) != 0) return 0;
  if (size && ::pwrite(scratch.fd, data, size, 0) != ssize_t(size)) return 0;

  DMX::SRRoot root(nullptr);
  SPL::StreamID v, a, m;
  v.Set(1, 0xE0, 0, 0x100, 1);
  a.Set(0, 0xBD, 0x80, 0, 0);
  m.Set(0, 0xC0, 0, 0, 0);
  root.AddStream(new DMX::SRStreamVES(v, 0, 400000, SPL_VES::VESStreamDetector()));
  root.AddStream(new DMX::SRStreamAudio(a, 0));
  root.AddStream(new DMX::SRStreamAudio(m, 0));
  DMX::IDXIndexReader10X reader(&root);
  const HRESULT hr = reader.Load(scratch.wide.c_str());
  if (hr != S_OK && !FAILED(hr)) std::abort();
  return 0;
}
