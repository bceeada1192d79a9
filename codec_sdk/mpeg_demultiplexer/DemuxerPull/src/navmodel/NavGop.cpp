/*
 * Copies and logs picture records, and answers order and dependency questions about a group of
 * pictures. Copying a group calls `Clone` on each of its pictures, so each codec class supplies
 * its own copy of record and header together. The searches walk `m_Pictures`, which is in decoding
 * order, and compare the keys from `GetOrder`; they change nothing and hand back pictures the
 * group still owns.
 */
#include "NavGop.h"

#include <cinttypes>
#include <new>

#include "Logging.h"

namespace DMX {

namespace {
bool TraceOn() { return Logging::Instance().Select(LOGCAT_TRACE, 1) >= 0; }

// T must be the picture's exact class, or the codec part is sliced off. Gives null when memory
// runs out; a group being copied then skips that picture.
template <class T>
NavPictureBase* CloneOf(const T& p) {
  return new (std::nothrow) T(p);
}
}  // namespace

PictureBase* PictureBase::Clone() const { return new (std::nothrow) PictureBase(*this); }

void PictureBase::DBG_LOG() const {
  DMX_TRACE(1,
            "PictureBase m_llPosition %" PRId64 ", m_rtPTS %" PRId64 ", m_rtPictureTime %" PRId64
            ", m_rtTimeDuration %" PRId64 " ",
            m_llPosition, m_rtPTS, m_rtPictureTime, static_cast<int64_t>(m_rtTimeDuration));
}

void NavPictureBase::DBG_LOG() const {
  // Leaves before the two time strings are built when tracing is off.
  if (!TraceOn()) return;
  DMX_TRACE(1, "Order %d, position %" PRId64 ", PTS %s (%" PRId64 "), time %s (%" PRId64 "), duration %d", GetOrder(),
            m_llPosition, RefTimeText(m_rtPTS).c_str(), m_rtPTS, RefTimeText(m_rtPictureTime).c_str(), m_rtPictureTime,
            m_rtTimeDuration);
}

NavPictureBase* NavPictureMpeg::Clone() const { return CloneOf(*this); }
void NavPictureMpeg::DBG_LOG() const {
  const_cast<NavPictureMpeg*>(this)->EmptyHook();
  NavPictureBase::DBG_LOG();
}
NavPictureBase* NavPictureH264::Clone() const { return CloneOf(*this); }
void NavPictureH264::DBG_LOG() const {
  const_cast<NavPictureH264*>(this)->EmptyHook();
  NavPictureBase::DBG_LOG();
}
NavPictureBase* NavPictureMPEG4::Clone() const { return CloneOf(*this); }
NavPictureBase* NavPictureVC1::Clone() const { return CloneOf(*this); }
NavPictureBase* NavPictureH263::Clone() const { return CloneOf(*this); }

void LogGopLine(int32_t firstRef, int32_t lastRef, int64_t start, int64_t end) {
  DMX_TRACE(1, "GOP first_ref = %d, last_ref = %d, m_llPosGopStart = %" PRId64 ", m_llPosGopEnd = %" PRId64, firstRef,
            lastRef, start, end);
}

NavPictureBase* NavGopBase::GetMinOrderPicture() const {
  // Keys above 65535 never match, so a group holding only key 70000 yields null.
  int32_t best = 65535;
  NavPictureBase* result = nullptr;
  for (NavPictureBase* p : m_Pictures) {
    const int32_t order = p->GetOrder();
    if (order <= best) {
      best = order;
      result = p;
    }
  }
  return result;
}

NavPictureBase* NavGopBase::GetMaxOrderPicture() const {
  // Key 0 still matches through `>=`, but a group with only negative keys yields null.
  int32_t best = 0;
  NavPictureBase* result = nullptr;
  for (NavPictureBase* p : m_Pictures) {
    const int32_t order = p->GetOrder();
    if (order >= best) {
      best = order;
      result = p;
    }
  }
  return result;
}

bool NavGopMpeg::HasRefToPrevGop(const NavPictureBase* p) const {
  const auto* pic = dynamic_cast<const NavPictureMpeg*>(p);
  if (!pic || !pic->IsB()) return false;
  int count = 0;
  bool passed = false;
  for (auto it = m_Pictures.rbegin(); it != m_Pictures.rend(); ++it) {
    if (passed) {
      const auto* q = dynamic_cast<const NavPictureMpeg*>(*it);
      if (q && (q->IsI() || q->IsP())) ++count;
    } else if (*it == p) {
      passed = true;
    }
  }
  return count < 2;
}

bool NavGopH264::HasRefToPrevGop(const NavPictureBase* p) const {
  const auto* pic = dynamic_cast<const NavPictureH264*>(p);
  if (!pic || !pic->IsBidirectional()) return false;
  int count = 0;
  bool passed = false;
  for (auto it = m_Pictures.rbegin(); it != m_Pictures.rend(); ++it) {
    if (passed) {
      const auto* q = dynamic_cast<const NavPictureH264*>(*it);
      if (!q) continue;
      // An IDR picture anywhere before `p` in the group settles the answer as false, whatever the
      // count: IDR, P, B gives false with only one reference counted.
      if (q->IsIDR()) return false;
      if (q->IsKeyFrame() || q->IsPredicted()) ++count;
    } else if (*it == p) {
      passed = true;
    }
  }
  return count < 2;
}

}  // namespace DMX
