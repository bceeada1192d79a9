// The edit data's costs as the renderer meets them: one snap-point query and one brief paint
// (with its undo group) among 10^3 and 10^4 ranges, and adding the n-th caption up to 1000.
// The player is an in-process one that answers at once, so only the edit data is timed. Each
// figure is the median of its repeats, in microseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "EditMediaData.h"
#include "TimeConverter.h"
#include "stub_player.h"

namespace {

// Paused at a position it is told; no extended interface (times stay unsnapped).
class BenchPlayer : public StubPlayer {
 public:
  LONGLONG position = 0;
  HRESULT StateQuery12() override { return E_FAIL; }
  HRESULT GetPositions(LONGLONG* current, LONGLONG*) override {
    *current = position;
    return S_OK;
  }
  HRESULT SetVisible(LONG) override { return S_OK; }
  HRESULT SetPosition(LONGLONG p) override {
    position = p;
    return S_OK;
  }
};

using Clock = std::chrono::steady_clock;

template <typename F>
double Micros(F f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `count` ranges, highlights and exclusions in turn, one second long every three seconds, a
// shot bound every thirty.
void Ranges(int count) {
  BenchPlayer player;
  const float duration = 3.0f * count + 3;
  EditMediaData data(duration, &player, &player);
  std::vector<float> bounds;
  EditMediaData::RangeList highlights, exclusions;
  for (int i = 0; i < count; ++i) {
    const TimeRange r{3.0f * i, 3.0f * i + 1};
    (i % 2 ? exclusions : highlights).push_back(r);
    if (i % 10 == 0) bounds.push_back(3.0f * i + 2.5f);
  }
  data.LoadEditData(bounds, highlights, exclusions);

  const int repeats = count >= 10000 ? 21 : 101;
  std::vector<double> query, paint;
  for (int k = 0; k < repeats; ++k) {
    // Spread over the video, between two ranges.
    const int i = (k * 7919) % count;
    const float loc = 3.0f * i + 1.5f;
    query.push_back(Micros([&] {
      bool bIsStart = false, bIsEnd = false;
      volatile float next = data.Info().GetNextSnapPoint(loc, true, bIsStart, bIsEnd);
      (void)next;
    }));
    player.position = Clk2RefTime(loc);
    paint.push_back(Micros([&] {
      data.BeginUndoGroup();
      data.HighlightAction(EditMediaData::kBrief);
      data.EndUndoGroup();
    }));
    data.UndoHX();
  }
  std::printf("%6d ranges: snap-point query %9.1f us, brief paint %9.1f us\n", count, Median(query), Median(paint));
}

// The n-th caption: n - 1 captions handed over, then the n-th added by a brief caption press
// after them (undone between repeats).
void Captions() {
  std::printf("n-th caption added:");
  for (int n : {1, 10, 100, 1000}) {
    BenchPlayer player;
    EditMediaData data(4000.0f, &player, &player);
    data.LoadEditData({}, {}, {});
    std::vector<CaptionRecord> captions(n - 1);
    for (int i = 0; i < n - 1; ++i) {
      captions[i].text = SysAllocString(u"A caption");
      captions[i].start = 3.5 * i;
      captions[i].end = 3.5 * i + 3;
    }
    data.SetCaptions(captions);
    for (CaptionRecord& c : captions) FreeCaptionRecord(c);
    CaptionRecord caption{};
    caption.text = SysAllocString(u"The new caption");
    player.position = Clk2RefTime(3.5f * n);
    std::vector<double> add;
    for (int k = 0; k < 21; ++k) {
      add.push_back(Micros([&] {
        data.BeginUndoGroup();
        data.CaptionBrief(caption);
        data.EndUndoGroup();
      }));
      data.UndoHX();
    }
    std::printf(" n=%d %.1f us", n, Median(add));
    SysFreeString(caption.text);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  Ranges(1000);
  Ranges(10000);
  Captions();
  return 0;
}
