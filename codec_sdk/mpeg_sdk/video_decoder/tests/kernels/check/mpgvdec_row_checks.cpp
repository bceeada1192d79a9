// Kernel checks of the picture output's row kernels (family mpgvdec.rows): for every tier,
// the SSE2 code of each kernel against its plain form, over widths 1..64, 720, 1920 and
// random odd widths, random and extreme samples, every source and destination offset
// 0..15; the destination's guard bytes must stay intact. The plain entries are timed only.
#include <memory>
#include <string>
#include <vector>

#include "vdec_kernels.h"
#include "kernelcheck/kernelcheck.h"
#include "row_kernels.h"

namespace {

using namespace zandu::mpgvdec;
using zandu::kernelcheck::check_context;
using zandu::kernelcheck::check_entry;
using zandu::kernelcheck::guarded_buffer;
using zandu::kernelcheck::random_source;
using zandu::kernelcheck::register_check;

bool has_sse2() { return (processor_features() & cpu_sse2) != 0; }
bool always() { return true; }

// Indexed by the tier number that is also passed to row_kernels, so the order must match its
// tiers.
const char* const kTierWord[3] = {"mmx", "mmxext", "sse2"};
// Indexed by the band format number, so yv12 keeps its place although no kernel is registered for
// it; removing it would shift the names that follow.
const char* const kFormatWord[7] = {"uyvy", "yuy2", "yv12", "bgr4", "bgr3", "r565", "r555"};

// kind 0: one-row packing/conversion, 1: two-row average, 2: plane average, 3: chroma average.
struct row_kernel_id {
  // The format counts only for kinds 0 and 1; the two averages carry 0 there.
  int tier, kind, format;
};

std::string name_of(const row_kernel_id& k) {
  const std::string t = kTierWord[k.tier];
  switch (k.kind) {
    case 0: return std::string("yuv_row_to_") + kFormatWord[k.format] + "_" + t;
    case 1: return std::string("yuv_row_avg2_to_") + kFormatWord[k.format] + "_" + t;
    case 2: return "plane_row_avg2_" + t;
    default: return "chroma_row_avg2_" + t;
  }
}

// Source rows of one case: two luma rows, two rows of each chroma plane.
struct row_sources {
  std::vector<std::unique_ptr<guarded_buffer>> rows;  // y0 y1 u0 u1 v0 v1
  row_sources(uint32_t width, size_t offset, random_source& rng, int shape) {
    // Chroma rows are rounded up so that the last pixel of an odd width has a sample: width 5
    // needs 3.
    const uint32_t chroma = (width + 1) / 2;
    for (int i = 0; i < 6; ++i) {
      // Each row gets a buffer of its own with no spare samples, so rows are not laid out next to
      // each other as in a picture.
      rows.push_back(std::make_unique<guarded_buffer>(i < 2 ? width : chroma, 16, offset));
      guarded_buffer& b = *rows.back();
      switch (shape % 4) {
        case 0: b.fill_random(rng); break;
        case 1:  // extremes
          for (size_t j = 0; j < b.size(); ++j) b.data()[j] = rng.chance(50) ? 0 : 255;
          break;
        case 2:  // neighbouring values, so that ties are frequent
          // Neighbours such as 100 and 101 have a mean halfway between two integers, where forms
          // that round differently give different results.
          for (size_t j = 0; j < b.size(); ++j) b.data()[j] = uint8_t(100 + rng.range(0, 3));
          break;
        default:  // video range
          for (size_t j = 0; j < b.size(); ++j) b.data()[j] = uint8_t(rng.range(16, 240));
          break;
      }
    }
  }
  const uint8_t* row(int i) const { return rows[size_t(i)]->data(); }
};

size_t dst_bytes(const row_kernel_id& k, uint32_t width) {
  // The average kernels write one byte per sample; only the packed formats need their pixel size.
  if (k.kind >= 2) return width;
  return size_t(width) * size_t(band_bytes_per_pixel(k.format));
}

// Builds the argument structure that the kind expects and calls through the given table, so plain
// and SIMD code receive identical arguments. Row numbers follow row_sources: 0 and 1 are luma, 2
// and 3 the first chroma plane, 4 and 5 the second.
void run(const row_kernel_table& t, const row_kernel_id& k, const row_sources& s, uint8_t* dst, uint32_t width) {
  if (k.kind == 0) {
    const yuv_row_args a{s.row(0), s.row(2), s.row(4), dst, width};
    t.row[k.format](&a);
  } else if (k.kind == 1) {
    const yuv_row_avg2_args a{{s.row(0), s.row(1)}, {s.row(2), s.row(3)}, {s.row(4), s.row(5)}, dst, width};
    t.row_avg2[k.format](&a);
  } else {
    // Both averages read the two luma rows, also for kind 3, because these hold width bytes and
    // the chroma rows only about half as many.
    const plane_row_avg2_args a{s.row(0), s.row(1), dst, width};
    (k.kind == 2 ? t.plane_row_avg2 : t.chroma_row_avg2)(&a);
  }
}

void check_rows(check_context& ctx, const row_kernel_id& k) {
  const row_kernel_table& plain = row_kernels(k.tier, false);
  const row_kernel_table& simd = row_kernels(k.tier, true);
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 64; ++w) widths.push_back(w);
  widths.insert(widths.end(), {720, 704, 1920, 1440});
  // Setting the lowest bit makes each width odd: a draw of 500 becomes 501. The widths lie between
  // 33 and 1001.
  for (int i = 0; i < 8 * ctx.scale(); ++i) widths.push_back(uint32_t(ctx.rng.range(32, 1000)) | 1u);
  // Counts on over widths and shapes, so the offsets keep moving instead of starting again at each
  // width.
  int n = 0;
  for (uint32_t w : widths) {
    for (int shape = 0; shape < 4; ++shape, ++n) {
      // 7 and 16 share no factor, so the destination offset also passes through all 16 values, but
      // in another order: n = 3 gives source 3 and destination 21 % 16 = 5.
      const size_t src_off = size_t(n % 16), dst_off = size_t((n * 7) % 16);
      row_sources s(w, src_off, ctx.rng, shape);
      guarded_buffer expected(dst_bytes(k, w), 16, dst_off), actual(dst_bytes(k, w), 16, dst_off);
      // Both destinations start with the same random bytes, so a byte that one form writes and the
      // other leaves alone shows up as a difference.
      expected.fill_random(ctx.rng);
      actual.copy_from(expected);
      run(plain, k, s, expected.data(), w);
      run(simd, k, s, actual.data(), w);
      if (!ctx.compare(expected, actual, "width " + std::to_string(w) + " shape " + std::to_string(shape))) return;
    }
  }
}

// Keeps a pointer to the table, which must outlive the returned callable; the sources and the
// destination are held by shared pointers.
std::function<void()> bench_rows(const row_kernel_table* t, row_kernel_id k) {
  auto rng = std::make_shared<random_source>(7);
  auto s = std::make_shared<row_sources>(1920, 0, *rng, 0);
  auto dst = std::make_shared<guarded_buffer>(dst_bytes(k, 1920));
  return [t, k, s, dst] { run(*t, k, *s, dst->data(), 1920); };
}

void register_all() {
  std::vector<row_kernel_id> ids;
  for (int tier = 0; tier < 3; ++tier) {
    for (int kind = 0; kind < 2; ++kind)
      for (int f = 0; f < band_format_count; ++f)
        if (f != band_yv12) ids.push_back({tier, kind, f});
    // The averages do not depend on a format, so each tier has one entry of either kind.
    ids.push_back({tier, 2, 0});
    ids.push_back({tier, 3, 0});
  }
  for (const row_kernel_id& k : ids) {
    const std::string name = name_of(k);
    register_check({"mpgvdec.rows", name, "plain", always, nullptr,
                    [k] { return bench_rows(&row_kernels(k.tier, false), k); }});
    register_check({"mpgvdec.rows", name, "sse2", has_sse2, [k](check_context& ctx) { check_rows(ctx, k); },
                    [k] { return bench_rows(&row_kernels(k.tier, true), k); }});
  }
}

}  // namespace

ZANDU_KERNELCHECK_REGISTER(register_all);
