// The checks of a make request before the core stores it in the engine: flags, styles,
// sources (each valid source is prepared for the make on the way) and duration, in the
// core's order; the first that fails leaves its code and text here for the core's last error.
#pragma once

#include <memory>
#include <string>

#include "ZDInterfaces.h"
#include "ZDStyleInterfaces.h"
#include "com/bstr.h"

class TLEngine;

class PreMakeChk {
 public:
  PreMakeChk();  // "No errors", 0
  PreMakeChk(const PreMakeChk&) = delete;
  PreMakeChk& operator=(const PreMakeChk&) = delete;
  virtual ~PreMakeChk();

  // Whether the bit is set in the flags; a bit argument without exactly one bit set is
  // reported and still tested.
  bool IsFlagSet(DWORD bit, DWORD flags);

  // Each check resets the code and text, then answers true or false with both set. A text
  // that cannot be allocated throws std::bad_alloc.
  bool CheckFlags(DWORD flags, const std::shared_ptr<TLEngine>& engine, const std::u16string& configPath);
  bool CheckZanduStyle(DWORD flags, IZDStyleCollection* styles);
  bool CheckTitleStyle(DWORD flags, IZDStyleCollection* styles);
  bool CheckCreditsStyle(DWORD flags, IZDStyleCollection* styles);
  bool CheckVisualSources(DWORD flags, IZDSourceCollection* sources);
  bool CheckMusicSources(DWORD flags, IZDSourceCollection* sources);
  bool CheckDuration(DWORD flags, double duration);

  BSTR ErrorText() const { return m_bsErrText; }
  DWORD ErrorCode() const { return m_dwErrCode; }

 private:
  void Reset();
  bool Fail(DWORD code, const std::u16string& text);
  bool CheckStyle(DWORD flag, DWORD flags, IZDStyleCollection* styles, const char16_t* text);
  // The five steps of one source; false with the error set.
  bool CheckSource(DWORD flags, IZDSource* source);
  bool CheckSources(DWORD flags, IZDSourceCollection* sources);

  BSTR m_bsErrText = nullptr;
  DWORD m_dwErrCode = 0;
};
