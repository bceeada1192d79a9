// The MPEG multiplexer filter: its input pins (one library input each, with the rebuilding of
// access units), its output pin (downstream mode) or its own file (file mode), and the mux
// session around the library object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio_frames.h"
#include "dshow/pins.h"
#include "dshow/seeking.h"
#include "file_output.h"
#include "h264_units.h"
#include "mpeg_video_units.h"
#include "mpegmux_filter.h"
#include "mpgmux.h"
#include "mux_params.h"
#include "start_sync.h"

namespace muxmpeg {

class CMpegMuxFilter;

class CMpegMuxInputPin : public CBaseInputPin {
 public:
  enum kind_t { kNone = 0, kAudio = 1, kVideo = 2 };

  CMpegMuxInputPin(CMpegMuxFilter* filter, int number, HRESULT* phr);
  ~CMpegMuxInputPin() override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  // IMediaSeeking and IMediaPosition: a pass-through to the connected upstream pin, made on first
  // use; the rest as the base pin.
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  kind_t kind() const { return kind_; }
  int number() const { return number_; }
  const stream_settings& settings() const { return settings_; }
  bool is_h264() const { return h264_subtype_; }
  // The session gives the pin its library fifo (null at the session's end).
  void attach_fifo(fifo_bufstream* fifo);
  fifo_bufstream* fifo() const { return fifo_; }
  uint32_t fifo_bytes() const { return static_cast<uint32_t>(settings_.fifo_size); }

 private:
  friend class CMpegMuxFilter;
  bool running_or_paused() const;
  // Waits, outside the receive lock, for room for `needed` bytes in the fifo; false when the
  // input stops meanwhile.
  bool wait_room(size_t needed);
  // Audio at its end: waits, outside the receive lock, while its frames are held for a video
  // start still to come; false when the input stops meanwhile.
  bool wait_video_start();
  static bool room_wait(void* self, uint64_t written, uint64_t left);
  size_t room_needed(size_t length) const;
  uint64_t unit_in_fifo() const;
  HRESULT push(const uint8_t* data, size_t length, int64_t time, bool resync);
  HRESULT receive_h264(const uint8_t* data, size_t length, int64_t time);
  void feeder_main();
  void stop_feeder(bool drain);
  void release_state();

  CMpegMuxFilter* filter_;
  int number_;
  kind_t kind_ = kNone;
  bool h264_subtype_ = false;
  enum class audio_path { mpeg, ac3, aac, lpcm } audio_ = audio_path::mpeg;
  uint32_t lpcm_rate_ = 48000, lpcm_channels_ = 2;
  bool pcm_ = false;
  audio_stream_info aac_info_{};
  stream_settings settings_{};
  std::atomic<bool> active_{false};
  bool eos_done_ = false, sync_video_ = false, aborted_ = false;
  // Set by the H.264 feeder when a unit outgrew the whole fifo (read by Receive).
  std::atomic<bool> h264_aborted_{false};
  fifo_bufstream* fifo_ = nullptr;
  unit_output out_;
  std::unique_ptr<mpeg_video_units> video_;
  std::unique_ptr<h264_units> h264_;
  std::unique_ptr<audio_framer> framer_;
  std::unique_ptr<lpcm_framer> lpcm_;
  bool first_audio_known_ = false;
  // H.264: the ring between Receive and the feeder thread.
  std::mutex ring_m_;
  std::condition_variable ring_cv_;
  std::vector<uint8_t> ring_;
  size_t ring_head_ = 0, ring_size_ = 0;
  int64_t ring_time_ = 0;
  // The sync video input's sample times, in ring order: so many bytes came with this time.
  struct ring_time_span {
    size_t bytes;
    int64_t time;
  };
  std::deque<ring_time_span> ring_times_;
  bool ring_timed_ = false;
  bool feeder_stop_ = false, feeder_drain_ = false;
  std::atomic<bool> feeder_quit_{false};
  std::thread feeder_;
  // Held while the feeder is started or joined: the end of stream (on the upstream thread) and
  // Inactive (on the graph's) may both stop it, and whoever deletes the unit state afterwards
  // must see the join.
  std::mutex feeder_join_m_;
  CPosPassThru* position_ = nullptr;  // owned (one reference), made on first use
};

class CMpegMuxOutputPin : public CBaseOutputPin {
 public:
  CMpegMuxOutputPin(CMpegMuxFilter* filter, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;

 private:
  CMpegMuxFilter* filter_;
};

class CMpegMuxFilter : public CBaseFilter,
                       public IFileSinkFilter,
                       public IMpegMuxSettings,
                       public IMpegMuxOptions,
                       public IMpegMuxTypeMask,
                       public ICodecAPI,
                       public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  CMpegMuxFilter(IUnknown* outer, HRESULT* phr);
  ~CMpegMuxFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // IFileSinkFilter
  HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* mt) override;
  HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override;

  // IMpegMuxSettings
  HRESULT GetMuxType(int32_t* type) override;
  HRESULT SetMuxType(int32_t type) override;
  HRESULT GetSettings(mpeg_m_settings* settings) override;
  HRESULT SetSettings(const mpeg_m_settings* settings) override;
  HRESULT GetDefaults(int32_t type, mpeg_m_settings* settings) override;
  HRESULT SetDefaults(int32_t type) override;
  HRESULT GetOptions(mux_output_options* options) override;
  HRESULT SetOptions(const mux_output_options* options) override;
  // IMpegMuxOptions
  HRESULT GetOption(uint32_t id, intptr_t* value) override;
  HRESULT SetOption(uint32_t id, intptr_t value) override;
  // IMpegMuxTypeMask
  HRESULT GetMaskValue(uint32_t* mask) override;
  // ICodecAPI: values by parameter GUID
  HRESULT IsSupported(const GUID*) override { return E_NOTIMPL; }
  HRESULT IsModifiable(const GUID*) override { return S_FALSE; }
  HRESULT GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
  HRESULT GetValue(const GUID* api, VARIANT* value) override;
  HRESULT SetValue(const GUID* api, VARIANT* value) override;
  HRESULT RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
  HRESULT UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaults() override { return E_NOTIMPL; }
  HRESULT SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
  HRESULT GetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettings(IStream*) override { return E_NOTIMPL; }
  HRESULT SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  // ISpecifyPropertyPages: the one page.
  HRESULT GetPages(CAUUID* pages) override;

  // Shorthands of the tests and the page.
  int32_t mux_type() const { return work_settings_.programStreamType; }
  HRESULT set_defaults(int32_t type) { return SetDefaults(type); }
  HRESULT set_option(uint32_t id, intptr_t value) { return SetOption(id, value); }
  HRESULT get_option(uint32_t id, intptr_t* value) { return GetOption(id, value); }
  const mux_params& params() const { return params_; }
  mux_config* config() const { return config_.get(); }
  bool failed() const { return failed_.load(); }

 private:
  friend class CMpegMuxInputPin;
  friend class CMpegMuxOutputPin;
  static HRESULT apply_params(void* self, LONG count, const GUID* ids);
  bool active() const { return m_State != State_Stopped; }
  static void post_event(void* self, int32_t code);
  static void printer(const char* format, ...);
  HRESULT create_mux();
  HRESULT start_session();
  HRESULT end_session(int32_t abort);
  void input_ended();
  bool downstream() const;
  bool running() const { return m_State == State_Running; }
  // Downstream delivery and the file-mode callbacks of the deliver streams.
  static int32_t deliver_write(void* self, const uint8_t* data, uint32_t length);
  static void deliver_end(void* self);
  static int32_t file_write(void* self, const uint8_t* data, uint32_t length);
  static int32_t file_split(void* self);
  static int32_t side_write_video(void* self, const uint8_t* data, uint32_t length);
  static int32_t side_write_audio(void* self, const uint8_t* data, uint32_t length);
  static int32_t side_split_video(void* self);
  static int32_t side_split_audio(void* self);
  void add_input_pin();
  void volume_facts();

  CCritSec filter_lock_;
  CCritSec receive_lock_;
  std::vector<CMpegMuxInputPin*> inputs_;
  int next_number_ = 1;
  CMpegMuxOutputPin* output_ = nullptr;
  mux_params params_;
  std::unique_ptr<mux_config> config_;
  unsigned long video_fifo_kb_ = 4096, audio_fifo_kb_ = 2048;
  mpeg_m_settings work_settings_{};
  mux_output_options work_options_{};
  bool option65_ = false, option68_ = false;
  mpeg_mux* mux_ = nullptr;
  bufstream* out_stream_ = nullptr;
  bufstream* indexed_ = nullptr;
  bufstream* video_side_ = nullptr;
  bufstream* audio_side_ = nullptr;
  bufstream* ext_video_index_ = nullptr;
  bufstream* ext_audio_index_ = nullptr;
  std::unique_ptr<file_output> file_;
  bool session_ = false;
  int eos_count_ = 0;
  int video_count_ = 0, audio_count_ = 0;
  bool sync_video_ = false;
  start_sync sync_;
  uint32_t deliver_size_ = 65536;
  std::string file_name_;
  bool fat_ = false, fat_limited_ = false, free_known_ = false;
  uint64_t free_space_ = 0;
  uint32_t start_ms_ = 0;
  std::atomic<bool> failed_{false};
  resource_lookup lookup_;
  int64_t out_position_ = 0;
  bool eos_delivered_ = false;
};

// The library's services as this filter offers them (no "yield").
void* mux_resource_lookup(const char* name);

}  // namespace muxmpeg
