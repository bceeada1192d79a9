// A module's persisted stream as bytes, and bytes loaded as a stream (for tests).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "KVPersist.h"
#include "ModuleConfig.h"

namespace dsparams_test {

// Turns a module's persisted stream into a byte vector and back, by way of a stream in memory.
// Saved passes its stream to StreamBytes, which copies only the length Stat reports, as the memory
// block may be larger; LoadBytes goes the other way and returns what Load returned.
inline std::vector<uint8_t> StreamBytes(IStream* s) {
  HGLOBAL h = nullptr;
  GetHGlobalFromStream(s, &h);
  STATSTG st{};
  s->Stat(&st, STATFLAG_NONAME);
  const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
  std::vector<uint8_t> out(p, p + st.cbSize.QuadPart);
  GlobalUnlock(h);
  return out;
}

inline std::vector<uint8_t> Saved(IModuleConfig& m) {
  IStream* s = nullptr;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(m.Save(s, FALSE), S_OK);
  auto out = StreamBytes(s);
  s->Release();
  return out;
}

inline HRESULT LoadBytes(IModuleConfig& m, const std::vector<uint8_t>& bytes) {
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  ULONG done = 0;
  if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
  // Writing leaves the position at the end, where the load would find nothing to read.
  KVStream(s).Rewind();
  const HRESULT hr = m.Load(s);
  s->Release();
  return hr;
}

}  // namespace dsparams_test
