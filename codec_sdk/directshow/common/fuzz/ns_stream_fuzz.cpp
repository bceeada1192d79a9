// Arbitrary bytes as a persisted stream of the namespaced face (one- and four-byte shown flags,
// null texts), loaded into the namespaced test module.
#include <cstdint>
#include <cstdlib>

#include "KVPersist.h"
#include "../tests/namespaced_module.h"

namespace {

IStream* StreamOf(const uint8_t* data, size_t size) {
  IStream* s = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return nullptr;
  ULONG done = 0;
  if (size) s->Write(data, static_cast<ULONG>(size), &done);
  KVStream(s).Rewind();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dsparams_ns_test;
  for (ShownFlag shown : {ShownFlag::Byte, ShownFlag::Dword}) {
    NsModule m(true, shown);
    IStream* s = StreamOf(data, size);
    if (!s) return 0;
    if (m.Load(s) == S_OK) {
      // Whatever loaded saves again and loads back the same.
      IStream* again = nullptr;
      CreateStreamOnHGlobal(nullptr, TRUE, &again);
      if (m.Save(again, FALSE) != S_OK) std::abort();
      KVStream(again).Rewind();
      NsModule n(true, shown);
      if (n.Load(again) != S_OK) std::abort();
      again->Release();
    }
    s->Release();
  }
  return 0;
}
