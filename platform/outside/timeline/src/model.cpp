/*
 * Wraps a model in a reference-counted COM object and offers the way back to it.
 * StandinCreateTimeline makes the object, then fills its empty model through StandinModelOf, which
 * queries a private interface id that the object answers with the model's address.
 * StandinSegmentAt is separate from the object and picks a segment from a bare track.
 */
#include "timeline_standin/model.h"

#include "com/object.h"

namespace {

// Holds the model and nothing else; its model query answers a pointer (no reference).
class StandinTimeline : public ComObjectRoot, public IAMTimeline {
 public:
  using InterfaceMapClass = StandinTimeline;
  static const InterfaceEntry* interface_map() {
    static const InterfaceEntry entries[] = {INTERFACE_ENTRY(IID_IAMTimeline, IAMTimeline){nullptr, nullptr}};
    return entries;
  }
  HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
    // The answer points into this object and takes no reference, so it is valid only while someone
    // else holds the timeline.
    if (ppv && riid == IID_IStandinTimelineModel) {
      *ppv = &model_;
      return S_OK;
    }
    return query_map(this, interface_map(), riid, ppv);
  }

 private:
  StandinTimelineModel model_;
};

}  // namespace

IAMTimeline* StandinCreateTimeline(const StandinTimelineModel& model) {
  IAMTimeline* timeline = nullptr;
  if (FAILED(ComCreateInstance<StandinTimeline>(nullptr, IID_IAMTimeline, reinterpret_cast<void**>(&timeline))))
    return nullptr;
  *StandinModelOf(timeline) = model;
  return timeline;
}

StandinTimelineModel* StandinModelOf(IUnknown* timeline) {
  if (!timeline) return nullptr;
  StandinTimelineModel* model = nullptr;
  if (FAILED(timeline->QueryInterface(IID_IStandinTimelineModel, reinterpret_cast<void**>(&model)))) return nullptr;
  return model;
}

LONG StandinSegmentAt(const std::vector<StandinSegment>& track, double seconds) {
  std::vector<LONG> at;
  for (LONG i = 0; i < static_cast<LONG>(track.size()); ++i) {
    if (track[i].tlEnd <= seconds) continue;
    // Relies on the track being in order of start time: the first later start ends the search.
    if (track[i].tlStart > seconds) break;
    at.push_back(i);
  }
  if (at.empty()) return -1;
  if (at.size() >= 2) {
    // For segments 0 to 10 and 8 to 15 asked at 8.5, d1 is 0.5 and d2 is 1.5, so the outgoing one
    // is picked; at 9 both are 1 and the tie goes to the incoming one.
    const double d1 = seconds - track[at[1]].tlStart, d2 = track[at[0]].tlEnd - seconds;
    return d2 > d1 ? at[0] : at[1];
  }
  return at[0];
}
