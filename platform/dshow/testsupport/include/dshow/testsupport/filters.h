// Test filters for the filter modules' tests: a push source that delivers chosen samples from
// its own thread, and a recording sink that keeps everything it is given.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "dshow/pins.h"

namespace zandu::dshowtest {

// What the source sends, in order.
struct PushItem {
  enum Kind { kSample, kEndOfStream, kNewSegment } kind = kSample;
  std::vector<BYTE> bytes;
  std::optional<REFERENCE_TIME> start, stop;
  std::optional<LONGLONG> media_start, media_stop;
  bool sync = true, discontinuity = false, preroll = false;
  std::optional<CMediaType> type;  // a type change carried by the sample
  REFERENCE_TIME seg_start = 0, seg_stop = 0;
  double seg_rate = 1.0;
};

// Frames of `frame_bytes` each, times from `t0` in steps of `duration`.
std::vector<PushItem> MakeFrames(int count, size_t frame_bytes, REFERENCE_TIME t0, REFERENCE_TIME duration);
// 16-bit PCM: `samples_per_chunk` interleaved stereo samples per item at `rate` Hz.
std::vector<PushItem> MakePcm(int chunks, int samples_per_chunk, int rate);
CMediaType PcmType(int rate, int channels);
CMediaType VideoType(int width, int height, GUID subtype);
CMediaType StreamType(GUID subtype);
// A line-21 caption type as a source outside the toolkit offers it: the system's published
// GUIDs, written out from their text form (not the platform's constants), no format.
// `gop_packets` picks the GOP packet subtype, else the byte pair one.
CMediaType Line21Type(bool gop_packets = false);

// One output pin; items queued with Push are delivered by the source's own thread while the
// filter is paused or running. A sample that downstream refuses at a stop is dropped; the
// thread ends at Stop (the allocator's decommit wakes it from GetBuffer).
class PushSource : public CBaseFilter {
 public:
  explicit PushSource(const CMediaType& type, LONG buffers = 4, LONG buffer_size = 65536);
  ~PushSource() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  void Push(PushItem item);
  void Push(std::vector<PushItem> items);
  // Blocks until every queued item was handled (delivered, refused or dropped at a stop).
  void WaitIdle();
  // Flush of everything downstream, from the caller's thread (as a seek does): queued items
  // are dropped.
  HRESULT Flush();
  // Results of Deliver in order.
  std::vector<HRESULT> Results();
  // Forgets the results so far (a long-lived source in a fuzz target keeps no history).
  void ClearResults();
  // Quality messages that came upstream to the source's pin.
  std::vector<Quality> QualityMessages();
  CBaseOutputPin* Output();

 private:
  class Pin;
  friend class Pin;
  void ThreadMain();
  void StartThread();
  void StopThread();

  CCritSec lock_;
  Pin* pin_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<PushItem> queue_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
  std::vector<HRESULT> results_;
  std::vector<Quality> quality_;
};

// What the sink saw, in order.
struct Record {
  enum Kind { kSample, kEndOfStream, kBeginFlush, kEndFlush, kNewSegment } kind;
  std::vector<BYTE> bytes;
  HRESULT time_result = S_OK;  // of GetTime
  REFERENCE_TIME start = 0, stop = 0;
  DWORD flags = 0;             // AM_SAMPLE_ flags
  std::optional<CMediaType> type;
  REFERENCE_TIME seg_start = 0, seg_stop = 0;
  double seg_rate = 0;
};

// One input pin that records. It can refuse types, stall in Receive until released (a flush
// or a stop releases it too, without recording), answer Receive with a chosen result and send
// quality messages upstream.
class RecordingSink : public CBaseFilter, public IMediaEventSink {
 public:
  RecordingSink();
  ~RecordingSink() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;

  // Events the pin raises (EC_COMPLETE) when no graph is joined: the sink is its own sink.
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  void SetAccept(std::function<bool(const CMediaType&)> accept);
  void SetRequirements(ALLOCATOR_PROPERTIES props);
  void SetStall(bool stall);
  void SetReceiveResult(HRESULT hr);
  // Sends a quality message to the connected output pin.
  HRESULT SendQuality(Quality q);

  std::vector<Record> Records();
  size_t SampleCount();
  // Forgets the records and events so far.
  void Clear();
  std::vector<LONG> Events();
  // Waits until `n` samples were recorded (false after the time-out).
  bool WaitForSamples(size_t n, int milliseconds = 5000);
  bool WaitForEndOfStream(int milliseconds = 5000);
  CBaseInputPin* Input();
  bool ReadOnly();
  bool StalledNow();

 private:
  class Pin;
  friend class Pin;
  CCritSec lock_;
  CCritSec receive_lock_;
  Pin* pin_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Record> records_;
  std::vector<LONG> events_;
  std::function<bool(const CMediaType&)> accept_;
  std::optional<ALLOCATOR_PROPERTIES> requirements_;
  bool stall_ = false;
  bool stalled_now_ = false;
  LONG release_epoch_ = 0;
  HRESULT receive_result_ = S_OK;
};

// A tone per channel (a different pitch each; the fourth of six channels, an LFE, low) with a
// little noise: `frames` interleaved 16-bit sample frames.
std::vector<int16_t> TonePcm(int rate, int channels, int frames);
// The PCM in timed items of `per_item` sample frames (times from the sample position; `shift`
// moves item k's times), then an end of stream when `eos`.
std::vector<PushItem> PcmItems(const std::vector<int16_t>& pcm, int rate, int channels, int per_item,
                               const std::function<REFERENCE_TIME(int)>& shift = {}, bool eos = true);

}  // namespace zandu::dshowtest
