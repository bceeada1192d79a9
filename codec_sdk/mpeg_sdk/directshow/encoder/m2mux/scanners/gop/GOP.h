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

// The units of the group being collected, in decoding order (data, kind, size).
using PendingUnits = std::vector<PacketEntry>;

// Moves the data pointers of pending units (the pin's memory was compacted or moved).
void MovePending(PendingUnits& units, int64_t delta);

}  // namespace m2mux
