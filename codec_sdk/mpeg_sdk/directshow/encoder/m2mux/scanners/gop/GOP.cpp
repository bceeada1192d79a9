#include "GOP.h"

#include <algorithm>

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

void MovePending(PendingUnits& units, int64_t delta) {
  for (PacketEntry& e : units)
    if (e.data) e.data = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(e.data) + uintptr_t(delta));
}

}  // namespace m2mux
