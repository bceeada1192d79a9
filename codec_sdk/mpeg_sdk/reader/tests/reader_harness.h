// A folder that holds the reader and the sibling libraries a case needs, with the reader
// loaded from it, and a printer that records what the reader reports.
#pragma once

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>

#include <filesystem>
#include <memory>
#include <string>
#include <initializer_list>
#include <vector>

#include "mpegin.h"
#include "reader_state.h"
#include "zandu_test/peers.h"

namespace reader_test {

struct Api {
  decltype(&mpegInInfoInit) InfoInit;
  decltype(&mpegInNew) New;
  decltype(&mpegInFree) Free;
  decltype(&mpegInGetLastErrString) GetLastErrString;
  decltype(&mpegInGetInfo) GetInfo;
  decltype(&mpegInClose) Close;
  decltype(&mpegInCloseMPEG) CloseMPEG;
  decltype(&mpegInOpen) Open;
  decltype(&mpegInOpenMPEG) OpenMPEG;
};

class ReaderFolder {
 public:
  // `siblings`: short names copied beside the reader ("mpgdmux", ...); `doubles`: short names
  // of the outside libraries' stand-ins.
  explicit ReaderFolder(const std::vector<std::string>& siblings = {"mpgdmux", "mpgvdec", "mpgadec"},
                        const std::vector<std::string>& doubles = {}) {
    namespace fs = std::filesystem;
    for (const std::string& name : siblings) {
      fs::copy_file(zandu_test::bin_dir() + "/zandu" + name + ".so", dir_.file("zandu" + name + ".so"));
    }
    for (const std::string& name : doubles) {
      // "noindex/mpgdmux": a stand-in kept in a folder of its own under the doubles.
      const size_t slash = name.rfind('/');
      const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
      const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
      fs::copy_file(std::string(MPEGIN_DOUBLES_DIR) + "/" + folder + "zandu" + base + ".so",
                    dir_.file("zandu" + base + ".so"), fs::copy_options::overwrite_existing);
    }
    fs::copy_file(zandu_test::bin_dir() + "/zandumpegin.so", dir_.file("zandumpegin.so"));
    handle_ = dlopen(dir_.file("zandumpegin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    api.InfoInit = reinterpret_cast<decltype(api.InfoInit)>(dlsym(handle_, "mpegInInfoInit"));
    api.New = reinterpret_cast<decltype(api.New)>(dlsym(handle_, "mpegInNew"));
    api.Free = reinterpret_cast<decltype(api.Free)>(dlsym(handle_, "mpegInFree"));
    api.GetLastErrString = reinterpret_cast<decltype(api.GetLastErrString)>(dlsym(handle_, "mpegInGetLastErrString"));
    api.GetInfo = reinterpret_cast<decltype(api.GetInfo)>(dlsym(handle_, "mpegInGetInfo"));
    api.Close = reinterpret_cast<decltype(api.Close)>(dlsym(handle_, "mpegInClose"));
    api.CloseMPEG = reinterpret_cast<decltype(api.CloseMPEG)>(dlsym(handle_, "mpegInCloseMPEG"));
    api.Open = reinterpret_cast<decltype(api.Open)>(dlsym(handle_, "mpegInOpen"));
    api.OpenMPEG = reinterpret_cast<decltype(api.OpenMPEG)>(dlsym(handle_, "mpegInOpenMPEG"));
  }
  ~ReaderFolder() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const char* name) const { return dlsym(handle_, name); }
  const zandu_test::TempDir& dir() const { return dir_; }

  Api api{};

 private:
  zandu_test::TempDir dir_;
  void* handle_ = nullptr;
};

// Messages the reader printed through the record's printers (one per call).
inline std::vector<std::string>& messages() {
  static std::vector<std::string> m;
  return m;
}
inline void record_printf(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages().push_back(text);
}

// A record made by the folder's reader, its printers recording, naming `path`.
inline std::unique_ptr<mpegInInfo> info_for(const ReaderFolder& f, const std::string& path) {
  auto info = std::make_unique<mpegInInfo>();
  f.api.InfoInit(info.get());
  info->err_printf = &record_printf;
  info->file_name = path.c_str();
  messages().clear();
  return info;
}

// A record for the reader linked into the test, binding its siblings from the folder `f`
// assembled (the linked reader's own folder holds no stand-ins).
inline std::unique_ptr<mpegInInfo> linked_info_for(const ReaderFolder& f, const std::string& path) {
  auto info = std::make_unique<mpegInInfo>();
  mpegInInfoInit(info.get());
  info->err_printf = &record_printf;
  info->file_name = path.c_str();
  messages().clear();
  if (reader_create_state(info.get()) == 0) {
    snprintf(reader_state(info.get())->library_folder, SIBLING_PATH_CHARS, "%s/", f.dir().path().c_str());
  }
  return info;
}

// The delivered planar 4:2:0 picture (YV12 or I420) of the record, its rows without padding,
// its planes in the order given (the record's own order unless asked otherwise).
inline std::vector<uint8_t> planar_frame_bytes(const mpegInInfo* info, std::initializer_list<int> planes = {0, 1, 2}) {
  std::vector<uint8_t> out;
  const uint32_t w = info->horizontal_size, h = info->vertical_size;
  for (int p : planes) {
    const uint32_t pw = p ? w / 2 : w, ph = p ? h / 2 : h;
    const int64_t pitch = p ? info->chroma_pitch : info->luma_pitch;
    for (uint32_t y = 0; y < ph; ++y) {
      const uint8_t* row = info->output_planes[p] + int64_t(y) * pitch;
      out.insert(out.end(), row, row + pw);
    }
  }
  return out;
}

}  // namespace reader_test
