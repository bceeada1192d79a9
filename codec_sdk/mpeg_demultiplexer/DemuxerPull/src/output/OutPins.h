// The filter's list of output pins: one operation applied to every pin, in the order the pins
// were added, under the list's own lock (a pin operation must not call back into the list).
// Where both are held the filter lock comes first; the operations that change connections
// (DisconnectAll, RemoveAll, SetRate), which take the filter lock inside the pins, run on a
// copy of the list outside its lock.
#pragma once

#include <vector>

#include "DemuxerPinOutput.h"

namespace DMX {

class OutPins : public std::vector<DemuxerPinOutput*>, public CCritSec {
 public:
  OutPins() = default;
  virtual ~OutPins() = default;
  OutPins(const OutPins&) = delete;
  OutPins& operator=(const OutPins&) = delete;

  // Appends a pin; keeps the reference the caller took for it.
  void Add(DemuxerPinOutput* pin);
  int GetCount();
  // No reference is added; null out of range.
  DemuxerPinOutput* GetPin(int index);
  // Disconnects every connected pin from its peer (the peer first).
  void DisconnectAll();
  // Empties the list, disconnects the pins and releases the reference the filter took for
  // each (the last may be the caller's own), front first. The pins, handed back, stay the
  // caller's to delete: whoever enumerated them before (the graph while it removes the filter)
  // may still call them, so they go with the filter.
  std::vector<DemuxerPinOutput*> RemoveAll();
  HRESULT Active();
  HRESULT Inactive();
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  // The pull thread's block: every pin batches its hand-overs to its queue until SendQueued.
  void BeginBatch();
  HRESULT SendQueued();
  HRESULT SetRate(double dRate);
  // Some connected pin has not delivered its end of stream yet.
  bool IsEndOfStreamPending();
  // Told which pin handed out a seeking interface; nothing to do.
  void OnSeekingInterface(DemuxerPinOutput*) {}

 private:
  std::vector<DemuxerPinOutput*> Snapshot(bool clear);
  static void Disconnect(DemuxerPinOutput* pin);
  // Runs the operation on every pin under the lock; the first failure, else S_OK.
  template <class F>
  HRESULT ForEach(F operation);
};

}  // namespace DMX
