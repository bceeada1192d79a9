// The MP4 multiplexer filter: the filter object that hosts zandump4mux's engine, its dynamic
// input pins (one always free), the output pin that writes the file through the downstream
// writer's IStream, and the parameter set.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "CModuleConfig.h"
#include "FilterCreate.h"
#include "com/stream.h"
#include "dshow/pins.h"
#include "dshow/register.h"
#include "engine.h"
#include "zandump4mux_ax.h"

namespace mp4muxf {

constexpr REFERENCE_TIME kNoTime = 0x7FFFFFFFFFFFFFFFLL;

constexpr uint32_t FourCC(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

class CMP4MuxerFilter;
class CMP4BaseOutputPin;

// The major type of scene-description (BIFS) inputs, {73636D64-0000-0010-8000-00AA00389B71}.
constexpr GUID kMediaTypeScene = FourCCGuid(MakeFourCC('d', 'm', 'c', 's'));
static_assert(kMediaTypeScene.Data1 == 0x73636D64);

// ---- settings ----
struct tagMP4MuxerParams {
  int nAvcDropMode;
  int nOutputFormat;  // 0 MP4, 1 Motion JPEG 2000, 2 3GPP
  long bIsmaCompatible;
  long bPspCompatible;
  long bIpodCompatible;
  LONGLONG llMuxerCurrentTime;
  BSTR bstrOutputFileName;
  long bTimesFromSamples;
  WORD wPspFormatVersion;
  WORD wPspOwnerCode;
};

class CMP4MuxerParams : public ModuleConfig::CModuleConfigImpl<tagMP4MuxerParams> {
 public:
  CMP4MuxerParams(CMP4MuxerFilter* filter, IUnknown* owner, tagMP4MuxerParams* block);
  ~CMP4MuxerParams() override;
  HRESULT CheckStoredVersion() override { return StoredVersion() == 3 ? S_OK : E_FAIL; }
  HRESULT OnParamsChanged(LONG count, const GUID* ids, DWORD reason) override;

 private:
  CMP4MuxerFilter* filter_;
};

// The settings key: the filter's key, a backslash and the host's file name (`host` null: this
// process's executable); "\Default" when that name is shorter than two characters.
std::u16string SettingsKey(const char* host, bool* perHost = nullptr);
std::u16string DefaultSettingsKey();

// ---- the input pins ----
// What the pin tells the engine of its stream; the engine's description of it is `info`.
struct MP4StreamDesc {
  uint32_t trackId = 0;
  uint32_t kind = 0;  // 'vide', 'soun', 'sdsm' or 0
  uint32_t codec = 0;
  uint32_t aacVariant = 0;
  // The stream's own copy of its configuration, kept while the stream exists: the engine's
  // description points into it.
  std::vector<uint8_t> config;
  // How the samples reach the engine: as they are, AAC frames behind an ADTS header each,
  // length-prefixed H.264 units as start codes.
  enum class Form { AsIs, RawAac, LengthPrefixed } form = Form::AsIs;
  uint32_t lengthSize = 4;
  mux_stream_info info{};
  uint32_t record[1] = {0};  // the engine's stream record (its track id)
  bool registered = false;
};

class CMP4BaseInputPin final : public CBaseInputPin {
 public:
  CMP4BaseInputPin(LPCWSTR name, CMP4MuxerFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CMP4BaseInputPin() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT Active() override;
  HRESULT Disconnect() override;
  HRESULT EndOfStream() override;
  HRESULT Receive(IMediaSample* sample) override;

  // The filter's Stop: an open stream is closed as cut off.
  HRESULT OnStop();
  // The first sample of a file lacks the parameter sets or layer the configuration holds
  // (asked once per file).
  bool NeedsConfigFirst(const uint8_t* data, uint32_t size);
  void ReportError(HRESULT hr);

  MP4StreamDesc desc;
  // Set by the streaming thread's end of stream and by the filter's Stop, whichever comes
  // first closes the stream.
  std::atomic<bool> endOfStream{true};
  std::atomic<bool> primed{false};
  LONG refs = 0;

 private:
  HRESULT SetVideoType(const CMediaType& mt);
  HRESULT SetAudioType(const CMediaType& mt);
  HRESULT SetSceneType(const CMediaType& mt);
  // The first rule of every kind: one stream of a kind in ISMA files, a new free pin.
  HRESULT ClaimKind(uint32_t kind);
  void SetConfig(const uint8_t* bytes, size_t size);
  CMP4MuxerFilter* filter_;
};

// One of the 22 accepted (major type, subtype) pairs.
bool IsAcceptedType(const CMediaType* mt);
// The same pairs for the registration of the pin "Input" (video, audio, scene description).
constexpr size_t kAcceptedTypeCount = 22;
extern const std::array<REGPINTYPES, kAcceptedTypeCount> kAcceptedPinTypes;

// ---- the output ----
// The downstream IStream with the count of bytes appended.
class CMP4IStream {
 public:
  explicit CMP4IStream(IStream* stream) : stream_(stream) {}
  virtual ~CMP4IStream();
  CMP4IStream(const CMP4IStream&) = delete;
  CMP4IStream& operator=(const CMP4IStream&) = delete;
  HRESULT Write(const void* data, ULONG length);
  HRESULT Read(void* buffer, ULONG length);
  uint64_t GetEnd();
  HRESULT Seek(uint64_t position);
  void SuspendCounting(bool on) { suspended_ = on; }
  uint64_t Written() const { return written_; }

 private:
  IStream* stream_;
  uint64_t written_ = 0;
  bool suspended_ = false;
};

class CMP4BaseOutputPin final : public CBaseOutputPin {
 public:
  CMP4BaseOutputPin(CMP4MuxerFilter* filter, CCritSec* lock, HRESULT* phr);
  ~CMP4BaseOutputPin() override;

  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT DeliverEndOfStream() override;

  // The engine's writes (positions are byte offsets from the start of the file).
  HRESULT Append(const uint8_t* data, uint32_t length);
  HRESULT SeekTo(uint64_t position);
  HRESULT BeginPatch();
  HRESULT EndPatch();
  HRESULT ReadAt(uint64_t position, uint8_t* buffer, uint32_t length);
  HRESULT WriteAt(const uint8_t* data, uint32_t length, uint64_t position);
  // Puts `data` at `position`, the bytes from there to the end moving behind it.
  HRESULT InsertAt(const uint8_t* data, uint32_t length, uint64_t position);
  // The base name of the writer's file (no folder, no extension), empty without one.
  std::u16string SinkBaseName();
  bool HasStream() const { return stream_ != nullptr; }
  // The block size of the move for a box of `length` bytes (tests read it).
  static uint64_t MoveBlockSize(uint64_t length);
  uint64_t lastMoveBlock = 0;

 private:
  CMP4MuxerFilter* filter_;
  IPin* receiver_ = nullptr;  // not counted
  std::unique_ptr<CMP4IStream> stream_;
  IFileSinkFilter2* sink_ = nullptr;
  uint64_t savedEnd_ = 0;
};

// Puts `data` at `position` of a stream whose bytes end at `end`, moving those from the
// position on behind it: in memory up to 5 MiB, else through two buffers of the block size
// (`blockUsed`, 0 for the move in memory). The stream is left after the moved bytes' start.
HRESULT InsertIntoStream(CMP4IStream& stream, const uint8_t* data, uint32_t length, uint64_t position, uint64_t end,
                         uint64_t* blockUsed);

// ---- the filter ----
class CMP4MuxerFilter final : public CBaseFilter, public ISpecifyPropertyPages, public mp4mux::MP4EngineHost {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
  ~CMP4MuxerFilter() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Stop() override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT QueryVendorInfo(LPWSTR* info) override;
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT AddInputPin();
  void RemoveInputPin(CMP4BaseInputPin* pin);
  HRESULT RemoveStream(CMP4BaseInputPin* pin);
  HRESULT ReceiveSample(IMediaSample* sample, CMP4BaseInputPin* pin);
  HRESULT EndOfStreamForPin(CMP4BaseInputPin* pin);
  int CountConnectedInputs();
  int CountStreamsOfKind(uint32_t kind);
  int CountFreeInputs();
  void UpdateCompatibilityFlags(const GUID& id);
  // EC_ERRORABORT with the error, once per file.
  void ReportAbort(HRESULT hr);

  // MP4EngineHost
  int32_t State() const override { return mp4mux::kStateRunning; }
  void SetState(int32_t) override {}
  mux_statistic& Statistic() override { return statistic_; }
  const mp4mux_engine_settings& Settings() const override { return engineSettings_; }
  int QueueOutput(std::unique_ptr<mp4mux::mux_output_sample> sample) override;
  void PrintError(const char* format, ...) override;
  bool FileBrands(uint32_t* major, uint32_t* minor, std::vector<uint32_t>* compatible) override;
  bool HostTrackIds() const override { return true; }
  bool MovieFirst() const override;
  void SoundWritten(int64_t duration) override;
  bool TimesFromSamples() const override { return settings.bTimesFromSamples != 0; }
  bool SceneStreams() const override { return true; }

  CMP4MuxerParams* Params() { return params_.get(); }
  tagMP4MuxerParams settings{};
  CCritSec* PinLock() { return &pinLock_; }
  // While the filter is destroyed its pins do not remove themselves.
  bool Destroying() const { return destroying_; }
  CMP4BaseOutputPin* Output() { return output_; }
  bool Ismacompatible() const { return settings.bIsmaCompatible != 0 && settings.nOutputFormat == 0; }
  // The last error message of the engine (tests read it).
  std::string lastError;

 private:
  friend CUnknown* ::FilterCreateInitialised<CMP4MuxerFilter>(IUnknown*, HRESULT*);
  CMP4MuxerFilter(IUnknown* outer, HRESULT* phr);
  HRESULT Init();
  void LoadSettings();
  void SaveSettings();
  void ReleaseAllPins();
  // A new engine for the file that begins at Pause, with the settings in force.
  HRESULT PrepareFile();
  HRESULT StartFile();
  std::string PspTitle();

  CCritSec filterLock_;
  CCritSec stateLock_;
  CCritSec pinLock_;
  CCritSec dataLock_;
  std::list<CMP4BaseInputPin*> inputs_;
  CMP4BaseOutputPin* output_ = nullptr;
  std::unique_ptr<mp4mux::CMP4MuxerEngine> engine_;
  std::unique_ptr<CMP4MuxerParams> params_;
  uint32_t pinCounter_ = 0;
  mp4mux_engine_settings engineSettings_{};
  mux_statistic statistic_{};
  uint32_t connectedKinds_[2] = {};  // connected video and sound inputs of the file
  bool fileOpen_ = false;
  HRESULT writeError_ = S_OK;
  bool abortSent_ = false;
  bool destroying_ = false;
};

}  // namespace mp4muxf
