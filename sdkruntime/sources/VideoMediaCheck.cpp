/*
 * Answers questions about a video file from one probe, whether or not the runtime's media check
 * was compiled in. Probe chooses who answers: an installed factory first, then the runtime's
 * check, then a fallback that knows nothing.
 */
#include "VideoMediaCheck.h"

#include <atomic>

#if __has_include("FGCheckMedia.h")
#include "FGCheckMedia.h"
#define ZD_HAVE_MEDIA_CHECK 1
#endif

namespace {

// Null while no factory is installed; atomic because one thread may install a factory while
// another probes.
std::atomic<VideoMediaCheck::Factory> g_factory{nullptr};

#ifdef ZD_HAVE_MEDIA_CHECK
class ProbedCheck final : public VideoMediaCheck {
 public:
  // The whole probe runs here. The graph is gone before the first getter is called, so the getters
  // live on what m_check kept.
  explicit ProbedCheck(BSTR file) : m_check(&file) {
    m_check.SetCheckMask(65535);
    m_check.CheckMedia(31, true);
    m_check.ReleaseGraph();
  }
  bool GetVideoSize(LONG* width, LONG* height) override { return m_check.GetVideoSize(width, height); }
  bool GetAspectRatio(LONG* x, LONG* y) override { return m_check.GetAspectRatio(x, y); }
  // The check takes addresses, so it is given those of this call's own copies; the caller's flags
  // cannot change.
  HRESULT IsSupported(bool mpeg2, bool divx, bool rgb, bool wmmp4, bool xvid) override {
    return m_check.IsSupported(&mpeg2, &divx, &rgb, &wmmp4, &xvid);
  }
  HRESULT RenderResult() override { return m_check.m_hrRender; }
  bool HasAudio() override { return m_check.m_bHasAudio; }
  LONGLONG Duration() override { return m_check.m_llDuration; }

 private:
  FGCheckMedia m_check;
};
#else
// Without the runtime's media check nothing is known of the file.
class UnknownCheck final : public VideoMediaCheck {
 public:
  bool GetVideoSize(LONG*, LONG*) override { return false; }
  bool GetAspectRatio(LONG*, LONG*) override { return false; }
  HRESULT IsSupported(bool, bool, bool, bool, bool) override { return E_NOTIMPL; }
  HRESULT RenderResult() override { return E_FAIL; }
  bool HasAudio() override { return false; }
  LONGLONG Duration() override { return 0; }
};
#endif

}  // namespace

std::shared_ptr<VideoMediaCheck> VideoMediaCheck::Probe(BSTR file) {
  // Loaded once, so that the pointer tested is also the one called.
  if (Factory f = g_factory.load()) return f(file);
#ifdef ZD_HAVE_MEDIA_CHECK
  return std::make_shared<ProbedCheck>(file);
#else
  (void)file;
  return std::make_shared<UnknownCheck>();
#endif
}

void VideoMediaCheck::SetFactoryForTest(Factory factory) { g_factory.store(factory); }

bool VideoMediaCheck::HaveMediaCheck() {
#ifdef ZD_HAVE_MEDIA_CHECK
  return true;
#else
  return false;
#endif
}
