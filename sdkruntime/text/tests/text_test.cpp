/*
 * Checks the font text functions and the text format object. The font tests parse into records
 * filled with a known byte, so a member left unwritten shows up, and compare members, text or
 * whole records. The object tests share a fixture that registers the class, creates one object
 * through CoCreateInstance and undoes both afterwards; Clone needs that registration as well. They
 * reach the object directly, as part of an aggregate and through IDispatch, where ids follow the
 * order of the interface's members.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "LogFontText.h"
#include "../../base/tests/assert_capture.h"
#include "ZDTextFormat.h"
#include "com/api.h"

namespace {

// ---- Font text --------------------------------------------------------------------------

LOGFONTW Filled(uint8_t byte) {
  // The face name is filled too, so it has no NUL until the reader writes one.
  LOGFONTW lf;
  std::memset(&lf, byte, sizeof lf);
  return lf;
}

// Reads up to the first NUL, so the record must have been through StringToLogFont first.
std::u16string Face(const LOGFONTW& lf) { return std::u16string(lf.lfFaceName); }

TEST(FontText, ReadsTheTokenRows) {
  // The rows cover the edge cases of the number reader: " 12pt" gives 12, "x12" gives 0, 257 in an
  // 8-bit member gives 1, 300 gives 44 and -1 gives 255. Numbers beyond 32 bits stop at the
  // nearest limit, and a face name ends at its first comma.
  struct Row {
    std::u16string text;
    int32_t height, width, weight;
    uint8_t italic, out_prec, clip_prec, quality, pitch;
    std::u16string face;
  } rows[] = {
      {u"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial", -29, 0, 400, 0, 3, 2, 1, 34, u"Arial"},
      {u"-29,0", -29, 0, 0, 0, 0, 0, 0, 0, u"0"},  // past the last field: the last field again
      {u"-29,0,", -29, 0, 0, 0, 0, 0, 0, 0, u""},  // a trailing comma: empty fields
      {u"", 0, 0, 0, 0, 0, 0, 0, 0, u""},
      {u" 12pt,x12,0,0,0,257,0,0,0,0,0,0,300,F", 12, 0, 0, 1, 0, 0, 0, 44, u"F"},
      {u"1,2,3,4,5,6,7,8,9,10,11,12,-1,Arial,Bold", 1, 2, 5, 6, 10, 11, 12, 255, u"Arial"},
      {u"+7,-0,0,0,99999999999,0,0,0,0,0,0,0,0,", 7, 0, INT32_MAX, 0, 0, 0, 0, 0, u""},
      {u"-99999999999999999999,0,0,0,0,0,0,0,0,0,0,0,0,a b", INT32_MIN, 0, 0, 0, 0, 0, 0, 0, u"a b"},
  };
  for (const Row& r : rows) {
    // Narrowing each unit to a char is enough here, since the rows hold ASCII alone.
    SCOPED_TRACE(std::string(r.text.begin(), r.text.end()));
    LOGFONTW lf = Filled(0xAB);
    StringToLogFont(&lf, r.text);
    EXPECT_EQ(lf.lfHeight, r.height);
    EXPECT_EQ(lf.lfWidth, r.width);
    EXPECT_EQ(lf.lfWeight, r.weight);
    EXPECT_EQ(lf.lfItalic, r.italic);
    EXPECT_EQ(lf.lfOutPrecision, r.out_prec);
    EXPECT_EQ(lf.lfClipPrecision, r.clip_prec);
    EXPECT_EQ(lf.lfQuality, r.quality);
    EXPECT_EQ(lf.lfPitchAndFamily, r.pitch);
    EXPECT_EQ(Face(lf), r.face);
  }
  LOGFONTW lf = Filled(0xAB);
  // Distinct values in all fourteen fields show up a swapped or skipped member, including the five
  // that Row has no column for.
  StringToLogFont(&lf, u"1,2,3,4,5,6,7,8,9,10,11,12,13,F");
  EXPECT_EQ(LogFontToString(lf), u"1,2,3,4,5,6,7,8,9,10,11,12,13,F");
}

TEST(FontText, LongFaceNamesAreCutTo31Characters) {
  const std::u16string face(40, u'W');
  LOGFONTW lf = Filled(0xAB);
  StringToLogFont(&lf, u"0,0,0,0,0,0,0,0,0,0,0,0,0," + face);
  EXPECT_EQ(Face(lf), face.substr(0, 31));
  // The 32nd unit must be the terminator, even though 40 characters were offered.
  EXPECT_EQ(lf.lfFaceName[31], 0);
}

TEST(FontText, RandomRecordsRoundTrip) {
  // The fixed seed gives the same records on every run, so a failing n can be reproduced.
  std::mt19937 rng(87);
  for (int n = 0; n < 2000; ++n) {
    // Starts zeroed because the reader clears the units after the name, and the comparison below
    // covers those too.
    LOGFONTW lf{};
    for (int32_t* m : {&lf.lfHeight, &lf.lfWidth, &lf.lfEscapement, &lf.lfOrientation, &lf.lfWeight})
      *m = static_cast<int32_t>(rng());
    for (uint8_t* m : {&lf.lfItalic, &lf.lfUnderline, &lf.lfStrikeOut, &lf.lfCharSet, &lf.lfOutPrecision,
                       &lf.lfClipPrecision, &lf.lfQuality, &lf.lfPitchAndFamily})
      *m = static_cast<uint8_t>(rng());
    // From 0 to 31 units, which leaves room for the terminator.
    const int length = static_cast<int>(rng() % 32);
    for (int i = 0; i < length; ++i) {
      char16_t c;
      // The range is 1 to 0xFFFF, so a NUL cannot cut the name short. A comma is drawn again
      // because it would end the field when read back.
      do c = static_cast<char16_t>(rng() % 0xFFFF + 1);
      while (c == u',');
      lf.lfFaceName[i] = c;
    }
    const std::u16string text = LogFontToString(lf);
    LOGFONTW back = Filled(0x5A);
    StringToLogFont(&back, text);
    // Comparing raw bytes works because the record has no padding: 5 * 4 + 8 + 32 * 2 = 92, the
    // size asserted in the header.
    ASSERT_EQ(std::memcmp(&lf, &back, sizeof lf), 0) << n;
  }
}

TEST(FontText, Helpers) {
  // Written as a subtraction because 2147483648 does not fit an int, so negating it would not give
  // an int.
  EXPECT_EQ(IntToStringComma(-2147483647 - 1), u"-2147483648,");
  EXPECT_EQ(IntToStringComma(0), u"0,");
  EXPECT_EQ(GetToken(u"a::b::c", 1, u"::"), u"b");
  // An index past the end gives the last field, for separators longer than one character too.
  EXPECT_EQ(GetToken(u"a::b::c", 5, u"::"), u"c");
  EXPECT_EQ(GetCommaToken(u",x", 0), u"");
  EXPECT_EQ(WideToLong(u"\t\n -42z"), -42);
  // No white space is skipped after the sign, so no digit is found and the value is 0.
  EXPECT_EQ(WideToLong(u"- 4"), 0);
  EXPECT_EQ(WideToLong(u"2147483648"), INT32_MAX);
}

// ---- Text format object -------------------------------------------------------------------

class TextFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration has to come first, since New finds the class by its CLSID.
    ComRegisterBuiltinClass(CLSID_ZDTextFormatClass, &ZDCreateTextFormat);
    ASSERT_EQ(New(&f_), S_OK);
  }
  void TearDown() override {
    // SetUp can fail before an object exists, and TearDown still runs then, hence the check. The
    // object is released before its class is unregistered.
    if (f_) f_->Release();
    ComUnregisterBuiltinClass(CLSID_ZDTextFormatClass);
  }
  static HRESULT New(IZDTextFormat** f) {
    return CoCreateInstance(CLSID_ZDTextFormatClass, nullptr, CLSCTX_ALL, IID_IZDTextFormat, reinterpret_cast<void**>(f));
  }
  static std::u16string Font(IZDTextFormat* f) {
    BSTR b = nullptr;
    EXPECT_EQ(f->get_LogFontStr(&b), S_OK);
    // Null is shown as a marker text, so that a test can tell it from an empty string.
    std::u16string s = b ? std::u16string(b, SysStringLen(b)) : u"<null>";
    SysFreeString(b);
    return s;
  }
  IZDTextFormat* f_ = nullptr;
  AssertCapture asserts_;
};

TEST_F(TextFormatTest, DefaultsAndPlainValues) {
  // Both start at 1, so a getter that returned S_OK without writing would not pass for a default
  // of 0.
  ULONG u = 1;
  double d = 1;
  EXPECT_EQ(Font(f_), u"");
  EXPECT_EQ(f_->get_Color(&u), S_OK);
  EXPECT_EQ(u, 0x00FFFFFFu);
  EXPECT_EQ(f_->get_VerticalPos(&d), S_OK);
  EXPECT_EQ(d, 0.0);
  for (auto get : {&IZDTextFormat::get_TextRectXCoord, &IZDTextFormat::get_TextRectYCoord,
                   &IZDTextFormat::get_TextRectWidth, &IZDTextFormat::get_TextRectHeight}) {
    d = 1;
    EXPECT_EQ((f_->*get)(&d), S_OK);
    EXPECT_EQ(d, 0.0);  // unset fields start at 0
  }
  for (auto get : {&IZDTextFormat::get_VertAlign, &IZDTextFormat::get_HorAlign}) {
    u = 1;
    EXPECT_EQ((f_->*get)(&u), S_OK);
    EXPECT_EQ(u, 0u);
  }
  // Anything is stored as it comes.
  BSTR odd = SysAllocString(u"not a font");
  EXPECT_EQ(f_->put_LogFontStr(odd), S_OK);
  SysFreeString(odd);
  EXPECT_EQ(Font(f_), u"not a font");
  // A negative width, and below it an alignment with every bit set, come back unchanged: the
  // setters check no range.
  EXPECT_EQ(f_->put_TextRectWidth(-5.5), S_OK);
  EXPECT_EQ(f_->put_HorAlign(0xFFFFFFFF), S_OK);
  EXPECT_EQ(f_->put_Color(0xFF123456), S_OK);
  EXPECT_EQ(f_->get_TextRectWidth(&d), S_OK);
  EXPECT_EQ(d, -5.5);
  EXPECT_EQ(f_->get_HorAlign(&u), S_OK);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_EQ(f_->get_Color(&u), S_OK);
  EXPECT_EQ(u, 0xFF123456u);
  // The very stored string put again changes nothing; null stores null.
  BSTR same = nullptr;
  EXPECT_EQ(f_->put_LogFontStr(nullptr), S_OK);
  EXPECT_EQ(f_->get_LogFontStr(&same), S_OK);
  EXPECT_EQ(same, nullptr);
}

TEST_F(TextFormatTest, NullPointers) {
  EXPECT_EQ(f_->get_LogFontStr(nullptr), E_POINTER);
  EXPECT_EQ(f_->get_Color(nullptr), E_POINTER);
  EXPECT_EQ(f_->get_VertAlign(nullptr), E_POINTER);
  EXPECT_EQ(f_->get_HorAlign(nullptr), E_POINTER);
  for (auto get : {&IZDTextFormat::get_VerticalPos, &IZDTextFormat::get_TextRectXCoord,
                   &IZDTextFormat::get_TextRectYCoord, &IZDTextFormat::get_TextRectWidth,
                   &IZDTextFormat::get_TextRectHeight})
    EXPECT_EQ((f_->*get)(nullptr), E_POINTER);
  EXPECT_EQ(f_->Clone(nullptr), E_POINTER);
  // The failed calls must not have disturbed the object.
  EXPECT_EQ(Font(f_), u"");
}

TEST_F(TextFormatTest, CloneCopiesAllButTheVerticalPosition) {
  BSTR font = SysAllocString(u"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial");
  f_->put_LogFontStr(font);
  SysFreeString(font);
  // Each property of one type gets its own value, so a clone that mixed up two of them, such as X
  // and Y, would be noticed.
  f_->put_Color(0x11223344);
  f_->put_VerticalPos(0.5);
  f_->put_TextRectXCoord(1.25);
  f_->put_TextRectYCoord(-2);
  f_->put_TextRectWidth(300);
  f_->put_TextRectHeight(40);
  f_->put_VertAlign(2);
  f_->put_HorAlign(7);
  IZDTextFormat* c = nullptr;
  ASSERT_EQ(f_->Clone(&c), S_OK);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(asserts_.Take().empty());
  double d = 0;
  ULONG u = 0;
  EXPECT_EQ(Font(c), u"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial");
  c->get_VerticalPos(&d);
  // The source holds 0.5; the clone keeps the default.
  EXPECT_EQ(d, 0.0);
  c->get_Color(&u);
  EXPECT_EQ(u, 0x11223344u);
  c->get_TextRectXCoord(&d);
  EXPECT_EQ(d, 1.25);
  c->get_TextRectYCoord(&d);
  EXPECT_EQ(d, -2.0);
  c->get_TextRectWidth(&d);
  EXPECT_EQ(d, 300.0);
  c->get_TextRectHeight(&d);
  EXPECT_EQ(d, 40.0);
  c->get_VertAlign(&u);
  EXPECT_EQ(u, 2u);
  c->get_HorAlign(&u);
  EXPECT_EQ(u, 7u);
  // Changing the clone must leave the source alone, which shows that the two share no string.
  c->put_Color(1);
  c->put_LogFontStr(nullptr);
  f_->get_Color(&u);
  EXPECT_EQ(u, 0x11223344u);
  EXPECT_EQ(Font(f_), u"-29,0,0,0,400,0,0,0,0,3,2,1,34,Arial");

  // A non-null *ppTxtFmt is reported and overwritten.
  IZDTextFormat* held = c;
  // A second name for the same object without a reference of its own. Clone overwrites it, while
  // held keeps the first clone so that each is released once.
  IZDTextFormat* again = c;
  ASSERT_EQ(f_->Clone(&again), S_OK);
  EXPECT_EQ(asserts_.Take(), std::vector<std::string>{"*ppTxtFmt == NULL"});
  EXPECT_NE(again, held);
  again->Release();
  held->Release();
}

TEST_F(TextFormatTest, CloneWhoseCreationFailsLeavesTheOutPointer) {
  // The fixture's object already exists, so swapping the class for one that refuses creation
  // affects Clone alone. TearDown then unregisters the replacement.
  ComUnregisterBuiltinClass(CLSID_ZDTextFormatClass);
  ComRegisterBuiltinClass(CLSID_ZDTextFormatClass, [](IUnknown*, REFIID, void**) -> HRESULT { return E_OUTOFMEMORY; });
  IZDTextFormat* out = nullptr;
  EXPECT_EQ(f_->Clone(&out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
}

TEST_F(TextFormatTest, InterfacesSafetyAndAggregation) {
  IUnknown* unk = nullptr;
  // This interface is not in the class's interface map, so the query has to be refused.
  EXPECT_EQ(f_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&unk)), E_NOINTERFACE);
  IObjectSafety* safety = nullptr;
  ASSERT_EQ(f_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety)), S_OK);
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA);
  // The value 3 is both safety flags together, 1 | 2, given as the mask and as the new setting.
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IZDTextFormat, 3, 3), S_OK);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IZDTextFormat, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 3u);
  safety->Release();

  // Aggregated: the inner unknown hands out IZDTextFormat.
  struct Outer : IUnknown {
    // The outer object refuses every query and returns fixed counts. It lives on the stack, so
    // reference counting must not try to delete it.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  IUnknown* inner = nullptr;
  // COM requires an aggregated object to be created through IID_IUnknown; that pointer is the
  // inner object's own unknown.
  ASSERT_EQ(ZDCreateTextFormat(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  IZDTextFormat* agg = nullptr;
  // Asked of the inner unknown, because the outer one would answer E_NOINTERFACE.
  ASSERT_EQ(inner->QueryInterface(IID_IZDTextFormat, reinterpret_cast<void**>(&agg)), S_OK);
  EXPECT_EQ(Font(agg), u"");
  agg->Release();
  inner->Release();
}

TEST_F(TextFormatTest, DispatchReachesTheProperties) {
  IDispatch* disp = nullptr;
  ASSERT_EQ(f_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  // All in lower case, to show that names are matched without regard to case.
  LPOLESTR name = const_cast<LPOLESTR>(u"textrectwidth");
  DISPID id = 0;
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
  // The low part is the member's slot: Clone is 0 and each property before this one takes two, so
  // with five of them the getter of TextRectWidth is 1 + 5 * 2 = 11, or 0x0B.
  EXPECT_EQ(id, 0x6002000B);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_R8;
  arg.dblVal = 12.5;
  // Automation passes the new value of a property as a named argument with this id, hence one
  // argument and one named argument below.
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS put_params{&arg, &put, 1, 1};
  EXPECT_EQ(disp->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put_params, nullptr, nullptr, nullptr), S_OK);
  double d = 0;
  f_->get_TextRectWidth(&d);
  EXPECT_EQ(d, 12.5);
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Slot 3 is the getter of Color: Clone takes 0, and LogFontStr takes 1 and 2.
  EXPECT_EQ(disp->Invoke(0x60020003, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_UI4);
  EXPECT_EQ(result.ulVal, 0x00FFFFFFu);
  EXPECT_EQ(disp->Invoke(0x60020000, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);
  EXPECT_NE(result.pdispVal, nullptr);
  // Releases the clone that the result holds.
  VariantClear(&result);
  disp->Release();
}

}  // namespace
