// The AVC video decoder filter: an H.264 elementary stream (start codes or length-prefixed
// units) on "AVC/H.264", pictures on "Video" and line-21 byte pairs on "~CC Out", decoded by
// the AVC decoder library straight into the output samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "H264DecSettings.h"
#include "H264DecStages.h"
#include "avcdec.h"
#include "com/persist.h"
#include "dshow/pins.h"
#include "dshow/seeking.h"

class CH264DecFilter;

class CH264DecInputPin : public CBaseInputPin {
 public:
  CH264DecInputPin(CH264DecFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT CheckStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT QueryId(LPWSTR* id) override;

 private:
  CH264DecFilter* filter_;
};

class CH264DecOutputPin : public CBaseOutputPin {
 public:
  CH264DecOutputPin(CH264DecFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int index);
  ~CH264DecOutputPin() override;
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Notify(IBaseFilter* self, Quality q) override;
  HRESULT QueryId(LPWSTR* id) override;

 private:
  CH264DecFilter* filter_;
  int index_;
  CPosPassThru* seeking_ = nullptr;
};

class CH264DecFilter : public CBaseFilter, public ISpecifyPropertyPages, public H264DecHost {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  // `program_path` names the host program whose settings key is used (the running one when null).
  CH264DecFilter(IUnknown* outer, HRESULT* phr, const char* program_path = nullptr);
  ~CH264DecFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT GetPages(CAUUID* pages) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  // What the pins ask, with their index (0 input, 1 video, 2 captions).
  HRESULT CheckMediaType(int pin, const CMediaType* mt);
  HRESULT GetMediaType(int pin, int position, CMediaType* mt);
  HRESULT DecideBufferSize(int pin, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);
  HRESULT SetMediaType(int pin, const CMediaType* mt);
  HRESULT CompleteConnect(int pin, IPin* peer);
  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();
  HRESULT BeginFlush();
  HRESULT EndFlush();
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  HRESULT AlterQuality(const Quality& q);

  // H264DecHost
  bool FilterStopped() override { return m_State.load() == State_Stopped; }
  void SettingsInstalled() override { ApplySettings(); }
  void QualityChanged(int32_t level) override { skip_level_ = level; }
  void ReconnectVideo() override;

  H264DecConfig& Config() { return config_; }
  CH264DecInputPin* Input() { return input_; }
  CH264DecOutputPin* Video() { return video_; }
  CH264DecOutputPin* Captions() { return captions_; }
  CCritSec* ReceiveLock() { return &receive_lock_; }
  int32_t SkipLevel() const { return skip_level_.load(); }
  // What the decoder reported of the active sequence (chroma_format_idc, bit depths).
  int32_t ChromaFormat() const { return chroma_format_; }

 private:
  friend class CH264DecInputPin;
  HRESULT StartStreaming();
  HRESULT StopStreaming();
  void FreeDecoder();
  int32_t Aux(uint32_t id, uint32_t offs = 0, void* ptr = nullptr, uint32_t size = 0);
  bool Initialise();
  void ApplySettings();
  void Feed(const uint8_t* data, uint32_t n);
  // Empties what the decoder made ready; true when it reported anything.
  bool Drain();
  void Picture(uint32_t status);
  void DeliverPicture(int64_t start, int64_t stop, const H264DecPictureFlags& flags, int field_order,
                      const H264DecSettings& s, bool top_field_first, bool progressive);
  void DeliverCaptions(int64_t stop);
  // Reads the sequence information into `info`; false when the decoder has none.
  bool ReadSequence(H264DecStreamInfo* info);
  HRESULT ChangeOutputFormat(const H264DecStreamInfo& info);
  void ReconnectPin(IPin* pin);

  CCritSec filter_lock_;
  CCritSec receive_lock_;
  std::mutex decoder_lock_;  // the decoder pointer against quality and commit threads
  H264DecConfig config_;
  CH264DecInputPin* input_ = nullptr;
  CH264DecOutputPin* video_ = nullptr;
  CH264DecOutputPin* captions_ = nullptr;

  bufstream* decoder_ = nullptr;
  H264DecInputFormat input_format_;
  H264DecStreamInfo info_;
  std::atomic<int64_t> frame_duration_{0};  // info_'s, for quality messages
  int32_t out_width_ = 0, out_height_ = 0, out_pitch_ = 0;
  bool flip_ = false;
  GUID out_subtype_{};
  bool out_info2_ = false;
  int32_t chroma_format_ = -1, luma_depth_ = -1, chroma_depth_ = -1;
  H264DecNalRewriter rewriter_;
  H264DecClock clock_;
  double segment_rate_ = 1.0;
  bool discontinuity_ = true;
  std::atomic<int32_t> skip_level_{0};
  std::atomic<int64_t> lateness_{0};
  std::atomic<bool> prev_skipped_{false};
  bool eos_without_input_ = false;
  std::string program_path_;
  bool has_program_path_ = false;
};
