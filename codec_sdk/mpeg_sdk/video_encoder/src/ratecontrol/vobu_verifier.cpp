// Greedy grouping of GOP lengths into video object units.
#include "vobu_verifier.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kActiveMode = 4;

// Frame counts from the rate, truncated toward zero and kept in range.
int32_t frames_of(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  return static_cast<int32_t>(v);
}

void report() {
  std::printf("VOBU_Verifier error\n");
  std::fflush(stdout);
}

void drop_front(VOBU_Verifier* v, int32_t n) {
  if (n <= 0) return;
  if (n > v->count) n = v->count;
  std::memmove(v->window, v->window + n, static_cast<size_t>(v->count - n) * sizeof(int32_t));
  v->count -= n;
}

}  // namespace

void vobu_verifier_init(VOBU_Verifier* v, double frame_rate, int32_t mode) {
  v->maximum = frames_of(std::floor(frame_rate));
  const double m = frame_rate * 0.4;
  v->minimum = frames_of(std::ceil(m));
  v->mode = mode;
}

void vobu_verifier_reset(VOBU_Verifier* v) {
  std::memset(v->window, 0, sizeof v->window);
  v->count = 0;
  v->partial = 0;
}

int32_t vobu_verifier_add_gop(VOBU_Verifier* v, int32_t length) {
  if (v->mode != kActiveMode) return 0;
  if (v->count < 0 || v->count > VOBU_WINDOW) v->count = 0;
  int32_t result = 0;
  if (v->count == VOBU_WINDOW) {
    // A full window is one unit however its lengths fall: close it here, reported when it is
    // short, so the window keeps room.
    int64_t sum = 0;
    for (int32_t i = 0; i < v->count; ++i) sum += v->window[i];
    if (sum < v->minimum) {
      report();
      result = -1;
    }
    v->count = 0;
  }
  v->window[v->count++] = length > 0 ? length : 0;  // a GOP has no negative length

  int64_t s = 0;
  int32_t i = 0;
  while (i < v->count) {
    const int64_t next = s + v->window[i];
    if (next > v->maximum) {
      if (i == 0) {
        // This GOP alone is longer than a unit: it can never be closed into one. Reported
        // and taken out, so the GOPs behind it are grouped again.
        report();
        result = -1;
        drop_front(v, 1);
        s = 0;
        continue;
      }
      drop_front(v, i);
      if (s < v->minimum) {
        report();
        return -1;
      }
      s = 0;
      i = 0;
    } else if (next == v->maximum) {
      drop_front(v, i + 1);
      s = 0;
      i = 0;
    } else {
      s = next;
      ++i;
    }
  }
  v->partial = static_cast<int32_t>(s);
  return result != 0 ? result : v->maximum - v->partial;
}

int32_t vobu_verifier_check(const VOBU_Verifier* v, int32_t d) {
  if (v->mode != kActiveMode) return 0;
  if (static_cast<int64_t>(d) < static_cast<int64_t>(v->maximum) - v->partial) return 0;
  if (v->partial < v->minimum) return 1;
  if (d < v->minimum) return -1;
  return d > v->maximum ? 1 : 0;
}
