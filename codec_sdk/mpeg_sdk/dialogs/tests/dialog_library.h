// A copy of zandumpg_dlg.so in a folder of its own beside links to the real siblings (and any
// other files a test puts there), loaded by absolute path, so each test has its own application
// object.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sibling_folder.h"
#include "type_defaults.h"

namespace mpgdlg_test {

class dialog_library {
 public:
  // `links`: further files of the folder, as (name, target) pairs.
  explicit dialog_library(std::initializer_list<const char*> siblings,
                          const std::vector<std::pair<std::string, std::string>>& links = {}) {
    for (const char* s : siblings) folder_.add_real(s);
    for (const char* s : kReaderSiblings) folder_.add_real(s);
    for (const auto& [name, target] : links) fs::create_symlink(target, file(name));
    folder_.copy(zandu_test::bin_dir() + "/zandumpg_dlg.so", "zandumpg_dlg.so");
    for (const char* code : {"de", "zh"})
      fs::create_symlink(std::string(MPGDLG_LANGUAGE_DOUBLES) + "/mpgdlg" + code + ".so",
                         folder_.path() + "/mpgdlg" + code + ".so");
    handle_ = dlopen((folder_.path() + "/zandumpg_dlg.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
  }
  ~dialog_library() {
    if (handle_) dlclose(handle_);
  }
  dialog_library(const dialog_library&) = delete;
  dialog_library& operator=(const dialog_library&) = delete;
  template <class F>
  F* fn(const char* name) {
    void* p = handle_ ? dlsym(handle_, name) : nullptr;
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F*>(p);
  }
  std::string file(const std::string& name) const { return folder_.path() + "/" + name; }
  const std::string& path() const { return folder_.path(); }

 private:
  sibling_folder folder_;
  void* handle_ = nullptr;
};

#define DLG_FN(lib, name) (lib).fn<decltype(name)>(#name)

}  // namespace mpgdlg_test
