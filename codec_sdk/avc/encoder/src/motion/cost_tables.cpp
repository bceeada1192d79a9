// Lambda tables, vector cost tables and search offsets.
#include "motion/cost_tables.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "motion/motion.h"

namespace avcenc {

namespace {

// Each run of four entries shares one value because i / 4 truncates; entry 16, which QP 28 reads,
// is trunc(sqrt(2.5 * 16 + 0.5)) = 6.
struct lambda_m_table {
  int32_t v[40];
  lambda_m_table() {
    for (int i = 0; i < 40; ++i) {
      double x = 1;
      for (int k = 0; k < i / 4; ++k) x *= 2;
      v[i] = static_cast<int32_t>(std::sqrt(2.5 * x + 0.5));
    }
  }
};
const lambda_m_table kLambdaM;  // built when the library is loaded

constexpr int32_t kLambdaT[40] = {1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,
                                  10, 11, 13, 14, 16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

// QPs up to 12 share entry 0 and QP 51 reaches entry 39, so the index stays inside both tables.
int index_of(int32_t qp) { return std::clamp(qp - 12, 0, 39); }

}  // namespace

int32_t avcenc_lambda_m(int32_t qp) { return kLambdaM.v[index_of(qp)]; }
int32_t avcenc_lambda_t(int32_t qp) { return kLambdaT[index_of(qp)]; }

int32_t avcenc_mode_lambda_scaled(int32_t qp, bool b_frames, int32_t slice_type, int32_t max_intra_period) {
  const int32_t l = avcenc_mode_lambda(qp, b_frames);
  const bool two_thirds = (slice_type == 2 && max_intra_period > 1) || (slice_type == 0 && b_frames);
  // Doubling before the division loses less to truncation: 11 gives 7, not 6.
  return two_thirds ? 2 * l / 3 : l;
}

int32_t avcenc_mv_cost_tables_create(avcenc_mv_cost_tables* t, int32_t width, int32_t stride, int32_t search_range) {
  if (!t || search_range < 1 || search_range > 1024) return -1;
  // Old tables go only once the arguments pass, so a rejected call leaves them intact, while a
  // failed allocation leaves them empty.
  avcenc_mv_cost_tables_free(t);
  // Two vectors within ±s differ by up to 2s either way, hence 4s + 1 entries per table.
  const int32_t s = search_range, n = 4 * s + 1;
  try {
    t->store.assign(static_cast<size_t>(52) * 4 * static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  t->range = s;
  for (int qp = 0; qp < 52; ++qp)
    for (int w = 0; w < 4; ++w) {
      // Points at the entry for difference 0, so negative indices down to -2s are valid; the
      // pointer lasts only as long as the store's buffer.
      uint8_t* centre = t->store.data() + (static_cast<size_t>(qp) * 4 + static_cast<size_t>(w)) * static_cast<size_t>(n) + 2 * s;
      t->table[qp][w] = centre;
      for (int d = 0; d <= 2 * s; ++d) {
        const int64_t bits = avcenc_se_bits(4 * d);
        // Capped to fit a byte. At QP 28, 7 bits under weight 205 cost 6 * (1435 >> 8) = 30;
        // weight 0 makes its whole table zero.
        const int64_t cost = std::min<int64_t>(255, avcenc_lambda_m(qp) * ((kMvCostWeights[w] * bits) >> 8));
        centre[d] = centre[-d] = static_cast<uint8_t>(cost);
      }
    }
  static constexpr int kLarge[9][2] = {{0, 2}, {-1, 1}, {-2, 0}, {-1, -1}, {0, -2}, {1, -1}, {2, 0}, {1, 1}, {0, 0}};
  static constexpr int kSmall[5][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}, {0, 0}};
  for (int f = 0; f < 2; ++f) {
    // The second set steps two rows at a time. The stride is baked into the offsets, so another
    // stride needs new tables.
    const int32_t row = stride * (f ? 2 : 1);
    for (int k = 0; k < 9; ++k) t->large[f][k] = kLarge[k][1] * row + kLarge[k][0];
    for (int k = 0; k < 5; ++k) t->small[f][k] = kSmall[k][1] * row + kSmall[k][0];
  }
  const int w = width < 16 ? 1 : width / 16;
  // A width of 1920 gives w = 120, spacing f = 20 and extent e = 6.
  const int f = std::max(1, (2 * w + 1) / 12), e = std::min(7, w / f);
  t->grid.clear();
  auto add = [&](int dx, int dy) {
    t->grid.push_back(static_cast<int16_t>(dx));
    t->grid.push_back(static_cast<int16_t>(dy));
  };
  // Covers the diamond m + 2l <= e by mirroring one quadrant; the conditions keep points on an
  // axis from being added twice.
  for (int l = 0; l <= e / 2; ++l)
    for (int m = 0; m <= e - 2 * l; ++m) {
      add(-f * m, -f * l);
      if (m > 0) add(f * m, -f * l);
      if (l > 0) add(-f * m, f * l);
      if (m > 0 && l > 0) add(f * m, f * l);
    }
  t->grid_count = static_cast<int32_t>(t->grid.size() / 2);
  for (int k = 0; k < 2; ++k) {
    t->grid_box[2 * k] = INT16_MAX;
    t->grid_box[2 * k + 1] = INT16_MIN;
  }
  // Even entries are x and odd ones y, giving min x, max x, min y, max y. The origin is always
  // present, so the starting extremes get replaced.
  for (int i = 0; i < 2 * t->grid_count; ++i) {
    int16_t* box = t->grid_box + 2 * (i & 1);
    box[0] = std::min(box[0], t->grid[i]);
    box[1] = std::max(box[1], t->grid[i]);
  }
  return e / 2;
}

void avcenc_mv_cost_tables_free(avcenc_mv_cost_tables* t) {
  if (!t) return;
  t->store.clear();
  t->store.shrink_to_fit();
  // These pointers lead into the released store, so they must not outlive it.
  for (auto& q : t->table)
    for (auto& p : q) p = nullptr;
  t->grid.clear();
  t->grid_count = 0;
  t->range = 0;
}

double avcenc_qp_to_lambda(double q) { return 0.85 * std::pow(2.0, (q - 12.0) / 6.0); }
// Inverse of the conversion above, for positive lambdas: 1.7 gives QP 18, six steps above 0.85 at
// QP 12.
double avcenc_lambda_to_qp(double lambda) { return 6.0 * std::log2(lambda / 0.85) + 12.0; }

}  // namespace avcenc
