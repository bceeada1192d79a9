// The page document a hosted control is given: only the member the runtime calls.
#pragma once

#include "com/variant.h"

inline constexpr IID IID_IHTMLDocument2 = {0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
struct IHTMLDocument2 : IDispatch {
  // 7: the page's script object, through which its functions are called by name. The
  // document's further members are not declared: nothing here calls them.
  virtual HRESULT get_Script(IDispatch** script) = 0;
};
