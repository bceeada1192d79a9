// Narrow text in the process's multibyte code page (UTF-8 here) to wide text.
#pragma once

#include <string>

#include "win32/types.h"

class StringUtil {
 public:
  StringUtil();
  virtual ~StringUtil() = default;
  std::u16string ToWide(const std::string& text) const;

 private:
  UINT m_codePage;
};
