#include "GOP.h"

#include <algorithm>
#include <functional>

namespace m2mux {

void GOPBase::AddPicture(PictureBase* picture) {
  if (!picture) return;
  const int32_t order = picture->GetOrder();
  if (FindByOrder(order)) {
    delete picture;
    return;
  }
  if (pictures.empty()) {
    minOrder = maxOrder = order;
  } else if (order < minOrder) {
    minOrder = order;
  } else if (order > maxOrder) {
    maxOrder = order;
  }
  pictures.push_back(picture);
}

PictureBase* GOPBase::FindByOrder(int32_t order) const {
  for (PictureBase* p : pictures)
    if (p->GetOrder() == order) return p;
  return nullptr;
}

int64_t GOPBase::AssignTimes(int32_t order, int64_t time) {
  // Walked in order of the pictures present (orders are unique in a group), so a wide range
  // of order values costs nothing: missing orders take no time.
  std::vector<PictureBase*> sorted(pictures.begin(), pictures.end());
  std::sort(sorted.begin(), sorted.end(), [](const PictureBase* a, const PictureBase* b) { return a->GetOrder() < b->GetOrder(); });
  const auto split = std::lower_bound(sorted.begin(), sorted.end(), order,
                                      [](const PictureBase* p, int32_t o) { return p->GetOrder() < o; });
  int64_t running = time;
  for (auto it = split; it != sorted.begin();) {
    PictureBase* p = *--it;
    p->displayTime = running - p->duration;
    running = p->displayTime;
  }
  running = time;
  for (auto it = split; it != sorted.end(); ++it) {
    (*it)->displayTime = running;
    running += (*it)->duration;
  }
  return running;
}

PictureBase* GOPBase::Latest() const {
  PictureBase* best = nullptr;
  for (PictureBase* p : pictures)
    if (!best || p->GetOrder() >= best->GetOrder()) best = p;
  return best;
}

void GOPBase::Clear() {
  for (PictureBase* p : pictures) delete p;
  pictures.clear();
}

void DecodeClock::Observe(int64_t pts, int64_t dts) {
  latestPts = seen ? std::max(latestPts, pts) : pts;
  lastDts = dts;
  seen = true;
}

void DecodeClock::Need(int32_t need) {
  need = std::min(need, kMostDepth);
  if (need <= depth) return;
  if (seen && !Active() && waiting.empty()) {
    // Under the anchor rule only the latest anchor is still waiting to be shown.
    waiting.push_back(latestPts);
  }
  if (seen) raised = true;
  depth = need;
}

void DecodeClock::Picture(bool referenceB) {
  referenceBRun = referenceB ? std::min(referenceBRun + 1, kMostDepth) : 0;
  if (referenceB) Need(referenceBRun + 1);
}

int64_t DecodeClock::Next(int64_t pts, int64_t frame) {
  const auto later = std::greater<int64_t>();
  const int64_t d = std::max<int64_t>(frame, 1);
  waiting.push_back(pts);
  std::push_heap(waiting.begin(), waiting.end(), later);
  int64_t dts = 0;
  bool shown = false;
  if (int64_t(waiting.size()) > depth) {
    // The earliest presentation waiting is shown now: this picture is decoded at it.
    std::pop_heap(waiting.begin(), waiting.end(), later);
    const int64_t earliest = waiting.back();
    if (seen && earliest <= lastDts && depth < kMostDepth) {
      // Shown before a picture already decoded: the stream reorders deeper than known.
      std::push_heap(waiting.begin(), waiting.end(), later);
      ++depth;
      raised = true;
    } else {
      waiting.pop_back();
      dts = earliest;
      shown = true;
    }
  }
  if (!shown) {
    // The decoder is still filling: the first picture is decoded `depth` frames ahead of its
    // presentation, each later one a frame on; after a larger depth was found, a quarter frame
    // on, so the presentations still waiting stay ahead.
    dts = !seen ? pts - depth * d : lastDts + (raised ? std::max<int64_t>(d / 4, 1) : d);
  }
  dts = std::min(dts, pts);
  latestPts = seen ? std::max(latestPts, pts) : pts;
  lastDts = dts;
  seen = true;
  return dts;
}

void MovePending(PendingUnits& units, int64_t delta) {
  for (PacketEntry& e : units)
    if (e.data) e.data = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(e.data) + uintptr_t(delta));
}

}  // namespace m2mux
