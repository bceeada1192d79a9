// The media check of a video source as the source reads it: one probe of the file
// (`FGCheckMedia` with mask 65535 and the video tests 31, its graph released afterwards), kept
// in a shared pointer so that clones share it instead of probing again.
#pragma once

#include <memory>

#include "com/bstr.h"

class VideoMediaCheck {
 public:
  virtual ~VideoMediaCheck() = default;
  // False while the size (or the display aspect) is unknown.
  virtual bool GetVideoSize(LONG* width, LONG* height) = 0;
  virtual bool GetAspectRatio(LONG* x, LONG* y) = 0;
  // The probe's support verdict with the allowed families, and its render result.
  virtual HRESULT IsSupported(bool allowMpeg2, bool allowDivX, bool allowRgb, bool allowWmOrMp4, bool allowXvid) = 0;
  virtual HRESULT RenderResult() = 0;
  virtual bool HasAudio() = 0;
  virtual LONGLONG Duration() = 0;  // 100-ns units; 0 when unknown

  using Factory = std::shared_ptr<VideoMediaCheck> (*)(BSTR file);
  // Probes `file` with the installed factory (the runtime's own media check by default).
  static std::shared_ptr<VideoMediaCheck> Probe(BSTR file);
  // Tests put in a probe of their own; null restores the runtime's.
  static void SetFactoryForTest(Factory factory);
  // True when the runtime's own media check is built in.
  static bool HaveMediaCheck();
};
