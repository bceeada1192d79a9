// The style catalogue's records: one per style (`_zdstydata`) and one per text module
// (`_zdtxtdata`), kept in maps ordered by VarBstrCmp under their internal names.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "com/bstr.h"
#include "com/types.h"

// A copyable owned BSTR: the key of the catalogue's maps.
class ZDBstr {
 public:
  ZDBstr() = default;
  ZDBstr(const std::u16string& text) : m_bs(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ZDBstr(const ZDBstr& other) : m_bs(other.m_bs ? SysAllocStringLen(other.m_bs, SysStringLen(other.m_bs)) : nullptr) {}
  ZDBstr& operator=(const ZDBstr& other) {
    if (this != &other) {
      ZDBstr copy(other);
      std::swap(m_bs, copy.m_bs);
    }
    return *this;
  }
  ~ZDBstr() { SysFreeString(m_bs); }
  BSTR Get() const { return m_bs; }
  std::u16string Str() const { return m_bs ? std::u16string(m_bs, SysStringLen(m_bs)) : std::u16string(); }

 private:
  BSTR m_bs = nullptr;
};

// The maps' order: VarBstrCmp with the user's default locale and no flags.
constexpr LCID kZDLocaleUserDefault = 0x400;
struct ZDBstrLess {
  bool operator()(const ZDBstr& a, const ZDBstr& b) const {
    return VarBstrCmp(a.Get(), b.Get(), kZDLocaleUserDefault, 0) == VARCMP_LT;
  }
};

// A text of a BSTR argument (null is the empty text).
inline std::u16string ZDText(BSTR text) { return text ? std::u16string(text, SysStringLen(text)) : std::u16string(); }

// Style kinds.
constexpr LONG ZDSTY_TYPE_UNKNOWN = 0;
constexpr LONG ZDSTY_TYPE_DES = 1;
constexpr LONG ZDSTY_TYPE_DES_LUTE = 2;
constexpr LONG ZDSTY_TYPE_ORB = 4;
// Text kinds.
constexpr LONG ZDTXT_TYPE_DES = 2;
constexpr LONG ZDTXT_TYPE_ORB = 4;

using ZDParamMap = std::map<ZDBstr, float, ZDBstrLess>;

struct _zdstydata {
  std::u16string name;
  GUID clsid = GUID_NULL;
  ULONG id = 0;
  std::u16string displayName, description, iconPath, samplePath;
  std::u16string defaultTitle, defaultCredits;
  std::u16string scmFile, scmLocFile;
  LONG m_ZDSTYTYPE = ZDSTY_TYPE_UNKNOWN;
  std::u16string modulePath;
  ZDParamMap m_ParamMap;
};

struct _zdtxtdata {
  std::u16string name;
  GUID clsid = GUID_NULL;
  std::u16string info1, info2;
  DWORD fxSupport = 0;
  LONG kind = 0;
  std::u16string modulePath;
};

using ZDStyMap = std::map<ZDBstr, _zdstydata, ZDBstrLess>;
using ZDTxtMap = std::map<ZDBstr, _zdtxtdata, ZDBstrLess>;
