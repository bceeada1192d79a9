// The async file source over any file: the check bytes name a subtype (or none) without reading
// past the bytes there, and reads at positions and sizes the input chooses return only bytes
// of the file (S_FALSE past its end).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "com/api.h"
#include "graph_impl.h"
#include "zandu_test/fuzz_scratch.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = zandu_test::fuzz_scratch_dir("zandu_file_source_fuzz") + "/source.bin";
  return path;
}

uint32_t Take(const uint8_t*& p, size_t& n, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes && n; ++i, ++p, --n) v = (v << 8) | *p;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte splits the input: the file's bytes, then read commands.
  if (size < 1) return 0;
  size_t file_size = std::min<size_t>(size - 1, size_t(data[0]) * 8);
  const uint8_t* file = data + 1;
  zandu::graph::StreamSubtypeOf(file, file_size);

  const std::string& path = ScratchFile();
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return 0;
  bool written = write(fd, file, file_size) == ssize_t(file_size);
  close(fd);
  if (!written) return 0;

  static const bool registered = (GraphRegisterBuiltinClasses(), true);
  (void)registered;
  IBaseFilter* filter = nullptr;
  if (FAILED(zandu::graph::CreateAsyncReader(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) return 0;
  IFileSourceFilter* load = nullptr;
  filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&load));
  std::u16string wide(path.begin(), path.end());
  IPin* pin = nullptr;
  IAsyncReader* reader = nullptr;
  if (load->Load(wide.c_str(), nullptr) == S_OK && filter->FindPin(u"Output", &pin) == S_OK) {
    pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader));
    const uint8_t* p = file + file_size;
    size_t n = size - 1 - file_size;
    std::vector<BYTE> buf(4096 + 8);
    while (reader && n >= 3) {
      LONGLONG pos = LONGLONG(Take(p, n, 2)) - 16;
      LONG len = LONG(Take(p, n, 1)) * 17;
      std::memset(buf.data(), 0xA5, buf.size());
      HRESULT hr = reader->SyncRead(pos, len, buf.data());
      if (pos < 0) {
        if (hr != E_INVALIDARG) std::abort();
        continue;
      }
      LONGLONG real = std::max<LONGLONG>(0, std::min<LONGLONG>(len, LONGLONG(file_size) - pos));
      if (hr != (real == len ? S_OK : S_FALSE)) std::abort();
      if (real && std::memcmp(buf.data(), file + pos, size_t(real)) != 0) std::abort();
      for (size_t k = size_t(real); k < buf.size(); ++k)
        if (buf[k] != 0xA5) std::abort();  // a byte handed out that was not read
    }
    LONGLONG total = 0, available = 0;
    if (reader && (FAILED(reader->Length(&total, &available)) || total != LONGLONG(file_size))) std::abort();
  }
  if (reader) reader->Release();
  if (pin) pin->Release();
  load->Release();
  filter->Release();
  return 0;
}
