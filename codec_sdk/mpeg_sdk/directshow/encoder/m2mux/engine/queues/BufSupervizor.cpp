/*
 * Models how full a decoder's buffer gets while a stream is sent to it. Delivered bytes are added
 * both to the newest queued unit and to the fullness, and they leave again when that unit reaches
 * the head and its time comes. The transport buffer works without units here: it drains at a
 * steady rate measured from the last Leak.
 */
#include "BufSupervizor.h"

#include <cmath>

namespace m2mux {

int CBufSupervizor::Status() const {
  if (fullness > size) return kBufOverflow;
  if (fullness == 0) return kBufEmpty;
  if (fullness < 0) return kBufFailure;
  return kBufNormal;
}

int CBufSupervizor::AddDelivered(int32_t n) {
  const int status = Status();
  // With no unit queued there is nothing to credit, so the fullness stays as it is.
  if (units.IsEmpty()) return status;
  PacketEntry last;
  units.PeekLast(last);
  if (units.SetDelivered(units.Count() - 1, Clamp32(int64_t(last.delivered) + n)) != 0) return kBufFailure;
  fullness = Clamp32(int64_t(fullness) + n);
  return status;
}

int CBufSupervizor::RemoveHead(int32_t unitSize, int32_t unitDelivered) {
  if (units.IsEmpty()) return kBufFailure;
  fullness = Clamp32(int64_t(fullness) - unitDelivered);
  if (units.Count() > 1) {
    units.PopHead();
    return Status();
  }
  // The last unit stays queued while part of it is undelivered, so later AddDelivered calls still
  // have an entry to credit.
  if (unitDelivered != unitSize) {
    units.SetDelivered(0, 0);
    return kBufNothingToRemove;
  }
  units.PopHead();
  return kBufEmpty;
}

int CBufSupervizor::Update(int64_t now) {
  for (;;) {
    const PacketEntry* head = units.Head();
    if (!head) return kBufNothingToRemove;
    // Ten units of 100 ns make 27 ticks: 10,000,000 becomes 27,000,000.
    if (head->dts / 10 * 27 > now) return Status();
    const int r = RemoveHead(head->size, head->delivered);
    if (r == kBufNothingToRemove || r == kBufFailure) return r;
  }
}

int64_t CBufSupervizor::HeadTime() const {
  const PacketEntry* head = units.Head();
  return head ? head->dts : -1;
}

void CBufSupervizor::Reset() {
  fullness = 0;
  units.Clear();
}

int64_t CTBSupervizor::Drained(int64_t now) const {
  const double d = std::trunc(double(now - last) * leakRate);
  return d >= 9.0e18 ? INT64_MAX / 2 : d <= -9.0e18 ? -INT64_MAX / 2 : int64_t(d);
}

int CTBSupervizor::Leak(int64_t now) {
  if (fullness > 0) {
    const int64_t f = int64_t(fullness) - Drained(now);
    fullness = f < 0 ? 0 : Clamp32(f);
  }
  last = now;
  // With a size of 512, a fullness of 324 still has room for a packet and 325 does not.
  return size < int64_t(fullness) + 188 ? kBufOverflow : kBufNormal;
}

int CTBSupervizor::Add(int32_t n, int64_t now) {
  // The drain counts only in this test; Leak is what subtracts it and moves the start of the
  // interval.
  if (int64_t(size) < int64_t(fullness) + n - Drained(now)) return kBufOverflow;
  fullness = Clamp32(int64_t(fullness) + n);
  return kBufNormal;
}

}  // namespace m2mux
