// The media check of a source as the video and music sources read it: one probe of the file
// (`FGCheckMedia` with mask 65535 and the source's tests, its graph released afterwards), kept
// in a shared pointer so that clones share it instead of probing again.
#pragma once

#include <memory>

#include "com/bstr.h"

class SourceMediaCheck {
 public:
  virtual ~SourceMediaCheck() = default;
  // False while the size (or the display aspect) is unknown.
  virtual bool GetVideoSize(LONG* width, LONG* height) = 0;
  virtual bool GetAspectRatio(LONG* x, LONG* y) = 0;
  // The probe's support verdict with the allowed families, and its render result.
  virtual HRESULT IsSupported(bool allowMpeg2, bool allowDivX, bool allowRgb, bool allowWmOrMp4, bool allowXvid) = 0;
  virtual HRESULT RenderResult() = 0;
  virtual bool HasAudio() = 0;
  virtual LONGLONG Duration() = 0;  // 100-ns units; 0 when unknown
  // Windows Media material; the QuickTime/MP4 source filter; a protected audio file and its
  // bitrate in kbit/s (false while unknown).
  virtual bool IsWindowsMedia() = 0;
  virtual bool IsQuickTime() = 0;
  virtual bool IsProtectedAudio() = 0;
  virtual bool GetBitrate(LONG* kbps) = 0;

  // The checks the sources run: a video 31 (format, facts, render, duration, audio track), a
  // music file 15.
  static constexpr DWORD kVideoChecks = 31, kMusicChecks = 15;
  using Factory = std::shared_ptr<SourceMediaCheck> (*)(BSTR file, DWORD flags, bool isVideo);
  // Probes `file` with the installed factory (the runtime's own media check by default).
  static std::shared_ptr<SourceMediaCheck> Probe(BSTR file, DWORD flags, bool isVideo);
  // Tests put in a probe of their own; null restores the runtime's.
  static void SetFactoryForTest(Factory factory);
  // True when the runtime's own media check is built in.
  static bool HaveMediaCheck();
};
