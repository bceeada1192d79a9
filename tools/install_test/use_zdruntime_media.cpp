// A host of the installed runtime, built with what pkg-config gives (ZDRuntime, zandu_com): it
// registers the installed modules into the registry folder it is given (the runtime, the EXIF
// reader and the toolkit's filters, found beside the runtime) and the outside engine's media
// source it is given, then loads a music file, a picture and a video file through the runtime's
// classes and prints what they report: the music file's title, the picture's orientation and
// the video file's support and size.
// Usage: use_zdruntime_media <installed lib folder> <engine module> <mp3> <jpeg> <video>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "ZDRuntime.h"
#include "com/bstr.h"
#include "win32/text.h"

namespace {

constexpr ULONG kProbeMedia = 1, kCheckSupport = 2;

bool Register(const std::string& module) {
  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("cannot load %s: %s\n", module.c_str(), dlerror());
    return false;
  }
  auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer"));
  return reg && reg() == S_OK;
}

template <class Itf>
Itf* Make(REFCLSID clsid, REFIID iid) {
  IClassFactory* factory = nullptr;
  if (DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  Itf* object = nullptr;
  factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

struct Bstr {
  explicit Bstr(const std::string& text) : b(SysAllocString(platform_utf8_to_utf16(text).c_str())) {}
  ~Bstr() { SysFreeString(b); }
  BSTR b;
};

std::string Text(BSTR b) {
  std::string out = b ? platform_utf16_to_utf8(std::u16string(b, SysStringLen(b))) : std::string();
  SysFreeString(b);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string lib = argv[1];
  if (DllRegisterServer() != S_OK) return 1;
  for (const char* module : {"zanduexif.so", "zandumpgdmx.so", "zandustdavcvd.so", "zandul2ad.so"})
    if (!Register(lib + "/" + module)) return 1;
  if (!Register(argv[2])) return 1;

  int failures = 0;
  if (IZDSource* music = Make<IZDSource>(CLSID_ZDSource_Music, IID_IZDSource)) {
    Bstr file(argv[3]);
    const HRESULT loaded = music->LoadFile(file.b, 0);
    IZDMusicInfo* info = nullptr;
    BSTR title = nullptr;
    if (SUCCEEDED(music->QueryInterface(IID_IZDMusicInfo, reinterpret_cast<void**>(&info))) && info) {
      info->get_SongTitle(&title);
      info->Release();
    }
    std::printf("music %08X title \"%s\"\n", unsigned(loaded), Text(title).c_str());
    music->Release();
  } else {
    ++failures;
  }
  if (IZDSource* picture = Make<IZDSource>(CLSID_ZDSource_Image, IID_IZDSource)) {
    Bstr file(argv[4]);
    const HRESULT loaded = picture->LoadFile(file.b, kProbeMedia);
    IZDImageInfo* info = nullptr;
    double degrees = -1;
    if (SUCCEEDED(picture->QueryInterface(IID_IZDImageInfo, reinterpret_cast<void**>(&info))) && info) {
      info->GetOrientation(&degrees);
      info->Release();
    }
    std::printf("picture %08X orientation %g\n", unsigned(loaded), degrees);
    picture->Release();
  } else {
    ++failures;
  }
  if (IZDSource* video = Make<IZDSource>(CLSID_ZDSource_Video, IID_IZDSource)) {
    Bstr file(argv[5]);
    const HRESULT loaded = video->LoadFile(file.b, kProbeMedia | kCheckSupport);
    VARIANT_BOOL supported = VARIANT_FALSE;
    video->get_IsSupported(&supported);
    IZDVideoInfo* info = nullptr;
    LONG width = 0, height = 0;
    if (SUCCEEDED(video->QueryInterface(IID_IZDVideoInfo, reinterpret_cast<void**>(&info))) && info) {
      info->get_width(&width);
      info->get_height(&height);
      info->Release();
    }
    std::printf("video %08X supported %d size %ldx%ld\n", unsigned(loaded), supported == VARIANT_TRUE ? 1 : 0,
                long(width), long(height));
    video->Release();
  } else {
    ++failures;
  }
  return failures;
}
