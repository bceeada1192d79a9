/*
 * Implements a still picture source that keeps bearing, pixel size, caption, text format and
 * target rectangle sets on its own side and pushes changes to the engine source in m_spZDMS.
 * LoadFile comes first: it clears old state, creates the engine source and loads the picture;
 * caption calls and AddTargetRect are refused until then. Bearing and size start at -1, meaning
 * unknown, and are fetched on first demand. A new bearing also renames the descriptor path and
 * turns the rectangles, so code that needs both settles the bearing first. Orientation, rectangles
 * and caption can each be saved to and read from a user file.
 */
#include "ZDSource_Image.h"

#include <cmath>
#include <new>

#include "AnalyserInterfaces.h"
#include "FGMediaHelper.h"
#include "FileUtils2.h"
#include "TargetRectRotater.h"
#include "UserDescriptorFile.h"
#include "ZDDebugLog.h"
#include "com/api.h"
#include "win32/text.h"

namespace {

// Names the part of the user file that every load and save here works under; changing it would
// make files already saved unreadable to the loaders.
constexpr char16_t kImage[] = u"image";

// The out pointer is cleared first, so a failed creation leaves null and not a stale pointer. On
// success the caller owns one reference.
HRESULT CreateTextFormat(IZDTextFormat** format) {
  *format = nullptr;
  return CoCreateInstance(CLSID_ZDTextFormat, nullptr, CLSCTX_INPROC_SERVER, IID_IZDTextFormat,
                          reinterpret_cast<void**>(format));
}

// A clone of the global text format (null when there is none or it cannot be copied).
IZDTextFormat* CloneGlobalFormat(Environment& env) {
  IZDTextFormat* global = env.GetGlobalTextFormatObj();
  ZDASSERT(global);
  IZDTextFormat* copy = nullptr;
  // A failed Clone may not have left the pointer alone, so it is forced back to null. The caller
  // therefore gets either a reference it owns or null.
  if (global && FAILED(global->Clone(&copy))) copy = nullptr;
  return copy;
}

}  // namespace

CZDSource_Image::CZDSource_Image() : CZDSource_Generic(SRC_TYPE_IMAGE) {}

CZDSource_Image::~CZDSource_Image() {
  // The worker is destroyed first, while the rest of the object still exists.
  m_pAnalyser.reset();
  if (m_spTxtFmt) m_spTxtFmt->Release();
}

HRESULT CZDSource_Image::FinalConstruct() { return S_OK; }

void CZDSource_Image::FinalRelease() {
  ResetImage();
  UnadviseAllEvents();
}

// Used both before a load and at final release, so it must work with or without a loaded picture.
void CZDSource_Image::ResetImage() {
  Reset();
  // Negative means not yet known: GetOrientation and _FinalUpdateForMakeZdTL test for it and then
  // read the bearing from the picture. Zero would not do as the marker, since it is a valid
  // bearing.
  m_lfBearing = -1.0;
  // Drops the cached size, so that ReadImageSize opens the next picture instead of reporting the
  // size of the last one.
  m_lWidth = m_lHeight = -1;
  m_lfMinImgSegDur = 0.0;
  m_TgtRects.Reset();
  if (m_spTxtFmt) {
    m_spTxtFmt->Release();
    // Must be null after the Release, as the destructor and EnsureTextFormat both test this
    // pointer.
    m_spTxtFmt = nullptr;
  }
  StopAnalysisProc();
}

// Answers S_OK just for the interfaces in the list and S_FALSE for others. S_FALSE passes
// SUCCEEDED, so callers have to compare with S_OK.
HRESULT CZDSource_Image::InterfaceSupportsErrorInfo(REFIID riid) {
  const IID* rich[] = {&IID_IDualZDSource_Image, &IID_IZDSource, &IID_IZDImageInfo, &IID_IZDTargetRect,
                       &IID_IZDGlobalEnvironment};
  for (const IID* iid : rich)
    if (*iid == riid) return S_OK;
  return S_FALSE;
}

// Guard for methods that cannot work without the engine source. The engine pointer itself is the
// loaded flag; there is no separate state to keep in step.
HRESULT CZDSource_Image::CheckFileLoaded() {
  if (m_spZDMS) return S_OK;
  return SetError(104, "No file loaded", E_ACCESSDENIED);
}

// --- Loading -------------------------------------------------------------------------------

HRESULT CZDSource_Image::LoadFile(BSTR bsUrlPath, ULONG dwFlags) {
  // Loading expects an object without an engine source. ResetImage then wipes bearing, rectangles
  // and text format, so whatever was set on them before the load is lost.
  ZDASSERT(!m_spZDMS);
  ResetImage();
  HRESULT hr = CreateEngineSource();
  if (FAILED(hr)) return hr;
  // Still mode is set on the fresh engine source before LoadCommon gives it the file.
  hr = m_spZDMS->SetStillMode(1, 0);
  if (FAILED(hr)) return hr;
  // The flag is only reported in the debug log macro; loading carries on and dwFlags is passed on
  // unchanged.
  if (dwFlags & LOAD_SCRAMBLEDMODE) ZDASSERT_MSG("n/a", "LOAD_SCRAMBLEDMODE not supported for IMAGE");
  m_cbsUrn.Assign(bsUrlPath);
  // Has to be set before LoadCommon, because the check passed to it ends in get_IsSupported, which
  // tests this very path.
  m_cbsMediaFile.Assign(bsUrlPath);
  // The lambda captures nothing and gets the object as its base class, hence the cast back. It
  // starts from VARIANT_FALSE, so the picture counts as supported only if get_IsSupported says so.
  hr = LoadCommon(dwFlags, [](CZDSource_Generic* self) {
    VARIANT_BOOL supported = VARIANT_FALSE;
    static_cast<CZDSource_Image*>(self)->get_IsSupported(&supported);
    return supported == VARIANT_TRUE;
  });
  if (FAILED(hr)) return hr;
  m_cbsCaption.Assign(u"");
  // A picture has no time range of its own, so both ends are zero after a load.
  m_lfStart = m_lfStop = 0.0;
  return S_OK;
}

HRESULT CZDSource_Image::LoadFile(BSTR bsUrlPath, ULONG dwFlags, VARIANT_BOOL* pbSucceeded) {
  return DualLoadFile(bsUrlPath, dwFlags, pbSucceeded);
}

HRESULT CZDSource_Image::Clone(IZDSource** ppZDSrc) {
  if (!ppZDSrc) return E_POINTER;
  IZDSource* copy = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ZDSource_Image, nullptr, CLSCTX_INPROC_SERVER, IID_IZDSource,
                                reinterpret_cast<void**>(&copy));
  if (FAILED(hr)) return hr;
  CZDSource_Generic* generic = ZDSourceGenericFrom(copy);
  ZDASSERT(generic);
  // The copy gets this source's Environment before LoadFile, so that the load and the later path
  // building use the same one.
  if (generic) generic->SetEnv(GetEnv());
  // Of the stored load flags only the scrambled mode bit is handed on; the others are masked out.
  copy->LoadFile(m_cbsUrn, m_dwLoadFlags & LOAD_SCRAMBLEDMODE);
  copy->put_Start(m_lfStart);
  copy->put_Stop(m_lfStop);
  // Set before the bearing below: SetOrientation on the copy may rewrite the descriptor and user
  // file paths, and works from the values it finds.
  copy->put_DescriptorFile(m_cbsDscrpFile);
  copy->put_UserFile(m_cbsUserFile);
  copy->put_Rend2WndProxy(m_cbsRend2WndProxy);
  copy->put_Rend2FileProxy(m_cbsRend2FileProxy);

  IZDImageInfo* info = nullptr;
  IZDTargetRect* rects = nullptr;
  IZDSourceCaption* caption = nullptr;
  copy->QueryInterface(IID_IZDImageInfo, reinterpret_cast<void**>(&info));
  copy->QueryInterface(IID_IZDTargetRect, reinterpret_cast<void**>(&rects));
  copy->QueryInterface(IID_IZDSourceCaption, reinterpret_cast<void**>(&caption));
  double bearing = 0.0;
  // This may read the bearing from the picture if it is still unknown, so the copy receives a real
  // value and not the -1 marker.
  GetOrientation(&bearing);
  ZDASSERT(0 <= bearing);
  // FALSE, because the rectangles copied next are already turned for this bearing. The bearing
  // must come before them, since AddTargetRect stamps each one with the bearing of the copy.
  if (info) info->SetOrientation(bearing, FALSE);
  ULONG count = 0;
  get_TargetRectCount(&count);
  // Walks the active set only; rectangles in other sets do not reach the copy.
  for (ULONG i = 0; i < count && rects; ++i) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (SUCCEEDED(GetTargetRect(i, &x1, &y1, &x2, &y2))) rects->AddTargetRect(x1, y1, x2, y2);
  }
  if (caption) {
    BSTR text = nullptr;
    if (SUCCEEDED(get_Caption(&text))) caption->put_Caption(text);
    SysFreeString(text);
    IZDTextFormat* format = nullptr;
    if (SUCCEEDED(get_TextDisplayFormat(&format)) && format) {
      IZDTextFormat* formatCopy = nullptr;
      // The format is cloned so that the two sources do not share one object; otherwise a change
      // to one caption's format would show in the other.
      if (SUCCEEDED(format->Clone(&formatCopy)) && formatCopy) {
        caption->put_TextDisplayFormat(formatCopy);
        formatCopy->Release();
      }
      format->Release();
    }
  }
  // Only the queried interfaces are released. The reference from CoCreateInstance stays alive and
  // passes to the caller through ppZDSrc.
  if (info) info->Release();
  if (rects) rects->Release();
  if (caption) caption->Release();
  *ppZDSrc = copy;
  return S_OK;
}

// --- Analysis ------------------------------------------------------------------------------

std::unique_ptr<AnalyseThreadBase> CZDSource_Image::MakeWorker(CZDSource_Generic* self) {
  // Paths and bearing are read when the worker is made, so set them before StartAnalysisProc. The
  // bearing is passed as it stands, which is -1 if nothing has asked for it yet.
  auto* image = static_cast<CZDSource_Image*>(self);
  return std::make_unique<PicAnalyseThread>(image->GetEnv(), image->m_cbsMediaFile.Get(), image->m_cbsDscrpFile.Get(),
                                            image->m_lfBearing);
}

// MakeWorker is handed over as a plain function pointer, which is why it is static and takes the
// base class.
HRESULT CZDSource_Image::StartAnalysisProc(BSTR bsDscrpFile) { return StartWorker(m_pAnalyser, bsDscrpFile, &MakeWorker); }

HRESULT CZDSource_Image::StartAnalysisProc(BSTR bsDscrpFile, VARIANT_BOOL* pbSucceeded) {
  return DualStartAnalysisProc(bsDscrpFile, pbSucceeded);
}

HRESULT CZDSource_Image::GetAnalysisProgress(double* plfProg) { return PollWorker(m_pAnalyser, plfProg); }

HRESULT CZDSource_Image::StopAnalysisProc() { return StopWorker(m_pAnalyser); }

// --- Render, support, range ----------------------------------------------------------------

HRESULT CZDSource_Image::GetRenderStatus(ULONG* pdwStatus) {
  if (!pdwStatus) return E_POINTER;
  *pdwStatus = 0;
  // Pictures have no preview, so the status is zero and S_FALSE tells the caller nothing was done.
  return S_FALSE;
}

HRESULT CZDSource_Image::get_IsSupported(VARIANT_BOOL* supported) {
  if (!supported) return E_POINTER;
  // Support is decided by trying the file, not by its extension. Without a path the answer is
  // VARIANT_FALSE, and the call still returns S_OK.
  BSTR file = m_cbsMediaFile.Get();
  *supported = file && SUCCEEDED(IsImageFileLoadable(&file)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CZDSource_Image::get_Start(double* start) {
  ZDASSERT_MSG("n/a", "No use case for IMAGE sources");
  if (start) *start = m_lfStart;
  return S_FALSE;
}

HRESULT CZDSource_Image::put_Start(double start) {
  ZDASSERT_MSG("n/a", "No use case for IMAGE sources");
  // The value is stored although it has no use for a picture, so get_Start and Clone give it back.
  // S_FALSE is still a success code.
  m_lfStart = start;
  return S_FALSE;
}

HRESULT CZDSource_Image::get_Stop(double* stop) {
  ZDASSERT_MSG("n/a", "No use case for IMAGE sources");
  if (stop) *stop = m_lfStop;
  return S_FALSE;
}

HRESULT CZDSource_Image::put_Stop(double stop) {
  ZDASSERT_MSG("n/a", "No use case for IMAGE sources");
  m_lfStop = stop;
  return S_FALSE;
}

HRESULT CZDSource_Image::_FinalUpdateForMakeZdTL(DWORD dwMakeFlags) {
  HRESULT hr;
  // The bearing is settled before the rectangles, because SetOrientation can change the descriptor
  // path and turns the sets already held.
  if (m_lfBearing < 0) {
    hr = LoadOrientationFromDscrpFile();
    if (FAILED(hr)) return hr;
  }
  // A missing set and an empty one are treated alike: both are filled from the descriptor.
  // Rectangles the caller has added are kept.
  const TargetRectList* active = m_TgtRects.ActiveSet();
  if (!active || active->empty()) {
    hr = LoadTargetRectsFromDscrpFile();
    if (FAILED(hr)) return hr;
    ZDASSERT_AS(!m_TgtRects.Sets().empty(), "m_TgtRects.size()");
  }
  // Negative ends are raised to zero before the timeline is made; for example a start of -1
  // becomes 0.
  if (m_lfStart < 0) m_lfStart = 0.0;
  if (m_lfStop < 0) m_lfStop = 0.0;
  return ApplyRenderProxy(dwMakeFlags);
}

// --- Orientation and size ------------------------------------------------------------------

HRESULT CZDSource_Image::GetOrientation(double* plfDeg) {
  if (!plfDeg) return E_POINTER;
  if (m_lfBearing < 0) {
    // The result can be ignored here: SetOrientation stores the bearing before any step that can
    // fail, and the loader never passes it a negative one.
    LoadOrientationFromDscrpFile();
    ZDASSERT_AS(0 <= m_lfBearing, "0<=m_lfBearing");
  }
  *plfDeg = m_lfBearing;
  return S_OK;
}

HRESULT CZDSource_Image::SetOrientation(double lfDeg, LONG bUpdateTgtRects) {
  // With an unchanged bearing nothing happens at all, even when bUpdateTgtRects is set.
  if (lfDeg == m_lfBearing) return S_OK;
  m_lfBearing = lfDeg;
  if (!m_cbsDscrpFile.IsEmpty() && !m_cbsUrn.IsEmpty()) {
    const std::u16string base = MakeDescriptorBaseName(m_cbsUrn.Str());
    // Only paths holding the base name made from the source's URN are rewritten. A descriptor file
    // the caller named differently stays as it is, and so does the user file.
    if (m_cbsDscrpFile.Str().find(base) != std::u16string::npos) {
      // The fraction is cut off for the file name: 90.0 and 90.7 both give "90", so the descriptor
      // becomes the base name followed by ".90.zpd". Each whole degree thus has its own descriptor
      // file.
      const std::u16string degrees = platform_utf8_to_utf16(std::to_string(static_cast<long long>(lfDeg)));
      m_cbsDscrpFile.Assign(GetEnv()->DescriptorFolder() + base + u"." + degrees + u".zpd");
      if (m_spZDMS) m_spZDMS->SetDescriptorFile(m_cbsDscrpFile);
      m_cbsUserFile.Assign(GetEnv()->UserFolder() + base + u".2.zpd");
    }
  }
  if (m_spZDMS) {
    const HRESULT hr = m_spZDMS->SetOrientation(lfDeg, 0);
    if (FAILED(hr)) return hr;
  }
  if (!bUpdateTgtRects) return S_OK;
  TargetRectRotater rotater(m_cbsUrn.Str());
  // All sets are turned, not only the active one, so switching sets later needs no further
  // rotation. The engine is sent just the active set.
  for (auto& [id, list] : m_TgtRects.Sets()) {
    UINT turned = 0;
    rotater.RotateTargetRects(lfDeg, list, turned);
  }
  if (m_spZDMS) m_TgtRects.Send(m_spZDMS, m_TgtRects.Active());
  return S_OK;
}

HRESULT CZDSource_Image::LoadOrientationFromDscrpFile() {
  double degrees = 0.0;
  HRESULT hr = E_FAIL;
  // Despite the method's name the bearing comes from the picture's EXIF data through the
  // Environment's reader, not from the descriptor file.
  IUnknown* reader = GetEnv()->GetExifReader();
  IZDExifReader* exif = nullptr;
  if (reader && SUCCEEDED(reader->QueryInterface(IID_IZDExifReader, reinterpret_cast<void**>(&exif))) && exif) {
    hr = exif->GetOrientation(m_cbsMediaFile, &degrees);
    exif->Release();
  }
  if (reader) reader->Release();
  ZDASSERT(SUCCEEDED(hr));
  // Written as a negated comparison so that NaN is caught as well as negative values. Either one,
  // or a failed read, becomes 0, which keeps the -1 marker from being stored as a result.
  if (FAILED(hr) || !(degrees >= 0)) degrees = 0.0;
  return SetOrientation(degrees, TRUE);
}

HRESULT CZDSource_Image::LoadOrientationFromFile(BSTR bsFilename) {
  XMLProperty2 rotation;
  // Any result but S_OK leaves the current bearing untouched; only E_INVALIDARG is turned into an
  // error with text. An empty bsFilename argument is left to FileOr, which also gets the source's
  // own user file.
  const HRESULT hr = userfile::FindSection(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), kImage, u"rotation", false, rotation);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  if (hr != S_OK) return hr;
  return SetOrientation(rotation.AsDouble(0.0), TRUE);
}

HRESULT CZDSource_Image::SaveOrientationToFile(BSTR bsFilename) {
  userfile::WriteDoc w(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), kImage);
  w.ReplaceSection(u"rotation").SetDouble(m_lfBearing);
  return w.Save();
}

void CZDSource_Image::ReadImageSize() {
  // The size is read once and then served from the members. After a failure they stay at -1, so
  // the next call tries the file again; the getters then return S_OK with -1.
  if (m_lWidth >= 0 && m_lHeight >= 0) return;
  BSTR file = m_cbsMediaFile.Get();
  LONG width = -1, height = -1;
  if (file && SUCCEEDED(GetImageFileSize(&file, &width, &height))) {
    m_lWidth = width;
    m_lHeight = height;
  } else {
    m_lWidth = m_lHeight = -1;
  }
}

HRESULT CZDSource_Image::get_height(LONG* height) {
  if (!height) return E_POINTER;
  ReadImageSize();
  *height = m_lHeight;
  return S_OK;
}

HRESULT CZDSource_Image::get_width(LONG* width) {
  if (!width) return E_POINTER;
  ReadImageSize();
  *width = m_lWidth;
  return S_OK;
}

HRESULT CZDSource_Image::get_MinImgSegDuration(double* duration) {
  if (!duration) return E_POINTER;
  *duration = m_lfMinImgSegDur;
  return S_OK;
}

HRESULT CZDSource_Image::put_MinImgSegDuration(double duration) {
  m_lfMinImgSegDur = duration;
  // The engine takes a float, while the member keeps the full double for get_MinImgSegDuration.
  if (m_spZDMS) m_spZDMS->SetMinImageDuration(static_cast<float>(duration));
  return S_OK;
}

// --- Target rectangles ---------------------------------------------------------------------

HRESULT CZDSource_Image::AddTargetRect(double lfTopLeftX, double lfTopLeftY, double lfBottomRightX,
                                       double lfBottomRightY) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // Without an active set, set 0 is selected and created, so the Ensure call below gets a real ID.
  if (m_TgtRects.Active() == TargetRectSets::kNoSet) put_ActiveTargetRectType(0);
  TargetRect r;
  r.X1 = static_cast<float>(lfTopLeftX);
  r.Y1 = static_cast<float>(lfTopLeftY);
  r.X2 = static_cast<float>(lfBottomRightX);
  r.Y2 = static_cast<float>(lfBottomRightY);
  // Each rectangle remembers the bearing it was given for, separately from the source's current
  // one.
  r.bearing = m_lfBearing;
  m_TgtRects.Ensure(m_TgtRects.Active()).push_back(r);
  m_TgtRects.Send(m_spZDMS, m_TgtRects.Active());
  return S_OK;
}

HRESULT CZDSource_Image::GetTargetRect(ULONG ulIdx, double* plfTopLeftX, double* plfTopLeftY, double* plfBottomRightX,
                                       double* plfBottomRightY) {
  const TargetRectList* set = m_TgtRects.ActiveSet();
  if (!set) return SetError(103, "Invalid targetrect type ID", E_INVALIDARG);
  // Valid indexes run from 0 to size minus 1: with two rectangles, 2 is refused. The count comes
  // from get_TargetRectCount.
  if (ulIdx >= set->size()) return SetError(103, "ulIdx out-of-range", E_INVALIDARG);
  const TargetRect& r = (*set)[ulIdx];
  // Each output is optional; a null pointer skips that coordinate.
  if (plfTopLeftX) *plfTopLeftX = r.X1;
  if (plfTopLeftY) *plfTopLeftY = r.Y1;
  if (plfBottomRightX) *plfBottomRightX = r.X2;
  if (plfBottomRightY) *plfBottomRightY = r.Y2;
  return S_OK;
}

HRESULT CZDSource_Image::ClearTargetRects() {
  TargetRectList* set = m_TgtRects.ActiveSet();
  ZDASSERT_AS(set, "m_TgtRects.end()!=itr");
  // The local set is emptied even if no engine source exists; the call then still reports
  // E_ACCESSDENIED. The set itself stays, with its ID active.
  if (set) set->clear();
  ZDASSERT(m_spZDMS);
  if (!m_spZDMS) return E_ACCESSDENIED;
  return m_spZDMS->ResetTargetRects(3);
}

HRESULT CZDSource_Image::LoadTargetRectsFromDscrpFile() {
  VARIANT_BOOL analysed = VARIANT_FALSE;
  HRESULT hr = get_IsAnalysed(&analysed);
  if (FAILED(hr)) return hr;
  // Only an analysed picture has descriptor rectangles to read, so the active set is left alone
  // when this stops the call.
  if (analysed != VARIANT_TRUE) return SetError(104, u"", E_FAIL);
  if (m_TgtRects.Active() == TargetRectSets::kNoSet) {
    m_TgtRects.SetActive(0);
    m_TgtRects.Ensure(0);
  }
  TargetRectList* set = m_TgtRects.ActiveSet();
  ZDASSERT_AS(set, "m_TgtRects.end()!=itr");
  if (!set) set = &m_TgtRects.Ensure(m_TgtRects.Active());
  // Emptied before the engine is asked, so if ApplyTargetRects fails the active set remains empty.
  set->clear();
  hr = m_spZDMS->ApplyTargetRects(0);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  m_spZDMS->GetDescriptorTargetRectCount(&count, 0);
  // The list gets its full length first and is then filled by index: a count of 3 makes three
  // default entries for indexes 0 to 2. The test keeps a negative count from turning into a huge
  // size_t.
  set->assign(count > 0 ? static_cast<size_t>(count) : 0, TargetRect());
  for (LONG i = 0; i < count; ++i) {
    TargetRect& r = (*set)[static_cast<size_t>(i)];
    m_spZDMS->GetDescriptorTargetRect(i, &r.X1, &r.Y1, &r.X2, &r.Y2, &r.bearing, 0);
  }
  return S_OK;
}

HRESULT CZDSource_Image::LoadTargetRectsFromFile(BSTR bsFilename) {
  // The active ID is noted before loading so that the same set can be selected again afterwards.
  // The sets are dropped before the file is read, so a failed read leaves none.
  const ULONG active = m_TgtRects.Active();
  m_TgtRects.Sets().clear();
  XMLProperty2 sets;
  const HRESULT hr = userfile::FindSection(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), kImage, u"targetrectsets", false, sets);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  if (hr != S_OK) {
    m_TgtRects.SetActive(TargetRectSets::kNoSet);
    return hr;
  }
  m_TgtRects.ReadXml(sets);
  // Goes through the setter because it creates the set if the file has none with that ID and also
  // sends it to the engine. With no earlier selection, set 0 is taken.
  return put_ActiveTargetRectType(active == TargetRectSets::kNoSet ? 0 : active);
}

HRESULT CZDSource_Image::SaveTargetRectsToFile(BSTR bsFilename) {
  userfile::WriteDoc w(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), kImage);
  XMLProperty2 old = w.parent[u"targetrectsets"];
  // The old node is removed before WriteXml adds to the same parent, so that repeated saves do not
  // pile up several versions.
  if (old.HasNode()) old.Remove();
  m_TgtRects.WriteXml(w.parent);
  return w.Save();
}

HRESULT CZDSource_Image::put_ActiveTargetRectType(ULONG id) {
  m_TgtRects.SetActive(id);
  // Selecting kNoSet only clears the choice: no set is created and the engine is not told, which
  // S_FALSE signals.
  if (id == TargetRectSets::kNoSet) return S_FALSE;
  m_TgtRects.Ensure(id);
  if (m_spZDMS) m_TgtRects.Send(m_spZDMS, id);
  return S_OK;
}

HRESULT CZDSource_Image::get_ActiveTargetRectType(ULONG* id) {
  if (!id) return E_POINTER;
  *id = m_TgtRects.Active();
  return S_OK;
}

HRESULT CZDSource_Image::get_NextTargetRectType(ULONG* id) {
  if (!id) return E_POINTER;
  *id = m_TgtRects.Next();
  return S_OK;
}

HRESULT CZDSource_Image::get_TargetRectCount(ULONG* count) {
  if (!count) return E_POINTER;
  const TargetRectList* set = m_TgtRects.ActiveSet();
  *count = set ? static_cast<ULONG>(set->size()) : 0;
  return S_OK;
}

// --- Caption -------------------------------------------------------------------------------

void CZDSource_Image::EnsureTextFormat() {
  // The source gets its own clone, so changes to its format do not reach the global one. The
  // pointer can still be null afterwards if cloning failed.
  if (!m_spTxtFmt) m_spTxtFmt = CloneGlobalFormat(*GetEnv());
}

HRESULT CZDSource_Image::SendCaption() {
  CaptionRecord record;
  // Needs a loaded source, and adds a caption without removing the previous one; put_Caption and
  // put_TextDisplayFormat therefore call ClearCaptions first.
  TextFormatToRecord(record, m_spTxtFmt, m_cbsCaption, 0.0, 0.0);
  const HRESULT hr = m_spZDMS->AddCaption(record);
  // The record is freed whether or not AddCaption succeeded, so hr is kept until after this.
  FreeCaptionRecord(record);
  return hr;
}

HRESULT CZDSource_Image::LoadSrcCaptionFromFile(BSTR bsFilename) {
  XMLProperty2 captions;
  HRESULT hr = userfile::FindSection(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), kImage, u"captions", false, captions);
  if (hr == E_INVALIDARG) return SetError(103, "Invalid file", E_INVALIDARG);
  // A missing section or one without entries is no error: S_FALSE is returned and the present
  // caption stays. If there are several entries, only the first is used.
  if (hr != S_OK || captions.ElementCount() == 0) return S_FALSE;
  XMLProperty2 c = captions[0];
  IZDTextFormat* format = nullptr;
  hr = CreateTextFormat(&format);
  if (FAILED(hr) || !format) return FAILED(hr) ? hr : E_FAIL;  // nothing is changed without a format
  BSTR logfont = SysAllocString(c[u"@logfont"].AsString(u"").c_str());
  format->put_Color(static_cast<ULONG>(c[u"@color"].AsInt(0)));
  format->put_LogFontStr(logfont);
  format->put_TextRectXCoord(c[u"@x"].AsDouble(0.0));
  format->put_TextRectYCoord(c[u"@y"].AsDouble(0.0));
  format->put_TextRectWidth(c[u"@width"].AsDouble(0.0));
  format->put_TextRectHeight(c[u"@height"].AsDouble(0.0));
  format->put_VertAlign(static_cast<ULONG>(c[u"@vertAlign"].AsInt(0)));
  format->put_HorAlign(static_cast<ULONG>(c[u"@horzAlign"].AsInt(0)));
  SysFreeString(logfont);
  BSTR text = SysAllocString(c.AsString(u"").c_str());
  // The text goes first, which stores it and sends it with the format in force.
  // put_TextDisplayFormat then clears that caption and sends the stored text again with the new
  // format. Without a loaded file put_Caption fails and the format is not touched either.
  hr = put_Caption(text);
  SysFreeString(text);
  if (SUCCEEDED(hr)) hr = put_TextDisplayFormat(format);
  // Gives up the reference from CreateTextFormat; put_TextDisplayFormat has taken its own.
  format->Release();
  return hr;
}

HRESULT CZDSource_Image::SaveSrcCaptionToFile(BSTR bsFilename) {
  BSTR text = nullptr;
  HRESULT hr = get_Caption(&text);
  if (FAILED(hr)) return hr;
  IZDTextFormat* format = nullptr;
  get_TextDisplayFormat(&format);
  ZDASSERT(format);
  userfile::WriteDoc w(userfile::FileOr(bsFilename, m_cbsUserFile.Str()), kImage);
  // ReplaceSection and the attribute names below must match what LoadSrcCaptionFromFile looks up,
  // or a saved caption will not load fully.
  XMLProperty2 c = w.ReplaceSection(u"captions").Add(u"caption");
  c.SetString(text ? text : u"");
  SysFreeString(text);
  if (format) {
    BSTR logfont = nullptr;
    ULONG color = 0, vert = 0, hor = 0;
    double x = 0, y = 0, width = 0, height = 0;
    format->get_LogFontStr(&logfont);
    format->get_Color(&color);
    format->get_TextRectXCoord(&x);
    format->get_TextRectYCoord(&y);
    format->get_TextRectWidth(&width);
    format->get_TextRectHeight(&height);
    format->get_VertAlign(&vert);
    format->get_HorAlign(&hor);
    if (logfont && SysStringLen(logfont) > 0) c.Add(u"@logfont").SetString(logfont);
    SysFreeString(logfont);
    // Stored as a signed number and cast back to ULONG on loading, so the bits survive: 0x80000000
    // is cast to -2147483648 and returns as 0x80000000.
    c.Add(u"@color").SetInt(static_cast<int>(color));
    c.Add(u"@x").SetDouble(x);
    c.Add(u"@y").SetDouble(y);
    c.Add(u"@width").SetDouble(width);
    c.Add(u"@height").SetDouble(height);
    c.Add(u"@vertAlign").SetInt(static_cast<int>(vert));
    c.Add(u"@horzAlign").SetInt(static_cast<int>(hor));
    format->Release();
  }
  return w.Save();
}

HRESULT CZDSource_Image::get_Caption(BSTR* caption) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  LONG count = 0;
  // The text is taken from the engine, not from m_cbsCaption. If the call fails, count keeps its 0
  // and the result is an empty string, which the caller must free like any other.
  m_spZDMS->GetCaptionCount(&count);
  if (count > 0) {
    if (!caption) return S_OK;
    return m_spZDMS->GetCaption(0, caption);
  }
  if (caption) {
    *caption = SysAllocString(u"");
    if (!*caption) return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CZDSource_Image::put_Caption(BSTR caption) {
  HRESULT hr = CheckFileLoaded();
  if (FAILED(hr)) return hr;
  // Clearing before adding keeps the source at one caption. If it fails, the stored text is still
  // the old one.
  hr = m_spZDMS->ClearCaptions();
  if (FAILED(hr)) return hr;
  EnsureTextFormat();
  m_cbsCaption.Assign(caption);
  return SendCaption();
}

HRESULT CZDSource_Image::get_TextDisplayFormat(IZDTextFormat** format) {
  if (!format) return E_POINTER;
  EnsureTextFormat();
  *format = m_spTxtFmt;
  // The caller gets the live object with its own reference, not a copy. Changes made to it reach
  // the engine only when the caption is sent again.
  if (m_spTxtFmt) m_spTxtFmt->AddRef();
  return S_OK;
}

HRESULT CZDSource_Image::put_TextDisplayFormat(IZDTextFormat* format) {
  ZDASSERT(format);
  // AddRef comes before Release so that passing in the format already held does not destroy it in
  // between.
  if (format) format->AddRef();
  if (m_spTxtFmt) m_spTxtFmt->Release();
  m_spTxtFmt = format;
  // Without a loaded picture the format is only stored here, and a following LoadFile releases it
  // again.
  if (!m_spZDMS) return S_OK;
  HRESULT hr = m_spZDMS->ClearCaptions();
  if (FAILED(hr)) return hr;
  return SendCaption();
}

// --- Creation ------------------------------------------------------------------------------

HRESULT ZDCreateSource_Image(IUnknown* outer, REFIID riid, void** ppv) {
  return ComCreateInstance<CZDSource_Image>(outer, riid, ppv);
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. An entry added to the dual interface needs its place in this list too.
const ComDispatchTable& ZDSourceImageDispatchTable() {
  // In slot order: LoadFile, Clone, StartAnalysisProc, GetAnalysisProgress, StopAnalysisProc,
  // then the properties.
  static const ZDBoundDualTable bound(
      IID_IDualZDSource_Image,
      {ZD_DUAL_SOURCE_HEAD(IDualZDSource_Image),
       ZD_DUAL_GET(IDualZDSource_Image, DescriptorFile, VT_BSTR, bstrVal),
       ZD_DUAL_PUT(IDualZDSource_Image, DescriptorFile, VT_BSTR, bstrVal),
       ZD_DUAL_GET(IDualZDSource_Image, UserFile, VT_BSTR, bstrVal),
       ZD_DUAL_PUT(IDualZDSource_Image, UserFile, VT_BSTR, bstrVal),
       ZD_DUAL_GET(IDualZDSource_Image, Type, VT_UI4, ulVal),
       ZD_DUAL_GET(IDualZDSource_Image, FullPathname, VT_BSTR, bstrVal),
       ZD_DUAL_GET(IDualZDSource_Image, UniqueID, VT_I4, lVal),
       ZD_DUAL_GET(IDualZDSource_Image, IsSupported, VT_BOOL, boolVal),
       ZD_DUAL_GET(IDualZDSource_Image, IsAnalysed, VT_BOOL, boolVal),
       ZD_DUAL_GET(IDualZDSource_Image, IsUsedInTimeline, VT_BOOL, boolVal)});
  return bound.Table();
}
