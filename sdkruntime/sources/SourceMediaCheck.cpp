/*
 * Gives the sources one interface to the facts about a media file, whether or not the runtime's
 * media check is built in. The presence of its header decides at compile time between a probing
 * class and one that knows nothing. Probe first asks for an installed factory and otherwise
 * creates the built-in class.
 */
#include "SourceMediaCheck.h"

#include <atomic>

#if __has_include("FGCheckMedia.h")
#include "FGCheckMedia.h"
#define ZD_HAVE_MEDIA_CHECK 1
#endif

namespace {

// Null means that no factory is installed; atomic, so it can be swapped while another thread
// probes.
std::atomic<SourceMediaCheck::Factory> g_factory{nullptr};

#ifdef ZD_HAVE_MEDIA_CHECK
class ProbedCheck final : public SourceMediaCheck {
 public:
  // All the probing happens here, in a fixed order: the mask before the check, the graph's release
  // after it. The getters then just read what the check has stored.
  ProbedCheck(BSTR file, DWORD flags, bool isVideo) : m_check(&file) {
    m_check.SetCheckMask(65535);
    m_check.CheckMedia(flags, isVideo);
    m_check.ReleaseGraph();
  }
  bool GetVideoSize(LONG* width, LONG* height) override { return m_check.GetVideoSize(width, height); }
  bool GetAspectRatio(LONG* x, LONG* y) override { return m_check.GetAspectRatio(x, y); }
  HRESULT IsSupported(bool mpeg2, bool divx, bool rgb, bool wmmp4, bool xvid) override {
    // Passes the addresses of this function's own parameters, so any change made to them does not
    // reach the caller.
    return m_check.IsSupported(&mpeg2, &divx, &rgb, &wmmp4, &xvid);
  }
  HRESULT RenderResult() override { return m_check.m_hrRender; }
  bool HasAudio() override { return m_check.m_bHasAudio; }
  LONGLONG Duration() override { return m_check.m_llDuration; }
  bool IsWindowsMedia() override { return m_check.m_bWindowsMedia; }
  // The file's tags are the MP4 item list's: read through the MOV/3GP source, or through the
  // toolkit's MP4 chain where that source is absent.
  bool IsQuickTime() override { return m_check.m_bQtSource || m_check.m_bIsoMedia; }
  bool IsProtectedAudio() override { return m_check.m_bProtectedAudio; }
  bool GetBitrate(LONG* kbps) override {
    // A negative bitrate stands for unknown and leaves the caller's variable untouched; 0 is
    // passed on as a value.
    if (m_check.m_lBitrate < 0) return false;
    *kbps = m_check.m_lBitrate;
    return true;
  }

 private:
  FGCheckMedia m_check;
};
#else
// Without the runtime's media check nothing is known of the file.
class UnknownCheck final : public SourceMediaCheck {
 public:
  bool GetVideoSize(LONG*, LONG*) override { return false; }
  bool GetAspectRatio(LONG*, LONG*) override { return false; }
  // Failure codes and not S_FALSE, so a caller using SUCCEEDED does not take an unknown file for a
  // supported one.
  HRESULT IsSupported(bool, bool, bool, bool, bool) override { return E_NOTIMPL; }
  HRESULT RenderResult() override { return E_FAIL; }
  bool HasAudio() override { return false; }
  LONGLONG Duration() override { return 0; }
  bool IsWindowsMedia() override { return false; }
  bool IsQuickTime() override { return false; }
  bool IsProtectedAudio() override { return false; }
  bool GetBitrate(LONG*) override { return false; }
};
#endif

}  // namespace

std::shared_ptr<SourceMediaCheck> SourceMediaCheck::Probe(BSTR file, DWORD flags, bool isVideo) {
  // Loads the pointer once, so a factory removed between the test and the call cannot lead to a
  // null call.
  if (Factory f = g_factory.load()) return f(file, flags, isVideo);
#ifdef ZD_HAVE_MEDIA_CHECK
  return std::make_shared<ProbedCheck>(file, flags, isVideo);
#else
  (void)file;
  (void)flags;
  (void)isVideo;
  return std::make_shared<UnknownCheck>();
#endif
}

void SourceMediaCheck::SetFactoryForTest(Factory factory) { g_factory.store(factory); }

bool SourceMediaCheck::HaveMediaCheck() {
#ifdef ZD_HAVE_MEDIA_CHECK
  // Tells how the code was built; an installed factory does not change the answer.
  return true;
#else
  return false;
#endif
}
