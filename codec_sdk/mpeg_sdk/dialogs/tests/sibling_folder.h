// A test folder assembled from the real deliverables (and doubles of them) that the dialogs'
// binding reads, and a binding record over it that is released with the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "sibling_binding.h"
#include "zandu_test/peers.h"

namespace mpgdlg_test {

namespace fs = std::filesystem;

// What the reader itself binds from its folder to describe MPEG files.
inline const char* const kReaderSiblings[] = {"mpgdmux", "mpgvdec", "mpgadec"};
inline const char* const kAllSiblings[] = {"mpgvout", "mpgaout", "pcmaout", "mxfmux", "mpgmux", "mpgcheck", "mpegin"};

class sibling_folder {
 public:
  sibling_folder() = default;
  ~sibling_folder() { unbind(); }
  sibling_folder(const sibling_folder&) = delete;
  sibling_folder& operator=(const sibling_folder&) = delete;

  // The real zandu<short>.so under `name` (default: the prefixed name), as a link to the build's
  // file (the deliverables are large under the sanitizers).
  void add_real(const std::string& short_name, const std::string& name = "") {
    const fs::path target = fs::canonical(zandu_test::bin_dir() + "/zandu" + short_name + ".so");
    fs::create_symlink(target, dir_.file(name.empty() ? "zandu" + short_name + ".so" : name));
  }
  void add_all_real() {
    for (const char* s : kAllSiblings) add_real(s);
  }
  void copy(const std::string& from, const std::string& name) {
    fs::copy_file(from, dir_.file(name), fs::copy_options::overwrite_existing);
  }
  void remove(const std::string& name) { fs::remove(dir_.file(name)); }

  int bind() {
    unbind();
    bound_ = true;
    return bind_sibling_libraries(&libs, dir_.path().c_str());
  }
  void unbind() {
    if (bound_) unbind_sibling_libraries(&libs);
    bound_ = false;
  }
  const std::string& path() const { return dir_.path(); }

  sibling_libraries libs{};

 private:
  zandu_test::TempDir dir_;
  bool bound_ = false;
};

}  // namespace mpgdlg_test

namespace mpgdlg_test {

// One folder of every real sibling (or every one but the MXF multiplexer), bound once per test
// program and shared by its tests.
inline const sibling_libraries& all_siblings(bool with_mxf = true) {
  static std::unique_ptr<sibling_folder> folders[2];
  std::unique_ptr<sibling_folder>& f = folders[with_mxf ? 1 : 0];
  if (!f) {
    f = std::make_unique<sibling_folder>();
    for (const char* s : kAllSiblings)
      if (with_mxf || std::string(s) != "mxfmux") f->add_real(s);
    for (const char* s : kReaderSiblings) f->add_real(s);
    f->bind();
  }
  return f->libs;
}

}  // namespace mpgdlg_test
