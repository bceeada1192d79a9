// Arbitrary bytes as a persisted record: the filter's (with its programs and their streams),
// one program's, or one stream's (the first byte chooses). Load answers a result and leaves
// the filter with a program and a free input pin; nothing reads past the record.
#include <cstdint>
#include <cstdlib>

#include "R35.h"
#include "com/stream.h"

using namespace m2mux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  HRESULT hr = S_OK;
  CR35* f = static_cast<CR35*>(CR35::CreateInstance(nullptr, &hr));
  if (!f) return 0;
  f->NonDelegatingAddRef();
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  s->Write(data + 1, ULONG(size - 1), nullptr);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  switch (data[0] % 3) {
    case 0: f->Load(s); break;
    case 1: f->Programs().front()->Config().Load(s); break;
    default: f->InputPins().front()->Load(s); break;
  }
  s->Release();
  if (f->Programs().empty() || f->InputPins().empty()) std::abort();
  f->NonDelegatingRelease();
  return 0;
}
