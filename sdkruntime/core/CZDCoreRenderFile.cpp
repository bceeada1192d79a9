// Render to a file: the saving timeline (TL_TYPE_FINALSAVE) written by an outside writer, an
// engine show through the engine's output renderer and the writer's engine-output face, a DES
// timeline by the writer itself. The writer is polled every 200 ms on the timer thread; the
// host polls the progress and finishes (or stops) the render on its own thread.
#include <filesystem>
#include <system_error>

#include "CZDCore.h"
#include "SaveFormatConfig.h"
#include "WriterInterfaces.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "orb/engine.h"
#include "win32/text.h"

namespace {

constexpr DWORD kFinalSave = 5;  // TL_TYPE_FINALSAVE
// The position the writer reports once it has finished, in place of a real one; Render2FileTick
// expects it when the ratio exceeds 1.0.
constexpr LONGLONG kWriterFinished = 0x7FFFFFFFFFFFFFFFLL;
constexpr int32_t kVolumeParam = 0x61766F6C;  // "avol"
constexpr const char16_t* kNoWriterInterface = u"No interface. Please check your installed version of ZDWriter*.dll";

// Stores an engine object in a member: the new one retained, the old one released.
template <typename T>
void StoreRetained(T*& member, T* object) {
  // Retain comes before release: if the new object is the one already stored, releasing first
  // could destroy it.
  FRetain(object);
  FRelease(member);
  member = object;
}
// Stores an object the engine handed out retained for the caller.
template <typename T>
void StoreAdopted(T*& member, T* object) {
  // Takes over the reference the engine returned, so no retain is added. A null result is stored
  // as well; callers test the member afterwards.
  FRelease(member);
  member = object;
}
template <typename T>
void Drop(T*& member) {
  FRelease(member);
  // Nulled so that a second release finds nothing left to release.
  member = nullptr;
}

BSTR AllocBstr(const std::u16string& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// An existing output file is moved to a free sibling name while the start runs: restored when
// the start fails, deleted once the writer runs. A file that cannot be moved stays where it is
// (the writer then overwrites it), as a delete that failed would have left it.
class OutputFileGuard {
 public:
  // Nothing happens for a null or empty path, a missing file or something that is not a regular
  // file: aside_ stays empty, and Restore and Discard then do nothing. There is no destructor that
  // acts, so each way out after construction has to call one of the two.
  explicit OutputFileGuard(BSTR path) {
    if (!path || !*path) return;
    path_ = platform_utf16_to_utf8(std::u16string(path, SysStringLen(path)));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return;
    // For movie.avi the names tried are movie.avi.zdrt-previous, then movie.avi.zdrt-previous1, up
    // to 99. Names already taken are skipped; the first free one gets a single rename attempt,
    // whatever its outcome.
    for (int n = 0; n < 100; ++n) {
      std::filesystem::path candidate = path_;
      candidate += ".zdrt-previous" + (n ? std::to_string(n) : std::string());
      if (std::filesystem::exists(candidate, ec)) continue;
      std::filesystem::rename(path_, candidate, ec);
      if (!ec) aside_ = candidate;
      return;
    }
  }
  // Two guards for one file would both restore or delete it.
  OutputFileGuard(const OutputFileGuard&) = delete;
  OutputFileGuard& operator=(const OutputFileGuard&) = delete;
  // The start failed: whatever the writer left at the path goes, the old file comes back.
  void Restore() {
    // With nothing set aside, the path is left exactly as the failed start left it.
    if (aside_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    std::filesystem::rename(aside_, path_, ec);
    aside_.clear();
  }
  // The writer runs: the old file is no longer needed.
  void Discard() {
    // Clearing aside_ afterwards turns any later Restore into a no-op, so the new output cannot be
    // removed by it.
    if (aside_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(aside_, ec);
    aside_.clear();
  }

 private:
  std::filesystem::path path_, aside_;
};

void Render2FileTimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* core = reinterpret_cast<CZDCore*>(user);
  if (!core) return;
  // As in the make's poll, only an accepted tick may go on to PollTickEnd.
  if (!core->PollTickBegin(id, core->m_mmTmrRender2File)) return;
  core->Render2FileTick();
  core->PollTickEnd();
}

}  // namespace

HRESULT CZDCore::ConfigRenderTL2File(BSTR bsCfgFile) {
  // Only the name is kept; the file is opened later. HandOverFormat reads it for a make with
  // MAKE_FORSAVING and the render start reads it again, so it has to be set before that make. Null
  // clears the name.
  m_bsCfgFile = bsCfgFile ? std::u16string(bsCfgFile, SysStringLen(bsCfgFile)) : std::u16string();
  return S_OK;
}

HRESULT CZDCore::StartRenderTL2FileProc(BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width,
                                        LONG height, DWORD_PTR /*hWndDrain*/) {
  CoreLock lock(this);
  // A stored writer is the mark of a running render. It stays until GetRenderTL2FileProgress sees
  // 1.0 or StopRenderTL2FileProc runs, so a render that has ended still blocks a new start until
  // the host calls one of them.
  if (m_spWriter) return RecordError(105, u"Already in process", E_ACCESSDENIED);

  std::shared_ptr<HTLObj> holder;
  IUnknown* desTimeline = nullptr;
  bool haveTimeline = false;
  if (m_spTLEngine) {
    const DWORD type = kFinalSave;
    // Also resets the result of the previous render: a failure left in this member would make the
    // first tick stop the timer.
    m_hrRender2File = m_spTLEngine->GetTimeline(&type, &holder);
    if (SUCCEEDED(m_hrRender2File) && holder) {
      desTimeline = holder->GetDESTimeline();
      haveTimeline = desTimeline || holder->GetShowTL().visual;
    }
  }
  if (!haveTimeline)
    return RecordError(104, u"No timeline. MakeZanduTimeline using MAKE_FORSAVING flag first", E_ACCESSDENIED);

  OutputFileGuard output(bsFilePath);
  FAutoReleasePool pool;
  // The engine show decides: when the timeline has a visual show object it is rendered through the
  // engine, even if a DES timeline exists too.
  const HRESULT hr = holder->GetShowTL().visual ? StartEngineShowRender(*holder, bsFilePath, hWndOwner, x, y, width, height)
                                                : StartDESRender(desTimeline, bsFilePath, hWndOwner, x, y, width, height);
  // Gives back the reference GetDESTimeline handed out, on success and failure alike.
  if (desTimeline) desTimeline->Release();
  if (FAILED(hr)) {
    // Nothing of a failed start stays behind: the next start is not refused as running.
    if (m_spWriter) {
      m_spWriter->Release();
      m_spWriter = nullptr;
    }
    // A start can fail at any step, so objects stored so far are released here and the two start
    // methods simply return their error.
    ReleaseORBSaving();
    output.Restore();
    return hr;
  }
  // Only now, with the writer running, is the old output given up.
  output.Discard();

  if (!m_mmTmrRender2File) {
    if (!StartPollTimer(m_mmTmrRender2File, ZDCORE_RENDER2FILE_PERIOD, &Render2FileTimerProc))
      ZDASSERT_AS(false, "Cannot start the render-to-file timer");
  } else {
    ZDASSERT_AS(false, "CZDCore::m_mmTmrRender2File still active");
  }
  return S_OK;
}

HRESULT CZDCore::StartEngineShowRender(const HTLObj& holder, BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y,
                                       LONG width, LONG height) {
  const ZDShowTL& show = holder.GetShowTL();
  m_lfShowDur = m_spTLEngine->GetShowInterval(show);
  // The show objects belong to the timeline; the core keeps its own reference for as long as the
  // render lasts.
  StoreRetained(m_spShowVisual, static_cast<ORBShowObject*>(show.visual));
  StoreRetained(m_spShowTL, static_cast<ORBShowObject*>(show.timeline));
  if (m_spShowTL) {
    const struct {
      int32_t group;
      double level;
    } levels[] = {{0x7373796E, m_spData->syncSoundLevel},
                  {0x736D7573, m_spData->musicLevel},
                  {0x73766F63, m_spData->audioExtLevel},
                  {0x73736678, m_spData->soundEffectLevel}};
    // The levels are the host's settings at this moment, so a level changed after the make is
    // heard in the file.
    for (const auto& l : levels) m_spShowTL->SetTrackParam(l.group, kVolumeParam, 0, static_cast<float>(l.level));
  }
  // Seconds become units of 100 nanoseconds: 12.5 seconds gives 125000000.
  const auto duration = static_cast<LONGLONG>(m_lfShowDur * 10000000.0);

  // The output format: the configuration's, or 320 by 240, 4:3, 25 frames a second when it
  // cannot be loaded (the audio record then has the reader's defaults).
  SaveFormatConfig config;
  const bool loaded = !m_bsCfgFile.empty() && config.LoadConfig(m_bsCfgFile);
  ORBVideoFormat video{};
  std::u16string writerClsid;
  if (loaded) {
    video.aspectRatio = config.GetAspectRatio() == 1 ? static_cast<double>(16.0f / 9.0f) : static_cast<double>(4.0f / 3.0f);
    video.frameRate = config.GetFrameRate();
    video.height = static_cast<int32_t>(config.GetHeight());
    video.width = static_cast<int32_t>(config.GetWidth());
    writerClsid = config.GetWriterCLSID();
  } else {
    video.aspectRatio = static_cast<double>(4.0f / 3.0f);
    video.frameRate = 25.0;
    video.height = 240;
    video.width = 320;
  }
  // Read even when no configuration was loaded; the reader's default then decides.
  if (config.GetInterlaced() == 1) {
    video.fieldMode = 2;
    video.firstField = static_cast<int32_t>(config.GetFirstField());
    WriteDebugLog(__FILE__, __LINE__, "SDKRunTime: Out Will be Interlaced");
    WriteDebugLog(__FILE__, __LINE__, "", "SDKRunTime: FirsField Value set to %d", video.firstField);
  } else {
    video.fieldMode = 1;
    video.firstField = 0;
  }
  const ORBAudioFormat audio{static_cast<int32_t>(config.GetSampleSize()), static_cast<int32_t>(config.GetChannels()),
                             44100};

  ORBEngine* engine = m_orbUtils.Engine();
  if (!engine) return E_FAIL;
  StoreAdopted(m_spORBFormat, engine->CreateOutputFormat(&video, &audio, 0));
  if (!m_spORBFormat) return E_FAIL;
  ORBOutput* output = nullptr;
  // The renderer is the return value and the output comes back through the last argument. Both are
  // stored before either is tested, so when only one of them arrives the failed start still
  // releases it.
  StoreAdopted(m_orbRenderer, engine->CreateOutputRenderer(m_spORBFormat, m_spShowTL, m_spShowVisual, 0, &output));
  StoreAdopted(m_spORBOutput, output);
  if (!m_orbRenderer || !m_spORBOutput) return E_FAIL;
  int32_t info[4] = {0, 0, 0, 0};
  m_spORBOutput->GetOutputInfo(info);
  for (int i = 0; i < 4; ++i) m_ORBOutputInfo[i] = static_cast<DWORD>(info[i]);
  StoreAdopted(m_spORBBox, FBox::EmptyBox());
  m_orbRenderer->SetContent(m_spORBBox, 0);

  // GUID_NULL goes to the factory when the configuration names no writer class or the name cannot
  // be parsed.
  CLSID clsid = GUID_NULL;
  if (!writerClsid.empty() && FAILED(CLSIDFromString(writerClsid.c_str(), &clsid))) clsid = GUID_NULL;
  IUnknown* writer = nullptr;
  HRESULT hr = RenderFactory::CreateFileRendererByCLSID(*GetEnv(), clsid, &writer);
  if (FAILED(hr)) return hr;
  // Stored at once, so a failure in any later step lets StartRenderTL2FileProc release the writer.
  // The cast does no query: the factory has to return the IZDWriter pointer itself.
  m_spWriter = static_cast<IZDWriter*>(writer);

  hr = ConfigureWriter();
  if (FAILED(hr)) return hr;

  IORBWriter* orbWriter = nullptr;
  if (FAILED(m_spWriter->QueryInterface(IID_IORBWriter, reinterpret_cast<void**>(&orbWriter))) || !orbWriter) {
    ZDASSERT_AS(false, "No IORBWriter interface");
    return RecordError(102, kNoWriterInterface, E_NOINTERFACE);
  }
  // The writer gets the output's data first, then duration, file name and window mode, and only
  // then Prepare. One result runs through the chain so that each path reaches the Release below.
  hr = orbWriter->AttachOutput(info);
  if (SUCCEEDED(hr)) {
    orbWriter->SetDuration(duration);
    hr = m_spWriter->SetOutputFile(bsFilePath);
  }
  if (SUCCEEDED(hr) && !hWndOwner) hr = m_spWriter->SetNoWindow(1);
  if (SUCCEEDED(hr)) orbWriter->Prepare();
  orbWriter->Release();
  if (FAILED(hr)) return hr;
  if (hWndOwner) {
    hr = m_spWriter->SetWindow(x, y, width, height, hWndOwner);
    if (SUCCEEDED(hr)) hr = m_spWriter->ShowWindow(-1);
    if (FAILED(hr)) return hr;
  }
  // The renderer is set playing before the writer runs, so the writer has a source when it starts.
  m_orbRenderer->Play();
  return RunWriter();
}

// Sets up the writer to play a DES timeline by itself. No engine objects are created, so the later
// ReleaseORBSaving finds them null and takes its branch without a renderer.
HRESULT CZDCore::StartDESRender(IUnknown* timeline, BSTR bsFilePath, DWORD_PTR hWndOwner, LONG x, LONG y, LONG width,
                                LONG height) {
  IUnknown* writer = nullptr;
  HRESULT hr = RenderFactory::CreateFileRenderer(*GetEnv(), &writer);
  if (FAILED(hr)) return hr;
  m_spWriter = static_cast<IZDWriter*>(writer);
  hr = m_spWriter->SetOutputFile(bsFilePath);
  if (FAILED(hr)) return hr;

  hr = ConfigureWriter();
  if (FAILED(hr)) return hr;

  if (!hWndOwner) {
    hr = m_spWriter->SetNoWindow(1);
    if (FAILED(hr)) return hr;
  }
  // The timeline goes in after the configuration, and the window is placed only after the
  // timeline.
  hr = m_spWriter->SetTimelineRange(timeline, -1, -1);
  if (FAILED(hr)) return hr;
  if (hWndOwner) {
    hr = m_spWriter->SetWindow(x, y, width, height, hWndOwner);
    if (SUCCEEDED(hr)) hr = m_spWriter->ShowWindow(-1);
    if (FAILED(hr)) return hr;
  }
  return RunWriter();
}

HRESULT CZDCore::ConfigureWriter() {
  IZDXmlConfig* xmlConfig = nullptr;
  if (FAILED(m_spWriter->QueryInterface(IID_IZDXmlConfig, reinterpret_cast<void**>(&xmlConfig))) || !xmlConfig) {
    ZDASSERT_AS(false, "No IZDXmlConfig interface");
    return RecordError(102, kNoWriterInterface, E_NOINTERFACE);
  }
  BSTR cfg = AllocBstr(m_bsCfgFile);
  // The name may be empty; it is passed on all the same. String and interface are released before
  // the result is returned, so a refusal leaks neither.
  const HRESULT hr = xmlConfig->SetConfigFile(cfg);
  SysFreeString(cfg);
  xmlConfig->Release();
  return hr;
}

HRESULT CZDCore::RunWriter() {
  // Reset before the run: with 1.0 left over from the last render, the host's next progress call
  // would stop the new writer at once.
  m_lfRender2FileProg = 0.0;
  return m_spWriter->Run();
}

void CZDCore::Render2FileTick() {
  CoreLock lock(this);
  // A failure stored by an earlier tick ends the polling here; the host learns of it from its own
  // progress call.
  if (!m_spWriter || FAILED(m_hrRender2File)) {
    KillPollTimer(m_mmTmrRender2File);
    return;
  }
  LONG state = 0;
  m_hrRender2File = m_spWriter->QueryState(&state);
  if (FAILED(m_hrRender2File)) return;  // the next tick stops the timer

  LONG code = 0, param1 = 0, param2 = 0;
  // Empties the writer's event queue on each tick. Codes 1, 2 and 3 all end the render and set the
  // progress to 1.0; other codes are dropped. The writer is not stopped here but by the host's
  // next progress call.
  while (SUCCEEDED(m_spWriter->GetNextEvent(&code, &param1, &param2))) {
    if (code == 1 || code == 2 || code == 3) {
      KillPollTimer(m_mmTmrRender2File);
      m_lfRender2FileProg = 1.0;
      FireRenderDone(u"ZDCORE");
      return;
    }
  }

  LONGLONG current = 0, length = 0;
  m_hrRender2File = m_spWriter->CheckGraphProgress(&current, &length);
  if (FAILED(m_hrRender2File)) {
    WriteDebugLog(__FILE__, __LINE__, "", "Error in m_spWriter->CheckGraphProgress(&lCurr, &lLen) %x ",
                  static_cast<unsigned>(m_hrRender2File));
    KillPollTimer(m_mmTmrRender2File);
    ZDASSERT_AS(false, "FALSE");
    return;
  }
  if (length <= 0) {
    // A writer without a length cannot be followed: the render counts as failed.
    ZDASSERT_AS(false, "0<lLen");
    m_hrRender2File = E_UNEXPECTED;
    KillPollTimer(m_mmTmrRender2File);
    return;
  }
  // Position 25 of length 100 gives 0.25. The test above keeps the divisor positive.
  m_lfRender2FileProg = static_cast<double>(current) / static_cast<double>(length);
  // The writer's end mark divided by any ordinary length gives a huge ratio, which is cut back to
  // 1.0 here.
  if (m_lfRender2FileProg > 1.0) {
    KillPollTimer(m_mmTmrRender2File);
    ZDASSERT_AS(current == kWriterFinished, "0x7fffffffffffffff==lCurr");
    m_lfRender2FileProg = 1.0;
    FireRenderDone(u"ZDCORE");
  }
}

// The host's poll, which also finishes the render. It copies the state under the lock, releases it
// to kill the timer, then takes it again to stop the writer. After a failure *plfProg is not
// written and the stored error is returned.
HRESULT CZDCore::GetRenderTL2FileProgress(double* plfProg) {
  if (!plfProg) return E_POINTER;
  bool finish = false;
  HRESULT failure = S_OK;
  {
    CoreLock lock(this);
    failure = m_hrRender2File;
    if (SUCCEEDED(failure)) {
      *plfProg = m_lfRender2FileProg;
      finish = m_lfRender2FileProg >= 1.0 && m_spWriter;
    }
  }
  // Timers are killed with the lock released: a tick in flight needs it to end.
  if (FAILED(failure)) {
    KillPollTimer(m_mmTmrRender2File);
    return failure;
  }
  if (!finish) return S_OK;
  KillPollTimer(m_mmTmrRender2File);
  CoreLock lock(this);
  // Tested again because the lock was free in between: another call may already have stopped and
  // released the writer.
  if (m_spWriter) {
    if (FAILED(m_spWriter->Stop()))
      WriteDebugLog(__FILE__, __LINE__,
                    "SDKRunTime: Writer Graph Failed to Stopped if Previously we have Stop Graph Successfull this "
                    "message is irrelevent");
    else
      WriteDebugLog(__FILE__, __LINE__, "Graph Stopped Successfuly");
    ReleaseORBSaving();
    m_spWriter->Release();
    m_spWriter = nullptr;
  }
  return S_OK;
}

HRESULT CZDCore::StopRenderTL2FileProc() {
  // Killed before the lock is taken, since a tick in flight needs that lock to end.
  KillPollTimer(m_mmTmrRender2File);
  CoreLock lock(this);
  // Nothing is rendering: no event is fired and the answer is S_FALSE.
  if (!m_spWriter) return S_FALSE;
  if (FAILED(m_spWriter->Stop()))
    ZDASSERT_AS(false, "FALSE");
  else
    WriteDebugLog(__FILE__, __LINE__, "SDK RunTime: Writer Graph is stopped successfully: ");
  {
    FAutoReleasePool pool;
    // The renderer is stopped while it still exists; ReleaseORBSaving then closes and drops it.
    if (m_orbRenderer) m_orbRenderer->Stop();
    ReleaseORBSaving();
  }
  m_spWriter->Release();
  m_spWriter = nullptr;
  // The name differs from the "ZDCORE" a tick fires, so a host can tell its own stop from a render
  // that ended by itself.
  FireRenderDone(u"TL2File");
  return S_OK;
}

HRESULT CZDCore::RefreshTL2File(DWORD_PTR hWndOwner, LONG x, LONG y, LONG width, LONG height, DWORD_PTR /*hWndDrain*/) {
  CoreLock lock(this);
  if (!m_spWriter) {
    ZDASSERT_AS(false, "Not rendering");
    return S_FALSE;
  }
  // With an owner window the new position is applied and its result returned; without one the
  // writer gets ShowWindow(0) and the answer is S_OK whatever that call returns.
  if (hWndOwner) {
    m_spWriter->ShowWindow(-1);
    return m_spWriter->SetWindow(x, y, width, height, hWndOwner);
  }
  m_spWriter->ShowWindow(0);
  return S_OK;
}

// Called after a failed start, at the finish and on a stop, for DES renders as well. The members
// are nulled as they go, so calling it twice does no harm.
void CZDCore::ReleaseORBSaving() {
  if (!m_orbRenderer) {
    WriteDebugLog(__FILE__, __LINE__, "m_orbRenderer is NULL");
    // A start that failed half-way may hold some of the objects without a renderer.
    FAutoReleasePool pool;
    Drop(m_spORBBox);
    Drop(m_spORBOutput);
    Drop(m_spShowVisual);
    Drop(m_spShowTL);
    Drop(m_spORBFormat);
    return;
  }
  WriteDebugLog(__FILE__, __LINE__, "Release ORB Saving Function Called");
  FAutoReleasePool pool;
  Drop(m_spORBBox);
  // Closed while the output and the show objects it was created with are still referenced; they
  // are dropped only afterwards, and the renderer itself after them.
  m_orbRenderer->Close();
  Drop(m_spORBOutput);
  Drop(m_spShowVisual);
  Drop(m_spShowTL);
  Drop(m_orbRenderer);
  Drop(m_spORBFormat);
  m_lfShowDur = 0.0;
  for (DWORD& w : m_ORBOutputInfo) w = 0;
}
