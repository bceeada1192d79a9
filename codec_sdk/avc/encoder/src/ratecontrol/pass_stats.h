// Multi-pass statistics: the per-picture record of the first pass, the "AVCS" file that holds
// them (an 8-byte header, then one 68-byte record per coded picture in coding order), and the
// second pass's plan of a qscale per picture for the target rate.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace avcenc {

struct pass_record {
  int32_t type;
  int32_t cls;
  int32_t pic_struct;
  int32_t flags;
  int32_t qp;
  int32_t display;  // frames: display number; fields: 2 x frame number (+ 1 for the second)
  int32_t start_time;
  int32_t duration;
  int32_t removal_delay;
  int32_t since_bp;
  int32_t residual_bits;
  int32_t header_bits;
  int32_t other_bits;
  int32_t intra;
  int32_t inter;
  int32_t skipped;
  int32_t noise;
};
static_assert(sizeof(pass_record) == 68, "the statistics record is 68 bytes");

// qscale factors of the picture types (I, P, B, reference B).
inline constexpr double kTypeFactor[4] = {0.47, 0.65, 0.85, 0.7};

constexpr uint32_t kStatsHeaderSize = 8;
constexpr uint32_t kStatsVersion = 7;

// The 8 header bytes ("AVCS", version 7, record size 68, little-endian).
void avcenc_stats_header(uint8_t out[kStatsHeaderSize]);
void avcenc_stats_record_bytes(const pass_record& r, uint8_t out[sizeof(pass_record)]);

// Reads a statistics file image: accepted only with at least one record, whole records and
// the header. The first `skip` records are dropped (their display positions moved down by
// `skip`) and at most `count` kept (0: all). False when nothing usable is left.
bool avcenc_stats_parse(const uint8_t* data, size_t size, int32_t skip, int32_t count, std::vector<pass_record>* out);

// Opens a statistics file as the two-pass stores do: never through a symbolic link, only a
// regular file; for writing the file must belong to this user and have no second name, and
// is truncated only after these checks. Null when refused.
FILE* avcenc_stats_open(const char* path, bool for_writing);
// The whole file, read through avcenc_stats_open; false when it cannot be read.
bool avcenc_stats_read_file(const char* path, std::vector<uint8_t>* out);

// qscale factor of a picture type and the bits model of a record at qscale q.
double avcenc_pass_bits(const pass_record& r, double q);

// One planned picture.
struct pass_plan_entry {
  pass_record r;
  double q1 = 0;         // qscale of the first pass
  double planned = 0;    // planned qscale
  double bits1 = 0;      // first-pass bits
  double predicted = 0;  // bits at the planned qscale
  double complexity = 0;
  double i_weight = 1;
  double cumulative = 0;  // planned bits before this picture
};

struct pass_plan {
  std::vector<pass_plan_entry> entries;
  double rate_factor = 0;
  int32_t steps = 0;  // bisection candidates tried
  double target = 0, predicted_total = 0;
};

// The coded-picture-buffer check of the plan's bisection: `reset` puts the buffer model back at
// the start of the stream, `bits` answers the bits of entry `index` after the buffer look-ahead
// (which may move its planned qscale) and steps the model with them.
struct pass_cpb_check {
  void* ctx = nullptr;
  void (*reset)(void* ctx) = nullptr;
  double (*bits)(void* ctx, pass_plan* plan, size_t index) = nullptr;
};

// Plans every record for `bits_per_tick` (the target rate over the records' durations):
// propagated complexities, I weights, qscales by a rate factor found by bisection, smoothed
// and clamped to [qmin, qmax] per type. With `cpb`, once a candidate's bits land within 10 % of
// the target, the later candidates' bits come through the buffer check.
void avcenc_pass2_plan(pass_plan* plan, double bits_per_tick, int32_t mbs_per_frame, const double qmin[4],
                       const double qmax[4], const pass_cpb_check* cpb = nullptr);

}  // namespace avcenc
