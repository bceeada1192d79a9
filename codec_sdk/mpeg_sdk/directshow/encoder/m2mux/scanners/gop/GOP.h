// Pictures of one group in decoding order with their display order, for rebuilding display
// and decoding times of streams that arrive without them (Reconstruction Mode).
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "PacketQueue.h"
#include "spl/h264.h"
#include "spl/ves.h"

namespace m2mux {

class PictureBase {
 public:
  virtual ~PictureBase() = default;
  virtual int32_t GetOrder() const = 0;

  int64_t displayTime = std::numeric_limits<int64_t>::max();  // unset
  int32_t duration = 333333;                                   // 100 ns
};

class PictureMpeg : public PictureBase, public SPL_VES::VESPictureHdr {
 public:
  explicit PictureMpeg(const SPL_VES::VESPictureHdr& hdr) : SPL_VES::VESPictureHdr(hdr) {}
  int32_t GetOrder() const override { return temporal_reference; }
};

// An H.264 picture: its first slice and the slice tracker's order value.
class PictureH264 : public PictureBase, public SPL_H264::H264HdrSlice {
 public:
  PictureH264(const SPL_H264::H264HdrSlice& slice, int32_t order) : SPL_H264::H264HdrSlice(slice), order(order) {}
  int32_t GetOrder() const override { return order; }

  int32_t order;
};

// The group owns its pictures.
class GOPBase {
 public:
  GOPBase() = default;
  virtual ~GOPBase() { Clear(); }
  GOPBase(const GOPBase&) = delete;
  GOPBase& operator=(const GOPBase&) = delete;

  // Takes the picture; one whose order is already in the group is deleted instead.
  virtual void AddPicture(PictureBase* picture);
  PictureBase* FindByOrder(int32_t order) const;
  PictureBase* GetItem(size_t i) const { return i < pictures.size() ? pictures[i] : nullptr; }
  size_t Count() const { return pictures.size(); }
  // Display times from `time` for the picture of `order` on; returns the end of the last one.
  int64_t AssignTimes(int32_t order, int64_t time);
  // The picture of the greatest order (the later in decoding order among equals).
  PictureBase* Latest() const;
  void Clear();
  void Reset() {
    Clear();
    minOrder = maxOrder = 0;
  }
  int32_t MinOrder() const { return minOrder; }
  int32_t MaxOrder() const { return maxOrder; }

 private:
  std::deque<PictureBase*> pictures;
  int32_t minOrder = 0;
  int32_t maxOrder = 0;
};

// Decoding times of a stream whose decoder holds up to `depth` pictures before showing the
// earliest (its reorder depth): the n-th picture in decoding order is decoded when the
// (n - depth)-th in display order is shown, so decoding times rise strictly, never pass a
// picture's presentation, and a reference B picture goes before the pictures predicting from it.
// Until a stream needs a depth of 2 (reference B pictures) its scanner keeps the anchor rule and
// only reports each unit here; a larger depth found later continues from those times.
class DecodeClock {
 public:
  static constexpr int32_t kMostDepth = 16;  // the largest decoded picture buffer

  void Reset() { *this = DecodeClock(); }
  bool Active() const { return depth >= 2; }
  int32_t Depth() const { return depth; }
  // A unit timed by the anchor rule (the clock is not active yet).
  void Observe(int64_t pts, int64_t dts);
  // The stream needs at least `need` pictures of reordering (at most kMostDepth).
  void Need(int32_t need);
  // The next picture in decoding order is a reference B picture or not: a reference B picture
  // waits beside its anchor, each one nested in it one more, so a run of r of them needs r + 1
  // pictures of reordering.
  void Picture(bool referenceB);
  // The decoding time of the next picture in decoding order, presented at `pts`; `frame` is
  // the stream's frame duration (100 ns).
  int64_t Next(int64_t pts, int64_t frame);

 private:
  std::vector<int64_t> waiting;  // presentation times not yet shown (a min-heap)
  int32_t depth = 0;
  bool seen = false;              // a unit was timed
  bool raised = false;            // the depth grew after units were timed
  int32_t referenceBRun = 0;      // reference B pictures in a row, up to the latest picture
  int64_t latestPts = 0;          // the latest presentation so far
  int64_t lastDts = 0;
};

// The units of the group being collected, in decoding order (data, kind, size).
using PendingUnits = std::vector<PacketEntry>;

// Moves the data pointers of pending units (the pin's memory was compacted or moved).
void MovePending(PendingUnits& units, int64_t delta);

}  // namespace m2mux
