// A host that loads the runtime module by the relative name it is given (from the working
// folder it was started in), then moves to another working folder and creates the core through
// the module's class factory. Prints the result of each step; exits 0 when the core was made.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "ZDRuntime.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: relative_host <relative module path> <folder to move to>\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::printf("load failed: %s\n", dlerror());
    return 1;
  }
  if (chdir(argv[2]) != 0) return 2;
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
  IClassFactory* factory = nullptr;
  const HRESULT got = get ? get(CLSID_ZDCore, IID_IClassFactory, reinterpret_cast<void**>(&factory)) : E_FAIL;
  HRESULT made = E_FAIL;
  if (got == S_OK && factory) {
    IZDCore* core = nullptr;
    made = factory->CreateInstance(nullptr, IID_IZDCore, reinterpret_cast<void**>(&core));
    if (core) core->Release();
    factory->Release();
  }
  std::printf("class factory %08X, core %08X\n", static_cast<unsigned>(got), static_cast<unsigned>(made));
  return made == S_OK ? 0 : 1;
}
