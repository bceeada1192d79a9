// Filters for the graph tests: a seekable frame source with its own thread, a copying
// transform, configurable transforms and renderers made creatable by class identifier and
// registered with a merit, a pull-mode parser of small "ZPAR" files, and helpers that register
// them in a test's registry.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dshow/testsupport/filters.h"
#include "dshow/transform.h"
#include "graph/graph.h"

namespace zandu::graphtest {

using zandu::dshowtest::Record;
using zandu::dshowtest::RecordingSink;

// A reference released at the end of the scope.
template <class T>
struct Holder {
  T* p = nullptr;
  Holder() = default;
  explicit Holder(T* q) : p(q) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  Holder& operator=(Holder&& o) noexcept {
    std::swap(p, o.p);
    return *this;
  }
  ~Holder() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  void** vout() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
  T* get() const { return p; }
};

// The frame duration of every test source: 40 ms.
constexpr REFERENCE_TIME kFrame = 400000;

// Frames 0..count-1 of kFrame each, the frame number in the first 4 bytes; an output pin that
// seeks (media time): a position change while active flushes downstream and restarts the
// thread, which sends a segment [start, stop) first, then the frames from the start on, then
// end of stream.
class SeekSource : public CBaseFilter {
 public:
  SeekSource(int count, const CMediaType& type);
  ~SeekSource() override;
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;
  CBaseOutputPin* Output();
  // Frames delivered so far (all segments).
  int Delivered() const { return delivered_; }

 private:
  class Pin;
  CCritSec lock_;
  Pin* pin_;
  std::atomic<int> delivered_{0};
};

// Copies every byte; output type = input type.
class CopyTransform : public CTransformFilter {
 public:
  explicit CopyTransform(REFCLSID clsid = GUID_NULL, IUnknown* outer = nullptr);
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

// A test filter class made creatable (and, with a merit, registered in the legacy category).
struct TestClass {
  CLSID clsid;
  const char16_t* name;
  DWORD merit;
  GUID in_major, in_sub;                 // the registered (and accepted) input type
  enum Kind { kTransform, kRenderer, kParser } kind;
  GUID out_major = GUID_NULL, out_sub = GUID_NULL;  // a transform's output type
};

// Identifiers of the test classes.
extern const GUID kSubCoded;  // video as a parser gives it
extern const GUID kSubStreamX;
extern const TestClass kParserClass, kDecoderBest, kDecoderNormal, kDecoderDoNotUse, kVideoRenderer,
    kAudioRenderer, kFileParser, kCodedAudioDecoder;

// Makes the class creatable in this process and writes its registry entry.
void RegisterClass(const TestClass& c);
// Creatable classes refuse their input while this is set (by class identifier).
void SetRefuse(REFCLSID clsid, bool refuse);
// How many objects of a class were made.
int Created(REFCLSID clsid);
void ResetCounts();

// A "ZPAR" file: 4 bytes "ZPAR", then 'v' and/or 'a' for a video and an audio stream.
std::string WriteParserFile(const std::string& path, bool video, bool audio);

// Names of the graph's filters in enumeration order.
std::vector<std::u16string> FilterNames(IFilterGraph* graph);

}  // namespace zandu::graphtest
