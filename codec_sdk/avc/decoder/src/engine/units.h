// Work handed to the worker threads. Thread mode 1 hands over one slice at a time (slices of
// one picture decode at once; the picture is deblocked and stored once all are finished);
// thread mode 2 hands over one picture structure with all its slices (pictures decode at once,
// each waiting for the pictures it predicts from). Everything a worker reads is copied or held
// here: the slice bytes and header, the parameter sets and quantiser scales of the picture.
#pragma once

#include <algorithm>
#include <atomic>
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
  uint8_t pending = 0;  // what of the picture's preparation the unit does first
  avcdec_kernel_slots kernels{};
  std::vector<std::unique_ptr<avcdec_slice_job>> slices;
  std::vector<std::shared_ptr<avcdec_unit>> deps;  // units of the pictures it predicts from
  std::vector<avcdec_picture*> held;               // those pictures, each with a reference
  HANDLE done = CreateEvent(TRUE, FALSE);          // set when decoded and deblocked
  // Row progress of the structure (frame lines of a frame, field lines of a field) in steps of
  // 16 lines: step k is set (1) once lines 0 .. 16k - 1 are decoded and deblocked for good
  // (the last step once the unit is finished). Each step is its own word to wait on: a waiter
  // marks it 2 (not set, someone sleeps) and sleeps on it, and only a step so marked costs its
  // publisher a wake.
  std::unique_ptr<std::atomic<int32_t>[]> steps;
  // The same for the macroblock records of those lines (vectors, references, types: what
  // direct prediction reads of a co-located picture), final once parsed, before the samples.
  std::unique_ptr<std::atomic<int32_t>[]> record_steps;
  int32_t step_count = 0;  // the structure's macroblock rows
  explicit avcdec_unit(int rows)
      : steps(new std::atomic<int32_t>[size_t(rows) + 1]),
        record_steps(new std::atomic<int32_t>[size_t(rows) + 1]),
        step_count(rows) {
    for (int k = 0; k <= rows; ++k) {
      steps[size_t(k)].store(k == 0, std::memory_order_relaxed);
      record_steps[size_t(k)].store(k == 0, std::memory_order_relaxed);
    }
  }
  ~avcdec_unit() {
    if (done) CloseHandle(done);
  }
};

constexpr int32_t kAllLines = INT32_MAX;

// Publishes a unit's rows as its slices pass them. Slices decode in arrival order and each
// moves forward only, so macroblocks below both the running slice's position and every later
// slice's first macroblock are final; their rows are made grey where no slice decoded them and
// deblocked one row behind (the next row's intra prediction reads the unfiltered samples), and
// the lines no later filtering touches are published (MBAFF frames by pair rows). Slice-group
// pictures publish at the end.
class avcdec_unit_rows {
 public:
  explicit avcdec_unit_rows(avcdec_unit& u);
  // Slice `k` of the unit starts; `passed(k, a)` after it decoded macroblock address `a`.
  void slice_starts(size_t k) {
    advance_records(after_[k]);
    advance(after_[k]);
  }
  void passed(size_t k, int a) {
    if ((a + 1) % width_ == 0) advance(std::min(a + 1, after_[k + 1]));
  }
  // `parsed(k, a)` once slice k has parsed address `a` (before its reconstruction).
  void parsed(size_t k, int a) {
    if ((a + 1) % width_ == 0) advance_records(std::min(a + 1, after_[k + 1]));
  }
  // Grey and deblock what is left and publish every line.
  void finish();

 private:
  void advance(int frontier);
  void advance_records(int frontier);
  void publish(int32_t lines);
  void publish_records(int32_t lines);
  avcdec_unit& u_;
  int width_ = 1, height_ = 1, total_ = 1;
  bool progressive_ = false;
  bool mbaff_ = false;      // rows settle, are filtered and published in pairs
  std::vector<int> after_;  // the smallest first macroblock of slices k and later
  int published_ = 0;       // steps set
  int records_published_ = 0;  // record steps set
  int settled_ = 0;         // rows whose macroblocks no slice changes any more
  int deblocked_ = 0;       // rows deblocked
};

// What one slice of a unit waits for: for each reference, the units in flight that decode it
// (a frame of two fields has two) and how they count lines, and the lines already known to be
// there, so a macroblock whose vectors stay inside them does not look again.
class avcdec_row_waits {
 public:
  avcdec_row_waits(const avcdec_unit& u, const avcdec_slice_ctx& c);
  // Before macroblock `c.mb_addr` is parsed: direct prediction reads its co-located row (in
  // an MBAFF frame either row of the pair).
  void before_parse(const avcdec_slice_ctx& c) {
    const int32_t need = 16 * ((c.mbaff ? c.mb_y | 1 : c.mb_y) + 1);
    if (col_.count && need > col_.ready) wait(col_, need);
  }
  // Before an inter macroblock is predicted: the reference lines its vectors reach.
  void before_prediction(const avcdec_slice_ctx& c, const avcdec_mb_info& m) { (void)reach<true>(c, m, c.rec_row); }
  // Whether those lines are there already for frame macroblock `m` of row `rec_row` (no wait).
  // A macroblock asked about again (the oldest kept one, after each macroblock parsed) first
  // looks only at the line it was found missing.
  bool ready_for_prediction(const avcdec_slice_ctx& c, const avcdec_mb_info& m, int rec_row) {
    if (&m == missing_for_ && !published(*missing_, missing_need_)) return false;
    missing_for_ = nullptr;
    return reach<false>(c, m, rec_row);
  }
  // No unit this one predicts from is in flight: nothing is ever waited for.
  bool waits_for_none() const { return none_; }

 private:
  struct source {
    const avcdec_unit* unit[2] = {nullptr, nullptr};
    uint8_t scale[2] = {0, 0};  // kSame, kFrameToField, kHalfUp, kHalfDown
    int count = 0;
    int32_t ready = 0;
    bool records = false;  // waits for the units' records, not their samples
  };
  void find(const avcdec_unit& u, const avcdec_picture* p, int parity, source& out);
  void wait(source& s, int32_t need);
  // The step of source unit k that holds lines 0 .. need - 1 (in the current picture's lines).
  static std::atomic<int32_t>& step_of(const source& s, int k, int32_t need);
  bool published(source& s, int32_t need);
  template <bool Wait>
  bool reach(const avcdec_slice_ctx& c, const avcdec_mb_info& m, int rec_row);
  source refs_[2][32];
  source col_;
  int32_t height_lines_ = 0;
  bool none_ = false;
  // The macroblock last found not ready, the source and the line it waits for.
  const avcdec_mb_info* missing_for_ = nullptr;
  source* missing_ = nullptr;
  int32_t missing_need_ = 0;
};

}  // namespace zandu::avcdec
