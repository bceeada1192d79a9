// Work handed to the worker threads. Thread mode 1 hands over one slice at a time (slices of
// one picture decode at once; the picture is deblocked and stored once all are finished);
// thread mode 2 hands over one picture structure with all its slices (pictures decode at once,
// each waiting for the pictures it predicts from). Everything a worker reads is copied or held
// here: the slice bytes and header, the parameter sets and quantiser scales of the picture.
#pragma once

#include <memory>
#include <vector>

#include "engine.h"
#include "win32/sync.h"

namespace zandu::avcdec {

// The parameter sets and level scales a picture was started with.
struct avcdec_picture_params {
  avcdec_sps sps{};
  avcdec_pps pps{};
  avcdec_dequant dequant{};
};

enum : int { kJobSlice = 1, kJobUnit = 2 };

struct avcdec_slice_job {
  int kind = kJobSlice;
  avcdec_slice_ctx ctx;
  avcdec_slice_ctx start;  // the context as set up, to run the slice again
  std::unique_ptr<avcdec_cabac_slice> cabac;
  bool ok = true;          // the slice decoded without failing
  avcdec_slice_header sh{};
  std::vector<uint8_t> data;  // the unit's bytes after the NAL header
  std::vector<uint8_t> map;   // macroblock-to-slice-group map (empty without slice groups)
  std::shared_ptr<const avcdec_picture_params> params;
  avcdec_picture* pic = nullptr;
};

struct avcdec_unit {
  int kind = kJobUnit;
  avcdec_picture* pic = nullptr;  // holds a reference until the unit is reaped
  int structure = 0;
  bool deblock = false;
  avcdec_kernel_slots kernels{};
  std::vector<std::unique_ptr<avcdec_slice_job>> slices;
  std::vector<std::shared_ptr<avcdec_unit>> deps;  // units of the pictures it predicts from
  std::vector<avcdec_picture*> held;               // those pictures, each with a reference
  HANDLE done = CreateEvent(TRUE, FALSE);          // set when decoded and deblocked
  ~avcdec_unit() {
    if (done) CloseHandle(done);
  }
};

}  // namespace zandu::avcdec
