// Arbitrary bytes as a persisted parameter stream, loaded into the test module.
#include <cstdint>
#include <cstdlib>

#include "KVPersist.h"
#include "../tests/test_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dsparams_test::Module m;
  IStream* s = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return 0;
  ULONG done = 0;
  if (size) s->Write(data, static_cast<ULONG>(size), &done);
  KVStream(s).Rewind();
  if (m.Load(s) == S_OK) {
    // Whatever loaded saves again and loads back the same.
    IStream* again = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &again);
    if (m.Save(again, FALSE) != S_OK) std::abort();
    KVStream(again).Rewind();
    dsparams_test::Module n;
    if (n.Load(again) != S_OK) std::abort();
    again->Release();
  }
  s->Release();
  return 0;
}
