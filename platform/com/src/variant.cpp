// VARIANT handling and conversions (C locale).
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "com/variant.h"

namespace {

// The types the public functions accept, and so the ones VariantClear knows how to free. A tag
// combined with VT_ARRAY or VT_BYREF matches no case and is refused, rather than having its
// pointer copied or freed as something else.
bool plain_type(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT: case VT_INT_PTR:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: case VT_UINT_PTR: case VT_R4: case VT_R8:
    case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR: case VT_HRESULT: case VT_BSTR: case VT_UNKNOWN:
    case VT_DISPATCH:
      return true;
    default:
      return false;
  }
}

// A number on its way between types.
struct Num {
  // The kind tells which field counts: i for Int and Cy, u for UInt, d for Real. A Cy keeps the
  // currency's scaled integer, so 1.25 is held as i = 12500. A default Num is the integer zero.
  enum Kind { Int, UInt, Real, Cy } kind = Int;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
};

// The result is a view into the caller's text, which must outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Tries a signed integer, then an unsigned one, then a real: "7" is Int, "18446744073709551615" is
// too big for int64_t and becomes UInt, "2.5" is Real. An attempt counts only if it uses up the
// whole text, so "12abc" gives nothing, as does a blank text.
std::optional<Num> parse_number(std::string_view text) {
  text = trim(text);
  // std::from_chars does not take a leading plus sign, so it is removed here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  Num n;
  // "-0" is read as a real, so a negative zero keeps its sign.
  if (auto [p, ec] = std::from_chars(first, last, n.i); ec == std::errc() && p == last && !(n.i == 0 && text[0] == '-')) {
    n.kind = Num::Int;
    return n;
  }
  // A negative number too small for int64_t skips the unsigned attempt and is read as a real.
  if (text.front() != '-')
    if (auto [p, ec] = std::from_chars(first, last, n.u); ec == std::errc() && p == last) {
      n.kind = Num::UInt;
      return n;
    }
  auto [p, ec] = std::from_chars(first, last, n.d);
  if (p != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return std::nullopt;
  if (ec == std::errc::result_out_of_range) n.d = text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
  n.kind = Num::Real;
  return n;
}

// Days from 1970-01-01 of a civil date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so a leap day comes last in its year.
  // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The exact inverse of days_from_civil; parse_date relies on that to find days that do not exist.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

constexpr int64_t kDateEpoch = -25569;  // 1899-12-30 in days from 1970-01-01
// The upper bound is exclusive: 2958465.5 is midday on 9999-12-31, and 2958466 would already be
// year 10000.
constexpr double kDateMin = -657434.0, kDateMax = 2958466.0;  // years 100 to 9999

// For -1.25 the whole part is -1, which is 1899-12-29, and the fraction's size 0.25 is 21600
// seconds, so the text is "1899-12-29 06:00:00". A time of zero seconds is left out of the text.
std::string date_text(double date) {
  // The whole part counts days (also below zero); the fraction's size is the time of day.
  double whole = std::trunc(date);
  int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
  if (seconds >= 86400) {
    seconds -= 86400;
    whole += date < 0 ? -1 : 1;
  }
  int64_t y;
  unsigned m, d;
  civil_from_days(static_cast<int64_t>(whole) + kDateEpoch, y, m, d);
  char buf[48];
  if (seconds == 0)
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  else
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
  return buf;
}

std::optional<double> parse_date(std::string_view text) {
  text = trim(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, used = 0;
  std::string t(text);
  // The first %n records the length after the date and the second overwrites it after the time. %n
  // does not count as a field, so 3 means a date alone and 6 a date with a full time; "2024-01-02
  // 03:04" gives 5 and is refused, as is trailing text.
  const int fields = std::sscanf(t.c_str(), "%4d-%2d-%2d%n %2d:%2d:%2d%n", &y, &mo, &d, &used, &h, &mi, &s, &used);
  if ((fields != 3 && fields != 6) || used != static_cast<int>(t.size())) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  int64_t yy;
  unsigned mm, dd;
  // The day limit of 31 above ignores the month. Going to a day number and back finds the rest:
  // 2023-02-30 comes back as 2023-03-02, differs from the input and is refused.
  const int64_t days = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  civil_from_days(days, yy, mm, dd);
  if (yy != y || mm != static_cast<unsigned>(mo) || dd != static_cast<unsigned>(d)) return std::nullopt;
  const double whole = static_cast<double>(days - kDateEpoch);
  const double frac = (h * 3600 + mi * 60 + s) / 86400.0;
  // Below zero the time is subtracted, since date_text reads the fraction by its size: 1899-12-29
  // 06:00:00 becomes -1.25, not -0.75.
  return whole < 0 ? whole - frac : whole + frac;
}

// Currency is an integer count of ten-thousandths: -12500 splits into 1 and 2500, and ".2500"
// loses its trailing zeros, giving "-1.25".
std::string cy_text(int64_t v) {
  const bool negative = v < 0;
  // Negated as unsigned, because -v would overflow for INT64_MIN.
  const uint64_t a = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string out = (negative ? "-" : "") + std::to_string(a / 10000);
  unsigned frac = static_cast<unsigned>(a % 10000);
  if (frac) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%04u", frac);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out;
}

// Kept generic so that a float is written with a float's digits: 0.1f gives "0.1", while the same
// value widened to double would give a long tail.
template <typename T>
std::string shortest(T v) {
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string();
}

// A null BSTR reads as empty text; the length comes from the BSTR itself, so embedded zeros are
// kept.
std::string utf8_of(BSTR s) { return platform_utf16_to_utf8(std::u16string_view(s ? s : u"", SysStringLen(s))); }

HRESULT make_bstr(const std::string& text, BSTR& out) {
  std::u16string w = platform_utf8_to_utf16(text);
  out = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
  return out ? S_OK : E_OUTOFMEMORY;
}

// Reads a dispatch object's value property.
HRESULT value_property(IDispatch* disp, VARIANT& out) {
  // Set up before the early return, so the caller may clear `out` whatever the result.
  VariantInit(&out);
  if (!disp) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  const HRESULT hr = disp->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &out,
                                  nullptr, nullptr);
  // The object's own failure code is dropped; callers see a type mismatch instead.
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

// Gives the source as a Num without narrowing it; range checks come later in to_signed,
// to_unsigned and to_cy. `why` is set before the switch and holds the code to return when there is
// no number. A VT_BOOL true counts as -1 here.
std::optional<Num> number_of(const VARIANT& v, HRESULT& why) {
  Num n;
  why = DISP_E_TYPEMISMATCH;
  switch (v.vt) {
    case VT_EMPTY: n.i = 0; break;
    case VT_I1: n.i = static_cast<signed char>(v.cVal); break;
    case VT_I2: n.i = v.iVal; break;
    case VT_BOOL: n.i = v.boolVal; break;
    case VT_I4: case VT_HRESULT: n.i = v.lVal; break;
    case VT_INT: n.i = v.intVal; break;
    case VT_I8: n.i = v.llVal; break;
    case VT_INT_PTR: n.i = v.intptrVal; break;
    case VT_UI1: n.kind = Num::UInt; n.u = v.bVal; break;
    case VT_UI2: n.kind = Num::UInt; n.u = v.uiVal; break;
    case VT_UI4: n.kind = Num::UInt; n.u = v.ulVal; break;
    case VT_UINT: n.kind = Num::UInt; n.u = v.uintVal; break;
    case VT_UI8: n.kind = Num::UInt; n.u = v.ullVal; break;
    case VT_UINT_PTR: n.kind = Num::UInt; n.u = v.uintptrVal; break;
    case VT_R4: n.kind = Num::Real; n.d = v.fltVal; break;
    case VT_R8: case VT_DATE: n.kind = Num::Real; n.d = v.dblVal; break;
    case VT_CY: n.kind = Num::Cy; n.i = v.cyVal.int64; break;
    case VT_BSTR: {
      auto parsed = parse_number(utf8_of(v.bstrVal));
      if (!parsed) return std::nullopt;
      return parsed;
    }
    default: return std::nullopt;
  }
  return n;
}

// Rounds half to even.
double round_even(double d) { return std::nearbyint(d); }

// The number as an integer in [lo, hi], or DISP_E_OVERFLOW.
HRESULT to_signed(const Num& n, int64_t lo, int64_t hi, int64_t& out) {
  switch (n.kind) {
    case Num::Int: out = n.i; break;
    case Num::UInt:
      if (n.u > static_cast<uint64_t>(INT64_MAX)) return DISP_E_OVERFLOW;
      out = static_cast<int64_t>(n.u);
      break;
    case Num::Real: {
      const double r = round_even(n.d);
      // The upper test is strict because INT64_MAX has no exact double and 2^63 itself does not
      // fit. Written as a negated condition so that NaN, which fails both comparisons, is refused
      // before the cast.
      if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return DISP_E_OVERFLOW;
      out = static_cast<int64_t>(r);
      break;
    }
    case Num::Cy: {
      // Rounds half to even in integers, so no digits are lost through double. 25000 (2.5) has q =
      // 2, which is even, and stays 2; 35000 (3.5) has q = 3 and becomes 4; -35000 becomes -4.
      int64_t q = n.i / 10000, rem = n.i % 10000;
      if (rem > 5000 || (rem == 5000 && (q & 1))) ++q;
      else if (rem < -5000 || (rem == -5000 && (q & 1))) --q;
      out = q;
      break;
    }
  }
  return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
}

HRESULT to_unsigned(const Num& n, uint64_t hi, uint64_t& out) {
  if (n.kind == Num::UInt) {
    out = n.u;
  } else if (n.kind == Num::Real) {
    const double r = round_even(n.d);
    // The test is on the rounded value, so -0.4 becomes a negative zero, passes and gives 0, while
    // -1 is refused.
    if (!(r >= 0.0 && r < 18446744073709551616.0)) return DISP_E_OVERFLOW;
    out = static_cast<uint64_t>(r);
  } else {
    int64_t s;
    // Int and Cy sources go through to_signed with its full range, which also does the currency
    // rounding; only the sign is left to check.
    if (HRESULT hr = to_signed(n, INT64_MIN, INT64_MAX, s); FAILED(hr)) return hr;
    if (s < 0) return DISP_E_OVERFLOW;
    out = static_cast<uint64_t>(s);
  }
  return out > hi ? DISP_E_OVERFLOW : S_OK;
}

double to_double(const Num& n) {
  switch (n.kind) {
    case Num::Int: return static_cast<double>(n.i);
    case Num::UInt: return static_cast<double>(n.u);
    case Num::Real: return n.d;
    case Num::Cy: return static_cast<double>(n.i) / 10000.0;
  }
  return 0;
}

HRESULT to_cy(const Num& n, int64_t& out) {
  if (n.kind == Num::Cy) {
    out = n.i;
    return S_OK;
  }
  if (n.kind == Num::Int) {
    // The range is checked before multiplying, since a signed overflow would be undefined.
    if (n.i > INT64_MAX / 10000 || n.i < INT64_MIN / 10000) return DISP_E_OVERFLOW;
    out = n.i * 10000;
    return S_OK;
  }
  if (n.kind == Num::UInt) {
    if (n.u > static_cast<uint64_t>(INT64_MAX / 10000)) return DISP_E_OVERFLOW;
    out = static_cast<int64_t>(n.u) * 10000;
    return S_OK;
  }
  // A real is scaled first and rounded to the fourth decimal place after that: 0.25 becomes 2500.
  const double r = round_even(n.d * 10000.0);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  out = static_cast<int64_t>(r);
  return S_OK;
}

// Reals, currency, dates and booleans have their own text forms; other numeric types fall through
// to number_of and are printed as integers. On success the caller owns `out`.
HRESULT to_text(const VARIANT& src, USHORT flags, BSTR& out) {
  switch (src.vt) {
    case VT_EMPTY: return make_bstr("", out);
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) return make_bstr(src.boolVal ? "True" : "False", out);
      return make_bstr(src.boolVal ? "-1" : "0", out);
    case VT_R4: return make_bstr(shortest(src.fltVal), out);
    case VT_R8: return make_bstr(shortest(src.dblVal), out);
    case VT_CY: return make_bstr(cy_text(src.cyVal.int64), out);
    case VT_DATE:
      if (!(src.date >= kDateMin && src.date < kDateMax)) return DISP_E_OVERFLOW;
      return make_bstr(date_text(src.date), out);
    default: break;
  }
  HRESULT why;
  auto n = number_of(src, why);
  if (!n || src.vt == VT_BSTR) return why;
  // Real and Cy sources have returned above, so n is an Int or a UInt here.
  return make_bstr(n->kind == Num::UInt ? std::to_string(n->u) : std::to_string(n->i), out);
}

// Converts a source that is not VT_DISPATCH (unless to an interface type) into `out`.
HRESULT convert(const VARIANT& src, USHORT flags, VARTYPE type, VARIANT& out) {
  // The order of the tests below matters: empty, null, error and interface types are settled
  // first, so the numeric part sees only values that can be numbers or text. On failure `out` is
  // left as VT_EMPTY, and the caller has nothing to free.
  VariantInit(&out);
  if (type == VT_EMPTY) return S_OK;
  if (type == VT_NULL) {
    if (src.vt != VT_EMPTY && src.vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    out.vt = VT_NULL;
    return S_OK;
  }
  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  // An error code converts to nothing but itself, and nothing else converts to it.
  if (type == VT_ERROR || src.vt == VT_ERROR) {
    if (type != src.vt) return DISP_E_TYPEMISMATCH;
    out = src;
    return S_OK;
  }
  if (type == VT_UNKNOWN || type == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    if (!src.punkVal) {
      out.vt = type;
      out.punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    // The reference QueryInterface hands out goes to `out`, which must be cleared later; the
    // source keeps its own.
    if (FAILED(src.punkVal->QueryInterface(type == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p)))
      return DISP_E_TYPEMISMATCH;
    out.vt = type;
    out.punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (type == VT_BSTR) {
    BSTR text = nullptr;
    if (HRESULT hr = to_text(src, flags, text); FAILED(hr)) return hr;
    out.vt = VT_BSTR;
    out.bstrVal = text;
    return S_OK;
  }
  std::optional<Num> n;
  HRESULT why = DISP_E_TYPEMISMATCH;
  if (type == VT_BOOL && src.vt == VT_BSTR) {
    // Copied into a string because trim returns a view into the temporary made by utf8_of, which
    // is gone after this statement.
    const std::string t(trim(utf8_of(src.bstrVal)));
    // Setting bit 0x20 folds ASCII capitals to small letters. Text that is neither word goes on to
    // number_of, so "2" is true and "0" is false.
    if (t.size() == 4 && (t[0] | 0x20) == 't' && (t[1] | 0x20) == 'r' && (t[2] | 0x20) == 'u' && (t[3] | 0x20) == 'e') {
      n = Num{};
      n->i = -1;
    } else if (t.size() == 5 && (t[0] | 0x20) == 'f' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'l' &&
               (t[3] | 0x20) == 's' && (t[4] | 0x20) == 'e') {
      n = Num{};
    }
  }
  // A text that is no date may still be a plain number of days, so "2.5" falls through to the
  // numeric path.
  if (!n && type == VT_DATE && src.vt == VT_BSTR) {
    if (auto d = parse_date(utf8_of(src.bstrVal))) {
      out.vt = VT_DATE;
      out.date = *d;
      return S_OK;
    }
  }
  if (src.vt == VT_BOOL && (type == VT_UI1 || type == VT_UI2 || type == VT_UI4 || type == VT_UINT || type == VT_UI8 ||
                            type == VT_UINT_PTR)) {
    // True (-1) becomes the type's all-ones value, as the bool's bits are taken.
    n = Num{};
    n->kind = Num::UInt;
    // Without this branch to_unsigned would refuse -1 as negative. True gives 0xFF for VT_UI1 and
    // 0xFFFF for VT_UI2; false stays 0.
    const uint64_t all = static_cast<uint64_t>(static_cast<int64_t>(src.boolVal));
    n->u = type == VT_UI1 ? (all & 0xFF) : type == VT_UI2 ? (all & 0xFFFF) : (type == VT_UI4 || type == VT_UINT) ? (all & 0xFFFFFFFFu) : all;
  }
  if (!n) n = number_of(src, why);
  if (!n) return why;
  int64_t s = 0;
  uint64_t u = 0;
  HRESULT hr = S_OK;
  switch (type) {
    case VT_I1: hr = to_signed(*n, INT8_MIN, INT8_MAX, s); out.cVal = static_cast<CHAR>(s); break;
    case VT_I2: hr = to_signed(*n, INT16_MIN, INT16_MAX, s); out.iVal = static_cast<SHORT>(s); break;
    case VT_I4: case VT_INT: case VT_HRESULT: hr = to_signed(*n, INT32_MIN, INT32_MAX, s); out.lVal = static_cast<LONG>(s); break;
    case VT_I8: case VT_INT_PTR: hr = to_signed(*n, INT64_MIN, INT64_MAX, s); out.llVal = s; break;
    case VT_UI1: hr = to_unsigned(*n, UINT8_MAX, u); out.bVal = static_cast<BYTE>(u); break;
    case VT_UI2: hr = to_unsigned(*n, UINT16_MAX, u); out.uiVal = static_cast<USHORT>(u); break;
    case VT_UI4: case VT_UINT: hr = to_unsigned(*n, UINT32_MAX, u); out.ulVal = static_cast<ULONG>(u); break;
    case VT_UI8: case VT_UINT_PTR: hr = to_unsigned(*n, UINT64_MAX, u); out.ullVal = u; break;
    case VT_R4: {
      if (src.vt == VT_BSTR) {
        // Read as a float, so the shortest text of a float reads back to it exactly.
        const std::string t(trim(utf8_of(src.bstrVal)));
        const char* first = t.c_str() + (t.size() && t[0] == '+');
        float f = 0;
        auto [p, ec] = std::from_chars(first, t.c_str() + t.size(), f);
        if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
        if (ec == std::errc() && p == t.c_str() + t.size()) {
          out.fltVal = f;
          break;
        }
      }
      const double d = to_double(*n);
      // Infinity and NaN pass through to the float; only a finite value beyond a float's range is
      // an overflow.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: out.dblVal = to_double(*n); break;
    case VT_DATE: {
      const double d = to_double(*n);
      if (!(d >= kDateMin && d < kDateMax)) return DISP_E_OVERFLOW;
      out.date = d;
      break;
    }
    case VT_CY: hr = to_cy(*n, s); out.cyVal.int64 = s; break;
    case VT_BOOL: {
      // Any value but zero is true, with no rounding first: 0.4 is true, and so is the currency
      // 0.0001, whose i is 1.
      const bool zero = n->kind == Num::Real ? n->d == 0.0 : (n->kind == Num::UInt ? n->u == 0 : n->i == 0);
      out.boolVal = zero ? VARIANT_FALSE : VARIANT_TRUE;
      break;
    }
    default: return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) {
    // Wipes the partial value written by a case above whose conversion failed.
    VariantInit(&out);
    return hr;
  }
  // The tag is set last, so the early returns in the switch leave a VT_EMPTY behind.
  out.vt = type;
  return S_OK;
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

// Frees the text or releases the interface according to the tag, so the tag must be valid: call
// VariantInit on a new VARIANT first. A type outside plain_type is refused and left untouched.
HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!plain_type(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) v->punkVal->Release();
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Copying onto itself must stop here, as clearing dest would free the source's content.
  if (dest == src) return S_OK;
  if (!plain_type(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    // Copied by byte length, which keeps embedded zeros and an odd byte count.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  }
  // The new reference is taken before dest is cleared; dest may hold the last other reference to
  // the same object.
  if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) src->punkVal->AddRef();
  // By now the copy is complete, so running out of memory above left dest as it was. If dest
  // cannot be cleared, the copy is freed again.
  if (HRESULT hr = VariantClear(dest); FAILED(hr)) {
    VARIANT undo = copy;
    VariantClear(&undo);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

// Builds the converted value in `result` first, so that dest keeps its content on failure. An
// equal type is a plain copy, a dispatch object stands for its value property, and the rest goes
// to convert.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE type) {
  if (!dest || !src) return E_INVALIDARG;
  if (!plain_type(src->vt) || !plain_type(type)) return DISP_E_BADVARTYPE;
  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  if (src->vt == type) {
    hr = VariantCopy(&result, src);
  } else if (src->vt == VT_DISPATCH && type != VT_UNKNOWN && type != VT_EMPTY) {
    // The recursive call below sets this flag, so at most one value property is read and objects
    // pointing at each other cannot cause endless recursion.
    if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    hr = value_property(src->pdispVal, value);
    if (SUCCEEDED(hr))
      hr = value.vt == VT_DISPATCH ? DISP_E_TYPEMISMATCH : VariantChangeType(&result, &value, flags | VARIANT_NOVALUEPROP, type);
    // value_property initialises `value` on every path, so this is right after a failure too.
    VariantClear(&value);
  } else {
    hr = convert(*src, flags, type, result);
  }
  if (FAILED(hr)) return hr;
  // Only now is `dest` touched (it may be `src`).
  VARIANT old = *dest;
  *dest = result;
  VariantClear(&old);
  return S_OK;
}

// The locale is ignored; conversions use the same text forms everywhere.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE type) {
  return VariantChangeType(dest, src, flags, type);
}
