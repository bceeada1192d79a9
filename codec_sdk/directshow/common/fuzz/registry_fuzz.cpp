// Arbitrary bytes as the compact registry form's "SaveToRegistry" value.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../tests/test_module.h"
#include "zandu_test/fuzz_scratch.h"

namespace {
bool Setup() {
  setenv("ZANDU_REGISTRY_DIR", zandu_test::fuzz_scratch_dir("dsparams_fuzz").c_str(), 1);
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static local is initialised once per process, so the scratch folder is in place before the
  // first registry call.
  static const bool ready = Setup();
  (void)ready;
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Fuzz", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != 0)
    return 0;
  // Each input replaces the previous one under the same name.
  RegSetValueExA(k, "SaveToRegistry", 0, REG_BINARY, data, static_cast<DWORD>(size));
  RegCloseKey(k);
  dsparams_test::Module m;
  // The result is ignored because arbitrary bytes may be refused; the load only has to return
  // normally.
  m.LoadFromRegistry(HKEY_CURRENT_USER, u"Software\\Fuzz", FALSE);
  return 0;
}
