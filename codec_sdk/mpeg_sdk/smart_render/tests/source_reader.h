// A source file read through the MPEG file reader, as the wrapper's tests and benchmark use
// it: YV12 frames with decoding on, whole GOPs measured past the first, shorter one (30
// pictures examined), messages to the given printer; what it opened is closed with it.
#pragma once

#include <memory>
#include <string>

#include "mpegin.h"
#include "mpegvout.h"

namespace srwrap_test {

struct SourceReader {
  std::unique_ptr<mpegInInfo> info = std::make_unique<mpegInInfo>();
  std::string path;
  SourceReader(const std::string& file, mpegin_printf_fn errors) : path(file) {
    mpegInInfoInit(info.get());
    info->file_name = path.c_str();
    info->output_fourcc = MPEG_V_FOURCC('Y', 'V', '1', '2');
    info->decode_flags = 1;
    info->err_printf = errors;
    info->pictures_to_examine = 30;
  }
  ~SourceReader() {
    if (info->is_open) mpegInCloseMPEG(info.get());
  }
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;
  bool open() { return mpegInOpenMPEG(info.get()) == 0; }
};

}  // namespace srwrap_test
