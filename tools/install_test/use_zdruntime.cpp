// Asks the installed runtime module for the text format's class factory, creates one and reads
// its default colour; a class not built yet answers CLASS_E_CLASSNOTAVAILABLE.
#include <cstdio>

#include "ZDRuntime.h"

int main() {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(CLSID_ZDTextFormat, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return 1;
  IZDTextFormat* format = nullptr;
  const HRESULT created = factory->CreateInstance(nullptr, IID_IZDTextFormat, reinterpret_cast<void**>(&format));
  factory->Release();
  if (created != S_OK || !format) return 1;
  ULONG color = 0;
  const HRESULT read = format->get_Color(&color);
  format->Release();
  void* none = nullptr;
  const HRESULT core = DllGetClassObject(CLSID_ZDCore, IID_IClassFactory, &none);
  std::printf("text format colour %06X, core class %s\n", static_cast<unsigned>(color),
              core == CLASS_E_CLASSNOTAVAILABLE ? "not available yet" : "available");
  return read == S_OK && color == 0x00FFFFFF && (core == CLASS_E_CLASSNOTAVAILABLE || core == S_OK) ? 0 : 1;
}
